#pragma once

// The whole runtime in one include: clocks and dates, the main loop, tasks, published values, logs.
#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/Date.hpp"
#include "Platform/runtime/Detached.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/ParallelFor.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Signal.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/ThreadState.hpp"
