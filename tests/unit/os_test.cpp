#include "common/os.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/text.h"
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

// Runs WriteEnd in a child process, whose file size limit or fault setting
// cannot reach the other tests; returns its exit code (0 when WriteEnd threw).
int WriteEndInAChild(const std::string& path, uint64_t offset, const std::string& bytes, uint64_t sizeLimit,
                     int failOperation) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    os::File f = os::OpenShared(path, os::Access::kReadWrite);
    if (sizeLimit != 0) {
      // Past the limit a write is cut short as on a full disk: what fits is
      // written, the rest fails (EFBIG, the signal ignored).
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{sizeLimit, sizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
    }
    if (failOperation != 0) {
      ::setenv("BARTERHOLD_FAULT", std::to_string(os::FileOperationCount() + failOperation).c_str(), 1);
      os::InitFaultsFromEnvironment();
    }
    try {
      WriteEnd(f, offset, bytes.data(), bytes.size());
    } catch (const Ending&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(PathsTest, AnEndWrittenShortGivesBackTheOldBytesAndLength) {
  const std::string records(size_t{31} * 130, 'r');  // 4030 bytes
  const std::string piece(20, 'p');  // part of a 32nd record
  struct Case {
    const char* name;
    std::string before;
    uint64_t offset;
    uint64_t sizeLimit;  // 0: none
    int failOperation;   // the k-th operation of WriteEnd failing, 0: none
  } cases[] = {
      {"a record cut short past the page", records, records.size(), 4096, 0},
      {"a record over a piece of one, cut short", records + piece, records.size(), 4096, 0},
      {"a write that fails before any byte lands", records + piece, records.size(), 0, 3},
      {"the cut behind the new end fails", records + "\x1a" + std::string(300, 'j'), records.size(), 0, 4},
  };
  const std::string path = dir_ + "kwmount.dat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board(dir_).WriteFile(path, c.before);
    EXPECT_EQ(WriteEndInAChild(path, c.offset, std::string(130, 'n'), c.sizeLimit, c.failOperation), 0)
        << "the failure is thrown";
    const std::string after = Board(dir_).ReadFile(path);
    EXPECT_EQ(after.size(), c.before.size());
    EXPECT_TRUE(after == c.before) << "the old bytes are not back";
  }
  // Whole: the new bytes end the file.
  Board(dir_).WriteFile(path, records + "\x1a" + std::string(300, 'j'));
  EXPECT_EQ(WriteEndInAChild(path, records.size(), std::string(130, 'n'), 0, 0), 1);
  EXPECT_EQ(Board(dir_).ReadFile(path), records + std::string(130, 'n'));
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

// A replacement through symbolic links: the links as they were, the text in
// the file they finally name, and no new file left anywhere.
TEST_F(PathsTest, ReplaceFileReplacesTheTargetOfALinkAndLeavesTheLink) {
  ::mkdir((dir_ + "game").c_str(), 0755);
  ::mkdir((dir_ + "other").c_str(), 0755);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name, what it holds
    std::string target;                                      // the file finally named
    bool targetExists;
  } cases[] = {
      {"a link to a file in another directory", {{"INFO.1", "game/INFO.1"}}, "game/INFO.1", true},
      {"a dangling link: its target is created", {{"INFO.2", "game/INFO.2"}}, "game/INFO.2", false},
      {"a chain of links, absolute and relative",
       {{"INFO.3", dir_ + "game/link3"}, {"game/link3", "../other/INFO.3"}},
       "other/INFO.3",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), (dir_ + link).c_str()), 0);
    if (c.targetExists) Board(dir_).WriteFile(dir_ + c.target, "old\r\n");
    os::ReplaceFile(dir_ + c.links.front().first, "new\r\n");
    for (const auto& [link, to] : c.links) {
      char held[4096];
      const ssize_t n = ::readlink((dir_ + link).c_str(), held, sizeof held);
      ASSERT_GT(n, 0) << link << " is no longer a link";
      EXPECT_EQ(std::string(held, static_cast<size_t>(n)), to) << link;
      EXPECT_FALSE(Board(dir_).Exists(dir_ + link + ".new"));
    }
    EXPECT_EQ(Board(dir_).ReadFile(dir_ + c.target), "new\r\n");
    EXPECT_EQ(Board(dir_).ReadFile(dir_ + c.links.front().first), "new\r\n") << "read through the link";
    EXPECT_FALSE(Board(dir_).Exists(dir_ + c.target + ".new"));
  }
}

