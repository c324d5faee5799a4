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

// A file of fixed-size records: a length that is not a multiple of the size
// leaves a partial record at the end, which no reader counts and the next
// append overwrites; it is the mark of a write cut short.
uint64_t CheckRecordLength(const std::string& name, const std::string& content, size_t recordSize,
                           CheckReport& report) {
  const uint64_t records = content.size() / recordSize;
  if (const uint64_t partial = content.size() % recordSize; partial != 0) {
    report.findings.push_back(name + ": record " + Decimal(static_cast<int64_t>(records)) + ": partial, " +
                              Decimal(static_cast<int64_t>(partial)) + " of " +
                              Decimal(static_cast<int64_t>(recordSize)) + " bytes");
  }
  return records;
}

class BoardCheck {
 public:
  explicit BoardCheck(const ModuleConfig& config) : config_(config) {}

  CheckReport Run() {
    report_.checked.push_back(kConfigFileName);
    CheckInstalledFlag();
    const bool lordDir = CheckDirectory(config_.lordDir, 4, "the LORD directory");
    const bool dataDir = CheckDirectory(config_.dataDir, 5, "the Barterhold directory");
    const bool bankDir =
        config_.secondBankFlag == 1 && CheckDirectory(config_.secondBankDir, 7, "the Kestrelwindhold directory");
    if (lordDir) CheckPlayers();
    if (dataDir) CheckLedger();
    if (dataDir) CheckInterruptedTrades(config_.dataDir, report_);
    if (bankDir) CheckSecondBank();
    if (lordDir) {
      CheckMailFiles(config_.lordDir, report_);
      CheckAddonList();
    }
    return std::move(report_);
  }

 private:
  void Find(std::string finding) { report_.findings.push_back(std::move(finding)); }

  void CheckInstalledFlag() {
    if (config_.installedFlag > 1) {
      Find(std::string(kConfigFileName) + ": line 3: installed flag " + Decimal(config_.installedFlag) +
           " is neither 0 nor 1: BARTER counts it as installed, BHINST's I and U do nothing");
    }
  }

  bool CheckDirectory(const std::string& dir, int line, const char* what) {
    const std::string where = std::string(kConfigFileName) + ": line " + Decimal(line) + ": ";
    if (DirectoryUnset(dir)) {
      Find(where + what + " is not set");
      return false;
    }
    if (!os::DirectoryExists(dir)) {
      Find(where + what + " " + dir + " does not exist");
      return false;
    }
    return true;
  }

  void CheckPlayers() {
    const std::string path = config_.lordDir + kPlayerFileName;
    if (!os::FileExists(path)) {
      Find(std::string(kPlayerFileName) + ": not found in " + config_.lordDir);
      return;
    }
    const std::string name = NameOnDisk(path);
    const auto content = ReadForCheck(path, report_);
    if (!content) return;
    const uint64_t records = CheckRecordLength(name, *content, player_layout::kSize, report_);
    players_.emplace();
    for (uint64_t i = 0; i < records; ++i) {
      const PlayerRecord p =
          PlayerRecord::Decode(reinterpret_cast<const uint8_t*>(content->data()) + i * player_layout::kSize);
      players_->push_back({p.secondName, p.level});
    }
    report_.checked.push_back(name + " (" + CountOf(static_cast<int64_t>(records), "record") + ")");
  }

  void CheckLedger() {
    const std::string path = LedgerPath(config_);
    // A missing ledger is no damage: the next start creates it.
    if (!os::FileExists(path)) return;
    const std::string name = NameOnDisk(path);
    const auto content = ReadForCheck(path, report_);
    if (!content) return;
    const uint64_t records = CheckRecordLength(name, *content, listing_layout::kSize, report_);
    ForEachItem(*content, [&](uint64_t index, int64_t item, const Listing& listing) {
      CheckListing(name + ": record " + Decimal(static_cast<int64_t>(index)) + " (item " + Decimal(item) + "): ",
                   listing);
    });
    report_.checked.push_back(name + " (" + CountOf(static_cast<int64_t>(records), "record") + ")");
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
    if (static_cast<size_t>(l.sellerIndex) >= players_->size()) {
      why = seller + " is past the end of " + std::string(kPlayerFileName) + " (" +
            CountOf(static_cast<int64_t>(players_->size()), "record") + ")";
    } else {
      const SellerCheck& p = (*players_)[static_cast<size_t>(l.sellerIndex)];
      if (p.secondName != l.sellerSecondName) {
        why = seller + " now holds " + Quoted(p.secondName) + ", not " + Quoted(l.sellerSecondName);
      }
      if (p.level < l.sellerLevel) {
        why += (why.empty() ? seller : std::string(" and")) + " is at level " + Decimal(p.level) +
               ", below the listed " + Decimal(l.sellerLevel);
      }
    }
    Find(where + why + ": the next start clears this listing");
  }

