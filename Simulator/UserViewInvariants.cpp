// What the user sees, checked where the state is rather than at named moments:
//   collapsed-in-view  collapsed in divider mode, settled, every item the configuration shows stands
//                      wholly in the status lane or is one Corvane names as overflow
//   hides-by-count     what the stored hidden set hides of a live item does not change, under no edit
//                      of the user's, when the scan sees its application with another number of
//                      items or copies running
//   account-keeps      what one account taught this Mac (hidden rules, pins, preferences) is not held
//                      once it is on another account that does not say the same, and what this Mac
//                      had before is back; a pin the user made or edited here stays
//   owed-honoured      a move owed to the hidden side or a put-back of the tray's is made, or Corvane
//                      says why not, within a bounded time of Corvane being able to make it; and an
//                      item owed a move into view that runs (by the simulated Mac's own list, found
//                      by a scan or not) does not stay off the screen of the collapsed bar
//   clock-opens        a click on any point of the clock opens Notification Center
//   pin-presses-named  every menu entry a pin presses is the end of a stored pin's path, on an item
//                      its reference names
//   user-press-lands   a press of the user's hand lands where the user pressed: at the point their
//                      hand left the pointer (or the place they pressed at), not where Corvane
//                      moved it since, and is not swallowed; and once a click Corvane posted is over, the
//                      pointer stands where the user's hand left it
//   hot-keys-once      Corvane holds no combination twice in the system's hot-key table (two pins,
//                      or a pin and the toggle) and never one that macOS or most apps use (⌘Q, ⌘C,
//                      ⌘V, ⌘W)

#include "Simulator/Invariants.hpp"
#include "Sources/sync/AccountJournal.hpp"

#include "Platform/runtime/Sha256.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/items/MenuBarItemAssignment.hpp"
#include "Sources/items/VarnholtPolicy.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncedLayout.hpp"
#include "Sources/tray/TrayActivationController.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>

#include <algorithm>

namespace corvane_cli {

namespace {

const char* const corvaneDomain = "com.brimloft.corvane";

// After an item opened from the tray, its re-hide waits 15 s before it looks again: until then the
// bar around it is the tray's.
constexpr double trayGraceSeconds = 20;
// How long a note of owed work may stand while Corvane could act on it. The re-hide waits 15 s, a
// refused move is tried again within seconds, a start drains its notes at its first scan: two
// minutes is several times the slowest of those, so only a note nothing drains goes past it.
constexpr double owedBoundSeconds = 120;
// An account switch is judged once its joining pass has had time to run, iCloud's latency
// included (the days set up to 2 s): two minutes, as for owed work.
constexpr double switchSettleSeconds = 120;
// Corvane answers a click on the clock by lifting its allow list and clicking again; a few hundred
// milliseconds is ample for that, and the days wait at least this long before they look.
constexpr double clockAnswerSeconds = 0.25;
// A start sets up its watches and takes its first look at the bar within its first seconds; the
// days always pause longer than this after one.
constexpr double startSettleSeconds = 2;
// The system says nothing when it allows a click watch it refused: Corvane learns it only by asking
// again, which it does every half second. The days pause at least this long after any change.
constexpr double watchAllowedSettleSeconds = 1;
// Corvane puts the pointer back at once after a click of its own; a tenth of a second is far more
// than it takes, and the days pause longer than that after a run.
constexpr double pointerBackSeconds = 0.1;
constexpr double gestureGivesBackSeconds = 1.0;
// And a press of the user's that landed where a gesture held the pointer gets it back a moment after
// they let go.
constexpr double pointerBackAfterLetGoSeconds = 0.3;

// The defaults keys of the preferences that travel with an account, with their names in the
// synced layout.
const std::vector<std::pair<std::string, std::string>>& syncedPreferenceKeys() {
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"Varnholt.toggleShortcut", "toggleShortcut"},
        {"Corvane.autoHideNewArrivals", "autoHideNewArrivals"},
        {"Corvane.hungryGlyphIndicatorStyle", "hungryGlyphIndicatorStyle"},
        {"Corvane.hungryIcons.ignoredBundleIdentifiers", "hungryIgnoredBundleIdentifiers"}};
    return keys;
}

// The synced layout's name of a preference's defaults key.
std::string syncedName(const std::string& key) {
    for (const auto& [defaultsKey, synced] : syncedPreferenceKeys())
        if (defaultsKey == key) return synced;
    return key;
}

struct StoredPin {
    std::string name;
    std::string bundle;
    bool appMenuBar = false;
    std::optional<std::string> identifier;
    std::optional<std::string> label;
    std::vector<std::string> path;
    std::string text; // the whole record as stored, to see an edit
};

std::map<std::string, StoredPin> storedPinRecords(rt::UserDefaults& defaults) {
    std::map<std::string, StoredPin> pins;
    const auto bytes = defaults.data(PinnedActionStore::defaultsKey);
    if (!bytes) return pins;
    const auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_object() || !document.contains("pins") || !document["pins"].is_array()) return pins;
    auto text = [](const nlohmann::json& j, const char* key) -> std::optional<std::string> {
        if (j.is_object() && j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
        return std::nullopt;
    };
    for (const auto& pin : document["pins"]) {
        const auto id = text(pin, "id");
        if (!id) continue;
        StoredPin stored;
        stored.name = text(pin, "name").value_or("");
        stored.bundle = text(pin, "bundleIdentifier").value_or("");
        stored.appMenuBar = text(pin, "origin") == "appMenuBar" || text(pin, "menuOrigin") == "appMenuBar";
        if (pin.contains("statusItem")) {
            stored.identifier = text(pin["statusItem"], "identifier");
            stored.label = text(pin["statusItem"], "label");
        }
        if (pin.contains("path") && pin["path"].is_array())
            for (const auto& step : pin["path"])
                stored.path.push_back(text(step, "title").value_or(""));
        // What a run changes (its confirmation, its last failure, its icon) is no edit of the pin.
        nlohmann::json shared = pin;
        for (const char* local : {"hasConfirmedFirstRun", "lastFailure", "iconPNG"})
            shared.erase(local);
        stored.text = shared.dump();
        pins[*id] = std::move(stored);
    }
    return pins;
}

