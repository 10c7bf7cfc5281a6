#pragma once

#include <memory>

// Owns the state one subsystem of the manager keeps, while the manager's header names that state
// only by a forward declaration. The constructor and destructor are defined in
// SubsystemStateDefinition.hpp and instantiated once, in a file of the subsystem that defines the
// state (`template class SubsystemState<MenuBarManager::ScanState>;`), so that no other file needs
// to see the state's members.
template <class State> class SubsystemState {
  public:
    SubsystemState();
    ~SubsystemState();
    SubsystemState(const SubsystemState&) = delete;
    SubsystemState& operator=(const SubsystemState&) = delete;

    State* operator->() const { return state_; }
    State& operator*() const { return *state_; }

  private:
    State* state_;
};

// Owns a controller of a subsystem while the manager's header names it only by a forward
// declaration: the deleter is defined in SubsystemStateDefinition.hpp and instantiated once, in the
// file of the subsystem that makes the controller (`template struct SubsystemDeleter<X>;`).
template <class Controller> struct SubsystemDeleter { void operator()(Controller* controller) const; };
template <class Controller> using SubsystemPtr = std::unique_ptr<Controller, SubsystemDeleter<Controller>>;
