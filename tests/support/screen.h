// A small model of the caller's screen: feeds the bytes the module sent and
// answers "what does row 11 read" and "in which colour is this text".
// Understands form feed, CR, LF, backspace, ESC [ ... m (PC colours as the door
// sends them), ESC [ r ; c f / H, ESC [2J.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bh::test {

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  // A screen of `rows` rows (24 and 25 are the callers' heights).
  explicit Screen(int rows = kRows);
  explicit Screen(std::string_view bytes, int rows = kRows) : Screen(rows) { Feed(bytes); }

  void Feed(std::string_view bytes);

  // Row `row` (1-based) with trailing blanks removed.
  std::string Row(int row) const;
  // The PC colour (0-15) of the character at column, row (1-based).
  int ColourAt(int column, int row) const;
  // The column of `text` on `row`, or 0.
  int Find(int row, std::string_view text) const;
  // The first row holding `text`, or 0.
  int RowOf(std::string_view text) const;
  // All rows joined with '\n', trailing blank rows dropped.
  std::string Text() const;
  // How many times the screen was cleared.
  int clears() const { return clears_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return col_; }
  int rows() const { return rows_; }

 private:
  void Clear();
  void Put(char c);
  void LineFeed();
  void Sgr(const std::string& params);

  int rows_;
  std::vector<std::string> chars_;
  std::vector<std::vector<int>> colours_;
  int row_ = 1, col_ = 1;
  int fg_ = 7;
  bool bold_ = false;
  int clears_ = 0;
  std::string pendingEscape_;
  bool inEscape_ = false;
};

// The caller's output cut at every form feed: element i is screen i as drawn
// from its clear on (element 0 is what came before the first clear).
std::vector<std::string> SplitScreens(std::string_view out);

// The screen as it stood at the end of screen i of SplitScreens (colours set just
// before its clear carry over, as on a real terminal).
Screen ScreenUpTo(std::string_view out, size_t i);

// One screen of a visit's output, from its clear to the next: its bytes, and
// the model fed with everything up to its end, so that a colour set just
// before the clear counts as it does on the caller's terminal.
struct ShownScreen {
  std::string bytes;
  Screen screen;
};

// The screens that contain `text`, in the order they were drawn.
std::vector<ShownScreen> ScreensWith(std::string_view out, std::string_view text);

// The last of them; a test failure (and an empty screen) when none shows `text`.
Screen ScreenWith(std::string_view out, std::string_view text);

}  // namespace bh::test
