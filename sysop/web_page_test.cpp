#include "sysop/web_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sysop/export_files.h"
#include "sysop/wall_export.h"
#include "tests/board_folder.h"
#include "tests/settings_text.h"

namespace {

std::string Page(const WallView& view) {
  static char buffer[16384];
  TextOut out(buffer, sizeof buffer);
  FormatWallPage(view, out);
  EXPECT_FALSE(out.overflowed());
  return std::string(out.data(), out.length());
}

std::string Fragment(const WallView& view) {
  static char buffer[16384];
  TextOut out(buffer, sizeof buffer);
  FormatWallHtml(view, out);
  return std::string(out.data(), out.length());
}

TEST(WebPage, ServesTheRowsThemselvesForABrowserWithoutScripts) {
  WallView view{};
  std::strcpy(view.list.Entry(1).name, "<b>");
  std::strcpy(view.list.Entry(1).text, "first \xDB");
  std::strcpy(view.list.Entry(12).name, "neo");
  std::strcpy(view.list.Entry(12).text, "newest");
  const std::string page = Page(view);

  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u) << page;
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width"),
            std::string::npos);
  // The fragment whole in the body, before any script, so its rows are
  // there as served; the page ends whole.
  const std::size_t body = page.find("<body>\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(page.find(Fragment(view)), body + std::strlen("<body>\n"));
  EXPECT_LT(page.find("&lt;b&gt;</span> <span class=\"quipwall-text\">"
                      "first \u2588"),
            page.find("<script>"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));

  // What a caller typed never reaches the page as markup, served or
  // refreshed.
  for (const char* writesMarkup :
       {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write",
        "DOMParser", "createContextualFragment", "<b>"}) {
    EXPECT_EQ(page.find(writesMarkup), std::string::npos) << writesMarkup;
  }
}

TEST(WebPage, AWallOfTheLongestCharactersIsExportedWhole) {
  // Every field full of what grows most: '&' as "&amp;" and '"' as
  // "&quot;", a block as three bytes of UTF-8.
  Wall wall;
  for (int n = 1; n <= 12; ++n) {
    wall[n - 1] = {std::string(6, '"') + std::string(6, '\xDB'),
                   std::string(18, '&') + std::string(17, '\xDB')};
  }
  BoardFolder board;
  board.WriteSettings(SettingsText(wall, ""));
  BoardFolder web;
  FolderWallStore store(board.path().c_str());
  ASSERT_EQ(ExportWall(store, web.path().c_str()), 0);
  const std::string page = web.Read(kExportPageName);
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n")) << page;
  EXPECT_TRUE(web.Read(kExportHtmlName).ends_with("</ol>\n"));
}

}  // namespace
