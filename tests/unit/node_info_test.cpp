/*
 * Checks how a node's fourteen text lines become fields, go back to text, and are judged damaged.
 * Parse takes junk without complaint and Format writes the full set again from the fields.
 * NodeFileDamage works on the raw lines instead, because after Parse a garbled number looks the
 * same as a real zero.
 */
#include "lord/node_info.h"

#include <gtest/gtest.h>

#include <optional>

namespace bh {
namespace {

TEST(NodeInfo, ReadsAndWritesFourteenLinesByTheirRules) {
  std::vector<std::string> lines = {"3",         "2",        "rip yes", "FAIRY YES", "  45",
                                    "Sir Gawain", "Gawain",  "Orkney",  "1",         "38400",
                                    "-5",        "FOSSIL",   "MULTI",   "CLEAN MODE ON"};
  NodeInfo info = NodeInfo::Parse(lines);
  EXPECT_EQ(info.recordNumber, 3);
  EXPECT_EQ(info.graphicsMode, 2);
  EXPECT_FALSE(info.ripFlag) << "flag words compare exactly";
  EXPECT_TRUE(info.fairyFlag);
  EXPECT_EQ(info.minutesLeft, 45);
  EXPECT_EQ(info.extraNumber, -5);
  EXPECT_TRUE(info.fossilFlag);
  EXPECT_TRUE(info.cleanMode);
  auto out = info.Format();
  ASSERT_EQ(out.size(), 14u);
  // The lower-case "rip yes" was read as off, so a round trip normalises the flag rather than
  // keeping the input's text.
  EXPECT_EQ(out[2], "RIP NO");
  EXPECT_EQ(out[4], "45");
  EXPECT_EQ(out[11], "FOSSIL");
  EXPECT_EQ(out[12], "MULTI") << "the kept word goes back as read";
}

TEST(NodeInfo, MissingAndGarbledLinesReadAsEmptyAndZero) {
  NodeInfo info = NodeInfo::Parse({"x7", "", "RIP YES"});
  EXPECT_EQ(info.recordNumber, 0);
  EXPECT_TRUE(info.ripFlag);
  EXPECT_EQ(info.commPort, 0);
  EXPECT_EQ(info.handle, "");
  auto out = info.Format();
  EXPECT_EQ(out[11], "INTERNAL");
  EXPECT_EQ(out[13], "CLEAN MODE OFF");
  // Too large a number keeps its low 16 bits instead of reading as zero: 70000 - 65536 = 4464.
  EXPECT_EQ(NodeInfo::Parse({"70000"}).recordNumber, 70000 & 0xFFFF);
}

TEST(NodeInfo, DamageIsAnEmptyFileOrNoNumberWhereOneBelongs) {
  const std::vector<std::string> sound = NodeInfo{}.Format();
  // Takes n as a line number from 1 to 14, as the damage messages count, and alters a fresh copy
  // so that no case affects another.
  auto with = [&](size_t n, std::string text) {
    std::vector<std::string> lines = sound;
    lines[n - 1] = std::move(text);
    return lines;
  };
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> damage;
  } cases[] = {
      {sound, std::nullopt},
      {{}, "the file is empty"},
      {{""}, "line 1 (the record number) is not a number: \"\""},
      {{"0"}, "the file ends after line 1, before line 5 (the minutes left)"},
      {{"0", "3", "RIP NO", "FAIRY NO"}, "the file ends after line 4, before line 5 (the minutes left)"},
      {{"  12", "", "", "", "-5"}, std::nullopt},  // the lines after 5 missing read as empty text
      {with(1, "Gwen"), "line 1 (the record number) is not a number: \"Gwen\""},
      {with(1, "7 "), "line 1 (the record number) is not a number: \"7 \""},
      {with(1, "$1F"), std::nullopt},
      {with(5, "x60"), "line 5 (the minutes left) is not a number: \"x60\""},
      {with(5, ""), "line 5 (the minutes left) is not a number: \"\""},
      {with(2, "junk"), std::nullopt},  // other numbers read as the design says
      {with(9, "junk"), std::nullopt},
      {{std::string(3, '\0') + "\x1b[2J" + std::string(60, 'a')},
       "line 1 (the record number) is not a number: \"????[2J" + std::string(33, 'a') + "\""},
  };
  for (const Case& c : cases) {
    // The case without lines needs its own label, since front() on an empty vector is undefined.
    EXPECT_EQ(NodeFileDamage(c.lines), c.damage) << (c.lines.empty() ? "(none)" : c.lines.front());
  }
}

}  // namespace
}  // namespace bh
