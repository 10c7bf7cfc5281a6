/*
 * Builders for stamps, pins and identifiers from short literals, and two decoding wrappers that
 * split the decoder's result into its layout or its error text.
 */
#pragma once

#include "Platform/runtime/Date.hpp"
#include "Sources/sync/SyncedLayout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace synctest {

// Throws on text the parser refuses, so a mistyped literal stops the test at once.
inline rt::WallTime at(const char* iso) {
    auto date = rt::parseISO8601(iso);
    if (!date) throw std::runtime_error(std::string("bad test date ") + iso);
    return *date;
}

inline SyncStamp stamp(const char* iso, std::string device = "MAC-A") {
    return {at(iso), std::move(device)};
}

inline rt::Uuid uuid(const char* text) {
    return *rt::Uuid::parse(text);
}

// Only the second path step has its optional part set, so one pin covers both cases.
inline SyncedPin pin(const char* id, std::string name = "Pin") {
    SyncedPin p;
    p.id = uuid(id);
    p.name = std::move(name);
    p.bundleIdentifier = "com.example.app";
    p.applicationName = "Example";
    p.statusItem = {std::string("item"), std::nullopt, 0};
    p.path = {{"File", std::nullopt}, {"New", std::string("new")}};
    return p;
}

inline SyncedLayout decodeOk(std::string_view bytes) {
    auto result = SyncedLayout::decoded(bytes);
    if (auto* error = std::get_if<CloudSyncError>(&result)) {
        // ADD_FAILURE doesn't end the test, so the caller carries on with a default layout.
        ADD_FAILURE() << "decoding failed: " << error->description << "\n" << bytes;
        return {};
    }
    return std::get<SyncedLayout>(result);
}

inline std::string decodeError(std::string_view bytes) {
    auto result = SyncedLayout::decoded(bytes);
    if (auto* error = std::get_if<CloudSyncError>(&result)) return error->description;
    // Stands in for an error text, so a test expecting an error shows that decoding succeeded.
    return "(decoded)";
}

} // namespace synctest
