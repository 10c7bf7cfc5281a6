#pragma once

#include <functional>
#include <optional>
#include <string>

// Something Corvane could not do, told in a card under the control item: a title, a sentence and
// at most one action besides "Dismiss".
struct UndoneNotice {
    std::string title;
    std::string message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;
};

// What the hiding core asks of the features beside it (the new arrivals and the energy monitor):
// the features' controller is the one implementation; the manager owns it and reaches it through
// this, so that the core sees none of the features' types.
class HidingFeatures {
  public:
    // New arrivals are hidden as they come: a launch is rescanned for them.
    virtual bool hidesNewArrivals() const = 0;
    // The user decided to keep the application's icons in view when it arrived (by its bundle
    // identifier, in any case).
    virtual bool keptVisibleOnArrival(const std::string& bundleIdentifier) const = 0;
    // The hidden rules were stored: the energy monitor reconsiders the applications it watches.
    virtual void hiddenRulesStored() = 0;
    // Says what could not be done, beside the energy notices (neither replaces the other).
    virtual void reportUndone(UndoneNotice notice) = 0;
    // Quitting: the energy monitor stops sampling and its notices go.
    virtual void prepareForTermination() = 0;

  protected:
    ~HidingFeatures() = default;
};
