#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Sources/items/MenuBarItem.hpp"
#include "Sources/items/MenuBarItemMover.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What an item shows at one moment: its open menu, its expanded flag, and the on-screen windows of
// the process (or processes) watched for it.
struct MenuBarItemReactionState {
    std::optional<std::uint64_t> shownMenuIdentifier; // hash of "AXShownMenuUIElement"; none when no menu
    bool isExpanded = false;
    std::set<std::uint32_t> windowIdentifiers;

    // A menu appeared (or another one), a window appeared, or the item turned expanded.
    bool hasVisibleTransition(const MenuBarItemReactionState& baseline) const;

    friend bool operator==(const MenuBarItemReactionState&, const MenuBarItemReactionState&) = default;
};

// Proof that an activation showed something: the state before, and the first state that differed
// visibly. The tray keeps it to wait until what opened has closed again.
struct MenuBarItemActivationReceipt {
    MenuBarItemReactionState baselineState;
    MenuBarItemReactionState visibleState;

    // Whether what the activation opened is still showing in `current`.
    bool isInteractionVisible(const MenuBarItemReactionState& current) const;
    // The same for an item drawn by the menu bar agent: by the watched processes' windows, else by
    // the item's own state (true when it cannot be read).
    bool isHostedInteractionVisible(const std::set<std::uint32_t>& windowIdentifiers,
                                    const std::optional<MenuBarItemReactionState>& elementState) const;

    friend bool operator==(const MenuBarItemActivationReceipt&,
                           const MenuBarItemActivationReceipt&) = default;
};

// How opening an item ended.
struct MenuBarItemActivationResult {
    enum class Kind {
        activated,
        cancelled,
        accessibilityDenied,
        itemUnavailable,
        obscured, // the item cannot be clicked where it is (not in a status lane, or still covered)
        eventCreationFailed,
        noVisibleReaction, // events went out but nothing showed, or a menu was already open
        // A click or a move was due while the user held a mouse button: it was not posted, so the
        // user's press stays theirs. Or the user's hand came down while it went out: the rest of it
        // was not posted and the pointer stayed under their hand. Nothing failed; the caller may
        // try again, on the bar as it stands then, once the button is released.
        buttonHeld,
    };

    Kind kind = Kind::itemUnavailable;
    std::optional<MenuBarItemActivationReceipt> receipt; // set exactly for `activated`

    static MenuBarItemActivationResult activated(MenuBarItemReactionState baseline,
                                                 MenuBarItemReactionState visible) {
        return {Kind::activated, MenuBarItemActivationReceipt{std::move(baseline), std::move(visible)}};
    }
    static MenuBarItemActivationResult of(Kind kind) { return {kind, std::nullopt}; }

    bool isActivated() const { return kind == Kind::activated; }
    friend bool operator==(const MenuBarItemActivationResult&, const MenuBarItemActivationResult&) = default;
};

namespace MenuBarItemActivationPolicy {

// Lower case; both name one application.
inline const std::set<std::string, std::less<>> spotlightBundleIdentifiers{"com.apple.spotlight",
                                                                           "com.apple.campo"};
// Items that take a window-addressed click before a plain one.
inline const std::set<std::string, std::less<>> windowAddressedClickFirstBundleIdentifiers{
    "com.apple.weather.menu"};
inline constexpr const char* spotlightToggleNotification = "com.apple.spotlight.toggle";

bool isSpotlight(const MenuBarItemSnapshot& item);

// The ways to open an item hosted by the menu bar agent, in the order they are tried.
enum class HostedActivationStep { toggleSpotlight, pressExtrasMenuBarItem, pressAgentButton };
std::vector<HostedActivationStep> hostedSteps(const MenuBarItemSnapshot& item);

} // namespace MenuBarItemActivationPolicy

// Opening another application's status item as a click in the menu bar would, and proving that
// something visibly happened. The activations block (up to the visibility time-out plus a few
// seconds) and run only in detached work; every wait sees a cancellation within 10 ms, every
// synthetic press is released and the pointer is put back after every click. No click or move is
// posted while the user holds a mouse button (`buttonHeld`); the waiting is the caller's.
namespace MenuBarItemActivator {

// Opens an item that may first have to be brought into view (one move at most).
MenuBarItemActivationResult activate(const MenuBarItemSnapshot& item,
                                     const std::vector<MenuBarScreenGeometry>& screens,
                                     double visibilityTimeout, bool allowsRepositioning,
                                     const std::optional<MenuBarMoveGeometry>& repositioningGeometry);
// Presses a resolved element that stands fully in view (no repositioning).
MenuBarItemActivationResult activate(const MenuBarItemSnapshot& item, const ax::Element& element,
                                     const std::vector<MenuBarScreenGeometry>& screens);
// Opens an item where it is.
MenuBarItemActivationResult activateInPlace(const MenuBarItemSnapshot& item,
                                            const std::vector<MenuBarScreenGeometry>& screens);
// Opens an item drawn by the system menu bar agent (native-visibility mode).
MenuBarItemActivationResult activateHostedItem(const MenuBarItemSnapshot& item,
                                               std::int32_t agentProcessIdentifier,
                                               const std::set<std::int32_t>& watchedProcessIdentifiers,
                                               double appearanceTimeout);
// Opens Spotlight through its own notification.
MenuBarItemActivationResult toggleSpotlight(const MenuBarItemSnapshot& item);

// Whether what an agent-hosted activation opened is still on screen.
bool isHostedInteractionVisible(const MenuBarItemActivationReceipt& receipt, const MenuBarItemSnapshot& item,
                                const std::set<std::int32_t>& watchedProcessIdentifiers);

// Whether two frames read alike: within 0.5 pt in x, y, width and height.
bool framesAreStable(const Rect& a, const Rect& b);

// Where an item can be clicked: the middle of its overlap with the first status lane it overlaps
// by at least `minimumWidth`.
std::optional<Point> safeActivationPoint(const Rect& itemFrame,
                                         const std::vector<MenuBarScreenGeometry>& screens,
                                         double minimumWidth);
// Where to drop a partly covered item so that it can be clicked.
std::optional<Point> safeRepositioningDestination(const Rect& itemFrame,
                                                  const std::vector<MenuBarScreenGeometry>& screens);

// State readings, also used by the tray while it waits for an opened menu to close.
std::optional<std::uint64_t> shownMenuIdentifier(const ax::Element& element);
bool isExpanded(const ax::Element& element);
std::set<std::uint32_t> onScreenWindowIdentifiers(std::int32_t processIdentifier);
MenuBarItemReactionState hostedReactionState(const std::optional<ax::Element>& element,
                                             const std::set<std::int32_t>& processIdentifiers);

} // namespace MenuBarItemActivator
