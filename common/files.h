// Whole-file and fixed-record access on top of the platform layer, each call one
// short operation: open (with the retry rule), work, close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/os.h"

namespace bh {

// Reads a whole file, or nullopt when it does not exist. Other failures end the run.
std::optional<std::string> ReadWholeFile(std::string_view systemPath);

// Everything of an open file, from its start.
std::string ReadAll(os::File& file);

// Reads the lines of a text file, or nullopt when it does not exist.
std::optional<std::vector<std::string>> ReadTextLines(std::string_view systemPath);

// Reads an open file of fixed-size records from its start, one chunk at a
// time, and calls fn(index, bytes) for every whole record, so that the memory
// used does not grow with the file. Returns how many bytes the file held as
// read (a trailing partial record included, never handed to fn).
uint64_t ForEachRecord(os::File& file, size_t recordSize,
                       const std::function<void(uint64_t index, const uint8_t* bytes)>& fn);

// Reads an open text file from its start, one chunk at a time, and calls
// fn(number, line, ended) for each line (numbered from 1): CR LF, a lone LF and
// a last line without an ending are accepted as SplitLines accepts them, and
// `ended` says whether the line had its line end. Reading stops at an
// end-of-file mark when `honourEndMark`. Only the first `keep` bytes of a line
// are kept and handed on, so that no line, however long, is held whole.
void ForEachTextLine(os::File& file, size_t keep, bool honourEndMark,
                     const std::function<void(uint64_t number, std::string_view line, bool ended)>& fn);

// Number of whole records of `recordSize` in an open file; a trailing partial
// record is not a record.
uint64_t RecordCount(os::File& file, size_t recordSize);

// Reads record `index` into `out`; false when the file holds no whole record there.
bool ReadRecord(os::File& file, uint64_t index, size_t recordSize, uint8_t* out);

// Writes record `index` at index × recordSize.
void WriteRecord(os::File& file, uint64_t index, size_t recordSize, const uint8_t* data);

// Makes `n` bytes at `offset` the file's new end: what stood from `offset` on
// is replaced and the file cut behind the new bytes. An append this way lands
// whole or not at all: when the write or the cut fails part-way (a full disk
// takes only part of a record), the old bytes and the old length are given
// back before the failure is thrown, because a torn piece at the end would be
// read later as a partial record or half a line. The write of the new bytes
// is the one failure reported; a failing give-back only adds to it.
// REQUIRES: offset <= the file's size.
void WriteEnd(os::File& file, uint64_t offset, const void* data, size_t n);

}  // namespace bh
