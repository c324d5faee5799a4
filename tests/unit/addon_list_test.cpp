// The add-on list's rules as pure functions: where an entry goes, what an
// uninstall leaves.
#include "lord/addon_list.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

const std::vector<std::string> kEntry = {"/bh/BARTER * /lord/", "`0B`2arterhold"};
const std::string kEntryBytes = "/bh/BARTER * /lord/\r\n`0B`2arterhold\r\n";

TEST(AddonListTest, LinesStopAtTheFirstEndOfFileMark) {
  EXPECT_EQ(AddonLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(AddonLines("a\r\n\x1a" "b\r\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(AddonLines("a\r\n\r\nb\x1a\x1a"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(AddonLines("\x1a" "a").empty());
  EXPECT_EQ(AddonLines(std::string(300, 'x')).at(0).size(), 300u) << "a long line is kept whole";
}

TEST(AddonListTest, AppendGoesToTheEndOrTheMarkOnANewLine) {
  struct Case {
    std::string content;
    uint64_t offset;
    std::string bytes;
  } cases[] = {
      {"", 0, kEntryBytes},
      {"a\r\nb\r\n", 6, kEntryBytes},
      {"a\r\nb\r\n\x1a", 6, kEntryBytes},
      {"a\r\nb\x1a\r\n", 4, "\r\n" + kEntryBytes},
      {"a\r\nb", 4, "\r\n" + kEntryBytes},
      {"a\n", 2, kEntryBytes},
      {"\x1a", 0, kEntryBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    AddonAppend plan = PlanAddonAppend(c.content, kEntry);
    EXPECT_EQ(plan.offset, c.offset);
    EXPECT_EQ(plan.bytes, c.bytes);
  }
}

TEST(AddonListTest, UninstallDropsThePairAndEmptyLines) {
  const std::vector<std::string> six = {"1", "2", "3", "4", "5", "6"};
  struct Case {
    int line;
    std::vector<std::string> lines;
    std::vector<std::string> kept;
  } cases[] = {
      {3, six, {"1", "2", "5", "6"}},
      {1, six, {"3", "4", "5", "6"}},
      {6, six, {"1", "2", "3", "4", "5"}},
      {7, six, six},
      {32767, {"1", "", "3", "", ""}, {"1", "3"}},
      {2, {"1", "", "3", "", "5"}, {"1", "5"}},
      {1, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(WithoutAddonEntry(c.lines, c.line), c.kept);
  }
}

TEST(AddonListTest, UninstallKeepsEveryLineOfALongList) {
  std::vector<std::string> lines;
  lines.reserve(100);
  for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i));
  auto kept = WithoutAddonEntry(lines, 50);
  ASSERT_EQ(kept.size(), 98u);
  EXPECT_EQ(kept[48], "line 48");
  EXPECT_EQ(kept[49], "line 51");
  EXPECT_EQ(kept.back(), "line 99");
}

}  // namespace
}  // namespace bh
