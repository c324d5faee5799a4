/*
 * Works out which file contents a crash could leave behind, from a recorded trace of file
 * operations. The text is parsed into operations and trade ranges, and the model then replays them
 * once to tie each operation to an inode, a plain index into its table of contents. From that it
 * lists the distinct crash states: a prefix of the operations, possibly with one update lost, cut
 * short or turned to zeros. Each state can be built into a set of files, always from fresh copies,
 * so states can be built in any order.
 */
#include "tests/support/crash_states.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace bh::test::crash {

namespace {

// Writes are cut only at file offsets that are multiples of this.
constexpr uint64_t kSector = 512;

[[noreturn]] void Malformed(size_t at, const std::string& why) {
  throw std::runtime_error("trace: record at byte " + std::to_string(at) + ": " + why);
}

// Reads records off the trace's bytes, one field at a time.
class Reader {
 public:
  // Keeps a reference, so the text must outlive the reader.
  explicit Reader(const std::string& text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  size_t at() const { return at_; }

  // Stops at the space or newline without consuming it, because the next field or EndOfLine()
  // checks for that character itself.
  std::string Word() {
    const size_t end = text_.find_first_of(" \n", at_);
    if (end == std::string::npos) Malformed(at_, "no end of line");
    std::string word = text_.substr(at_, end - at_);
    at_ = end;
    return word;
  }

  uint64_t Number() {
    Space();
    const std::string word = Word();
    // Checked by hand because stoull would accept a sign or trailing letters.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
      Malformed(at_, "\"" + word + "\" is not a number");
    }
    return std::stoull(word);
  }

  // "<length>:<bytes>"
  std::string Path() {
    // The length comes first so that a path may hold spaces or newlines: "5:a b/c" is the path "a
    // b/c".
    Space();
    const size_t colon = text_.find(':', at_);
    if (colon == std::string::npos) Malformed(at_, "no path");
    const std::string length = text_.substr(at_, colon - at_);
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos) {
      Malformed(at_, "no path length");
    }
    const size_t n = std::stoull(length);
    if (colon + 1 + n > text_.size()) Malformed(at_, "path runs past the end");
    at_ = colon + 1 + n;
    return text_.substr(colon + 1, n);
  }

  // Takes spaces as part of the value, which the two-word marks need.
  std::string Rest() {
    Space();
    const size_t end = text_.find('\n', at_);
    if (end == std::string::npos) Malformed(at_, "no end of line");
    std::string rest = text_.substr(at_, end - at_);
    at_ = end;
    return rest;
  }

  std::string Bytes(size_t n) {
    if (at_ + n > text_.size()) Malformed(at_, "the bytes of a write run past the end");
    std::string bytes = text_.substr(at_, n);
    at_ += n;
    return bytes;
  }

  void EndOfLine() {
    if (at_ >= text_.size() || text_[at_] != '\n') Malformed(at_, "more than the record holds");
    ++at_;
  }

 private:
  void Space() {
    if (at_ >= text_.size() || text_[at_] != ' ') Malformed(at_, "a field is missing");
    ++at_;
  }

  const std::string& text_;
  size_t at_ = 0;
};

