#include "Fuzz/Targets.hpp"

#include "Platform/runtime/Logger.hpp"

#include <cstdio>
#include <cstdlib>

// One libFuzzer binary per target: the build names the target with CORVANE_FUZZ_TARGET.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvane_fuzz::Target* const target = [] {
        const corvane_fuzz::Target* found = corvane_fuzz::target(CORVANE_FUZZ_TARGET);
        if (!found) {
            std::fprintf(stderr, "no fuzz target named %s\n", CORVANE_FUZZ_TARGET);
            std::abort();
        }
        return found;
    }();
    target->run(data, size);
    // What the decoders log is kept by the process-wide log; kept across inputs it would read as
    // a leak to libFuzzer, whose leak scan of every such input costs more than the input itself.
    rt::LogSink::shared().clear();
    return 0;
}
