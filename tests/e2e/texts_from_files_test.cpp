// Texts that come from files (players' names, item names, the caller's handle
// in the node file) are another player's words: whatever bytes they hold, the
// caller's terminal gets only the bytes the module itself sends (line ends,
// form feeds, its own colour and cursor sequences), and a mail message keeps
// its six lines and its one payment line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "lord/mail.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

// Why `out` holds a byte the module would not send itself, or "" when it holds
// none: below 32 only CR, LF and form feed, and ESC only to start one of the
// module's own sequences, "ESC [" digits and semicolons and then "m" (colour)
// or "f" (cursor position), or the clear "ESC [2J ESC [H" that follows a form
// feed; never byte 127.
std::string ForeignControlBytes(const std::string& out) {
  static const std::string kClear = "\f\x1b[2J\x1b[H";
  for (size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (out.compare(i, kClear.size(), kClear) == 0) {
      i += kClear.size() - 1;
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\f') continue;
    if (b == 127) return "byte 127 at " + std::to_string(i);
    if (b == 0x1b) {
      size_t end = i + 1;
      if (end >= out.size() || out[end] != '[') return "ESC not followed by [ at " + std::to_string(i);
      ++end;
      while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';')) ++end;
      if (end >= out.size() || (out[end] != 'm' && out[end] != 'f')) {
        return "ESC [ sequence ending in " + out.substr(end, 1) + " at " + std::to_string(i);
      }
      i = end;
      continue;
    }
    if (b < 32) return "byte " + std::to_string(b) + " at " + std::to_string(i);
  }
  return {};
}

TEST(ForeignControlBytesTest, TellsTheModulesOwnSequencesFromOthers) {
  struct Case {
    std::string bytes;
    bool clean;
  } cases[] = {
      {"\f\x1b[1;32;40mHello\r\n\x1b[0;32m\x1b[11;1f", true},
      {"\f\x1b[2J\x1b[Ha\f\x1b[2J\x1b[H", true},
      {"a\x1b[2Jb", false},
      {"a\x1b[2J\x1b[Hb", false},
      {"\f\x1b[2J", false},
      {"a\x1b]0;title\x07", false},
      {"a\x1b[6n", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"\x1b[1;32", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ForeignControlBytes(c.bytes).empty(), c.clean) << c.bytes;
}

class TextsFromFilesTest : public BoardTest {};

TEST_F(TextsFromFilesTest, ControlBytesFromFilesNeverReachTheCallerOrTheMail) {
  // Sellers whose names carry a screen clear, a window title and a request
  // for the cursor position; a weapon whose name tries to forge a payment line
  // in the seller's mail; the buyer's handle with a screen clear of its own.
  players_.push_back(Board::MakePlayer("\x1b[2JMallory", 4));
  players_.push_back(Board::MakePlayer("\x1b]0;Owned\x07" "Eve", 4));
  players_[2].name = "Tom\x1b[6nas";
  players_[0].weaponNumber = 0;
  board_.WritePlayers(players_);
  Listing blade = MakeListing(3, players_[3], ItemKind::kWeapon, 300);
  blade.weaponName = "Blade\r\n`b99999";
  WriteLedger(board_, {blade, MakeListing(4, players_[4], ItemKind::kGems, 40),
                       MakeListing(2, players_[2], ItemKind::kCharm, 20),
                       MakeListing(1, players_[1], ItemKind::kHorse, 90)});
  board_.WriteNode(1, Board::MakeNode(0, "Gwen\x1b[2J\x7f", 1));
  const Census before = BoardCensus(board_);

  // List every item (one pause each), then buy the blade, item 1.
  RunResult r = Visit("l    b1\ry q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_NE(r.out.find("You hand over the gold to the warrior, grab the weapon"), std::string::npos);
  EXPECT_EQ(ForeignControlBytes(r.out), "");
  // The screen clear of the module's own follows a form feed; the one in the
  // names never reaches the caller.
  for (size_t at = r.out.find("\x1b[2J"); at != std::string::npos; at = r.out.find("\x1b[2J", at + 1)) {
    EXPECT_TRUE(at > 0 && r.out[at - 1] == '\f') << "a clear sent at " << at;
  }
  for (const char* sequence : {"\x1b]", "\x1b[6n", "\x07", "\x7f"}) {
    EXPECT_EQ(r.out.find(sequence), std::string::npos) << "sent on: " << sequence;
  }
  // Each control byte shows as a question mark; colour codes keep working.
  EXPECT_NE(r.out.find("?[2JMallory"), std::string::npos);
  EXPECT_NE(r.out.find("?]0;Owned?Eve"), std::string::npos);
  EXPECT_NE(r.out.find("Tom?[6nas"), std::string::npos);
  EXPECT_NE(r.out.find("Blade??99999"), std::string::npos) << "the code `b shows nothing";
  const std::vector<ShownScreen> horse = ScreensWith(r.out, "HORSE  : ");
  ASSERT_FALSE(horse.empty());
  const Screen& s = horse.back().screen;
  const int row = s.RowOf("FOR SALE BY : Hrothgar");
  ASSERT_GT(row, 0) << s.Text();
  EXPECT_EQ(s.ColourAt(s.Find(row, "Hrothgar"), row), 11);

  // The seller's mail: one whole message, one payment line, the price's.
  const std::string mail = board_.ReadFile(board_.lordDir() + "MAIL3.DAT");
  int64_t payments = 0;
  EXPECT_EQ(stress::CheckMailBytes(mail, &payments), std::vector<std::string>{});
  EXPECT_EQ(payments, 300);
  const std::vector<std::string> lines = SplitLines(mail);
  ASSERT_EQ(lines.size(), 6u) << mail;
  int paymentLines = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("`b")) ++paymentLines;
    for (char c : line) EXPECT_FALSE(IsControlByte(c)) << "in mail line \"" << line << "\"";
  }
  EXPECT_EQ(paymentLines, 1);
  EXPECT_EQ(lines[2], "  `0Gwen?[2J? `0has bought your `%Blade??`b99999 `0at the barterhold!");
  EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
}

}  // namespace
}  // namespace bh::test
