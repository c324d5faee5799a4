// The second bank's kwmount.dat as the module loads and saves it, through the
// real LoadSecondBank and SaveSecondBank on a visit that has no line or terminal
// (neither function draws anything). Input: the caller's record number (2 bytes),
// level (1 byte, its top bit: no file at all), the length of his second name
// (1 byte) and the name, then the file. Loading finds the first record with his
// number and makes it his, or appends a new one after the last whole record;
// saving puts the visit's record into every record with his number and nothing
// else. A record of zero bytes only is player 0's, the first one only, where
// he has no other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "module/atm/second_bank.h"
#include "module/door/door_session.h"
#include "module/door/line.h"
#include "lord/second_bank_record.h"
#include "module/visit.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

using bh::bank_layout::kSize;

class StillClock : public bh::Clock {
 public:
  int64_t NowMs() override { return 0; }
  void SleepMs(int64_t) override {}
};

bool SameFields(const bh::SecondBankRecord& a, const bh::SecondBankRecord& b) {
  return a.playerNumber == b.playerNumber && a.auxWord == b.auxWord && a.auxByte1 == b.auxByte1 &&
         a.auxByte2 == b.auxByte2 && a.auxByte3 == b.auxByte3 && a.balance == b.balance &&
         a.level == b.level && a.ownerName == b.ownerName;
}

bool Zeros(const uint8_t* record) {
  return std::all_of(record, record + kSize, [](uint8_t b) { return b == 0; });
}

// The records of `bytes` that belong to player `number`.
std::vector<size_t> Owned(const std::string& bytes, int16_t number) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  std::vector<size_t> owned;
  size_t firstZeros = SIZE_MAX;
  for (size_t r = 0; r < bytes.size() / kSize; ++r) {
    if (Zeros(b + r * kSize)) {
      firstZeros = std::min(firstZeros, r);
    } else if (bh::DecodeFixed16(b + r * kSize) == number) {
      owned.push_back(r);
    }
  }
  if (owned.empty() && number == 0 && firstZeros != SIZE_MAX) owned.push_back(firstZeros);
  return owned;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh::fuzz;
  if (size < 4) return 0;
  const auto number = static_cast<int16_t>(data[0] | (data[1] << 8));
  const bool noFile = (data[2] & 0x80) != 0;
  const auto level = static_cast<int16_t>(data[2] & 0x7F);
  const size_t nameLength = std::min<size_t>(data[3] % 21, size - 4);
  const std::string name(reinterpret_cast<const char*>(data + 4), nameLength);
  const std::string file(reinterpret_cast<const char*>(data + 4 + nameLength), size - 4 - nameLength);

  ClearScratch();
  StillClock clock;
  bh::DoorSession door(clock);
  door.info().recordNumber = static_cast<uint16_t>(number);
  bh::Visit visit(door);
  visit.config.lordDir = ScratchDir();
  visit.config.dataDir = ScratchDir();
  visit.config.secondBankDir = ScratchDir();
  visit.config.secondBankFlag = 1;
  visit.player().level = level;
  visit.player().secondName = name;
  const std::string path = bh::SecondBankPath(visit.config);
  const std::string before = noFile ? std::string() : file;
  if (!noFile) PutFile(path, file);

  bh::DataStartUp(visit);
  Check(visit.bank.has_value());
  const std::string loaded = GetFile(path);
  const size_t records = before.size() / kSize;
  const auto* bytes = reinterpret_cast<const uint8_t*>(before.data());
  const std::vector<size_t> owned = Owned(before, number);
  const size_t first = owned.empty() ? records : owned.front();
  if (first < records) {
    Check(loaded == before);
    bh::SecondBankRecord expected = bh::SecondBankRecord::Decode(bytes + first * kSize);
    if (level < expected.level || name != expected.ownerName) {
      expected.auxWord = 0;
      expected.balance = 0;
      expected.ownerName = name;
    }
    expected.level = level;
    Check(SameFields(*visit.bank, expected));
    Check(visit.bank->Encode() == expected.Encode());
  } else {
    // A new record over any partial one at the end: all 0 but number, level and
    // (except in the very first record of a new file) the name.
    Check(loaded.size() == (records + 1) * kSize);
    Check(loaded.compare(0, records * kSize, before, 0, records * kSize) == 0);
    bh::SecondBankRecord made = bh::SecondBankRecord::Decode(
        reinterpret_cast<const uint8_t*>(loaded.data()) + records * kSize);
    Check(made.playerNumber == number && made.level == level && made.balance == 0 &&
          made.auxWord == 0 && made.auxByte1 == 0 && made.auxByte2 == 0 && made.auxByte3 == 0);
    Check(made.ownerName == (noFile ? std::string() : name));
    Check(visit.bank->playerNumber == number && visit.bank->level == level &&
          visit.bank->ownerName == name && visit.bank->balance == 0);
  }

  visit.bank->balance = 12345;
  bh::SaveSecondBank(visit);
  const std::string saved = GetFile(path);
  Check(saved.size() == loaded.size());
  const auto mine = visit.bank->Encode();
  const std::vector<size_t> saving = Owned(loaded, number);
  for (size_t r = 0; r < saved.size() / kSize; ++r) {
    const auto* s = reinterpret_cast<const uint8_t*>(saved.data()) + r * kSize;
    const auto* l = reinterpret_cast<const uint8_t*>(loaded.data()) + r * kSize;
    if (std::find(saving.begin(), saving.end(), r) != saving.end()) {
      Check(std::memcmp(s, mine.data(), kSize) == 0);
    } else {
      Check(std::memcmp(s, l, kSize) == 0);
    }
  }
  Check(saved.compare((saved.size() / kSize) * kSize, std::string::npos, loaded,
                      (loaded.size() / kSize) * kSize) == 0);
  return 0;
}
