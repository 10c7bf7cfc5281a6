#pragma once

#include "Platform/runtime/Subscription.hpp"

namespace ns {

// A registered observer (notification centre block, workspace notification, key-value observation,
// event monitor). It is the runtime's subscription handle under the name the platform gives it:
// one type for "stop observing" whether the source is a published value or the system. The
// registration ends when the token is destroyed or cancelled; tokens move, never copy.
using Observation = rt::Subscription;

} // namespace ns
