#include "Simulator/Invariants.hpp"

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimCloud.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/hiding/OwnStatusItems.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"
#include "Sources/native/NativeVisibilityController.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/sync/AccountJournal.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/MenuBarSyncController.hpp"
#include "Sources/tray/TrayActivationController.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>

namespace corvane_cli {

namespace {

const char* const corvaneDomain = "com.brimloft.corvane";

// How long an item opened from the tray may stand in view: the re-hide waits 15 s before it looks
// whether what the click opened has closed, then moves the item back.
constexpr double trayActivationGrace = 20;
// How long one press of Corvane's own (a click, a Command-drag) may hold the button.
constexpr double pressGrace = 5;

// The words by which the user edits the configuration: a row dragged or chosen across, a button
// of the configuration or of a new arrival, a value written by hand.
bool editsConfiguration(const std::string& word) {
    return word == "drag" || word == "choose" || word == "press" || word == "defaults" || word == "mac";
}

// The words that may take something out of the stored configuration: a row dragged or chosen
// across, a value written by hand, a fresh Mac. A press (Apply, Run, a setting's switch) takes
// nothing out, so a loss that follows one is no edit of the user's, but for the one decision a
// button makes on the configuration: "Make Visible" on a new arrival (belongsToArrivals).
bool removesFromConfiguration(const std::string& word) {
    return word == "drag" || word == "choose" || word == "defaults" || word == "mac";
}

// Settings that, once stored, stay stored: the toggle shortcut and the synced preferences.
constexpr std::array<const char*, 4> keptSettingKeys = {
    "Varnholt.toggleShortcut", "Corvane.autoHideNewArrivals", "Corvane.hungryGlyphIndicatorStyle",
    "Corvane.hungryIcons.ignoredBundleIdentifiers"};

// The identifiers of the stored pins.
std::set<std::string> storedPins(rt::UserDefaults& defaults) {
    std::set<std::string> ids;
    const auto bytes = defaults.data(PinnedActionStore::defaultsKey);
    if (!bytes) return ids;
    const auto document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!document.is_object() || !document.contains("pins") || !document["pins"].is_array()) return ids;
    for (const auto& pin : document["pins"])
        if (pin.is_object() && pin.contains("id") && pin["id"].is_string())
            ids.insert(pin["id"].get<std::string>());
    return ids;
}

// Whether the layout of the Mac's iCloud account no longer holds the pin: another Mac removed it.
bool pinGoneFromAccountLayout(sim::Mac& mac, const std::string& id) {
    std::string why;
    const auto layout = accountLayout(mac.service<sim::CloudClient>(), why);
    if (!layout) return false;
    for (const auto& pin : layout->livePins())
        if (pin.id.text() == id) return false;
    return true;
}

// The native mode keeps an application's items by its bundle identifier, the divider mode each
// item by its own identifier ("bundle::…"): a change of mode rewrites one form into the other.
bool storedInOtherForm(const std::string& id, const std::set<std::string>& stored) {
    const auto separator = id.find("::");
    if (separator != std::string::npos) return stored.contains(id.substr(0, separator));
    const auto after = stored.lower_bound(id + "::");
    return after != stored.end() && after->rfind(id + "::", 0) == 0;
}

// Whether the layout of the Mac's iCloud account shows the item: another Mac of the account made it
// visible, and this one adopted that. An application's bare rule is narrowed by a show of any of its
// items (the items it hid are judged one by one, by what the set hides of them).
bool shownByAccountLayout(sim::Mac& mac, const std::string& id) {
    std::string why;
    const auto layout = accountLayout(mac.service<sim::CloudClient>(), why);
    if (!layout) return false;
    const std::string bundle = id.substr(0, id.find("::"));
    for (const auto& [key, rule] : layout->items)
        if ((key == id || key == bundle || (id == bundle && key.starts_with(bundle + "::"))) &&
            rule.placement != SyncedPlacement::hidden)
            return true;
    return false;
}

std::set<std::string> storedHiddenSet(rt::UserDefaults& defaults) {
    auto stored = defaults.stringArray(manager_defaults::hiddenItemIdentifiers);
    return stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether the identifier names an item of one of the arrivals (by arrival identifier, the
// lower-cased bundle): its own identifier as the arrival recorded it, or one of its application.
bool belongsToArrivals(const std::string& id, const std::map<std::string, std::set<std::string>>& arrivals) {
    for (const auto& [arrival, items] : arrivals)
        if (items.contains(id) || lowered(id.substr(0, id.find("::"))) == arrival) return true;
    return false;
}

// The native mode's configuration read on its own terms: a configured-hidden identifier hides its
// whole application (the text before "::"; Spotlight under either of its two bundle identifiers), or,
// for a Control Center item ("com.apple.controlcenter::identifier:NAME"), that one system item. The
// answer is the keys it hides: lower-cased bundle identifiers and system item names.
std::set<std::string> nativeHiddenKeys(const std::set<std::string>& hidden) {
    static const std::map<std::string, std::string> aliases = {{"com.apple.spotlight", "com.apple.campo"},
                                                               {"com.apple.campo", "com.apple.spotlight"}};
    static const std::string marker = "::identifier:";
    std::set<std::string> keys;
    for (const std::string& id : hidden) {
        const std::string owner = lowered(id.substr(0, id.find("::")));
        if (owner == "com.apple.controlcenter") {
            if (const auto at = id.find(marker); at != std::string::npos)
                keys.insert(lowered(id.substr(at + marker.size())));
            continue;
        }
        keys.insert(owner);
        if (const auto alias = aliases.find(owner); alias != aliases.end()) keys.insert(alias->second);
    }
    return keys;
}

// The key by which the configuration hides or shows an item: a system item's own name, else its
// application's bundle. Nothing for the clock and Control Center's own item, which stay in the bar
// whatever the configuration says.
std::optional<std::string> nativeItemKey(const std::string& bundle,
                                         const std::optional<std::string>& identifier) {
    if (bundle == "com.apple.controlcenter" && identifier) {
        const std::string name = lowered(*identifier);
        if (name == "com.apple.menuextra.clock" || name == "com.apple.menuextra.controlcenter")
            return std::nullopt;
        if (name.rfind("com.apple.menuextra.", 0) == 0) return name;
    }
    return bundle;
}

// The number of the visibility assertion that decides the allow list now (0: none).
std::size_t activeAssertion(const sim::Mac& mac) {
    const sim::Mac::VisibilityAssertion* newest = nullptr;
    for (const auto& a : mac.visibilityAssertions())
        if (a.active && (!newest || a.activatedSeq > newest->activatedSeq)) newest = &a;
    return newest ? newest->number : 0;
}

// Corvane's own status items by their autosave names.
bool isOwnItem(const sim::StatusItem* item, std::string_view prefix) {
    return item && item->isOwn && item->spec.autosaveName.starts_with(prefix);
}

} // namespace

// Only a move of Corvane's that takes the pointer somewhere is an arrival. A gesture ends by giving
// the pointer back to where it found it (or to where the user's hand moved it meanwhile): that move
// aims at nothing, and a click gesture that follows presses at its own point with no move of its
// own. Whatever the user's hand does with the pointer leaves Corvane's arrival behind as well.
void InvariantMonitor::followPointer(sim::Mac& mac, MacState& state, const sim::EventLogEntry& entry) {
    using Kind = sim::EventLogEntry::Kind;
    using T = cg::EventType;
    if (entry.kind == Kind::cursorWarped) {
        // A gesture gives the pointer back by a warp when it cannot make the move.
        state.pointerAt = entry.cursor;
        state.pointerArrival.reset();
        state.pointerOwedBack.reset();
        state.gestureLetGo = false;
        return;
    }
    if (entry.kind != Kind::event || !cg::isMouseEvent(entry.type())) return;
    const T type = entry.type();
    const bool release = type == T::leftMouseUp || type == T::rightMouseUp || type == T::otherMouseUp;
    const bool moved = type == T::mouseMoved || type == T::leftMouseDragged || type == T::rightMouseDragged ||
                       type == T::otherMouseDragged;
    // An event posted to a process leaves the pointer alone; its release still ends the press.
    if (entry.route == sim::EventRoute::process) {
        if (release) state.gestureLetGo = true;
        return;
    }
    const Point at = sim::pointerStopsAt(mac, entry.location());
    const std::optional<Point> before = std::exchange(state.pointerAt, at);
    if (entry.route == sim::EventRoute::hardware) {
        state.pointerArrival.reset();
        // A gesture under way gives the pointer back to where the user moved it, not to where it
        // found it; a press of theirs that cut Corvane's has it give the pointer back once they let go.
        if (moved && state.pointerOwedBack) state.pointerOwedBack = at;
        if (entry.cutPostedPress) state.gestureLetGo = true;
        return;
    }
    const auto owed = state.pointerOwedBack;
    if (type == T::mouseMoved && state.gestureLetGo && owed && std::abs(owed->x - at.x) <= 1 &&
        std::abs(owed->y - at.y) <= 1) {
        state.pointerArrival.reset();
        state.pointerOwedBack.reset();
        state.gestureLetGo = false;
        return;
    }
    // Anything else after a gesture let go (it had nothing to give back, or could not) begins the
    // next one, which owes back the pointer as it finds it.
    if (!owed || state.gestureLetGo) {
        state.pointerOwedBack = before;
        state.gestureLetGo = false;
    }
    if (release) state.gestureLetGo = true;
    if (type == T::mouseMoved && !entry.windowAddressed)
        state.pointerArrival = {entry.location(), entry.targetItem};
}

// A press Corvane posts through a tap goes down where its pointer came to rest a moment before, on
// the item it meant to press: the one that stood under the pointer when it arrived. Something else
// slid under it meanwhile (an application quit, a screen changed) when they differ. A Command press
// never picks up Corvane's own spacer, nor its control except in the native mode, which keeps the
// control at the leading edge by dragging it.
std::optional<std::string> InvariantMonitor::pressLandsAstray(sim::Mac& mac, MacState& state,
                                                              const sim::EventLogEntry& entry) {
    if (entry.route == sim::EventRoute::process || entry.windowAddressed) return std::nullopt;
    if (entry.type() != cg::EventType::leftMouseDown) return std::nullopt;
    const auto arrival = std::exchange(state.pointerArrival, std::nullopt);
    const sim::StatusItem* pressed = mac.statusItem(entry.targetItem);
    auto name = [&](sim::ItemID id) { return id ? mac.itemName(id) : std::string("nothing"); };
    if (arrival && arrival->first == entry.location() && arrival->second != entry.targetItem)
        return "a press meant for " + name(arrival->second) + " landed on " + name(entry.targetItem) + ": " +
               sim::describe(entry);
    if (!(entry.flags() & cg::EventFlag::command)) return std::nullopt;
    auto manager = session_.manager();
    const bool native = manager && manager->runtimeMode() == MenuBarRuntimeMode::nativeVisibility;
    // The item the apply said it was moving when the drag began, against the one pressed, by identity:
    // the items the line's name stood for when the line was shown (an item Corvane had not detected
    // cannot be named and is not judged). Where two items went by that name, the drag was planned on
    // the one that stood nearest the press then.
    const MacState::ProgressLine* line = nullptr;
    for (const auto& shown : state.progress)
        if (shown.at <= entry.at) line = &shown;
    if (line && !line->meant.empty() && pressed && !pressed->isOwn) {
        const Point at = entry.location();
        auto distance = [&at](const std::optional<Rect>& frame) {
            return frame ? std::abs(frame->midX() - at.x) + std::abs(frame->midY() - at.y)
                         : std::numeric_limits<double>::infinity();
        };
        const auto* meant = &line->meant.front();
        for (const auto& candidate : line->meant)
            if (distance(candidate.second) < distance(meant->second)) meant = &candidate;
        if (meant->first != entry.targetItem) {
            std::string picked = name(entry.targetItem);
            if (picked == name(meant->first)) picked = "another item named " + picked;
            return "a drag meant for " + name(meant->first) + " (" + line->text + ") picked up " + picked +
                   ": " + sim::describe(entry);
        }
    }
    if (isOwnItem(pressed, "Varnholt.Spacer.v") || isOwnItem(pressed, "Varnholt.Separator.v") ||
        (!native && isOwnItem(pressed, "Varnholt.Main.v")))
        return "a Command-drag picked up Corvane's own " + name(entry.targetItem) + ": " +
               sim::describe(entry);
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::applyDragsBeyondBound(sim::Mac& mac, MacState& state,
                                                                   const sim::EventLogEntry& entry) {
    const MacState::ProgressLine* line = nullptr;
    for (const auto& shown : state.progress)
        if (shown.at <= entry.at) line = &shown;
    // Only the placements of an apply number their attempts; the first one opens a new apply.
    if (!line || !line->applyBegan || !line->text.starts_with("Placing ")) return std::nullopt;
    if (state.applyBegan != line->applyBegan) {
        state.applyBegan = line->applyBegan;
        state.applyDrags.clear();
    }
    const int drags = ++state.applyDrags[entry.targetItem];
    // Corvane's own control is not placed by the apply but brought back by the layout repair the
    // apply asks for (at its start and once more after a pass), which tries a refused move a few
    // times before it tells the user: its bound is that one.
    const sim::StatusItem* item = mac.statusItem(entry.targetItem);
    const int bound = item && item->isOwn ? 2 * OwnStatusItems::refusedMovesBeforeTelling
                                          : ConfigurationApplyRules::maximumMovesPerItem;
    if (drags <= bound) return std::nullopt;
    return mac.itemName(entry.targetItem) + " was dragged " + std::to_string(drags) +
           " times in one apply: " + sim::describe(entry);
}

std::optional<std::string> InvariantMonitor::applyLeftUnnamed(MacState& state, bool applying) {
    const bool began = applying && !state.wasApplying;
    const bool ended = state.wasApplying && !applying;
    state.wasApplying = applying;
    auto manager = session_.manager();
    if (began && manager) {
        state.itemsAtApplyStart.clear();
        for (const MenuBarItem& item : manager->detectedItems.get())
            state.itemsAtApplyStart.insert(item.snapshot.id);
    }
    if (!ended || !manager || manager->isCollapsed.get() || manager->isPreparingForTermination() ||
        manager->runtimeMode() != MenuBarRuntimeMode::divider)
        return std::nullopt;
    // Configure holds the bar expanded while it shows; the collapse after it hides what the apply
    // placed.
    const auto& shell = std::as_const(*manager).controlShell();
    if (shell.isConfigurationShown() || shell.collapsesAfterConfiguration()) return std::nullopt;
    const std::string report = manager->errorMessage.get().value_or("");
    if (!report.empty() && !report.starts_with("Couldn\u2019t apply")) return std::nullopt;
    for (const MenuBarItem& item : manager->detectedItems.get()) {
        if (!item.snapshot.isMovable || item.snapshot.zone != MenuBarZone::visible ||
            !manager->isConfiguredHidden(item) || !state.itemsAtApplyStart.contains(item.snapshot.id))
            continue;
        // A hide the user made in Configure and has not applied is left to their Apply by a run for
        // a change of the hidden set (their Apply takes every edit of theirs along).
        if (manager->editAwaitsApply(item.id(), MenuBarZone::hidden)) continue;
        if (report.find("Hide " + item.snapshot.name + ":") == std::string::npos)
            return "apply-names: the apply ended expanded with " + item.snapshot.name +
                   ", configured hidden, in view and not named" +
                   (report.empty() ? std::string(" (no report)") : " in \"" + report + "\"");
    }
    return std::nullopt;
}

std::vector<std::pair<sim::ItemID, std::optional<Rect>>>
InvariantMonitor::itemsNamedBy(sim::Mac& mac, const MenuBarManager& manager, const std::string& line) {
    std::optional<std::string> named;
    for (const std::string_view prefix : {"Placing ", "Ordering "})
        if (line.starts_with(prefix)) {
            std::string rest = line.substr(prefix.size());
            if (const auto attempt = rest.rfind(" (attempt "); attempt != std::string::npos)
                rest.erase(attempt);
            else if (rest.ends_with("…"))
                rest.erase(rest.size() - std::string_view("…").size());
            named = rest;
        }
    std::vector<std::pair<sim::ItemID, std::optional<Rect>>> items;
    if (!named) return items;
    // A name is compared up to its first " · ": what follows it (the native mode's "2 icons hide
    // together") grows when an application's next icon turns up while the apply runs.
    auto base = [](std::string_view name) { return name.substr(0, name.find(" \u00B7 ")); };
    // The native mode shows an application's icons as one item and drags its leading icon; a system
    // item there, and every item in the divider mode, is one icon of its own.
    const bool native = manager.runtimeMode() == MenuBarRuntimeMode::nativeVisibility;
    for (const MenuBarItem& item : manager.detectedItems.get()) {
        if (base(item.snapshot.name) != base(*named)) continue;
        const bool wholeApplication = native && item.snapshot.bundleIdentifier != "com.apple.controlcenter";
        for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier))
            if (wholeApplication || standsFor(mac, id, item.snapshot))
                items.emplace_back(id, mac.itemAccessibilityFrame(id));
    }
    return items;
}

void InvariantMonitor::fold(const std::string& text) {
    for (unsigned char c : text) {
        hash_ ^= c;
        hash_ *= 1099511628211ull;
    }
    hash_ ^= 0xff;
    hash_ *= 1099511628211ull;
}

std::optional<std::string> InvariantMonitor::afterCommand(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    ++commands_;
    std::string line;
    for (const auto& w : words)
        line += w + " ";
    fold(line);
    // `on NAME COMMAND…` acted on that Mac; everything else on the target.
    std::string actedOn = session_.target();
    std::vector<std::string> command = words;
    if (words[0] == "on" && words.size() > 2) {
        actedOn = words[1];
        command.assign(words.begin() + 2, words.end());
    }
    // A finding of an invariant the run sets aside is not a failure (its name leads its text).
    auto judged = [](const std::optional<std::string>& found) {
        return found && !setAside().contains(found->substr(0, found->find(':')));
    };
    std::optional<std::string> broken;
    for (const std::string& name : session_.macNames()) {
        std::optional<std::string> found;
        session_.on(name, [&] { found = checkMac(name, command, name == actedOn); });
        if (judged(found) && !broken)
            broken = "invariant " + *found + (session_.macNames().size() > 1 ? " (on " + name + ")" : "");
    }
    if (!broken)
        if (auto diverged = checkConverged(command); judged(diverged)) broken = "invariant " + *diverged;
    return broken;
}

std::optional<std::string>
InvariantMonitor::checkMac(const std::string& name, const std::vector<std::string>& w, bool commandWasHere) {
    sim::Mac& mac = session_.mac();
    MacState& state = macs_[name];
    // A fresh Mac in place of this one may take the old one's place in memory: it starts afresh too.
    const bool freshMac = commandWasHere && w[0] == "mac" && (w.size() < 2 || w[1] != "add");
    if (state.mac != &mac || freshMac) {
        state = MacState{};
        state.mac = &mac;
        state.stored = storedHiddenSet(mac.defaults(corvaneDomain));
    }
    auto manager = session_.manager();
    const bool applying = manager && manager->isApplyingConfiguration.get();
    if (manager && state.progressOf.lock() != manager) {
        state.progressOf = manager;
        state.progress.clear();
        // A new Corvane's runs count their attempts afresh, and this watch may come after its first
        // line was shown: the last apply of the one before must not take in the drags of its runs.
        state.lastApplyBegan.reset();
        state.applyBegan.reset();
        state.applyDrags.clear();
        // On the world's clock, which outlives any one Mac and its Corvane.
        std::weak_ptr<MenuBarManager> watched = manager;
        state.progressWatch =
            manager->applyProgress.onChange([&state, watched, this](const std::string& line) {
                MacState::ProgressLine shown{session_.world().uptime(), line, {}, std::nullopt};
                if (line.starts_with("Placing ") && line.find(" (attempt ") != std::string::npos) {
                    if (line.find(" (attempt 1)") != std::string::npos || !state.lastApplyBegan)
                        state.lastApplyBegan = shown.at;
                    shown.applyBegan = state.lastApplyBegan;
                }
                if (const auto manager = watched.lock())
                    shown.meant = itemsNamedBy(*state.mac, *manager, line);
                state.progress.push_back(std::move(shown));
                if (state.progress.size() > 64) state.progress.erase(state.progress.begin());
            });
    }

    // The trace: the menu bar and every new event.
    fold(mac.menuBarPicture());
    const auto& log = sim::eventLog(mac);
    // The log drops its oldest quarter when full; what was seen shifts with it.
    while (state.eventsSeen > log.size())
        state.eventsSeen = state.eventsSeen >= 5000 ? state.eventsSeen - 5000 : 0;
    std::optional<std::string> broken;
    for (std::size_t i = state.eventsSeen; i < log.size(); ++i) {
        const sim::EventLogEntry& entry = log[i];
        fold(sim::describe(entry));
        // A drag of Corvane's hides the cursor for its whole course and shows it once it has let go.
        if (entry.kind == sim::EventLogEntry::Kind::cursorHidden) state.cursorHiddenAt = entry.at;
        if (entry.kind == sim::EventLogEntry::Kind::cursorShown && entry.hideCount <= 0)
            state.cursorHiddenAt.reset();
        // The user's press that cut one of Corvane's ends it: no release of Corvane's follows.
        if (entry.kind == sim::EventLogEntry::Kind::event && entry.cutPostedPress) {
            state.ownPressAt.reset();
            state.moveUnderWay = false;
        }
        followPointer(mac, state, entry);
        if (entry.kind != sim::EventLogEntry::Kind::event || entry.route == sim::EventRoute::hardware)
            continue;
        if (!broken)
            if (auto astray = pressLandsAstray(mac, state, entry)) broken = "press-lands: " + *astray;
        // Corvane's own presses (a move, or a click on an item it opens): when the button went down.
        if (entry.type() == cg::EventType::leftMouseDown && !state.ownPressAt)
            state.ownPressAt = mac.uptime();
        if (entry.type() == cg::EventType::leftMouseUp) state.ownPressAt.reset();
        if (entry.type() == cg::EventType::leftMouseDown && entry.effect == sim::EventEffect::moveStarted) {
            // A move presses through a tap and then the same press to the process. When a click of
            // the user's came between and ended the first, the system takes the second as a press
            // of its own; it is still the one move.
            const bool secondHalf =
                state.moveUnderWay && !state.movePostedToProcess && entry.route == sim::EventRoute::process &&
                entry.postedToPid == state.movePid && entry.targetWindow == state.moveWindow;
            if (state.moveUnderWay && !secondHalf && !broken)
                broken =
                    "one-apply: a Command-drag started while another was under way: " + sim::describe(entry);
            if (!secondHalf && !broken)
                if (auto beyond = applyDragsBeyondBound(mac, state, entry))
                    broken = "apply-bounded: " + *beyond;
            state.moveUnderWay = true;
            state.movePostedToProcess = entry.route == sim::EventRoute::process;
            state.movePid = entry.targetPid;
            state.moveWindow = entry.targetWindow;
        } else if (entry.type() == cg::EventType::leftMouseUp) {
            state.moveUnderWay = false;
        }
    }
    state.eventsSeen = log.size();
    if (broken) return broken;
    if (auto unnamed = applyLeftUnnamed(state, applying)) return unnamed;

    // Defaults: the domain writes and reads back, and nothing was set aside.
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    const rt::PlistValue domain(defaults.dictionaryRepresentation());
    const auto bytes = rt::encodePropertyList(domain);
    if (!bytes) return "defaults-decodable: the domain cannot be written as a property list";
    const auto back = rt::decodePropertyList(*bytes);
    if (!back.value || !(*back.value == domain)) return "defaults-decodable: the domain does not read back";
    for (const std::string& key : defaults.keys())
        if (key.ends_with(".unreadable")) return "defaults-decodable: " + key + " was set aside";

    // The configured-hidden set loses nothing the user did not take out. A press that decided new
    // arrivals (a card's "Make Visible") takes out what the user chose to show of them.
    const std::set<std::string> stored = storedHiddenSet(defaults);
    std::map<std::string, std::set<std::string>> pendingArrivals;
    if (manager && manager->newArrivals())
        for (const NewArrival& arrival : manager->newArrivals()->pending.get())
            pendingArrivals[arrival.id].insert(arrival.itemIdentifiers.begin(),
                                               arrival.itemIdentifiers.end());
    std::map<std::string, std::set<std::string>> decided;
    if (commandWasHere && w[0] == "press")
        for (const auto& [arrival, items] : state.pendingArrivals)
            if (!pendingArrivals.contains(arrival)) decided.emplace(arrival, items);
    state.pendingArrivals = std::move(pendingArrivals);
    std::set<std::string> lost;
    const bool divider = manager && manager->runtimeMode() == MenuBarRuntimeMode::divider;
    if (divider) {
        for (const MenuBarItem& item : manager->detectedItems.get())
            state.seenItems[item.id()] = item;
        std::vector<MenuBarItem> seen;
        for (const auto& [id, item] : state.seenItems)
            seen.push_back(item);
        // What the set hid of the items seen, and hides now: a rule rewritten into other rules that
        // no longer hide an item it hid is lost, though its bundle lives on in their form. It is
        // named by the key the set holds it by, as the account's layout and journal name it.
        for (const MenuBarItem& item : seen)
            if (item.snapshot.isMovable && ConfiguredHiddenRules::hides(state.stored, item.snapshot, seen) &&
                !ConfiguredHiddenRules::hides(stored, item.snapshot, seen))
                lost.insert(ConfiguredHiddenRules::placeKey(item.snapshot, seen));
    }
    for (const auto& id : state.stored) {
        if (stored.contains(id)) continue;
        // A rule naming an item seen was judged on it above; one naming none only by its form.
        if (divider && state.seenItems.contains(id)) continue;
        if (!storedInOtherForm(id, stored)) lost.insert(id);
    }
    // Switched to another account, this Mac hands back what the old account's Macs hid here.
    const auto account = defaults.string(CloudSyncService::accountKey);
    const bool accountChanged = account && state.syncAccount && *account != *state.syncAccount;
    auto handedBack = [&](const std::string& id) {
        return accountChanged &&
               (state.learntHidden.contains(id) || state.learntHidden.contains(id.substr(0, id.find("::"))));
    };
    std::erase_if(lost, [&](const std::string& id) {
        return shownByAccountLayout(mac, id) || belongsToArrivals(id, decided) || handedBack(id);
    });
    if (account) state.syncAccount = account;
    { state.learntHidden = AccountJournal::load(defaults).hiddenByAccount(); }
    if (!lost.empty() && !(commandWasHere && removesFromConfiguration(w[0])) && manager) {
        // Items nobody can move leave the set when a scan finds them.
        for (const MenuBarItem& item : manager->detectedItems.get())
            if (!item.snapshot.isMovable) lost.erase(item.id());
    }
    if (!lost.empty() && !(commandWasHere && removesFromConfiguration(w[0])))
        return "configuration-kept: " + joined(lost) + " left the stored configuration";
    state.stored = stored;
    if (auto kept = checkKeptSettings(mac, state, w, commandWasHere)) return kept;

    const bool afterWait =
        w[0] == "wait" && w.size() == 2 && readDuration(w[1], ranges::waitLength).value_or(0) >= 1;
    const bool afterQuit = commandWasHere && w[0] == "corvane" && w.size() == 2 && w[1] == "quit";
    // Corvane's own presses outside an apply (the native mode keeps its control at the leading
    // edge by a Command-drag, the tray clicks an item) hold the button for a moment; one held
    // longer than that is stuck. The drag's cursor comes back a moment after its release, when the
    // drag has finished.
    const bool ownPressHeld =
        (state.ownPressAt && mac.uptime() - *state.ownPressAt < rt::seconds(pressGrace)) ||
        (state.cursorHiddenAt && mac.uptime() - *state.cursorHiddenAt < rt::seconds(pressGrace));
    if ((afterWait && !applying && !ownPressHeld) || afterQuit) {
        // The user's own hold is theirs to end; a button Corvane posted down must be up again.
        if (sim::postedHeldMouseButtons(mac) != 0)
            return "mouse-released: a mouse button is down with no drag under way";
        if (!sim::cursorVisible(mac)) return "mouse-released: the cursor is hidden with no drag under way";
    }
    // A bar with more items than the screen is wide leaves some beyond its edge whoever arranged it.
    auto barFitsScreen = [&mac] {
        const auto screens = mac.screens();
        if (screens.empty()) return false;
        double total = 0;
        for (sim::ItemID id : mac.menuBarOrder())
            if (const auto frame = mac.itemFrame(id)) total += frame->width();
        return total <= screens.front().frame.width();
    };
    if (afterQuit && barFitsScreen()) {
        for (const sim::Process* p : mac.runningProcesses())
            for (sim::ItemID id : mac.itemsOf(p->pid))
                if (mac.itemPlacement(id) == sim::ItemPlacement::offscreen)
                    return "quit-restores: " + mac.itemName(id) +
                           " is beyond the screen's edge after Corvane quit";
    }
    if (!manager && mac.visibilityAllowList()) {
        const std::size_t holding = activeAssertion(mac);
        return "quit-lifts: an allow list is in force with no Corvane running" +
               (holding ? " (assertion " + std::to_string(holding) + " holds)" : std::string());
    }
    if (auto hides = checkCollapsedHides(mac, state, w, commandWasHere, afterWait)) return hides;
    if (auto lane = checkControlInLane(mac, state, afterWait)) return lane;
    if (auto native = checkNativeAllowList(state, w, commandWasHere, afterWait)) return native;
    if (!userView_) return std::nullopt;
    return checkUserView(mac, state, w, commandWasHere, afterWait);
}

std::optional<std::string> InvariantMonitor::checkKeptSettings(sim::Mac& mac, MacState& state,
                                                               const std::vector<std::string>& w,
                                                               bool commandWasHere) {
    rt::UserDefaults& defaults = mac.defaults(corvaneDomain);
    const bool handEdited = commandWasHere && (w[0] == "defaults" || w[0] == "mac");
    const std::set<std::string> pins = storedPins(defaults);
    std::set<std::string> preferences;
    for (const char* key : keptSettingKeys)
        if (defaults.object(key)) preferences.insert(key);
    std::set<std::string> lostPins, lostPreferences;
    // What an account taught this Mac is the account's: it leaves with it, or as the account's Macs
    // take it out (the account-keeps invariant holds it to leaving when it should, and only then).
    auto taughtElsewhere = [&](auto member) {
        for (const auto& [from, lessons] : state.learnt)
            if (member(lessons)) return true;
        return false;
    };
    for (const auto& id : state.pins)
        if (!pins.contains(id) && !pinGoneFromAccountLayout(mac, id) &&
            !taughtElsewhere([&](const MacState::Lessons& l) { return l.pins.contains(id); }))
            lostPins.insert(id);
    for (const auto& key : state.preferences)
        if (!preferences.contains(key) &&
            !taughtElsewhere([&](const MacState::Lessons& l) { return l.preferences.contains(key); }))
            lostPreferences.insert(key);
    state.pins = pins;
    state.preferences = preferences;
    if (handEdited) return std::nullopt;
    if (!lostPins.empty())
        return "configuration-kept: the pins " + joined(lostPins) + " left the stored pins";
    if (!lostPreferences.empty())
        return "configuration-kept: " + joined(lostPreferences) + " left the stored settings";
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkCollapsedHides(sim::Mac& mac, MacState& state,
                                                                 const std::vector<std::string>& w,
                                                                 bool commandWasHere, bool afterWait) {
    auto manager = session_.manager();
    // An item opened from the tray while collapsed is brought into view on purpose, and with it the
    // whole bar when Corvane took its own items out to make room. All of it goes back once the
    // re-hide's delay has passed and what the click opened has closed.
    const bool fromTray = (w[0] == "tray" && w.size() >= 2 && w[1] == "activate") ||
                          (w[0] == "press" && w.size() >= 2 && w[1] == "cell");
    if (commandWasHere && fromTray) state.trayActivatedAt = mac.uptime();
    const bool divider = manager && manager->runtimeMode() == MenuBarRuntimeMode::divider;
    // Where each laid-out item stands against the spacer: right of it is the visible side.
    auto rightOfSpacer = [&mac] {
        std::set<sim::ItemID> right;
        bool past = false;
        for (sim::ItemID id : mac.menuBarOrder()) {
            if (past) right.insert(id);
            past = past || isOwnItem(mac.statusItem(id), "Varnholt.Spacer.v");
        }
        return right;
    };
    auto shownItems = [&](const std::set<sim::ItemID>& among) {
        std::set<sim::ItemID> shown;
        for (const MenuBarItem& item : manager->detectedItems.get()) {
            if (!item.snapshot.isMovable || manager->isConfiguredHidden(item)) continue;
            for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier))
                if (among.contains(id) && standsFor(mac, id, item.snapshot)) shown.insert(id);
        }
        return shown;
    };
    // Every item the configuration shows is followed from the moment it is seen on the visible side,
    // with its stored position then, for as long as the configuration shows it: whatever road drags
    // (an apply, the synced order's replay, a press gone astray), none may carry it out of view.
    // What stands in view only while an item opened from the tray does is not where it stands: an
    // item the reveal brought across (a new application's item starts on the hidden side) goes back
    // with the re-hide, and one followed before keeps the place it had then.
    if (commandWasHere && w[0] == "mac") state.shownInView.clear();
    const bool trayGrace =
        state.trayActivatedAt && mac.uptime() - *state.trayActivatedAt < rt::seconds(trayActivationGrace);
    const bool revealing = trayGrace || (manager && manager->trayActivation().holdsRelocatedItem());
    const auto controlBefore = std::exchange(state.controlPosition, std::nullopt);
    if (divider) {
        const auto laidOut = mac.menuBarOrder();
        for (sim::ItemID id : laidOut)
            if (isOwnItem(mac.statusItem(id), "Varnholt.Main.v"))
                state.controlPosition = mac.preferredPosition(id);
        const auto shown = shownItems({laidOut.begin(), laidOut.end()});
        std::erase_if(state.shownInView,
                      [&shown](const auto& followed) { return !shown.contains(followed.first); });
        if (!revealing)
            for (sim::ItemID id : shownItems(rightOfSpacer()))
                state.shownInView[id] = mac.preferredPosition(id);
        // A drag that left a followed item right of where the control stood at the last look brought
        // it into view: what passed it since (the keeper carrying the control back past it) moved the
        // divide, not the drag. It is followed from its new place on.
        for (auto& [id, position] : state.shownInView)
            if (const auto now = mac.preferredPosition(id);
                now != position && now && controlBefore && *now < *controlBefore)
                position = now;
    }
    if (trayGrace) return std::nullopt;

