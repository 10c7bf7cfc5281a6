/*
 * Drives the pins window on a simulated Mac: the list of pins with its row controls, the picker
 * that browses another application's menu, the sheet for a pin just recorded, and the shortcut
 * fields. The fixture owns a controller over a store in the simulated defaults, and pane, picker
 * and sheet are reached through it. Tests either call these objects directly or use the driver,
 * which finds controls by text, tooltip, role or identifier and presses or types like a user. They
 * call run to let simulated time pass, so that delayed work and the screen catch up before the
 * next look.
 */
#include "Sources/recording/PinnedActionsView.hpp"

#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/ui/Driver.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include "Tests/pins/LanternflyPins.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Modifier masks in the form HotKeyShortcut takes; together they make 0xC0000. With key code 35
// that is the shortcut shown as "⌃⌥P".
constexpr std::uint64_t control = 0x40000, option = 0x80000;
using Phase = PinnedItemPicker::Phase;

class PinsWindowTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    PinsWindowTest() : HostedMac("pins") {
        run(0.1);
        // The store sits on a named defaults domain, so a test can write a document there and
        // build a second controller that loads it.
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
    }
    // The driver is declared after the controller and would otherwise be destroyed first; the
    // reset makes the controller go while everything else in the fixture still exists.
    ~PinsWindowTest() override { controller.reset(); }

    // Shows the window only when there is no pane yet, so a window that was closed but kept stays
    // closed. Each call also lets 0.1 s pass, which matters to tests that count time. The
    // reference belongs to the present controller and must be fetched again after that is
    // replaced.
    PinnedActionsView& pane() {
        if (!controller->pane()) controller->showManager(false);
        run(0.1);
        return *controller->pane();
    }
    // With confirmed false the pin asks before its first run, and its row shows the "Asks first"
    // badge.
    PinnedAction add(const std::string& name, const std::vector<std::string>& titles, bool confirmed = true) {
        return controller->store->add(lanternflyPin(name, titles, confirmed));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& pin : controller->store->pins.get())
            out.push_back(pin.name);
        return out;
    }
    // The control with that tooltip or title in the row showing `row`.
    std::optional<ui::Element> inRow(const std::string& row, const std::string& control) {
        // The tooltip is tried first, and the visible text counts only when no tooltip in that row
        // matches.
        auto found = driver.findBeside(ui::Query::byText(row), ui::Query::byTooltip(control));
        return found ? found : driver.findBeside(ui::Query::byText(row), ui::Query::byText(control));
    }
    bool shows(const std::string& text) { return driver.find(ui::Query::byText(text)).has_value(); }
    // Starts renaming the row and types into its field from the keyboard.
    void typeIntoRename(const std::string& row, const std::string& text) {
        // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
        // to stop as well. The text is added to the name already in the field: " Now" typed on
        // "Next Track" gives "Next Track Now".
        ASSERT_TRUE(driver.press(*inRow(row, "Rename")));
        run(0.1);
        ASSERT_TRUE(driver.focus(ui::Query::byRole(ui::view::Role::textField)));
        driver.typeText(text);
    }
    // Lists the items and reads Lanternfly's menu.
    PinnedItemPicker& browseLanternfly() {
        // The first wait covers the listing of the items, which must be there before one can be
        // chosen, and the second covers the reading of the menu. A later call may face a new
        // picker, so callers use the reference returned to them.
        pane().setPicking(true);
        run(0.5);
        PinnedItemPicker& picker = *pane().picker();
        picker.choose(lanternfly(picker));
        run(2);
        return picker;
    }
    // The result points into the picker's own list. If Lanternfly is missing, the failure is
    // recorded and the first item stands in so that a reference can be returned, which needs a
    // list that is not empty.
    static const PinnableStatusItem& lanternfly(PinnedItemPicker& picker) {
        for (const auto& item : picker.items())
            if (item.item.applicationName == "Lanternfly") return item;
        ADD_FAILURE() << "Lanternfly is not listed";
        return picker.items().front();
    }
    // Launches an application with one status item that answers a click this way.
    void launch(const std::string& name, sim::ClickReaction reaction, std::vector<sim::MenuItemSpec> menu) {
        sim::ApplicationSpec app{.bundleIdentifier = "com.example." + name, .name = name};
        sim::StatusItemSpec item;
        item.autosaveName = name;
        item.reaction = reaction;
        // Set for each reaction, but meant for the one that opens late: a test can look 0.2 s
        // after the choice and still find the menu being read.
        item.lateDelay = std::chrono::milliseconds(800);
        item.menu = std::move(menu);
        app.items.push_back(item);
        mac.launch(app);
    }
    // Opens the picker and reads the menu of the application's item.
    PinnedItemPicker& chooseItemOf(const std::string& application) {
        // Returns right after the choice, without waiting for the menu, so the caller decides how
        // far the read gets. An application that is not listed leaves the picker on its items,
        // which the caller's check of the phase then shows.
        pane().setPicking(true);
        run(0.5);
        PinnedItemPicker& picker = *pane().picker();
        for (const auto& item : picker.items())
            if (item.item.applicationName == application) {
                picker.choose(item);
                break;
            }
        return picker;
    }
    // Looks only at the level now open, not through the whole tree, so a submenu has to be opened
    // before its entries can be found. Returns null for a title that is not on this level.
    const PinnedMenuNode* node(PinnedItemPicker& picker, const std::string& title) {
        for (const auto* n : picker.level())
            if (n->title == title) return n;
        return nullptr;
    }

    std::unique_ptr<PinnedActionsController> controller;
    ui::Driver driver{app};
};

// ---- The pane ----------------------------------------------------------------------------------------

