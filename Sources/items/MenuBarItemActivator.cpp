// Opening another application's status item on the user's behalf: press it, click it, click its
// window through the window server, or (Spotlight) toggle it by notification, and wait for proof
// that something showed.
#include "Sources/items/MenuBarItemActivator.hpp"

#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/api/Events.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/api/Workspace.hpp"
#include "Sources/items/AccessibilityMenuBarScanner.hpp"
#include "Sources/items/ActuationWaits.hpp"
#include "Sources/items/EventGate.hpp"
#include "Sources/items/LocalizedText.hpp"
#include "Sources/items/MenuBarAgentScanner.hpp"
#include "Sources/items/MenuBarItemScanPolicy.hpp"
#include "Sources/items/MenuBarScreenGeometry.hpp"
#include "Sources/items/WindowServerStatusItemBridge.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

// ---- Reaction state and receipts ---------------------------------------------------------------------

namespace {

// A menu that replaces another counts as new, a menu that closed does not: baseline 7 and state 9
// give true, baseline 7 and no menu now gives false.
bool showsNewMenu(const MenuBarItemReactionState& state, const MenuBarItemReactionState& baseline) {
    return state.shownMenuIdentifier &&
           (!baseline.shownMenuIdentifier || *baseline.shownMenuIdentifier != *state.shownMenuIdentifier);
}

// Windows on screen now that the baseline lacked. std::set_difference needs sorted ranges, which
// std::set provides: {3, 5, 8} against {3, 8} gives {5}. A window that went away leaves no trace
// in the result.
std::set<std::uint32_t> newWindows(const MenuBarItemReactionState& state,
                                   const MenuBarItemReactionState& baseline) {
    std::set<std::uint32_t> added;
    std::set_difference(state.windowIdentifiers.begin(), state.windowIdentifiers.end(),
                        baseline.windowIdentifiers.begin(), baseline.windowIdentifiers.end(),
                        std::inserter(added, added.end()));
    return added;
}

bool anyIn(const std::set<std::uint32_t>& wanted, const std::set<std::uint32_t>& present) {
    return std::any_of(wanted.begin(), wanted.end(), [&](std::uint32_t w) { return present.contains(w); });
}

} // namespace

// One sign is enough: a new menu, a new window, or an element that went from collapsed to
// expanded. Closing a menu, losing a window or collapsing is no transition, so a press that shuts
// something is not taken for an activation.
bool MenuBarItemReactionState::hasVisibleTransition(const MenuBarItemReactionState& baseline) const {
    if (showsNewMenu(*this, baseline)) return true;
    if (!newWindows(*this, baseline).empty()) return true;
    return isExpanded && !baseline.isExpanded;
}

// Looks again for the sign that proved the activation, tested in the same order as
// `hasVisibleTransition`: menu, then windows, then expansion. For a menu, whichever menu the
// element shows now counts, not just the one first seen. For windows, one survivor of those that
// were added is enough.
bool MenuBarItemActivationReceipt::isInteractionVisible(const MenuBarItemReactionState& current) const {
    if (showsNewMenu(visibleState, baselineState)) return current.shownMenuIdentifier.has_value();
    const auto added = newWindows(visibleState, baselineState);
    if (!added.empty()) return anyIn(added, current.windowIdentifiers);
    return visibleState.isExpanded && !baselineState.isExpanded && current.isExpanded;
}

// Windows are weighed before the menu here, the reverse of `isInteractionVisible`, because the
// watched processes' windows can be read even when the item's element cannot.
bool MenuBarItemActivationReceipt::isHostedInteractionVisible(
    const std::set<std::uint32_t>& windowIdentifiers,
    const std::optional<MenuBarItemReactionState>& elementState) const {
    const auto added = newWindows(visibleState, baselineState);
    if (!added.empty()) return anyIn(added, windowIdentifiers);
    // With no added window and no element to read, nothing shows that the interaction ended, so it
    // is reported as still visible.
    if (!elementState) return true;
    return isInteractionVisible(*elementState);
}

// ---- Policy -------------------------------------------------------------------------------------------

namespace MenuBarItemActivationPolicy {

// Either the owner or the item's own identifier settles it, so a Spotlight item that another
// process owns is recognised too. The bundle identifier is lower-cased before the lookup, so an
// entry of the set can match only when it is written in lower case.
bool isSpotlight(const MenuBarItemSnapshot& item) {
    if (spotlightBundleIdentifiers.contains(LocalizedText::lowercased(item.bundleIdentifier))) return true;
    return item.accessibilityIdentifier &&
           LocalizedText::lowercased(*item.accessibilityIdentifier) == "com.apple.menuextra.spotlight";
}

// The steps come in the order `activateHostedItem` tries them. Spotlight is toggled by
// notification and has no press to fall back on. Control Center's items are pressed through the
// agent alone, and other applications' items are tried in their own extras menu bar first.
std::vector<HostedActivationStep> hostedSteps(const MenuBarItemSnapshot& item) {
    if (isSpotlight(item)) return {HostedActivationStep::toggleSpotlight};
    if (item.bundleIdentifier == "com.apple.controlcenter") return {HostedActivationStep::pressAgentButton};
    return {HostedActivationStep::pressExtrasMenuBarItem, HostedActivationStep::pressAgentButton};
}

} // namespace MenuBarItemActivationPolicy

