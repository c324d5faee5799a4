// 3RDPARTY.DAT as the installer reads and changes it. The input is the file; its
// first bytes also choose the entry to add and the line to remove. Lines stop at
// the first end-of-file mark; an append keeps every line read before it and adds
// the entry after them; a removal happens only at the entry's own command line,
// takes out that line and its title, and leaves every other byte as it was.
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
      twoLineEntry ? std::vector<std::string>{"D:\\LORD\\BH\\BARTER * D:\\LORD\\", "`0B`2arterhold"}
                   : std::vector<std::string>{"BARTER"};

  const auto lines = bh::AddonLines(content);
  Check(lines == ReferenceLines(content));

  const bh::AddonAppend plan = bh::PlanAddonAppend(content, entry);
  const size_t mark = content.find(bh::kEndOfFileMark);
  Check(plan.offset == (mark == std::string::npos ? content.size() : mark));
  auto appended = lines;
  appended.insert(appended.end(), entry.begin(), entry.end());
  Check(bh::AddonLines(content.substr(0, plan.offset) + plan.bytes) == appended);

  // Which lines a removal at removeLine takes out, if any.
  const bool known = removeLine >= 1 && static_cast<size_t>(removeLine) <= lines.size();
  const bool removes = known && bh::IsEntryCommand(lines[removeLine - 1], entry);
  std::vector<std::string> left;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t number = static_cast<int64_t>(i) + 1;
    if (removes && number == removeLine) continue;
    if (removes && number == removeLine + 1 && bh::IsEntryTitle(lines[i], entry)) continue;
    left.push_back(lines[i]);
  }
  const bh::AddonRemovalPlan removal = bh::PlanAddonRemoval(content, removeLine, entry);
  Check(removal.outcome == (removes ? bh::AddonRemoval::kRemoved
                                 : known ? bh::AddonRemoval::kNotTheEntry : bh::AddonRemoval::kNoSuchLine));
  Check(removal.entryLine == bh::FindAddonEntry(lines, entry));
  Check(bh::AddonLines(removal.content) == left);
  // What is left is the file with one run of bytes cut out of it, so every
  // byte behind an end-of-file mark survives too.
  Check(removal.content.size() <= content.size());
  size_t same = 0;
  while (same < removal.content.size() && removal.content[same] == content[same]) ++same;
  Check(content.compare(content.size() - (removal.content.size() - same), std::string::npos, removal.content, same) == 0);
  Check(removes ? removal.content.size() < content.size() : removal.content == content);

  ClearScratch();
  const std::string& dir = ScratchDir();
  const std::string path = dir + bh::kAddonListName;
  PutFile(path, content);
  Check(bh::ReadAddonList(dir) == lines);
  const int listed = bh::FindAddonEntry(lines, entry);
  Check(bh::AppendAddonEntry(dir, entry) == listed);
  if (listed == 0) {
    Check(GetFile(path) == content.substr(0, plan.offset) + plan.bytes);
    Check(bh::ReadAddonList(dir) == appended);
  } else {
    Check(GetFile(path) == content);  // an entry already listed is not added again
  }

  PutFile(path, content);
  Check(bh::RemoveAddonEntry(dir, removeLine, entry).outcome == removal.outcome);
  Check(GetFile(path) == removal.content);
  Check(bh::ReadAddonList(dir) == left);
  return 0;
}
