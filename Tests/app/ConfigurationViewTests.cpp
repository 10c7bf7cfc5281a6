/*
 * Checks the configuration popover at two levels. The first tests call the view's text, badge and
 * drop marker functions directly with small made-up inputs. The others open the popover on a
 * simulated Mac, find elements by text, tooltip or identifier, and act on them as a user would or
 * set the manager's state by hand. After such a change the simulation has to run until idle before
 * the popover is read again. Results are read from three places: what is shown, the manager's
 * hidden items and the stored defaults.
 */
#include "Tests/app/ControlTestSupport.hpp"

#include "Platform/sim/SimPower.hpp"
#include "Platform/ui/Window.hpp"
#include "Sources/app/AccessibilityPermission.hpp"
#include "Sources/app/CollapsedMenuView.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/features/NewArrivals.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <gtest/gtest.h>

using namespace control_test;
using ui::Query;
using ui::view::BackgroundModifier;
using ui::view::OverlayModifier;

namespace {

// The identifier doubles as the name. The rules tested with these items depend on movability and
// zone.
MenuBarItem item(const std::string& id, bool movable, MenuBarZone zone) {
    MenuBarItem result;
    result.snapshot.id = id;
    result.snapshot.name = id;
    result.snapshot.isMovable = movable;
    result.snapshot.zone = zone;
    return result;
}

// These are complete item identifiers, the application's bundle identifier first and the item's
// own after it. Drag payloads, the hidden items and the stored list are compared with them whole.
const std::string quill = "com.quillnote.mac::identifier:com.quillnote.mac.status";
const std::string balance = "com.example.ledger::identifier:com.example.ledger.Balance";
const std::string clockItem = "com.apple.controlcenter::identifier:com.apple.menuextra.clock";

// Whether a list is drawn as the current drop target: the accent fill and the accent border.
bool isMarked(const ui::Element& list) {
    // Both parts are needed for a marked list. The colours, opacities and line width must equal
    // the ones the view draws with, so a restyled marker has to be changed here too.
    bool fill = false, border = false;
    for (const auto& modifier : list.node()->n().layout) {
        if (auto* background = std::get_if<BackgroundModifier>(&modifier); background && background->fill) {
            // A background can be filled with something other than a plain colour. Such a fill
            // leaves the result as it was.
            if (auto* color = std::get_if<ui::Color>(&*background->fill))
                fill = *color == ui::Color::accent().withOpacity(0.1);
        }
        // The border is drawn by an overlay inset by one point.
        if (auto* overlay = std::get_if<OverlayModifier>(&modifier); overlay && overlay->view) {
            // The border sits one level down: the outer overlay holds a view, and that view's own
            // layout carries the stroked overlay.
            for (const auto& inner : overlay->view->node().layout)
                if (auto* stroked = std::get_if<OverlayModifier>(&inner); stroked && stroked->stroke)
                    border = stroked->stroke->color == ui::Color::accent().withOpacity(0.6) &&
                             stroked->stroke->lineWidth == 1.5 && stroked->stroke->inside;
        }
    }
    return fill && border;
}

// The inherited constructors let a test pass its own profile, such as one with only fixed items or
// another system version.
struct ConfiguredDesk : Desk {
    using Desk::Desk;
    bool shows(const std::string& text) { return driver.find(Query::byText(text)).has_value(); }
    // Dereferences the lookup, so it may be called only while the lists are on screen, not during
    // a scan. Tests ask for the list anew after each change instead of keeping an old element.
    ui::Element list(bool hidden) {
        return *driver.find(Query::byIdentifier(hidden ? "list.hidden" : "list.shown"));
    }
    // Returns nothing when the key is absent and an empty string when an empty list is stored, so
    // the two stay distinct. Each identifier is followed by a semicolon: one hidden item reads as
    // its identifier and ";".
    std::optional<std::string> stored() {
        auto ids = ns::standardUserDefaults().stringArray("Varnholt.hiddenItemIdentifiers");
        if (!ids) return std::nullopt;
        std::string joined;
        for (const auto& id : *ids)
            joined += id + ";";
        return joined;
    }
};

} // namespace

