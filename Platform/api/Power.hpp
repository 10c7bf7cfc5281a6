#pragma once

#include "Platform/api/Observation.hpp"

#include <functional>
#include <optional>

// Power sources: what powers the Mac now, and a notice whenever that changes.

namespace power {

// The source that provides power. `none` when the system has no power-source information at all
// (a desktop without a battery reports AC).
enum class ProvidingSource { battery, ac, none };

ProvidingSource providingSource();

// Calls `handler` on the main loop after every change of the power sources. Nothing when the
// system cannot make the notification source: then no notice will ever come.
std::optional<ns::Observation> observeSourceChanges(std::function<void()> handler);

} // namespace power
