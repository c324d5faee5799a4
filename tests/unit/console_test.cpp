// The installer's key decoder and line editor on scripted keyboards.
#include "installer/console.h"

#include <gtest/gtest.h>

#include <deque>

#include "common/ending.h"

namespace bh::installer {
namespace {

// A keyboard whose bytes come in bursts: within a burst the next byte is there
// at once; between bursts a short wait times out, as between a lone Esc and the
// next key typed by hand.
class ScriptedIo : public ConsoleIo {
 public:
  explicit ScriptedIo(std::vector<std::string> bursts) {
    for (auto& b : bursts) bursts_.push_back(std::move(b));
  }
  int ReadByte(int64_t timeoutMs) override {
    while (!bursts_.empty() && bursts_.front().empty()) {
      bursts_.pop_front();
      if (timeoutMs >= 0) return kTimeout;
    }
    if (bursts_.empty()) return kEnd;
    auto b = static_cast<uint8_t>(bursts_.front()[0]);
    bursts_.front().erase(0, 1);
    return b;
  }
  bool Write(std::string_view bytes) override {
    screen.append(bytes);
    return true;
  }
  int EndExitCode() const override { return 0; }
  void Report(std::string_view) override {}

  std::string screen;

 private:
  std::deque<std::string> bursts_;
};

std::vector<Key> Decode(std::vector<std::string> bursts) {
  ScriptedIo io(std::move(bursts));
  KeyDecoder decoder(io);
  std::vector<Key> keys;
  while (auto key = decoder.Next()) keys.push_back(*key);
  return keys;
}

Key Ch(char c) { return Key{c, 0}; }
Key Scan(uint8_t s) { return Key{0, s}; }

TEST(KeyDecoderTest, TerminalSequencesBecomeDosScanCodes) {
  struct Case {
    const char* bytes;
    uint8_t scan;
  } cases[] = {
      {"\x1b[A", 72},   {"\x1b[B", 80},    {"\x1b[C", 77},    {"\x1b[D", 75},
      {"\x1bOA", 72},   {"\x1b[H", 71},    {"\x1b[F", 79},    {"\x1b[1~", 71},
      {"\x1b[4~", 79},  {"\x1b[2~", 82},   {"\x1b[3~", 83},   {"\x1b[5~", 73},
      {"\x1b[6~", 81},  {"\x1bOP", 59},    {"\x1bOS", 62},    {"\x1b[11~", 59},
      {"\x1b[15~", 63}, {"\x1b[17~", 64},  {"\x1b[21~", 68},  {"\x1b[23~", 133},
      {"\x1b[24~", 134}, {"\x1b[[A", 59},  {"\x1b[[E", 63},   {"\x1b[1;5A", 72},
      {"\x1b[1;2P", 59}, {"\x1b[3;5~", 83}, {"\x1b[Z", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    EXPECT_EQ(Decode({c.bytes}), std::vector<Key>{Scan(c.scan)});
  }
}

TEST(KeyDecoderTest, LoneEscIsToldFromASequenceByTheWait) {
  // Esc alone, then "[A" typed later by hand: three keys, not an Up.
  EXPECT_EQ(Decode({"\x1b", "[A"}), (std::vector<Key>{Ch(27), Ch('['), Ch('A')}));
  // Esc at the very end of the input.
  EXPECT_EQ(Decode({"ab\x1b"}), (std::vector<Key>{Ch('a'), Ch('b'), Ch(27)}));
  // Esc followed at once by a plain key is Esc and that key.
  EXPECT_EQ(Decode({"\x1bN"}), (std::vector<Key>{Ch(27), Ch('N')}));
  // An "ESC O" that no key sends gives its bytes back.
  EXPECT_EQ(Decode({"\x1bOx"}), (std::vector<Key>{Ch(27), Ch('O'), Ch('x')}));
  // A sequence cut short by the wait gives its bytes back too.
  EXPECT_EQ(Decode({"\x1b[1", "~"}), (std::vector<Key>{Ch(27), Ch('['), Ch('1'), Ch('~')}));
}

TEST(KeyDecoderTest, SequencesOfKeysWithoutDosCodeAreDroppedWhole) {
  EXPECT_EQ(Decode({"\x1b[99~x", "\x1b[E", "y"}), (std::vector<Key>{Ch('x'), Ch('y')}));
}

TEST(KeyDecoderTest, EnterIsOneKeyInEachOfItsForms) {
  EXPECT_EQ(Decode({"a\r\nb\nc\r\rd"}),
            (std::vector<Key>{Ch('a'), Ch('\r'), Ch('b'), Ch('\n'), Ch('c'), Ch('\r'), Ch('\r'),
                              Ch('d')}));
}

TEST(ConsoleTest, ReadKeyGivesAFunctionKeyAsZeroThenItsCode) {
  ScriptedIo io({"\x1b[21~q"});
  Console console(io);
  EXPECT_EQ(console.ConsoleReadKey(), 0);
  EXPECT_EQ(console.ConsoleReadKey(), 68);
  EXPECT_EQ(console.ConsoleReadKey(), 'q');
  EXPECT_THROW(console.ConsoleReadKey(), Ending) << "the end of the input ends the run";
}

TEST(ConsoleTest, ReadLineEditsAndEchoes) {
  struct Case {
    std::string keys;
    std::string line;
    std::string echo;
  } cases[] = {
      {"abc\r", "abc", "abc\r\n"},
      {"abc\x08\x7f" "d\n", "ad", "abc\b \b\b \bd\r\n"},
      {"ab\x1b" "c\r", "c", "ab\b \b\b \bc\r\n"},
      {"\x08\x7f\x1bz\r", "z", "z\r\n"},
      {"a\x01\t\x1b[Ab\r", "ab", "ab\r\n"},
      {"\xb0\xdb\r", "\xb0\xdb", "\xb0\xdb\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedIo io({c.keys});
    Console console(io);
    EXPECT_EQ(console.ConsoleReadLine(), c.line);
    console.Flush();
    EXPECT_EQ(io.screen, c.echo);
  }
}

TEST(ConsoleTest, ReadLineTakesAtMost126Characters) {
  ScriptedIo io({std::string(130, 'x') + "\x7fy\r"});
  Console console(io);
  EXPECT_EQ(console.ConsoleReadLine(), std::string(125, 'x') + "y");
}

TEST(ConsoleTest, ReadNumberTakesTheFirstWordOfTheFirstLineWithOne) {
  struct Case {
    std::string keys;
    int32_t value;
  } cases[] = {
      {"3\r", 3},   {"\r  \r-2\r", -2}, {"  12 and more\r", 12},
      {"abc\r", 0}, {"4x\r", 0},        {"70000\r", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ScriptedIo io({c.keys});
    Console console(io);
    EXPECT_EQ(console.ConsoleReadNumber(), c.value);
  }
}

TEST(ConsoleTest, ColoursAreSentAsTheDoorsSgrWithTheBackground) {
  ScriptedIo io({"k"});
  Console console(io);
  console.ConsoleBackground(0);
  console.ConsoleClear();
  console.ConsoleColor(10);
  console.ConsoleWrite("A");
  console.ConsoleColor(2);
  console.ConsoleWriteLine("B");
  console.ConsoleReadKey();
  EXPECT_EQ(io.screen, "\x1b[0;37;40m\x1b[2J\x1b[H\x1b[1;32;40mA\x1b[0;32;40mB\r\n");
}

}  // namespace
}  // namespace bh::installer
