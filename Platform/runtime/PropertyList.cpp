#include "Platform/runtime/PropertyList.hpp"

#include "Platform/runtime/Base64.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <variant>

#include <nlohmann/json.hpp>
#include <plist/plist.h>

namespace rt {

namespace {

using namespace std::chrono;

// Deeper nesting than this is not followed when reading a file, and not written either, so that
// whatever is written reads back the same.
constexpr int maxNestingDepth = 256;

bool isValidUTF8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const bool overlong =
            (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string formatReal(double value) {
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    // Keep a Real recognisable next to an Integer.
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

std::string quoted(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void describe(const PlistValue& value, std::string& out) {
    switch (value.type()) {
    case PlistValue::Type::boolean:
        out += *value.boolValue() ? "true" : "false";
        break;
    case PlistValue::Type::integer:
        out += std::to_string(*value.integerValue());
        break;
    case PlistValue::Type::real:
        out += formatReal(*value.doubleValue());
        break;
    case PlistValue::Type::string:
        out += quoted(*value.stringValue());
        break;
    case PlistValue::Type::data: {
        // Long data is cut: a description is for reading, not for copying bytes.
        constexpr std::size_t shown = 32;
        const auto& data = *value.dataValue();
        static constexpr char hex[] = "0123456789abcdef";
        out += '<';
        for (std::size_t i = 0; i < std::min(shown, data.size()); ++i) {
            out += hex[data[i] >> 4];
            out += hex[data[i] & 15];
        }
        if (data.size() > shown) out += "… " + std::to_string(data.size()) + " bytes";
        out += '>';
        break;
    }
    case PlistValue::Type::date:
        out += formatISO8601(*value.dateValue());
        break;
    case PlistValue::Type::array: {
        out += '[';
        bool first = true;
        for (const auto& element : *value.arrayValue()) {
            if (!first) out += ", ";
            first = false;
            describe(element, out);
        }
        out += ']';
        break;
    }
    case PlistValue::Type::dictionary: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : *value.dictionaryValue()) {
            if (!first) out += ", ";
            first = false;
            out += quoted(key);
            out += ": ";
            describe(element, out);
        }
        out += '}';
        break;
    }
    }
}

bool encodable(const PlistValue& value, int depth) {
    if (depth > maxNestingDepth) return false;
    switch (value.type()) {
    case PlistValue::Type::string:
        return isValidUTF8(*value.stringValue());
    case PlistValue::Type::array:
        return std::all_of(value.arrayValue()->begin(), value.arrayValue()->end(),
                           [&](const PlistValue& v) { return encodable(v, depth + 1); });
    case PlistValue::Type::dictionary:
        return std::all_of(value.dictionaryValue()->begin(), value.dictionaryValue()->end(),
                           [&](const auto& entry) {
                               return isValidUTF8(entry.first) && encodable(entry.second, depth + 1);
                           });
    default:
        return true;
    }
}

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// A date node holding `seconds` since 2001 exactly. The library keeps a date as a double and writes
// it whole, in binary and in XML, but makes one only from 32-bit whole seconds (1933 to 2069); a
// one-object binary list of the double reads as the node for any date.
plist_t dateNode(double seconds) {
    std::string bytes = "bplist00";
    bytes += '\x33'; // a date: eight big-endian bytes of a double follow
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    for (int i = 7; i >= 0; --i)
        bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
    const auto table = static_cast<char>(bytes.size());
    bytes += '\x08'; // the offset table: the one object, right after the header
    std::string trailer(32, '\0');
    trailer[6] = 1;      // offset size
    trailer[7] = 1;      // reference size
    trailer[15] = 1;     // objects
    trailer[31] = table; // where the offset table starts
    bytes += trailer;
    plist_t node = nullptr;
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
    return node;
}

// Only called on encodable values.
plist_t toNode(const PlistValue& value) {
    switch (value.type()) {
    case PlistValue::Type::boolean:
        return plist_new_bool(*value.boolValue() ? 1 : 0);
    case PlistValue::Type::integer:
        // The library keeps integers as 64-bit patterns and writes them signed.
        return plist_new_uint(static_cast<std::uint64_t>(*value.integerValue()));
    case PlistValue::Type::real:
        return plist_new_real(*value.doubleValue());
    case PlistValue::Type::string:
        return plist_new_string(value.stringValue()->c_str());
    case PlistValue::Type::data: {
        const auto& data = *value.dataValue();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PlistValue::Type::date:
        return dateNode(secondsSinceReferenceDate(*value.dateValue()));
    case PlistValue::Type::array: {
        plist_t node = plist_new_array();
        for (const auto& element : *value.arrayValue())
            plist_array_append_item(node, toNode(element));
        return node;
    }
    case PlistValue::Type::dictionary: {
        plist_t node = plist_new_dict();
        for (const auto& [key, element] : *value.dictionaryValue())
            plist_dict_set_item(node, key.c_str(), toNode(element));
        return node;
    }
    }
    return nullptr;
}

// The library's date getter truncates the fraction and loses its sign for dates before the
// reference date; the binary encoding of the node alone holds the exact double (marker 0x33 then
// eight big-endian bytes right after the 8-byte header).
std::optional<double> exactDateSeconds(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::optional<double> result;
    if (bytes != nullptr && length >= 17 && static_cast<unsigned char>(bytes[8]) == 0x33) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[9 + i]);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        result = seconds;
    }
    if (bytes != nullptr) plist_to_bin_free(bytes);
    if (!result) {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        result = sec < 0 ? sec - usec / 1e6 : sec + usec / 1e6;
    }
    return result;
}

// The library's binary reader follows nesting by recursion without a limit, so a hostile file a
// hundred thousand arrays deep runs the stack out before fromNode could leave the deep part out.
// It also copies an object once per reference, so a few hundred bytes of arrays that each refer
// twice to the next expand to billions of values. Beyond these a binary file is not handed to it.
constexpr std::uint64_t maxBinaryNestingDepth = 4096;
constexpr std::uint64_t maxBinaryValues = 4'000'000;

struct BinaryShape {
    std::uint64_t depth = 1;  // 1 for a lone scalar
    std::uint64_t values = 1; // once read, every reference a value of its own; saturates
    // A dictionary key holds a NUL character: the library asserts on reading such a key (it takes
    // the key's length from strlen), which would end the process.
    bool nulInKey = false;
};

// The shape of a binary property list, measured without recursion from its trailer, offset table
// and container references. Nothing when the bytes are not a well-formed binary list or its
// references form a cycle.
std::optional<BinaryShape> binaryShape(std::string_view bytes) {
    constexpr std::size_t headerSize = 8;
    constexpr std::size_t trailerSize = 32;
    if (bytes.size() < headerSize + trailerSize || bytes.substr(0, 6) != "bplist") return std::nullopt;
    auto bigEndian = [&](std::uint64_t pos, std::uint64_t size) {
        std::uint64_t v = 0;
        for (std::uint64_t i = 0; i < size; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[pos + i]);
        return v;
    };
    const std::uint64_t trailer = bytes.size() - trailerSize;
    const std::uint64_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::uint64_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
    const std::uint64_t count = bigEndian(trailer + 8, 8);
    const std::uint64_t top = bigEndian(trailer + 16, 8);
    const std::uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 || top >= count ||
        table > trailer || count > (trailer - table) / offsetSize)
        return std::nullopt;

