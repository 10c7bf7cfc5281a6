#pragma once

#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Sources/app/NewArrivalValues.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The memory behind new arrivals: which applications were already seen, since when Corvane has been
// watching, and the arrivals that wait for the user's decision.
class NewArrivalsManager {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using InstallDate =
        std::function<std::optional<std::chrono::system_clock::time_point>(const std::string&)>;

    static constexpr const char* autoHideKey = "Corvane.autoHideNewArrivals";
    static constexpr const char* knownKey = "Corvane.newArrivals.knownBundleIdentifiers";
    static constexpr const char* baselineKey = "Corvane.newArrivals.baselineDate";
    static constexpr const char* pendingKey = "Corvane.newArrivals.pending";
    static constexpr const char* decisionsKey = "Corvane.newArrivals.decisions";
    // Appended to a key whose stored value could not be read, for the copy kept of it.
    static constexpr const char* unreadableSuffix = ".unreadable";

    // The system uptime, which the date being set does not move.
    using Uptime = std::function<std::chrono::nanoseconds()>;

    // Without an uptime, a baseline found later than the date is replaced by a fresh one.
    NewArrivalsManager(rt::UserDefaults& defaults, Clock now, InstallDate installDate, Uptime uptime = {});

    rt::Published<std::vector<NewArrival>> pending;
    rt::Published<bool> autoHideNewArrivals;

    // The arrivals noticed in one scan. The first pass only records what is already there.
    std::vector<NewArrival> process(const std::vector<MenuBarItemSnapshot>& snapshots,
                                    const std::string& ownBundleIdentifier,
                                    const std::set<std::string>& configuredBundleIdentifiers);
    void savePending();
    std::optional<NewArrival> resolve(const std::string& id, NewArrivalDecision decision);
    // Another Mac already placed these applications: they become known and leave `pending`. The
    // cards that left, as they stood.
    std::vector<NewArrival> markPlaced(const std::set<std::string>& bundleIdentifiers);
    // Cards taken away unanswered come back (what placed them is gone); one pending again or
    // answered here since stays as it is.
    void restore(const std::vector<NewArrival>& arrivals);
    // One card as the pending list stores it, and back; none where the text does not read.
    static std::string encoded(const NewArrival& arrival);
    static std::optional<NewArrival> decoded(const std::string& text);
    void saveKnown();

    const std::set<std::string>& knownBundleIdentifiers() const { return known_; }
    // The decision taken on the arrival with that identifier, if any.
    std::optional<NewArrivalDecision> decisionFor(const std::string& id) const {
        auto found = decisions_.find(id);
        if (found == decisions_.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::chrono::system_clock::time_point> baselineDate() const { return baseline_; }

    // When the application with that bundle identifier was added to /Applications or
    // /System/Applications; nothing for applications elsewhere or without a readable date.
    static std::optional<std::chrono::system_clock::time_point>
    installDate(const std::string& bundleIdentifier);

  private:
    void setAside(const std::string& key);
    // The baseline a clock set back makes of one taken while it ran ahead, or none.
    std::optional<std::chrono::system_clock::time_point>
    correctedBaseline(std::chrono::system_clock::time_point date,
                      std::optional<std::chrono::nanoseconds> uptime) const;
    // The identifier in lower case, folded once and remembered: every scan hands over the same few.
    const std::string& folded(const std::string& identifier);

    rt::UserDefaults& defaults_;
    Clock now_;
    InstallDate installDate_;
    std::map<std::string, NewArrivalDecision> decisions_;
    std::set<std::string> known_;
    std::unordered_map<std::string, std::string> folded_;
    std::optional<std::chrono::system_clock::time_point> baseline_;
    Uptime uptime_;
    // Where this run's previous pass stood on both clocks.
    struct Reading {
        std::chrono::system_clock::time_point date;
        std::chrono::nanoseconds uptime;
    };
    std::optional<Reading> lastPass_;
    rt::Subscription autoHideSubscription_;
};

namespace NewArrivalPolicy {

// Whether an application's location, standardized, lies in /Applications/ or /System/Applications/.
bool isInApplicationsFolder(const std::string& path);

} // namespace NewArrivalPolicy
