#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Power.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a simulated Mac is made of: screens, OS version, trust and applications with their status
// items and menus. Built-in profiles ("default", "plain", "notch") or JSON files describe them.

namespace sim {

// One display. `frame` is in AppKit screen coordinates (origin at the bottom-left of the primary
// screen, y up); the first screen of a profile is the primary one and should sit at the origin.
struct ScreenSpec {
    std::string name = "Display";
    Rect frame{0, 0, 1920, 1080};
    // A camera housing in the middle of the top edge: the menu bar is split around it.
    bool notched = false;
    double notchWidth = 200;
    double backingScale = 2;
};

// One entry of a menu (a status item's menu or an application's main menu).
struct MenuItemSpec {
    std::string title;
    bool enabled = true;
    bool separator = false;
    bool checked = false;          // shown with a check mark ("AXMenuItemMarkChar")
    std::string keyEquivalent;     // "AXMenuItemCmdChar"; empty for none
    std::int64_t keyModifiers = 0; // "AXMenuItemCmdModifiers" bits (8: no Command)
    std::string role = "AXMenuItem";
    std::optional<std::string> identifier;  // "AXIdentifier"
    std::optional<std::string> subrole;     // "AXSubrole"
    std::optional<std::string> help;        // "AXHelp"
    std::optional<std::string> description; // "AXDescription"
    // The submenu stays empty until this entry is pressed or its menu opens (an application that
    // fills a menu only when asked for it).
    bool lazy = false;
    std::vector<MenuItemSpec> submenu;
};

// How an item answers a click (synthetic events follow it; so do AXPress and AXShowMenu).
enum class ClickReaction {
    opensOnPress, // the menu opens on mouse-down
    opensOnClick, // the menu opens on mouse-up
    opensOnBoth,  // mouse-down opens it; a mouse-up on a closed item opens it too
    opensLate,    // the menu opens `lateDelay` after the click
    never,        // nothing visible happens
    opensWindow,  // a window of the owning process appears instead of a menu
};

// One status item of an application.
struct StatusItemSpec {
    // The menu bar remembers the item's place under "NSStatusItem Preferred Position <autosaveName>"
    // in the owner's defaults domain.
    std::string autosaveName;
    double width = 24;
    std::optional<std::string> identifier;  // "AXIdentifier": a stable id, an "_NS:" id, or none
    std::optional<std::string> title;       // "AXTitle"
    std::optional<std::string> description; // "AXDescription"
    std::optional<std::string> help;        // "AXHelp"
    // A position stored for the item when its application first runs (larger = further left).
    std::optional<double> preferredPosition;
    // Items that always stand at the right end, whatever the positions: 0 is the rightmost.
    std::optional<int> fixedRank;
    // Items of the system UI server that carry no identifier: the menu extra bundle they come from
    // (the system lists it under "menuExtras" and keeps the position under its bundle identifier).
    std::optional<std::string> menuExtraBundleIdentifier;
    std::vector<MenuItemSpec> menu;
    ClickReaction reaction = ClickReaction::opensOnPress;
    rt::Duration lateDelay = std::chrono::milliseconds(300);
    bool visible = true;
    // Native mode: the menu bar agent holds the item as a proxy only, not as a live button.
    bool parked = false;
    // Accessibility hands out the identifier and texts as attributed strings rather than strings.
    bool attributedTexts = false;
    // Placement quirks of other applications' items: laid out in the notch gap whatever the
    // position ("notch"), 2 pt right of its right-hand neighbour's minX on the same row ("stacked"),
    // or with a frame below the menu bar band ("offbar").
    bool staysInNotch = false;
    bool stacked = false;
    bool offBar = false;
    // Native mode: the menu bar agent gives the item no slot, so it is never laid out, while its
    // application's extras menu bar still lists it ("noslot").
    bool noSlot = false;
    // The application adds the item to its extras menu bar this long after its launch (0: at once).
    rt::Duration joinsAfter{0};
};

// What a process uses while it runs: its counters grow at these rates with virtual time.
struct ProcessLoad {
    double cpuPercent = 0; // percent of one core
    double wakeupsPerSecond = 0;
    double watts = 0;
    friend bool operator==(const ProcessLoad&, const ProcessLoad&) = default;
};

struct ApplicationSpec {
    std::string bundleIdentifier;
    std::string name;
    std::string icon; // icon name; empty: the application's own icon (named by its bundle identifier)
    bool templateIcon = false; // the icon is a mask that takes the foreground colour
    ns::ActivationPolicy activationPolicy = ns::ActivationPolicy::accessory;
    std::string bundlePath; // empty: "/Applications/<name>.app"
    // When the bundle was added to its folder (seconds since 2001-01-01); absent: a year before the
    // Mac's start date.
    std::optional<double> installDate;
    std::vector<StatusItemSpec> items;
    std::vector<MenuItemSpec> mainMenu; // the application's "AXMenuBar"
    bool launched = true;               // running when the Mac starts
    std::optional<ProcessLoad> load;    // "load": {"cpu", "wakeups", "watts"}; absent: idle
};

struct Profile {
    std::string name = "custom";
    int osMajorVersion = 26;
    bool trusted = true;
    std::uint64_t seed = 1;
    std::vector<ScreenSpec> screens;
    // Applications beyond the system's own (Control Center, the system UI server, Spotlight, the
    // menu bar agent and Corvane are always there).
    std::vector<ApplicationSpec> applications;
    // Items of Control Center (Wi-Fi, Battery, ...) beyond its Clock and Control Center items.
    std::vector<StatusItemSpec> systemItems;
    bool spotlightItem = true;
    // "power": "battery", "ac" or "none" (no power information).
    power::ProvidingSource power = power::ProvidingSource::ac;
};

// Displays stand edge to edge, each one further out set beyond those nearer the main one, so
// together they reach as far as their widths (or heights) add up to. The coordinates a display may
// take reach that far only while both sums stay within them: the line refusing screens of
// `frames` whose sums do not, or nothing.
std::optional<std::string> screensSpanRefusal(const std::vector<Rect>& frames);

// "default", "plain" or "notch"; nothing for another name.
std::optional<Profile> builtinProfile(const std::string& name);
std::vector<std::string> builtinProfileNames();

// A profile read from a JSON file or text. On failure the error names the file and what is wrong.
struct ProfileError {
    std::string message;
};
// Reads at most `maxProfileBytes`; only a regular file is read (a directory, a FIFO or a device
// such as /dev/zero gets an error at once).
std::variant<Profile, ProfileError> loadProfile(const std::filesystem::path& file);
inline constexpr std::size_t maxProfileBytes = 4 * 1024 * 1024;
std::variant<Profile, ProfileError> parseProfile(const std::string& json, const std::string& sourceName);

// The whole text of a regular file of at most `maxBytes`; otherwise one line naming the file and
// why it was not read ("no such file", "is a directory, not a file", "not a regular file",
// "larger than 4 MB"). The command line reads its scenario files the same way.
std::variant<std::string, ProfileError> readTextFile(const std::filesystem::path& file, std::size_t maxBytes);

} // namespace sim
