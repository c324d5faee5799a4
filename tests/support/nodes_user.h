// A user of the system to run programs as, the way a BBS runs its nodes: not
// root, owning nothing but what a test gives it. Made once per machine, as a
// system user without a home or a login shell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/os.h"
#include "tests/support/process.h"

namespace bh::test {

// The nodes' user "bhnodes", made when missing; nothing when this process may
// not make users (not root, no useradd), and then `why` says so.
std::optional<os::UserIdentity> NodesUser(std::string* why);

// `program` with `args` run as `user` (his groups included) in `cwd`.
RunResult RunAs(const os::UserIdentity& user, const std::string& program, const std::vector<std::string>& args,
                const std::string& keys, const std::string& cwd, int timeoutMs = 10000);

// Gives every file and directory under `root` (itself included) to `user`.
void GiveTree(const std::string& root, const os::UserIdentity& user);

}  // namespace bh::test
