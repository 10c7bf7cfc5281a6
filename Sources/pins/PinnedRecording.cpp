// The controller's side of Record a Pin: starting it, the listener it is given, tray clicks during
// it, and its end.

#include "Platform/api/Workspace.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedIcon.hpp"
#include "Sources/recording/PinRecordingWatcher.hpp"

namespace {
constexpr const char* didNotStart = "Record a Pin didn't start";
} // namespace

// Used both when permission is missing before the start and when the recorder ends with
// couldNotStart.
void PinnedActionsController::showRecordingDidNotStart(const std::string& message) {
    notice_.show(PinnedNotice{PinnedNotice::Style::failure, didNotStart, message, "Open Settings",
                              weak_.bind([] { ns::openURL(AccessibilityPermission::settingsURL); })},
                 anchor());
}

void PinnedActionsController::startRecording() {
    if (!accessibilityPermission.refresh()) {
        showRecordingDidNotStart("Corvane needs Accessibility access to open other apps' menus.");
        return;
    }
    // Past the permission check, an earlier notice and the pin of an earlier recording are
    // dropped, even when a recording is already running.
    notice_.dismiss();
    recordedPin = std::nullopt;
    // A second start only keeps the running recording alive: the manager is already prepared and
    // the panel already shows.
    const bool wasRecording = recorder->isRecording();
    // `wasRecording` has to be read before start(), which answers true both for a new recording
    // and for one it merely kept alive. On false the recorder has already reported couldNotStart
    // through onEnd, so nothing is shown here.
    if (!recorder->start() || wasRecording) return;
    if (willStartRecording) willStartRecording();
    recordingHUD.show(*recorder);
    if (auto* application = ui::Application::current()) application->deactivate();
}

// Null when the listener can't begin, which PinRecorder::start turns into a couldNotStart ending.
std::shared_ptr<PinRecordingListening>
PinnedActionsController::makeRecordingListener(PinRecorder::Deliver deliver) {
    auto listener =
        std::make_shared<PinRecordingListener>(std::move(deliver), std::make_unique<CarbonHotKeyRegistrar>());
    if (!listener->begin()) return nullptr;
    return listener;
}

void PinnedActionsController::recordingEnded(const PinRecorder::Ending& ending) {
    // Runs for every kind of ending, couldNotStart included, where startRecording never got as far
    // as showing the panel.
    recordingHUD.hide();
    if (didEndRecording) didEndRecording();
    switch (ending.kind) {
    case PinRecorder::EndingKind::captured: {
        if (!ending.pin) return;
        PinnedAction pin = *ending.pin;
        if (!pin.iconPNG) pin.iconPNG = PinnedIcon::pngData(applicationIconImage(pin.bundleIdentifier));
        // Set before the manager is shown, so the pin is in place when it opens. It stays until
        // the next startRecording clears it.
        recordedPin = pin;
        showManager(false);
        return;
    }
    case PinRecorder::EndingKind::couldNotStart:
        showRecordingDidNotStart(
            "Corvane couldn't watch for clicks. Check that Corvane is allowed under Privacy & "
            "Security > Accessibility, then try again.");
        return;
    // These endings need no notice: the panel going away is all the user sees.
    case PinRecorder::EndingKind::cancelled:
    case PinRecorder::EndingKind::escape:
    case PinRecorder::EndingKind::timedOut:
        return;
    }
}

// True means the recording took the click; without a recorder or a running recording it is false.
bool PinnedActionsController::trayItemWillActivate(const MenuBarItemSnapshot& item) {
    return recorder && recorder->observeTrayClick(item);
}
