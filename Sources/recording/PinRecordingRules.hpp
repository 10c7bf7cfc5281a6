#pragma once

#include "Sources/items/MenuBarItem.hpp"
#include "Sources/pins/PinnedAction.hpp"
#include "Sources/pins/PinnedMenuNode.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a recording decides about a click without asking the other application again: what was
// clicked, which titles lead to it, which path a pin remembers, and why an item is refused. Pure
// functions, callable from any thread.

// One element of a clicked chain: the element under the pointer first, then its parents.
struct PinRecordingElement {
    std::string role = "?";
    std::optional<std::string> title;
    bool hasSubmenu = false;
    friend bool operator==(const PinRecordingElement&, const PinRecordingElement&) = default;
};

// What a clicked chain hangs from.
enum class PinRecordingAnchor { appMenuBar, statusItem, none };

// Why a clicked item cannot be pinned.
struct PinRecordingRefusal {
    struct Excluded {
        std::string title;
        PinnedActionPolicy::NodeExclusion exclusion;
        friend bool operator==(const Excluded&, const Excluded&) = default;
    };
    struct Ambiguous {
        std::string title;
        friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
    };
    // The item lies past what one read of its menu takes in, so no run would reach it.
    struct OutOfReach {
        std::string title;
        friend bool operator==(const OutOfReach&, const OutOfReach&) = default;
    };
    // The item lies in a submenu deeper than one read of its menu goes, so no run would reach it.
    struct TooDeep {
        std::string title;
        friend bool operator==(const TooDeep&, const TooDeep&) = default;
    };
    enum class Simple { unsupportedPopup, notFromMenuBar, privateContent, unreadable };
    std::variant<Excluded, Ambiguous, OutOfReach, Simple, TooDeep> reason;

    static PinRecordingRefusal excluded(std::string title, PinnedActionPolicy::NodeExclusion exclusion) {
        return {Excluded{std::move(title), exclusion}};
    }
    static PinRecordingRefusal ambiguous(std::string title) { return {Ambiguous{std::move(title)}}; }
    static PinRecordingRefusal outOfReach(std::string title) { return {OutOfReach{std::move(title)}}; }
    static PinRecordingRefusal tooDeep(std::string title) { return {TooDeep{std::move(title)}}; }
    static PinRecordingRefusal unsupportedPopup() { return {Simple::unsupportedPopup}; }
    static PinRecordingRefusal notFromMenuBar() { return {Simple::notFromMenuBar}; }
    static PinRecordingRefusal privateContent() { return {Simple::privateContent}; }
    static PinRecordingRefusal unreadable() { return {Simple::unreadable}; }

    // The text the recording panel shows.
    std::string message() const;
    friend bool operator==(const PinRecordingRefusal&, const PinRecordingRefusal&) = default;
};

// The kind of a clicked chain.
enum class PinRecordingHit { statusMenuItem, appMenuItem, unanchoredMenuItem, submenuOpener, notMenuItem };

namespace PinRecordingHits {
// The chain's leaf: its first menu item among the first three elements.
std::optional<std::size_t> leafIndex(const std::vector<PinRecordingElement>& chain);
PinRecordingHit classify(const std::vector<PinRecordingElement>& chain, PinRecordingAnchor anchor,
                         bool knownStatusMenu);
// The titles from the outermost menu level down to the leaf.
std::vector<std::string> titlePath(const std::vector<PinRecordingElement>& chain, PinnedMenuOrigin origin);
} // namespace PinRecordingHits

namespace PinRecordingPath {
using Result = std::variant<std::vector<PinnedMenuStep>, PinRecordingRefusal>;
// The pin's path for the clicked node of a read tree, or for the clicked titles when no tree (or
// no node) is known; never an empty path. Titles that lead into a level the read left partly
// unread (past its depth or its node budget) are refused: a run's read of the menu, made by the
// same reader, stops at the same place. `cutShort`: the read ran out of nodes somewhere.
Result steps(const PinnedMenuNode* root, std::optional<std::int64_t> clickedElementIndex,
             const std::vector<std::string>& fallbackTitles, bool cutShort = false);
} // namespace PinRecordingPath

// Whose items a recording refuses outright.
namespace PinRecordingOwners {
inline constexpr const char* clockIdentifier = "com.apple.menuextra.clock";
inline bool isPrivateOwner(const std::string& bundleIdentifier) {
    return bundleIdentifier == "com.apple.notificationcenterui";
}
inline bool isPanelOwner(const std::string& bundleIdentifier) {
    return bundleIdentifier == "com.apple.controlcenter" || bundleIdentifier == "com.apple.Spotlight";
}
} // namespace PinRecordingOwners

namespace PinRecordingTrayPolicy {
std::optional<PinnedActionPolicy::StatusItemExclusion> exclusion(const MenuBarItemSnapshot& item,
                                                                 const std::string& ownBundleIdentifier);
} // namespace PinRecordingTrayPolicy

// What a click listener reports to the recorder.
struct PinRecordingEvent {
    struct Refused {
        PinRecordingRefusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Captured {
        PinnedAction pin;
        friend bool operator==(const Captured&, const Captured&) = default;
    };
    struct Escape {
        friend bool operator==(const Escape&, const Escape&) = default;
    };
    struct Activity {
        friend bool operator==(const Activity&, const Activity&) = default;
    };
    std::variant<Refused, Captured, Escape, Activity> value;

    static PinRecordingEvent refused(PinRecordingRefusal r) { return {Refused{std::move(r)}}; }
    static PinRecordingEvent captured(PinnedAction pin) { return {Captured{std::move(pin)}}; }
    static PinRecordingEvent escape() { return {Escape{}}; }
    static PinRecordingEvent activity() { return {Activity{}}; }
    friend bool operator==(const PinRecordingEvent&, const PinRecordingEvent&) = default;
};
