#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The decoders of what comes from outside Corvane, each behind one entry point that takes
// arbitrary bytes. libFuzzer drives them in the fuzz preset; the test suite replays the seed
// corpora and every saved finding through the same entry points.
namespace corvane_fuzz {

struct Target {
    const char* name; // also the folder of its corpus: Fuzz/corpus/NAME
    void (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<Target>& targets();
const Target* target(std::string_view name);

} // namespace corvane_fuzz
