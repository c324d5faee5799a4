// A character whose record the game changes in PLAYER.DAT while his visit
// runs (a fight on another node: gold, gems, forest fights, a new weapon),
// and whose second-bank account the add-on changes: after each kind of trade
// and each way a visit ends, every such change stays beside the visit's own,
// and the census of the board is exactly what the game's changes made it.
// A change of a field the visit changed too stays as the game wrote it, and
// the visit says so in the trade log and on its local screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/driven_clock.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

using Change = std::function<void(PlayerRecord&)>;

// Rewrites record `number` of the file in place, as the game does.
template <typename Record>
void ChangeInPlace(const std::string& path, size_t number, size_t size,
                   const std::function<void(Record&)>& change) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.good()) << path;
  std::string bytes(size, '\0');
  f.seekg(static_cast<std::streamoff>(number * size));
  f.read(bytes.data(), static_cast<std::streamsize>(size));
  ASSERT_TRUE(f.good()) << path;
  Record record = Record::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  change(record);
  const auto out = record.Encode();
  f.seekp(static_cast<std::streamoff>(number * size));
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  f.flush();
  ASSERT_TRUE(f.good()) << path;
}

// The game's changes: a fight in the forest before the visit's trade, and
// another one after it, before the visit ends.
void FirstFight(PlayerRecord& p) {
  p.goldInHand += 1234;
  p.gems += 4;
  p.forestFights += 2;
  p.weaponNumber = 9;
  p.weaponName = "Wan Kai";
  p.attackStrength += 60;
}

void SecondFight(PlayerRecord& p) {
  p.goldInHand -= 300;
  p.gems += 1;
  p.forestFights -= 1;
  p.experience += 50;
}

// The add-on's interest on the account.
void Interest(SecondBankRecord& r) { r.balance += 37; }

enum class End { kQuit, kEndOfInput, kHangUpSignal, kTimeLimit, kKeyboardTimeout };

struct Case {
  const char* name;
  std::string trade;  // keys from the Main Road back to it
  End end;
  Change visit;       // what the visit's trade does to his record
  int32_t bankChange;  // and to his second-bank account
  int64_t census;      // gold the game's changes add to the census
};

