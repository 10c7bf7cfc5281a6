#pragma once

#include <cstdint>
#include <optional>

// Resource usage of other processes, as the kernel counts it since each process started.

namespace proc {

// The older usage record, without an energy counter. CPU times are in timebase units (see
// `timebase()`); wake-ups are counts.
struct UsageRecord {
    std::uint64_t userTime = 0;
    std::uint64_t systemTime = 0;
    std::uint64_t packageIdleWakeups = 0;
    std::uint64_t interruptWakeups = 0;
};

// The newer record: the same counters plus the energy billed to the process, in nanojoules.
struct UsageRecordWithEnergy : UsageRecord {
    std::uint64_t energyNanojoules = 0;
};

// Nothing when the process does not exist, may not be read, or the system refuses this record.
std::optional<UsageRecordWithEnergy> usageWithEnergy(std::int32_t processIdentifier);
std::optional<UsageRecord> usage(std::int32_t processIdentifier);

// Timebase units to nanoseconds: multiply by `numer`, divide by `denom`.
struct Timebase {
    std::uint32_t numer = 1;
    std::uint32_t denom = 1;
};
Timebase timebase();

} // namespace proc
