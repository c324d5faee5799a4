/*
 * Adds up the goods and gold in a board's files into a Census, and compares such counts to show
 * whether anything appeared or vanished between two of them. TakeCensus reads the player records,
 * the ledger, each player's mail and the second bank in turn; the two byte checkers it calls work
 * on plain strings and return faults as text instead of stopping the count. Faulty records and
 * messages are therefore still counted where they carry a value. CompareCensus, Movement,
 * NothingCreated and Describe then work on finished censuses alone and touch no files.
 */
#include "tools/stress_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "common/coding.h"
#include "common/listing.h"
#include "common/os.h"
#include "common/text.h"
#include "lord/mail.h"
#include "lord/node_info.h"
#include "lord/second_bank_record.h"

namespace bh::stress {

namespace {

// The ledger is read field by field here rather than through the module's own
// decoder: the checker must not share a fault with the code it checks.
struct Record {
  // ReadListingFields fills these by position, so this order and the order in its braces must
  // change together; two swapped int16_t fields would still compile.
  int16_t sellerIndex, kind, weaponNumber, armourNumber, charmCount, gemCount, kidCount;
  int32_t price;
};

// Precondition: b points at a whole record of kSize bytes. Both loops that call this test at +
// kSize against the file size first.
Record ReadListingFields(const uint8_t* b) {
  using namespace listing_layout;
  return {DecodeFixed16(b + kSellerIndex), DecodeFixed16(b + kKind),
          DecodeFixed16(b + kWeaponNumber), DecodeFixed16(b + kArmourNumber),
          DecodeFixed16(b + kCharmCount),   DecodeFixed16(b + kGemCount),
          DecodeFixed16(b + kKidCount),     DecodeFixed32(b + kPrice)};
}

// Why a record in use is not a listing anyone could have written, or "".
std::string ListingFault(const Record& r, size_t playerCount) {
  // The negative test has to come before the cast, which would turn -2 into a huge unsigned
  // number. With 5 players the valid indexes are 0 to 4. Callers skip -1, the mark of an unused
  // record, before they get here.
  if (r.sellerIndex < 0 || static_cast<size_t>(r.sellerIndex) >= playerCount) {
    return "seller index " + Decimal(r.sellerIndex) + " names no player";
  }
  if (r.kind < 1 || r.kind > 7) return "kind " + Decimal(r.kind);
  if (r.price < 1) return "price " + Decimal(r.price);
  // Only the field that belongs to the kind is judged; whatever the other fields hold is ignored.
  // A horse or fairy listing stands for one item and has no number or count to check.
  switch (static_cast<ItemKind>(r.kind)) {
    case ItemKind::kWeapon:
      if (r.weaponNumber < 1) return "weapon number " + Decimal(r.weaponNumber);
      break;
    case ItemKind::kArmour:
      if (r.armourNumber < 1) return "armour number " + Decimal(r.armourNumber);
      break;
    case ItemKind::kCharm:
      if (r.charmCount < 1) return "charm count " + Decimal(r.charmCount);
      break;
    case ItemKind::kGems:
      if (r.gemCount < 1) return "gem count " + Decimal(r.gemCount);
      break;
    case ItemKind::kKids:
      if (r.kidCount < 1) return "kid count " + Decimal(r.kidCount);
      break;
    case ItemKind::kHorse:
    case ItemKind::kFairy:
      break;
  }
  return {};
}

// The limit of ten digits keeps the value at or below 9999999999, which fits in int64_t, so the
// std::stoll calls made after this test cannot throw.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Why the five text lines of a sale message are not whole, or "".
std::string MessageFault(const std::vector<std::string>& lines, int64_t* payment) {
  // These strings are compared byte for byte with the mail text, so the spelling "recieve" has to
  // stay as it is.
  constexpr std::string_view kHead = "  `%YOU HAVE SOLD SOMETHING AT BARTERHOLD!";
  constexpr std::string_view kLead = "  `0You recieve `%", kTail = " `0gold!";
  if (lines.size() != 5) return Decimal(static_cast<int64_t>(lines.size())) + " text lines";
  if (lines[0] != kHead) return "first line \"" + lines[0] + "\"";
  const std::string& named = lines[3];
  // The length test keeps the unsigned subtraction below from wrapping around if the lead and the
  // tail were ever to share characters.
  if (!named.starts_with(kLead) || !named.ends_with(kTail) ||
      named.size() < kLead.size() + kTail.size()) {
    return "line 4 \"" + named + "\"";
  }
  const std::string_view price =
      std::string_view(named).substr(kLead.size(), named.size() - kLead.size() - kTail.size());
  const std::string& paid = lines[4];
  if (!paid.starts_with("`b") || !AllDigits(std::string_view(paid).substr(2))) {
    return "payment line \"" + paid + "\"";
  }
  if (paid.substr(2) != price) {
    return "payment " + paid.substr(2) + " but line 4 names " + std::string(price);
  }
  *payment = std::stoll(paid.substr(2));
  if (*payment < 1) return "payment of " + paid.substr(2);
  return {};
}

// A missing file reads as empty, which the checks accept: zero bytes are a whole number of records
// and hold no messages. A player without mail thus adds neither faults nor gold.
std::string ReadIfPresent(const Board& board, const std::string& path) {
  if (!os::FileExists(path)) return {};
  return board.ReadFile(os::ResolvePath(path));
}

}  // namespace

std::vector<std::string> CheckLedgerBytes(const std::string& bytes, size_t playerCount) {
  using listing_layout::kSize;
  std::vector<std::string> faults;
  if (bytes.size() % kSize != 0) {
    faults.push_back("ledger length " + Decimal(static_cast<int64_t>(bytes.size())) +
                     " is not a whole number of records");
  }
  // Stops before a trailing partial record, which the length fault above has already reported.
  for (size_t at = 0; at + kSize <= bytes.size(); at += kSize) {
    const Record r = ReadListingFields(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    // Only -1 marks an unused record. Any other negative index goes on to ListingFault and is
    // reported.
    if (r.sellerIndex == -1) continue;
    if (std::string why = ListingFault(r, playerCount); !why.empty()) {
      faults.push_back("ledger record " + Decimal(static_cast<int64_t>(at / kSize)) + ": " + why);
    }
  }
  return faults;
}

std::vector<std::string> CheckMailBytes(const std::string& bytes, int64_t* payments) {
  std::vector<std::string> faults;
  *payments = 0;
  // Text ends at the first end-of-file mark, and anything behind it is ignored. Without a mark,
  // find gives npos and substr keeps the whole string.
  const std::string content = bytes.substr(0, bytes.find(kEndOfFileMark));
  if (content.empty()) return faults;
  if (!content.ends_with("\r\n")) faults.push_back("mail ends inside a line");

  std::vector<std::string> lines;
  for (size_t at = 0; at < content.size();) {
    const size_t end = content.find("\r\n", at);
    // A last line without its line end is kept, so that a payment in it can still be counted.
    if (end == std::string::npos) {
      lines.push_back(content.substr(at));
      break;
    }
    lines.push_back(content.substr(at, end - at));
    at = end + 2;
  }

  std::vector<std::string> message;
  int64_t number = 0;
  // Ends the message gathered so far: checks it, adds its payment and clears it for the next one.
  // The number goes up for broken messages too, so a fault names the message's place in the file,
  // counted from 1.
  auto close = [&](bool closed) {
    ++number;
    int64_t payment = 0;
    std::string why = MessageFault(message, &payment);
    if (why.empty() && !closed) why = "no closing empty line";
    if (why.empty()) {
      *payments += payment;
    } else {
      faults.push_back("mail message " + Decimal(number) + ": " + why);
      // A broken message may still carry a payment the game would credit.
      for (const std::string& line : message) {
        // For example, a message cut down to three lines, one of them "`b500", is reported as "3
        // text lines" and still adds 500.
        if (line.starts_with("`b") && AllDigits(std::string_view(line).substr(2))) {
          *payments += std::stoll(line.substr(2));
        }
      }
    }
    message.clear();
  };
  for (const std::string& line : lines) {
    if (line.empty()) {
      // Two empty lines in a row end up here: the first closes the message, and the second finds
      // nothing gathered.
      if (message.empty()) {
        faults.push_back("mail: an empty line outside any message");
      } else {
        close(true);
      }
      continue;
    }
    message.push_back(line);
  }
  // Lines left over at the end had no empty line after them, so the message is closed as
  // unfinished.
  if (!message.empty()) close(false);
  return faults;
}

Census TakeCensus(const Board& board, const std::vector<bool>& fairies) {
  Census c;
  const std::vector<PlayerRecord> players = board.Players();
  for (size_t i = 0; i < players.size(); ++i) {
    const PlayerRecord& p = players[i];
    if (p.weaponNumber > 0) ++c.weapons[p.weaponNumber];
    if (p.armourNumber > 0) ++c.armour[p.armourNumber];
    c.charm += p.charm;
    c.gems += p.gems;
    c.kids += p.kids;
    if (p.horse != 0) ++c.horses;
    // The bounds test lets the vector be shorter than the player list, or empty, as the
    // one-argument overload passes it.
    if (i < fairies.size() && fairies[i]) ++c.fairies;
    // Widening the first operand makes the sum 64-bit, so two large balances cannot overflow on
    // the way in.
    c.gold += int64_t{p.goldInHand} + p.goldInBank;
  }

  const std::string ledger = ReadIfPresent(board, board.dataDir() + kLedgerFileName);
  // This assignment replaces the fault list, so it has to stay ahead of the mail and bank checks,
  // which append to it.
  c.faults = CheckLedgerBytes(ledger, players.size());
  using listing_layout::kSize;
  for (size_t at = 0; at + kSize <= ledger.size(); at += kSize) {
    const Record r = ReadListingFields(reinterpret_cast<const uint8_t*>(ledger.data() + at));
    if (r.sellerIndex == -1) continue;
    ++c.listings;
    // The numbers are those of ItemKind as ListingFault checks them. Listed goods are added to the
    // same totals as goods in hand, so moving a weapon 3 from a player to the ledger leaves
    // weapons[3] unchanged.
    switch (r.kind) {
      case 1: ++c.weapons[r.weaponNumber]; break;
      case 2: ++c.armour[r.armourNumber]; break;
      case 3: c.charm += r.charmCount; break;
      case 4: ++c.horses; break;
      case 5: ++c.fairies; break;
      case 6: c.gems += r.gemCount; break;
      case 7: c.kids += r.kidCount; break;
      default: break;
    }
  }

  for (size_t i = 0; i < players.size(); ++i) {
    // Mail files are numbered by the player's position in the player list, the same index a
    // listing holds as its seller.
    const std::string mail = ReadIfPresent(board, MailPath(board.lordDir(), static_cast<int32_t>(i)));
    int64_t payments = 0;
    for (const std::string& fault : CheckMailBytes(mail, &payments)) {
      c.faults.push_back("MAIL" + Decimal(static_cast<int64_t>(i)) + ".DAT: " + fault);
    }
    c.pendingPayments += payments;
  }
  // A payment waiting in mail is gold already owed to the seller. Without it, gold would seem to
  // vanish at the sale and reappear on delivery.
  c.gold += c.pendingPayments;

  const std::string bank = ReadIfPresent(board, board.bankDir() + "kwmount.dat");
  if (bank.size() % bank_layout::kSize != 0) {
    c.faults.push_back("second bank length " + Decimal(static_cast<int64_t>(bank.size())) +
                       " is not a whole number of records");
  }
  for (size_t at = 0; at + bank_layout::kSize <= bank.size(); at += bank_layout::kSize) {
    c.gold += DecodeFixed32(reinterpret_cast<const uint8_t*>(bank.data() + at) + bank_layout::kBalance);
  }
  return c;
}

namespace {

// Accepts "INFO.12" and "info.12"; rejects "INFO." for want of a number and "INFO.12.new" because
// the rest is not all digits.
bool IsNodeFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "INFO.";
  if (name.size() <= kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    // The cast is needed because std::toupper is undefined for negative values, which a plain char
    // may hold.
    if (std::toupper(static_cast<unsigned char>(name[i])) != kPrefix[i]) return false;
  }
  return AllDigits(name.substr(kPrefix.size()));
}

}  // namespace

int64_t NodeFileFairies(const Board& board) {
  int64_t fairies = 0;
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty range, and the count is
  // 0.
  for (const auto& entry : std::filesystem::directory_iterator(board.lordDir(), ec)) {
    if (!entry.is_regular_file(ec) || !IsNodeFileName(entry.path().filename().string())) continue;
    if (NodeInfo::Parse(SplitLines(board.ReadFile(entry.path().string()))).fairyFlag) ++fairies;
  }
  return fairies;
}

Census TakeCensus(const Board& board) {
  // The empty vector keeps the player loop from counting fairies, which the node files supply
  // next; passing flags here as well would count them twice.
  Census c = TakeCensus(board, {});
  c.fairies += NodeFileFairies(board);
  return c;
}

std::vector<std::string> CompareCensus(const Census& before, const Census& after) {
  std::vector<std::string> out;
  auto items = [&](const char* what, const std::map<int16_t, int64_t>& a,
                   const std::map<int16_t, int64_t>& b) {
    // Collects the item numbers of both sides, so that one found on a single side is still
    // compared, with 0 for the other. With {3: 1} before and {5: 1} after, both 3 and 5 are
    // reported.
    std::map<int16_t, int64_t> all = a;
    for (const auto& [number, count] : b) all.try_emplace(number, 0);
    for (const auto& [number, unused] : all) {
      const int64_t was = a.contains(number) ? a.at(number) : 0;
      const int64_t now = b.contains(number) ? b.at(number) : 0;
      if (was != now) {
        out.push_back(std::string(what) + " number " + Decimal(number) + ": " + Decimal(was) +
                      " before, " + Decimal(now) + " after");
      }
    }
  };
  auto total = [&](const char* what, int64_t was, int64_t now) {
    if (was != now) {
      out.push_back(std::string(what) + ": " + Decimal(was) + " before, " + Decimal(now) + " after");
    }
  };
  items("weapon", before.weapons, after.weapons);
  items("armour", before.armour, after.armour);
  total("charm", before.charm, after.charm);
  total("gems", before.gems, after.gems);
  total("kids", before.kids, after.kids);
  total("horses", before.horses, after.horses);
  total("fairies", before.fairies, after.fairies);
  total("gold", before.gold, after.gold);
  return out;
}

namespace {

// The per-number counts without the numbers that hold none, so that a map that
// lost its last weapon 3 equals one that never had it.
std::map<int16_t, int64_t> WithoutZeros(std::map<int16_t, int64_t> counts) {
  std::erase_if(counts, [](const auto& entry) { return entry.second == 0; });
  return counts;
}

std::map<int16_t, int64_t> Minus(const std::map<int16_t, int64_t>& after,
                                 const std::map<int16_t, int64_t>& before) {
  std::map<int16_t, int64_t> out = after;
  // operator[] starts a missing number at 0, so a number that is gone comes out negative: {3: 2}
  // before and {3: 1, 5: 1} after give {3: -1, 5: 1}.
  for (const auto& [number, count] : before) out[number] -= count;
  return WithoutZeros(out);
}

}  // namespace

bool operator==(const Census& a, const Census& b) {
  return WithoutZeros(a.weapons) == WithoutZeros(b.weapons) &&
         WithoutZeros(a.armour) == WithoutZeros(b.armour) && a.charm == b.charm &&
         a.gems == b.gems && a.kids == b.kids && a.horses == b.horses && a.fairies == b.fairies &&
         a.gold == b.gold;
}

Census Movement(const Census& before, const Census& after) {
  Census m;
  m.weapons = Minus(after.weapons, before.weapons);
  m.armour = Minus(after.armour, before.armour);
  m.charm = after.charm - before.charm;
  m.gems = after.gems - before.gems;
  m.kids = after.kids - before.kids;
  m.horses = after.horses - before.horses;
  m.fairies = after.fairies - before.fairies;
  m.gold = after.gold - before.gold;
  return m;
}

// Expects the result of Movement, not a plain count. Each total is judged by itself, so a loss
// never offsets a gain: weapon 3 at -1 with weapon 5 at +1 gives false.
bool NothingCreated(const Census& movement) {
  auto none = [](const std::map<int16_t, int64_t>& counts) {
    return std::all_of(counts.begin(), counts.end(), [](const auto& e) { return e.second <= 0; });
  };
  return none(movement.weapons) && none(movement.armour) && movement.charm <= 0 &&
         movement.gems <= 0 && movement.kids <= 0 && movement.horses <= 0 &&
         movement.fairies <= 0 && movement.gold <= 0;
}

std::string Describe(const Census& census) {
  std::string out;
  // The separator goes in front of every part but the first, and zeros return before it, so
  // skipped totals leave no stray commas.
  auto add = [&](const std::string& what, int64_t value) {
    if (value == 0) return;
    if (!out.empty()) out += ", ";
    out += what + ": " + Decimal(value);
  };
  for (const auto& [number, count] : census.weapons) add("weapon " + Decimal(number), count);
  for (const auto& [number, count] : census.armour) add("armour " + Decimal(number), count);
  add("charm", census.charm);
  add("gems", census.gems);
  add("kids", census.kids);
  add("horses", census.horses);
  add("fairies", census.fairies);
  add("gold", census.gold);
  return out.empty() ? "nothing" : out;
}

std::ostream& operator<<(std::ostream& out, const Census& census) {
  return out << "{" << Describe(census) << "}";
}

}  // namespace bh::stress
