/*
 * Exercises the stored JSON form of a synced layout, the views computed from it, the order of
 * stamps, the conversion between local and synced pins, and UUID parsing. Most codec tests build a
 * layout or a JSON text, pass it through encoded() or decoded(), and compare the result with fixed
 * bytes, an error text, or SyncedLayoutTree, a second reader and writer that must agree with the
 * first in layouts and in errors. fullLayout() is the base sample and richLayout() extends it, so
 * a change to the first also moves the exact bytes expected of the second. The tests share no
 * mutable state and can run in any order.
 */
#include "SyncTestSupport.hpp"

#include "Sources/sync/SyncLedger.hpp"
#include "Sources/sync/SyncedLayoutTree.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <random>

using namespace synctest;
using nlohmann::json;

namespace {

// The two ids differ only in their last digit, so pinA sorts before pinB both as a map key and as
// id text, which the tests on order rely on. They are in upper case because that is the spelling
// Uuid::text() writes and so the canonical key of a pin record.
const char* const pinA = "0A1B2C3D-0000-4000-8000-00000000000A";
const char* const pinB = "0A1B2C3D-0000-4000-8000-00000000000B";

// Holds both placements, an owner name present and absent, a live pin and a tombstone, and a
// preference each of Boolean, shortcut, string and string list. Its dates are whole milliseconds,
// so the layout equals its own decoded copy; a finer date here would break the round-trip test.
SyncedLayout fullLayout() {
    SyncedLayout layout;
    // The one hidden item, and so the whole result the hidden-set test expects.
    layout.items["com.example.a::identifier:x"] = {SyncedPlacement::hidden, "com.example.a", "Alpha",
                                                   stamp("2026-03-01T10:00:00.123Z")};
    layout.items["com.example.b"] = {SyncedPlacement::visible, "com.example.b", std::nullopt,
                                     stamp("2026-03-01T10:00:01.000Z", "MAC-B")};
    // The order is deliberately not alphabetical: the members of objects are sorted when written,
    // but this list must keep its sequence.
    layout.order =
        SyncedOrder{{"com.example.b", "com.example.a::identifier:x"}, stamp("2026-03-02T00:00:00.000Z")};
    SyncedPin live = pin(pinA, "New / Doc");
    // 0x100000 is 1048576 in decimal, the number the expected bytes carry as "modifiers".
    live.hotKey = HotKeyShortcut(4, 0x100000);
    live.origin = PinnedMenuOrigin::appMenuBar;
    layout.pins[pinA] = {live, 0, stamp("2026-03-03T00:00:00.000Z")};
    // A record without a pin is a tombstone: it says the pin was deleted, and still keeps its
    // position and stamp.
    layout.pins[pinB] = {std::nullopt, 3, stamp("2026-03-04T00:00:00.000Z")};
    layout.preferences["autoHideNewArrivals"] = {SyncedValue::boolean(true),
                                                 stamp("2026-03-05T00:00:00.000Z")};
    // A preference can hold the choice of no shortcut, which is written as an empty "shortcut"
    // object and differs from having no preference at all.
    layout.preferences["toggleShortcut"] = {SyncedValue::shortcut(std::nullopt),
                                            stamp("2026-03-05T00:00:00.000Z")};
    layout.preferences["hungryGlyphIndicatorStyle"] = {SyncedValue::string("dot"),
                                                       stamp("2026-03-05T00:00:00.000Z")};
    layout.preferences["hungryIgnoredBundleIdentifiers"] = {SyncedValue::strings({"a", "b"}),
                                                            stamp("2026-03-05T00:00:00.000Z")};
    return layout;
}

// Wraps a value in a layout that is valid in every other respect, so a refusal can only come from
// the value. The text is pasted in unparsed, which lets a caller pass malformed objects: "{}"
// gives a preference "k" whose value names no kind.
std::string withValue(const std::string& valueObject) {
    return R"({"items":{},"pins":{},"preferences":{"k":{"stamp":{"deviceID":"D","modifiedAt":"2026-01-01T00:00:00.000Z"},"value":)" +
           valueObject + R"(}},"version":1})";
}

} // namespace

// The empty maps and the version are written even when there is nothing in them, since the reader
// requires them, while an order that is not set leaves no member behind.
TEST(SyncedLayoutCodec, EmptyLayoutIsFiftyOneBytesAndRoundTrips) {
    const std::string bytes = SyncedLayout{}.encoded();
    EXPECT_EQ(bytes, R"({"items":{},"pins":{},"preferences":{},"version":1})");
    // The four members take 10, 9, 16 and 11 bytes, with three commas and two braces: 46 + 3 + 2 =
    // 51.
    EXPECT_EQ(bytes.size(), 51u);
    EXPECT_EQ(decodeOk(bytes), SyncedLayout{});
}

TEST(SyncedLayoutCodec, EncodesSortedCompactWithCanonicalForms) {
    const std::string bytes = fullLayout().encoded();
    // A spread-out writer puts a space after a colon or comma. Searching for those pairs works
    // only while no text in fullLayout() contains them.
    EXPECT_EQ(bytes.find("\": "), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find(", \""), std::string::npos) << bytes;
    // Members come in name order at each level, so "stamp" precedes "value" although the code that
    // fills the struct names the value first.
    EXPECT_NE(
        bytes.find(
            R"("autoHideNewArrivals":{"stamp":{"deviceID":"MAC-A","modifiedAt":"2026-03-05T00:00:00.000Z"},"value":{"bool":{"_0":true}}})"),
        std::string::npos);
    EXPECT_NE(bytes.find(R"("value":{"shortcut":{}})"), std::string::npos);
    EXPECT_NE(bytes.find(R"("modifiedAt":"2026-03-01T10:00:00.123Z")"), std::string::npos);
    // "pin" sorts before "position", so finding "position" directly after the opening brace shows
    // that no pin member was written.
    EXPECT_NE(bytes.find(R"(")" + std::string(pinB) + R"(":{"position":3,"stamp")"), std::string::npos)
        << "a tombstone has no pin member";
    // Absent optional fields are left out, not written as null. The sample must hold no text
    // containing "null" for this search to mean that.
    EXPECT_EQ(bytes.find("null"), std::string::npos);
    EXPECT_EQ(bytes.find("ownerName\":null"), std::string::npos);
    EXPECT_LT(bytes.find("\"items\""), bytes.find("\"order\""));
    EXPECT_LT(bytes.find("\"order\""), bytes.find("\"pins\""));
}