// ---- The activator ------------------------------------------------------------------------------------

namespace MenuBarItemActivator {

namespace {

using ActuationWaits::isCancelled;
using ActuationWaits::sleepUnlessCancelled;
using ActuationWaits::uptime;
using Kind = MenuBarItemActivationResult::Kind;
using Result = MenuBarItemActivationResult;

struct Reacted {
    MenuBarItemReactionState state;
};
struct TimedOut {};
struct Cancelled {};
using ReactionWaitOutcome = std::variant<Reacted, TimedOut, Cancelled>;

// `posted` means that both press and release went out and that the wait for a reaction can begin.
// The other values end the activation without such a wait.
enum class PostingOutcome { posted, eventCreationFailed, cancelled, buttonHeld };

Result cancelledResult() {
    return Result::of(Kind::cancelled);
}

// The state of an item's element (or of its absence) with its process's windows.
MenuBarItemReactionState stateOf(const std::optional<ax::Element>& element, std::int32_t processIdentifier) {
    MenuBarItemReactionState state;
    // Without an element the menu identifier stays empty, and the process's windows are still
    // read.
    if (element) {
        state.shownMenuIdentifier = shownMenuIdentifier(*element);
        state.isExpanded = isExpanded(*element);
    }
    state.windowIdentifiers = onScreenWindowIdentifiers(processIdentifier);
    return state;
}

} // namespace

// Origin and size may each differ by up to 0.5: a left edge at 100.0 and then 100.4 is stable, at
// 100.6 it is not. The callers compare neighbouring readings, so this measures movement between
// two polls and not the drift since the first.
bool framesAreStable(const Rect& a, const Rect& b) {
    return std::fabs(a.minX() - b.minX()) <= 0.5 && std::fabs(a.minY() - b.minY()) <= 0.5 &&
           std::fabs(a.width() - b.width()) <= 0.5 && std::fabs(a.height() - b.height()) <= 0.5;
}

namespace {

// AXPress is preferred whatever order the element lists its actions in, and AXShowMenu is the
// substitute. Nothing is returned when the names cannot be read or neither action is offered, and
// the callers then go on without a press.
std::optional<std::string> pressAction(const ax::Element& element) {
    std::vector<std::string> names;
    if (ax::copyActionNames(element, names) != ax::Error::success) return std::nullopt;
    for (const char* action : {"AXPress", "AXShowMenu"})
        if (std::find(names.begin(), names.end(), action) != names.end()) return std::string(action);
    return std::nullopt;
}

// Presses count as done when they succeed or when the application was too slow to confirm.
bool pressWentThrough(ax::Error error) {
    // An application that is busy showing its menu may not answer within the messaging timeout,
    // which is reported as `cannotComplete`. Were that a failure, the caller would go straight on
    // to its next attempt and could close the menu that the press had just opened.
    return error == ax::Error::success || error == ax::Error::cannotComplete;
}

// Polls about every 0.05 seconds and resolves the item anew in each round, so an element that the
// application replaced meanwhile is still followed. `baseline` must have been read before the
// press or click, or its effect would already be part of it.
ReactionWaitOutcome waitForVisibleReaction(const MenuBarItemSnapshot& item,
                                           const MenuBarItemReactionState& baseline, double timeout) {
    const double deadline = uptime() + timeout;
    for (;;) {
        // A cancellation wins over the timeout, so that the caller does not take the end of the
        // wait as leave to try the next kind of click.
        if (uptime() >= deadline) return isCancelled() ? ReactionWaitOutcome{Cancelled{}} : TimedOut{};
        if (isCancelled()) return Cancelled{};
        auto state = stateOf(AccessibilityMenuBarScanner::resolveElement(item), item.processIdentifier);
        // The readings above can block on the other application, so a cancellation may have come
        // in since the last check.
        if (isCancelled()) return Cancelled{};
        if (state.hasVisibleTransition(baseline)) return Reacted{std::move(state)};
        if (!sleepUnlessCancelled(0.05)) return Cancelled{};
    }
}

// A plain click at a point: the press is followed by its release, and the pointer is put back where
// it was. Nothing is posted while a button is down, and nothing more once the user's hand came down
// (`buttonHeld` both: the caller waits for the release and plans again).
PostingOutcome postSessionClick(Point point) {
    if (isCancelled()) return PostingOutcome::cancelled;
    auto source = cg::createEventSource(cg::EventSourceStateID::combinedSessionState);
    if (!source) return PostingOutcome::eventCreationFailed;
    EventGate::Gesture click(source.get(), cg::EventTapLocation::session);
    auto down =
        cg::createMouseEvent(source.get(), cg::EventType::leftMouseDown, point, cg::MouseButton::left);
    auto up = cg::createMouseEvent(source.get(), cg::EventType::leftMouseUp, point, cg::MouseButton::left);
    // Both events exist before either is posted. Finding out after the press that the release
    // cannot be made would leave the button down.
    if (!down || !up) return PostingOutcome::eventCreationFailed;
    if (isCancelled()) {
        click.restorePointer();
        return PostingOutcome::cancelled;
    }
    if (!click.begin()) return PostingOutcome::buttonHeld;
    // Press and release go out back to back and the pointer goes back at once: while Corvane's
    // press is out the pointer stands on the item, where a press of the user's would land.
    click.post(*down);
    const bool cut = !click.post(*up);
    click.restorePointer();
    if (cut) return PostingOutcome::buttonHeld;
    // A cancellation that arrives after the click is still reported as one, although press and
    // release have both gone out.
    return isCancelled() ? PostingOutcome::cancelled : PostingOutcome::posted;
}

// Maps the end of a reaction wait that followed events: a reaction is an activation. With none, a
// hand that came down since the click (`hand`, read before it) may have closed what the click
// opened before it was seen: that is the user's press, to be waited out and planned again after.
Result afterWait(const ReactionWaitOutcome& outcome, const MenuBarItemReactionState& baseline,
                 const EventGate::HandMark& hand, Kind onTimeout = Kind::noVisibleReaction) {
    if (auto reacted = std::get_if<Reacted>(&outcome)) return Result::activated(baseline, reacted->state);
    if (std::holds_alternative<Cancelled>(outcome)) return cancelledResult();
    // Looked at only after a timeout: a reaction that was seen counts as an activation even when
    // the user's hand came down during the wait.
    if (EventGate::handCameSince(hand)) return Result::of(Kind::buttonHeld);
    return Result::of(onTimeout);
}

// The window-addressed click that the in-place paths fall back on, waiting for the reaction once
// posted; `whenUnavailable` is the answer when the item's window cannot be addressed.
Result windowAddressedFallback(const MenuBarItemSnapshot& item, const Rect& frame,
                               const MenuBarItemReactionState& baseline, Kind whenUnavailable) {
    // Marked before the click goes out, so that a hand coming down while it is posted, or during
    // the wait after it, is noticed by `afterWait`.
    const auto hand = EventGate::markHand();
    switch (WindowServerStatusItemBridge::postClick(item.processIdentifier, frame)) {
    case WindowServerStatusItemEventResult::posted:
        // This wait is 1.25 seconds against the 0.65 that follows a press in `activateElement`.
        return afterWait(waitForVisibleReaction(item, baseline, 1.25), baseline, hand);
    case WindowServerStatusItemEventResult::unavailable:
        return Result::of(whenUnavailable);
    case WindowServerStatusItemEventResult::eventCreationFailed:
        return Result::of(Kind::eventCreationFailed);
    case WindowServerStatusItemEventResult::cancelled:
        return cancelledResult();
    case WindowServerStatusItemEventResult::buttonHeld:
    case WindowServerStatusItemEventResult::cutByUser:
        return Result::of(Kind::buttonHeld);
    }
    return Result::of(whenUnavailable);
}

// The status lanes in Accessibility coordinates, in the order of the screens. The first screen's
// frame is the reference for converting the lanes of all screens, so the order of `screens`
// matters. The empty case must return early because `front()` needs an element.
std::vector<Rect> statusLanes(const std::vector<MenuBarScreenGeometry>& screens) {
    std::vector<Rect> lanes;
    if (screens.empty()) return lanes;
    for (const auto& screen : screens)
        lanes.push_back(
            ScreenCoordinates::accessibilityRect(MenuBarBands::statusLane(screen), screens.front().frame));
    return lanes;
}

// Edges that merely touch do not overlap: 0 to 24 against 24 to 48 compares 24 > 24 and gives
// false.
bool overlapsVertically(const Rect& a, const Rect& b) {
    return std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

// The shared width, or 0 when there is a gap: 100 to 130 against 120 to 200 gives 130 - 120 = 10.
double horizontalOverlap(const Rect& a, const Rect& b) {
    return std::max(0.0, std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX()));
}

// The in-place activation of a resolved element: press, then a plain click, then (for items that
// want it first, or as a last resort) a window-addressed click.
Result activateElement(const MenuBarItemSnapshot& item, const ax::Element& element,
                       const std::vector<MenuBarScreenGeometry>& screens) {
    if (isCancelled()) return cancelledResult();
    // Read before the press, because each later check in this function, including those after the
    // clicks, asks what changed since this moment.
    const MenuBarItemReactionState baseline = stateOf(element, item.processIdentifier);
    if (isCancelled()) return cancelledResult();

    if (auto action = pressAction(element)) {
        // Must follow the state reading, which leaves a 0.1 second timeout on the element. The cap
        // keeps an application that blocks while its menu is open from holding this call, and the
        // wait below finds out what the press did.
        ax::setMessagingTimeout(element, 0.25f);
        if (pressWentThrough(ax::performAction(element, *action))) {
            auto outcome = waitForVisibleReaction(item, baseline, 0.65);
            if (auto reacted = std::get_if<Reacted>(&outcome))
                return Result::activated(baseline, reacted->state);
            if (std::holds_alternative<Cancelled>(outcome)) return cancelledResult();
        }
    }

    // Resolved again because the item may have moved or been replaced during the press and the
    // wait, and the click goes to a screen position rather than to an element.
    auto again = AccessibilityMenuBarScanner::resolveElement(item);
    const auto frame = again ? AccessibilityMenuBarScanner::trustedFrame(*again) : std::nullopt;
    if (!frame) return Result::of(Kind::obscured);
    const auto point = safeActivationPoint(*frame, screens, 2);
    if (!point) return Result::of(Kind::obscured);
    const auto current = stateOf(again, item.processIdentifier);
    if (isCancelled()) return cancelledResult();
    // The press may have taken effect after its wait ended. A click on top of it could close what
    // has just opened.
    if (current.hasVisibleTransition(baseline)) return Result::activated(baseline, current);
    // A menu that was already open: a click now would close it.
    if (current.shownMenuIdentifier || current.isExpanded) return Result::of(Kind::noVisibleReaction);

    const bool listed = MenuBarItemActivationPolicy::windowAddressedClickFirstBundleIdentifiers.contains(
        item.bundleIdentifier);
    // One mark serves both the window-addressed click and the plain click below, so a hand that
    // came down at any time since counts for either.
    const auto hand = EventGate::markHand();
    // Listed applications get the window-addressed click before the plain one, provided the item
    // lies fully in a status lane. If the window cannot be addressed or the event cannot be made,
    // the switch breaks and the plain click follows.
    if (listed && MenuBarItemMover::isFullyVisibleInStatusLane(*frame, screens, 1)) {
        switch (WindowServerStatusItemBridge::postClick(item.processIdentifier, *frame)) {
        case WindowServerStatusItemEventResult::posted:
            return afterWait(waitForVisibleReaction(item, baseline, 1.25), baseline, hand);
        case WindowServerStatusItemEventResult::cancelled:
            return cancelledResult();
        case WindowServerStatusItemEventResult::buttonHeld:
        case WindowServerStatusItemEventResult::cutByUser:
            return Result::of(Kind::buttonHeld);
        case WindowServerStatusItemEventResult::unavailable:
        case WindowServerStatusItemEventResult::eventCreationFailed:
            break;
        }
    }

    switch (postSessionClick(*point)) {
    case PostingOutcome::eventCreationFailed:
        return Result::of(Kind::eventCreationFailed);
    case PostingOutcome::cancelled:
        return cancelledResult();
    case PostingOutcome::buttonHeld:
        return Result::of(Kind::buttonHeld);
    case PostingOutcome::posted: {
        auto outcome = waitForVisibleReaction(item, baseline, 1.25);
        // Only a timeout without the user's hand goes on to further attempts. A reaction, a
        // cancellation or a hand is final, and `afterWait` turns it into the result.
        if (!std::holds_alternative<TimedOut>(outcome) || EventGate::handCameSince(hand))
            return afterWait(outcome, baseline, hand);
        // A listed item stops here and is not given the last resort below.
        if (listed) return Result::of(Kind::noVisibleReaction);
        break;
    }
    }

    // Last resort: the click may not have reached the item where it stands; address its window.
    auto last = AccessibilityMenuBarScanner::resolveElement(item);
    // The plain click may have shifted the bar, so the window is addressed by a fresh frame and
    // not by the one used above.
    const auto lastFrame = last ? AccessibilityMenuBarScanner::trustedFrame(*last) : std::nullopt;
    if (!lastFrame) return Result::of(Kind::noVisibleReaction);
    const auto lastState = stateOf(last, item.processIdentifier);
    if (isCancelled()) return cancelledResult();
    // The same two checks as before the plain click, now for a reaction to that click which came
    // after its wait.
    if (lastState.hasVisibleTransition(baseline)) return Result::activated(baseline, lastState);
    if (lastState.shownMenuIdentifier || lastState.isExpanded) return Result::of(Kind::noVisibleReaction);
    if (!MenuBarItemMover::isFullyVisibleInStatusLane(*lastFrame, screens, 1))
        return Result::of(Kind::obscured);
    if (isCancelled()) return cancelledResult();
    // An unaddressable window is reported as `noVisibleReaction`, since by now a plain click has
    // been posted and showed nothing.
    return windowAddressedFallback(item, *lastFrame, baseline, Kind::noVisibleReaction);
}

// Spotlight's panel: polls the watched processes' windows until something new shows or the time
// is up (nothing then).
std::optional<Result> waitForSpotlightPanel(const MenuBarItemReactionState& baseline,
                                            const std::set<std::int32_t>& watched, double seconds) {
    // The time is checked after the reading, so the windows are read at least once however short
    // `seconds` is. An empty result means that the time ran out, while a cancellation comes back
    // as a result of its own.
    const double start = uptime();
    for (;;) {
        if (isCancelled()) return cancelledResult();
        auto state = hostedReactionState(std::nullopt, watched);
        if (state.hasVisibleTransition(baseline)) return Result::activated(baseline, std::move(state));
        if (uptime() - start >= seconds) return std::nullopt;
        if (!sleepUnlessCancelled(0.05)) return cancelledResult();
    }
}

std::optional<ns::RunningApplication> runningSpotlight() {
    for (auto& app : ns::runningApplications())
        if (app.bundleIdentifier && MenuBarItemActivationPolicy::spotlightBundleIdentifiers.contains(
                                        LocalizedText::lowercased(*app.bundleIdentifier)))
            return app;
    return std::nullopt;
}

// The item's element in its application's extras menu bar, by record or by identifier alone.
std::optional<ax::Element> extrasMenuBarElement(const MenuBarItemSnapshot& item) {
    // The item's own record is the direct way. When it cannot be resolved, the process's items are
    // collected afresh and matched by canonical identifier, with the stored index as further input
    // to the choice.
    if (auto element = AccessibilityMenuBarScanner::resolveRecord(item)) return element;
    auto elements = AccessibilityMenuBarScanner::collectMenuBarItems(
        item.processIdentifier, item.bundleIdentifier, AccessibilityMenuBarScanner::recordMessagingTimeout);
    // Holds one entry per element in the same order, empty ones included, so that an index into
    // this list is also an index into `elements`.
    std::vector<std::optional<std::string>> identifiers;
    for (const auto& element : elements)
        identifiers.push_back(MenuBarItemScanPolicy::canonicalIdentifier(
            item.bundleIdentifier, AccessibilityMenuBarScanner::stringAttribute("AXIdentifier", element),
            std::nullopt, 0));
    auto index = MenuBarItemScanPolicy::fallbackItemIndex(item.bundleIdentifier, identifiers,
                                                          item.accessibilityIdentifier, item.statusItemIndex);
    // The range is checked before the conversion to an unsigned index, where a negative value
    // would turn into a huge one.
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(elements.size())) return std::nullopt;
    return elements[static_cast<std::size_t>(*index)];
}

struct AgentButtonFound {
    ax::Element element;
};
struct AgentButtonNotFound {};
using AgentButtonLookup = std::variant<AgentButtonFound, AgentButtonNotFound, Cancelled>;

// The agent's button for the item once its frame has held still for two readings in a row.
AgentButtonLookup settledAgentButton(const MenuBarItemSnapshot& item, std::int32_t agentProcessIdentifier,
                                     double timeout) {
    // A button needs two matching readings about 0.05 seconds apart, so a timeout shorter than
    // that normally ends in `AgentButtonNotFound`. With a timeout of zero or less the element is
    // not looked up at all.
    const double deadline = uptime() + timeout;
    std::optional<Rect> previous;
    while (uptime() < deadline) {
        if (isCancelled()) return Cancelled{};
        auto found = MenuBarAgentScanner::resolveElement(item, agentProcessIdentifier);
        if (!found) {
            // Forgets the last frame when the button disappears, so that a reading from before the
            // gap cannot be paired with one from after it.
            previous.reset();
        } else {
            if (previous && framesAreStable(*previous, found->second)) return AgentButtonFound{found->first};
            previous = found->second;
        }
        if (!sleepUnlessCancelled(0.05)) return Cancelled{};
    }
    return AgentButtonNotFound{};
}

// The on-screen windows, desktop elements left out, that belong to one of the given processes. An
// empty set returns before the system's window list is copied, which lets a caller ask for an
// element's state alone at no such cost.
std::set<std::uint32_t> windowsOf(const std::set<std::int32_t>& processIdentifiers) {
    std::set<std::uint32_t> windows;
    if (processIdentifiers.empty()) return windows;
    for (const auto& info : cg::copyWindowInfo(cg::WindowListOptions::onScreenOnly |
                                                   cg::WindowListOptions::excludeDesktopElements,
                                               cg::nullWindowID))
        if (processIdentifiers.contains(info.ownerPID)) windows.insert(info.number);
    return windows;
}

} // namespace

