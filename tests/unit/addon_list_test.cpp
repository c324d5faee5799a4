// The add-on list's rules as pure functions: where an entry goes, which line
// is the module's entry, what an uninstall leaves.
#include "lord/addon_list.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// An entry is two lines, the command and then the title with its colour codes.
const std::vector<std::string> kEntry = {"/bh/BARTER * /lord/", "`0B`2arterhold"};
// The same entry as it stands in the file, spelled out by hand so that the append and removal
// tests have a fixed expectation.
const std::string kEntryBytes = "/bh/BARTER * /lord/\r\n`0B`2arterhold\r\n";

TEST(AddonListTest, LinesStopAtTheFirstEndOfFileMark) {
  EXPECT_EQ(AddonLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // The literal is split after \x1a because "b" is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(AddonLines("a\r\n\x1a" "b\r\n"), (std::vector<std::string>{"a"}));
  // An empty line counts as a line, and so does text that runs into the mark without a line end.
  EXPECT_EQ(AddonLines("a\r\n\r\nb\x1a\x1a"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(AddonLines("\x1a" "a").empty());
  EXPECT_EQ(AddonLines(std::string(300, 'x')).at(0).size(), 300u) << "a long line is kept whole";
}

// The offset is that of the first mark, or the content's size without one. Entry bytes get a
// leading CR LF only when the text before that point does not end a line: "a\r\nb" followed by a
// mark gives offset 4 and the extra CR LF, while "a\n" gives 2 and none.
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

TEST(AddonListTest, EntryCommandIsKnownByTheProgramItRuns) {
  // An entry written with backslashes, to show that the slash rule works in both directions:
  // below, a line with forward slashes matches it.
  const std::vector<std::string> dos = {"D:\\LORD\\BH\\BARTER * D:\\LORD\\", "`0B`2arterhold"};
  struct Case {
    std::string line;
    bool ours;
  } cases[] = {
      {"/bh/BARTER * /lord/", true},
      {"/bh/BARTER * /elsewhere/", true},     // the program counts, not its arguments
      {"  /bh/BARTER\t*", true},              // blanks before and after the word
      {"/bh/barter * /lord/", true},          // the file name without regard to case
      {"\\bh\\BARTER * /lord/", true},        // '\' is read as '/'
      {"/BH/BARTER * /lord/", false},         // directories keep their case
      {"/bh/BARTER.EXE * /lord/", false},
      {"/bh/CAVE * /lord/", false},
      {"/other/BARTER * /lord/", false},
      {"BARTER * /lord/", false},
      {"`0B`2arterhold", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsEntryCommand(c.line, kEntry), c.ours);
  }
  EXPECT_TRUE(IsEntryCommand("D:/LORD/BH/BARTER * D:/LORD/", dos));
  EXPECT_TRUE(IsEntryTitle("`0B`2arterhold", kEntry));
  // The case differs here as well as the colour, so a title is compared without regard to either.
  EXPECT_TRUE(IsEntryTitle("`%BARTERHOLD", kEntry)) << "another colour is still the title";
  EXPECT_FALSE(IsEntryTitle("`0Cave of Echoes", kEntry));
}

TEST(AddonListTest, UninstallTakesOutOnlyTheEntryAndKeepsEveryOtherByte) {
  const std::string cave = "C:\\CAVE\\CAVE * C:\\LORD\\\r\n`0Cave of Echoes\r\n";
  struct Case {
    const char* what;
    std::string content;
    // Counted from 1, and it must name the command line: the title's line is refused.
    int line;
    AddonRemoval outcome;
    std::string after;
    // Where the entry stands in the content before removal, 0 if there is none. It is filled in on
    // a refusal too, so a caller who gave the wrong line can be told the right one.
    int entryLine;
  } cases[] = {
      {"the entry between two others", cave + kEntryBytes + "F * \r\n`2Fair\r\n", 3, AddonRemoval::kRemoved,
       cave + "F * \r\n`2Fair\r\n", 3},
      {"empty lines, LF ends and a mark stay", "\r\na\n" + kEntryBytes + "\n\x1a" "after\r\n", 3,
       AddonRemoval::kRemoved, "\r\na\n\n\x1a" "after\r\n", 3},
      {"the entry at the end without its last CR LF", cave + "/bh/BARTER * /lord/\r\n`0B`2arterhold", 3,
       AddonRemoval::kRemoved, cave, 3},
      {"an LF-ended entry", "/bh/BARTER * /lord/\n`0B`2arterhold\nx\n", 1, AddonRemoval::kRemoved, "x\n", 1},
      {"a command whose next line is another add-on's keeps that line", "/bh/BARTER * /lord/\r\n" + cave, 1,
       AddonRemoval::kRemoved, cave, 1},
      {"the command as the last line", cave + "/bh/BARTER * /lord/", 3, AddonRemoval::kRemoved, cave, 3},
      {"another add-on's command", cave + kEntryBytes, 1, AddonRemoval::kNotTheEntry, cave + kEntryBytes, 3},
      {"the entry's title", cave + kEntryBytes, 4, AddonRemoval::kNotTheEntry, cave + kEntryBytes, 3},
      {"past the end", cave + kEntryBytes, 5, AddonRemoval::kNoSuchLine, cave + kEntryBytes, 3},
      {"a line behind the mark is no line", "\x1a" + kEntryBytes, 1, AddonRemoval::kNoSuchLine,
       "\x1a" + kEntryBytes, 0},
      {"no entry in the list", cave, 1, AddonRemoval::kNotTheEntry, cave, 0},
      {"an empty list", "", 1, AddonRemoval::kNoSuchLine, "", 0},
      {"line 0", kEntryBytes, 0, AddonRemoval::kNoSuchLine, kEntryBytes, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused removal must hand back the content unchanged, which is why those cases repeat it
    // as the expected result.
    const AddonRemovalPlan plan = PlanAddonRemoval(c.content, c.line, kEntry);
    EXPECT_EQ(plan.outcome, c.outcome);
    EXPECT_EQ(plan.content, c.after);
    EXPECT_EQ(plan.entryLine, c.entryLine);
  }
}

TEST(AddonListTest, UninstallKeepsEveryLineOfALongList) {
  std::vector<std::string> lines;
  lines.reserve(102);
  for (int i = 0; i < 100; ++i) lines.push_back("line " + std::to_string(i) + std::string(300, 'w'));
  lines.insert(lines.begin() + 50, kEntry.begin(), kEntry.end());
  const AddonRemovalPlan plan = PlanAddonRemoval(JoinLines(lines), 51, kEntry);
  ASSERT_EQ(plan.outcome, AddonRemoval::kRemoved);
  // Takes the same two lines out of the vector, so the comparison covers the bytes of all hundred
  // others, each over 300 characters long.
  lines.erase(lines.begin() + 50, lines.begin() + 52);
  EXPECT_EQ(plan.content, JoinLines(lines));
}

}  // namespace
}  // namespace bh
