#pragma once

// Included only by the file that makes a subsystem's controller and instantiates its deleter.
#include "Sources/hiding/SubsystemPtr.hpp"

template <class Controller> void SubsystemDeleter<Controller>::operator()(Controller* controller) const {
    delete controller;
}
