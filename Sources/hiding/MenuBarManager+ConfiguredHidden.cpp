// Which items the user wants hidden: matching, editing and storing the configured-hidden set, and
// what happens to the bar when the set is changed from outside the configuration popover.
#include "Sources/hiding/ConfigurationApply.hpp"
#include "Sources/hiding/ControlShell.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/ManagerDefaultsKeys.hpp"

#include "Platform/api/Preferences.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/HidingFeatures.hpp"
#include "Sources/hiding/HidingTexts.hpp"
#include "Sources/hiding/NotchRescue.hpp"
#include "Sources/hiding/StatusItemGeometry.hpp"
#include "Sources/items/HiddenChangeRelayout.hpp"
#include "Sources/items/HiddenSetRules.hpp"
#include "Sources/items/MenuBarItemAssignment.hpp"
#include "Sources/items/MenuBarSystemItem.hpp"
#include "Sources/items/OwedWork.hpp"
#include "Sources/items/VarnholtPolicy.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"

#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <utility>

#include "Platform/runtime/Sleep.hpp"

namespace {

using LocalizedText::lowercased;
using OwedWork::What;

// Why the ledger holds an item the user asked into view (an arrival's "Make Visible").
constexpr const char* askedIntoView = "asked";

// Owed by its own identifier, or by its application's when noted before a scan found it.
bool owesMove(What what, const MenuBarItem& item) {
    return OwedWork::owes(what, item.id(), item.snapshot.bundleIdentifier);
}

bool isSystemItem(const MenuBarItemSnapshot& s) {
    return s.bundleIdentifier == HiddenSetRules::systemOwnerBundleIdentifier && s.accessibilityIdentifier;
}

// Which of the items (in order) can come to the visible side beside the control's glyph. An item
// whose twin of another copy of its application stands on the hidden side brings it along (the two
// keep one stored place): it needs the room of both.
std::vector<std::size_t> fittingBesideControl(const Rect& glyph, const std::vector<MenuBarItem>& items,
                                              const std::vector<MenuBarItem>& detected,
                                              const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<double> widths;
    for (const auto& item : items) {
        const auto& s = item.snapshot;
        double width = s.frame.width();
        for (const auto& twin : detected)
            if (twin.snapshot.bundleIdentifier == s.bundleIdentifier &&
                twin.snapshot.processIdentifier != s.processIdentifier &&
                twin.snapshot.statusItemIndex == s.statusItemIndex &&
                twin.snapshot.zone == MenuBarZone::hidden)
                width += twin.snapshot.frame.width();
        widths.push_back(width);
    }
    return StatusItemGeometryPolicy::fittingBesideGlyph(glyph, widths, screens);
}

// The agent lays out an item let into the bar within a moment of the request.
bool askedAWhileAgo(const MenuBarItem& item) {
    constexpr double layoutMoment = 2;
    for (const auto& name : {item.id(), item.snapshot.bundleIdentifier})
        if (OwedWork::age(What::show, name).value_or(0) >= layoutMoment) return true;
    return false;
}

bool isListed(const std::vector<MenuBarItemAssignment>& assignments, const MenuBarItem& item) {
    return std::any_of(assignments.begin(), assignments.end(),
                       [&](const MenuBarItemAssignment& a) { return a.itemIdentifier == item.id(); });
}

} // namespace

bool MenuBarManager::isConfiguredHidden(const MenuBarItem& item) const {
    const auto& s = item.snapshot;
    if (!s.isMovable) return false;
    const auto& rules = hiddenItemIdentifiers.get();
    if (runtimeMode_ == MenuBarRuntimeMode::divider)
        return ConfiguredHiddenRules::hides(rules, s, detectedItems.get());
    if (isSystemItem(s)) {
        auto known = MenuBarSystemItem::item(*s.accessibilityIdentifier);
        if (!known) return false;
        return HiddenSetRules::hiddenSystemItemNumbers(rules).contains(known->number);
    }
    return HiddenSetRules::hiddenBundleIdentifiers(rules).contains(lowercased(s.bundleIdentifier));
}

std::vector<MenuBarItem> MenuBarManager::visibleItems() const {
    std::vector<MenuBarItem> result;
    for (const auto& item : detectedItems.get())
        if (!item.snapshot.isMovable || !isConfiguredHidden(item)) result.push_back(item);
    return result;
}

std::vector<MenuBarItem> MenuBarManager::hiddenItems() const {
    std::vector<MenuBarItem> result;
    for (const auto& item : detectedItems.get())
        if (item.snapshot.isMovable && isConfiguredHidden(item)) result.push_back(item);
    return result;
}

VarnholtPolicy MenuBarManager::collapsePolicy() const {
    VarnholtPolicy policy;
    for (const auto& item : detectedItems.get()) {
        if (!item.snapshot.isMovable) continue;
        // Where the item can be placed: one that cannot be parted from a shown twin of another copy
        // is no pending move, so that it never holds the rest of the hidden set in view.
        const bool hidden = runtimeMode_ == MenuBarRuntimeMode::divider
                                ? ConfiguredHiddenRules::placesHidden(hiddenItemIdentifiers.get(),
                                                                      item.snapshot, detectedItems.get())
                                : isConfiguredHidden(item);
        policy.assignments.push_back(
            {item.id(), hidden ? MenuBarZone::hidden : MenuBarZone::visible, item.snapshot.zone});
    }
    return policy;
}

void MenuBarManager::assignItem(const MenuBarItem& item, bool hidden) {
    assignItems({item}, hidden);
}

