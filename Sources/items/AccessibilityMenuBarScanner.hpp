#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <cstdint>
#include <optional>
#include <string>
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

// Reading other applications' status items through Accessibility. Every function blocks on
// inter-process calls and runs only in detached work, never on the main actor.
namespace AccessibilityMenuBarScanner {

std::optional<ax::Element> elementAttribute(const std::string& attribute, const ax::Element& element);
std::optional<std::string> stringAttribute(const std::string& attribute, const ax::Element& element);
std::vector<ax::Element> childElements(const ax::Element& element, int maximumCount);
std::optional<Point> pointAttribute(const std::string& attribute, const ax::Element& element);
std::optional<Size> sizeAttribute(const std::string& attribute, const ax::Element& element);

// The snapshots of one application, and of all given applications sorted (visible zone first).
std::vector<MenuBarItemSnapshot> scan(const RunningApplicationSnapshot& application, double boundaryX);
std::vector<MenuBarItemSnapshot> scan(const std::vector<RunningApplicationSnapshot>& applications,
                                      double boundaryX);

// The live element of a scanned item, or nothing.
std::optional<ax::Element> resolveElement(const MenuBarItemSnapshot& item);

// Which applications have status items at all, one walk per application.
std::vector<ExtrasMenuBarPresence> extrasPresence(const std::vector<RunningApplicationSnapshot>& applications,
                                                  float messagingTimeout);

} // namespace AccessibilityMenuBarScanner
