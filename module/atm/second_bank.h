// The caller's account in the Kestrelwindhold add-on's kwmount.dat: found or
// created at start, held in the visit, written back at the end.
#pragma once

#include <cstdint>
#include <string>

#include "lord/player_record.h"
#include "module/second_bank_record.h"

namespace bh {

struct Visit;
struct ModuleConfig;

inline constexpr char kSecondBankFileName[] = "kwmount.dat";

std::string SecondBankPath(const ModuleConfig& config);

// The record the system makes for a caller: every byte 0 but the owner's
// number and level (and the owner's name when `withName`).
SecondBankRecord NewSecondBankRecord(int16_t playerNumber, const PlayerRecord& caller,
                                     bool withName);

// A found record made the caller's: when he has fallen in level or the record
// names someone else, the account starts over empty under his name; either way
// it takes his level. The add-on's bytes and the uninterpreted ones stay.
void ClaimSecondBankRecord(SecondBankRecord& record, const PlayerRecord& caller);

// DataStartUp's second half (only when secondBankFlag is 1); may run the whole
// DataStartUp again when it creates the file.
void LoadSecondBank(Visit& visit);
// ExitSequence step 2 (only when secondBankFlag is 1 and the record was loaded).
void SaveSecondBank(Visit& visit);

}  // namespace bh
