#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/SharedTask.hpp"
#include "Platform/runtime/Task.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Sources/hiding/HidingCore.hpp"
#include "Sources/items/MenuBarItemMover.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class StatusBarButton;
class StatusItem;
} // namespace ui

// Corvane's own status items: the control item and, in the divider mode, the spacer just left of
// it. This class makes, sizes, measures and removes them, and keeps them in a sound layout: the
// control glyph in the visible status lane, the spacer beside it, recreating them under a new
// autosave version when nothing else helps.
//
// Owned by the manager; it reaches the rest of the hiding core through HidingCore (the runtime
// mode, the screens, the detected items, the error message and the control's icon).
class OwnStatusItems {
  public:
    using StatusItemRef = std::shared_ptr<ui::StatusItem>;

    struct Hooks {
        // A click on the control item (either button).
        std::function<void()> controlClicked;
        // The native mode keeps its control in the lane itself (its pin and its rescue): told when
        // the control's window moved or changed its width, once the user's hand is up; done once its
        // move was posted (or none could be).
        std::function<rt::Task<void>()> nativeControlMoved;
        // Expanded, the native rescue's move was refused by macOS (see NativeMode).
        std::function<bool()> nativeRescueRefused;
        // The divider mode's keeper or the layout repair brought the control back past items, or
        // the repair made the spacer again beside it: a collapsed bar widens the spacer made anew,
        // and the items' places are read again (what went to the hidden side comes back once the
        // lane has room).
        std::function<void()> controlReturned;
        // The control moved within the lane (an item beside it shrank or left): the room beside it
        // may have grown.
        std::function<void()> controlMovedInLane;
        // The control's window moved or changed its width, heard at once (before the keeper's wait
        // for the bar to settle): whatever stands beside it in the bar may have moved too.
        std::function<void()> controlWindowMoved;
        // Configure is opening or shown: a drag of the control would close it (a press outside
        // the popover) and lose the user's unapplied edits, so the keeper waits for it to close.
        std::function<bool()> isConfigurationPresented;
        // The native mode keeps the control where it stands for now (see NativeMode): the keeper
        // waits rather than count the pins it could not make as refused.
        std::function<bool()> isControlHeld;
    };

    // Reads the stored autosave version; makes no item yet (configureStatusItems does).
    OwnStatusItems(HidingCore& core, Hooks hooks);
    ~OwnStatusItems();
    OwnStatusItems(const OwnStatusItems&) = delete;
    OwnStatusItems& operator=(const OwnStatusItems&) = delete;

    const StatusItemRef& controlItem() const { return controlItem_; }
    const StatusItemRef& spacerItem() const { return spacerItem_; }
    // The control item's button; none without a control item.
    ui::StatusBarButton* controlButton() const;
    // The version in the own items' autosave names; raised only when the repair recreates them.
    std::int64_t statusItemAutosaveVersion() const { return autosaveVersion_; }

    // Seeds the remembered positions and makes the control item (and, in the divider mode, the
    // spacer). With forcePositionSeed the control's seed is written over a remembered position.
    void configureStatusItems(bool forcePositionSeed);
    void configureSpacerItem();
    // Takes both out of the status bar; the control keeps its reference until the next
    // configureStatusItems replaces it.
    void removeStatusItems();
    // Widens or narrows the spacer, when there is one.
    void setSpacerLength(double length);

    // Single-flight: every caller awaits the one check-and-repair run; true when the layout is sound.
    rt::Task<bool> ensureExpandedStatusItemGeometry();
    // A check-and-repair run, or the keeper bringing the control back after the bar moved it, is
    // under way.
    bool isRepairing() const { return pendingGeometryTask_.isRunning() || keeperTask_.isRunning(); }
    // The repair runs, or the control is being carried into the lane and the spacer made beside it:
    // the bar's own items are on their way to where they belong (a keeper waiting for its turn is not).
    bool isLayingOut() const { return pendingGeometryTask_.isRunning() || isCarryingControl_; }
    // Divider mode: the keeper's move made for a caller that holds the bar itself (an apply whose
    // screen changed under its moves): a control outside the lane is carried back past what no
    // longer fits, as the keeper would once the caller is done. True once it stands in the lane.
    rt::Task<bool> bringControlBack();
    // How wide the stretch of the bar was that the control's last move into the lane passed (from
    // its right edge to the item it was dropped beside): what now stands left of it within as much.
    double lastPassedWidth() const { return lastPassedWidth_; }
    // The control glyph when it lies in a menu bar area of a screen.
    std::optional<Rect> validControlGlyphFrame() const;
    bool isSpacerLeftOfControl() const;
    void removeSupersededStatusItemDefaults();