TEST_F(PinsWindowTest, RenameSavesTrimmedAndKeepsTheNameOtherwise) {
    // A false commit stands for a cancel. "  Skip  " is stored as "Skip"; a draft that trims to
    // nothing ends the rename but leaves the stored name, and a cancel drops even a good draft.
    struct Case {
        const char* draft;
        bool commit;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"  Skip  ", true, "Skip"},
        {"   ", true, "Next Track"},
        {"", true, "Next Track"},
        {"Other", false, "Next Track"},
    };
    for (const auto& c : cases) {
        const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
        pane().beginRename(pin.id);
        EXPECT_EQ(pane().draftName(), "Next Track");
        pane().setDraftName(c.draft);
        c.commit ? pane().commitRename() : pane().cancelRename();
        EXPECT_FALSE(pane().renamingID()) << c.draft;
        EXPECT_EQ(controller->store->pin(pin.id)->name, c.name) << c.draft;
        // Each round pins the same menu item under the same name, so the pin has to go before the
        // next one.
        controller->store->remove(pin.id);
    }
}

TEST_F(PinsWindowTest, RenameFieldTakesReturnAndEscapeFromTheKeyboard) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
    pane();
    ASSERT_NO_FATAL_FAILURE(typeIntoRename("Next Track", " Now"));
    driver.pressEscape();
    run(0.1);
    EXPECT_FALSE(pane().renamingID());
    EXPECT_EQ(names(), std::vector<std::string>{"Next Track"});

    // The field starts from the stored name again and not from the draft that Escape dropped, or
    // the result would be "Next Track Now Now".
    ASSERT_NO_FATAL_FAILURE(typeIntoRename("Next Track", " Now"));
    driver.pressReturn();
    run(0.1);
    EXPECT_EQ(names(), std::vector<std::string>{"Next Track Now"});
}

TEST_F(PinsWindowTest, RemovingTheRowBeingRenamedEndsTheRename) {
    const PinnedAction a = add("Next Track", {"Playback", "Next Track"});
    const PinnedAction b = add("Refresh Now", {"Refresh Now"});
    pane().beginRename(a.id);
    // Removing some other row must leave the rename running; only the loss of its own row ends it.
    pane().remove(b.id);
    EXPECT_EQ(pane().renamingID(), a.id);
    pane().remove(a.id);
    EXPECT_FALSE(pane().renamingID());
    EXPECT_TRUE(names().empty());
    run(0.1);
    EXPECT_TRUE(shows("No pins yet"));
    EXPECT_TRUE(shows(""));
}

TEST_F(PinsWindowTest, MoveButtonsAreDisabledAtTheEnds) {
    struct Case {
        std::vector<std::string> pins;
        std::string row;
        bool up, down;
    };
    // A single row is first and last at once, so both its buttons are off. In a list of three only
    // the middle row can go both ways.
    const std::vector<Case> cases = {
        {{"A"}, "A", false, false},
        {{"A", "B", "C"}, "A", false, true},
        {{"A", "B", "C"}, "B", true, true},
        {{"A", "B", "C"}, "C", true, false},
    };
    for (const auto& c : cases) {
        // A copy, because each removal changes the list that the loop would otherwise be walking
        // through.
        const auto previous = controller->store->pins.get();
        for (const auto& pin : previous)
            controller->store->remove(pin.id);
        for (const auto& name : c.pins)
            add(name, {name});
        pane();
        const auto up = inRow(c.row, "Move up"), down = inRow(c.row, "Move down");
        ASSERT_TRUE(up && down) << c.row;
        EXPECT_EQ(up->isEnabled(), c.up) << c.row << " of " << c.pins.size();
        EXPECT_EQ(down->isEnabled(), c.down) << c.row << " of " << c.pins.size();
    }
    // The last case left A, B and C in the store, and the move starts from there.
    ASSERT_TRUE(driver.press(*inRow("B", "Move down")));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "B"}));
}

TEST_F(PinsWindowTest, DraggingARowOntoAnotherPutsItThere) {
    for (const char* name : {"A", "B", "C"})
        add(name, {name});
    pane();
    // Row identifiers end in the position and not in the pin's id, so after the first drag row 2
    // is A. Dragged down onto C it lands behind C, and dragged up onto B it lands before B; in
    // both directions it takes the place of the row it was dropped on.
    const std::string row = PinnedActionsView::rowIdentifierPrefix;
    ASSERT_TRUE(driver.drag(ui::Query::byIdentifier(row + "0"), ui::Query::byIdentifier(row + "2")));
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
    ASSERT_TRUE(driver.drag(ui::Query::byIdentifier(row + "2"), ui::Query::byIdentifier(row + "0")));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PinsWindowTest, WhileOnePinRunsTheOthersCannotStart) {
    const PinnedAction a = add("Next Track", {"Playback", "Next Track"});
    add("Refresh Now", {"Refresh Now"});
    pane();
    EXPECT_TRUE(inRow("Next Track", "Run")->isEnabled());
    // Marks the pin as running by hand; no menu is opened, so the state holds for as long as the
    // test looks.
    controller->runningPinID = a.id;
    run(0.1);
    const auto other = inRow("Refresh Now", "Run");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->isEnabled());
    // The running row shows its progress in place of the button.
    const auto own = inRow("Next Track", "Run");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->text(), "Run");
    EXPECT_TRUE(
        driver.findBeside(ui::Query::byText("Next Track"), ui::Query::byRole(ui::view::Role::progress)));
}

