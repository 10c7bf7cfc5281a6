// The features' wiring: the reactions to their publishers, the energy monitor's candidates, the
// energy notice and a decision on a new arrival.
#include "Sources/features/MenuBarFeaturesController.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Popover.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/hiding/ConfiguredHiddenRules.hpp"
#include "Sources/hiding/LayoutSync.hpp"
#include "Sources/items/HiddenSetRules.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace {

using LocalizedText::lowercased;

// A change to a different value, as a bare signal: the current value at subscribing is not one.
template <class T> rt::Publisher<bool> changes(rt::Publisher<T> values) {
    return values.removeDuplicates().dropFirst().map([](const T&) { return true; });
}

} // namespace

MenuBarFeaturesController::MenuBarFeaturesController(HidingCore& core, std::string ownBundleIdentifier,
                                                     Collaborators collaborators, Hooks hooks)
    : core_(core), ownBundleIdentifier_(std::move(ownBundleIdentifier)), c_(std::move(collaborators)),
      hooks_(std::move(hooks)), energyNotice_(std::make_unique<PinnedNoticePresenter>()),
      undoneNotice_(std::make_unique<PinnedNoticePresenter>()) {
    energyNotice_->followAnchor([&core] { return core.controlButtonScreenFrame(); });
    undoneNotice_->followAnchor([&core] { return core.controlButtonScreenFrame(); });
}

MenuBarFeaturesController::~MenuBarFeaturesController() {
    // Nothing that is seen from here on starts a reaction: the scope is about to go.
    featureObservations_.clear();
    notificationPopoverMonitors_.clear();
}

void MenuBarFeaturesController::later(void (MenuBarFeaturesController::*react)()) {
    if (auto* loop = rt::MainLoop::current()) tasks_.spawn(*loop, reaction(react));
}

rt::Task<void> MenuBarFeaturesController::reaction(void (MenuBarFeaturesController::*react)()) {
    (this->*react)();
    co_return;
}

void MenuBarFeaturesController::observeFeatures() {
    // A reaction runs as a turn of its own after the change has completed, and reads the state then.
    auto refreshIcon = [this](const auto&) { later(&MenuBarFeaturesController::refreshControlIcon); };
    if (c_.newArrivals)
        featureObservations_.push_back(
            c_.newArrivals->pending.publisher()
                .map([](const std::vector<NewArrival>& list) { return list.size(); })
                .removeDuplicates()
                .sink(refreshIcon));
    if (c_.hungryIcons) {
        featureObservations_.push_back(
            c_.hungryIcons->hungryApps.subscribe([this](const std::vector<HungryApp>&) {
                later(&MenuBarFeaturesController::hungryAppsDidChange);
            }));
        featureObservations_.push_back(c_.hungryIcons->indicatorStyle.onChange(refreshIcon));
    }

    // Every change of a synced setting asks for a pass; a pin change the synced form does not carry
    // asks for nothing.
    std::vector<rt::Publisher<bool>> synced;
    synced.push_back(changes(core_.hiddenRulesChanges()));
    if (c_.pinnedActions && c_.pinnedActions->store) {
        auto pins = c_.pinnedActions->store->pins.publisher().map([](const std::vector<PinnedAction>& list) {
            std::vector<PinnedAction> out;
            for (const auto& pin : list)
                out.push_back(pin.sharedFields());
            return out;
        });
        synced.push_back(changes(pins));
        featureObservations_.push_back(c_.pinnedActions->store->pins.publisher().dropFirst().sink(
            [this](const std::vector<PinnedAction>&) { hooks_.pinListDidChange(); }));
    }
    if (c_.newArrivals) synced.push_back(changes(c_.newArrivals->autoHideNewArrivals.publisher()));
    if (c_.hungryIcons) {
        synced.push_back(changes(c_.hungryIcons->ignoredBundleIdentifiers.publisher()));
        synced.push_back(changes(c_.hungryIcons->indicatorStyle.publisher()));
    }
    if (c_.toggleShortcut) synced.push_back(changes(c_.toggleShortcut->shortcut.publisher()));
    featureObservations_.push_back(rt::Publisher<bool>::merge(std::move(synced)).sink([this](const bool&) {
        hooks_.syncedStateIsChanging();
        later(&MenuBarFeaturesController::syncedStateDidChange);
    }));

    if (c_.hungryIcons) {
        // The monitor outlives the controller: its candidates hold it weakly.
        c_.hungryIcons->candidates = rt::weakOwner(*this).bind(&MenuBarFeaturesController::hungryCandidates);
        c_.hungryIcons->refusedToQuit =
            rt::weakOwner(*this).bind([this](const std::vector<HungryApp>& refused) {
                auto [title, message] = HungryIconsPolicy::refusedToQuitText(refused);
                refusedToQuit_.clear();
                for (const auto& app : refused)
                    refusedToQuit_.insert(app.id());
                refusedToQuitCard_ = undoneNotice_->show({.style = PinnedNotice::Style::failure,
                                                          .title = std::move(title),
                                                          .message = std::move(message)},
                                                         core_.controlButtonScreenFrame());
            });
        c_.hungryIcons->start();
    }
}

