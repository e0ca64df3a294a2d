/*
 * Wraps the wall's HTML fragment in a complete page whose script keeps the rows fresh. The rows
 * are already in the page as served, so it shows the wall even where scripts do not run. The
 * script fetches quipwall.json from beside the page and rebuilds the list with the fragment's
 * class names, so they must stay in step with FormatWallHtml, and the keys it reads with
 * FormatWallJson.
 */
#include "sysop/web_page.h"

#include "sysop/wall_export.h"

namespace {

// The charset must stay UTF-8, which the exporters write. The selector body>.quipwall outranks the
// fragment's plain .quipwall, so its centring margin wins although the fragment's style comes
// later.
constexpr const char kPageHead[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, "
    "initial-scale=1\">\n"
    "<title>quipwall</title>\n"
    "<style>html{background:#000}body{margin:0;padding:1em 0;"
    "font-size:16px}body>.quipwall{margin:0 auto}</style>\n"
    "</head>\n"
    "<body>\n";

// Builds the rows as the fragment has them, every field through
// textContent: what a caller typed is never read as markup. A fetch that
// fails leaves the rows shown until the next one. The JSON keeps a control
// byte, escaped; it shows as U+FFFD here as in the served rows.
constexpr const char kPageScript[] =
    "<script>\n"
    "(() => {\n"
    "  \"use strict\";\n"
    "  const wall = document.querySelector(\"ol.quipwall\");\n"
    "  const asked = Number(new URLSearchParams(location.search)"
    ".get(\"refresh\"));\n"
    "  const seconds = Number.isFinite(asked) && asked >= 1 ? asked : 60;\n"
    "  const field = (value) => typeof value === \"string\"\n"
    "    ? value.replace(/[\\u0000-\\u001f\\u007f]/g, \"\\ufffd\") : \"\";\n"
    "  const element = (tag, name, text) => {\n"
    "    const made = document.createElement(tag);\n"
    "    made.className = name;\n"
    "    made.textContent = text;\n"
    "    return made;\n"
    "  };\n"
    "  const row = (line) => {\n"
    "    const handle = field(line && line.handle);\n"
    "    const text = field(line && line.text);\n"
    "    const item = document.createElement(\"li\");\n"
    "    item.className = \"quipwall-row\";\n"
    "    if (handle === \"\" && text === \"\") {\n"
    "      item.classList.add(\"quipwall-empty\");\n"
    "      return item;\n"
    "    }\n"
    "    item.append(element(\"span\", \"quipwall-handle\", handle), \" \",\n"
    "                element(\"span\", \"quipwall-text\", text));\n"
    "    const time = field(line.time);\n"
    "    if (time !== \"\") {\n"
    "      const added = element(\"time\", \"quipwall-time\", time);\n"
    "      added.dateTime = time;\n"
    "      item.append(\" \", added);\n"
    "    }\n"
    "    return item;\n"
    "  };\n"
    "  const refresh = async () => {\n"
    "    try {\n"
    "      const answer = await fetch(\"quipwall.json?at=\" + Date.now(),\n"
    "                                 {cache: \"no-store\"});\n"
    "      const lines = answer.ok ? (await answer.json()).lines : null;\n"
    "      if (Array.isArray(lines)) {\n"
    "        const rows = [];\n"
    "        for (let n = 0; n < 12; ++n) rows.push(row(lines[n]));\n"
    "        wall.replaceChildren(...rows);\n"
    "      }\n"
    "    } catch (fault) {\n"
    "      // Not served, or not JSON: the rows shown stay.\n"
    "    }\n"
    "    setTimeout(refresh, seconds * 1000);\n"
    "  };\n"
    "  if (wall) setTimeout(refresh, seconds * 1000);\n"
    "})();\n"
    "</script>\n";

}  // namespace

void FormatWallPage(const WallView& view, TextOut& out) {
  out.Append(kPageHead);
  FormatWallHtml(view, out);
  // Must follow the fragment: the script looks up the list as it runs, and without it no refresh
  // is scheduled. In the address, refresh=10 means every 10 seconds; a missing value, 0 or a word
  // means 60. The next timer starts only once a fetch has ended, so fetches do not overlap.
  out.Append(kPageScript);
  out.Append("</body>\n</html>\n");
}