namespace {

// Every kind of entry, with texts the writer must escape or keep as they are (quotes, back and
// forward slashes, control characters, accents, an emoji) and dates before 1970 and with finer
// parts than milliseconds.
SyncedLayout richLayout() {
    SyncedLayout layout = fullLayout();
    // One millisecond before 1970 is a negative time. Splitting it into seconds and milliseconds
    // by rounding toward zero would give second 0 and a remainder of -1, not 23:59:59.999.
    SyncStamp early = stamp("1969-12-31T23:59:59.999Z", "MAC-\"C\"");
    // With the 999 microseconds added below, this time is .123999. The expected bytes say .123, so
    // the writer must cut the finer part; rounding to the nearest would give .124.
    SyncStamp fine = stamp("2026-03-01T10:00:00.123Z", "MAC-\u00e9");
    fine.modifiedAt += std::chrono::microseconds(999);
    layout.items["com.example.c::identifier:a/b"] = {SyncedPlacement::visible, "com.example.c",
                                                     "Caf\u00e9 \"Quoted\" \\ back/slash", early};
    layout.items["com.example.d\t\n\x01\x1f\x7f"] = {SyncedPlacement::hidden, "com.example.d",
                                                     "\xF0\x9F\x98\x80 \b\f\r", fine};
    // The key begins with byte C3 and must come after the ASCII keys, so keys are ordered by
    // unsigned byte value. The empty bundle identifier is still written, whereas the missing owner
    // name is not.
    layout.items["\xC3\xA9t\xC3\xA9"] = {SyncedPlacement::hidden, "", std::nullopt, fine};
    // Dereferencing the order is valid only because fullLayout() always sets one.
    layout.order->identifiers.push_back("com.example.d\t\n\x01\x1f\x7f");
    SyncedPin bare = pin("0A1B2C3D-0000-4000-8000-00000000000C", "Bare \"pin\"");
    // The reverse of the status item in the live pin from fullLayout(): no identifier but a label,
    // and an index other than 0, so both optional members are seen present and absent.
    bare.statusItem = {std::nullopt, std::string("Label/\u00e9"), 7};
    // A negative position is legal and must be written with its sign.
    layout.pins["0A1B2C3D-0000-4000-8000-00000000000C"] = {bare, -2, fine};
    // An empty list still writes its payload, "_0":[], unlike the empty shortcut, which drops it.
    // This line and the next replace preferences from fullLayout(), so the count stays at four.
    layout.preferences["hungryIgnoredBundleIdentifiers"] = {SyncedValue::strings({}), early};
    layout.preferences["toggleShortcut"] = {SyncedValue::shortcut(HotKeyShortcut(49, 0x180000)), early};
    // A version below the current one is accepted by the reader, so this layout can also be
    // decoded; a version above 1 would be refused and make the tests that decode this sample
    // useless.
    layout.version = -3;
    return layout;
}

} // namespace

// The stored form must not change with the writer: Macs compare and keep these bytes, and the
// budget counts them.
TEST(SyncedLayoutCodec, WritesTheSameBytesAsEver) {
    // "\x7F" is the one text the writer leaves unescaped that a source file should not hold.
    const std::string expected =
        R"({"items":{"com.example.a::identifier:x":{"bundleIdentifier":"com.example.a",)"
        R"("ownerName":"Alpha","placement":"hidden","stamp":{"deviceID":"MAC-A","modifiedAt":"2026-03-01T10:00:00.123Z"}},)"
        R"("com.example.b":{"bundleIdentifier":"com.example.b","placement":"visible",)"
        R"("stamp":{"deviceID":"MAC-B","modifiedAt":"2026-03-01T10:00:01.000Z"}},)"
        R"("com.example.c::identifier:a/b":{"bundleIdentifier":"com.example.c","ownerName":"Café \"Quoted\" \\ back/slash",)"
        R"("placement":"visible","stamp":{"deviceID":"MAC-\"C\"","modifiedAt":"1969-12-31T23:59:59.999Z"}},)"
        R"("com.example.d\t\n\u0001\u001f)"
        "\x7F"
        R"(":{"bundleIdentifier":"com.example.d","ownerName":"😀 \b\f\r","placement":"hidden",)"
        R"("stamp":{"deviceID":"MAC-é","modifiedAt":"2026-03-01T10:00:00.123Z"}},)"
        R"("été":{"bundleIdentifier":"","placement":"hidden","stamp":{"deviceID":"MAC-é",)"
        R"("modifiedAt":"2026-03-01T10:00:00.123Z"}}},"order":{"identifiers":["com.example.b",)"
        R"("com.example.a::identifier:x","com.example.d\t\n\u0001\u001f)"
        "\x7F"
        R"("],"stamp":{"deviceID":"MAC-A","modifiedAt":"2026-03-02T00:00:00.000Z"}},)"
        R"("pins":{"0A1B2C3D-0000-4000-8000-00000000000A":{"pin":{"applicationName":"Example",)"
        R"("bundleIdentifier":"com.example.app","hotKey":{"keyCode":4,"modifiers":1048576},)"
        R"("id":"0A1B2C3D-0000-4000-8000-00000000000A","name":"New / Doc","origin":"appMenuBar",)"
        R"("path":[{"title":"File"},{"identifier":"new","title":"New"}],"statusItem":{"identifier":"item",)"
        R"("index":0}},"position":0,"stamp":{"deviceID":"MAC-A","modifiedAt":"2026-03-03T00:00:00.000Z"}},)"
        R"("0A1B2C3D-0000-4000-8000-00000000000B":{"position":3,"stamp":{"deviceID":"MAC-A",)"
        R"("modifiedAt":"2026-03-04T00:00:00.000Z"}},"0A1B2C3D-0000-4000-8000-00000000000C":{"pin":{"applicationName":"Example",)"
        R"("bundleIdentifier":"com.example.app","id":"0A1B2C3D-0000-4000-8000-00000000000C",)"
        R"("name":"Bare \"pin\"","origin":"statusItem","path":[{"title":"File"},{"identifier":"new",)"
        R"("title":"New"}],"statusItem":{"index":7,"label":"Label/é"}},"position":-2,)"
        R"("stamp":{"deviceID":"MAC-é","modifiedAt":"2026-03-01T10:00:00.123Z"}}},)"
        R"("preferences":{"autoHideNewArrivals":{"stamp":{"deviceID":"MAC-A","modifiedAt":"2026-03-05T00:00:00.000Z"},)"
        R"("value":{"bool":{"_0":true}}},"hungryGlyphIndicatorStyle":{"stamp":{"deviceID":"MAC-A",)"
        R"("modifiedAt":"2026-03-05T00:00:00.000Z"},"value":{"string":{"_0":"dot"}}},)"
        R"("hungryIgnoredBundleIdentifiers":{"stamp":{"deviceID":"MAC-\"C\"","modifiedAt":"1969-12-31T23:59:59.999Z"},)"
        R"("value":{"strings":{"_0":[]}}},"toggleShortcut":{"stamp":{"deviceID":"MAC-\"C\"",)"
        R"("modifiedAt":"1969-12-31T23:59:59.999Z"},"value":{"shortcut":{"_0":{"keyCode":49,)"
        R"("modifiers":1572864}}}}},"version":-3})";
    // The expected text also contains defaults of the support helpers, such as device "MAC-A" and
    // application "Example". Changing those defaults fails this test even though the writer is
    // untouched.
    EXPECT_EQ(richLayout().encoded(), expected);
}