TEST_F(PathsTest, ReplaceFileThroughALinkLoopFailsAndMakesNothing) {
  ASSERT_EQ(::symlink("b", (dir_ + "a").c_str()), 0);
  ASSERT_EQ(::symlink("a", (dir_ + "b").c_str()), 0);
  try {
    os::ReplaceFile(dir_ + "a", "new\r\n");
    FAIL() << "no error";
  } catch (const Ending& e) {
    EXPECT_NE(std::string(e.what()).find("Too many levels of symbolic links"), std::string::npos) << e.what();
  }
  EXPECT_EQ(os::FileNamesIn(dir_), std::vector<std::string>{});
}

// Runs ReplaceFile in a child with the k-th file operation from its start
// failing once (none for 0); the child's exit code says how it went: 1 it
// threw, 2 it returned with a report, 0 it returned clean. A clean run's code
// is instead its number of file operations.
int ReplaceInAChild(const std::string& path, int k) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const uint64_t start = os::FileOperationCount();
    if (k != 0) {
      ::setenv("BARTERHOLD_FAULT", std::to_string(start + static_cast<uint64_t>(k)).c_str(), 1);
      os::InitFaultsFromEnvironment();
    }
    try {
      os::ReplaceFile(path, "new\r\n");
    } catch (const Ending&) {
      ::_exit(1);
    }
    if (k == 0) ::_exit(static_cast<int>(os::FileOperationCount() - start));
    ::_exit(os::ReportsAfterCommit().empty() ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Each file operation of a replacement failing in turn: a failure up to the
// rename leaves the old text and no new file (a failed open is retried); the
// directory's sync after the rename is reported and keeps the new text.
TEST_F(PathsTest, AReplacementFailingAtAnyOperationLeavesTheOldTextOrReportsTheNew) {
  const std::string path = dir_ + "barthld.cfg";
  Board(dir_).WriteFile(path, "old\r\n");
  const int operations = ReplaceInAChild(path, 0);
  ASSERT_GE(operations, 6) << "open, write, sync, close, rename, directory sync";
  int reported = 0;
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k));
    Board(dir_).WriteFile(path, "old\r\n");
    const int code = ReplaceInAChild(path, k);
    ASSERT_LE(code, 2);
    EXPECT_EQ(Board(dir_).ReadFile(path), code == 1 ? "old\r\n" : "new\r\n");
    EXPECT_EQ(os::FileNamesIn(dir_), std::vector<std::string>{"barthld.cfg"});
    if (code == 2) ++reported;
  }
  EXPECT_EQ(reported, 1) << "the directory's sync";
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(PathsTest, ReplaceFileKeepsTheModeAndGivesANewFileTheUmasksMode) {
  for (const mode_t mode : {0600, 0640, 0660, 0444, 0604}) {
    SCOPED_TRACE(mode);
    Touch("cfg");
    ASSERT_EQ(::chmod((dir_ + "cfg").c_str(), mode), 0);
    os::ReplaceFile(dir_ + "cfg", "new\r\n");
    EXPECT_EQ(StatOf(dir_ + "cfg").st_mode & 07777, mode);
    EXPECT_EQ(Board(dir_).ReadFile(dir_ + "cfg"), "new\r\n");
    ::unlink((dir_ + "cfg").c_str());
  }
  const mode_t was = ::umask(027);
  os::ReplaceFile(dir_ + "fresh", "new\r\n");
  ::umask(was);
  EXPECT_EQ(StatOf(dir_ + "fresh").st_mode & 07777, 0640u);
}