// ---- State readings --------------------------------------------------------------------------------

std::optional<std::uint64_t> shownMenuIdentifier(const ax::Element& element) {
    if (!element) return std::nullopt;
    // Kept short because this runs in polling loops, where a slow application would otherwise use
    // up the whole wait. The timeout stays on the element afterwards, so code that presses it sets
    // its own value first.
    ax::setMessagingTimeout(element, 0.1f);
    auto menu = AccessibilityMenuBarScanner::elementAttribute("AXShownMenuUIElement", element);
    if (!menu) return std::nullopt;
    // The hash stands in for the menu element, so that readings taken at different times can be
    // compared without keeping the element itself.
    return static_cast<std::uint64_t>(ax::hash(*menu));
}

bool isExpanded(const ax::Element& element) {
    if (!element) return false;
    ax::setMessagingTimeout(element, 0.1f);
    ax::Value value;
    // An element without this attribute, one that does not answer in time and a value that is not
    // a boolean are all read as not expanded.
    if (ax::copyAttributeValue(element, "AXExpanded", value) != ax::Error::success) return false;
    return value.boolean().value_or(false);
}

std::set<std::uint32_t> onScreenWindowIdentifiers(std::int32_t processIdentifier) {
    return windowsOf({processIdentifier});
}

// Unlike `stateOf`, this takes the windows of several processes, since what a hosted item opens
// may belong to a process other than its owner. With an empty set the window identifiers stay
// empty and only the element is read.
MenuBarItemReactionState hostedReactionState(const std::optional<ax::Element>& element,
                                             const std::set<std::int32_t>& processIdentifiers) {
    MenuBarItemReactionState state;
    if (element) {
        state.shownMenuIdentifier = shownMenuIdentifier(*element);
        state.isExpanded = isExpanded(*element);
    }
    state.windowIdentifiers = windowsOf(processIdentifiers);
    return state;
}