void MenuBarManager::assignItems(const std::vector<MenuBarItem>& items, bool hidden) {
    // One copy of the set and one change for the whole batch, however many items it places.
    auto rules = hiddenItemIdentifiers.get();
    bool assigned = false;
    for (const auto& item : items) {
        const auto& s = item.snapshot;
        if (!s.isMovable) continue;
        assigned = true;
        if (runtimeMode_ == MenuBarRuntimeMode::divider) {
            rules = ConfiguredHiddenRules::assigning(rules, s, hidden, detectedItems.get());
        } else if (isSystemItem(s)) {
            rules = HiddenSetRules::settingSystemItem(lowercased(*s.accessibilityIdentifier), hidden, rules);
        } else {
            rules = HiddenSetRules::settingBundle(s.bundleIdentifier, hidden, rules);
        }
    }
    if (assigned) hiddenItemIdentifiers = std::move(rules);
}

void MenuBarManager::persistHiddenItemIdentifiers() {
    auto& defaults = ns::standardUserDefaults();
    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        // A rule of today's form with the same text is the user's choice now, and speaks for both.
        const auto& rules = hiddenItemIdentifiers.get();
        std::erase_if(earlierPlaceRules_, [&](const std::string& rule) { return rules.contains(rule); });
        defaults.set(manager_defaults::hiddenItemEarlierPlaceRules,
                     ConfiguredHiddenRules::sortedForStorage(earlierPlaceRules_));
    }
    defaults.set(manager_defaults::hiddenItemIdentifiers,
                 ConfiguredHiddenRules::sortedForStorage(storedHiddenRules()));
    hidingFeatures().hiddenRulesStored();
}

std::set<std::string> MenuBarManager::storedHiddenRules() const {
    auto stored = hiddenItemIdentifiers.get();
    stored.insert(earlierPlaceRules_.begin(), earlierPlaceRules_.end());
    return stored;
}

bool MenuBarManager::resolveEarlierPlaceRules() {
    if (earlierPlaceRules_.empty() || runtimeMode_ != MenuBarRuntimeMode::divider) return false;
    auto told = ConfiguredHiddenRules::resolvingEarlierPlaces(hiddenItemIdentifiers.get(), earlierPlaceRules_,
                                                              detectedItems.get());
    if (told.earlier == earlierPlaceRules_) return false;
    earlierPlaceRules_ = std::move(told.earlier);
    hiddenItemIdentifiers = std::move(told.rules);
    return true;
}

bool MenuBarManager::setItems(const std::vector<std::string>& identifiers, bool hidden) {
    if (isApplyingConfiguration.get()) return false;
    const auto matched = ConfiguredHiddenRules::matchedItems(identifiers, detectedItems.get());
    if (matched.empty()) return false;
    assignItems(matched, hidden);
    noteConfigureEdit(matched, hidden);
    persistHiddenItemIdentifiers();
    errorMessage = std::nullopt;
    return true;
}

// A bare rule that holds a whole application may come (from the account, or from an earlier
// version) while none of its items runs here, and the application may add items later. The scan
// that first finds such an item moves it if it stands on the visible side, as an edit made with it
// present would have. The rule is not rewritten into the items found: an item of the application
// that is away then must still come back hidden.
void MenuBarManager::placeFoundItemsOfApplicationRules() {
    if (runtimeMode_ != MenuBarRuntimeMode::divider) return;
    const auto& rules = hiddenItemIdentifiers.get();
    std::set<ProcessItem> found;
    std::vector<MenuBarItem> toPlace;
    for (const auto& item : detectedItems.get()) {
        if (!item.snapshot.isMovable ||
            !ConfiguredHiddenRules::hidesWholeApplication(rules, item.snapshot.bundleIdentifier))
            continue;
        const ProcessItem key{item.id(), item.snapshot.processIdentifier};
        found.insert(key);
        // The item the bare rule names by its place (the only item, or the first) is moved by
        // whatever wrote the rule, as an arrival's hide is.
        const bool namedByRule = ConfiguredHiddenRules::namesItem({item.snapshot.bundleIdentifier},
                                                                  item.snapshot, detectedItems.get());
        if (!namedByRule && !applicationRulesPlaced_.contains(key) &&
            item.snapshot.zone == MenuBarZone::visible)
            toPlace.push_back(item);
    }
    applicationRulesPlaced_ = std::move(found);
    // The start restores the bar itself once its first scans are in.
    if (isAwaitingInitialState() || toPlace.empty()) return;
    relayoutAfterHiddenChange(toPlace);
}

void MenuBarManager::relayoutAfterHiddenChange(const std::vector<MenuBarItem>& changed) {
    std::vector<MenuBarItemAssignment> assignments;
    for (const auto& item : changed) {
        if (!item.snapshot.isMovable) continue;
        assignments.push_back({item.id(),
                               isConfiguredHidden(item) ? MenuBarZone::hidden : MenuBarZone::visible,
                               item.snapshot.zone});
    }
    const auto action = HiddenChangeRelayout::action(runtimeMode_, isCollapsedForUser(), assignments);
    // Owed until a scan sees it through, whether this change moves it now or later (expanded, while
    // an apply runs, while the start has not yet restored the bar): a quit before then leaves it to
    // the next start.
    noteOwedHiddenMoves(assignments);
    if (holdsChangeForConfiguration()) return;
    switch (action) {
    case HiddenChangeRelayout::noChange:
        settleChangeWithNothingToMove(changed);
        return;
    case HiddenChangeRelayout::reapplyNative:
        reapplyHidingAfterLayoutChange();
        return;
    case HiddenChangeRelayout::applyCollapsed:
    case HiddenChangeRelayout::applyThenExpand:
        // The run shows every item while it drags: asked to move while access is gone (the trust
        // last read may be stale), it would leave the bar expanded and move nothing.
        refreshAccessibilityTrust();
        if (!isAccessibilityTrusted()) {
            reportMovesNeedAccess();
            return;
        }
        // The tray holds an item out of its place, perhaps with Corvane's own items out of the bar
        // to make room for it: a run now would find no control, make it again and drag against the
        // tray's way back. The change waits for the tray to be done; it is in the stored set and
        // the ledger already, so a quit meanwhile leaves it to the next start.
        if (isTrayHoldingBar()) {
            applyHiddenChangeOnceTrayFree();
            return;
        }
        apply_->startAfterHiddenChange(action == HiddenChangeRelayout::applyThenExpand);
        return;
    }
}

