// A preload library for bench_crowd: it times each exclusive lock a program
// takes with fcntl, how long it waited (from its first try to the grant, its
// place in the queue in front of the lock included) and how long it held it
// (from the grant to the release: an unlock, or the close of the descriptor),
// and appends one line "HELD_US WAITED_US PATH ASKED_AT_US"
// per lock to the file that BH_LOCK_TIMES names (the last on the monotonic
// clock, so that the order of several programs' requests can be told).
// The program itself is not changed; only a timing run loads this.
//
//   BH_LOCK_TIMES=/tmp/holds LD_PRELOAD=build/liblock_hold_shim.so build/BARTER ...
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFd = 1024;

struct Hold {
  bool held = false;
  int64_t sinceUs = 0;
  int64_t waitingSinceUs = 0;  // 0: no try made since the last grant
  int64_t waitedUs = 0;
  char path[256] = {};
};
Hold g_holds[kMaxFd];

int64_t NowUs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

using FcntlFn = int (*)(int, int, ...);
using CloseFn = int (*)(int);

FcntlFn RealFcntl(const char* name) {
  return reinterpret_cast<FcntlFn>(::dlsym(RTLD_NEXT, name));
}

void Report(int fd) {
  Hold& h = g_holds[fd];
  h.waitingSinceUs = 0;  // a descriptor closed (or unlocked) while waiting gave up
  if (!h.held) return;
  const int64_t us = NowUs() - h.sinceUs;
  h.held = false;
  const char* out = std::getenv("BH_LOCK_TIMES");
  if (out == nullptr) return;
  char line[320];
  const int n = std::snprintf(line, sizeof line, "%lld %lld %s %lld\n", static_cast<long long>(us),
                              static_cast<long long>(h.waitedUs), h.path,
                              static_cast<long long>(h.sinceUs - h.waitedUs));
  const int file = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(file, line, static_cast<size_t>(n));
  reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"))(file);
}

bool IsLockCommand(int cmd) {
  return cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_SETLK || cmd == F_SETLKW;
}

int Intercept(FcntlFn real, int fd, int cmd, void* arg) {
  if (!IsLockCommand(cmd) || fd < 0 || fd >= kMaxFd) return real(fd, cmd, arg);
  const auto* fl = static_cast<const struct flock*>(arg);
  // The lock proper starts at byte 0; a lock further on is a place in the
  // queue in front of it (or a mark), part of the wait, never a hold.
  const bool proper = fl->l_start == 0;
  if (fl->l_type == F_UNLCK) {
    if (proper) Report(fd);
    return real(fd, cmd, arg);
  }
  Hold& h = g_holds[fd];
  if (fl->l_type != F_WRLCK) return real(fd, cmd, arg);
  if (h.waitingSinceUs == 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, h.path, sizeof h.path - 1);
    h.path[n > 0 ? n : 0] = '\0';
    h.waitingSinceUs = NowUs();
  }
  const int r = real(fd, cmd, arg);
  if (r == 0 && proper) {
    h.held = true;
    h.sinceUs = NowUs();
    h.waitedUs = h.sinceUs - h.waitingSinceUs;
    h.waitingSinceUs = 0;
  }
  return r;
}

}  // namespace

extern "C" {

int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const FcntlFn real = RealFcntl("fcntl");
  return Intercept(real, fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  static const FcntlFn real = RealFcntl("fcntl64");
  return Intercept(real, fd, cmd, arg);
}

int close(int fd) {
  static auto real = reinterpret_cast<CloseFn>(::dlsym(RTLD_NEXT, "close"));
  if (fd >= 0 && fd < kMaxFd) Report(fd);
  return real(fd);
}

}  // extern "C"
