#include "tests/support/nodes_user.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace bh::test {

namespace {
constexpr char kUserName[] = "bhnodes";
constexpr char kUserAdd[] = "/usr/sbin/useradd";
constexpr char kSetPriv[] = "/usr/bin/setpriv";
}  // namespace

std::optional<os::UserIdentity> NodesUser(std::string* why) {
  // Tests run side by side, and a user database read while useradd writes it
  // may miss the new user: one test makes it while the others wait, and none
  // reads the database before that is done.
  struct Serialised {
    int fd = ::open("/tmp/bhnodes.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    Serialised() {
      if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~Serialised() {
      if (fd >= 0) ::close(fd);
    }
  } const serialised;
  if (auto user = os::UserNamed(kUserName)) return user;
  if (::geteuid() != 0) {
    *why = "not root: no user can be made to run the nodes as";
    return std::nullopt;
  }
  if (::access(kUserAdd, X_OK) != 0 || ::access(kSetPriv, X_OK) != 0) {
    *why = std::string("no ") + kUserAdd + " or " + kSetPriv + " to make and use a nodes' user";
    return std::nullopt;
  }
  // Tests run side by side: useradd takes the password files' lock and may
  // find it held by another one for a moment; a user made meanwhile by
  // another test is as good as our own.
  for (int attempt = 0; attempt < 50; ++attempt) {
    RunResult r = Run(kUserAdd, {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUserName}, "");
    if (auto user = os::UserNamed(kUserName)) return user;
    if (r.exitCode != 1 && r.exitCode != 10) {  // 1: lock busy, 10: group file busy
      *why = "useradd failed: " + r.err;
      return std::nullopt;
    }
    ::usleep(100000);
  }
  *why = "useradd kept finding the password files locked";
  return std::nullopt;
}

RunResult RunAs(const os::UserIdentity& user, const std::string& program, const std::vector<std::string>& args,
                const std::string& keys, const std::string& cwd, int timeoutMs) {
  std::vector<std::string> all = {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                  "--init-groups", "--", program};
  all.insert(all.end(), args.begin(), args.end());
  return Run(kSetPriv, all, keys, {}, cwd, timeoutMs);
}

void GiveTree(const std::string& root, const os::UserIdentity& user) {
  namespace fs = std::filesystem;
  ::lchown(root.c_str(), user.uid, user.gid);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ::lchown(entry.path().c_str(), user.uid, user.gid);
  }
}

}  // namespace bh::test