// Only a run renews the report and puts the bar back as the user keeps it, and a change whose items
// already stand where the set wants them makes none. A show macOS refused that another Mac then
// takes back (it hides the item again) would stay named for good, and the bar the refused run left
// expanded would stay so, though nothing is owed any more. The lines about moves the set no longer
// wants go; once none is left, the bar returns to what the user chose.
void MenuBarManager::settleChangeWithNothingToMove(const std::vector<MenuBarItem>& changed) {
    if (runtimeMode_ != MenuBarRuntimeMode::divider) return;
    bool withdrawn = false;
    for (const auto& item : changed) {
        if (!item.snapshot.isMovable) continue;
        // It stands where the set wants it: a line naming its move to the other side is stale.
        if (item.snapshot.zone == MenuBarZone::hidden)
            withdrawn = withdrawReportedMove(item.snapshot.name, MenuBarZone::visible) || withdrawn;
        else
            withdrawn = withdrawReportedMove(item.snapshot.name, MenuBarZone::hidden) || withdrawn;
    }
    // What is still reported keeps the bar as the run left it; so does anything else that holds the
    // bar expanded for now (Configure, a run, the tray, the start).
    if (!withdrawn || errorMessage.get() || isCollapsed.get() || !isCollapsedForUser() ||
        controlShell().isConfigurationPresented() || controlShell().collapsesAfterConfiguration() ||
        isApplyingConfiguration.get() || isTrayHoldingBar() || isAwaitingInitialState() ||
        isPreparingForTermination())
        return;
    returnToCollapsedBar("change");
}

// The bar as the user keeps it, for a run made for a change of the hidden set to end in. Configure
// expands a collapsed bar only while it is open, and a run that left its work undone keeps it
// expanded without the user asking: a change made meanwhile must not leave the bar (or the stored
// start state) expanded for good. An expanded bar is the user's only when their last choice, the
// stored start state, was to expand it; a pin recording decides itself what comes after it.
bool MenuBarManager::isCollapsedForUser() const {
    if (isCollapsed.get() || controlShell().collapsesAfterConfiguration()) return true;
    if (collapsesAfterPinRecording_) return false;
    return ns::standardUserDefaults().boolValue(manager_defaults::shouldStartCollapsed).value_or(false);
}

bool MenuBarManager::isTrayHoldingBar() const {
    return tray_->holdsRelocatedItem() || tray_->isActivationBusy() || tray_->returnsItemsLeftInView();
}

void MenuBarManager::applyHiddenChangeOnceTrayFree() {
    // Further changes that land meanwhile ride on the one run: it moves every item to the side the
    // set holds at the time it starts.
    hiddenChangeHeldForTray_ = true;
    if (!heldHiddenChangeTask_.isRunning() && !isPreparingForTermination())
        heldHiddenChangeTask_.start(tasks_, applyHeldHiddenChange());
}

bool MenuBarManager::owesHiddenChange() const {
    const auto entries = OwedWork::read();
    return std::any_of(entries.begin(), entries.end(), [](const OwedWork::Entry& entry) {
        return entry.why == "change" && (entry.what == What::hide || entry.what == What::show);
    });
}

namespace {

// Marks the owed moves of changes of the hidden set as said; the entries not said before.
std::vector<std::string> sayHeldChanges() {
    std::vector<std::string> items;
    for (const auto& entry : OwedWork::read()) {
        if (entry.said || entry.why != "change" ||
            (entry.what != OwedWork::What::hide && entry.what != OwedWork::What::show))
            continue;
        if (OwedWork::markSaid(entry.what, entry.item)) items.push_back(entry.item);
    }
    return items;
}

} // namespace

rt::Task<bool> MenuBarManager::untilBarFree(rt::Duration poll, std::function<void()> whileHeld) {
    for (;;) {
        const bool slept = co_await rt::sleepFor(poll);
        if (!slept || isPreparingForTermination()) co_return false;
        if (!isApplyingConfiguration.get() && !isTrayHoldingBar()) co_return true;
        if (whileHeld) whileHeld();
    }
}

void MenuBarManager::sayHiddenChangeHeldForTray() {
    // A change held behind an item the tray could not put back may wait long: its moves are said,
    // once each, rather than left to wait unsaid.
    if (!hiddenChangeHeldForTray_ || !tray_->waitsToRetryWayBack() || isPreparingForTermination()) return;
    std::vector<std::string> names;
    for (const auto& item : sayHeldChanges())
        names.push_back(owedItemName(item));
    if (!names.empty())
        hidingFeatures().reportUndone({.title = HidingTexts::heldForTrayTitle(names),
                                       .message = HidingTexts::heldForTray(names.size())});
}

void MenuBarManager::publishScannedItems(std::vector<MenuBarItem> items) {
    for (const auto& item : items) {
        namesSeen_[item.id()] = item.snapshot.name;
        namesSeen_.try_emplace(item.snapshot.bundleIdentifier, item.snapshot.name);
    }
    detectedItems = std::move(items);
}

std::string MenuBarManager::owedItemName(const std::string& item) const {
    // While access is away the bar is not read, yet what is said must still name the item as the
    // user knows it: as a scan last saw it, else by its running application.
    for (const auto& seen : detectedItems.get())
        if (seen.id() == item || seen.snapshot.bundleIdentifier == item) return seen.snapshot.name;
    if (const auto seen = namesSeen_.find(item); seen != namesSeen_.end()) return seen->second;
    const auto bundle = lowercased(item.substr(0, item.find("::")));
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier && lowercased(*app.bundleIdentifier) == bundle)
            return app.localizedName.value_or(item);
    return item;
}

