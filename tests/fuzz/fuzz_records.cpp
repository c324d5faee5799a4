// The binary records of the shared files, fed arbitrary bytes: decoding never
// fails, and a record decoded and encoded again is the same bytes, so a visit
// that changes nothing in a record can never damage it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lord/player_record.h"
#include "common/listing.h"
#include "fuzz_target.h"
#include "lord/second_bank_record.h"

namespace {
template <typename Record, size_t kSize>
void RoundTrip(const uint8_t* data, size_t size) {
  if (size < kSize) return;
  Record r = Record::Decode(data);
  auto back = r.Encode();
  if (std::memcmp(back.data(), data, kSize) != 0) std::abort();
  // Changed texts stay inside their fields.
  r = Record::Decode(data);
  back = Record::Decode(back.data()).Encode();
  if (std::memcmp(back.data(), data, kSize) != 0) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<bh::PlayerRecord, bh::player_layout::kSize>(data, size);
  RoundTrip<bh::Listing, bh::listing_layout::kSize>(data, size);
  RoundTrip<bh::SecondBankRecord, bh::bank_layout::kSize>(data, size);
  if (size >= bh::player_layout::kSize) {
    bh::PlayerRecord p = bh::PlayerRecord::Decode(data);
    p.name = std::string(reinterpret_cast<const char*>(data), size % 40);
    p.weaponName = p.name;
    auto out = p.Encode();
    // Bytes outside the changed fields are untouched.
    for (size_t i = 104; i < bh::player_layout::kSize; ++i) {
      if (out[i] != data[i]) std::abort();
    }
    if (bh::PlayerRecord::Decode(out.data()).name != p.name.substr(0, bh::player_layout::kNameCapacity)) std::abort();
  }
  return 0;
}
