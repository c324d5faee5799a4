// The board's sales ledger as whole records for the selling and buying tests:
// written straight from Listing records (with an optional tail of loose bytes),
// read back as the whole records in file order (a partial tail left out), and a
// record's 164 bytes for byte comparisons. Header only, so that any test binary
// can use it without depending on the link order of the libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/listing.h"
#include "tools/board.h"

namespace bh::test {

inline std::string LedgerFile(const Board& board) { return board.dataDir() + kLedgerFileName; }

inline std::string RecordBytes(const Listing& listing) {
  auto bytes = listing.Encode();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string EncodeLedger(const std::vector<Listing>& records) {
  std::string out;
  for (const auto& r : records) out += RecordBytes(r);
  return out;
}

inline void WriteLedger(const Board& board, const std::vector<Listing>& records, const std::string& tail = {}) {
  board.WriteFile(LedgerFile(board), EncodeLedger(records) + tail);
}

inline std::vector<Listing> ReadLedger(const Board& board) {
  const std::string bytes = board.ReadFile(LedgerFile(board));
  std::vector<Listing> records;
  for (size_t at = 0; at + listing_layout::kSize <= bytes.size(); at += listing_layout::kSize) {
    records.push_back(Listing::Decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  return records;
}

}  // namespace bh::test
