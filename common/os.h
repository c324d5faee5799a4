// The thin platform layer: every POSIX call of both programs goes through here
// (files, names, locks, the clock, signals, the terminal). The rest of the code
// speaks in the system's own terms and never calls open(2) or termios itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {
class Ending;
}  // namespace bh

namespace bh::os {

// ---- Paths -----------------------------------------------------------------

// A path text as the system stores it ("C:\LORD\PLAYER.DAT", "/srv/lord/INFO.1")
// turned into the path handed to the kernel: every '\' reads as '/'.
std::string HostPath(std::string_view systemPath);

// The host path to use for a system path. DOS matches names without regard to
// ASCII case, so the last component is looked up that way: the exact spelling
// when it exists, else the one directory entry that equals it ignoring case
// (the first in sorted order when several do). When nothing matches, the path
// keeps the system's spelling, which is what a new file is created as.
std::string ResolvePath(std::string_view systemPath);

// True for a regular file, or a link to one, under ResolvePath.
bool FileExists(std::string_view systemPath);

// True when the directory text ('\' read as '/') names a directory.
bool DirectoryExists(std::string_view systemDir);

// Whether the files of a directory can be reached, for a check to name what
// stops them: kMissing (ENOENT), kNotDirectory, kUnreachable (the name itself
// cannot be looked up: a parent that cannot be searched, a link loop),
// kUnsearchable (a directory without search permission for this process).
// `err` holds the system's reason for the last two.
struct DirectoryState {
  enum Kind { kSearchable, kMissing, kNotDirectory, kUnreachable, kUnsearchable } kind = kSearchable;
  int err = 0;
};
DirectoryState ProbeDirectory(std::string_view systemDir);

// Every name in a directory (but "." and ".."), sorted, whatever its type, or
// the system's reason in *err (0 on success) when it cannot be read.
std::vector<std::string> EntryNamesIn(std::string_view systemDir, int* err);

// The names of the regular files in a directory, sorted; none when it cannot
// be read. Opens no file, so it cannot disturb a node at work.
std::vector<std::string> FileNamesIn(std::string_view systemDir);

// The directory of the program file as the host started it, ending in '/':
// the directory part of argv[0] when it holds a '/' (made absolute against the
// current directory), otherwise that of /proc/self/exe. A copy or a link of
// the program in another directory therefore finds its files there.
std::string ProgramDirectory(const char* argv0);

// The working directory, absolute and ending in '/'; empty when it cannot be
// named (removed under the process).
std::string CurrentDirectory();

// A directory text as the kernel resolves it (links followed, "." and ".."
// gone), ending in '/'; empty when it names no directory that can be reached.
// Two texts name the same directory when these are equal.
std::string CanonicalDirectory(std::string_view systemDir);

// ---- Owners and permissions -------------------------------------------------

// A name's owner, group and permission bits, links followed, for telling the
// sysop which user may do what with it. `err` is the system's reason when it
// cannot be looked at (0 otherwise; ENOENT for a name that is not there).
struct FileStatus {
  int err = 0;
  bool directory = false;
  bool regular = false;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // the permission bits, 07777
};
FileStatus StatusOf(std::string_view systemPath);

// A user of the system as the kernel judges permissions for him: his user id,
// his primary group and every supplementary group he is given at login.
struct UserIdentity {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;  // the primary group included
};
std::optional<UserIdentity> UserNamed(std::string_view name);
std::optional<UserIdentity> UserWithId(uint32_t uid);
// Whether this process could write `systemPath` (under ResolvePath), or
// create it when it is missing: 0, or the system's reason (EACCES, EROFS...).
// Asks the kernel, which knows root, ACLs and read-only mounts; opens nothing.
int WriteAccessError(std::string_view systemPath);

// The user this process runs as.
UserIdentity CurrentUser();
// The names of a user and a group id, or the number when the system has none.
std::string UserName(uint32_t uid);
std::string GroupName(uint32_t gid);

// ---- Files -----------------------------------------------------------------

enum class Access { kReadOnly, kReadWrite };
enum class Create { kNo, kIfMissing, kTruncate, kNew };

// An open data file. Every call retries on EINTR; the descriptor is close-on-exec
// and never below 3, because descriptors 0 to 2 are the caller's line.
// Failures throw bh::Ending (kIoError) naming the file and the system error.
//
// Every data file of the system is a regular file. The open itself is made
// with O_NONBLOCK and O_NOCTTY, and only then is the type taken, from the open
// descriptor: a name tested before its open can be swapped for a FIFO in
// between, and a blocking open of a FIFO waits for a writer forever. A name
// that is no regular file fails to open: a directory with EISDIR, anything
// else (a FIFO, a device, a socket) with one of the kNot... codes below, which
// ErrorText names.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // One attempt to open. Returns an unopened File (and sets *err) on failure.
  // Create::kNew makes a new regular file under exactly that name, never
  // through a link and never over anything already there (EEXIST).
  static File TryOpen(std::string_view systemPath, Access access, Create create, int* err);
  // One attempt to open an existing file under exactly that name, never
  // through a link (ELOOP for one): for files in a directory that others may
  // write, whose names prove nothing.
  static File TryOpenNoFollow(std::string_view systemPath, Access access, int* err);

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

