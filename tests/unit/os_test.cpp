#include "common/os.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ending.h"
#include "common/files.h"
#include "tests/support/board_fixture.h"

namespace bh {
namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir() + "/"; }
  void TearDown() override { test::RemoveTree(dir_); }
  void Touch(const std::string& name) { Board(dir_).WriteFile(dir_ + name, "x"); }
  std::string dir_;
};

TEST_F(PathsTest, NamesMatchWithoutRegardToCase) {
  Touch("player.dat");
  EXPECT_EQ(os::ResolvePath(dir_ + "PLAYER.DAT"), dir_ + "player.dat");
  EXPECT_TRUE(os::FileExists(dir_ + "Player.Dat"));
  EXPECT_EQ(os::ResolvePath(dir_ + "MAIL3.DAT"), dir_ + "MAIL3.DAT") << "new files keep the system's spelling";
  Touch("Mail3.dat");
  Touch("mail3.DAT");
  EXPECT_EQ(os::ResolvePath(dir_ + "MAIL3.DAT"), dir_ + "Mail3.dat") << "first in sorted order";
  Touch("MAIL3.DAT");
  EXPECT_EQ(os::ResolvePath(dir_ + "MAIL3.DAT"), dir_ + "MAIL3.DAT") << "the exact spelling wins";
}

TEST_F(PathsTest, BackslashesReadAsSlashesAndOnlyRegularFilesExist) {
  Touch("INFO.1");
  std::string dos = dir_;
  for (auto& c : dos) if (c == '/') c = '\\';
  EXPECT_TRUE(os::FileExists(dos + "info.1"));
  ::mkdir((dir_ + "sub").c_str(), 0755);
  EXPECT_FALSE(os::FileExists(dir_ + "sub"));
  EXPECT_FALSE(os::FileExists(dir_ + "missing"));
  ::symlink((dir_ + "INFO.1").c_str(), (dir_ + "link").c_str());
  EXPECT_TRUE(os::FileExists(dir_ + "link"));
}

TEST_F(PathsTest, RecordsAreWholeOrNotThere) {
  Board(dir_).WriteFile(dir_ + "r.dat", std::string(10, 'a') + std::string(10, 'b') + "ccc");
  os::File f = os::OpenShared(dir_ + "r.dat", os::Access::kReadWrite);
  EXPECT_EQ(RecordCount(f, 10), 2u);
  uint8_t rec[10];
  EXPECT_TRUE(ReadRecord(f, 1, 10, rec));
  EXPECT_EQ(rec[0], 'b');
  EXPECT_FALSE(ReadRecord(f, 2, 10, rec)) << "a trailing partial record is not a record";
  WriteRecord(f, 2, 10, reinterpret_cast<const uint8_t*>("dddddddddd"));
  EXPECT_EQ(RecordCount(f, 10), 3u);
  f.Close();
}