// The first number counts items that will move, the second overflow items. A zero leaves its part
// out, the bullet appears only between two parts, and noun and number agree. Native visibility
// gives an empty summary even for 2 and 1.
TEST(ConfigurationTexts, PlacementSummary) {
    using M = MenuBarRuntimeMode;
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::divider, 0, 0), "");
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::divider, 1, 0), "1 item will move");
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::divider, 3, 0), "3 items will move");
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::divider, 0, 2),
              "2 overflow items will show only with all items");
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::divider, 2, 1),
              "2 items will move \u2022 1 overflow item will show only with all items");
    EXPECT_EQ(CollapsedMenuView::placementSummary(M::nativeVisibility, 2, 1), "");
}

TEST(ConfigurationTexts, CountsStateWordsAndApplyRule) {
    EXPECT_EQ(CollapsedMenuView::itemCountText(0), "0 menu items");
    EXPECT_EQ(CollapsedMenuView::itemCountText(1), "1 menu item");
    EXPECT_EQ(CollapsedMenuView::itemCountText(12), "12 menu items");

    // The first flag takes precedence: with both set the word is "Tray", not "Hidden".
    EXPECT_EQ(CollapsedMenuView::stateWord(true, true), "Tray");
    EXPECT_EQ(CollapsedMenuView::stateWord(false, true), "Hidden");
    EXPECT_EQ(CollapsedMenuView::stateWord(false, false), "Revealed");

    const std::vector<MenuBarItem> fixedOnly{item("clock", false, MenuBarZone::visible)};
    // One movable item among fixed ones is enough to enable Apply. The first flag must also be
    // true and the second false.
    const std::vector<MenuBarItem> mixed{item("clock", false, MenuBarZone::visible),
                                         item("a", true, MenuBarZone::visible)};
    EXPECT_TRUE(CollapsedMenuView::isApplyEnabled(true, false, mixed));
    EXPECT_FALSE(CollapsedMenuView::isApplyEnabled(true, false, fixedOnly));
    EXPECT_FALSE(CollapsedMenuView::isApplyEnabled(false, false, mixed));
    EXPECT_FALSE(CollapsedMenuView::isApplyEnabled(true, true, mixed));
}

// A fixed item carries its badge in both modes. For movable items a badge marks a mismatch between
// the choice and the actual zone, and only in divider mode: chosen as hidden but still visible is
// "Pending", hidden without being chosen is "Overflow". Where choice and zone agree there is no
// badge.
TEST(ConfigurationTexts, RowBadges) {
    using M = MenuBarRuntimeMode;
    struct Case {
        MenuBarItem item;
        M mode;
        bool configuredHidden;
        std::optional<std::string> badge;
    };
    const std::vector<Case> cases = {
        {item("clock", false, MenuBarZone::visible), M::divider, false, "Fixed by macOS"},
        {item("clock", false, MenuBarZone::visible), M::nativeVisibility, false, "Fixed by macOS"},
        {item("a", true, MenuBarZone::visible), M::divider, true, "Pending"},
        {item("a", true, MenuBarZone::hidden), M::divider, false, "Overflow"},
        {item("a", true, MenuBarZone::hidden), M::divider, true, std::nullopt},
        {item("a", true, MenuBarZone::visible), M::divider, false, std::nullopt},
        {item("a", true, MenuBarZone::visible), M::nativeVisibility, true, std::nullopt},
        {item("a", true, MenuBarZone::hidden), M::nativeVisibility, false, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CollapsedMenuView::rowBadge(cases[i].item, cases[i].mode, cases[i].configuredHidden),
                  cases[i].badge);
    }
}

