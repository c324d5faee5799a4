/*
 * Types a script into a running program one key at a time and compares a board's files as maps
 * from relative path to bytes. One recursive walk feeds both the snapshots, which leave the node
 * files out, and the plain list of names, which keeps them. StepsCommittedAfter turns a number of
 * typed keys into the number of steps whose change should then be in place.
 */
#include "tests/support/hangup_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "lord/player_record.h"

namespace bh::test {

std::string ScriptKeys(const std::vector<ScriptStep>& steps) {
  std::string keys;
  for (const auto& s : steps) keys += s.keys;
  return keys;
}

size_t StepsCommittedAfter(const std::vector<ScriptStep>& steps, size_t keys) {
  size_t start = 0, committed = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Take two steps of 4 and 2 keys that commit after 3 and 0: 3 typed keys give 1, since 0 + 3
    // <= 3 while the second step needs 4 + 2 = 6. A step without a change counts once all its keys
    // are in.
    if (steps[i].commitAfter != 0 && start + steps[i].commitAfter <= keys) committed = i + 1;
    if (steps[i].commitAfter == 0 && start + steps[i].keys.size() <= keys) committed = i + 1;
    start += steps[i].keys.size();
  }
  return committed;
}

namespace {

// Calls fn(relative path) for every regular file under the board's root.
template <typename Fn>
void EachFile(const Board& board, const std::string& relative, Fn fn) {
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
    // lstat does not follow links, so a symbolic link counts as neither directory nor file and is
    // passed over.
    if (::lstat((board.root() + "/" + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      EachFile(board, rel, fn);
    } else if (S_ISREG(st.st_mode)) {
      fn(rel);
    }
  }
  ::closedir(d);
}

void Walk(const Board& board, Snapshot& out) {
  EachFile(board, "", [&](const std::string& rel) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a file in the root keeps its
    // whole name.
    const std::string name = rel.substr(rel.rfind('/') + 1);
    if (name.rfind("INFO.", 0) != 0) out[rel] = board.ReadFile(board.root() + "/" + rel);
  });
}

}  // namespace

Snapshot TakeSnapshot(const Board& board) {
  Snapshot s;
  Walk(board, s);
  return s;
}

void RestoreSnapshot(const Board& board, const Snapshot& snapshot) {
  for (const auto& [rel, bytes] : TakeSnapshot(board)) {
    // TakeSnapshot leaves the node files out, so they are not removed here; directories stay too.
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

Snapshot WithStatusBytesCleared(Snapshot snapshot, size_t record) {
  std::string& players = snapshot.at("lord/PLAYER.DAT");
  const size_t at = record * player_layout::kSize;
  PlayerRecord p = PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(players.data() + at));
  p.abortFlagA = 0;
  p.abortFlagB = 0;
  const auto bytes = p.Encode();
  players.replace(at, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return snapshot;
}

std::set<std::string> FileNames(const Board& board) {
  std::set<std::string> names;
  EachFile(board, "", [&](const std::string& rel) { names.insert(rel); });
  return names;
}

void WaitForQuiet(Process& p) {
  for (size_t seen = p.out().size();;) {
    p.WaitForOutput("\x01\x02", 40);
    if (p.out().size() == seen) return;
    seen = p.out().size();
  }
}

void TypeKeys(Process& p, const std::string& keys) {
  using Clock = std::chrono::steady_clock;
  // Output still arriving from before would otherwise pass for the answer to the first key.
  WaitForQuiet(p);
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t before = p.out().size();
    p.Send(keys.substr(i, 1));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (p.out().size() == before && Clock::now() < deadline) p.WaitForOutput("\x01\x02", 10);
    // ASSERT_GT returns from this function alone: the remaining keys stay untyped, but the caller
    // goes on unless it asks about the failure.
    ASSERT_GT(p.out().size(), before) << "no answer to key " << i;
    WaitForQuiet(p);
  }
}

}  // namespace bh::test
