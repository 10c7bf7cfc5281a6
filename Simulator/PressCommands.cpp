// Pressing a control of Corvane's windows by the name a person reads on it: `press "TEXT"` and
// `press "TEXT" in "ROW"`. Both reach every control drawn, declarative ones and the AppKit
// controls hosted among them (a pin's shortcut field), and neither guesses: when several
// controls a person could press answer to the name, the press fails and names their rows.

#include "Simulator/Commands.hpp"

#include "Platform/ui/Driver.hpp"
#include "Platform/ui/view/Resolved.hpp"

#include <algorithm>
#include <set>

namespace corvane_cli {

namespace {

using ui::view::ResolvedNode;
using ui::view::Role;

// A control a press lands on, with the row it is drawn in.
struct Control {
    ui::Element element;
    const ResolvedNode* place = nullptr; // its node, or the node hosting it; none outside a tree
    std::string key;                     // the same control found twice has the same key
};

bool isPressable(const ResolvedNode& n) {
    return n.role() == Role::button || n.role() == Role::toggle || static_cast<bool>(n.n().onTap);
}

bool holdsControl(const ResolvedNode& node) {
    bool holds = false;
    node.forEach([&](const ResolvedNode& n) {
        holds = holds || isPressable(n) || n.role() == Role::textField || n.role() == Role::native;
    });
    return holds;
}

// A column of rows: a vertical stack with at least two children that hold controls without being
// one (a stack of two buttons is one control group, not two rows).
bool listsRows(const ResolvedNode& node) {
    if (node.role() != Role::vstack) return false;
    return std::count_if(node.children.begin(), node.children.end(),
                         [](const auto& child) { return !isPressable(*child) && holdsControl(*child); }) >= 2;
}

// The row a node is drawn in: its outermost ancestor below a column of rows.
const ResolvedNode* rowOf(const ResolvedNode* node) {
    while (node->parent && !listsRows(*node->parent))
        node = node->parent;
    return node;
}

bool isInside(const ResolvedNode* node, const ResolvedNode* region) {
    for (; node; node = node->parent)
        if (node == region) return true;
    return false;
}

// What names a row: its own accessibility label, else the first text in it that is not a control's.
std::string rowName(const ResolvedNode* row) {
    if (row->n().accessibilityLabel) return *row->n().accessibilityLabel;
    std::string name;
    row->forEach([&](const ResolvedNode& n) {
        if (name.empty() && n.role() == Role::text && !n.closest(isPressable))
            name = ui::view::visibleText(n);
    });
    return name;
}

std::string address(const void* p) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(p));
}

// The control a found element stands for: the pressable node around a declarative match, or the
// hosted AppKit button itself (its row is that of the place it is hosted in). Nothing for a match
// that no press can land on.
std::optional<Control> controlOf(const ui::Element& found) {
    if (found.isDeclarative()) {
        const ResolvedNode* n = found.node();
        auto* host = found.hostingView();
        const ResolvedNode* target = n ? n->closest(isPressable) : nullptr;
        if (!target || !host) return std::nullopt;
        auto shared = std::static_pointer_cast<ui::view::HostingView>(host->shared_from_this());
        return Control{ui::Element(shared, target->path), target, address(host) + target->path};
    }
    ui::View* view = found.appKitView();
    if (!view) return std::nullopt;
    Control control{found, nullptr, address(view)};
    ui::View* hosted = view;
    while (hosted->superview() && !dynamic_cast<ui::view::HostingView*>(hosted->superview()))
        hosted = hosted->superview();
    if (auto* host = dynamic_cast<ui::view::HostingView*>(hosted->superview()))
        for (const ResolvedNode* n : host->nodes())
            if (n->nativeView.get() == hosted) control.place = n;
    return control;
}

bool isUsable(const Control& c) {
    return c.element.isEnabled() && c.element.isHittable();
}

