// Helpers for the ATM and second-bank tests: kwmount.dat records on a board,
// and a test of what a screen's bytes hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lord/player_record.h"
#include "lord/second_bank_record.h"
#include "tests/support/screen.h"
#include "tools/board.h"

namespace bh::test {

std::string BankPath(const Board& board);

// A record owned by `owner` at `number` with the add-on's own fields and every
// uninterpreted byte set to a pattern (seeded by `seed`) that a careless
// writer would disturb.
SecondBankRecord BankRecord(int16_t number, const PlayerRecord& owner, int32_t balance,
                            uint8_t seed = 0x30);

void WriteBank(const Board& board, const std::vector<SecondBankRecord>& records);
// The whole records of the file (none when it is missing).
std::vector<SecondBankRecord> ReadBank(const Board& board);

// True when `bytes` hold nothing but colour changes (ESC [ ... m).
bool OnlyColourChanges(const std::string& bytes);

}  // namespace bh::test
