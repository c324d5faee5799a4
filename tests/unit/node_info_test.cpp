#include "lord/node_info.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(NodeInfo::Parse({"70000"}).recordNumber, 70000 & 0xFFFF);
}

}  // namespace
}  // namespace bh
