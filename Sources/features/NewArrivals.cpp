/*
 * Finds applications that show a movable menu bar item for the first time and keeps those awaiting
 * a decision across launches. process() groups each scan by lowercased bundle identifier and
 * reports what is neither in the known set nor installed before the baseline date. It returns the
 * arrivals without touching the pending list; resolve() and markPlaced() take entries out of that
 * list, and restore() puts them back. The known set, baseline, pending list and decisions are each
 * stored under their own defaults key and read back by the constructor.
 */
#include "Sources/features/NewArrivals.hpp"
#include "Sources/items/LocalizedText.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/Logger.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>

namespace {

using LocalizedText::lowercased;

// These strings are what is stored, so decision() must accept exactly the same ones. Whatever is
// not keepVisible is written as keepHidden, so a further enumerator would need its own case here.
const char* rawValue(NewArrivalDecision decision) {
    return decision == NewArrivalDecision::keepVisible ? "keepVisible" : "keepHidden";
}

// The match is exact, case included. An unknown string gives nullopt, which makes the constructor
// reject the whole stored map.
std::optional<NewArrivalDecision> decision(const std::string& raw) {
    if (raw == "keepVisible") return NewArrivalDecision::keepVisible;
    if (raw == "keepHidden") return NewArrivalDecision::keepHidden;
    return std::nullopt;
}

// The keys must match those decodePending() requires: renaming one makes lists already stored
// unreadable.
nlohmann::json encode(const NewArrival& a) {
    return {{"id", a.id},
            {"bundleIdentifier", a.bundleIdentifier},
            {"name", a.name},
            {"itemIdentifiers", a.itemIdentifiers},
            {"detectedAt", rt::secondsSinceReferenceDate(a.detectedAt)},
            {"wasAutoHidden", a.wasAutoHidden}};
}

// Every field is required: a record missing one makes the whole stored list unreadable.
std::optional<std::vector<NewArrival>> decodePending(const std::vector<std::uint8_t>& data) {
    // With exceptions turned off, malformed or empty input parses to a discarded value, which is
    // not an array and so gives nullopt. A stored "[]" is different: it is a readable, empty list.
    auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_array()) return std::nullopt;
    std::vector<NewArrival> list;
    for (const auto& record : json) {
        if (!record.is_object()) return std::nullopt;
        // The record is const, and operator[] on a const JSON object is undefined for a missing
        // key, so presence is checked before anything is read.
        for (const char* key :
             {"id", "bundleIdentifier", "name", "itemIdentifiers", "detectedAt", "wasAutoHidden"})
            if (!record.contains(key)) return std::nullopt;
        // The conversions below throw when the type does not fit; checking first turns a bad
        // record into nullopt.
        if (!record["id"].is_string() || !record["bundleIdentifier"].is_string() ||
            !record["name"].is_string() || !record["itemIdentifiers"].is_array() ||
            !record["detectedAt"].is_number() || !record["wasAutoHidden"].is_boolean())
            return std::nullopt;
        NewArrival a;
        a.id = record["id"];
        a.bundleIdentifier = record["bundleIdentifier"];
        a.name = record["name"];
        for (const auto& item : record["itemIdentifiers"]) {
            if (!item.is_string()) return std::nullopt;
            a.itemIdentifiers.push_back(item);
        }
        // Seconds since 2001-01-01; a value from a damaged or foreign record is clamped, not wrapped.
        a.detectedAt = rt::dateFromSecondsSinceReferenceDate(record["detectedAt"].get<double>());
        a.wasAutoHidden = record["wasAutoHidden"];
        list.push_back(std::move(a));
    }
    return list;
}

constexpr const char* ownBundleIdentifierForLog = "com.brimloft.corvane";

} // namespace

