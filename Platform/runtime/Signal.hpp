#pragma once

#include "Platform/runtime/Subscription.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace rt {

// A plain event stream: connect callbacks, emit to all of them in connection order. Main actor
// only (no locking). A callback connected during an emission is not called by that emission; one
// ended during an emission is not called after it has ended.
template <class... Args> class Signal {
  public:
    using Callback = std::function<void(const Args&...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription connect(Callback callback) {
        auto slot = std::make_shared<Slot>(Slot{std::move(callback), true});
        core_->slots.push_back(slot);
        return Subscription([core = std::weak_ptr<Core>(core_), weakSlot = std::weak_ptr<Slot>(slot)] {
            auto slot = weakSlot.lock();
            if (!slot) return;
            slot->active = false;
            if (auto c = core.lock()) std::erase(c->slots, slot);
        });
    }

    void emit(const Args&... args) const {
        // The slots are held for the emission, so a callback may end any subscription, even its own.
        auto snapshot = core_->slots;
        for (const auto& slot : snapshot) {
            if (slot->active) slot->callback(args...);
        }
    }

    std::size_t subscriberCount() const { return core_->slots.size(); }

  private:
    struct Slot {
        Callback callback;
        bool active;
    };
    struct Core {
        std::vector<std::shared_ptr<Slot>> slots;
    };
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

} // namespace rt
