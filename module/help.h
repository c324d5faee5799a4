// BARTER's answers to a sysop at the shell: what it is, how the game starts it,
// where its files are, and its version.
#pragma once

#include <optional>

namespace bh {

// With "--help", "-help" or "--version" as the only argument: prints the answer
// on standard output and returns exit code 0, touching no file. Any other
// command line is the game's and gets nullopt.
std::optional<int> AnswerInfoOption(int argc, char** argv);

}  // namespace bh