  // Reads up to n bytes at offset; returns how many were read (fewer at the end).
  size_t ReadAt(uint64_t offset, void* buf, size_t n);
  void WriteAt(uint64_t offset, const void* data, size_t n);
  uint64_t Size();
  void Truncate(uint64_t size);
  void Sync();
  // Closing reports a failed close (a delayed write error) like any other failure.
  void Close();
  // Closes a file whose write has completed and counts as done: a failed close
  // no longer undoes anything, so it is reported on standard error and kept
  // (ReportsAfterCommit) instead of ending the operation.
  void CloseAfterCommit();

  int fd() const { return fd_; }
  // True when the open that made this File created the file: its name is not
  // yet sure to survive a power cut until its directory has been synced.
  bool created() const { return created_; }

 private:
  friend void MakeDurable(File& file);
  static File Open(std::string_view systemPath, Access access, Create create, bool follow, int* err);
  // Takes the descriptor an open returned (or its failure) into `file`.
  static File Adopt(File file, int fd, int flags, bool existed, bool created, int* err);
  int fd_ = -1;
  std::string name_;
  bool created_ = false;
};

// The barrier of a write whose order matters: the file's data on the disk
// (fdatasync) before the caller goes on, and when the open created the file,
// its name too (an fsync of its directory). A power cut keeps anything
// written before a barrier; anything after it may be kept or lost, each
// update on its own. Each sync is one file operation of the fault seam.
void MakeDurable(File& file);

// An fsync of the directory that holds `systemPath`, so that a create, a
// rename or an unlink of that name survives a power cut. One file operation.
void SyncDirectoryOf(std::string_view systemPath);

// A file that root has just created for the nodes (BHINST mending a trade
// as root makes a seller's mail file) gets the owner and group of its
// directory, so that the nodes' user can write it. Nothing for anyone else.
void GiveToTheDirectorysOwner(std::string_view systemPath);

// Removes a file (a missing one is no failure) and makes the removal durable.
// Two file operations: the unlink and the directory's sync.
void RemoveFileDurably(std::string_view systemPath);

// Error codes of an open that found no regular file (negative, so that no
// errno value is taken), and the text of any error code, errno or these.
inline constexpr int kNotRegularFifo = -1, kNotRegularCharDevice = -2, kNotRegularBlockDevice = -3,
                     kNotRegularSocket = -4, kNotRegularOther = -5;
std::string ErrorText(int err);

// The retry rule: an open is attempted up to 1000 times in a row, without pause,
// until one succeeds; the last failure ends the run as an I/O error.
File OpenShared(std::string_view systemPath, Access access, Create create = Create::kNo);

// Writes a whole file under a new name in the same directory and renames it over
// `systemPath` (keeping the name found on disk), so the old content or the new is
// there, never half of either. The file replaced stays the file it was:
// - a symbolic link (or a chain of them) is followed and its final target
//   replaced, the new file made in the target's directory; the link stays a
//   link. A dangling link gets its target created, as an open through it would.
// - the new file takes the old one's mode, owner and group. Where the process
//   may not give it that owner or group, the file is rewritten in place instead
//   (written over its old blocks and cut to length), which keeps them.
// - the new file is synced before the rename and its directory after it, so a
//   power cut leaves the old content or the new. A failed directory sync comes
//   after the new content is in place: it is reported (ReportsAfterCommit),
//   not thrown. It counts as one sync in the fault seam.
// A new file (nothing there before) gets the mode the umask gives.
void ReplaceFile(std::string_view systemPath, std::string_view content);

// ReplaceFile, falling back to rewriting the file in place when the new file
// cannot be made or renamed (a full disk, a directory that takes no new file):
// a small file that must not be lost (the node file, the configuration) is then
// written over its old blocks. Throws the in-place failure when that fails too.
void ReplaceOrRewriteFile(std::string_view systemPath, std::string_view content);

