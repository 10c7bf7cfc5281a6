#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/Task.hpp"

#include <functional>
#include <optional>
#include <string>

// The notch tray as the hiding core holds it: what a scan, a collapse, the configuration popover,
// a pin recording and quitting ask of the tray. The tray is built above the core, so the core sees
// only this; tray/NotchTrayController is the one implementation, made by the tray's own manager
// file.
class NotchTray {
  public:
    virtual ~NotchTray() = default;

    // Recomputes the cells and shows, refreshes or hides the tray.
    virtual void sync() = 0;
    // Applications quit: a shown tray holding one of their cells drops it at once.
    virtual void applicationsDidQuit() = 0;
    // The rescans after an expand that catch icons the notch traps late; a new start replaces them.
    virtual void scheduleSettle() = 0;
    virtual void cancelSettle() = 0;
    // Closes the panel and forgets a tuck (someone else hides the tray for its own reasons).
    virtual void close() = 0;
    // Closes the panel only.
    virtual void closePanel() = 0;
    // The user tucked the tray into the notch and it stays hidden until brought back.
    virtual bool isTucked() const = 0;
    // Forgets a tuck and shows the tray again if it may show.
    virtual void untuck() = 0;
    // Shows the tray again at the current anchor.
    virtual void reshow() = 0;
    // Drops the dismiss hint and lays the panel out without it.
    virtual void dropDismissHint() = 0;
    // The screen area the visible, settled panel covers.
    virtual std::optional<Rect> occupiedFrame() const = 0;
    // A pin recording started or ended: the dismiss hint waits while one runs.
    virtual void notePinRecording(bool running) = 0;
    // A tray press, a pending activation or the space reserved for one.
    virtual bool isActivationBusy() const = 0;
    // Busy, or a relocated item still out of its place (a re-hide or the cleanup pending).
    virtual bool holdsRelocatedItem() const = 0;
    // Holds a relocated item whose way back failed and waits to try it again.
    virtual bool waitsToRetryWayBack() const = 0;
    // The item a tray click brought into view and has not yet seen to its place, if any.
    virtual std::optional<std::string> relocatedItem() const = 0;
    // Putting back items an earlier run left in view (the start's note of them, or access back).
    virtual bool returnsItemsLeftInView() const = 0;
    // Quitting: the tray's tasks end, and so does the activation's work in flight.
    virtual void shutDown() = 0;
};

// Waits while a tray interaction holds rescans back (`isTrayBusy`), so that a rescan owed meanwhile
// runs once it has ended instead of being lost. Polled: a press may end by being cancelled, which
// runs none of its own code. Ends early, with the task, when cancelled.
rt::Task<void> untilTrayIdle(std::function<bool()> isTrayBusy);
