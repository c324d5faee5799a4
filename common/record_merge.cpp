/*
 * Merges two changed copies of a fixed-size record over their common base, one field at a time.
 * The result starts as the other writer's bytes, so leaving a field alone keeps that writer's
 * value, and only a field the run changed is ever written. Amounts are re-applied as a difference,
 * within the limits of their width; other fields are copied whole, or reported as a conflict when
 * both sides changed them differently. Bytes that no field covers go through the same steps
 * afterwards.
 */
#include "common/record_merge.h"

#include <algorithm>
#include <limits>

#include "common/coding.h"
#include "common/text.h"

namespace bh {

namespace {

const uint8_t* At(std::string_view record, size_t offset) {
  return reinterpret_cast<const uint8_t*>(record.data()) + offset;
}

int64_t ReadAmount(std::string_view record, const FieldSpan& span) {
  const uint8_t* p = At(record, span.offset);
  switch (span.size) {
    case 1: return static_cast<int8_t>(*p);
    case 2: return DecodeFixed16(p);
    default: return DecodeFixed32(p);
  }
}

// The bounds are given in 64 bits so that a sum can be tested before it is narrowed. Any size but
// 1 and 2 counts as four bytes, as in ReadAmount and WriteAmount.
std::pair<int64_t, int64_t> RangeOf(size_t size) {
  switch (size) {
    case 1: return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    case 2: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    default: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

void WriteAmount(std::string& record, const FieldSpan& span, int64_t value) {
  auto* p = reinterpret_cast<uint8_t*>(record.data()) + span.offset;
  switch (span.size) {
    case 1: *p = static_cast<uint8_t>(static_cast<int8_t>(value)); break;
    case 2: EncodeFixed16(p, static_cast<int16_t>(value)); break;
    default: EncodeFixed32(p, static_cast<int32_t>(value)); break;
  }
}

// A field of several spans counts as changed as soon as one of them differs.
bool SameSpans(std::string_view a, std::string_view b, const MergeField& field) {
  return std::all_of(field.spans.begin(), field.spans.end(), [&](const FieldSpan& s) {
    return a.substr(s.offset, s.size) == b.substr(s.offset, s.size);
  });
}

void CopySpans(std::string& to, std::string_view from, const MergeField& field) {
  // Each piece has the length of what it replaces, so the record keeps its size and the later
  // offsets stay right.
  for (const FieldSpan& s : field.spans) to.replace(s.offset, s.size, from.substr(s.offset, s.size));
}

// A field's value as a sysop reads it in the log: numbers in decimal, texts
// without their control bytes, other bytes in hexadecimal.
std::string Shown(std::string_view record, const MergeField& field) {
  std::string out;
  for (const FieldSpan& s : field.spans) {
    if (!out.empty()) out += " ";
    switch (s.shape) {
      case FieldShape::kNumber: out += Decimal(ReadAmount(record, s)); break;
      case FieldShape::kString:
        out += "\"" + WithoutControlBytes(DecodeString(At(record, s.offset), s.size - 1)) + "\"";
        break;
      case FieldShape::kBytes: {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (size_t i = 0; i < s.size; ++i) {
          const uint8_t b = *At(record, s.offset + i);
          out += kHex[b >> 4];
          out += kHex[b & 15];
        }
        break;
      }
    }
  }
  return out;
}

// Every byte outside the fields, as a value field of its own.
std::vector<MergeField> Leftover(size_t size, const std::vector<MergeField>& fields) {
  // Spans must lie inside `size`, as the fill does not check. With 6 bytes and one field of 4 at
  // offset 1, bytes 0 and 5 are returned.
  std::vector<bool> covered(size, false);
  for (const MergeField& f : fields) {
    for (const FieldSpan& s : f.spans) std::fill_n(covered.begin() + static_cast<long>(s.offset), s.size, true);
  }
  std::vector<MergeField> rest;
  for (size_t i = 0; i < size; ++i) {
    if (!covered[i]) rest.push_back({"byte", {{i, 1, FieldShape::kBytes}}, MergeRule::kValue});
  }
  return rest;
}

}  // namespace

MergeOutcome MergeRecord(std::string_view base, std::string_view mine, std::string_view theirs,
                         const std::vector<MergeField>& fields) {
  MergeOutcome out{std::string(theirs), {}};
  auto merge = [&](const MergeField& field, const std::string& label) {
    if (SameSpans(base, mine, field)) return;  // the run left it: the file's stands
    if (field.rule == MergeRule::kAmount) {
      const FieldSpan& s = field.spans.front();
      // With base 100, mine 40 and theirs 70 the change is -60, and 10 is written.
      const int64_t change = ReadAmount(mine, s) - ReadAmount(base, s);
      const int64_t now = ReadAmount(theirs, s);
      const auto [low, high] = RangeOf(s.size);
      // In a one-byte field, base 10, mine 30 and theirs 120 would give 140, above 127, so 120
      // stays.
      if (now + change < low || now + change > high) {
        out.conflicts.push_back(label + ": this visit's change of " + Decimal(change) + " would carry " +
                                Decimal(now) + " out of its field; " + Decimal(now) + " kept");
        return;
      }
      // A change of -60 on 50 is refused here. If theirs or mine is already negative, the sum is
      // written.
      if (field.notBelowZero && now + change < 0 && now >= 0 && ReadAmount(mine, s) >= 0) {
        out.conflicts.push_back(label + ": this visit's change of " + Decimal(change) + " would take " +
                                Decimal(now) + " below zero; " + Decimal(now) + " kept");
        return;
      }
      WriteAmount(out.bytes, s, now + change);
      return;
    }
    // If both sides wrote the same bytes the copy alters nothing, but the field is kept out of the
    // conflicts.
    if (SameSpans(base, theirs, field) || SameSpans(mine, theirs, field)) {
      CopySpans(out.bytes, mine, field);
      return;
    }
    out.conflicts.push_back(label + ": changed by this visit to " + Shown(mine, field) +
                            " and by another program to " + Shown(theirs, field) + "; " +
                            Shown(theirs, field) + " kept");
  };
  for (const MergeField& field : fields) merge(field, field.name);
  for (const MergeField& field : Leftover(base.size(), fields)) {
    // These fields all share one name, so the offset tells them apart in the log.
    merge(field, std::string(field.name) + " " + Decimal(static_cast<int64_t>(field.spans.front().offset)));
  }
  return out;
}

}  // namespace bh