// The layout's own reader and writer against the library's tree: the same bytes out, the same
// layout or the same error in, for documents written compactly or spread out, with members in
// another order, or with what only the tree reads (escapes, nulls, unknown members).
TEST(SyncedLayoutCodec, ReadsAndWritesAsTheLibrarysTree) {
    const SyncedLayout layout = richLayout();
    EXPECT_EQ(layout.encoded(), SyncedLayoutTree::encoded(layout));
    const json tree = json::parse(layout.encoded());
    // "modifiedAt" stands before "deviceID", the reverse of the written order, so the reader
    // cannot count on sorted members. In the rest of this test the name hides the stamp() helper.
    const std::string stamp = R"({"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"})";
    const std::string rule = R"({"placement":"hidden","bundleIdentifier":"a","stamp":)" + stamp + "}";
    // Some of these are meant to read and some to fail. They cover unsorted and repeated keys, a
    // null pin, a day that does not exist, dates near the ends of the clock, a stamp's "chosen"
    // with values of several types, version numbers in odd notations, text after the end, a byte
    // order mark, and C0 AF, an overlong form that UTF-8 forbids.
    const std::vector<std::string> documents = {
        layout.encoded(),
        tree.dump(2),
        tree.dump(-1, ' ', true),
        R"({"version":1,"preferences":{},"pins":{},"items":{"b":)" + rule + R"(,"a":)" + rule + "}}",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a\u00e9":)" + rule + "}}",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":)" + rule + R"(,"a":)" + rule + "}}",
        R"({"version":1,"pins":{"K":{"pin":null,"position":0,"stamp":)" + stamp +
            R"(}},"preferences":{},"items":{}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2026-02-30T00:00:00.000Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2200-01-01T00:00:00.001Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2261-12-31T23:59:59.999Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2262-04-11T23:47:16.855Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"1601-01-01T00:00:00.5Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"chosen":false,"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2026-01-01T00:00:00.000Z","chosen":true,"deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"chosen":null,"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"chosen":0,"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"chosen":falsey,"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})",
        R"({"version":01,"pins":{},"preferences":{},"items":{}})",
        R"({"version":1.0,"pins":{},"preferences":{},"items":{}})",
        R"({"version":-9223372036854775808,"pins":{},"preferences":{},"items":{}})",
        R"({"version":2,"pins":{},"preferences":{},"items":{}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{}} x)",
        "\xEF\xBB\xBF"
        R"({"version":1,"pins":{},"preferences":{},"items":{}})",
        R"({"version":1,"pins":{},"preferences":{},"items":{")"
        "\xC0\xAF"
        R"(":)" +
            rule + "}}",
    };
    // The result is either a layout or an error, and the comparison covers both, so the two
    // readers must also refuse a document with the same error. It does not say which outcome is
    // right; the tests with fixed expectations do that.
    for (const auto& document : documents)
        EXPECT_EQ(SyncedLayout::decoded(document), SyncedLayoutTree::decoded(document)) << document;
}

// Texts are scanned several bytes at a time: a byte that is not plain (an escape, a control
// character, a quote, a byte past ASCII, a broken sequence) reads the same wherever it falls.
TEST(SyncedLayoutCodec, EveryByteOfATextReadsAsTheLibrarysTreeWhereverItStands) {
    // In order: three JSON escapes, two raw control characters that JSON forbids inside a string,
    // 7F which it allows, a two-byte and a three-byte character, a byte that never occurs in
    // UTF-8, and a lead byte without its continuation.
    const std::vector<std::string> specials = {"\\\"", "\\\\",     "\\u0041",      "\x01", "\x1F",
                                               "\x7F", "\xC3\xA9", "\xE2\x80\x94", "\xFF", "\xC3"};
    for (const auto& special : specials) {
        // The 21 starting places run through each offset within a block of 4, 8 or 16 bytes, and
        // the longer sequences also straddle the edge between two blocks.
        for (std::size_t at = 0; at <= 20; ++at) {
            // Different letters before and after the special make a misplaced or repeated piece
            // visible. The filling always totals 20 bytes; only the split moves.
            const std::string text = std::string(at, 'n') + special + std::string(20 - at, 'm');
            const std::string document =
                R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a","ownerName":")" +
                text + R"(","stamp":{"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})";
            EXPECT_EQ(SyncedLayout::decoded(document), SyncedLayoutTree::decoded(document)) << document;
        }
    }
    // Plain texts of every length up to a few words come back whole.
    for (std::size_t length = 0; length <= 20; ++length) {
        // The texts are 1 to 21 bytes long. The closing "!" differs from the filling, so losing
        // the last byte or reading one too many changes the result.
        SyncedLayout layout;
        layout.items["a"] = {SyncedPlacement::hidden, "a", std::string(length, 'x') + "!",
                             stamp("2026-01-01T00:00:00.000Z")};
        EXPECT_EQ(decodeOk(layout.encoded()), layout) << length;
    }
}

// Works with fullLayout() but would not with richLayout(), whose finer dates lose their
// microseconds on the way.
TEST(SyncedLayoutCodec, RoundTripKeepsEveryField) {
    const SyncedLayout layout = fullLayout();
    EXPECT_EQ(decodeOk(layout.encoded()), layout);
}

// A pin as a Mac that keeps no shortcut time writes it reads without one, and one written with it
// carries the time to the millisecond.
TEST(SyncedLayoutCodec, APinsShortcutTimeIsOptional) {
    SyncedLayout layout;
    SyncedPin older = pin(pinA, "Older");
    older.hotKey = HotKeyShortcut(35, 0xC0000);
    layout.pins[pinA] = {older, 0, stamp("2026-03-03T00:00:00.000Z")};
    const std::string bytes = layout.encoded();
    // No time means no member at all, so a pin without one takes the same bytes as a pin written
    // before the time existed.
    EXPECT_EQ(bytes.find("hotKeySetAt"), std::string::npos);
    EXPECT_EQ(decodeOk(bytes).pins.at(pinA).pin->hotKeySetAt, std::nullopt);

    SyncedPin newer = older;
    // The time is .123456 in memory. The text keeps .123, so the pin read back is compared with
    // the cut time, not with the one set here.
    newer.hotKeySetAt = stamp("2026-03-02T10:00:00.123Z").modifiedAt + std::chrono::microseconds(456);
    layout.pins[pinA].pin = newer;
    const SyncedLayout back = decodeOk(layout.encoded());
    EXPECT_NE(layout.encoded().find(R"("hotKeySetAt":"2026-03-02T10:00:00.123Z")"), std::string::npos);
    EXPECT_EQ(back.pins.at(pinA).pin->hotKeySetAt, stamp("2026-03-02T10:00:00.123Z").modifiedAt);
    // The first trip has already cut the time to a whole millisecond, so a second changes nothing.
    // Without that, a layout would keep changing as Macs passed it on.
    EXPECT_EQ(decodeOk(back.encoded()), back) << "it travels on as it was read";
}

TEST(SyncedLayoutCodec, DatesKeepMillisecondsOnly) {
    SyncedLayout layout;
    SyncStamp fine = stamp("2026-03-01T10:00:00.123Z");
    fine.modifiedAt += std::chrono::microseconds(456);
    layout.items["a"] = {SyncedPlacement::hidden, "a", std::nullopt, fine};
    const SyncedLayout back = decodeOk(layout.encoded());
    // The difference is expected: .123456 went in and .123 came out. A layout held in memory
    // therefore need not equal its own stored copy, and code comparing the two must allow for
    // that.
    EXPECT_NE(back, layout);
    EXPECT_EQ(back.items.at("a").stamp, stamp("2026-03-01T10:00:00.123Z"));
}

