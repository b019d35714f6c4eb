#include "ui/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/cell_grid.h"
#include "ui/history_browser.h"

namespace quern {
namespace {

std::vector<ScreenCell> row_of(const std::u32string& text, int columns, ScreenCell blank = {}) {
  std::vector<ScreenCell> cells(static_cast<std::size_t>(columns), blank);
  for (std::size_t i = 0; i < text.size() && i < cells.size(); ++i) cells[i].ch = text[i];
  return cells;
}

std::u32string characters(const std::vector<ScreenCell>& cells) {
  std::u32string text;
  for (const ScreenCell& cell : cells) text += cell.ch;
  return text;
}

// A row comes back cell for cell as it went: characters, colours, attributes, wide
// characters with their right halves, and the blanks at its end in their colours.
TEST(HistoryTest, KeepsEachRowAsItWasShown) {
  History history;
  std::vector<ScreenCell> row = row_of(U"Grüße ✓", 20, ScreenCell{' ', 3, 4, 0, 0});
  row[0].attributes = kCellBold | kCellUnderline;
  row[1].fg = 2;
  row[8] = ScreenCell{U'中', 7, 0, kCellWide, 0};
  row[9] = ScreenCell{kWideTail, 7, 0, kCellWide, 0};
  row[12] = ScreenCell{' ', 1, 6, kCellReverse, 0};  // a blank that is no padding
  history.row_left(row.data(), 20);

  std::vector<ScreenCell> back(30, ScreenCell{'x', 9, 9, 0, 0});
  history.row(0, back.data(), 30);
  for (int c = 0; c < 20; ++c) EXPECT_EQ(back[c], row[c]) << "cell " << c;
  for (int c = 20; c < 30; ++c) EXPECT_EQ(back[c], (ScreenCell{' ', 3, 4, 0, 0})) << "cell " << c;

  std::string text;
  std::basic_string<uint16_t> cells;
  history.text(0, text, cells);
  EXPECT_EQ(text, "Grüße ✓ 中   ");
  EXPECT_EQ(cells[text.find("中")], 8);
  EXPECT_EQ(cells[text.size() - 1], 12);
}

// The bound: the oldest rows go first, counted on; what a row keeps follows its text, not
// the width it was shown in.
TEST(HistoryTest, KeepsTheNewestRowsUpToItsBoundInLittleMemory) {
  History history(3);
  for (int i = 1; i <= 5; ++i) {
    const auto row = row_of(std::u32string(U"row ") + static_cast<char32_t>('0' + i), 400);
    history.row_left(row.data(), 400);
  }
  EXPECT_EQ(history.first(), 2u);
  EXPECT_EQ(history.end(), 5u);
  std::vector<ScreenCell> back(10);
  history.row(2, back.data(), 10);
  EXPECT_EQ(characters(back), U"row 3     ");
  EXPECT_LT(history.bytes(), 3u * 64u) << "400 columns of blanks are not kept";

  History none(0);
  none.row_left(back.data(), 10);
  EXPECT_EQ(none.size(), 0u);
}

// A grid hands the rows a scroll of the whole grid moves out to its sink; a scroll within
// a part of it keeps them.
TEST(HistoryTest, TakesTheRowsAGridScrollsOut) {
  History history;
  CellGrid grid(3, 4);
  grid.set_row_sink(&history);
  for (int r = 0; r < 3; ++r) grid.fill_row(r, ScreenCell{static_cast<char32_t>('a' + r)});
  grid.scroll_up(0, 2, 2, ScreenCell{});
  grid.scroll_up(1, 2, 1, ScreenCell{});
  ASSERT_EQ(history.size(), 2u);
  std::vector<ScreenCell> back(4);
  history.row(1, back.data(), 4);
  EXPECT_EQ(characters(back), U"bbbb");
}

class HistoryBrowserTest : public testing::Test {
 protected:
  // Rows "line 1" to "line n" in the history, the live window of 3 rows after them.
  void SetUp() override {
    for (int i = 1; i <= 20; ++i) add(history, "line " + std::to_string(i));
    live.resize(3, 12);
    for (int r = 0; r < 3; ++r) {
      const auto row = row_of(to_u32("live " + std::to_string(r + 1)), 12);
      std::copy(row.begin(), row.end(), live.row_to_change(r));
    }
  }

