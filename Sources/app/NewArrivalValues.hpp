#pragma once

#include <chrono>
#include <string>
#include <vector>

// The values of a new arrival that the attention cards show and answer. They sit here, below the
// features that keep the arrivals, because the configuration view is the first to show them.

enum class NewArrivalDecision { keepVisible, keepHidden };

// An application whose status items appeared after new arrivals began to be watched.
struct NewArrival {
    std::string id; // the bundle identifier, lower-cased
    std::string bundleIdentifier;
    std::string name;
    std::vector<std::string> itemIdentifiers;
    std::chrono::system_clock::time_point detectedAt;
    bool wasAutoHidden = false;
    friend bool operator==(const NewArrival&, const NewArrival&) = default;
};