// The clock holds dates from 1677-09-21T00:12:43.145224192Z on, so its first millisecond begins
// before its range. A date in that millisecond, which the date reader takes, reads as the first
// whole millisecond the clock holds, as does the clock's own first date when written; it never
// wraps to the far end of the range and outranks every other stamp. At the other end every date to
// the clock's last whole millisecond reads, past the date a stamp takes from the clock and the last
// date earlier versions read; dates the date reader refuses fail the layout as before, and a stamp
// is never written past the last whole millisecond either.
TEST(SyncedLayoutCodec, StampsAtTheEndsOfTheClockReadAndWriteWithinItsRange) {
    // Varies only the date in an otherwise valid layout, so each outcome below depends on the date
    // alone.
    const auto document = [](const std::string& date) {
        return R"({"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"deviceID":"D","modifiedAt":")" +
               date + R"("}}},"pins":{},"preferences":{},"version":1})";
    };
    // These follow from a signed 64-bit count of nanoseconds from 1970, which runs from
    // 43.145224192 to 16.854775807 in the minutes shown. The first whole millisecond inside is
    // therefore .146, and the last is .854.
    const char* const first = "1677-09-21T00:12:43.146Z";
    const char* const last = "2262-04-11T23:47:16.854Z";
    struct Case {
        std::string date;
        const char* reads;   // the date read, or null when the layout fails
        std::string refusal; // then, the failure's text
    };
    // Dates are normally cut to the millisecond: .146999 reads as .146. Cutting .1455 would give
    // .145, which lies before the clock's range, so it is raised to .146. One nanosecond below the
    // range, .145224191, is refused rather than raised. At the far end .854775 is cut to .854,
    // while .855 does not fit and is refused.
    const std::vector<Case> cases = {
        {"1677-09-21T00:12:43.145224192Z", first, ""},
        {"1677-09-21T00:12:43.145225Z", first, ""},
        {"1677-09-21T00:12:43.1455Z", first, ""},
        {"1677-09-21T00:12:43.145999Z", first, ""},
        {"1677-09-21T00:12:43.146Z", first, ""},
        {"1677-09-21T00:12:43.146999Z", first, ""},
        {"1677-09-21T00:12:43.147Z", "1677-09-21T00:12:43.147Z", ""},
        {"1677-09-21T00:12:43.145224191Z", nullptr, "Not an ISO 8601 date: 1677-09-21T00:12:43.145224191Z"},
        {"1677-09-21T00:12:43.145Z", nullptr, "Not an ISO 8601 date: 1677-09-21T00:12:43.145Z"},
        {"1677-09-21T00:12:43Z", nullptr, "Not an ISO 8601 date: 1677-09-21T00:12:43Z"},
        {"2199-01-01T00:00:00.001Z", "2199-01-01T00:00:00.001Z", ""},
        {"2200-01-01T00:00:00.000Z", "2200-01-01T00:00:00.000Z", ""},
        {"2200-01-01T00:00:00.0001Z", "2200-01-01T00:00:00.000Z", ""},
        {"2261-12-31T23:59:59.999Z", "2261-12-31T23:59:59.999Z", ""},
        {"2262-04-11T23:47:16.853Z", "2262-04-11T23:47:16.853Z", ""},
        {last, last, ""},
        {"2262-04-11T23:47:16.854775Z", last, ""},
        {"2262-04-11T23:47:16.855Z", nullptr, "Not an ISO 8601 date: 2262-04-11T23:47:16.855Z"},
        {"2262-04-11T23:47:17Z", nullptr, "Not an ISO 8601 date: 2262-04-11T23:47:17Z"},
        {"2263-01-01T00:00:00.000Z", nullptr, "Not an ISO 8601 date: 2263-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const auto decoded = SyncedLayout::decoded(document(c.date));
        // Both readers must treat the edges alike, including the wording of a refusal.
        EXPECT_EQ(decoded, SyncedLayoutTree::decoded(document(c.date)));
        if (!c.reads) {
            // The message quotes the date as it stood in the document, not a corrected or
            // shortened form of it.
            EXPECT_EQ(decodeError(document(c.date)), c.refusal);
            continue;
        }
        const SyncedLayout layout = decodeOk(document(c.date));
        // Stops the test here when the item is missing; otherwise at() below would throw instead
        // of giving a readable failure.
        ASSERT_TRUE(layout.items.contains("a"));
        EXPECT_EQ(layout.items.at("a").stamp, stamp(c.reads, "D"));
        EXPECT_EQ(decodeOk(layout.encoded()), layout) << "it travels on as it was read";
    }

    // Whatever date a stamp holds, the layout writes one every reader takes: the clock's first
    // dates as the first whole millisecond, its last ones as the latest date a stamp holds.
    const std::vector<std::pair<rt::WallTime, const char*>> held = {
        {rt::WallTime::min(), first}, {rt::earliestDate(), first}, {at("1677-09-21T00:12:43.145999Z"), first},
        {rt::WallTime::max(), last},  {rt::latestDate(), last},    {at("2262-04-11T23:47:16.854001Z"), last},
    };
    // These dates go straight into a stamp without passing the reader, so the writer alone must
    // bring them into range: .145999 is raised to .146, and .854001 is cut to .854.
    for (const auto& [date, written] : held) {
        SCOPED_TRACE(rt::formatISO8601(date));
        SyncedLayout layout;
        layout.items["a"] = {SyncedPlacement::hidden, "a", std::nullopt, SyncStamp{date, "D"}};
        EXPECT_EQ(layout.encoded(), SyncedLayoutTree::encoded(layout));
        EXPECT_NE(layout.encoded().find(written), std::string::npos) << layout.encoded();
        // The writer's output must also be acceptable to the reader; a date written just outside
        // the range would make the whole layout unreadable.
        EXPECT_EQ(decodeOk(layout.encoded()).items.at("a").stamp, stamp(written, "D"));
    }
}

TEST(SyncedLayoutCodec, OptionalMembersMayBeMissingOrNull) {
    // A null order or owner name reads the same as a missing one, and the unknown member "extra"
    // is skipped, not refused, so a layout with additional members can still be read.
    const SyncedLayout layout = decodeOk(
        R"({"version":1,"items":{"a":{"placement":"hidden","bundleIdentifier":"a","ownerName":null,"stamp":{"modifiedAt":"2026-01-01T00:00:00Z","deviceID":"D"}}},"order":null,"pins":{},"preferences":{},"extra":[1,2]})");
    EXPECT_FALSE(layout.order);
    EXPECT_FALSE(layout.items.at("a").ownerName);
    EXPECT_EQ(layout.items.at("a").stamp.modifiedAt, at("2026-01-01T00:00:00.000Z"))
        << "no fraction reads too";
}

TEST(SyncedLayoutCodec, ValueObjects) {
    // A shortcut may lack its payload or hold null, and both mean no shortcut. This is not a
    // general rule for values: a "bool" without a payload is an error in the test of bad
    // documents.
    EXPECT_EQ(decodeOk(withValue(R"({"shortcut":{}})")).preferences.at("k").value,
              SyncedValue::shortcut(std::nullopt));
    EXPECT_EQ(decodeOk(withValue(R"({"shortcut":{"_0":null}})")).preferences.at("k").value,
              SyncedValue::shortcut(std::nullopt));
    // Only known kinds are counted, so "other" beside "bool" does no harm, whereas "bool" beside
    // "string" is refused as two kinds.
    EXPECT_EQ(decodeOk(withValue(R"({"bool":{"_0":false},"other":{}})")).preferences.at("k").value,
              SyncedValue::boolean(false));
    // Modifiers keep only Shift, Control, Option and Command.
    EXPECT_EQ(decodeOk(withValue(R"({"shortcut":{"_0":{"keyCode":4,"modifiers":1966080}}})"))
                  .preferences.at("k")
                  .value,
              SyncedValue::shortcut(HotKeyShortcut(4, 0x1E0000)));
    // 16777215 is 0xFFFFFF, all of the low 24 bits. Keeping only 0x1E0000 leaves 1966080, the same
    // as the case above, so stray flags from a document never make two equal shortcuts differ.
    EXPECT_EQ(decodeOk(withValue(R"({"shortcut":{"_0":{"keyCode":4,"modifiers":16777215}}})"))
                  .preferences.at("k")
                  .value,
              SyncedValue::shortcut(HotKeyShortcut(4, 0x1E0000)));
}

