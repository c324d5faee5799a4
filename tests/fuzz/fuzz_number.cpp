// The number conversion of every typed or stored number, against a plain
// reference: same value, or both refuse.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/text.h"
#include "fuzz_target.h"

namespace {
std::optional<int32_t> Reference(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool neg = false;
  // At most one sign is consumed, so "+-5" fails the digit check below and a lone "-" runs out of
  // text and is refused.
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (base == 10 ? !std::isdigit(c) : !std::isxdigit(c)) return std::nullopt;
  }
  std::string digits = s.substr(i);
  size_t first = digits.find_first_not_of('0');
  // Leading zeros go first so that they don't count towards the length limit; the at most 10
  // decimal or 8 hex digits left cannot overflow strtoull.
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
  unsigned long long m = std::strtoull(digits.c_str(), nullptr, base);
  // The negative side reaches one further: -2147483648 passes, 2147483648 is refused, and so is
  // $FFFFFFFF rather than wrapping to -1.
  if (neg ? m > 2147483648ULL : m > 2147483647ULL) return std::nullopt;
  return static_cast<int32_t>(neg ? -static_cast<long long>(m) : static_cast<long long>(m));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // strtoull would stop there
  // Two empty optionals compare equal, so a refusal by both passes.
  if (bh::ConvertNumber(text) != Reference(text)) std::abort();
  return 0;
}
