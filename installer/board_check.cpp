#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/ending.h"
#include "common/files.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "installer/directory.h"
#include "installer/installer.h"
#include "installer/sysop_commands.h"
#include "lord/addon_list.h"
#include "lord/player_file.h"
#include "lord/player_record.h"
#include "lord/second_bank_record.h"

namespace bh::installer {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Player records a listing can name: its seller index is a signed 16-bit number.
constexpr uint64_t kSellerRecords = 32768;

// A file of fixed-size records: a length that is not a multiple of the size
// leaves a partial record at the end, which no reader counts and the next
// append overwrites; it is the mark of a write cut short.
uint64_t CheckRecordLength(const std::string& name, uint64_t length, size_t recordSize, CheckReport& report) {
  const uint64_t records = length / recordSize;
  if (const uint64_t partial = length % recordSize; partial != 0) {
    report.Add(name + ": record " + Decimal(static_cast<int64_t>(records)) + ": partial, " +
               Decimal(static_cast<int64_t>(partial)) + " of " + Decimal(static_cast<int64_t>(recordSize)) + " bytes");
  }
  return records;
}

class BoardCheck {
 public:
  BoardCheck(const ModuleConfig& config, const NodesUser* nodes) : config_(config), nodes_(nodes) {}

  // One step per file or kind of finding. A new kind is one more step: a
  // method that opens its file through OpenForCheck or ReadRecords, so that
  // it keeps the rules of the others (no open that can block, the type taken
  // from the open descriptor, a read failure a finding, a limit per file).
  CheckReport Run() {
    report_.checked.push_back(kConfigFileName);
    CheckInstalledFlag();
    const bool lordDir = CheckDirectory(config_.lordDir, 4, "the LORD directory");
    const bool dataDir = CheckDirectory(config_.dataDir, 5, "the Barterhold directory");
    const bool bankDir =
        config_.secondBankFlag == 1 && CheckDirectory(config_.secondBankDir, 7, "the Kestrelwindhold directory");
    // Interrupted trades first: what their mend writes is then checked with
    // everything else.
    if (dataDir) CheckInterruptedTrades(config_, report_);
    if (lordDir) CheckPlayers();
    if (dataDir) CheckLedger();
    if (bankDir) CheckSecondBank();
    if (lordDir) {
      CheckMailFiles(config_.lordDir, report_);
      CheckAddonList();
    }
    if (nodes_ != nullptr) CheckNodesAccess(config_, *nodes_, report_);
    return std::move(report_);
  }

 private:
  void Find(std::string finding) { report_.Add(std::move(finding)); }

  void CheckInstalledFlag() {
    if (config_.installedFlag > 1) {
      Find(std::string(kConfigFileName) + ": line 3: installed flag " + Decimal(config_.installedFlag) +
           " is neither 0 nor 1: BARTER counts it as installed, BHINST's I and U do nothing");
    }
  }

  // A directory is usable when its files can be reached: BARTER opens them
  // by name, which takes search permission on the directory and on every one
  // above it. The text is the configured one, as the sysop typed it.
  bool CheckDirectory(const std::string& dir, int line, const char* what) {
    const std::string where = std::string(kConfigFileName) + ": line " + Decimal(line) + ": " + what + " ";
    if (DirectoryUnset(dir)) {
      Find(where + "is not set");
      return false;
    }
    const os::DirectoryState state = os::ProbeDirectory(dir);
    switch (state.kind) {
      case os::DirectoryState::kSearchable: return true;
      case os::DirectoryState::kMissing: Find(where + dir + " does not exist"); break;
      case os::DirectoryState::kNotDirectory: Find(where + dir + " is not a directory"); break;
      case os::DirectoryState::kUnreachable:
        Find(where + dir + " cannot be reached: " + os::ErrorText(state.err));
        break;
      case os::DirectoryState::kUnsearchable:
        Find(where + dir + " cannot be searched: " + os::ErrorText(state.err));
        break;
    }
    return false;
  }

  // Every file of fixed-size records is read the same way: opened for the
  // check, streamed record by record (memory does not grow with the file),
  // its length checked, its count named. A missing file is a finding only
  // where `missing` names one; what else stops the read is a finding already.
  // Returns whether the file was read to its end.
  bool ReadRecords(const std::string& path, size_t recordSize, const std::string& missing,
                   const std::function<void(const std::string& name, uint64_t index, const uint8_t* bytes)>& fn) {
    CheckedFile opened = OpenForCheck(path, report_);
    if (opened.state == CheckedFile::kMissing && !missing.empty()) Find(missing);
    if (opened.state != CheckedFile::kOpen) return false;
    const std::string name = NameOnDisk(path);
    uint64_t length = 0;
    report_.StartFile();
    const bool read = ReadForCheck(report_, [&] {
      length = ForEachRecord(opened.file, recordSize,
                             [&](uint64_t index, const uint8_t* bytes) { fn(name, index, bytes); });
    });
    report_.EndFile(name);
    if (!read) return false;
    const uint64_t records = CheckRecordLength(name, length, recordSize, report_);
    report_.checked.push_back(name + " (" + CountOf(static_cast<int64_t>(records), "record") + ")");
    return true;
  }

