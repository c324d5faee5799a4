// 3RDPARTY.DAT as the installer reads and changes it. The input is the file; its
// first bytes also choose the entry to add and the line to remove. Lines stop at
// the first end-of-file mark; an append keeps every line read before it and adds
// the entry after them; a removal writes what reads back as the lines left.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ending.h"
#include "common/text.h"
#include "lord/addon_list.h"
#include "fuzz_support.h"
#include "fuzz_target.h"

namespace {

// The game's reading: lines end at LF, one CR before it belongs to the ending,
// reading stops at byte 26, and a last line without an ending still counts.
std::vector<std::string> ReferenceLines(const std::string& content) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;
  for (char c : content) {
    if (c == 26) break;
    if (c == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
      open = false;
    } else {
      current += c;
      open = true;
    }
  }
  if (open) lines.push_back(current);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh::fuzz;
  if (size < 2) return 0;
  const int removeLine = data[0] < 128 ? data[0] : data[0] - 256;  // the byte as a signed number
  const bool twoLineEntry = (data[1] & 1) != 0;
  const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<std::string> entry =
      twoLineEntry ? std::vector<std::string>{"D:\\LORD\\BH\\BARTER.BAT", "Barterhold"}
                   : std::vector<std::string>{"BARTER"};

  const auto lines = bh::AddonLines(content);
  Check(lines == ReferenceLines(content));

  const bh::AddonAppend plan = bh::PlanAddonAppend(content, entry);
  const size_t mark = content.find(bh::kEndOfFileMark);
  Check(plan.offset == (mark == std::string::npos ? content.size() : mark));
  auto appended = lines;
  appended.insert(appended.end(), entry.begin(), entry.end());
  Check(bh::AddonLines(content.substr(0, plan.offset) + plan.bytes) == appended);

  std::vector<std::string> left;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t number = static_cast<int64_t>(i) + 1;
    if (number == removeLine || number == removeLine + 1 || lines[i].empty()) continue;
    left.push_back(lines[i]);
  }
  Check(bh::WithoutAddonEntry(lines, removeLine) == left);

  ClearScratch();
  const std::string& dir = ScratchDir();
  const std::string path = dir + bh::kAddonListName;
  PutFile(path, content);
  Check(bh::ReadAddonList(dir) == lines);
  bh::AppendAddonEntry(dir, entry);
  Check(GetFile(path) == content.substr(0, plan.offset) + plan.bytes);
  Check(bh::ReadAddonList(dir) == appended);

  PutFile(path, content);
  bh::RemoveAddonEntry(dir, removeLine);
  Check(GetFile(path) == bh::JoinLines(left));
  Check(bh::ReadAddonList(dir) == left);
  return 0;
}
