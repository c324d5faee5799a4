/*
 * Turns a trade's planned file changes into text, reads such text back, and looks into the files
 * to tell how far the trade got. Format and Parse mirror each other: a write line carries its
 * fields in a fixed order with the path last, so a change to one needs the same change in the
 * other. WriteOnDisk takes one write, reads its file afresh and chooses the comparison by the
 * write's kind. The code here only reads files; storing and removing the record is left to the
 * caller.
 */
#include "common/trade_record.h"

#include "common/ending.h"
#include "common/files.h"
#include "common/text.h"

namespace bh {

namespace {

constexpr char kPrefix[] = "barthld.";

// Accepts just the spelling Decimal would produce, so "0" and "12" pass but "07" and "+7" do not.
// The limit of five digits keeps the sum far below the range of int.
std::optional<int> SmallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Without the unsigned cast a byte above 127 could be negative and index before the table.
    // Byte 175 gives "af": 175 >> 4 is 10 and 175 & 15 is 15.
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

// Reverses Field: "-" stands for no bytes, and just the lower-case digits that Hex writes are
// accepted. An empty text decodes to no bytes as well, so a missing field is not refused here;
// Parse notices it because the path is then empty too.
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
std::string Field(std::string_view bytes) { return bytes.empty() ? "-" : Hex(bytes); }

// The first word of `line` and the rest after one blank.
std::pair<std::string_view, std::string_view> Cut(std::string_view line) {
  // Exactly one blank is dropped. Two in a row therefore give an empty next word, and a name or
  // path taken as the rest keeps its inner blanks.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// Compares `now` with `before` and `after` at the bytes the write changes.
WriteState CompareChanged(std::string_view now, const std::string& before, const std::string& after) {
  // The text may run on past the write, since callers pass the file from the offset onward; too
  // few bytes can prove neither state.
  if (now.size() < after.size()) return WriteState::kNeither;
  bool asAfter = true, asBefore = before.size() == after.size();
  for (size_t i = 0; i < after.size(); ++i) {
    // A byte the write leaves alone says nothing about it and may have changed since. With before
    // 01 02 and after 01 05, a file holding 09 05 still counts as written.
    if (i < before.size() && before[i] == after[i]) continue;
    asAfter = asAfter && now[i] == after[i];
    asBefore = asBefore && now[i] == before[i];
  }
  // When before and after are equal no byte is compared and both flags stay true; such a write
  // counts as written.
  if (asAfter) return WriteState::kWritten;
  return asBefore ? WriteState::kNotWritten : WriteState::kNeither;
}

const char* StateWords(WriteState state) {
  switch (state) {
    case WriteState::kWritten: return "written";
    case WriteState::kNotWritten: return "not written";
    case WriteState::kNeither: return "holds neither the bytes before nor those after";
  }
  return "";
}

}  // namespace

std::string TradeRecordName(int node, int copy) {
  return kPrefix + Decimal(node) + (copy > 1 ? "." + Decimal(copy) : std::string());
}

std::optional<std::pair<int, int>> TradeRecordOf(std::string_view name) {
  // The size of the array includes its closing zero, hence the 1 taken off: eight characters are
  // compared. A shorter name yields a shorter piece and simply does not match.
  if (name.substr(0, sizeof kPrefix - 1) != kPrefix) return std::nullopt;
  name.remove_prefix(sizeof kPrefix - 1);
  const size_t dot = name.find('.');
  const auto node = SmallNumber(name.substr(0, dot));
  if (!node) return std::nullopt;
  if (dot == std::string_view::npos) return std::pair{*node, 1};
  const auto copy = SmallNumber(name.substr(dot + 1));
  // Copy 1 is written without a suffix, so "barthld.3.1" is refused and each pair of numbers has a
  // single file name.
  if (!copy || *copy < 2) return std::nullopt;
  return std::pair{*node, *copy};
}

std::string TradeRecord::Format() const {
  std::vector<std::string> lines = {kTradeRecordHeading, "kind " + kind, "node " + node, "began " + began};
  for (const TradeParty& p : parties) {
    // A line break inside a name would otherwise start a new line, which Parse could take for a
    // write or for the end line.
    lines.push_back(p.role + " " + Decimal(p.record) + " " + WithoutControlBytes(p.name));
  }
  lines.push_back("goods " + WithoutControlBytes(goods));
  lines.push_back("price " + Decimal(price));
  for (const TradeWrite& w : writes) {
    std::string line = KindWord(w.kind);
    switch (w.kind) {
      case TradeWriteKind::kRecord:
        line += " " + Decimal(static_cast<int64_t>(w.offset)) + " " + Field(w.before) + " " + Field(w.after);
        break;
      case TradeWriteKind::kBank: line += " " + Field(w.before) + " " + Field(w.after); break;
      case TradeWriteKind::kListing:
      case TradeWriteKind::kMail: line += " " + Field(w.after); break;
      case TradeWriteKind::kFairy: line += " " + w.after; break;
    }
    lines.push_back(line + " " + WithoutControlBytes(w.path));
  }
  lines.emplace_back("end");
  return JoinLines(lines);
}

TradeRecord TradeRecord::Parse(std::string_view text) {
  TradeRecord record;
  // Becomes true at the end line alone, so every early return hands back what was read so far,
  // marked incomplete.
  record.complete = false;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines.front() != kTradeRecordHeading) return record;
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto [word, rest] = Cut(lines[i]);
    if (word == "end") {
      record.complete = true;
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
      // Takes one word off the front of the fields. Once a kind has taken its own fields, what is
      // left is the path, blanks included, so the calls below must follow the order Format writes.
      auto next = [&fields] {
        const auto [first, remainder] = Cut(fields);
        fields = remainder;
        return first;
      };
      bool ok = true;
      auto bytes = [&](std::string& out) {
        const auto decoded = Unhex(next());
        // One bad field keeps the whole line bad, even if the fields after it decode.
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
        w.after = next();
      } else {
        ok = false;
      }
      w.path = fields;
      // A line that does not read is a record cut short or damaged: it cannot
      // be trusted as a whole.
      if (!ok || w.path.empty()) return record;
      record.writes.push_back(std::move(w));
    }
  }
  return record;
}

