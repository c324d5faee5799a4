// Visits on a board whose disk is full, read-only, or whose game directory takes
// no new file. The board lives on a small tmpfs mounted by the test in a mount
// namespace of its own (so it goes with the test process, whatever happens);
// the unwritable directory is a chmod 555 one with the program run as nobody,
// because root's own writes ignore permission bits. Both need root: without
// it, or where the kernel refuses, the tests are skipped.
//
// A write that fails ends the visit with a report on standard error and exit
// code 1; the trade it was part of is undone, so the census holds exactly and
// no record is torn; the node file, which must not be lost, is rewritten in
// place when no new file can be made.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/atm_support.h"
#include "tests/support/board_fixture.h"
#include "tests/support/census.h"
#include "tests/support/hangup_support.h"
#include "tests/support/selling_support.h"

namespace bh::test {
namespace {

constexpr char kNobody[] = "65534";

class FullDiskTest : public BoardTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    // A mount namespace of this process's own: the tmpfs is gone with it, even
    // when the test dies, and nothing of it shows outside.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no mount namespace: " << std::strerror(errno);
    }
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
    // The board again, on the tmpfs.
    board_ = Board(dir_);
    board_.WritePlayers(players_);
    board_.WriteConfig(board_.InstalledConfig());
    board_.InstallProgram(BarterPath());
    WriteNodeFile();
    WriteLedger(board_, {EmptyRecordWithNoise()});
  }

  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }

  // Takes every free page of the tmpfs but `pagesLeft`, so that no write
  // needing a new one can succeed once those are gone; writes within a
  // file's pages still do.
  void FillTheDisk(int pagesLeft = 0) {
    {
      std::ofstream filler(dir_ + "/filler", std::ios::binary);
      const std::string block(4096, 'f');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
    }
    const std::string filler = dir_ + "/filler";
    struct stat st {};
    ASSERT_EQ(::stat(filler.c_str(), &st), 0);
    ASSERT_EQ(::truncate(filler.c_str(), std::max<off_t>(0, st.st_size / 4096 * 4096 - off_t{4096} * pagesLeft)), 0);
  }

  // The board's files now, node files included, by relative path.
  std::map<std::string, std::string> AllFiles() {
    std::map<std::string, std::string> files;
    for (const std::string& rel : FileNames(board_)) files[rel] = board_.ReadFile(dir_ + "/" + rel);
    return files;
  }

  std::string NodeFile() { return board_.ReadFile(board_.lordDir() + "INFO.1"); }

  // A node file with graphics mode 2, which every rewrite writes back as 3.
  void WriteNodeFile() {
    NodeInfo info = Board::MakeNode(0, players_[0].name, 1);
    info.graphicsMode = 2;
    board_.WriteNode(1, info);
  }

  bool mounted_ = false;
};