rt::Task<void> MenuBarManager::applyHeldHiddenChange() {
    while (hiddenChangeHeldForTray_) {
        const bool free = co_await untilBarFree(rt::seconds(0.25), [this] { sayHiddenChangeHeldForTray(); });
        if (!free) co_return;
        hiddenChangeHeldForTray_ = false;
        if (runtimeMode_ != MenuBarRuntimeMode::divider) co_return;
        // Judged as the bar stands now: the user may have toggled it while the tray held it.
        if (holdsChangeForConfiguration()) co_return;
        const bool collapsedForUser = isCollapsedForUser();
        refreshAccessibilityTrust();
        if (!isAccessibilityTrusted()) {
            reportMovesNeedAccess();
            co_return;
        }
        apply_->startAfterHiddenChange(!collapsedForUser);
    }
}

// A collapsed bar shows no configured-hidden item. One that a scan finds on the visible side while
// collapsed got there behind the collapse's back: an application relaunched and put its item back
// where it remembered it, or an apply dragged an arrival across before it was judged. It is moved
// back as for any edit. The same holds the other way: an item the user chose to show that comes
// back on the hidden side (its application quit before the move landed, or Corvane did) is brought
// into view, as far as the lane has room beside the control; the rest stays overflow, shown with
// all items. That is an arrival the user decided to keep in view: an item merely left out of the
// hidden set stands where macOS put it until the next apply. One macOS kept hidden through an
// apply is not tried again while its process runs.
// Not while the tray holds an item in view on purpose, and not while expanded: everything is in
// view then anyway, the next apply moves it and the collapse check names it until then.
void MenuBarManager::rehideAfterCollapsedScan() {
    if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) settleOwedShowsLaidOutNatively();
    if (runtimeMode_ != MenuBarRuntimeMode::divider || !isCollapsed.get() || !hasCompletedScan()) return;
    // Held back, not dropped: an arrival hidden while the tray held an item in view, or while a run
    // dragged, is put back by the scan once they are done.
    if (isApplyingConfiguration.get() || tray_->holdsRelocatedItem()) {
        noteOwedHiddenMoves(collapsePolicy().pendingMoves());
        rescanWhenFree();
        return;
    }
    const auto policy = collapsePolicy();
    const auto pending = policy.pendingMoves();
    const auto overflow = policy.trayOverflow();
    std::vector<MenuBarItem> misplaced;
    std::vector<MenuBarItem> toShow;
    for (const auto& item : detectedItems.get()) {
        const ProcessItem key{item.id(), item.snapshot.processIdentifier};
        if (isListed(pending, item)) {
            misplaced.push_back(item);
        } else if (isListed(overflow, item) && !showingTried_.contains(key) &&
                   (hidingFeatures().keptVisibleOnArrival(item.snapshot.bundleIdentifier) ||
                    owesMove(What::show, item))) {
            toShow.push_back(item);
        }
    }
    if (const auto button = controlButtonScreenFrame();
        validControlGlyphFrame() && button && !toShow.empty()) {
        std::vector<bool> fits(toShow.size(), false);
        for (std::size_t i :
             fittingBesideControl(StatusItemGeometryPolicy::roomMeasure(*button, detectedItems.get()), toShow,
                                  detectedItems.get(), menuBarScreenGeometries())) {
            misplaced.push_back(toShow[i]);
            fits[i] = true;
        }
        std::vector<MenuBarItem> leftOut;
        for (std::size_t i = 0; i < toShow.size(); ++i)
            if (!fits[i]) leftOut.push_back(toShow[i]);
        sayLeftOutForRoom(leftOut);
    }
    if (!misplaced.empty()) {
        relayoutAfterHiddenChange(misplaced);
        return;
    }
    // An application that runs puts its item back with no launch to rescan for, and the collapsed bar
    // is not scanned on its own: its windows are looked at again until the item comes.
    if (showOwedItemsBehindSpacer() && !owedBehindSpacerWatch_.isRunning() && !isPreparingForTermination())
        owedBehindSpacerWatch_.start(tasks_, owedItemsBehindSpacerWatch());
}

// A show macOS refused was said, and the bar left expanded on it; it stays owed. It is tried again
// once something could let it through: access came back, or the item's application put it back
// anew. Either way the item was tried for a process other than the one that stands there now. Not
// on every scan: a refusal that holds would drag and report again and again. A bar the user keeps
// expanded shows the item anyway: the next apply moves it.
void MenuBarManager::retryRefusedShows() {
    if (runtimeMode_ != MenuBarRuntimeMode::divider || isCollapsed.get() || !isCollapsedForUser() ||
        !hasCompletedScan() || isApplyingConfiguration.get() || isPreparingForTermination())
        return;
    const auto entries = OwedWork::read();
    const auto refused = [&](const MenuBarItem& item) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const OwedWork::Entry& entry) {
                               return entry.what == What::show && entry.said &&
                                      (entry.item == item.id() ||
                                       entry.item == item.snapshot.bundleIdentifier);
                           }) &&
               std::any_of(showingTried_.begin(), showingTried_.end(), [&](const ProcessItem& tried) {
                   return tried.first == item.id() && tried.second != item.snapshot.processIdentifier;
               });
    };
    std::vector<MenuBarItem> retried;
    for (const auto& item : detectedItems.get())
        if (item.snapshot.isMovable && item.snapshot.zone == MenuBarZone::hidden &&
            !isConfiguredHidden(item) && refused(item))
            retried.push_back(item);
    if (retried.empty()) return;
    for (const auto& item : retried)
        showingTried_.insert({item.id(), item.snapshot.processIdentifier});
    relayoutAfterHiddenChange(retried);
}

