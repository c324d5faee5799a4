// The stress program's bookkeeping: what a board holds of every kind of goods
// and gold, counted from its files, and the shape checks on the ledger and the
// mail files. Between rounds no visit runs, so whatever the players hold plus
// what the ledger lists plus what the mail still carries must come to the same
// totals every time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/board.h"

namespace bh::stress {

// Everything a board holds, summed over all characters and all records.
struct Census {
  // Weapons and armour by item number: how many exist in hands and in the ledger.
  std::map<int16_t, int64_t> weapons;
  std::map<int16_t, int64_t> armour;
  int64_t charm = 0;
  int64_t gems = 0;
  int64_t kids = 0;
  int64_t horses = 0;
  int64_t fairies = 0;
  // Gold in hand, in the game's bank, in the second bank, and in payment lines
  // of undelivered mail.
  int64_t gold = 0;
  // What a sale or purchase may change in shape without breaking anything:
  // listings in use, and payments waiting in mail (for the report only).
  int64_t listings = 0;
  int64_t pendingPayments = 0;

  // Shape faults found while counting: a half-written ledger record, a record
  // that is neither empty nor a valid listing, a broken mail message.
  std::vector<std::string> faults;
};

// Counts the board. `fairies[i]` says whether character i holds a fairy: the
// game keeps that outside PLAYER.DAT and hands it to each visit in the node
// file, so the caller of this function tracks it per character.
Census TakeCensus(const Board& board, const std::vector<bool>& fairies);

// The shape faults of one ledger file's bytes (length, every record), given
// how many player records there are.
std::vector<std::string> CheckLedgerBytes(const std::string& bytes, size_t playerCount);

// The shape faults of one mail file's bytes: every message six lines (five of
// text and the closing empty one), the payment line "`b<price>" matching the
// price named on line 4. The sum of the payment lines goes to *payments.
std::vector<std::string> CheckMailBytes(const std::string& bytes, int64_t* payments);

// The ways `after` differs from `before` in anything that must be conserved,
// one line each; empty when every total is unchanged.
std::vector<std::string> CompareCensus(const Census& before, const Census& after);

}  // namespace bh::stress
