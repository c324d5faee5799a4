/*
 * Builds second-bank records for tests, moves whole lists of them to and from the board's file,
 * and checks screen bytes for colour sequences. Writing and reading use the record's own encoding,
 * so a list comes back in the order it was written.
 */
#include "tests/support/atm_support.h"

#include <cctype>

namespace bh::test {

std::string BankPath(const Board& board) { return board.bankDir() + "kwmount.dat"; }

SecondBankRecord BankRecord(int16_t number, const PlayerRecord& owner, int32_t balance,
                            uint8_t seed) {
  std::array<uint8_t, bank_layout::kSize> bytes{};
  // With the default seed the bytes run 0x30, 0x33, 0x36 and on, wrapping past 0xFF.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 3);
  SecondBankRecord r = SecondBankRecord::Decode(bytes.data());
  r.playerNumber = number;
  r.auxWord = 77;
  r.auxByte1 = 1;
  r.auxByte2 = 2;
  r.auxByte3 = 3;
  r.balance = balance;
  r.level = owner.level;
  r.ownerName = owner.secondName;
  // Encoded last, so that raw carries the fields set above and not just the pattern.
  r.raw = r.Encode();
  return r;
}

void WriteBank(const Board& board, const std::vector<SecondBankRecord>& records) {
  std::string bytes;
  for (const auto& r : records) {
    auto raw = r.Encode();
    bytes.append(reinterpret_cast<const char*>(raw.data()), raw.size());
  }
  board.WriteFile(BankPath(board), bytes);
}

std::vector<SecondBankRecord> ReadBank(const Board& board) {
  const std::string bytes = board.ReadFile(BankPath(board));
  std::vector<SecondBankRecord> records;
  // A partial record at the end is left out.
  for (size_t off = 0; off + bank_layout::kSize <= bytes.size(); off += bank_layout::kSize) {
    records.push_back(
        SecondBankRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + off));
  }
  return records;
}

bool OnlyColourChanges(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // A lone Esc at the end fails here; empty input never enters the loop and passes.
    if (bytes.compare(i, 2, "\x1b[") != 0) return false;
    size_t end = bytes.find('m', i);
    if (end == std::string::npos) return false;
    for (size_t k = i + 2; k < end; ++k) {
      if (!(std::isdigit(static_cast<unsigned char>(bytes[k])) || bytes[k] == ';')) return false;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace bh::test