// An application that puts an item back while the bar is collapsed puts it at the far left, off the
// screen behind the spacer: no scan finds it there, so an owed move into view would wait for the
// user to expand the bar. The window server still lists the item's window, with its owner: a window
// of the application that matches none of the items the scan found stands behind the spacer. For
// an item owed a show whose application has such a window, an apply over the collapsed bar expands
// it, finds the item, moves it and collapses again. Once while it stands there: a move macOS
// refuses is said by the apply and not tried again until the item leaves and comes back.
// An owed hide needs nothing here: behind the spacer is the hidden side.
bool MenuBarManager::showOwedItemsBehindSpacer() {
    const auto owed = OwedWork::items(What::show);
    if (owed.empty()) {
        owedShowsBehindSpacer_.clear();
        return false;
    }
    const auto& detected = detectedItems.get();
    // Only items named by their own identifier: one owed by its application alone is found by the
    // scan as soon as any of its items is.
    std::map<std::string, std::vector<std::string>> unseenByApplication;
    for (const auto& identifier : owed) {
        const auto separator = identifier.find("::");
        if (separator == std::string::npos) continue;
        if (std::any_of(detected.begin(), detected.end(),
                        [&](const MenuBarItem& item) { return item.id() == identifier; }))
            continue;
        unseenByApplication[lowercased(identifier.substr(0, separator))].push_back(identifier);
    }
    std::set<ProcessItem> behind;
    bool runningUnseen = false;
    if (!unseenByApplication.empty()) {
        const auto windows = cg::copyWindowInfo(cg::WindowListOptions::all, cg::nullWindowID);
        for (const auto& app : ns::runningApplications()) {
            if (!app.bundleIdentifier) continue;
            const auto unseen = unseenByApplication.find(lowercased(*app.bundleIdentifier));
            if (unseen == unseenByApplication.end()) continue;
            runningUnseen = true;
            std::vector<WindowServerMenuBarWindow> own;
            for (const auto& w : windows)
                if (w.ownerPID == app.processIdentifier && w.layer == cg::WindowLevel::status)
                    own.push_back({w.number, w.bounds});
            for (const auto& item : detected) {
                if (item.snapshot.processIdentifier != app.processIdentifier) continue;
                if (const auto window =
                        WindowServerStatusItemBridge::matchingWindow(item.snapshot.frame, own))
                    std::erase(own, *window);
            }
            if (own.empty()) continue;
            for (const auto& identifier : unseen->second)
                behind.insert({identifier, app.processIdentifier});
        }
    }
    bool newlyBehind = false;
    for (const auto& key : behind)
        newlyBehind = newlyBehind || !owedShowsBehindSpacer_.contains(key);
    owedShowsBehindSpacer_ = std::move(behind);
    if (!newlyBehind || isAwaitingInitialState() || controlShell().isConfigurationPresented())
        return runningUnseen;
    refreshAccessibilityTrust();
    if (!isAccessibilityTrusted()) {
        reportMovesNeedAccess();
        return runningUnseen;
    }
    apply_->startAfterHiddenChange(false);
    return runningUnseen;
}

void MenuBarManager::settleOwedShowsLaidOutNatively() {
    if (!hasCompletedScan() || OwedWork::items(What::show).empty()) return;
    const auto& items = detectedItems.get();
    std::vector<MenuBarItemSnapshot> snapshots;
    for (const auto& item : items)
        snapshots.push_back(item.snapshot);
    const auto reasons = NotchRescuePolicy::trapReasons(snapshots, menuBarScreenGeometries());
    std::vector<MenuBarItem> outOfReach;
    std::set<std::string> through;
    std::set<std::string> stillOwed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!owesMove(What::show, item)) continue;
        if (item.snapshot.isMovable && !isConfiguredHidden(item) && reasons[i]) {
            // The expanded bar shows more than the collapsed one, and the tray holds what it cannot:
            // only the collapsed bar tells that the item stays out of reach, once the agent has had
            // its moment to lay it out after the request.
            if (isCollapsed.get() && askedAWhileAgo(item)) outOfReach.push_back(item);
            stillOwed.insert(item.snapshot.bundleIdentifier);
        } else {
            // In reach on either bar (the collapsed one shows less), or hidden by the user since.
            through.insert(item.id());
            through.insert(item.snapshot.bundleIdentifier);
        }
    }
    // An application's entry goes once none of its items is still out of reach.
    for (const auto& item : through)
        if (!stillOwed.contains(item)) OwedWork::settle(What::show, item);
    sayLeftOutForRoom(outOfReach);
}

rt::Task<void> MenuBarManager::returnOwedItemsLeftInView() {
    // The native mode arranges every item around the control itself; nothing is dragged here. What
    // the user asked into view stays owed until a scan finds it in reach.
    if (runtimeMode_ != MenuBarRuntimeMode::divider) {
        auto entries = OwedWork::read();
        std::erase_if(entries, [](const OwedWork::Entry& e) {
            return e.what != What::collapse && !(e.what == What::show && e.why == askedIntoView);
        });
        OwedWork::write(entries);
        co_return;
    }
    if (!isAccessibilityTrusted()) co_return;
    // Corvane's own promises only: an edit the user left unapplied in Configure waits for Apply.
    std::vector<MenuBarItemSnapshot> misplaced;
    for (const auto& item : detectedItems.get()) {
        if (!item.snapshot.isMovable) continue;
        const bool hidden = ConfiguredHiddenRules::hides(hiddenRules(), item.snapshot, detectedItems.get());
        if ((item.snapshot.zone == MenuBarZone::visible && hidden && owesMove(What::hide, item)) ||
            (item.snapshot.zone == MenuBarZone::hidden && !hidden && owesMove(What::show, item)))
            misplaced.push_back(item.snapshot);
    }
    if (!misplaced.empty()) co_await placeItems(misplaced);
    if (isPreparingForTermination()) co_return;
    dropSettledOwedHiddenMoves();
    // What the lane beside the control had no room for stays owed, and is said.
    std::vector<MenuBarItem> leftOut;
    for (const auto& item : detectedItems.get())
        if (item.snapshot.isMovable && item.snapshot.zone == MenuBarZone::hidden &&
            owesMove(What::show, item))
            leftOut.push_back(item);
    sayLeftOutForRoom(leftOut);
}

