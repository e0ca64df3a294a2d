#include "sysop/wall_export.h"

#include <cstdio>
#include <cstring>

#include "sysop/row_id.h"
#include "sysop/wall_rows.h"
#include "text/cp437.h"

namespace {

// Where the wall's columns end, as callers see them: handles up to 12
// characters, texts up to 35.
constexpr std::size_t kHandleWidth = 12;
constexpr std::size_t kTextWidth = 35;

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void AppendUnicode(TextOut& out, std::uint32_t codePoint) {
  char utf8[4];
  const std::size_t length = EncodeUtf8(codePoint, utf8);
  out.Append(utf8, length);
}

const char* HtmlEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

void AppendTime(TextOut& out, const RowRecord& record) {
  char time[kUtcTimeLength + 1];
  FormatUtcTime(record.added.time, time);
  out.Append(time);
}

// The wall's look, carried by the fragment wherever it is dropped: every
// selector under the fragment's own classes, so the page around it keeps
// its own and a sysop restyles by class. The PC's colours, a PC font where
// the visitor has one, the handles ending in one column 12 characters wide
// and the texts from the next, 12 + 1 + 35 characters in all; narrower than
// that (a phone), the texts wrap in their column rather than scroll. An
// empty row keeps its height, so the wall is always twelve rows. The time
// is in the markup for a style sheet to show; the wall itself has none.
constexpr const char kWallStyle[] =
    "<style>\n"
    ".quipwall{box-sizing:border-box;width:50ch;max-width:100%;margin:0;"
    "padding:.5em 1ch;list-style:none;background:#000;color:#55ffff;"
    "line-height:1.25;font-family:\"Px437 IBM VGA 8x16\",\"Px437 IBM VGA8\","
    "\"Perfect DOS VGA 437\",\"Web437 IBM VGA 8x16\",\"DejaVu Sans Mono\","
    "\"Liberation Mono\",Consolas,\"Courier New\",monospace;"
    "text-align:left}\n"
    ".quipwall .quipwall-row{display:flex;min-height:1.25em;margin:0;"
    "padding:0}\n"
    ".quipwall .quipwall-handle{flex:0 0 12ch;overflow:hidden;"
    "text-align:right;white-space:pre;color:#00aaaa}\n"
    ".quipwall .quipwall-text{flex:1 1 0;min-width:0;margin-left:1ch;"
    "white-space:pre-wrap;overflow-wrap:anywhere;color:#55ffff}\n"
    ".quipwall .quipwall-time{display:none}\n"
    "</style>\n";

}  // namespace

void AppendWallText(TextOut& out, const char* cp437, Escape escape) {
  for (const char* p = cp437; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (IsControl(byte)) {
      if (escape == Escape::kJson) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        out.Append(escaped);
      } else {
        AppendUnicode(out, 0xFFFD);
      }
    } else if (escape == Escape::kHtml && HtmlEntity(*p) != nullptr) {
      out.Append(HtmlEntity(*p));
    } else if (escape == Escape::kJson && (*p == '"' || *p == '\\')) {
      out.Append('\\');
      out.Append(*p);
    } else {
      AppendUnicode(out, Cp437ToUnicode(byte));
    }
  }
}

