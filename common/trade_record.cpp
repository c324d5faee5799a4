/*
 * Turns the list of a trade's file writes into lines of text and back, builds and reads the names
 * such records go by, and words a trade for a reader. Format puts the heading, parties, goods,
 * price and one line per write before a closing "end"; Parse reads the same words and marks the
 * record complete only when it meets that line. Text from FormatPlace belongs behind it, where
 * ReadPlaces takes from it a listing's offset and earlier bytes. Raw bytes travel as hexadecimal
 * words, so a blank can separate the fields.
 */
#include "common/trade_record.h"

#include "common/ending.h"
#include "common/files.h"
#include "common/text.h"

namespace bh {

namespace {

constexpr char kPrefix[] = "barthld.";

// At most five digits are taken, so the value fits an int, and no leading zero, so each number has
// one spelling: "7" is read, "07" is refused.
std::optional<int> SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

// Undoes Field: "-" gives no bytes and "0a" gives the single byte 10. An odd length, a capital
// letter or any other character gives nullopt, not a partial result.
std::optional<std::string> Unhex(std::string_view hex) {
  if (hex == "-") return std::string();
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

// An empty byte run is written "-", so that every field is one word.
std::string Field(std::string_view bytes) { return bytes.empty() ? "-" : HexText(bytes); }

// The first word of `line` and the rest after one blank.
std::pair<std::string_view, std::string_view> Cut(std::string_view line) {
  // Only the first blank splits, so the rest may hold blanks of its own; without a blank the rest
  // is empty.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

// Parse matches these same words, so a word changed here has to be changed there too.
const char* KindWord(TradeWriteKind kind) {
  switch (kind) {
    case TradeWriteKind::kRecord: return "record";
    case TradeWriteKind::kListing: return "listing";
    case TradeWriteKind::kFairy: return "fairy";
    case TradeWriteKind::kBank: return "bank";
    case TradeWriteKind::kMail: return "mail";
  }
  return "record";
}

// The additions after the end line: each "place" line counts once its own
// end line follows it.
void ReadPlaces(const std::vector<std::string>& lines, size_t from, TradeRecord& record) {
  // Lines are taken in pairs. The first pair that does not read ends the loop, but places already
  // filled in stay and the record remains complete.
  for (size_t i = from; i + 1 < lines.size(); i += 2) {
    const auto [word, rest] = Cut(lines[i]);
    if (word != "place" || lines[i + 1] != "end") return;
    const auto [index, more] = Cut(rest);
    const auto [offset, before] = Cut(more);
    const auto n = ConvertNumber(index);
    const auto at = ConvertNumber(offset);
    const auto bytes = Unhex(before);
    if (!n || !at || !bytes || *n < 0 || *at < 0 || static_cast<size_t>(*n) >= record.writes.size()) return;
    TradeWrite& w = record.writes[static_cast<size_t>(*n)];
    // A second place for the same write ends the reading, so the first one is not overwritten.
    if (w.kind != TradeWriteKind::kListing || w.placed) return;
    w.placed = true;
    w.offset = static_cast<uint64_t>(*at);
    w.before = *bytes;
  }
}

}  // namespace

std::string TradeRecordName(int node, int copy) {
  // The first copy carries no number: node 3 gives "barthld.3", and its second copy "barthld.3.2".
  return kPrefix + Decimal(node) + (copy > 1 ? "." + Decimal(copy) : std::string());
}

std::optional<std::pair<int, int>> TradeRecordOf(std::string_view name) {
  if (name.substr(0, sizeof kPrefix - 1) != kPrefix) return std::nullopt;
  name.remove_prefix(sizeof kPrefix - 1);
  const size_t dot = name.find('.');
  const auto node = SmallNumber(name.substr(0, dot));
  if (!node) return std::nullopt;
  if (dot == std::string_view::npos) return std::pair{*node, 1};
  const auto copy = SmallNumber(name.substr(dot + 1));
  // Copy 1 is named without a suffix, so "barthld.3.1" is refused and a record has just one name.
  if (!copy || *copy < 2) return std::nullopt;
  return std::pair{*node, *copy};
}

std::string TradeRecord::Format() const {
  std::vector<std::string> lines = {kTradeRecordHeading, "kind " + kind, "node " + node, "began " + began};
  for (const TradeParty& p : parties) {
    // A line break inside a name would start a new line that Parse reads as an entry, so control
    // bytes are replaced here, as they are in the goods and the paths.
    lines.push_back(p.role + " " + Decimal(p.record) + " " + WithoutControlBytes(p.name));
  }
  lines.push_back("goods " + WithoutControlBytes(goods));
  lines.push_back("price " + Decimal(price));
  for (const TradeWrite& w : writes) {
    std::string line = KindWord(w.kind);
    switch (w.kind) {
      case TradeWriteKind::kRecord:
        // Offset 128, before 01 02 and nothing after become "record 128 0102 -", followed by the
        // path.
        line += " " + Decimal(static_cast<int64_t>(w.offset)) + " " + Field(w.before) + " " + Field(w.after);
        break;
      case TradeWriteKind::kBank: line += " " + Field(w.before) + " " + Field(w.after); break;
      case TradeWriteKind::kListing:
      case TradeWriteKind::kMail: line += " " + Field(w.after); break;
      // These two are the plain words YES or NO, not hexadecimal; Parse accepts nothing else for
      // them.
      case TradeWriteKind::kFairy: line += " " + w.before + " " + w.after; break;
    }
    // The path comes last because it may hold blanks: Parse takes the fixed words off the front
    // and keeps whatever remains.
    lines.push_back(line + " " + WithoutControlBytes(w.path));
  }
  lines.emplace_back("end");
  return JoinLines(lines);
}

TradeRecord TradeRecord::Parse(std::string_view text) {
  TradeRecord record;
  // Every early return below leaves this false, with the entries read so far still in the record,
  // so a caller has to look at it before relying on the writes.
  record.complete = false;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines.front() != kTradeRecordHeading) return record;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto [word, rest] = Cut(lines[i]);
    if (word == "end") {
      record.complete = true;
      ReadPlaces(lines, i + 1, record);
      break;
    }
    if (word == "kind") {
      record.kind = rest;
    } else if (word == "node") {
      record.node = rest;
    } else if (word == "began") {
      record.began = rest;
    } else if (word == "seller" || word == "buyer" || word == "account") {
      const auto [number, name] = Cut(rest);
      record.parties.push_back({std::string(word), NumberOrZero(number), std::string(name)});
    } else if (word == "goods") {
      record.goods = rest;
    } else if (word == "price") {
      record.price = NumberOrZero(rest);
    } else {
      TradeWrite w;
      std::string_view fields = rest;
      // Each call takes one word off the front of `fields`, so the calls below must follow the
      // order in which Format wrote the words.
      auto next = [&fields] {
        const auto [first, remainder] = Cut(fields);
        fields = remainder;
        return first;
      };
      bool ok = true;
      // A failed word clears `ok` for the whole line, and a later good one does not set it again.
      auto bytes = [&](std::string& out) {
        const auto decoded = Unhex(next());
        ok = ok && decoded.has_value();
        if (decoded) out = *decoded;
      };
      if (word == "record") {
        w.kind = TradeWriteKind::kRecord;
        const auto offset = ConvertNumber(next());
        ok = offset.has_value() && *offset >= 0;
        w.offset = ok ? static_cast<uint64_t>(*offset) : 0;
        bytes(w.before);
        bytes(w.after);
      } else if (word == "bank") {
        w.kind = TradeWriteKind::kBank;
        bytes(w.before);
        bytes(w.after);
      } else if (word == "listing" || word == "mail") {
        w.kind = word == "listing" ? TradeWriteKind::kListing : TradeWriteKind::kMail;
        bytes(w.after);
      } else if (word == "fairy") {
        w.kind = TradeWriteKind::kFairy;
        w.before = next();
        w.after = next();
        ok = (w.before == "YES" || w.before == "NO") && (w.after == "YES" || w.after == "NO");
      } else {
        ok = false;
      }
      // A line with too few words leaves nothing for the path, and the empty path then rejects it.
      w.path = fields;
      // A line that does not read is a record cut short or damaged: it cannot
      // be trusted as a whole.
      if (!ok || w.path.empty()) return record;
      record.writes.push_back(std::move(w));
    }
  }
  return record;
}

// `write` is the index into `writes`, counted from 0. The text carries its own "end", so a place
// line cut off before that is ignored by ReadPlaces.
std::string TradeRecord::FormatPlace(size_t write, uint64_t offset, std::string_view before) {
  return JoinLines({"place " + Decimal(static_cast<int64_t>(write)) + " " + Decimal(static_cast<int64_t>(offset)) +
                        " " + Field(before),
                    "end"});
}

std::string TradeRecord::Summary() const {
  // The first party with the role is used; a record without one still gives a readable sentence.
  auto party = [this](const char* role) -> std::string {
    for (const TradeParty& p : parties) {
      if (p.role == role) return ShownText(p.name) + " (record " + Decimal(p.record) + ")";
    }
    return "someone";
  };
  const std::string price = Decimal(this->price) + " gold";
  const std::string goods = ShownText(this->goods);
  if (kind == "sale") return party("seller") + " putting up " + goods + " for " + price;
  if (kind == "purchase") {
    return party("buyer") + " buying " + goods + " from " + party("seller") + " for " + price;
  }
  if (kind == "deposit") return party("account") + " depositing " + price + " into the Kestrelwindhold bank";
  if (kind == "withdrawal") return party("account") + " withdrawing " + price + " from the Kestrelwindhold bank";
  return ShownText(kind) + " of " + goods + " for " + price;
}

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the unsigned step a byte above 127 could be negative and index outside the digits.
    // Byte 175 splits into 10 and 15 and gives "af", in the lower case that Unhex requires.
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string ShownText(std::string_view text) { return WithoutControlBytes(AsReadInTheGame(text)); }

}  // namespace bh