    // Where an object's references start and how many it has; no references for a scalar.
    struct Container {
        std::uint64_t refs = 0;
        std::uint64_t size = 0;
        bool dictionary = false; // the first half of the references are keys
    };
    auto container = [&](std::uint64_t object) -> std::optional<Container> {
        const std::uint64_t offset = bigEndian(table + object * offsetSize, offsetSize);
        if (offset < headerSize || offset >= table) return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[offset]);
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return Container{};
        std::uint64_t size = marker & 0x0F;
        std::uint64_t pos = offset + 1;
        if (size == 0x0F) {
            if (pos >= table) return std::nullopt;
            const auto sizeMarker = static_cast<unsigned char>(bytes[pos]);
            const std::uint64_t sizeBytes = std::uint64_t(1) << (sizeMarker & 0x0F);
            if ((sizeMarker >> 4) != 0x1 || sizeBytes > 8 || table - pos - 1 < sizeBytes) return std::nullopt;
            size = bigEndian(pos + 1, sizeBytes);
            pos += 1 + sizeBytes;
        }
        if (kind == 0xD) {
            if (size > std::numeric_limits<std::uint64_t>::max() / 2) return std::nullopt;
            size *= 2; // keys, then values
        }
        if (pos > table || size > (table - pos) / refSize) return std::nullopt;
        return Container{pos, size, kind == 0xD};
    };
    // Whether a key object, an ASCII or UTF-16 string, holds a NUL character.
    auto keyHoldsNul = [&](std::uint64_t object) {
        const std::uint64_t offset = bigEndian(table + object * offsetSize, offsetSize);
        if (offset < headerSize || offset >= table) return false;
        const auto marker = static_cast<unsigned char>(bytes[offset]);
        const unsigned kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) return false;
        std::uint64_t length = marker & 0x0F;
        std::uint64_t pos = offset + 1;
        if (length == 0x0F) {
            if (pos >= table) return false;
            const auto sizeMarker = static_cast<unsigned char>(bytes[pos]);
            const std::uint64_t sizeBytes = std::uint64_t(1) << (sizeMarker & 0x0F);
            if ((sizeMarker >> 4) != 0x1 || sizeBytes > 8 || table - pos - 1 < sizeBytes) return false;
            length = bigEndian(pos + 1, sizeBytes);
            pos += 1 + sizeBytes;
        }
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        if (length > (table - pos) / unit) return false;
        for (std::uint64_t i = 0; i < length; ++i)
            if (bigEndian(pos + i * unit, unit) == 0) return true;
        return false;
    };
    bool nulInKey = false;

    enum : std::uint8_t { unseen, open, done };
    std::vector<std::uint8_t> state(count, unseen);
    std::vector<BinaryShape> shape(count);
    // A parent's shape grows by a child's: one level more, and its values (never past the limit,
    // so that the sum cannot wrap).
    auto add = [&](BinaryShape& parent, const BinaryShape& child) {
        parent.depth = std::max(parent.depth, child.depth + 1);
        parent.values = std::min(parent.values + child.values, maxBinaryValues + 1);
    };
    struct Frame {
        std::uint64_t object;
        Container children;
        std::uint64_t next = 0;
    };
    std::vector<Frame> path;
    auto enter = [&](std::uint64_t object) -> bool {
        const auto children = container(object);
        if (!children) return false;
        state[object] = open;
        path.push_back({object, *children});
        return true;
    };
    if (!enter(top)) return std::nullopt;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.children.size) {
            state[frame.object] = done;
            const BinaryShape finished = shape[frame.object];
            path.pop_back();
            if (!path.empty()) add(shape[path.back().object], finished);
            continue;
        }
        const std::uint64_t child = bigEndian(frame.children.refs + frame.next * refSize, refSize);
        const bool isKey = frame.children.dictionary && frame.next < frame.children.size / 2;
        ++frame.next;
        if (child >= count || state[child] == open) return std::nullopt;
        if (isKey && !nulInKey) nulInKey = keyHoldsNul(child);
        if (state[child] == done) {
            add(shape[frame.object], shape[child]);
            continue;
        }
        if (!enter(child)) return std::nullopt;
    }
    BinaryShape result = shape[top];
    result.nulInKey = nulInKey;
    return result;
}

