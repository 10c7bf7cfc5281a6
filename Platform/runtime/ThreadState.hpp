#pragma once

#include <any>
#include <functional>
#include <utility>
#include <vector>

namespace rt {

// The per-thread state that code running for a loop relies on: the current loop, the current task,
// and whatever the layers above keep per thread (the simulated Mac in scope, the current
// application, ...). Blocking work runs on threads of its own; it takes a snapshot of this state
// from the thread that starts it and installs it where it runs, so it sees what it would have seen
// on the loop's thread.
//
// Each layer registers its thread_local variables once, at static initialisation:
//
//   thread_local Mac* currentMac = nullptr;
//   Mac*& currentMacSlot() { return currentMac; }
//   [[maybe_unused]] const bool currentMacCarried = rt::carryThreadLocal(&currentMacSlot);
class ThreadState {
  public:
    // Reads this thread's value of one variable.
    using Capture = std::function<std::any()>;
    // Sets this thread's value of one variable and answers the value it replaced.
    using Exchange = std::function<std::any(std::any)>;

    // Registers one per-thread variable to carry. Answers true (so it can initialise a constant).
    static bool carry(Capture capture, Exchange exchange);

    // Every registered variable as this thread has it now.
    static ThreadState capture();

    // Installs a snapshot on this thread for the length of a scope.
    class Scope {
      public:
        explicit Scope(const ThreadState& state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::vector<std::any> previous_;
    };

  private:
    std::vector<std::any> values_;
};

// Carries a thread_local variable, given a function that answers this thread's variable.
template <class T> bool carryThreadLocal(T& (*slot)()) {
    return ThreadState::carry([slot] { return std::any(slot()); },
                              [slot](std::any value) {
                                  return std::any(std::exchange(slot(), std::any_cast<T>(std::move(value))));
                              });
}

} // namespace rt
