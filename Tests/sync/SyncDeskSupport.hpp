#pragma once

// Desks for the manager's side of sync: one plain screen with applications of one status item
// each, named by a word ("H1") whose item identifier is "com.example.h1".
#include "Platform/sim/Profile.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace synctest {

inline std::string idOf(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return "com.example." + lower;
}

inline sim::ApplicationSpec application(const std::string& name, double position) {
    sim::ApplicationSpec app;
    app.bundleIdentifier = idOf(name);
    app.name = name;
    app.items = {
        sim::StatusItemSpec{.autosaveName = name, .width = 24, .title = name, .preferredPosition = position}};
    return app;
}

// One plain screen; the `hidden` applications stand left of Corvane's control in this order, the
// `visible` ones right of it.
inline sim::Profile deskWith(const std::vector<std::string>& hidden, const std::vector<std::string>& visible,
                             int os = 26) {
    sim::Profile p;
    p.name = "synced-order";
    p.osMajorVersion = os;
    p.spotlightItem = false;
    p.screens = {sim::ScreenSpec{"Display", Rect(0, 0, 1920, 1080), false}};
    for (std::size_t i = 0; i < hidden.size(); ++i)
        p.applications.push_back(application(hidden[i], 80.0 - 5.0 * double(i)));
    for (std::size_t i = 0; i < visible.size(); ++i)
        p.applications.push_back(application(visible[i], -5.0 - 5.0 * double(i)));
    return p;
}

inline std::vector<std::string> ids(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(idOf(n));
    return out;
}

} // namespace synctest
