/*
 * Checks the text helpers and the two readers of the seven-line configuration, mostly with tables
 * of input and expected result. ParseModuleConfig is strict: a number line that is absent or
 * unreadable throws an Ending, and directories gain their separator. ParseInstallerConfig takes
 * the same lines but replaces what it cannot use with the caller's defaults, lists each such line
 * as a gap and leaves directories as they stand. FormatConfig turns a configuration back into
 * text, which the tests also use to compare whole configurations.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "common/config.h"
#include "common/ending.h"

namespace bh {
namespace {

TEST(ConvertNumber, TableOfCases) {
  // Spaces are accepted before a number but not after it, and a sign goes before the $ of a
  // hexadecimal one, so -$10 is -16. Values beyond 32 bits are refused, not wrapped: $80000000 is
  // 2147483648, one too many, and does not turn into INT32_MIN.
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
    // An unreadable text and a real 0 look the same through NumberOrZero; callers that must tell
    // them apart need ConvertNumber.
    EXPECT_EQ(NumberOrZero(c.text), c.value.value_or(0)) << '"' << c.text << '"';
  }
}

TEST(AddBackslash, DirectoryRule) {
  // The separator added follows the text: a slash for a path written with slashes only, otherwise
  // a backslash, also for a mixed path and for an empty text. NOT INSTALLED gets no special
  // treatment and is extended like any directory.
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

// Unlike AddBackslash, which turns an empty text into a lone backslash. On DOS and Windows a bare
// C: means the drive's current directory, and adding a backslash would turn it into the root.
TEST(AddCommandLineSeparator, LeavesEmptyAndDriveTextsAlone) {
  EXPECT_EQ(AddCommandLineSeparator(""), "");
  EXPECT_EQ(AddCommandLineSeparator("C:"), "C:");
  EXPECT_EQ(AddCommandLineSeparator("C:\\LORD"), "C:\\LORD\\");
  EXPECT_EQ(AddCommandLineSeparator("/srv/lord"), "/srv/lord/");
  EXPECT_EQ(AddCommandLineSeparator("/srv/lord/"), "/srv/lord/");
}

TEST(SplitLines, AcceptsEveryLineEnding) {
  EXPECT_EQ(SplitLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // A final line end closes the last line and does not open another, so two line ends give two
  // lines, not three.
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
  // Flags keep only their low byte: 256 becomes 0 and 257 becomes 1.
  EXPECT_EQ(ParseModuleConfig({"", "", "256", "", "", "257", ""}, "x").installedFlag, 0);
  EXPECT_EQ(ParseModuleConfig({"", "", "256", "", "", "257", ""}, "x").secondBankFlag, 1);
  EXPECT_THROW(ParseModuleConfig({"", "", "yes", "", "", "0", ""}, "x"), Ending);
  EXPECT_THROW(ParseModuleConfig({"", "", "1"}, "x"), Ending) << "line 6 missing";
  ModuleConfig w;
  w.sysopName = "Seth";
  w.installedFlag = 1;
  w.secondBankDir = "NOT INSTALLED";
  // Empty fields are written as blank lines, because a reader knows each value only by its line
  // position. Directories go out without an added separator.
  EXPECT_EQ(FormatConfig(w), "Seth\r\n\r\n1\r\n\r\n\r\n0\r\nNOT INSTALLED\r\n");
}

// Stand-ins for the installer's defaults, unlike any value a test file holds.
ModuleConfig Defaults() {
  // The values stand in the order of the file's seven lines.
  return {"DefSysop", "DefBoard", 0, "D:\\LORD\\", "D:\\LORD\\BH\\", 0, "NOT INSTALLED"};
}

// What the installer reads is what it shows and writes back: directories stay as
// they stand, and a number line gives its first word.
TEST(InstallerConfig, KeepsDirectoriesAndReadsTheFirstWordOfANumber) {
  // The word ends at a space or a tab, and the low-byte rule holds here too, so 257 followed by a
  // tab and more text gives 1.
  auto reading = ParseInstallerConfig({std::string(40, 'S'), "Board", " 2 installed", "D:\\LORD", "/srv/bh",
                                       "257\tyes", "NOT INSTALLED"},
                                      Defaults());
  const ModuleConfig& c = reading.config;
  EXPECT_EQ(c.sysopName, std::string(35, 'S'));
  EXPECT_EQ(c.bbsName, "Board");
  EXPECT_EQ(c.installedFlag, 2);
  EXPECT_EQ(c.lordDir, "D:\\LORD");
  EXPECT_EQ(c.dataDir, "/srv/bh");
  EXPECT_EQ(c.secondBankFlag, 1);
  EXPECT_EQ(c.secondBankDir, "NOT INSTALLED");
  EXPECT_TRUE(reading.gaps.empty());

  // Blank text lines must not fall back to DefSysop and the other defaults; only an absent line
  // does.
  auto blanks = ParseInstallerConfig({"", "", "0", "", "", "1", ""}, Defaults());
  EXPECT_TRUE(blanks.gaps.empty()) << "an empty text line is the sysop's value";
  EXPECT_EQ(blanks.config.sysopName, "");
  EXPECT_EQ(blanks.config.secondBankFlag, 1);
}

// A line the file lacks, or a number line without a number, takes its default
// and is named; nothing is left blank that the file did not leave blank.
TEST(InstallerConfig, MissingAndUnreadableLinesTakeTheirDefaultsAndAreNamed) {
  using G = ConfigGap;
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    ModuleConfig config;
    std::vector<std::pair<size_t, G::Kind>> gaps;
  } cases[] = {
      {"four lines",
       {"Ann", "Board", "1", "/srv/lord/"},
       {"Ann", "Board", 1, "/srv/lord/", "D:\\LORD\\BH\\", 0, "NOT INSTALLED"},
       {{5, G::kMissing}, {6, G::kMissing}, {7, G::kMissing}}},
      {"an empty file",
       {},
       Defaults(),
       {{1, G::kMissing}, {2, G::kMissing}, {3, G::kMissing}, {4, G::kMissing}, {5, G::kMissing},
        {6, G::kMissing}, {7, G::kMissing}}},
      {"number lines without a number",
       {"Ann", "Board", "yes", "/a/", "/b/", "", "/k/"},
       {"Ann", "Board", 0, "/a/", "/b/", 0, "/k/"},
       {{3, G::kNotANumber}, {6, G::kNotANumber}}},
      {"a number line with a word stuck to it", {"Ann", "Board", "1x", "/a/", "/b/", " \t", "/k/"},
       {"Ann", "Board", 0, "/a/", "/b/", 0, "/k/"}, {{3, G::kNotANumber}, {6, G::kNotANumber}}},
      {"a second bank without its directory",
       {"Ann", "Board", "1", "/a/", "/b/", "1"},
       {"Ann", "Board", 1, "/a/", "/b/", 0, "NOT INSTALLED"},
       {{6, G::kWithoutItsDirectory}, {7, G::kMissing}}},
      {"no second bank and no directory", {"Ann", "Board", "1", "/a/", "/b/", "0"},
       {"Ann", "Board", 1, "/a/", "/b/", 0, "NOT INSTALLED"}, {{7, G::kMissing}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto reading = ParseInstallerConfig(c.lines, Defaults());
    // Comparing the formatted text covers all seven fields at once and prints both configurations
    // on a failure.
    EXPECT_EQ(FormatConfig(reading.config), FormatConfig(c.config));
    std::vector<std::pair<size_t, G::Kind>> gaps;
    // The pairs are compared in order, so gaps must be reported by rising line number.
    for (const ConfigGap& g : reading.gaps) gaps.emplace_back(g.line, g.kind);
    EXPECT_EQ(gaps, c.gaps);
  }
}

TEST(ConfigNumberLines, ANumberLineWithoutANumberNamesTheLineForTheModule) {
  const std::vector<std::string> lines{"Ann", "Board", "yes", "", "", "0", ""};
  try {
    ParseModuleConfig(lines, "/srv/bh/barthld.cfg");
    // Reached only if nothing was thrown; without it a parser that accepted the word would pass
    // the test.
    ADD_FAILURE() << "the module read a number from \"yes\"";
  } catch (const Ending& e) {
    EXPECT_EQ(e.reason(), EndReason::kIoError);
    // STREQ compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(e.what(), "/srv/bh/barthld.cfg: line 3 is not a number: \"yes\"");
  }
}

}  // namespace
}  // namespace bh