NewArrivalsManager::NewArrivalsManager(rt::UserDefaults& defaults, Clock now, InstallDate installDate,
                                       Uptime uptime)
    : pending({}), autoHideNewArrivals(defaults.boolValue(autoHideKey).value_or(true)), defaults_(defaults),
      now_(std::move(now)), installDate_(std::move(installDate)), uptime_(std::move(uptime)) {
    baseline_ = defaults_.date(baselineKey);
    // With nothing stored under the key, the set stays empty and the baseline just read is kept.
    if (auto stored = defaults_.stringArray(knownKey)) known_ = {stored->begin(), stored->end()};
    // A known set that cannot be read would make every running application an arrival: take a
    // fresh baseline at the next scan instead.
    else if (defaults_.contains(knownKey))
        baseline_.reset();
    // Starts as true when nothing is stored, so a first launch sets nothing aside. It stays false
    // only when an entry exists but gives no data or does not decode.
    bool pendingRead = !defaults_.contains(pendingKey);
    if (auto data = defaults_.data(pendingKey)) {
        if (auto list = decodePending(*data)) {
            pending.set(std::move(*list));
            pendingRead = true;
        }
    }
    if (!pendingRead) setAside(pendingKey);
    bool decisionsRead = !defaults_.contains(decisionsKey);
    if (auto data = defaults_.data(decisionsKey)) {
        auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        if (json.is_object()) {
            // Collected in a local map first, so that one bad value cannot leave decisions_ half
            // filled: {"a": "keepHidden", "b": "later"} loads neither entry, and the stored value
            // is set aside.
            std::map<std::string, NewArrivalDecision> read;
            bool readable = true;
            for (const auto& [key, value] : json.items()) {
                auto d = value.is_string() ? decision(value.get<std::string>()) : std::nullopt;
                if (!d) {
                    readable = false;
                    break;
                }
                read[key] = *d;
            }
            if (readable) {
                decisions_ = std::move(read);
                decisionsRead = true;
            }
        }
    }
    if (!decisionsRead) setAside(decisionsKey);
    autoHideSubscription_ =
        autoHideNewArrivals.onChange([this, last = autoHideNewArrivals.get()](const bool& value) mutable {
            // The callback remembers the last value itself, so a notification that repeats it
            // writes nothing to the defaults.
            if (value == last) return;
            last = value;
            defaults_.set(autoHideKey, value);
        });
}

// Each application is reported at most once while it stays in the known set, because its key is
// added there whether or not it is reported. The caller has to put the returned arrivals into the
// pending list and save it; nothing here does.
std::vector<NewArrival>
NewArrivalsManager::process(const std::vector<MenuBarItemSnapshot>& snapshots,
                            const std::string& ownBundleIdentifier,
                            const std::set<std::string>& configuredBundleIdentifiers) {
    // Holds the identifier as the first item spelled it, which is what the install date lookup
    // receives; the lowercased form serves only as the key.
    struct Group {
        std::string bundleIdentifier;
        std::string applicationName;
        std::vector<std::string> items;
    };
    const std::string own = lowercased(ownBundleIdentifier);
    // Expects a key that is already lowercased, since both comparisons are exact. Items without a
    // bundle identifier are left out, as they would all fall into one group.
    auto counts = [&own](const std::string& key) {
        return !key.empty() && !key.starts_with("com.apple.") && key != own;
    };
    // Read once, so that the baseline check, the recorded pass and the arrivals' detection time
    // agree.
    const auto date = now_();
    const auto uptime = uptime_ ? std::optional(uptime_()) : std::nullopt;
    // A baseline later than now was taken with a clock set ahead: every application installed
    // meanwhile would look older than it, and none would ever arrive. The pass that finds it
    // judges its arrivals against the baseline corrected as far as the clock went back; when that
    // cannot be told (the date was set back between two runs), this pass takes a fresh one.
    if (baseline_ && *baseline_ > date) {
        // Must come before lastPass_ is overwritten below: the correction measures from the
        // previous pass. If it yields nothing, the empty baseline also rules out the early return,
        // and the pass ends by learning all it sees.
        baseline_ = correctedBaseline(date, uptime);
        if (baseline_) defaults_.set(baselineKey, *baseline_);
    }
    if (uptime) lastPass_ = Reading{date, *uptime};
    // Most scans find only applications already known, with every configured one known too:
    // nothing arrives and nothing is learnt, so nothing needs grouping.
    if (baseline_ &&
        std::all_of(configuredBundleIdentifiers.begin(), configuredBundleIdentifiers.end(),
                    [&](const std::string& c) { return known_.contains(folded(c)); }) &&
        std::all_of(snapshots.begin(), snapshots.end(), [&](const MenuBarItemSnapshot& s) {
            if (!s.isMovable) return true;
            const std::string& key = folded(s.bundleIdentifier);
            return !counts(key) || known_.contains(key);
        }))
        return {};

    // The map sorts by key, so the order of first appearance is kept separately and the arrivals
    // come out in scan order.
    std::vector<std::string> order;
    std::map<std::string, Group> groups;
    for (const auto& s : snapshots) {
        if (!s.isMovable) continue;
        const std::string& key = folded(s.bundleIdentifier);
        if (!counts(key)) continue;
        // An existing group is left as it is, so the name and spelling come from its first item.
        // Items of "com.x.App" and "com.x.app" end up in one group with two item identifiers.
        auto [it, inserted] = groups.try_emplace(key, Group{s.bundleIdentifier, s.applicationName, {}});
        if (inserted) order.push_back(key);
        it->second.items.push_back(s.id);
    }
    std::set<std::string> configured;
    for (const auto& c : configuredBundleIdentifiers)
        configured.insert(folded(c));

    // Without a baseline there is nothing to compare with: everything present or configured is
    // learnt, and nothing is reported.
    if (!baseline_) {
        known_.insert(order.begin(), order.end());
        known_.insert(configured.begin(), configured.end());
        baseline_ = date;
        defaults_.set(baselineKey, *baseline_);
        saveKnown();
        return {};
    }

    // The known list is written only when it grows: most scans find nothing new.
    const std::size_t knownBefore = known_.size();
    // Added before the loop, so that an application the user has already configured fails the
    // insertion there and is not reported.
    known_.insert(configured.begin(), configured.end());
    std::vector<NewArrival> arrivals;
    for (const auto& key : order) {
        // The key is learnt before the two checks below. An application first seen while
        // auto-hiding is off is therefore not reported when the setting is turned on later.
        if (!known_.insert(key).second) continue;
        if (!autoHideNewArrivals.get()) continue;
        const Group& group = groups.at(key);
        // An application added before the baseline was merely not running then, so it is learnt
        // silently. With a baseline on day 10, one added on day 2 is skipped, while one added on
        // day 12, or with no known date, is an arrival.
        if (auto installed = installDate_(group.bundleIdentifier); installed && *installed < *baseline_)
            continue;
        arrivals.push_back({key, group.bundleIdentifier, group.applicationName, group.items, date, false});
    }
    if (known_.size() != knownBefore) saveKnown();
    return arrivals;
}

