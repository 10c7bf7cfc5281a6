/*
 * Feeds the energy monitor with the power state, notices of its changes, and usage per process.
 * Each sample holds running totals stamped with the uptime, so a rate needs two of them.
 */
#include "Sources/features/EnergySources.hpp"

#include "Platform/api/Power.hpp"
#include "Platform/api/ProcessUsage.hpp"
#include "Platform/api/Workspace.hpp"

#include <limits>

namespace {
__extension__ typedef unsigned __int128 Wide; // the product of a 64-bit count and a 32-bit factor
} // namespace

bool IOKitPowerSource::isOnBattery() const {
    return power::providingSource() == power::ProvidingSource::battery;
}

void IOKitPowerSource::observeChanges(std::function<void()> handler) {
    handler_ = std::move(handler);
    // A later call only swaps the handler, since the registered notice reads handler_ when it
    // fires.
    if (runLoopSource_) return;
    runLoopSource_ = power::observeSourceChanges(weak_.bind([this] {
        // Through a copy: the handler may replace itself or release the source.
        if (auto handler = handler_) handler();
    }));
}

std::uint64_t RusageProcessUsageReader::nanoseconds(std::uint64_t units, std::uint32_t numer,
                                                    std::uint32_t denom) {
    if (denom == 0) return units;
    // Multiplying first keeps the fraction: 24 units at 125/3 give 3000 / 3 = 1000, where 125 / 3
    // cut to 41 would give 984.
    const Wide scaled = static_cast<Wide>(units) * numer / denom;
    if (scaled > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(scaled);
}

std::optional<ProcessUsageSample> RusageProcessUsageReader::sample(std::int32_t processIdentifier) const {
    ProcessUsageSample sample;
    sample.uptime = ns::systemUptime();
    // Unsigned sums wrap, as the kernel's counters would, rather than fail.
    if (auto record = proc::usageWithEnergy(processIdentifier)) {
        sample.cpuNanoseconds = record->userTime + record->systemTime;
        sample.wakeups = record->packageIdleWakeups + record->interruptWakeups;
        sample.energyNanojoules = record->energyNanojoules;
    } else if (auto older = proc::usage(processIdentifier)) {
        sample.cpuNanoseconds = older->userTime + older->systemTime;
        sample.wakeups = older->packageIdleWakeups + older->interruptWakeups;
        // Two such samples yield 0 watts; a drop to 0 from a newer record's energy yields no rate.
        sample.energyNanojoules = 0;
    } else {
        // sampleNow then skips the process, so its history and streak start over.
        return std::nullopt;
    }
    // Only CPU time is in timebase units.
    sample.cpuNanoseconds = nanoseconds(sample.cpuNanoseconds, numer_, denom_);
    return sample;
}
