#include "module/door/terminal.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "common/ending.h"
#include "tests/support/screen.h"

namespace bh {
namespace {

// A line whose keys are queued by the test and whose clock only moves when the
// terminal waits, so the session's limits can be crossed without waiting.
class FakeLine : public Line, public Clock {
 public:
  LineRead Wait(uint8_t* byte, int64_t timeoutMs) override {
    ++waits;
    if (keys.empty()) {
      if (closed) return LineRead::kClosed;
      now += timeoutMs < 0 ? 1000000 : timeoutMs;
      return LineRead::kTimeout;
    }
    // A pause of the line before this key: the wait may run out first.
    auto gap = gaps.find(taken);
    if (gap != gaps.end() && timeoutMs >= 0 && gap->second > timeoutMs) {
      now += timeoutMs;
      gap->second -= timeoutMs;
      return LineRead::kTimeout;
    }
    if (gap != gaps.end()) {
      now += gap->second;
      gaps.erase(gap);
    }
    now += keyDelayMs;
    *byte = static_cast<uint8_t>(keys.front());
    keys.pop_front();
    ++taken;
    return LineRead::kByte;
  }
  bool Write(std::string_view bytes) override {
    ++writes;
    if (failWrites) return false;
    sent.append(bytes);
    return true;
  }
  int64_t NowMs() override { return now; }
  void SleepMs(int64_t ms) override { now += ms; }

  void Type(std::string_view text) { keys.insert(keys.end(), text.begin(), text.end()); }
  // The line stays silent for `ms` before the next key typed.
  void PauseLine(int64_t ms) { gaps[taken + keys.size()] += ms; }

