/*
 * Tells whether the calling thread is doing blocking work, and aborts the process when a
 * main-actor violation is reported.
 */
#include "Platform/runtime/MainActor.hpp"

#include "Platform/runtime/Lockstep.hpp"

#include <cstdio>
#include <cstdlib>

namespace rt {

namespace {

// A count, not a flag, so a nested scope's end leaves the thread marked.
thread_local int offMainActorDepth = 0;

} // namespace

bool isOffMainActor() {
    return offMainActorDepth > 0 || detail::Piece::current() != nullptr;
}

OffMainActorScope::OffMainActorScope() {
    ++offMainActorDepth;
}

OffMainActorScope::~OffMainActorScope() {
    --offMainActorDepth;
}

void mainActorViolation(const char* what) {
    std::fprintf(stderr, "%s touched off the main actor (%s)\n", what,
                 isOffMainActor() ? "from blocking work" : "from a thread other than the one that owns it");
    std::abort();
}

} // namespace rt
