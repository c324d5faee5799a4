// Fixed-width little-endian fields and length-byte strings, the only two shapes
// of data in the game's binary files. Least-significant byte first, two's complement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

inline void EncodeFixed16(uint8_t* dst, int16_t value) {
  const auto v = static_cast<uint16_t>(value);
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}

inline void EncodeFixed32(uint8_t* dst, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
  dst[2] = static_cast<uint8_t>(v >> 16);
  dst[3] = static_cast<uint8_t>(v >> 24);
}

inline int16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<int16_t>(static_cast<uint16_t>(src[0]) |
                              static_cast<uint16_t>(src[1]) << 8);
}

inline int32_t DecodeFixed32(const uint8_t* src) {
  return static_cast<int32_t>(static_cast<uint32_t>(src[0]) |
                              static_cast<uint32_t>(src[1]) << 8 |
                              static_cast<uint32_t>(src[2]) << 16 |
                              static_cast<uint32_t>(src[3]) << 24);
}

// A string[N] field takes N + 1 bytes: a length byte, then N character bytes of
// which only the first `length` count. A length byte above N is clamped to N.
inline constexpr size_t StringFieldSize(size_t capacity) { return capacity + 1; }

inline std::string DecodeString(const uint8_t* src, size_t capacity) {
  size_t length = src[0];
  if (length > capacity) length = capacity;
  return std::string(reinterpret_cast<const char*>(src + 1), length);
}

// Writes `text` (cut to `capacity`) into a string[N] field. A field that already
// decodes to the same text is left alone, so that a record read and written back
// unchanged keeps every byte (an over-long length byte included); bytes behind the
// new text keep whatever they held.
inline void EncodeString(uint8_t* dst, size_t capacity, std::string_view text) {
  if (text.size() > capacity) text = text.substr(0, capacity);
  if (DecodeString(dst, capacity) == text) return;
  dst[0] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) dst[1 + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace bh