// ---- Geometry -------------------------------------------------------------------------------------

std::optional<Point> safeActivationPoint(const Rect& f, const std::vector<MenuBarScreenGeometry>& screens,
                                         double minimumWidth) {
    // The first lane that shares enough of the frame wins, and the point is the middle of the
    // shared part rather than of the item. An item from x 90 to 130 over a lane that starts at 100
    // shares 100 to 130 and is clicked at x 115.
    for (const Rect& lane : statusLanes(screens)) {
        if (!overlapsVertically(f, lane) || horizontalOverlap(f, lane) < minimumWidth) continue;
        const Rect inside = f.intersection(lane);
        if (inside.isNull()) continue;
        return Point{inside.midX(), inside.midY()};
    }
    return std::nullopt;
}

// Finds where to drop an item so that it stands inside its lane, keeping its height on screen. The
// centre must stay 24 plus half the item's width from the lane's left end, and 200 plus half the
// width from its right end.
std::optional<Point> safeRepositioningDestination(const Rect& f,
                                                  const std::vector<MenuBarScreenGeometry>& screens) {
    for (const Rect& lane : statusLanes(screens)) {
        if (horizontalOverlap(f, lane) < 2 || !overlapsVertically(f, lane)) continue;
        const double h = f.width() / 2;
        const double lo = lane.minX() + h + 24;
        const double hi = lane.maxX() - h - 200;
        // The margins leave no room in a narrow lane: from 800 to 1020 with a width of 30, `lo` is
        // 839 and `hi` is 805, so the next lane is tried.
        if (lo > hi) continue;
        // For a lane from 800 to 1440 and a width of 30, `lo` is 839, `hi` is 1225 and the wanted
        // centre is 800 + max(55, 120) = 920, which lies between them and is used. Items wider
        // than 160 aim further in than 120.
        return Point{std::min(hi, std::max(lo, lane.minX() + std::max(h + 40, 120.0))), f.midY()};
    }
    return std::nullopt;
}