std::string spaced(std::string text) {
    // Titles compare as a person reads them: runs of white space as one, none at the ends.
    std::string out;
    bool gap = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\n') {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += ch;
    }
    return out;
}

std::string pathText(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& step : path)
        out += (out.empty() ? "" : " > ") + step;
    return out;
}

std::string setText(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Whether a word of the user's on this Mac may have changed a setting or a pin here (a press, a
// pick, a key, a hand-written value): what changes under it is the user's, not learnt.
bool userMayEdit(const std::vector<std::string>& w) {
    return !(w[0] == "wait" || w[0] == "icloud" || w[0] == "corvane" || w[0] == "app" || w[0] == "screen" ||
             w[0] == "trust" || w[0] == "fault" || w[0] == "power" || w[0] == "os" || w[0] == "expect" ||
             w[0] == "show");
}

} // namespace

std::optional<std::string> InvariantMonitor::checkUserView(sim::Mac& mac, MacState& state,
                                                           const std::vector<std::string>& w,
                                                           bool commandWasHere, bool afterWait) {
    // Each check runs, so that its watch keeps its state, even where its finding is set aside.
    const std::pair<const char*, std::optional<std::string>> found[] = {
        {"pin-presses-named", checkPinPresses(mac, state)},
        {"clock-opens", checkClockOpens(mac, state, w, commandWasHere)},
        {"account-keeps", checkAccountKeeps(mac, state, w, commandWasHere)},
        {"hides-by-count", checkHidesByCount(mac, state, w, commandWasHere)},
        {"owed-honoured", checkOwedHonoured(mac, state)},
        {"collapsed-in-view", checkCollapsedInView(mac, state, afterWait)},
        {"user-press-lands", checkUserPressLands(mac, state, w, commandWasHere)},
        {"hot-keys-once", checkHotKeysOnce(mac)}};
    for (const auto& [name, failure] : found)
        if (failure && !setAside().contains(name)) return failure;
    return std::nullopt;
}

// Invariants whose findings a run sets aside (CORVANE_SET_ASIDE_INVARIANTS, names separated by
// spaces), any of them, not only these: CI's days name those that still find a fault the project
// knows and has not fixed yet, so that a commit lands while the fault is open; every other run
// judges them all. Their checks still run, so what they keep of the day stays current.
const std::set<std::string>& InvariantMonitor::setAside() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        if (const char* list = std::getenv("CORVANE_SET_ASIDE_INVARIANTS")) {
            std::istringstream words(list);
            for (std::string name; words >> name;)
                out.insert(name);
        }
        return out;
    }();
    return names;
}