// The controls that answer to a name, by the first of its text, label and tooltip that matches
// anything; `within` keeps those drawn in one of these rows. `matched` tells whether anything
// matched at all, pressable or not.
std::vector<Control> controlsNamed(const ui::Driver& driver, const std::string& name,
                                   const std::vector<const ResolvedNode*>* within,
                                   std::optional<ui::Element>& matched) {
    for (const ui::Query& q :
         {ui::Query::byText(name), ui::Query::byLabel(name), ui::Query::byTooltip(name)}) {
        std::vector<Control> controls;
        std::set<std::string> seen;
        for (const ui::Element& e : driver.findAll(q)) {
            auto control = controlOf(e);
            if (within &&
                (!control || std::none_of(within->begin(), within->end(), [&](const ResolvedNode* row) {
                    return isInside(control->place, row);
                })))
                continue;
            if (!matched) matched = e;
            if (control && seen.insert(control->key).second) controls.push_back(std::move(*control));
        }
        if (matched) return controls;
    }
    return {};
}

// Top to bottom, then left to right (screen coordinates grow upwards).
bool drawnBefore(const Control& a, const Control& b) {
    const Rect fa = a.element.frameOnScreen(), fb = b.element.frameOnScreen();
    if (fa.midY() != fb.midY()) return fa.midY() > fb.midY();
    return fa.midX() < fb.midX();
}

CommandResult pressOne(Session& session, const std::string& what, std::vector<Control> controls,
                       const std::optional<ui::Element>& matched) {
    auto& driver = session.driver();
    if (controls.empty()) {
        // Something shows that name but takes no press: say why, as pressing it does.
        const ui::DriveResult result =
            matched ? driver.press(*matched)
                    : ui::DriveResult::failure(ui::DriveResult::Status::notFound, "nothing matches");
        if (!result) return CommandResult::failure(what + ": " + result.message);
        session.settle();
        return CommandResult::success();
    }
    // The front window that shows one: a person sees the controls behind it only past it.
    ui::Window* front = controls.front().element.window();
    std::erase_if(controls, [&](const Control& c) { return c.element.window() != front; });
    std::stable_sort(controls.begin(), controls.end(), drawnBefore);
    std::vector<Control> usable;
    std::copy_if(controls.begin(), controls.end(), std::back_inserter(usable), isUsable);
    if (usable.size() > 1) {
        std::string rows;
        for (std::size_t i = 0; i < usable.size(); ++i)
            rows += (i ? ", \"" : "\"") + (usable[i].place ? rowName(rowOf(usable[i].place)) : "") + "\"";
        return CommandResult::failure(what + ": " + std::to_string(usable.size()) +
                                      " controls answer to that, in rows " + rows +
                                      "; name the row with press \"TEXT\" in \"ROW\"");
    }
    const ui::DriveResult result =
        driver.press(usable.empty() ? controls.front().element : usable.front().element);
    if (!result) return CommandResult::failure(what + ": " + result.message);
    session.settle();
    return CommandResult::success();
}

} // namespace

CommandResult pressControl(Session& session, const std::string& name) {
    std::optional<ui::Element> matched;
    auto controls = controlsNamed(session.driver(), name, nullptr, matched);
    return pressOne(session, "press \"" + name + "\"", std::move(controls), matched);
}

CommandResult pressControlInRow(Session& session, const std::string& name, const std::string& row) {
    std::vector<const ResolvedNode*> rows;
    for (const ui::Element& anchor : session.driver().findAll(ui::Query::byText(row)))
        if (const ResolvedNode* n = anchor.node()) rows.push_back(rowOf(n));
    std::optional<ui::Element> matched;
    auto controls = controlsNamed(session.driver(), name, &rows, matched);
    if (!matched)
        return CommandResult::failure("press: no \"" + name + "\" in a row showing \"" + row + "\"");
    return pressOne(session, "press \"" + name + "\" in \"" + row + "\"", std::move(controls), matched);
}

} // namespace corvane_cli
