/*
 * Checks how scanned menu bar items become tray entries: which ones are picked, in what order,
 * under what title and with what icon. The functions under test take plain values and return plain
 * values, so no window or controller is built. Entries come from notchEntries with their snapshot
 * and icon, and withEnergyDetails then adds the energy text. hoverTitle joins that text to the
 * title that displayTitle has cleaned. The icon test looks at the layers of the drawn image
 * instead of comparing pixels.
 */
#include "Sources/tray/MenuBarTrayContents.hpp"

#include "Sources/features/HungryIcons.hpp"

#include <gtest/gtest.h>

namespace {

// The default notched screen: notch from 656 to 856, menu bar the top 37 points.
const MenuBarScreenGeometry notched{Rect(0, 0, 1512, 982), Rect(0, 945, 656, 37), Rect(856, 945, 656, 37)};
// With no areas beside a notch given, this screen counts as having no notch.
const MenuBarScreenGeometry plain{Rect(0, 0, 1512, 982), std::nullopt, std::nullopt};

// The id doubles as the bundle identifier, so two items whose ids differ in case alone also differ
// that way in their bundle.
MenuBarItem item(const std::string& id, Rect frame, const std::string& name = "",
                 const std::string& app = "") {
    MenuBarItem i;
    i.snapshot.id = id;
    i.snapshot.bundleIdentifier = id;
    i.snapshot.name = name;
    i.snapshot.applicationName = app;
    i.snapshot.frame = frame;
    return i;
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// choice.
std::vector<std::string> ids(const std::vector<MenuBarTrayEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.id);
    return out;
}

TEST(MenuBarTrayContents, NotchEntriesOrderPlacedByLeftEdgeThenUnplacedAndDropCaseDuplicates) {
    const std::vector<MenuBarItem> items{
        item("free", Rect(1100, 5, 24, 24)), // in the lane: not trapped
        item("late", Rect(800, 5, 24, 24)),  // behind the notch
        item("empty1", Rect()),              // no slot, listed first among the unplaced
        item("tie1", Rect(700, 5, 24, 24)),  // same left edge as tie2: scan order
        item("tie2", Rect(700, 5, 30, 24)),
        item("empty2", Rect(0, 5, 0, 24)),       // a small left edge does not make it placed
        item("TIE1", Rect(600, 5, 24, 24)),      // sorts first, so it wins over tie1
        item("mirrored", Rect(760, 5, -24, 24)), // 736-760 by magnitude, like the policy reads it
    };
    // The left edges sort to 600, 700, 736 and 800, then the two items without an area follow in
    // scan order. tie1 goes because TIE1 at 600 came before it, so duplicates must be dropped
    // after the sort and not in scan order.
    EXPECT_EQ(ids(MenuBarTrayContents::notchEntries(items, {notched})),
              (std::vector<std::string>{"TIE1", "tie2", "mirrored", "late", "empty1", "empty2"}));
    // Nothing can be trapped without a notch, so even the items with no slot are left out.
    EXPECT_TRUE(MenuBarTrayContents::notchEntries(items, {plain}).empty());
    EXPECT_TRUE(MenuBarTrayContents::notchEntries(items, {}).empty());
}

TEST(MenuBarTrayContents, EntriesCarryTheSnapshotAndIconButNoEnergyDetail) {
    auto i = item("a", Rect(700, 5, 24, 24), "Name", "App");
    i.icon = ns::Image{ns::Image::Kind::applicationIcon, "a", "", false};
    // The item spans 700 to 724, inside the notch, so it yields an entry.
    const auto entries = MenuBarTrayContents::notchEntries({i}, {notched});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Name");
    EXPECT_EQ(entries[0].applicationName, "App");
    EXPECT_EQ(entries[0].itemSnapshot.frame, i.snapshot.frame);
    EXPECT_EQ(entries[0].icon, i.icon);
    EXPECT_FALSE(entries[0].energyDetail.has_value());
}

TEST(MenuBarTrayContents, DisplayTitleCutsAtTheDotAndTrimsUnicodeSpace) {
    struct Case {
        const char* name;
        const char* app;
        const char* title;
    };
    // The cut needs a space on both sides of the dot. A name that is empty after cutting and
    // trimming gives way to the application name, which is cleaned the same way, and then to the
    // fixed text.
    const Case cases[] = {
        {"Battery \u00B7 82%", "Power", "Battery"},
        {"  Weather\n", "App", "Weather"},
        {"\u00A0Clock\u2028", "App", "Clock"},
        {"Dot\u00B7NoSpaces", "App", "Dot\u00B7NoSpaces"},
        {"   ", " Mail \u00B7 3 unread", "Mail"},
        {" \u00B7 tail", "\u2028", "Menu bar item"},
        {"", "", "Menu bar item"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MenuBarTrayContents::displayTitle(c.name, c.app), c.title) << c.name;
}

TEST(MenuBarTrayContents, HoverTitleAddsTheEnergyDetailToTheCleanedTitle) {
    MenuBarTrayEntry entry{"a", "Sync \u00B7 busy", "App", {}, std::nullopt, std::nullopt};
    EXPECT_EQ(entry.hoverTitle(), "Sync");
    // The detail is joined on after the cut; joined before, it would be cut off along with "busy".
    entry.energyDetail = "12% CPU";
    EXPECT_EQ(entry.hoverTitle(), "Sync \u00B7 12% CPU");
}

// A cell shows the energy of the process its item belongs to: the flagged one, whatever the case of
// its bundle identifier, and not another copy of the application nor another application.
TEST(MenuBarTrayContents, EnergyDetailsMatchFlaggedProcessesIgnoringCase) {
    rt::UserDefaults defaults{"com.brimloft.corvane"};
    HungryIconsMonitor monitor(nullptr, nullptr, defaults, nullptr);
    // The test fills in the flagged list itself: process 7 at 12.4, which the cell shows as a
    // whole number.
    monitor.hungryApps = std::vector<HungryApp>{{"Com.Example.Busy", "Busy", 7, {12.4, 0, 0}}};
    auto entry = [](const char* bundle, std::int32_t pid) {
        MenuBarTrayEntry e{bundle, "", "", {}, std::nullopt, std::nullopt};
        e.itemSnapshot.bundleIdentifier = bundle;
        e.itemSnapshot.processIdentifier = pid;
        return e;
    };
    // The first and third entries share a bundle identifier and differ in process, 7 against 9, so
    // matching on the bundle alone would mark both.
    const auto entries = MenuBarTrayContents::withEnergyDetails(
        {entry("com.example.busy", 7), entry("com.example.calm", 8), entry("com.example.busy", 9)}, monitor);
    EXPECT_EQ(entries[0].energyDetail, std::optional<std::string>("12% CPU"));
    EXPECT_FALSE(entries[1].energyDetail.has_value());
    EXPECT_FALSE(entries[2].energyDetail.has_value()) << "another copy of the flagged application";
}

TEST(MenuBarTrayIcon, TemplatesAndTheFallbackTurnWhiteColourIconsStayAsTheyAre) {
    struct Case {
        const char* what;
        std::optional<ItemIcon> icon;
        ui::Image::Kind sourceKind;
        bool white;
    };
    const Case cases[] = {
        {"no icon", std::nullopt, ui::Image::Kind::symbol, true},
        {"template icon", ns::Image{ns::Image::Kind::applicationIcon, "com.a", "A", true},
         ui::Image::Kind::applicationIcon, true},
        {"colour icon", ns::Image{ns::Image::Kind::applicationIcon, "com.a", "A", false},
         ui::Image::Kind::applicationIcon, false},
    };
    for (const auto& c : cases) {
        const auto image = MenuBarTrayIcon::fullColor(c.icon, 18);
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->kind(), ui::Image::Kind::drawn) << c.what;
        EXPECT_EQ(image->size(), (Size{18, 18})) << c.what;
        // Not a template, so the system does not tint the finished picture again; the white is
        // already in the layer's fill.
        EXPECT_FALSE(image->isTemplate()) << c.what;
        EXPECT_EQ(image->accessibilityDescription(), c.icon ? "A" : "") << c.what;
        ASSERT_EQ(image->layers().size(), 1u) << c.what;
        const auto& layer = image->layers()[0];
        EXPECT_EQ(layer.source->kind(), c.sourceKind) << c.what;
        EXPECT_EQ(layer.rect, Rect(0, 0, 18, 18)) << c.what;
        // A fill is present just for the white cases; a colour icon is drawn without one.
        EXPECT_EQ(layer.fill.has_value(), c.white) << c.what;
        if (layer.fill) {
            EXPECT_EQ(layer.fill->name, "white");
        }
    }
    // A named image the bundle does not have draws nothing, but still gives a cell image.
    const auto missing = MenuBarTrayIcon::fullColor(ns::Image{ns::Image::Kind::named, "nope", "", false}, 18);
    EXPECT_TRUE(missing->layers().empty());
}

} // namespace
