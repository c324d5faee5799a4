#include "trades/mend.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "common/ending.h"
#include "common/files.h"
#include "common/coding.h"
#include "common/listing.h"
#include "common/record_merge.h"
#include "common/os.h"
#include "common/text.h"
#include "common/trade_record.h"
#include "lord/mail.h"
#include "lord/node_info.h"
#include "lord/player_file.h"
#include "lord/player_record.h"
#include "lord/second_bank_record.h"

namespace bh {

namespace {

// ---- Which files a record may name ------------------------------------------

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirectoryOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The digits that follow `prefix` in a file name, when the name is exactly
// prefix, digits, suffix (ignoring case, as the board's names are matched).
std::optional<int> NumberIn(const std::string& name, std::string_view prefix, std::string_view suffix) {
  if (name.size() <= prefix.size() + suffix.size() || !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix) ||
      !EqualsIgnoringCase(name.substr(name.size() - suffix.size()), suffix)) {
    return std::nullopt;
  }
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return NumberOrZero(digits);
}

// Whether two directory texts name one directory. Only the directories are
// looked at (stat, no open), and only to choose among the board's own paths:
// what is opened afterwards is always the board's path, never the record's.
bool SameDirectory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  return ::stat(os::HostPath(a.empty() ? "." : a).c_str(), &sa) == 0 &&
         ::stat(os::HostPath(b.empty() ? "." : b).c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

enum class BoardFile { kPlayers, kLedger, kMail, kNode, kBank };

struct Target {
  BoardFile file;
  std::string path;  // the board's own path for it
};

// The board's own file that a write names, by the path barthld.cfg gives it,
// or nothing when the write names any other file or its bytes do not fit
// that file's records.
std::optional<Target> BoardTarget(const ModuleConfig& config, const TradeWrite& w) {
  const std::string name = BaseName(w.path), dir = DirectoryOf(w.path);
  auto in = [&](const std::string& boardDir) { return !boardDir.empty() && SameDirectory(dir, boardDir); };
  auto fits = [&](size_t size) {
    return w.after.size() == size && (w.before.empty() || w.before.size() == size) && w.offset % size == 0;
  };
  switch (w.kind) {
    case TradeWriteKind::kRecord:
      if (EqualsIgnoringCase(name, kPlayerFileName) && in(config.lordDir) && fits(player_layout::kSize) &&
          w.before.size() == player_layout::kSize) {
        return Target{BoardFile::kPlayers, config.lordDir + kPlayerFileName};
      }
      // A listing put after the ledger's last record found less than a
      // record there, or nothing.
      if (EqualsIgnoringCase(name, kLedgerFileName) && in(config.dataDir) && w.after.size() == listing_layout::kSize &&
          w.before.size() <= listing_layout::kSize && w.offset % listing_layout::kSize == 0) {
        return Target{BoardFile::kLedger, LedgerPath(config)};
      }
      return std::nullopt;
    case TradeWriteKind::kListing:
      if (EqualsIgnoringCase(name, kLedgerFileName) && in(config.dataDir) && w.after.size() == listing_layout::kSize &&
          w.before.size() <= listing_layout::kSize && w.offset % listing_layout::kSize == 0) {
        return Target{BoardFile::kLedger, LedgerPath(config)};
      }
      return std::nullopt;
    case TradeWriteKind::kMail:
      if (const auto n = NumberIn(name, "MAIL", ".DAT"); n && in(config.lordDir) && !w.after.empty()) {
        return Target{BoardFile::kMail, MailPath(config.lordDir, *n)};
      }
      return std::nullopt;
    case TradeWriteKind::kFairy:
      if (const auto n = NumberIn(name, "INFO.", ""); n && in(config.lordDir)) {
        return Target{BoardFile::kNode, config.lordDir + "INFO." + Decimal(*n)};
      }
      return std::nullopt;
    case TradeWriteKind::kBank:
      if (EqualsIgnoringCase(name, kSecondBankFileName) && in(config.secondBankDir) && fits(bank_layout::kSize) &&
          w.before.size() == bank_layout::kSize) {
        return Target{BoardFile::kBank, config.secondBankDir + kSecondBankFileName};
      }
      return std::nullopt;
  }
  return std::nullopt;
}

// ---- Where each write stands -------------------------------------------------

// kTorn: every byte holds its old value or its new one, and some of each: a
// write cut short between two of its sectors.
enum class State { kWritten, kNotWritten, kTorn, kOther };

// A record short of the file's end reads as zeros beyond it, as a write that
// made the file longer and whose data a power cut lost leaves it.
State Compare(std::string now, std::string before, const std::string& after) {
  if (now.size() > after.size() || before.size() > after.size()) return State::kOther;
  now.resize(after.size(), '\0');
  before.resize(after.size(), '\0');
  if (now == after) return State::kWritten;
  if (now == before) return State::kNotWritten;
  for (size_t i = 0; i < now.size(); ++i) {
    if (now[i] != before[i] && now[i] != after[i]) return State::kOther;
  }
  return State::kTorn;
}

const char* StateWords(State state) {
  switch (state) {
    case State::kWritten: return "written";
    case State::kNotWritten: return "not written";
    case State::kTorn: return "written in part";
    case State::kOther: return "changed since by another program";
  }
  return "";
}

// A write of the record with the board file it goes to and what that file
// holds there now.
struct Judged {
  const TradeWrite* write = nullptr;
  Target target;
  State state = State::kOther;
  std::string now;                // kRecord: the record's bytes now
  std::vector<uint64_t> records;  // kBank: the caller's records (their indexes)
  std::vector<std::string> lines; // kFairy: the node file's lines now
  std::string label;              // "PLAYER.DAT record 0"
};

std::optional<std::string> ReadBytesAt(const std::string& path, uint64_t offset, size_t n) {
  if (!os::FileExists(path)) return std::nullopt;
  os::File file = os::OpenShared(path, os::Access::kReadOnly);
  std::string bytes(n, '\0');
  bytes.resize(file.ReadAt(offset, bytes.data(), n));
  file.Close();
  return bytes;
}

// The party whose node file and records the trade wrote: the caller, named
// first in every record.
int32_t CallerNumber(const TradeRecord& record) {
  return record.parties.empty() ? -1 : record.parties.front().record;
}

// Judges one write against its file. `ledger` and `bank` are the locked
// files when the trade writes them.
Judged Judge(const TradeRecord& record, const TradeWrite& w, const Target& target, os::File* ledger, os::File* bank) {
  Judged j;
  j.write = &w;
  j.target = target;
  const std::string name = BaseName(target.path);
  switch (w.kind) {
    case TradeWriteKind::kListing:
      if (!w.placed) {
        // A record of the last release, or one whose place the trade had not
        // yet found: the ledger holds the listing somewhere, or not at all.
        j.label = name + " listing";
        j.state = State::kNotWritten;
        ForEachRecord(*ledger, listing_layout::kSize, [&](uint64_t, const uint8_t* bytes) {
          if (std::equal(w.after.begin(), w.after.end(), reinterpret_cast<const char*>(bytes))) {
            j.state = State::kWritten;
          }
        });
        break;
      }
      [[fallthrough]];
    case TradeWriteKind::kRecord: {
      j.label = name + " record " + Decimal(static_cast<int64_t>(w.offset / w.after.size()));
      if (target.file == BoardFile::kLedger) {
        j.now.assign(w.after.size(), '\0');
        j.now.resize(ledger->ReadAt(w.offset, j.now.data(), j.now.size()));
      } else {
        j.now = ReadBytesAt(target.path, w.offset, w.after.size()).value_or(std::string());
      }
      j.state = Compare(j.now, w.before, w.after);
      break;
    }
    case TradeWriteKind::kMail: {
      j.label = name + " message";
      const auto content = ReadWholeFile(target.path);
      j.state = content && content->find(w.after) != std::string::npos ? State::kWritten : State::kNotWritten;
      break;
    }
    case TradeWriteKind::kFairy: {
      j.label = name + " fairy";
      const auto lines = ReadTextLines(target.path);
      // The node file is the game's: once it speaks of another caller, the
      // trade's fairy is no longer this file's to give.
      if (!lines || lines->size() < 4 || NodeInfo::Parse(*lines).recordNumber != CallerNumber(record)) {
        j.state = State::kOther;
        break;
      }
      j.lines = *lines;
      const std::string& fairy = (*lines)[3];
      j.state = fairy == "FAIRY " + w.after    ? State::kWritten
                : fairy == "FAIRY " + w.before ? State::kNotWritten
                                               : State::kOther;
      break;
    }
    case TradeWriteKind::kBank: {
      j.label = name + " account";
      // Every record of the caller's number got the trade's bytes; another
      // player's record holds his own number, so it compares as neither.
      bool written = false, unwritten = false;
      ForEachRecord(*bank, bank_layout::kSize, [&](uint64_t index, const uint8_t* bytes) {
        const State one = Compare(std::string(reinterpret_cast<const char*>(bytes), bank_layout::kSize),
                                  w.before, w.after);
        if (one == State::kOther) return;
        j.records.push_back(index);
        written = written || one != State::kNotWritten;
        unwritten = unwritten || one != State::kWritten;
      });
      j.state = j.records.empty() ? State::kOther
                : !unwritten      ? State::kWritten
                : !written        ? State::kNotWritten
                                  : State::kTorn;
      break;
    }
  }
  return j;
}

// Makes one write of the trade, durably.
void Complete(const Judged& j, os::File* ledger, os::File* bank) {
  const TradeWrite& w = *j.write;
  switch (w.kind) {
    case TradeWriteKind::kListing:
      if (!w.placed) {
        PlaceListing(*ledger, reinterpret_cast<const uint8_t*>(w.after.data()));
        break;
      }
      [[fallthrough]];
    case TradeWriteKind::kRecord:
      if (j.target.file == BoardFile::kLedger) {
        ledger->WriteAt(w.offset, w.after.data(), w.after.size());
        os::MakeDurable(*ledger);
      } else {
        os::File file = os::OpenShared(j.target.path, os::Access::kReadWrite);
        file.WriteAt(w.offset, w.after.data(), w.after.size());
        os::MakeDurable(file);
        file.CloseAfterCommit();
      }
      break;
    case TradeWriteKind::kMail: {
      const bool existed = os::FileExists(j.target.path);
      AppendMail(j.target.path, w.after);
      if (!existed) os::GiveToTheDirectorysOwner(j.target.path);
      break;
    }
    case TradeWriteKind::kFairy: {
      std::vector<std::string> lines = j.lines;
      lines[3] = "FAIRY " + w.after;
      os::ReplaceOrRewriteFile(j.target.path, JoinLines(lines));
      break;
    }
    case TradeWriteKind::kBank:
      for (uint64_t index : j.records) {
        WriteRecord(*bank, index, bank_layout::kSize, reinterpret_cast<const uint8_t*>(w.after.data()));
      }
      os::MakeDurable(*bank);
      break;
  }
}

// ---- One record ---------------------------------------------------------------

// A record file held by this process: opened without following a link, its
// lock taken. Empty when the name is no regular file, or its trade still runs.
struct HeldRecord {
  std::string name, path;
  os::File file;
  std::string problem;  // why it cannot be read, for the report
  bool live = false;
};

HeldRecord Hold(const std::string& dataDir, const std::string& name) {
  HeldRecord held;
  held.name = name;
  held.path = dataDir + name;
  const os::EntryKind kind = os::KindOfEntry(held.path);
  if (kind == os::EntryKind::kMissing) {
    held.live = true;  // gone meanwhile: its trade ended, or another look mended it
    return held;
  }
  if (kind != os::EntryKind::kRegular) {
    held.problem = std::string("is ") + os::EntryKindWords(kind) +
                   ", not a trade record; nothing reads or removes it: remove it by hand";
    return held;
  }
  int err = 0;
  held.file = os::File::TryOpenNoFollow(held.path, os::Access::kReadWrite, &err);
  if (!held.file.is_open()) {
    if (err == ENOENT) {
      held.live = true;
    } else {
      held.problem = "cannot be opened: " + os::ErrorText(err);
    }
    return held;
  }
  // A trade's record has one name; a file with more is some other file of
  // the machine linked in under a record's name, and is not to be locked,
  // read or removed for it. One with none was removed since the look at its
  // name: its trade ended just now.
  const uint64_t names = os::LinkCount(held.file);
  if (names == 0) {
    held.file = os::File();
    held.live = true;
    return held;
  }
  if (names != 1) {
    held.file = os::File();
    held.problem = "has other names too (a hard link to another file), not a trade record; nothing reads or "
                   "removes it: remove it by hand";
    return held;
  }
  // The lock and a second look at the name: a record removed (and perhaps
  // made anew) between the open and the lock is another trade's business.
  if (!os::TryExclusiveLock(held.file) || !os::SameFile(held.file, held.path)) {
    held.file = os::File();
    held.live = true;
  }
  return held;
}

std::string Removal(int node) {
  return "BHINST --mend-interrupted " + Decimal(node) + " shows what completing it would write; "
         "BHINST --clear-interrupted " + Decimal(node) + " clears the record once it is mended by hand";
}

struct Look {
  enum Kind { kFinished, kCompleted, kLeft } kind = kLeft;
  std::string line;  // the report, or the trade log's line
};

// The board files a record names, all of them, or the reason one is refused.
std::optional<std::string> Targets(const ModuleConfig& config, const TradeRecord& record, std::vector<Target>& out) {
  for (const TradeWrite& w : record.writes) {
    const auto target = BoardTarget(config, w);
    if (!target) return "names " + ShownText(w.path) + ", which is not one of the board's files for its write";
    out.push_back(*target);
  }
  return std::nullopt;
}

// The files a mend reads and writes under their locks, held for the whole of
// it: the ledger and the second bank's file, as the trades themselves lock
// them (the mail file is locked by its append).
struct Locked {
  std::unique_ptr<os::File> ledger, bank;
  std::unique_ptr<os::ExclusiveLock> ledgerLock, bankLock;

  void Take(const std::vector<Target>& targets) {
    for (const Target& t : targets) {
      if ((t.file == BoardFile::kLedger && !ledger) || (t.file == BoardFile::kBank && !bank)) {
        auto& file = t.file == BoardFile::kLedger ? ledger : bank;
        auto& lock = t.file == BoardFile::kLedger ? ledgerLock : bankLock;
        file = std::make_unique<os::File>(os::OpenShared(t.path, os::Access::kReadWrite));
        lock = std::make_unique<os::ExclusiveLock>(*file);
      }
    }
  }
};

std::string OnDisk(const std::vector<Judged>& judged) {
  std::string text;
  for (const Judged& j : judged) text += (text.empty() ? "" : ", ") + j.label + " " + StateWords(j.state);
  return text;
}

// Where the writes stand, when they stand as a run cut short leaves them:
// some written, then at most one written in part, then none. The index of
// the first write to make, or nothing when they stand otherwise.
std::optional<size_t> FirstToMake(const std::vector<Judged>& judged) {
  size_t k = 0;
  while (k < judged.size() && judged[k].state == State::kWritten) ++k;
  for (size_t i = k; i < judged.size(); ++i) {
    const bool ok = judged[i].state == State::kNotWritten || (i == k && judged[i].state == State::kTorn);
    if (!ok) return std::nullopt;
  }
  return k;
}

// A record read whole and every file it names accepted as the board's.
struct Opened {
  TradeRecord record;
  std::vector<Target> targets;
  std::string what;  // "<path>: interrupted trade on node N, begun ...: <summary>"
};

// Reads the held record; when it goes no further, *look says why (a report)
// or what was done (a record cut short, removed).
std::optional<Opened> OpenRecord(const ModuleConfig& config, HeldRecord& held, Look* look) {
  const int node = TradeRecordOf(held.name)->first;
  const std::string who = held.path + ": interrupted trade on node " + Decimal(node);
  if (!held.problem.empty()) {
    *look = {Look::kLeft, held.path + " " + held.problem};
    return std::nullopt;
  }
  const uint64_t size = held.file.Size();
  if (size > kTradeRecordLimit) {
    *look = {Look::kLeft, who + ": its record is " + Decimal(static_cast<int64_t>(size)) +
                              " bytes, larger than any trade's, and is not read; " + Removal(node)};
    return std::nullopt;
  }
  Opened opened;
  opened.record = TradeRecord::Parse(ReadAll(held.file));
  if (!opened.record.complete) {
    // Its record was still being written, and a trade writes nothing before
    // its record is whole on the disk.
    os::RemoveFileDurably(held.path);
    *look = {Look::kFinished, who + ", cut short before the trade wrote anything: record removed"};
    return std::nullopt;
  }
  opened.what = who + ", begun " + ShownText(opened.record.began) + ": " + opened.record.Summary();
  if (const auto refused = Targets(config, opened.record, opened.targets)) {
    *look = {Look::kLeft, opened.what + ": the record " + *refused + "; nothing was opened for it; " + Removal(node)};
    return std::nullopt;
  }
  return opened;
}

std::vector<Judged> JudgeAll(const Opened& opened, Locked& locked) {
  std::vector<Judged> judged;
  for (size_t i = 0; i < opened.record.writes.size(); ++i) {
    judged.push_back(
        Judge(opened.record, opened.record.writes[i], opened.targets[i], locked.ledger.get(), locked.bank.get()));
  }
  return judged;
}

Look MendOne(const ModuleConfig& config, HeldRecord& held) {
  Look look;
  const auto opened = OpenRecord(config, held, &look);
  if (!opened) return look;
  const int node = TradeRecordOf(held.name)->first;
  Locked locked;
  locked.Take(opened->targets);
  const std::vector<Judged> judged = JudgeAll(*opened, locked);
  const auto first = FirstToMake(judged);
  if (first && *first == 0 && judged.front().state == State::kNotWritten) {
    // Stopped before its first write, or failed and undone in full before its
    // record could go: nothing of it is on the disk, and the caller was never
    // told it was made.
    os::RemoveFileDurably(held.path);
    return {Look::kFinished, opened->what + ": none of its writes was made; record removed"};
  }
  if (!first) {
    return {Look::kLeft, opened->what + "; on disk: " + OnDisk(judged) + "; nothing was written; " + Removal(node)};
  }
  const std::string before = OnDisk(judged);
  for (size_t i = *first; i < judged.size(); ++i) Complete(judged[i], locked.ledger.get(), locked.bank.get());
  os::RemoveFileDurably(held.path);
  if (*first == judged.size()) return {Look::kFinished, opened->what + ": every write was on the disk; record removed"};
  return {Look::kCompleted, opened->what + ": completed (on disk were: " + before + "); record removed"};
}

// ---- The sysop's plan ----------------------------------------------------------

// What a span of a record reads as, for the sysop.
std::string SpanText(std::string_view bytes, const FieldSpan& span) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data()) + span.offset;
  switch (span.shape) {
    case FieldShape::kNumber: {
      int64_t v = 0;
      if (span.size == 1) v = b[0] < 128 ? int64_t{b[0]} : int64_t{b[0]} - 256;
      if (span.size == 2) v = static_cast<int16_t>(DecodeFixed16(b));
      if (span.size == 4) v = static_cast<int32_t>(DecodeFixed32(b));
      return Decimal(v);
    }
    case FieldShape::kString:
      return "\"" + ShownText(std::string_view(reinterpret_cast<const char*>(b) + 1,
                                               std::min<size_t>(b[0], span.size - 1))) + "\"";
    case FieldShape::kBytes: return HexText(bytes.substr(span.offset, span.size));
  }
  return {};
}