// The marker holds true for Hidden, false for Shown and nothing when no list is targeted. Entering
// a list sets it, while leaving clears it only if that same list is still marked.
TEST(ConfigurationTexts, DropMarkerFollowsThePointerAcrossLists) {
    CollapsedMenuView view({}, AccessibilityPermission::shared(), {});
    view.setTargeted(false, true);
    EXPECT_EQ(view.targetedSection.get(), std::optional<bool>(false));
    // Straight from Shown onto Hidden, in either order of the two callbacks.
    view.setTargeted(true, true);
    // Shown reports the leave after Hidden has reported the enter. Clearing without comparing the
    // lists would remove the marker from Hidden while the pointer is still over it.
    view.setTargeted(false, false);
    EXPECT_EQ(view.targetedSection.get(), std::optional<bool>(true));
    view.setTargeted(false, true);
    view.setTargeted(true, false);
    EXPECT_EQ(view.targetedSection.get(), std::optional<bool>(false));
    view.setTargeted(false, false);
    EXPECT_EQ(view.targetedSection.get(), std::nullopt);
    // A leave that arrives with nothing marked changes nothing.
    view.setTargeted(true, false);
    EXPECT_EQ(view.targetedSection.get(), std::nullopt);
}

// ---- The popover on a simulated Mac ---------------------------------------------------------------

TEST(ConfigurationView, ShowsTheStateOfTheDesk) {
    ConfiguredDesk desk;
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    // All five items count as shown because none has been chosen as hidden, and that includes the
    // three overflow items.
    for (const char* text :
         {"Corvane", "Choose what stays visible", "Revealed", "SHOWN", "HIDDEN", "5", "0",
          "Drag items here to hide them.", "3 overflow items will show only with all items", "Apply & Hide",
          "5 menu items", "Fixed", "Fixed by macOS", "Overflow", "Ledger"})
        EXPECT_TRUE(desk.shows(text)) << text;
    EXPECT_TRUE(
        desk.shows("Drag items you do not need to see into Hidden. Items macOS puts behind the notch show in "
                   "a tray under it while everything is shown; macOS keeps Clock and Control Center fixed."));
    EXPECT_FALSE(desk.shows("Accessibility access is required"));
    // Apply is enabled although nothing is chosen as hidden, since its rule asks for a movable
    // item and not for a pending change.
    EXPECT_TRUE(desk.driver.find(Query::byText("Apply & Hide"))->isEnabled());
    // The header and footer icons have no text to search for, so they are found by tooltip.
    EXPECT_TRUE(desk.driver.find(Query::byTooltip("Refresh menu bar items")));
    EXPECT_TRUE(desk.driver.find(Query::byTooltip("Pinned menu items")));
    EXPECT_TRUE(desk.driver.find(Query::byTooltip("Quit Corvane")));
    EXPECT_EQ(desk.hosting()->frame().size, (Size{390, 560}));
}