std::optional<PlistValue> fromNode(plist_t node, int depth, std::size_t& omitted) {
    if (depth > maxNestingDepth) {
        ++omitted;
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return PlistValue(static_cast<std::int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* p =
            plist_get_node_type(node) == PLIST_STRING ? plist_get_string_ptr(node, &length) : nullptr;
        std::string s;
        if (p != nullptr) {
            s.assign(p, length);
        } else {
            char* copy = nullptr;
            plist_get_key_val(node, &copy);
            if (copy != nullptr) {
                s = copy;
                std::free(copy);
            }
        }
        if (!isValidUTF8(s)) {
            ++omitted;
            return std::nullopt;
        }
        return PlistValue(std::move(s));
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        PlistValue::Data data;
        if (p != nullptr)
            data.assign(reinterpret_cast<const std::uint8_t*>(p),
                        reinterpret_cast<const std::uint8_t*>(p) + length);
        return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
        const auto seconds = exactDateSeconds(node);
        // Dates beyond what a WallTime holds (another Mac's clock reaches further) are left out
        // rather than clamped, so that a domain read from a file is what the file says.
        if (!seconds || !(*seconds >= secondsSinceReferenceDate(earliestDate()) &&
                          *seconds <= secondsSinceReferenceDate(latestDate()))) {
            ++omitted;
            return std::nullopt;
        }
        return PlistValue(dateFromSecondsSinceReferenceDate(*seconds));
    }
    case PLIST_ARRAY: {
        // Walked with the iterator: the library finds an element by index by counting from the
        // front, which made a list of a hundred thousand entries take seconds to read.
        PlistValue::Array array;
        array.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        if (it == nullptr) return PlistValue(std::move(array));
        for (;;) {
            plist_t child = nullptr;
            plist_array_next_item(node, it, &child);
            if (child == nullptr) break;
            if (auto element = fromNode(child, depth + 1, omitted)) array.push_back(std::move(*element));
        }
        std::free(it);
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistValue::Dictionary dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (it == nullptr) return PlistValue(std::move(dictionary));
        for (;;) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            if (child == nullptr) {
                std::free(key);
                break;
            }
            std::string keyText = key != nullptr ? key : "";
            std::free(key);
            if (!isValidUTF8(keyText)) {
                ++omitted;
                continue;
            }
            if (auto element = fromNode(child, depth + 1, omitted))
                dictionary.insert_or_assign(std::move(keyText), std::move(*element));
        }
        std::free(it);
        return PlistValue(std::move(dictionary));
    }
    default:
        // UIDs of keyed archives and anything newer than we know.
        ++omitted;
        return std::nullopt;
    }
}

} // namespace

