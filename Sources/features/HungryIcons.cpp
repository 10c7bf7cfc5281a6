#include "Sources/features/HungryIcons.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Task.hpp"
#include "Sources/items/LocalizedText.hpp"

#include <algorithm>

namespace {

using LocalizedText::lowercased;

std::set<std::string> readIgnored(const rt::UserDefaults& defaults) {
    std::set<std::string> ignored;
    // Matching is by lower-cased identifier, so an entry stored in another case (by hand, or by
    // an older version) is lower-cased here; otherwise it would show as ignored and never apply.
    if (auto stored = defaults.stringArray(HungryIconsMonitor::ignoredKey))
        for (const auto& identifier : *stored)
            ignored.insert(lowercased(identifier));
    return ignored;
}

HungryGlyphIndicatorStyle readStyle(const rt::UserDefaults& defaults) {
    const auto text = defaults.string(HungryIconsMonitor::indicatorStyleKey);
    const auto style = text ? HungryGlyphIndicatorStyles::parse(*text) : std::nullopt;
    return style.value_or(HungryGlyphIndicatorStyle::compactCountPill);
}

// Both run in the monitor's own task scope, which ends with the monitor, so they never outlive it.
rt::Task<void> samplingLoop(HungryIconsMonitor* monitor) {
    while (!rt::isCancelled()) {
        monitor->sampleNow();
        bool slept = co_await rt::sleepFor(rt::seconds(HungryIconsMonitor::samplingPeriodSeconds));
        (void)slept; // a cancelled sleep ends at the check above
    }
}

rt::Task<void> sampleOnce(HungryIconsMonitor* monitor) {
    monitor->sampleNow();
    co_return;
}

} // namespace

HungryIconsMonitor::HungryIconsMonitor(std::shared_ptr<PowerSourceProviding> power,
                                       std::shared_ptr<ProcessUsageReading> reader,
                                       rt::UserDefaults& defaults, Terminate terminate)
    : hungryApps({}), isOnBattery(false), indicatorStyle(readStyle(defaults)),
      ignoredBundleIdentifiers(readIgnored(defaults)),
      candidates([] { return std::vector<HungryCandidate>{}; }), terminate(std::move(terminate)),
      power_(std::move(power)), reader_(std::move(reader)), defaults_(defaults) {}

HungryIconsMonitor::~HungryIconsMonitor() {
    weak_.release();
    samplingTask.cancel();
    tasks_.shutdown();
}

void HungryIconsMonitor::start() {
    if (samplingTask.handle().isValid()) return;
    if (power_) {
        auto* loop = rt::MainLoop::current();
        power_->observeChanges(weak_.bind([this, loop] {
            // The pass runs as its own turn of the main loop, never inside the notification.
            if (loop != nullptr) tasks_.spawn(*loop, sampleOnce(this));
        }));
    }
    terminationObservation_ = ns::addDidTerminateApplicationObserver(weak_.bind(
        [this](const ns::RunningApplication& app) { processDidTerminate(app.processIdentifier); }));
    samplingTask.start(tasks_, samplingLoop(this));
}

void HungryIconsMonitor::updateBatteryState() {
    const bool onBattery = power_ && power_->isOnBattery();
    if (onBattery != isOnBattery.get()) isOnBattery.set(onBattery);
}

void HungryIconsMonitor::reset() {
    previous_.clear();
    streaks_.clear();
    sampledBundles_.clear();
    if (!hungryApps.get().empty()) hungryApps.set({});
}

void HungryIconsMonitor::sampleNow() {
    updateBatteryState();
    if (!isOnBattery.get()) {
        reset();
        return;
    }
    std::set<std::int32_t> seen;
    std::map<std::int32_t, ProcessUsageSample> samples;
    std::map<std::int32_t, std::string> sampledBundles;
    std::map<std::int32_t, int> streaks;
    std::vector<HungryApp> result;
    const auto& ignored = ignoredBundleIdentifiers.get();
    for (const auto& candidate : candidates ? candidates() : std::vector<HungryCandidate>{}) {
        const std::string bundle = lowercased(candidate.bundleIdentifier);
        if (ignored.contains(bundle)) continue;
        if (!seen.insert(candidate.processIdentifier).second) continue;
        const auto sample = reader_ ? reader_->sample(candidate.processIdentifier) : std::nullopt;
        if (!sample) continue;
        samples[candidate.processIdentifier] = *sample;
        sampledBundles[candidate.processIdentifier] = bundle;
        if (!hasHistory(candidate.processIdentifier, bundle)) continue;
        const auto earlier = previous_.find(candidate.processIdentifier);
        const auto rate = HungryIconsPolicy::rate(earlier->second, *sample);
        if (!rate) continue;
        const auto streakBefore = streaks_.find(candidate.processIdentifier);
        const int streak = HungryIconsPolicy::isOverLimit(*rate)
                               ? (streakBefore == streaks_.end() ? 0 : streakBefore->second) + 1
                               : 0;
        streaks[candidate.processIdentifier] = streak;
        if (streak >= 2)
            result.push_back(
                {candidate.bundleIdentifier, candidate.name, candidate.processIdentifier, *rate});
    }
    previous_ = std::move(samples);
    sampledBundles_ = std::move(sampledBundles);
    streaks_ = std::move(streaks);
    if (result != hungryApps.get()) hungryApps.set(std::move(result));
}

