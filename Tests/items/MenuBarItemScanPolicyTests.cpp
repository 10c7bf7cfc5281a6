/*
 * Checks how menu bar items are named, validated, matched and sorted, and how menu extras read
 * from the system UI server's defaults are paired with items on screen. Most policy rules are
 * written as tables of cases run through one loop, while sorting is also tried on random input
 * against general rules. The catalog is first tested with lookup functions supplied by the test,
 * then against a simulated Mac that must be in scope while it is read. Text comparison and sorting
 * depend on the process's default locale, so tests whose result turns on it set one for their own
 * duration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <unicode/locid.h>

#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/Profile.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarItemScanPolicy.hpp"
#include "Sources/items/SystemMenuExtraCatalog.hpp"

namespace {

using std::nullopt;
using OptString = std::optional<std::string>;
namespace Policy = MenuBarItemScanPolicy;

// Non-finite values for the frame and stored position cases. NaN compares false with every number,
// so a plain range check that looks for values out of bounds would let it through.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Sorting follows the user's locale; tests that depend on it say which one they mean.
class ScopedLocale {
  public:
    // The old default is copied in the initializer list, before the body replaces it; taken any
    // later, it would be the new locale.
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    // ICU's default locale is shared by the whole process, so it is put back even when a fatal
    // assertion leaves the test early. Nested scopes unwind in reverse: in the comparison test the
    // Swedish scope restores en_US, then the English one restores the original.
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }

  private:
    icu::Locale previous_;
};

// A token keeps letters and digits, lowercased and without accents, and drops the rest. Spellings
// that differ in hyphen, space or case therefore meet in one key, and text with nothing but white
// space gives an empty token.
TEST(LocalizedText, TokensFoldCaseDiacriticsAndPunctuation) {
    EXPECT_EQ(LocalizedText::token("Wi-Fi"), "wifi");
    EXPECT_EQ(LocalizedText::token("Wi\u2011Fi"), "wifi"); // non-breaking hyphen
    EXPECT_EQ(LocalizedText::token("Now Playing"), "nowplaying");
    EXPECT_EQ(LocalizedText::token("Caf\u00e9 2"), "cafe2");
    EXPECT_EQ(LocalizedText::token(" \t"), "");
    // The leading character is a no-break space, which an ASCII-only trim would leave in place.
    EXPECT_EQ(LocalizedText::trimmed("\u00a0 Battery \n"), "Battery");
    EXPECT_EQ(LocalizedText::capitalized("now playing"), "Now Playing");
    // Capitalizing also lowers the rest of the word, so odd casing inside a word does not survive.
    EXPECT_EQ(LocalizedText::capitalized("tEXT iNPUT"), "Text Input");
}

TEST(LocalizedText, ComparisonIgnoresCaseButNotAccentsAndSortsAsPeopleDo) {
    ScopedLocale english("en_US");
    EXPECT_EQ(LocalizedText::compareCaseInsensitive("Dropbox", "dropBOX"), 0);
    // Accents count here, although tokens fold them away; the two functions must not be swapped
    // for one another.
    EXPECT_NE(LocalizedText::compareCaseInsensitive("Emile", "\u00c9mile"), 0);
    // Byte order would put every capital first and "ä" after "z".
    EXPECT_LT(LocalizedText::compareCaseInsensitive("apple", "Banana"), 0);
    EXPECT_LT(LocalizedText::compareCaseInsensitive("\u00e4pple", "Zebra"), 0);

    // The comparison has to follow the default locale in force at the time of the call. Swedish
    // places "ä" after "z", so the same pair that gave a negative result above now gives a
    // positive one.
    ScopedLocale swedish("sv_SE");
    EXPECT_GT(LocalizedText::compareCaseInsensitive("\u00e4pple", "Zebra"), 0);
    // Case is ignored for accented letters too, not just for ASCII.
    EXPECT_EQ(LocalizedText::compareCaseInsensitive("\u00c4PPLE", "\u00e4pple"), 0);
}

TEST(MenuBarItemScanPolicy, ValidFrames) {
    struct Case {
        Rect frame;
        bool valid;
    };
    // Width must lie strictly between 0 and 1000 and height strictly between 0 and 100: 999.9 by
    // 99.9 passes, while 1000 or 100 fails. The origin may be negative, as long as both
    // coordinates are finite.
    const Case cases[] = {
        {{10, 0, 0.5, 22}, true},   {{10, 0, 999.9, 99.9}, true}, {{-500, -30, 22, 22}, true},
        {{10, 0, 1000, 22}, false}, {{10, 0, 22, 100}, false},    {{10, 0, 0, 22}, false},
        {{10, 0, 22, 0}, false},    {{inf, 0, 22, 22}, false},    {{0, nan, 22, 22}, false},
        {{0, 0, nan, 22}, false},   {{0, 0, 22, inf}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Policy::isValidFrame(c.frame), c.valid)
            << c.frame.origin.x << "," << c.frame.origin.y << " " << c.frame.size.width << "x"
            << c.frame.size.height;
    }
}

// Width stands for whether the item has been laid out: the label rule needs a width above zero,
// whereas the identifier rules work at width 0.
TEST(MenuBarItemScanPolicy, CanonicalIdentifiers) {
    struct Case {
        const char* bundle;
        OptString raw;
        OptString label;
        double width;
        OptString expected;
    };
    // A label is cut at its first comma and looked up, so "Battery, 80%" becomes "Battery" and
    // gives the battery identifier at width 30 but nothing at width 0. An Apple identifier that is
    // not recognised, such as "odd one", falls through to the label. A label that is not
    // recognised, such as "Volume", yields nothing. Blank text counts as absent.
    const Case cases[] = {
        // Spotlight's own item with nothing to go by.
        {"com.apple.Spotlight", nullopt, nullopt, 0, "com.apple.menuextra.spotlight"},
        {"com.apple.campo", "  ", "", 0, "com.apple.menuextra.spotlight"},
        // With a label it goes on to the label rule, which needs a laid-out item.
        {"com.apple.Spotlight", nullopt, "Spotlight", 22, "com.apple.menuextra.spotlight"},
        {"com.apple.Spotlight", nullopt, "Spotlight", 0, nullopt},
        // Apple items named by their identifier.
        {"com.apple.systemuiserver", "com.apple.menuextra.TextInput", nullopt, 0,
         "com.apple.menuextra.textinput"},
        {"com.apple.controlcenter", " Focus ", nullopt, 0, "com.apple.menuextra.focusmode"},
        {"com.apple.controlcenter", "Now Playing", nullopt, 0, "com.apple.menuextra.now-playing"},
        {"com.apple.weather", "com.apple.Weather.StatusItem", nullopt, 0, "com.apple.Weather.StatusItem"},
        // Apple items named by their label's first part.
        {"com.apple.controlcenter", "_NS:17", "Battery, 80%", 30, "com.apple.menuextra.battery"},
        {"com.apple.controlcenter", "_NS:17", "Battery, 80%", 0, nullopt},
        {"com.apple.controlcenter", "odd one", "Wi-Fi, connected", 30, "com.apple.menuextra.wifi"},
        {"com.apple.controlcenter", "odd one", "Volume", 30, nullopt},
        {"com.apple.controlcenter", nullopt, nullopt, 30, nullopt},
        // Any other application: its own trimmed identifier, never AppKit's generated one.
        {"com.example.app", "  status  ", nullopt, 0, "status"},
        {"com.example.app", " _NS:4", "Example", 30, nullopt},
        {"com.example.app", nullopt, "Battery", 30, nullopt},
        {"com.Apple.lookalike", "Battery", nullopt, 30, "Battery"},
    };
    // The Apple prefix is matched with case: "com.Apple.lookalike" is treated as any other
    // application, so its "Battery" comes back unchanged rather than as a menu extra.
    for (const Case& c : cases) {
        // Absent values print as a marker so that a failing row can be told from one with blank
        // text.
        EXPECT_EQ(Policy::canonicalIdentifier(c.bundle, c.raw, c.label, c.width), c.expected)
            << c.bundle << " raw=" << c.raw.value_or("<none>") << " label=" << c.label.value_or("<none>")
            << " width=" << c.width;
    }
}

// An identifier counts as stable when, once trimmed, it has three or more non-empty parts
// separated by dots.
TEST(MenuBarItemScanPolicy, StableAccessibilityIdentifiers) {
    struct Case {
        const char* raw;
        OptString expected;
    };
    // Parts may hold letters of any script shown here, digits, hyphens and underscores, and their
    // case is kept. "com.example" has too few parts, a doubled or trailing dot leaves an empty
    // one, and "_NS:1.2.3" is refused although it has enough dots.
    const Case cases[] = {
        {"com.example.app", "com.example.app"},
        {" com.ex-ample.my_app.Item2 ", "com.ex-ample.my_app.Item2"},
        {"d\u00e9.\u00e9xample.\u00fcber", "d\u00e9.\u00e9xample.\u00fcber"},
        {"com.example", nullopt},
        {"status", nullopt},
        {"com..example.app", nullopt},
        {"com.example.app.", nullopt},
        {"com.exa mple.app", nullopt},
        {"com.example.app/1", nullopt},
        {"_NS:1.2.3", nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Policy::normalizedStableAccessibilityIdentifier(c.raw), c.expected) << c.raw;
}

// The index counts from zero and the suffix from one: index 1 of 3 gives "Dropbox 2". The number
// is added when the name falls back to the application's and there is more than one item.
TEST(MenuBarItemScanPolicy, DisplayNames) {
    struct Case {
        const char* application;
        OptString canonical;
        OptString label;
        std::int64_t index;
        std::int64_t count;
        const char* expected;
    };
    // A known identifier beats the label, so a clock showing "Mon 9:41" is still "Clock". A label
    // equal to the application name apart from case adds nothing and is treated as missing. Other
    // menu extra identifiers give their last non-empty part with hyphens and underscores turned
    // into spaces, without a number even when there are two items. Identifiers of other
    // applications, such as "com.example.status", are not shown.
    const Case cases[] = {
        {"SystemUIServer", "com.apple.menuextra.clock", "Mon 9:41", 0, 1, "Clock"},
        {"Control Center", "com.apple.weather.menu", nullopt, 0, 1, "Weather"},
        {"Dropbox", nullopt, "  Dropbox Sync ", 0, 1, "Dropbox Sync"},
        {"Dropbox", nullopt, "dropbox", 0, 1, "Dropbox"},
        {"Dropbox", nullopt, "DROPBOX", 1, 3, "Dropbox 2"},
        {"Dropbox", nullopt, "   ", 2, 3, "Dropbox 3"},
        {"SystemUIServer", "com.apple.menuextra.textinput", nullopt, 0, 2, "Textinput"},
        {"SystemUIServer", "com.apple.menuextra.screen-mirroring", nullopt, 0, 1, "Screen Mirroring"},
        {"SystemUIServer", "com.apple.menuextra.user_switcher", nullopt, 0, 1, "User Switcher"},
        {"SystemUIServer", "com.apple.menuextra.vpn.", nullopt, 0, 1, "Vpn"},
        {"Example", "com.example.status", nullopt, 0, 1, "Example"},
        {"Example", "com.example.status", "Example", 1, 2, "Example 2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Policy::displayName(c.application, c.canonical, c.label, c.index, c.count), c.expected)
            << c.application << " " << c.canonical.value_or("<none>") << " " << c.label.value_or("<none>");
    }
}

// A unique identifier match, trimmed and without regard to case, wins over the remembered index:
// the first row finds "b" at 1 although 0 was remembered.
TEST(MenuBarItemScanPolicy, FallbackItemIndex) {
    struct Case {
        const char* bundle;
        std::vector<OptString> identifiers;
        OptString requested;
        std::int64_t remembered;
        std::optional<std::int64_t> expected;
    };
    // Two matches give no index, even when the remembered one is in range. With no match, the
    // remembered index is used for an ordinary application but not for Control Center. A blank
    // request counts as none, and a remembered index must be at least 0 and below the number of
    // items, so 2 of 2, -1 and an empty list all fail.
    const Case cases[] = {
        {"com.example.app", {"a", " B ", "c"}, "b", 0, 1},
        {"com.example.app", {"a", "b", " B"}, "b", 0, nullopt}, // ambiguous: never guess
        {"com.example.app", {"a", "c"}, "z", 1, 1},
        {"com.apple.controlcenter", {"a", "c"}, "z", 1, nullopt},
        {"com.apple.controlcenter", {"a", "c"}, "C", 0, 1},
        {"com.example.app", {nullopt, nullopt}, nullopt, 1, 1},
        {"com.example.app", {nullopt, "  "}, "  ", 0, 0},
        {"com.example.app", {"a", "b"}, nullopt, 2, nullopt},
        {"com.example.app", {"a", "b"}, nullopt, -1, nullopt},
        {"com.example.app", {}, nullopt, 0, nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Policy::fallbackItemIndex(c.bundle, c.identifiers, c.requested, c.remembered), c.expected)
            << c.bundle << " requested=" << c.requested.value_or("<none>") << " remembered=" << c.remembered;
    }
}

// Builds an item with just the fields the sort tests use; x is the left edge and the size is
// fixed, so horizontal order depends on x alone.
MenuBarItemSnapshot snapshot(std::string id, std::string applicationName, double x,
                             MenuBarZone zone = MenuBarZone::visible) {
    MenuBarItemSnapshot s;
    s.id = std::move(id);
    s.applicationName = std::move(applicationName);
    s.frame = Rect(x, 0, 22, 24);
    s.zone = zone;
    return s;
}

// Reduces items to their ids so that an expected order can be compared, and printed on failure, as
// plain strings.
std::vector<std::string> ids(const std::vector<MenuBarItemSnapshot>& snapshots) {
    std::vector<std::string> out;
    for (const auto& s : snapshots)
        out.push_back(s.id);
    return out;
}

TEST(MenuBarItemScanPolicy, SortPutsVisibleFirstThenNamesThenLeftEdges) {
    // English is set because "Ärger" must come first here; under Swedish rules it would follow
    // "Zed".
    ScopedLocale english("en_US");
    std::vector<MenuBarItemSnapshot> items{
        snapshot("zed", "Zed", 10),        snapshot("hidden", "Alpha", 0, MenuBarZone::hidden),
        snapshot("tools-2", "Tools", 400), snapshot("umlaut", "\u00c4rger", 5),
        snapshot("tools-1", "Tools", 100), snapshot("beta", "beta", 900),
    };
    MenuBarItemScanPolicy::sortSnapshots(items);
    // Zone outranks name and name outranks position: "Alpha" is hidden and so comes last despite
    // its name and edge, and "beta" at 900 still precedes "Tools" at 100.
    EXPECT_EQ(ids(items),
              (std::vector<std::string>{"umlaut", "beta", "tools-1", "tools-2", "zed", "hidden"}));
}

// "Foo" and "foo" compare equal but are spelled differently; same-spelled items go by left edge.
// Taken pair by pair these rules contradict one another here (foo@200 would have to stay after Foo@300
// and before Foo@100, which must come before Foo@300); the sort must still be well defined.
TEST(MenuBarItemScanPolicy, SortGroupsSpellingsThatCompareEqualInTheirFirstAppearanceOrder) {
    std::vector<MenuBarItemSnapshot> items{
        snapshot("Foo@300", "Foo", 300), snapshot("foo@200", "foo", 200), snapshot("Foo@100", "Foo", 100),
        snapshot("bar@50", "bar", 50),   snapshot("foo@150", "foo", 150),
    };
    MenuBarItemScanPolicy::sortSnapshots(items);
    // "Foo" is seen before "foo", so its whole group goes first: 100 and 300, then 150 and 200.
    // Edges are compared inside a group and not across groups, which avoids the contradiction.
    EXPECT_EQ(ids(items), (std::vector<std::string>{"bar@50", "Foo@100", "Foo@300", "foo@150", "foo@200"}));

    // Contiguous spellings (one application after another) keep their concatenation order.
    std::vector<MenuBarItemSnapshot> contiguous{snapshot("istat", "istat", 500),
                                                snapshot("iStat", "iStat", 100)};
    // "istat" stays ahead at 500 although "iStat" stands at 100, because their spellings differ
    // and the first one seen leads.
    MenuBarItemScanPolicy::sortSnapshots(contiguous);
    EXPECT_EQ(ids(contiguous), (std::vector<std::string>{"istat", "iStat"}));
}

TEST(MenuBarItemScanPolicy, SortOfManyMixedSpellingsKeepsEveryStatedRule) {
    // Mixes spellings that differ in case with a pair that differs in accents, so that both equal
    // and unequal comparisons turn up.
    const std::vector<std::string> names{"Foo", "foo", "FOO", "Bar", "bar", "Zed", "\u00e9t\u00e9", "ete"};
    // A fixed seed keeps the generator's sequence the same from run to run. The checks below state
    // rules rather than one expected order, so they hold for whatever items are drawn.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<MenuBarItemSnapshot> items;
        for (int i = 0; i < 40; ++i) {
            // The id is the item's place in the input, which lets ties be checked after sorting.
            // Edges are one of 50 multiples of 10, so 40 items with few names are likely to
            // produce ties.
            items.push_back(snapshot(std::to_string(i), names[random() % names.size()],
                                     double(random() % 50) * 10,
                                     random() % 3 == 0 ? MenuBarZone::hidden : MenuBarZone::visible));
        }
        const auto concatenation = items;
        MenuBarItemScanPolicy::sortSnapshots(items);
        ASSERT_EQ(items.size(), concatenation.size());
        const auto positionInInput = [&](const MenuBarItemSnapshot& s) { return std::stoi(s.id); };
        // Writing i + 1 on the left avoids subtracting from an unsigned size, which would wrap
        // around for an empty list.
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            const auto& a = items[i];
            const auto& b = items[i + 1];
            // Where neighbours differ in zone the first must be visible, so the zone can change
            // just once along the list. Names start over in the hidden part and are not compared
            // across that border.
            if (a.zone != b.zone) {
                EXPECT_EQ(a.zone, MenuBarZone::visible);
                continue;
            }
            // Uses the same comparison as the sort's name rule, so this check does not need a
            // particular locale.
            const int order = LocalizedText::compareCaseInsensitive(a.applicationName, b.applicationName);
            EXPECT_LE(order, 0) << a.applicationName << " before " << b.applicationName;
        }
        // Looks at all pairs, not just neighbours, since two items of one spelling may be out of
        // order with others between them.
        for (size_t i = 0; i < items.size(); ++i) {
            for (size_t j = i + 1; j < items.size(); ++j) {
                const auto& a = items[i];
                const auto& b = items[j];
                if (a.zone != b.zone || a.applicationName != b.applicationName) continue;
                // Same spelling: by left edge, ties in concatenation order.
                EXPECT_TRUE(a.frame.minX() < b.frame.minX() ||
                            (a.frame.minX() == b.frame.minX() && positionInInput(a) < positionInInput(b)))
                    << a.id << " / " << b.id;
            }
        }
    }
}

// System UI server catalog.

SystemMenuExtraDescriptor descriptor(const char* identifier, std::optional<double> position) {
    // An empty position means that none is stored, which is different from a position of 0.
    return {identifier, position};
}

// The path list and both lookups are passed in, so the rules can be tested without reading real
// bundles or preferences.
TEST(SystemMenuExtraCatalog, DescriptorsFromTheSystemUIServerDefaults) {
    // Two of these must be left out: "com.apple.MenuExtra" names no particular extra after the
    // prefix, and "com.example.extra" is not Apple's.
    const std::map<std::string, std::string> bundles{
        {"/System/Library/CoreServices/Menu Extras/TextInput.menu", "com.apple.menuextra.TextInput"},
        {"/System/Library/CoreServices/Menu Extras/VPN.menu", "com.apple.menuextra.vpn"},
        {"/System/Library/CoreServices/Menu Extras/Host.menu", "com.apple.MenuExtra"},
        {"/Library/Other.menu", "com.example.extra"},
    };
    // The position is looked up under the bundle identifier as spelled, and the identifier is
    // lowercased just for the result. A lookup with the lowercased form would return 999 instead
    // of 120.
    const std::map<std::string, double> numbers{
        {"NSStatusItem Preferred Position com.apple.menuextra.TextInput", 120},
        {"NSStatusItem Preferred Position com.apple.menuextra.textinput", 999}, // wrong case: not read
    };
    const auto bundleAt = [&](const std::string& path) -> OptString {
        const auto found = bundles.find(path);
        return found == bundles.end() ? nullopt : OptString(found->second);
    };
    const auto numberFor = [&](const std::string& key) -> std::optional<double> {
        const auto found = numbers.find(key);
        return found == numbers.end() ? std::nullopt : std::optional<double>(found->second);
    };

    // The result keeps the order of this list, and a path without a bundle is skipped without
    // ending the scan.
    const std::vector<std::string> paths{
        "/System/Library/CoreServices/Menu Extras/TextInput.menu", "/missing/Gone.menu",
        "/System/Library/CoreServices/Menu Extras/Host.menu",      "/Library/Other.menu",
        "/System/Library/CoreServices/Menu Extras/VPN.menu",
    };
    EXPECT_EQ(SystemMenuExtraCatalog::descriptors(paths, bundleAt, numberFor),
              (std::vector<SystemMenuExtraDescriptor>{descriptor("com.apple.menuextra.textinput", 120),
                                                      descriptor("com.apple.menuextra.vpn", nullopt)}));
    // A missing list is treated like an empty one.
    EXPECT_TRUE(SystemMenuExtraCatalog::descriptors(nullopt, bundleAt, numberFor).empty());
}

TEST(SystemMenuExtraCatalog, MatchesByStoredPositionRightToLeft) {
    using SystemMenuExtraCatalog::matchCanonicalIdentifiers;
    // Stored positions grow from right to left. Position 10 therefore belongs to the item at
    // midpoint 100 and position 5 to the one at 300.
    const std::vector<Rect> frames{Rect(89, 0, 22, 24), Rect(289, 0, 22, 24)}; // midpoints 100 and 300
    const auto a = descriptor("com.apple.menuextra.a", 10);
    const auto b = descriptor("com.apple.menuextra.b", 5);

    EXPECT_EQ(matchCanonicalIdentifiers({a, b}, frames),
              (std::vector<OptString>{"com.apple.menuextra.a", "com.apple.menuextra.b"}));

    // Matching is all or nothing. Equal, missing or NaN positions leave the order undecided, and
    // differing counts leave the pairing undecided, so no item gets a name rather than some
    // getting a wrong one.
    const std::vector<OptString> none{nullopt, nullopt};
    EXPECT_EQ(matchCanonicalIdentifiers({a, descriptor("com.apple.menuextra.b", 10)}, frames), none);
    EXPECT_EQ(matchCanonicalIdentifiers({a, descriptor("com.apple.menuextra.b", nullopt)}, frames), none);
    EXPECT_EQ(matchCanonicalIdentifiers({a, descriptor("com.apple.menuextra.b", nan)}, frames), none);
    EXPECT_EQ(matchCanonicalIdentifiers({a}, frames), none);
    EXPECT_EQ(matchCanonicalIdentifiers({}, frames), none);
    // The result has one entry per frame, so no frames means an empty result even when there are
    // extras.
    EXPECT_TRUE(matchCanonicalIdentifiers({a, b}, {}).empty());
    // One extra and one item belong together whatever the stored position says.
    EXPECT_EQ(matchCanonicalIdentifiers({descriptor("com.apple.menuextra.a", nullopt)}, {frames[0]}),
              (std::vector<OptString>{"com.apple.menuextra.a"}));
}

// The system UI server names some of its items itself (their descriptors stay in the catalog) and
// leaves others unnamed. The named ones claim their extras, so the unnamed items still match.
TEST(SystemMenuExtraCatalog, ItemsNamedByTheirOwnReadingsClaimTheirExtras) {
    using SystemMenuExtraCatalog::matchCanonicalIdentifiers;
    const std::vector<SystemMenuExtraDescriptor> catalog{descriptor("com.apple.menuextra.battery", 1),
                                                         descriptor("com.apple.menuextra.textinput", 2),
                                                         descriptor("com.apple.menuextra.vpn", 3)};
    const std::vector<Rect> unnamed{Rect(500, 0, 22, 24), Rect(400, 0, 22, 24)}; // battery stands rightmost

    // The claim matches battery in spite of its capital letter and removes it, leaving two extras
    // for two items. Position 2 goes to the frame at 500 and position 3 to the one at 400; results
    // follow the order of the frames passed in, not their order on screen.
    EXPECT_EQ(matchCanonicalIdentifiers(catalog, unnamed, {"com.apple.menuextra.Battery"}),
              (std::vector<OptString>{"com.apple.menuextra.textinput", "com.apple.menuextra.vpn"}));
    // Without knowing which extras are claimed, three extras and two items do not correspond.
    EXPECT_EQ(matchCanonicalIdentifiers(catalog, unnamed), (std::vector<OptString>{nullopt, nullopt}));
    // A claim that names no extra of the catalog changes nothing.
    EXPECT_EQ(matchCanonicalIdentifiers(catalog, unnamed, {"com.apple.menuextra.clock"}),
              (std::vector<OptString>{nullopt, nullopt}));
}

} // namespace

namespace {

// The system UI server of a simulated Mac lists its menu extras by bundle path and keeps their
// positions under their bundle identifiers.
TEST(SystemMenuExtraCatalog, CurrentDescriptorsReadTheSystemUIServer) {
    // Works on its own profile object, so the changes below stay within this test.
    sim::Profile profile = *sim::builtinProfile("plain");
    sim::StatusItemSpec textInput;
    textInput.title = "TextInput";
    textInput.menuExtraBundleIdentifier = "com.apple.menuextra.TextInput";
    textInput.preferredPosition = 50;
    sim::StatusItemSpec vpn;
    vpn.title = "VPN";
    vpn.menuExtraBundleIdentifier = "com.apple.menuextra.vpn";
    vpn.preferredPosition = 60;
    // Replaces the profile's system items, so the expected list holds these two extras and nothing
    // else.
    profile.systemItems = {textInput, vpn};

    sim::Mac mac(profile);
    // The catalog call takes no arguments and finds the simulated Mac through this scope, which
    // must stay alive for the calls below.
    sim::Mac::Scope scope(mac);
    EXPECT_EQ(SystemMenuExtraCatalog::currentDescriptors(),
              (std::vector<SystemMenuExtraDescriptor>{descriptor("com.apple.menuextra.textinput", 50),
                                                      descriptor("com.apple.menuextra.vpn", 60)}));

    // A stored position that is not a number names no position.
    mac.defaults("com.apple.systemuiserver")
        .set("NSStatusItem Preferred Position com.apple.menuextra.vpn", true);
    // The defaults are read again on each call, so the change shows at once. VPN is last because
    // list order is kept, and its boolean must not be converted to a position of 1.
    EXPECT_EQ(SystemMenuExtraCatalog::currentDescriptors().back(),
              descriptor("com.apple.menuextra.vpn", nullopt));

    // A list that is not all paths is no list.
    mac.defaults("com.apple.systemuiserver")
        .set("menuExtras",
             rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("/x.menu"), rt::PlistValue(3)}));
    // One wrong element rejects the whole array; the string beside it is not kept.
    EXPECT_TRUE(SystemMenuExtraCatalog::currentDescriptors().empty());
}

} // namespace
