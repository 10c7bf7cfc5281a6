#pragma once

#include <set>
#include <string>

// What the hiding core and the features ask of layout sync: whether the first pass took the layout
// from iCloud, and telling the service of a changed synced setting or pin list. The manager's sync
// controller is the one implementation; the manager owns it and reaches it through this.
class LayoutSync {
  public:
    // Sync took the layout the iCloud account holds (joined it, or adopted its hidden set).
    virtual bool didAdoptRemoteLayout() const = 0;
    // The synced layout holds a rule a user chose for the item, by its own identifier or its
    // application's.
    virtual bool holdsChosenRule(const std::string& itemIdentifier) const = 0;
    // A synced setting changed here: the service makes a pass soon.
    virtual void syncedStateDidChange() = 0;
    // The same change, told as it happens (the pass above is asked for a turn later): a pass that
    // runs in between must not take the local state for the one it last settled on.
    virtual void syncedStateIsChanging() = 0;
    // The pin list changed (by the user or by sync) since the start.
    virtual void pinListDidChange() = 0;
    // The first run hid these items by default: no choice of the user's until they change them.
    virtual void hiddenRulesWereDefaulted(const std::set<std::string>& rules) = 0;
    // New arrivals hid these items by themselves (the same standing), or the user decided to keep
    // them hidden (`chosen`: a choice from now on, also where the rule was already there).
    virtual void hiddenRulesWereDecided(const std::set<std::string>& rules, bool chosen) = 0;

  protected:
    ~LayoutSync() = default;
};
