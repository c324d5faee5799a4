// A trade's record of what it is about to do: a small text file per node in
// the Barterhold directory, beside the ledger, written and synced (the file and
// its directory) before the trade's first write and removed, durably, after its
// last. A record found later is an interrupted trade: the process or the
// machine stopped between two of its writes, or a write failed and could not
// be undone. It names the trade and every write it makes, with the bytes
// before and after, so that the files show which writes reached the disk.
//
// The file "barthld.<node>" ("barthld.<node>.<n>", n = 2, 3, ..., while older
// records of the node are still there) holds CR LF lines:
//
//   Barterhold trade in progress
//   kind <sale | purchase | deposit | withdrawal>
//   node <node>
//   began <YYYY-MM-DD HH:MM:SS>
//   <seller | buyer | account> <record number> <name>     one line per party
//   goods <what moves, "5 charm", "100 gold">
//   price <gold>
//   record <offset> <before> <after> <path>   a fixed record overwritten
//   listing <after> <path>                    a listing put into the ledger (its place below)
//   fairy <before> <after> <path>             the node file's fairy line, YES or NO
//   bank <before> <after> <path>              the caller's second-bank records
//   mail <text> <path>                        a message appended
//   end
//
// with the write lines in the order of the writes; <before>, <after> and
// <text> are bytes in hexadecimal, the path runs to the end of its line. A
// record without its end line was cut short before the trade wrote anything.
//
// A listing's place is known only under the ledger's lock, just before it is
// written, so the trade adds it then, synced before the listing's write:
//
//   place <write> <offset> <before>   write number <write> (from 0) goes at <offset>,
//   end                               where the ledger held <before>
//
// An addition cut short (no end line of its own) is no addition: the listing's
// write had not begun.
//
// While its trade runs, the process holds an exclusive lock on the record's
// open file (os::TryExclusiveLock): a record whose lock can be had belongs to
// a process that is gone, however it ended, and only such a record is mended
// (trades/mend.h). The Barterhold directory is writable by every node's user,
// so nothing in it is taken on trust: a record is made only as a new regular
// file, a path in it is followed only where it names one of the board's own
// files, and none of its texts reaches a console raw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

inline constexpr char kTradeRecordHeading[] = "Barterhold trade in progress";

// No trade writes more than a few records and one message: a file larger
// than this is no record of a trade, and is not read.
inline constexpr uint64_t kTradeRecordLimit = uint64_t{64} * 1024;

// "barthld.<node>" for copy 1, "barthld.<node>.<copy>" for the later ones.
std::string TradeRecordName(int node, int copy);
// The node and copy a file name of that form stands for; nullopt for others.
std::optional<std::pair<int, int>> TradeRecordOf(std::string_view name);

struct TradeParty {
  std::string role;  // "seller", "buyer", "account"
  int32_t record = 0;
  std::string name;
};

enum class TradeWriteKind { kRecord, kListing, kFairy, kBank, kMail };

struct TradeWrite {
  TradeWriteKind kind = TradeWriteKind::kRecord;
  std::string path;
  uint64_t offset = 0;  // kRecord; kListing once placed
  std::string before;   // kRecord, kBank; kFairy: "YES" or "NO"
  std::string after;    // the bytes written; kMail: the message; kFairy: "YES" or "NO"
  bool placed = false;  // kListing: its place (offset, before) is on record
};

struct TradeRecord {
  std::string kind;
  std::string node;
  std::string began;
  std::vector<TradeParty> parties;
  std::string goods;
  int64_t price = 0;
  std::vector<TradeWrite> writes;
  // Parsing: false when the file ends before its end line.
  bool complete = true;

  std::string Format() const;
  static TradeRecord Parse(std::string_view text);
  // The addition that puts write number `write`, a listing, at `offset`,
  // where the ledger holds `before`.
  static std::string FormatPlace(size_t write, uint64_t offset, std::string_view before);

  // "Gwendolyn (record 0) buying 3 gems from Tomas (record 2) for 100 gold",
  // with names as they read in the game and every control byte shown as '?'.
  std::string Summary() const;
};

// Bytes as lower-case hexadecimal, two digits each, as a record writes them.
std::string HexText(std::string_view bytes);

// A text from a record or a file as a console may show it: colour codes left
// out, control bytes as '?'.
std::string ShownText(std::string_view text);

}  // namespace bh