    if (!afterWait || !manager || !manager->isCollapsed.get() || manager->isApplyingConfiguration.get() ||
        manager->isScanning.get() || !divider)
        return std::nullopt;
    // Moved by a drag: its stored position changed (a control placed anew moves the divide instead).
    const auto right = rightOfSpacer();
    std::set<sim::ItemID> dragged;
    for (const auto& [id, position] : state.shownInView)
        if (mac.preferredPosition(id) != position) dragged.insert(id);
    for (sim::ItemID id : shownItems(dragged))
        if (!right.contains(id))
            return "collapsed-shows: " + mac.itemName(id) +
                   ", shown by the configuration, was carried to the hidden side and is out of view";
    // Without Accessibility nothing can be moved to the hidden side: Corvane says so and puts the
    // items in place once access is back, which this check then holds it to.
    if (!manager->isAccessibilityTrusted()) return std::nullopt;
    for (const MenuBarItem& item : manager->detectedItems.get()) {
        // One that keeps one stored place with a shown twin of another copy stands in view with it,
        // named by the apply.
        if (!manager->isConfiguredHidden(item) ||
            !ConfiguredHiddenRules::placesHidden(manager->hiddenItemIdentifiers.get(), item.snapshot,
                                                 manager->detectedItems.get()))
            continue;
        for (sim::ItemID id : mac.itemsOf(item.snapshot.processIdentifier))
            if (standsFor(mac, id, item.snapshot) && mac.itemPlacement(id) == sim::ItemPlacement::visible &&
                !mac.isMenuOpen(id))
                return "collapsed-hides: " + item.id() + " shows while collapsed";
    }
    return std::nullopt;
}

