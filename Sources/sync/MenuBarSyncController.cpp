#include "Sources/sync/MenuBarSyncController.hpp"

#include "Platform/api/Events.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/sync/AccountJournal.hpp"
#include "Sources/sync/CloudSync.hpp"
#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncedItemOrderPolicy.hpp"
#include "Sources/sync/SyncedOrderDrag.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <utility>

namespace {
constexpr const char* pendingItemOrderKey = "Corvane.cloudSync.pendingItemOrder";
constexpr const char* autoHideKey = "autoHideNewArrivals";
constexpr const char* styleKey = "hungryGlyphIndicatorStyle";
constexpr const char* ignoredKey = "hungryIgnoredBundleIdentifiers";
constexpr const char* shortcutKey = "toggleShortcut";
// The toggle shortcut this Mac kept when it could not take the synced one (a pin or another
// application held its combination), in the toggle store's form; removed once the toggle is set
// again, and once sync is switched off or the account signed out.
constexpr const char* keptToggleShortcutKey = "Corvane.cloudSync.keptToggleShortcut";
// The same shortcut, as one this Mac holds without the user having chosen it here. Unlike the note
// above it outlives sync switched off or signed out: only setting the toggle removes it, so that no
// pass sends the kept shortcut up as a change made here.
constexpr const char* unchosenToggleShortcutKey = "Corvane.cloudSync.unchosenToggleShortcut";
// The item order this Mac keeps in place of one parked from another Mac and dropped unapplied (sync
// switched off or signed out): the order its bar showed then, which is no choice of the user's
// either. Also another Mac's order that nobody chose, once this Mac takes it. Removed once an apply
// records the items in another sequence (the user's drags, a chosen order put in effect). Empty
// where no scan had seen the bar yet: the next apply records it.
constexpr const char* keptItemOrderKey = "Corvane.cloudSync.keptItemOrder";
// The hidden items this Mac holds without its user having chosen them here: the first-run default
// and the items sync hid. An item leaves the list once it leaves the hidden set, so that hiding it
// again is a choice.
constexpr const char* unchosenHiddenItemsKey = "Corvane.cloudSync.unchosenHiddenItems";
// The items of that list that the user showed since, and the items the user showed out of an
// application its bare rule hid whole (which the hidden set, holding no rule of their own before or
// after, does not tell): a choice, to be sent as one also where the synced layout holds no rule for
// them yet (shown before the first sync). An item leaves it once it is hidden again, or sync shows
// it.
constexpr const char* shownItemsKey = "Corvane.cloudSync.shownItems";
// What the account this Mac syncs with changed here, and what stood before: see `AccountJournal`.
// When the user last changed each synced entry here, whether sync was on or not, by "item:",
// "pin:" or "preference:" and the entry's key, or "order": a date each. Kept across restarts, since
// a change made while sync was off may wait that long for the pass that sends it.
constexpr const char* changeTimesKey = "Corvane.cloudSync.changeTimes";
// The most it keeps: the oldest go first, long since sent or outrun by what came after them.
constexpr std::size_t changeTimesLimit = 500;

// The defaults key of each synced preference's setting: never written, it holds its default.
const std::map<std::string, const char*>& settingKeys() {
    static const std::map<std::string, const char*> settings{
        {autoHideKey, NewArrivalsManager::autoHideKey},
        {styleKey, HungryIconsMonitor::indicatorStyleKey},
        {ignoredKey, HungryIconsMonitor::ignoredKey},
        {shortcutKey, ToggleShortcutStore::key}};
    return settings;
}

// The setting's stored value; none while it holds its default.
std::optional<rt::PlistValue> storedSetting(const std::string& key) {
    const auto setting = settingKeys().find(key);
    if (setting == settingKeys().end()) return std::nullopt;
    return ns::standardUserDefaults().object(setting->second);
}

// A pin as the journal keeps it: the text of a layout holding only that pin.
std::optional<rt::PlistValue> pinText(const std::optional<SyncedPin>& pin) {
    if (!pin) return std::nullopt;
    SyncedLayout layout;
    layout.pins.emplace(pin->id.text(), SyncedPinRecord{pin, 0, SyncStamp{}});
    try {
        return rt::PlistValue(layout.encoded());
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<SyncedPin> pinFromText(const rt::PlistValue& value) {
    const auto* text = value.stringValue();
    if (!text) return std::nullopt;
    auto decoded = SyncedLayout::decoded(*text);
    const auto* layout = std::get_if<SyncedLayout>(&decoded);
    if (!layout) return std::nullopt;
    const auto pins = layout->livePins();
    if (pins.size() != 1) return std::nullopt;
    return pins.front();
}

// A pin as the pin list stores it, and back; none where it does not read.
std::optional<std::string> storedPin(const PinnedAction& pin) {
    try {
        return nlohmann::json(pin).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
std::optional<PinnedAction> pinFromStored(const std::string& text) {
    try {
        return nlohmann::json::parse(text).get<PinnedAction>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// A synced value in the form its setting stores it, to compare with the value noted for it.
rt::PlistValue stored(const SyncedValue& value) {
    return std::visit(
        [](const auto& payload) -> rt::PlistValue {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, SyncedValue::Shortcut>)
                return rt::PlistValue(ToggleShortcutStore::stored(payload.shortcut));
            else
                return rt::PlistValue(payload);
        },
        value.value);
}

// How long an order being carried out waits for a button the user holds before it waits for the
// next apply instead.
constexpr double heldButtonPatience = 3.0;
// How long the pointer must stand still, after a drag its move refused, before the next one.
constexpr double pointerRest = 0.3;
// The items `keep` takes, by their frame's minX; items with equal minX keep their detected order.
template <class Keep>
std::vector<const MenuBarItem*> leftToRight(const std::vector<MenuBarItem>& items, Keep keep) {
    std::vector<const MenuBarItem*> kept;
    for (const auto& item : items)
        if (keep(item)) kept.push_back(&item);
    std::stable_sort(kept.begin(), kept.end(), [](const MenuBarItem* a, const MenuBarItem* b) {
        return a->snapshot.frame.minX() < b->snapshot.frame.minX();
    });
    return kept;
}

std::vector<std::string> identifiers(const std::vector<const MenuBarItem*>& items) {
    std::vector<std::string> ids;
    for (const auto* item : items)
        ids.push_back(item->id());
    return ids;
}

// Every item scanned, left to right.
std::vector<std::string> screenOrder(const std::vector<MenuBarItem>& items) {
    return identifiers(leftToRight(items, [](const MenuBarItem&) { return true; }));
}

// Whether the bar holds the items of `kept` in the same sequence on each side of the control: an
// item an apply moved across the control for its rule, or one that came or went, leaves it so; one
// the user dragged past another does not.
bool keepsSequence(const std::vector<MenuBarItem>& items, const std::vector<std::string>& kept) {
    return std::ranges::all_of(std::array{MenuBarZone::hidden, MenuBarZone::visible}, [&](MenuBarZone zone) {
        const auto side =
            leftToRight(items, [zone](const MenuBarItem& item) { return item.snapshot.zone == zone; });
        return SyncedItemOrderPolicy::sameSequence(kept, identifiers(side));
    });
}

} // namespace

MenuBarSyncController::MenuBarSyncController(HidingCore& core, Collaborators collaborators)
    : core_(core), c_(std::move(collaborators)) {
    // Whatever the toggle is set to, synced or recorded here (the kept one again included), it no
    // longer keeps a refused one, and it is no longer a kept one either.
    if (c_.toggleShortcut)
        observations_.push_back(
            c_.toggleShortcut->shortcut.onChange(weak_.bind([this](const std::optional<HotKeyShortcut>&) {
                notePreference(shortcutKey);
                forgetKeptToggleShortcut(true);
                forgetLearntPreference(shortcutKey);
            })));
    // A setting changed here to another value is the user's from now on; one sync sets is noted
    // again once set.
    if (c_.newArrivals)
        observations_.push_back(c_.newArrivals->autoHideNewArrivals.onChange(weak_.bind([this](const bool&) {
            notePreference(autoHideKey);
            forgetLearntPreference(autoHideKey);
        })));
    if (c_.hungryIcons) {
        observations_.push_back(
            c_.hungryIcons->indicatorStyle.onChange(weak_.bind([this](const HungryGlyphIndicatorStyle&) {
                notePreference(styleKey);
                forgetLearntPreference(styleKey);
            })));
        observations_.push_back(c_.hungryIcons->ignoredBundleIdentifiers.onChange(
            weak_.bind([this](const std::set<std::string>&) {
                notePreference(ignoredKey);
                forgetLearntPreference(ignoredKey);
            })));
    }
    observations_.push_back(core_.hiddenRulesChanges().sink(
        weak_.bind([this](const std::set<std::string>& rules) { noteHiddenChanges(rules); })));
    if (c_.pinnedActions && c_.pinnedActions->store)
        observations_.push_back(c_.pinnedActions->store->madeHere.connect(
            weak_.bind([this](const rt::Uuid& id) { pinsMadeHere({id.text()}); })));
    lastPins_ = currentPins();
    lastValues_ = preferenceValues();
    // An item that leaves the hidden set is no longer one this Mac holds hidden without a choice.
    observations_.push_back(core_.hiddenRulesChanges().dropFirst().sink(
        weak_.bind([this](const std::set<std::string>& rules) { keepUnchosenHiddenItems(rules, {}); })));
    // Switched off or signed out, this Mac keeps its own layout: nothing the other Macs chose is
    // taken later, neither a toggle once a pin lets go nor an order by the next apply. What it kept
    // meanwhile stays no choice of the user's.
    if (c_.service)
        observations_.push_back(c_.service->status.onChange(weak_.bind([this](const CloudSyncStatus& status) {
            if (status.kind != CloudSyncStatus::Kind::off && status.kind != CloudSyncStatus::Kind::signedOut)
                return;
            forgetKeptToggleShortcut(false);
            dropParkedItemOrder();
        })));
    // A synced toggle shortcut refused in an earlier run is still not taken: the settings say why
    // again, not only in the run it arrived in.
    if (const auto refused = refusedToggleShortcut(); refused && !c_.toggleShortcut->errorMessage.get())
        if (auto why = c_.toggleShortcut->conflict ? c_.toggleShortcut->conflict(*refused) : std::nullopt)
            c_.toggleShortcut->errorMessage = std::move(why);
}

MenuBarSyncController::~MenuBarSyncController() = default;

namespace {
std::set<std::string> storedSet(const rt::UserDefaults& defaults, const char* key) {
    const auto stored = defaults.stringArray(key);
    return stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
}
// Stores the set, or removes the key for an empty one; whether anything changed.
bool storeSet(rt::UserDefaults& defaults, const char* key, const std::set<std::string>& set) {
    if (storedSet(defaults, key) == set && (defaults.contains(key) || set.empty())) return false;
    if (set.empty())
        defaults.remove(key);
    else
        defaults.set(key, rt::PlistValue(std::vector<std::string>(set.begin(), set.end())));
    return true;
}
} // namespace

void MenuBarSyncController::keepUnchosenHiddenItems(const std::set<std::string>& hidden,
                                                    const std::set<std::string>& added, bool learnt) {
    auto& defaults = ns::standardUserDefaults();
    std::set<std::string> unchosen, shown = storedSet(defaults, shownItemsKey);
    for (const auto& identifier : storedSet(defaults, unchosenHiddenItemsKey)) {
        if (hidden.contains(identifier)) {
            unchosen.insert(identifier);
            continue;
        }
        // A rule for a whole application, expanded to its items as they appear, hands its standing on.
        const std::string prefix = identifier + "::";
        bool expanded = false;
        for (auto it = hidden.lower_bound(prefix); it != hidden.end() && it->starts_with(prefix); ++it) {
            unchosen.insert(*it);
            expanded = true;
        }
        // Shown here, not by sync: the user's choice.
        if (!expanded && !adoptingHiddenRules_) shown.insert(identifier);
    }
    for (const auto& identifier : added)
        if (hidden.contains(identifier)) unchosen.insert(identifier);
    // Hidden again, also by its application's bare rule standing alone once more.
    std::erase_if(shown, [&](const std::string& identifier) {
        return ConfiguredHiddenRules::hidesByName(hidden, identifier);
    });
    const bool changed = storeSet(defaults, unchosenHiddenItemsKey, unchosen);
    if (storeSet(defaults, shownItemsKey, shown) || changed) ++generation_;
    keepLearntHiddenItems(unchosen, learnt ? added : std::set<std::string>{});
    // An item sync showed that is hidden again here (by the user, by a rule for its application) no
    // longer owes this Mac its old rule. Hidden again by sync, it does: that rule is the account's,
    // and leaves with it.
    auto journal = AccountJournal::load(defaults);
    const auto learntHidden = journal.hiddenByAccount();
    auto hiddenAgain = [&](const std::string& identifier) {
        if (adoptingHiddenRules_ || learntHidden.contains(identifier)) return false;
        const auto expanded = hidden.lower_bound(identifier + "::");
        return hidden.contains(identifier) ||
               (expanded != hidden.end() && expanded->starts_with(identifier + "::"));
    };
    for (const auto& identifier : journal.hiddenBefore())
        if (hiddenAgain(identifier)) journal.forgetHiddenBefore(identifier);
    storeJournal(journal);
}

void MenuBarSyncController::keepLearntHiddenItems(const std::set<std::string>& unchosen,
                                                  const std::set<std::string>& added) {
    auto journal = AccountJournal::load(ns::standardUserDefaults());
    const auto before = journal.hiddenByAccount();
    std::set<std::string> learnt;
    // An application's rule expanded to its items hands its standing on to them, as above.
    for (const auto& identifier : unchosen)
        if (added.contains(identifier) || before.contains(identifier) ||
            before.contains(SyncLedger::bundleIdentifier(identifier)))
            learnt.insert(identifier);
    journal.setHiddenByAccount(learnt);
    // An item the user showed here that the account now hides: the show goes back with its time.
    for (const auto& identifier : added)
        if (learnt.contains(identifier) && !before.contains(identifier))
            journal.noteShownBefore(identifier, changeTime(AccountJournal::item(identifier)));
    storeJournal(journal);
}

void MenuBarSyncController::noteLearntShownItems(const std::set<std::string>& removed,
                                                 const std::set<std::string>& unchosenBefore,
                                                 const std::set<std::string>& learntBefore) {
    if (removed.empty()) return;
    auto journal = AccountJournal::load(ns::standardUserDefaults());
    // A rule this Mac held from the account in the first place is the account's to take back. The
    // rule's own time goes into the note, so that it goes up with that time once it is back.
    for (const auto& identifier : removed)
        if (!learntBefore.contains(identifier))
            journal.noteHiddenBefore(identifier, unchosenBefore.contains(identifier),
                                     changeTime(AccountJournal::item(identifier)));
    storeJournal(journal);
}

void MenuBarSyncController::forgetShownItems(const std::set<std::string>& identifiers) {
    auto& defaults = ns::standardUserDefaults();
    auto shown = storedSet(defaults, shownItemsKey);
    for (const auto& identifier : identifiers)
        shown.erase(identifier);
    if (storeSet(defaults, shownItemsKey, shown)) ++generation_;
}

void MenuBarSyncController::hiddenRulesWereDefaulted(const std::set<std::string>& rules) {
    keepUnchosenHiddenItems(core_.hiddenRules(), rules);
}

void MenuBarSyncController::hiddenRulesWereDecided(const std::set<std::string>& rules, bool chosen) {
    if (!chosen) return hiddenRulesWereDefaulted(rules);
    auto& defaults = ns::standardUserDefaults();
    auto unchosen = storedSet(defaults, unchosenHiddenItemsKey);
    for (const auto& identifier : rules)
        unchosen.erase(identifier);
    keepLearntHiddenItems(unchosen, {});
    if (!storeSet(defaults, unchosenHiddenItemsKey, unchosen)) return;
    // The rules themselves may not have changed: the pass sends them as a choice all the same.
    syncedStateDidChange();
}

void MenuBarSyncController::forgetLearntPreference(const char* key) {
    // What sync sets is noted once the layout is applied, and walking the journal back is no edit:
    // any other setting of the value is the user's, also to the value the account set (a choice
    // made again).
    if (applyingLayout_) return;
    auto journal = AccountJournal::load(ns::standardUserDefaults());
    journal.forget(AccountJournal::preference(key));
    storeJournal(journal);
}

std::map<std::string, SyncedValue> MenuBarSyncController::preferenceValues() const {
    std::map<std::string, SyncedValue> values;
    if (c_.newArrivals) values[autoHideKey] = SyncedValue::boolean(c_.newArrivals->autoHideNewArrivals.get());
    if (c_.hungryIcons) {
        values[styleKey] =
            SyncedValue::string(HungryGlyphIndicatorStyles::rawValue(c_.hungryIcons->indicatorStyle.get()));
        const auto& ignored = c_.hungryIcons->ignoredBundleIdentifiers.get();
        values[ignoredKey] = SyncedValue::strings({ignored.begin(), ignored.end()});
    }
    if (c_.toggleShortcut) values[shortcutKey] = SyncedValue::shortcut(c_.toggleShortcut->shortcut.get());
    return values;
}

std::set<std::string>
MenuBarSyncController::unchosenPreferences(const std::map<std::string, SyncedValue>& values) const {
    auto& defaults = ns::standardUserDefaults();
    const auto learnt = AccountJournal::load(defaults).ofKind("preference:");
    std::set<std::string> unchosen;
    for (const auto& [key, value] : values) {
        const auto setting = settingKeys().find(key);
        const bool isDefault = setting != settingKeys().end() && !defaults.contains(setting->second);
        const auto note = learnt.find(key);
        if (isDefault || (note != learnt.end() && note->second.set == stored(value))) unchosen.insert(key);
    }
    // A toggle shortcut kept in place of a synced one this Mac could not take.
    if (c_.toggleShortcut && values.contains(shortcutKey) &&
        defaults.dictionary(unchosenToggleShortcutKey) ==
            ToggleShortcutStore::stored(c_.toggleShortcut->shortcut.get()))
        unchosen.insert(shortcutKey);
    return unchosen;
}

void MenuBarSyncController::accountDidChange() {
    auto& defaults = ns::standardUserDefaults();
    for (const char* key : {pendingItemOrderKey, keptToggleShortcutKey, keptItemOrderKey})
        defaults.remove(key);
    // What the old account changed here goes back as it stood before, with the time it had: the
    // items its Macs hid or showed, the pins they brought, changed or removed, and the settings they
    // set, so that the new account's Macs get none of it. What the user made or chose here since,
    // and this Mac's own defaults, stay.
    const auto journal = AccountJournal::load(defaults);
    applyingLayout_ = true;
    walkBackArrivals(journal, walkBackHiddenRules(journal));
    walkBackPins(journal);
    walkBackPreferences(journal);
    applyingLayout_ = false;
    AccountJournal{}.store(defaults);
    // The order this run held came from the old account's layout (or was kept in place of one of
    // its orders): the next apply records the bar as it stands.
    state_.itemOrder.reset();
    state_.tookLedgerOrder = true;
    ++generation_;
}

std::set<std::string> MenuBarSyncController::walkBackHiddenRules(const AccountJournal& journal) {
    const auto learntHidden = journal.hiddenByAccount();
    const auto learntShown = journal.hiddenBefore();
    const auto learntShownUnchosen = journal.hiddenBefore(true);
    std::set<std::string> keptHidden;
    std::ranges::remove_copy_if(
        core_.hiddenRules(), std::inserter(keptHidden, keptHidden.end()),
        [&](const std::string& identifier) { return learntHidden.contains(identifier); });
    std::set<std::string> restoredUnchosen;
    for (const auto& identifier : learntShown)
        if (keptHidden.insert(identifier).second && learntShownUnchosen.contains(identifier))
            restoredUnchosen.insert(identifier);
    std::set<std::string> moved;
    std::ranges::set_symmetric_difference(keptHidden, core_.hiddenRules(), std::inserter(moved, moved.end()));
    if (keptHidden != core_.hiddenRules()) {
        adoptingHiddenRules_ = true;
        core_.adoptHiddenRules(keptHidden);
        adoptingHiddenRules_ = false;
        keepUnchosenHiddenItems(core_.hiddenRules(), restoredUnchosen);
    }
    // A rule back as it was, and an item shown again, keep the time the user made them.
    for (const auto& [identifier, entry] : journal.ofKind("item:"))
        setChangeTime(AccountJournal::item(identifier), entry.beforeAt);
    return moved;
}

void MenuBarSyncController::walkBackArrivals(const AccountJournal& journal,
                                             const std::set<std::string>& moved) {
    if (!c_.newArrivals) return;
    std::vector<NewArrival> back;
    for (const auto& [id, entry] : journal.ofKind("arrival:")) {
        const auto* text = entry.before ? entry.before->stringValue() : nullptr;
        auto card = text ? NewArrivalsManager::decoded(*text) : std::nullopt;
        // Only where its icon is back as it stood: one the user placed here since stays theirs.
        if (card && std::ranges::any_of(card->itemIdentifiers, [&](const std::string& item) {
                return moved.contains(item) || moved.contains(SyncLedger::bundleIdentifier(item));
            }))
            back.push_back(std::move(*card));
    }
    c_.newArrivals->restore(back);
}

void MenuBarSyncController::walkBackPins(const AccountJournal& journal) {
    const auto entries = journal.ofKind("pin:");
    if (entries.empty() || !c_.pinnedActions || !c_.pinnedActions->store) return;
    std::vector<PinnedAction> local = c_.pinnedActions->store->pins.get();
    std::vector<SyncedPin> pins = currentPins();
    // Pins put back where they stood, in the order of their old places.
    std::map<std::int64_t, std::vector<SyncedPin>> returning;
    for (const auto& [key, entry] : entries) {
        const std::string& id = key;
        const auto held =
            std::ranges::find_if(pins, [&id](const SyncedPin& pin) { return pin.id.text() == id; });
        const std::optional<SyncedPin> now = held == pins.end() ? std::nullopt : std::optional(*held);
        // A note of a pin the account left as it is now (true: whatever it holds, from an earlier
        // Corvane's note), or removed and still gone.
        const bool asLeft = entry.set ? (entry.set->boolValue() == true || pinText(now) == entry.set) : !now;
        if (!asLeft) continue;
        const std::optional<SyncedPin> before = entry.before ? pinFromText(*entry.before) : std::nullopt;
        if (entry.before && !before) continue; // an unreadable note takes nothing away
        if (held != pins.end()) {
            if (before)
                *held = *before;
            else
                pins.erase(held);
        } else if (before) {
            returning[entry.beforeIndex.value_or(static_cast<std::int64_t>(pins.size()))].push_back(*before);
            // What this Mac kept of the pin for itself comes back with it.
            if (const auto kept = entry.beforeLocal ? pinFromStored(*entry.beforeLocal) : std::nullopt;
                kept && kept->id == before->id)
                local.push_back(*kept);
        }
        setChangeTime(AccountJournal::pin(id), entry.beforeAt);
    }
    for (auto& [index, back] : returning)
        for (auto& pin : back) {
            const auto at = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(pins.size()));
            pins.insert(pins.begin() + at, std::move(pin));
        }
    auto adopted = SyncedPin::pinnedActions(pins, local);
    if (adopted != local) c_.pinnedActions->adoptPins(std::move(adopted));
}

void MenuBarSyncController::walkBackPreferences(const AccountJournal& journal) {
    auto& defaults = ns::standardUserDefaults();
    const auto values = preferenceValues();
    for (const auto& [key, entry] : journal.ofKind("preference:")) {
        const auto setting = settingKeys().find(key);
        const auto value = values.find(key);
        if (setting == settingKeys().end() || value == values.end() || stored(value->second) != entry.set)
            continue;
        // The setting reads what stood before from its store, and stores it again.
        if (entry.before)
            defaults.set(setting->second, *entry.before);
        else
            defaults.remove(setting->second);
        if (key == autoHideKey && c_.newArrivals)
            c_.newArrivals->autoHideNewArrivals =
                defaults.boolValue(NewArrivalsManager::autoHideKey).value_or(true);
        if (key == styleKey && c_.hungryIcons) {
            const auto text = defaults.string(HungryIconsMonitor::indicatorStyleKey);
            const auto style = text ? HungryGlyphIndicatorStyles::parse(*text) : std::nullopt;
            c_.hungryIcons->setIndicatorStyle(style.value_or(HungryGlyphIndicatorStyle::compactCountPill));
        }
        if (key == ignoredKey && c_.hungryIcons) {
            const auto list = defaults.stringArray(HungryIconsMonitor::ignoredKey);
            c_.hungryIcons->setIgnoredBundleIdentifiers(
                list ? std::set<std::string>(list->begin(), list->end()) : std::set<std::string>{});
        }
        if (key == shortcutKey && c_.toggleShortcut) {
            const auto shortcut = ToggleShortcutStore{defaults}.load();
            if (!shortcut) {
                c_.toggleShortcut->clear();
            } else if (!c_.toggleShortcut->update(*shortcut)) {
                // Held here meanwhile (a pin has the old combination): the account's stays, as one
                // this Mac keeps without a choice, and yields to what the new account holds.
                const auto kept = ToggleShortcutStore::stored(c_.toggleShortcut->shortcut.get());
                defaults.set(ToggleShortcutStore::key, kept);
                defaults.set(unchosenToggleShortcutKey, kept);
                continue;
            }
        }
        // Never written before: the default again, which no pass sends as a choice.
        if (!entry.before) defaults.remove(setting->second);
        setChangeTime(AccountJournal::preference(key), entry.beforeAt);
    }
    lastValues_ = preferenceValues();
}

bool MenuBarSyncController::didAdoptRemoteLayout() const {
    return c_.service && c_.service->didAdoptRemoteLayout.get();
}

bool MenuBarSyncController::holdsChosenRule(const std::string& itemIdentifier) const {
    return c_.service && c_.service->holdsChosenRule(itemIdentifier);
}

void MenuBarSyncController::syncedStateDidChange() {
    ++generation_;
    if (c_.service) c_.service->localStateDidChange();
}

void MenuBarSyncController::pinListDidChange() {
    state_.pinsChanged = true;
    {
        // A pin added, changed or moved, and one deleted, each by its id.
        auto pins = currentPins();
        std::vector<std::string> changed;
        const std::vector<SyncedPin> before = lastPins_.value_or(std::vector<SyncedPin>{});
        for (std::size_t index = 0; index < pins.size(); ++index)
            if (index >= before.size() || !(before[index] == pins[index]))
                changed.push_back("pin:" + pins[index].id.text());
        for (const auto& pin : before)
            if (std::ranges::none_of(pins, [&](const SyncedPin& p) { return p.id == pin.id; }))
                changed.push_back("pin:" + pin.id.text());
        // What the user makes of a pin here (edits, removes), also of one an account brought or
        // changed, is theirs. Moving pins in the list leaves each what it was.
        if (!applyingLayout_) {
            std::set<std::string> edited;
            for (const auto& pin : before)
                if (std::ranges::none_of(pins, [&](const SyncedPin& p) { return p == pin; }))
                    edited.insert(pin.id.text());
            for (const auto& pin : pins)
                if (std::ranges::none_of(before, [&](const SyncedPin& p) { return p == pin; }))
                    edited.insert(pin.id.text());
            pinsMadeHere(edited);
        }
        lastPins_ = std::move(pins);
        noteChanges(changed);
    }
    ++generation_;
    // A pin may have let go of the combination a refused synced toggle shortcut wants. The toggle
    // tries a turn later, once the pins' hot keys have let go of it and any pass in progress ended.
    if (retryQueued_ || !refusedToggleShortcut()) return;
    retryQueued_ = true;
    rt::MainLoop::required("MenuBarSyncController").post(weak_.bind([this] {
        retryQueued_ = false;
        retryRefusedToggleShortcut();
    }));
}

std::optional<HotKeyShortcut> MenuBarSyncController::refusedToggleShortcut() const {
    if (!c_.toggleShortcut || !c_.service) return std::nullopt;
    const auto current = c_.toggleShortcut->shortcut.get();
    if (ns::standardUserDefaults().dictionary(keptToggleShortcutKey) != ToggleShortcutStore::stored(current))
        return std::nullopt;
    const auto synced = c_.service->syncedPreference(shortcutKey);
    const auto* value = synced ? std::get_if<SyncedValue::Shortcut>(&synced->value) : nullptr;
    if (!value || !value->shortcut || value->shortcut == current) return std::nullopt;
    return value->shortcut;
}

void MenuBarSyncController::forgetKeptToggleShortcut(bool chosen) {
    auto& defaults = ns::standardUserDefaults();
    bool forgot = false;
    for (const char* key : {keptToggleShortcutKey, chosen ? unchosenToggleShortcutKey : nullptr})
        if (key && defaults.contains(key)) {
            defaults.remove(key);
            forgot = true;
        }
    // The snapshot reports the toggle as it stands from now on. Where the user set it, also to the
    // kept one again, it is a change made here, to be sent as soon as any other; where only the note
    // went, it stays the kept one, which yields to what the other Macs chose.
    if (forgot) syncedStateDidChange();
}

void MenuBarSyncController::dropParkedItemOrder() {
    auto& defaults = ns::standardUserDefaults();
    if (!defaults.contains(pendingItemOrderKey)) return;
    defaults.remove(pendingItemOrderKey);
    // The bar keeps the order it shows now in place of the dropped one; what the user drags later is
    // a choice of theirs. From now on the snapshot reports that order, so that once sync resumes it
    // yields to the other Mac's, which is parked again.
    std::vector<std::string> kept;
    if (!core_.scannedItems().empty()) {
        kept = recordedScreenOrder();
        state_.itemOrder = kept;
    }
    defaults.set(keptItemOrderKey, rt::PlistValue(kept));
    // The snapshot now reports the order as kept, no choice of the user's, also where the bar's
    // order is the one it held: the next pass must look.
    ++generation_;
}

void MenuBarSyncController::retryRefusedToggleShortcut() {
    const auto refused = refusedToggleShortcut();
    if (!refused) return;
    ToggleShortcutController& toggle = *c_.toggleShortcut;
    // Still held by a pin: it stays refused, without a new message.
    if (toggle.conflict && toggle.conflict(*refused)) return;
    // Taking the synced value late is no change the user made here.
    applyingLayout_ = true;
    toggle.update(*refused);
    applyingLayout_ = false;
}

bool MenuBarSyncController::ownersChanged() const {
    const auto& items = core_.scannedItems();
    return !std::equal(items.begin(), items.end(), owners_.begin(), owners_.end(),
                       [](const MenuBarItem& item, const Owner& owner) {
                           return item.id() == owner.itemIdentifier &&
                                  item.snapshot.bundleIdentifier == owner.bundleIdentifier &&
                                  item.snapshot.applicationName == owner.applicationName;
                       });
}

void MenuBarSyncController::noteOwners() {
    if (!ownersChanged()) return;
    ++generation_;
    owners_.clear();
    for (const auto& item : core_.scannedItems())
        owners_.push_back({item.id(), item.snapshot.bundleIdentifier, item.snapshot.applicationName});
}

std::map<std::string, std::string> MenuBarSyncController::ownerNames() const {
    std::map<std::string, std::string> names;
    const auto& items = core_.scannedItems();
    for (const auto& item : items) {
        names[item.id()] = item.snapshot.applicationName;
        // The rule that names the item may key it otherwise than the scan does.
        names.try_emplace(ConfiguredHiddenRules::placeKey(item.snapshot, items),
                          item.snapshot.applicationName);
        names.try_emplace(item.snapshot.bundleIdentifier, item.snapshot.applicationName);
    }
    return names;
}

void MenuBarSyncController::observeScans(rt::Publisher<std::vector<MenuBarItem>> scannedItems) {
    observations_.push_back(scannedItems.dropFirst().sink(
        weak_.bind([this](const std::vector<MenuBarItem>&) { scanDidPublish(); })));
}

void MenuBarSyncController::scanDidPublish() {
    // Only owners not seen before can name a rule; noting them keeps a run of equal scans from
    // asking again while the pass waits for its turn.
    if (!ownersChanged()) return;
    noteOwners();
    if (!c_.service) return;
    const auto names = ownerNames();
    for (const auto& identifier : core_.hiddenRules())
        if (names.contains(identifier) && c_.service->awaitsName(identifier)) {
            syncedStateDidChange();
            return;
        }
}

std::uint64_t MenuBarSyncController::changeGeneration() {
    noteOwners();
    return generation_;
}

CloudSyncLocalSnapshot MenuBarSyncController::cloudSyncSnapshot() {
    CloudSyncLocalSnapshot snapshot;
    // Whoever takes the snapshot, the owners it reads are the ones seen.
    noteOwners();
    snapshot.ownerNames = ownerNames();
    // With the rules that wait in an earlier version's count: the account keeps them as they are.
    snapshot.hiddenItemIdentifiers = core_.storedHiddenRules();
    // The run starts from the order the ledger last held, so that the first pass of a run does not
    // take an old order from another Mac for a new one and park it again; or from the order kept in
    // place of one dropped unapplied, which yields to it, so that it is parked again.
    const auto keptOrder = ns::standardUserDefaults().stringArray(keptItemOrderKey);
    if (!state_.tookLedgerOrder && c_.service) {
        state_.tookLedgerOrder = true;
        if (!state_.itemOrder)
            state_.itemOrder = keptOrder && !keptOrder->empty() ? keptOrder : c_.service->syncedItemOrder();
    }
    snapshot.order = state_.itemOrder;
    if (c_.pinnedActions && c_.pinnedActions->store) {
        const auto& store = *c_.pinnedActions->store;
        for (const auto& pin : store.pins.get())
            snapshot.pins.push_back(SyncedPin::from(pin));
        // An unreadable pin document left an empty list that says nothing of the user's pins.
        snapshot.pinsKnown = !store.startedFromUnreadableDocument() || state_.pinsChanged;
    }
    snapshot.preferenceValues = preferenceValues();
    snapshot.unchosenPreferences = unchosenPreferences(snapshot.preferenceValues);
    // A shortcut kept because the synced one could not be taken is no change made here: the synced
    // one is reported while it is kept, or the kept one would be stamped anew and win back on every
    // Mac, also after a restart.
    if (const auto refused = refusedToggleShortcut())
        snapshot.preferenceValues[shortcutKey] = SyncedValue::shortcut(refused);
    for (const auto& identifier : storedSet(ns::standardUserDefaults(), unchosenHiddenItemsKey))
        if (snapshot.hiddenItemIdentifiers.contains(identifier))
            snapshot.unchosenHiddenItems.insert(identifier);
    for (const auto& identifier : storedSet(ns::standardUserDefaults(), shownItemsKey))
        if (!snapshot.hiddenItemIdentifiers.contains(identifier)) snapshot.shownItems.insert(identifier);
    snapshot.orderUnchosen = keptOrder && !keptOrder->empty() && keptOrder == state_.itemOrder;
    snapshot.changedAt = changeTimes();
    return snapshot;
}

void MenuBarSyncController::applyCloudSyncLayout(const SyncedLayout& layout,
                                                 const std::set<std::string>& placedByOtherMacs) {
    applyingLayout_ = true;
    if (c_.newArrivals) {
        // A card the account's decision takes away unanswered comes back if leaving the account
        // puts its icon back as this Mac had it: the user here was never asked.
        const auto taken = c_.newArrivals->markPlaced(placedByOtherMacs);
        if (!taken.empty()) {
            auto journal = AccountJournal::load(ns::standardUserDefaults());
            for (const auto& card : taken)
                journal.noteArrivalTaken(card.id, NewArrivalsManager::encoded(card));
            storeJournal(journal);
        }
    }

    // What sync hides here, and the settings it sets, are learnt from another Mac: no choice of the
    // user's here. Only what a user chose is taken: for an item no user chose a rule for, this Mac
    // keeps what it shows or hides.
    const std::set<std::string> hiddenBefore = core_.hiddenRules();
    const auto unchosenBefore = storedSet(ns::standardUserDefaults(), unchosenHiddenItemsKey);
    const auto learntBefore = AccountJournal::load(ns::standardUserDefaults()).hiddenByAccount();
    const auto valuesBefore = preferenceValues();
    std::map<std::string, std::optional<rt::PlistValue>> settingsBefore;
    for (const auto& [key, setting] : settingKeys())
        settingsBefore[key] = storedSetting(key);
    adoptingHiddenRules_ = true;
    // Places name items in divider mode only: elsewhere no show narrows an application's bare rule.
    static const std::vector<MenuBarItem> noItems;
    core_.adoptHiddenRules(SyncLedger::hiddenHere(
        layout, hiddenBefore,
        core_.runtimeMode() == MenuBarRuntimeMode::divider ? core_.scannedItems() : noItems));
    {
        std::set<std::string> shownElsewhere, hiddenElsewhere;
        for (const auto& [identifier, rule] : layout.items)
            if (SyncLedger::isChoice(rule) && (!c_.service || rule.stamp.deviceID != c_.service->deviceID()))
                (rule.placement == SyncedPlacement::visible ? shownElsewhere : hiddenElsewhere)
                    .insert(identifier);
        core_.adoptPlacedElsewhere(shownElsewhere, MenuBarZone::visible);
        core_.adoptPlacedElsewhere(hiddenElsewhere, MenuBarZone::hidden);
    }
    adoptingHiddenRules_ = false;
    {
        std::set<std::string> added, removed;
        std::ranges::set_difference(core_.hiddenRules(), hiddenBefore, std::inserter(added, added.end()));
        std::ranges::set_difference(hiddenBefore, core_.hiddenRules(), std::inserter(removed, removed.end()));
        keepUnchosenHiddenItems(core_.hiddenRules(), added, true);
        forgetShownItems(removed);
        noteLearntShownItems(removed, unchosenBefore, learntBefore);
        // Compared by date, an earlier change here could pass for one made after the value taken
        // now whenever the other Mac's clock is behind, and go up again as a choice made anew.
        std::set<std::string> placed = added;
        placed.insert(removed.begin(), removed.end());
        forgetItemChangeTimes(placed);
    }

    if (c_.pinnedActions && c_.pinnedActions->store) {
        const auto& pins = c_.pinnedActions->store->pins;
        const std::vector<SyncedPin> before = currentPins();
        const std::vector<PinnedAction> localBefore = pins.get();
        // A combination two Macs apart each gave a pin goes to the later choice, here as there.
        std::map<rt::Uuid, rt::WallTime> changedAt;
        for (const auto& [key, record] : layout.pins)
            if (record.pin) {
                auto [at, added] = changedAt.emplace(record.pin->id, record.stamp.modifiedAt);
                if (!added) at->second = std::max(at->second, record.stamp.modifiedAt);
            }
        c_.pinnedActions->hotKeys.changedAt = std::move(changedAt);
        // Another Mac may have pinned an application this one has: its icon is drawn from here.
        c_.pinnedActions->adoptPins(SyncedPin::pinnedActions(layout.livePins(), pins.get()));
        c_.pinnedActions->hotKeys.recheck();
        // Each pin the account brought, changed or removed, with what this Mac had in its place.
        auto journal = AccountJournal::load(ns::standardUserDefaults());
        const std::vector<SyncedPin> after = currentPins();
        auto byID = [](const std::vector<SyncedPin>& list, const rt::Uuid& id) -> std::optional<SyncedPin> {
            for (const auto& pin : list)
                if (pin.id == id) return pin;
            return std::nullopt;
        };
        for (std::size_t index = 0; index < before.size(); ++index) {
            const auto now = byID(after, before[index].id);
            if (now == before[index]) continue;
            const auto key = AccountJournal::pin(before[index].id.text());
            journal.noteChange(key, pinText(now), pinText(before[index]), changeTime(key),
                               static_cast<std::int64_t>(index), storedPin(localBefore[index]));
        }
        for (const auto& pin : after)
            if (!byID(before, pin.id))
                journal.noteChange(AccountJournal::pin(pin.id.text()), pinText(pin), std::nullopt,
                                   std::nullopt);
        storeJournal(journal);
    }

    if (layout.order && state_.itemOrder != layout.order->identifiers) {
        state_.itemOrder = layout.order->identifiers;
        auto& defaults = ns::standardUserDefaults();
        const bool fromAnotherMac = !c_.service || layout.order->stamp.deviceID != c_.service->deviceID();
        if (fromAnotherMac) defaults.set(pendingItemOrderKey, rt::PlistValue(layout.order->identifiers));
        // Another Mac's recording that nobody chose there is no choice of the user's here either,
        // whether the bar kept an order nobody chose here or held none yet (not recorded under this
        // account since it joined): it is kept as such, so that no pass sends it as a choice made on
        // this Mac, also after a restart. A chosen order ends the kept status once it is put in
        // effect (see `recordAppliedItemOrder`), as do the user's drags.
        if (fromAnotherMac && !SyncLedger::isChoice(*layout.order)) {
            defaults.set(keptItemOrderKey, rt::PlistValue(layout.order->identifiers));
            ++generation_;
        }
    }

    const auto preferences = layout.preferenceValues();
    auto value = [&](const char* key) -> const SyncedValue* {
        auto found = preferences.find(key);
        return found == preferences.end() ? nullptr : &found->second;
    };
    if (const auto* v = value(autoHideKey); v && c_.newArrivals)
        if (const bool* on = std::get_if<bool>(&v->value)) c_.newArrivals->autoHideNewArrivals = *on;
    if (const auto* v = value(styleKey); v && c_.hungryIcons)
        if (const auto* text = std::get_if<std::string>(&v->value))
            if (auto style = HungryGlyphIndicatorStyles::parse(*text))
                c_.hungryIcons->setIndicatorStyle(*style);
    if (const auto* v = value(ignoredKey); v && c_.hungryIcons)
        if (const auto* list = std::get_if<std::vector<std::string>>(&v->value))
            c_.hungryIcons->setIgnoredBundleIdentifiers({list->begin(), list->end()});
    if (const auto* v = value(shortcutKey); v && c_.toggleShortcut)
        if (const auto* synced = std::get_if<SyncedValue::Shortcut>(&v->value)) {
            const auto current = c_.toggleShortcut->shortcut.get();
            if (!synced->shortcut) {
                if (current) c_.toggleShortcut->clear();
            } else if (!current || current->keyCode != synced->shortcut->keyCode ||
                       current->modifierFlags != synced->shortcut->modifierFlags) {
                // A shortcut this Mac cannot take leaves the old one in place. That it was kept is
                // stored, not only known to this run: the snapshot reports the synced one
                // meanwhile, and the synced one is taken once a pin lets go of its combination.
                if (!c_.toggleShortcut->update(*synced->shortcut)) {
                    const auto kept = ToggleShortcutStore::stored(c_.toggleShortcut->shortcut.get());
                    for (const char* key : {keptToggleShortcutKey, unchosenToggleShortcutKey})
                        ns::standardUserDefaults().set(key, kept);
                    ++generation_;
                }
            }
        }

    // Noted once set, with what the setting stored before (the first time the account changes it).
    const auto valuesAfter = preferenceValues();
    for (const auto& [key, value] : valuesAfter) {
        const auto synced = preferences.find(key);
        const auto before = valuesBefore.find(key);
        if (synced == preferences.end() || synced->second != value ||
            (before != valuesBefore.end() && before->second == value))
            continue;
        auto journal = AccountJournal::load(ns::standardUserDefaults());
        const auto entry = AccountJournal::preference(key);
        journal.noteChange(entry, stored(value), settingsBefore[key], changeTime(entry));
        storeJournal(journal);
        ++generation_;
    }

    core_.updateControlIcon();
    applyingLayout_ = false;
}

rt::Task<bool> MenuBarSyncController::applyPendingSyncedItemOrder() {
    auto& defaults = ns::standardUserDefaults();
    // Switched off or signed out (or not yet synced under this account), this Mac keeps its own
    // layout: another Mac's order is dropped, not put in effect.
    if (!c_.service || !c_.service->isSyncingUnderLedgerAccount()) dropParkedItemOrder();
    const std::optional<std::vector<std::string>> parked = defaults.stringArray(pendingItemOrderKey);
    if (!parked) co_return true;
    // Removes the order this run read, and only that: an order parked from another Mac while the
    // run dragged is newer and waits for the next apply.
    auto consume = [&defaults, &parked] {
        if (defaults.stringArray(pendingItemOrderKey) == parked) defaults.remove(pendingItemOrderKey);
    };
    // The native mode does not replay orders.
    if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
        consume();
        co_return true;
    }

    std::set<std::string> excluded;
    std::map<std::string, int> attempts;
    const std::size_t passLimit = 2 * core_.scannedItems().size() + 4;
    // The drags are planned on the bar as it stands: once it collapses or expands they would land
    // elsewhere, so the run stops there and the order waits for the next apply.
    const bool collapsedAtStart = core_.isBarCollapsed();
    // The item the last drag was for, and the side of the control it stood on.
    std::optional<std::pair<MenuBarItemSnapshot, MenuBarZone>> dragged;
    for (std::size_t passes = 0;;) {
        // Each step is worked out from a scan begun after the previous drag had settled.
        co_await core_.refreshItemsNow();
        if (core_.isPreparingForTermination() || core_.isBarCollapsed() != collapsedAtStart) co_return false;
        // A held button is the user's: nothing is dragged under their hand. A click that happens to
        // be down as the scan ends is waited out and the bar read again, so that the order does not
        // hang on the moment of a click; a hold past the patience ends the run.
        if (EventGate::isHandDown()) {
            const bool released = co_await EventGate::released(heldButtonPatience);
            if (released && !rt::isCancelled()) continue;
        }
        const bool held = EventGate::isHandDown();
        // The drop point is fixed before the press: a bar that slides while the button is down (a
        // screen growing) lets the item go where the plan never meant, past the control even. An
        // item carried to the other side is put back by the apply's own placement, or the collapse
        // would take a shown item out of view (or leave a hidden one in it); one the scan no longer
        // finds (let go beyond a notched screen's status lane) is found by its element. A button
        // held meanwhile ends the run once the item is back, which waits for its release.
        if (const auto last = std::exchange(dragged, std::nullopt)) {
            const auto& items = core_.scannedItems();
            const auto item = std::find_if(items.begin(), items.end(),
                                           [&](const MenuBarItem& i) { return i.id() == last->first.id; });
            if (item == items.end() || item->snapshot.zone != last->second) {
                const std::vector<MenuBarItemSnapshot> only{last->first};
                const ItemPlacementOutcome placed = co_await core_.placeItems(only);
                if (placed.failures.contains(last->first.id)) excluded.insert(last->first.id);
                if (held || placed.waitedForButton) co_return false;
                continue;
            }
        }
        if (passes >= passLimit) co_return false;
        const auto geometry = core_.currentMoveGeometry();
        if (!geometry) co_return false;
        if (held) co_return false;
        const std::optional<SyncedOrderStep> step = nextSyncedOrderMove(*parked, excluded);
        if (!step) {
            consume();
            co_return excluded.empty();
        }
        const std::string& id = step->move.itemIdentifier;
        const auto path = SyncedOrderDrag::path(step->source.snapshot.frame, step->anchor.snapshot.frame,
                                                geometry->screens);
        // An item still out of place after two drags will not go there; nor one that cannot be
        // pressed or would have to cross the notch.
        if (++attempts[id] > 2 || !path) {
            excluded.insert(id);
        } else {
            core_.reportProgress("Ordering " + step->source.snapshot.name + "…");
            const MenuBarItemSnapshot planned = step->source.snapshot;
            const Point from = path->grab;
            const Point to = path->drop;
            // The drag is for this item, found again by its identity: a twin of it (same application,
            // same width) that slid into its place meanwhile is another element and is not pressed.
            rt::Task<MenuBarCommandDragResult> drag = core_.holdHostedDrag([planned, from, to] {
                const auto element = AccessibilityMenuBarScanner::resolveElement(planned);
                if (!element) return MenuBarCommandDragResult::itemMoved;
                return MenuBarItemMover::postCommandDrag({planned.processIdentifier, planned.frame, *element},
                                                         from, to, false);
            });
            const EventGate::HandMark hand = EventGate::markHand();
            const EventGate::PointerMark pointer = EventGate::markPointer();
            const MenuBarCommandDragResult result = co_await drag;
            // An item no longer where the scan saw it was not pressed: the next pass scans again. A
            // drag the user's hand cut may have let the item go anywhere: it is checked as a drop.
            const bool pressed =
                result == MenuBarCommandDragResult::posted || result == MenuBarCommandDragResult::cutByUser;
            if (!pressed && result != MenuBarCommandDragResult::itemMoved) co_return false;
            // Refused under the user's hand (they moved the pointer, or pressed, as the press was
            // about to go down): nothing was dragged, so the try does not count against the item,
            // and the next drag waits until the pointer rests rather than take it from them again.
            if (!pressed && (EventGate::handCameSince(hand) || EventGate::markPointer() != pointer)) {
                --attempts[id];
                for (;;) {
                    const EventGate::PointerMark before = EventGate::markPointer();
                    const bool slept = co_await rt::sleepFor(rt::seconds(pointerRest));
                    if (!slept || core_.isPreparingForTermination() || EventGate::markPointer() == before)
                        break;
                }
            }
            if (pressed) {
                dragged.emplace(planned, planned.zone);
                const bool slept = co_await rt::sleepFor(rt::seconds(0.25));
                (void)slept; // an interrupted pause ends the pause only
            }
        }
        // The limit is met at the next pass, once the last drag has been checked.
        ++passes;
    }
}

std::optional<SyncedOrderStep>
MenuBarSyncController::nextSyncedOrderMove(const std::vector<std::string>& syncedOrder,
                                           const std::set<std::string>& excluded) const {
    for (const MenuBarZone zone : {MenuBarZone::hidden, MenuBarZone::visible}) {
        const auto items = leftToRight(core_.scannedItems(), [&](const MenuBarItem& item) {
            return item.snapshot.isMovable && item.snapshot.zone == zone && !excluded.contains(item.id());
        });
        const auto current = identifiers(items);
        const auto desired = SyncedItemOrderPolicy::desiredOrder(current, syncedOrder);
        const auto move = SyncedItemOrderPolicy::nextMove(current, desired);
        if (!move) continue;
        auto first = [&items](const std::string& id) -> const MenuBarItem* {
            for (const auto* item : items)
                if (item->id() == id) return item;
            return nullptr;
        };
        const MenuBarItem* source = first(move->itemIdentifier);
        const MenuBarItem* anchor = first(move->beforeIdentifier);
        if (source && anchor) return SyncedOrderStep{*move, *source, *anchor};
    }
    return std::nullopt;
}

std::vector<std::string> MenuBarSyncController::recordedScreenOrder() const {
    std::optional<std::vector<std::string>> previous = state_.itemOrder;
    if (!previous && c_.service) previous = c_.service->syncedItemOrder();
    return SyncedItemOrderPolicy::recording(screenOrder(core_.scannedItems()), previous);
}

void MenuBarSyncController::recordAppliedItemOrder() {
    auto recorded = recordedScreenOrder();
    if (recorded != state_.itemOrder) noteChanges({"order"});
    state_.itemOrder = std::move(recorded);
    // After a parked order was dropped unapplied, the order kept in its place stays kept while the
    // bar keeps its items' sequence; an apply that finds them in another one (the user's drags, the
    // synced order put in effect) ends that.
    auto& defaults = ns::standardUserDefaults();
    if (const auto kept = defaults.stringArray(keptItemOrderKey)) {
        if (kept->empty() || keepsSequence(core_.scannedItems(), *kept))
            defaults.set(keptItemOrderKey, rt::PlistValue(*state_.itemOrder));
        else
            defaults.remove(keptItemOrderKey);
    }
    ++generation_;
    if (c_.service) c_.service->localStateDidChange();
}

std::vector<SyncedPin> MenuBarSyncController::currentPins() const {
    std::vector<SyncedPin> pins;
    if (c_.pinnedActions && c_.pinnedActions->store)
        for (const auto& pin : c_.pinnedActions->store->pins.get())
            pins.push_back(SyncedPin::from(pin));
    return pins;
}

void MenuBarSyncController::noteHiddenChanges(const std::set<std::string>& hidden) {
    std::vector<std::string> changed;
    std::set<std::string> shownOut;
    if (lastHidden_) {
        std::vector<std::string> differing;
        std::ranges::set_symmetric_difference(*lastHidden_, hidden, std::back_inserter(differing));
        for (const auto& identifier : differing)
            changed.push_back("item:" + identifier);
        // An item shown out of an application the bare rule hid whole: the set now holds the rules
        // of the items still hidden, which another Mac cannot tell from a hide of one of them added
        // beside the bare rule. The item shown goes up as a show of its own, with the time it was
        // made, so that the other Macs narrow the rule too; as a shown item, also over a hide of it
        // that nobody chose, which the ledger may hold from another Mac.
        if (core_.runtimeMode() == MenuBarRuntimeMode::divider)
            shownOut = ConfiguredHiddenRules::shownByNarrowing(*lastHidden_, hidden, core_.scannedItems());
        for (const auto& identifier : shownOut)
            changed.push_back("item:" + identifier);
    }
    lastHidden_ = hidden;
    if (adoptingHiddenRules_) return;
    noteChanges(changed);
    if (shownOut.empty() || applyingLayout_) return;
    auto& defaults = ns::standardUserDefaults();
    auto shown = storedSet(defaults, shownItemsKey);
    shown.insert(shownOut.begin(), shownOut.end());
    if (storeSet(defaults, shownItemsKey, shown)) ++generation_;
}

void MenuBarSyncController::notePreference(const char* key) {
    // A setting set to the value it holds changes nothing.
    const auto values = preferenceValues();
    const auto value = values.find(key);
    const auto last = lastValues_.find(key);
    const bool same = value == values.end() ? last == lastValues_.end()
                                            : last != lastValues_.end() && last->second == value->second;
    lastValues_ = values;
    if (!same) noteChanges({std::string("preference:") + key});
}

void MenuBarSyncController::noteChanges(const std::vector<std::string>& entries) {
    if (entries.empty() || !c_.service || applyingLayout_) return;
    auto& defaults = ns::standardUserDefaults();
    auto times = defaults.dictionary(changeTimesKey).value_or(rt::PlistValue::Dictionary{});
    const rt::WallTime now = c_.service->now();
    for (const auto& entry : entries)
        times[entry] = rt::PlistValue(now);
    while (times.size() > changeTimesLimit) {
        auto oldest = std::ranges::min_element(times, [](const auto& a, const auto& b) {
            return a.second.dateValue().value_or(rt::PlistValue::Date{}) <
                   b.second.dateValue().value_or(rt::PlistValue::Date{});
        });
        times.erase(oldest);
    }
    defaults.set(changeTimesKey, rt::PlistValue(std::move(times)));
    ++generation_;
}

std::optional<rt::WallTime> MenuBarSyncController::changeTime(const std::string& entry) const {
    const auto times = ns::standardUserDefaults().dictionary(changeTimesKey);
    const auto found = times ? times->find(entry) : rt::PlistValue::Dictionary::const_iterator{};
    if (!times || found == times->end()) return std::nullopt;
    const auto date = found->second.dateValue();
    if (!date) return std::nullopt;
    return std::chrono::time_point_cast<rt::WallTime::duration>(*date);
}

void MenuBarSyncController::setChangeTime(const std::string& entry, std::optional<rt::WallTime> at) {
    auto& defaults = ns::standardUserDefaults();
    auto times = defaults.dictionary(changeTimesKey).value_or(rt::PlistValue::Dictionary{});
    const auto found = times.find(entry);
    if (at) {
        if (found != times.end() && found->second.dateValue() == *at) return;
        times[entry] = rt::PlistValue(*at);
    } else {
        if (found == times.end()) return;
        times.erase(found);
    }
    defaults.set(changeTimesKey, rt::PlistValue(std::move(times)));
    ++generation_;
}

void MenuBarSyncController::storeJournal(const AccountJournal& journal) {
    if (journal.store(ns::standardUserDefaults())) ++generation_;
}

void MenuBarSyncController::pinsMadeHere(const std::set<std::string>& ids) {
    auto journal = AccountJournal::load(ns::standardUserDefaults());
    for (const auto& id : ids)
        journal.forget(AccountJournal::pin(id));
    storeJournal(journal);
}

void MenuBarSyncController::forgetItemChangeTimes(const std::set<std::string>& identifiers) {
    if (identifiers.empty()) return;
    auto& defaults = ns::standardUserDefaults();
    auto times = defaults.dictionary(changeTimesKey);
    if (!times) return;
    const auto erased = std::erase_if(*times, [&](const auto& entry) {
        return entry.first.starts_with("item:") && identifiers.contains(entry.first.substr(5));
    });
    if (erased == 0) return;
    defaults.set(changeTimesKey, rt::PlistValue(std::move(*times)));
    ++generation_;
}

CloudSyncLocalSnapshot::ChangeTimes MenuBarSyncController::changeTimes() const {
    CloudSyncLocalSnapshot::ChangeTimes times;
    const auto stored = ns::standardUserDefaults().dictionary(changeTimesKey);
    if (!stored) return times;
    for (const auto& [entry, value] : *stored) {
        const auto date = value.dateValue();
        if (!date) continue; // not a date: the change is stamped when a pass finds it
        const auto at = std::chrono::time_point_cast<rt::WallTime::duration>(*date);
        if (entry == "order")
            times.order = at;
        else if (entry.starts_with("item:"))
            times.items[entry.substr(5)] = at;
        else if (entry.starts_with("pin:"))
            times.pins[entry.substr(4)] = at;
        else if (entry.starts_with("preference:"))
            times.preferences[entry.substr(11)] = at;
    }
    return times;
}