PlistValue::PlistValue() : storage_(Dictionary{}) {}

PlistValue::PlistValue(const std::vector<std::string>& strings)
    : storage_(Array(strings.begin(), strings.end())) {}

PlistValue::Date PlistValue::truncateDate(Date value) {
    const Date whole{duration_cast<Date::duration>(
        floor<microseconds>(std::clamp(value, earliestDate(), latestDate()).time_since_epoch()))};
    // A file holds the seconds since 2001 as a double, which before 1729 no longer tells every
    // microsecond apart: such a date is kept as the file will give it back.
    return dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(whole));
}

std::optional<bool> PlistValue::boolValue() const {
    if (const bool* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> PlistValue::integerValue() const {
    if (const std::int64_t* i = std::get_if<std::int64_t>(&storage_)) return *i;
    return std::nullopt;
}

std::optional<double> PlistValue::doubleValue() const {
    if (const double* d = std::get_if<double>(&storage_)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<PlistValue::Date> PlistValue::dateValue() const {
    if (const Date* d = std::get_if<Date>(&storage_)) return *d;
    return std::nullopt;
}

std::optional<std::vector<std::string>> PlistValue::stringArrayValue() const {
    const Array* array = arrayValue();
    if (array == nullptr) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const auto& element : *array) {
        const std::string* s = element.stringValue();
        if (s == nullptr) return std::nullopt;
        strings.push_back(*s);
    }
    return strings;
}

bool operator==(const PlistValue& a, const PlistValue& b) {
    return a.storage_ == b.storage_;
}

std::string PlistValue::description() const {
    std::string out;
    describe(*this, out);
    return out;
}

std::ostream& operator<<(std::ostream& os, const PlistValue& value) {
    return os << value.description();
}

std::string_view PlistValue::typeName(Type type) {
    switch (type) {
    case Type::boolean:
        return "boolean";
    case Type::integer:
        return "integer";
    case Type::real:
        return "real";
    case Type::string:
        return "string";
    case Type::data:
        return "data";
    case Type::date:
        return "date";
    case Type::array:
        return "array";
    case Type::dictionary:
        return "dictionary";
    }
    return "unknown";
}

nlohmann::json PlistValue::toJSON() const {
    switch (type()) {
    case Type::boolean:
        return *boolValue();
    case Type::integer:
        return *integerValue();
    case Type::real:
        return *doubleValue();
    case Type::string:
        return *stringValue();
    case Type::data:
        return nlohmann::json{{"$data", base64Encode(*dataValue())}};
    case Type::date:
        return nlohmann::json{{"$date", formatISO8601(*dateValue(), 6)}};
    case Type::array: {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : *arrayValue())
            array.push_back(element.toJSON());
        return array;
    }
    case Type::dictionary: {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, element] : *dictionaryValue())
            object[key] = element.toJSON();
        return object;
    }
    }
    return nullptr;
}