// Compares the clock with the uptime since the previous pass. If that pass was at 12:00 and 60
// seconds of uptime later the clock reads 11:01, the date went back 60 minutes, and a baseline of
// 11:30 becomes 10:30. A baseline of 14:00 would still lie ahead of now after the same correction,
// so the result is nullopt.
std::optional<std::chrono::system_clock::time_point>
NewArrivalsManager::correctedBaseline(std::chrono::system_clock::time_point date,
                                      std::optional<std::chrono::nanoseconds> uptime) const {
    // The constructor does not load lastPass_, so the first pass of a run has nothing to measure
    // from.
    if (!baseline_ || !uptime || !lastPass_) return std::nullopt;
    // Counted wide enough that dates a century apart cannot overflow, and exact to the nanosecond.
    using Span = std::chrono::duration<long double, std::nano>;
    auto since1970 = [](std::chrono::system_clock::time_point t) { return Span(t.time_since_epoch()); };
    // How far the date went back since the previous pass: where it would stand had nobody set it,
    // less where it stands.
    const Span setBack = since1970(lastPass_->date) + Span(*uptime - lastPass_->uptime) - since1970(date);
    // Corrected, the baseline must not be later than now.
    if (setBack <= Span::zero() || since1970(*baseline_) - since1970(date) > setBack) return std::nullopt;
    return *baseline_ - std::chrono::duration_cast<std::chrono::system_clock::duration>(setBack);
}

void NewArrivalsManager::savePending() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : pending.get())
        list.push_back(encode(a));
    // The ignore handler drops invalid UTF-8 bytes, for instance in an application's name, where
    // the default would throw.
    const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    defaults_.set(pendingKey, rt::PlistValue::Data(text.begin(), text.end()));
}

// An id that is not pending returns nullopt and changes nothing, so deciding twice on one arrival
// has no further effect. The id is the lowercased key.
std::optional<NewArrival> NewArrivalsManager::resolve(const std::string& id, NewArrivalDecision d) {
    auto list = pending.get();
    auto it = std::find_if(list.begin(), list.end(), [&](const NewArrival& a) { return a.id == id; });
    if (it == list.end()) return std::nullopt;
    // Copied out first, because erasing invalidates the iterator.
    NewArrival resolved = *it;
    list.erase(it);
    pending.set(std::move(list));
    decisions_[id] = d;
    savePending();
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, value] : decisions_)
        json[key] = rawValue(value);
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
    defaults_.set(decisionsKey, rt::PlistValue::Data(text.begin(), text.end()));
    return resolved;
}

