// The extras census: which applications have status items at all, and where, independent of any
// scan. One walk per application, spread over a concurrent loop.
#include "Sources/items/AccessibilityMenuBarScanner.hpp"

#include "Platform/runtime/ParallelFor.hpp"
#include "Sources/items/MenuBarItemScanPolicy.hpp"

#include <memory>
#include <mutex>

namespace AccessibilityMenuBarScanner {

namespace {

// The slots the parallel walks fill, one per application. Every write and the final read go
// through the lock, so the census stays correct however the walks are spread over threads.
class ExtrasPresenceResults {
  public:
    explicit ExtrasPresenceResults(std::size_t count) : slots_(count) {}

    void set(ExtrasMenuBarPresence presence, std::size_t index) {
        std::lock_guard lock(lock_);
        slots_[index] = std::move(presence);
    }

    // The filled slots, in slot order.
    std::vector<ExtrasMenuBarPresence> values() const {
        std::lock_guard lock(lock_);
        std::vector<ExtrasMenuBarPresence> filled;
        for (const auto& slot : slots_)
            if (slot) filled.push_back(*slot);
        return filled;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::optional<ExtrasMenuBarPresence>> slots_;
};

} // namespace

std::vector<ExtrasMenuBarPresence> extrasPresence(const std::vector<RunningApplicationSnapshot>& applications,
                                                  float messagingTimeout) {
    std::vector<RunningApplicationSnapshot> queried;
    for (const auto& application : applications)
        if (!application.bundleIdentifier.starts_with("com.apple.")) queried.push_back(application);
    if (queried.empty()) return {};

    auto results = std::make_shared<ExtrasPresenceResults>(queried.size());
    rt::parallelFor(queried.size(), [&queried, results, messagingTimeout](std::size_t index) {
        const RunningApplicationSnapshot& application = queried[index];
        // Each item's position and size come with the walk's one message to it.
        static constexpr std::string_view attributes[] = {"AXRole", "AXChildren", "AXPosition", "AXSize"};
        auto items = walkMenuBarItems(application.processIdentifier, application.bundleIdentifier,
                                      messagingTimeout, attributes);
        if (items.empty()) return;
        ExtrasMenuBarPresence presence;
        presence.bundleIdentifier = application.bundleIdentifier;
        presence.processIdentifier = application.processIdentifier;
        presence.applicationName = application.localizedName;
        presence.itemCount = static_cast<std::int64_t>(items.size());
        presence.frames.reserve(items.size());
        for (const WalkedItem& item : items) {
            auto frame = item.attributes.positionAndSize();
            if (frame && MenuBarItemScanPolicy::isValidFrame(*frame)) presence.frames.push_back(*frame);
        }
        results->set(std::move(presence), index);
    });
    return results->values();
}

} // namespace AccessibilityMenuBarScanner