void FormatRow(int n, const WallEntry& entry, const RowRecord& record,
               bool withUsers, TextOut& out) {
  char number[8];
  std::snprintf(number, sizeof number, "%2d", n);
  out.Append(number);
  if (withUsers && !IsEmptyRow(entry)) {
    char id[kLineIdDigits + 1];
    FormatRowId(RowId(entry, record), id);
    out.Append("  ");
    out.Append(id);
  }
  if (!IsEmptyRow(entry) || record.known) {
    // One CP437 byte is one character, and so is what a control becomes.
    const std::size_t handle = std::strlen(entry.name);
    out.Pad(2 + (handle < kHandleWidth ? kHandleWidth - handle : 0));
    AppendWallText(out, entry.name, Escape::kPlain);
    out.Pad(2);
    AppendWallText(out, entry.text, Escape::kPlain);
  }
  if (record.known) {
    const std::size_t text = std::strlen(entry.text);
    out.Pad(2 + (text < kTextWidth ? kTextWidth - text : 0));
    AppendTime(out, record);
    if (withUsers && record.added.kind == LogLine::kNet) {
      out.Append("  from ");
      out.Append(record.added.origin[0] != '\0' ? record.added.origin : "-");
    } else if (withUsers) {
      char node[32] = "-";
      if (record.added.node >= 0) {
        std::snprintf(node, sizeof node, "%lld", record.added.node);
      }
      out.Append("  node ");
      out.Append(node);
      out.Pad(2);
      const char* user = record.added.user;
      AppendWallText(out, user[0] != '\0' ? user : "-", Escape::kPlain);
      if (record.post.state == PostStatus::kWaiting) {
        out.Append("  waits to be sent");
      } else if (record.post.state == PostStatus::kSent) {
        out.Append("  sent");
        if (record.post.sent > 0) {
          char sent[kUtcTimeLength + 1];
          FormatUtcTime(record.post.sent, sent);
          out.Append(' ');
          out.Append(sent);
        }
      }
    }
  }
  out.TrimBlanks();
  out.Append('\n');
}

void FormatWallText(const WallView& view, bool withUsers, TextOut& out) {
  for (int n = 1; n <= kWallSize; ++n) {
    FormatRow(n, view.list.Entry(n), view.rows[n - 1], withUsers, out);
  }
}

void FormatWallHtml(const WallView& view, TextOut& out) {
  out.Append(kWallStyle);
  out.Append("<ol class=\"quipwall\">\n");
  for (int n = 1; n <= kWallSize; ++n) {
    const WallEntry& entry = view.list.Entry(n);
    const RowRecord& record = view.rows[n - 1];
    if (IsEmptyRow(entry)) {
      out.Append("<li class=\"quipwall-row quipwall-empty\"></li>\n");
      continue;
    }
    out.Append("<li class=\"quipwall-row\"><span class=\"quipwall-handle\">");
    AppendWallText(out, entry.name, Escape::kHtml);
    out.Append("</span> <span class=\"quipwall-text\">");
    AppendWallText(out, entry.text, Escape::kHtml);
    out.Append("</span>");
    if (record.known) {
      out.Append(" <time class=\"quipwall-time\" datetime=\"");
      AppendTime(out, record);
      out.Append("\">");
      AppendTime(out, record);
      out.Append("</time>");
    }
    out.Append("</li>\n");
  }
  out.Append("</ol>\n");
}

void FormatWallJson(const WallView& view, TextOut& out) {
  out.Append("{\"lines\": [\n");
  for (int n = 1; n <= kWallSize; ++n) {
    const WallEntry& entry = view.list.Entry(n);
    const RowRecord& record = view.rows[n - 1];
    out.Append("  {\"handle\": \"");
    AppendWallText(out, entry.name, Escape::kJson);
    out.Append("\", \"text\": \"");
    AppendWallText(out, entry.text, Escape::kJson);
    out.Append("\", \"time\": ");
    if (record.known) {
      out.Append('"');
      AppendTime(out, record);
      out.Append('"');
    } else {
      out.Append("null");
    }
    if (record.known && record.added.kind == LogLine::kNet) {
      // A line from another board: where from, and when it was posted there.
      out.Append(", \"origin\": \"");
      AppendWallText(out, record.added.origin, Escape::kJson);
      out.Append("\", \"posted\": \"");
      char posted[kUtcTimeLength + 1];
      FormatUtcTime(record.added.posted, posted);
      out.Append(posted);
      out.Append('"');
    }
    out.Append(n < kWallSize ? "},\n" : "}\n");
  }
  out.Append("]}\n");
}