TEST_F(PinsWindowTest, RowShowsBadgeFailureAndShortcutState) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"}, false);
    pane();
    EXPECT_TRUE(shows("Asks first"));
    EXPECT_TRUE(shows("Lanternfly > Playback > Next Track"));
    // The clear button is there even without a shortcut, only disabled. The last line of this test
    // finds it enabled once the pin has one.
    const auto clear = inRow("Next Track", "Clear shortcut");
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isEnabled());

    // Confirming takes the badge away, and a run recorded with a text puts that text into the row
    // as its failure.
    controller->store->confirm(pin);
    controller->store->recordRun(pin.id, std::string("Lanternfly isn't running. Open it and try again."));
    pane().shortcutRecordingStarted(pin.id);
    run(0.1);
    EXPECT_FALSE(shows("Asks first"));
    EXPECT_TRUE(shows("Lanternfly isn't running. Open it and try again."));
    EXPECT_TRUE(shows(RecordedPinSheet::recordingHint));
    // Ending the recording with a shortcut stores it on the pin and takes the hint away; no
    // separate save is needed.
    pane().shortcutRecordingEnded(pin.id, HotKeyShortcut(35, control | option));
    run(0.1);
    EXPECT_FALSE(shows(RecordedPinSheet::recordingHint));
    EXPECT_EQ(controller->store->pin(pin.id)->hotKey, HotKeyShortcut(35, control | option));
    EXPECT_TRUE(inRow("Next Track", "Clear shortcut")->isEnabled());
}

// A stored document that repeats an id: the first pin keeps it and the repeat gets a fresh one,
// so each row holds its own shortcut, and a repeat on the first's shortcut gets the usual conflict
// on its own row only.
TEST_F(PinsWindowTest, ARepeatedIdGivesTheRepeatItsOwnShortcut) {
    // Key codes 35 and 45 show as P and N, which the expected row texts below rely on.
    const HotKeyShortcut ctrlOptP(35, control | option), ctrlOptN(45, control | option);
    struct Case {
        const char* what;
        HotKeyShortcut repeat;
        std::optional<std::string> error;
        std::string repeatShows;
    };
    const std::vector<Case> cases = {
        {"the same shortcut", ctrlOptP, "Already used by the pin \"Next\".", "\u2303\u2325P"},
        {"another shortcut", ctrlOptN, std::nullopt, "\u2303\u2325N"},
    };
    for (const auto& c : cases) {
        PinnedAction next = lanternflyPin("Next", {"Playback", "Next Track"});
        next.hotKey = ctrlOptP;
        PinnedAction repeat = lanternflyPin("Refresh", {"Refresh Now"});
        repeat.id = next.id;
        repeat.hotKey = c.repeat;
        // The JSON library reads a braced list as an object when each entry is a pair that begins
        // with a string, and as an array otherwise. So the outer list becomes an object and the
        // two pins become the array under "pins".
        const nlohmann::json document = {{"version", 1}, {"pins", {next, repeat}}};
        const std::string text = document.dump();
        // The old controller goes before the document is written, so its store can no longer save
        // over it. The new controller then loads the document while it is being built.
        controller.reset();
        // The value is stored as the bytes of the JSON text, not as a string.
        mac.defaults("com.brimloft.corvane")
            .set(PinnedActionStore::defaultsKey,
                 rt::PlistValue(std::vector<std::uint8_t>(text.begin(), text.end())));
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
        pane();
        const auto& pins = controller->store->pins.get();
        ASSERT_EQ(pins.size(), 2u) << c.what;
        EXPECT_EQ(pins[0].id, next.id) << c.what;
        // The new id cannot be known beforehand, so it is read from the store and the expected
        // maps are built around it.
        const rt::Uuid fresh = pins[1].id;
        EXPECT_NE(fresh, next.id) << c.what;
        // The first pin holds its shortcut in both cases. The repeat is found either among the
        // errors or among the registered shortcuts, not in both: on a conflict it keeps its stored
        // shortcut but is not registered.
        std::map<rt::Uuid, HotKeyShortcut> registered{{next.id, ctrlOptP}};
        std::map<rt::Uuid, std::string> errors;
        if (c.error)
            errors[fresh] = *c.error;
        else
            registered[fresh] = c.repeat;
        EXPECT_EQ(controller->hotKeys.registered(), registered) << c.what;
        EXPECT_EQ(controller->hotKeys.errors.get(), errors) << c.what;

        const std::string row = PinnedActionsView::rowIdentifierPrefix;
        const auto first = driver.find(ui::Query::byIdentifier(row + "0"));
        const auto second = driver.find(ui::Query::byIdentifier(row + "1"));
        ASSERT_TRUE(first && second) << c.what;
        // Both rows can show the same text, as "⌃⌥P" does in the first case, so the place on
        // screen decides which row an element belongs to.
        const auto within = [](const ui::Element& e, const ui::Element& r) {
            return r.frameOnScreen().contains(e.frameOnScreen());
        };
        if (c.error) {
            const auto shownErrors = driver.findAll(ui::Query::byText(*c.error));
            ASSERT_EQ(shownErrors.size(), 1u) << c.what;
            EXPECT_TRUE(within(shownErrors[0], *second)) << c.what;
        }
        // Each row has its own shortcut field, showing its own shortcut.
        const auto own = driver.findAll(ui::Query::byText("\u2303\u2325P"));
        EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const auto& e) { return within(e, *first); }))
            << c.what;
        const auto shown = driver.findAll(ui::Query::byText(c.repeatShows));
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
            return within(e, *second);
        })) << c.what;
        EXPECT_EQ(names(), (std::vector<std::string>{"Next", "Refresh"})) << c.what;
        controller->closeManager();
        run(0.1);
    }
}

