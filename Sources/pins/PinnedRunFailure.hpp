#pragma once

#include "Sources/pins/PinnedMenuNode.hpp"

#include <string>
#include <variant>
#include <vector>

// Every way running a pin can fail, each with the one text the user sees.
struct PinnedRunFailure {
    struct AppNotRunning {
        std::string application;
        friend bool operator==(const AppNotRunning&, const AppNotRunning&) = default;
    };
    struct StatusItemMissing {
        std::string application;
        friend bool operator==(const StatusItemMissing&, const StatusItemMissing&) = default;
    };
    struct MenuDidNotOpen {
        std::string application;
        friend bool operator==(const MenuDidNotOpen&, const MenuDidNotOpen&) = default;
    };
    // The path leads past what one read of the menu takes in: nothing says the item changed.
    struct MenuTooLarge {
        std::string application;
        friend bool operator==(const MenuTooLarge&, const MenuTooLarge&) = default;
    };
    // The path leads below the deepest submenu one read of the menu takes in.
    struct MenuTooDeep {
        std::string application;
        friend bool operator==(const MenuTooDeep&, const MenuTooDeep&) = default;
    };
    // The application's status items are no longer those the pin's item was told apart among:
    // the item cannot be proven to be the one pinned.
    struct StatusItemChanged {
        std::string application;
        friend bool operator==(const StatusItemChanged&, const StatusItemChanged&) = default;
    };
    // An item found by its identifier no longer has the title the pin chose: an application update
    // may have given the identifier to another command. `titles` are those found now.
    struct Retitled {
        std::vector<std::string> titles;
        friend bool operator==(const Retitled&, const Retitled&) = default;
    };
    struct ItemChanged {
        std::string step;
        std::vector<std::string> available;
        friend bool operator==(const ItemChanged&, const ItemChanged&) = default;
    };
    struct Ambiguous {
        std::string step;
        std::size_t count = 0;
        friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
    };
    struct Excluded {
        std::string title;
        PinnedActionPolicy::NodeExclusion reason;
        friend bool operator==(const Excluded&, const Excluded&) = default;
    };
    struct PressFailed {
        std::string title;
        friend bool operator==(const PressFailed&, const PressFailed&) = default;
    };
    // The item opens only on a click, and stands behind the notch where no click reaches it.
    struct BehindNotch {
        std::string application;
        friend bool operator==(const BehindNotch&, const BehindNotch&) = default;
    };
    struct AccessibilityDenied {
        friend bool operator==(const AccessibilityDenied&, const AccessibilityDenied&) = default;
    };

    std::variant<AppNotRunning, StatusItemMissing, MenuDidNotOpen, ItemChanged, Ambiguous, Excluded,
                 PressFailed, AccessibilityDenied, MenuTooLarge, Retitled, MenuTooDeep, StatusItemChanged,
                 BehindNotch>
        kind;

    friend bool operator==(const PinnedRunFailure&, const PinnedRunFailure&) = default;

    std::string message() const;
};

// What pressing a path gives: the titles of the pressed trail, or why it failed.
using PinnedPressResult = std::variant<std::vector<std::string>, PinnedRunFailure>;