// However many arrivals wait and applications are flagged, the panel keeps its header, some of the
// lists, Apply and the footer inside its fixed frame: the oldest arrivals show as cards, the others
// as one line, and the cards' stack scrolls past its limit.
TEST(ConfigurationView, TheListsAndTheFooterStayInReachWhateverTheCards) {
    struct Case {
        int arrivals;
        int flagged;
        int cards;           // arrival cards shown
        const char* waiting; // the summary line, "" for none
        bool error = false;  // a long error card above the cards
    };
    // The number in the waiting line is the arrivals less the cards: 10 arrivals with 2 cards
    // leave 8, and 5 arrivals beside an energy card leave 4. The line names those left over in
    // their pending order.
    const Case cases[] = {
        {1, 0, 1, ""},
        {2, 0, 2, ""},
        {3, 0, 2, "1 more new arrival waits: Arrival 3"},
        {10, 0, 2,
         "8 more new arrivals wait: Arrival 3, Arrival 4, Arrival 5, Arrival 6, Arrival 7, Arrival "
         "8, Arrival 9, Arrival 10"},
        {2, 1, 1, "1 more new arrival waits: Arrival 2"},
        {5, 4, 1, "4 more new arrivals wait: Arrival 2, Arrival 3, Arrival 4, Arrival 5"},
        {0, 6, 0, ""},
        {3, 0, 2, "1 more new arrival waits: Arrival 3", true},
        {5, 4, 1, "4 more new arrivals wait: Arrival 2, Arrival 3, Arrival 4, Arrival 5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrivals) + " arrivals, " + std::to_string(c.flagged) + " flagged" +
                     (c.error ? ", an error" : ""));
        ConfiguredDesk desk;
        if (c.error) {
            // A heading and nine further lines make a card tall enough to compete with the lists
            // for the fixed height.
            std::string report = "Couldn\u2019t apply 9 changes:";
            for (int i = 1; i <= 9; ++i)
                report += "\nHide Item " + std::to_string(i) + ": macOS kept it in its original position.";
            desk.manager->errorMessage = report;
        }
        // The list order stands for age: the first entries are the ones expected as cards.
        std::vector<NewArrival> pending;
        for (int i = 1; i <= c.arrivals; ++i) {
            NewArrival arrival;
            arrival.id = "com.example.arrival" + std::to_string(i);
            arrival.bundleIdentifier = arrival.id;
            arrival.name = "Arrival " + std::to_string(i);
            arrival.wasAutoHidden = true;
            pending.push_back(arrival);
        }
        desk.features.newArrivals->pending = pending;
        // Flags the monitor keeps: on battery, watched, and no sampling pass to recompute them.
        std::vector<HungryApp> flagged;
        // The candidates repeat the bundle and process identifiers of the flagged applications, so
        // the monitor sees each flagged one as still being watched.
        std::vector<HungryCandidate> watched;
        for (int i = 1; i <= c.flagged; ++i) {
            flagged.push_back({"com.example.busy" + std::to_string(i), "Busy " + std::to_string(i), 500 + i,
                               EnergyRate{30, 0, 0}});
            watched.push_back({flagged.back().bundleIdentifier, flagged.back().name, 500 + i});
        }
        auto& monitor = *desk.features.hungryIcons;
        // The order matters. Sampling is stopped first, then the switch to battery triggers one
        // pass, which must finish before the flags are set because it recomputes them.
        monitor.samplingTask.cancel();
        desk.mac.service<sim::PowerState>().setSource(power::ProvidingSource::battery);
        desk.mac.runUntilIdle(); // the pass the power notice brings
        // The callback holds its own copy of the list. The desk is declared before the local
        // vector and so is destroyed after it, which would leave a reference dangling.
        monitor.candidates = [watched] { return watched; };
        monitor.hungryApps = flagged;
        desk.openConfiguration();
        ASSERT_TRUE(desk.isPopoverShown());
        // The energy card stays while its applications are flagged: the monitor is not sampling here.
        ASSERT_EQ(desk.features.hungryIcons->hungryApps.get().size(), static_cast<std::size_t>(c.flagged));

        // The frames compared below are in screen coordinates, as this one is. Only the vertical
        // extent is checked, with half a point of tolerance for rounding.
        const Rect panel = desk.hosting()->window()->frame();
        auto within = [&](const ui::Query& query, const char* what) {
            // A fatal assertion inside the lambda leaves only the lambda, so one missing element
            // does not stop the checks of the others.
            const auto element = desk.driver.find(query);
            ASSERT_TRUE(element) << what;
            const Rect frame = element->frameOnScreen();
            EXPECT_TRUE(frame.minY() >= panel.minY() - 0.5 && frame.maxY() <= panel.maxY() + 0.5)
                << what << " at " << frame.minY() << "…" << frame.maxY() << " in " << panel.minY() << "…"
                << panel.maxY();
        };
        within(Query::byText("Corvane"), "the title");
        within(Query::byText("SHOWN"), "the Shown list");
        within(Query::byText("Apply & Hide"), "Apply");
        within(Query::byText("5 menu items"), "the count");
        within(Query::byTooltip("Quit Corvane"), "Quit");
        const auto shown = desk.driver.find(Query::byIdentifier("list.shown"));
        ASSERT_TRUE(shown);
        // The list's own frame can be taller than what is visible, so the height is measured on
        // the nearest enclosing scroll view.
        const auto lists = shown->node()->closest(
            [](const ui::view::ResolvedNode& n) { return n.role() == ui::view::Role::scroll; });
        ASSERT_TRUE(lists);
        EXPECT_GE(lists->frame.height(), 80) << "the lists keep room for rows";

        int cards = 0;
        // The text search matches a whole text, so a name that appears only inside the waiting
        // line is not counted, and "Arrival 1" does not match "Arrival 10".
        for (int i = 1; i <= c.arrivals; ++i)
            cards += desk.shows("Arrival " + std::to_string(i)) ? 1 : 0;
        EXPECT_EQ(cards, c.cards);
        if (*c.waiting) EXPECT_TRUE(desk.shows(c.waiting));
    }
}