void WriteInto(std::string& file, uint64_t offset, std::string_view bytes) {
  // A write that starts past the end leaves a gap of zeros: 2 bytes at offset 5 of a 3-byte file
  // make it 7 long, with bytes 3 and 4 zero.
  if (file.size() < offset + bytes.size()) file.resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

bool IsUpdate(Kind kind) { return kind != Kind::kFileSync && kind != Kind::kDirectorySync; }

// Marks are not operations; they only record how many operations came before them. A trade that
// begins after 2 operations and ends after 5 is {2, 5} and covers operations 2, 3 and 4. Trades
// may not nest or stay open at the end.
Trace ParseTrace(const std::string& text) {
  Trace trace;
  Reader r(text);
  bool inTrade = false;
  size_t tradeBegin = 0;
  while (!r.AtEnd()) {
    const size_t start = r.at();
    const std::string word = r.Word();
    Operation op;
    if (word == "mark") {
      const std::string mark = r.Rest();
      r.EndOfLine();
      const size_t here = trace.operations.size();
      if (mark == "trade begin") {
        if (inTrade) Malformed(start, "a trade begins inside another");
        inTrade = true;
        tradeBegin = here;
      } else if (mark == "trade end") {
        if (!inTrade) Malformed(start, "a trade ends that did not begin");
        trace.trades.push_back({tradeBegin, here});
        inTrade = false;
      } else {
        Malformed(start, "unknown mark \"" + mark + "\"");
      }
      continue;
    }
    if (word == "create") {
      op.kind = Kind::kCreate;
      op.path = r.Path();
    } else if (word == "write") {
      op.kind = Kind::kWrite;
      op.offset = r.Number();
      const uint64_t n = r.Number();
      op.path = r.Path();
      // The line must end before the payload is read. The payload is counted, not delimited, so it
      // may hold newlines, and the next record starts on the byte right after it.
      r.EndOfLine();
      op.bytes = r.Bytes(n);
      trace.operations.push_back(std::move(op));
      continue;
    } else if (word == "truncate") {
      op.kind = Kind::kTruncate;
      // For a truncate, `offset` is the new length of the file.
      op.offset = r.Number();
      op.path = r.Path();
    } else if (word == "rename") {
      op.kind = Kind::kRename;
      op.path = r.Path();
      op.to = r.Path();
    } else if (word == "unlink") {
      op.kind = Kind::kUnlink;
      op.path = r.Path();
    } else if (word == "fsync" || word == "fdatasync") {
      op.kind = Kind::kFileSync;
      op.path = r.Path();
    } else if (word == "dirsync") {
      op.kind = Kind::kDirectorySync;
      op.path = r.Path();
    } else {
      Malformed(start, "unknown operation \"" + word + "\"");
    }
    r.EndOfLine();
    trace.operations.push_back(std::move(op));
  }
  if (inTrade) Malformed(text.size(), "a trade that began did not end");
  return trace;
}

// "a" gives ".", "/a" gives "/" and "d/a" gives "d". Durable() compares the result with a
// directory sync's path as text, so both must be spelled alike.
std::string Model::DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Inodes are numbered with the files before the run first, then one for each create. names_ stays
// as it was before the run, since Build() starts from it; only the local copy follows the
// operations.
Model::Model(const Files& before, Trace trace) : trace_(std::move(trace)) {
  for (const auto& [path, bytes] : before) {
    names_[path] = static_cast<int>(contents_.size());
    contents_.push_back(bytes);
  }
  // The run as it happened, nothing lost: which inode each operation acts on,
  // and how long each file was when a write came.
  std::map<std::string, int> names = names_;
  std::vector<uint64_t> sizes;
  for (const std::string& bytes : contents_) sizes.push_back(bytes.size());
  auto inodeNamed = [&](const std::string& path, size_t i) {
    auto it = names.find(path);
    if (it == names.end()) {
      throw std::runtime_error("trace: operation " + std::to_string(i) + " names " + path +
                               ", which no file before the run nor an earlier operation made");
    }
    return it->second;
  };
  for (size_t i = 0; i < trace_.operations.size(); ++i) {
    const Operation& op = trace_.operations[i];
    int inode = -1;
    uint64_t sizeBefore = 0;
    switch (op.kind) {
      case Kind::kCreate:
        // A create takes a new inode even when the name exists, so the older file's contents stay
        // available to states in which this create is lost.
        inode = static_cast<int>(contents_.size());
        contents_.emplace_back();
        sizes.push_back(0);
        names[op.path] = inode;
        break;
      case Kind::kWrite:
        inode = inodeNamed(op.path, i);
        sizeBefore = sizes[static_cast<size_t>(inode)];
        sizes[static_cast<size_t>(inode)] = std::max(sizeBefore, op.offset + op.bytes.size());
        break;
      case Kind::kTruncate:
        inode = inodeNamed(op.path, i);
        sizes[static_cast<size_t>(inode)] = op.offset;
        break;
      case Kind::kRename:
        inode = inodeNamed(op.path, i);
        names.erase(op.path);
        names[op.to] = inode;
        break;
      case Kind::kUnlink:
        inode = inodeNamed(op.path, i);
        names.erase(op.path);
        break;
      case Kind::kFileSync: inode = inodeNamed(op.path, i); break;
      case Kind::kDirectorySync: break;
    }
    // Both vectors get one entry per operation to stay aligned with the trace; a directory sync
    // has inode -1.
    inodeOf_.push_back(inode);
    sizeBefore_.push_back(sizeBefore);
  }
}

// True when a sync after `op` and before `point` has settled it. Writes and truncates need a sync
// of the same inode, so a rename in between does not matter. Creates, renames and unlinks need a
// sync of the directory instead; a file sync does nothing for them.
bool Model::Durable(size_t op, size_t point) const {
  const Operation& o = trace_.operations[op];
  const bool nameChange = o.kind == Kind::kCreate || o.kind == Kind::kRename || o.kind == Kind::kUnlink;
  bool fromSynced = false, toSynced = false;
  for (size_t j = op + 1; j < point; ++j) {
    const Operation& s = trace_.operations[j];
    if (!nameChange && s.kind == Kind::kFileSync && inodeOf_[j] == inodeOf_[op]) return true;
    if (nameChange && s.kind == Kind::kDirectorySync) {
      fromSynced = fromSynced || s.path == DirectoryOf(o.path);
      toSynced = toSynced || (o.kind == Kind::kRename && s.path == DirectoryOf(o.to));
      // A rename between directories needs both synced, in either order; within one directory a
      // single sync sets both flags.
      if (fromSynced && (o.kind != Kind::kRename || toSynced)) return true;
    }
  }
  return false;
}

std::optional<size_t> Model::TradeAt(size_t point) const {
  for (size_t t = 0; t < trace_.trades.size(); ++t) {
    // For the trade {2, 5} the points 3, 4 and 5 count. At 2 nothing of it has been issued; at 5
    // all of it has, but some may still be lost.
    if (trace_.trades[t].begin < point && point <= trace_.trades[t].end) return t;
  }
  return std::nullopt;
}

std::vector<CrashState> Model::States() const {
  const std::vector<Operation>& ops = trace_.operations;
  // A state is known by the last update issued and what became of one of
  // them: a sync adds no state of its own, only makes fewer updates losable.
  using Key = std::tuple<std::optional<size_t>, Loss, size_t, uint64_t>;
  std::map<Key, size_t> seen;
  std::vector<CrashState> states;
  std::optional<size_t> lastUpdate;
  auto add = [&](size_t point, Loss loss, size_t op, uint64_t cutAt) {
    const Key key{lastUpdate, loss, op, cutAt};
    const std::optional<size_t> trade = TradeAt(point);
    if (auto it = seen.find(key); it != seen.end()) {
      CrashState& known = states[it->second];
      // The same state can be reached at several points, as when a sync follows the trade's last
      // update. It keeps its trade only if all those points lie in that trade; once cleared, it
      // stays cleared.
      if (known.tradeInFlight != trade) known.tradeInFlight.reset();
      return;
    }
    seen.emplace(key, states.size());
    states.push_back({point, loss, op, cutAt, trade});
  };
  for (size_t point = 0; point <= ops.size(); ++point) {
    if (point > 0 && IsUpdate(ops[point - 1].kind)) lastUpdate = point - 1;
    add(point, Loss::kNone, 0, 0);
    // The update just before the cut, lost, is the prefix before it: only an
    // earlier one lost while a later one was kept is a state of its own.
    for (size_t i = 0; lastUpdate && i < *lastUpdate; ++i) {
      // One update is lost at a time, and a settled one cannot be.
      if (IsUpdate(ops[i].kind) && !Durable(i, point)) {
        add(point, Loss::kLost, i, 0);
      }
    }
    if (point == 0 || ops[point - 1].kind != Kind::kWrite) continue;
    const size_t w = point - 1;
    const Operation& write = ops[w];
    const uint64_t end = write.offset + write.bytes.size();
    // Starts at the first boundary after the offset and stops short of the end, which would be the
    // whole write. 1000 bytes at offset 300 end at 1300 and are cut at 512 and 1024; a write
    // within one sector has no cut.
    for (uint64_t k = (write.offset / kSector + 1) * kSector; k < end; k += kSector) {
      add(point, Loss::kCut, w, k);
    }
    // Only a write that made the file longer can leave zeros: the new length was kept but the data
    // was not.
    if (end > sizeBefore_[w]) add(point, Loss::kZeros, w, 0);
  }
  return states;
}

Files Model::Build(const CrashState& state) const {
  std::vector<std::string> contents = contents_;
  std::map<std::string, int> names = names_;
  const std::vector<Operation>& ops = trace_.operations;
  for (size_t i = 0; i < state.point; ++i) {
    const Operation& op = ops[i];
    const bool touched = state.loss != Loss::kNone && i == state.operation;
    if (touched && state.loss == Loss::kLost) continue;
    // Contents are reached by inode and not by name, so a write still lands in its file when the
    // create or rename that named it was lost.
    const int inode = inodeOf_[i];
    switch (op.kind) {
      case Kind::kCreate: names[op.path] = inode; break;
      case Kind::kWrite: {
        std::string& file = contents[static_cast<size_t>(inode)];
        if (touched && state.loss == Loss::kCut) {
          // With the write at 300 and the cut at 512, the first 212 bytes are kept.
          WriteInto(file, op.offset, std::string_view(op.bytes).substr(0, state.cutAt - op.offset));
        } else if (touched && state.loss == Loss::kZeros) {
          const uint64_t end = op.offset + op.bytes.size();
          // Bytes inside the old length keep their old values. A 100-byte file given 100 bytes at
          // offset 50 keeps its 100 and gains 50 zeros.
          if (file.size() < end) file.resize(end, '\0');
        } else {
          WriteInto(file, op.offset, op.bytes);
        }
        break;
      }
      case Kind::kTruncate: contents[static_cast<size_t>(inode)].resize(op.offset, '\0'); break;
      case Kind::kRename:
        // The entry for the new name refers to the file the old one named
        // when the rename was made, whatever else was kept.
        names[op.to] = inode;
        // The old name is dropped only if it still leads to this inode; after a lost update it may
        // belong to another file, which must stay.
        if (auto it = names.find(op.path); it != names.end() && it->second == inode) names.erase(it);
        break;
      case Kind::kUnlink:
        // If the create that put this inode under the name was lost, the name may still lead to an
        // older file, and that one is kept.
        if (auto it = names.find(op.path); it != names.end() && it->second == inode) names.erase(it);
        break;
      case Kind::kFileSync:
      case Kind::kDirectorySync: break;
    }
  }
  Files files;
  // An inode left without a name does not appear in the result.
  for (const auto& [path, inode] : names) files[path] = contents[static_cast<size_t>(inode)];
  return files;
}

// Point 0 gives the files before the run, and the number of operations gives the run with nothing
// lost.
Files Model::Prefix(size_t point) const { return Build({point, Loss::kNone, 0, 0, std::nullopt}); }

std::string Describe(const Operation& op) {
  // Indexed by the value of Kind, so the order must match the enum's.
  static const char* const kNames[] = {"create", "write", "truncate", "rename", "unlink", "fsync", "dirsync"};
  std::string what = std::string(kNames[static_cast<int>(op.kind)]) + " " + op.path;
  if (op.kind == Kind::kRename) what += " to " + op.to;
  if (op.kind == Kind::kWrite) {
    what += " (" + std::to_string(op.bytes.size()) + " bytes at " + std::to_string(op.offset) + ")";
  }
  if (op.kind == Kind::kTruncate) what += " to " + std::to_string(op.offset) + " bytes";
  return what;
}

std::string CrashState::Describe(const Trace& trace) const {
  std::string text = "after " + std::to_string(point) + " of " + std::to_string(trace.operations.size()) +
                     " operations";
  // Returns before `operation` is used: with no loss it is a filler 0, and the trace may be empty.
  if (loss == Loss::kNone) return text;
  // Qualified because the member function of the same name hides the free one here.
  const std::string what = crash::Describe(trace.operations[operation]);
  switch (loss) {
    case Loss::kLost: return text + ", operation " + std::to_string(operation) + " lost: " + what;
    case Loss::kCut: return text + ", cut at byte " + std::to_string(cutAt) + ": " + what;
    case Loss::kZeros: return text + ", as zeros: " + what;
    case Loss::kNone: break;
  }
  return text;
}

}  // namespace bh::test::crash