// ---- Activations ------------------------------------------------------------------------------------

Result activate(const MenuBarItemSnapshot& item, const std::vector<MenuBarScreenGeometry>& screens,
                double visibilityTimeout, bool allowsRepositioning,
                const std::optional<MenuBarMoveGeometry>& repositioningGeometry) {
    if (isCancelled()) return cancelledResult();
    if (!ax::isProcessTrusted()) return Result::of(Kind::accessibilityDenied);
    if (MenuBarItemActivationPolicy::isSpotlight(item)) return toggleSpotlight(item);

    // The timeout covers the whole loop, including the pauses and a move into view, and is checked
    // at the start of a round. An activation that has begun is not cut short by it.
    const double start = uptime();
    bool moved = false;
    // What a timeout reports: the item is unavailable until a frame has been read, and obscured
    // from then on.
    Kind reason = Kind::itemUnavailable;
    int stableCount = 0;
    std::optional<Rect> previous;

    for (;;) {
        if (uptime() >= start + visibilityTimeout) return Result::of(reason);
        if (isCancelled()) return cancelledResult();
        auto element = AccessibilityMenuBarScanner::resolveElement(item);
        const auto frame = element ? AccessibilityMenuBarScanner::trustedFrame(*element) : std::nullopt;
        if (!frame) {
            if (!sleepUnlessCancelled(0.05)) return cancelledResult();
            continue;
        }
        reason = Kind::obscured;
        // The frame must read alike three times in a row before the item is clicked or moved.
        if (!previous || !framesAreStable(*previous, *frame)) {
            // The first reading counts as one, so alike readings run 1, 2, 3 with two pauses
            // between them, at least 0.1 seconds in total.
            stableCount = 1;
            previous = frame;
            if (!sleepUnlessCancelled(0.05)) return cancelledResult();
            continue;
        }
        stableCount += 1;
        previous = frame;
        if (stableCount < 3) {
            if (!sleepUnlessCancelled(0.05)) return cancelledResult();
            continue;
        }

        const Rect f = *frame;
        // Without leave to reposition, a partly covered item is accepted too, as long as a point
        // of it can be clicked.
        if (!allowsRepositioning || MenuBarItemMover::isFullyVisibleInStatusLane(f, screens, 1)) {
            if (!safeActivationPoint(f, screens, 2)) {
                // Nothing of the item lies in a lane yet. Counting starts over, and the loop goes
                // on until the item comes into view or the time is up.
                stableCount = 0;
                previous.reset();
                if (!sleepUnlessCancelled(0.05)) return cancelledResult();
                continue;
            }
            if (isCancelled()) return cancelledResult();
            return activateElement(item, *element, screens);
        }

        // The item must be brought into view first, once.
        if (moved) return Result::of(Kind::obscured);
        // The drag is used when there is no geometry for a proper move, and below also when the
        // mover answers that the item is already placed or that the geometry is invalid.
        bool useDrag = !repositioningGeometry;
        if (repositioningGeometry) {
            const auto r = MenuBarItemMover::move(item, MenuBarZone::visible, *repositioningGeometry);
            if (isCancelled()) return cancelledResult();
            switch (r) {
            case MenuBarMoveResult::eventsPosted:
                if (!sleepUnlessCancelled(0.2)) return cancelledResult();
                moved = true;
                break;
            case MenuBarMoveResult::accessibilityDenied:
                return Result::of(Kind::accessibilityDenied);
            case MenuBarMoveResult::itemUnavailable:
            case MenuBarMoveResult::itemOffscreen:
            case MenuBarMoveResult::blockedByNotch:
                // These answers do not use up the one move, so it is tried again after three new
                // alike readings, until the timeout.
                if (!sleepUnlessCancelled(0.1)) return cancelledResult();
                moved = false;
                break;
            case MenuBarMoveResult::eventCreationFailed:
                return Result::of(Kind::eventCreationFailed);
            case MenuBarMoveResult::cancelled:
                return cancelledResult();
            case MenuBarMoveResult::buttonHeld:
            case MenuBarMoveResult::cutByUser:
                return Result::of(Kind::buttonHeld);
            case MenuBarMoveResult::noRoom:
                // Not by pushing Corvane's control out of the lane: the caller makes room by taking
                // Corvane's own items out of the bar, and tries again.
                return Result::of(Kind::obscured);
            case MenuBarMoveResult::alreadyPlaced:
            case MenuBarMoveResult::invalidGeometry:
                useDrag = true;
                break;
            }
        }
        if (useDrag) {
            // Both points are worked out before anything is posted, so a drag does not begin
            // without a place to end.
            const auto grab = safeActivationPoint(f, screens, 2);
            const auto destination = safeRepositioningDestination(f, screens);
            if (!grab || !destination) return Result::of(Kind::obscured);
            switch (MenuBarItemMover::postCommandDrag({item.processIdentifier, f, *element}, *grab,
                                                      *destination, false)) {
            case MenuBarCommandDragResult::posted:
                if (isCancelled()) return cancelledResult();
                if (!sleepUnlessCancelled(0.2)) return cancelledResult();
                moved = true;
                break;
            case MenuBarCommandDragResult::itemMoved:
                // Nothing pressed: under the user's button, for the caller to wait out; else the
                // item is read again.
                if (EventGate::isHandDown()) return Result::of(Kind::buttonHeld);
                // `moved` stays false here, so the next round may drag again.
                if (!sleepUnlessCancelled(0.05)) return cancelledResult();
                break;
            case MenuBarCommandDragResult::cutByUser:
                return Result::of(Kind::buttonHeld);
            case MenuBarCommandDragResult::cancelled:
                return cancelledResult();
            case MenuBarCommandDragResult::eventCreationFailed:
                return Result::of(Kind::eventCreationFailed);
            }
        }
        // The frame read before the move no longer tells where the item is, so three alike
        // readings are needed again before the click.
        stableCount = 0;
        previous.reset();
        reason = Kind::obscured;
    }
}

