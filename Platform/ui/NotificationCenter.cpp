/*
 * Delivers a notification to the observers whose name and sender match. The entries live in a
 * shared State that the centre owns, that post holds on to for the length of a delivery, and that
 * the returned observations refer to only weakly.
 */
#include "Platform/ui/NotificationCenter.hpp"

#include <algorithm>

namespace ui {

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

ns::Observation NotificationCenter::addObserver(std::string name, const void* object,
                                                std::function<void(const Notification&)> block) {
    const std::uint64_t id = state_->nextID++;
    state_->entries.push_back({id, std::move(name), object,
                               std::make_shared<std::function<void(const Notification&)>>(std::move(block))});
    std::weak_ptr<State> weak = state_;
    // The weak pointer lets an observation outlive the centre: removal then finds no state and
    // does nothing.
    return ns::Observation([weak, id] {
        if (auto state = weak.lock())
            state->entries.erase(std::remove_if(state->entries.begin(), state->entries.end(),
                                                [id](const Entry& e) { return e.id == id; }),
                                 state->entries.end());
    });
}

void NotificationCenter::post(const Notification& notification) {
    // Keeps the entries alive even if an observer destroys the centre.
    auto state = state_;
    // Observers registered during the post do not see it; removed ones stop at once.
    std::vector<std::uint64_t> ids;
    for (const auto& e : state->entries)
        ids.push_back(e.id);
    for (std::uint64_t id : ids) {
        auto it = std::find_if(state->entries.begin(), state->entries.end(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == state->entries.end()) continue;
        if (!it->name.empty() && it->name != notification.name) continue;
        if (it->object && it->object != notification.object) continue;
        // This copy keeps the function alive while it runs, even if it removes its own entry. The
        // iterator may be invalid after the call.
        auto block = it->block;
        (*block)(notification);
    }
}

std::size_t NotificationCenter::observerCount() const {
    return state_->entries.size();
}

} // namespace ui
