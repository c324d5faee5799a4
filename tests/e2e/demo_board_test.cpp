// The demo tools as a sysop first meets them: the board bhdemo makes, its
// characters' goods as the module sells them, and the tools' help.
#include <gtest/gtest.h>

#include "common/listing.h"
#include "common/text.h"
#include "module/selling/bonus.h"
#include "tests/support/board_fixture.h"

namespace bh::test {
namespace {

const std::string kDemo = BARTERHOLD_BHDEMO_PATH;
const std::string kStress = BARTERHOLD_BHSTRESS_PATH;

std::string WeaponName(int16_t n) { return n >= 1 && n <= 15 ? kWeaponNames[n - 1] : "Fists!"; }
std::string ArmourName(int16_t n) { return n >= 1 && n <= 15 ? kArmourNames[n - 1] : "Nothing!"; }

// The demo keeps its ledger in the module's directory, as its sysop set it.
std::vector<Listing> DemoLedger(const Board& board) {
  const std::string bytes = board.ReadFile(board.moduleDir() + "barthld.dat");
  std::vector<Listing> records;
  for (size_t at = 0; at + listing_layout::kSize <= bytes.size(); at += listing_layout::kSize) {
    records.push_back(Listing::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return records;
}

class DemoBoardTest : public ::testing::Test {
 protected:
  DemoBoardTest() : dir_(MakeTempDir()) {}
  ~DemoBoardTest() override { RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(DemoBoardTest, CharactersHoldWhatTheirNumbersNameAndSellingNeverLeavesANegativeStrength) {
  RunResult made = bh::test::Run(kDemo, {"new", dir_}, "");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Board board(dir_);
  std::vector<PlayerRecord> players = board.Players();
  ASSERT_EQ(players.size(), 5u);

  // Each character is listed with the real name a BBS user must have to play
  // him through a host (his second name, which the drop-file start looks up).
  for (size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(players[i].secondName);
    const std::string shown = AsReadInTheGame(players[i].name);
    EXPECT_EQ(players[i].secondName, shown + " of the Realm") << "a real name as a BBS holds it";
    const size_t at = made.out.find("\n  " + std::to_string(i) + "  " + shown);
    ASSERT_NE(at, std::string::npos) << made.out;
    const size_t end = made.out.find('\n', at + 1);
    EXPECT_TRUE(made.out.substr(at, end - at).ends_with("  " + players[i].secondName)) << made.out;
  }
  EXPECT_NE(made.out.find("Real names must be unique on the BBS"), std::string::npos);

  // What the board holds: each number with its name, each strength with the
  // bonus of what is held in it, in the records and in the ledger.
  int weapons = 0;
  for (const PlayerRecord& p : players) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.weaponName, WeaponName(p.weaponNumber));
    EXPECT_EQ(p.armourName, ArmourName(p.armourNumber));
    EXPECT_GE(p.attackStrength, WeaponBonus(p.weaponNumber));
    EXPECT_GE(p.defensiveStrength, ArmourBonus(p.armourNumber));
    if (p.weaponNumber > 0) ++weapons;
  }
  EXPECT_GE(weapons, 4) << "one weapon went up for sale";
  int listed = 0;
  for (const Listing& l : DemoLedger(board)) {
    if (l.kind == 1) {
      EXPECT_EQ(l.weaponName, WeaponName(l.weaponNumber));
      ++listed;
    }
    if (l.kind == 2) {
      EXPECT_EQ(l.armourName, ArmourName(l.armourNumber));
      ++listed;
    }
  }
  EXPECT_EQ(listed, 2) << "the demo lists a weapon and an armour";

  // Every character who holds a weapon sells it at the real counter.
  for (size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord before = players[i];
    if (before.weaponNumber <= 0) continue;
    SCOPED_TRACE(before.name);
    if (before.forestFights < 1) {
      players[i].forestFights = 1;  // the daily gate would turn him away first
      board.WritePlayers(players);
    }
    board.WriteNode(1, Board::MakeNode(static_cast<uint16_t>(i), before.name, 1));
    RunResult visit = bh::test::Run(board.program(), {"1", board.lordDir()}, "swy100\r q", {}, dir_);
    ASSERT_EQ(visit.exitCode, 0) << visit.err;
    players = board.Players();
    const PlayerRecord& after = players[i];
    EXPECT_EQ(after.weaponNumber, 0);
    EXPECT_EQ(after.weaponName, "Fists!");
    EXPECT_EQ(after.attackStrength, before.attackStrength - WeaponBonus(before.weaponNumber));
    EXPECT_GE(after.attackStrength, 0);
  }
  int weaponsListed = 0;
  for (const Listing& l : DemoLedger(board)) {
    if (l.kind == 1) {
      EXPECT_EQ(l.weaponName, WeaponName(l.weaponNumber));
      ++weaponsListed;
    }
  }
  EXPECT_EQ(weaponsListed, 1 + weapons) << "each sale is in the ledger";
}

TEST(DemoToolsTest, HelpIsPrintedWithExitCodeZero) {
  for (const std::string& tool : {kDemo, kStress}) {
    SCOPED_TRACE(tool);
    for (const char* flag : {"--help", "-h"}) {
      RunResult r = bh::test::Run(tool, {flag}, "");
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out.rfind("usage: ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find("--help"), std::string::npos);
      EXPECT_GT(r.out.size(), 400u) << "more than the bare usage line";
      EXPECT_EQ(r.err, "");
    }
  }
  // A wrong command line still fails, with the usage on standard error.
  RunResult wrong = bh::test::Run(kDemo, {"frobnicate"}, "");
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.err.rfind("usage: ", 0), 0u);
  RunResult stress = bh::test::Run(kStress, {"--frob", "1"}, "");
  EXPECT_EQ(stress.exitCode, 2);
  EXPECT_NE(stress.err.find("unknown option --frob"), std::string::npos);
}

}  // namespace
}  // namespace bh::test