  std::deque<char> keys;
  std::map<size_t, int64_t> gaps;  // by the number of keys taken before the pause
  size_t taken = 0;
  std::string sent;
  int64_t now = 0;
  int64_t keyDelayMs = 0;
  // Closed by default, so a test that reads past its queued keys ends with kClosed at once instead
  // of running into a time limit.
  bool closed = true;
  bool failWrites = false;
  int writes = 0, waits = 0;
};

class TerminalTest : public ::testing::Test {
 protected:
  // line_ is passed twice, once as the line and once as the clock. The default allowance of
  // 3,600,000 ms is one hour.
  Terminal Make(bool ansi = true, int64_t allowanceMs = 3600000, bool remote = true) {
    TerminalOptions o;
    o.ansi = ansi;
    o.remote = remote;
    o.allowanceMs = allowanceMs;
    return Terminal(line_, line_, o);
  }
  // Returns everything in line_.sent, not just this text, so a caller with several cases must
  // clear it first.
  std::string Printed(std::string_view text, bool ansi = true) {
    Terminal t = Make(ansi);
    t.Print(text);
    t.Flush();
    return line_.sent;
  }
  FakeLine line_;
};

TEST_F(TerminalTest, ColourCodes) {
  struct Case {
    const char* text;
    bool ansi;
    const char* sent;
  } cases[] = {
      {"`2ab", true, "\x1b[0;32mab"},
      {"`0x`!y`@z", true, "\x1b[1;32mx\x1b[1;36my\x1b[1;31mz"},
      {"`#`$`%", true, "\x1b[1;35m\x1b[1;33m\x1b[1;37m"},
      {"`2a`2b", true, "\x1b[0;32mab"},  // the same colour is not sent twice
      {"`2a`3b`2c", true, "\x1b[0;32ma\x1b[0;36mb\x1b[0;32mc"},
      {"`2ab", false, "ab"},              // ANSI off: codes swallowed
      {"x`by`Bz", true, "xyz"},           // B is dropped in either case
      {"`xq", true, "`xq"},               // anything else: the backtick is written
      {"``2a", true, "`\x1b[0;32ma"},     // and the next backtick starts a code
      {"end`", true, "end`"},
      {"`*40X", true, "\x1b[1;40fX"},     // column code on the current row
      {"`*zzX", true, "X"},               // not a column: the four characters go
  };
  // Printed makes a new Terminal for each row, so a colour left by one row cannot suppress the
  // code the next row expects. The column case relies on this as well: a new terminal counts
  // itself on row 1, which gives 1;40.
  for (const auto& c : cases) {
    line_.sent.clear();
    EXPECT_EQ(Printed(c.text, c.ansi), c.sent) << c.text;
  }
}

TEST_F(TerminalTest, ClearScreenForgetsTheLastCodeColour) {
  Terminal t = Make();
  t.Print("`2a");
  t.ClearScreen();
  // Without the clear in between, this second `2 would send nothing, as the colour has not
  // changed. After a clear it must be sent again.
  t.Print("`2b");
  t.Flush();
  EXPECT_EQ(line_.sent, "\x1b[0;32ma\f\x1b[2J\x1b[H\x1b[0;32mb");
}

// A BBS terminal clears on form feed, a VT-family one only on ESC [2J; with
// ANSI off the caller's terminal understands no escape at all, on a local
// terminal too.
TEST_F(TerminalTest, ClearScreenForEachKindOfTerminal) {
  struct Case {
    bool ansi;
    bool formFeedClear;
    std::string sent;
  } cases[] = {
      {true, true, "\f\x1b[2J\x1b[H"},
      {false, true, "\f"},
      {true, false, "\x1b[2J\x1b[H"},
      {false, false, "\f"},
  };
  for (const auto& c : cases) {
    line_.sent.clear();
    TerminalOptions o;
    o.ansi = c.ansi;
    o.formFeedClear = c.formFeedClear;
    o.allowanceMs = 3600000;
    Terminal t(line_, line_, o);
    t.ClearScreen();
    t.Flush();
    EXPECT_EQ(line_.sent, c.sent) << c.ansi << c.formFeedClear;
  }
}

TEST_F(TerminalTest, SetColorGotoAndNumbers) {
  Terminal t = Make();
  t.SetColor(10, 0);
  t.SetColor(7, 4);
  t.GotoXY(19, 3);
  t.PrintNumber(-42);
  t.PrintNumberLine(0);
  t.Flush();
  EXPECT_EQ(line_.sent, "\x1b[1;32;40m\x1b[0;37;41m\x1b[3;19f-42" "0\r\n");
}

// With ANSI off a place is reached with line breaks and blanks from where the
// cursor stands; one above or behind it gets a single blank, so that text never
// runs into what is already on the row.
TEST_F(TerminalTest, GotoWithAnsiOffLaysOutWithBlanksAndLineBreaks) {
  struct Case {
    const char* what;
    const char* above;   // a row printed first, when not null
    const char* before;  // printed on the cursor's row
    int column, row;
    std::string sent;    // what GotoXY sends
  } cases[] = {
      {"the same place", nullptr, "", 1, 1, ""},
      {"further on the row", nullptr, "ab", 6, 1, "   "},
      {"a row below", nullptr, "ab", 1, 2, "\r\n"},
      {"rows below, at a column", nullptr, "ab", 4, 3, "\r\n\n   "},
      {"the column of the cursor", nullptr, "abc", 4, 1, ""},
      {"behind the cursor", nullptr, "abcdef", 3, 1, " "},
      {"a row above", "one", "b", 5, 1, " "},
      {"colour codes take no column", nullptr, "`2ab", 5, 1, "  "},
  };
  for (const Case& c : cases) {
    Terminal t = Make(false);
    t.ClearScreen();
    if (c.above != nullptr) t.PrintLine(c.above);
    t.Print(c.before);
    t.Flush();
    line_.sent.clear();
    t.GotoXY(c.column, c.row);
    t.Flush();
    EXPECT_EQ(line_.sent, c.sent) << c.what;
  }
}

TEST_F(TerminalTest, ColumnCodeKeepsTheRowItIsOn) {
  Terminal t = Make();
  t.ClearScreen();
  t.PrintLine("one");
  t.PrintLine("two");
  t.Print("`*10x");
  t.Flush();
  test::Screen s(line_.sent);
  // Two printed lines after the clear put the cursor on row 3; column 10 leaves nine blanks before
  // the x.
  EXPECT_EQ(s.Row(3), "         x");
}

TEST_F(TerminalTest, InputLineEditing) {
  // Erasing a character echoes backspace, space, backspace. Bytes outside printable ASCII become a
  // dot in both the line and the echo. The literal after \x7f is split because a hex escape would
  // otherwise take the 2 as another digit, and the row with a zero byte gives its length so the
  // string does not stop there.
  struct Case {
    std::string keys;
    std::string line;
    std::string echo;
  } cases[] = {
      {"12\r", "12", "12\r\n"},
      {"\b\b1\r", "1", "1\r\n"},  // backspace on an empty line sends nothing
      {"ab\bc\r", "ac", "ab\b \bc\r\n"},
      {std::string("a\x01\x80\xff\x1b\r"), "a....", "a....\r\n"},
      {"9\x7f" "2\r", "2", "9\b \b2\r\n"},  // DEL is Backspace
      {"\x7f\b1\r", "1", "1\r\n"},
      {"ab\x7f\bc\r", "c", "ab\b \b\b \bc\r\n"},
      {std::string("x\0y\r", 4), "xy", "xy\r\n"},  // a zero byte is never a key
  };
  for (const auto& c : cases) {
    line_.sent.clear();
    line_.Type(c.keys);
    Terminal t = Make();
    EXPECT_EQ(t.InputLine(), c.line);
    // No key is awaited after Enter, so the closing line end may still be in the buffer.
    t.Flush();
    EXPECT_EQ(line_.sent, c.echo);
  }
}

TEST_F(TerminalTest, InputLineKeeps255CharactersButEchoesAll) {
  line_.Type(std::string(300, 'z') + "\r");
  Terminal t = Make();
  EXPECT_EQ(t.InputLine(), std::string(255, 'z'));
  t.Flush();
  EXPECT_EQ(line_.sent, std::string(300, 'z') + "\r\n");
}

TEST_F(TerminalTest, InputNumberConvertsTheWholeLine) {
  // A line that is not a number as a whole, or does not fit 32 bits, gives 0 like an empty one;
  // the caller cannot tell these apart from a typed 0.
  for (auto [keys, value] : std::vector<std::pair<std::string, int32_t>>{
           {"\r", 0}, {"  -7\r", -7}, {"$FF\r", 255}, {"5x\r", 0}, {"9999999999\r", 0}}) {
    line_.Type(keys);
    Terminal t = Make();
    EXPECT_EQ(t.InputNumber(), value) << keys;
  }
}

TEST_F(TerminalTest, InputTypedNumberTellsTooLargeFromNoNumber) {
  struct Case {
    const char* keys;
    int32_t value;
    bool tooLarge;
  } cases[] = {
      {"2147483647\r", 2147483647, false},
      {"2147483648\r", 0, true},
      {"99999999999999999999\r", 0, true},
      {"  +2147483648\r", 0, true},
      {"$100000000\r", 0, true},
      {"-2147483648\r", -2147483647 - 1, false},
      {"-99999999999\r", -2147483647 - 1, false},
      {"\r", 0, false},
      {"abc\r", 0, false},
      {"99999999999x\r", 0, false},
      {"9 9\r", 0, false},
      {"-\r", 0, false},
      {"$\r", 0, false},
      {"123\x1b[A\r", 123, false},
  };
  for (const Case& c : cases) {
    line_.Type(c.keys);
    Terminal t = Make();
    const TypedNumber n = t.InputTypedNumber();
    EXPECT_EQ(n.value, c.value) << c.keys;
    EXPECT_EQ(n.tooLarge, c.tooLarge) << c.keys;
  }
}

TEST_F(TerminalTest, OutputIsBufferedUntilAKeyIsAwaited) {
  Terminal t = Make();
  // Thirty lines of 22 bytes make 660 bytes, all of which must stay in the buffer until GetKey
  // sends them ahead of its wait.
  for (int i = 0; i < 30; ++i) t.PrintLine("a line of the screen");
  EXPECT_EQ(line_.writes, 0);
  line_.Type("k");
  EXPECT_EQ(t.GetKey(), 'k');
  EXPECT_EQ(line_.writes, 1) << "one write for the whole screen";
}

TEST_F(TerminalTest, EndingsAreThrownWithTheirReason) {
  // Returns kNormal when nothing is thrown, so a missing ending shows up as a wrong reason.
  auto reasonOf = [](auto&& body) {
    try {
      body();
    } catch (const Ending& e) {
      return e.reason();
    }
    return EndReason::kNormal;
  };
  {
    Terminal t = Make(true, 0);
    EXPECT_EQ(reasonOf([&] { t.Print("x"); }), EndReason::kTimeLimit) << "allowance 0";
  }
  {
    // The line must be open here, or the empty queue would end the session as a lost carrier
    // before any limit is reached.
    line_.closed = false;
    Terminal t = Make(true, 3600000);
    EXPECT_EQ(reasonOf([&] { t.GetKey(); }), EndReason::kKeyboardTimeout);
    EXPECT_GE(line_.now, Terminal::kInactivityMs);
    // Waits must be cut to the time left: overshooting the limit by a second or more fails.
    EXPECT_LT(line_.now, Terminal::kInactivityMs + 1000);
  }
  {
    line_.now = 0;
    line_.closed = false;
    Terminal t = Make(true, 3600000, /*remote=*/false);
    EXPECT_EQ(reasonOf([&] { t.GetKey(); }), EndReason::kTimeLimit)
        << "a local session has no inactivity limit";
    // Exact, so the last wait has to be shortened to what remains of the allowance. Unlimited
    // waits would step by 1,000,000 ms and stop at 4,000,000.
    EXPECT_EQ(line_.now, 3600000);
  }
  {
    line_.now = 0;
    line_.closed = true;
    Terminal t = Make();
    EXPECT_EQ(reasonOf([&] { t.GetKey(); }), EndReason::kCarrierLost) << "end of input";
  }
  {
    line_.failWrites = true;
    Terminal t = Make();
    // Print only fills the buffer, so the failed write surfaces at the Flush.
    t.Print("x");
    EXPECT_EQ(reasonOf([&] { t.Flush(); }), EndReason::kCarrierLost) << "a failed write";
  }
}

TEST_F(TerminalTest, EveryKeyRearmsTheInactivityLimit) {
  line_.closed = true;
  // Four keys at 170 s each bring the clock to 680 s, past three inactivity limits, while each
  // single gap stays within one. The 24-hour allowance keeps the other limit out of the way.
  line_.keyDelayMs = int64_t{170} * 1000;
  line_.Type("abcd");
  Terminal t = Make(true, int64_t{24} * 3600 * 1000);
  for (char c : std::string("abcd")) EXPECT_EQ(t.GetKey(), c);
  EXPECT_GT(line_.now, Terminal::kInactivityMs * 3);
}

TEST_F(TerminalTest, PauseMoreErasesItsPromptOnItsOwnRow) {
  // On a screen that has not scrolled the prompt's row is blank afterwards and
  // the next output starts on the row below, as the design's erase left it;
  // once the screen has scrolled, on whatever row the prompt came to stand.
  for (int linesBefore : {4, 23, 24, 40}) {
    SCOPED_TRACE(linesBefore);
    line_.sent.clear();
    line_.Type(" ");
    Terminal t = Make();
    t.ClearScreen();
    for (int i = 1; i <= linesBefore; ++i) t.PrintLine("line " + std::to_string(i));
    t.PauseMore();
    t.Print("next");
    t.Flush();
    // The same bytes are replayed on both heights, since the sequence has to work whichever screen
    // the caller has.
    for (int rows : {24, 25}) {
      test::Screen s(line_.sent, rows);
      // After 23 lines the prompt stands on row 24. A 25-row screen leaves it there; on 24 rows
      // the move to the next line scrolls it up to row 23.
      const int promptRow = std::min(linesBefore + 1, rows - 1);
      EXPECT_EQ(s.Row(promptRow), "") << rows;
      EXPECT_EQ(s.Row(promptRow + 1), "next") << rows;
      EXPECT_EQ(s.Row(promptRow - 1), "line " + std::to_string(linesBefore)) << rows;
      EXPECT_EQ(s.RowOf("<MORE>"), 0) << rows;
    }
  }
}

// The decoder byte by byte: each case is what the line brings, in pieces
// between which it pauses, and the keys that come out.
TEST(KeyDecoder, SequencesAreReadWholeAndMeanNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string keys;
  } cases[] = {
      {"arrows (normal mode)", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, ""},
      {"arrows (application mode)", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, ""},
      {"Home, End (xterm)", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, ""},
      {"Home, Insert, Delete, End, PgUp, PgDn", {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~"}, ""},
      {"F1-F4 (VT100)", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, ""},
      {"F1-F4 (rxvt), F5, F12", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[24~"}, ""},
      {"F1-F5 (Linux console)", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, ""},
      {"modifiers", {"\x1b[1;5C\x1b[1;2P\x1bO2P\x1b[3;5~"}, ""},
      {"keypad (application mode)", {"\x1bOM\x1bOp\x1bOy\x1bOk"}, ""},
      {"between letters", {"a\x1b[Ab\x1bOPc"}, "abc"},
      {"letters of a menu stay letters", {"LSBYVQ"}, "LSBYVQ"},
      {"a lone ESC, then a pause", {"\x1b", ""}, "\x1b"},
      {"ESC and a letter", {"\x1bx"}, "\x1bx"},
      {"ESC and a digit", {"\x1b" "1"}, "\x1b" "1"},
      {"ESC and Return", {"\x1b\r"}, "\x1b\r"},
      {"ESC twice, then a sequence", {"\x1b\x1b[A"}, "\x1b"},
      {"ESC twice, then a pause", {"\x1b\x1b", ""}, "\x1b\x1b"},
      {"ESC [ cut by a pause", {"\x1b[", "A"}, "A"},
      {"ESC O cut by a pause", {"\x1bO", "P"}, "P"},
      {"parameters cut by a pause", {"\x1b[1", "5~"}, "5~"},
      {"a pause after a lone ESC", {"\x1b", "[A"}, "\x1b[A"},
      {"a control byte ends the sequence", {"\x1b[1\r"}, "\r"},
      {"a byte above 126 ends the sequence", {"\x1b[1\x80"}, "\x80"},
      {"ESC ends the sequence and begins another", {"\x1b[1\x1b[Bz"}, "z"},
      {"a sequence that runs on is ended", {"\x1b[" + std::string(40, '1') + "~"}, std::string(8, '1') + "~"},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::string keys;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      if (i > 0 && d.pending()) d.Pause(&keys);
      for (char b : c.pieces[i]) d.Feed(static_cast<uint8_t>(b), &keys);
    }
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

// The same through the terminal: a sequence is read whole whatever waits it
// takes, a pause of the line ends one, and a lone ESC is a key once the short
// wait has passed.
TEST_F(TerminalTest, GetKeyNeverReturnsASequence) {
  line_.closed = false;
  Terminal t = Make();
  line_.Type("\x1b[Ax");
  EXPECT_EQ(t.GetKey(), 'x');
  EXPECT_EQ(line_.now, 0) << "no wait for a sequence that came whole";

  line_.Type("\x1b");
  line_.PauseLine(KeyDecoder::kSequencePauseMs - 1);
  line_.Type("OPy");
  EXPECT_EQ(t.GetKey(), 'y') << "a line slower than the pause is not a pause";

  line_.now = 0;
  line_.Type("\x1b[");
  line_.PauseLine(1000);
  line_.Type("Bz");
  EXPECT_EQ(t.GetKey(), 'B') << "the sequence was ended by the pause";
  EXPECT_EQ(t.GetKey(), 'z');

  line_.now = 0;
  line_.Type("\x1b");
  EXPECT_EQ(t.GetKey(), '\x1b');
  EXPECT_EQ(line_.now, KeyDecoder::kSequencePauseMs);
}

// A key that is a sequence re-arms the inactivity limit like any key.
TEST_F(TerminalTest, ASequenceRearmsTheInactivityLimit) {
  line_.closed = false;
  Terminal t = Make();
  line_.PauseLine(Terminal::kInactivityMs - 1000);
  line_.Type("\x1b[A");
  line_.PauseLine(Terminal::kInactivityMs - 1000);
  line_.Type("k");
  EXPECT_EQ(t.GetKey(), 'k');
  EXPECT_GT(line_.now, Terminal::kInactivityMs);
}

// The door's endings reach the caller even once the time is up, since every
// other output would throw again.
TEST_F(TerminalTest, TheFinalLineIsSentAfterTheEnd) {
  Terminal t = Make(true, 0);
  EXPECT_THROW(t.Print("x"), Ending);
  t.SendFinalLine("(*** Time limit exceeded ***)");
  EXPECT_EQ(line_.sent, "\r\n(*** Time limit exceeded ***)\r\n");
}

TEST(Telnet, ReaderDropsCommandsAndFoldsLineEnds) {
  TelnetReader r;
  // In order: a three-byte option command, a doubled 0xff that stands for one data byte, CR LF and
  // CR NUL that each become one CR, a subnegotiation dropped up to its ff f0, and a two-byte
  // command. Literals are split where the next letter would be read as a hex digit.
  std::string in = std::string("a\xff\xfb\x01" "b\xff\xff" "c\r\n" "d\r", 12) + std::string(1, '\0') +
                   std::string("e\xff\xfa\x18\x01\xff\xf0" "f\xff\xf1g");
  std::string got;
  // Bytes go in one at a time, so a command split across network reads must be recognised from the
  // state the reader keeps between calls.
  for (char c : in) {
    uint8_t out;
    if (r.Feed(static_cast<uint8_t>(c), &out)) got.push_back(static_cast<char>(out));
  }
  EXPECT_EQ(got, std::string("ab\xff" "c\rd\refg"));
  EXPECT_EQ(TelnetEscape("a\xff" "b"), "a\xff\xff" "b");
}

}  // namespace
}  // namespace bh
