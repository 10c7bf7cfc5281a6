// After every scan pass: hide the items of applications that are new, record them as waiting for
// the user's decision, and keep later items of such an application hidden while it waits.
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/items/LocalizedText.hpp"

#include "Sources/features/NewArrivals.hpp"
#include "Sources/native/NativeVisibilityPolicy.hpp"

#include <algorithm>
#include <cctype>

namespace {
using LocalizedText::lowercased;
} // namespace

std::vector<MenuBarItem> MenuBarManager::items(const NewArrival& arrival) const {
    return movableItems(arrival.id);
}

std::vector<MenuBarItem> MenuBarManager::movableItems(const std::string& lowercasedBundleIdentifier) const {
    std::vector<MenuBarItem> result;
    for (const auto& item : detectedItems.get())
        if (item.snapshot.isMovable &&
            lowercased(item.snapshot.bundleIdentifier) == lowercasedBundleIdentifier)
            result.push_back(item);
    return result;
}

void MenuBarManager::processNewArrivals() {
    if (!newArrivals_ || !hasCompletedScan() || detectedItems->empty() || isApplyingConfiguration.get())
        return;

    std::vector<MenuBarItemSnapshot> snapshots;
    snapshots.reserve(detectedItems->size());
    for (const auto& item : detectedItems.get())
        snapshots.push_back(item.snapshot);
    auto arrivals =
        newArrivals_->process(snapshots, ownBundleIdentifier(),
                              NativeVisibilityPolicy::hiddenBundleIdentifiers(hiddenItemIdentifiers.get()));
    bool changed = false;
    for (auto& arrival : arrivals) {
        const auto arrivalItems = items(arrival);
        auto rules = hiddenItemIdentifiers.get();
        for (const auto& item : arrivalItems) {
            const auto& s = item.snapshot;
            if (runtimeMode_ == MenuBarRuntimeMode::divider) {
                rules.insert(s.id);
            } else if (s.bundleIdentifier == NativeVisibilityPolicy::systemOwnerBundleIdentifier &&
                       s.accessibilityIdentifier) {
                rules = NativeVisibilityPolicy::settingSystemItem(lowercased(*s.accessibilityIdentifier),
                                                                  true, rules);
            } else {
                rules = NativeVisibilityPolicy::settingBundle(s.bundleIdentifier, true, rules);
            }
        }
        if (!arrivalItems.empty()) hiddenItemIdentifiers = std::move(rules);
        arrival.wasAutoHidden = !arrivalItems.empty();
        const auto& pending = newArrivals_->pending.get();
        const bool known = std::any_of(pending.begin(), pending.end(),
                                       [&](const NewArrival& p) { return p.id == arrival.id; });
        if (!known) {
            newArrivals_->pending.modify([&](auto& list) { list.push_back(arrival); });
            newArrivals_->savePending();
        }
        changed = changed || arrival.wasAutoHidden;
    }

    if (runtimeMode_ == MenuBarRuntimeMode::divider) {
        for (const auto& arrival : newArrivals_->pending.get()) {
            if (!arrival.wasAutoHidden) continue;
            const auto& rules = hiddenItemIdentifiers.get();
            // Once the user made every recorded item visible again, the application's new items are
            // left alone too.
            const bool stillHidden =
                std::any_of(arrival.itemIdentifiers.begin(), arrival.itemIdentifiers.end(),
                            [&](const std::string& id) { return rules.contains(id); });
            if (!stillHidden) continue;
            for (const auto& item : items(arrival)) {
                if (hiddenItemIdentifiers->contains(item.id())) continue;
                hiddenItemIdentifiers.modify([&](auto& set) { set.insert(item.id()); });
                changed = true;
            }
        }
    }

    if (changed) {
        persistHiddenItemIdentifiers();
        reapplyHidingAfterLayoutChange();
    }
    if (!arrivals.empty()) updateControlIcon();
}
