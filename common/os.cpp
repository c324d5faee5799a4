#include "common/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/ending.h"

namespace bh {

Ending IoError(const std::string& file, const std::string& what, int err) {
  return Ending(EndReason::kIoError, file + ": " + what + ": " + os::ErrorText(err));
}

Ending IoError(const std::string& file, const std::string& what) {
  return Ending(EndReason::kIoError, file + ": " + what);
}

}  // namespace bh

namespace bh::os {
namespace {

// ---- fault seam ----
enum class FaultMode { kOnce, kFromThenOn, kCrash, kStop };
uint64_t g_operations = 0;
uint64_t g_failAt = 0;  // 0: off
FaultMode g_faultMode = FaultMode::kOnce;

// Counts one file operation; true when the tests asked this one to fail. In
// crash mode the chosen operation never returns: the process dies the way a
// kill -9 from the host kills it, before the operation has touched the file, with
// no handler, no exit chain and no buffer flushed, so a test sees exactly what
// the operations before it left on disk.
bool InjectedFault() {
  ++g_operations;
  if (g_failAt == 0) return false;
  switch (g_faultMode) {
    case FaultMode::kOnce: return g_operations == g_failAt;
    case FaultMode::kFromThenOn: return g_operations >= g_failAt;
    case FaultMode::kCrash:
      if (g_operations == g_failAt) ::raise(SIGKILL);
      return false;
    case FaultMode::kStop:
      // Held there as a slow disk or a stopped process holds it, until a
      // SIGCONT lets the operation go on.
      if (g_operations == g_failAt) ::raise(SIGSTOP);
      return false;
  }
  return false;
}

// ---- trace seam ----
// A test that models a power cut needs every change a run makes to the disk,
// in order, with the bytes of each write: the trace holds one record per
// mutating system call that succeeded, made at the wrapper that issues it, and
// the marks the callers set between them. Its descriptor is written with
// write(2) directly, so the trace never traces or counts itself.
int g_traceFd = -1;

bool Tracing() { return g_traceFd >= 0; }

void AppendToTrace(const std::string& record) {
  size_t done = 0;
  while (done < record.size()) {
    const ssize_t w = ::write(g_traceFd, record.data() + done, record.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a trace that cannot be written is the test's to notice
    done += static_cast<size_t>(w);
  }
}

// A path in a record: its length, a colon, its bytes, so that any name reads
// back whole.
std::string TracePath(const std::string& path) { return std::to_string(path.size()) + ":" + path; }

// The name a descriptor's file has now, absolute with links resolved, as the
// kernel knows it; "" for a file that no name reaches any more.
std::string PathOfDescriptor(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  if (path.ends_with(" (deleted)")) return {};
  return path;
}

// A name as the records of descriptors spell it: the directory made absolute
// with its links resolved, the last component as given.
std::string CanonicalName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return path;
  const std::string real(buf);
  return base.empty() ? real : (real == "/" ? "/" : real + "/") + base;
}

// Records of a change to an open file ("write", "truncate", "fsync",
// "fdatasync") and of a change to a name ("create", "rename", "unlink",
// "dirsync"), each in one line; a write's bytes follow its line.
void TraceFile(const std::string& operation, int fd, const std::string& arguments = {},
               std::string_view bytes = {}) {
  const std::string path = PathOfDescriptor(fd);
  if (path.empty()) return;
  std::string record = operation + (arguments.empty() ? "" : " " + arguments) + " " + TracePath(path) + "\n";
  record.append(bytes);
  AppendToTrace(record);
}

void TraceName(const std::string& operation, const std::string& path, const std::string& to = {}) {
  std::string record = operation + " " + TracePath(CanonicalName(path));
  if (!to.empty()) record += " " + TracePath(CanonicalName(to));
  AppendToTrace(record + "\n");
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

int MoveAboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

std::string HostPath(std::string_view systemPath) {
  std::string path(systemPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ResolvePath(std::string_view systemPath) {
  std::string path = HostPath(systemPath);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return path;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return path;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (EqualsIgnoreCase(e->d_name, base)) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return path;
  std::sort(matches.begin(), matches.end());
  return (slash == std::string::npos ? std::string() : dir) + matches.front();
}

bool FileExists(std::string_view systemPath) {
  struct stat st;
  return ::stat(ResolvePath(systemPath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view systemDir) {
  struct stat st;
  return ::stat(HostPath(systemDir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DirectoryState ProbeDirectory(std::string_view systemDir) {
  std::string dir = HostPath(systemDir);
  if (dir.empty()) dir = ".";
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) return {DirectoryState::kMissing, err};
    if (err == ENOTDIR) return {DirectoryState::kNotDirectory, err};
    return {DirectoryState::kUnreachable, err};
  }
  if (!S_ISDIR(st.st_mode)) return {DirectoryState::kNotDirectory, ENOTDIR};
  // Looking up "." inside takes the same search permission as any file there,
  // and asks the kernel rather than guessing from mode bits (root, ACLs).
  if (dir.back() != '/') dir.push_back('/');
  if (::stat((dir + ".").c_str(), &st) != 0) return {DirectoryState::kUnsearchable, errno};
  return {};
}

std::vector<std::string> EntryNamesIn(std::string_view systemDir, int* err) {
  std::string dir = HostPath(systemDir);
  if (dir.empty()) dir = ".";
  std::vector<std::string> names;
  *err = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    *err = errno;
    return names;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FileNamesIn(std::string_view systemDir) {
  std::string dir = HostPath(systemDir);
  if (dir.empty()) dir = ".";
  if (dir.back() != '/') dir.push_back('/');
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    struct stat st;
    if (::stat((dir + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ProgramDirectory(const char* argv0) {
  std::string path = argv0 != nullptr ? argv0 : "";
  if (path.find('/') == std::string::npos) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("./");
  } else if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  return path.substr(0, path.rfind('/') + 1);
}

std::string CurrentDirectory() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  std::string dir = cwd;
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string CanonicalDirectory(std::string_view systemDir) {
  std::string dir = HostPath(systemDir);
  if (dir.empty()) dir = ".";
  char resolved[PATH_MAX];
  if (::realpath(dir.c_str(), resolved) == nullptr) return {};
  struct stat st;
  if (::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::string out = resolved;
  if (out.back() != '/') out.push_back('/');
  return out;
}

FileStatus StatusOf(std::string_view systemPath) {
  FileStatus status;
  struct stat st;
  std::string path = ResolvePath(systemPath);
  if (path.empty()) path = ".";
  if (::stat(path.c_str(), &st) != 0) {
    status.err = errno;
    return status;
  }
  status.directory = S_ISDIR(st.st_mode);
  status.regular = S_ISREG(st.st_mode);
  status.uid = st.st_uid;
  status.gid = st.st_gid;
  status.mode = st.st_mode & 07777;
  return status;
}

namespace {

// The buffer size the C library asks for its reentrant user and group calls.
size_t LookupBufferSize(int name) {
  const long n = ::sysconf(name);
  return n > 0 ? static_cast<size_t>(n) : 16384;
}

std::optional<UserIdentity> IdentityOf(const passwd& pw) {
  UserIdentity user;
  user.name = pw.pw_name;
  user.uid = pw.pw_uid;
  user.gid = pw.pw_gid;
  // getgrouplist grows what it needs: it says how many groups there are when
  // the first guess is too small.
  int count = 32;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  while (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 1);
    count = static_cast<int>(groups.size());
  }
  for (int i = 0; i < count; ++i) user.groups.push_back(groups[static_cast<size_t>(i)]);
  if (std::find(user.groups.begin(), user.groups.end(), user.gid) == user.groups.end()) {
    user.groups.push_back(user.gid);
  }
  return user;
}

}  // namespace

std::optional<UserIdentity> UserNamed(std::string_view name) {
  passwd pw;
  passwd* found = nullptr;
  std::vector<char> buf(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
  const std::string text(name);
  while (::getpwnam_r(text.c_str(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  if (found == nullptr) return std::nullopt;
  return IdentityOf(pw);
}

std::optional<UserIdentity> UserWithId(uint32_t uid) {
  passwd pw;
  passwd* found = nullptr;
  std::vector<char> buf(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
  while (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  if (found == nullptr) return std::nullopt;
  return IdentityOf(pw);
}

int WriteAccessError(std::string_view systemPath) {
  const std::string path = ResolvePath(systemPath);
  // A directory in the file's place passes the access test, and no file can
  // be written there all the same.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
  if (errno != ENOENT) return errno;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

UserIdentity CurrentUser() {
  if (auto user = UserWithId(::geteuid())) return *user;
  // A user id without an entry in the user database: the kernel's own view.
  UserIdentity user;
  user.uid = ::geteuid();
  user.gid = ::getegid();
  user.name = std::to_string(user.uid);
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(n, 0)));
  const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
  for (int i = 0; i < got; ++i) user.groups.push_back(groups[static_cast<size_t>(i)]);
  user.groups.push_back(user.gid);
  return user;
}

std::string UserName(uint32_t uid) {
  const auto user = UserWithId(uid);
  return user ? user->name : std::to_string(uid);
}

std::string GroupName(uint32_t gid) {
  group gr;
  group* found = nullptr;
  std::vector<char> buf(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
  while (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  return found != nullptr ? std::string(gr.gr_name) : std::to_string(gid);
}

DirectoryClaim::DirectoryClaim(std::string_view systemDir) {
  std::string dir = HostPath(systemDir);
  if (dir.empty()) dir = ".";
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    err_ = errno;
    return;
  }
  // Descriptors 0 to 2 are the console's; a claim never takes one of them.
  if (fd_ < 3) {
    const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    ::close(fd_);
    fd_ = moved;
    if (fd_ < 0) {
      err_ = errno;
      return;
    }
  }
  int r;
  do {
    r = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  held_ = r == 0;
  if (!held_) err_ = errno;
}

DirectoryClaim::~DirectoryClaim() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- File ----

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), name_(std::move(other.name_)), created_(other.created_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    created_ = other.created_;
    other.fd_ = -1;
  }
  return *this;
}

File File::TryOpenNoFollow(std::string_view systemPath, Access access, int* err) {
  return Open(systemPath, access, Create::kNo, /*follow=*/false, err);
}

File File::TryOpen(std::string_view systemPath, Access access, Create create, int* err) {
  return Open(systemPath, access, create, /*follow=*/true, err);
}

File File::Open(std::string_view systemPath, Access access, Create create, bool follow, int* err) {
  File file;
  file.name_ = std::string(systemPath);
  if (InjectedFault()) {
    *err = EIO;
    return file;
  }
  int flags = (access == Access::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (create == Create::kIfMissing) flags |= O_CREAT;
  if (create == Create::kTruncate) flags |= O_CREAT | O_TRUNC;
  if (!follow || create == Create::kNew) flags |= O_NOFOLLOW;
  // A name that must be new, or that must not lead elsewhere, is used as
  // spelled: another entry that merely equals it ignoring case is not it.
  std::string path = follow && create != Create::kNew ? ResolvePath(systemPath) : HostPath(systemPath);
  struct stat st;
  const bool existed = Tracing() && (flags & O_CREAT) != 0 && ::stat(path.c_str(), &st) == 0;
  int fd;
  bool created = false;
  if (create == Create::kNew) {
    created = true;
    do {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    } while (fd < 0 && errno == EINTR);
    flags |= O_CREAT;
    return Adopt(std::move(file), MoveAboveStdio(fd), flags, existed, created, err);
  }
  // A file that may be created is first opened as it stands, so that the File
  // knows whether this open made it (and its name still needs its directory
  // synced). Where O_EXCL then finds a name after all (another program's
  // create a moment ago, a link to a missing file), the plain open takes it
  // and the directory is synced all the same.
  do {
    fd = ::open(path.c_str(), flags & ~O_CREAT, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
    created = true;
    do {
      fd = ::open(path.c_str(), flags | O_EXCL, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) {
      do {
        fd = ::open(path.c_str(), flags, 0666);
      } while (fd < 0 && errno == EINTR);
    }
  }
  return Adopt(std::move(file), MoveAboveStdio(fd), flags, existed, created, err);
}

File File::Adopt(File file, int fd, int flags, bool existed, bool created, int* err) {
  struct stat st;
  if (fd < 0) {
    *err = errno;
    return file;
  }
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    ::close(fd);
    return file;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode)    ? EISDIR
           : S_ISFIFO(st.st_mode) ? kNotRegularFifo
           : S_ISCHR(st.st_mode)  ? kNotRegularCharDevice
           : S_ISBLK(st.st_mode)  ? kNotRegularBlockDevice
           : S_ISSOCK(st.st_mode) ? kNotRegularSocket
                                  : kNotRegularOther;
    ::close(fd);
    return file;
  }
  // A regular file ignores O_NONBLOCK; it is taken off all the same, so that
  // the descriptor reads exactly as a plain open's would.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (Tracing() && (flags & O_CREAT) != 0) {
    if (!existed) TraceName("create", PathOfDescriptor(fd));
    if (existed && (flags & O_TRUNC) != 0) TraceFile("truncate", fd, "0");
  }
  file.fd_ = fd;
  file.created_ = created;
  return file;
}

std::string ErrorText(int err) {
  switch (err) {
    case kNotRegularFifo: return "Not a regular file (a FIFO)";
    case kNotRegularCharDevice: return "Not a regular file (a character device)";
    case kNotRegularBlockDevice: return "Not a regular file (a block device)";
    case kNotRegularSocket: return "Not a regular file (a socket)";
    case kNotRegularOther: return "Not a regular file";
    default: return std::strerror(err);
  }
}

size_t File::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (InjectedFault()) throw IoError(name_, "read", EIO);
  size_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw IoError(name_, "read", errno);
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (InjectedFault()) throw IoError(name_, "write", EIO);
  size_t done = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  while (done < n) {
    ssize_t w = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw IoError(name_, "write", errno);
    }
    if (Tracing()) {
      TraceFile("write", fd_, std::to_string(offset + done) + " " + std::to_string(w),
                std::string_view(reinterpret_cast<const char*>(p + done), static_cast<size_t>(w)));
    }
    done += static_cast<size_t>(w);
  }
}

uint64_t File::Size() {
  if (InjectedFault()) throw IoError(name_, "seek", EIO);
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw IoError(name_, "seek", errno);
  return static_cast<uint64_t>(st.st_size);
}

void File::Truncate(uint64_t size) {
  if (InjectedFault()) throw IoError(name_, "truncate", EIO);
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) throw IoError(name_, "truncate", errno);
  if (Tracing()) TraceFile("truncate", fd_, std::to_string(size));
}

void File::Sync() {
  if (InjectedFault()) throw IoError(name_, "sync", EIO);
  if (::fsync(fd_) != 0) {
    if (errno != EINVAL) throw IoError(name_, "sync", errno);
  } else if (Tracing()) {
    TraceFile("fsync", fd_);
  }
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  bool injected = InjectedFault();
  // close(2) is not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) throw IoError(name_, "close", errno);
  if (injected) throw IoError(name_, "close", EIO);
}

void MakeDurable(File& file) {
  if (InjectedFault()) throw IoError(file.name_, "sync", EIO);
  int r;
  do {
    r = ::fdatasync(file.fd_);
  } while (r != 0 && errno == EINTR);
  // EINVAL: a file that cannot be synced (a pipe, a special file) has nothing
  // on a disk to wait for.
  if (r != 0 && errno != EINVAL) throw IoError(file.name_, "sync", errno);
  if (r == 0 && Tracing()) TraceFile("fdatasync", file.fd_);
  if (file.created_) {
    SyncDirectoryOf(file.name_);
    file.created_ = false;
  }
}

void SyncDirectoryOf(std::string_view systemPath) {
  const std::string path = ResolvePath(systemPath);
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (InjectedFault()) throw IoError(dir, "sync", EIO);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A directory the program may enter but not read cannot be opened to be
  // synced; its names then stand as the kernel keeps them.
  if (fd < 0) return;
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (r != 0 && err != EINVAL) throw IoError(dir, "sync", err);
  if (r == 0 && Tracing()) TraceName("dirsync", dir);
}

void GiveToTheDirectorysOwner(std::string_view systemPath) {
  if (::geteuid() != 0) return;
  const std::string path = ResolvePath(systemPath);
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) throw IoError(dir, "stat", errno);
  if (::lchown(path.c_str(), st.st_uid, st.st_gid) != 0) throw IoError(std::string(systemPath), "chown", errno);
}

void RemoveFileDurably(std::string_view systemPath) {
  const std::string path = ResolvePath(systemPath);
  if (InjectedFault()) throw IoError(std::string(systemPath), "remove", EIO);
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT) throw IoError(std::string(systemPath), "remove", errno);
  } else if (Tracing()) {
    TraceName("unlink", path);
  }
  SyncDirectoryOf(path);
}

namespace {
std::vector<std::string> g_reportsAfterCommit;
}  // namespace

// A failure after the write that counts as done: reported on standard error and
// kept for the end of the run, never undoing what is already on disk.
void ReportAfterCommit(const Ending& failure) {
  g_reportsAfterCommit.push_back(IoErrorReport(failure));
  ConsoleLine(g_reportsAfterCommit.back());
}

void File::CloseAfterCommit() {
  try {
    Close();
  } catch (const Ending& e) {
    ReportAfterCommit(e);
  }
}

const std::vector<std::string>& ReportsAfterCommit() { return g_reportsAfterCommit; }

File OpenShared(std::string_view systemPath, Access access, Create create) {
  int err = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    File file = File::TryOpen(systemPath, access, create, &err);
    if (file.is_open()) return file;
  }
  throw IoError(std::string(systemPath), "open", err);
}

namespace {

// The kernel's own limit on links followed in one lookup (MAXSYMLINKS).
constexpr int kMaxLinksFollowed = 40;

// The directory part of a host path, up to and including its last '/'; empty
// for a bare name, which lies in the current directory.
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a host path finally names, each symbolic link on it read and
// followed (a relative one from the link's own directory), as open(2) would.
// A game that keeps its node file elsewhere and links it into place reads the
// link's target, so a replacement must land there and leave the link a link.
// The walk ends at the first name that is no link, or that does not exist: a
// dangling link names the file that an open through it would create.
std::string FollowLinks(std::string path, std::string_view systemPath) {
  for (int followed = 0; followed <= kMaxLinksFollowed; ++followed) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), to, sizeof to);
    if (n < 0) throw IoError(std::string(systemPath), "open", errno);
    if (static_cast<size_t>(n) == sizeof to) throw IoError(std::string(systemPath), "open", ENAMETOOLONG);
    std::string target(to, static_cast<size_t>(n));
    path = !target.empty() && target.front() == '/' ? target : DirectoryPart(path) + target;
  }
  throw IoError(std::string(systemPath), "open", ELOOP);
}

// Creates files private to their owner for as long as it lives. The new file
// gets the caller's real name before it gets the old file's mode, and anyone
// who opened it while it was readable could read on through that descriptor.
class PrivateNewFiles {
 public:
  PrivateNewFiles() : saved_(::umask(077)) {}
  ~PrivateNewFiles() { ::umask(saved_); }
  PrivateNewFiles(const PrivateNewFiles&) = delete;
  PrivateNewFiles& operator=(const PrivateNewFiles&) = delete;
  mode_t saved() const { return saved_; }

 private:
  mode_t saved_;
};

// Gives the open new file the owner, group and mode of `old`; false when the
// process may not give it that owner or group (only root changes an owner, and
// others give a file only groups they belong to). The owner goes first: a
// change of owner clears the set-user-ID and set-group-ID bits.
bool TakeOverOwnerAndMode(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return false;
  const uid_t owner = old.st_uid != now.st_uid ? old.st_uid : static_cast<uid_t>(-1);
  const gid_t group = old.st_gid != now.st_gid ? old.st_gid : static_cast<gid_t>(-1);
  if ((owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) && ::fchown(fd, owner, group) != 0) {
    return false;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Writes the whole content over the file's old blocks and cuts what is left of
// the old text behind it.
void RewriteInPlace(std::string_view systemPath, std::string_view content, Create create) {
  File file = OpenShared(systemPath, Access::kReadWrite, create);
  file.WriteAt(0, content.data(), content.size());
  file.Truncate(content.size());
  file.Sync();
  file.Close();
}

// A rename is kept through a power cut only once its directory is synced. The
// new content is in place by then whatever happens here, so a failed sync is
// reported and not undone. A directory the program may enter but not read
// cannot be opened to be synced; the rename then stands as the kernel keeps it.
void SyncRenamedName(const std::string& target, std::string_view systemPath) {
  std::string dir = DirectoryPart(target);
  if (dir.empty()) dir = ".";
  int err = 0;
  if (InjectedFault()) {
    err = EIO;
  } else {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::fsync(fd) != 0) {
      if (errno != EINVAL) err = errno;
    } else if (Tracing()) {
      TraceName("dirsync", dir);
    }
    ::close(fd);
  }
  if (err != 0) ReportAfterCommit(IoError(std::string(systemPath), "sync", err));
}

}  // namespace

void ReplaceFile(std::string_view systemPath, std::string_view content) {
  const std::string target = FollowLinks(ResolvePath(systemPath), systemPath);
  struct stat old;
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  const std::string temp = target + ".new";
  // A new file left by a run that died before its rename would keep its own
  // owner and mode through the truncating open.
  if (::unlink(temp.c_str()) == 0 && Tracing()) TraceName("unlink", temp);
  bool inPlace = false;
  try {
    File out;
    mode_t umaskWas = 0;
    {
      PrivateNewFiles privately;
      umaskWas = privately.saved();
      out = OpenShared(temp, Access::kReadWrite, Create::kTruncate);
    }
    // Owner, group and mode are settled while the file is still empty.
    if (replacing) {
      inPlace = !TakeOverOwnerAndMode(out.fd(), old);
    } else if (::fchmod(out.fd(), 0666 & ~umaskWas) != 0) {
      throw IoError(temp, "chmod", errno);
    }
    if (!inPlace) {
      out.WriteAt(0, content.data(), content.size());
      out.Sync();
    }
    out.Close();
  } catch (...) {
    // A half-written new file must not be left beside the old one.
    if (::unlink(temp.c_str()) == 0 && Tracing()) TraceName("unlink", temp);
    throw;
  }
  if (inPlace) {
    // A file that would change hands is rewritten where it is: it stays the
    // game's to read and write, under the access the sysop gave it.
    if (::unlink(temp.c_str()) == 0 && Tracing()) TraceName("unlink", temp);
    RewriteInPlace(systemPath, content, Create::kNo);
    return;
  }
  errno = 0;
  if (InjectedFault() || ::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno ? errno : EIO;
    if (::unlink(temp.c_str()) == 0 && Tracing()) TraceName("unlink", temp);
    throw IoError(std::string(systemPath), "rename", err);
  }
  if (Tracing()) TraceName("rename", temp, target);
  SyncRenamedName(target, systemPath);
}

void ReplaceOrRewriteFile(std::string_view systemPath, std::string_view content) {
  try {
    ReplaceFile(systemPath, content);
    return;
  } catch (const Ending&) {
    // Written over its old blocks, a file no longer than before needs no new
    // space; a failure part-way is the price of keeping it at all.
  }
  RewriteInPlace(systemPath, content, Create::kIfMissing);
}

bool SameFile(const File& file, std::string_view systemPath) {
  struct stat open, named;
  if (::fstat(file.fd(), &open) != 0) return false;
  if (::stat(ResolvePath(systemPath).c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// ---- ExclusiveLock ----
//
// The wait for a lock sleeps in the kernel (F_OFD_SETLKW), so that the lock
// passes to a waiter the moment its holder lets go, in the order the waiters
// came, instead of to whichever node happens to try next: waiters that sleep
// between tries are overtaken by those that just arrived, and some of them
// wait many times as long as the rest. A blocking fcntl has no time limit of
// its own, so a per-thread timer interrupts it at the deadline: the signal's
// handler does nothing and is installed without SA_RESTART, which makes the
// fcntl return EINTR. The timer fires once only; a waiter woken early would go
// to the back of the kernel's queue.
//
// An end signal interrupts the wait by itself. One that lands between the
// check for it and the call would go unnoticed until the deadline, so while a
// wait that stops on a hang-up is in progress, the end signal's handler makes
// the waiter's timer fire at once and every millisecond after, until the
// waiter has seen the signal and left.

namespace {

constexpr int kLockTimerSignal = SIGALRM;

// The timer of the wait that a hang-up must end, or null.
std::atomic<void*> g_hangUpWaitTimer{nullptr};

void OnLockTimer(int) {}

itimerspec TimerSpec(int64_t ms, int64_t everyMs) {
  itimerspec spec;
  std::memset(&spec, 0, sizeof spec);
  spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  spec.it_interval.tv_nsec = static_cast<long>(everyMs) * 1000000;
  return spec;
}

// Called from the end signal's handler: only async-signal-safe calls.
void CutShortALockWait() {
  void* timer = g_hangUpWaitTimer.load();
  if (timer == nullptr) return;
  const itimerspec now = TimerSpec(1, 1);
  ::timer_settime(static_cast<timer_t>(timer), 0, &now, nullptr);
}

// A timer that sends kLockTimerSignal to the calling thread alone, so that
// it interrupts this thread's wait and no other; deleted with the guard.
class WaitTimer {
 public:
  explicit WaitTimer(OnHangUp onHangUp) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnLockTimer;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kLockTimerSignal, &sa, nullptr);
    // A thread that blocks the signal would never be woken by its timer.
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, kLockTimerSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &timerSignal, &savedMask_);
    sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = kLockTimerSignal;
    ev._sigev_un._tid = ::gettid();
    made_ = ::timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
    if (made_ && onHangUp == OnHangUp::kStopWaiting) {
      g_hangUpWaitTimer.store(timer_);
      cutShort_ = true;
    }
  }
  ~WaitTimer() {
    if (cutShort_) {
      void* mine = timer_;
      g_hangUpWaitTimer.compare_exchange_strong(mine, nullptr);
    }
    if (made_) ::timer_delete(timer_);
    ::pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  WaitTimer(const WaitTimer&) = delete;
  WaitTimer& operator=(const WaitTimer&) = delete;

  // False when no timer could be made: the caller then waits without blocking.
  bool ok() const { return made_; }

  // Fires once, in `ms` (at least 1); 0 stops it.
  void Arm(int64_t ms) {
    const itimerspec spec = TimerSpec(ms, 0);
    ::timer_settime(timer_, 0, &spec, nullptr);
  }

 private:
  timer_t timer_{};
  sigset_t savedMask_{};
  bool made_ = false;
  bool cutShort_ = false;
};

}  // namespace

namespace {

// Where a lock's bytes lie. The lock proper covers every byte a file can
// hold; the queue in front of it lives beyond them, where no file reaches:
// its gate, then one place per waiter, numbered in the order they came.
constexpr off_t kQueueGate = off_t{1} << 61;
constexpr off_t kFirstPlace = kQueueGate + 1;
// More places than a queue that never empties could number in years of
// trades; a lock covering the last one is none of the queue's.
constexpr off_t kPlaceCount = off_t{1} << 40;
// How long a waiter waits for the one ahead of it in the queue before it
// waits for the lock itself: a waiter that is stopped (or has hung) holds
// the queue up this long, once, and never the lock.
constexpr int64_t kPatienceMs = 1000;

struct flock Range(short type, off_t start, off_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}

void Unlock(File& file, bool ofd, off_t start, off_t len) {
  struct flock fl = Range(F_UNLCK, start, len);
  ::fcntl(file.fd(), ofd ? F_OFD_SETLK : F_SETLK, &fl);
}

enum class Wait { kGranted, kRanOut, kNoOfdLocks };

// One exclusive lock of the bytes in `fl`, waited for in the kernel until
// `deadline` (one try when it has passed, or when no timer bounds a wait).
Wait WaitForRange(File& file, bool ofd, struct flock fl, int64_t deadline, OnHangUp onHangUp, WaitTimer& timer) {
  for (;;) {
    if (onHangUp == OnHangUp::kStopWaiting && EndSignalPending()) {
      throw Ending(EndReason::kCarrierLost);
    }
    const int64_t left = deadline - MonotonicMs();
    const bool block = left > 0 && timer.ok();
    if (block) timer.Arm(left);
    const int cmd = ofd ? (block ? F_OFD_SETLKW : F_OFD_SETLK) : (block ? F_SETLKW : F_SETLK);
    const int r = ::fcntl(file.fd(), cmd, &fl);
    const int err = errno;
    if (block) timer.Arm(0);
    if (r == 0) return Wait::kGranted;
    if (ofd && err == EINVAL) return Wait::kNoOfdLocks;
    // EDEADLK: classic locks found this process in a cycle of waiters (it
    // holds a lock another of them waits for); a short pause lets the cycle
    // break before the next try. OFD locks make no such check.
    if (err != EINTR && err != EAGAIN && err != EACCES && err != EDEADLK) {
      throw IoError(file.name(), "lock", err);
    }
    if (onHangUp == OnHangUp::kStopWaiting && EndSignalPending()) {
      throw Ending(EndReason::kCarrierLost);
    }
    if (MonotonicMs() >= deadline) return Wait::kRanOut;
    if (!block || err == EDEADLK) SleepMs(5);
  }
}

// True when another open file holds a lock on some byte from `start` on.
bool HeldFrom(File& file, off_t start) {
  struct flock fl = Range(F_WRLCK, start, 0);
  if (::fcntl(file.fd(), F_OFD_GETLK, &fl) != 0) throw IoError(file.name(), "lock", errno);
  return fl.l_type != F_UNLCK;
}

constexpr int64_t kNoPlace = -1;

// The number of the last place taken in the queue (kNoPlace when it is
// empty), asked of the kernel while the gate is held, so that no place is
// taken meanwhile: the highest held, found by doubling and halving.
int64_t LastPlaceTaken(File& file) {
  if (!HeldFrom(file, kFirstPlace)) return kNoPlace;
  int64_t above = 1;  // the first place number known to be above every place taken
  while (HeldFrom(file, kFirstPlace + above)) {
    if (above >= kPlaceCount) return kPlaceCount;
    above *= 2;
  }
  int64_t taken = above / 2;  // a place from which on some place is held
  while (above - taken > 1) {
    const int64_t mid = taken + (above - taken) / 2;
    if (HeldFrom(file, kFirstPlace + mid)) {
      taken = mid;
    } else {
      above = mid;
    }
  }
  return taken;
}

// True when the wait was granted. A wait that ran out fails as an I/O error;
// a kernel without OFD locks turns `ofd` off, for classic locks to stand in.
bool Granted(Wait wait, const File& file, int waitMs, bool& ofd) {
  switch (wait) {
    case Wait::kGranted: return true;
    case Wait::kNoOfdLocks: ofd = false; return false;
    case Wait::kRanOut: break;
  }
  throw IoError(file.name(),
                "lock: another program held the file locked for " + std::to_string(waitMs / 1000) + " seconds");
}

// Takes the next place in the file's queue, under its gate: this waiter's
// number goes to `place`, and the number of the one ahead of it (kNoPlace
// when the queue was empty) is returned. No place is taken where OFD locks
// are missing, or where a lock of some other program covers the places.
int64_t JoinTheQueue(File& file, bool& ofd, int64_t& place, int64_t deadline, int waitMs, OnHangUp onHangUp,
                     WaitTimer& timer) {
  if (!Granted(WaitForRange(file, true, Range(F_WRLCK, kQueueGate, 1), deadline, onHangUp, timer), file, waitMs,
               ofd)) {
    return kNoPlace;
  }
  int64_t ahead = kNoPlace;
  try {
    ahead = LastPlaceTaken(file);
    struct flock mine = Range(F_WRLCK, kFirstPlace + ahead + 1, 1);
    if (ahead < kPlaceCount && ::fcntl(file.fd(), F_OFD_SETLK, &mine) == 0) place = ahead + 1;
  } catch (...) {
    Unlock(file, true, kQueueGate, 1);
    throw;
  }
  Unlock(file, true, kQueueGate, 1);
  return place == kNoPlace ? kNoPlace : ahead;
}

}  // namespace

ExclusiveLock::ExclusiveLock(File& file, int waitMs, OnHangUp onHangUp) : file_(file) {
  const int64_t deadline = MonotonicMs() + waitMs;
  WaitTimer timer(onHangUp);
  // A wait that blocks queues first; one try (or a wait without a timer to
  // bound it) takes its chance at the lock alone.
  const int64_t ahead =
      waitMs > 0 && timer.ok() ? JoinTheQueue(file_, ofd_, place_, deadline, waitMs, onHangUp, timer) : kNoPlace;
  try {
    // The one ahead gives up its place just after the lock: its release
    // wakes this waiter alone, which then finds the lock free, so nobody
    // arriving later takes it first.
    if (ahead != kNoPlace) {
      const int64_t patience = std::min(deadline, MonotonicMs() + kPatienceMs);
      if (WaitForRange(file_, true, Range(F_WRLCK, kFirstPlace + ahead, 1), patience, onHangUp, timer) ==
          Wait::kGranted) {
        Unlock(file_, true, kFirstPlace + ahead, 1);
      }
    }
    // Classic locks cover the whole file, as before.
    while (!Granted(WaitForRange(file_, ofd_, Range(F_WRLCK, 0, ofd_ ? kQueueGate : 0), deadline, onHangUp, timer),
                    file_, waitMs, ofd_)) {
    }
  } catch (...) {
    if (place_ != kNoPlace) Unlock(file_, true, kFirstPlace + place_, 1);
    throw;
  }
}

ExclusiveLock::~ExclusiveLock() {
  if (!file_.is_open()) return;  // closing the file released the lock already
  Unlock(file_, ofd_, 0, ofd_ ? kQueueGate : 0);
  if (place_ != kNoPlace) Unlock(file_, true, kFirstPlace + place_, 1);
}

bool TryExclusiveLock(File& file) {
  struct flock fl = Range(F_WRLCK, 0, 0);
  for (bool ofd = true;;) {
    if (::fcntl(file.fd(), ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (ofd && errno == EINVAL) {
      ofd = false;
      continue;
    }
    if (errno == EAGAIN || errno == EACCES) return false;
    throw IoError(file.name(), "lock", errno);
  }
}

uint64_t LinkCount(const File& file) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) throw IoError(file.name(), "stat", errno);
  return st.st_nlink;
}

EntryKind KindOfEntry(std::string_view systemPath) {
  struct stat st;
  if (::lstat(HostPath(systemPath).c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISREG(st.st_mode)) return EntryKind::kRegular;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  if (S_ISFIFO(st.st_mode)) return EntryKind::kFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return EntryKind::kDevice;
  if (S_ISSOCK(st.st_mode)) return EntryKind::kSocket;
  return EntryKind::kOther;
}

const char* EntryKindWords(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing: return "missing";
    case EntryKind::kRegular: return "a regular file";
    case EntryKind::kLink: return "a symbolic link";
    case EntryKind::kDirectory: return "a directory";
    case EntryKind::kFifo: return "a FIFO";
    case EntryKind::kDevice: return "a device";
    case EntryKind::kSocket: return "a socket";
    case EntryKind::kOther: return "no regular file";
  }
  return "no regular file";
}

// ---- ByteMark ----

ByteMark::Outcome ByteMark::TryTake(std::string_view systemPath, uint64_t offset) {
  File file = OpenShared(systemPath, Access::kReadWrite);
  struct flock fl = Range(F_WRLCK, static_cast<off_t>(offset), 1);
  int r;
  do {
    r = ::fcntl(file.fd(), F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    file_ = std::move(file);
    return Outcome::kTaken;
  }
  const int err = errno;
  file.Close();
  if (err == EAGAIN || err == EACCES) return Outcome::kHeldElsewhere;
  // A classic record lock cannot stand in: the first close of any other
  // descriptor of the file would drop it in the middle of the visit.
  if (err == EINVAL) return Outcome::kUnsupported;
  throw IoError(std::string(systemPath), "lock", err);
}

// ---- faults and the trace ----

namespace {
void InitTraceFromEnvironment() {
  const char* path = std::getenv("BARTERHOLD_TRACE");
  if (path == nullptr || *path == '\0' || Tracing()) return;
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  g_traceFd = MoveAboveStdio(fd);
  if (g_traceFd < 0) {
    const std::string line = std::string("BARTERHOLD_TRACE: ") + path + ": " + std::strerror(errno) + "\n";
    WriteAll(2, line.data(), line.size());
  }
}
}  // namespace

void InitFaultsFromEnvironment() {
  InitTraceFromEnvironment();
  const char* setting = std::getenv("BARTERHOLD_FAULT");
  if (setting == nullptr || *setting == '\0') return;
  char* end = nullptr;
  unsigned long long k = std::strtoull(setting, &end, 10);
  g_failAt = k;
  g_faultMode = *end == '+' ? FaultMode::kFromThenOn
                : *end == '!' ? FaultMode::kCrash
                : *end == '~' ? FaultMode::kStop
                              : FaultMode::kOnce;
}

void TraceMark(std::string_view text) {
  if (Tracing()) AppendToTrace("mark " + std::string(text) + "\n");
}

uint64_t FileOperationCount() { return g_operations; }

// ---- clock ----

int64_t MonotonicMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string LocalDateTime() {
  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  const size_t n = ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

void SleepMs(int64_t ms) {
  if (ms <= 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- signals ----

namespace {
volatile sig_atomic_t g_endSignal = 0;
int g_wakePipe[2] = {-1, -1};

void OnEndSignal(int sig) {
  int saved = errno;
  g_endSignal = sig;
  CutShortALockWait();
  if (g_wakePipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t ignored = ::write(g_wakePipe[1], &b, 1);
  }
  errno = saved;
}
}  // namespace

void InstallEndSignals() {
  if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakePipe[0] = MoveAboveStdio(g_wakePipe[0]);
    g_wakePipe[1] = MoveAboveStdio(g_wakePipe[1]);
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

bool EndSignalPending() { return g_endSignal != 0; }
int EndSignalNumber() { return g_endSignal; }
int EndSignalWakeFd() { return g_wakePipe[0]; }

int OpenClockPipe(std::string_view path) {
  const std::string host = HostPath(path);
  int fd;
  do {
    fd = ::open(host.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return MoveAboveStdio(fd);
}

// ---- terminal ----

// ---- The sysop's console ----

namespace {
bool g_consoleIsSystemLog = false;

bool SameDevice(int a, int b) {
  struct stat x, y;
  if (::fstat(a, &x) != 0 || ::fstat(b, &y) != 0) return false;
  // A terminal is one device however it was opened (a pty opened again by its
  // name, /dev/pts/N through a link): its device number tells it.
  if (S_ISCHR(x.st_mode) && S_ISCHR(y.st_mode)) return x.st_rdev == y.st_rdev;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
}  // namespace

bool StandardErrorIsTheLine() { return SameDevice(2, 0) || SameDevice(2, 1); }

void MoveConsoleToSystemLog(const char* ident) {
  // No LOG_CONS: with no log daemon, glibc would write to /dev/console, which
  // is nobody's to write to here.
  ::openlog(ident, LOG_PID, LOG_USER);
  g_consoleIsSystemLog = true;
}

bool ConsoleIsSystemLog() { return g_consoleIsSystemLog; }

void ConsoleLine(std::string_view line) {
  if (g_consoleIsSystemLog) {
    SystemLogLine(line);
    return;
  }
  std::string text(line);
  text.push_back('\n');
  WriteAll(2, text.data(), text.size());
}

void SystemLogLine(std::string_view line) {
  std::string text(line);
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  ::syslog(LOG_NOTICE, "%s", text.c_str());
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

RawMode::RawMode(int fd) : fd_(fd) {
  termios t;
  if (!IsTerminal(fd) || ::tcgetattr(fd, &t) != 0) return;
  saved_.resize(sizeof t);
  std::memcpy(saved_.data(), &t, sizeof t);
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_cflag |= CS8;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  active_ = ::tcsetattr(fd, TCSAFLUSH, &t) == 0;
}

RawMode::~RawMode() { Restore(); }

void RawMode::Restore() {
  if (!active_) return;
  termios t;
  std::memcpy(&t, saved_.data(), sizeof t);
  ::tcsetattr(fd_, TCSAFLUSH, &t);
  active_ = false;
}

WaitResult WaitReadable(int fd, int64_t timeoutMs, int wakeFd) {
  const int64_t deadline = timeoutMs < 0 ? -1 : MonotonicMs() + timeoutMs;
  for (;;) {
    if (EndSignalPending()) return WaitResult::kSignal;
    // A negative descriptor is skipped by poll.
    pollfd fds[3] = {{fd, POLLIN, 0}, {EndSignalWakeFd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int count = 3;
    int wait = -1;
    if (deadline >= 0) {
      int64_t left = std::max<int64_t>(0, deadline - MonotonicMs());
      wait = static_cast<int>(std::min<int64_t>(left, 1 << 30));
    }
    int r = ::poll(fds, count, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kReady;  // let the read report the error
    }
    if (EndSignalPending()) return WaitResult::kSignal;
    if (r > 0 && fds[0].revents != 0) return WaitResult::kReady;
    if (r > 0 && fds[2].revents != 0) return WaitResult::kTimeout;
    if (deadline >= 0 && MonotonicMs() >= deadline) return WaitResult::kTimeout;
  }
}

long ReadSome(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR && !EndSignalPending()) continue;
    return -1;
  }
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, p + done, n - done);
    if (w < 0) {
      // A caller who stops reading would otherwise keep the program in write(2)
      // through every hang-up or termination signal the host sends.
      if (errno == EINTR && !EndSignalPending()) continue;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace bh::os
