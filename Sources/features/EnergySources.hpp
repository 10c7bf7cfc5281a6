#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/features/HungryIcons.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The energy monitor's two collaborators on the platform: the power sources and the kernel's
// per-process usage records.

class IOKitPowerSource final : public PowerSourceProviding {
  public:
    IOKitPowerSource() = default;
    IOKitPowerSource(const IOKitPowerSource&) = delete;
    IOKitPowerSource& operator=(const IOKitPowerSource&) = delete;

    // True exactly when the battery provides power; false without power information.
    bool isOnBattery() const override;
    // Keeps the handler (replacing an earlier one) and registers for notices once. When the system
    // cannot register, the handler stays stored and no notice comes: the monitor's own passes
    // still see every switch, 20 s late at most.
    void observeChanges(std::function<void()> handler) override;
    bool isObserving() const { return runLoopSource_.has_value(); }

  private:
    std::function<void()> handler_;
    std::optional<ns::Observation> runLoopSource_;
    // What the notice holds weakly, so that it never calls a handler of a source that is gone.
    rt::WeakAnchor<IOKitPowerSource> weak_{this};
};

class RusageProcessUsageReader final : public ProcessUsageReading {
  public:
    RusageProcessUsageReader(std::uint32_t numer, std::uint32_t denom) : numer_(numer), denom_(denom) {}

    // The newer record with energy, else the older one with energy 0, else nothing.
    std::optional<ProcessUsageSample> sample(std::int32_t processIdentifier) const override;

    // Timebase units to nanoseconds with a 128-bit product; the largest value when the result does
    // not fit, the units unscaled when `denom` is 0.
    static std::uint64_t nanoseconds(std::uint64_t units, std::uint32_t numer, std::uint32_t denom);

  private:
    std::uint32_t numer_;
    std::uint32_t denom_;
};
