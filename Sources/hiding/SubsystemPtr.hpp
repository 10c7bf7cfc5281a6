#pragma once

#include <memory>

// Owns a controller of a subsystem while the manager's header names it only by a forward
// declaration: the deleter is defined in SubsystemPtrDefinition.hpp and instantiated once, in the
// file of the subsystem that makes the controller (`template struct SubsystemDeleter<X>;`).
template <class Controller> struct SubsystemDeleter { void operator()(Controller* controller) const; };
template <class Controller> using SubsystemPtr = std::unique_ptr<Controller, SubsystemDeleter<Controller>>;