TEST(ConfigurationView, ThePinButtonOpensThePinsWindow) {
    ConfiguredDesk desk;
    desk.openConfiguration();
    // The window does not exist until the button is first pressed, so its later presence is the
    // button's doing.
    ASSERT_FALSE(desk.manager->pinnedActions().window());
    ASSERT_TRUE(desk.driver.press(Query::byTooltip("Pinned menu items")));
    desk.mac.runUntilIdle();
    const auto window = desk.manager->pinnedActions().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Pinned");
    EXPECT_TRUE(window->isVisible());
}

TEST(ConfigurationView, DraggingARowOntoHiddenStoresTheChoice) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    // An error is put up first so that the drop can be seen to clear it.
    m.errorMessage = std::string("Could not move Sync.");
    desk.mac.runUntilIdle();
    ASSERT_TRUE(desk.shows("Could not move Sync."));

    ui::DriveResult started;
    auto drag = desk.driver.beginDrag(*desk.driver.find(Query::byText("Quillnote")), &started);
    ASSERT_TRUE(started) << started.message;
    EXPECT_EQ(drag.payload(), quill);
    // Passing over Shown before Hidden makes the marker travel between the lists, so the checks
    // below also catch one left behind on Shown.
    ASSERT_TRUE(drag.hover(desk.list(false)));
    ASSERT_TRUE(drag.hover(desk.list(true)));
    EXPECT_TRUE(isMarked(desk.list(true)));
    EXPECT_FALSE(isMarked(desk.list(false)));
    ASSERT_TRUE(drag.drop());
    desk.mac.runUntilIdle();

    EXPECT_EQ(desk.ids(m.hiddenItems()), (std::vector<std::string>{quill}));
    // Apply has not been pressed: the drop alone stores the choice.
    EXPECT_EQ(desk.stored(), quill + ";");
    EXPECT_FALSE(isMarked(desk.list(true)));
    EXPECT_FALSE(desk.shows("Could not move Sync."));
    EXPECT_TRUE(desk.shows("HIDDEN") && desk.shows("1"));
    EXPECT_FALSE(desk.shows("Drag items here to hide them."));
    // Quillnote was one of the three overflow items. Once chosen as hidden it already sits where
    // it belongs, so the count falls to 2 and no "will move" part is added.
    EXPECT_TRUE(desk.shows("2 overflow items will show only with all items"));
    // The row now offers the way back.
    ASSERT_TRUE(desk.driver.openContextMenu(Query::byText("Quillnote")));
    EXPECT_EQ(desk.driver.openMenuTitles(), (std::vector<std::string>{"Move to Shown"}));
    desk.driver.dismissMenu();
}