std::optional<std::string> InvariantMonitor::checkPinPresses(sim::Mac& mac, MacState& state) {
    const auto& actions = mac.menuActions();
    if (state.menuActionsSeen > actions.size()) state.menuActionsSeen = 0;
    if (state.menuActionsSeen == actions.size()) return std::nullopt;
    const auto pins = storedPinRecords(mac.defaults(corvaneDomain));
    for (std::size_t i = state.menuActionsSeen; i < actions.size(); ++i) {
        const sim::MenuAction& action = actions[i];
        // The user's own clicks through a menu are theirs; a program's press is a pin's.
        if (!action.byAccessibility) continue;
        const sim::Process* process = mac.process(action.pid);
        const std::string bundle = process ? process->spec.bundleIdentifier : std::string();
        const sim::StatusItem* item = action.item ? mac.statusItem(action.item) : nullptr;
        std::vector<std::string> path;
        for (const auto& title : action.path)
            path.push_back(spaced(title));
        bool named = false;
        for (const auto& entry : pins) {
            const StoredPin& pin = entry.second;
            if (pin.bundle != bundle || pin.appMenuBar != (action.item == 0)) continue;
            std::vector<std::string> pinPath;
            for (const auto& title : pin.path)
                pinPath.push_back(spaced(title));
            if (pinPath != path) continue;
            if (action.item == 0 || !item) {
                named = true;
                break;
            }
            // The item pressed must be one the reference names: by its identifier or its label,
            // or, where the reference keeps neither, by its place alone.
            const bool byIdentifier = pin.identifier && item->spec.identifier == pin.identifier;
            auto sameLabel = [&](const std::optional<std::string>& text) {
                return pin.label && text && spaced(*text) == spaced(*pin.label);
            };
            const bool byLabel = sameLabel(item->spec.title) || sameLabel(item->spec.description);
            if (byIdentifier || byLabel || (!pin.identifier && !pin.label)) {
                named = true;
                break;
            }
        }
        // The store is read after the command: a pin deleted by it cannot be judged.
        if (!named && !pins.empty()) {
            state.menuActionsSeen = actions.size();
            return "pin-presses-named: \"" + pathText(action.path) + "\" of " +
                   (item ? mac.itemName(action.item) : bundle + "'s menu bar") +
                   " was pressed, which no stored pin's path and item name";
        }
    }
    state.menuActionsSeen = actions.size();
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkClockOpens(sim::Mac& mac, MacState& state,
                                                             const std::vector<std::string>& w,
                                                             bool commandWasHere) {
    const bool open = mac.isNotificationCenterOpen();
    const bool wasOpen = std::exchange(state.notificationCenterOpen, open);
    if (!mac.notificationCenterPid()) return std::nullopt;
    auto overClock = [&mac] {
        const Point at = sim::cursorLocation(mac);
        for (sim::ItemID id : mac.menuBarOrder())
            if (mac.isNotificationCenterClock(id))
                if (const auto frame = mac.itemAccessibilityFrame(id); frame && frame->contains(at))
                    return true;
        return false;
    };
    const bool mouse = commandWasHere && w[0] == "mouse" && w.size() >= 2;
    if (auto manager = session_.manager(); manager && state.startSeen.lock() != manager) {
        state.startSeen = manager;
        state.startedAt = mac.uptime();
    }
    const auto& eventFaults = sim::eventFaults(mac);
    if (std::exchange(state.clickWatchRefused, eventFaults.globalMonitorsRefused) &&
        !eventFaults.globalMonitorsRefused)
        state.clickWatchAllowedAt = mac.uptime();
    if (mouse && w[1] == "down") {
        // Only a left press, from a closed Notification Center: a right press or one that closes it
        // is no request to open it. Corvane answers the click by watching for it and clicking
        // again: not without Accessibility, which both need, nor while the system refuses its watch
        // (or allowed it again only a moment ago) or the events it would post, nor in the
        // first moments of a start, before its first look at the bar has found the clock.
        auto within = [&mac](std::optional<rt::Duration> since, double seconds) {
            return since && mac.uptime() - *since < rt::seconds(seconds);
        };
        const bool answerable = mac.isTrusted() && eventFaults.eventCreationFailures == 0 &&
                                !eventFaults.sourceCreationFails && !eventFaults.globalMonitorsRefused &&
                                !within(state.clickWatchAllowedAt, watchAllowedSettleSeconds) &&
                                !(session_.manager() && within(state.startedAt, startSettleSeconds));
        state.clockPressed = w.size() < 3 || w[2] != "right"
                                 ? std::optional<bool>(overClock() && !wasOpen && answerable)
                                 : std::nullopt;
        state.clockClickAt.reset();
        return std::nullopt;
    }
    if (mouse && w[1] == "up") {
        if (state.clockPressed.value_or(false) && overClock()) state.clockClickAt = mac.uptime();
        state.clockPressed.reset();
        return std::nullopt;
    }
    if (!state.clockClickAt) return std::nullopt;
    // Anything else the user does after the click (a key, another press) may close it again.
    if (commandWasHere && w[0] != "wait") {
        state.clockClickAt.reset();
        return std::nullopt;
    }
    if (w[0] != "wait" || mac.uptime() - *state.clockClickAt < rt::seconds(clockAnswerSeconds))
        return std::nullopt;
    state.clockClickAt.reset();
    if (open) return std::nullopt;
    // A visibility interface that fails holds whatever list it last took: Corvane cannot lift it.
    if (state.nativeFaultsThroughAssertion) return std::nullopt;
    const auto& faults = mac.visibilityFaults();
    if (faults.silent || faults.lateBy > rt::Duration::zero() || faults.rejection) return std::nullopt;
    return std::string("clock-opens: a click on the clock left Notification Center closed");
}

std::optional<std::string> InvariantMonitor::checkAccountKeeps(sim::Mac& mac, MacState& state,
                                                               const std::vector<std::string>& w,
                                                               bool commandWasHere) {
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    const auto account = defaults.string(CloudSyncService::accountKey);
    const bool userHere = commandWasHere && userMayEdit(w);
    const bool fresh = commandWasHere && w[0] == "mac";
    std::string why;
    auto& cloud = mac.service<sim::CloudClient>();
    // iCloud may already be on another account while Corvane still syncs under the one it knew (it
    // has not run its pass since: not started, or without access): that layout is no lesson of, nor
    // a measure for, the account Corvane is on.
    const auto token = cloud.identityToken();
    const bool sameAccount = account && token && rt::sha256Hex(*token) == *account;
    const auto layout = sameAccount ? accountLayout(cloud, why) : std::nullopt;
    // iCloud moved on: what the account holds now, before Corvane has run a pass there (the check
    // runs after every command, and a pass takes time), is what it held before this Mac came.
    if (const auto cloudAccount = token ? std::optional(rt::sha256Hex(*token)) : std::nullopt;
        cloudAccount != state.cloudAccount) {
        state.cloudAccount = cloudAccount;
        std::string unread;
        if (cloudAccount) {
            if (auto held = accountLayout(cloud, unread))
                state.heldOnArrival[*cloudAccount] = std::move(*held);
            else
                state.heldOnArrival.erase(*cloudAccount);
        }
    }
    // What this Mac wrote to the account is its own, not a lesson.
    const std::string ownDevice = defaults.string(CloudSyncService::deviceIDKey).value_or("");

    // The account Corvane syncs under; a change starts a switch, judged once it has settled. Each
    // account left meanwhile is judged then: what it taught leaves with it, also where Corvane moved
    // on again before the first switch settled.
    if (account != state.judgedAccount) {
        if (state.judgedAccount) {
            std::erase(state.switchedFrom, *state.judgedAccount);
            state.switchedFrom.push_back(*state.judgedAccount);
        }
        if (!state.switchedFrom.empty()) state.switchedAt = mac.uptime();
        state.judgedAccount = account;
    }

    // Preferences: a value that changes under no word of the user's, to the account's, is learnt;
    // so is one the pass brings during a command of the user's, which Corvane's journal holds as
    // the account's (an edit of the user's leaves the journal).
    const AccountJournal journal = AccountJournal::load(defaults);
    std::map<std::string, std::optional<rt::PlistValue>> preferences;
    for (const auto& [key, synced] : syncedPreferenceKeys())
        preferences[key] = defaults.object(key);
    for (const auto& [key, value] : preferences) {
        const auto before = state.preferenceValues.find(key);
        if (before == state.preferenceValues.end() || before->second == value) continue;
        const auto* noted = journal.find(AccountJournal::preference(syncedName(key)));
        const bool brought = !fresh && noted && noted->set == value;
        if ((userHere || fresh) && !brought) {
            for (auto& [from, learnt] : state.learnt)
                learnt.preferences.erase(key);
            continue;
        }
        // Leaving an account gives back what this Mac had before that account taught it: no lesson of
        // the account joined now, even where that account holds the same value.
        bool givenBack = false;
        for (const auto& left : state.switchedFrom)
            if (const auto old = state.learnt.find(left); old != state.learnt.end())
                if (const auto had = old->second.preferences.find(key);
                    had != old->second.preferences.end() && had->second == value)
                    givenBack = true;
        if (givenBack) continue;
        const std::string synced = syncedName(key);
        const auto lesson = layout ? layout->preferences.find(synced) : decltype(layout->preferences.end()){};
        if (account && layout && lesson != layout->preferences.end() &&
            lesson->second.stamp.deviceID != ownDevice) {
            auto& learnt = state.learnt[*account].preferences;
            // What this Mac had before the account first taught it: kept through later lessons. Where
            // the switch lands in the same step as the lesson (Corvane started on the new account, or
            // heard of it only once access came back), the value seen last is the old account's
            // lesson, which leaving it gave back first: what that account found here is what this Mac
            // had.
            std::optional<rt::PlistValue> had = before->second;
            for (auto left = state.switchedFrom.rbegin(); left != state.switchedFrom.rend(); ++left)
                if (const auto old = state.learnt.find(*left); old != state.learnt.end())
                    if (const auto found = old->second.preferences.find(key);
                        found != old->second.preferences.end()) {
                        had = found->second;
                        break;
                    }
            if (!learnt.contains(key)) learnt[key] = had;
        }
    }
    state.preferenceValues = preferences;

    // Pins: one that turns up under no word of the user's and is live in the account is learnt; one
    // the user made or edited here is this Mac's.
    const auto pins = storedPinRecords(defaults);
    for (const auto& [id, pin] : pins) {
        const auto before = state.pinRecords.find(id);
        const bool changed = before == state.pinRecords.end() || before->second != pin.text;
        if (!changed) {
            // A save of the user's that leaves a learnt pin's record as it was (the same item and
            // entry recorded again, under the same name) still makes it theirs: Corvane then no
            // longer notes it as the account's to take back.
            if (userHere && !journal.entries.contains("pin:" + id)) {
                bool wasLearnt = false;
                for (auto& [from, learnt] : state.learnt)
                    wasLearnt = learnt.pins.erase(id) > 0 || wasLearnt;
                if (wasLearnt) state.ownPins.insert(id);
            }
            continue;
        }
        // A pin that first appears here as the account's layout holds it from another Mac is learnt,
        // also where it lands during a command of the user's (the first pass after access came back
        // may run then): a pin the user makes here has an id of its own.
        if (before == state.pinRecords.end() && !fresh && account && layout && !state.ownPins.contains(id))
            if (const auto record = layout->pins.find(id); record != layout->pins.end() &&
                                                           record->second.pin &&
                                                           record->second.stamp.deviceID != ownDevice) {
                state.learnt[*account].pins.insert(id);
                continue;
            }
        if (userHere || fresh) {
            for (auto& [from, learnt] : state.learnt)
                learnt.pins.erase(id);
            state.ownPins.insert(id);
        }
    }
    std::set<std::string> lostOwn;
    for (const auto& [id, text] : state.pinRecords)
        if (!pins.contains(id) && state.ownPins.contains(id) &&
            (state.pinsAccount != account || !state.switchedFrom.empty()))
            lostOwn.insert(id);
    for (const auto& [id, text] : state.pinRecords)
        if (!pins.contains(id)) state.ownPins.erase(id);
    state.pinRecords.clear();
    for (const auto& [id, pin] : pins)
        state.pinRecords[id] = pin.text;
    state.pinsAccount = account;

    // Hidden rules: an identifier the stored set gains or loses under no word of the user's, as
    // the account's layout places it, is learnt, with whether this Mac hid it before the account
    // first placed it; the user's own drag makes it theirs.
    const std::set<std::string> stored = [&] {
        auto list = defaults.stringArray(manager_defaults::hiddenItemIdentifiers);
        return list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{};
    }();
    auto learnHidden = [&](const std::string& id, bool hidden) {
        if (userHere || fresh) {
            for (auto& [from, learnt] : state.learnt)
                learnt.hidden.erase(id);
            return;
        }
        // Leaving an account gives back what this Mac had before that account placed the item: no
        // lesson of the account joined now.
        for (const auto& left : state.switchedFrom)
            if (const auto old = state.learnt.find(left); old != state.learnt.end())
                if (const auto had = old->second.hidden.find(id);
                    had != old->second.hidden.end() && had->second == hidden)
                    return;
        if (!account || !layout) return;
        // Taught when the rule that places it was chosen on another Mac, not this one's own
        // upload. A rule nobody chose (another Mac's first-run default, its own new arrival
        // hidden) is taken by no Mac: the same item hidden here is this Mac's own default.
        // A hide is taught by a rule for the item itself; a show also by one for its application.
        auto rule = layout->items.find(id);
        if (rule == layout->items.end() && !hidden) rule = layout->items.find(id.substr(0, id.find("::")));
        if (rule == layout->items.end() || rule->second.stamp.deviceID == ownDevice ||
            !SyncLedger::isChoice(rule->second) ||
            (rule->second.placement == SyncedPlacement::hidden) != hidden)
            return;
        // What this Mac had before the account first placed the item: kept through later lessons.
        // An item the account showed and then hid again is back where this Mac had it.
        state.learnt[*account].hidden.try_emplace(id, !hidden);
    };
    for (const auto& id : stored)
        if (!state.hiddenRules.contains(id)) learnHidden(id, true);
    for (const auto& id : state.hiddenRules)
        if (!stored.contains(id)) learnHidden(id, false);
    state.hiddenRules = stored;

    if (!lostOwn.empty())
        return "account-keeps: the pins " + setText(lostOwn) +
               ", made or edited here, left with the account this Mac was on";

    // The switches: judged once the last of them has settled, each account left against what it
    // left behind.
    if (state.switchedFrom.empty() || !state.switchedAt ||
        mac.uptime() - *state.switchedAt < rt::seconds(switchSettleSeconds))
        return std::nullopt;
    // Corvane has not yet taken the account iCloud is on: judged once it has (the account it then
    // leaves joins the ones judged).
    if (account && token && !sameAccount) return std::nullopt;
    const std::vector<std::string> left = std::exchange(state.switchedFrom, {});
    state.switchedAt.reset();
    // An account iCloud is unwell for has not joined yet: it cannot be judged.
    if (!account || !layout) return std::nullopt;
    // The new account holds a value of its own where another Mac put it there, or where it held it
    // already when this Mac came (stamped by this Mac in an earlier stay, say): one this Mac
    // carried up on joining is the very leak judged here.
    const auto arrived = state.heldOnArrival.find(*account);
    const SyncedLayout* onArrival = arrived != state.heldOnArrival.end() ? &arrived->second : nullptr;
    auto othersPreference = [&](const std::string& synced) {
        const auto found = layout->preferences.find(synced);
        if (found == layout->preferences.end()) return false;
        if (found->second.stamp.deviceID != ownDevice) return true;
        if (!onArrival) return false;
        const auto before = onArrival->preferences.find(synced);
        return before != onArrival->preferences.end() && before->second.value == found->second.value;
    };
    for (const std::string& from : left) {
        const auto lessons = state.learnt.find(from);
        if (*account == from || lessons == state.learnt.end()) continue;
        // Kept after the judgement: what the old account taught still leaves with it on a later switch.
        const auto& taught = lessons->second;
        std::set<std::string> held;
        for (const auto& [key, before] : taught.preferences) {
            if (othersPreference(syncedName(key))) continue;
            if (preferences[key] != before) held.insert(key);
        }
        for (const auto& id : taught.pins) {
            const auto record = layout->pins.find(id);
            const bool others = record != layout->pins.end() && record->second.pin &&
                                record->second.stamp.deviceID != ownDevice;
            const bool heldBefore = record != layout->pins.end() && record->second.pin && onArrival &&
                                    onArrival->pins.contains(id) && onArrival->pins.at(id).pin;
            if (pins.contains(id) && !others && !heldBefore) held.insert("the pin " + pins.at(id).name);
        }
        for (const auto& [id, hiddenBefore] : taught.hidden) {
            // Hidden here before the account first placed it: back as this Mac had it.
            if (hiddenBefore) continue;
            auto rule = layout->items.find(id);
            if (rule == layout->items.end()) rule = layout->items.find(id.substr(0, id.find("::")));
            const bool others = rule != layout->items.end() &&
                                rule->second.placement == SyncedPlacement::hidden &&
                                rule->second.stamp.deviceID != ownDevice;
            bool hiddenOnArrival = false;
            if (onArrival && rule != layout->items.end() &&
                rule->second.placement == SyncedPlacement::hidden) {
                auto before = onArrival->items.find(id);
                if (before == onArrival->items.end())
                    before = onArrival->items.find(id.substr(0, id.find("::")));
                hiddenOnArrival =
                    before != onArrival->items.end() && before->second.placement == SyncedPlacement::hidden;
            }
            if (stored.contains(id) && !others && !hiddenOnArrival) held.insert("the hidden rule " + id);
        }
        if (!held.empty())
            return "account-keeps: " + setText(held) + ", learnt from account \"" + from +
                   "\", still held on account \"" + *account + "\" (or not given back as this Mac had it)";
    }
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkHidesByCount(sim::Mac& mac, MacState& state,
                                                               const std::vector<std::string>& w,
                                                               bool commandWasHere) {
    auto manager = session_.manager();
    std::map<sim::ItemID, bool> hides;
    std::map<sim::ItemID, std::string> identifiers;
    const bool divider = manager && manager->runtimeMode() == MenuBarRuntimeMode::divider;
    const std::set<std::string> stored = manager ? [&] {
        const auto& set = manager->hiddenItemIdentifiers.get();
        return std::set<std::string>(set.begin(), set.end());
    }()
                                                 : std::set<std::string>{};
    if (divider && !manager->isScanning.get()) {
        const auto& detected = manager->detectedItems.get();
        for (const MenuBarItem& item : detected) {
            if (!item.snapshot.isMovable) continue;
            for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier))
                if (standsFor(mac, id, item.snapshot)) {
                    hides[id] = ConfiguredHiddenRules::hides(stored, item.snapshot, detected);
                    identifiers[id] = item.id();
                }
        }
    }
    // The set may change in the same turn as the items (Corvane tidies the rules of an item gone):
    // what is judged is what it hides of the items that stay, not its form.
    const bool sameSet = divider && state.countDivider;
    const bool edit = commandWasHere && (w[0] == "drag" || w[0] == "choose" || w[0] == "defaults" ||
                                         w[0] == "press" || w[0] == "mac");
    // How many items and copies of each application the scan saw: the counts a rule is read against.
    std::map<std::string, std::pair<std::set<sim::Pid>, std::size_t>> seen;
    if (divider)
        for (const MenuBarItem& item : manager->detectedItems.get()) {
            auto& [pids, count] = seen[item.snapshot.bundleIdentifier];
            pids.insert(item.snapshot.processIdentifier);
            ++count;
        }
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts;
    for (const auto& [bundle, tally] : seen)
        counts[bundle] = {tally.first.size(), tally.second};
    // Another Mac's choice for the item that landed since the last look: the user placed it there,
    // and the set changed for it whatever the count did.
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    const std::string ownDevice = defaults.string(CloudSyncService::deviceIDKey).value_or("");
    std::string why;
    const auto layout = stored != state.countStored && defaults.string(CloudSyncService::accountKey)
                            ? accountLayout(mac.service<sim::CloudClient>(), why)
                            : std::nullopt;
    auto chosenElsewhere = [&](sim::ItemID id, bool hidden) {
        if (!layout) return false;
        const std::string& identifier = identifiers[id];
        const std::string bundle = MenuBarItemIdentity::owner(identifier);
        // A hide is chosen for the item itself; a show also for its application. So is a hide of
        // the application's bare rule where it now stands alone in the set here, hiding every item
        // the application has, however many it has.
        auto rule = layout->items.find(identifier);
        if (rule == layout->items.end() &&
            (!hidden || ConfiguredHiddenRules::hidesWholeApplication(stored, bundle)))
            rule = layout->items.find(bundle);
        return rule != layout->items.end() && rule->second.stamp.deviceID != ownDevice &&
               SyncLedger::isChoice(rule->second) &&
               (rule->second.placement == SyncedPlacement::hidden) == hidden;
    };
    std::optional<std::string> broken;
    if (sameSet && !edit) {
        // Only items whose application the scan now sees with another number of items or copies: a
        // rule read anew on the same items is the rule's own affair.
        for (const auto& [id, hidden] : hides) {
            const auto before = state.countHides.find(id);
            const sim::StatusItem* item = mac.statusItem(id);
            if (before == state.countHides.end() || before->second == hidden || !item) continue;
            const sim::Process* process = mac.process(item->owner);
            const std::string bundle = process ? process->spec.bundleIdentifier : std::string();
            const auto was = state.bundleCounts.find(bundle);
            if (was == state.bundleCounts.end() || was->second == counts[bundle]) continue;
            if (chosenElsewhere(id, hidden)) continue;
            broken = "hides-by-count: " + mac.itemName(id) + " is " + (hidden ? "hidden" : "shown") +
                     " by the stored set now and was " + (hidden ? "shown" : "hidden") +
                     " before its application's items or copies changed in number (" +
                     std::to_string(was->second.second) + " items of " + std::to_string(was->second.first) +
                     " copies, now " + std::to_string(counts[bundle].second) + " of " +
                     std::to_string(counts[bundle].first) + "), the user having changed nothing";
            break;
        }
    }
    // Taken where the set was read: a scan under way has not yet seen what changed.
    if (!divider || !manager->isScanning.get()) {
        state.countHides = std::move(hides);
        state.countDivider = divider;
        state.bundleCounts = std::move(counts);
        state.countStored = stored;
    }
    return broken;
}

