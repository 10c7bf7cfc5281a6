// The manager's feature hooks: new-arrival decisions, the energy monitor's candidates and flags, and
// the wiring of the features' publishers (control icon, flags, sync).
#include "Sources/app/MenuBarManager+ControlState.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Sources/app/ToggleShortcut.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Sources/sync/SyncedLayout.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"

namespace {

using LocalizedText::lowercased;

// A reaction runs as a turn of its own after the change has completed, and reads the state then.
template <class T>
std::function<void(const T&)> later(std::weak_ptr<MenuBarManager> weak, void (*react)(MenuBarManager&)) {
    return [weak, react](const T&) {
        auto* loop = rt::MainLoop::current();
        if (!loop) return;
        loop->post([weak, react] {
            if (auto self = weak.lock()) react(*self);
        });
    };
}

// A change to a different value, as a bare signal: the current value at subscribing is not one.
template <class T> rt::Publisher<bool> changes(rt::Publisher<T> values) {
    return values.removeDuplicates().dropFirst().map([](const T&) { return true; });
}

} // namespace

void MenuBarManager::observeFeatures() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    auto refreshIcon = [](MenuBarManager& m) { m.updateControlIcon(); };
    if (newArrivals_)
        featureObservations_.push_back(
            newArrivals_->pending.publisher()
                .map([](const std::vector<NewArrival>& list) { return list.size(); })
                .removeDuplicates()
                .sink(later<std::size_t>(weak, refreshIcon)));
    if (hungryIcons_) {
        featureObservations_.push_back(hungryIcons_->hungryApps.subscribe(
            later<std::vector<HungryApp>>(weak, [](MenuBarManager& m) { m.hungryAppsDidChange(); })));
        featureObservations_.push_back(
            hungryIcons_->indicatorStyle.onChange(later<HungryGlyphIndicatorStyle>(weak, refreshIcon)));
    }

    // Every change of a synced setting asks for a pass; a pin change the synced form does not carry
    // asks for nothing.
    std::vector<rt::Publisher<bool>> synced;
    synced.push_back(changes(hiddenItemIdentifiers.publisher()));
    if (pinnedActions_ && pinnedActions_->store) {
        auto pins = pinnedActions_->store->pins.publisher().map([](const std::vector<PinnedAction>& list) {
            std::vector<SyncedPin> out;
            for (const auto& pin : list)
                out.push_back(SyncedPin::from(pin));
            return out;
        });
        synced.push_back(changes(pins));
        featureObservations_.push_back(pinnedActions_->store->pins.publisher().dropFirst().sink(
            [weak](const std::vector<PinnedAction>&) {
                if (auto self = weak.lock()) self->pinListDidChange();
            }));
    }
    if (newArrivals_) synced.push_back(changes(newArrivals_->autoHideNewArrivals.publisher()));
    if (hungryIcons_) {
        synced.push_back(changes(hungryIcons_->ignoredBundleIdentifiers.publisher()));
        synced.push_back(changes(hungryIcons_->indicatorStyle.publisher()));
    }
    if (toggleShortcut_) synced.push_back(changes(toggleShortcut_->shortcut.publisher()));
    featureObservations_.push_back(
        rt::Publisher<bool>::merge(std::move(synced)).sink(later<bool>(weak, [](MenuBarManager& m) {
            m.syncedStateDidChange();
        })));

    if (hungryIcons_) {
        hungryIcons_->candidates = [weak] {
            auto self = weak.lock();
            return self ? self->hungryCandidates() : std::vector<HungryCandidate>{};
        };
        hungryIcons_->start();
    }
}

void MenuBarManager::hungryAppsDidChange() {
    updateControlIcon();
    if (isTrayVisible.get()) syncNotchTray();
    if (!hungryIcons_) return;
    const auto flagged = hungryIcons_->hungryApps.get();
    std::vector<HungryApp> newlyFlagged;
    std::set<std::string> identifiers;
    for (const auto& app : flagged) {
        if (!announcedHungryIdentifiers_.contains(app.id())) newlyFlagged.push_back(app);
        identifiers.insert(app.id());
    }
    announcedHungryIdentifiers_ = std::move(identifiers);
    if (flagged.empty()) {
        energyNotice_->dismiss();
        closeFeaturePopover(control_->hungryApps);
        if (!newArrivals_ || newArrivals_->pending.get().empty()) closeFeaturePopover(control_->newArrivals);
        return;
    }
    if (hungryIcons_->indicatorStyle.get() != HungryGlyphIndicatorStyle::autoPeekToast) return;
    auto text = HungryIconsPolicy::noticeText(newlyFlagged);
    if (!text) return;
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    // The action quits every flagged application, not only the ones this notice names.
    energyNotice_->show({.style = PinnedNotice::Style::energy,
                         .title = std::move(text->first),
                         .message = std::move(text->second),
                         .actionTitle = "Quit the Hungry Ones",
                         .action =
                             [weak] {
                                 if (auto self = weak.lock(); self && self->hungryIcons_)
                                     self->hungryIcons_->quitHungryOnes();
                             }},
                        statusItemButtonScreenFrame(controlItem_));
}

std::vector<HungryCandidate> MenuBarManager::hungryCandidates() const {
    auto watched = NativeVisibilityPolicy::hiddenBundleIdentifiers(hiddenItemIdentifiers.get());
    for (const auto& entry :
         MenuBarTrayContents::notchEntries(detectedItems.get(), menuBarScreenGeometries()))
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

void MenuBarManager::resolveNewArrival(const std::string& id, NewArrivalDecision decision) {
    if (!newArrivals_) return;
    auto resolved = newArrivals_->resolve(id, decision);
    if (!resolved) return;
    const auto arrivalItems = items(*resolved);
    const bool hidden = decision == NewArrivalDecision::keepHidden;
    if (arrivalItems.empty()) {
        // The application has quit: the rules alone say what the user decided.
        if (runtimeMode_ == MenuBarRuntimeMode::nativeVisibility) {
            hiddenItemIdentifiers = NativeVisibilityPolicy::settingBundle(resolved->bundleIdentifier, hidden,
                                                                          hiddenItemIdentifiers.get());
        } else {
            hiddenItemIdentifiers.modify([&](std::set<std::string>& rules) {
                for (const auto& itemID : resolved->itemIdentifiers)
                    hidden ? (void)rules.insert(itemID) : (void)rules.erase(itemID);
            });
        }
    } else {
        for (const auto& item : arrivalItems)
            assignItem(item, hidden);
        if (!hidden)
            hiddenItemIdentifiers.modify([&](std::set<std::string>& rules) {
                for (const auto& itemID : resolved->itemIdentifiers)
                    rules.erase(itemID);
            });
    }
    persistHiddenItemIdentifiers();
    if (newArrivals_->pending.get().empty() && bannerHungryApps().empty())
        closeFeaturePopover(control_->newArrivals);
    updateControlIcon();
    relayoutAfterHiddenChange(arrivalItems);
}