// For a caller that has already resolved the element. It neither checks the Accessibility
// permission nor waits for the frame to settle, and Spotlight gets no special treatment here.
Result activate(const MenuBarItemSnapshot& item, const ax::Element& element,
                const std::vector<MenuBarScreenGeometry>& screens) {
    return activateElement(item, element, screens);
}

// Makes one attempt where the item stands: unlike `activate`, it does not wait for the item to
// appear or settle and does not move it.
Result activateInPlace(const MenuBarItemSnapshot& item, const std::vector<MenuBarScreenGeometry>& screens) {
    if (isCancelled()) return cancelledResult();
    if (!ax::isProcessTrusted()) return Result::of(Kind::accessibilityDenied);
    if (MenuBarItemActivationPolicy::isSpotlight(item)) return toggleSpotlight(item);

    auto element = AccessibilityMenuBarScanner::resolveElement(item);
    const auto frame = element ? AccessibilityMenuBarScanner::trustedFrame(*element) : std::nullopt;
    if (!frame) return Result::of(Kind::itemUnavailable);
    // Taken here as well because `activateElement` does not hand its own baseline back when it
    // ends in `obscured`.
    const auto baseline = stateOf(element, item.processIdentifier);
    auto result = activateElement(item, *element, screens);
    if (result.kind != Kind::obscured) return result;

    // Where no point of it can be clicked, its window still can be.
    const auto current = stateOf(element, item.processIdentifier);
    // `obscured` can be returned after a press has already gone out, so a late reaction to that
    // press must be looked for before the window is clicked.
    if (current.hasVisibleTransition(baseline)) return Result::activated(baseline, current);
    if (current.shownMenuIdentifier || current.isExpanded) return Result::of(Kind::noVisibleReaction);
    // Uses the frame read at the start, since `activateElement` may have given up precisely
    // because it could not read a newer one.
    return windowAddressedFallback(item, *frame, baseline, Kind::obscured);
}

