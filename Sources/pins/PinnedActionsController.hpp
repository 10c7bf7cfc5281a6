#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/runtime/SerialQueue.hpp"
#include "Platform/runtime/Subscription.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Menu.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/pins/MenuTreeReader.hpp"
#include "Sources/pins/PinnedActionStore.hpp"
#include "Sources/pins/PinnedHotKeys.hpp"
#include "Sources/pins/PinnedMenuNode.hpp"
#include "Sources/pins/PinnedNotice.hpp"
#include "Sources/pins/PinnedRunFailure.hpp"
#include "Sources/recording/PinRecorder.hpp"
#include "Sources/recording/PinRecordingHUD.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class PinnedActionsView;

// A live status item offered in the item picker, with its application's icon and the reason it
// cannot hold a pin (none when it can).
struct PinnableStatusItem {
    LiveStatusItem item;
    ui::ImagePtr icon;
    std::optional<PinnedActionPolicy::StatusItemExclusion> exclusion;
    // What a pin of this item keeps to find it again, decided among its application's items as
    // listed (for twins that nothing else tells apart, their place among them).
    PinnedStatusItemReference reference;
    // For rows that would read alike (one application, the same label): which one this is, "2 of
    // 3, from the left". Set by the picker for the rows it shows.
    std::optional<std::string> place;
    // The bundle identifier, "#" and the item's index.
    std::string id() const { return item.bundleIdentifier + "#" + std::to_string(item.index); }
};

// What reading a status item's menu gives: the tree, or why there is none.
using PinnedMenuRead = std::variant<PinnedMenuNode, PinnedRunFailure>;

// The pins engine's single entry object, as the manager sees it. Main actor only; the blocking
// Accessibility work of runs goes to `queue`, one piece at a time.
class PinnedActionsController : public rt::ObservableObject {
  public:
    static constexpr const char* queueLabel = "com.brimloft.corvane.pinned-actions";
    static constexpr double repeatWindow = 0.5, waitingDelay = 1.8, menuRunDelay = 0.12;
    static constexpr double menuOpenTimeout = 1.2, closeWait = 0.4, recordingTimeout = 30;
    static constexpr const char* hidingSuffix =
        " Corvane is hiding items right now; show them and try again.";

    // Without a store, one over the standard user defaults, loaded at once; without a permission,
    // the shared one; without a registrar factory, a new system registrar per pin; without a
    // source of system shortcuts, the enabled symbolic hot keys and the standard ones.
    explicit PinnedActionsController(
        std::unique_ptr<PinnedActionStore> store = nullptr,
        AccessibilityPermission* accessibilityPermission = nullptr,
        std::function<std::unique_ptr<HotKeyRegistering>()> makeHotKeyRegistrar = nullptr,
        std::function<std::vector<HotKeyShortcut>()> systemShortcuts = nullptr);
    ~PinnedActionsController() override;

    std::function<std::optional<Rect>()> noticeAnchor;
    std::function<bool()> isHidingItems;
    std::function<void()> willShowManager;
    std::function<void()> willStartRecording;
    std::function<void()> didEndRecording;

    // Made first, so that the pins are loaded when Corvane starts.
    std::unique_ptr<PinnedActionStore> store;
    AccessibilityPermission& accessibilityPermission;
    PinnedHotKeyController hotKeys;
    PinRecordingHUD recordingHUD;
    // The pin whose run is under way (from the moment it is asked about until its result).
    rt::Published<std::optional<rt::Uuid>> runningPinID{this};
    rt::Published<std::optional<PinnedAction>> recordedPin{this};
    // Records pins by watching clicks; 30 s without a click ends a recording.
    std::unique_ptr<PinRecorder> recorder;
    rt::SerialQueue queue{queueLabel};

    // Runs the pin: the repeat filter, one run at a time, the first-run question, the work on the
    // queue, the waiting notice after 1.8 s, and the result recorded on the pin.
    void run(const rt::Uuid& id);
    // A pin chosen in the menu runs 0.12 s later, once the menu has gone.
    void runFromMenu(const rt::Uuid& id);
    // Shows the pins window (made once, hosting the pins pane); with `startPicking` the pane opens
    // its item picker.
    void showManager(bool startPicking);
    // Hides the pins window (it stays made) and the notice.
    void closeManager();
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    // The pins pane the window shows, once the window was made.
    const std::shared_ptr<PinnedActionsView>& pane() const { return pane_; }
    // Grows by one at each request to open the item picker; the pins pane watches it.
    rt::Published<std::int64_t> pickRequests{this, 0};
    PinnedNoticePresenter& notice() { return notice_; }
    // A pin refused because another runs is said on a card of its own, below the run's: what that
    // run then comes to does not cover it.
    PinnedNoticePresenter& refusalNotice() { return refusalNotice_; }
    // The alert of the first-run question while it is shown.
    const std::shared_ptr<ui::Alert>& confirmation() const { return confirmation_; }