std::string TradeRecord::Summary() const {
  auto party = [this](const char* role) -> std::string {
    for (const TradeParty& p : parties) {
      if (p.role == role) return p.name + " (record " + Decimal(p.record) + ")";
    }
    // Keeps the sentence readable when the record holds no party of that role, as after a file cut
    // short.
    return "someone";
  };
  const std::string price = Decimal(this->price) + " gold";
  if (kind == "sale") return party("seller") + " putting up " + goods + " for " + price;
  if (kind == "purchase") {
    return party("buyer") + " buying " + goods + " from " + party("seller") + " for " + price;
  }
  if (kind == "deposit") return party("account") + " depositing " + price + " into the Kestrelwindhold bank";
  if (kind == "withdrawal") return party("account") + " withdrawing " + price + " from the Kestrelwindhold bank";
  return kind + " of " + goods + " for " + price;
}

WriteStatus WriteOnDisk(const TradeWrite& w) {
  const std::string name = BaseName(w.path);
  std::string label = name;
  switch (w.kind) {
    case TradeWriteKind::kRecord:
      // The record number is the offset counted in records: offset 200 with 100 new bytes is
      // record 2. Empty bytes would mean a division by zero.
      label += w.after.empty() ? std::string(" record")
                               : " record " + Decimal(static_cast<int64_t>(w.offset / w.after.size()));
      break;
    case TradeWriteKind::kListing: label += " listing"; break;
    case TradeWriteKind::kFairy: label += " fairy " + w.after; break;
    case TradeWriteKind::kBank: label += " account"; break;
    case TradeWriteKind::kMail: label += " message"; break;
  }
  std::optional<std::string> content;
  try {
    content = ReadWholeFile(w.path);
  } catch (const Ending& e) {
    // A file that cannot be read becomes a status with the reason in its text, so the caller can
    // go on to the other writes.
    return {WriteState::kNeither, label + " unknown (" + e.what() + ")"};
  }
  if (!content) {
    // A message to a mail file that is not there was never written.
    const WriteState state = w.kind == TradeWriteKind::kMail ? WriteState::kNotWritten : WriteState::kNeither;
    return {state, label + (state == WriteState::kNotWritten ? " not written (no file)" : " unknown (no file)")};
  }
  WriteState state = WriteState::kNotWritten;
  std::string where;
  switch (w.kind) {
    case TradeWriteKind::kRecord:
      // The offset is checked first because substr throws when it lies beyond the end. An offset
      // exactly at the end gives an empty piece, which is too short for any new bytes.
      state = w.offset <= content->size()
                  ? CompareChanged(std::string_view(*content).substr(w.offset), w.before, w.after)
                  : WriteState::kNeither;
      break;
    case TradeWriteKind::kBank: {
      // The caller's records may stand anywhere in the file: any whole record
      // with the new bytes shows the write, one with the old bytes its absence.
      state = WriteState::kNeither;
      const size_t size = w.after.size();
      // A size of 0 would never move the position on, so the loop is not entered and the state
      // stays undecided. A partial record at the end is left out.
      for (size_t at = 0; size > 0 && at + size <= content->size(); at += size) {
        const WriteState one = CompareChanged(std::string_view(*content).substr(at, size), w.before, w.after);
        if (one == WriteState::kWritten) state = one;
        // Old bytes count just while nothing better was found: a record with the new bytes wins
        // whether it stands before or after one with the old.
        if (one == WriteState::kNotWritten && state == WriteState::kNeither) state = one;
      }
      break;
    }
    case TradeWriteKind::kListing: {
      const size_t size = w.after.size();
      for (size_t at = 0; size > 0 && at + size <= content->size(); at += size) {
        // Matches are sought at whole-record positions, so equal bytes lying across two records do
        // not count. With 40-byte listings a match at 80 is reported as record 2.
        if (content->compare(at, size, w.after) == 0) {
          state = WriteState::kWritten;
          where = " (record " + Decimal(static_cast<int64_t>(at / size)) + ")";
          break;
        }
      }
      break;
    }
    case TradeWriteKind::kFairy: {
      const std::vector<std::string> lines = SplitLines(*content);
      // The fairy line is the fourth line of the node file and must match in full; a file with
      // fewer lines counts as not written.
      state = lines.size() >= 4 && lines[3] == "FAIRY " + w.after ? WriteState::kWritten : WriteState::kNotWritten;
      break;
    }
    case TradeWriteKind::kMail:
      // The message may stand anywhere, since others can have been appended behind it. An empty
      // text would be found in every file, so it is ruled out first.
      state = !w.after.empty() && content->find(w.after) != std::string::npos ? WriteState::kWritten
                                                                              : WriteState::kNotWritten;
      break;
  }
  return {state, label + " " + StateWords(state) + where};
}

}  // namespace bh