  void CheckPlayers() {
    std::vector<SellerCheck> players;
    uint64_t count = 0;
    // BARTER refuses to start without the player file.
    const bool read = ReadRecords(config_.lordDir + kPlayerFileName, player_layout::kSize,
                                  std::string(kPlayerFileName) + ": not found in " + config_.lordDir,
                                  [&](const std::string&, uint64_t, const uint8_t* bytes) {
                                    // A listing's seller index is 16 bits wide: no listing names a
                                    // record beyond 32767, so the players behind it need not be kept.
                                    if (++count <= kSellerRecords) {
                                      const PlayerRecord p = PlayerRecord::Decode(bytes);
                                      players.push_back({p.secondName, p.level});
                                    }
                                  });
    if (read) {
      players_ = std::move(players);
      playerCount_ = count;
    }
  }

  // A missing ledger is no damage: the next start creates it.
  void CheckLedger() {
    int64_t item = 0;
    ReadRecords(LedgerPath(config_), listing_layout::kSize, "",
                [&](const std::string& name, uint64_t index, const uint8_t* bytes) {
                  if (IsEmptyRecord(bytes)) return;
                  CheckListing(name + ": record " + Decimal(static_cast<int64_t>(index)) + " (item " +
                                   Decimal(++item) + "): ",
                               Listing::Decode(bytes));
                });
  }

  // The rules a listing in use keeps: a seller, a kind of goods, a price, and
  // for goods that come in numbers at least one of them.
  void CheckListing(const std::string& where, const Listing& l) {
    if (l.sellerIndex < -1) Find(where + "seller index " + Decimal(l.sellerIndex) + " names no player");
    const char* kind = ItemKindName(l.kind);
    if (kind == nullptr) Find(where + "kind " + Decimal(l.kind) + " is not a kind of goods");
    if (l.price < 1) Find(where + "price " + Decimal(l.price) + " is below 1 gold");
    const auto count = [&](const char* what, int16_t n) {
      if (n < 1) Find(where + what + " " + Decimal(n) + " is below 1");
    };
    switch (static_cast<ItemKind>(l.kind)) {
      case ItemKind::kCharm: count("charm count", l.charmCount); break;
      case ItemKind::kGems: count("gem count", l.gemCount); break;
      case ItemKind::kKids: count("kid count", l.kidCount); break;
      default: break;
    }
    if (players_) CheckSeller(where, l);
  }

  // What the next start of BARTER will do to the listing, said with its reason.
  void CheckSeller(const std::string& where, const Listing& l) {
    Listing next = l;
    ReconcileListing(next, *players_);
    if (!next.empty()) return;
    const std::string seller = "seller record " + Decimal(l.sellerIndex);
    std::string why;
    if (static_cast<uint64_t>(l.sellerIndex) >= playerCount_) {
      why = seller + " is past the end of " + std::string(kPlayerFileName) + " (" +
            CountOf(static_cast<int64_t>(playerCount_), "record") + ")";
    } else {
      const SellerCheck& p = (*players_)[static_cast<size_t>(l.sellerIndex)];
      if (p.secondName != l.sellerSecondName) {
        // Names as the game shows them; two that read alike differ only in
        // their colour codes, which are then what the sysop must see.
        std::string now = AsReadInTheGame(p.secondName), listed = AsReadInTheGame(l.sellerSecondName);
        if (now == listed) {
          now = p.secondName;
          listed = l.sellerSecondName;
        }
        why = seller + " now holds " + Quoted(now) + ", not " + Quoted(listed);
      }
      if (p.level < l.sellerLevel) {
        why += (why.empty() ? seller : std::string(" and")) + " is at level " + Decimal(p.level) +
               ", below the listed " + Decimal(l.sellerLevel);
      }
    }
    Find(where + why + ": the next start clears this listing");
  }

  // Missing is no damage either: the first visit creates it. A visit uses
  // the first record of its player and overwrites every one at the end, so a
  // second record's balance is lost at the player's next visit.
  void CheckSecondBank() {
    std::map<int16_t, uint64_t> first;  // at most one entry per player number
    ReadRecords(config_.secondBankDir + kSecondBankFileName, bank_layout::kSize, "",
                [&](const std::string& name, uint64_t i, const uint8_t* bytes) {
                  const SecondBankRecord r = SecondBankRecord::Decode(bytes);
                  auto [at, isNew] = first.emplace(r.playerNumber, i);
                  if (!isNew) {
                    Find(name + ": record " + Decimal(static_cast<int64_t>(i)) + ": a second record of player " +
                         Decimal(r.playerNumber) + " (the first is record " + Decimal(static_cast<int64_t>(at->second)) +
                         ")");
                  }
                });
  }

