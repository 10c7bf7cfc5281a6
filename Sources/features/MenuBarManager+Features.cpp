// The manager's feature hooks: new-arrival decisions and the wiring of the features' publishers.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Platform/api/Workspace.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"

void MenuBarManager::observeFeatures() {
    std::weak_ptr<MenuBarManager> weak = weak_from_this();
    if (newArrivals_) {
        featureObservations_.push_back(newArrivals_->pending.onChange([weak](const auto&) {
            if (auto self = weak.lock()) self->updateControlIcon();
        }));
    }
    if (hungryIcons_) {
        featureObservations_.push_back(hungryIcons_->hungryApps.onChange([weak](const auto&) {
            if (auto self = weak.lock()) self->updateControlIcon();
        }));
        hungryIcons_->candidates = [weak] {
            auto self = weak.lock();
            return self ? self->hungryCandidates() : std::vector<HungryCandidate>{};
        };
        hungryIcons_->start();
    }
}

std::vector<HungryCandidate> MenuBarManager::hungryCandidates() const {
    using LocalizedText::lowercased;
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

void MenuBarManager::showNewArrivals() {}

void MenuBarManager::stopNotificationPopoverMonitorsIfIdle() {}

void MenuBarManager::resolveNewArrival(const std::string& id, NewArrivalDecision decision) {
    if (!newArrivals_) return;
    auto resolved = newArrivals_->resolve(id, decision);
    if (!resolved) return;
    const auto arrivalItems = items(*resolved);
    for (const auto& item : arrivalItems)
        assignItem(item, decision == NewArrivalDecision::keepHidden);
    persistHiddenItemIdentifiers();
    stopNotificationPopoverMonitorsIfIdle();
    updateControlIcon();
    relayoutAfterHiddenChange(arrivalItems);
}