  void CheckSecondBank() {
    const std::string path = config_.secondBankDir + kSecondBankFileName;
    // Missing is no damage either: the first visit creates it.
    if (!os::FileExists(path)) return;
    const std::string name = NameOnDisk(path);
    const auto content = ReadForCheck(path, report_);
    if (!content) return;
    const uint64_t records = CheckRecordLength(name, *content, bank_layout::kSize, report_);
    // A visit uses the first record of its player and overwrites every one at
    // the end, so a second record's balance is lost at the player's next visit.
    std::map<int16_t, uint64_t> first;
    for (uint64_t i = 0; i < records; ++i) {
      const SecondBankRecord r =
          SecondBankRecord::Decode(reinterpret_cast<const uint8_t*>(content->data()) + i * bank_layout::kSize);
      auto [at, isNew] = first.emplace(r.playerNumber, i);
      if (!isNew) {
        Find(name + ": record " + Decimal(static_cast<int64_t>(i)) + ": a second record of player " +
             Decimal(r.playerNumber) + " (the first is record " + Decimal(static_cast<int64_t>(at->second)) + ")");
      }
    }
    report_.checked.push_back(name + " (" + CountOf(static_cast<int64_t>(records), "record") + ")");
  }

  void CheckAddonList() {
    const std::string path = config_.lordDir + kAddonListName;
    const bool installed = config_.installedFlag != 0;  // as BARTER reads the flag
    const std::string says = std::string(kConfigFileName) + " line 3 says ";
    if (!os::FileExists(path)) {
      if (installed) Find(std::string(kAddonListName) + ": not found in " + config_.lordDir + ", but " + says + "installed");
      return;
    }
    const std::string name = NameOnDisk(path);
    const auto content = ReadForCheck(path, report_);
    if (!content) return;
    report_.checked.push_back(name);
    const std::vector<std::string> lines = AddonLines(*content);
    const std::string expected = ModuleEntry(config_).front();
    size_t matching = 0;  // the line number of the entry for this configuration
    bool any = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!RunsBarter(lines[i])) continue;
      any = true;
      const std::string where = name + ": line " + Decimal(static_cast<int64_t>(i) + 1) + ": ";
      if (!installed) {
        Find(where + "a BARTER entry, but " + says + "not installed");
      } else if (lines[i] != expected) {
        Find(where + "runs " + Quoted(lines[i]) + ", but " + kConfigFileName + " gives " + Quoted(expected));
      } else if (matching != 0) {
        Find(where + "the BARTER entry again (first on line " + Decimal(static_cast<int64_t>(matching)) + ")");
      } else {
        matching = i + 1;
      }
    }
    if (installed && !any) Find(name + ": no BARTER entry, but " + says + "installed");
  }

  // The command line of an entry that starts the module: its program, the
  // first word, is a file named BARTER (or BARTER.EXE from a DOS board).
  static bool RunsBarter(const std::string& line) {
    const std::string program = line.substr(0, line.find(' '));
    const size_t slash = program.find_last_of("/\\");
    std::string base = program.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return base == "BARTER" || base == "BARTER.EXE";
  }

  const ModuleConfig& config_;
  CheckReport report_;
  std::optional<std::vector<SellerCheck>> players_;  // known once PLAYER.DAT was read
};

}  // namespace

std::optional<std::string> ReadForCheck(const std::string& path, CheckReport& report) {
  try {
    return ReadWholeFile(path).value_or(std::string());
  } catch (const Ending& e) {
    report.findings.push_back(e.what());
    return std::nullopt;
  }
}

CheckReport CheckBoard(const ModuleConfig& config) { return BoardCheck(config).Run(); }

}  // namespace bh::installer