void MenuBarFeaturesController::refreshControlIcon() {
    core_.updateControlIcon();
}

void MenuBarFeaturesController::syncedStateDidChange() {
    hooks_.syncedStateDidChange();
}

void MenuBarFeaturesController::hungryAppsDidChange() {
    core_.updateControlIcon();
    if (hooks_.isTrayVisible()) hooks_.refreshTray();
    if (!c_.hungryIcons) return;
    const auto flagged = c_.hungryIcons->hungryApps.get();
    std::vector<HungryApp> newlyFlagged;
    std::set<std::string> identifiers;
    for (const auto& app : flagged) {
        if (!announcedHungryIdentifiers_.contains(app.id())) newlyFlagged.push_back(app);
        identifiers.insert(app.id());
    }
    // Once every application the card says did not quit has quit after all (or lost its flag), the
    // card no longer holds.
    if (std::ranges::none_of(refusedToQuit_,
                             [&](const std::string& id) { return identifiers.contains(id); })) {
        undoneNotice_->dismissIfShowing(refusedToQuitCard_);
        refusedToQuit_.clear();
        refusedToQuitCard_ = 0;
    }
    announcedHungryIdentifiers_ = std::move(identifiers);
    if (flagged.empty()) {
        energyNotice_->dismiss();
        closePopover(hungryAppsPopover_);
        if (!c_.newArrivals || c_.newArrivals->pending.get().empty()) closePopover(newArrivalsPopover_);
        return;
    }
    if (c_.hungryIcons->indicatorStyle.get() != HungryGlyphIndicatorStyle::autoPeekToast) return;
    auto text = HungryIconsPolicy::noticeText(newlyFlagged);
    if (!text) return;
    // The action quits every flagged application, not only the ones this notice names.
    energyNotice_->show(
        {.style = PinnedNotice::Style::energy,
         .title = std::move(text->first),
         .message = std::move(text->second),
         .actionTitle = "Quit the Hungry Ones",
         .action = rt::weakOwner(*this).bind(&MenuBarFeaturesController::quitHungryOnesFromMenu)},
        core_.controlButtonScreenFrame());
}

std::vector<HungryCandidate> MenuBarFeaturesController::hungryCandidates() const {
    auto watched = HiddenSetRules::hiddenBundleIdentifiers(core_.hiddenRules());
    for (const auto& entry :
         MenuBarTrayContents::notchEntries(core_.scannedItems(), core_.menuBarScreenGeometries()))
        watched.insert(lowercased(entry.itemSnapshot.bundleIdentifier));
    std::vector<HungryCandidate> candidates;
    const std::int32_t ownPid = ns::currentProcessIdentifier();
    for (const auto& app : ns::runningApplications()) {
        if (!app.bundleIdentifier || app.processIdentifier == ownPid) continue;
        const std::string id = lowercased(*app.bundleIdentifier);
        if (id.starts_with("com.apple.") || !watched.contains(id)) continue;
        candidates.push_back({*app.bundleIdentifier, app.localizedName.value_or(*app.bundleIdentifier),
                              app.processIdentifier});
    }
    return candidates;
}

std::vector<HungryApp> MenuBarFeaturesController::bannerHungryApps() const {
    return c_.hungryIcons ? c_.hungryIcons->hungryApps.get() : std::vector<HungryApp>{};
}

