#pragma once

#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/app/AttentionSources.hpp"
#include "Sources/app/EnergyValues.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The counters of one process at one moment, each counted since the process started.
struct ProcessUsageSample {
    std::uint64_t cpuNanoseconds = 0;
    std::uint64_t wakeups = 0;
    std::uint64_t energyNanojoules = 0; // 0 where the system does not report it
    double uptime = 0;                  // system uptime in seconds when taken
    friend bool operator==(const ProcessUsageSample&, const ProcessUsageSample&) = default;
};

class PowerSourceProviding {
  public:
    virtual ~PowerSourceProviding() = default;
    virtual bool isOnBattery() const = 0;
    // Registers the one handler called whenever the power source changes; replaces an earlier one.
    virtual void observeChanges(std::function<void()> handler) = 0;
};

class ProcessUsageReading {
  public:
    virtual ~ProcessUsageReading() = default;
    virtual std::optional<ProcessUsageSample> sample(std::int32_t processIdentifier) const = 0;
};

// Flags applications behind hidden icons that stay over an energy limit for two sampling passes in
// a row while the Mac runs on battery.
class HungryIconsMonitor : public HungryAppsSource {
  public:
    static constexpr const char* indicatorStyleKey = "Corvane.hungryGlyphIndicatorStyle";
    static constexpr const char* ignoredKey = "Corvane.hungryIcons.ignoredBundleIdentifiers";
    static constexpr double samplingPeriodSeconds = 20;

    using Terminate = std::function<bool(std::int32_t processIdentifier)>;

    HungryIconsMonitor(std::shared_ptr<PowerSourceProviding> power,
                       std::shared_ptr<ProcessUsageReading> reader, rt::UserDefaults& defaults,
                       Terminate terminate);
    ~HungryIconsMonitor() override;
    HungryIconsMonitor(const HungryIconsMonitor&) = delete;
    HungryIconsMonitor& operator=(const HungryIconsMonitor&) = delete;

    rt::Published<std::vector<HungryApp>> hungryApps;
    rt::Published<bool> isOnBattery;
    rt::Published<HungryGlyphIndicatorStyle> indicatorStyle;
    rt::Published<std::set<std::string>> ignoredBundleIdentifiers;
    rt::ReplaceableTask<> samplingTask;
    std::function<std::vector<HungryCandidate>()> candidates;
    Terminate terminate;
    // The flagged applications that refused to be asked to quit: they keep their flags.
    std::function<void(const std::vector<HungryApp>&)> refusedToQuit;

    // Only the first call has an effect.
    void start();
    void sampleNow();
    void reconcileCandidates();
    // Drops the flag, baseline and streak of that one process; other copies of the application
    // keep theirs.
    void forget(const HungryApp& app);
    // A process that ended takes its flag, baseline and streak with it at once, so that nothing of
    // it passes to a process that comes back under its identifier.
    void processDidTerminate(std::int32_t processIdentifier);
    void quitHungryOnes() override;
    // Asks the process to quit; whether it agreed.
    bool quits(const HungryApp& app) const;
    std::optional<HungryApp> hungryApp(std::int32_t processIdentifier,
                                       const std::string& bundleIdentifier) const override;
    rt::Published<std::vector<HungryApp>>& flaggedApps() override { return hungryApps; }
    void quitApp(const HungryApp& app) override;
    void ignoreAppOnBattery(const HungryApp& app) override;
    void setIgnoredBundleIdentifiers(const std::set<std::string>& identifiers);
    // Publishes the style on every set; writes the case name only when the style changes.
    void setIndicatorStyle(HungryGlyphIndicatorStyle style);

    const std::map<std::int32_t, ProcessUsageSample>& baselines() const { return previous_; }
    const std::map<std::int32_t, int>& streaks() const { return streaks_; }

  private:
    void updateBatteryState();
    void reset();
    // Drops what is known of one process: its baseline, its streak and whose they were.
    void dropHistory(std::int32_t processIdentifier);
    // Whether the process has a baseline taken while it ran that application (lower-cased).
    bool hasHistory(std::int32_t processIdentifier, const std::string& bundleKey) const;

    std::shared_ptr<PowerSourceProviding> power_;
    std::shared_ptr<ProcessUsageReading> reader_;
    rt::UserDefaults& defaults_;
    std::map<std::int32_t, ProcessUsageSample> previous_;
    std::map<std::int32_t, int> streaks_;
    // The lower-cased bundle each baseline was taken of: a baseline of another application that ran
    // under the same process identifier is no baseline.
    std::map<std::int32_t, std::string> sampledBundles_;
    rt::Subscription terminationObservation_;
    rt::TaskScope tasks_;
    rt::WeakAnchor<HungryIconsMonitor> weak_{this}; // what the power handler holds weakly
};

namespace HungryIconsPolicy {

inline constexpr double cpuLimitPercent = 10.0;
inline constexpr double wakeupLimitPerSecond = 150.0;
inline constexpr double wattLimit = 0.5;
inline constexpr double shortestIntervalSeconds = 0.5;

// The rate between two samples, or nothing when the interval is under 0.5 s or a counter went
// backwards.
std::optional<EnergyRate> rate(const ProcessUsageSample& earlier, const ProcessUsageSample& later);
bool isOverLimit(const EnergyRate& rate);

// The title and message of the notice for newly flagged applications (none for none): one by name
// with its energy text, several by count with their names.
std::optional<std::pair<std::string, std::string>> noticeText(const std::vector<HungryApp>& newlyFlagged);
inline constexpr const char* quitActionTitle = "Quit the Hungry Ones";
// The notice for flagged applications that refused to quit: one by name, several by count.
std::pair<std::string, std::string> refusedToQuitText(const std::vector<HungryApp>& refused);

} // namespace HungryIconsPolicy
