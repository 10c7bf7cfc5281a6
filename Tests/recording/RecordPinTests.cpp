#include "Sources/pins/PinnedActionsController.hpp"
#include "Sources/pins/PinnedIcon.hpp"
#include "Sources/recording/PinRecordingWatcher.hpp"
#include "Sources/recording/PinnedActionsView.hpp"

#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Platform/ui/ImageRaster.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Tests/pins/LanternflyPins.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

namespace {

using cg::EventType;

// Recording pins on the "pins" Mac through the controller, the way the user does it: every press
// and release is the user's own input, a tenth of a second apart.
class RecordPinTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    RecordPinTest() : HostedMac("pins") {
        run(0.1);
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
        controller->noticeAnchor = [] { return std::optional(Rect(1000, 1056, 24, 24)); };
        controller->willStartRecording = [this] { ++prepared; };
        controller->didEndRecording = [this] { ++ended; };
        lanternfly = *mac.findItem("Lanternfly");
    }

    Rect itemFrame(sim::ItemID id) { return *mac.itemAccessibilityFrame(id); }
    Point centre(const Rect& r) { return {r.midX(), r.midY()}; }
    // A row of the item's open menu (top-left coordinates).
    Rect row(sim::ItemID id, int index) {
        const Rect menu = sim::statusMenuFrame(mac, *mac.statusItem(id), {});
        return Rect(menu.minX(), menu.minY() + 5 + 22.0 * index, menu.width(), 22);
    }
    void press(Point at) {
        sim::userMouse(mac, EventType::leftMouseDown, at);
        run(0.1);
    }
    void release(Point at) {
        sim::userMouse(mac, EventType::leftMouseUp, at);
        run(0.1);
    }
    void click(Point at) {
        press(at);
        release(at);
    }
    void start() {
        controller->startRecording();
        run(0.1);
        ASSERT_TRUE(controller->recorder->isRecording());
    }
    // Opens Lanternfly's menu and lets the watcher read it.
    void openLanternfly() {
        click(centre(itemFrame(lanternfly)));
        run(0.3);
        ASSERT_TRUE(mac.isMenuOpen(lanternfly));
    }
    std::string notice() { return controller->recorder->state.get().notice.value_or(""); }
    std::size_t ran(const std::string& title) {
        std::size_t n = 0;
        for (const auto& action : mac.menuActions())
            n += !action.path.empty() && action.path.back() == title;
        return n;
    }

    std::unique_ptr<PinnedActionsController> controller;
    sim::ItemID lanternfly = 0;
    int prepared = 0, ended = 0;
};

TEST_F(RecordPinTest, AClickThroughAStatusMenuCapturesTheItemWhichAlsoRuns) {
    start();
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(controller->recordingHUD.isVisible());
    openLanternfly();
    click(centre(row(lanternfly, 1)));
    ASSERT_TRUE(controller->recordedPin.get());
    const PinnedAction& pin = *controller->recordedPin.get();
    EXPECT_EQ(pin.name, "Refresh Now");
    EXPECT_EQ(pin.path, (std::vector<PinnedMenuStep>{{"Refresh Now", std::string("refresh")}}));
    EXPECT_EQ(pin.bundleIdentifier, "com.lanternfly.player");
    EXPECT_EQ(pin.applicationName, "Lanternfly");
    EXPECT_EQ(pin.statusItem.identifier, std::optional<std::string>("com.lanternfly.player.status"));
    EXPECT_EQ(pin.menuOrigin, std::nullopt);
    EXPECT_FALSE(pin.hasConfirmedFirstRun);
    // The handed-over pin carries Lanternfly's icon as a double-density 16-point PNG.
    ASSERT_TRUE(pin.iconPNG);
    EXPECT_EQ(pin.iconPNG, PinnedIcon::pngData(applicationIconImage("com.lanternfly.player")));
    const auto icon = ui::decodePNG(*pin.iconPNG, 64);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 32);
    EXPECT_EQ(icon->height(), 32);
    EXPECT_EQ((*pin.iconPNG)[25], 6) << "RGBA";
    EXPECT_EQ(ran("Refresh Now"), 1u);
    EXPECT_FALSE(controller->recorder->isRecording());
    EXPECT_FALSE(controller->recordingHUD.isVisible());
    EXPECT_EQ(ended, 1);
    ASSERT_TRUE(controller->window());
    EXPECT_TRUE(controller->window()->isVisible());
    // The window made for the capture presents the sheet for it.
    ASSERT_TRUE(controller->pane() && controller->pane()->sheet());
    EXPECT_EQ(controller->pane()->sheet()->pin().id, pin.id);
    // The pin is handed over, not stored.
    EXPECT_TRUE(controller->store->pins.get().empty());
}