bool MenuBarFeaturesController::hidesNewArrivals() const {
    return c_.newArrivals && c_.newArrivals->autoHideNewArrivals.get();
}

bool MenuBarFeaturesController::keptVisibleOnArrival(const std::string& bundleIdentifier) const {
    return c_.newArrivals &&
           c_.newArrivals->decisionFor(lowercased(bundleIdentifier)) == NewArrivalDecision::keepVisible;
}

void MenuBarFeaturesController::hiddenRulesStored() {
    if (c_.hungryIcons) c_.hungryIcons->reconcileCandidates();
}

void MenuBarFeaturesController::reportUndone(UndoneNotice notice) {
    undoneNotice_->show({.style = PinnedNotice::Style::failure,
                         .title = std::move(notice.title),
                         .message = std::move(notice.message),
                         .actionTitle = std::move(notice.actionTitle),
                         .action = std::move(notice.action)},
                        core_.controlButtonScreenFrame());
}

void MenuBarFeaturesController::prepareForTermination() {
    if (c_.hungryIcons) c_.hungryIcons->samplingTask.cancel();
    energyNotice_->dismiss();
    undoneNotice_->dismiss();
}

void MenuBarFeaturesController::processNewArrivals() {
    if (!c_.newArrivals || !core_.hasCompletedScan() || core_.scannedItems().empty() ||
        core_.isApplyRunning())
        return;

    std::vector<MenuBarItemSnapshot> snapshots;
    snapshots.reserve(core_.scannedItems().size());
    for (const auto& item : core_.scannedItems())
        snapshots.push_back(item.snapshot);
    auto arrivals = c_.newArrivals->process(snapshots, ownBundleIdentifier_,
                                            HiddenSetRules::hiddenBundleIdentifiers(core_.hiddenRules()));
    const std::set<std::string> rulesBefore = core_.hiddenRules();
    bool changed = false;
    for (auto& arrival : arrivals) {
        const auto arrivalItems = core_.movableItems(arrival.id);
        auto rules = core_.hiddenRules();
        for (const auto& item : arrivalItems) {
            const auto& s = item.snapshot;
            if (core_.runtimeMode() == MenuBarRuntimeMode::divider) {
                rules.insert(ConfiguredHiddenRules::placeKey(s, core_.scannedItems()));
            } else if (s.bundleIdentifier == HiddenSetRules::systemOwnerBundleIdentifier &&
                       s.accessibilityIdentifier) {
                rules =
                    HiddenSetRules::settingSystemItem(lowercased(*s.accessibilityIdentifier), true, rules);
            } else {
                rules = HiddenSetRules::settingBundle(s.bundleIdentifier, true, rules);
            }
        }
        if (!arrivalItems.empty()) {
            core_.replaceHiddenRules(std::move(rules));
            // Hidden by Corvane's own judgement: the move to the hidden side is owed until a scan
            // sees it made, across a quit too.
            core_.noteOwedHiddenMoves(arrivalItems);
        }
        arrival.wasAutoHidden = !arrivalItems.empty();
        const auto& pending = c_.newArrivals->pending.get();
        const bool known = std::any_of(pending.begin(), pending.end(),
                                       [&](const NewArrival& p) { return p.id == arrival.id; });
        if (!known) {
            c_.newArrivals->pending.modify([&](auto& list) { list.push_back(arrival); });
            c_.newArrivals->savePending();
        }
        changed = changed || arrival.wasAutoHidden;
    }

    if (core_.runtimeMode() == MenuBarRuntimeMode::divider) {
        for (const auto& arrival : c_.newArrivals->pending.get()) {
            if (!arrival.wasAutoHidden) continue;
            const auto& rules = core_.hiddenRules();
            const auto& scanned = core_.scannedItems();
            const auto appItems = core_.movableItems(arrival.id);
            // Once the user made every recorded item visible again, the application's new items are
            // left alone too. A recorded item is kept by the rule of its place.
            const auto recorded = [&](const std::string& id) {
                return std::find(arrival.itemIdentifiers.begin(), arrival.itemIdentifiers.end(), id) !=
                       arrival.itemIdentifiers.end();
            };
            const bool stillHidden =
                std::any_of(arrival.itemIdentifiers.begin(), arrival.itemIdentifiers.end(),
                            [&](const std::string& id) { return rules.contains(id); }) ||
                std::any_of(appItems.begin(), appItems.end(), [&](const MenuBarItem& item) {
                    return recorded(item.id()) &&
                           rules.contains(ConfiguredHiddenRules::placeKey(item.snapshot, scanned));
                });
            if (!stillHidden) continue;
            for (const auto& item : appItems) {
                // A further copy's item follows the first copy's; its number lasts only while the
                // copies run as they do, and a rule of it would outlive the copy.
                const std::string key = ConfiguredHiddenRules::placeKey(item.snapshot, scanned);
                if (ConfiguredHiddenRules::isFurtherCopysItem(item.snapshot) ||
                    core_.hiddenRules().contains(key))
                    continue;
                auto widened = core_.hiddenRules();
                widened.insert(key);
                core_.replaceHiddenRules(std::move(widened));
                changed = true;
            }
        }
    }

    if (changed) {
        core_.persistHiddenItemIdentifiers();
        // Hidden by themselves, not by the user: sync sends them as no choice, which gives way to
        // any, such as another Mac's user showing the application before its items reached here.
        std::set<std::string> added;
        std::ranges::set_difference(core_.hiddenRules(), rulesBefore, std::inserter(added, added.end()));
        core_.layoutSync().hiddenRulesWereDecided(added, false);
        core_.reapplyHidingAfterLayoutChange();
    }
    if (!arrivals.empty()) core_.updateControlIcon();
}