// The reports CloseAfterCommit made during this run, in order.
const std::vector<std::string>& ReportsAfterCommit();
// A failure after an operation's commit, which undoes nothing: reported on
// standard error and kept with the others.
void ReportAfterCommit(const Ending& failure);

// True while `systemPath` (under ResolvePath) still names the file open in `file`.
// A lock waiter needs it: once the holder has renamed a new file over the name,
// the waiter's lock guards an old file that nobody reads any more.
bool SameFile(const File& file, std::string_view systemPath);

// ---- Locks -----------------------------------------------------------------

// An exclusive advisory lock on a whole open file, for one read-then-write
// sequence. Open-file-description locks belong to the open file, not the process,
// so closing some other descriptor of the same file (as a second open for a
// listing does) cannot drop them the way it drops classic POSIX record locks;
// where the kernel lacks them, classic fcntl locks stand in. A waiter sleeps in
// the kernel; the wait is bounded (waitMs; 0 makes one try): when it runs out,
// the operation fails like any I/O error.
// Waiters are served in the order they came. The kernel wakes every waiter
// when a lock is released and lets whoever runs first take it, and a newcomer
// that finds it free for that moment takes it before them all; so each waiter
// first takes a numbered place in a queue kept in locks beyond the end of any
// file (nothing is added to the file), and waits for the one ahead of it to
// give up its place, which it does just after the lock. A program that locks
// the whole file (or an older release of this one) still shuts the lock out
// and is shut out by it; it merely does not queue.
// A hang-up (an end signal) that arrives during the wait ends it at once as a
// lost carrier: nothing has been written under a lock not yet held, so giving
// up is safe, and the caller's line must not stay open for the rest of the
// wait. A save in the exit chain runs after the hang-up and must keep waiting.
enum class OnHangUp { kStopWaiting, kKeepWaiting };

class ExclusiveLock {
 public:
  explicit ExclusiveLock(File& file, int waitMs = kDefaultWaitMs,
                         OnHangUp onHangUp = OnHangUp::kStopWaiting);
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  static constexpr int kDefaultWaitMs = 10000;

 private:
  File& file_;
  bool ofd_ = true;
  int64_t place_ = -1;  // this waiter's number in the queue, or -1 for none
};

// One attempt at an exclusive lock on a whole file opened read-write, without
// waiting: true when this open file holds it now, false when another holds it.
// The lock is the open file's until it is closed, whatever happens to the
// process: the kernel drops it when the process ends, however it ends, so a
// lock that can be had says that no process holds the file any more.
bool TryExclusiveLock(File& file);

// How many names the open file has in the file system (its hard links).
uint64_t LinkCount(const File& file);

// What a name in a directory is, looked at without following a link.
enum class EntryKind { kMissing, kRegular, kLink, kDirectory, kFifo, kDevice, kSocket, kOther };
EntryKind KindOfEntry(std::string_view systemPath);
// "a symbolic link", "a directory", "a FIFO", ...
const char* EntryKindWords(EntryKind kind);

// A mark that one process holds inside a file for as long as it lives: a
// write lock on the single byte at `offset`, taken once and never waited for.
// It is an open-file-description lock on a descriptor kept open for it, so
// the kernel drops it when the process ends, however it ends (kill -9 and a
// stopped process's end included), and the program's other opens and closes
// of the same file leave it alone; a classic POSIX record lock would vanish
// at the first close of any descriptor of that file. A lock adds nothing to
// the file, even far beyond its end, and leaves no file behind. Holding it
// costs nothing: no timer, no descriptor polled.
class ByteMark {
 public:
  enum class Outcome {
    kTaken,          // this object holds the mark now
    kHeldElsewhere,  // another open of the file holds it (another process, or another ByteMark)
    kUnsupported,    // the kernel has no open-file-description locks: no mark is held
  };

  // Opens the file read-write (a write lock needs it) and tries once. A
  // failed open or an unexpected lock error throws bh::Ending (kIoError).
  Outcome TryTake(std::string_view systemPath, uint64_t offset);
  bool held() const { return file_.is_open(); }

 private:
  File file_;
};

