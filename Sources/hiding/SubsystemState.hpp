#pragma once

// Owns the state one subsystem of the manager keeps, while the manager's header names that state
// only by a forward declaration. The constructor and destructor are defined in
// SubsystemStateDefinition.hpp and instantiated once, in a file of the subsystem that defines the
// state (`template class SubsystemState<MenuBarManager::TrayState>;`), so that no other file needs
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