std::optional<std::string> InvariantMonitor::checkNativeAllowList(MacState& state,
                                                                  const std::vector<std::string>& w,
                                                                  bool commandWasHere, bool afterWait) {
    sim::Mac& mac = *state.mac;
    auto manager = session_.manager();
    if (!manager || manager->runtimeMode() != MenuBarRuntimeMode::nativeVisibility) return std::nullopt;
    // The user's own edits of the lists reach the bar with the next apply; changes of Corvane's own
    // (a new arrival hidden, a layout adopted from another Mac) reach it at once.
    const std::set<std::string> keys = nativeHiddenKeys(manager->hiddenItemIdentifiers.get());
    const std::size_t active = activeAssertion(mac);
    if (keys != state.nativeHiddenKeys && commandWasHere && editsConfiguration(w[0])) {
        std::set<std::string> changed;
        std::set_symmetric_difference(keys.begin(), keys.end(), state.nativeHiddenKeys.begin(),
                                      state.nativeHiddenKeys.end(), std::inserter(changed, changed.end()));
        for (const auto& key : changed)
            state.nativeEditsAwaitingApply[key] = mac.visibilityAssertions().size();
    }
    state.nativeHiddenKeys = keys;
    std::erase_if(state.nativeEditsAwaitingApply, [&](const auto& edit) { return active > edit.second; });

    // A failing visibility interface cannot carry Corvane's lists, and a change it refused stays
    // out of the bar until the next apply (a launch's or a collapse's) once it works again.
    const auto& faults = mac.visibilityFaults();
    if (faults.absence != sim::Mac::VisibilityFaults::Absence::none || faults.nilConfiguration ||
        faults.nilAssertion || faults.silent || faults.dropsOwnItems || faults.rejection ||
        faults.lateBy > rt::Duration::zero())
        state.nativeFaultsThroughAssertion = mac.visibilityAssertions().size();
    if (state.nativeFaultsThroughAssertion && active <= *state.nativeFaultsThroughAssertion)
        return std::nullopt;
    state.nativeFaultsThroughAssertion.reset();

    if (!afterWait || !manager->isCollapsed.get() || manager->nativeVisibility().isLiftedForClock())
        return std::nullopt;
    for (const sim::Process* p : mac.runningProcesses()) {
        const std::string bundle = lowered(p->spec.bundleIdentifier);
        for (sim::ItemID id : mac.itemsOf(p->pid)) {
            const sim::StatusItem* item = mac.statusItem(id);
            if (!item || item->isOwn) continue;
            const auto key = nativeItemKey(bundle, item->spec.identifier);
            if (!key || state.nativeEditsAwaitingApply.contains(*key)) continue;
            const bool hidden = keys.contains(*key);
            const bool keptOut = mac.keptOutByAllowList(id);
            // A lane too narrow for the control and the items shown beside it: those nearest the
            // control are overflow until the bar expands or the screen changes.
            if (!hidden && keptOut && manager->nativeVisibility().keptOutForControl().contains(bundle))
                continue;
            if (!hidden && keptOut)
                return "native-allows: " + mac.itemName(id) +
                       " is kept out of the bar while collapsed though the configuration shows it";
            if (hidden && !keptOut)
                return "native-hides: " + mac.itemName(id) +
                       " is let into the bar while collapsed though the configuration hides it";
        }
    }
    return std::nullopt;
}

} // namespace corvane_cli