std::optional<std::string> InvariantMonitor::checkOwedHonoured(sim::Mac& mac, MacState& state) {
    auto manager = session_.manager();
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    std::set<std::string> noted;
    for (const char* key :
         {manager_defaults::owedHiddenMoveIdentifiers, manager_defaults::trayRelocatedItemIdentifiers})
        if (const auto list = defaults.stringArray(key)) noted.insert(list->begin(), list->end());
    // The tray's put-backs, as the ledger holds them, and the moves into view not yet said.
    std::set<std::string> owedShows;
    if (const auto ledger = defaults.array(manager_defaults::owedWork))
        for (const auto& element : *ledger)
            if (const auto* entry = element.dictionaryValue()) {
                const auto what = entry->find("what");
                const auto item = entry->find("item");
                if (what == entry->end() || item == entry->end() || !what->second.stringValue() ||
                    !item->second.stringValue())
                    continue;
                if (*what->second.stringValue() == "putBack") noted.insert(*item->second.stringValue());
                const auto said = entry->find("said");
                const bool wasSaid = said != entry->end() && said->second.boolValue().value_or(false);
                if (*what->second.stringValue() == "show" && !wasSaid)
                    owedShows.insert(*item->second.stringValue());
            }
    // Time counts only while Corvane can keep the note: running, with access, moves not refused by
    // the system, nothing under way, and the item there to move.
    const bool able = manager && manager->isAccessibilityTrusted() && mac.faults().ignoredMoves == 0 &&
                      !manager->isApplyingConfiguration.get() &&
                      !manager->trayActivation().holdsRelocatedItem() && !manager->errorMessage.get();
    std::erase_if(state.owedSince, [&](const auto& entry) { return !noted.contains(entry.first); });
    for (const auto& id : noted) {
        bool present = false;
        if (manager)
            for (const MenuBarItem& item : manager->detectedItems.get())
                present = present || item.id() == id || item.snapshot.bundleIdentifier == id;
        if (!able || !present) {
            state.owedSince.erase(id);
            continue;
        }
        const auto since = state.owedSince.try_emplace(id, mac.uptime()).first->second;
        if (mac.uptime() - since > rt::seconds(owedBoundSeconds))
            return "owed-honoured: " + id + " has been noted as owed work for over " +
                   std::to_string(static_cast<int>(owedBoundSeconds)) +
                   " s while Corvane could make it, and nothing is said";
    }
    // A move into view is judged where the item stands, not where a scan found it: an item put back
    // behind the spacer of the collapsed bar is off the screen, unseen by any scan. Only there: on a
    // notched screen or a full lane the item is overflow, which Corvane says.
    const bool collapsed = able && manager->runtimeMode() == MenuBarRuntimeMode::divider &&
                           manager->isCollapsed.get() && !manager->isScanning.get();
    std::erase_if(state.owedShowSince, [&](const auto& entry) { return !owedShows.contains(entry.first); });
    static const std::string marker = "::identifier:";
    for (const auto& id : owedShows) {
        bool offscreen = false;
        if (const auto at = id.find(marker); collapsed && at != std::string::npos)
            for (const sim::Process* p : mac.runningProcesses()) {
                if (p->spec.bundleIdentifier != id.substr(0, at)) continue;
                for (sim::ItemID item : mac.itemsOf(p->pid)) {
                    const sim::StatusItem* status = mac.statusItem(item);
                    if (status && status->spec.identifier &&
                        *status->spec.identifier == id.substr(at + marker.size()) &&
                        mac.itemPlacement(item) == sim::ItemPlacement::offscreen)
                        offscreen = true;
                }
            }
        if (!offscreen) {
            state.owedShowSince.erase(id);
            continue;
        }
        const auto since = state.owedShowSince.try_emplace(id, mac.uptime()).first->second;
        if (mac.uptime() - since > rt::seconds(owedBoundSeconds))
            return "owed-honoured: " + id + " is owed a move into view and has stood off the screen of the " +
                   "collapsed bar for over " + std::to_string(static_cast<int>(owedBoundSeconds)) +
                   " s while Corvane could make it, and nothing is said";
    }
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkCollapsedInView(sim::Mac& mac, MacState& state,
                                                                  bool afterWait) {
    auto manager = session_.manager();
    if (!afterWait || !manager || manager->runtimeMode() != MenuBarRuntimeMode::divider ||
        !manager->isCollapsed.get() || manager->isApplyingConfiguration.get() || manager->isScanning.get() ||
        manager->isRepairingStatusItemLayout() || !manager->isAccessibilityTrusted())
        return std::nullopt;
    // Knobs that keep moves from working or Corvane's control out of the lane, and a failure Corvane
    // has said: the bar is then not Corvane's to keep.
    if (mac.faults().ignoredMoves != 0 || mac.faults().controlLandsInNotch != 0 ||
        mac.faults().ownItemsLackWindows || manager->errorMessage.get())
        return std::nullopt;
    const bool trayGrace =
        state.trayActivatedAt && mac.uptime() - *state.trayActivatedAt < rt::seconds(trayGraceSeconds);
    if (trayGrace || manager->trayActivation().holdsRelocatedItem()) return std::nullopt;
    const auto overflow = manager->collapsePolicy().trayOverflow();
    for (const MenuBarItem& item : manager->detectedItems.get()) {
        if (!item.snapshot.isMovable || manager->isConfiguredHidden(item)) continue;
        if (std::any_of(overflow.begin(), overflow.end(),
                        [&](const MenuBarItemAssignment& a) { return a.itemIdentifier == item.id(); }))
            continue;
        for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier)) {
            if (!standsFor(mac, id, item.snapshot)) continue;
            const auto placement = mac.itemPlacement(id);
            // An item its application keeps out of the bar is nobody's to show.
            if (placement == sim::ItemPlacement::visible || placement == sim::ItemPlacement::notLaidOut)
                continue;
            return "collapsed-in-view: " + mac.itemName(id) + ", shown by the configuration, stands " +
                   sim::placementName(placement) + " while collapsed and is not named as overflow";
        }
    }
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkUserPressLands(sim::Mac& mac, MacState& state,
                                                                 const std::vector<std::string>& w,
                                                                 bool commandWasHere) {
    const auto& log = sim::eventLog(mac);
    // The log drops its oldest quarter when full; what was read shifts with it.
    while (state.handEventsSeen > log.size())
        state.handEventsSeen = state.handEventsSeen >= 5000 ? state.handEventsSeen - 5000 : 0;
    // `mouse down` and `mouse up` with no place press or let go where the pointer is: the user
    // means where their hand left it, whatever moved the pointer since.
    const bool mouse = commandWasHere && w[0] == "mouse" && w.size() >= 2;
    const bool atHand = mouse && (w.size() == 2 || (w.size() == 3 && w[2] == "right"));
    auto name = [&mac](sim::ItemID id) { return id ? mac.itemName(id) : std::string("no item"); };
    auto near = [](Point a, Point b) { return std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1; };
    // A screen that shrank or went away since the user's hand last moved leaves their spot past its
    // edge: the pointer can only stand where that spot stops on the screens there are now.
    auto atUsersSpot = [&](Point at) {
        return state.hand && (near(at, *state.hand) || near(at, sim::pointerStopsAt(mac, *state.hand)));
    };
    std::optional<std::string> broken;
    for (std::size_t i = state.handEventsSeen; i < log.size(); ++i) {
        const sim::EventLogEntry& entry = log[i];
        if (entry.kind != sim::EventLogEntry::Kind::event || !cg::isMouseEvent(entry.type())) continue;
        const cg::EventType type = entry.type();
        const bool press = type == cg::EventType::leftMouseDown || type == cg::EventType::rightMouseDown;
        if (entry.route != sim::EventRoute::hardware) {
            if (entry.route == sim::EventRoute::process) continue;
            // A plain press of Corvane's through a tap moves the pointer; a Command-drag is judged
            // by press-lands, and one posted to a process leaves the pointer alone.
            if (type == cg::EventType::leftMouseDown && !(entry.flags() & cg::EventFlag::command))
                state.ownClickAt = entry.at;
            // Any gesture of Corvane's through a tap, a drag as much as a click, takes the pointer
            // off the user's spot from its first move to its move back: while its events keep
            // coming, it is under way.
            if (atUsersSpot(entry.location())) {
                state.ownAwayAt.reset();
            } else {
                state.ownAwayAt = entry.at;
                state.ownAwaySpot = sim::pointerStopsAt(mac, entry.location());
            }
            continue;
        }
        // A press where the pointer is, while a gesture of Corvane's holds it elsewhere (moved to
        // its item, its own press out, or just let go), lands where the gesture holds it: no poster
        // can move a press the hand already made. What Corvane owes then is the pointer back where
        // the user left it once they let go.
        const bool heldByGesture = atHand && state.ownAwayAt && state.ownAwaySpot &&
                                   entry.at - *state.ownAwayAt < rt::seconds(gestureGivesBackSeconds) &&
                                   near(*state.ownAwaySpot, entry.location());
        if (type == cg::EventType::leftMouseUp || type == cg::EventType::rightMouseUp)
            state.handLetGoAt = entry.at;
        if (press && !broken) {
            const Point aim = atHand && state.hand ? *state.hand : entry.location();
            if (entry.effect == sim::EventEffect::suppressed)
                broken = "user-press-lands: the user's press was swallowed: " + sim::describe(entry);
            else if (heldByGesture && !near(aim, entry.location()))
                state.ownClickAt = entry.at;
            else if (!near(aim, entry.location()) && !(atHand && atUsersSpot(entry.location())))
                broken = "user-press-lands: the user pressed where their hand was, at " +
                         std::to_string(static_cast<int>(aim.x)) + " " +
                         std::to_string(static_cast<int>(aim.y)) + ", and the press landed on " +
                         name(entry.targetItem) +
                         " where Corvane had put the pointer: " + sim::describe(entry);
        }
        // The hand moves with every event of the user's but one made where the pointer is. Once it
        // has moved, where Corvane leaves the pointer is the user's affair.
        if (atHand && state.hand) continue;
        // A hand aimed past a screen's edge leaves the pointer at that edge.
        const Point spot = sim::pointerStopsAt(mac, entry.location());
        if (state.hand && !near(*state.hand, spot)) state.ownClickAt.reset();
        state.hand = spot;
    }
    state.handEventsSeen = log.size();
    if (broken) return broken;

    // Corvane's click is over (nothing of its own held, the user holding nothing) and a moment
    // has passed: the pointer is back where the user's hand left it.
    // A gesture of Corvane's that holds the pointer away is judged once it has moved it back, or
    // once a second has passed with no event of it (a drag's move back comes a quarter second
    // after its release; the move to its item, a tenth before its press).
    const bool givingBack =
        (state.ownAwayAt && mac.uptime() - *state.ownAwayAt < rt::seconds(gestureGivesBackSeconds)) ||
        (state.handLetGoAt && mac.uptime() - *state.handLetGoAt < rt::seconds(pointerBackAfterLetGoSeconds));
    if (!state.ownClickAt || !state.hand || sim::postedHeldMouseButtons(mac) != 0 ||
        sim::userHeldMouseButtons(mac) != 0 || givingBack ||
        mac.uptime() - *state.ownClickAt < rt::seconds(pointerBackSeconds))
        return std::nullopt;
    state.ownClickAt.reset();
    const Point at = sim::cursorLocation(mac);
    if (atUsersSpot(at)) return std::nullopt;
    return "user-press-lands: after a click of Corvane's the pointer stands at " +
           std::to_string(static_cast<int>(at.x)) + " " + std::to_string(static_cast<int>(at.y)) + " (" +
           name(mac.itemAt(at)) + "), not where the user left it, " +
           std::to_string(static_cast<int>(state.hand->x)) + " " +
           std::to_string(static_cast<int>(state.hand->y));
}

