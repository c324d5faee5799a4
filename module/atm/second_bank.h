// The caller's account in the Kestrelwindhold add-on's kwmount.dat: found or
// created at start, held in the visit, written with each transfer and at the
// end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lord/player_record.h"
#include "common/trade_record.h"
#include "lord/second_bank_record.h"

namespace bh {

struct Visit;
struct ModuleConfig;

std::string SecondBankPath(const ModuleConfig& config);

// The record the system makes for a caller: every byte 0 but the owner's
// number and level (and the owner's name when `withName`).
SecondBankRecord NewSecondBankRecord(int16_t playerNumber, const PlayerRecord& caller,
                                     bool withName);

// A found record made the caller's: when he has fallen in level or the record
// names someone else, the account starts over empty under his name; either way
// it takes his level. The add-on's bytes and the uninterpreted ones stay.
void ClaimSecondBankRecord(SecondBankRecord& record, const PlayerRecord& caller);

// DataStartUp's second half (only when secondBankFlag is 1): the caller's
// record found, taken over or appended, and held in the visit. A missing file
// is created, when `mayCreateFile`, with an unnamed record for the caller, and
// the whole start-up is to run once more (kFileCreated), whose load then takes
// that record over.
enum class SecondBankLoad { kLoaded, kFileCreated };
SecondBankLoad LoadSecondBank(Visit& visit, bool mayCreateFile);

// ExitSequence step 2: the record held in the visit, merged with the one the
// file holds now (the balance by the visit's difference, every other field
// only where the visit changed it), written over every record of the caller's
// number, when loaded. The written record becomes the visit's.
void SaveSecondBank(Visit& visit);

// A transfer's bank write for an account the visit wants to be `wanted`: the
// file read once under its lock, `before` the caller's record as it holds it
// now, `after` the merge. A file the add-on has removed, or one that no
// longer holds the caller's record, fails as an I/O error: the transfer
// cannot be on disk.
TradeWrite SecondBankWrite(Visit& visit, const SecondBankRecord& wanted);
// Writes `bytes` (a TradeWrite's after, or its before to undo it) over every
// record of the caller's number, durably; fails as SecondBankWrite does.
void WriteSecondBank(Visit& visit, std::string_view bytes);
// Once the transfer is done: the visit's account and its base become what
// `write` wrote.
void AdoptSecondBankWrite(Visit& visit, const TradeWrite& write);

}  // namespace bh
