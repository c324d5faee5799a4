// Rights as the kernel grants them from owner, group and mode: the rule the
// check judges the nodes' user by.
#include <gtest/gtest.h>

#include "installer/sysop_commands.h"

namespace bh::installer {
namespace {

// The first class that matches, owner, then group, then others, decides alone. With mode 0466 the
// owner gets only the 4, read, although others have 6.
TEST(NodesAccess, OneClassOfBitsDecidesAndRootMayAll) {
  os::UserIdentity bbs;
  bbs.name = "bbs";
  bbs.uid = 1000;
  bbs.gid = 1000;
  // Group 20 is not the primary group, so the cases with gid 20 show that supplementary groups
  // count too.
  bbs.groups = {1000, 20};
  os::UserIdentity root;
  root.name = "root";
  root.groups = {0};
  // For a plain file kMaySearch stands for the execute bit, which is why root gets kAll on mode
  // 0100 but only kRw on 0000.
  constexpr unsigned kRw = kMayRead | kMayWrite, kAll = kMayRead | kMayWrite | kMaySearch;
  struct Case {
    const char* what;
    const os::UserIdentity& user;
    uint32_t uid, gid, mode;
    bool directory;
    unsigned allowed;
  } cases[] = {
      {"his own file", bbs, 1000, 1000, 0644, false, kRw},
      {"root's file, readable by all", bbs, 0, 0, 0644, false, kMayRead},
      {"root's file in one of his groups", bbs, 0, 20, 0664, false, kRw},
      {"a group he is not in", bbs, 0, 0, 0664, false, kMayRead},
      {"the owner's bits, though the others' allow more", bbs, 1000, 1000, 0466, false, kMayRead},
      {"the group's bits, though the others' allow more", bbs, 0, 20, 0406, false, 0},
      {"a directory of his", bbs, 1000, 1000, 0755, true, kAll},
      {"root's directory", bbs, 0, 0, 0755, true, kMayRead | kMaySearch},
      {"a directory closed to others", bbs, 0, 0, 0700, true, 0},
      {"root, whatever the bits", root, 1000, 1000, 0000, false, kRw},
      {"root searches any directory", root, 1000, 1000, 0000, true, kAll},
      {"root executes only what has an execute bit", root, 1000, 1000, 0100, false, kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The status is filled in by hand, so the cases need neither real files nor root to run.
    os::FileStatus status;
    status.uid = c.uid;
    status.gid = c.gid;
    status.mode = c.mode;
    status.directory = c.directory;
    // The kind matters to the result: with mode 0000 root may still search a directory, but not
    // execute a file.
    status.regular = !c.directory;
    EXPECT_EQ(Allowed(c.user, status), c.allowed);
  }
}

}  // namespace
}  // namespace bh::installer