TEST(ConfigurationView, DropsOfUnknownOrFixedItemsAreRefused) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    auto* hosting = desk.hosting();
    // The drop is handed to the hosting view directly, because a fixed row cannot start a drag and
    // text from elsewhere has no row. The return value tells whether the list accepted it.
    const auto target = desk.list(true).path();
    EXPECT_FALSE(hosting->performDrop(target, {clockItem}, {}));
    EXPECT_FALSE(hosting->performDrop(target, {"text from another app"}, {}));
    EXPECT_TRUE(m.hiddenItems().empty());
    // Dropping a row back onto its own list is accepted and changes nothing.
    EXPECT_TRUE(hosting->performDrop(desk.list(false).path(), {balance}, {}));
    EXPECT_TRUE(m.hiddenItems().empty());

    // The clock cannot be dragged or moved from its row.
    ui::DriveResult started;
    // The returned drag is not used. The result passed in reports that it did not start.
    desk.driver.beginDrag(*desk.driver.find(Query::byText("Clock")), &started);
    EXPECT_FALSE(started);
    EXPECT_FALSE(desk.driver.openContextMenu(Query::byText("Clock")));
}

TEST(ConfigurationView, ContextMenuMovesARowAndClearsTheError) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    m.errorMessage = std::string("Earlier failure");
    desk.mac.runUntilIdle();
    // The context menu is the second route to the same outcome as a drag: the choice is stored at
    // once and the old error goes away.
    ASSERT_TRUE(desk.driver.openContextMenu(Query::byText("Balance")));
    ASSERT_TRUE(desk.driver.chooseMenuItem("Move to Hidden"));
    desk.mac.runUntilIdle();
    EXPECT_EQ(desk.ids(m.hiddenItems()), (std::vector<std::string>{balance}));
    EXPECT_EQ(desk.stored(), balance + ";");
    EXPECT_FALSE(m.errorMessage.get());
    EXPECT_FALSE(desk.shows("Earlier failure"));
}

TEST(ConfigurationView, NothingMovesWhileAnApplyRuns) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    // A menu opened just before the apply began is still chosen during it.
    ASSERT_TRUE(desk.driver.openContextMenu(Query::byText("Balance")));
    // The flag and the progress text are set by hand, so the popover shows a running apply while
    // no item is really being moved.
    m.isApplyingConfiguration = true;
    m.applyProgress = std::string("Moving Balance\u2026");
    desk.mac.runUntilIdle();
    // Choosing the entry itself succeeds because the menu was already open. The move behind it has
    // to be refused, or the hidden list would change in the middle of an apply.
    ASSERT_TRUE(desk.driver.chooseMenuItem("Move to Hidden"));
    desk.mac.runUntilIdle();
    EXPECT_TRUE(m.hiddenItems().empty());
    // Nothing may be stored yet, so an absent list is treated as an empty text.
    EXPECT_FALSE(desk.stored().value_or("").find("Balance") != std::string::npos);

    EXPECT_TRUE(desk.shows("Applying\u2026"));
    EXPECT_FALSE(desk.driver.find(Query::byText("Applying\u2026"))->isEnabled());
    EXPECT_TRUE(desk.shows("Moving Balance\u2026"));
    EXPECT_FALSE(desk.shows("Revealed"));
    EXPECT_FALSE(desk.driver.find(Query::byIdentifier("footer.refresh"))->isEnabled());
    EXPECT_FALSE(desk.driver.openContextMenu(Query::byText("Quillnote")));
    // Calling the drop directly shows that the list refuses it by itself, even for a movable item,
    // and does not depend on the rows being locked.
    EXPECT_FALSE(desk.hosting()->performDrop(desk.list(true).path(), {quill}, {}));
    EXPECT_TRUE(m.hiddenItems().empty());
    // Without progress text the placement summary stands in.
    m.applyProgress = std::string();
    desk.mac.runUntilIdle();
    // An empty progress text counts as none. The count is still 3 because the attempted moves
    // changed nothing.
    EXPECT_TRUE(desk.shows("3 overflow items will show only with all items"));
    m.isApplyingConfiguration = false;
}

