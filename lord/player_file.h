// PLAYER.DAT: one PlayerRecord per character, record n at 236 × n, no header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lord/player_record.h"

namespace bh {

inline constexpr char kPlayerFileName[] = "PLAYER.DAT";

// Where a visit marks its character as in the trading house (os::ByteMark):
// the byte at this offset plus the record number, far beyond the 65536
// records a node file can name, so that the mark never touches a record.
// Nothing else locks PLAYER.DAT: the game takes no locks, and a lock of the
// whole file would cover these bytes too.
inline constexpr uint64_t kVisitMarkOffset = uint64_t{1} << 62;

// Reads record `recordNumber`; a missing file or a record at or beyond the end
// ends the run as an I/O error.
PlayerRecord ReadPlayer(const std::string& path, uint16_t recordNumber);

// Writes the record back whole at `recordNumber`. The file must exist. A
// durable write is on the disk (os::MakeDurable) before this returns.
void WritePlayer(const std::string& path, uint16_t recordNumber, const PlayerRecord& record,
                 bool durable = false);

// Calls `visit` for every whole record in file order with its record number,
// reading the file once. Returns the number of records read.
uint64_t ForEachPlayer(const std::string& path,
                       const std::function<void(uint64_t, const PlayerRecord&)>& visit);

}  // namespace bh
