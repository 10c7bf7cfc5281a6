/*
 * Finds elements in an application's visible windows and operates them, reporting the outcome of
 * an action as a DriveResult. An Element names either a node inside a HostingView, by path, or a
 * plain view, and holds both weakly, so it can outlive what it points to. Actions such as press,
 * toggle and focus call the hosting view or button directly, while keys, mouse moves and clicks
 * are posted as input events to the application's host. A drag runs through a DragSession:
 * beginDrag(), then hover() over a target, then drop() or cancel(). The menu methods work on
 * whichever menu the application is tracking.
 */
#include "Platform/ui/Driver.hpp"

#include "Platform/ui/Popover.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/TextRenderer.hpp"

#include <algorithm>
#include <functional>
#include <map>

namespace ui {

using view::Outcome;
using view::ResolvedNode;
using view::Role;

std::string describe(DriveResult::Status s) {
    switch (s) {
    case DriveResult::Status::ok:
        return "ok";
    case DriveResult::Status::notFound:
        return "not found";
    case DriveResult::Status::disabled:
        return "disabled";
    case DriveResult::Status::notHittable:
        return "not hittable";
    case DriveResult::Status::notApplicable:
        return "not applicable";
    case DriveResult::Status::refused:
        return "refused";
    case DriveResult::Status::noMenu:
        return "no open menu";
    }
    return "unknown";
}

// Builds the text used in "nothing matches" messages: a query for the text Save with substring
// matching reads: text "Save" (substring). A query with no conditions reads: anything.
std::string Query::describe() const {
    std::string s;
    auto add = [&](const char* what, const std::string& v) {
        s += (s.empty() ? "" : " ") + std::string(what) + " \"" + v + "\"";
    };
    if (text) add("text", *text);
    if (label) add("label", *label);
    if (tooltip) add("tooltip", *tooltip);
    if (identifier) add("identifier", *identifier);
    if (role) s += (s.empty() ? "" : " ") + std::string("role ") + view::describe(*role);
    if (substring) s += " (substring)";
    return s.empty() ? "anything" : s;
}

namespace {

// The caller's wording opens the message, so a disabled outcome for "Save" becomes: "Save" is
// disabled. A value outside the enum falls through the switch and counts as refused.
DriveResult fromOutcome(Outcome o, const std::string& what) {
    switch (o) {
    case Outcome::done:
        return DriveResult::success();
    case Outcome::notFound:
        return DriveResult::failure(DriveResult::Status::notFound, what + " is gone");
    case Outcome::disabled:
        return DriveResult::failure(DriveResult::Status::disabled, what + " is disabled");
    case Outcome::notHittable:
        return DriveResult::failure(DriveResult::Status::notHittable, what + " does not take clicks");
    case Outcome::notApplicable:
        return DriveResult::failure(DriveResult::Status::notApplicable, what + " cannot do that");
    case Outcome::refused:
        return DriveResult::failure(DriveResult::Status::refused, what + " refused");
    }
    return DriveResult::failure(DriveResult::Status::refused, what);
}

// A missing condition matches everything. An empty one matches nothing in substring mode, because
// find("") would otherwise succeed on every string; in exact mode it matches only an empty string.
bool matches(const std::optional<std::string>& want, const std::string& have, bool substring) {
    if (!want) return true;
    if (substring) return !want->empty() && have.find(*want) != std::string::npos;
    return have == *want;
}

// Only a switch_ button reads as a toggle; the other types that hold a state, such as
// pushOnPushOff, are still plain buttons to a query.
Role appKitRole(const ui::View& v) {
    if (const auto* b = dynamic_cast<const Button*>(&v))
        return b->buttonType() == ButtonType::switch_ ? Role::toggle : Role::button;
    if (dynamic_cast<const view::HostingView*>(&v)) return Role::zstack;
    return Role::native;
}

// Visits a view before its subviews, in subview order, which fixes the order of search results. A
// hidden view cuts off its whole subtree, so visible children of a hidden parent are not visited.
template <class F> void walkAppKit(const std::shared_ptr<ui::View>& v, F&& visit) {
    if (!v || v->isHidden()) return;
    visit(v);
    for (const auto& sub : v->subviews())
        walkAppKit(sub, visit);
}

DriveResult notFound(const Query& q) {
    return DriveResult::failure(DriveResult::Status::notFound, "nothing matches " + q.describe());
}

} // namespace

// ---- Element ------------------------------------------------------------------------------------

Element::Element(std::shared_ptr<view::HostingView> host, std::string path)
    : host_(host), path_(std::move(path)) {}
Element::Element(std::shared_ptr<ui::View> view) : view_(view) {}

// The path is looked up again on every call rather than keeping a node pointer, so an element
// follows whatever node the host has at that path now. The answer is null once the host is gone.
const ResolvedNode* Element::node() const {
    auto host = host_.lock();
    return host ? host->node(path_) : nullptr;
}

Element::operator bool() const {
    return isDeclarative() ? node() != nullptr : !view_.expired();
}

Role Element::role() const {
    if (const auto* n = node()) return n->role();
    if (auto v = view_.lock()) return appKitRole(*v);
    return Role::empty;
}

// For plain views only a button has text; any other view, and an element that no longer exists,
// answers an empty string.
std::string Element::text() const {
    if (const auto* n = node()) return view::visibleText(*n);
    if (auto v = view_.lock())
        if (const auto* b = dynamic_cast<const Button*>(v.get())) return b->title();
    return "";
}

std::string Element::label() const {
    if (const auto* n = node()) return view::accessibilityLabel(*n);
    if (auto v = view_.lock()) {
        // An explicit accessibility label wins over the button's title.
        if (!v->accessibilityLabel().empty()) return v->accessibilityLabel();
        if (const auto* b = dynamic_cast<const Button*>(v.get())) return b->title();
    }
    return "";
}

std::string Element::tooltip() const {
    if (const auto* n = node()) return view::tooltip(*n);
    if (auto v = view_.lock()) return v->toolTip();
    return "";
}

// Answers true for a plain view that is not a button and also for an element that is gone, so
// existence has to be tested separately with operator bool.
bool Element::isEnabled() const {
    if (const auto* n = node()) return n->isEnabled();
    if (auto v = view_.lock())
        if (const auto* b = dynamic_cast<const Button*>(v.get())) return b->isEnabled();
    return true;
}

bool Element::isHittable() const {
    if (const auto* n = node()) return n->hittable;
    if (auto v = view_.lock()) return !v->isHiddenOrHasHiddenAncestor();
    return false;
}

std::optional<bool> Element::isOn() const {
    if (const auto* n = node()) {
        // The node found may be a part of a toggle, such as its caption, so the state is read from
        // the nearest toggle that closest() gives. Without one, or without a getter, there is no
        // answer.
        const auto* toggle = n->closest([](const ResolvedNode& x) { return x.role() == Role::toggle; });
        if (toggle && toggle->n().isOn.get) return toggle->n().isOn.get();
        return std::nullopt;
    }
    if (auto v = view_.lock())
        if (const auto* b = dynamic_cast<const Button*>(v.get())) return b->state() == ControlState::on;
    // A mixed button reports false above, since only the on state counts; nullopt is left for
    // elements that have no state to read.
    return std::nullopt;
}

// A null rectangle means there is no place on screen: the node or view is gone, or the view is in
// no window. click() and DragSession::hover() test for it.
Rect Element::frameOnScreen() const {
    if (auto host = host_.lock())
        if (const auto* n = host->node(path_)) return host->screenFrame(*n);
    if (auto v = view_.lock())
        if (const Window* w = v->window()) return w->convertRectToScreen(v->convertToWindow(v->bounds()));
    return Rect::null();
}

Window* Element::window() const {
    if (auto host = host_.lock()) return host->window();
    if (auto v = view_.lock()) return v->window();
    return nullptr;
}

// ---- Finding ------------------------------------------------------------------------------------

std::vector<Window*> Driver::surfaces() const {
    // The order of this list decides which match find() returns: shown popovers first, then the
    // key window, then the other visible windows, with popovers and windows taken from the back of
    // their lists.
    std::vector<Window*> list;
    auto add = [&](Window* w) {
        // The same window can turn up more than once, since the application's windows include the
        // popover windows and the key window; without this check its elements would be found
        // twice.
        if (w && w->isVisible() && std::find(list.begin(), list.end(), w) == list.end()) list.push_back(w);
    };
    auto popovers = app_.shownPopovers();
    for (auto it = popovers.rbegin(); it != popovers.rend(); ++it)
        add((*it)->window());
    add(app_.keyWindow());
    auto windows = app_.visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        add(it->get());
    return list;
}

namespace {

// All conditions given must hold. Testing each one for presence first avoids working out the
// visible text or label of a node when the query does not ask for it.
bool nodeMatches(const ResolvedNode& n, const Query& q) {
    if (q.role && n.role() != *q.role) return false;
    if (q.text && !matches(q.text, view::visibleText(n), q.substring)) return false;
    if (q.label && !matches(q.label, view::accessibilityLabel(n), q.substring)) return false;
    if (q.tooltip && !matches(q.tooltip, n.n().help, q.substring)) return false;
    if (q.identifier && !matches(q.identifier, n.n().accessibilityIdentifier, q.substring)) return false;
    return true;
}

} // namespace

std::vector<Element> Driver::findAll(const Query& q, const Window* in) const {
    std::vector<Element> found;
    std::vector<Window*> scope;
    // A window passed in is searched as it is, without the visibility test that surfaces()
    // applies.
    if (in)
        scope.push_back(const_cast<Window*>(in));
    else
        scope = surfaces();
    for (Window* w : scope) {
        walkAppKit(w->contentView(), [&](const std::shared_ptr<ui::View>& v) {
            if (auto hosting = std::dynamic_pointer_cast<view::HostingView>(v)) {
                for (const ResolvedNode* n : hosting->nodes()) {
                    if (!nodeMatches(*n, q)) continue;
                    // The path is stored, not the node pointer, so the element resolves the node
                    // afresh when it is used.
                    found.emplace_back(hosting, n->path);
                }
                // This ends only the visit of the hosting view itself; the walk still goes on to
                // its subviews, so real buttons embedded there are found as plain elements.
                return;
            }
            const auto* button = dynamic_cast<const Button*>(v.get());
            // Plain views other than buttons are never results, whatever the query asks for.
            if (!button) return;
            Element e(v);
            if (q.role && e.role() != *q.role) return;
            if (q.text && !matches(q.text, button->title(), q.substring)) return;
            if (q.label && !matches(q.label, e.label(), q.substring)) return;
            if (q.tooltip && !matches(q.tooltip, button->toolTip(), q.substring)) return;
            if (q.identifier && !matches(q.identifier, button->identifier(), q.substring)) return;
            found.push_back(e);
        });
    }
    return found;
}

std::optional<Element> Driver::findBeside(const Query& anchor, const Query& q, const Window* in) const {
    for (const Element& a : findAll(anchor, in)) {
        const ResolvedNode* at = a.node();
        auto* host = a.hostingView();
        if (!at || !host) continue;
        // Widens the search one parent at a time, starting at the anchor itself, so the closest
        // enclosing group with a match wins. With a "Delete" button in each row of a list,
        // anchoring on one row's title finds that row's button before the search reaches the other
        // rows.
        for (const ResolvedNode* around = at; around; around = around->parent) {
            const ResolvedNode* hit = nullptr;
            around->forEach([&](const ResolvedNode& n) {
                if (!hit && nodeMatches(n, q)) hit = &n;
            });
            if (hit) {
                auto shared = std::static_pointer_cast<view::HostingView>(host->shared_from_this());
                return Element(shared, hit->path);
            }
        }
    }
    // Reached when no anchor has a match around it; an anchor that is a plain button is skipped,
    // as it has no node to climb from.
    return std::nullopt;
}

std::optional<Element> Driver::find(const Query& q, const Window* in) const {
    auto all = findAll(q, in);
    if (all.empty()) return std::nullopt;
    return all.front();
}

// ---- Acting on elements ---------------------------------------------------------------------------

DriveResult Driver::press(const Query& q, const Window* in) {
    auto e = find(q, in);
    return e ? press(*e) : notFound(q);
}

DriveResult Driver::press(const Element& e) {
    // The hosting view decides the outcome for its own nodes; the checks below apply only to plain
    // views.
    if (auto* host = e.hostingView()) return fromOutcome(host->press(e.path()), "\"" + e.text() + "\"");
    if (auto* v = e.appKitView()) {
        auto* button = dynamic_cast<Button*>(v);
        if (!button) return DriveResult::failure(DriveResult::Status::notApplicable, "not a button");
        // performClick() silently does nothing on a disabled button, so the case is caught here to
        // be reported.
        if (!button->isEnabled())
            return DriveResult::failure(DriveResult::Status::disabled,
                                        "\"" + button->title() + "\" is disabled");
        button->performClick();
        return DriveResult::success();
    }
    return DriveResult::failure(DriveResult::Status::notFound, "the element is gone");
}

DriveResult Driver::toggle(const Query& q, std::optional<bool> value, const Window* in) {
    auto e = find(q, in);
    return e ? toggle(*e, value) : notFound(q);
}

DriveResult Driver::toggle(const Element& e, std::optional<bool> value) {
    if (auto* host = e.hostingView())
        return fromOutcome(host->toggle(e.path(), value), "\"" + e.text() + "\"");
    if (auto* v = e.appKitView()) {
        auto* button = dynamic_cast<Button*>(v);
        if (!button) return DriveResult::failure(DriveResult::Status::notApplicable, "not a toggle");
        if (!button->isEnabled()) return DriveResult::failure(DriveResult::Status::disabled, "disabled");
        // Without a value the button is always clicked. With one, it is clicked only if the state
        // differs: asking for on when it is already on leaves it alone and sends no action, yet
        // still succeeds.
        if (!value || (*value != (button->state() == ControlState::on))) button->performClick();
        return DriveResult::success();
    }
    return DriveResult::failure(DriveResult::Status::notFound, "the element is gone");
}

DriveResult Driver::performAccessibilityAction(const Query& q, const std::string& name, const Window* in) {
    auto e = find(q, in);
    return e ? performAccessibilityAction(*e, name) : notFound(q);
}

DriveResult Driver::performAccessibilityAction(const Element& e, const std::string& name) {
    auto* host = e.hostingView();
    // Accessibility actions, context menus, focus and hover go through the hosting view, so plain
    // views answer not applicable for all four.
    if (!host) return DriveResult::failure(DriveResult::Status::notApplicable, "no accessibility actions");
    return fromOutcome(host->performAccessibilityAction(e.path(), name), "action \"" + name + "\"");
}

DriveResult Driver::openContextMenu(const Query& q, const Window* in) {
    auto e = find(q, in);
    return e ? openContextMenu(*e) : notFound(q);
}

DriveResult Driver::openContextMenu(const Element& e) {
    auto* host = e.hostingView();
    if (!host) return DriveResult::failure(DriveResult::Status::notApplicable, "no context menu");
    return fromOutcome(host->openContextMenu(e.path()), "the context menu");
}

DriveResult Driver::focus(const Query& q, const Window* in) {
    auto e = find(q, in);
    if (!e) return notFound(q);
    auto* host = e->hostingView();
    if (!host) return DriveResult::failure(DriveResult::Status::notApplicable, "not a text field");
    return fromOutcome(host->focus(e->path()), "the text field");
}

DriveResult Driver::hover(const Element& e, bool inside) {
    auto* host = e.hostingView();
    if (!host) return DriveResult::failure(DriveResult::Status::notApplicable, "no hover action");
    return fromOutcome(host->hover(e.path(), inside), "hover");
}

// On failure the returned session is inactive, so its hover() and drop() refuse. The result
// pointer is optional and receives the reason when it is given.
DragSession Driver::beginDrag(const Element& from, DriveResult* result) {
    DragSession session;
    auto* host = from.hostingView();
    auto source = host ? host->dragSource(from.path()) : std::nullopt;
    if (!source) {
        if (result)
            *result = DriveResult::failure(DriveResult::Status::notApplicable,
                                           "\"" + from.text() + "\" cannot be dragged");
        return session;
    }
    session.active_ = true;
    session.payload_ = source->first;
    if (result) *result = DriveResult::success();
    return session;
}

void DragSession::leave() {
    // The host may have gone away during the drag; the target is then forgotten without being
    // told.
    if (auto host = targetHost_.lock(); host && !targetPath_.empty()) host->setTargeted(targetPath_, false);
    targetHost_.reset();
    targetPath_.clear();
}

DriveResult DragSession::hover(const Element& over) {
    if (!active_) return DriveResult::failure(DriveResult::Status::refused, "no drag in progress");
    auto* host = over.hostingView();
    std::optional<std::string> target = host ? host->dropTargetPath(over.path()) : std::nullopt;
    std::shared_ptr<view::HostingView> shared;
    if (host) shared = std::static_pointer_cast<view::HostingView>(host->shared_from_this());
    // A target is identified by host and path together, since two hosting views can use the same
    // path.
    const bool same = target && shared == targetHost_.lock() && *target == targetPath_;
    if (same) return DriveResult::success();
    // The old target is released before the new one is looked at, so two targets are never marked
    // at once. Moving over something that takes no drops also ends here with no target, and a
    // drop() after that is refused.
    leave();
    if (!target) return DriveResult::failure(DriveResult::Status::notApplicable, "not a drop target");
    targetHost_ = shared;
    targetPath_ = *target;
    const Rect frame = over.frameOnScreen();
    // The drop location is the centre of the hovered element, or the zero point when it has no
    // frame on screen.
    location_ = frame.isNull() ? Point{} : Point{frame.midX(), frame.midY()};
    shared->setTargeted(targetPath_, true);
    return DriveResult::success();
}

DriveResult DragSession::drop() {
    if (!active_) return DriveResult::failure(DriveResult::Status::refused, "no drag in progress");
    // Cleared before the drop is performed, so a session drops at most once and a second drop() is
    // refused, whether or not the first was accepted.
    active_ = false;
    auto host = targetHost_.lock();
    if (!host || targetPath_.empty()) {
        leave();
        return DriveResult::failure(DriveResult::Status::refused, "dropped outside any drop target");
    }
    // The target stays marked while the drop is handled; leave() clears the mark afterwards for an
    // accepted and a refused drop alike.
    const bool accepted = host->performDrop(targetPath_, {payload_}, location_);
    leave();
    return accepted ? DriveResult::success()
                    : DriveResult::failure(DriveResult::Status::refused, "the drop was refused");
}

void DragSession::cancel() {
    active_ = false;
    leave();
}

DriveResult Driver::drag(const Query& from, const Query& to, const Window* in) {
    // Both ends are looked up before the drag begins, so a missing target leaves nothing to undo.
    auto source = find(from, in);
    if (!source) return notFound(from);
    auto target = find(to, in);
    if (!target) return notFound(to);
    return drag(*source, *target);
}

DriveResult Driver::drag(const Element& from, const Element& to) {
    DriveResult started;
    DragSession session = beginDrag(from, &started);
    if (!started) return started;
    if (auto hovered = session.hover(to); !hovered) {
        // Ends the session when the target takes no drops, and the caller gets the reason from
        // hover() rather than a generic refusal from drop().
        session.cancel();
        return hovered;
    }
    return session.drop();
}

// ---- Keys and pointer ----------------------------------------------------------------------------

std::optional<std::pair<std::uint16_t, bool>> usKeyCode(char32_t c) {
    // Maps a character to its key code on a US keyboard. Keys that need Shift are not listed here
    // but reached through the second table.
    static const std::map<char32_t, std::uint16_t> plain = {
        {U'a', 0},   {U's', 1},   {U'd', 2},  {U'f', 3},  {U'h', 4},  {U'g', 5},   {U'z', 6},  {U'x', 7},
        {U'c', 8},   {U'v', 9},   {U'b', 11}, {U'q', 12}, {U'w', 13}, {U'e', 14},  {U'r', 15}, {U'y', 16},
        {U't', 17},  {U'1', 18},  {U'2', 19}, {U'3', 20}, {U'4', 21}, {U'6', 22},  {U'5', 23}, {U'=', 24},
        {U'9', 25},  {U'7', 26},  {U'-', 27}, {U'8', 28}, {U'0', 29}, {U']', 30},  {U'o', 31}, {U'u', 32},
        {U'[', 33},  {U'i', 34},  {U'p', 35}, {U'l', 37}, {U'j', 38}, {U'\'', 39}, {U'k', 40}, {U';', 41},
        {U'\\', 42}, {U',', 43},  {U'/', 44}, {U'n', 45}, {U'm', 46}, {U'.', 47},  {U'`', 50}, {U' ', 49},
        {U'\r', 36}, {U'\t', 48},
    };
    // Each value must also be a key of the first table, because the at() lookup below throws for a
    // missing one.
    static const std::map<char32_t, char32_t> shifted = {
        {U'!', U'1'},  {U'@', U'2'}, {U'#', U'3'},  {U'$', U'4'}, {U'%', U'5'}, {U'^', U'6'}, {U'&', U'7'},
        {U'*', U'8'},  {U'(', U'9'}, {U')', U'0'},  {U'_', U'-'}, {U'+', U'='}, {U'{', U'['}, {U'}', U']'},
        {U'|', U'\\'}, {U':', U';'}, {U'"', U'\''}, {U'<', U','}, {U'>', U'.'}, {U'?', U'/'}, {U'~', U'`'},
    };
    // The second part of the answer says whether Shift is needed: 'a' gives 0 and false, 'A' is
    // lowered to 'a' and gives 0 and true, '?' goes through '/' and gives 44 and true.
    if (auto it = plain.find(c); it != plain.end()) return std::make_pair(it->second, false);
    if (c >= U'A' && c <= U'Z') return std::make_pair(plain.at(c - U'A' + U'a'), true);
    if (auto it = shifted.find(c); it != shifted.end()) return std::make_pair(plain.at(it->second), true);
    return std::nullopt;
}

void Driver::key(std::uint16_t keyCode, std::string characters, ModifierFlags modifiers) {
    // The characters are copied here because the key-up event still needs them and takes them over
    // by move.
    InputEvent down = InputEvent::key(EventType::keyDown, keyCode, characters, modifiers);
    app_.host().postUserEvent(down);
    InputEvent up = InputEvent::key(EventType::keyUp, keyCode, std::move(characters), modifiers);
    app_.host().postUserEvent(up);
}

void Driver::typeText(const std::string& text) {
    for (char32_t c : decodeUtf8(text)) {
        auto code = usKeyCode(c);
        // A character with no US key, such as an accented letter, is sent with key code 0 and no
        // modifiers. Code 0 is also the A key, so only the characters tell the two apart.
        key(code ? code->first : 0, encodeUtf8(c), (code && code->second) ? Modifier::shift : Modifier::none);
    }
}

namespace {
EventType downType(MouseButton b) {
    return b == MouseButton::left    ? EventType::leftMouseDown
           : b == MouseButton::right ? EventType::rightMouseDown
                                     : EventType::otherMouseDown;
}
EventType upType(MouseButton b) {
    return b == MouseButton::left    ? EventType::leftMouseUp
           : b == MouseButton::right ? EventType::rightMouseUp
                                     : EventType::otherMouseUp;
}
EventType dragType(MouseButton b) {
    return b == MouseButton::left    ? EventType::leftMouseDragged
           : b == MouseButton::right ? EventType::rightMouseDragged
                                     : EventType::otherMouseDragged;
}
} // namespace

void Driver::mouseDown(Point p, MouseButton b, ModifierFlags m) {
    app_.host().postUserEvent(InputEvent::mouse(downType(b), p, m));
}
void Driver::mouseUp(Point p, MouseButton b, ModifierFlags m) {
    app_.host().postUserEvent(InputEvent::mouse(upType(b), p, m));
}
void Driver::mouseDragged(Point p, MouseButton b) {
    app_.host().postUserEvent(InputEvent::mouse(dragType(b), p));
}
void Driver::moveMouse(Point p) {
    app_.host().postUserEvent(InputEvent::mouse(EventType::mouseMoved, p));
}

// Posts the press and the release at the same point with the same click count. A count of 2 marks
// this one pair as a double click; it does not post an earlier single click.
void Driver::click(Point p, MouseButton b, ModifierFlags m, int clickCount) {
    app_.host().postUserEvent(InputEvent::mouse(downType(b), p, m, clickCount));
    app_.host().postUserEvent(InputEvent::mouse(upType(b), p, m, clickCount));
}

// Unlike press(), this goes through the pointer: the click lands on the centre of the element's
// frame, so whatever window or view lies on top there can receive it.
DriveResult Driver::click(const Element& e, MouseButton b) {
    const Rect f = e.frameOnScreen();
    if (f.isNull())
        return DriveResult::failure(DriveResult::Status::notFound, "the element is not on screen");
    click({f.midX(), f.midY()}, b);
    return DriveResult::success();
}

DriveResult Driver::clickStatusItem(const StatusItem& item, MouseButton b, ModifierFlags m) {
    auto frame = item.frameOnScreen();
    // An item without a frame or with no width has no spot to click, and is reported as missing
    // from the menu bar.
    if (!frame || frame->width() <= 0)
        return DriveResult::failure(DriveResult::Status::notFound, "the status item is not in the menu bar");
    click({frame->midX(), frame->midY()}, b, m);
    return DriveResult::success();
}

// ---- Menus and windows ----------------------------------------------------------------------------

Menu* Driver::openMenu() const {
    return app_.openMenu() ? app_.openMenu()->menu.get() : nullptr;
}

std::vector<std::string> Driver::openMenuTitles() const {
    std::vector<std::string> titles;
    if (Menu* menu = openMenu())
        for (const auto& item : menu->items())
            titles.push_back(item->isSeparatorItem() ? "-" : item->title());
    return titles;
}

DriveResult Driver::chooseMenuPath(const std::vector<std::string>& titlePath) {
    Menu* menu = openMenu();
    if (!menu) return DriveResult::failure(DriveResult::Status::noMenu, "no menu is open");
    MenuItem* item = nullptr;
    for (std::size_t i = 0; i < titlePath.size(); ++i) {
        // Cannot happen on the first round, as the open menu was checked above, so titlePath[i -
        // 1] is always a valid index.
        if (!menu)
            return DriveResult::failure(DriveResult::Status::notFound,
                                        "\"" + titlePath[i - 1] + "\" has no submenu");
        item = menu->itemWithTitle(titlePath[i]);
        if (!item || item->isHidden())
            return DriveResult::failure(DriveResult::Status::notFound,
                                        "no menu item \"" + titlePath[i] + "\"");
        // Steps into the submenu for the next title. For the path "File", "Export", the first
        // round finds File in the open menu and the second looks for Export in File's submenu.
        // After the last title this value goes unused.
        menu = item->submenu().get();
    }
    // Only an empty path gets here without an item.
    if (!item) return DriveResult::failure(DriveResult::Status::notFound, "no menu item given");
    if (item->hasSubmenu())
        return DriveResult::failure(DriveResult::Status::notApplicable,
                                    "\"" + item->title() + "\" opens a submenu");
    // Checked apart from chooseMenuItem(), which answers just false for a disabled item, so that
    // the caller can tell disabled from refused.
    if (!item->isEffectivelyEnabled())
        return DriveResult::failure(DriveResult::Status::disabled, "\"" + item->title() + "\" is disabled");
    return app_.chooseMenuItem(*item)
               ? DriveResult::success()
               : DriveResult::failure(DriveResult::Status::refused, "the menu refused the choice");
}

DriveResult Driver::pick(const std::string& label, const std::string& option, const Window* in) {
    const Query query = Query::byLabel(label).andRole(view::Role::button);
    auto popUp = find(query, in);
    // The button must be a hosted node whose press opens a menu; a plain button with the same
    // label is reported as not found and is not pressed.
    if (!popUp || !popUp->node() || !popUp->node()->n().pressOpensMenu) return notFound(query);
    DriveResult opened = press(*popUp);
    if (!opened) return opened;
    DriveResult chosen = chooseMenuPath({option});
    // A failed choice, such as an unknown option, leaves the menu open, and an open menu would
    // take the events that follow.
    if (!chosen && openMenu()) app_.dismissOpenMenu();
    return chosen;
}

DriveResult Driver::dismissMenu() {
    if (!openMenu()) return DriveResult::failure(DriveResult::Status::noMenu, "no menu is open");
    app_.dismissOpenMenu();
    return DriveResult::success();
}

DriveResult Driver::closeWindow(Window& window) {
    if (!window.isVisible())
        return DriveResult::failure(DriveResult::Status::refused, "the window is not shown");
    // A window whose close button is absent or hidden gives the user nothing to click, so it is
    // not closed here either.
    if (!window.hasStandardButton(WindowButton::close) || window.isStandardButtonHidden(WindowButton::close))
        return DriveResult::failure(DriveResult::Status::notApplicable, "the window has no close button");
    window.performClose();
    // Success means the close was requested; whether the window really closed is not checked.
    return DriveResult::success();
}

std::string Driver::render(const Window& window) const {
    return TextRenderer::render(window);
}
std::string Driver::renderOpenMenu() const {
    // With no menu open the result is an empty string, not an error.
    if (!app_.openMenu()) return "";
    return TextRenderer::render(*app_.openMenu()->menu);
}
std::string Driver::renderStatusBar() const {
    return TextRenderer::renderStatusBar(app_);
}
std::string Driver::renderScreen() const {
    return TextRenderer::renderScreen(app_);
}

} // namespace ui
