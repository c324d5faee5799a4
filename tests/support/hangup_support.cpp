#include "tests/support/hangup_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh::test {

std::string ScriptKeys(const std::vector<ScriptStep>& steps) {
  std::string keys;
  for (const auto& s : steps) keys += s.keys;
  return keys;
}

size_t StepsCommittedAfter(const std::vector<ScriptStep>& steps, size_t keys) {
  size_t start = 0, committed = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].commitAfter != 0 && start + steps[i].commitAfter <= keys) committed = i + 1;
    if (steps[i].commitAfter == 0 && start + steps[i].keys.size() <= keys) committed = i + 1;
    start += steps[i].keys.size();
  }
  return committed;
}

namespace {

void Walk(const Board& board, const std::string& relative, Snapshot& out) {
  const std::string dir = board.root() + "/" + relative;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative;
    if (!rel.empty()) rel += '/';
    rel += name;
    struct stat st;
    if (::lstat((board.root() + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Walk(board, rel, out);
    } else if (S_ISREG(st.st_mode) && name.rfind("INFO.", 0) != 0) {
      out[rel] = board.ReadFile(board.root() + "/" + rel);
    }
  }
  ::closedir(d);
}

}  // namespace

Snapshot TakeSnapshot(const Board& board) {
  Snapshot s;
  Walk(board, "", s);
  return s;
}

void RestoreSnapshot(const Board& board, const Snapshot& snapshot) {
  for (const auto& [rel, bytes] : TakeSnapshot(board)) {
    if (!snapshot.contains(rel)) ::unlink((board.root() + "/" + rel).c_str());
  }
  for (const auto& [rel, bytes] : snapshot) board.WriteFile(board.root() + "/" + rel, bytes);
}

std::string DescribeDifference(const Snapshot& expected, const Snapshot& actual) {
  std::string d;
  for (const auto& [rel, bytes] : expected) {
    auto it = actual.find(rel);
    if (it == actual.end()) d += " missing:" + rel;
    else if (it->second != bytes) d += " differs:" + rel;
  }
  for (const auto& [rel, bytes] : actual) {
    if (!expected.contains(rel)) d += " extra:" + rel;
  }
  return d;
}

}  // namespace bh::test
