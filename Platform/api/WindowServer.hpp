#pragma once

#include "Platform/api/Geometry.hpp"

#include <cstdint>
#include <string_view>

// The window server's private entry points. They are not a published interface: Corvane looks each
// one up by name for every use and copes with its absence (the caller's fallbacks take over).
//
//   auto* count = cgs::lookup<cgs::GetWindowCountFn>("CGSGetWindowCount");
//   if (!count) return unavailable;
//
// Names known here: "CGSMainConnectionID", "CGSGetWindowCount", "CGSGetProcessMenuBarWindowList",
// "CGSGetScreenRectForWindow".

namespace cgs {

using ConnectionID = std::int32_t;
using Error = std::int32_t; // 0 is success
using WindowID = std::uint32_t;

// () -> this process's connection to the window server.
using MainConnectionIDFn = ConnectionID();
// (connection, target connection (0: all), out count) -> error.
using GetWindowCountFn = Error(ConnectionID, ConnectionID, std::int32_t* outCount);
// (connection, target connection (0: every process), capacity, out window numbers, out count) -> error.
// The list holds the menu bar windows (status items' windows) of the processes, up to `capacity`.
using GetProcessMenuBarWindowListFn = Error(ConnectionID, ConnectionID, std::int32_t capacity,
                                            WindowID* outList, std::int32_t* outCount);
// (connection, window, out rectangle in global display coordinates) -> error.
using GetScreenRectForWindowFn = Error(ConnectionID, WindowID, Rect* outRect);

// A function of unknown signature, as the dynamic loader hands it out.
using AnyFunction = void (*)();

// The entry point of that name, or null when this system does not have it (dlsym in the default
// scope).
AnyFunction lookupSymbol(std::string_view name);

template <class Fn> Fn* lookup(std::string_view name) {
    return reinterpret_cast<Fn*>(lookupSymbol(name));
}

} // namespace cgs