TEST_F(FullDiskTest, ATradeThatCannotBeWrittenIsUndoneAndReported) {
  // A purchase whose seller's mail cannot grow; a sale that must add a record
  // to a ledger whose last page is full (24 records fill 3936 of 4096 bytes,
  // the 25th crosses into a page there is no room for). One page is left for
  // the trade's record of what it is about to do, written before the trade's
  // first write; where not even that fits, the trade stops before it starts.
  std::vector<Listing> fullLedger;
  fullLedger.reserve(24);
  for (int i = 0; i < 24; ++i) fullLedger.push_back(MakeListing(2, players_[2], ItemKind::kGems, 100 + i));
  struct Case {
    const char* name;
    std::vector<Listing> ledger;
    const char* keys;
    int pagesLeft;
    const char* file;  // named in the report
  } cases[] = {
      {"the seller's mail", {MakeListing(2, players_[2], ItemKind::kGems, 100)}, "b1\ry q", 1, "MAIL2.DAT"},
      {"a listing past the ledger's last page", fullLedger, "scy5\r10\r q", 1, "barthld.dat"},
      {"the sale's record", fullLedger, "scy5\r10\r q", 0, "data/barthld.1"},
      {"the purchase's record", {MakeListing(2, players_[2], ItemKind::kGems, 100)}, "b1\ry q", 0,
       "data/barthld.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir_ + "/filler").c_str());
    board_.WritePlayers(players_);
    WriteLedger(board_, c.ledger);
    ::unlink((board_.lordDir() + "MAIL2.DAT").c_str());
    WriteNodeFile();
    const std::string node = NodeFile();
    const Census before = BoardCensus(board_);
    const std::string ledger = board_.ReadFile(LedgerFile(board_));
    FillTheDisk(c.pagesLeft);
    const std::set<std::string> names = FileNames(board_);

    RunResult r = Visit(c.keys);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(c.file) + ": write: No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
    const std::string ledgerAfter = board_.ReadFile(LedgerFile(board_));
    EXPECT_TRUE(ledgerAfter == ledger) << "the ledger is not as it was: " << ledgerAfter.size() << " bytes, "
                                       << ledger.size() << " before";
    const PlayerRecord caller = board_.Player(0);
    EXPECT_EQ(caller.gems, players_[0].gems);
    EXPECT_EQ(caller.charm, players_[0].charm);
    EXPECT_EQ(caller.goldInHand, players_[0].goldInHand);
    // The mail file a failed append made is empty; nothing else is new: the
    // trade was undone, and its record is gone with it.
    for (const std::string& rel : FileNames(board_)) {
      if (names.contains(rel)) continue;
      EXPECT_EQ(rel, "lord/MAIL2.DAT");
      EXPECT_EQ(board_.ReadFile(dir_ + "/" + rel), "") << rel;
    }
    // The node file rewritten in place, whole.
    EXPECT_NE(NodeFile(), node);
    EXPECT_EQ(board_.ReadNode(1).graphicsMode, 3);
    EXPECT_EQ(SplitLines(NodeFile()).size(), 14u);
  }
}

// The second bank's new record for the caller: 31 records fill 4030 of the
// file's 4096 bytes, the 32nd crosses into a page there is no room for, so the
// write lands in part. The file goes back to its 31 records, byte for byte.
TEST_F(FullDiskTest, ASecondBankRecordThatCannotBeAppendedLeavesTheFileAsItWas) {
  board_.WriteConfig(board_.InstalledConfig(true));
  std::vector<SecondBankRecord> records;
  records.reserve(31);
  for (int16_t i = 0; i < 31; ++i) {
    records.push_back(BankRecord(static_cast<int16_t>(100 + i), players_[1], 1000 + i, static_cast<uint8_t>(i)));
  }
  WriteBank(board_, records);
  const std::string bank = board_.ReadFile(BankPath(board_));
  ASSERT_EQ(bank.size(), 31u * 130u);
  const Census before = BoardCensus(board_);
  FillTheDisk();
  const std::set<std::string> names = FileNames(board_);

  RunResult r = Visit("q");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("kwmount.dat: write: No space left on device"), std::string::npos) << r.err;
  const std::string after = board_.ReadFile(BankPath(board_));
  EXPECT_EQ(after.size(), bank.size());
  EXPECT_TRUE(after == bank) << "the second bank's file is not as it was";
  EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
  EXPECT_EQ(board_.Player(0).Encode(), players_[0].Encode()) << "turned away before the daily gate";
  EXPECT_EQ(FileNames(board_), names);
}

TEST_F(FullDiskTest, TheNodeFileIsRewrittenInPlaceWhenNoNewFileFits) {
  const std::string node = NodeFile();
  FillTheDisk();
  const std::set<std::string> names = FileNames(board_);
  RunResult r = Visit("q");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("I/O error"), std::string::npos) << r.err;
  EXPECT_EQ(FileNames(board_), names) << "no new file left beside the node file";
  // Rewritten whole.
  const NodeInfo after = board_.ReadNode(1);
  EXPECT_NE(NodeFile(), node);
  EXPECT_EQ(SplitLines(NodeFile()).size(), 14u);
  EXPECT_EQ(after.graphicsMode, 3);
  EXPECT_EQ(after.handle, players_[0].name);
  EXPECT_EQ(board_.Player(0).forestFights, players_[0].forestFights - 1);
}