// "gold in hand 1200 -> 1100, gems 14 -> 17": every field that differs.
std::string Changes(std::string_view from, std::string_view to, const std::vector<MergeField>& fields) {
  std::string text;
  for (const MergeField& field : fields) {
    for (const FieldSpan& span : field.spans) {
      if (from.substr(span.offset, span.size) == to.substr(span.offset, span.size)) continue;
      text += (text.empty() ? "" : ", ") + std::string(field.name) + " " + SpanText(from, span) + " -> " +
              SpanText(to, span);
    }
  }
  return text.empty() ? "no field changes" : text;
}

// The trade's change to a record applied to what the file holds now, field by
// field, for a record someone changed since. Unlike a visit's own merge, the
// file may already hold the trade's write: a field that holds the trade's
// new value keeps it; one that still holds its old value takes the new one;
// one that holds neither was changed by someone else too, and nothing tells
// whether before the trade's write or after it. An amount then takes the
// trade's difference, and a value keeps what the file holds, and the sysop is
// told either way.
struct Applied {
  std::string bytes;
  std::vector<std::string> notes;
};
Applied ApplyTradeChange(std::string_view before, std::string_view after, std::string_view now,
                         const std::vector<MergeField>& fields) {
  Applied applied{std::string(now), {}};
  for (const MergeField& field : fields) {
    auto spans = [&](std::string_view bytes) {
      std::string joined;
      for (const FieldSpan& span : field.spans) joined += bytes.substr(span.offset, span.size);
      return joined;
    };
    const std::string was = spans(before), meant = spans(after), holds = spans(now);
    if (was == meant || holds == meant) continue;
    if (holds == was) {
      for (const FieldSpan& span : field.spans) {
        applied.bytes.replace(span.offset, span.size, after.substr(span.offset, span.size));
      }
      continue;
    }
    const FieldSpan& span = field.spans.front();
    if (field.rule == MergeRule::kAmount) {
      // Applied by its difference, as the merge of every write does.
      const MergeOutcome one = MergeRecord(before.substr(span.offset, span.size), after.substr(span.offset, span.size),
                                           now.substr(span.offset, span.size),
                                           {{field.name, {{0, span.size, span.shape}}, MergeRule::kAmount}});
      if (one.conflicts.empty()) {
        applied.bytes.replace(span.offset, span.size, one.bytes);
        applied.notes.push_back(std::string(field.name) + " was changed by another program as well (the trade: " +
                                SpanText(before, span) + " -> " + SpanText(after, span) + "): the trade's difference "
                                "is applied to its " + SpanText(now, span) + "; if the trade's write was there before "
                                "that change, answer N and set it by hand");
        continue;
      }
    }
    applied.notes.push_back(std::string(field.name) + " kept as the file holds it (" + SpanText(now, span) +
                            "): the trade would make it " + SpanText(after, span) + " from " + SpanText(before, span));
  }
  return applied;
}