void MenuBarManager::noteOwedHiddenMoves(const std::vector<MenuBarItemAssignment>& assignments) {
    if (runtimeMode_ != MenuBarRuntimeMode::divider) return;
    for (const auto& assignment : assignments) {
        // An item a run is dragging stands, for the last scan, where the drag took it from: once it
        // lands, the run settles the move it made. A side wanted other than where the drag leaves
        // it is owed all the same, or a quit or crash before the next pass plans it loses it.
        const auto underWay = apply_->sideOfMoveUnderWay(assignment.itemIdentifier);
        if (assignment.desiredZone == assignment.physicalZone &&
            (!underWay || *underWay == assignment.desiredZone))
            continue;
        OwedWork::note(assignment.desiredZone == MenuBarZone::hidden ? What::hide : What::show,
                       assignment.itemIdentifier, "change");
    }
}

void MenuBarManager::noteOwedHiddenMoves(const std::vector<MenuBarItem>& items) {
    std::vector<MenuBarItemAssignment> assignments;
    for (const auto& item : items)
        if (item.snapshot.isMovable)
            assignments.push_back({item.id(), MenuBarZone::hidden, item.snapshot.zone});
    noteOwedHiddenMoves(assignments);
}

std::vector<MenuBarItemAssignment> MenuBarManager::movesAwaitingApply() const {
    auto pending = collapsePolicy().pendingMoves();
    std::erase_if(pending, [&](const MenuBarItemAssignment& move) {
        return move.desiredZone == MenuBarZone::hidden &&
               std::any_of(detectedItems->begin(), detectedItems->end(), [&](const MenuBarItem& item) {
                   return item.id() == move.itemIdentifier && owesMove(What::hide, item);
               });
    });
    return pending;
}

bool MenuBarManager::hasEditsAwaitingApply() const {
    if (!movesAwaitingApply().empty()) return true;
    // A show the user made that has not come about: the item still stands on the hidden side.
    return std::any_of(detectedItems->begin(), detectedItems->end(), [&](const MenuBarItem& item) {
        return item.snapshot.isMovable && item.snapshot.zone == MenuBarZone::hidden &&
               !isConfiguredHidden(item) && editAwaitsApply(item.id(), MenuBarZone::visible);
    });
}

void MenuBarManager::noteConfigureEdit(const std::vector<MenuBarItem>& items, bool hidden) {
    for (const auto& item : items)
        if (item.snapshot.isMovable)
            editsAwaitingApply_[item.id()] = hidden ? MenuBarZone::hidden : MenuBarZone::visible;
}

bool MenuBarManager::editAwaitsApply(const std::string& id, MenuBarZone zone) const {
    const auto edit = editsAwaitingApply_.find(id);
    if (edit == editsAwaitingApply_.end() || edit->second != zone) return false;
    // A change that moves the item the same way is Corvane's to carry out.
    const What what = zone == MenuBarZone::hidden ? What::hide : What::show;
    for (const auto& item : detectedItems.get())
        if (item.id() == id) return !owesMove(what, item);
    return true;
}

// Configure open on edits the user has not applied (to either side): the change waits, rather than
// drag items under the user's hands as they edit. The close carries it out (see below), and Apply
// with the user's edits.
bool MenuBarManager::holdsChangeForConfiguration() {
    if (runtimeMode_ != MenuBarRuntimeMode::divider || !controlShell().isConfigurationPresented() ||
        !hasEditsAwaitingApply())
        return false;
    hiddenChangeHeldForConfiguration_ = true;
    return true;
}

// Closed without Apply (Escape, a click outside, the control), Configure leaves the bar to a change
// it held: the items the change owes a move are placed at once, and the run leaves the user's
// unapplied edits to their Apply, on either side. The owed notes keep the change across a quit
// before the run makes it.
void MenuBarManager::placeChangeHeldForConfiguration() {
    if (!hiddenChangeHeldForConfiguration_ || controlShell().isConfigurationPresented()) return;
    hiddenChangeHeldForConfiguration_ = false;
    if (runtimeMode_ != MenuBarRuntimeMode::divider || isPreparingForTermination()) return;
    std::vector<MenuBarItem> owed;
    for (const auto& item : detectedItems.get()) {
        if (!item.snapshot.isMovable) continue;
        const bool hidden = isConfiguredHidden(item);
        if ((item.snapshot.zone == MenuBarZone::visible && hidden && owesMove(What::hide, item)) ||
            (item.snapshot.zone == MenuBarZone::hidden && !hidden && owesMove(What::show, item)))
            owed.push_back(item);
    }
    if (!owed.empty()) relayoutAfterHiddenChange(owed);
}

