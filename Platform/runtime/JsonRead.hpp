#pragma once

// Strict readers for codecs built on nlohmann::json: a missing member or a value of the wrong
// type or width throws nlohmann::json::exception naming the member, so a codec can fail a whole
// document at its first fault. Include from .cpp files only: it pulls in the full library.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace rt::jsonread {

using nlohmann::json;

[[noreturn]] inline void fail(const std::string& what, const json& at) {
    throw json::type_error::create(302, what, &at);
}

inline void requireObject(const json& coded, const char* what) {
    if (!coded.is_object()) fail(std::string(what) + " must be an object", coded);
}

// The member, which must be present and not null.
inline const json& member(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) fail(std::string("missing \"") + name + "\"", object);
    return *it;
}

// The member, or nothing when it is missing or null.
inline const json* optionalMember(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

inline const std::string& asString(const json& value, const char* name) {
    if (!value.is_string()) fail(std::string("\"") + name + "\" must be a string", value);
    return value.get_ref<const std::string&>();
}

inline std::string stringMember(const json& object, const char* name) {
    return asString(member(object, name), name);
}

inline std::optional<std::string> optionalString(const json& object, const char* name) {
    const json* value = optionalMember(object, name);
    if (!value) return std::nullopt;
    return asString(*value, name);
}

// Integers only: a number written with a fraction or exponent, or one beyond 64 bits, fails.
inline std::int64_t asInt64(const json& value, const char* name) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsignedValue);
    }
    fail(std::string("\"") + name + "\" must be a 64-bit integer", value);
}

inline std::int64_t int64Member(const json& object, const char* name) {
    return asInt64(member(object, name), name);
}

} // namespace rt::jsonread
