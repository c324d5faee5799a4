// A visit with the k-th file operation failing, for every k in turn: each run
// ends promptly with a report on standard error, and no file is left corrupt.
#include <gtest/gtest.h>

#include "common/text.h"
#include "tests/support/board_fixture.h"

namespace bh::test {
namespace {

class FaultTest : public BoardTest {
 protected:
  // mode "": the k-th operation fails once; "+": it and every later one fail.
  void EveryFailingFileOperationEndsCleanly(const char* mode);
};

TEST_F(FaultTest, OneFailingFileOperation) { EveryFailingFileOperationEndsCleanly(""); }
TEST_F(FaultTest, FileOperationsFailingFromThenOn) { EveryFailingFileOperationEndsCleanly("+"); }

void FaultTest::EveryFailingFileOperationEndsCleanly(const char* mode) {
  board_.WriteNode(1, Board::MakeNode(0, "Gwen", 1));
  const std::string players = board_.ReadFile(board_.playerFile());
  const std::string node = board_.ReadFile(board_.lordDir() + "INFO.1");
  PlayerRecord visited = players_[0];
  visited.forestFights--;
  int failures = 0;
  {
    for (int k = 1; k <= 40; ++k) {
      board_.WriteFile(board_.playerFile(), players);
      board_.WriteFile(board_.lordDir() + "INFO.1", node);
      const std::string fault = std::to_string(k) + mode;
      RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "v q", {"BARTERHOLD_FAULT=" + fault},
                                  dir_, 5000);
      SCOPED_TRACE("fault " + fault + "\n" + r.err);
      ASSERT_TRUE(EndedCleanlyUnderAFault(r));
      if (r.exitCode == 1) ++failures;
      // Every record whole: the caller's as before or as the visit left it.
      auto after = board_.Players();
      ASSERT_EQ(after.size(), players_.size());
      EXPECT_TRUE(after[0].Encode() == players_[0].Encode() || after[0].Encode() == visited.Encode());
      EXPECT_EQ(after[1].Encode(), players_[1].Encode());
      // The node file as it was or rewritten whole, and nothing left beside it.
      const std::string nodeAfter = board_.ReadFile(board_.lordDir() + "INFO.1");
      EXPECT_TRUE(nodeAfter == node || SplitLines(nodeAfter).size() == 14u);
      EXPECT_FALSE(board_.Exists(board_.lordDir() + "INFO.1.new"));
    }
  }
  EXPECT_GT(failures, 0) << "the seam must reach the visit's file operations";
}

}  // namespace
}  // namespace bh::test