Result toggleSpotlight(const MenuBarItemSnapshot& item) {
    if (isCancelled()) return cancelledResult();

    std::set<std::int32_t> watched;
    for (const auto& app : ns::runningApplications())
        if (app.bundleIdentifier && MenuBarItemActivationPolicy::spotlightBundleIdentifiers.contains(
                                        LocalizedText::lowercased(*app.bundleIdentifier)))
            watched.insert(app.processIdentifier);
    // Control Center's process is not added for an item it owns, so that one of its other windows
    // opening meanwhile does not pass for Spotlight's panel.
    if (item.bundleIdentifier != "com.apple.controlcenter") watched.insert(item.processIdentifier);
    // Must be read before the notification is posted, or a panel that opens at once would be part
    // of the baseline and never count as new.
    const auto baseline = hostedReactionState(std::nullopt, watched);

    ns::postDistributedNotification(MenuBarItemActivationPolicy::spotlightToggleNotification, std::nullopt,
                                    {}, true);
    if (auto result = waitForSpotlightPanel(baseline, watched, 0.35)) return *result;

    // A window that was showing went away: the toggle closed Spotlight rather than opened it.
    const auto now = hostedReactionState(std::nullopt, watched);
    // Asks whether each baseline window is still there, which relies on both sets being sorted.
    // Baseline {4, 9} and now {4} ends the call here, because opening the application next would
    // bring back what the user just closed.
    if (!std::includes(now.windowIdentifiers.begin(), now.windowIdentifiers.end(),
                       baseline.windowIdentifiers.begin(), baseline.windowIdentifiers.end()))
        return Result::of(Kind::noVisibleReaction);

    auto spotlight = runningSpotlight();
    if (!spotlight || !spotlight->bundlePath) return Result::of(Kind::noVisibleReaction);
    // The second attempt, made when the notification neither showed nor closed a window. It waits
    // longer, 1.0 against 0.35 seconds, and compares with the same baseline, so a late answer to
    // the notification counts as well.
    ns::openApplication(*spotlight->bundlePath);
    if (auto result = waitForSpotlightPanel(baseline, watched, 1.0)) return *result;
    return Result::of(Kind::noVisibleReaction);
}