const std::vector<MergeField>& FieldsOf(BoardFile file) {
  return file == BoardFile::kBank ? SecondBankMergeFields() : PlayerMergeFields();
}

std::string ListingText(std::string_view bytes) {
  if (bytes.size() < listing_layout::kSize) return "nothing";
  const Listing l = Listing::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
  if (l.sellerIndex == -1) return "an empty record";
  return "a listing of " + ShownText(GoodsText(l)) + " by " + ShownText(l.sellerName) + " for " + Decimal(l.price);
}

// One write of a plan: the judged write, and the bytes it puts where.
struct Step {
  const Judged* judged = nullptr;
  std::string bytes;              // what is written (kRecord, kBank); else the write's own
  bool elsewhere = false;         // a listing whose place another took: put into the ledger's place now
  std::string line;
};

// The plan for the judged writes, or why there is none.
std::vector<Step> PlanOf(const std::vector<Judged>& judged, std::string* impossible) {
  std::vector<Step> steps;
  for (const Judged& j : judged) {
    const TradeWrite& w = *j.write;
    if (j.state == State::kWritten) continue;
    Step step{&j, w.after, false, {}};
    const bool changed = j.state == State::kOther;
    switch (w.kind) {
      case TradeWriteKind::kListing:
        if (!w.placed) {
          step.line = "put " + ListingText(w.after) + " into the ledger";
          break;
        }
        [[fallthrough]];
      case TradeWriteKind::kRecord:
        if (j.target.file == BoardFile::kLedger) {
          // A sale's listing found no listing at its place; a purchase took one.
          const bool place = w.before.size() < listing_layout::kSize ||
                             IsEmptyRecord(reinterpret_cast<const uint8_t*>(w.before.data()));
          if (changed && !place) {
            *impossible = j.label + " no longer holds the listing the trade took (it holds " + ListingText(j.now) +
                          "): the goods are not there to complete it with";
            return {};
          }
          step.elsewhere = changed;
          step.line = changed ? "put " + ListingText(w.after) + " into the ledger's first empty record (" + j.label +
                                    ", its place, now holds " + ListingText(j.now) + ")"
                              : j.label + ": " + ListingText(j.now) + " -> " + ListingText(w.after);
        } else {
          std::string now = j.now;
          now.resize(w.after.size(), '\0');
          if (changed) {
            const Applied applied = ApplyTradeChange(w.before, w.after, now, FieldsOf(j.target.file));
            step.bytes = applied.bytes;
            for (const std::string& note : applied.notes) step.line += "; " + note;
          }
          step.line = j.label + (changed ? " (changed since by another program)" : "") + ": " +
                      Changes(now, step.bytes, FieldsOf(j.target.file)) + step.line;
        }
        break;
      case TradeWriteKind::kBank: {
        if (changed) {
          *impossible = j.label + " holds no record of the caller's that the trade knows";
          return {};
        }
        step.line = j.label + ": the trade's bytes over " + CountOf(static_cast<int64_t>(j.records.size()), "record");
        break;
      }
      case TradeWriteKind::kMail: step.line = j.label + ": the seller's notice and payment appended"; break;
      case TradeWriteKind::kFairy:
        if (changed) {
          *impossible = j.label + " now speaks of another caller, or its fairy line is neither the trade's before "
                                  "nor its after: give the fairy by hand";
          return {};
        }
        step.line = j.label + ": FAIRY " + w.before + " -> FAIRY " + w.after;
        break;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// What the plan was made from, to tell whether the files changed meanwhile.
std::string Fingerprint(const std::vector<Judged>& judged) {
  std::string print;
  for (const Judged& j : judged) {
    print += Decimal(static_cast<int>(j.state)) + ":" + j.now + "|";
    for (uint64_t r : j.records) print += Decimal(static_cast<int64_t>(r)) + ",";
    for (const std::string& line : j.lines) print += line + "\n";
  }
  return print;
}

void WriteStep(const Step& step, Locked& locked) {
  const Judged& j = *step.judged;
  const TradeWrite& w = *j.write;
  if (w.kind == TradeWriteKind::kRecord && j.target.file != BoardFile::kLedger) {
    os::File file = os::OpenShared(j.target.path, os::Access::kReadWrite);
    file.WriteAt(w.offset, step.bytes.data(), step.bytes.size());
    os::MakeDurable(file);
    file.CloseAfterCommit();
  } else if (step.elsewhere) {
    PlaceListing(*locked.ledger, reinterpret_cast<const uint8_t*>(w.after.data()));
  } else {
    Complete(j, locked.ledger.get(), locked.bank.get());
  }
}

std::vector<std::string> RecordNames(const std::string& dataDir, std::optional<int> node) {
  std::vector<std::string> names;
  int err = 0;
  for (const std::string& name : os::EntryNamesIn(dataDir, &err)) {
    const auto of = TradeRecordOf(name);
    if (of && (!node || of->first == *node)) names.push_back(name);
  }
  return names;
}

}  // namespace

MendOutcome MendInterruptedTrades(const ModuleConfig& config, std::optional<int> node) {
  MendOutcome outcome;
  const std::vector<std::string> names = RecordNames(config.dataDir, node);
  const size_t looked = std::min(names.size(), MendOutcome::kLookLimit);
  auto report = [&outcome](const std::string& line) {
    ++outcome.left;
    if (outcome.reports.size() < MendOutcome::kReportLimit) {
      outcome.reports.push_back(line);
    } else {
      ++outcome.unreported;
    }
  };
  for (size_t i = 0; i < looked; ++i) {
    HeldRecord held = Hold(config.dataDir, names[i]);
    if (held.live) {
      ++outcome.live;
      continue;
    }
    Look look;
    try {
      look = MendOne(config, held);
    } catch (const Ending& e) {
      // What was written stays written, in the trade's order: the next look
      // goes on from there.
      look = {Look::kLeft, held.path + ": interrupted trade on node " + Decimal(TradeRecordOf(names[i])->first) +
                               ", not mended: " + ShownText(e.what())};
    }
    switch (look.kind) {
      case Look::kFinished: ++outcome.finished; outcome.mended.push_back(look.line); break;
      case Look::kCompleted: ++outcome.completed; outcome.mended.push_back(look.line); break;
      case Look::kLeft: report(look.line); break;
    }
  }
  if (names.size() > looked) {
    outcome.left += static_cast<int>(names.size() - looked);
    outcome.unreported += names.size() - looked;
  }
  return outcome;
}

std::vector<std::string> ClearTradeRecords(const ModuleConfig& config, std::optional<int> node) {
  std::vector<std::string> lines;
  for (const std::string& name : RecordNames(config.dataDir, node)) {
    HeldRecord held = Hold(config.dataDir, name);
    const std::string shown = ShownText(held.path);
    if (!held.problem.empty()) {
      lines.push_back("Not removed: " + shown + " " + held.problem);
    } else if (held.live) {
      if (os::KindOfEntry(held.path) != os::EntryKind::kMissing) {
        lines.push_back("Not removed: " + shown + ": its trade is still running");
      }
    } else {
      os::RemoveFileDurably(held.path);
      lines.push_back("Cleared " + shown);
    }
  }
  return lines;
}

SysopMendResult MendAsTheSysopSays(const ModuleConfig& config, std::optional<int> node,
                                   const std::function<bool(const SysopPlan&)>& decide) {
  SysopMendResult result;
  for (const std::string& name : RecordNames(config.dataDir, node)) {
    HeldRecord held = Hold(config.dataDir, name);
    if (held.live) continue;
    Look look;
    const auto opened = OpenRecord(config, held, &look);
    SysopPlan plan;
    plan.record = ShownText(held.path);
    if (!opened) {
      if (look.kind == Look::kFinished) continue;
      plan.report = look.line;
      plan.impossible = "the record cannot be followed";
      decide(plan);
      ++result.impossible;
      result.lines.push_back(plan.record + ": nothing written");
      continue;
    }
    std::string print;
    {
      Locked locked;
      locked.Take(opened->targets);
      const std::vector<Judged> judged = JudgeAll(*opened, locked);
      plan.report = opened->what + "; on disk: " + OnDisk(judged);
      for (const Step& step : PlanOf(judged, &plan.impossible)) plan.steps.push_back(step.line);
      print = Fingerprint(judged);
    }
    // The sysop reads and answers with no lock held.
    const bool yes = decide(plan) && plan.impossible.empty();
    if (!plan.impossible.empty()) {
      ++result.impossible;
      result.lines.push_back(plan.record + ": nothing written: " + plan.impossible);
      continue;
    }
    if (!yes) {
      ++result.declined;
      result.lines.push_back(plan.record + ": nothing written, as you said");
      continue;
    }
    Locked locked;
    locked.Take(opened->targets);
    const std::vector<Judged> judged = JudgeAll(*opened, locked);
    if (Fingerprint(judged) != print) {
      ++result.changedMeanwhile;
      result.lines.push_back(plan.record + ": its files changed while you looked: nothing written; run it again");
      continue;
    }
    std::string impossible;
    for (const Step& step : PlanOf(judged, &impossible)) WriteStep(step, locked);
    os::RemoveFileDurably(held.path);
    ++result.written;
    result.lines.push_back(plan.record + ": written; record removed");
  }
  return result;
}

}  // namespace bh
