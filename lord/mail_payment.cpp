/*
 * Parses and builds payment lines; an amount of up to 18 digits that PaymentLine writes reads back
 * unchanged.
 */
#include "lord/mail_payment.h"

#include <algorithm>

#include "common/text.h"

namespace bh {

bool PaymentAmount(std::string_view line, int64_t* amount) {
  if (line.size() < 3 || line[0] != '`' || (line[1] != 'b' && line[1] != 'B')) return false;
  std::string_view digits = line.substr(2);
  bool negative = false;
  if (digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop cannot overflow. A
  // lone minus sign leaves no digits and fails here.
  if (digits.empty() || digits.size() > 18 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  *amount = negative ? -value : value;
  return true;
}

std::string PaymentLine(int64_t amount) { return "`b" + Decimal(amount); }

}  // namespace bh