TEST_F(PinsWindowTest, PickRequestsOpenThePickerOnceEach) {
    // The request comes before any window exists, so it has to survive until the pane is built and
    // then open the picker there.
    controller->pinFromMenu();
    run(0.1);
    ASSERT_TRUE(controller->pane());
    EXPECT_TRUE(pane().isPicking());
    pane().picker()->cancel();
    run(0.1);
    EXPECT_FALSE(pane().isPicking());
    // Later showings of the kept window leave the picker closed...
    struct Showing {
        const char* what;
        std::function<void()> show;
        bool picks;
    };
    // The order counts, as all showings act on the same window. The first two would reopen the
    // picker if the request from the start had not been used up; the last one makes a new request.
    const std::vector<Showing> showings = {
        {"Edit Pins", [this] { controller->editFromMenu(); }, false},
        {"closed and shown again",
         [this] {
             controller->closeManager();
             controller->showManager(false);
         },
         false},
        // ...and each new request opens it again.
        {"Pin a Menu Item", [this] { controller->pinFromMenu(); }, true},
    };
    for (const auto& s : showings) {
        s.show();
        run(0.1);
        EXPECT_EQ(pane().isPicking(), s.picks) << s.what;
    }
}

TEST_F(PinsWindowTest, PinningAnItemAlreadyPinnedHighlightsTheExistingRow) {
    // Written unlike the menu's "Playback" and "Next Track" on purpose: letter case and the
    // trailing "…" do not make it a different item, so the pick below finds this pin and adds
    // nothing.
    const PinnedAction existing = add("Skip", {"PLAYBACK", "Next Track…"});
    PinnedItemPicker& picker = browseLanternfly();
    picker.openSubmenu(node(picker, "Playback"));
    picker.pin(node(picker, "Next Track"));
    run(0.1);
    EXPECT_FALSE(pane().isPicking());
    EXPECT_EQ(names(), std::vector<std::string>{"Skip"});
    EXPECT_EQ(pane().highlightedID(), existing.id);

    PinnedItemPicker& again = browseLanternfly();
    // This item is not pinned yet, so the same step now adds a pin and moves the highlight to it.
    again.pin(node(again, "Refresh Now"));
    run(0.1);
    ASSERT_EQ(names(), (std::vector<std::string>{"Skip", "Refresh Now"}));
    EXPECT_EQ(pane().highlightedID(), controller->store->pins.get()[1].id);
    EXPECT_TRUE(controller->store->pins.get()[1].iconPNG);
}

// Every "Record a Pin…" of the pane starts the recording at once: there is no menu to let close
// first, as there is for the control item's entry.
TEST_F(PinsWindowTest, RecordButtonsStartTheRecordingAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> pins;
        std::size_t buttons; // the header's, and the empty state's
    };
    const std::vector<Case> cases = {
        {"no pins", {}, 2},
        {"a pin", {"Refresh Now"}, 1},
    };
    // Pins added in one round stay for the next, so the case without pins has to come first.
    for (const auto& c : cases) {
        for (const auto& name : c.pins)
            add(name, {name});
        pane();
        ui::Query button = ui::Query::byText("Record a Pin\u2026");
        // The role narrows the search to buttons, so other text with the same words is not
        // counted.
        button.role = ui::view::Role::button;
        const auto buttons = driver.findAll(button);
        ASSERT_EQ(buttons.size(), c.buttons) << c.what;
        for (const auto& each : buttons) {
            ASSERT_TRUE(driver.press(each)) << c.what;
            EXPECT_TRUE(controller->recorder->isRecording()) << c.what;
            controller->recorder->cancel();
            run(1);
            pane();
        }
    }
}

// A recording that starts drops the sheet of the last one, whichever way it starts.
TEST_F(PinsWindowTest, ANewRecordingClosesTheSheetLeftOpen) {
    // Setting recordedPin is what brings up the sheet, so no recording has to be played first.
    controller->recordedPin = lanternflyPin("Refresh Now", {"Refresh Now"}, false);
    run(0.1);
    PinnedActionsView& view = pane();
    ASSERT_TRUE(view.sheetWindow() && view.sheetWindow()->isVisible());
    // This way in lets the menu close before it records. The wait ends between the two looks
    // below: after 0.1 s the sheet is still up, after another 0.1 s the recording runs and the
    // sheet is gone. The pin it showed is dropped without being stored.
    controller->recordFromMenu();
    run(0.1);
    EXPECT_TRUE(view.sheet()) << "not before the menu's wait is over";
    run(0.1);
    EXPECT_TRUE(controller->recorder->isRecording());
    EXPECT_FALSE(view.sheet());
    EXPECT_FALSE(view.sheetWindow());
    EXPECT_FALSE(controller->recordedPin.get());
    EXPECT_TRUE(names().empty());
}

// ---- The picker ------------------------------------------------------------------------------------