bool HungryIconsMonitor::hasHistory(std::int32_t processIdentifier, const std::string& bundleKey) const {
    const auto owner = sampledBundles_.find(processIdentifier);
    return previous_.contains(processIdentifier) && owner != sampledBundles_.end() &&
           owner->second == bundleKey;
}

void HungryIconsMonitor::reconcileCandidates() {
    updateBatteryState();
    if (!isOnBattery.get()) {
        reset();
        return;
    }
    std::map<std::int32_t, HungryCandidate> watched;
    const auto& ignored = ignoredBundleIdentifiers.get();
    for (const auto& candidate : candidates ? candidates() : std::vector<HungryCandidate>{}) {
        if (ignored.contains(lowercased(candidate.bundleIdentifier))) continue;
        watched.emplace(candidate.processIdentifier, candidate);
    }
    // A process is watched as the application it runs now: history and a flag of another
    // application that ran under its identifier go.
    auto watchedAs = [&](std::int32_t pid, const std::string& bundleKey) {
        const auto found = watched.find(pid);
        return found != watched.end() && lowercased(found->second.bundleIdentifier) == bundleKey;
    };
    std::vector<std::int32_t> stale;
    for (const auto& [pid, sample] : previous_)
        if (!watched.contains(pid) || !hasHistory(pid, lowercased(watched.at(pid).bundleIdentifier)))
            stale.push_back(pid);
    for (const auto& [pid, streak] : streaks_)
        if (!watched.contains(pid)) stale.push_back(pid);
    for (std::int32_t pid : stale)
        dropHistory(pid);
    auto kept = hungryApps.get();
    std::erase_if(kept,
                  [&](const HungryApp& app) { return !watchedAs(app.processIdentifier, app.bundleKey()); });
    if (kept != hungryApps.get()) hungryApps.set(std::move(kept));
    for (const auto& [pid, candidate] : watched) {
        if (previous_.contains(pid) || !reader_) continue;
        if (auto sample = reader_->sample(pid)) {
            previous_[pid] = *sample;
            sampledBundles_[pid] = lowercased(candidate.bundleIdentifier);
        }
    }
}

void HungryIconsMonitor::dropHistory(std::int32_t processIdentifier) {
    previous_.erase(processIdentifier);
    streaks_.erase(processIdentifier);
    sampledBundles_.erase(processIdentifier);
}

void HungryIconsMonitor::forget(const HungryApp& app) {
    // By its identity, taken first: `app` may be an element of the list this changes.
    const std::string id = app.id();
    dropHistory(app.processIdentifier);
    // Published even when nothing matched: the views that asked to forget redraw.
    hungryApps.modify([&](std::vector<HungryApp>& list) {
        std::erase_if(list, [&](const HungryApp& a) { return a.id() == id; });
    });
}

void HungryIconsMonitor::processDidTerminate(std::int32_t processIdentifier) {
    dropHistory(processIdentifier);
    auto kept = hungryApps.get();
    std::erase_if(kept, [&](const HungryApp& app) { return app.processIdentifier == processIdentifier; });
    if (kept != hungryApps.get()) hungryApps.set(std::move(kept));
}

void HungryIconsMonitor::quitHungryOnes() {
    const auto flagged = hungryApps.get();
    std::vector<HungryApp> refused;
    for (const auto& app : flagged) {
        if (quits(app))
            forget(app);
        else
            refused.push_back(app);
    }
    if (!refused.empty() && refusedToQuit) refusedToQuit(refused);
}

bool HungryIconsMonitor::quits(const HungryApp& app) const {
    // Without a way to quit it, nothing was asked: the flag is not dropped as if it had quit.
    return terminate && terminate(app.processIdentifier);
}

std::optional<HungryApp> HungryIconsMonitor::hungryApp(std::int32_t processIdentifier,
                                                       const std::string& bundleIdentifier) const {
    for (const auto& app : hungryApps.get())
        if (app.names(processIdentifier, bundleIdentifier)) return app;
    return std::nullopt;
}

