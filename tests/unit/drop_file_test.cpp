#include "module/door/drop_file.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "tools/board.h"

namespace bh {
namespace {

// The tests repeat these four values in their expectations, so a change here must be made there
// too. They also lean on the defaults of BbsCaller: the remote cases expect a caller who is not
// local and has ANSI.
BbsCaller Caller() {
  BbsCaller c;
  c.realName = "Gwendolyn of the Realm";
  c.handle = "Gwen";
  c.minutesLeft = 45;
  c.node = 3;
  return c;
}

// The path says door.sys even when the content is a DOOR32.SYS, so a reader that went by the file
// name would fail the DOOR32 cases. The same path is expected at the front of the error messages.
std::optional<DropFile> Parse(const std::string& content, std::string* error) {
  return ParseDropFile(content, "/bbs/node3/door.sys", error);
}

TEST(DropFile, TheStandInWritesEachFormatWithItsLineCount) {
  EXPECT_EQ(Door32SysLines(Caller()).size(), 11u);
  const auto doorSys = DoorSysLines(Caller());
  // Stops the test on a wrong count, because the indexes below, up to 35, would otherwise read
  // past the end.
  ASSERT_EQ(doorSys.size(), 52u);
  EXPECT_EQ(doorSys[9], "Gwendolyn of the Realm");
  EXPECT_EQ(doorSys[18], "45");
  EXPECT_EQ(doorSys[19], "GR");
  EXPECT_EQ(doorSys[35], "Gwen");
}

TEST(DropFile, EachFormatIsToldByItsContentAndReadFromItsOwnLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    DropFileFormat format;
  };
  BbsCaller remote = Caller(), local = Caller();
  local.local = true;
  local.ansi = false;
  const Case cases[] = {
      {"DOOR32.SYS, telnet", Door32SysLines(remote), DropFileFormat::kDoor32},
      {"DOOR32.SYS, local, ASCII", Door32SysLines(local), DropFileFormat::kDoor32},
      {"DOOR.SYS, COM1:", DoorSysLines(remote), DropFileFormat::kDoorSys},
      {"DOOR.SYS, COM0:, NG", DoorSysLines(local), DropFileFormat::kDoorSys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto d = Parse(JoinLines(c.lines), &error);
    ASSERT_TRUE(d) << error;
    // The expected values come from the first line itself, which is 0 or COM0: for a local caller.
    // One flag serves both checks because the local caller was also given ansi = false.
    const bool isLocal = c.lines[0] == "0" || c.lines[0] == "COM0:";
    EXPECT_EQ(d->format, c.format);
    EXPECT_EQ(d->local, isLocal);
    EXPECT_EQ(d->ansi, !isLocal);
    EXPECT_FALSE(d->rip);
    EXPECT_EQ(d->realName, "Gwendolyn of the Realm");
    EXPECT_EQ(d->handle, "Gwen");
    EXPECT_EQ(d->minutesLeft, 45);
    EXPECT_EQ(d->node, 3);
  }
}

TEST(DropFile, WhatIsHarmlessIsAccepted) {
  std::vector<std::string> door32 = Door32SysLines(Caller());
  door32[5] = "  Gwendolyn of the Realm  ";
  door32[8] = " 45 ";
  door32[9] = "3";  // RIP
  std::string lf;
  for (const auto& line : door32) lf += line + "\n";
  std::string error;
  auto d = Parse(lf + "extra line a host added\n", &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->realName, "Gwendolyn of the Realm") << "blanks around a name are not part of it";
  EXPECT_EQ(d->minutesLeft, 45);
  // Emulation 3 must set both flags: a RIP caller still counts as having ANSI.
  EXPECT_TRUE(d->ansi);
  EXPECT_TRUE(d->rip);

  std::vector<std::string> doorSys = DoorSysLines(Caller());
  // Lower case and a missing colon are both accepted for the port, as is lower case for the
  // graphics word.
  doorSys[0] = "com0";
  doorSys[19] = "rip";
  // 0x1A is the DOS end-of-file mark; behind the last line it must not spoil the file.
  d = Parse(JoinLines(doorSys) + "\x1a", &error);
  ASSERT_TRUE(d) << error;
  EXPECT_TRUE(d->local);
  EXPECT_TRUE(d->rip);
  doorSys[19] = "7E";
  d = Parse(JoinLines(doorSys), &error);
  ASSERT_TRUE(d) << error;
  EXPECT_FALSE(d->ansi) << "a 7-bit caller gets plain text";

  // An unused line may hold anything; a blank real name leaves the handle.
  door32 = Door32SysLines(Caller());
  door32[1] = door32[2] = door32[3] = door32[4] = door32[7] = "whatever";
  door32[5] = "";
  d = Parse(JoinLines(door32), &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->realName, "");
  EXPECT_EQ(d->handle, "Gwen");
}

TEST(DropFile, ALineThatIsNotWhatItsFormatSaysIsNamed) {
  struct Case {
    bool doorSys;
    size_t line;  // 1-based
    const char* text;
    // A piece of the expected message, looked up with find, so some cases leave out the quoted
    // value.
    const char* reported;
  } cases[] = {
      {false, 1, "3", "line 1 (comm type) is \"3\""},
      {false, 1, "telnet", "line 1 (comm type or port) is \"telnet\""},
      {false, 9, "lots", "line 9 (minutes left) is \"lots\""},
      {false, 9, "45 min", "line 9 (minutes left)"},
      {false, 9, "99999999999", "line 9 (minutes left)"},
      {false, 10, "5", "line 10 (emulation) is \"5\""},
      {false, 10, "ANSI", "line 10 (emulation)"},
      {false, 11, "", "line 11 (node number) is \"\""},
      {false, 11, "70000", "line 11 (node number)"},
      {false, 11, "-1", "line 11 (node number)"},
      {true, 1, "COMX:", "line 1 (comm type or port) is \"COMX:\""},
      {true, 1, "COM300:", "line 1 (comm type or port)"},
      {true, 4, "node1", "line 4 (node number) is \"node1\""},
      {true, 19, "", "line 19 (minutes left)"},
      {true, 19, "$FF", "line 19 (minutes left)"},
      {true, 20, "ANSI", "line 20 (graphics) is \"ANSI\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doorSys ? "DOOR.SYS" : "DOOR32.SYS") + " line " +
                 std::to_string(c.line) + " " + c.text);
    auto lines = c.doorSys ? DoorSysLines(Caller()) : Door32SysLines(Caller());
    // A case damages one line of a good file, so the error can have no other cause.
    lines[c.line - 1] = c.text;
    std::string error;
    EXPECT_FALSE(Parse(JoinLines(lines), &error));
    // With a start position of 0, rfind can match only at the very front, so this checks that the
    // message begins with the prefix.
    EXPECT_EQ(error.rfind("Drop file /bbs/node3/door.sys: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reported), std::string::npos) << error;
  }
}

TEST(DropFile, NoNameAtAllIsABadFile) {
  auto door32 = Door32SysLines(Caller());
  // A single blank is trimmed to nothing. With the handle empty too no name is left, and the error
  // points at the real name line, not at the handle.
  door32[5] = " ";
  door32[6] = "";
  std::string error;
  EXPECT_FALSE(Parse(JoinLines(door32), &error));
  EXPECT_NE(error.find("line 6 (real name)"), std::string::npos) << error;
  auto doorSys = DoorSysLines(Caller());
  doorSys[9] = doorSys[35] = "";
  EXPECT_FALSE(Parse(JoinLines(doorSys), &error));
  EXPECT_NE(error.find("line 10 (full name)"), std::string::npos) << error;
}

TEST(DropFile, AFileCutShortNamesItsFirstMissingLine) {
  for (bool doorSys : {false, true}) {
    auto lines = doorSys ? DoorSysLines(Caller()) : Door32SysLines(Caller());
    // The format must still be recognised from what is left, as the message tells how many lines
    // it should have.
    lines.pop_back();
    std::string error;
    EXPECT_FALSE(Parse(JoinLines(lines), &error));
    const std::string expected = doorSys ? "line 52 is missing: a DOOR.SYS has 52 lines, this file 51"
                                         : "line 11 is missing: a DOOR32.SYS has 11 lines, this file 10";
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(Parse("", &error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

TEST(DropFile, NamesCompareWithoutCaseAndBlanksAround) {
  EXPECT_TRUE(SameUserName("Gwendolyn of the Realm", "  GWENDOLYN OF THE REALM "));
  EXPECT_TRUE(SameUserName("`!Hroth", "`!hroth"));
  EXPECT_FALSE(SameUserName("Gwendolyn  of the Realm", "Gwendolyn of the Realm"))
      << "blanks inside a name count";
  EXPECT_FALSE(SameUserName("Gwen", "Gwendolyn"));
  EXPECT_FALSE(SameUserName("", "")) << "a blank name names nobody";
  // Both sides are empty once trimmed, and two empty names still do not match.
  EXPECT_FALSE(SameUserName("  ", ""));
}

}  // namespace
}  // namespace bh