// The unreadable value also stays under its own key until the next save. The copy has a fixed key,
// so a later unreadable value replaces an earlier copy.
void NewArrivalsManager::setAside(const std::string& key) {
    // The next save would overwrite what could not be read: keep a copy beside it first.
    if (auto stored = defaults_.object(key)) {
        defaults_.set(key + unreadableSuffix, *stored);
        rt::Logger(ownBundleIdentifierForLog, "arrivals").error("Set aside unreadable " + key);
    }
}

// Takes applications that now have a place off the pending list without recording a decision. That
// matters to restore(), which refuses ids that have one: the returned entries can be handed back
// to it.
std::vector<NewArrival> NewArrivalsManager::markPlaced(const std::set<std::string>& bundleIdentifiers) {
    std::set<std::string> placed;
    for (const auto& identifier : bundleIdentifiers)
        placed.insert(LocalizedText::lowercased(identifier));
    bool added = false;
    // The insertion must stand to the left of ||, or it would be skipped for every id after the
    // first new one.
    for (const auto& id : placed)
        added = known_.insert(id).second || added;
    if (added) saveKnown();
    auto list = pending.get();
    std::vector<NewArrival> taken;
    std::ranges::copy_if(list, std::back_inserter(taken),
                         [&](const NewArrival& a) { return placed.contains(a.id); });
    if (taken.empty()) return taken;
    std::erase_if(list, [&](const NewArrival& a) { return placed.contains(a.id); });
    pending.set(std::move(list));
    savePending();
    return taken;
}

// Puts entries back on the pending list, except those that are pending again or were decided in
// the meantime.
void NewArrivalsManager::restore(const std::vector<NewArrival>& arrivals) {
    auto list = pending.get();
    bool changed = false;
    for (const auto& arrival : arrivals) {
        // Searches the list as it grows, so an id given twice is added once.
        const bool pendingAgain =
            std::ranges::any_of(list, [&](const NewArrival& a) { return a.id == arrival.id; });
        if (pendingAgain || decisions_.contains(arrival.id)) continue;
        // Keeps the next process() from reporting the same application a second time.
        known_.insert(arrival.id);
        list.push_back(arrival);
        changed = true;
    }
    if (!changed) return;
    // Arrivals of one pass share their detection time; a stable sort keeps them in their existing
    // order.
    std::ranges::stable_sort(list, {}, &NewArrival::detectedAt);
    pending.set(std::move(list));
    savePending();
    saveKnown();
}

std::string NewArrivalsManager::encoded(const NewArrival& arrival) {
    return encode(arrival).dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
}

// Wraps the text in brackets so that a single record passes the same checks as a stored list.
// Empty text gives a list of none and two records separated by a comma give a list of two; both
// are refused.
std::optional<NewArrival> NewArrivalsManager::decoded(const std::string& text) {
    const std::string list = "[" + text + "]";
    auto read = decodePending(std::vector<std::uint8_t>(list.begin(), list.end()));
    if (!read || read->size() != 1) return std::nullopt;
    return std::move(read->front());
}

// Remembers the lowercased form of each spelling, since process() asks for the same identifiers at
// every scan. Entries are not removed here.
const std::string& NewArrivalsManager::folded(const std::string& identifier) {
    auto it = folded_.find(identifier);
    if (it == folded_.end()) it = folded_.emplace(identifier, lowercased(identifier)).first;
    return it->second;
}

void NewArrivalsManager::saveKnown() {
    defaults_.set(knownKey, std::vector<std::string>(known_.begin(), known_.end()));
}

// Gives the date the application was added to its folder, or nothing if it cannot be found or lies
// outside the Applications folders. process() treats a missing date as no proof of an earlier
// installation.
std::optional<std::chrono::system_clock::time_point>
NewArrivalsManager::installDate(const std::string& bundle) {
    auto path = ns::urlForApplication(bundle);
    if (!path || !NewArrivalPolicy::isInApplicationsFolder(*path)) return std::nullopt;
    return ns::addedToDirectoryDate(*path);
}

namespace NewArrivalPolicy {

// The closing slash in each prefix keeps a folder such as "/ApplicationsOld" from matching. Only
// the text of the path is normalized: symbolic links are not followed, and an Applications folder
// inside a home folder does not count.
bool isInApplicationsFolder(const std::string& path) {
    // Judged on the standardized path, so "/Applications/../Users/x.app" is not taken for an
    // application of the Applications folder.
    const std::string standardized = std::filesystem::path(path).lexically_normal().generic_string();
    return standardized.starts_with("/Applications/") || standardized.starts_with("/System/Applications/");
}

} // namespace NewArrivalPolicy
