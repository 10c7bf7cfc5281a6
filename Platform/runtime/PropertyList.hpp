#pragma once

#include "Platform/runtime/Date.hpp"

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace rt {

// One value of a property list, as user defaults hold them. Values are typed and stay typed: a
// Bool is not a number, an Integer is not a Real (though both read as a double through
// doubleValue()), and equality compares type and value.
//
// Dates keep microsecond precision, which is what a property-list file holds; a date is truncated
// to the microsecond when the value is made (before 1729, where the file's double of seconds tells
// only about every other microsecond apart, to the nearest it holds), so a value read back from a
// file equals the one written. Every date from earliestDate() to latestDate() is held; one beyond
// is held as the nearer of the two.
class PlistValue {
  public:
    enum class Type { boolean, integer, real, string, data, date, array, dictionary };

    using Data = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    // An empty dictionary, so that `dict["key"] = value` works as one expects.
    PlistValue();

    PlistValue(bool value) : storage_(value) {}
    // Every integer type becomes an Integer; unsigned values beyond the signed 64-bit range
    // saturate, since a property-list integer is signed.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) PlistValue(T value)
        : storage_(clampToInteger(value)) {}
    PlistValue(double value) : storage_(value) {}
    PlistValue(float value) : storage_(static_cast<double>(value)) {}
    PlistValue(std::string value) : storage_(std::move(value)) {}
    PlistValue(std::string_view value) : storage_(std::string(value)) {}
    // Without this, a string literal would convert to bool.
    PlistValue(const char* value) : storage_(std::string(value)) {}
    PlistValue(Data value) : storage_(std::move(value)) {}
    template <class Duration>
    PlistValue(std::chrono::time_point<std::chrono::system_clock, Duration> value)
        : storage_(truncateDate(std::chrono::time_point_cast<Date::duration>(value))) {}
    PlistValue(Array value) : storage_(std::move(value)) {}
    PlistValue(const std::vector<std::string>& strings);
    PlistValue(Dictionary value) : storage_(std::move(value)) {}

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool is(Type t) const { return type() == t; }

    // Typed reads: empty (or null) when the value is of another type.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> integerValue() const;
    // An Integer or a Real, as a double; never a Bool.
    std::optional<double> doubleValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage_); }
    const Data* dataValue() const { return std::get_if<Data>(&storage_); }
    std::optional<Date> dateValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* dictionaryValue() { return std::get_if<Dictionary>(&storage_); }
    // An array whose elements are all strings; empty when any element is not.
    std::optional<std::vector<std::string>> stringArrayValue() const;

    friend bool operator==(const PlistValue& a, const PlistValue& b);

    // A short, one-line text for people: true, 3, 2.5, "text", <0a1b…>, a date in ISO 8601 with
    // milliseconds, ["a", "b"], {"k": 1}.
    std::string description() const;

    // JSON form for the command line: Bool, Integer, Real, String, Array and Dictionary map to their
    // JSON kinds; Data becomes {"$data": "<base64>"} and a Date {"$date": "<ISO 8601, microseconds>"}, and
    // those two shapes are read back as Data and Date.
    nlohmann::json toJSON() const;
    // Empty for null (a property list has none) anywhere in the value, for integers beyond the
    // signed 64-bit range, for a malformed "$data" or "$date" object and for nesting deeper than a
    // property-list file holds (256 levels).
    static std::optional<PlistValue> fromJSON(const nlohmann::json& json);
    // Parses JSON text (`true`, `3`, `2.5`, `"s"`, `["a","b"]`, `{"k":1}`); empty when it is not
    // JSON or has no property-list form.
    static std::optional<PlistValue> parseJSON(std::string_view text);

    static std::string_view typeName(Type type);

  private:
    template <std::integral T> static std::int64_t clampToInteger(T value) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
            if (value > static_cast<T>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(value);
    }
    static Date truncateDate(Date value);

    // Order matches Type.
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> storage_;
};

// The description, for logs and test messages.
std::ostream& operator<<(std::ostream& os, const PlistValue& value);

// formatISO8601(date) and parseISO8601(text) are declared in Date.hpp and defined with this code;
// this form writes 0 to 6 digits of fraction ("2026-01-01T00:00:00.123456Z" for 6).
std::string formatISO8601(PlistValue::Date date, int fractionDigits);

// Property-list files.
enum class PropertyListFormat { binary, xml };

// Whether a value can be written to a property-list file: strings and keys must be UTF-8 without
// NUL characters, and nothing may nest deeper than 256 levels. Every date a value holds can be
// written.
bool isEncodable(const PlistValue& value);

// The file bytes of a value; empty when !isEncodable(value). Binary keeps every value exactly;
// XML, as written by the library, keeps dates to the second only.
std::optional<std::string> encodePropertyList(const PlistValue& value,
                                              PropertyListFormat format = PropertyListFormat::binary);

struct PropertyListDecoding {
    // Empty when the bytes are not a property list.
    std::optional<PlistValue> value;
    // Values that have no PlistValue form (keyed-archive UIDs, nesting deeper than we follow):
    // they are left out of `value`, and the caller must keep the original bytes if it cares.
    std::size_t omittedValues = 0;
};

// Reads binary or XML property-list bytes. A binary file nested more than 4096 levels deep, or one
// whose shared references would expand to more than 4,000,000 values, reads as no property list:
// the library would follow it until the stack or the memory ran out.
PropertyListDecoding decodePropertyList(std::string_view bytes);

} // namespace rt
