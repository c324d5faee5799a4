/*
 * Replays terminal output onto a grid of characters and PC colours. Feed sends printable bytes to
 * Put, handles control characters itself and gathers an escape sequence in pendingEscape_ until
 * its final letter, so a sequence may be split over two calls. Cursor positions are 1-based, the
 * vectors 0-based. The free functions cut output at form feeds and feed the pieces in order to one
 * Screen, which carries colours across clears.
 */
#include "tests/support/screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bh::test {

namespace {
// ANSI colour index (30 + n) to the PC colour number, dark half.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

Screen::Screen(int rows) : rows_(rows) { Clear(); }

// Homes the cursor but keeps fg_ and bold_. The count in clears_ is left to Feed, because the
// constructor calls this too.
void Screen::Clear() {
  chars_.assign(rows_, std::string(kColumns, ' '));
  colours_.assign(rows_, std::vector<int>(kColumns, 7));
  row_ = col_ = 1;
}

// Keeps the column. On the last row the top row is dropped and a blank one added below.
void Screen::LineFeed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  chars_.erase(chars_.begin());
  chars_.emplace_back(kColumns, ' ');
  colours_.erase(colours_.begin());
  colours_.emplace_back(kColumns, 7);
}

void Screen::Put(char c) {
  // The wrap waits for the next printable character: after the 80th, col_ is 81, so a CR LF
  // following a full row moves down one row, not two.
  if (col_ > kColumns) {
    col_ = 1;
    LineFeed();
  }
  chars_[row_ - 1][col_ - 1] = c;
  colours_[row_ - 1][col_ - 1] = fg_;
  ++col_;
}

void Screen::Sgr(const std::string& params) {
  std::vector<int> values;
  size_t start = 0;
  for (;;) {
    size_t semi = params.find(';', start);
    // An empty parameter reads as 0, so ESC[m resets the colour just as ESC[0m does.
    values.push_back(std::atoi(params.substr(start, semi - start).c_str()));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  for (int v : values) {
    if (v == 0) {
      bold_ = false;
      fg_ = 7;
    } else if (v == 1) {
      bold_ = true;
      fg_ = (fg_ & 7) | 8;
    } else if (v >= 30 && v <= 37) {
      // For "1;31", 1 sets bold, then 31 gives kAnsiToPc[1] = 4, plus 8 for bold: colour 12.
      // "31;1" ends at 12 too.
      fg_ = kAnsiToPc[v - 30] | (bold_ ? 8 : 0);
    }
  }
}

void Screen::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (inEscape_) {
      pendingEscape_.push_back(c);
      // An escape not followed by '[' is dropped together with that byte.
      if (pendingEscape_.size() == 1 && c != '[') {
        inEscape_ = false;
        continue;
      }
      if (pendingEscape_.size() > 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        inEscape_ = false;
        // Cuts off the '[' and the final letter: "[5;10H" leaves "5;10", that is row 5, column 10.
        std::string params = pendingEscape_.substr(1, pendingEscape_.size() - 2);
        if (c == 'm') {
          Sgr(params);
        } else if (c == 'f' || c == 'H') {
          size_t semi = params.find(';');
          int r = params.empty() ? 1 : std::atoi(params.c_str());
          int col = semi == std::string::npos ? 1 : std::atoi(params.c_str() + semi + 1);
          // Positions are held to the grid, so a missing or zero row becomes 1 and Put stays
          // within the vectors.
          row_ = r < 1 ? 1 : r > rows_ ? rows_ : r;
          col_ = col < 1 ? 1 : col > kColumns ? kColumns : col;
        } else if (c == 'J' && params == "2") {
          Clear();
          ++clears_;
        }
      }
      continue;
    }
    switch (c) {
      case '\x1b':
        inEscape_ = true;
        pendingEscape_.clear();
        break;
      case '\f':
        Clear();
        ++clears_;
        break;
      case '\r':
        col_ = 1;
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        if (col_ > 1) --col_;
        break;
      default:
        Put(c);
    }
  }
}

std::string Screen::Row(int row) const {
  std::string s = chars_.at(row - 1);
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int Screen::ColourAt(int column, int row) const { return colours_.at(row - 1).at(column - 1); }

int Screen::Find(int row, std::string_view text) const {
  size_t at = chars_.at(row - 1).find(text);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int Screen::RowOf(std::string_view text) const {
  for (int r = 1; r <= rows_; ++r) {
    if (Find(r, text) != 0) return r;
  }
  return 0;
}

std::string Screen::Text() const {
  int last = rows_;
  while (last > 0 && Row(last).empty()) --last;
  std::string out;
  for (int r = 1; r <= last; ++r) {
    out += Row(r);
    out += '\n';
  }
  return out;
}

std::vector<std::string> SplitScreens(std::string_view out) {
  std::vector<std::string> screens(1);
  for (char c : out) {
    if (c == '\f') screens.emplace_back();
    // The form feed goes into the screen it opens, so feeding that piece clears the model first:
    // "a\fb" gives "a" and "\fb".
    screens.back().push_back(c);
  }
  return screens;
}

Screen ScreenUpTo(std::string_view out, size_t i) {
  auto screens = SplitScreens(out);
  Screen s;
  for (size_t k = 0; k <= i && k < screens.size(); ++k) s.Feed(screens[k]);
  return s;
}

std::vector<ShownScreen> ScreensWith(std::string_view out, std::string_view text) {
  std::vector<ShownScreen> found;
  Screen model;
  for (const std::string& bytes : SplitScreens(out)) {
    // Pieces without `text` are fed too, since their colours carry over. The search below runs on
    // raw bytes, so a text with a colour sequence inside it is not found.
    model.Feed(bytes);
    if (bytes.find(text) != std::string::npos) found.push_back({bytes, model});
  }
  return found;
}

Screen ScreenWith(std::string_view out, std::string_view text) {
  std::vector<ShownScreen> found = ScreensWith(out, text);
  if (found.empty()) {
    ADD_FAILURE() << "no screen shows \"" << text << "\"";
    return Screen();
  }
  return found.back().screen;
}

}  // namespace bh::test
