// The words about the "Pinned" window: typing into its fields, pressing a control in a pin's row,
// dragging rows, printing the window with its sheet, and checking the highlighted row and the
// icons pins keep.

#include "Simulator/CommandLine.hpp"
#include "Simulator/Commands.hpp"

#include "Platform/ui/Driver.hpp"
#include "Platform/ui/ImageRaster.hpp"
#include "Sources/hiding/MenuBarManager.hpp"
#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/recording/PinnedActionsView.hpp"

#include <algorithm>

namespace corvane_cli {

namespace {

// The isExpectation mark tells an expectation that did not hold from a command that could not be
// carried out; the `expect` words below use it when what they saw differs, while a pin name that
// is not found stays a plain failure.
CommandResult failedExpectation(std::string message) {
    CommandResult r = CommandResult::failure(std::move(message));
    r.isExpectation = true;
    return r;
}

// The window in front that holds the text field typing goes to: the key window, else the first
// visible one with a field.
ui::view::HostingView* typingTarget(Session& session) {
    // The key window goes in first and may come again among the visible ones; the second visit
    // does no harm, as the loop returns at the first window that fits.
    std::vector<ui::Window*> windows;
    if (auto* key = session.app().keyWindow()) windows.push_back(key);
    for (const auto& w : session.app().visibleWindows())
        windows.push_back(w.get());
    for (ui::Window* w : windows) {
        auto hosting = std::dynamic_pointer_cast<ui::view::HostingView>(w->contentView());
        if (!hosting) continue;
        // Focus that is already set is taken as it is and its text is not cleared, so a second
        // `type` does not wipe what the first left. Windows are judged in turn: an earlier one
        // with a usable field wins over a later one that has focus.
        if (hosting->focusedPath()) return hosting.get();
        for (const auto* node : hosting->nodes())
            if (node->role() == ui::view::Role::textField && node->isEnabled()) {
                // A field that takes the focus has its text selected: typing replaces it.
                if (hosting->focus(node->path) != ui::view::Outcome::done) continue;
                // Clearing waits until the focus is taken, so a field that refuses it keeps its
                // text.
                if (node->n().textValue) node->n().textValue.set("");
                w->makeKeyAndOrderFront();
                return hosting.get();
            }
    }
    return nullptr;
}

// Gives a copy of the first pin of that name; with duplicate names the later ones cannot be
// reached from here.
std::optional<PinnedAction> pinNamed(PinnedActionsController& pins, const std::string& name) {
    for (const auto& pin : pins.store->pins.get())
        if (pin.name == name) return pin;
    return std::nullopt;
}

} // namespace

// An empty result means the line is not one of these words; a line that is, but cannot be done,
// comes back as a failure.
std::optional<CommandResult> CommandInterpreter::pinWindowWords(const std::vector<std::string>& w) {
    if (w.empty() || !session_.hasMac()) return std::nullopt;
    const std::string& verb = w[0];
    // `type` is claimed by its verb alone, so a wrong word count gets the usage text. The other
    // forms must match in full, else the line is passed on.
    const bool typing = verb == "type";
    const bool pressIn = verb == "press" && w.size() == 4 && w[2] == "in";
    const bool dragRow = verb == "drag" && w.size() == 5 && w[1] == "row" && w[3] == "to";
    const bool showWindow = verb == "show" && w.size() == 3 && w[1] == "window";
    const bool expectHighlighted = verb == "expect" && w.size() == 3 && w[1] == "highlighted";
    const bool expectIcon = verb == "expect" && w.size() == 4 && w[1] == "pin-icon";
    if (!typing && !pressIn && !dragRow && !showWindow && !expectHighlighted && !expectIcon)
        return std::nullopt;
    if (!session_.isCorvaneRunning()) return CommandResult::failure(verb + ": Corvane is not running");
    auto& driver = session_.driver();

    if (typing) {
        if (w.size() != 2) return usage("type");
        // The call matters for its effect as well as its answer: it may focus a field and bring
        // its window forward before the driver types.
        if (!typingTarget(session_)) return CommandResult::failure("type: no text field to type into");
        driver.typeText(w[1]);
        session_.settle();
        return CommandResult::success();
    }
    if (pressIn) return pressControlInRow(session_, w[1], w[3]);
    if (showWindow) {
        std::string out;
        // Several windows may share a title, and each is printed; empty text afterwards therefore
        // stands for no such window.
        for (const auto& window : session_.app().visibleWindows())
            if (window->title() == w[2]) out += driver.render(*window);
        if (out.empty()) return CommandResult::failure("show window: no window \"" + w[2] + "\" on screen");
        if (const auto manager = session_.manager(); manager && w[2] == "Pinned") {
            const auto& pane = manager->pinnedActions().pane();
            if (pane && pane->sheetWindow() && pane->sheetWindow()->isVisible())
                out += driver.render(*pane->sheetWindow());
        }
        return CommandResult::success(out);
    }

    const auto manager = session_.manager();
    if (!manager) return CommandResult::failure(verb + ": Corvane is not running");
    PinnedActionsController& pins = manager->pinnedActions();
    if (dragRow) {
        const auto position = readNumber(w[4], ranges::rowPosition);
        if (!position) return CommandResult::failure(numberRefusal("drag row", w[4], ranges::rowPosition));
        // Rows count from 0, as the identifiers do: `to 0` is the row of the first pin.
        const auto to = static_cast<std::size_t>(*position);
        const auto pin = pinNamed(pins, w[2]);
        if (!pin) return CommandResult::failure("drag row: no pin \"" + w[2] + "\"");
        const auto& all = pins.store->pins.get();
        const auto from =
            std::find_if(all.begin(), all.end(), [&](const PinnedAction& p) { return p.id == pin->id; });
        const std::string prefix = PinnedActionsView::rowIdentifierPrefix;
        // The offset in the store's list is the row number, so the third pin is sought under the
        // prefix followed by 2. This holds while the window lists pins in store order.
        auto source = driver.find(ui::Query::byIdentifier(prefix + std::to_string(from - all.begin())));
        auto target = driver.find(ui::Query::byIdentifier(prefix + std::to_string(to)));
        if (!source || !target) return CommandResult::failure("drag row: the pins window shows no such row");
        const ui::DriveResult result = driver.drag(*source, *target);
        if (!result) return CommandResult::failure("drag row: " + result.message);
        session_.settle();
        return CommandResult::success();
    }
    if (expectHighlighted) {
        const auto& pane = pins.pane();
        const auto highlighted = pane ? pane->highlightedID() : std::nullopt;
        // No pane, no highlight and an id the store does not know all read as "none", so `expect
        // highlighted none` passes for each.
        const auto pin = highlighted ? pins.store->pin(*highlighted) : std::nullopt;
        const std::string seen = pin ? pin->name : "none";
        if (seen != w[2])
            return failedExpectation("expected highlighted \"" + w[2] + "\", saw \"" + seen + "\"");
        return CommandResult::success();
    }
    // expect pin-icon "NAME" 32x32|none
    const auto pin = pinNamed(pins, w[2]);
    if (!pin) return CommandResult::failure("expect pin-icon: no pin \"" + w[2] + "\"");
    std::string seen = "none";
    if (pin->iconPNG) {
        const auto raster = ui::decodePNG(*pin->iconPNG);
        // A PNG has 8 signature bytes, 8 for the chunk's length and type, 4 each for width and
        // height and 1 for bit depth, which puts the colour type at index 25; 6 is colour with
        // alpha. The size test must come first to keep the index in range.
        const bool rgba = pin->iconPNG->size() > 25 && (*pin->iconPNG)[25] == 6; // IHDR colour type
        seen = raster ? std::to_string(raster->width()) + "x" + std::to_string(raster->height()) +
                            (rgba ? "" : " (no alpha)")
                      : "unreadable";
    }
    // The texts must match exactly: a 32 by 32 icon of another colour type is seen as "32x32 (no
    // alpha)" and fails against "32x32".
    if (seen != w[3]) return failedExpectation("expected pin-icon \"" + w[3] + "\", saw \"" + seen + "\"");
    return CommandResult::success();
}

} // namespace corvane_cli