    // The Accessibility work of one run: finds the pin's menu, presses its path and closes what it
    // opened. Blocks its thread; touches no controller state (runs on the pins' serial queue).
    static PinnedPressResult perform(const PinnedAction& pin);
    // The first-run question's texts.
    static std::string confirmationMessage(const PinnedAction& pin);
    static std::string confirmationDetail(const PinnedAction& pin);
    // The question before running a pin whose item now has another title (`titles` as found).
    static std::string retitledDetail(const PinnedAction& pin, const std::vector<std::string>& titles);

    // Appends the pins section to the control item's right-click menu: the "Pinned" header, one
    // entry per pin (all disabled while one runs), then "Pin a Menu Item…", "Record a Pin…" and,
    // with pins, "Edit Pins…".
    void appendMenuSection(ui::Menu& menu);
    void pinFromMenu() { showManager(true); }
    void recordFromMenu();
    void editFromMenu() { showManager(false); }
    // The pin entry's image: the application's icon or a placeholder, 16 pt; after a failure, a
    // drawing described "Didn't run last time".
    static ui::ImagePtr menuImage(const PinnedAction& pin);
    // Starts Record a Pin: the recorder, the recording panel, the manager told, Corvane stepping back.
    void startRecording();
    // Hands an item the tray is about to activate to a running recording; false when none runs.
    bool trayItemWillActivate(const MenuBarItemSnapshot& item);
    // The recorder's listener: the click watcher behind a global mouse monitor and the Escape key.
    static std::shared_ptr<PinRecordingListening> makeRecordingListener(PinRecorder::Deliver deliver);
    // The pin entry's tooltip: the stored failure, else "App > Path".
    static std::string menuToolTip(const PinnedAction& pin);
    // The pin's name as its menu entry and its row show it: one line, cut at its tail (with "…")
    // to what a menu can show. The stored name stays whole.
    static std::string shownName(const PinnedAction& pin);
    static constexpr double shownNameWidth = 320;

    // The item picker's services. Listing and reading run on `queue`; the menu is open only while
    // it is read.
    rt::Task<std::vector<PinnableStatusItem>> loadStatusItems();
    rt::Task<PinnedMenuRead> readMenu(LiveStatusItem item);
    // A new pin for the node at the end of `trail` (from the top level of `root` down).
    PinnedAction makePin(const PinnableStatusItem& item, const PinnedMenuNode& root,
                         const std::vector<const PinnedMenuNode*>& trail) const;
    // The stored pin with the same target, if any.
    std::optional<PinnedAction> existingPin(const PinnedAction& pin) const;
    // Stores an icon for every pin that has none (run once at start).
    void fillMissingIcons();
    // Takes the pins layout sync settled on, drawing the icons they lack, in one update and one
    // save of the list.
    void adoptPins(std::vector<PinnedAction> pins);

  private:
    rt::Task<void> runPin(rt::Uuid id);
    // Presses the pin on the queue, with the waiting notice past its delay.
    rt::Task<PinnedPressResult> press(PinnedAction pin);
    rt::Task<void> showWaiting(PinnedAction pin);
    rt::Task<void> runLater(rt::Uuid id);
    rt::Task<void> recordLater();
    rt::Task<bool> confirmFirstRun(PinnedAction pin, std::string detail);
    void report(const PinnedAction& pin, const PinnedRunFailure& failure);
    void recordingEnded(const PinRecorder::Ending& ending);
    void showRecordingDidNotStart(const std::string& message);
    std::optional<Rect> anchor() const { return noticeAnchor ? noticeAnchor() : std::nullopt; }

    struct RunRequest {
        rt::Uuid id;
        double uptime = 0;
    };
    std::optional<RunRequest> lastRunRequest_;
    PinnedNoticePresenter notice_;
    PinnedNoticePresenter refusalNotice_;
    std::shared_ptr<ui::Alert> confirmation_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<PinnedActionsView> pane_;
    // Puts a sheet left open away with its window, however the window closes.
    std::shared_ptr<ui::WindowDelegate> windowDelegate_;
    rt::Subscription accessibilityObservation_;
    rt::ReplaceableTask<> waiting_;
    // The waiting card of the run in progress, which its success takes away; 0 when none.
    std::uint64_t waitingCard_ = 0;
    rt::WeakAnchor<PinnedActionsController> weak_{this};
    rt::TaskScope tasks_; // last
};