class ConcurrentChangeTest : public BoardTest {
 protected:
  void SetUp() override {
    board_.WriteConfig(board_.InstalledConfig(true));
    // The status bytes set, as the game leaves them for a character in play:
    // the abort save clears them, the normal end keeps them.
    players_[0].abortFlagA = 1;
    players_[0].abortFlagB = 1;
    board_.WritePlayers(players_);
    WriteBank(board_, {BankRecord(2, players_[2], 90, 0x60), BankRecord(0, players_[0], 500)});
    WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100), EmptyRecordWithNoise()});
    start_ = TakeSnapshot(board_);
  }

  std::string LogPath() const { return board_.moduleDir() + "barthld.log"; }

  // Runs one case: the game's first change once the visit is on the Main
  // Road, the trade, the game's second change, the end; then the record,
  // the account and the census as the case expects them.
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot(board_, start_);
    board_.WriteFile(LogPath(), "");
    NodeInfo node = Board::MakeNode(0, players_[0].name, 1);
    if (c.end == End::kTimeLimit) node.minutesLeft = 1;
    board_.WriteNode(1, node);
    const PlayerRecord start = board_.Player(0);
    const SecondBankRecord account = ReadBank(board_).at(1);

    // The session's clock is the test's: it stands still until an ending
    // by time is due, and then jumps there.
    DrivenClock clock(dir_);
    const bool timed = c.end == End::kTimeLimit || c.end == End::kKeyboardTimeout;
    Process p = Start(0, 1, timed ? clock.Env() : std::vector<std::string>{});
    WaitForQuiet(p);
    ChangeInPlace<PlayerRecord>(board_.playerFile(), 0, player_layout::kSize, FirstFight);
    ChangeInPlace<SecondBankRecord>(BankPath(board_), 1, bank_layout::kSize, Interest);
    const Census afterFirst = BoardCensus(board_);
    TypeKeys(p, c.trade);
    const Census afterTrade = BoardCensus(board_);
    ChangeInPlace<PlayerRecord>(board_.playerFile(), 0, player_layout::kSize, SecondFight);
    const Census afterSecond = BoardCensus(board_);
    switch (c.end) {
      case End::kQuit: p.Send("q"); break;
      case End::kEndOfInput: p.CloseInput(); break;
      case End::kHangUpSignal: p.Signal(SIGHUP); break;
      case End::kTimeLimit: clock.Advance(60000); break;          // the minute runs out
      case End::kKeyboardTimeout: clock.Advance(180000); break;  // three minutes without a key
    }
    const RunResult r = p.Finish(15000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.end == End::kTimeLimit) {
      EXPECT_NE(r.err.find("Time limit exceeded"), std::string::npos) << r.err;
    }
    if (c.end == End::kKeyboardTimeout) {
      EXPECT_NE(r.err.find("Keyboard Timeout!"), std::string::npos) << r.err;
    }

    PlayerRecord expected = start;
    FirstFight(expected);
    c.visit(expected);
    SecondFight(expected);
    --expected.forestFights;  // the daily gate's, at the door
    if (c.end != End::kQuit) {
      expected.abortFlagA = 0;
      expected.abortFlagB = 0;
    }
    expected.raw = expected.Encode();
    const PlayerRecord after = board_.Player(0);
    EXPECT_EQ(after.Bytes(), expected.Bytes())
        << "gold " << after.goldInHand << " (expected " << expected.goldInHand << "), gems " << after.gems
        << " (" << expected.gems << "), forest fights " << after.forestFights << " ("
        << expected.forestFights << "), weapon " << after.weaponNumber << " " << after.weaponName
        << ", charm " << after.charm << " (" << expected.charm << "), bank " << after.goldInBank << " ("
        << expected.goldInBank << "), status " << int{after.abortFlagA};
    EXPECT_EQ(ReadBank(board_).at(1).balance, account.balance + 37 + c.bankChange);
    EXPECT_EQ(ReadBank(board_).at(0).Bytes(), BankRecord(2, players_[2], 90, 0x60).Bytes());

    // What the files held after each change of the game's is what they hold
    // at the end: the visit's trades moved value between them, nothing more.
    EXPECT_TRUE(SameCensus(afterFirst, afterTrade));
    EXPECT_TRUE(SameCensus(afterSecond, BoardCensus(board_)));
    EXPECT_EQ(afterFirst.gold, before_.gold + 1234 + 37);
    EXPECT_EQ(board_.ReadFile(LogPath()).find("changed meanwhile"), std::string::npos)
        << "no conflict: " << board_.ReadFile(LogPath());
  }

  Snapshot start_;
  Census before_;
};

TEST_F(ConcurrentChangeTest, EveryChangeOfTheGameStaysAfterEachTradeAndEnding) {
  before_ = BoardCensus(board_);
  const Change none = [](PlayerRecord&) {};
  const Case cases[] = {
      {"the normal end, no trade", "", End::kQuit, none, 0, 0},
      {"a sale of 5 charm", "scy5\r10\r ", End::kQuit, [](PlayerRecord& p) { p.charm -= 5; }, 0, 0},
      {"a purchase of 3 gems for 100", "b1\ry ", End::kQuit,
       [](PlayerRecord& p) {
         p.gems += 3;
         p.goldInHand -= 100;
       },
       0, 0},
      {"a deposit of 100 into the second bank", "ydd100\r r", End::kQuit,
       [](PlayerRecord& p) { p.goldInHand -= 100; }, 100, 0},
      {"a withdrawal of 50 from the second bank", "ywd50\r r", End::kQuit,
       [](PlayerRecord& p) { p.goldInHand += 50; }, -50, 0},
      {"a deposit of 200 into the game's bank", "ydl200\r r", End::kQuit,
       [](PlayerRecord& p) {
         p.goldInHand -= 200;
         p.goldInBank += 200;
       },
       0, 0},
      {"a sale, then the caller hangs up (end of input)", "scy5\r10\r ", End::kEndOfInput,
       [](PlayerRecord& p) { p.charm -= 5; }, 0, 0},
      {"a purchase, then the host's SIGHUP", "b1\ry ", End::kHangUpSignal,
       [](PlayerRecord& p) {
         p.gems += 3;
         p.goldInHand -= 100;
       },
       0, 0},
      {"a withdrawal, then SIGHUP", "ywd50\r r", End::kHangUpSignal,
       [](PlayerRecord& p) { p.goldInHand += 50; }, -50, 0},
  };
  for (const Case& c : cases) Run(c);
}

