#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Sources/items/ElementAttributes.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One application's status items as the extras query reports them.
struct ExtrasMenuBarPresence {
    std::string bundleIdentifier;
    std::int32_t processIdentifier = 0;
    std::string applicationName;
    std::int64_t itemCount = 0; // status item elements found, readable or not
    std::vector<Rect> frames;   // Accessibility frames of those that passed the frame test
    friend bool operator==(const ExtrasMenuBarPresence&, const ExtrasMenuBarPresence&) = default;
};

// What a scan read of one status item.
struct MenuBarItemScanMetadata {
    std::optional<std::string> role;
    std::optional<std::string> rawIdentifier; // "AXIdentifier" as read
    std::optional<std::string> label;         // first non-empty of title, description, help; trimmed
    Rect frame;                               // Accessibility coordinates
};

// Reading other applications' status items through Accessibility. Every function blocks on
// inter-process calls and runs only in detached work, never on the main actor. Nothing is kept
// between calls; the elements handed out belong to the caller.
namespace AccessibilityMenuBarScanner {

// The walk's bounds: however large, deep or looping an application's tree is, one walk visits at
// most `maximumVisitedElements` elements on `maximumDepth` + 1 levels and keeps `maximumItems`.
inline constexpr int maximumDepth = 12;
inline constexpr int maximumVisitedElements = 512;
inline constexpr int maximumItems = 128;
// Messaging time-out of the walks behind records and lookups: a hung application costs this much
// per message, not the system's default of several seconds.
inline constexpr float recordMessagingTimeout = 0.5f;

// An item the walk found whose frame can be trusted, with its canonical identifier: its own, or
// for the system UI server's unnamed items the one its stored position gives.
struct ItemRecord {
    ax::Element element;
    MenuBarItemScanMetadata metadata;
    std::optional<std::string> canonicalIdentifier;
};

// Attribute readers: nothing when the call fails, the value is missing or of another kind.
std::optional<ax::Element> elementAttribute(const std::string& attribute, const ax::Element& element);
// A string, or the plain text of an attributed string.
std::optional<std::string> stringAttribute(const std::string& attribute, const ax::Element& element);
// "AXChildren", cut to the first `maximumCount`; empty when `maximumCount` < 1 or on any failure.
std::vector<ax::Element> childElements(const ax::Element& element, int maximumCount);
std::optional<Point> pointAttribute(const std::string& attribute, const ax::Element& element);
std::optional<Size> sizeAttribute(const std::string& attribute, const ax::Element& element);
// "AXPosition" and "AXSize" as one rectangle, as read (perhaps empty or absurd).
std::optional<Rect> positionAndSize(const ax::Element& element);
// The same when it passes the frame test (MenuBarItemScanPolicy::isValidFrame): the one way every
// scanner, the mover, the activator and the apply's verification read where an item stands now.
std::optional<Rect> trustedFrame(const ax::Element& element);
// Blocking: the frame of the first status item on the bar's row at `y` whose left edge lies at or
// right of `fromX`, found by asking the system what stands at points of the row, item after item;
// none when nothing does before `toX`. Needs no scan, and so no control to tell the sides apart.
std::optional<Rect> firstItemFrom(double fromX, double toX, double y);

// A status item element the walk found, with what its one message answered.
struct WalkedItem {
    ax::Element element;
    ElementAttributes attributes;
};

// The walk itself: every element visited gets one message asking for `attributes`, which must
// include "AXRole" and "AXChildren"; the items come back with their answers, in walk order.
std::vector<WalkedItem> walkMenuBarItems(std::int32_t processIdentifier, const std::string& bundleIdentifier,
                                         float messagingTimeout,
                                         std::span<const std::string_view> attributes);

// The status item elements of one process's extras menu bar (its main menu bar for the system's
// own processes when they have no extras bar), in walk order.
std::vector<ax::Element> collectMenuBarItems(std::int32_t processIdentifier,
                                             const std::string& bundleIdentifier, float messagingTimeout);

// The application's item records, in walk order.
std::vector<ItemRecord> menuBarItemRecords(std::int32_t processIdentifier,
                                           const std::string& bundleIdentifier);

// The snapshots of one application; items whose middle is at or right of `boundaryX` are visible.
std::vector<MenuBarItemSnapshot> scan(const RunningApplicationSnapshot& application, double boundaryX);
// The snapshots of all given applications, sorted: visible first, then by application name, then
// by left edge. When several running processes share one bundle identifier, the later ones' items
// are numbered on from the earlier ones' ("<bundle>::status-item:<n>"), so that every identifier
// of the result stays unique.
std::vector<MenuBarItemSnapshot> scan(const std::vector<RunningApplicationSnapshot>& applications,
                                      double boundaryX);

// The live element of a scanned item, or nothing: by its record, else by a fresh walk.
std::optional<ax::Element> resolveElement(const MenuBarItemSnapshot& item);
// The record lookup alone.
std::optional<ax::Element> resolveRecord(const MenuBarItemSnapshot& item);

// Which applications (other than the system's own) have status items at all, one walk per
// application spread over a concurrent loop; in the input order, applications without items left out.
std::vector<ExtrasMenuBarPresence> extrasPresence(const std::vector<RunningApplicationSnapshot>& applications,
                                                  float messagingTimeout);

} // namespace AccessibilityMenuBarScanner
