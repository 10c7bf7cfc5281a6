/*
 * Wires the pins engine together and owns its window. The constructor settles the defaults, routes
 * hot key presses to run and recorder endings to recordingEnded, and follows the Accessibility
 * permission. The window and its pane are made at the first showManager and reused afterwards. The
 * pane refers back to this controller, so the destructor takes the window's content and the pane
 * down itself instead of leaving that to member order.
 */
#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/view/HostingView.hpp"
#include "Sources/recording/PinnedActionsView.hpp"

PinnedActionsController::PinnedActionsController(
    std::unique_ptr<PinnedActionStore> given, AccessibilityPermission* permission,
    std::function<std::unique_ptr<HotKeyRegistering>()> makeHotKeyRegistrar,
    std::function<std::vector<HotKeyShortcut>()> systemShortcuts)
    : store(given ? std::move(given) : std::make_unique<PinnedActionStore>(ns::standardUserDefaults())),
      accessibilityPermission(permission ? *permission : AccessibilityPermission::shared()),
      hotKeys(*store,
              makeHotKeyRegistrar ? std::move(makeHotKeyRegistrar)
                                  : [] { return std::unique_ptr<HotKeyRegistering>(new CarbonHotKeyRegistrar()); },
              systemShortcuts ? std::move(systemShortcuts) : [] {
                  // A shortcut present in both sources does no harm, as PinnedHotKeyController
                  // only searches the list.
                  auto all = SystemShortcuts::enabledSymbolicHotKeys();
                  const auto& standard = SystemShortcuts::standardAppShortcuts();
                  all.insert(all.end(), standard.begin(), standard.end());
                  return all;
              }) {
    notice_.followAnchor(weak_.bind([this] { return anchor(); }));
    refusalNotice_.followAnchor(weak_.bind([this] { return anchor(); }));
    // A pin's hot key runs it at once.
    hotKeys.onPress = weak_.bind([this](const rt::Uuid& id) { run(id); });
    recorder = std::make_unique<PinRecorder>(rt::seconds(recordingTimeout), nullptr, &makeRecordingListener);
    recorder->onEnd = weak_.bind([this](const PinRecorder::Ending& ending) { recordingEnded(ending); });
    // Granting Accessibility clears the marks its absence left on pins, at once when it already is.
    const std::string denied = PinnedRunFailure{PinnedRunFailure::AccessibilityDenied{}}.message();
    // Starts empty, which equals neither true nor false, so the first value delivered passes the
    // check below; a value repeating the last one is dropped.
    auto last = std::make_shared<std::optional<bool>>();
    accessibilityObservation_ =
        accessibilityPermission.isTrusted.subscribe([this, denied, last](const bool& trusted) {
            if (*last == trusted) return;
            *last = trusted;
            // Losing the permission clears nothing. Marks are picked by message text, so this text
            // has to match the one stored on the pin.
            if (trusted) store->clearFailures(denied);
        });
    fillMissingIcons();
}

PinnedActionsController::~PinnedActionsController() {
    // The panel follows the recorder, which goes first.
    recordingHUD.hide();
    if (confirmation_) confirmation_->respond(1);
    // The pane observes this controller: it goes first, with the window's content.
    if (window_) {
        // window() hands out shared ownership, so the window may outlive this object; emptying it
        // keeps it from showing a pane whose controller is gone.
        window_->close();
        window_->setContentView(nullptr);
    }
    pane_.reset();
}

void PinnedActionsController::showManager(bool startPicking) {
    if (willShowManager) willShowManager();
    if (!window_) {
        pane_ = std::make_shared<PinnedActionsView>(*this);
        auto hosting = pane_->makeHostingView();
        window_ = ui::Window::make(Rect(0, 0, 640, 520), ui::WindowStyle::titled | ui::WindowStyle::closable |
                                                             ui::WindowStyle::miniaturizable |
                                                             ui::WindowStyle::resizable);
        window_->setTitle("Pinned");
        window_->setContentView(hosting);
        window_->setContentSize({640, 520});
        window_->setContentMinSize({560, 400});
        // closeManager and the close button only hide the window; the next showManager brings the
        // same one back.
        window_->setReleasedWhenClosed(false);
        window_->center();
        struct SheetFollowsWindow : ui::WindowDelegate {
            std::weak_ptr<PinnedActionsView> pane;
            void windowWillClose(ui::Window&) override {
                if (auto p = pane.lock(); p && p->sheetWindow()) p->sheetWindow()->orderOut();
            }
        };
        auto delegate = std::make_shared<SheetFollowsWindow>();
        // Held weakly, so that the delegate does not keep the pane alive once the controller drops
        // it.
        delegate->pane = pane_;
        windowDelegate_ = delegate;
        window_->setDelegate(windowDelegate_);
        pane_->start();
    }
    // A count rather than a flag, so that a second request is a change too: 0 becomes 1, then 2.
    if (startPicking) pickRequests = pickRequests.get() + 1;
    if (auto* application = ui::Application::current()) application->activateIgnoringOtherApps(true);
    // The window comes forward before its sheet, which therefore ends up in front as the key
    // window.
    window_->makeKeyAndOrderFront();
    // A sheet left open comes back with its window.
    if (const auto& sheet = pane_->sheetWindow()) sheet->makeKeyAndOrderFront();
}

void PinnedActionsController::closeManager() {
    if (window_) window_->close();
    notice_.dismiss();
    refusalNotice_.dismiss();
}
