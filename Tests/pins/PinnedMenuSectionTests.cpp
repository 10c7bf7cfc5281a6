/*
 * Checks the pinned section that the controller adds to a menu: its titles, tooltips, icons and
 * shortcuts, and what choosing an entry does. The fixture pairs a hosted Mac with a controller
 * that owns its pin store. A test changes the store or the controller, calls entries() to build a
 * new menu, then inspects that menu by index, so a change shows up only after another entries()
 * call. Index 0 is the header and pins follow from index 1. The icon tests call static or free
 * functions and need no menu.
 */
#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/api/Workspace.hpp"
#include "Platform/ui/Painter.hpp"
#include "Platform/ui/Raster.hpp"
#include "Sources/app/ItemIconImage.hpp"

#include "Tests/pins/LanternflyPins.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

namespace {

class PinnedMenuSectionTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    PinnedMenuSectionTest() : HostedMac("pins") {
        run(0.1);
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
    }

    PinnedAction add(const std::string& name, const std::vector<std::string>& titles) {
        return controller->store->add(lanternflyPin(name, titles));
    }

    // Each entry as "title" with "(off)" when disabled; separators as "-".
    std::vector<std::string> entries() {
        // A new menu each time, kept in the member so that a test can go on to inspect the items
        // behind the returned titles.
        menu = ui::Menu::make();
        controller->appendMenuSection(*menu);
        std::vector<std::string> out;
        for (const auto& item : menu->items()) {
            if (item->isSeparatorItem()) {
                out.push_back("-");
                continue;
            }
            out.push_back(item->title() + (item->isEffectivelyEnabled() ? "" : " (off)"));
        }
        return out;
    }

    ui::MenuPtr menu;
    std::unique_ptr<PinnedActionsController> controller;
};

TEST_F(PinnedMenuSectionTest, EmptyRunningAndFilled) {
    // The header is itself a disabled entry, hence its "(off)". With no pins there is neither a
    // separator nor "Edit Pins…".
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pinned (off)", "Pin a Menu Item…", "Record a Pin…"}));
    EXPECT_TRUE(menu->item(0)->isSectionHeader());

    const PinnedAction a = add("Next Track", {"Playback", "Next Track"});
    add("Refresh Now", {"Refresh Now"});
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pinned (off)", "Next Track", "Refresh Now", "-",
                                                   "Pin a Menu Item…", "Record a Pin…", "Edit Pins…"}));
    EXPECT_EQ(menu->item(1)->indentationLevel(), 1);
    // The entry carries the pin's ID, so two pins with the same name would still lead to different
    // actions.
    EXPECT_EQ(std::any_cast<rt::Uuid>(menu->item(1)->representedObject()), a.id);

    // Set by hand, with no run under way. One running pin disables the entries of both pins, while
    // the three commands below them stay enabled.
    controller->runningPinID = a.id;
    EXPECT_EQ(entries(), (std::vector<std::string>{"Pinned (off)", "Next Track (off)", "Refresh Now (off)",
                                                   "-", "Pin a Menu Item…", "Record a Pin…", "Edit Pins…"}));
}

// A name from another Mac may run to thousands of characters: its entry shows the head of it, cut
// with "…", and the menu stays as wide as a menu can show; the stored name stays whole.
TEST_F(PinnedMenuSectionTest, AVeryLongNameIsCutAtItsTail) {
    std::string words;
    // Adds 7 characters a round: 714 rounds give 4998, still short of 5000, so a 715th makes the
    // name 5005 long.
    while (words.size() < 5000)
        words += "Stream ";
    struct Case {
        const char* what;
        std::string name;
    };
    // Words offer places to break a line and a single long word offers none; both must be cut to
    // one short title with the ellipsis at the end.
    const Case cases[] = {{"words", words}, {"one long word", std::string(5000, 'W')}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const PinnedAction pin = add(k.name, {"Playback", "Next Track"});
        add("Refresh Now", {"Refresh Now"});
        entries();
        const std::string shown = menu->item(1)->title();
        EXPECT_EQ(shown.substr(0, 12), k.name.substr(0, 12));
        EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
        // size() counts bytes, not characters, and the ellipsis alone takes three of them in
        // UTF-8.
        EXPECT_LT(shown.size(), 200u);
        EXPECT_EQ(menu->item(2)->title(), "Refresh Now") << "a name that fits is shown whole";
        EXPECT_LT(ui::Painter::menuSize(*menu).width, 500);
        EXPECT_EQ(controller->store->pin(pin.id)->name, k.name);
        // A copy, because remove() changes the list being walked. Emptying the store puts the next
        // case's pin back at index 1.
        const std::vector<PinnedAction> all = controller->store->pins.get();
        for (const auto& p : all)
            controller->store->remove(p.id);
    }
}

