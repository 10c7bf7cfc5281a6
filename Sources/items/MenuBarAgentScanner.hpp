#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Where one element of the system menu bar agent's windows stands, and whether it is a live status
// item (a button) or only a stand-in that the agent draws for it (a proxy).
struct MenuBarAgentSlot {
    enum class Kind { button, proxy };

    Kind kind = Kind::button;
    int windowIndex = 0; // 0-based among the agent's windows
    Rect frame;          // Accessibility coordinates
    friend bool operator==(const MenuBarAgentSlot&, const MenuBarAgentSlot&) = default;
};

// One child element of an agent window, as read for logs and diagnosis.
struct MenuBarAgentSlotRecord {
    int windowIndex = 0;
    std::optional<Rect> windowFrame;
    std::optional<Rect> frame;
    bool isLaidOut = false;                // the element's frame passed the frame test
    std::optional<std::string> role;       // of the element's content
    std::optional<std::string> subrole;    // of the element's content
    std::optional<std::string> identifier; // of the element's content
    std::int32_t contentProcessIdentifier = 0;
    std::int32_t slotProcessIdentifier = 0;
    std::optional<std::string> ownerBundleIdentifier;
    friend bool operator==(const MenuBarAgentSlotRecord&, const MenuBarAgentSlotRecord&) = default;
};

// The native-mode scan of the agent: one snapshot per hosting application and per system extra,
// the clock's frames, how many of Corvane's own items are laid out, and the raw slot records when
// they were asked for. `isWhole` tells whether every window was read to its last slot: an item or
// a clock a cut read did not report may still stand past the cut.
struct MenuBarAgentScanResult {
    std::vector<MenuBarItemSnapshot> items;
    std::vector<Rect> clockFrames;
    int ownItemCount = 0;
    std::vector<MenuBarAgentSlotRecord> slots;
    bool isWhole = true;
};

// Which of an application's hosted elements stand for it.
namespace MenuBarAgentSlotPolicy {

struct Representatives {
    std::vector<MenuBarAgentSlot> slots;
    std::optional<MenuBarAgentSlot> leading; // the leftmost one with a size
    int iconCount = 0;                       // the most representatives in one window

    // Nothing but stand-ins: the agent holds the application's items as proxies only.
    bool isProxyOnly() const {
        return !slots.empty() && std::all_of(slots.begin(), slots.end(), [](const MenuBarAgentSlot& s) {
            return s.kind == MenuBarAgentSlot::Kind::proxy;
        });
    }
    friend bool operator==(const Representatives&, const Representatives&) = default;
};

// The buttons, and the proxies that sit on the row of their window's leftmost button and end left
// of it; all slots when there is no button.
Representatives representativeSlots(const std::vector<MenuBarAgentSlot>& slots);

// Finite, 0 <= width < 1000 and 0 <= height < 100: a frame that exists although it may be empty.
bool isUsableRawFrame(Point origin, Size size);

} // namespace MenuBarAgentSlotPolicy

// Reading the status items that the system menu bar agent hosts (native-visibility mode). Static,
// blocking functions for detached work; nothing here moves or changes anything.
namespace MenuBarAgentScanner {

inline constexpr const char* agentBundleIdentifier = "com.apple.MenuBarAgent";
// The agent keeps one window per hosting application in bar order, so the window a reader needs
// (the clock's, Corvane's own, an application's) may stand anywhere in the list: every reader below
// reads on, window after window, through the same walk. These bounds only keep a runaway agent
// from holding a read forever; a read they end never says that what it did not reach is absent.
inline constexpr int maximumWindows = 4096;
inline constexpr int maximumChildrenPerWindow = 256;
inline constexpr float messagingTimeout = 0.5f;

// The running agent's process identifier; none when it is not running.
std::optional<std::int32_t> menuBarAgentProcessIdentifier();

// The agent's windows and their items. `applicationsByProcessIdentifier` are the running
// applications (Corvane's own process left out). Nothing when the agent shows no windows.
std::optional<MenuBarAgentScanResult>
scan(std::int32_t agentProcessIdentifier, std::int32_t ownProcessIdentifier,
     const std::map<std::int32_t, RunningApplicationSnapshot>& applicationsByProcessIdentifier,
     bool recordsSlots);

// Whether one of the given process's status items (Corvane's own, say) is laid out among the
// agent's items, read until one is found: true then, false only once every window was read to its
// end, and none when the agent cannot be read or the read was cut by the bounds above.
std::optional<bool> isProcessItemLaidOut(std::int32_t agentProcessIdentifier, std::int32_t processIdentifier);

// The live element of a snapshot of this scanner, with its frame; the leftmost candidate wins.
// Proxies are never candidates.
std::optional<std::pair<ax::Element, Rect>> resolveElement(const MenuBarItemSnapshot& item,
                                                           std::int32_t agentProcessIdentifier);
// The frames of every element that resolveElement weighs: all the buttons of an application's
// process, or a system item's own.
std::vector<Rect> candidateFrames(const MenuBarItemSnapshot& item, std::int32_t agentProcessIdentifier);

// Readers.
std::optional<std::vector<ax::Element>> elementArray(const std::string& attribute,
                                                     const ax::Element& element);
// "AXPosition" and "AXSize" when they pass the frame test.
std::optional<Rect> frame(const ax::Element& element);
// The same when they form a usable raw frame (possibly empty).
std::optional<Rect> rawFrame(const ax::Element& element);

} // namespace MenuBarAgentScanner
