#include "installer/console_text.h"

#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace bh::installer {
namespace {

TEST(ConsoleTextTest, TheLocaleDecidesAsTheCLibraryDoes) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", true},
      {nullptr, "C.UTF-8", "C", true},            // LC_CTYPE before LANG
      {"C", "C.UTF-8", "en_US.UTF-8", false},     // LC_ALL before both
      {"", "", "en_US.UTF-8", true},              // empty counts as unset
      {"", "POSIX", "en_US.UTF-8", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US", false},         // no codeset named
      {nullptr, nullptr, "UTF-8", false},         // not a locale name
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                 (c.lang ? c.lang : "-"));
    EXPECT_EQ(ConsoleIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
}

TEST(ConsoleTextTest, ControlBytesAreShownAsQuestionMarksOnEveryConsole) {
  std::string all;
  for (int b = 0; b < 32; ++b) all.push_back(static_cast<char>(b));
  all += "A\x7f";
  for (bool utf8 : {false, true}) EXPECT_EQ(ConsoleText(all, utf8), std::string(32, '?') + "A?");
}

TEST(ConsoleTextTest, CodePage437IsUtf8OnAUtf8ConsoleAndBytesElsewhere) {
  // e acute, the cent sign (0x9B, an 8-bit CSI), a box corner, Theta, the
  // non-breaking blank.
  const std::string game = "\x82\x9B\xC9\xE9\xFF";
  EXPECT_EQ(ConsoleText(game, true), "\xC3\xA9\xC2\xA2\xE2\x95\x94\xCE\x98\xC2\xA0");
  EXPECT_EQ(ConsoleText(game, false), "??\xC9\xE9\xFF");
  for (int b = 128; b < 256; ++b) {
    const std::string shown = ConsoleText(std::string(1, static_cast<char>(b)), true);
    ASSERT_GE(shown.size(), 2u) << b;
    EXPECT_NE(shown, "?") << b;
  }
}

TEST(ConsoleTextTest, NamesReadAsInTheGame) {
  struct Case {
    const char* name;
    const char* plain;
  };
  const Case cases[] = {
      {"`!Hrothgar", "Hrothgar"},
      {"`2Gwen`0dolyn`%", "Gwendolyn"},
      {"`bBold`B", "Bold"},
      {"Tab`*20bed", "Tabbed"},
      {"Odd`zName", "Odd`zName"},   // no code: the backtick is a letter
      {"Trailing`", "Trailing`"},
      {"``!Two", "`Two"},           // "``" is no code, "`!" is
  };
  for (const Case& c : cases) EXPECT_EQ(AsReadInTheGame(c.name), c.plain) << c.name;
}

}  // namespace
}  // namespace bh::installer
