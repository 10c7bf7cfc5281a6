#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <tuple>

namespace rt {
// Readable values in failure messages.
void PrintTo(const PlistValue& value, std::ostream* os) {
    *os << value.description();
}
} // namespace rt

namespace fs = std::filesystem;
using namespace std::chrono;
using rt::PlistValue;
using rt::PreferencesStore;
using rt::UserDefaults;

namespace {

PlistValue::Date dateAt(std::int64_t unixMicros) {
    return PlistValue::Date{microseconds(unixMicros)};
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// One value of every kind, with the edges that a file format gets wrong: sign, extremes, precision,
// non-ASCII text, NUL bytes in data, dates before the format's epoch and with fractions.
PlistValue::Dictionary everyKind() {
    PlistValue::Dictionary nested;
    nested["list"] = PlistValue(PlistValue::Array{PlistValue(1), PlistValue("two"), PlistValue(false)});
    nested["empty list"] = PlistValue(PlistValue::Array{});
    nested["empty dictionary"] = PlistValue(PlistValue::Dictionary{});
    return {
        {"true", PlistValue(true)},
        {"false", PlistValue(false)},
        {"zero", PlistValue(0)},
        {"negative", PlistValue(-5)},
        {"min", PlistValue(std::numeric_limits<std::int64_t>::min())},
        {"max", PlistValue(std::numeric_limits<std::int64_t>::max())},
        {"real", PlistValue(0.1)},
        {"whole real", PlistValue(3.0)},
        {"tiny real", PlistValue(-1.5e-300)},
        {"string", PlistValue("Grüße ✓ 日本")},
        {"empty string", PlistValue("")},
        {"data", PlistValue(PlistValue::Data{0x00, 0xff, 0x00, 0x7f})},
        {"empty data", PlistValue(PlistValue::Data{})},
        {"date", PlistValue(dateAt(1'767'225'600'123'456))},   // 2026-01-01T00:00:00.123456Z
        {"old date", PlistValue(dateAt(978'307'199'500'000))}, // half a second before 2001
        {"older date", PlistValue(dateAt(-86'400'250'000))},   // 1969-12-30, with a fraction
        // Dates as far as the clock goes, beyond the 32-bit seconds some writers are limited to.
        {"early date", PlistValue(*rt::parseISO8601("1700-03-14T00:00:00.904Z"))},
        {"earliest date", PlistValue(rt::earliestDate())},
        {"latest date", PlistValue(rt::latestDate())},
        {"nested", PlistValue(nested)},
        {"Grüße key", PlistValue(1)},
        {"NSStatusItem Preferred Position Varnholt.Main.v1", PlistValue(120.0)},
    };
}

// A binary property list written by hand, as a hostile file would be: `levels` arrays, each holding
// `references` references to the next, around an empty array.
std::string chainedArrays(std::uint32_t levels, unsigned references) {
    std::string bytes = "bplist00";
    auto bigEndian = [&](std::uint64_t v, int size) {
        for (int i = size - 1; i >= 0; --i)
            bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i <= levels; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
        const unsigned size = i < levels ? references : 0;
        bytes += static_cast<char>(0xA0 | size);
        for (unsigned r = 0; r < size; ++r)
            bigEndian(i + 1, 4);
    }
    const std::uint64_t table = bytes.size();
    for (std::uint32_t offset : offsets)
        bigEndian(offset, 4);
    bytes += std::string(6, '\0');
    bytes += '\x04'; // offset size
    bytes += '\x04'; // reference size
    bigEndian(offsets.size(), 8);
    bigEndian(0, 8); // the top object
    bigEndian(table, 8);
    return bytes;
}

// Written as a binary and as an XML file, the value reads back whole and unchanged.
void expectReadsBackInEitherFormat(const PlistValue& value) {
    for (auto format : {rt::PropertyListFormat::binary, rt::PropertyListFormat::xml}) {
        SCOPED_TRACE(format == rt::PropertyListFormat::binary ? "binary" : "XML");
        const auto bytes = rt::encodePropertyList(value, format);
        ASSERT_TRUE(bytes);
        const auto decoded = rt::decodePropertyList(*bytes);
        EXPECT_EQ(decoded.omittedValues, 0u);
        EXPECT_EQ(decoded.value, value);
    }
}

class DefaultsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-defaults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(home, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(home, ec);
    }
    fs::path prefs() const { return home / "Library" / "Preferences"; }
    fs::path file(const std::string& domain) const { return prefs() / (domain + ".plist"); }

    fs::path home;
};

} // namespace

// --- Values

TEST(PlistValue, BoolIsNotANumberAndTypesStayApart) {
    EXPECT_FALSE(PlistValue(true).integerValue());
    EXPECT_FALSE(PlistValue(true).doubleValue());
    EXPECT_FALSE(PlistValue(1).boolValue());
    EXPECT_FALSE(PlistValue(0).boolValue());
    EXPECT_FALSE(PlistValue(1.0).boolValue());
    EXPECT_FALSE(PlistValue(2.5).integerValue());
    EXPECT_EQ(PlistValue(7).doubleValue(), 7.0);

    EXPECT_NE(PlistValue(1), PlistValue(true));
    EXPECT_NE(PlistValue(1), PlistValue(1.0));
    EXPECT_NE(PlistValue("1"), PlistValue(1));
    EXPECT_EQ(PlistValue(everyKind()), PlistValue(everyKind()));

    // A string literal must not decay into a Bool.
    EXPECT_TRUE(PlistValue("yes").is(PlistValue::Type::string));
    EXPECT_TRUE(PlistValue(std::uint8_t{3}).is(PlistValue::Type::integer));
    EXPECT_EQ(PlistValue(std::numeric_limits<std::uint64_t>::max()).integerValue(),
              std::numeric_limits<std::int64_t>::max());
}

TEST(PlistValue, StringArrayOnlyWhenEveryElementIsAString) {
    EXPECT_EQ(PlistValue(std::vector<std::string>{"a", "b"}).stringArrayValue(),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(PlistValue(PlistValue::Array{}).stringArrayValue(), std::vector<std::string>{});
    EXPECT_FALSE(PlistValue(PlistValue::Array{PlistValue("a"), PlistValue(1)}).stringArrayValue());
    EXPECT_FALSE(PlistValue("a").stringArrayValue());
}

TEST(PlistValue, DatesKeepMicroseconds) {
    const PlistValue::Date exact{nanoseconds(1'767'225'600'123'456'789)};
    EXPECT_EQ(PlistValue(exact).dateValue(), dateAt(1'767'225'600'123'456));
    // Truncation is toward the past, also before 1970.
    EXPECT_EQ(PlistValue(PlistValue::Date{nanoseconds(-1'500)}).dateValue(), dateAt(-2));
}

TEST(PlistValue, JSONTextForTheCommandLine) {
    const struct {
        const char* text;
        PlistValue expected;
    } cases[] = {
        {"true", PlistValue(true)},
        {"3", PlistValue(3)},
        {"-3", PlistValue(-3)},
        {"2.5", PlistValue(2.5)},
        {"3.0", PlistValue(3.0)},
        {"\"s\"", PlistValue("s")},
        {R"(["a","b"])", PlistValue(std::vector<std::string>{"a", "b"})},
        {R"({"k":1})", PlistValue(PlistValue::Dictionary{{"k", PlistValue(1)}})},
        {R"({"$data":"AP8="})", PlistValue(PlistValue::Data{0x00, 0xff})},
        {R"({"$date":"2026-01-01T00:00:00.250Z"})", PlistValue(dateAt(1'767'225'600'250'000))},
        {R"({"$data":"x","other":1})",
         PlistValue(PlistValue::Dictionary{{"$data", PlistValue("x")}, {"other", PlistValue(1)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = PlistValue::parseJSON(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(PlistValue::fromJSON(parsed->toJSON()), c.expected);
    }
    EXPECT_EQ(PlistValue::fromJSON(PlistValue(everyKind()).toJSON()), PlistValue(everyKind()));

    for (const char* bad : {"", "nope", "null", "[1,null]", R"({"k":null})", "18446744073709551615",
                            R"({"$data":"not base64!"})", R"({"$data":"AP8"})", R"({"$data":1})",
                            R"({"$date":"2026-02-30T00:00:00Z"})", R"({"$date":"yesterday"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PlistValue::parseJSON(bad));
    }
}

TEST(PlistValue, Description) {
    const struct {
        PlistValue value;
        const char* text;
    } cases[] = {
        {PlistValue(true), "true"},
        {PlistValue(-3), "-3"},
        {PlistValue(2.5), "2.5"},
        {PlistValue(3.0), "3.0"},
        {PlistValue("say \"hi\""), R"("say \"hi\"")"},
        {PlistValue(PlistValue::Data{0x0a, 0xff}), "<0aff>"},
        {PlistValue(dateAt(1'767'225'600'250'999)), "2026-01-01T00:00:00.250Z"},
        {PlistValue(std::vector<std::string>{"a", "b"}), R"(["a", "b"])"},
        {PlistValue(PlistValue::Dictionary{{"k", PlistValue(1)}, {"l", PlistValue(PlistValue::Array{})}}),
         R"({"k": 1, "l": []})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.description(), c.text);
    EXPECT_EQ(PlistValue(PlistValue::Data(100, 0x11)).description(),
              "<" + std::string(64, '1') + "… 100 bytes>");
}

TEST(PlistValue, ISO8601) {
    EXPECT_EQ(rt::formatISO8601(dateAt(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(rt::formatISO8601(dateAt(-86'400'250'001), 6), "1969-12-30T23:59:59.749999Z");
    EXPECT_EQ(rt::formatISO8601(dateAt(1'767'225'600'123'456), 0), "2026-01-01T00:00:00Z");
    EXPECT_EQ(rt::parseISO8601("2026-01-01T00:00:00Z"), dateAt(1'767'225'600'000'000));
    EXPECT_EQ(rt::parseISO8601("2024-02-29T23:59:59.5Z"), dateAt(1'709'251'199'500'000));
    for (const char* bad : {"2026-01-01", "2026-01-01T00:00:00", "2026-13-01T00:00:00Z",
                            "2026-01-01T24:00:00Z", "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00Zjunk"})
        EXPECT_FALSE(rt::parseISO8601(bad)) << bad;
}

TEST(PlistValue, ISO8601YearsBeyondTheClockAreNoDates) {
    // A date counts nanoseconds in 64 bits, from 1677-09-21T00:12:43.145Z to 2262-04-11T23:47:16.854Z;
    // four digits of year reach far beyond, and a synced file may hold any of them.
    for (const char* far : {"9999-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "1677-09-21T00:12:43Z",
                            "1677-09-21T00:12:43.145224191Z", "2262-04-11T23:47:16.854775808Z",
                            "2262-04-11T23:47:17Z", "2263-01-01T00:00:00.5Z"})
        EXPECT_FALSE(rt::parseISO8601(far)) << far;
    // To the nanosecond at either end, so that every date the defaults hold reads back from its text.
    EXPECT_EQ(rt::parseISO8601("1677-09-21T00:12:43.145224192Z"), PlistValue::Date::min());
    EXPECT_EQ(rt::parseISO8601("2262-04-11T23:47:16.854775807Z"), PlistValue::Date::max());
    EXPECT_EQ(rt::parseISO8601("1677-09-21T00:12:44Z"),
              PlistValue::Date{sys_days{year{1677} / 9 / 21} + 12min + 44s});
    EXPECT_EQ(rt::parseISO8601("2262-04-11T23:47:15.5Z"),
              PlistValue::Date{sys_days{year{2262} / 4 / 11} + 23h + 47min + 15'500ms});
    // The command line's JSON form goes through the same reader.
    EXPECT_FALSE(PlistValue::parseJSON(R"({"$date":"9999-01-01T00:00:00Z"})"));
}

TEST(PlistValue, JSONNestedDeeperThanAFileHoldsIsRefused) {
    auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The root and 256 levels below it: what a file holds, and written back whole.
    const auto deepest = PlistValue::parseJSON(arrays(257));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(rt::isEncodable(*deepest));
    EXPECT_FALSE(PlistValue::parseJSON(arrays(258)));
    // Hostile depths answer nothing instead of running the stack out.
    EXPECT_FALSE(PlistValue::parseJSON(arrays(100'000)));
    std::string objects;
    for (int i = 0; i < 100'000; ++i)
        objects += R"({"k":)";
    objects += "1" + std::string(100'000, '}');
    EXPECT_FALSE(PlistValue::parseJSON(objects));
}

TEST(PlistValue, ALongListReadsBackWholeAndInOrder) {
    PlistValue::Array list;
    for (int i = 0; i < 100'000; ++i)
        list.emplace_back(i % 2 == 0 ? PlistValue(i) : PlistValue("item " + std::to_string(i)));
    const PlistValue value(PlistValue::Dictionary{{"hidden", PlistValue(list)}});
    expectReadsBackInEitherFormat(value);
}

TEST(PlistValue, HostileBinaryFilesReadAsNoPropertyList) {
    // Deeper than followed but not hostile: read, with the deep part left out.
    const auto deep = rt::decodePropertyList(chainedArrays(300, 1));
    ASSERT_TRUE(deep.value);
    EXPECT_EQ(deep.omittedValues, 1u);
    // A thousand values from shared references are no threat either.
    const auto shared = rt::decodePropertyList(chainedArrays(10, 2));
    ASSERT_TRUE(shared.value);
    EXPECT_EQ(shared.omittedValues, 0u);
    EXPECT_EQ(shared.value->arrayValue()->size(), 2u);

    // A hundred thousand levels would run the library's reader out of stack, and forty levels of
    // double references would expand to a trillion values.
    for (const auto& [levels, references] : {std::pair{100'000u, 1u}, std::pair{40u, 2u}}) {
        SCOPED_TRACE(levels);
        const auto hostile = rt::decodePropertyList(chainedArrays(levels, references));
        EXPECT_FALSE(hostile.value);
    }
}

// A binary list whose one dictionary key is KEY (marker byte included) and whose value is 1.
std::string dictionaryWithKey(const std::string& key) {
    std::string bytes = "bplist00";
    bytes += std::string("\xD1\x01\x02", 3); // a dictionary: key object 1, value object 2
    const std::size_t keyAt = bytes.size();
    bytes += key;
    const std::size_t valueAt = bytes.size();
    bytes += std::string("\x10\x01", 2);
    const std::size_t table = bytes.size();
    bytes += {char(8), char(keyAt), char(valueAt)};
    std::string trailer(32, '\0');
    trailer[6] = 1;            // offset size
    trailer[7] = 1;            // reference size
    trailer[15] = 3;           // objects
    trailer[31] = char(table); // offset table
    return bytes + trailer;
}

TEST(PlistValue, AKeyHoldingANulCharacterReadsAsNoPropertyList) {
    // The library asserts on such a key (it takes a key's length from strlen) and would end the
    // process; the domain instead sets the file aside whole and starts empty.
    // The marker byte of an ASCII key of n bytes is 0x50 + n ('R': 2, 'S': 3), of a UTF-16 key of
    // n units 0x60 + n ('b': 2).
    const auto plain = rt::decodePropertyList(dictionaryWithKey(std::string("Rok", 3)));
    ASSERT_TRUE(plain.value);
    EXPECT_EQ(plain.value->dictionaryValue()->count("ok"), 1u);
    for (const std::string& key : {std::string("Sa\0b", 4), std::string("b\0a\0\0", 5)}) {
        SCOPED_TRACE(key.size());
        EXPECT_FALSE(rt::decodePropertyList(dictionaryWithKey(key)).value);
    }
}

TEST(PlistValue, EncodingRefusesWhatAFileCannotHold) {
    EXPECT_TRUE(rt::isEncodable(PlistValue(everyKind())));
    EXPECT_FALSE(rt::isEncodable(PlistValue(std::string("a\0b", 3))));
    EXPECT_FALSE(rt::isEncodable(PlistValue(std::string("\xff\xfe"))));
    EXPECT_FALSE(rt::isEncodable(PlistValue(PlistValue::Dictionary{{"\xc0\x80", PlistValue(1)}})));
    EXPECT_FALSE(rt::encodePropertyList(PlistValue(std::string("\xff"))));

    // XML from elsewhere reads too (the library's XML keeps dates to the second only).
    PlistValue withoutDates = PlistValue(everyKind());
    for (auto key : {"date", "old date", "older date", "early date", "earliest date", "latest date"})
        withoutDates.dictionaryValue()->erase(key);
    const auto xml = rt::encodePropertyList(withoutDates, rt::PropertyListFormat::xml);
    ASSERT_TRUE(xml);
    EXPECT_EQ(rt::decodePropertyList(*xml).value, withoutDates);

    EXPECT_FALSE(rt::decodePropertyList("").value);
    EXPECT_FALSE(rt::decodePropertyList("bplist00 this is not one").value);
}

// A binary list of one date, `seconds` since 2001 as a double, as a Mac writes it.
std::string binaryDate(double seconds) {
    std::string bytes = "bplist00\x33";
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 7; i >= 0; --i)
        bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    const auto table = static_cast<char>(bytes.size());
    bytes += '\x08';
    std::string trailer(32, '\0');
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = 1; // objects
    trailer[31] = table;
    return bytes + trailer;
}

TEST(PlistValue, DatesAsFarAsTheClockGoesSurviveAFile) {
    // Exactly in binary, to the second in XML: a whole-second date from either end of the range and
    // from beyond the 32-bit seconds since 2001 (1932-12-13 to 2069-01-19).
    for (const char* text : {"1677-09-21T00:12:44Z", "1700-03-14T00:00:00Z", "1932-12-13T20:45:51Z",
                             "2069-01-19T03:14:08Z", "2076-01-01T00:00:00Z", "2262-04-11T23:47:16Z"}) {
        SCOPED_TRACE(text);
        const PlistValue value(PlistValue::Dictionary{{"at", PlistValue(*rt::parseISO8601(text))}});
        expectReadsBackInEitherFormat(value);
    }
    // Files written before, with the library's 32-bit date, read as they did.
    for (const auto& [seconds, micros, expected] :
         {std::tuple{788'918'400, 123'456, dateAt(1'767'225'600'123'456)},
          std::tuple{-978'393'601, 750'000, dateAt(-86'400'250'000)}}) {
        SCOPED_TRACE(seconds);
        PlistValue::Date read;
        {
            plist_t dict = plist_new_dict();
            plist_dict_set_item(dict, "at", plist_new_date(seconds, micros));
            char* bytes = nullptr;
            std::uint32_t length = 0;
            plist_to_bin(dict, &bytes, &length);
            const auto decoded = rt::decodePropertyList(std::string(bytes, length));
            plist_to_bin_free(bytes);
            plist_free(dict);
            ASSERT_TRUE(decoded.value);
            read = *PlistValue(*decoded.value).dictionaryValue()->at("at").dateValue();
        }
        EXPECT_EQ(read, expected);
    }
    // A date beyond what the clock holds, from a Mac whose clock goes further, is left out.
    for (double seconds : {-1.1e10, 8.3e9, std::numeric_limits<double>::infinity()}) {
        const auto decoded = rt::decodePropertyList(binaryDate(seconds));
        EXPECT_FALSE(decoded.value) << seconds;
        EXPECT_EQ(decoded.omittedValues, 1u) << seconds;
    }
    EXPECT_EQ(rt::decodePropertyList(binaryDate(-9'492'422'399.096)).value,
              PlistValue(*rt::parseISO8601("1700-03-14T00:00:00.904Z")));
}

TEST(PlistValue, DecodingToleratesTruncatedFiles) {
    const auto bytes = rt::encodePropertyList(PlistValue(everyKind()));
    ASSERT_TRUE(bytes);
    for (std::size_t length = 0; length < bytes->size(); ++length) {
        const auto decoded = rt::decodePropertyList(std::string_view(*bytes).substr(0, length));
        if (decoded.value) {
            EXPECT_TRUE(rt::isEncodable(*decoded.value));
        }
    }
}

// --- One domain

TEST_F(DefaultsFiles, EveryTypeSurvivesAFile) {
    {
        UserDefaults defaults("com.brimloft.corvane", file("com.brimloft.corvane"));
        for (const auto& [key, value] : everyKind())
            ASSERT_TRUE(defaults.set(key, value)) << key;
        EXPECT_FALSE(defaults.hasUnsavedChanges());
    }
    UserDefaults reopened("com.brimloft.corvane", file("com.brimloft.corvane"));
    EXPECT_EQ(PlistValue(reopened.dictionaryRepresentation()), PlistValue(everyKind()));
    // Written through at once: the file already held everything before the first object went away.
    EXPECT_TRUE(fs::exists(file("com.brimloft.corvane")));
}

TEST(UserDefaults, TypedGettersReadOtherTypesAsAbsent) {
    UserDefaults d("test");
    for (const auto& [key, value] : everyKind())
        ASSERT_TRUE(d.set(key, value));
    d.set("mixed", PlistValue(PlistValue::Array{PlistValue("a"), PlistValue(1)}));
    d.set("names", PlistValue(std::vector<std::string>{"x", "y"}));

    EXPECT_EQ(d.boolValue("true"), true);
    EXPECT_EQ(d.boolValue("false"), false);
    EXPECT_FALSE(d.integer("true"));
    EXPECT_FALSE(d.doubleValue("true"));
    EXPECT_FALSE(d.boolValue("zero"));
    EXPECT_FALSE(d.boolValue("string"));

    EXPECT_EQ(d.integer("negative"), -5);
    EXPECT_FALSE(d.integer("real"));
    EXPECT_EQ(d.doubleValue("negative"), -5.0);
    EXPECT_EQ(d.doubleValue("real"), 0.1);

    EXPECT_EQ(d.string("string"), "Grüße ✓ 日本");
    EXPECT_FALSE(d.string("zero"));
    EXPECT_EQ(d.data("data"), (PlistValue::Data{0x00, 0xff, 0x00, 0x7f}));
    EXPECT_FALSE(d.data("string"));
    EXPECT_EQ(d.date("date"), dateAt(1'767'225'600'123'456));
    EXPECT_FALSE(d.date("real"));

    EXPECT_EQ(d.stringArray("names"), (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(d.stringArray("mixed"));
    EXPECT_EQ(d.array("mixed")->size(), 2u);
    EXPECT_FALSE(d.array("nested"));
    EXPECT_EQ(d.dictionary("nested")->size(), 3u);
    EXPECT_FALSE(d.dictionary("names"));

    for (const char* missing : {"missing", ""}) {
        EXPECT_FALSE(d.object(missing));
        EXPECT_FALSE(d.boolValue(missing));
        EXPECT_FALSE(d.stringArray(missing));
    }
}

TEST_F(DefaultsFiles, RemoveContainsAndKeys) {
    UserDefaults d("d", file("d"));
    EXPECT_FALSE(d.contains("a"));
    d.set("b", PlistValue(false)); // a stored false is still there
    d.set("a", PlistValue(1));
    EXPECT_TRUE(d.contains("b"));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"a", "b"}));

    EXPECT_TRUE(d.remove("a"));
    EXPECT_FALSE(d.remove("a"));
    EXPECT_FALSE(d.contains("a"));
    EXPECT_EQ(UserDefaults("d", file("d")).keys(), std::vector<std::string>{"b"});
}

TEST_F(DefaultsFiles, RefusedValuesChangeNothing) {
    rt::LogSink::shared().clear();
    UserDefaults d("d", file("d"));
    d.set("k", PlistValue("kept"));
    EXPECT_FALSE(d.set("k", PlistValue(std::string("\xff"))));
    EXPECT_FALSE(d.set("bad\xff key", PlistValue(1)));
    EXPECT_EQ(d.keys(), std::vector<std::string>{"k"});
    // Never silently: callers that go on regardless leave the refusal in the log.
    const auto refusals = rt::LogSink::shared().entries("runtime", "defaults");
    for (const char* key : {"\"k\"", "\"bad\xef\xbf\xbd key\""})
        EXPECT_TRUE(std::any_of(refusals.begin(), refusals.end(), [&](const rt::LogEntry& e) {
            return e.level == rt::LogLevel::error &&
                   e.text == std::string("Did not store ") + key +
                                 " in d: a property-list file cannot hold its key or value";
        })) << key;
    EXPECT_EQ(UserDefaults("d", file("d")).string("k"), "kept");
}

TEST_F(DefaultsFiles, FailedWriteIsKeptAndRetried) {
    // A file where the Library folder should be makes every write fail, even for root.
    writeBytes(home / "Library", "in the way");
    UserDefaults d("d", file("d"));
    EXPECT_TRUE(d.set("k", PlistValue(1)));
    EXPECT_EQ(d.integer("k"), 1);
    EXPECT_TRUE(d.hasUnsavedChanges());
    EXPECT_FALSE(d.synchronize());

    fs::remove(home / "Library");
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(d.hasUnsavedChanges());
    EXPECT_EQ(UserDefaults("d", file("d")).integer("k"), 1);
}

TEST(UserDefaults, InMemoryDomainWritesNothing) {
    UserDefaults d("memory");
    EXPECT_FALSE(d.file());
    d.set("k", PlistValue(1));
    EXPECT_TRUE(d.synchronize());
    EXPECT_FALSE(d.hasUnsavedChanges());
}

// --- Unreadable files

TEST_F(DefaultsFiles, CorruptFileIsSetAsideNeverOverwritten) {
    const std::string garbage = "bplist00 not really a property list";
    writeBytes(file("d"), garbage);
    writeBytes(prefs() / "d.plist.corrupt-1", "an older copy");

    rt::LogSink::shared().clear();
    {
        UserDefaults d("d", file("d"));
        EXPECT_TRUE(d.keys().empty());
        EXPECT_TRUE(rt::LogSink::shared().contains(file("d").string() + " of d is not a property list"));
        EXPECT_TRUE(rt::LogSink::shared().contains("as " + (prefs() / "d.plist.corrupt-2").string()));
        EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-2"), garbage);
        EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1"), "an older copy");

        d.set("k", PlistValue(1));
        EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-2"), garbage);
    }
    EXPECT_EQ(UserDefaults("d", file("d")).integer("k"), 1);

    // A second bad file later takes the next free name.
    writeBytes(file("d"), "<plist>broken");
    UserDefaults again("d", file("d"));
    EXPECT_TRUE(again.keys().empty());
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-3"), "<plist>broken");
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-2"), garbage);
}

TEST_F(DefaultsFiles, FileWithoutADictionaryIsSetAside) {
    const auto array = rt::encodePropertyList(PlistValue(std::vector<std::string>{"a"}));
    writeBytes(file("d"), *array);
    UserDefaults d("d", file("d"));
    EXPECT_TRUE(d.keys().empty());
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1"), *array);
}

TEST_F(DefaultsFiles, FolderInPlaceOfTheFileIsSetAside) {
    writeBytes(file("d") / "inside", "kept");
    {
        UserDefaults d("d", file("d"));
        EXPECT_TRUE(d.keys().empty());
        EXPECT_TRUE(d.set("k", PlistValue(1)));
        EXPECT_TRUE(d.synchronize());
    }
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1" / "inside"), "kept");
    EXPECT_EQ(UserDefaults("d", file("d")).integer("k"), 1);
}

// No write leaves a file empty; an empty one is what a write cut short by a power loss leaves of a
// file that held settings, and it is kept as evidence like any unreadable one.
TEST_F(DefaultsFiles, EmptyFileIsSetAside) {
    writeBytes(file("d"), "");
    rt::LogSink::shared().clear();
    UserDefaults d("d", file("d"));
    EXPECT_TRUE(d.keys().empty());
    EXPECT_TRUE(rt::LogSink::shared().contains(file("d").string() + " of d is empty"));
    EXPECT_TRUE(fs::exists(prefs() / "d.plist.corrupt-1"));
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1"), "");
    d.set("k", PlistValue(1));
    EXPECT_EQ(UserDefaults("d", file("d")).integer("k"), 1);
}

// Given a loop, the changes of one turn are one write, made when the loop turns; another view of
// the file, synchronize() and the domain's end each write what is pending at once.
TEST_F(DefaultsFiles, ChangesOfOneTurnAreWrittenOnce) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    {
        UserDefaults d("d", file("d"), &loop);
        for (int i = 0; i < 32; ++i)
            d.set("k" + std::to_string(i), PlistValue(i));
        d.remove("k0");
        EXPECT_EQ(d.fileWrites(), 0u);
        EXPECT_TRUE(d.hasUnsavedChanges());
        loop.runUntilIdle();
        EXPECT_EQ(d.fileWrites(), 1u);
        EXPECT_FALSE(d.hasUnsavedChanges());
        EXPECT_EQ(UserDefaults("d", file("d")).keys().size(), 31u);

        // A view opened while changes are pending reads them.
        d.set("later", PlistValue("pending"));
        EXPECT_EQ(UserDefaults("d", file("d")).string("later"), "pending");
        EXPECT_EQ(d.fileWrites(), 2u);
        loop.runUntilIdle(); // the posted write finds nothing left to do
        EXPECT_EQ(d.fileWrites(), 2u);

        d.set("sync", PlistValue(1));
        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(d.fileWrites(), 3u);

        d.set("at the end", PlistValue(true)); // the loop never turns again for this domain
    }
    EXPECT_EQ(UserDefaults("d", file("d")).boolValue("at the end"), true);
    loop.runUntilIdle(); // the write posted for the ended domain does nothing
}

TEST_F(DefaultsFiles, AStoreWithALoopWritesEachDomainOncePerTurn) {
    auto clock = std::make_shared<rt::VirtualClock>();
    rt::MainLoop loop(clock);
    PreferencesStore store(home, "HOST-1", &loop);
    auto& own = store.domain("com.brimloft.corvane");
    for (int i = 0; i < 5; ++i) {
        own.set("k", PlistValue(i));
        store.byHostGlobal().set("k", PlistValue(i));
    }
    loop.runUntilIdle();
    EXPECT_EQ(own.fileWrites(), 1u);
    EXPECT_EQ(store.byHostGlobal().fileWrites(), 1u);
    own.set("k", PlistValue(9));
    store.synchronizeAll();
    EXPECT_EQ(PreferencesStore(home, "HOST-1").domain("com.brimloft.corvane").integer("k"), 9);
}

TEST_F(DefaultsFiles, ValuesWithoutAFormAreLeftOutAndTheFileCopiedAside) {
    // A keyed-archive UID has no place in user defaults; the rest of the file must still load.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "kept", plist_new_string("yes"));
    plist_dict_set_item(root, "uid", plist_new_uid(7));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    const std::string original(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    writeBytes(file("d"), original);

    UserDefaults d("d", file("d"));
    EXPECT_EQ(d.keys(), std::vector<std::string>{"kept"});
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1"), original);
    d.set("new", PlistValue(1));
    EXPECT_EQ(readBytes(prefs() / "d.plist.corrupt-1"), original);
    EXPECT_EQ(UserDefaults("d", file("d")).keys(), (std::vector<std::string>{"kept", "new"}));
}

// --- Change observation

TEST(UserDefaults, ObserversSeeRealChangesOfTheirKeys) {
    UserDefaults d("d");
    std::vector<std::string> seenByKey, seenByAll;
    auto byKey = d.observe("a", [&](const std::string& key, const std::optional<PlistValue>& value) {
        seenByKey.push_back(key + "=" + (value ? value->description() : "removed"));
    });
    auto byAll = d.observeAll([&](const std::string& key, const std::optional<PlistValue>& value) {
        seenByAll.push_back(key + "=" + (value ? value->description() : "removed"));
    });

    d.set("a", PlistValue(1));
    d.set("a", PlistValue(1)); // unchanged
    d.set("b", PlistValue(true));
    d.set("a", PlistValue(1.0)); // same number, another type: a change
    d.remove("a");
    d.remove("a");                               // nothing to remove
    d.set("c", PlistValue(std::string("\xff"))); // refused

    EXPECT_EQ(seenByKey, (std::vector<std::string>{"a=1", "a=1.0", "a=removed"}));
    EXPECT_EQ(seenByAll, (std::vector<std::string>{"a=1", "b=true", "a=1.0", "a=removed"}));

    byKey.cancel();
    EXPECT_FALSE(byKey.isActive());
    d.set("a", PlistValue(2));
    EXPECT_EQ(seenByKey.size(), 3u);
    EXPECT_EQ(seenByAll.size(), 5u);
}

TEST(UserDefaults, ObservationEndsSafely) {
    auto d = std::make_unique<UserDefaults>("d");
    int calls = 0;
    std::optional<rt::Subscription> second;
    // A handler that ends its own and a later observation, and writes to the domain it observes.
    auto first = d->observeAll([&](const std::string& key, const std::optional<PlistValue>&) {
        ++calls;
        second.reset();
        if (key == "a") d->set("echo", PlistValue(1));
    });
    second = d->observeAll([&](const std::string&, const std::optional<PlistValue>&) { ADD_FAILURE(); });
    d->set("a", PlistValue(1));
    EXPECT_EQ(calls, 2); // "a", then "echo" from inside the handler
    EXPECT_EQ(d->integer("echo"), 1);

    {
        auto scoped =
            d->observe("b", [&](const std::string&, const std::optional<PlistValue>&) { ADD_FAILURE(); });
    }
    d->set("b", PlistValue(1));

    d.reset();
    first.cancel(); // outliving the domain is fine
}

// --- The store of one user

TEST_F(DefaultsFiles, StoreKeepsOneObjectPerDomainInItsFiles) {
    {
        PreferencesStore store(home, "HOST-1");
        EXPECT_EQ(&store.domain("com.brimloft.corvane"), &store.domain("com.brimloft.corvane"));
        EXPECT_EQ(&store.globalDomain(), &store.domain(".GlobalPreferences"));
        EXPECT_EQ(&store.byHostGlobal(), &store.byHostGlobal());
        EXPECT_NE(&store.byHostGlobal(), &store.globalDomain());

        store.domain("com.brimloft.corvane")
            .set("NSStatusItem Preferred Position Varnholt.Main.v1", PlistValue(0.0));
        store.byHostGlobal().set("NSStatusItem Preferred Position Varnholt.Main.v1_v6", PlistValue(0.0));
        store.globalDomain().set("AppleLocale", PlistValue("en_US"));
        store.domain("com.apple.systemuiserver").set("menuExtras", PlistValue(std::vector<std::string>{"x"}));
    }
    EXPECT_TRUE(fs::exists(file("com.brimloft.corvane")));
    EXPECT_TRUE(fs::exists(file(".GlobalPreferences")));
    EXPECT_TRUE(fs::exists(prefs() / "ByHost" / ".GlobalPreferences.HOST-1.plist"));

    PreferencesStore store(home, "HOST-1");
    EXPECT_EQ(store.domain("com.brimloft.corvane").keys(),
              std::vector<std::string>{"NSStatusItem Preferred Position Varnholt.Main.v1"});
    EXPECT_EQ(store.byHostGlobal().keys(),
              std::vector<std::string>{"NSStatusItem Preferred Position Varnholt.Main.v1_v6"});
    EXPECT_EQ(store.globalDomain().keys(), std::vector<std::string>{"AppleLocale"});
    EXPECT_EQ(store.domain("com.apple.systemuiserver").stringArray("menuExtras"),
              std::vector<std::string>{"x"});
    EXPECT_EQ(store.domainNames(), (std::vector<std::string>{".GlobalPreferences", "com.apple.systemuiserver",
                                                             "com.brimloft.corvane"}));

    // Another host has its own by-host domain.
    EXPECT_TRUE(PreferencesStore(home, "HOST-2").byHostGlobal().keys().empty());
}

TEST_F(DefaultsFiles, DomainNamesThatCannotNameAFileStayInMemory) {
    PreferencesStore store(home);
    for (const char* name : {"../escape", "", "..", "a/b"}) {
        auto& d = store.domain(name);
        EXPECT_FALSE(d.file()) << name;
        d.set("k", PlistValue(1));
        EXPECT_EQ(&store.domain(name), &d);
    }
    EXPECT_FALSE(fs::exists(home / "Library" / "escape.plist"));
    EXPECT_TRUE(PreferencesStore(home, "bad/host")
                    .byHostGlobal()
                    .file()
                    ->string()
                    .find(std::string(PreferencesStore::defaultHostIdentifier)) != std::string::npos);
}

TEST(PreferencesStore, WithoutAHomeEverythingIsInMemory) {
    PreferencesStore store;
    EXPECT_FALSE(store.preferencesFolder());
    store.domain("a").set("k", PlistValue(1));
    store.byHostGlobal().set("k", PlistValue(2));
    EXPECT_EQ(store.domain("a").integer("k"), 1);
    EXPECT_EQ(store.byHostGlobal().integer("k"), 2);
    EXPECT_FALSE(store.globalDomain().contains("k"));
}