TEST_F(FullDiskTest, AReadOnlyBoardIsReportedAndLeftAsItWas) {
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const auto before = AllFiles();
  RunResult r = Visit("q");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("I/O error: " + board_.lordDir() + "PLAYER.DAT: open: Read-only file system"),
            std::string::npos)
      << r.err;
  // The node file could be written neither anew nor in place, and says so.
  EXPECT_NE(r.err.find("I/O error: " + board_.lordDir() + "INFO.1: open: Read-only file system"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(AllFiles(), before);
}

// BHINST's configuration, like the node file, must not be lost: rewritten in
// place on a full disk, reported with exit code 1 where it cannot be written
// at all.
TEST_F(FullDiskTest, BhinstRewritesItsConfigurationInPlaceWhenNoNewFileFits) {
  FillTheDisk();
  const std::set<std::string> names = FileNames(board_);
  RunResult r = bh::test::Run(InstallerPath(), {}, "c1Seth Able\r0q", {}, board_.moduleDir());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(board_.ReadFile(board_.moduleDir() + "barthld.cfg"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Seth Able");
  EXPECT_EQ(lines[3], board_.lordDir()) << "the rest as it was";
  EXPECT_EQ(FileNames(board_), names) << "no new file left beside barthld.cfg";
}

// Text files that get a line or two at their end, filled to 4090 of their
// 4096 bytes: what is added crosses into a page there is no room for. Each is
// given back whole; a torn entry would give the game a command without its
// title, a torn log line would run into the next one.
TEST_F(FullDiskTest, ALineThatCannotBeAddedLeavesItsFileAsItWas) {
  auto filled = [](char c) {
    std::string text;
    while (text.size() + 10 <= 4090) text += std::string(8, c) + "\r\n";
    return text + std::string(4090 - text.size(), c);
  };
  const std::string addonPath = board_.lordDir() + "3RDPARTY.DAT";
  const std::string logPath = board_.moduleDir() + "barthld.log";
  struct Case {
    const char* name;
    std::string path;
    bool installer;  // BHINST's install, else a visit that logs its end
    int exitCode;
  } cases[] = {
      {"the add-on list's new entry", addonPath, true, 0},
      {"the trade log's line", logPath, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir_ + "/filler").c_str());
    ModuleConfig config = board_.InstalledConfig();
    config.installedFlag = c.installer ? 0 : 1;
    board_.WriteConfig(config);
    const std::string text = filled(c.installer ? 'a' : 'l');
    board_.WriteFile(c.path, text);
    const std::string configText = board_.ReadFile(board_.moduleDir() + "barthld.cfg");
    FillTheDisk();
    // The installer shows the failed install on its screen and comes back to
    // the menu; Q then saves the configuration as it was.
    RunResult r = c.installer ? bh::test::Run(InstallerPath(), {}, "i q", {}, board_.moduleDir()) : Visit("q");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.installer) {
      EXPECT_NE(r.out.find("3RDPARTY.DAT: write: No space left on device"), std::string::npos) << r.out;
      EXPECT_EQ(board_.ReadFile(board_.moduleDir() + "barthld.cfg"), configText) << "not installed";
    }
    const std::string after = board_.ReadFile(c.path);
    EXPECT_EQ(after.size(), text.size());
    EXPECT_TRUE(after == text);
    ::unlink(c.path.c_str());
  }
}

TEST_F(FullDiskTest, BhinstOnAReadOnlyBoardReportsAndChangesNothing) {
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  const auto before = AllFiles();
  RunResult r = bh::test::Run(InstallerPath(), {}, "c1Seth Able\r0q", {}, board_.moduleDir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("I/O error: barthld.cfg: open: Read-only file system"), std::string::npos) << r.err;
  EXPECT_EQ(AllFiles(), before);
}

// A game directory that takes no new file (chmod 555), the program run as
// nobody, who owns the board's files: the existing files can still be written.
class UnwritableDirectoryTest : public BoardTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "running the program as nobody needs root";
    NodeInfo info = Board::MakeNode(0, players_[0].name, 1);
    info.graphicsMode = 2;  // written back as 3 by every rewrite
    board_.WriteNode(1, info);
    WriteLedger(board_, {MakeListing(2, players_[2], ItemKind::kGems, 100)});
    for (const std::string& path : {dir_, board_.lordDir(), board_.moduleDir(), board_.dataDir(), board_.bankDir()}) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }
    for (const std::string& rel : FileNames(board_)) {
      ASSERT_EQ(::chown((dir_ + "/" + rel).c_str(), 65534, 65534), 0) << rel;
    }
    ASSERT_EQ(::chmod(board_.lordDir().c_str(), 0555), 0);
    // The program must be reachable and runnable by nobody from here.
    RunResult probe = RunAsNobody({}, "");
    if (probe.err.find("One or more of the required param strings are missing") == std::string::npos) {
      GTEST_SKIP() << "cannot run BARTER as nobody here: " << probe.err;
    }
  }

  RunResult RunAsNobody(const std::vector<std::string>& args, const std::string& keys) {
    std::vector<std::string> all = {std::string("--reuid=") + kNobody, std::string("--regid=") + kNobody,
                                    "--clear-groups", "--", board_.program()};
    all.insert(all.end(), args.begin(), args.end());
    return bh::test::Run("/usr/bin/setpriv", all, keys, {}, dir_, 15000);
  }
};

TEST_F(UnwritableDirectoryTest, AMailThatCannotBeMadeUndoesThePurchaseAndTheNodeFileIsKept) {
  const Census before = BoardCensus(board_);
  const std::string ledger = board_.ReadFile(LedgerFile(board_));
  const std::string node = board_.ReadFile(board_.lordDir() + "INFO.1");
  const std::set<std::string> names = FileNames(board_);
  RunResult r = RunAsNobody(BarterArgs(1), "b1\ry q");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("I/O error: " + board_.lordDir() + "MAIL2.DAT: open: Permission denied"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(SameCensus(before, BoardCensus(board_)));
  EXPECT_EQ(board_.ReadFile(LedgerFile(board_)), ledger);
  EXPECT_EQ(board_.Player(0).goldInHand, players_[0].goldInHand);
  EXPECT_EQ(board_.Player(0).gems, players_[0].gems);
  EXPECT_EQ(FileNames(board_), names) << "no mail file, no new node file";
  // The node file rewritten in place.
  EXPECT_NE(board_.ReadFile(board_.lordDir() + "INFO.1"), node);
  EXPECT_EQ(board_.ReadNode(1).graphicsMode, 3);
}

}  // namespace
}  // namespace bh::test
