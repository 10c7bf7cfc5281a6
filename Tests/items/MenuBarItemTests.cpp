/*
 * Checks how the text of zones and menu bar items is read and built, from literal values alone, so
 * the tests need no simulated Mac and no order among themselves. Item identifiers share one shape:
 * an owner, optionally followed by "::" and a detail. One test takes that shape apart, others
 * build it, and the migration test swaps a bare owner in a saved selection for a detailed
 * identifier.
 */
#include <gtest/gtest.h>

#include "Sources/items/MenuBarItem.hpp"

namespace {

TEST(MenuBarZone, RawValuesRoundTripAndNothingElseIsAZone) {
    EXPECT_EQ(menuBarZone("hidden"), MenuBarZone::hidden);
    EXPECT_EQ(menuBarZone("visible"), MenuBarZone::visible);
    EXPECT_EQ(rawValue(MenuBarZone::hidden), "hidden");
    EXPECT_EQ(rawValue(MenuBarZone::visible), "visible");
    // The match is exact: a different case, a space in front or a newline behind makes the text no
    // zone, and so does empty text.
    for (const char* text : {"Hidden", "", "VISIBLE", " visible", "hidden\n"}) {
        EXPECT_EQ(menuBarZone(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(MenuBarItemIdentity, OwnerIsTheTextBeforeTheFirstSeparator) {
    struct Case {
        const char* identifier;
        const char* owner;
    };
    // In the "odd::part" row the second "::" belongs to the detail, so a search from the end of
    // the text would return too long an owner.
    const Case cases[] = {
        {"com.example.app", "com.example.app"},
        {"com.example.app::identifier:com.example.app.status", "com.example.app"},
        {"com.example.app::status-item:2", "com.example.app"},
        {"com.apple.controlcenter::identifier:com.apple.menuextra.wifi", "com.apple.controlcenter"},
        {"com.example.app::identifier:odd::part", "com.example.app"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarItemIdentity::owner(c.identifier), c.owner) << c.identifier;
}

TEST(MenuBarItemIdentity, IdentifierFormsOfTheAccessibilityScan) {
    struct Case {
        std::optional<std::string> canonical;
        std::int64_t index;
        std::int64_t count;
        const char* expected;
    };
    // The canonical text is trimmed and, if usable, wins over the index. Blank text and "_NS:42"
    // count as none: then a lone item is just its owner, while index 1 of 2 gives
    // "::status-item:1".
    const Case cases[] = {
        {"com.example.status", 0, 3, "com.example.app::identifier:com.example.status"},
        {"  com.example.status\n", 1, 3, "com.example.app::identifier:com.example.status"},
        {"com.example.status", 0, 1, "com.example.app::identifier:com.example.status"},
        {std::nullopt, 0, 1, "com.example.app"},
        {std::nullopt, 2, 3, "com.example.app::status-item:2"},
        {"   ", 0, 1, "com.example.app"},
        {"_NS:42", 0, 1, "com.example.app"},
        {"_NS:42", 1, 2, "com.example.app::status-item:1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarItemIdentity::itemIdentifier("com.example.app", c.canonical, c.index, c.count),
                  c.expected)
            << c.canonical.value_or("<none>") << " " << c.index << "/" << c.count;
    }
    // The name is lowercased, so "Battery" and "battery" give one identifier.
    EXPECT_EQ(MenuBarItemIdentity::systemItemIdentifier("com.apple.menuextra.Battery"),
              "com.apple.controlcenter::identifier:com.apple.menuextra.battery");
}

TEST(MenuBarItemIdentity, LegacySystemUIServerSelectionMigratesOnlyToASingleDetectedItem) {
    const std::set<std::string> saved{"com.apple.systemuiserver", "com.example.app"};
    const std::string detected = "com.apple.systemuiserver::identifier:com.apple.menuextra.vpn";

    EXPECT_EQ(MenuBarItemIdentity::migratingLegacySystemUIServerSelection(saved, {detected}),
              (std::set<std::string>{"com.example.app", detected}));
    // With two detected items nothing tells which one the bare entry meant, so the saved set comes
    // back unchanged.
    EXPECT_EQ(MenuBarItemIdentity::migratingLegacySystemUIServerSelection(saved, {detected, detected + "2"}),
              saved);
    EXPECT_EQ(MenuBarItemIdentity::migratingLegacySystemUIServerSelection(saved, {}), saved);

    const std::set<std::string> withoutLegacy{"com.example.app"};
    EXPECT_EQ(MenuBarItemIdentity::migratingLegacySystemUIServerSelection(withoutLegacy, {detected}),
              withoutLegacy);
}

TEST(RunningApplicationScanPolicy, ScansExactlyTheTwoSystemOwners) {
    EXPECT_EQ(RunningApplicationScanPolicy::supportedSystemOwners,
              (std::set<std::string, std::less<>>{"com.apple.controlcenter", "com.apple.systemuiserver"}));
}

} // namespace