// A captured pin gets its application's icon unless it already has one; an application this Mac
// does not know leaves it without.
TEST_F(RecordPinTest, ACapturedPinGetsAnIconOnlyWhenItHasNone) {
    const std::vector<std::uint8_t> own{9, 9, 9};
    const auto lanternflyIcon = PinnedIcon::pngData(applicationIconImage("com.lanternfly.player"));
    ASSERT_TRUE(lanternflyIcon);
    struct Case {
        const char* what;
        std::string bundle;
        std::optional<std::vector<std::uint8_t>> before, after;
    };
    const std::vector<Case> cases = {
        {"no icon", "com.lanternfly.player", std::nullopt, lanternflyIcon},
        {"its own bytes", "com.lanternfly.player", own, own},
        {"unknown application", "com.example.gone", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PinnedAction pin = lanternflyPin("Refresh Now", {"Refresh Now"}, false);
        pin.bundleIdentifier = c.bundle;
        pin.iconPNG = c.before;
        controller->recorder->onEnd({PinRecorder::EndingKind::captured, pin});
        ASSERT_TRUE(controller->recordedPin.get()) << c.what;
        EXPECT_EQ(controller->recordedPin.get()->iconPNG, c.after) << c.what;
        EXPECT_TRUE(controller->store->pins.get().empty()) << c.what;
    }
}

TEST_F(RecordPinTest, RefusalsBecomeTheNoticeAndTheRecordingGoesOn) {
    start();
    openLanternfly();
    const double before = controller->recordingHUD.panel()->frame().height();
    const double top = controller->recordingHUD.panel()->frame().maxY();
    click(centre(row(lanternfly, 5))); // Shuffle, checked
    EXPECT_EQ(
        notice(),
        "\"Shuffle\" is a switch or checkbox, so it can't be pinned. Choose an item that does something.");
    EXPECT_TRUE(controller->recorder->isRecording());
    // The panel grows with the notice; its top stays.
    EXPECT_GT(controller->recordingHUD.panel()->frame().height(), before);
    EXPECT_DOUBLE_EQ(controller->recordingHUD.panel()->frame().maxY(), top);

    // A window instead of a menu.
    click(centre(itemFrame(*mac.findItem("Quillpost"))));
    run(1.2);
    EXPECT_EQ(notice(), PinRecordingRefusal::unsupportedPopup().message());
    EXPECT_TRUE(controller->recorder->isRecording());
    EXPECT_FALSE(controller->recordedPin.get());
}

TEST_F(RecordPinTest, ASubmenuOpenerGivesNothingAndItsSubmenuItemIsCaptured) {
    start();
    openLanternfly();
    click(centre(row(lanternfly, 0))); // Playback ▸
    EXPECT_TRUE(controller->recorder->isRecording());
    EXPECT_EQ(notice(), "");
    const Rect sub = sim::statusMenuFrame(mac, *mac.statusItem(lanternfly), {0});
    click({sub.midX(), sub.minY() + 5 + 11}); // Next Track
    ASSERT_TRUE(controller->recordedPin.get());
    EXPECT_EQ(controller->recordedPin.get()->path,
              (std::vector<PinnedMenuStep>{{"Playback", std::nullopt}, {"Next Track", std::string("next")}}));
    EXPECT_EQ(ran("Next Track"), 1u);
}

TEST_F(RecordPinTest, AReleaseCountsWithinOnePointOfTheItem) {
    struct Case {
        double outside;
        bool captures;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        start();
        openLanternfly();
        const Rect refresh = row(lanternfly, 1);
        press(centre(refresh));
        release({refresh.maxX() + c.outside, refresh.midY()});
        EXPECT_EQ(controller->recordedPin.get().has_value(), c.captures) << c.outside;
        EXPECT_EQ(controller->recorder->isRecording(), !c.captures) << c.outside;
        controller->recorder->cancel();
        run(1);
        mac.closeAllMenus();
    }
}

TEST_F(RecordPinTest, ADragFromTheItemChoosesTheRowItEndsOn) {
    start();
    const Point item = centre(itemFrame(lanternfly));
    sim::userMouse(mac, EventType::leftMouseDown, item);
    run(0.3);
    const Rect open = row(lanternfly, 3);
    sim::userMouse(mac, EventType::leftMouseDragged, centre(row(lanternfly, 1)));
    run(0.05);
    sim::userMouse(mac, EventType::leftMouseDragged, centre(open));
    run(0.05);
    release(centre(open));
    // "Open" twice in the menu: the drag found the item, which cannot be told from its twin.
    EXPECT_EQ(notice(), PinRecordingRefusal::ambiguous("Open").message());
    EXPECT_EQ(ran("Open"), 1u);
}

TEST_F(RecordPinTest, TheClockIsRefusedAtOnce) {
    start();
    click(centre(itemFrame(*mac.findItem("Clock"))));
    EXPECT_EQ(notice(), PinRecordingRefusal::privateContent().message());
}

TEST_F(RecordPinTest, EndingsCloseTheMenuTheRecordingLeftOpen) {
    // Escape ends it; the menu gets "AXCancel".
    start();
    openLanternfly();
    sim::userKey(mac, cg::Key::escape);
    run(0.5);
    EXPECT_FALSE(controller->recorder->isRecording());
    EXPECT_FALSE(mac.isMenuOpen(lanternfly));
    EXPECT_FALSE(controller->recordedPin.get());

    // A menu deaf to "AXCancel" gets Escape 0.4 s later.
    mac.service<sim::MenuKnobs>().stubbornMenus.insert(lanternfly);
    start();
    openLanternfly();
    controller->recorder->cancel();
    run(0.3);
    EXPECT_TRUE(mac.isMenuOpen(lanternfly));
    run(0.3);
    EXPECT_FALSE(mac.isMenuOpen(lanternfly));

    // A refusal does not count as a choice: Cancel still closes the menu.
    start();
    openLanternfly();
    click(centre(row(lanternfly, 6))); // Export…, disabled: the menu stays
    EXPECT_EQ(notice(), "\"Export\u2026\" is disabled right now. Choose another item.");
    controller->recorder->cancel();
    run(1);
    EXPECT_FALSE(mac.isMenuOpen(lanternfly));
    EXPECT_EQ(ended, 3);
}

TEST_F(RecordPinTest, TheTimeOutCountsFromTheLastPress) {
    start();
    run(20);
    click({700, 500}); // the desktop: activity all the same
    run(29);
    EXPECT_TRUE(controller->recorder->isRecording());
    run(1.5);
    EXPECT_FALSE(controller->recorder->isRecording());
    EXPECT_EQ(ended, 1);
}

TEST_F(RecordPinTest, ASecondStartWhileRecordingPreparesNothingAgain) {
    start();
    controller->startRecording();
    run(0.1);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(controller->recorder->session(), 1);
    EXPECT_TRUE(controller->recorder->isRecording());
}

TEST_F(RecordPinTest, WithoutAWatchTheRecordingDoesNotStart) {
    sim::eventFaults(mac).globalMonitorsRefused = true;
    controller->startRecording();
    run(0.1);
    EXPECT_FALSE(controller->recorder->isRecording());
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(controller->notice().isShowing());

    sim::eventFaults(mac).globalMonitorsRefused = false;
    mac.setTrusted(false);
    controller->startRecording();
    run(0.1);
    EXPECT_EQ(controller->recorder->session(), 1);
    EXPECT_TRUE(controller->notice().isShowing());
}

TEST_F(RecordPinTest, AnApplicationMenuGivesAMenuBarPin) {
    for (const auto& application : mac.profile().applications)
        if (application.bundleIdentifier == "com.tallowbook.ledger") mac.activate(mac.launch(application));
    run(0.5);
    start();
    click(centre(sim::menuBarTitleFrame(mac, 1)));  // File, after the application's own menu
    click(centre(sim::menuBarRowFrame(mac, 1, 1))); // Save
    ASSERT_TRUE(controller->recordedPin.get());
    const PinnedAction& pin = *controller->recordedPin.get();
    EXPECT_EQ(pin.menuOrigin, PinnedMenuOrigin::appMenuBar);
    EXPECT_EQ(pin.path, (std::vector<PinnedMenuStep>{{"File", std::nullopt}, {"Save", std::nullopt}}));
    EXPECT_EQ(pin.statusItem, (PinnedStatusItemReference{std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(pin.applicationName, "Tallowbook");
    EXPECT_EQ(ran("Save"), 1u);
}

TEST_F(RecordPinTest, ATrayActivationIsWatchedLikeAClick) {
    MenuBarItemSnapshot quill;
    quill.bundleIdentifier = "com.quillpost.notes";
    quill.processIdentifier = mac.pidOf("com.quillpost.notes");
    EXPECT_FALSE(controller->trayItemWillActivate(quill));
    start();
    run(25);
    ASSERT_TRUE(controller->trayItemWillActivate(quill));
    mac.react(*mac.findItem("Quillpost"), sim::Mac::Trigger::accessibilityPress);
    run(3);
    EXPECT_EQ(notice(), PinRecordingRefusal::unsupportedPopup().message());
    run(10); // the tray activation restarted the time-out
    EXPECT_TRUE(controller->recorder->isRecording());
}

} // namespace

namespace {

TEST_F(RecordPinTest, AWatcherDoesNothingOnceStopped) {
    auto heard = std::make_shared<std::vector<PinRecordingEvent>>();
    auto watcher = PinRecordingWatcher::make([heard](const PinRecordingEvent& e) { heard->push_back(e); });
    // Queued before the stop, handled after it.
    watcher->observe({PinRecordingWatcher::ButtonKind::down, {}}, centre(itemFrame(lanternfly)));
    watcher->observe({PinRecordingWatcher::ButtonKind::up, {}}, centre(itemFrame(lanternfly)));
    watcher->stop();
    watcher->observeTrayClick({});
    run(2);
    EXPECT_TRUE(heard->empty());
    EXPECT_FALSE(watcher->statusMenu());
    EXPECT_TRUE(watcher->isStopped());
}

TEST_F(RecordPinTest, AStatusMenuReadAfterTheStopIsLeftToTheUser) {
    auto heard = std::make_shared<std::vector<PinRecordingEvent>>();
    auto watcher = PinRecordingWatcher::make([heard](const PinRecordingEvent& e) { heard->push_back(e); });
    mac.statusItem(lanternfly)->spec.reaction = sim::ClickReaction::opensLate;
    watcher->observe({PinRecordingWatcher::ButtonKind::down, {}}, centre(itemFrame(lanternfly)));
    sim::userClick(mac, centre(itemFrame(lanternfly)));
    run(0.1);
    // The menu shows while the watch waits; the recording ends first.
    watcher->stop();
    run(2);
    EXPECT_FALSE(watcher->openedMenu());
}

} // namespace

namespace {

// A menu opened before the recording began was never read: its items are judged by their titles
// and by the item itself.
TEST_F(RecordPinTest, AMenuNotReadByTheWatcherGivesTitlesAndStillRefusesSwitches) {
    sim::userClick(mac, centre(itemFrame(lanternfly)));
    run(0.1);
    ASSERT_TRUE(mac.isMenuOpen(lanternfly));
    start();
    click(centre(row(lanternfly, 5))); // Shuffle, checked
    EXPECT_EQ(notice(),
              PinRecordingRefusal::excluded("Shuffle", PinnedActionPolicy::NodeExclusion::toggle).message());

    controller->recorder->cancel();
    run(1);
    sim::userClick(mac, centre(itemFrame(lanternfly)));
    run(0.1);
    ASSERT_TRUE(mac.isMenuOpen(lanternfly));
    start();
    click(centre(row(lanternfly, 1)));
    ASSERT_TRUE(controller->recordedPin.get());
    EXPECT_EQ(controller->recordedPin.get()->path,
              (std::vector<PinnedMenuStep>{{"Refresh Now", std::nullopt}}));
}

} // namespace

namespace {

// The recording panel goes to the screen under the pointer, the menu bar row at its top included.
TEST_F(RecordPinTest, ThePanelFollowsThePointersScreenUpToItsTopEdge) {
    mac.addScreen({.name = "Side", .frame = Rect(1920, 0, 1440, 900)});
    run(0.1);
    const auto screens = ns::screens();
    ASSERT_EQ(screens.size(), 2u);
    // Top-left coordinates of an AppKit point.
    const double top = screens[0].frame.maxY();
    const Rect side = screens[1].frame;
    struct Case {
        const char* name;
        Point pointer;
        std::size_t screen;
    };
    for (const Case c : {Case{"the main screen", {500, 500}, 0},
                         Case{"the side screen", {side.midX(), top - side.midY()}, 1},
                         Case{"the side screen's top edge", {side.midX(), top - side.maxY()}, 1}}) {
        sim::warpCursor(mac, c.pointer);
        EXPECT_EQ(app.mouseLocation().y == side.maxY(), c.screen == 1 && c.pointer.y == top - side.maxY())
            << c.name;
        EXPECT_EQ(PinRecordingHUD::pointerScreenVisibleFrame(), screens[c.screen].visibleFrame) << c.name;
    }
}

} // namespace

namespace {

// What the recorder keeps is a pin that runs: recorded, saved through the sheet, then run.
class RecordedPinRunsTest : public RecordPinTest {
  protected:
    std::vector<sim::ItemID> launch(const std::string& bundle, const std::string& name,
                                    std::vector<sim::StatusItemSpec> items) {
        const sim::Pid pid =
            mac.launch({.bundleIdentifier = bundle, .name = name, .items = std::move(items)});
        run(0.5);
        return mac.itemsOf(pid);
    }
    static std::vector<sim::MenuItemSpec> entries(std::initializer_list<const char*> titles) {
        std::vector<sim::MenuItemSpec> menu;
        for (const char* title : titles)
            menu.push_back({.title = title});
        return menu;
    }
    // Records the item at `index` of `item`'s menu.
    void record(sim::ItemID item, int index) {
        start();
        click(centre(itemFrame(item)));
        run(0.3);
        ASSERT_TRUE(mac.isMenuOpen(item));
        click(centre(row(item, index)));
    }
    // Saves the recorded pin through its sheet and runs it, its first run confirmed.
    std::optional<PinnedAction> saveAndRun() {
        if (!controller->pane() || !controller->pane()->sheet()) return std::nullopt;
        controller->pane()->sheet()->save();
        run(0.1);
        if (controller->store->pins.get().size() != 1) return std::nullopt;
        const rt::Uuid id = controller->store->pins.get().front().id;
        controller->store->confirm(controller->store->pins.get().front());
        controller->run(id);
        run(2);
        return controller->store->pin(id);
    }
};

TEST_F(RecordedPinRunsTest, ItemsSharingAnIdentifierAreToldApartByTheirPlace) {
    const sim::ApplicationSpec twin{.bundleIdentifier = "com.example.twin",
                                    .name = "Twin",
                                    .items = {{.autosaveName = "twin-left",
                                               .identifier = "twin.status",
                                               .menu = entries({"Left Only", "Both"})},
                                              {.autosaveName = "twin-right",
                                               .identifier = "twin.status",
                                               .menu = entries({"Right Only", "Both"})}}};
    sim::Pid pid = mac.launch(twin);
    run(0.5);
    for (const char* only : {"Right Only", "Left Only"}) {
        const sim::ItemID from = mac.itemsOf(pid)[only == std::string("Right Only") ? 1 : 0];
        record(from, 0);
        ASSERT_TRUE(controller->recordedPin.get()) << notice();
        EXPECT_EQ(controller->recordedPin.get()->pathDescription(), only);
        // The shared identifier could never pick this item out again: the index does.
        EXPECT_EQ(controller->recordedPin.get()->statusItem.identifier, std::nullopt);
        const auto ran = saveAndRun();
        ASSERT_TRUE(ran) << only;
        EXPECT_EQ(ran->lastFailure, std::nullopt) << only;
        EXPECT_EQ(this->ran(only), 2u) << "the capture's press and the run's";

        // Twin quits and comes back; the pins are read again from what was stored.
        mac.quit(pid);
        run(1);
        pid = mac.launch(twin);
        run(0.5);
        controller->closeManager();
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
        run(0.1);
        controller->run(ran->id);
        run(2);
        EXPECT_EQ(this->ran(only), 3u) << only;
        EXPECT_EQ(controller->store->pin(ran->id)->lastFailure, std::nullopt) << only;
        controller->store->remove(ran->id);
    }
}

TEST_F(RecordedPinRunsTest, AnItemPastWhatARunReadsIsRefusedAtOnce) {
    std::vector<sim::MenuItemSpec> menu;
    for (int i = 1; i <= 800; ++i)
        menu.push_back({.title = "E" + std::to_string(i)});
    const auto big = launch("com.example.big", "Big",
                            {{.autosaveName = "big", .identifier = "big.status", .menu = std::move(menu)}});
    ASSERT_EQ(big.size(), 1u);
    record(big[0], 749);
    EXPECT_EQ(notice(), PinRecordingRefusal::outOfReach("E750").message());
    EXPECT_TRUE(controller->recorder->isRecording());
    EXPECT_FALSE(controller->recordedPin.get());
    controller->recorder->cancel();
    run(1);
    EXPECT_FALSE(mac.isMenuOpen(big[0]));

    // An item of the same menu within a run's read is kept, and runs.
    record(big[0], 299);
    ASSERT_TRUE(controller->recordedPin.get()) << notice();
    const auto ran = saveAndRun();
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->lastFailure, std::nullopt);
    EXPECT_EQ(this->ran("E300"), 2u);
}

// A first submenu that takes a run's whole read leaves the next submenu's entries unread: an item
// there is refused at once, not taken for one of a submenu that fills when pressed.
TEST_F(RecordedPinRunsTest, AnItemInASubmenuTheReadNeverReachesIsRefusedAtOnce) {
    std::vector<sim::MenuItemSpec> big;
    for (int i = 1; i <= MenuTreeReader::statusMenuNodes - 4; ++i)
        big.push_back({.title = "E" + std::to_string(i)});
    const auto items = launch("com.example.spent", "Spent",
                              {{.autosaveName = "spent",
                                .identifier = "spent.status",
                                .menu = {{.title = "Big", .submenu = std::move(big)},
                                         {.title = "Small", .submenu = entries({"X"})}}}});
    ASSERT_EQ(items.size(), 1u);
    const sim::ItemID spent = items[0];
    start();
    click(centre(itemFrame(spent)));
    run(0.3);
    ASSERT_TRUE(mac.isMenuOpen(spent));
    click(centre(row(spent, 1)));
    const Rect submenu = sim::statusMenuFrame(mac, *mac.statusItem(spent), {1});
    click(centre(Rect(submenu.minX(), submenu.minY() + 5, submenu.width(), 22)));
    EXPECT_EQ(ran("X"), 1u) << "the click reached the application";
    EXPECT_EQ(notice(), PinRecordingRefusal::outOfReach("X").message());
    EXPECT_TRUE(controller->recorder->isRecording());
    EXPECT_FALSE(controller->recordedPin.get());
}

// A submenu that fills when pressed holds entries the read when the menu opened could not see: a
// run reads them after the entries above, so where those leave too little of its read, an entry
// the fill puts past it is refused at once, and one within it is kept and runs.
TEST_F(RecordedPinRunsTest, AnEntryASubmenuFillsPastWhatARunReadsIsRefusedAtOnce) {
    std::vector<sim::MenuItemSpec> big, filled;
    for (int i = 1; i <= MenuTreeReader::statusMenuNodes - 10; ++i)
        big.push_back({.title = "E" + std::to_string(i)});
    for (int i = 1; i <= 20; ++i)
        filled.push_back({.title = "L" + std::to_string(i)});
    const auto items = launch("com.example.late", "Late",
                              {{.autosaveName = "late",
                                .identifier = "late.status",
                                .menu = {{.title = "Big", .submenu = std::move(big)},
                                         {.title = "Later", .lazy = true, .submenu = std::move(filled)}}}});
    ASSERT_EQ(items.size(), 1u);
    const sim::ItemID late = items[0];
    // Pressed on the item, dragged over "Later" (which fills it) and released on an entry.
    auto recordFilled = [&](int index) {
        start();
        sim::userMouse(mac, EventType::leftMouseDown, centre(itemFrame(late)));
        run(0.3);
        ASSERT_TRUE(mac.isMenuOpen(late));
        sim::userMouse(mac, EventType::leftMouseDragged, centre(row(late, 1)));
        run(0.05);
        const Rect submenu = sim::statusMenuFrame(mac, *mac.statusItem(late), {1});
        const Rect entry(submenu.minX(), submenu.minY() + 5 + 22.0 * index, submenu.width(), 22);
        sim::userMouse(mac, EventType::leftMouseDragged, centre(entry));
        run(0.05);
        release(centre(entry));
    };
    recordFilled(19);
    EXPECT_EQ(ran("L20"), 1u) << "the click reached the application";
    EXPECT_EQ(notice(), PinRecordingRefusal::outOfReach("L20").message());
    EXPECT_FALSE(controller->recordedPin.get());
    controller->recorder->cancel();
    run(1);

    recordFilled(0);
    ASSERT_TRUE(controller->recordedPin.get()) << notice();
    const auto ran = saveAndRun();
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->lastFailure, std::nullopt);
    EXPECT_EQ(this->ran("L1"), 2u);
}

} // namespace
