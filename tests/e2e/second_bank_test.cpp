// The caller's record in kwmount.dat on the real BARTER: found, taken over,
// created, and written back at the end, with every other byte of the file kept.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/os.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"

namespace bh::test {
namespace {

// Runs the real BARTER with scripted keys against a prepared kwmount.dat, then compares the first
// ATM screen, the bank file's bytes and the caller's gold with what the visit should leave. Visit
// plays a whole visit in one go for the player at the given index, 0 when none is given; tests
// that must act in the middle use Start, wait for the Main Road, change the file and only then
// send keys. The file is a plain row of 130-byte records, so offsets such as 130 and 260 are
// record borders. Expected records are mostly compared as encoded bytes, which also catches
// changes to bytes no field describes.
class SecondBankTest : public BoardTest {
 protected:
  // Turns the second bank on for every test built on this fixture. A test that needs another
  // setting writes the configuration again before its visit.
  SecondBankTest() { board_.WriteConfig(board_.InstalledConfig(true)); }

  // The second-bank line of the first ATM screen of a visit.
  static std::string ShownBalance(const RunResult& r) {
    // Only the first ATM screen counts, so the balance is the one loaded at start, before any
    // deposit of the same visit. With no such screen a placeholder comes back, which equals no
    // expected line and makes the comparison fail readably instead of indexing an empty list.
    auto atm = ScreensWith(r.out, " - ATM Bank Machine");
    return atm.empty() ? "(no ATM screen)" : atm[0].screen.Row(12);
  }
};

// The whole row is compared, so the two leading spaces matter and a balance of 700 cannot pass for
// 7000.
std::string Line(int32_t balance) {
  return "  Gold in Kestrelwindhold Bank: " + std::to_string(balance);
}

TEST_F(SecondBankTest, MissingFileIsCreatedAndTheRecordEndsUpWithTheCallersName) {
  ASSERT_FALSE(board_.Exists(BankPath(board_)));
  RunResult r = Visit("yrq", 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ShownBalance(r), Line(0));

  // Created with one record, all bytes 0 but number, level and the second name
  // that the second start-up run took it over with.
  std::string expected(130, '\0');
  // Byte 0 holds the player number, byte 11 the level, and byte 21 the length of the name that
  // begins at byte 22. The balance is still 0, so it needs no line here.
  expected[0] = 1;
  expected[11] = 8;
  const std::string name = players_[1].secondName;
  expected[21] = static_cast<char>(name.size());
  expected.replace(22, name.size(), name);
  EXPECT_EQ(board_.ReadFile(board_.bankDir() + "kwmount.dat"), expected);
  EXPECT_TRUE(board_.Exists(board_.dataDir() + "barthld.dat")) << "start-up ran";

  // The next visits find the record and keep its balance.
  r = Visit("ydd700\rxrq", 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Visit("yrq", 1);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A third, separate run shows the 700, so the balance came from the file and not from the memory
  // of the run that took the deposit.
  EXPECT_EQ(ShownBalance(r), Line(700));
  auto records = ReadBank(board_);
  // Still one record after three visits: the later ones found the first visit's record instead of
  // adding their own.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].balance, 700);
  EXPECT_EQ(board_.Player(1).goldInHand, 8000 - 700);
}

// One stored state of the caller's record and whether start-up keeps or resets it. The caller is
// level 5 in every case.
struct ClaimCase {
  const char* name;
  int16_t storedLevel;
  // An empty string is not the same as nullptr: it stores an empty name, which counts as another
  // owner.
  const char* storedOwner;  // nullptr: the caller's second name
  // On a reset, balance and auxWord become 0 and the name becomes the caller's. The level is
  // brought to 5 either way.
  bool reset;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClaimCase; otherwise a failing parameter is printed as raw bytes.
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

// A stored level of 3 or 5 keeps the 900 gold and 9 loses it: only a level above the caller's
// resets. The name must match exactly, upper and lower case included.
const ClaimCase kClaims[] = {
    {"SameOwnerSameLevelKeepsEverything", 5, nullptr, false},
    {"LowerStoredLevelOnlyUpdatesLevel", 3, nullptr, false},
    {"HigherStoredLevelResets", 9, nullptr, true},
    {"OtherOwnerResets", 5, "Somebody Else", true},
    {"OwnerNameDifferingInCaseResets", 5, "gwendolyn of the realm", true},
    {"EmptyOwnerNameResets", 5, "", true},
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the one the fixture already has.
class ClaimTest : public SecondBankTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimTest, CallersRecordIsTakenOverOrKeptAndNothingElseChanges) {
  const ClaimCase& c = GetParam();
  SecondBankRecord before = BankRecord(0, players_[0], 900, 0x41);
  before.level = c.storedLevel;
  if (c.storedOwner != nullptr) before.ownerName = c.storedOwner;
  // Refreshes raw after the edits above, so that the fields and the raw bytes describe the same
  // record.
  before.raw = before.Encode();
  const SecondBankRecord other1 = BankRecord(2, players_[2], 12345, 0x11);
  const SecondBankRecord other2 = BankRecord(7, Board::MakePlayer("Nobody", 3), -5, 0x77);
  // The caller's record goes in the middle, at bytes 130 to 259, so a write at a wrong offset
  // damages a neighbour and shows up on either side.
  WriteBank(board_, {other1, before, other2});
  const std::string file = board_.ReadFile(BankPath(board_));

  RunResult r = Visit("yrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ShownBalance(r), Line(c.reset ? 0 : 900));

  // Starting from the stored record means that everything not set below is expected to survive,
  // even on a reset.
  SecondBankRecord want = before;
  want.level = 5;
  if (c.reset) {
    want.balance = 0;
    want.auxWord = 0;
    want.ownerName = players_[0].secondName;
  }
  const std::string after = board_.ReadFile(BankPath(board_));
  // Must stop the test on failure: substr throws when its start lies beyond the end of a shortened
  // file.
  ASSERT_EQ(after.size(), file.size());
  EXPECT_EQ(after.substr(0, 130), file.substr(0, 130)) << "record before the caller's";
  EXPECT_EQ(after.substr(260), file.substr(260)) << "record after the caller's";
  const auto wantBytes = want.Encode();
  EXPECT_EQ(after.substr(130, 130), std::string(wantBytes.begin(), wantBytes.end()))
      << "the add-on's bytes and the uninterpreted ones as they were";
}

// The case names become parts of test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ClaimTest, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecondBankTest, TwoRecordsWithTheCallersNumberTheFirstIsLoadedBothAreWritten) {
  const SecondBankRecord first = BankRecord(0, players_[0], 400, 0x21);
  const SecondBankRecord other = BankRecord(1, players_[1], 66, 0x51);
  const SecondBankRecord second = BankRecord(0, players_[0], 999, 0x61);
  WriteBank(board_, {first, other, second});

  RunResult r = Visit("ydd100\rxrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ShownBalance(r), Line(400));

  // The first record's 400 plus the deposit of 100 gives 500. The copy starts from the first
  // record, so the second one's 999 and its differing bytes are expected to be gone.
  SecondBankRecord want = first;
  want.balance = 500;
  const auto wantBytes = want.Encode();
  const std::string wantRecord(wantBytes.begin(), wantBytes.end());
  const auto otherBytes = other.Encode();
  const std::string after = board_.ReadFile(BankPath(board_));
  ASSERT_EQ(after.size(), 390u);
  EXPECT_EQ(after.substr(0, 130), wantRecord);
  EXPECT_EQ(after.substr(130, 130), std::string(otherBytes.begin(), otherBytes.end()));
  EXPECT_EQ(after.substr(260, 130), wantRecord) << "the duplicate gets the memory copy too";
}

TEST_F(SecondBankTest, NoRecordForTheCallerOneIsAppendedAfterTheOthers) {
  const SecondBankRecord other = BankRecord(1, players_[1], 66, 0x51);
  WriteBank(board_, {other});
  const std::string file = board_.ReadFile(BankPath(board_));

  RunResult r = Visit("ydd250\rxrq", 2);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The new record begins at 0; the 250 is paid in after this screen.
  EXPECT_EQ(ShownBalance(r), Line(0));

  const std::string after = board_.ReadFile(BankPath(board_));
  ASSERT_EQ(after.size(), 260u);
  EXPECT_EQ(after.substr(0, 130), file);
  // Starts from a default record, so only the four values set below may differ from a fresh one.
  SecondBankRecord want;
  want.playerNumber = 2;
  want.level = 1;
  want.ownerName = players_[2].secondName;
  want.balance = 250;
  const auto wantBytes = want.Encode();
  EXPECT_EQ(after.substr(130), std::string(wantBytes.begin(), wantBytes.end()));
}

// A power cut may keep an appended record only as the file's new length:
// 130 zero bytes, which read as player 0's number; and the record made for
// player 0 at level 0 with a new file is 130 zero bytes too. Where player 0
// has another record the zeros are no account: his gold never goes into them,
// so it is not there twice. Where he has none, the first of them is his.
TEST_F(SecondBankTest, ARecordOfZerosIsPlayerZerosOnlyWhereHeHasNoOther) {
  const std::string zeros(130, '\0');
  const SecondBankRecord mine = BankRecord(0, players_[0], 400, 0x21);
  const SecondBankRecord other = BankRecord(2, players_[2], 70, 0x52);
  const std::string mineBytes = mine.Bytes();
  const std::string otherBytes = other.Bytes();
  struct Case {
    const char* name;
    std::string file;
    int32_t shown;
    size_t account;  // the record that holds his gold afterwards
    int zeroRecordsLeft;
  } cases[] = {
      {"zeros after the caller's record", mineBytes + zeros, 400, 0, 1},
      {"zeros before the caller's record", zeros + mineBytes, 400, 1, 1},
      {"zeros and no record of the caller", zeros, 0, 0, 0},
      {"two runs of zeros, another player's record between", zeros + otherBytes + zeros, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.WriteFile(BankPath(board_), c.file);
    RunResult r = Visit("ydd100\rxrq");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ShownBalance(r), Line(c.shown));
    const std::string after = board_.ReadFile(BankPath(board_));
    EXPECT_EQ(after.size(), c.file.size()) << "no record appended";
    int zeroRecords = 0;
    for (size_t at = 0; at + 130 <= after.size(); at += 130) {
      if (after.compare(at, 130, zeros) == 0) {
        ++zeroRecords;
        continue;
      }
      const SecondBankRecord record = SecondBankRecord::Decode(reinterpret_cast<const uint8_t*>(after.data() + at));
      if (record.playerNumber == 2) {
        EXPECT_EQ(record.Bytes(), otherBytes);
        continue;
      }
      EXPECT_EQ(at / 130, c.account);
      EXPECT_EQ(record.playerNumber, 0);
      EXPECT_EQ(record.balance, c.shown + 100);
      EXPECT_EQ(record.ownerName, players_[0].secondName);
    }
    EXPECT_EQ(zeroRecords, c.zeroRecordsLeft);
    board_.WritePlayers(players_);
  }
}

// Player 0 at level 0 on a board without the second bank's file: the record
// made with the file is all zeros, and the start-up's second run takes it
// over instead of adding another record numbered 0 beside it.
TEST_F(SecondBankTest, TheRecordMadeForPlayerZeroAtLevelZeroIsFoundAgain) {
  players_[0].level = 0;
  board_.WritePlayers(players_);
  ASSERT_FALSE(board_.Exists(BankPath(board_)));
  RunResult r = Visit("yrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto records = ReadBank(board_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].playerNumber, 0);
  EXPECT_EQ(records[0].ownerName, players_[0].secondName) << "taken over by the second run";

  r = Visit("ydd300\rxrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Visit("yrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ShownBalance(r), Line(300));
  records = ReadBank(board_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].balance, 300);
}

TEST_F(SecondBankTest, FileOfAnotherCaseSpellingIsUsed) {
  board_.WriteFile(board_.bankDir() + "KWMOUNT.DAT", "");
  RunResult r = Visit("q");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(board_.Exists(board_.bankDir() + "kwmount.dat"));
  // The empty file holds no record of the caller, so one is added to it, under the spelling it
  // already had.
  EXPECT_EQ(board_.ReadFile(board_.bankDir() + "KWMOUNT.DAT").size(), 130u);
}

TEST_F(SecondBankTest, UnreachableBankDirectoryEndsTheRunAsAnIoErrorAndSavesTheCaller) {
  ModuleConfig config = board_.InstalledConfig(true);
  config.secondBankDir = dir_ + "/gone/";
  board_.WriteConfig(config);
  RunResult r = Visit("q");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kwmount.dat"), std::string::npos) << r.err;
  // The missing directory is reported, not created.
  EXPECT_FALSE(board_.Exists(dir_ + "/gone"));
  EXPECT_EQ(board_.Player(0).Encode(), players_[0].Encode())
      << "written back unchanged: the daily gate was never reached";
  // The run ends during start-up, before the Main Road is drawn.
  EXPECT_TRUE(ScreensWith(r.out, "Main Road").empty());
}

TEST_F(SecondBankTest, SecondBankOffLeavesAnExistingFileAlone) {
  // Overrides the fixture's constructor, which had turned the second bank on.
  board_.WriteConfig(board_.InstalledConfig(false));
  WriteBank(board_, {BankRecord(0, players_[0], 900)});
  const std::string file = board_.ReadFile(BankPath(board_));
  RunResult r = Visit("yd100\rxrq");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(board_.ReadFile(BankPath(board_)), file);
}

TEST_F(SecondBankTest, FileRemovedDuringTheVisitIsNotWrittenAgain) {
  WriteBank(board_, {BankRecord(0, players_[0], 900)});
  Process p = Start();
  // By the time the Main Road shows, start-up has dealt with the file. Removing it earlier could
  // let start-up simply create it again.
  ASSERT_TRUE(p.WaitForOutput("Main Road"));
  ASSERT_EQ(std::remove(BankPath(board_).c_str()), 0);
  p.Send("q");
  p.CloseInput();
  RunResult r = p.Finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Nothing was transferred in this visit, so the missing file is no error here; the next test
  // covers a visit that moves gold.
  EXPECT_EQ(r.err.find("I/O error"), std::string::npos) << r.err;
  EXPECT_FALSE(board_.Exists(BankPath(board_)));
}

// A transfer must reach both sides or neither: with the add-on's file gone, or
// holding no record of the caller any more, a deposit or a withdrawal ends as
// an I/O error with the caller's gold as it was, never moved into or out of
// nothing.
TEST_F(SecondBankTest, ATransferWhoseAccountIsGoneChangesNothing) {
  const SecondBankRecord stranger = BankRecord(9, Board::MakePlayer("Nobody", 3), 66, 0x51);
  struct Case {
    const char* name;
    const char* keys;
    bool removeFile;  // else the file keeps only someone else's record
  };
  for (const Case& c : {Case{"deposit, file removed", "ydd100\r q", true},
                        Case{"withdrawal, file removed", "ywd100\r q", true},
                        Case{"deposit, record gone", "ydd100\r q", false},
                        Case{"withdrawal, record gone", "ywd100\r q", false}}) {
    SCOPED_TRACE(c.name);
    // Every case compares against the same untouched player, whatever an earlier case left behind.
    board_.WritePlayers(players_);
    WriteBank(board_, {BankRecord(0, players_[0], 900)});
    Process p = Start();
    // The account must be loaded before it disappears, so that the transfer itself meets the
    // missing record.
    ASSERT_TRUE(p.WaitForOutput("Main Road"));
    if (c.removeFile) {
      ASSERT_EQ(std::remove(BankPath(board_).c_str()), 0);
    } else {
      WriteBank(board_, {stranger});
    }
    p.Send(c.keys);
    p.CloseInput();
    RunResult r = p.Finish();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("I/O error: " + BankPath(board_)), std::string::npos) << r.err;
    EXPECT_EQ(board_.Player(0).goldInHand, players_[0].goldInHand);
    EXPECT_EQ(board_.Player(0).goldInBank, players_[0].goldInBank);
    if (c.removeFile) {
      EXPECT_FALSE(board_.Exists(BankPath(board_)));
    } else {
      const std::vector<SecondBankRecord> bank = ReadBank(board_);
      // The caller's lost record must not be added again beside the stranger's.
      ASSERT_EQ(bank.size(), 1u);
      EXPECT_EQ(bank[0].Encode(), stranger.Encode());
    }
  }
}

TEST_F(SecondBankTest, NodesAddingTheirRecordsTogetherWaitForTheLockAndAllEndUpInIt) {
  const SecondBankRecord other = BankRecord(9, Board::MakePlayer("Nobody", 3), 66, 0x51);
  WriteBank(board_, {other});
  const std::string file = board_.ReadFile(BankPath(board_));
  for (uint16_t record = 0; record < 3; ++record) {
    // Node numbers start at 1 and player records at 0, so record 0 visits on node 1.
    board_.WriteNode(record + 1, Board::MakeNode(record, players_[record].name, 1));
  }

  std::vector<std::unique_ptr<Process>> nodes;
  {
    // Held as another node would hold it in the middle of its append.
    os::File held = os::OpenShared(BankPath(board_), os::Access::kReadWrite);
    // Lives only to the end of this block. It must be released before Finish is called below, or
    // the test would wait for nodes that are waiting for the lock.
    os::ExclusiveLock lock(held);
    for (uint16_t record = 0; record < 3; ++record) {
      nodes.push_back(std::make_unique<Process>(board_.program(), BarterArgs(record + 1), dir_));
      nodes.back()->Send("q");
      nodes.back()->CloseInput();
    }
    // Give the three time to reach the file; none may write while it is locked.
    os::SleepMs(500);
    EXPECT_EQ(board_.ReadFile(BankPath(board_)), file);
  }
  for (auto& node : nodes) {
    RunResult r = node->Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  auto records = ReadBank(board_);
  // The one record already there plus one for each of the three nodes.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Encode(), other.Encode());
  // The order in which the nodes get the lock is open, so their records are looked up by number
  // and not by position.
  for (uint16_t record = 0; record < 3; ++record) {
    int found = 0;
    for (const auto& r : records) {
      if (r.playerNumber == record) {
        ++found;
        EXPECT_EQ(r.ownerName, players_[record].secondName);
      }
    }
    EXPECT_EQ(found, 1) << "record " << record;
  }
}

}  // namespace
}  // namespace bh::test

namespace bh::test {
namespace {

// Every file operation of a visit that deposits into the second bank failing
// once in turn, with the file there and with the file still to be made: each
// run ends promptly, and kwmount.dat holds whole records only, the caller's as
// it was or as the visit left it, the other owner's untouched and no record
// added twice.
TEST_F(SecondBankTest, EveryFailingFileOperationLeavesTheBankFileWhole) {
  const SecondBankRecord other = BankRecord(2, players_[2], 12345, 0x11);
  const SecondBankRecord mine = BankRecord(0, players_[0], 100, 0x41);
  // The only other state the caller's record may end in: 100 plus the deposit of 1000.
  SecondBankRecord deposited = mine;
  deposited.balance = 1100;
  deposited.raw = deposited.Encode();
  // Player file and node file are kept as bytes and put back before every run, since a visit may
  // change both and each fault must meet the same start.
  const std::string players = board_.ReadFile(board_.playerFile());
  board_.WriteNode(1, Board::MakeNode(0, players_[0].name, 1));
  const std::string node = board_.ReadFile(board_.lordDir() + "INFO.1");

  int failures = 0, deposits = 0;
  for (int k = 1; k <= 50; ++k) {
    for (bool missing : {false, true}) {
      board_.WriteFile(board_.playerFile(), players);
      board_.WriteFile(board_.lordDir() + "INFO.1", node);
      if (missing) {
        std::remove(BankPath(board_).c_str());
      } else {
        WriteBank(board_, {other, mine});
      }
      const std::string fault = std::to_string(k);
      // Called directly instead of through Visit so that the number of the failing operation can
      // be passed in the environment.
      RunResult r = bh::test::Run(board_.program(), BarterArgs(1), "ydd1000\rxrq",
                                  {"BARTERHOLD_FAULT=" + fault}, dir_, 5000);
      SCOPED_TRACE("fault " + fault + (missing ? " (no file)" : "") + "\n" + r.err);
      ASSERT_TRUE(EndedCleanlyUnderAFault(r));
      // An exit code of 0 is accepted too, so failures are only counted here and checked after the
      // loops.
      if (r.exitCode == 1) ++failures;

      // A file that was never made reads as empty, which passes the size check as zero whole
      // records.
      const std::string bytes = board_.Exists(BankPath(board_)) ? board_.ReadFile(BankPath(board_))
                                                                 : std::string();
      EXPECT_EQ(bytes.size() % 130, 0u) << "whole records only";
      auto records = ReadBank(board_);
      int32_t balance = 0;
      if (missing) {
        ASSERT_LE(records.size(), 1u) << "one record made, not two";
        // The fault struck before a record was stored, so there is no balance to check.
        if (records.empty()) continue;
        EXPECT_EQ(records[0].playerNumber, 0);
        balance = records[0].balance;
        // 0 when the record was made but the deposit did not reach it, 1000 when it did.
        EXPECT_TRUE(balance == 0 || balance == 1000) << balance;
      } else {
        ASSERT_EQ(records.size(), 2u) << "no record added beside the caller's";
        EXPECT_EQ(records[0].Encode(), other.Encode());
        EXPECT_TRUE(records[1].Encode() == mine.Encode() ||
                    records[1].Encode() == deposited.Encode());
        // Takes off the 100 held before, so that 1000 means a completed deposit here as in the
        // branch without a file.
        balance = records[1].balance - 100;
      }
      // A deposit that reached the bank file left the caller's hand too.
      if (balance == 1000) {
        ++deposits;
        EXPECT_EQ(board_.Player(0).goldInHand, 5000 - 1000);
      }
    }
  }
  // If the variable had no effect, every run would succeed and the checks above would pass without
  // testing any fault.
  EXPECT_GT(failures, 0) << "the seam must reach the visit's file operations";
  // Guards the gold check in the loop, which runs only when a deposit arrived. The limit of 50
  // must stay above the number of file operations in the visit for later ones to be covered.
  EXPECT_GT(deposits, 0) << "faults beyond the visit's operations let the deposit through";
}

}  // namespace
}  // namespace bh::test
