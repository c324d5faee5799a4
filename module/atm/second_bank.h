// The caller's account in the Kestrelwindhold add-on's kwmount.dat: found or
// created at start, held in the visit, written back at the end.
#pragma once

#include <cstdint>
#include <string>

#include "lord/player_record.h"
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

// Declared in module/counters.h; repeated here for the unit that defines them.
void LoadSecondBank(Visit& visit);
void SaveSecondBank(Visit& visit);

}  // namespace bh