  void CheckAddonList() {
    const std::string path = config_.lordDir + kAddonListName;
    const bool installed = config_.installedFlag != 0;  // as BARTER reads the flag
    const std::string says = std::string(kConfigFileName) + " line 3 says ";
    CheckedFile opened = OpenForCheck(path, report_);
    if (opened.state == CheckedFile::kMissing && installed) {
      Find(std::string(kAddonListName) + ": not found in " + config_.lordDir + ", but " + says + "installed");
    }
    if (opened.state != CheckedFile::kOpen) return;
    const std::string name = NameOnDisk(path);
    const std::string expected = ModuleEntry(config_).front();
    // A line is kept only a little longer than the entry: a longer one differs
    // from it all the same, and is shown cut.
    const size_t keep = std::max<size_t>(expected.size() + 1, 200);
    uint64_t matching = 0;  // the line number of the entry for this configuration
    bool any = false;
    const bool read = ReadForCheck(report_, [&] {
      ForEachTextLine(opened.file, keep, true, [&](uint64_t number, std::string_view lineView, bool) {
        const std::string line(lineView);
        if (!RunsBarter(line)) return;
        any = true;
        const std::string where = name + ": line " + Decimal(static_cast<int64_t>(number)) + ": ";
        if (!installed) {
          Find(where + "a BARTER entry, but " + says + "not installed");
        } else if (!SameCommand(line, expected)) {
          Find(where + "runs " + Quoted(line) + ", but " + kConfigFileName + " gives " + Quoted(expected));
        } else if (matching != 0) {
          Find(where + "the BARTER entry again (first on line " + Decimal(static_cast<int64_t>(matching)) + ")");
        } else {
          matching = number;
        }
      });
    });
    if (!read) return;
    report_.checked.push_back(name);
    if (installed && !any) Find(name + ": no BARTER entry, but " + says + "installed");
  }

  // Two spellings of one command: the words the same, but the program's path
  // and the game directory compared as the kernel reads them ('\\' as '/', a
  // run of separators as one, the directory's closing separator optional), as
  // BARTER reads its command line.
  static bool SameCommand(const std::string& line, const std::string& expected) {
    const auto words = [](const std::string& text) {
      std::vector<std::string> out;
      size_t at = 0;
      for (size_t blank; (blank = text.find(' ', at)) != std::string::npos; at = blank + 1) {
        out.push_back(text.substr(at, blank - at));
      }
      out.push_back(text.substr(at));
      return out;
    };
    const auto path = [](std::string_view text) {
      std::string host = os::HostPath(text);
      host.erase(std::unique(host.begin(), host.end(), [](char a, char b) { return a == '/' && b == '/'; }), host.end());
      return host;
    };
    const auto directory = [&](std::string_view text) { return path(AddCommandLineSeparator(text)); };
    // The entry is "<program> * <game directory>".
    const std::vector<std::string> a = words(line);
    const std::vector<std::string> b = words(expected);
    if (a.size() != 3 || b.size() != 3) return line == expected;
    return path(a[0]) == path(b[0]) && a[1] == b[1] && directory(a[2]) == directory(b[2]);
  }

  const ModuleConfig& config_;
  const NodesUser* nodes_;
  CheckReport report_;
  std::optional<std::vector<SellerCheck>> players_;  // known once PLAYER.DAT was read
  uint64_t playerCount_ = 0;                         // all its records, kept or not
};

}  // namespace

CheckedFile OpenForCheck(const std::string& path, CheckReport& report) {
  CheckedFile opened;
  int err = 0;
  // The retry rule of every open, for a failure of the open itself; what
  // the name is (nothing, a directory, a FIFO, a link loop) is said at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    opened.file = os::File::TryOpen(path, os::Access::kReadOnly, os::Create::kNo, &err);
    if (opened.file.is_open()) {
      opened.state = CheckedFile::kOpen;
      return opened;
    }
    if (err == ENOENT) return opened;
    if (err == EISDIR || err == ELOOP || err < 0) break;
  }
  report.Add(path + ": open: " + os::ErrorText(err));
  opened.state = CheckedFile::kFailed;
  return opened;
}

bool ReadForCheck(CheckReport& report, const std::function<void()>& read) {
  try {
    read();
    return true;
  } catch (const Ending& e) {
    report.Add(e.what());
    return false;
  }
}

void CheckReport::Add(std::string finding) {
  ++count;
  if (!limited_ || ++inFile_ <= kShownPerFile) findings.push_back(std::move(finding));
}

void CheckReport::StartFile() {
  limited_ = true;
  inFile_ = 0;
}

void CheckReport::EndFile(const std::string& name) {
  limited_ = false;
  if (inFile_ > kShownPerFile) {
    findings.push_back(name + ": " + Decimal(static_cast<int64_t>(inFile_ - kShownPerFile)) +
                       " more findings, not shown");
  }
}

CheckReport CheckBoard(const ModuleConfig& config, const NodesUser* nodes) { return BoardCheck(config, nodes).Run(); }

}  // namespace bh::installer
