// The entry point every fuzz target defines: libFuzzer calls it in a fuzzing
// build, the corpus runner in the ordinary one.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