// One document that must be refused. The name serves only to identify the case in a failure
// message.
struct BadDocument {
    const char* name;
    std::string document;
    std::string expectedText; // empty: any text
};

TEST(SyncedLayoutCodec, BadDocumentsGiveAnErrorWithText) {
    const std::string stampJSON = R"({"modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"})";
    // Builds a layout with a single pin that is valid except for the id or origin passed in, so
    // those two can be tested one at a time.
    auto pinRecord = [&](const std::string& id, const std::string& origin = "statusItem") {
        return R"({"items":{},"preferences":{},"version":1,"pins":{"K":{"position":0,"stamp":)" + stampJSON +
               R"(,"pin":{"id":")" + id +
               R"(","name":"n","bundleIdentifier":"b","applicationName":"a","statusItem":{"index":0},"path":[],"origin":")" +
               origin + "\"}}}}";
    };
    // Shared by the cases with no kind and with two kinds: both break the same rule of exactly one
    // known kind.
    const std::string invalid = "Invalid number of keys found, expected one.";
    // Numbers sit just past a limit: 9223372036854775808 is one more than a signed 64-bit integer
    // holds, and key code 4294967296 one more than an unsigned 32-bit one. A version written as
    // 1.0 is refused although its value is whole. The shortcut-time case takes a valid pin record
    // and inserts "hotKeySetAt" before "name"; the offset found in one copy fits the other because
    // both calls build the same text.
    const std::vector<BadDocument> cases = {
        {"not JSON", "hello", ""},
        {"truncated", R"({"items":{},"pins":{})", ""},
        {"no pins", R"({"items":{},"preferences":{},"version":1})", ""},
        {"no items", R"({"pins":{},"preferences":{},"version":1})", ""},
        {"no preferences", R"({"items":{},"pins":{},"version":1})", ""},
        {"no version", R"({"items":{},"pins":{},"preferences":{}})", ""},
        {"version as text", R"({"items":{},"pins":{},"preferences":{},"version":"1"})", ""},
        {"version with fraction", R"({"items":{},"pins":{},"preferences":{},"version":1.0})", ""},
        {"version beyond 64 bits", R"({"items":{},"pins":{},"preferences":{},"version":9223372036854775808})",
         ""},
        {"newer version", R"({"items":{},"pins":{},"preferences":{},"version":2})",
         "iCloud has a layout from a newer version of Corvane. Update Corvane on this Mac to keep syncing."},
        {"newer version that is malformed too", R"({"items":[],"pins":{},"preferences":{},"version":7})", ""},
        {"date without time",
         R"({"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2026-01-01","deviceID":"D"}}},"pins":{},"preferences":{},"version":1})",
         "Not an ISO 8601 date: 2026-01-01"},
        {"date with offset",
         R"({"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2026-01-01T10:00:00+02:00","deviceID":"D"}}},"pins":{},"preferences":{},"version":1})",
         "Not an ISO 8601 date: 2026-01-01T10:00:00+02:00"},
        {"year beyond a date's range",
         R"({"items":{"a":{"placement":"hidden","bundleIdentifier":"a","stamp":{"modifiedAt":"2826-01-01T00:00:00.000Z","deviceID":"D"}}},"pins":{},"preferences":{},"version":1})",
         "Not an ISO 8601 date: 2826-01-01T00:00:00.000Z"},
        {"unknown placement",
         R"({"items":{"a":{"placement":"shown","bundleIdentifier":"a","stamp":)" + stampJSON +
             R"(}},"pins":{},"preferences":{},"version":1})",
         ""},
        {"value without kind", withValue("{}"), invalid},
        {"value with two kinds", withValue(R"({"bool":{"_0":true},"string":{"_0":"x"}})"), invalid},
        {"bool without payload", withValue(R"({"bool":{}})"), ""},
        {"bool holding a number", withValue(R"({"bool":{"_0":1}})"), ""},
        {"key code beyond 32 bits", withValue(R"({"shortcut":{"_0":{"keyCode":4294967296,"modifiers":0}}})"),
         ""},
        {"negative key code", withValue(R"({"shortcut":{"_0":{"keyCode":-1,"modifiers":0}}})"), ""},
        {"id that is no UUID", pinRecord("not-a-uuid"), ""},
        {"unknown origin", pinRecord(pinA, "menuBar"), ""},
        {"shortcut time that is no date",
         std::string(pinRecord(pinA)).insert(pinRecord(pinA).find(R"("name")"), R"("hotKeySetAt":"soon",)"),
         "Not an ISO 8601 date: soon"},
        {"position with fraction",
         R"({"items":{},"preferences":{},"version":1,"pins":{"K":{"position":0.5,"stamp":)" + stampJSON +
             "}}}",
         ""},
        {"invalid UTF-8", std::string(R"({"items":{"\xff":{}},"pins":{},"preferences":{},"version":1})"), ""},
    };
    for (const auto& c : cases) {
        const std::string text = decodeError(c.document);
        // The placeholder "(decoded)" marks a document that was read after all. Checking it apart
        // from the empty text keeps a wrongly accepted document from passing as one that failed
        // with a message.
        EXPECT_NE(text, "(decoded)") << c.name;
        EXPECT_FALSE(text.empty()) << c.name;
        if (!c.expectedText.empty()) {
            EXPECT_EQ(text, c.expectedText) << c.name;
        }
    }
}

// Versions up to 1 are read and keep the number they came with; they are not raised to the current
// one.
TEST(SyncedLayoutCodec, OldAndNewVersions) {
    EXPECT_EQ(decodeOk(R"({"items":{},"pins":{},"preferences":{},"version":0})").version, 0);
    EXPECT_EQ(decodeOk(R"({"items":{},"pins":{},"preferences":{},"version":-3})").version, -3);
    // The kind lets a caller tell a layout it is too old to read from one that is damaged. If the
    // document were decoded instead, std::get would throw and fail the test.
    EXPECT_EQ(std::get<CloudSyncError>(
                  SyncedLayout::decoded(R"({"items":{},"pins":{},"preferences":{},"version":2})"))
                  .kind,
              CloudSyncError::Kind::newerVersion);
}

// Version 5 alone would be refused as newer. Reading this document as version 1 means the version
// may be judged only after the whole object has been read, not when the member is first met.
TEST(SyncedLayoutCodec, DuplicateMemberKeepsTheLast) {
    const SyncedLayout layout =
        decodeOk(R"({"items":{},"pins":{},"preferences":{},"version":5,"version":1})");
    EXPECT_EQ(layout.version, 1);
}

