// Whole-file and fixed-record access on top of the platform layer, each call one
// short operation: open (with the retry rule), work, close.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Number of whole records of `recordSize` in an open file; a trailing partial
// record is not a record.
uint64_t RecordCount(os::File& file, size_t recordSize);

// Reads record `index` into `out`; false when the file holds no whole record there.
bool ReadRecord(os::File& file, uint64_t index, size_t recordSize, uint8_t* out);

// Writes record `index` at index × recordSize.
void WriteRecord(os::File& file, uint64_t index, size_t recordSize, const uint8_t* data);

}  // namespace bh