TEST_F(PinnedMenuSectionTest, TooltipImageAndShortcut) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
    entries();
    EXPECT_EQ(menu->item(1)->toolTip(), "Lanternfly > Playback > Next Track");
    ASSERT_TRUE(menu->item(1)->image());
    EXPECT_EQ(menu->item(1)->image()->size(), (Size{16, 16}));
    // The baseline for the check after the failure below: the same description must not be there
    // yet.
    EXPECT_NE(menu->item(1)->image()->accessibilityDescription(), "Didn't run last time");

    // A recorded failure text takes the place of the path in the tooltip and changes the image's
    // description. The pin itself stays in the menu.
    controller->store->recordRun(pin.id, std::string("Lanternfly isn't running. Open it and try again."));
    controller->store->setHotKey(
        pin.id, HotKeyShortcut(35, keyboard::ModifierFlags::control | keyboard::ModifierFlags::option));
    entries();
    EXPECT_EQ(menu->item(1)->toolTip(), "Lanternfly isn't running. Open it and try again.");
    EXPECT_EQ(menu->item(1)->image()->accessibilityDescription(), "Didn't run last time");
    EXPECT_EQ(menu->item(1)->keyEquivalentDescription(), "⌃⌥P");

    // A pin of an application that is nowhere to be found shows the placeholder.
    PinnedAction gone = pin;
    gone.bundleIdentifier = "com.example.gone";
    // Without a failure the image is the plain placeholder, with no warning mark laid over it.
    gone.lastFailure.reset();
    EXPECT_EQ(PinnedActionsController::menuImage(gone)->name(), "app.dashed");
}

TEST_F(PinnedMenuSectionTest, IconOfRunningInstalledAndMissingApplications) {
    struct Case {
        const char* what;
        std::string bundleIdentifier;
        std::optional<std::string> description;
    };
    const std::vector<Case> cases = {
        {"running", "com.lanternfly.player", "app icon com.lanternfly.player"},
        {"installed, not running", "com.tallowbook.ledger", "app icon com.tallowbook.ledger"},
        {"nowhere", "com.example.gone", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto icon = applicationIconImage(c.bundleIdentifier);
        // A null icon becomes nullopt before the comparison, so the "nowhere" row checks for
        // absence and never calls describe() on null.
        EXPECT_EQ(icon ? std::optional(icon->describe()) : std::nullopt, c.description) << c.what;
    }
    EXPECT_EQ(ns::urlForApplication("com.tallowbook.ledger"), "/Applications/Tallowbook.app");
    // A path with nothing behind it gives no icon at all, rather than a generic one.
    EXPECT_FALSE(ns::iconForFile("/Applications/Nothing.app"));
}

TEST_F(PinnedMenuSectionTest, StoredIconBytesDrawWhenTheyArePNG) {
    const std::vector<std::uint8_t> png = ui::encodePNG(ui::Raster(32, 32, ui::Pixel{255, 0, 0, 255}));
    struct Case {
        const char* what;
        std::optional<std::vector<std::uint8_t>> bytes;
        std::string bundleIdentifier;
        std::string description;
    };
    // Stored PNG bytes win over the application's icon, whether or not the application is there.
    // Bytes that don't decode fall back to the application's icon, then to the symbol. The third
    // row begins like a PNG and then breaks off, so a look at the first bytes would not be enough.
    const std::vector<Case> cases = {
        {"PNG", png, "com.lanternfly.player", "bitmap 32x32"},
        {"PNG of an application that is gone", png, "com.example.gone", "bitmap 32x32"},
        {"not a PNG", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 255}, "com.lanternfly.player",
         "app icon com.lanternfly.player"},
        {"not a PNG, application gone", std::vector<std::uint8_t>{1, 2, 3}, "com.example.gone",
         "symbol app.dashed"},
    };
    for (const auto& c : cases) {
        PinnedAction pin = lanternflyPin("Next Track", {"Playback", "Next Track"});
        pin.iconPNG = c.bytes;
        pin.bundleIdentifier = c.bundleIdentifier;
        const auto image = PinnedActionsController::menuImage(pin);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->describe(), c.description) << c.what;
        // The bitmap keeps its 32x32 pixels, as its description says, yet is drawn at the 16x16
        // size of the other menu icons.
        EXPECT_EQ(image->size(), (Size{16, 16})) << c.what;

        // After a failure the same icon sits under the warning mark.
        pin.lastFailure = "Lanternfly isn't running. Open it and try again.";
        const auto marked = PinnedActionsController::menuImage(pin);
        // Stops here on an empty list, since front() below needs at least one layer. The first
        // layer is the icon itself.
        ASSERT_FALSE(marked->layers().empty()) << c.what;
        EXPECT_EQ(marked->layers().front().source->describe(), c.description) << c.what;
    }
}

TEST_F(PinnedMenuSectionTest, ChoosingAPinRunsItALittleLater) {
    add("Next Track", {"Playback", "Next Track"});
    entries();
    // Calls the entry's action directly, as a click would. Nothing is pressed in the first 0.1 s;
    // the press comes within the next second.
    menu->item(1)->action()(*menu->item(1));
    run(0.1);
    EXPECT_TRUE(mac.menuActions().empty());
    run(1);
    ASSERT_EQ(mac.menuActions().size(), 1u);
    EXPECT_EQ(mac.menuActions()[0].path, (std::vector<std::string>{"Playback", "Next Track"}));
}

} // namespace

namespace {

TEST_F(PinnedMenuSectionTest, PinAMenuItemOpensThePickerInOneWindow) {
    controller->pinFromMenu();
    const auto window = controller->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Pinned");
    EXPECT_TRUE(window->isVisible());
    // Closing hides the window without giving it up: the next request shows the same one again and
    // counts as a second pick request.
    controller->closeManager();
    controller->pinFromMenu();
    EXPECT_EQ(controller->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->pickRequests.get(), 2);
    // Editing leaves the count at 2, so it does not ask for the picker.
    controller->editFromMenu();
    EXPECT_EQ(controller->pickRequests.get(), 2);
}

} // namespace
