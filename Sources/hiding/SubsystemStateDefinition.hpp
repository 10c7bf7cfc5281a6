#pragma once

// Included only by the file that instantiates SubsystemState for its subsystem's state.
#include "Sources/hiding/SubsystemState.hpp"

template <class State> SubsystemState<State>::SubsystemState() : state_(new State()) {}

template <class State> SubsystemState<State>::~SubsystemState() {
    delete state_;
}

template <class Controller> void SubsystemDeleter<Controller>::operator()(Controller* controller) const {
    delete controller;
}
