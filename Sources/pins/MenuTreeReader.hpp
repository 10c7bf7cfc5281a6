#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Sources/pins/PinnedMenuNode.hpp"
#include "Sources/pins/PinnedRunFailure.hpp"

#include <functional>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Attribute readers for other applications' elements; any Accessibility error reads as empty.
namespace MenuAX {
std::optional<std::string> string(const std::string& attribute, const ax::Element& element);
std::vector<ax::Element> children(const ax::Element& element);
std::optional<Rect> frame(const ax::Element& element);
// The first of title, description, value and help that is not blank, trimmed.
std::optional<std::string> label(const ax::Element& element);
std::optional<ax::Element> element(const std::string& attribute, const ax::Element& element);
std::optional<bool> boolean(const std::string& attribute, const ax::Element& element);
std::vector<std::string> actions(const ax::Element& element);
} // namespace MenuAX

// Reads a menu into the tree model, remembering every element so that a node can be pressed
// later by its index. One reader serves one read.
class MenuTreeReader {
  public:
    static constexpr int statusMenuDepth = 6, statusMenuNodes = 600;
    static constexpr int menuBarDepth = 8, menuBarNodes = 1500;

    MenuTreeReader(int maximumDepth, int maximumNodes)
        : maximumDepth(maximumDepth), maximumNodes(maximumNodes) {}

    std::vector<ax::Element> elements;
    int maximumDepth;
    int maximumNodes;
    // Whether the last read left children unread because the node budget ran out.
    bool ranOutOfNodes = false;

    PinnedMenuNode read(const ax::Element& element);
    // In a tree `read` gave, the levels along `path` that were read empty (submenus that fill when
    // their parent is pressed) are read again, each as a read of the whole menu reaches it now: at
    // its own depth, with what the nodes before it left of the budget. A run presses such a parent
    // and reads the menu again; this tells what that read holds without pressing anything.
    void fillEmptyLevels(PinnedMenuNode& root, const std::vector<PinnedMenuStep>& path);
    // The menu bar with its top-level titles only, and in full the one menu the step leads into.
    PinnedMenuNode snapshotMenuBar(const ax::Element& menuBar, const std::optional<PinnedMenuStep>& toward);

    // Presses the item the path leads to in a tree the snapshot reads with this reader. A submenu
    // that is still empty (one that fills when its parent is pressed) gets its parent pressed and
    // `pause` of 0.3 s, at most once per step; an entry with no submenu is never pressed to fill. The
    // cannot-complete answer counts as pressed: an application busy running the item answers it, and so,
    // alas, does a hung one.
    PinnedPressResult press(const std::vector<PinnedMenuStep>& path, const std::string& applicationName,
                            const std::function<std::optional<PinnedMenuNode>()>& snapshot,
                            const std::function<void(double seconds)>& pause);

    // The key equivalent as the menu shows it: modifier glyphs, then the character.
    static std::optional<std::string> shortcut(const ax::Element& element);
    static bool isChecked(const ax::Element& element, const std::string& role);

  private:
    PinnedMenuNode node(const ax::Element& element, int depth, int& budget);
};

// One status item found live.
struct LiveStatusItem {
    std::int32_t processIdentifier = 0;
    std::string bundleIdentifier;
    std::string applicationName;
    ax::Element element;
    std::int64_t index = 0;
    std::optional<std::string> identifier;
    std::optional<std::string> label;
    std::optional<Rect> frame;
    bool isEnabled = true;
    std::vector<std::string> actions;

    // "App: Label", or just the application's name when the label says nothing more.
    std::string displayName() const;
};

namespace LiveStatusItems {
// Every other application's items, left to right; items without a frame last.
std::vector<LiveStatusItem> all();
// Numbered across every running instance of the application.
std::vector<LiveStatusItem> items(const std::string& bundleIdentifier);
std::vector<LiveStatusItem> items(std::int32_t processIdentifier);
// What a pin's status-item reference selects from: each item's identifier and label, in order.
std::vector<PinnedStatusItemReference::Candidate> candidates(const std::vector<LiveStatusItem>& items);
} // namespace LiveStatusItems