void MenuBarManager::dropSettledOwedHiddenMoves() {
    // Moves owed to applications that never come back do not pile up: what a complete scan finds
    // is marked seen, and what none has found for long is given up.
    if (hasCompletedScan() && !detectedItems->empty()) {
        std::set<std::string> present;
        for (const auto& item : detectedItems.get()) {
            present.insert(item.id());
            present.insert(item.snapshot.bundleIdentifier);
        }
        OwedWork::seen(present);
    }
    // The native mode's promises are settled by what its collapsed scans find in reach.
    if (runtimeMode_ != MenuBarRuntimeMode::divider) return;
    auto entries = OwedWork::read();
    if (entries.empty()) return;
    // Seen on its side, or no longer owed that way: the move is through, or no longer owed. An item
    // whose application is not running keeps its entry for when it is.
    std::set<std::pair<What, std::string>> stillOwed;
    std::set<std::pair<What, std::string>> through;
    // An item a tray click holds in view stands where the click took it, not where it belongs:
    // its way back (or its crossing to the visible side, for one owed a show) settles what it owes.
    const auto heldByTray = tray_->relocatedItem();
    for (const auto& item : detectedItems.get()) {
        // An item being dragged is read where the drag took it from: its owed moves are judged by
        // a scan after the drag.
        const bool dragged = apply_->sideOfMoveUnderWay(item.id()).has_value() || heldByTray == item.id();
        for (const What what : {What::hide, What::show}) {
            if (!owesMove(what, item)) continue;
            if (dragged) {
                stillOwed.insert({what, item.snapshot.bundleIdentifier});
                continue;
            }
            const bool hidden =
                ConfiguredHiddenRules::hides(hiddenRules(), item.snapshot, detectedItems.get());
            const bool owed = what == What::hide ? item.snapshot.zone == MenuBarZone::visible && hidden
                                                 : item.snapshot.zone == MenuBarZone::hidden && !hidden &&
                                                       item.snapshot.isMovable;
            if (owed)
                stillOwed.insert({what, item.snapshot.bundleIdentifier});
            else
                through.insert({what, item.id()});
        }
    }
    const auto before = entries.size();
    std::erase_if(entries, [&](const OwedWork::Entry& entry) {
        // The bar's collapse and the tray's put-backs are settled where they are kept.
        if (entry.what != What::hide && entry.what != What::show) return false;
        if (through.contains({entry.what, entry.item})) return true;
        // A rule by bundle (owed before any scan) is through once none of its items still owes it.
        return entry.item.find("::") == std::string::npos && !stillOwed.contains({entry.what, entry.item}) &&
               std::any_of(detectedItems->begin(), detectedItems->end(), [&](const MenuBarItem& item) {
                   return item.snapshot.bundleIdentifier == entry.item;
               });
    });
    if (entries.size() != before) OwedWork::write(entries);
}

std::set<MenuBarManager::ProcessItem> MenuBarManager::shownItemsOnHiddenSide() const {
    std::set<ProcessItem> result;
    const auto overflow = collapsePolicy().trayOverflow();
    for (const auto& item : detectedItems.get())
        if (isListed(overflow, item)) result.insert({item.id(), item.snapshot.processIdentifier});
    return result;
}

void MenuBarManager::noteApplyRunning(bool running) {
    if (running) {
        shownItemsHiddenAtApplyStart_ = shownItemsOnHiddenSide();
        return;
    }
    // A run moves every item meant to be shown that it finds on the hidden side, as far as the lane
    // beside the control has room: one left out for room was not tried, and comes into view at a
    // later scan once there is room (a larger screen, an item gone).
    showingTried_.clear();
    const auto left = shownItemsOnHiddenSide();
    std::vector<MenuBarItem> stayed;
    for (const auto& item : detectedItems.get()) {
        const ProcessItem key{item.id(), item.snapshot.processIdentifier};
        if (left.contains(key) && shownItemsHiddenAtApplyStart_.contains(key)) stayed.push_back(item);
    }
    shownItemsHiddenAtApplyStart_.clear();
    std::vector<std::size_t> tried;
    if (const auto button = controlButtonScreenFrame(); validControlGlyphFrame() && button) {
        tried = fittingBesideControl(StatusItemGeometryPolicy::roomMeasure(*button, detectedItems.get()),
                                     stayed, detectedItems.get(), menuBarScreenGeometries());
    } else {
        for (std::size_t i = 0; i < stayed.size(); ++i)
            tried.push_back(i);
    }
    for (std::size_t i : tried)
        showingTried_.insert({stayed[i].id(), stayed[i].snapshot.processIdentifier});
    // The run's outcome for the items owed a move into view: one the room beside the control kept
    // out is said (the scans drop what is through).
    std::vector<MenuBarItem> leftOut;
    for (std::size_t i = 0; i < stayed.size(); ++i)
        if (std::find(tried.begin(), tried.end(), i) == tried.end()) leftOut.push_back(stayed[i]);
    sayLeftOutForRoom(leftOut);
}

void MenuBarManager::noteAskedIntoView(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers)
        OwedWork::note(What::show, identifier, askedIntoView);
}

void MenuBarManager::sayLeftOutForRoom(const std::vector<MenuBarItem>& leftOut) {
    if (isPreparingForTermination()) return;
    // Once per promise: it stays owed, and comes into view at a later scan once there is room.
    std::vector<std::string> names;
    for (const auto& item : leftOut)
        if (OwedWork::markSaid(What::show, item.id()) ||
            OwedWork::markSaid(What::show, item.snapshot.bundleIdentifier))
            names.push_back(item.snapshot.name);
    if (names.empty()) return;
    hidingFeatures().reportUndone({.title = HidingTexts::noRoomToShowTitle(names),
                                   .message = HidingTexts::noRoomToShow(names.size()),
                                   .actionTitle = HidingTexts::configureItemsAction,
                                   .action = rt::weakOwner(*this).bind([this] { showConfiguration(); })});
}

