#pragma once

#include <cstdint>

// What the hiding core asks of the app shell's control item: the configuration popover (building
// it, whether it shows or is opening, closing it and the collapse that follows its close) and the
// first-run hint under the control. The app shell's ControlItemController is the one
// implementation; the manager hands it out as controlShell() and it lives as long as the manager.
class ControlShell {
  public:
    // Builds the configuration popover; once, while the manager is constructed.
    virtual void configurePopover() = 0;
    virtual bool isConfigurationShown() const = 0;
    // A request to open the configuration is being carried out, and the number of the newest one.
    virtual bool isConfigurationOpening() const = 0;
    virtual std::int64_t latestConfigurationRequest() const = 0;
    // Opening or shown, or closed by a press on the control that is still held: until that press
    // is released, the tray and the expanded restriction keep out of the way as while it shows.
    virtual bool isConfigurationPresented() const = 0;
    // A collapse the user asked for was refused: Configure opens with the refusal's text in view.
    virtual void showConfigurationKeepingError() = 0;
    virtual void closeConfiguration() = 0;
    // Configure opened again on a close refused for want of access, and still showing: it is closed,
    // and the collapse its close asked for is made (access is back). Whether it was.
    virtual bool closeConfigurationReopenedForAccess() = 0;
    // Drops a configuration opening that has not shown yet.
    virtual void cancelPendingConfiguration() = 0;
    // The bar was collapsed when the configuration opened and collapses again when it closes.
    virtual bool restoresCollapsedStateAfterConfiguration() const = 0;
    // Configure expanded a collapsed bar for itself: the bar is collapsed again once it closes (it
    // is opening or shown, or its close's collapse is still to run). The user's state is collapsed.
    virtual bool collapsesAfterConfiguration() const = 0;
    // An apply settles the collapsed state itself: closing the popover after it restores nothing,
    // and a restore already under way after a close stops.
    virtual void dropCollapsedStateRestore() = 0;
    // Drops a pending collapse-after-close and closes a shown configuration popover.
    virtual void cancelPendingPopoverRestore() = 0;

    // The first-run hint: shown when it is due, dismissed by its button or a click on the control.
    virtual void showFirstRunHintIfPending() = 0;
    virtual void dismissFirstRunHint() = 0;
    virtual bool isFirstRunHintShown() const = 0;

    // Quitting: every task of the control item ends, and any started later ends at once.
    virtual void shutdown() = 0;

  protected:
    ~ControlShell() = default;
};
