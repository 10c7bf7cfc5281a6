#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A system menu extra that the private visibility interface knows by number.
struct MenuBarSystemItem {
    int number = 0;
    std::string canonicalIdentifier; // lower case
    bool isFixed = false;            // never moved or hidden; its number is never withheld

    static const std::vector<MenuBarSystemItem> all;

    // The row whose identifier equals the argument lower-cased.
    static std::optional<MenuBarSystemItem> item(std::string_view canonicalIdentifier);

    friend bool operator==(const MenuBarSystemItem&, const MenuBarSystemItem&) = default;
};
