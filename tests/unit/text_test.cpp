#include "common/text.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "common/ending.h"

namespace bh {
namespace {

TEST(ConvertNumber, TableOfCases) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"", std::nullopt},          {"0", 0},
      {"42", 42},                  {"  -7", -7},
      {"+15", 15},                 {"$FF", 255},
      {"$ff", 255},                {"-$10", -16},
      {"abc", std::nullopt},       {"12a", std::nullopt},
      {"12 ", std::nullopt},       {" ", std::nullopt},
      {"-", std::nullopt},         {"$", std::nullopt},
      {"2147483647", 2147483647},  {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},  {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt}, {"$7FFFFFFF", 2147483647},
      {"$80000000", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertNumber(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(NumberOrZero(c.text), c.value.value_or(0)) << '"' << c.text << '"';
  }
}

TEST(AddBackslash, DirectoryRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\\"},
      {"D:\\LORD", "D:\\LORD\\"},
      {"D:\\LORD\\", "D:\\LORD\\"},
      {"/srv/lord", "/srv/lord/"},
      {"/srv/lord/", "/srv/lord/"},
      {"C:/mixed\\dir", "C:/mixed\\dir\\"},
      {"NOT INSTALLED", "NOT INSTALLED\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << c.in;
}

TEST(AddCommandLineSeparator, LeavesEmptyAndDriveTextsAlone) {
  EXPECT_EQ(AddCommandLineSeparator(""), "");
  EXPECT_EQ(AddCommandLineSeparator("C:"), "C:");
  EXPECT_EQ(AddCommandLineSeparator("C:\\LORD"), "C:\\LORD\\");
  EXPECT_EQ(AddCommandLineSeparator("/srv/lord"), "/srv/lord/");
  EXPECT_EQ(AddCommandLineSeparator("/srv/lord/"), "/srv/lord/");
}

TEST(SplitLines, AcceptsEveryLineEnding) {
  EXPECT_EQ(SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
  EXPECT_EQ(JoinLines({"x", ""}), "x\r\n\r\n");
}

TEST(ModuleConfig, ReadsSevenLinesWithTheirRules) {
  auto c = ParseModuleConfig({std::string(40, 'S'), "Board", "2", "D:\\LORD", "D:\\LORD\\", "0",
                              "NOT INSTALLED"},
                             "barthld.cfg");
  EXPECT_EQ(c.sysopName, std::string(35, 'S'));
  EXPECT_EQ(c.installedFlag, 2);
  EXPECT_EQ(c.lordDir, "D:\\LORD\\");
  EXPECT_EQ(c.dataDir, "D:\\LORD\\");
  EXPECT_EQ(c.secondBankDir, "NOT INSTALLED\\");
  EXPECT_EQ(ParseModuleConfig({"", "", "256", "", "", "257", ""}, "x").installedFlag, 0);
  EXPECT_EQ(ParseModuleConfig({"", "", "256", "", "", "257", ""}, "x").secondBankFlag, 1);
  EXPECT_THROW(ParseModuleConfig({"", "", "yes", "", "", "0", ""}, "x"), Ending);
  EXPECT_THROW(ParseModuleConfig({"", "", "1"}, "x"), Ending) << "line 6 missing";
  ModuleConfig w;
  w.sysopName = "Seth";
  w.installedFlag = 1;
  w.secondBankDir = "NOT INSTALLED";
  EXPECT_EQ(FormatConfig(w), "Seth\r\n\r\n1\r\n\r\n\r\n0\r\nNOT INSTALLED\r\n");
}

// What the installer reads is what it shows and writes back: directories stay as
// they stand, and a number line gives its first word.
TEST(InstallerConfig, KeepsDirectoriesAndReadsTheFirstWordOfANumber) {
  auto c = ParseInstallerConfig({std::string(40, 'S'), "Board", " 2 installed", "D:\\LORD", "/srv/bh",
                                 "257\tyes", "NOT INSTALLED"});
  EXPECT_EQ(c.sysopName, std::string(35, 'S'));
  EXPECT_EQ(c.bbsName, "Board");
  EXPECT_EQ(c.installedFlag, 2);
  EXPECT_EQ(c.lordDir, "D:\\LORD");
  EXPECT_EQ(c.dataDir, "/srv/bh");
  EXPECT_EQ(c.secondBankFlag, 1);
  EXPECT_EQ(c.secondBankDir, "NOT INSTALLED");

  auto shortFile = ParseInstallerConfig({"Ann", "Board", "1"});
  EXPECT_EQ(shortFile.installedFlag, 1);
  EXPECT_EQ(shortFile.lordDir, "");
  EXPECT_EQ(shortFile.secondBankFlag, 0) << "a missing number line reads as 0";
  EXPECT_EQ(shortFile.secondBankDir, "");
}

TEST(ConfigNumberLines, ANumberLineWithoutANumberNamesTheLineInBothReadings) {
  const std::vector<std::string> lines{"Ann", "Board", "yes", "", "", "0", ""};
  try {
    ParseModuleConfig(lines, "/srv/bh/barthld.cfg");
    ADD_FAILURE() << "the module read a number from \"yes\"";
  } catch (const Ending& e) {
    EXPECT_EQ(e.reason(), EndReason::kIoError);
    EXPECT_STREQ(e.what(), "/srv/bh/barthld.cfg: line 3 is not a number: \"yes\"");
  }
  for (const char* bad : {"yes", "", " \t", "1x"}) {
    SCOPED_TRACE(bad);
    try {
      ParseInstallerConfig({"Ann", "Board", bad});
      ADD_FAILURE() << "the installer read a number";
    } catch (const Ending& e) {
      EXPECT_EQ(e.reason(), EndReason::kIoError);
      EXPECT_EQ(e.what(), "barthld.cfg: line 3 is not a number: \"" + std::string(bad) +
                              "\"; mend it or delete the file");
    }
  }
}

}  // namespace
}  // namespace bh