void MenuBarFeaturesController::resolveNewArrival(const std::string& id, NewArrivalDecision decision) {
    if (!c_.newArrivals) return;
    auto resolved = c_.newArrivals->resolve(id, decision);
    if (!resolved) return;
    const auto arrivalItems = core_.movableItems(resolved->id);
    const bool hidden = decision == NewArrivalDecision::keepHidden;
    if (arrivalItems.empty()) {
        // The application has quit: the rules alone say what the user decided.
        if (core_.runtimeMode() == MenuBarRuntimeMode::nativeVisibility) {
            core_.replaceHiddenRules(
                HiddenSetRules::settingBundle(resolved->bundleIdentifier, hidden, core_.hiddenRules()));
        } else {
            auto rules = core_.hiddenRules();
            for (const auto& itemID : resolved->itemIdentifiers)
                hidden ? (void)rules.insert(itemID) : (void)rules.erase(itemID);
            core_.replaceHiddenRules(std::move(rules));
        }
    } else {
        for (const auto& item : arrivalItems)
            core_.assignItem(item, hidden);
        if (!hidden) {
            auto rules = core_.hiddenRules();
            for (const auto& itemID : resolved->itemIdentifiers)
                rules.erase(itemID);
            core_.replaceHiddenRules(std::move(rules));
        }
    }
    // Brought into view (by dragging, or by the native mode's layout) as far as there is room beside
    // the control: one left out is said, also when its application quit first and it comes back later.
    if (!hidden) {
        std::vector<std::string> asked = resolved->itemIdentifiers;
        for (const auto& item : arrivalItems)
            asked.push_back(item.id());
        core_.noteAskedIntoView(asked);
    }
    core_.persistHiddenItemIdentifiers();
    if (hidden) {
        // Kept hidden by the user's decision: the rules that hide the application's items are a choice.
        std::set<std::string> decided;
        for (const auto& rule : core_.hiddenRules())
            if (rule == resolved->id || rule == resolved->bundleIdentifier ||
                rule.starts_with(resolved->id + "::") ||
                rule.starts_with(resolved->bundleIdentifier + "::") ||
                std::ranges::find(resolved->itemIdentifiers, rule) != resolved->itemIdentifiers.end())
                decided.insert(rule);
        core_.layoutSync().hiddenRulesWereDecided(decided, true);
    }
    if (c_.newArrivals->pending.get().empty() && bannerHungryApps().empty())
        closePopover(newArrivalsPopover_);
    core_.updateControlIcon();
    core_.relayoutAfterHiddenChange(arrivalItems);
}