TEST(SyncedLayoutCodec, DeepNestingIsAnErrorNotACrash) {
    std::string deep = R"({"items":{},"pins":{},"preferences":{},"version":1,"x":)";
    // The reader has to step over 100000 nested arrays in a member it does not know. Using a stack
    // frame for each level could exhaust the stack. The closing brace ends the layout, which is
    // otherwise empty.
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(decodeOk(deep), SyncedLayout{}) << "an unknown member may be deep";
    // The same depth in objects that are never closed must come back as an ordinary error.
    std::string unclosed = std::string(100000, '{');
    EXPECT_NE(decodeError(unclosed), "(decoded)");
}

// Valid documents cut short, with bytes flipped or inserted: each gives a layout that survives
// another round trip, or an error; never a crash.
TEST(SyncedLayoutCodec, MutatedDocumentsDecodeCleanlyOrFail) {
    // The seed differs from run to run, so repeated runs reach new mutations. The trace prints it
    // when a check fails; put that number here to replay the same sequence.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string original = richLayout().encoded();
    for (int round = 0; round < 3000; ++round) {
        // A fresh copy in each round means one mutation per document. Most of the text stays
        // valid, which lets the damage reach deep into the reader instead of failing at the first
        // byte.
        std::string bytes = original;
        switch (random() % 3) {
        case 0:
            // The new length is between 0 and size - 1, so at least one byte is cut and the text
            // may become empty.
            bytes.resize(random() % bytes.size());
            break;
        case 1:
            // Flips a single bit, so the byte always changes. A flip in a digit or letter often
            // leaves a valid document with another value, and these reach the round trip below.
            bytes[random() % bytes.size()] ^= static_cast<char>(1 << (random() % 8));
            break;
        default:
            bytes.insert(bytes.begin() + random() % bytes.size(), static_cast<char>(random() % 256));
            break;
        }
        auto result = SyncedLayout::decoded(bytes);
        // Stops at the first disagreement, since going on could report thousands of failures with
        // the same cause.
        ASSERT_EQ(result, SyncedLayoutTree::decoded(bytes)) << bytes;
        if (auto* layout = std::get_if<SyncedLayout>(&result)) {
            std::string again;
            try {
                again = layout->encoded();
            } catch (const std::exception&) {
                continue; // a text the writer refuses (invalid UTF-8 cannot get past the reader)
            }
            ASSERT_EQ(again, SyncedLayoutTree::encoded(*layout)) << bytes;
            auto back = SyncedLayout::decoded(again);
            ASSERT_TRUE(std::holds_alternative<SyncedLayout>(back)) << bytes;
            // Nothing may be lost here, unlike in a layout built in memory: dates were already cut
            // to milliseconds by the first read.
            EXPECT_EQ(std::get<SyncedLayout>(back), *layout) << bytes;
        } else {
            // A refusal must carry a text even when the damage falls in an unexpected place.
            EXPECT_FALSE(std::get<CloudSyncError>(result).description.empty());
        }
    }
}

TEST(SyncedLayoutViews, LivePins) {
    SyncedLayout layout;
    layout.pins[pinB] = {pin(pinB), 0, stamp("2026-01-01T00:00:00.000Z")};
    layout.pins[pinA] = {pin(pinA), 0, stamp("2026-01-01T00:00:00.000Z")};
    // The tombstone's position of -1 would put it first if it were counted, so the size and the
    // first id below would both show it.
    layout.pins["0A1B2C3D-0000-4000-8000-00000000000C"] = {std::nullopt, -1,
                                                           stamp("2026-01-01T00:00:00.000Z")};
    ASSERT_EQ(layout.livePins().size(), 2u);
    // Both pins are at position 0. Without a second rule their order would be undefined, and Macs
    // could show the same layout differently.
    EXPECT_EQ(layout.livePins()[0].id, uuid(pinA)) << "equal positions sort by id text";

    // The same pin under its lower-case key as well, from another Mac: listed once.
    std::string lower = pinA;
    // std::tolower needs a value in the range of unsigned char, hence the inner cast.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // This record has a later stamp and a lower position than the canonical one, yet neither helps
    // it: the record under the id's own key decides, so the pin keeps its name and its place.
    layout.pins[lower] = {pin(pinA, "Other"), -5, stamp("2026-01-02T00:00:00.000Z")};
    // The key is not a UUID, and the pin inside repeats pinB, which already has a canonical
    // record. It must not add a third entry.
    layout.pins["not-a-key"] = {pin(pinB), 9, stamp("2026-01-02T00:00:00.000Z")};
    const auto live = layout.livePins();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].name, "Pin");
    EXPECT_NE(live[0].id, live[1].id);
}

