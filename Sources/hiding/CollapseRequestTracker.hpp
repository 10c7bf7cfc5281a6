#pragma once

#include <cstdint>
#include <optional>

// Identifiers of collapse requests. A request may collapse only while it is still the pending
// one: an expand or a newer request, arriving while it waits on the layout check and the rescan,
// takes that right away from it. Nothing is locked; the identifier is the only guard.
struct CollapseRequestTracker {
    std::int64_t latestRequest = 0;
    std::optional<std::int64_t> pendingRequest;

    // A new request: the next identifier, which becomes the pending one.
    std::int64_t begin() {
        latestRequest += 1;
        pendingRequest = latestRequest;
        return latestRequest;
    }

    // An expand drops every request in flight.
    void invalidateAll() {
        latestRequest += 1;
        pendingRequest.reset();
    }

    bool mayCollapse(std::int64_t id) const { return pendingRequest == id; }

    // A request's task ends; it clears the pending mark only when the mark is still its own.
    void finish(std::int64_t id) {
        if (pendingRequest == id) pendingRequest.reset();
    }

    bool isPending() const { return pendingRequest.has_value(); }

    friend bool operator==(const CollapseRequestTracker&, const CollapseRequestTracker&) = default;
};