// The whole of one directory for one process at a time: a lock the kernel
// holds on the open directory (flock) for as long as this object lives, and
// drops however the process ends. It adds nothing to the directory and takes
// no lock on any file in it, so the nodes' locks on their files are untouched.
class DirectoryClaim {
 public:
  // Claims the directory without waiting. held() tells whether it was had;
  // err() is the system's reason when it was not (EWOULDBLOCK: another holds it).
  explicit DirectoryClaim(std::string_view systemDir);
  ~DirectoryClaim();
  DirectoryClaim(const DirectoryClaim&) = delete;
  DirectoryClaim& operator=(const DirectoryClaim&) = delete;
  bool held() const { return held_; }
  int err() const { return err_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  int err_ = 0;
};

// ---- Fault injection (tests only) -------------------------------------------

// Tests make the k-th file operation of a run fail (open, read, write, size,
// truncate, sync, close, rename, unlink, each sync of a file or a directory
// count as one) with EIO, once or from then on,
// or end the process there as kill -9 would (SIGKILL, before the operation has
// any effect). Switched on by the environment variable BARTERHOLD_FAULT: "k"
// fails the k-th operation once, "k+" it and every later one, "k!" kills the
// process at the k-th, "k~" stops it there (SIGSTOP) until it is continued;
// off otherwise, and then it costs one comparison per operation.
//
// The same call starts the trace when the environment variable
// BARTERHOLD_TRACE names a file: every file operation that changes the disk
// and succeeds is then appended to that file as one record, made where the
// system call is issued, with the host path of its file (absolute, links
// resolved): "create P", "write OFFSET COUNT P" followed by the COUNT bytes
// written, "truncate SIZE P", "rename P P", "unlink P", "fsync P",
// "fdatasync P", "dirsync P", each P written as its length, ':' and its bytes.
// Output to the caller's line and the console is no file operation. A test
// that models a power cut rebuilds every state the disk may be left in from
// these records. Off, it costs one comparison per operation.
void InitFaultsFromEnvironment();
uint64_t FileOperationCount();

// A line "mark TEXT" in the trace between the records of the operations
// before and after it, so that the trace shows which operations belong
// together (the writes of one trade). Nothing when no trace is kept.
void TraceMark(std::string_view text);

// ---- Clock -----------------------------------------------------------------

int64_t MonotonicMs();
// The wall clock's local date and time, "YYYY-MM-DD HH:MM:SS", for logs.
std::string LocalDateTime();
void SleepMs(int64_t ms);

// ---- Signals ---------------------------------------------------------------

// SIGHUP, SIGTERM and SIGINT end a session like a lost carrier: the handler only
// notes the signal and wakes any poll through a self-pipe. SIGPIPE is ignored so
// that a write to a closed line fails with EPIPE instead of killing the program.
void InstallEndSignals();
bool EndSignalPending();
int EndSignalNumber();
int EndSignalWakeFd();

// ---- The sysop's console ---------------------------------------------------

// Lines meant for the sysop go to standard error, unless standard error is the
// caller's line: then the program moves them to the system log, where a
// program without a console of its own says what it has to say.
// True when standard error is the same device as standard input or standard
// output: the same terminal (st_rdev of a character device) or the same file,
// pipe or socket (st_dev and st_ino).
bool StandardErrorIsTheLine();
// From now on ConsoleLine goes to the system log (syslog, facility user,
// under `ident` with the process id) and no longer to standard error.
void MoveConsoleToSystemLog(const char* ident);
bool ConsoleIsSystemLog();
// One line for the sysop (no line end), where the console is.
void ConsoleLine(std::string_view line);
// One line in the system log, control bytes shown as '?'; nothing when no
// log daemon listens (never a console, never standard error).
void SystemLogLine(std::string_view line);

// ---- The caller's line and the console --------------------------------------

bool IsTerminal(int fd);
bool IsSocket(int fd);

// Raw mode for a terminal on `fd` (no echo, no line buffering, no signals from
// keys); restored by Restore or the destructor, and by the end-signal path.
class RawMode {
 public:
  explicit RawMode(int fd);
  ~RawMode();
  void Restore();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  bool active_ = false;
  std::vector<uint8_t> saved_;  // struct termios, kept opaque here
};

enum class WaitResult { kReady, kTimeout, kSignal };
// Sleeps in poll until `fd` is readable, an end signal arrives, or timeoutMs passes
// (negative: no limit). A readable `wakeFd` (when not negative) ends the wait
// as a time-out does.
WaitResult WaitReadable(int fd, int64_t timeoutMs, int wakeFd = -1);

// Opens a named pipe that a test moves the session's clock through, for
// reading without blocking; kept open for writing as well, so that it never
// reads as ended. -1 when it cannot be opened.
int OpenClockPipe(std::string_view path);

// One read of at most n bytes; returns 0 at end of input, -1 on error.
long ReadSome(int fd, void* buf, size_t n);
// Writes everything; false on any failure (EPIPE included), and when an end
// signal interrupts a write that cannot go on.
bool WriteAll(int fd, const void* data, size_t n);

}  // namespace bh::os
