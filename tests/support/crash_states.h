// What a power cut may leave of a run's changes to the disk, rebuilt from the
// trace of its file operations (BARTERHOLD_TRACE, common/os.h) and the files
// as they were before the run.
//
// The model: a write or truncate is sure to be on the disk only once a sync of
// its file (fsync or fdatasync) followed it; a create, rename or unlink only
// once a sync of its directory did. Any other update may be lost, each on its
// own, whatever came after it. A write lands in 512-byte sectors: one that
// crosses a sector boundary may be cut there, and one that makes the file
// longer may leave the new length with zeros where its bytes did not arrive.
//
// The states taken from the model, for every crash point (the number of
// operations issued before the cut):
//   - the prefix: every operation before it, whole;
//   - one earlier update lost that no sync had made sure of, while the
//     operations after it were kept;
//   - the write just before it cut at each sector boundary inside it (the
//     bytes before the boundary arrived, those after it did not);
//   - the write just before it, when it made the file longer, as zeros.
// Names are modelled apart from contents: each file is an inode that names
// point to, so a lost rename leaves the old name with the new content and the
// new name with the old, and a lost create leaves written bytes that no name
// reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bh::test::crash {

enum class Kind { kCreate, kWrite, kTruncate, kRename, kUnlink, kFileSync, kDirectorySync };

struct Operation {
  Kind kind = Kind::kWrite;
  std::string path;     // the file; the old name of a rename; the directory synced
  std::string to;       // the new name of a rename
  uint64_t offset = 0;  // where a write starts; the size a truncate leaves
  std::string bytes;    // what a write wrote
};

// The operations of a trade: those from `begin` up to, not including, `end`.
struct Span {
  size_t begin = 0;
  size_t end = 0;
};

struct Trace {
  std::vector<Operation> operations;
  std::vector<Span> trades;  // from the marks "trade begin" and "trade end"
};

// Reads a trace file's bytes. Throws std::runtime_error naming the record
// when a record is malformed, a mark is unknown or trades nest.
Trace ParseTrace(const std::string& text);

// True for the operations that change what the disk holds (not the syncs).
bool IsUpdate(Kind kind);

// Files by host path, with their bytes.
using Files = std::map<std::string, std::string>;

enum class Loss {
  kNone,   // the prefix, whole
  kLost,   // `operation` did not reach the disk
  kCut,    // `operation` (a write) reached it up to file offset `cutAt`
  kZeros,  // `operation` (a write) left the file's new length, zeros beyond the old
};

struct CrashState {
  size_t point = 0;  // operations issued before the cut
  Loss loss = Loss::kNone;
  size_t operation = 0;
  uint64_t cutAt = 0;
  // The trade that had not finished at every crash point that leaves this
  // state; none when some such point lies outside every trade.
  std::optional<size_t> tradeInFlight;

  std::string Describe(const Trace& trace) const;
};

// One operation in one line, without a write's bytes.
std::string Describe(const Operation& op);

class Model {
 public:
  // Throws std::runtime_error when an operation names a file that neither
  // `before` nor an earlier operation of the trace made.
  Model(const Files& before, Trace trace);

  const Trace& trace() const { return trace_; }

  // True when a sync among the operations before `point` makes sure of
  // operation `op` (op < point).
  bool Durable(size_t op, size_t point) const;

  // The trade in flight at `point`: one of its operations has been issued and
  // nothing after its last one (the caller is told of a trade only after it).
  std::optional<size_t> TradeAt(size_t point) const;

  // Every state of the model, each once (a state that several crash points
  // leave is listed once, at the first of them).
  std::vector<CrashState> States() const;

  // The files a state leaves.
  Files Build(const CrashState& state) const;

  // The files the first `point` operations leave, none of them lost.
  Files Prefix(size_t point) const;

 private:
  static std::string DirectoryOf(const std::string& path);

  Trace trace_;
  std::map<std::string, int> names_;  // before the run
  std::vector<std::string> contents_;  // of each inode before the run ("" for those made by it)
  std::vector<int> inodeOf_;           // each operation's inode, -1 for a directory sync
  std::vector<uint64_t> sizeBefore_;   // a write's file size just before it, none lost
};

}  // namespace bh::test::crash