std::optional<std::string> InvariantMonitor::checkHotKeysOnce(sim::Mac& mac) {
    const sim::Pid own = mac.ownPid();
    if (!own) return std::nullopt;
    // Carbon's Command modifier, and the keys of ⌘Q, ⌘C, ⌘V and ⌘W.
    constexpr std::uint32_t commandKey = 0x100;
    static const std::set<std::uint32_t> reservedKeys = {12, 8, 9, 13};
    auto text = [](const sim::HotKeyRegistry::Registration& r) {
        std::uint64_t flags = 0;
        if (r.carbonModifiers & 0x1000) flags |= 0x40000;
        if (r.carbonModifiers & 0x800) flags |= 0x80000;
        if (r.carbonModifiers & 0x200) flags |= 0x20000;
        if (r.carbonModifiers & commandKey) flags |= 0x100000;
        return HotKeyShortcut(r.keyCode, flags).displayString();
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> held;
    for (const auto& registration : mac.service<sim::HotKeyRegistry>().registrations(own)) {
        if (registration.carbonModifiers == commandKey && reservedKeys.contains(registration.keyCode))
            return "hot-keys-once: Corvane registered " + text(registration) +
                   ", which macOS or most apps use";
        if (!held.insert({registration.keyCode, registration.carbonModifiers}).second)
            return "hot-keys-once: Corvane registered " + text(registration) + " twice";
    }
    return std::nullopt;
}

} // namespace corvane_cli
