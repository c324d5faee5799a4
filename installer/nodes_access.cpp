// The part of the check that judges the board as the nodes' user sees it. The
// sysop runs BHINST as root or as himself; the nodes run as the BBS's user,
// and a file that user cannot write fails every visit while a check by root
// opens it without complaint. So each file and directory a visit reads,
// writes or creates in is judged by its owner, group and mode for that user,
// not by what the process running the check may do.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "common/trade_record.h"
#include "installer/installer.h"
#include "installer/sysop_commands.h"
#include "lord/player_file.h"
#include "lord/second_bank_record.h"

namespace bh::installer {

namespace {

std::string Octal(uint32_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3) digits.push_back(static_cast<char>('0' + ((mode >> shift) & 7)));
  return digits;
}

// "read and write", "search": the rights missing, in the words of a file or
// a directory.
std::string Missing(unsigned missing, bool directory) {
  std::vector<std::string> words;
  if ((missing & kMayRead) != 0) words.emplace_back(directory ? "list" : "read");
  if ((missing & kMayWrite) != 0) words.emplace_back(directory ? "create or remove files in" : "write");
  if ((missing & kMaySearch) != 0) words.emplace_back("search");
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

bool IsNodeFileName(const std::string& name) {
  if (name.size() < 6) return false;
  std::string upper = name.substr(0, 5);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::string digits = name.substr(5);
  return upper == "INFO." && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMailFileName(const std::string& name) { return MailFileNumber(name) >= 0; }

class AccessCheck {
 public:
  AccessCheck(const NodesUser& nodes, CheckReport& report) : nodes_(nodes), report_(report) {}

  // A directory the nodes use, with every directory above it, which they
  // must be able to search to reach it.
  void Directory(const std::string& dir, unsigned want) {
    const std::string canonical = os::CanonicalDirectory(dir);
    if (canonical.empty()) return;  // what is wrong with it, the check of the configuration says
    for (size_t slash = canonical.find('/', 1); slash != std::string::npos && slash + 1 < canonical.size();
         slash = canonical.find('/', slash + 1)) {
      Judge(canonical.substr(0, slash + 1), kMaySearch, true);
    }
    Judge(canonical, want, true);
  }

  // A file the nodes use, when it is there; one that is missing is created
  // in its directory, which Directory judged.
  void File(const std::string& dir, const std::string& name, unsigned want) {
    const std::string path = os::ResolvePath(AddBackslash(dir) + name);
    const os::FileStatus status = os::StatusOf(path);
    if (status.err != 0 || !status.regular) return;  // the file checks name what stands there
    Judge(path, want, false);
  }

  // Every file of `dir` whose name `matches`.
  void Files(const std::string& dir, bool (*matches)(const std::string&), unsigned want) {
    for (const std::string& name : os::FileNamesIn(dir)) {
      if (matches(name)) File(dir, name, want);
    }
  }

 private:
  void Judge(const std::string& path, unsigned want, bool directory) {
    if (!judged_.insert(path).second) return;
    const os::FileStatus status = os::StatusOf(path);
    if (status.err != 0) return;
    const unsigned missing = want & ~Allowed(nodes_.user, status);
    if (missing == 0) return;
    report_.Add(path + ": the nodes' user " + nodes_.user.name + " cannot " + Missing(missing, directory) +
                " it (owner " + os::UserName(status.uid) + ", group " + os::GroupName(status.gid) + ", mode " +
                Octal(status.mode) + ")");
  }

  const NodesUser& nodes_;
  CheckReport& report_;
  std::set<std::string> judged_;
};

}  // namespace

unsigned Allowed(const os::UserIdentity& user, const os::FileStatus& status) {
  const uint32_t mode = status.mode;
  if (user.uid == 0) {
    // Root reads and writes anything, and searches a directory whatever its
    // bits; a file it executes only when some execute bit is set.
    const bool search = status.directory || (mode & 0111) != 0;
    return kMayRead | kMayWrite | (search ? kMaySearch : 0u);
  }
  // The kernel takes one class only: the owner's bits for the owner, else the
  // group's for a member of the group, else the others', even where a later
  // class would allow more.
  uint32_t bits = mode & 7;
  if (user.uid == status.uid) {
    bits = (mode >> 6) & 7;
  } else if (std::find(user.groups.begin(), user.groups.end(), status.gid) != user.groups.end()) {
    bits = (mode >> 3) & 7;
  }
  return ((bits & 4) != 0 ? kMayRead : 0u) | ((bits & 2) != 0 ? kMayWrite : 0u) | ((bits & 1) != 0 ? kMaySearch : 0u);
}

std::optional<NodesUser> FindNodesUser(const ModuleConfig& config, const std::optional<std::string>& named,
                                       std::string* error) {
  if (named) {
    auto user = os::UserNamed(*named);
    if (!user) {
      *error = "BHINST: no user named \"" + *named + "\" on this system";
      return std::nullopt;
    }
    return NodesUser{*user, "named by --user"};
  }
  const os::FileStatus status = os::StatusOf(config.dataDir);
  if (!DirectoryUnset(config.dataDir) && status.err == 0 && status.directory) {
    if (auto user = os::UserWithId(status.uid)) return NodesUser{*user, "the owner of " + config.dataDir};
    os::UserIdentity unnamed;
    unnamed.name = std::to_string(status.uid);
    unnamed.uid = status.uid;
    unnamed.gid = status.gid;
    unnamed.groups = {status.gid};
    return NodesUser{unnamed, "the owner of " + config.dataDir};
  }
  return NodesUser{os::CurrentUser(), "this user: the Barterhold directory names none"};
}

void CheckNodesAccess(const ModuleConfig& config, const NodesUser& nodes, CheckReport& report) {
  AccessCheck access(nodes, report);
  constexpr unsigned kAll = kMayRead | kMayWrite | kMaySearch;
  constexpr unsigned kReadWrite = kMayRead | kMayWrite;
  // The module's directory: barthld.cfg is read there, and the log, when the
  // sysop keeps one, is added to.
  const std::string here = os::CurrentDirectory();
  if (!here.empty()) {
    access.Directory(here, kMayRead | kMaySearch);
    access.File(here, kConfigFileName, kMayRead);
    access.File(here, kTradeLogFileName, kMayWrite);
  }
  // The game's directory: the player file and the node files are written
  // back (a node file as a new file renamed over the old), mail files are
  // appended to and created.
  if (!DirectoryUnset(config.lordDir) && os::DirectoryExists(config.lordDir)) {
    access.Directory(config.lordDir, kAll);
    access.File(config.lordDir, kPlayerFileName, kReadWrite);
    access.Files(config.lordDir, IsNodeFileName, kReadWrite);
    access.Files(config.lordDir, IsMailFileName, kReadWrite);
  }
  // The Barterhold directory: the ledger, created at the first start, and
  // each trade's record, made and removed there.
  if (!DirectoryUnset(config.dataDir) && os::DirectoryExists(config.dataDir)) {
    access.Directory(config.dataDir, kAll);
    access.File(config.dataDir, kLedgerFileName, kReadWrite);
    access.Files(
        config.dataDir, [](const std::string& name) { return TradeRecordOf(name).has_value(); }, kReadWrite);
  }
  if (config.secondBankFlag == 1 && !DirectoryUnset(config.secondBankDir) &&
      os::DirectoryExists(config.secondBankDir)) {
    access.Directory(config.secondBankDir, kAll);
    access.File(config.secondBankDir, kSecondBankFileName, kReadWrite);
  }
}

}  // namespace bh::installer