namespace {

// Nesting is held to what a file takes, which also keeps hostile JSON (a hundred thousand open
// brackets) from running the stack out.
std::optional<PlistValue> valueFromJSON(const nlohmann::json& json, int depth) {
    using value_t = nlohmann::json::value_t;
    using Data = PlistValue::Data;
    using Array = PlistValue::Array;
    using Dictionary = PlistValue::Dictionary;
    if (depth > maxNestingDepth) return std::nullopt;
    switch (json.type()) {
    case value_t::boolean:
        return PlistValue(json.get<bool>());
    case value_t::number_integer:
        return PlistValue(json.get<std::int64_t>());
    case value_t::number_unsigned: {
        const auto u = json.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case value_t::number_float:
        return PlistValue(json.get<double>());
    case value_t::string:
        return PlistValue(json.get<std::string>());
    case value_t::binary: {
        const auto& bytes = json.get_binary();
        return PlistValue(Data(bytes.begin(), bytes.end()));
    }
    case value_t::array: {
        Array array;
        array.reserve(json.size());
        for (const auto& element : json) {
            auto value = valueFromJSON(element, depth + 1);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
        }
        return PlistValue(std::move(array));
    }
    case value_t::object: {
        if (json.size() == 1) {
            const auto only = json.begin();
            const std::string& key = only.key();
            const nlohmann::json& inner = only.value();
            if (key == "$data") {
                if (!inner.is_string()) return std::nullopt;
                auto data = base64Decode(inner.get_ref<const std::string&>());
                return data ? std::optional<PlistValue>(PlistValue(std::move(*data))) : std::nullopt;
            }
            if (key == "$date") {
                if (!inner.is_string()) return std::nullopt;
                auto date = parseISO8601(inner.get_ref<const std::string&>());
                return date ? std::optional<PlistValue>(PlistValue(*date)) : std::nullopt;
            }
        }
        Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            auto value = valueFromJSON(element, depth + 1);
            if (!value) return std::nullopt;
            dictionary.emplace(key, std::move(*value));
        }
        return PlistValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<PlistValue> PlistValue::fromJSON(const nlohmann::json& json) {
    return valueFromJSON(json, 0);
}

std::optional<PlistValue> PlistValue::parseJSON(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return fromJSON(json);
}

std::string formatISO8601(PlistValue::Date date) {
    return formatISO8601(date, 3);
}

std::string formatISO8601(PlistValue::Date date, int fractionDigits) {
    fractionDigits = std::clamp(fractionDigits, 0, 6);
    const auto us = floor<microseconds>(date);
    const auto day = floor<days>(us);
    const year_month_day ymd{day};
    const hh_mm_ss hms{us - day};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                          static_cast<int>(hms.seconds().count()));
    if (fractionDigits > 0) {
        long long fraction = hms.subseconds().count();
        for (int i = fractionDigits; i < 6; ++i)
            fraction /= 10;
        n += std::snprintf(buf + n, sizeof buf - n, ".%0*lld", fractionDigits, fraction);
    }
    std::snprintf(buf + n, sizeof buf - n, "Z");
    return buf;
}

namespace {

// A date and time as "YYYY-MM-DDTHH:MM:SS[.fraction]Z" writes it, whatever its year.
struct WrittenDate {
    year_month_day day;
    int hour, minute, second;
    std::int64_t nanos;
};

// The fields of `text`, or what is wrong with it.
std::variant<WrittenDate, std::string> readWrittenDate(std::string_view text) {
    const std::string form = "not written YYYY-MM-DDTHH:MM:SS[.fraction]Z";
    auto number = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
        if (pos + len > text.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    auto at = [&](std::size_t pos, char c) { return pos < text.size() && text[pos] == c; };
    const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    const auto h = number(11, 2), mi = number(14, 2), s = number(17, 2);
    if (!y || !mo || !d || !h || !mi || !s || !at(4, '-') || !at(7, '-') || !at(10, 'T') || !at(13, ':') ||
        !at(16, ':'))
        return form;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (at(pos, '.')) {
        ++pos;
        int digits = 0;
        std::int64_t scale = 100'000'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (++digits > 9) return "more than nine digits after the point";
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (digits == 0) return "no digits after the point";
    }
    if (at(pos, '+') || at(pos, '-'))
        return std::string(text.substr(pos)) + " in place of Z: dates are written in UTC";
    if (!at(pos, 'Z') || pos + 1 != text.size()) return form;
    const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (!ymd.month().ok()) return "no month " + two(*mo);
    if (!ymd.ok()) return std::string(text.substr(0, 7)) + " has no day " + two(*d);
    if (*h > 23) return "no hour " + two(*h);
    if (*mi > 59) return "no minute " + two(*mi);
    if (*s > 59) return "no second " + two(*s);
    return WrittenDate{ymd, *h, *mi, *s, nanos};
}

} // namespace

std::optional<std::string> iso8601Fault(std::string_view text) {
    auto read = readWrittenDate(text);
    if (auto* fault = std::get_if<std::string>(&read)) return std::move(*fault);
    return std::nullopt;
}

std::optional<PlistValue::Date> parseISO8601(std::string_view text) {
    const auto read = readWrittenDate(text);
    const auto* written = std::get_if<WrittenDate>(&read);
    if (written == nullptr) return std::nullopt;
    // Four digits reach years the clock's nanosecond count cannot hold (it spans 1677-09-21 to
    // 2262-04-11); such a date, say from another Mac's synced file, is no date rather than a wrapped
    // one. Counted from the whole second nearer 1970, so that neither end overflows on the way.
    const std::int64_t whole = (sys_days{written->day} + hours{written->hour} + minutes{written->minute} +
                                std::chrono::seconds{written->second})
                                   .time_since_epoch()
                                   .count();
    const std::int64_t nanos = written->nanos;
    constexpr std::int64_t nanosPerSecond = 1'000'000'000;
    constexpr std::int64_t lowest = PlistValue::Date::duration::min().count();
    constexpr std::int64_t highest = PlistValue::Date::duration::max().count();
    if (whole < lowest / nanosPerSecond - 1 || whole > highest / nanosPerSecond) return std::nullopt;
    std::int64_t count = 0;
    if (whole >= 0) {
        count = whole * nanosPerSecond;
        if (nanos > highest - count) return std::nullopt;
        count += nanos;
    } else {
        count = (whole + 1) * nanosPerSecond;
        const std::int64_t back = nanosPerSecond - nanos;
        if (count < lowest + back) return std::nullopt;
        count -= back;
    }
    return PlistValue::Date{PlistValue::Date::duration{count}};
}

bool isEncodable(const PlistValue& value) {
    return encodable(value, 0);
}

std::optional<std::string> encodePropertyList(const PlistValue& value, PropertyListFormat format) {
    if (!isEncodable(value)) return std::nullopt;
    const PlistNode root{toNode(value)};
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::binary)
        plist_to_bin(root.get(), &bytes, &length);
    else
        plist_to_xml(root.get(), &bytes, &length);
    if (bytes == nullptr) return std::nullopt;
    std::string out(bytes, length);
    if (format == PropertyListFormat::binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return out;
}

PropertyListDecoding decodePropertyList(std::string_view bytes) {
    PropertyListDecoding result;
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return result;
    // A binary list is handed to the library only once measured whole: what the measure cannot
    // follow (an object at the header's offset, say) the library may still read, unchecked.
    if (bytes.substr(0, 6) == "bplist") {
        const auto shape = binaryShape(bytes);
        if (!shape || shape->depth > maxBinaryNestingDepth || shape->values > maxBinaryValues ||
            shape->nulInKey)
            return result;
    }
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    const PlistNode root{raw};
    if (!root) return result;
    result.value = fromNode(root.get(), 0, result.omittedValues);
    return result;
}

} // namespace rt