TEST_F(PinsWindowTest, PickerListsPinnableItemsFirstAndBrowsesTheMenu) {
    PinnedActionsView& view = pane();
    view.setPicking(true);
    PinnedItemPicker& picker = *view.picker();
    // Checked before any time passes: the listing has only begun, and the items come during the
    // run that follows.
    EXPECT_EQ(picker.phase(), Phase::loadingItems);
    EXPECT_TRUE(view.isPicking());
    run(0.5);
    ASSERT_EQ(picker.phase(), Phase::items);
    std::vector<std::string> listed;
    for (const auto& item : picker.items())
        listed.push_back(item.item.applicationName + (item.exclusion ? " (excluded)" : ""));
    // Quillpost's item opens a window, yet nothing tells the picker so before it tries the menu.
    EXPECT_EQ(listed, (std::vector<std::string>{"Quillpost", "Lanternfly", "Control Center (excluded)",
                                                "Control Center (excluded)"}));
    EXPECT_FALSE(picker.failure());
    // An excluded row does nothing.
    picker.choose(picker.items()[2]);
    EXPECT_EQ(picker.phase(), Phase::items);

    picker.choose(lanternfly(picker));
    run(2);
    ASSERT_EQ(picker.phase(), Phase::browsing);
    // Kept to compare addresses: the same root after going back means that the menu was not read a
    // second time.
    const PinnedMenuNode* root = picker.root();
    picker.openSubmenu(node(picker, "Playback"));
    ASSERT_EQ(picker.trail().size(), 1u);
    EXPECT_TRUE(node(picker, "Next Track"));
    // Back from a submenu keeps the tree; Read Again reads afresh at the top.
    picker.back();
    EXPECT_TRUE(picker.trail().empty());
    EXPECT_EQ(picker.root(), root);
    picker.openSubmenu(node(picker, "Playback"));
    // Started from inside the submenu, so the empty trail afterwards shows that a fresh read
    // begins at the top and does not return to the old place.
    picker.readAgain();
    run(2);
    EXPECT_EQ(picker.phase(), Phase::browsing);
    EXPECT_TRUE(picker.trail().empty());
    // Back at the top returns to the list without listing again.
    picker.back();
    EXPECT_EQ(picker.phase(), Phase::items);
    EXPECT_EQ(picker.items().size(), 4u);
    // The picker opened Lanternfly's menu more than once to read it, and no menu bar menu may be
    // left open by that.
    EXPECT_TRUE(mac.service<sim::MenuKnobs>().openMenuBarMenus.empty());
}

TEST_F(PinsWindowTest, PickerReportsMenusThatDoNotOpenOrShowNothing) {
    launch("Silent", sim::ClickReaction::never, {{.title = "Check Now"}});
    // A menu of nothing but a separator does open, but it holds no item to pick. This sets it
    // apart from Silent, whose menu never shows.
    launch("Blank", sim::ClickReaction::opensOnPress, {{.title = "", .separator = true}});
    run(0.5);
    struct Case {
        std::string application;
        Phase phase;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"Silent", Phase::items, "Silent's menu didn't open. It may show a panel instead of a menu."},
        {"Blank", Phase::browsing, "The menu opened but showed no items."},
    };
    for (const auto& c : cases) {
        PinnedItemPicker& picker = chooseItemOf(c.application);
        // Long enough for the picker to give up waiting for Silent's menu.
        run(3);
        EXPECT_EQ(picker.phase(), c.phase) << c.application;
        EXPECT_EQ(picker.failure().value_or(""), c.failure) << c.application;
        if (c.phase == Phase::browsing) {
            EXPECT_TRUE(picker.level().empty());
            picker.back();
            EXPECT_EQ(picker.failure().value_or(""), c.failure) << "Back leaves the banner";
        }
    }
}

TEST_F(PinsWindowTest, PickerWithoutTrustListsNothingUntilTrustComes) {
    const std::string denied = "Corvane needs Accessibility access to open other apps' menus.";
    mac.setTrusted(false);
    // Makes the controller take notice of the changed trust before the picker starts.
    controller->accessibilityPermission.refresh();
    pane().setPicking(true);
    run(0.5);
    PinnedItemPicker& picker = *pane().picker();
    EXPECT_EQ(picker.phase(), Phase::items);
    EXPECT_TRUE(picker.items().empty());
    EXPECT_EQ(picker.failure().value_or(""), denied);
    EXPECT_TRUE(shows("Open Accessibility Settings"));

    // Trust granted: listed again, the banner and its button gone.
    mac.setTrusted(true);
    // Nothing asks for the picker again: the refresh alone makes the open one list its items.
    controller->accessibilityPermission.refresh();
    run(1);
    EXPECT_EQ(picker.phase(), Phase::items);
    EXPECT_FALSE(picker.failure());
    EXPECT_FALSE(shows("Open Accessibility Settings"));
    ASSERT_FALSE(picker.items().empty());

    // Trust lost before a read: back to the list with the same text.
    mac.setTrusted(false);
    picker.choose(picker.items().front());
    run(1);
    EXPECT_EQ(picker.phase(), Phase::items);
    EXPECT_EQ(picker.failure().value_or(""), denied);
}

TEST_F(PinsWindowTest, CancellingDuringAReadDropsItsResult) {
    launch("Late", sim::ClickReaction::opensLate, {{.title = "Check Now"}});
    run(0.5);
    PinnedItemPicker& picker = chooseItemOf("Late");
    // Well within the 800 ms that the menu takes to open, so the cancel falls into the middle of
    // the read.
    run(0.2);
    ASSERT_EQ(picker.phase(), Phase::readingMenu);
    EXPECT_TRUE(shows("Reading the menu…"));
    picker.cancel();
    EXPECT_FALSE(pane().isPicking());
    // Carries the clock past the late opening, so a result that was still being waited for would
    // have arrived by now.
    run(3);
    EXPECT_FALSE(pane().isPicking());
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(shows("No pins yet"));
}

// ---- The recorded-pin sheet ----------------------------------------------------------------------------

