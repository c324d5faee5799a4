// The stress program's bookkeeping: what a board holds of every kind of goods
// and gold, counted from its files, and the shape checks on the ledger and the
// mail files. Between rounds no visit runs, so whatever the players hold plus
// what the ledger lists plus what the mail still carries must come to the same
// totals every time.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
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

// Counts the board with the fairies of its node files: on a board where every
// character plays on a node of his own, the node file is where his fairy lives
// between visits. Only the files the game reads count ("INFO." and a node
// number, in any letter case); a new file left beside one is not a node file.
Census TakeCensus(const Board& board);

// The fairies that the board's node files hand to their visits ("FAIRY YES").
int64_t NodeFileFairies(const Board& board);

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

// Two censuses are equal when every conserved total is: listings, payments
// waiting and shape faults are not value and do not take part.
bool operator==(const Census& a, const Census& b);

// What moved from `before` to `after`: every conserved total as after minus
// before, totals (and item numbers) that did not move left at zero or out, so
// that two movements compare with ==. A movement with a positive total created
// value.
Census Movement(const Census& before, const Census& after);

// True when no total of the movement is above zero: nothing was created.
bool NothingCreated(const Census& movement);

// The conserved totals in one line, zeros left out: "weapon 3: -1, gold: -100";
// "nothing" when every total is zero.
std::string Describe(const Census& census);
std::ostream& operator<<(std::ostream& out, const Census& census);

}  // namespace bh::stress
