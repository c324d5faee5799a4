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
//   listing <after> <path>                    a listing put into the ledger
//   fairy <YES | NO> <path>                   the node file's fairy line
//   bank <before> <after> <path>              the caller's second-bank records
//   mail <text> <path>                        a message appended
//   end
//
// with the write lines in the order of the writes; <before>, <after> and
// <text> are bytes in hexadecimal, the path runs to the end of its line. A
// record without its end line was cut short before the trade wrote anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

inline constexpr char kTradeRecordHeading[] = "Barterhold trade in progress";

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
  uint64_t offset = 0;  // kRecord
  std::string before;   // kRecord, kBank
  std::string after;    // the bytes written; kMail: the message; kFairy: "YES" or "NO"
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

  // "Gwendolyn (record 0) buying 3 gems from Tomas (record 2) for 100 gold".
  std::string Summary() const;
};

// Where a write stands on disk now, read from its file. A record write counts
// as written when every byte it changes holds its new value, as not written
// when every one holds its old value; a listing or a message is written when
// the file holds its bytes.
enum class WriteState { kWritten, kNotWritten, kNeither };
struct WriteStatus {
  WriteState state = WriteState::kNeither;
  std::string text;  // "PLAYER.DAT record 0 written", "MAIL2.DAT message not written"
};
WriteStatus WriteOnDisk(const TradeWrite& write);

}  // namespace bh