TEST_F(PinsWindowTest, SheetShowsOneNoteTheFirstThatApplies) {
    // "Quit" is both pinned here and a title that brings the warning, so the first case below
    // tells which note wins: the one about the existing pin. "QUIT" finds this pin in spite of its
    // letter case.
    add("Reload", {"Quit"});
    struct Case {
        std::vector<std::string> path;
        std::optional<std::string> note;
    };
    const std::string disruptive = "This item looks like it may quit, sign out, delete or stop something. "
                                   "Corvane asks before its first run.";
    // The warning looks at whole words: "Sign Out…" brings it, while "Quitting Time" does not,
    // although it begins with "Quit".
    const std::vector<Case> cases = {
        {{"QUIT"},
         "This item is already pinned as \"Reload\". Saving gives that pin this name and shortcut."},
        {{"Account", "Sign Out…"}, disruptive},
        {{"Quitting Time"}, std::nullopt},
        {{"Playback", "Next Track"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Built directly, without a window, because only the choice of the note matters here.
        // Nothing is saved, so each case meets the same store.
        RecordedPinSheet sheet(*controller, lanternflyPin(c.path.back(), c.path, false),
                               [](const rt::Uuid&) {});
        EXPECT_EQ(sheet.note(), c.note) << c.path.back();
    }
}

TEST_F(PinsWindowTest, SheetSavesRenamesAssignsOrStoresNothing) {
    const PinnedAction reload = add("Reload", {"Refresh Now"});
    struct Case {
        const char* what;
        std::vector<std::string> path;
        std::string name;
        bool save;
        std::vector<std::string> after;
    };
    // The rounds build on each other, and after is the whole list once a round is done. The third
    // adds "Skip", which takes the shortcut. The fourth finds "Refresh now" pinned as "Reload" in
    // spite of its letter case, so it renames that pin in its place and adds none, giving
    // "Refresh", "Skip".
    const std::vector<Case> cases = {
        {"blank name", {"Playback", "Next Track"}, "   ", true, {"Reload"}},
        {"cancel", {"Playback", "Next Track"}, "Skip", false, {"Reload"}},
        {"new item", {"Playback", "Next Track"}, "  Skip  ", true, {"Reload", "Skip"}},
        {"already pinned", {"Refresh now"}, "Refresh", true, {"Refresh", "Skip"}},
    };
    for (const auto& c : cases) {
        controller->recordedPin = lanternflyPin(c.path.back(), c.path, false);
        run(0.1);
        // Fetched in each round, since every recorded pin gets a sheet of its own. The pointer
        // must not be used once the sheet has been saved or cancelled.
        RecordedPinSheet* sheet = pane().sheet();
        ASSERT_TRUE(sheet) << c.what;
        ASSERT_TRUE(pane().sheetWindow() && pane().sheetWindow()->isVisible()) << c.what;
        sheet->name = c.name;
        sheet->recordingStarted();
        // Each round offers the same shortcut, so it is free until the third round stores it and
        // refused in the fourth.
        sheet->recordingEnded(HotKeyShortcut(35, control | option));
        EXPECT_EQ(sheet->canSave(), c.name.find_first_not_of(' ') != std::string::npos) << c.what;
        c.save ? sheet->save() : sheet->cancel();
        run(0.1);
        EXPECT_EQ(names(), c.after) << c.what;
        if (c.name.find_first_not_of(' ') != std::string::npos) {
            EXPECT_FALSE(controller->recordedPin.get()) << c.what;
            EXPECT_FALSE(pane().sheet()) << c.what;
        } else {
            // The refused save leaves the sheet open, so this closes it before the next round sets
            // its own pin.
            controller->recordedPin = std::nullopt; // a blank name cannot be saved
            run(0.1);
        }
    }
    // The first saved pin took the shortcut, which then counted against the already pinned item;
    // the cancelled recording registered nothing.
    EXPECT_EQ(controller->store->pins.get()[1].hotKey, HotKeyShortcut(35, control | option));
    EXPECT_FALSE(controller->store->pin(reload.id)->hotKey);
    EXPECT_EQ(controller->hotKeys.registered().size(), 1u);
    // The renamed pin keeps its id, so the highlight can still be checked against the one from the
    // start of the test.
    EXPECT_EQ(pane().highlightedID(), reload.id);
}

TEST_F(PinsWindowTest, SheetRefusesAnotherPinsShortcutButNotTheExistingPinsOwn) {
    const HotKeyShortcut taken(35, control | option), own(17, control | option);
    PinnedAction a = add("A", {"Open"});
    controller->hotKeys.assign(taken, a.id);
    PinnedAction pinned = add("Reload", {"Refresh Now"});
    controller->hotKeys.assign(own, pinned.id);

    struct Case {
        std::vector<std::string> path;
        HotKeyShortcut shortcut;
        std::optional<std::string> error;
    };
    // The last sheet is for "Refresh Now", the item pinned as "Reload". Saving would hand the
    // shortcut to that very pin, which already holds it, so there is no conflict. For "Next Track"
    // the same shortcut belongs to someone else.
    const std::vector<Case> cases = {
        {{"Playback", "Next Track"}, taken, "Already used by the pin \"A\"."},
        {{"Playback", "Next Track"}, own, "Already used by the pin \"Reload\"."},
        {{"Refresh Now"}, own, std::nullopt},
    };
    for (const auto& c : cases) {
        // No sheet here is saved, so each case meets the same two assigned shortcuts.
        RecordedPinSheet sheet(*controller, lanternflyPin(c.path.back(), c.path), [](const rt::Uuid&) {});
        sheet.recordingStarted();
        sheet.recordingEnded(c.shortcut);
        EXPECT_EQ(sheet.hotKeyError, c.error) << c.path.back();
        EXPECT_EQ(sheet.hotKey.has_value(), !c.error) << c.path.back();
        // A recording that ends without a shortcut keeps the choice and the caption comes back.
        sheet.recordingStarted();
        // A new recording clears the error of the last one at its start. The end without a
        // shortcut then changes nothing: a refused choice stays empty and an accepted one stays
        // set.
        EXPECT_FALSE(sheet.hotKeyError);
        sheet.recordingEnded(std::nullopt);
        EXPECT_EQ(sheet.hotKey.has_value(), !c.error);
        sheet.clearShortcut();
        EXPECT_FALSE(sheet.hotKey);
    }
}

TEST_F(PinsWindowTest, SheetTakesReturnAndEscape) {
    controller->showManager(false);
    run(0.1);
    struct Case {
        std::uint16_t key;
        const char* characters;
        std::vector<std::string> after;
    };
    // Escape comes first, as it must leave the list empty; the Return after it stores the one pin.
    const std::vector<Case> cases = {
        {ui::KeyCode::escape, "\x1b", {}},
        {ui::KeyCode::returnKey, "\r", {"Next Track"}},
    };
    for (const auto& c : cases) {
        controller->recordedPin = lanternflyPin("Next Track", {"Playback", "Next Track"}, false);
        run(0.1);
        ASSERT_TRUE(pane().sheetWindow());
        // Keys go to the key window, so the sheet's window has to be that one, also after each
        // showing below, for the key press at the end to reach it.
        EXPECT_EQ(app.keyWindow(), pane().sheetWindow().get());
        EXPECT_TRUE(driver.find(ui::Query::byText("Recorded from Lanternfly")));
        // The sheet goes and comes back with its window, closed by Corvane or by its close button.
        controller->closeManager();
        EXPECT_FALSE(pane().sheetWindow()->isVisible());
        controller->showManager(false);
        EXPECT_EQ(app.keyWindow(), pane().sheetWindow().get());
        // The close button takes another way than closeManager, but must hide the sheet's window
        // just the same and leave the recorded pin for the next showing.
        ASSERT_TRUE(driver.closeWindow(*controller->window()).ok());
        EXPECT_FALSE(pane().sheetWindow()->isVisible());
        controller->showManager(false);
        EXPECT_EQ(app.keyWindow(), pane().sheetWindow().get());
        driver.key(c.key, c.characters);
        run(0.1);
        EXPECT_FALSE(controller->recordedPin.get()) << c.characters;
        EXPECT_EQ(names(), c.after);
    }
}

// The name typed into the sheet's field and Return store the pin: the field has no submit action
// of its own, so Return reaches "Save Pin", the sheet's default button.
TEST_F(PinsWindowTest, ReturnInTheSheetsNameFieldSavesThePin) {
    controller->showManager(false);
    run(0.1);
    controller->recordedPin = lanternflyPin("Next Track", {"Playback", "Next Track"}, false);
    run(0.1);
    ASSERT_TRUE(pane().sheet());
    // The field starts with the recorded name and typing adds to it, so it is emptied first;
    // otherwise the name would be "Next Track" and "Skip" run together.
    pane().sheet()->name.clear();
    ASSERT_TRUE(driver.focus(ui::Query::byIdentifier("sheet.name")));
    driver.typeText("Skip");
    driver.pressReturn();
    run(0.1);
    EXPECT_FALSE(controller->recordedPin.get());
    EXPECT_EQ(names(), (std::vector<std::string>{"Skip"}));
}

// The name starts as the recording made it, also for an item pinned before (the note names the
// pin that saving renames); a name of nothing but Unicode white space cannot be saved.
TEST_F(PinsWindowTest, SheetStartsWithTheRecordedNameAndRefusesABlankOne) {
    add("Reload", {"Refresh Now"});
    RecordedPinSheet sheet(*controller, lanternflyPin("Refresh Now", {"Refresh Now"}),
                           [](const rt::Uuid&) {});
    EXPECT_EQ(sheet.name, "Refresh Now");
    EXPECT_TRUE(sheet.canSave());
    // The no-break space, em space, ideographic space and line separator take several bytes each
    // in UTF-8, so a check for ASCII blanks alone would take these names for real ones.
    for (const std::string blank : {"", "   ", "\u00a0\u2003\u3000", "\t\n\u2028"}) {
        sheet.name = blank;
        EXPECT_FALSE(sheet.canSave()) << blank;
    }
    // White space around a real name does not keep it from being saved.
    sheet.name = "\u00a0Reload\u2003";
    EXPECT_TRUE(sheet.canSave());
}

// The Pinned window keeps every row's controls inside it, whatever the row's texts: a failure
// wraps onto two lines and a long path is cut in the middle.
TEST_F(PinsWindowTest, EveryRowKeepsItsControlsInsideTheWindow) {
    PinnedAction failed = add("Next Track", {"Playback", "Next Track"});
    controller->store->recordRun(
        failed.id,
        std::string("This item changed: \"Sync Now\" is no longer in the menu. Current choices: Open "
                    "Inkwell, Preferences, Sharing and Collaboration Options, Quit Inkwell."));
    add("Invite People", {"Sharing and Collaboration Options", "Invite Collaborators to the Current Notebook",
                          "Invite People by Email Address"});
    pane();
    EXPECT_EQ(controller->window()->contentMinSize(), (Size{560, 400}));
    // The width of the content without the window's frame, as the nodes compared with it lie
    // inside the content view.
    const double width = controller->window()->contentRectForFrameRect(controller->window()->frame()).width();
    auto& hosting = static_cast<ui::view::HostingView&>(*controller->window()->contentView());
    int controls = 0;
    for (const auto* node : hosting.nodes()) {
        if (node->role() != ui::view::Role::button) continue;
        ++controls;
        // The small margin allows for rounding in the layout.
        EXPECT_LE(node->outerFrame.maxX(), width + 0.01)
            << ui::view::tooltip(*node) << ui::view::visibleText(*node);
    }
    // Asks for at least six buttons for each of the two rows, so the loop above cannot pass by
    // finding none.
    EXPECT_GE(controls, 2 * 6);
    // The path line ends before the shortcut field of its row begins.
    const auto field = inRow("Invite People", "A shortcut that runs this pin from any app");
    ASSERT_TRUE(field && field->node());
    int paths = 0;
    for (const auto* node : hosting.nodes())
        if (node->role() == ui::view::Role::text && node->n().text.rfind("Lanternfly > Sharing", 0) == 0) {
            ++paths;
            EXPECT_LE(node->frame.maxX(), field->node()->outerFrame.minX());
            // A path that wrapped would also stay left of the field, so the number of lines is
            // checked as well.
            EXPECT_EQ(ui::view::textLines(*node, node->n().text, node->frame.width()).size(), 1u);
        }
    // Only the long path begins with these words; the other row's begins with "Lanternfly >
    // Playback". Exactly one match means that the checks in the loop really ran.
    EXPECT_EQ(paths, 1);
}

// A pin named with thousands of characters (another Mac's) shows the head of its name in its row,
// cut with "…", and the row's controls stay in the window.
TEST_F(PinsWindowTest, AVeryLongNameIsCutInItsRow) {
    // Seven characters at a time end at 5005: 714 rounds give 4998, still under 5000, and one more
    // is added.
    std::string name;
    while (name.size() < 5000)
        name += "Stream ";
    add(name, {"Playback", "Next Track"});
    pane();
    const double width = controller->window()->contentRectForFrameRect(controller->window()->frame()).width();
    auto& hosting = static_cast<ui::view::HostingView&>(*controller->window()->contentView());
    int names = 0;
    for (const auto* node : hosting.nodes()) {
        if (node->role() == ui::view::Role::button) EXPECT_LE(node->outerFrame.maxX(), width + 0.01);
        // The comparison with position 0 tests the beginning of the text, which is what a
        // shortened name keeps.
        if (node->role() != ui::view::Role::text || node->n().text.rfind("Stream Stream", 0) != 0) continue;
        ++names;
        EXPECT_TRUE(node->n().text.ends_with("\u2026"));
        // The text handed to the row is itself short, not just clipped when drawn. The size counts
        // bytes, of which the "…" takes three.
        EXPECT_LT(node->n().text.size(), 200u);
    }
    EXPECT_EQ(names, 1);
    // Only the row's text is cut; the store keeps the full name, down to its trailing space.
    EXPECT_EQ(controller->store->pins.get().front().name, name);
}

// ---- Shortcut fields and Corvane's own hot keys ---------------------------------------------------------

// A combination Corvane holds, typed into a shortcut field, reaches the field: it runs nothing and
// the conflict shows; every hot key is back once the recording ends.
TEST_F(PinsWindowTest, ShortcutFieldsGetKeysThatCorvaneHolds) {
    const HotKeyShortcut taken(35, control | option);
    // Not confirmed, so if the shortcut did run this pin, it would first ask, and the check for a
    // confirmation below would catch that.
    const PinnedAction a = add("A", {"Open"}, false);
    const PinnedAction b = add("B", {"Refresh Now"});
    controller->hotKeys.assign(taken, a.id);
    ASSERT_EQ(controller->hotKeys.registered().size(), 1u);
    pane();
    struct Case {
        const char* where;
        std::function<void()> startRecording;
        // The two fields report a conflict in different places: the row's error is kept in a map
        // under the pin's id, the sheet's on the sheet itself.
        std::function<std::optional<std::string>()> error;
    };
    const std::vector<Case> cases = {
        {"pin row",
         [&] {
             const auto fields = driver.findAll(ui::Query::byText("Add Shortcut"));
             ASSERT_EQ(fields.size(), 1u); // B's; A shows its shortcut
             ASSERT_TRUE(driver.press(fields.front()));
         },
         [&]() -> std::optional<std::string> {
             const auto& errors = controller->hotKeys.errors.get();
             const auto found = errors.find(b.id);
             return found == errors.end() ? std::nullopt : std::optional(found->second);
         }},
        {"recorded-pin sheet",
         [&] {
             controller->recordedPin = lanternflyPin("Next Track", {"Playback", "Next Track"});
             run(0.1);
             // The search is limited to the sheet's window, because pin B's row in the window
             // behind offers "Add Shortcut" too.
             const auto field = driver.find(ui::Query::byText("Add Shortcut"), pane().sheetWindow().get());
             ASSERT_TRUE(field);
             ASSERT_TRUE(driver.press(*field));
         },
         [&] { return pane().sheet() ? pane().sheet()->hotKeyError : std::nullopt; }},
    };
    for (const auto& c : cases) {
        // A failed ASSERT inside the lambda leaves only the lambda; the checks below still run and
        // then fail for this case.
        c.startRecording();
        run(0.1);
        EXPECT_TRUE(controller->hotKeys.isHeld()) << c.where;
        // While a field records, Corvane gives up all its hot keys, pin A's too. Otherwise the key
        // press below would go to the hot key and not to the field.
        EXPECT_TRUE(controller->hotKeys.registered().empty()) << c.where;
        // The very combination assigned to pin A: key code 35 with control and option.
        driver.key(35, "p", ui::Modifier::control | ui::Modifier::option);
        run(0.5);
        EXPECT_FALSE(controller->confirmation()) << c.where << ": the key ran pin A";
        EXPECT_FALSE(controller->runningPinID.get()) << c.where;
        EXPECT_EQ(c.error(), "Already used by the pin \"A\".") << c.where;
        EXPECT_FALSE(controller->hotKeys.isHeld()) << c.where;
        // Pin A has its shortcut back although the recording ended in a conflict.
        EXPECT_EQ(controller->hotKeys.registered().count(a.id), 1u) << c.where;
    }
}

} // namespace