    // A status item's button on screen, in AppKit coordinates; none without item, button or window.
    static std::optional<Rect> statusItemButtonScreenFrame(const StatusItemRef& item);
    std::optional<Rect> controlButtonScreenFrame() const { return statusItemButtonScreenFrame(controlItem_); }
    std::optional<Rect> controlGlyphScreenFrame() const;
    // What a move needs of the own items: the control's frame, its nearest visible neighbour and the
    // spacer's frame, with the screens.
    std::optional<MenuBarMoveGeometry> currentMoveGeometry() const;

    // The bar collapsed or expanded. Where the control must stand follows the bar's state (a collapsed
    // native bar keeps it pinned in the lane), and a collapse need not move the control's window, so
    // the keeper looks again as it does after a move.
    void barCollapseDidChange() { controlFrameDidChange(); }

    // Quitting: a repair still waiting stops, as it would find the control gone with the process.
    void shutdown() {
        controlMoves_ = {};
        controlResizes_ = {};
        tasks_.shutdown();
    }

    // macOS ignores a move now and then: the keeper and the repair try the control again after a
    // longer pause each time, and only once this many were refused is the user told what to do.
    static constexpr int refusedMovesBeforeTelling = 5;

  private:
    // The keeper of the lane: whatever moved the control's window or changed its width (another
    // item, a launch, a screen, its own button), it is brought back into the lane once the bar
    // settled, no apply or repair runs and the user's hand is up.
    void observeControlFrame();
    void controlFrameDidChange();
    rt::Task<void> keepControlInLane();
    rt::Task<bool> performExpandedStatusItemGeometryRepair();
    rt::Task<bool> waitForStableStatusItemGeometry();
    // The spacer made again as long as the one it replaces, at the closest place left of the
    // control: no item another application remembers can lie between the two (the control may
    // have been dropped between other items, whose places lie closer to its own than any step).
    rt::Task<bool> reseatSpacer();
    // Some item stands between the spacer and the control, on the visible side without being beside
    // the control.
    rt::Task<bool> isItemBetweenSpacerAndControl() const;
    void makeSpacer(double position, double length);
    // A control outside the status lane (behind the notch, off the screen's left edge), which no
    // seeded position brings back while the items right of it fill the lane: its window is moved
    // onto the left edge of the first item in the lane that leaves it room, so that the items
    // between go to the hidden side, and the spacer is made again beside it. True once the layout
    // is sound and steady.
    rt::Task<bool> bringControlIntoLane();
    static double pauseAfterRefusedMoves(int refused) { return 0.5 * (1 << refused); }
    rt::Task<bool> bringControlIntoLanePaced();

    // The failure text: "notch" only where the control's screen has one.
    std::string controlFailureText() const;
    // The control stands in the lane again: a failure said before is taken back.
    void controlIsBack();
    // The repair could not bring the control back because Accessibility is off: true, with the
    // keeper set to wait for access, in place of a failure said.
    bool waitsForAccess();

    // The platform side.
    static StatusItemRef makeStatusItem(double length, const std::string& autosaveName);
    static void removeFromStatusBar(const StatusItemRef& item);
    static std::optional<Rect> statusItemWindowFrame(const StatusItemRef& item);

    HidingCore& core_;
    Hooks hooks_;
    StatusItemRef controlItem_;
    StatusItemRef spacerItem_;
    std::int64_t autosaveVersion_ = 1;
    // The repair in flight, and whether recreating the items has already failed once in this run.
    rt::SharedTask<bool> pendingGeometryTask_;
    bool hasFailedRecreate_ = false;
    double lastPassedWidth_ = 0;
    bool isCarryingControl_ = false;
    // The keeper, and a move of the control seen while it ran (it looks again before it ends).
    rt::ReplaceableTask<> keeperTask_;
    bool controlMovedAgain_ = false;
    ns::Observation controlMoves_;
    ns::Observation controlResizes_;
    // The control's click action holds this class weakly.
    rt::WeakAnchor<OwnStatusItems> weak_{this};
    // Every task of the class. Last, so that the tasks go before anything they use.
    rt::TaskScope tasks_;
};