  static std::u32string to_u32(const std::string& text) { return {text.begin(), text.end()}; }
  static void add(History& to, const std::string& text) {
    const auto row = row_of(to_u32(text), 12);
    to.row_left(row.data(), 12);
  }

  std::vector<std::string> shown() {
    browser.draw(live);
    std::vector<std::string> rows;
    for (int r = 0; r < browser.grid().rows(); ++r) {
      std::string text;
      for (int c = 0; c < browser.grid().columns(); ++c) {
        text += static_cast<char>(browser.grid().cell(r, c).ch);
      }
      text.erase(text.find_last_not_of(' ') + 1);
      rows.push_back(text);
    }
    return rows;
  }

  History history{100};
  CellGrid live;
  HistoryBrowser browser{history};
};

TEST_F(HistoryBrowserTest, PagesAndLinesMoveTheViewAndTheBottomIsLive) {
  browser.start(live);
  EXPECT_TRUE(browser.page_up());
  EXPECT_EQ(shown(), (std::vector<std::string>{"line 18", "line 19", "line 20"}));
  EXPECT_TRUE(browser.line_down());
  EXPECT_EQ(shown(), (std::vector<std::string>{"line 19", "line 20", "live 1"}));
  EXPECT_EQ(browser.row_number(), 19u);
  EXPECT_EQ(browser.row_count(live), 23u);

  // New rows come in behind the view: it stays on the rows chosen.
  add(history, "line 21");
  EXPECT_EQ(shown(), (std::vector<std::string>{"line 19", "line 20", "line 21"}));

  EXPECT_TRUE(browser.to_oldest());
  EXPECT_EQ(shown(), (std::vector<std::string>{"line 1", "line 2", "line 3"}));
  // Rows past the bound go while in view: the view holds the oldest kept.
  History small(5);
  for (int i = 1; i <= 5; ++i) add(small, "old " + std::to_string(i));
  HistoryBrowser over(small);
  over.start(live);
  EXPECT_TRUE(over.to_oldest());
  add(small, "old 6");
  add(small, "old 7");
  over.draw(live);
  EXPECT_EQ(over.grid().cell(0, 4).ch, U'3');
  EXPECT_TRUE(browser.line_up()) << "nothing above the oldest: the view stays";
  EXPECT_EQ(shown()[0], "line 1");
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(browser.page_down());
  EXPECT_FALSE(browser.page_down()) << "the live window reached: looking back ends";
  EXPECT_FALSE(browser.browsing());
}

TEST_F(HistoryBrowserTest, SearchStepsOlderAndNewerMarksTheMatchAndIgnoresCaseWithoutCapitals) {
  add(history, "Line 21");
  browser.start(live);
  // From the view's top, the newest above it; it comes into view at the top.
  ASSERT_TRUE(browser.search("ne 1", false, live));
  EXPECT_EQ(shown()[0], "line 19");
  ASSERT_TRUE(browser.next_match(false, live));
  EXPECT_EQ(shown()[0], "line 18");
  ASSERT_TRUE(browser.next_match(true, live));
  EXPECT_EQ(shown()[0], "line 18") << "a match in view leaves the view where it is";
  EXPECT_NE(browser.grid().cell(1, 2).attributes & kCellReverse, 0) << "the match is marked";
  EXPECT_EQ(browser.grid().cell(1, 6).attributes & kCellReverse, 0);
  EXPECT_EQ(browser.grid().cell(0, 2).attributes & kCellReverse, 0);

  // Without a capital, case does not count; with one, it does.
  browser.start(live);
  ASSERT_TRUE(browser.search("line 21", false, live));
  EXPECT_EQ(shown()[0], "Line 21");
  browser.start(live);
  EXPECT_FALSE(browser.search("LINE", false, live));
  // The live window is searched as well.
  browser.to_oldest();
  ASSERT_TRUE(browser.search("live 2", true, live));
  EXPECT_EQ(shown()[0], "live 1") << "never past the live window's top";
}

}  // namespace
}  // namespace quern