Result activateHostedItem(const MenuBarItemSnapshot& item, std::int32_t agentProcessIdentifier,
                          const std::set<std::int32_t>& watched, double appearanceTimeout) {
    using Step = MenuBarItemActivationPolicy::HostedActivationStep;
    if (isCancelled()) return cancelledResult();
    if (!ax::isProcessTrusted()) return Result::of(Kind::accessibilityDenied);
    // Holds the watched windows from before the first step and no element state, because the steps
    // may press different elements of the same item.
    const auto baseline = hostedReactionState(std::nullopt, watched);

    // Stays `itemUnavailable` when no step got as far as a press that went through, and becomes
    // `noVisibleReaction` once one did.
    Kind reason = Kind::itemUnavailable;
    bool checkBeforeNextStep = false;
    for (Step step : MenuBarItemActivationPolicy::hostedSteps(item)) {
        if (isCancelled()) return cancelledResult();
        if (checkBeforeNextStep) {
            // What the last press opened may have shown late.
            auto state = hostedReactionState(std::nullopt, watched);
            if (state.hasVisibleTransition(baseline)) return Result::activated(baseline, std::move(state));
        }

        std::optional<ax::Element> element;
        switch (step) {
        case Step::toggleSpotlight:
            return toggleSpotlight(item);
        case Step::pressExtrasMenuBarItem:
            element = extrasMenuBarElement(item);
            break;
        case Step::pressAgentButton: {
            // The agent may still be laying its buttons out, so this step waits for a frame that
            // holds still, for up to `appearanceTimeout`. A button that is not found ends the
            // step, not the activation.
            auto lookup = settledAgentButton(item, agentProcessIdentifier, appearanceTimeout);
            if (std::holds_alternative<Cancelled>(lookup)) return cancelledResult();
            if (auto found = std::get_if<AgentButtonFound>(&lookup)) element = found->element;
            break;
        }
        }
        if (!element) continue;

        auto action = pressAction(*element);
        if (!action) continue;
        // A baseline for this press alone, with the element's own menu and expansion. Measured
        // against `baseline`, which has neither, a menu that was open before the press would look
        // newly opened.
        const auto pressed = hostedReactionState(element, watched);
        if (isCancelled()) return cancelledResult();
        ax::setMessagingTimeout(*element, 0.25f);
        if (!pressWentThrough(ax::performAction(*element, *action))) continue;

        const double start = uptime();
        for (;;) {
            auto state = hostedReactionState(element, watched);
            if (state.hasVisibleTransition(pressed)) return Result::activated(pressed, std::move(state));
            // Checked after the reading, so the state is looked at least once even if reading it
            // takes longer than the 0.8 seconds.
            if (uptime() - start >= 0.8) break;
            if (!sleepUnlessCancelled(0.05)) return cancelledResult();
        }
        if (isCancelled()) return cancelledResult();
        const auto after = hostedReactionState(element, watched);
        // The element shows a menu or is expanded, yet nothing changed since before the press.
        // Pressing again through the next step could close it, so the steps end here.
        if (after.shownMenuIdentifier || after.isExpanded) return Result::of(Kind::noVisibleReaction);
        reason = Kind::noVisibleReaction;
        checkBeforeNextStep = true;
    }
    return Result::of(reason);
}

bool isHostedInteractionVisible(const MenuBarItemActivationReceipt& receipt, const MenuBarItemSnapshot& item,
                                const std::set<std::int32_t>& watched) {
    const auto windows = windowsOf(watched);
    std::optional<MenuBarItemReactionState> elementState;
    // The element is read for its menu and expansion only, as the windows come from `watched`. If
    // it cannot be resolved the state stays empty, and the receipt then decides by the added
    // windows, if there were any.
    if (auto element = AccessibilityMenuBarScanner::resolveElement(item))
        elementState = hostedReactionState(element, {});
    return receipt.isHostedInteractionVisible(windows, elementState);
}

} // namespace MenuBarItemActivator
