#pragma once

#include <atomic>
#include <thread>

namespace rt {

// The main actor is the thread that runs a loop's work. Blocking work is never the main actor,
// not even a piece that holds its loop's baton in lockstep: on a Mac it runs on a thread of its
// own, so state of the main actor it touches is a race there, however orderly it is here.

// True while the code running on this thread is blocking work: a piece in lockstep with a loop,
// work of the threaded execution, or a call of a threaded parallelFor.
bool isOffMainActor();

// Marks the calling thread as running blocking work for a scope (the runtime's threads use it).
class OffMainActorScope {
  public:
    OffMainActorScope();
    ~OffMainActorScope();
    OffMainActorScope(const OffMainActorScope&) = delete;
    OffMainActorScope& operator=(const OffMainActorScope&) = delete;
};

// Reports that main-actor state was touched elsewhere (on stderr), then aborts.
[[noreturn]] void mainActorViolation(const char* what);

// A member that checks, in builds with CORVANE_ACTOR_CHECKS (the asan preset), that its object is
// touched only on the main actor: never from blocking work, and only on the thread that first
// touched it. Without the definition it is empty and its checks compile to nothing:
//
//   [[no_unique_address]] rt::MainActorChecker actor_;
//   void set(T value) { actor_.check("rt::Published"); ... }
#if defined(CORVANE_ACTOR_CHECKS)
class MainActorChecker {
  public:
    MainActorChecker() noexcept = default;
    // A copy belongs to the thread that touches it first, like a new object.
    MainActorChecker(const MainActorChecker&) noexcept {}
    MainActorChecker& operator=(const MainActorChecker&) noexcept { return *this; }

    void check(const char* what) const {
        if (isOffMainActor()) mainActorViolation(what);
        const auto me = std::this_thread::get_id();
        std::thread::id expected{};
        if (!owner_.compare_exchange_strong(expected, me) && expected != me) mainActorViolation(what);
    }

  private:
    mutable std::atomic<std::thread::id> owner_{};
};
#else
class MainActorChecker {
  public:
    void check(const char*) const noexcept {}
};
#endif

} // namespace rt
