// The pins section of the control item's right-click menu.

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedIcon.hpp"

namespace {

constexpr double recordDelay = 0.15;

} // namespace

// After a failed run the failure text takes the place of the application and path.
std::string PinnedActionsController::menuToolTip(const PinnedAction& pin) {
    if (pin.lastFailure) return *pin.lastFailure;
    return pin.applicationName + " > " + pin.pathDescription();
}

std::string PinnedActionsController::shownName(const PinnedAction& pin) {
    // A name from another Mac may run to thousands of characters, and a menu is as wide as its
    // widest title.
    const ui::Font menuFont = ui::Font::system(14);
    // A name with a line break goes through the line splitter however narrow it is, because a
    // title must stay on one line. Others are cut at the tail only when wider than shownNameWidth.
    if (pin.name.find('\n') == std::string::npos &&
        ui::TextMeasure::width(pin.name, menuFont) <= shownNameWidth)
        return pin.name;
    const auto lines =
        ui::TextMeasure::lines(pin.name, menuFont, shownNameWidth, 1, ui::TruncationMode::tail);
    return lines.empty() ? std::string() : lines.front();
}

ui::ImagePtr PinnedActionsController::menuImage(const PinnedAction& pin) {
    return PinnedIcon::menuImage(pin, applicationIconImage);
}

void PinnedActionsController::appendMenuSection(ui::Menu& menu) {
    const auto os = ns::operatingSystemVersion().majorVersion;
    if (os >= 14) {
        menu.addItem(ui::MenuItem::sectionHeader("Pinned"));
    } else {
        ui::MenuItem* header = menu.addItem("Pinned");
        header->setEnabled(false);
    }
    const auto& pins = store->pins.get();
    // Read once for the whole section: while one pin runs, every pin's entry is disabled, so a
    // second run cannot be started from here.
    const bool running = runningPinID.get().has_value();
    for (const auto& pin : pins) {
        // The callback keeps the identifier instead of a reference to the pin, which could dangle
        // if the store's list changes before the entry is chosen.
        const rt::Uuid id = pin.id;
        ui::MenuItem* entry =
            menu.addItem(shownName(pin), weak_.bind([this, id](ui::MenuItem&) { runFromMenu(id); }));
        entry->setIndentationLevel(1);
        entry->setRepresentedObject(id);
        entry->setToolTip(menuToolTip(pin));
        entry->setImage(menuImage(pin));
        if (os >= 27) entry->setPreferredImageVisibility(1);
        if (pin.hotKey) {
            entry->setKeyEquivalent(pin.hotKey->menuKeyEquivalent());
            entry->setKeyEquivalentModifierMask(pin.hotKey->modifierFlags.rawValue);
        }
        entry->setEnabled(!running);
    }
    if (!pins.empty()) menu.addSeparator();
    // Wraps a member function that takes no arguments as a menu callback, bound through weak_ like
    // the pins' entries.
    auto act = [this](void (PinnedActionsController::*member)()) {
        return weak_.bind([this, member](ui::MenuItem&) { (this->*member)(); });
    };
    menu.addItem("Pin a Menu Item\u2026", act(&PinnedActionsController::pinFromMenu))->setIndentationLevel(1);
    auto record = menu.addItem("Record a Pin\u2026", act(&PinnedActionsController::recordFromMenu));
    record->setIndentationLevel(1);
    // One recording at a time.
    if (recorder && recorder->isRecording()) record->setEnabled(false);
    // With no pins there is nothing to edit, so this entry and the separator above are both left
    // out.
    if (!pins.empty())
        menu.addItem("Edit Pins\u2026", act(&PinnedActionsController::editFromMenu))->setIndentationLevel(1);
}

// Returns at once; the recording starts later from the task, after the menu action has ended.
void PinnedActionsController::recordFromMenu() {
    tasks_.spawn(recordLater());
}

// The delay is recordDelay, 0.15 seconds. Its result is ignored, unlike in a timer that must do
// nothing once cancelled.
rt::Task<void> PinnedActionsController::recordLater() {
    const bool slept = co_await rt::sleepFor(rt::seconds(recordDelay));
    (void)slept; // a cut-short wait still starts the recording
    startRecording();
}