// Runs `work` in a child process under the user `uid` with the groups `groups`
// (the first the primary one); returns its exit code.
int AsUser(uid_t uid, const std::vector<gid_t>& groups, const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(groups.front()) != 0 || ::setuid(uid) != 0) {
      ::_exit(99);
    }
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

int Replace(const std::string& path) {
  try {
    os::ReplaceFile(path, "new\r\n");
    return 0;
  } catch (const Ending&) {
    return 1;
  }
}

// Who may give the new file the old one's owner and group: root always, so the
// file is replaced; a user only groups he belongs to, so a file of another
// owner is rewritten in place (the same file, which keeps them), and his own
// file of one of his groups is replaced with that group given back.
TEST_F(PathsTest, ReplaceFileKeepsOwnerAndGroupOrRewritesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other owners need root";
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kGameUser = 1234;
  constexpr gid_t kGameGroup = 2345;
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // every user may make a new file here
  struct Case {
    const char* name;
    uid_t runAs;  // 0: this process, root
    uid_t owner;
    mode_t mode;
    bool replaced;  // a new file, else the old one rewritten
  } cases[] = {
      {"root replaces a file of another owner and group", 0, kGameUser, 0660, true},
      {"a user rewrites a file of another owner in place", kNobody, kGameUser, 0666, false},
      {"a user replaces his own file of one of his groups", kNobody, kNobody, 0640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "INFO.1";
    Touch("INFO.1");
    ASSERT_EQ(::chown(path.c_str(), c.owner, kGameGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const ino_t inode = StatOf(path).st_ino;
    const int code = c.runAs == 0 ? Replace(path) : AsUser(c.runAs, {kNobody, kGameGroup}, [&] { return Replace(path); });
    EXPECT_EQ(code, 0);
    const struct stat after = StatOf(path);
    EXPECT_EQ(Board(dir_).ReadFile(path), "new\r\n");
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, kGameGroup);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_ino != inode, c.replaced);
    EXPECT_EQ(os::FileNamesIn(dir_), std::vector<std::string>{"INFO.1"}) << "no new file left";
    ::unlink(path.c_str());
  }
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

TEST_F(PathsTest, AByteMarkIsHeldByOneOpenAtATimeAndAddsNothingToTheFile) {
  Touch("PLAYER.DAT");
  const uint64_t at = (uint64_t{1} << 62) + 7;
  {
    os::ByteMark held;
    ASSERT_EQ(held.TryTake(dir_ + "player.dat", at), os::ByteMark::Outcome::kTaken);
    EXPECT_TRUE(held.held());
    os::ByteMark other;
    EXPECT_EQ(other.TryTake(dir_ + "PLAYER.DAT", at), os::ByteMark::Outcome::kHeldElsewhere);
    EXPECT_FALSE(other.held());
    os::ByteMark next;
    EXPECT_EQ(next.TryTake(dir_ + "PLAYER.DAT", at + 1), os::ByteMark::Outcome::kTaken) << "one byte only";
    // The trap of classic record locks: any close of the file dropped them.
    os::File read = os::OpenShared(dir_ + "PLAYER.DAT", os::Access::kReadWrite);
    read.Close();
    EXPECT_EQ(other.TryTake(dir_ + "PLAYER.DAT", at), os::ByteMark::Outcome::kHeldElsewhere);
    // Moved, it is still the one mark.
    os::ByteMark moved = std::move(held);
    EXPECT_EQ(other.TryTake(dir_ + "PLAYER.DAT", at), os::ByteMark::Outcome::kHeldElsewhere);
  }
  os::ByteMark later;
  EXPECT_EQ(later.TryTake(dir_ + "PLAYER.DAT", at), os::ByteMark::Outcome::kTaken) << "gone with its holder";
  EXPECT_EQ(Board(dir_).ReadFile(dir_ + "PLAYER.DAT"), "x");
  EXPECT_EQ(os::FileNamesIn(dir_), std::vector<std::string>{"PLAYER.DAT"});
  os::ByteMark none;
  EXPECT_THROW(none.TryTake(dir_ + "MISSING.DAT", at), Ending);
}

// Whether standard error is the caller's line, asked in a child whose
// descriptors 0 to 2 are set up as a host would.
bool ErrorIsTheLineWith(int in, int out, int err) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(2);
    ::_exit(os::StandardErrorIsTheLine() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(PathsTest, StandardErrorIsTheLineWhenItIsTheSameDeviceAsInputOrOutput) {
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int nullAgain = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int zero = ::open("/dev/zero", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  ASSERT_GE(nullAgain, 0);
  ASSERT_GE(zero, 0);
  EXPECT_TRUE(ErrorIsTheLineWith(a[0], a[1], a[1])) << "the output pipe";
  EXPECT_TRUE(ErrorIsTheLineWith(a[0], b[1], a[0])) << "the input pipe";
  EXPECT_FALSE(ErrorIsTheLineWith(a[0], a[1], b[1])) << "a pipe of its own";
  EXPECT_TRUE(ErrorIsTheLineWith(null, a[1], nullAgain)) << "one device, opened twice";
  EXPECT_FALSE(ErrorIsTheLineWith(null, null, zero)) << "another device";
  for (int fd : {a[0], a[1], b[0], b[1], null, nullAgain, zero}) ::close(fd);
}

// The lines of /proc/locks for `path`'s file, found by its inode's number
// (an OFD lock has no owning pid to show); each waiter has a "->" line.
std::vector<std::string> LockLinesOn(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto locks = ReadWholeFile("/proc/locks");
  if (!locks) return {};
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(*locks)) {
    if (line.find(inode) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// How many wait in the kernel for a lock on `path`.
int LockWaitersOn(const std::string& path) {
  int waiters = 0;
  for (const std::string& line : LockLinesOn(path)) waiters += line.find("->") != std::string::npos ? 1 : 0;
  return waiters;
}

// True once `count` wait for a lock on `path`; false if they do not within
// five seconds.
bool LockWaitersReach(const std::string& path, int count) {
  for (int tries = 0; tries < 5000; ++tries) {
    if (LockWaitersOn(path) >= count) return true;
    ::usleep(1000);
  }
  return false;
}

bool SomebodyWaitsForALockOn(const std::string& path) { return LockWaitersReach(path, 1); }

// True while any lock at all is held on `path`'s file.
bool AnyLockOn(const std::string& path) { return !LockLinesOn(path).empty(); }

// A pipe the lock takers write their names to, in the order they took the
// lock; closed with the test.
struct OrderPipe {
  OrderPipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~OrderPipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  OrderPipe(const OrderPipe&) = delete;
  OrderPipe& operator=(const OrderPipe&) = delete;
  int in() const { return fds[0]; }
  int out() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

// A child that takes the lock on `path` (waiting up to a minute), writes
// `name` to `out` once it holds it, and ends, which releases it.
pid_t LockTaker(const std::string& path, char name, int out) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  try {
    os::File file = os::OpenShared(path, os::Access::kReadWrite);
    os::ExclusiveLock lock(file, 60000);
    ::_exit(::write(out, &name, 1) == 1 ? 0 : 1);
  } catch (const Ending&) {
    ::_exit(1);
  }
}

// What the children have written to `in` within `ms`: the order they took
// the lock in.
std::string TakenWithin(int in, size_t count, int ms) {
  std::string order;
  for (int waited = 0; order.size() < count && waited < ms; waited += 5) {
    char c;
    while (order.size() < count && ::read(in, &c, 1) == 1) order += c;
    if (order.size() < count) ::usleep(5000);
  }
  return order;
}

bool Reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child that a failed expectation must not leave waiting (or stopped).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool Reap() { return Reaped(std::exchange(pid_, 0)); }

 private:
  pid_t pid_;
};

TEST_F(PathsTest, ALockWaiterTakesTheLockOnceItIsReleased) {
  Touch("ledger");
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  std::optional<os::ExclusiveLock> held(std::in_place, a);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    os::File b = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
    try {
      os::ExclusiveLock lock(b, 60000);
      ::_exit(0);
    } catch (const Ending&) {
      ::_exit(1);
    }
  }
  EXPECT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger")) << "the waiter sleeps in the kernel";
  held.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "took the lock on its release";
}

// A hang-up during the wait ends a wait that stops on one at once (the lock is
// still held, and for a minute more), and leaves a save's wait waiting until
// the lock comes free.
TEST_F(PathsTest, AHangUpEndsALockWaitThatStopsOnOneAndNotASavesWait) {
  struct Case {
    const char* name;
    os::OnHangUp onHangUp;
    int exitCode;  // 0 took the lock, 2 lost carrier, 3 another ending
  } cases[] = {
      {"stops waiting", os::OnHangUp::kStopWaiting, 2},
      {"keeps waiting", os::OnHangUp::kKeepWaiting, 0},
  };
  Touch("ledger");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
    std::optional<os::ExclusiveLock> held(std::in_place, a);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      os::InstallEndSignals();
      os::File b = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
      try {
        os::ExclusiveLock lock(b, 60000, c.onHangUp);
        ::_exit(0);
      } catch (const Ending& e) {
        ::_exit(e.reason() == EndReason::kCarrierLost ? 2 : 3);
      }
    }
    EXPECT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger"));
    ::kill(pid, SIGHUP);
    if (c.onHangUp == os::OnHangUp::kKeepWaiting) {
      EXPECT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger")) << "still waiting after the hang-up";
      held.reset();
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
}

// Waiters that came one after another take the lock in that order.
TEST_F(PathsTest, LockWaitersTakeTheLockInTheOrderTheyCame) {
  Touch("ledger");
  OrderPipe order;
  const auto size = std::filesystem::file_size(dir_ + "ledger");
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  std::optional<os::ExclusiveLock> held(std::in_place, a);
  const std::string names = "abcdef";
  std::vector<std::unique_ptr<Child>> takers;
  for (size_t i = 0; i < names.size(); ++i) {
    takers.push_back(std::make_unique<Child>(LockTaker(dir_ + "ledger", names[i], order.out())));
    ASSERT_TRUE(LockWaitersReach(dir_ + "ledger", static_cast<int>(i) + 1)) << names[i] << " waits";
  }
  held.reset();
  EXPECT_EQ(TakenWithin(order.in(), names.size(), 10000), names);
  for (auto& taker : takers) EXPECT_TRUE(taker->Reap());
  EXPECT_FALSE(AnyLockOn(dir_ + "ledger")) << "no place of the queue is left held";
  EXPECT_EQ(std::filesystem::file_size(dir_ + "ledger"), size) << "the queue adds nothing to the file";
}

// A waiter that gives up and goes on with its work (as a visit does when the
// trade log stays locked) leaves its place, and the one behind it is not held
// up by the gap: it takes the lock as soon as it is released.
TEST_F(PathsTest, AWaiterThatGivesUpHoldsNobodyBehindItUp) {
  Touch("ledger");
  OrderPipe order;
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  std::optional<os::ExclusiveLock> held(std::in_place, a);
  Child quitter(::fork());
  ASSERT_GE(quitter.pid(), 0);
  if (quitter.pid() == 0) {
    os::File file = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
    try {
      os::ExclusiveLock lock(file, 300);
    } catch (const Ending&) {
      [[maybe_unused]] const ssize_t w = ::write(order.out(), "q", 1);
    }
    for (;;) ::pause();  // alive, its file still open, until the test ends it
  }
  ASSERT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger"));
  Child behind(LockTaker(dir_ + "ledger", 'B', order.out()));
  ASSERT_TRUE(LockWaitersReach(dir_ + "ledger", 2));
  ASSERT_EQ(TakenWithin(order.in(), 1, 5000), "q") << "the first waiter gave up";
  held.reset();
  EXPECT_EQ(TakenWithin(order.in(), 1, 500), "B") << "well within the wait for one ahead that never comes";
  EXPECT_TRUE(behind.Reap());
}

// The lock is released while the waiter that came first cannot take it yet
// (it is stopped: as good as not yet scheduled). A newcomer that finds the
// lock free waits for it all the same; only a waiter that stays stopped for
// a good while lets the others by, so that it never holds up the lock for good.
TEST_F(PathsTest, ANewcomerDoesNotTakeAFreedLockBeforeTheWaiterThatCameFirst) {
  Touch("ledger");
  OrderPipe order;
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  std::optional<os::ExclusiveLock> held(std::in_place, a);
  Child first(LockTaker(dir_ + "ledger", 'F', order.out()));
  ASSERT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger"));
  ::kill(first.pid(), SIGSTOP);
  held.reset();

  Child newcomer(LockTaker(dir_ + "ledger", 'N', order.out()));
  ASSERT_TRUE(SomebodyWaitsForALockOn(dir_ + "ledger")) << "the newcomer waits, though the lock is free";
  EXPECT_EQ(TakenWithin(order.in(), 1, 300), "") << "nobody took the lock before the first waiter";
  EXPECT_EQ(TakenWithin(order.in(), 1, 10000), "N") << "the first waiter, still stopped, let the newcomer by";
  EXPECT_TRUE(newcomer.Reap());
  ::kill(first.pid(), SIGCONT);
  EXPECT_EQ(TakenWithin(order.in(), 1, 10000), "F");
  EXPECT_TRUE(first.Reap());
}

// A program that locks the whole file (as an older release did) and the lock
// shut each other out, whichever holds first.
TEST_F(PathsTest, AWholeFileLockAndTheExclusiveLockShutEachOtherOut) {
  Touch("ledger");
  const auto wholeFile = [](const os::File& file, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return ::fcntl(file.fd(), F_OFD_SETLK, &fl) == 0;
  };
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  os::File b = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  ASSERT_TRUE(wholeFile(a, F_WRLCK));
  EXPECT_THROW(os::ExclusiveLock(b, 50), Ending) << "shut out by the whole-file lock";
  EXPECT_THROW(os::ExclusiveLock(b, 0), Ending) << "one try, likewise";
  ASSERT_TRUE(wholeFile(a, F_UNLCK));
  {
    os::ExclusiveLock held(b);
    EXPECT_FALSE(wholeFile(a, F_WRLCK)) << "a whole-file lock is shut out";
    EXPECT_FALSE(wholeFile(a, F_RDLCK)) << "and so is a reader's";
  }
  EXPECT_TRUE(wholeFile(a, F_WRLCK)) << "free once released";
}

TEST_F(PathsTest, ALockWaitOfNoTimeMakesOneTry) {
  Touch("ledger");
  os::File a = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  os::File b = os::OpenShared(dir_ + "ledger", os::Access::kReadWrite);
  {
    os::ExclusiveLock held(a);
    EXPECT_THROW(os::ExclusiveLock(b, 0), Ending);
  }
  os::ExclusiveLock now(b, 0);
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
  // A file already gone is no failure, nor is a directory that cannot be
  // opened to be synced.
  os::RemoveFileDurably(dir_ + "gone.dat");
  os::RemoveFileDurably(dir_ + "no/such/dir/gone.dat");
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