TEST_F(PathsTest, OpenSharedFailsAsAnIoErrorNamingTheFile) {
  try {
    os::OpenShared(dir_ + "nothere.dat", os::Access::kReadWrite);
    FAIL() << "no error";
  } catch (const Ending& e) {
    EXPECT_EQ(e.reason(), EndReason::kIoError);
    EXPECT_NE(std::string(e.what()).find("nothere.dat"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
}

TEST_F(PathsTest, DataFilesNeverTakeTheCallersDescriptors) {
  Touch("a");
  int saved = ::dup(0);
  ::close(0);
  {
    os::File f = os::OpenShared(dir_ + "a", os::Access::kReadOnly);
    EXPECT_GE(f.fd(), 3);
  }
  ::dup2(saved, 0);
  ::close(saved);
}

TEST_F(PathsTest, ReplaceFileKeepsTheNameFoundOnDisk) {
  Touch("info.2");
  os::ReplaceFile(dir_ + "INFO.2", "new\r\n");
  EXPECT_EQ(Board(dir_).ReadFile(dir_ + "info.2"), "new\r\n");
  EXPECT_FALSE(Board(dir_).Exists(dir_ + "INFO.2"));
  EXPECT_FALSE(Board(dir_).Exists(dir_ + "info.2.new"));
}

TEST_F(PathsTest, AnExclusiveLockShutsOutAnotherOpenOfTheFile) {
  Touch("ledger");
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  os::File b = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  {
    os::ExclusiveLock held(a);
    EXPECT_THROW(os::ExclusiveLock(b, 50), Ending) << "the wait is bounded";
  }
  os::ExclusiveLock now(b, 50);  // released with the first guard's scope
}

TEST_F(PathsTest, ABarrierSyncsTheFileAndTheNameOfAFileItsOpenCreated) {
  struct Case {
    const char* name;
    bool exists;
    bool created;
    uint64_t barrierOperations;  // the first barrier; every later one is the file's sync alone
  } cases[] = {
      {"a new file: its data, then its directory", false, true, 2},
      {"a file that was there: its data only", true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "durable.dat";
    ::unlink(path.c_str());
    if (c.exists) Touch("durable.dat");
    os::File f = os::OpenShared(path, os::Access::kReadWrite, os::Create::kIfMissing);
    EXPECT_EQ(f.created(), c.created);
    f.WriteAt(0, "y", 1);
    uint64_t before = os::FileOperationCount();
    os::MakeDurable(f);
    EXPECT_EQ(os::FileOperationCount() - before, c.barrierOperations);
    EXPECT_FALSE(f.created()) << "the name is synced once";
    before = os::FileOperationCount();
    os::MakeDurable(f);
    EXPECT_EQ(os::FileOperationCount() - before, 1u);
    f.Close();
    EXPECT_EQ(Board(dir_).ReadFile(path), "y");
  }
  // A link to a missing file: the open creates the file the link names, as
  // an open that may create always did.
  ASSERT_EQ(::symlink((dir_ + "target.dat").c_str(), (dir_ + "link.dat").c_str()), 0);
  os::File linked = os::OpenShared(dir_ + "link.dat", os::Access::kReadWrite, os::Create::kIfMissing);
  EXPECT_TRUE(linked.created());
  linked.Close();
  EXPECT_TRUE(os::FileExists(dir_ + "target.dat"));
}

TEST_F(PathsTest, ADurableRemovalIsTheUnlinkAndTheDirectorysSync) {
  Touch("gone.dat");
  uint64_t before = os::FileOperationCount();
  os::RemoveFileDurably(dir_ + "gone.dat");
  EXPECT_EQ(os::FileOperationCount() - before, 2u);
  EXPECT_FALSE(os::FileExists(dir_ + "gone.dat"));
  // A file already gone is no failure.
  os::RemoveFileDurably(dir_ + "gone.dat");
  EXPECT_THROW(os::RemoveFileDurably(dir_ + "no/such/dir/gone.dat"), Ending);
}

// Writes "abcd" one byte per operation with the third of those writes chosen by
// the fault setting `mode` ("", "+" or "!"), and ends the process with the
// number of writes that failed. Run in a child, since the setting is the
// process's own for good.
[[noreturn]] void WriteFourBytesFailingTheThird(const std::string& path, const char* mode) {
  os::File f = os::OpenShared(path, os::Access::kReadWrite, os::Create::kTruncate);
  const std::string setting = std::to_string(os::FileOperationCount() + 3) + mode;
  ::setenv("BARTERHOLD_FAULT", setting.c_str(), 1);
  os::InitFaultsFromEnvironment();
  int failed = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>('a' + i);
    try {
      f.WriteAt(static_cast<uint64_t>(i), &c, 1);
    } catch (const Ending&) {
      ++failed;
    }
  }
  ::_exit(failed);
}

TEST_F(PathsTest, TheFaultSeamFailsOnceFromThenOnOrKillsBeforeTheOperation) {
  const std::string path = dir_ + "seam.dat";
  struct Case {
    const char* mode;
    ::testing::ExitedWithCode exited;
    std::string left;
  } cases[] = {
      {"", ::testing::ExitedWithCode(1), std::string("ab\0d", 4)},
      {"+", ::testing::ExitedWithCode(2), "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode \"") + c.mode + "\"");
    EXPECT_EXIT(WriteFourBytesFailingTheThird(path, c.mode), c.exited, "");
    EXPECT_EQ(Board(dir_).ReadFile(path), c.left);
  }
  // Killed as kill -9 kills: at the third write, with nothing of it written.
  EXPECT_EXIT(WriteFourBytesFailingTheThird(path, "!"), ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Board(dir_).ReadFile(path), "ab");
}

}  // namespace
}  // namespace bh
