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

// Everything that is no regular file fails to open, and is named by what it
// is; the open of a FIFO returns at once instead of waiting for a writer.
TEST_F(PathsTest, AnOpenRefusesWhatIsNoRegularFileWithoutWaiting) {
  ASSERT_EQ(::mkdir((dir_ + "dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir_ + "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir_ + "null").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ + "loop").c_str(), (dir_ + "loop").c_str()), 0);
  Touch("file");
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"dir", "Is a directory"},
                        {"fifo", "Not a regular file (a FIFO)"},
                        {"null", "Not a regular file (a character device)"},
                        {"loop", "Too many levels of symbolic links"},
                        {"gone", "No such file or directory"}};
  for (const Case& c : cases) {
    for (os::Access access : {os::Access::kReadOnly, os::Access::kReadWrite}) {
      int err = 0;
      os::File f = os::File::TryOpen(dir_ + c.name, access, os::Create::kNo, &err);
      EXPECT_FALSE(f.is_open()) << c.name;
      EXPECT_EQ(os::ErrorText(err), c.text) << c.name;
    }
  }
  int err = 0;
  os::File file = os::File::TryOpen(dir_ + "file", os::Access::kReadOnly, os::Create::kNo, &err);
  ASSERT_TRUE(file.is_open());
  char byte = 0;
  EXPECT_EQ(file.ReadAt(0, &byte, 1), 1u);
  EXPECT_EQ(byte, 'x');
}

TEST_F(PathsTest, ADirectoryIsProbedForWhatStopsItsFiles) {
  Touch("file");
  ASSERT_EQ(::mkdir((dir_ + "dir").c_str(), 0755), 0);
  EXPECT_EQ(os::ProbeDirectory(dir_ + "dir").kind, os::DirectoryState::kSearchable);
  std::string dos = dir_ + "dir\\";
  for (auto& c : dos) if (c == '/') c = '\\';
  EXPECT_EQ(os::ProbeDirectory(dos).kind, os::DirectoryState::kSearchable) << "backslashes read as slashes";
  EXPECT_EQ(os::ProbeDirectory(dir_ + "gone/").kind, os::DirectoryState::kMissing);
  EXPECT_EQ(os::ProbeDirectory(dir_ + "file").kind, os::DirectoryState::kNotDirectory);
  EXPECT_EQ(os::ProbeDirectory(dir_ + "file/sub/").kind, os::DirectoryState::kNotDirectory);
  // Every type of entry is named, not only regular files.
  ASSERT_EQ(::mkdir((dir_ + "list").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir_ + "list/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir_ + "list/pipe").c_str(), 0644), 0);
  int err = -1;
  EXPECT_EQ(os::EntryNamesIn(dir_ + "list", &err), (std::vector<std::string>{"pipe", "sub"}));
  EXPECT_EQ(err, 0);
  os::EntryNamesIn(dir_ + "gone", &err);
  EXPECT_EQ(err, ENOENT);
}

// The streaming readers hand on what the whole-file readers would, for every
// place a chunk of the file can end; long lines are cut to what is kept.
TEST_F(PathsTest, TextLinesAreReadAsAStreamAsSplitLinesReadsThem) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
    bool lastEnded;
  };
  const std::string big(70000, 'a');  // more than one chunk
  const Case cases[] = {
      {"", {}, true},
      {"one\r\ntwo\nthree", {"one", "two", "three"}, false},
      {"cr\r\rlone\r\n", {"cr\r\rlone"}, true},
      {"end\r", {"end\r"}, false},
      {"kept\r\nnot\x1a" "after\r\n", {"kept", "not"}, false},
      {"\x1a", {}, true},
      {big + "\r\n" + big, {big.substr(0, 10), big.substr(0, 10)}, false},
      {std::string(65535, 'b') + "\r\nx", {std::string(10, 'b'), "x"}, false},
      {"0123456789\r\n", {"0123456789"}, true},
      {"0123456789A\r\n", {"0123456789"}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++n);
    Board(dir_).WriteFile(dir_ + "text", c.content);
    os::File file = os::OpenShared(dir_ + "text", os::Access::kReadOnly);
    std::vector<std::string> lines;
    bool lastEnded = true;
    ForEachTextLine(file, 10, true, [&](uint64_t number, std::string_view line, bool ended) {
      EXPECT_EQ(number, lines.size() + 1);
      lines.emplace_back(line);
      lastEnded = ended;
    });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(lastEnded, c.lastEnded);
  }
}

TEST_F(PathsTest, RecordsAreReadAsAStreamAndAPartialOneIsNeverHandedOn) {
  for (size_t length : {size_t{0}, size_t{163}, size_t{164}, size_t{65536 * 3 + 7}}) {
    std::string content(length, '\0');
    for (size_t i = 0; i < length; ++i) content[i] = static_cast<char>(i / 164);
    Board(dir_).WriteFile(dir_ + "records", content);
    os::File file = os::OpenShared(dir_ + "records", os::Access::kReadOnly);
    uint64_t seen = 0;
    const uint64_t read = ForEachRecord(file, 164, [&](uint64_t index, const uint8_t* bytes) {
      EXPECT_EQ(index, seen++);
      EXPECT_EQ(bytes[0], static_cast<uint8_t>(index)) << index;
      EXPECT_EQ(bytes[163], static_cast<uint8_t>(index)) << index;
    });
    EXPECT_EQ(read, length);
    EXPECT_EQ(seen, length / 164);
  }
}

}  // namespace
}  // namespace bh