TEST(ConfigurationView, ScanningReplacesTheLists) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    // Only the flag is set and no scan runs, so the same items are there when it is cleared and
    // the lists return.
    m.isScanning = true;
    desk.mac.runUntilIdle();
    EXPECT_TRUE(desk.shows("Reading menu bar items\u2026"));
    EXPECT_FALSE(desk.shows("SHOWN"));
    EXPECT_FALSE(desk.driver.find(Query::byIdentifier("footer.refresh"))->isEnabled());
    m.isScanning = false;
    desk.mac.runUntilIdle();
    EXPECT_TRUE(desk.shows("SHOWN"));
}

TEST(ConfigurationView, WithoutAccessibilityTheCardAndTheLockShow) {
    ConfiguredDesk desk;
    auto& m = *desk.manager;
    desk.openConfiguration();
    // Changing the simulated trust is not enough: the shared permission object has to refresh
    // before the popover can follow it.
    desk.mac.setTrusted(false);
    AccessibilityPermission::shared().refresh();
    m.errorMessage = std::string("Earlier failure");
    m.scanMenuBarItems();
    desk.mac.runFor(rt::seconds(1));
    // The scan without permission leaves no detected items. The texts below depend on that, from
    // "0 menu items" to the lock state that takes the place of the lists.
    ASSERT_TRUE(m.detectedItems.get().empty());
    for (const char* text :
         {"Accessibility access is required",
          "Corvane uses Accessibility only to discover and Command-drag the menu bar items you explicitly "
          "apply.",
          "Turn on Corvane in the list, or add it with the + button.", "Open Accessibility Settings",
          "Grant access to load menu bar apps", "Earlier failure", "0 menu items"})
        EXPECT_TRUE(desk.shows(text)) << text;
    // The lock state offers no Refresh button (the footer's is an icon).
    EXPECT_TRUE(desk.driver.findAll(Query::byText("Refresh")).empty());
    EXPECT_FALSE(desk.shows("Apply & Hide"));
    // The permission card stands above the error card.
    EXPECT_GT(desk.driver.find(Query::byText("Accessibility access is required"))->frameOnScreen().minY(),
              desk.driver.find(Query::byText("Earlier failure"))->frameOnScreen().maxY());

    // Granting access again and refreshing is enough to remove the card, with no need to reopen
    // the popover.
    desk.mac.setTrusted(true);
    AccessibilityPermission::shared().refresh();
    desk.mac.runFor(rt::seconds(2));
    EXPECT_FALSE(desk.shows("Accessibility access is required"));
}

TEST(ConfigurationView, OnlyFixedItemsLeaveApplyDisabled) {
    // Both items of this profile are fixed, so the popover meets the same rule as the list with
    // only a clock above: Apply stays visible but disabled.
    ConfiguredDesk desk(*sim::builtinProfile("plain"));
    desk.openConfiguration();
    EXPECT_TRUE(desk.shows("2 menu items"));
    EXPECT_TRUE(desk.shows("Drag items here to hide them."));
    EXPECT_FALSE(desk.driver.find(Query::byText("Apply & Hide"))->isEnabled());
}

TEST(ConfigurationView, NativeModeExplainsItsUseOfAccessibility) {
    sim::Profile profile = deskProfile();
    // The system version selects the runtime mode. The assertion on the mode stops the test early
    // if this version no longer leads to native visibility.
    profile.osMajorVersion = 27;
    ConfiguredDesk desk(profile);
    ASSERT_EQ(desk.manager->runtimeMode(), MenuBarRuntimeMode::nativeVisibility);
    desk.openConfiguration();
    ASSERT_TRUE(desk.isPopoverShown());
    desk.mac.setTrusted(false);
    AccessibilityPermission::shared().refresh();
    desk.mac.runUntilIdle();
    EXPECT_TRUE(
        desk.shows("Corvane uses Accessibility only to read which apps currently have menu bar icons. Hiding "
                   "and revealing already work without it."));
    // The search is for a part of a text, so it would find "1 item will move" as well as "overflow
    // items will show". Native mode has no placement summary, and the permission text above does
    // not contain the word either.
    EXPECT_FALSE(desk.driver.find(Query::byText("will").containing()));
}