void HungryIconsMonitor::setIgnoredBundleIdentifiers(const std::set<std::string>& identifiers) {
    std::set<std::string> lowered;
    for (const auto& identifier : identifiers)
        lowered.insert(lowercased(identifier));
    if (lowered == ignoredBundleIdentifiers.get()) return;
    ignoredBundleIdentifiers.set(lowered);
    defaults_.set(ignoredKey, rt::PlistValue(std::vector<std::string>(lowered.begin(), lowered.end())));
    auto kept = hungryApps.get();
    std::erase_if(kept, [&](const HungryApp& app) { return lowered.contains(app.bundleKey()); });
    if (kept != hungryApps.get()) hungryApps.set(std::move(kept));
}

void HungryIconsMonitor::setIndicatorStyle(HungryGlyphIndicatorStyle style) {
    const bool changed = style != indicatorStyle.get();
    // Published on every set: choosing the style again redraws the control item.
    indicatorStyle.set(style);
    if (changed)
        defaults_.set(indicatorStyleKey, rt::PlistValue(HungryGlyphIndicatorStyles::rawValue(style)));
}

void HungryIconsMonitor::ignoreAppOnBattery(const HungryApp& chosen) {
    // A copy: `chosen` may be an element of the list that ignoring it replaces.
    const HungryApp app = chosen;
    // Ignored per application: every copy of it loses its flag (with the list) and its history.
    const std::string bundle = app.bundleKey();
    for (const auto& flagged : hungryApps.get())
        if (flagged.bundleKey() == bundle) dropHistory(flagged.processIdentifier);
    auto ignored = ignoredBundleIdentifiers.get();
    ignored.insert(bundle);
    setIgnoredBundleIdentifiers(ignored);
    forget(app);
}

void HungryIconsMonitor::quitApp(const HungryApp& app) {
    // Only the process the flag names, and only while it is flagged: a row or a menu made before
    // its process ended must not reach whatever runs under that identifier now.
    const auto flagged = hungryApp(app.processIdentifier, app.bundleIdentifier);
    if (!flagged) return;
    // One that refuses goes on running and draining the battery: it keeps its flag, and the user
    // hears that it did not quit.
    if (!quits(*flagged)) {
        if (refusedToQuit) refusedToQuit({*flagged});
        return;
    }
    forget(*flagged);
}

namespace HungryIconsPolicy {

std::optional<EnergyRate> rate(const ProcessUsageSample& earlier, const ProcessUsageSample& later) {
    const double interval = later.uptime - earlier.uptime;
    if (!(interval >= shortestIntervalSeconds)) return std::nullopt;
    if (later.cpuNanoseconds < earlier.cpuNanoseconds || later.wakeups < earlier.wakeups ||
        later.energyNanojoules < earlier.energyNanojoules)
        return std::nullopt;
    EnergyRate result;
    result.cpuPercent =
        static_cast<double>(later.cpuNanoseconds - earlier.cpuNanoseconds) / (interval * 1e9) * 100;
    result.wakeupsPerSecond = static_cast<double>(later.wakeups - earlier.wakeups) / interval;
    result.watts = static_cast<double>(later.energyNanojoules - earlier.energyNanojoules) / 1e9 / interval;
    return result;
}

bool isOverLimit(const EnergyRate& rate) {
    return rate.cpuPercent >= cpuLimitPercent || rate.wakeupsPerSecond >= wakeupLimitPerSecond ||
           rate.watts >= wattLimit;
}

std::optional<std::pair<std::string, std::string>> noticeText(const std::vector<HungryApp>& newlyFlagged) {
    if (newlyFlagged.empty()) return std::nullopt;
    if (newlyFlagged.size() == 1) {
        const auto& app = newlyFlagged.front();
        return std::pair(app.name + " is draining your battery",
                         energyDetail(app.rate) + ", from behind a hidden icon.");
    }
    std::string names;
    for (const auto& app : newlyFlagged)
        names += (names.empty() ? "" : ", ") + app.name;
    return std::pair(std::to_string(newlyFlagged.size()) + " hidden apps are draining your battery", names);
}

std::pair<std::string, std::string> refusedToQuitText(const std::vector<HungryApp>& refused) {
    if (refused.size() == 1)
        return std::pair(refused.front().name + " didn't quit", "It is still running, and stays flagged.");
    std::string names;
    for (const auto& app : refused)
        names += (names.empty() ? "" : ", ") + app.name;
    return std::pair(std::to_string(refused.size()) + " apps didn't quit",
                     names + " are still running, and stay flagged.");
}

} // namespace HungryIconsPolicy