// A pin record another Mac filed under another spelling of its id (lower case, say) still names
// the pin; only where the canonical key also speaks for the id does that record decide.
TEST(SyncedLayoutViews, ARecordUnderAnotherKeyStillHoldsItsPin) {
    auto lowerCase = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const SyncStamp earlier = stamp("2026-01-01T00:00:00.000Z");
    const SyncStamp later = stamp("2026-01-02T00:00:00.000Z");
    // Each case lists records by key and the names of the pins that remain, so both the choice
    // between records and the order are checked.
    struct Case {
        const char* what;
        std::map<std::string, SyncedPinRecord> pins;
        std::vector<std::string> names; // of the live pins, in order
    };
    // The canonical record wins even with the earlier stamp, and a canonical tombstone removes the
    // pin although the other spelling is later. Stamps are compared only when no record has the
    // canonical key, as with the lower-case key against "pin-a", where the later "Lower" wins.
    // Positions then sort the survivors: "B" at 0 comes before "Lower" at 1.
    const Case cases[] = {
        {"alone under a lower-case key", {{lowerCase(pinA), {pin(pinA, "Lower"), 0, earlier}}}, {"Lower"}},
        {"beside the canonical record",
         {{lowerCase(pinA), {pin(pinA, "Lower"), 0, later}}, {pinA, {pin(pinA, "Canonical"), 1, earlier}}},
         {"Canonical"}},
        {"beside a canonical tombstone",
         {{lowerCase(pinA), {pin(pinA, "Lower"), 0, later}}, {pinA, {std::nullopt, 1, earlier}}},
         {}},
        {"two other spellings: the later stamp",
         {{lowerCase(pinA), {pin(pinA, "Lower"), 0, later}}, {"pin-a", {pin(pinA, "Other"), 0, earlier}}},
         {"Lower"}},
        {"among canonical ones, by position",
         {{lowerCase(pinA), {pin(pinA, "Lower"), 1, earlier}}, {pinB, {pin(pinB, "B"), 0, earlier}}},
         {"B", "Lower"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SyncedLayout layout;
        layout.pins = k.pins;
        std::vector<std::string> names;
        for (const auto& live : layout.livePins())
            names.push_back(live.name);
        EXPECT_EQ(names, k.names);
    }

    // The ledger takes such a pin in and files it under its own key; the other spelling becomes a
    // tombstone, so other Macs drop their copy under it.
    SyncedLayout ledger;
    ledger.pins[lowerCase(pinA)] = {pin(pinA, "Lower"), 0, earlier};
    CloudSyncLocalSnapshot snapshot;
    snapshot.pins = ledger.livePins();
    // The live pins in the snapshot are the ledger's own, yet the ledger cannot stay as it is,
    // because the pin still has to move to its canonical key.
    EXPECT_FALSE(SyncLedger::keepsLedger(snapshot, ledger));
    const SyncedLayout stamped = SyncLedger::layout(snapshot, ledger, later);
    ASSERT_TRUE(stamped.pins.contains(pinA));
    EXPECT_EQ(stamped.pins.at(pinA).pin, pin(pinA, "Lower"));
    // at() throws for a missing key, so this also requires the old record to be still present;
    // simply erasing it would leave other Macs with no sign of the deletion.
    EXPECT_FALSE(stamped.pins.at(lowerCase(pinA)).pin);
    EXPECT_EQ(stamped.livePins(), snapshot.pins);
    // After the move the same snapshot needs no further change. If it did, each pass would produce
    // a new layout and syncing would never settle.
    EXPECT_TRUE(SyncLedger::keepsLedger(snapshot, stamped));
}

// A record filed under another pin's id is a pin of its own: it keeps its pin's id while nothing
// else holds or deleted it, else takes the id its key names, or the first free one after that, so
// that every Mac reading the layout keeps the repeat under the same id.
TEST(SyncedLayoutViews, ARecordUnderAnotherPinsIdIsAPinOfItsOwn) {
    // pinC is the id that directly follows pinB, and lowerB names the same id as pinB in lower
    // case. The last case below needs both.
    const char* const pinC = "0A1B2C3D-0000-4000-8000-00000000000C";
    const char* const lowerB = "0a1b2c3d-0000-4000-8000-00000000000b";
    const SyncStamp when = stamp("2026-01-01T00:00:00.000Z");
    struct Case {
        const char* what;
        std::map<std::string, SyncedPinRecord> pins;
        std::vector<std::pair<std::string, std::string>> live; // name and id, in order
    };
    // Alone, "Refresh" keeps pinA although it is filed under pinB. When pinA is held by "Next", or
    // deleted, it takes pinB from its key. In the last case the key lowerB also names pinB, which
    // "Shuffle" holds, so the search goes on to the next id and gives it pinC.
    const Case cases[] = {
        {"beside the pin it repeats",
         {{pinA, {pin(pinA, "Next"), 0, when}}, {pinB, {pin(pinA, "Refresh"), 1, when}}},
         {{"Next", pinA}, {"Refresh", pinB}}},
        {"alone", {{pinB, {pin(pinA, "Refresh"), 0, when}}}, {{"Refresh", pinA}}},
        {"beside a tombstone of its id",
         {{pinA, {std::nullopt, 0, when}}, {pinB, {pin(pinA, "Refresh"), 1, when}}},
         {{"Refresh", pinB}}},
        {"its key's id held too",
         {{pinA, {pin(pinA, "Next"), 0, when}},
          {pinB, {pin(pinB, "Shuffle"), 1, when}},
          {lowerB, {pin(pinA, "Refresh"), 2, when}}},
         {{"Next", pinA}, {"Shuffle", pinB}, {"Refresh", pinC}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SyncedLayout layout;
        layout.pins = k.pins;
        std::vector<std::pair<std::string, std::string>> live;
        // Inside the loop the variable hides the pin() helper. text() writes upper case, so ids
        // compare correctly with the constants however the key was spelled.
        for (const auto& pin : layout.livePins())
            live.emplace_back(pin.name, pin.id.text());
        EXPECT_EQ(live, k.live);
    }
}

TEST(SyncedLayoutViews, HiddenSetAndPreferenceValues) {
    const SyncedLayout layout = fullLayout();
    // The other item is marked visible and must not appear, although it is also in the layout.
    EXPECT_EQ(layout.hiddenItemIdentifiers(), (std::set<std::string>{"com.example.a::identifier:x"}));
    EXPECT_EQ(layout.preferenceValues().at("autoHideNewArrivals"), SyncedValue::boolean(true));
    // Of the four, the shortcut preference holds no shortcut but still counts: a value of none is
    // a value.
    EXPECT_EQ(layout.preferenceValues().size(), 4u);
}

// A value nobody chose carries "chosen": false in its stamp, which Corvane before this version
// ignores; a stamp without it, as that Corvane writes, is a choice, and a chosen stamp writes the
// same bytes as ever.
TEST(SyncedLayoutCodec, AStampSaysWhetherAUserChoseTheValue) {
    SyncedLayout layout;
    SyncStamp unchosen = stamp("2026-01-01T00:00:00.000Z", "D");
    // Only false is written. True is the default and is left out, which is why the item below,
    // with a chosen stamp, has no such member.
    unchosen.chosen = false;
    layout.preferences["k"] = {SyncedValue::boolean(true), unchosen};
    layout.items["a"] = {SyncedPlacement::hidden, "a", std::nullopt, stamp("2026-01-01T00:00:00.000Z", "D")};
    const std::string bytes = layout.encoded();
    // "chosen" sorts before "deviceID", so it comes first in the stamp.
    EXPECT_NE(bytes.find(R"("k":{"stamp":{"chosen":false,"deviceID":"D","modifiedAt":)"), std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find(R"("stamp":{"deviceID":"D","modifiedAt":"2026-01-01T00:00:00.000Z"}})"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(decodeOk(bytes), layout);
    EXPECT_EQ(SyncedLayoutTree::encoded(layout), bytes);
    const std::string notABoolean =
        R"({"version":1,"pins":{},"preferences":{},"items":{"a":{"placement":"hidden","bundleIdentifier":"a",)"
        R"("stamp":{"chosen":"no","modifiedAt":"2026-01-01T00:00:00.000Z","deviceID":"D"}}}})";
    // A wrong type must be refused, not taken for true or false, since either guess would change
    // how the value ranks against others. Only part of the message is checked.
    EXPECT_NE(decodeError(notABoolean).find("\"chosen\" must be a Boolean"), std::string::npos)
        << decodeError(notABoolean);
}

// Nobody chose it: below every chosen stamp, whatever the dates and devices.
TEST(SyncStampOrder, AValueNobodyChoseRanksBelowEveryChosenOne) {
    // The late date and device "Z" would put this stamp above both stamps it is compared with if
    // either were considered first.
    SyncStamp unchosen = stamp("2262-01-01T00:00:00.000Z", "Z");
    unchosen.chosen = false;
    EXPECT_LT(unchosen, (SyncStamp{rt::WallTime{}, "A"}));
    EXPECT_LT(unchosen, stamp("1677-09-21T00:12:43.146Z", "A"));
    SyncStamp earlier = stamp("2026-01-01T00:00:00.000Z", "Z");
    earlier.chosen = false;
    // Between two values nobody chose, the usual order by date still applies.
    EXPECT_LT(earlier, unchosen);
    // Equal date and device are not enough: whether the value was chosen is part of a stamp's
    // identity as well.
    EXPECT_NE(earlier, stamp("2026-01-01T00:00:00.000Z", "Z"));
}

TEST(SyncStampOrder, DateThenDevice) {
    // One millisecond decides, even though device "A" sorts before "Z"; the device counts only
    // when the dates are equal.
    EXPECT_LT(stamp("2026-01-01T00:00:00.000Z", "Z"), stamp("2026-01-01T00:00:00.001Z", "A"));
    // Breaking a tie by device id gives the same winner on each Mac, so no exchange between them
    // is needed to agree.
    EXPECT_LT(stamp("2026-01-01T00:00:00.000Z", "A"), stamp("2026-01-01T00:00:00.000Z", "B"));
    const SyncStamp same = stamp("2026-01-01T00:00:00.000Z", "A");
    EXPECT_EQ(same, stamp("2026-01-01T00:00:00.000Z", "A"));
    // Equal stamps are not less than one another, as a strict order requires.
    EXPECT_FALSE(same < stamp("2026-01-01T00:00:00.000Z", "A"));
}

TEST(SyncedPinConversion, DeviceLocalFieldsStayBehind) {
    PinnedAction local;
    local.id = uuid(pinA);
    local.name = "Old";
    // These three fields describe this Mac's own experience with the pin. They are set so that the
    // checks below can tell whether they were kept, reset or never brought in.
    local.hasConfirmedFirstRun = true;
    local.lastFailure = "failed";
    local.iconPNG = std::vector<std::uint8_t>{1, 2, 3};
    local.menuOrigin = PinnedMenuOrigin::statusItem;

    const SyncedPin synced = SyncedPin::from(local);
    EXPECT_EQ(synced.origin, PinnedMenuOrigin::statusItem);
    // Naming the status-item origin and leaving it out give the same synced pin. Otherwise two
    // Macs could trade updates over a difference that means nothing.
    EXPECT_EQ(synced, SyncedPin::from([&] {
                  auto p = local;
                  p.menuOrigin.reset();
                  return p;
              }()));

    SyncedPin remote = SyncedPin::from(local);
    remote.name = "New";
    // Merging takes the shared fields from the remote pin and the local ones from the existing
    // action; a new name does not change the target, so the confirmation stays.
    const PinnedAction kept = remote.pinnedAction(&local);
    EXPECT_EQ(kept.name, "New");
    EXPECT_TRUE(kept.hasConfirmedFirstRun);
    EXPECT_EQ(kept.lastFailure, "failed");
    EXPECT_EQ(kept.iconPNG, local.iconPNG);
    // Another target is a new question: the confirmation was for the old one.
    remote.origin = PinnedMenuOrigin::appMenuBar;
    const PinnedAction moved = remote.pinnedAction(&local);
    EXPECT_EQ(moved.menuOrigin, PinnedMenuOrigin::appMenuBar);
    EXPECT_FALSE(moved.hasConfirmedFirstRun);
    EXPECT_EQ(moved.iconPNG, local.iconPNG);

    // Without a local action to merge with, the local fields start empty, and the first run must
    // be confirmed on this Mac.
    const PinnedAction fresh = pin(pinA).pinnedAction(nullptr);
    EXPECT_FALSE(fresh.hasConfirmedFirstRun);
    EXPECT_FALSE(fresh.lastFailure);
    EXPECT_FALSE(fresh.iconPNG);
    EXPECT_FALSE(fresh.menuOrigin) << "the status-item origin comes back absent";
}

// What a pin shares with other Macs is what sync carries of it: a change to a pin asks for a pass
// exactly when its synced form changes.
TEST(SyncedPinConversion, SharedFieldsAreWhatSyncCarries) {
    // The fields that the cases below clear are filled here. Resetting a shortcut or failure that
    // was never set would change nothing, and the case would prove nothing.
    PinnedAction base;
    base.id = uuid(pinA);
    base.name = "Export";
    base.bundleIdentifier = "com.example.editor";
    base.applicationName = "Editor";
    base.statusItem = {"editor.item", "Editor", 0};
    base.path = {{"File", std::nullopt}, {"Export", "export"}};
    base.hotKey = HotKeyShortcut{};
    base.hotKey->keyCode = 14;
    base.hasConfirmedFirstRun = true;
    base.lastFailure = "failed";
    base.iconPNG = std::vector<std::uint8_t>{1, 2, 3};

    // A change to one field, and whether other Macs should learn of it.
    struct Case {
        const char* change;
        std::function<void(PinnedAction&)> apply;
        bool shared;
    };
    // Naming the status-item origin is not shared, because the base has no origin and both are
    // synced alike, while the menu-bar origin is. A new field in PinnedAction needs a case here
    // with the right answer.
    const Case cases[] = {
        {"id", [](PinnedAction& p) { p.id = uuid(pinB); }, true},
        {"name", [](PinnedAction& p) { p.name = "Save"; }, true},
        {"bundle", [](PinnedAction& p) { p.bundleIdentifier = "com.example.other"; }, true},
        {"application name", [](PinnedAction& p) { p.applicationName = "Other"; }, true},
        {"status item", [](PinnedAction& p) { p.statusItem.index = 1; }, true},
        {"path", [](PinnedAction& p) { p.path.pop_back(); }, true},
        {"step identifier", [](PinnedAction& p) { p.path.back().identifier.reset(); }, true},
        {"shortcut", [](PinnedAction& p) { p.hotKey.reset(); }, true},
        {"shortcut time", [](PinnedAction& p) { p.hotKeySetAt = rt::VirtualClock::defaultStartDate(); },
         true},
        {"origin", [](PinnedAction& p) { p.menuOrigin = PinnedMenuOrigin::appMenuBar; }, true},
        {"status-item origin named", [](PinnedAction& p) { p.menuOrigin = PinnedMenuOrigin::statusItem; },
         false},
        {"first run", [](PinnedAction& p) { p.hasConfirmedFirstRun = false; }, false},
        {"failure", [](PinnedAction& p) { p.lastFailure.reset(); }, false},
        {"icon", [](PinnedAction& p) { p.iconPNG = std::vector<std::uint8_t>{9}; }, false},
    };
    for (const auto& c : cases) {
        // Starting each time from a copy of the base keeps one case's change out of the next.
        PinnedAction changed = base;
        c.apply(changed);
        // The two checks tie sharedFields() to the synced form. If a field were added to only one
        // of them, either a change would not be sent or a pass would run with nothing to send.
        EXPECT_EQ(changed.sharedFields() != base.sharedFields(), c.shared) << c.change;
        EXPECT_EQ(SyncedPin::from(changed) != SyncedPin::from(base), c.shared) << c.change;
    }
}

TEST(RuntimeUuid, ParsesEitherCaseAndWritesUpperCase) {
    const auto upper = rt::Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000A");
    const auto lower = rt::Uuid::parse("0a1b2c3d-0000-4000-8000-00000000000a");
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->text(), "0A1B2C3D-0000-4000-8000-00000000000A");
    // The texts that must fail: empty, without hyphens, one digit short, with a letter past F, and
    // in braces.
    for (const char* bad : {"", "0A1B2C3D00004000800000000000000A", "0A1B2C3D-0000-4000-8000-00000000000",
                            "0A1B2C3D-0000-4000-8000-00000000000G", "{0A1B2C3D-0000-4000-8000-00000000000A}"})
        EXPECT_FALSE(rt::Uuid::parse(bad)) << bad;
    const rt::Uuid made = rt::Uuid::generate();
    // Ids are random, so two in a row must differ.
    EXPECT_NE(made, rt::Uuid::generate());
    // A generated id must survive its own text form, since that text is what a layout stores.
    EXPECT_EQ(rt::Uuid::parse(made.text()), made);
}
