// The mail file's end-of-file rule and the append that honours it.
#include <gtest/gtest.h>

#include <string>

#include "lord/mail.h"
#include "tests/support/board_fixture.h"
#include "tools/mail_delivery.h"

namespace bh {
namespace {

TEST(MailAppendOffset, CutsAtTheFirstMarkWithinTheLast128Bytes) {
  struct Case {
    const char* name;
    std::string content;
    uint64_t offset;
  };
  const std::string text100(100, 't');
  const std::string text300(300, 't');
  // "x", the mark and 127 more bytes make 129, with the mark as the 128th byte from the end, so it
  // counts and the offset is 1. One more byte behind it and the mark is plain text, which puts the
  // offset at the file's end. Literals are split after \x1a because a hex escape swallows the hex
  // digits that follow, such as "cd".
  const std::vector<Case> cases = {
      {"empty file", "", 0},
      {"no mark", "hello\r\n", 7},
      {"mark last", "hello\r\n\x1a", 7},
      {"only a mark", "\x1a", 0},
      {"first of two marks", "ab\x1a" "cd\x1a" "ef", 2},
      {"mark exactly 128 from the end", "x\x1a" + std::string(127, 'y'), 1},
      {"mark 129 from the end is text", "\x1a" + std::string(128, 'y'), 129},
      {"old mark and a new one", "\x1a" + text300 + "\x1a" + "zz", 301},
      {"mark inside a long file", text300 + "\x1a" + text100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t window = std::min<size_t>(c.content.size(), kMailMarkWindow);
    // The function gets the size of the whole file but only its tail; the offset it returns counts
    // from the start of the file.
    EXPECT_EQ(MailAppendOffset(c.content.size(), std::string_view(c.content).substr(c.content.size() - window)),
              c.offset);
    // A longer tail than the window gives the same answer: only the window counts.
    EXPECT_EQ(MailAppendOffset(c.content.size(), c.content), c.offset);
  }
}

TEST(PlanMailAppend, AFileLeftInTheMiddleOfAMessageIsNotMadeWorse) {
  struct Case {
    const char* name;
    std::string content;
    uint64_t offset;
    // What must be written before the message: a line break if the text before it stops inside a
    // line, otherwise nothing.
    const char* lead;
  };
  const std::string message = "  `0You recieve `%300 `0gold!\r\n`b300\r\n\r\n";
  // Zeros are written over only where they follow a whole line. Behind a partial line they stay
  // and the message goes after them: 7 bytes of text and 100 zeros give message.size() + 107. A
  // mark is still cut off inside a line, but then the line needs its break.
  const std::vector<Case> cases = {
      {"empty file", "", 0, ""},
      {"whole lines", message, message.size(), ""},
      {"whole lines and a mark", message + "\x1a", message.size(), ""},
      // What a power cut may leave of a message: part of it, or zeros where
      // its bytes did not arrive (the file's new length was kept).
      {"a last line cut short", message + "  `%YOU HAVE", message.size() + 12, "\r\n"},
      {"a cut payment line", "`b3", 3, "\r\n"},
      {"zeros after the last line", message + std::string(512, '\0'), message.size(), ""},
      {"a file of zeros", std::string(300, '\0'), 0, ""},
      {"part of a line, then zeros", message + "  `%YOU" + std::string(100, '\0'), message.size() + 107, "\r\n"},
      {"a mark inside a line", "ab\x1a" "cd", 2, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t read = std::min<size_t>(c.content.size(), kMailTailRead);
    const MailAppend plan = PlanMailAppend(c.content.size(), std::string_view(c.content).substr(c.content.size() - read));
    EXPECT_EQ(plan.offset, c.offset);
    EXPECT_EQ(plan.lead, c.lead);
  }
  // Zeros reaching past the tail that was read: the line they belong to
  // cannot be seen, so nothing is written over; the message starts a line.
  const std::string longZeros = "x\r\n" + std::string(kMailTailRead + 10, '\0');
  const MailAppend plan =
      PlanMailAppend(longZeros.size(), std::string_view(longZeros).substr(longZeros.size() - kMailTailRead));
  EXPECT_EQ(plan.offset, longZeros.size());
  EXPECT_EQ(plan.lead, "\r\n");
}

// The directory must already end in its separator, as the file name is put straight behind it.
TEST(MailPath, NamesTheRecordInPlainDecimal) {
  EXPECT_EQ(MailPath("/srv/lord/", 0), "/srv/lord/MAIL0.DAT");
  EXPECT_EQ(MailPath("C:\\LORD\\", 12), "C:\\LORD\\MAIL12.DAT");
}

class AppendMailTest : public ::testing::Test {
 protected:
  AppendMailTest() : dir_(test::MakeTempDir() + "/") {}
  ~AppendMailTest() override { test::RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(AppendMailTest, CreatesAppendsAndCutsTheMark) {
  Board board(dir_ + "b");
  const std::string path = MailPath(board.lordDir(), 3);
  AppendMail(path, "one\r\n");
  EXPECT_EQ(board.ReadFile(path), "one\r\n");
  AppendMail(path, "two\r\n");
  EXPECT_EQ(board.ReadFile(path), "one\r\ntwo\r\n");
  // The old tail is 56 bytes with its mark and the new message only 5. Writing over it is not
  // enough, the file must also shrink to 10 bytes.
  board.WriteFile(path, "one\r\n\x1a" "garbage behind the mark that is longer than the message");
  AppendMail(path, "two\r\n");
  EXPECT_EQ(board.ReadFile(path), "one\r\ntwo\r\n") << "nothing of the old tail is left";
  board.WriteFile(path, "one\r\n" + std::string(40, '\0'));
  AppendMail(path, "two\r\n");
  EXPECT_EQ(board.ReadFile(path), "one\r\ntwo\r\n") << "the zeros of a lost write are written over";
  // Without the added line break the next message would run on as "`b3two".
  board.WriteFile(path, "one\r\n`b3");
  AppendMail(path, "two\r\n");
  EXPECT_EQ(board.ReadFile(path), "one\r\n`b3\r\ntwo\r\n") << "a cut line is ended first";
}

TEST_F(AppendMailTest, AFileInAnotherCaseIsUsedAndANewOneGetsTheSystemsSpelling) {
  Board board(dir_ + "b");
  // An existing file is found whatever the case of its name. On a file system that tells case
  // apart, opening MAIL4.DAT directly would start a second file and split the player's mail.
  board.WriteFile(board.lordDir() + "Mail4.dat", "x\r\n");
  AppendMail(MailPath(board.lordDir(), 4), "y\r\n");
  EXPECT_EQ(board.ReadFile(board.lordDir() + "Mail4.dat"), "x\r\ny\r\n");
  EXPECT_FALSE(board.Exists(board.lordDir() + "MAIL4.DAT"));
  AppendMail(MailPath(board.lordDir(), 5), "z\r\n");
  EXPECT_EQ(board.ReadFile(board.lordDir() + "MAIL5.DAT"), "z\r\n");
}

TEST(PaymentAmount, ReadsOnlyWholePaymentLines) {
  int64_t amount = 0;
  EXPECT_TRUE(PaymentAmount("`b300", &amount));
  EXPECT_EQ(amount, 300);
  EXPECT_TRUE(PaymentAmount("`b-5", &amount));
  EXPECT_EQ(amount, -5);
  // Each line breaks the form in one place: no digits, text behind them, no backquote, blanks in
  // front, another code, a sign alone. What amount holds after a failure is not checked.
  for (const char* line : {"`b", "`b3x", "b300", "  `b300", "`0300", "`b-"}) {
    EXPECT_FALSE(PaymentAmount(line, &amount)) << line;
  }
}

TEST(RenderColourCodes, TurnsTheGamesCodesIntoAnsi) {
  EXPECT_EQ(RenderColourCodes("  `%YOU"), "  \x1b[1;37mYOU");
  EXPECT_EQ(RenderColourCodes("`0a`2b`@c"), "\x1b[1;32ma\x1b[0;32mb\x1b[1;31mc");
  // `b sets no colour and is dropped, so a payment line shows just its number.
  EXPECT_EQ(RenderColourCodes("`b300"), "300");
  // `* takes a column number and becomes the ANSI sequence that moves the cursor to that column.
  EXPECT_EQ(RenderColourCodes("`*10x"), "\x1b[10Gx");
  // An unknown code stays as text. Of two backquotes in a row the first is text too, and the
  // second still starts the code `%.
  EXPECT_EQ(RenderColourCodes("a`zb``%c"), "a`zb`\x1b[1;37mc");
  EXPECT_EQ(RenderColourCodes("end`"), "end`");
}

}  // namespace
}  // namespace bh
