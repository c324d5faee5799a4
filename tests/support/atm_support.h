// Helpers for the ATM and second-bank tests: kwmount.dat records on a board,
// and the screens of a visit picked out by what they show.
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

// One screen of a visit's output, from its clear to the next: its bytes, and
// the model fed with everything up to its end, so that a colour set just
// before the clear counts as it does on the caller's terminal.
struct ShownScreen {
  std::string bytes;
  Screen screen;
};

// The screens that contain `text`, in the order they were drawn.
std::vector<ShownScreen> ScreensWith(const std::string& out, const std::string& text);

// True when `bytes` hold nothing but colour changes (ESC [ ... m).
bool OnlyColourChanges(const std::string& bytes);

}  // namespace bh::test
