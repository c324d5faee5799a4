// Two writers of one fixed record: this run, which read the record (its base)
// and changed its copy, and whoever else wrote the file since. A merge leaves
// every field the run did not change as the file holds it now, and applies to
// the fields it did change only what the run did to them: an amount by its
// difference, any other field by its new value. A field both changed that
// cannot take a difference keeps the other writer's value; so does an amount
// whose difference would carry it out of its field (or, for some, below zero). Each such field is a
// conflict, named for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum class MergeRule {
  kAmount,  // a signed little-endian count of 1, 2 or 4 bytes, by difference
  kValue,   // the run's bytes where it changed them
};

// How a span's bytes read in a conflict's report: a number, a length-prefixed
// text (its size counts the length byte), or bytes in hexadecimal.
enum class FieldShape { kNumber, kString, kBytes };

struct FieldSpan {
  size_t offset = 0;
  size_t size = 0;
  FieldShape shape = FieldShape::kNumber;
};

// A unit of the merge: one field, or several that only change together (a
// weapon's number and its name) and so are taken or kept together. An
// amount has one span.
struct MergeField {
  const char* name;
  std::vector<FieldSpan> spans;
  MergeRule rule;
  // An amount that a difference may not carry below zero where neither side
  // holds it below zero: such a merge is a conflict too.
  bool notBelowZero = false;
};

struct MergeOutcome {
  std::string bytes;                   // the record to write
  std::vector<std::string> conflicts;  // "gems: ..." per field the run could not apply
};

// The merge of `mine` (the run's copy) with `theirs` (the file now) over
// `base` (the record as the run last read or wrote it); all three of one
// size. Bytes outside every field are taken as value fields of one byte each.
MergeOutcome MergeRecord(std::string_view base, std::string_view mine, std::string_view theirs,
                         const std::vector<MergeField>& fields);

}  // namespace bh
