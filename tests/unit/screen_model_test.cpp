/*
 * Feeds one string of form feed, colour, cursor and backspace codes to a Screen, then checks the
 * rows, colours and positions left behind.
 */
#include "tests/support/screen.h"

#include <gtest/gtest.h>

namespace bh::test {
namespace {

TEST(ScreenModel, FollowsTheBytesTheDoorSends) {
  Screen s("junk\f\x1b[1;37;40m  Title\r\n\x1b[0;32mgreen\x1b[3;19fX\r\nab\b\bc");
  EXPECT_EQ(s.clears(), 1);
  EXPECT_EQ(s.Row(1), "  Title");
  // Arguments are column, then row; bold adds 8 to white's 7, giving 15.
  EXPECT_EQ(s.ColourAt(3, 1), 15);
  EXPECT_EQ(s.ColourAt(1, 2), 2);
  EXPECT_EQ(s.Row(2), "green");
  EXPECT_EQ(s.Find(3, "X"), 19);
  // Backspace moves without erasing: after two of them c overwrites a, and b stays.
  EXPECT_EQ(s.Row(4), "cb");
  EXPECT_EQ(s.RowOf("green"), 2);
  EXPECT_EQ(SplitScreens("a\fb\fc").size(), 3u);
}

}  // namespace
}  // namespace bh::test