// The visit's time runs out while it waits for a key (a minute: the node
// file's allowance is in minutes), or the caller leaves his keys alone for
// three, after a trade; the clock is the test's, so nobody waits for either.
TEST_F(ConcurrentChangeTest, EveryChangeOfTheGameStaysAtTheTimeLimitAndTheKeyboardTimeout) {
  before_ = BoardCensus(board_);
  Run({"a deposit, then the time limit", "ydd100\r r", End::kTimeLimit,
       [](PlayerRecord& p) { p.goldInHand -= 100; }, 100, 0});
  Run({"a sale, then the keyboard time-out", "scy5\r10\r ", End::kKeyboardTimeout,
       [](PlayerRecord& p) { p.charm -= 5; }, 0, 0});
}

// The caller sells his weapon while the game gives him another: the weapon
// is a value both changed, so the game's stays, and the visit says so.
TEST_F(ConcurrentChangeTest, AWeaponBothChangedKeepsTheGamesAndIsLogged) {
  board_.WriteFile(LogPath(), "");
  const PlayerRecord start = board_.Player(0);
  Process p = Start();
  WaitForQuiet(p);
  ChangeInPlace<PlayerRecord>(board_.playerFile(), 0, player_layout::kSize, FirstFight);
  const Census afterFight = BoardCensus(board_);
  TypeKeys(p, "swy10\r ");
  p.Send("q");
  const RunResult r = p.Finish(15000);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const PlayerRecord after = board_.Player(0);
  EXPECT_EQ(after.weaponNumber, 9);
  EXPECT_EQ(after.weaponName, "Wan Kai");
  EXPECT_EQ(after.goldInHand, start.goldInHand + 1234);
  EXPECT_EQ(after.gems, start.gems + 4);
  EXPECT_EQ(after.forestFights, start.forestFights + 2 - 1);
  const std::string report = "Record 0 of " + board_.playerFile() +
                             " (Gwendolyn), changed meanwhile by another program: weapon: changed by this "
                             "visit to 0 \"Fists!\" and by another program to 9 \"Wan Kai\"; 9 \"Wan Kai\" kept";
  EXPECT_NE(r.err.find(report), std::string::npos) << r.err;
  EXPECT_NE(board_.ReadFile(LogPath()).find(report), std::string::npos) << board_.ReadFile(LogPath());
  // The old weapon went into the ledger from the visit's copy as well: of
  // gold and the counted goods the census is exact.
  const Census end = BoardCensus(board_);
  EXPECT_EQ(end.gold, afterFight.gold);
  EXPECT_EQ(end.gems, afterFight.gems);
  EXPECT_EQ(end.charm, afterFight.charm);
  EXPECT_EQ(end.listings, afterFight.listings + 1);
}

// The node file's fairy line is the visit's only where the visit changed it:
// a fairy the node file gained or lost meanwhile stays as it is.
TEST_F(ConcurrentChangeTest, TheFairyLineIsTheVisitsOnlyWhereItChangedIt) {
  struct FairyCase {
    const char* name;
    bool atStart;
    std::string keys;
    const char* meanwhile;  // the fairy line written while the visit runs, or null
    bool atEnd;
  } cases[] = {
      {"gained meanwhile, the visit leaves it", false, "", "FAIRY YES", true},
      {"lost meanwhile, the visit leaves it", true, "", "FAIRY NO", false},
      {"sold by the visit before the line is rewritten the same", true, "sfy10\r ", "FAIRY NO", false},
      {"sold by the visit, nothing else", true, "sfy10\r ", nullptr, false},
  };
  for (const FairyCase& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreSnapshot(board_, start_);
    NodeInfo node = Board::MakeNode(0, players_[0].name, 1);
    node.fairyFlag = c.atStart;
    board_.WriteNode(1, node);
    const std::string path = board_.lordDir() + "INFO.1";
    Process p = Start();
    TypeKeys(p, c.keys);
    if (c.meanwhile != nullptr) {
      std::string text = board_.ReadFile(path);
      const size_t at = text.find("FAIRY ");
      ASSERT_NE(at, std::string::npos);
      text.replace(at, text.find('\r', at) - at, c.meanwhile);
      board_.WriteFile(path, text);
    }
    p.Send("q");
    const RunResult r = p.Finish(15000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(board_.ReadFile(path).find(c.atEnd ? "FAIRY YES\r\n" : "FAIRY NO\r\n"), std::string::npos)
        << board_.ReadFile(path);
  }
}

}  // namespace
}  // namespace bh::test
