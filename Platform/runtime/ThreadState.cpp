/*
 * Carries registered per-thread values from one thread to another. A process-wide registry holds a
 * capture and an exchange function for each variable; a snapshot matches its values to them by
 * position alone, so entries are only ever appended.
 */
#include "Platform/runtime/ThreadState.hpp"

#include <mutex>

namespace rt {

namespace {

struct Carried {
    ThreadState::Capture capture;
    ThreadState::Exchange exchange;
};

struct Registry {
    std::mutex mutex;
    std::vector<Carried> carried;
};

Registry& registry() {
    // Built on first use, so carry() works from any static initialiser.
    static Registry instance;
    return instance;
}

std::vector<Carried> registered() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A copy, so the callbacks run without the registry lock.
    return r.carried;
}

} // namespace

bool ThreadState::carry(Capture capture, Exchange exchange) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.carried.push_back({std::move(capture), std::move(exchange)});
    return true;
}

ThreadState ThreadState::capture() {
    ThreadState state;
    for (const auto& carried : registered())
        state.values_.push_back(carried.capture());
    return state;
}

ThreadState::Scope::Scope(const ThreadState& state) {
    const auto carried = registered();
    // Registration happens at static initialisation, so a snapshot and the registry agree.
    const std::size_t count = std::min(carried.size(), state.values_.size());
    previous_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        previous_.push_back(carried[i].exchange(state.values_[i]));
}

ThreadState::Scope::~Scope() {
    const auto carried = registered();
    // Undone last to first: with three values, i runs 2, 1, 0.
    for (std::size_t i = previous_.size(); i-- > 0;)
        carried[i].exchange(std::move(previous_[i]));
}

} // namespace rt