void MenuBarManager::adoptHiddenRules(const std::set<std::string>& adopted) {
    // A rule still waiting in an earlier version's count comes back from the account as it went up
    // (this Mac's earlier version, or one on another Mac, wrote it): it keeps waiting for its item.
    // A rule for a whole application is kept as it came, not narrowed to the items running here
    // now: an item of it that is away (its application quit, or the item taken out for a while)
    // must come back hidden.
    auto rules = adopted;
    for (const auto& rule : earlierPlaceRules_)
        rules.erase(rule);
    if (rules == hiddenItemIdentifiers.get()) return;
    const std::set<std::string> before = hiddenItemIdentifiers.get();
    std::set<std::string> changed;
    std::set_symmetric_difference(rules.begin(), rules.end(), before.begin(), before.end(),
                                  std::inserter(changed, changed.end()));
    hiddenItemIdentifiers = std::move(rules);
    persistHiddenItemIdentifiers();
    // A show still owed to an item the adopted rules hide again (by its own rule, or its
    // application's bare rule back) is owed no more: left standing, it would hold an item the user
    // hides as due to come into view.
    for (const auto& owedShow : OwedWork::items(What::show))
        if (ConfiguredHiddenRules::hidesByName(hiddenItemIdentifiers.get(), owedShow))
            OwedWork::settle(What::show, owedShow);
    const auto& items = detectedItems.get();
    // A rule reaches an item by its place, and a bare rule every item of its application.
    auto reaches = [&](const std::string& rule, const MenuBarItem& item) {
        return rule == item.snapshot.bundleIdentifier ||
               ConfiguredHiddenRules::namesItem({rule}, item.snapshot, items);
    };
    const bool divider = runtimeMode_ == MenuBarRuntimeMode::divider;
    std::vector<MenuBarItem> moved;
    for (const auto& item : items)
        if (ConfiguredHiddenRules::namesItem(changed, item.snapshot, items) ||
            (divider && ConfiguredHiddenRules::hides(before, item.snapshot, items) !=
                            ConfiguredHiddenRules::hides(hiddenItemIdentifiers.get(), item.snapshot, items)))
            moved.push_back(item);
    // A rule whose items no scan has found (before the start's first scan, or while the
    // application is quit) owes its move all the same: the start, or the scan that finds the items,
    // makes it.
    if (divider) {
        const auto& after = hiddenItemIdentifiers.get();
        auto owedMove = [](const std::string& name, bool hidden) {
            return hidden ? MenuBarItemAssignment{name, MenuBarZone::hidden, MenuBarZone::visible}
                          : MenuBarItemAssignment{name, MenuBarZone::visible, MenuBarZone::hidden};
        };
        std::vector<MenuBarItemAssignment> owed;
        std::set<std::string> bundles;
        for (const auto& rule : changed) {
            bundles.insert(MenuBarItemIdentity::owner(rule));
            if (hasCompletedScan() && std::any_of(moved.begin(), moved.end(), [&](const MenuBarItem& item) {
                    return reaches(rule, item);
                }))
                continue;
            // Judged by what the rules hide, not by which of them came or went: an item's rule that
            // goes while its application's bare rule, standing alone again, hides it still moves
            // nothing.
            const bool hiddenBefore = ConfiguredHiddenRules::hidesByName(before, rule);
            const bool hiddenAfter = ConfiguredHiddenRules::hidesByName(after, rule);
            if (hiddenBefore != hiddenAfter) owed.push_back(owedMove(rule, hiddenAfter));
        }
        // A bare rule that starts or stops standing alone moves items no changed rule names: hidden
        // whole, every item of the application goes to the hidden side; narrowed to some of its
        // items, the others come into view. Before a scan names them, the move is owed by the
        // application, and only the items the rules then put on the other side are moved for it.
        for (const auto& bundle : bundles) {
            const bool wholeBefore = ConfiguredHiddenRules::hidesWholeApplication(before, bundle);
            const bool wholeAfter = ConfiguredHiddenRules::hidesWholeApplication(after, bundle);
            if (wholeBefore == wholeAfter ||
                (hasCompletedScan() && std::any_of(moved.begin(), moved.end(), [&](const MenuBarItem& item) {
                     return item.snapshot.bundleIdentifier == bundle;
                 })))
                continue;
            owed.push_back(owedMove(bundle, wholeAfter));
        }
        noteOwedHiddenMoves(owed);
    }
    relayoutAfterHiddenChange(moved);
}

void MenuBarManager::adoptPlacedElsewhere(const std::set<std::string>& identifiers, MenuBarZone zone) {
    // The user's drag already put the item on that side of the set, so the adopted rules change
    // nothing and move nothing: the change, left to wait for an Apply here, would never come about
    // once Configure closes unapplied, though every Mac carries it out.
    // The change is the account's now, no longer the user's edit alone.
    const bool hidden = zone == MenuBarZone::hidden;
    std::vector<MenuBarItem> taken;
    for (const auto& item : detectedItems.get())
        if ((identifiers.contains(item.id()) || identifiers.contains(item.snapshot.bundleIdentifier)) &&
            isConfiguredHidden(item) == hidden && editAwaitsApply(item.id(), zone)) {
            editsAwaitingApply_.erase(item.id());
            taken.push_back(item);
        }
    if (!taken.empty()) relayoutAfterHiddenChange(taken);
}

rt::Publisher<std::set<std::string>> MenuBarManager::hiddenRulesChanges() const {
    return hiddenItemIdentifiers.publisher();
}

void MenuBarManager::replaceHiddenRules(std::set<std::string> rules) {
    hiddenItemIdentifiers = std::move(rules);
}

rt::Task<void> MenuBarManager::owedItemsBehindSpacerWatch() {
    // Only the collapsed bar hides such an item: an expand shows it to the scans, and the collapsed
    // scan after it looks again.
    while (true) {
        const bool slept = co_await rt::sleepFor(rt::seconds(owedBehindSpacerWatchSeconds));
        if (!slept || isPreparingForTermination()) co_return;
        if (runtimeMode_ != MenuBarRuntimeMode::divider || !isCollapsed.get() || !hasCompletedScan())
            co_return;
        if (isApplyingConfiguration.get() || tray_->holdsRelocatedItem()) continue;
        if (!showOwedItemsBehindSpacer()) co_return;
    }
}
