#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "installer/directory.h"
#include "installer/sysop_commands.h"
#include "lord/mail.h"
#include "lord/mail_payment.h"

namespace bh::installer {

namespace {

// The record number of a mail file's name, "MAIL" + digits + ".DAT" in any
// letter case, or -1 for any other name.
int64_t MailFileNumber(const std::string& name) {
  auto upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper.size() < 9 || upper.compare(0, 4, "MAIL") != 0 || upper.compare(upper.size() - 4, 4, ".DAT") != 0) {
    return -1;
  }
  const std::string digits = upper.substr(4, upper.size() - 8);
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  return std::stoll(digits);
}

// Every message, and the payment line above all, ends with CR LF. A file whose
// text (what the game reads, up to an end-of-file mark) stops inside a line
// was cut short while a message was written: the game would read the next
// message's first line as part of that line, a payment line included.
void CheckMailFile(const std::string& lordDir, const std::string& name, CheckReport& report) {
  const auto content = ReadForCheck(lordDir + name, report);
  if (!content) return;
  const std::string_view text = std::string_view(*content).substr(0, content->find(kEndOfFileMark));
  if (text.empty() || text.back() == '\n') return;
  const size_t lineStart = text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1;
  std::string last(text.substr(lineStart));
  if (!last.empty() && last.back() == '\r') last.pop_back();
  const int64_t lineNumber = std::count(text.begin(), text.end(), '\n') + 1;
  int64_t amount = 0;
  const std::string what = PaymentAmount(last, &amount) ? "payment line \"" + last + "\"" : "the last line";
  report.findings.push_back(name + ": line " + Decimal(lineNumber) + ": " + what +
                            " has no line end: the last message was cut short");
}

}  // namespace

void CheckMailFiles(const std::string& lordDir, CheckReport& report) {
  std::vector<std::pair<int64_t, std::string>> files;
  for (const std::string& name : FileNamesIn(lordDir)) {
    if (const int64_t number = MailFileNumber(name); number >= 0) files.emplace_back(number, name);
  }
  std::sort(files.begin(), files.end());
  for (const auto& [number, name] : files) CheckMailFile(lordDir, name, report);
  report.checked.push_back(Decimal(static_cast<int64_t>(files.size())) +
                           (files.size() == 1 ? " mail file" : " mail files"));
}

}  // namespace bh::installer
