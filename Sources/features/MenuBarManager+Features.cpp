// The manager's feature hooks: new-arrival decisions and the wiring of the features' publishers.
#include "Sources/hiding/MenuBarManager.hpp"

#include "Sources/features/NewArrivals.hpp"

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
    }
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
