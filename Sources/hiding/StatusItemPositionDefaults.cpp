#include "Sources/hiding/StatusItemPositionDefaults.hpp"

#include "Platform/api/Preferences.hpp"

#include <cctype>
#include <cmath>
#include <limits>

namespace StatusItemPositionDefaults {

std::string controlAutosaveName(std::int64_t version) {
    return "Varnholt.Main.v" + std::to_string(version);
}
std::string spacerAutosaveName(std::int64_t version) {
    return "Varnholt.Spacer.v" + std::to_string(version);
}
std::string separatorAutosaveName(std::int64_t version) {
    return "Varnholt.Separator.v" + std::to_string(version);
}

std::int64_t effectiveAutosaveVersion(std::optional<std::int64_t> stored) {
    // The version rises by one per recreation of the items; a value no run could have reached is a
    // damaged one, and raising it would overflow.
    return stored && *stored > 1 && *stored <= maxAutosaveVersion ? *stored : 1;
}

std::string byHostAutosaveName(const std::string& name) {
    const auto underscore = name.find('_');
    if (underscore == std::string::npos) return name + "_v6";
    std::string head = name.substr(0, underscore);
    std::string tail = name.substr(underscore + 1);
    if (!tail.empty()) tail[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(tail[0])));
    return head + "_" + tail + "_v6";
}

std::string preferredPositionKey(const std::string& autosaveName) {
    return std::string(preferredPositionPrefix) + autosaveName;
}

std::optional<std::string> namePart(const std::string& key) {
    for (std::string_view prefix : defaultsKeyPrefixes) {
        if (key.starts_with(prefix)) return key.substr(prefix.size());
    }
    return std::nullopt;
}

bool shouldRemoveSupersededKey(const std::string& name, const std::set<std::string>& current) {
    bool ours = false;
    for (std::string_view prefix : statusItemAutosaveNamePrefixes)
        ours = ours || name.starts_with(prefix);
    if (!ours) return false;
    if (current.contains(name)) return false;
    for (const auto& c : current) {
        if (byHostAutosaveName(c) == name) return false;
    }
    return true;
}

double spacerPosition(std::optional<double> controlPosition) {
    return controlPosition ? *controlPosition + 0.01 : 0.01;
}

double spacerPosition(std::optional<double> controlPosition, std::optional<double> kept) {
    const double step = spacerPosition(controlPosition);
    if (controlPosition && kept && *kept > *controlPosition && *kept < step) return *kept;
    return step;
}

double spacerPositionBeside(std::optional<double> controlPosition) {
    if (!controlPosition) return spacerPosition(controlPosition);
    return std::nextafter(*controlPosition, std::numeric_limits<double>::infinity());
}

} // namespace StatusItemPositionDefaults

// --- The two places: the application's standard defaults and the by-host global domain.

namespace StatusItemPositionDefaults {

namespace {

std::optional<rt::PlistValue> byHostValue(const std::string& key) {
    return prefs::copyValue(key, globalDomain, prefs::User::current, prefs::Host::current);
}

// The stored object that decides an item's position: the application's own, else the by-host one.
std::optional<rt::PlistValue> storedPosition(const std::string& autosaveName) {
    // An object in the application's own defaults decides, even when it is not a number.
    if (auto own = ns::standardUserDefaults().object(preferredPositionKey(autosaveName))) return own;
    return byHostValue(preferredPositionKey(byHostAutosaveName(autosaveName)));
}

// A number that places nothing: -inf would stand right of every item, +inf and NaN nowhere, and a
// finite number beyond every screen's reach (1e308) stands where no bar reaches; there the spacer's
// place just left of the control is the control's own, as the number cannot tell them apart.
bool isOutOfReachPosition(const rt::PlistValue& value) {
    auto number = value.doubleValue();
    return number && !(std::isfinite(*number) && std::abs(*number) <= farthestPosition);
}

} // namespace

std::optional<double> preferredPosition(const std::string& autosaveName) {
    auto stored = storedPosition(autosaveName);
    if (!stored || isOutOfReachPosition(*stored)) return std::nullopt;
    return stored->doubleValue();
}

void seed(double position, const std::string& autosaveName, bool force) {
    auto& defaults = ns::standardUserDefaults();
    const std::string ownKey = preferredPositionKey(autosaveName);
    const std::string byHostKey = preferredPositionKey(byHostAutosaveName(autosaveName));
    // A remembered position is kept; a number out of reach is no position and is replaced.
    if (auto stored = storedPosition(autosaveName); !force && stored && !isOutOfReachPosition(*stored))
        return;
    defaults.set(ownKey, position);
    defaults.synchronize();
    prefs::setValue(byHostKey, rt::PlistValue(position), globalDomain, prefs::User::current,
                    prefs::Host::current);
    prefs::synchronize(globalDomain, prefs::User::current, prefs::Host::current);
}

void removeDefaults(const std::function<bool(const std::string&)>& predicate) {
    auto matching = [&](const std::string& key) {
        auto name = namePart(key);
        return name && predicate(*name);
    };

    auto& defaults = ns::standardUserDefaults();
    bool removedOwn = false;
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (matching(key)) removedOwn = defaults.remove(key) || removedOwn;
    }
    if (removedOwn) defaults.synchronize();

    auto keys = prefs::copyKeyList(globalDomain, prefs::User::current, prefs::Host::current);
    if (!keys) return;
    bool removedShared = false;
    for (const auto& key : *keys) {
        if (!matching(key)) continue;
        prefs::setValue(key, std::nullopt, globalDomain, prefs::User::current, prefs::Host::current);
        removedShared = true;
    }
    if (removedShared) prefs::synchronize(globalDomain, prefs::User::current, prefs::Host::current);
}

void migrateLegacySeparator(const std::string& separatorAutosaveName, const std::string& controlAutosaveName,
                            bool seedsControlPosition) {
    if (seedsControlPosition) {
        if (auto position = preferredPosition(separatorAutosaveName))
            seed(*position, controlAutosaveName, true);
    }
    removeDefaults([](const std::string& name) { return name.starts_with("Varnholt.Separator.v"); });
}

void removeSupersededDefaults(const std::set<std::string>& currentAutosaveNames) {
    removeDefaults(
        [&](const std::string& name) { return shouldRemoveSupersededKey(name, currentAutosaveNames); });
}

} // namespace StatusItemPositionDefaults
