/*
 * Turns a body function into a resolved tree, lays it out, and lets both code and input events act
 * on its nodes. State changes call invalidate(), which posts one rebuild to the main loop while
 * the view is on screen and otherwise just marks it stale. A rebuild resolves the body, matches
 * native subviews to the new tree, lays out, and then runs appear and disappear handlers. Lookups
 * go through root(), which first brings the tree up to date and may replace it, so nodes are
 * remembered by path, not by pointer. Pointer and key handlers find a node and then use the same
 * calls, such as press() and focus(), that drive the view from code.
 */
#include "Platform/ui/view/HostingView.hpp"
#include "Platform/runtime/WeakOwner.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace ui::view {

std::string describe(Outcome o) {
    switch (o) {
    case Outcome::done:
        return "done";
    case Outcome::notFound:
        return "not found";
    case Outcome::disabled:
        return "disabled";
    case Outcome::notHittable:
        return "not hittable";
    case Outcome::notApplicable:
        return "not applicable";
    case Outcome::refused:
        return "refused";
    }
    return "unknown";
}

namespace {

// Visits a node before its children and attachments. The callback may change a node's fields but
// must not add or remove nodes, since the loops are running over those containers.
void collectMutable(ResolvedNode& n, const std::function<void(ResolvedNode&)>& visit) {
    visit(n);
    for (auto& c : n.children)
        collectMutable(*c, visit);
    for (auto& [index, a] : n.attachments)
        collectMutable(*a, visit);
}

bool isPressable(const ResolvedNode& n) {
    return n.role() == Role::button || n.role() == Role::toggle || static_cast<bool>(n.n().onTap);
}

} // namespace

HostingView::HostingView(Body body) : ui::View(Rect{}), body_(std::move(body)) {}

std::shared_ptr<HostingView> HostingView::make(Body body) {
    return std::make_shared<HostingView>(std::move(body));
}

HostingView::~HostingView() {
    // reconcileNativeViews() dismantles native views whose place disappears; this covers those
    // still shown at the end.
    for (auto& [path, entry] : natives_)
        if (entry.spec && entry.spec->dismantle && entry.view) entry.spec->dismantle(*entry.view);
}

void HostingView::setBody(Body body) {
    // The new body does not run here. The old tree stays until the next rebuild, whether posted or
    // forced by a lookup.
    body_ = std::move(body);
    invalidate();
}

namespace {
// One switch shared by all hosting views, not a setting of a single view.
bool rebuildsOffScreen = false;
}

void HostingView::setRebuildsOffScreenForBenchmarks(bool rebuilds) {
    rebuildsOffScreen = rebuilds;
}

bool HostingView::isOnScreen() const {
    const Window* w = window();
    return w && w->isVisible();
}

void HostingView::viewDidMoveToWindow() {
    // Invalidating off screen posts nothing, so a stale view that arrives in a visible window has
    // to ask again.
    if (needsRebuild() && isOnScreen()) invalidate();
}

void HostingView::viewWindowDidOrderIn() {
    // Stale while nobody saw it: brought up to date before the window's first turn on screen.
    if (needsRebuild()) invalidate();
}

void HostingView::invalidate() {
    dirty_ = true;
    // Several changes before the loop gets its turn share one task: three calls in a row give one
    // post and one rebuild.
    if (rebuildPosted_) return;
    // Off screen the view stays marked dirty. It catches up when its window is shown or when
    // something calls root().
    if (!isOnScreen() && !rebuildsOffScreen) return;
    // The loop of the Mac this view is shown on (several may share a thread), else the current one.
    rt::MainLoop* loop = nullptr;
    if (const Window* w = window(); w && w->application()) loop = w->application()->mainLoop();
    if (!loop && Application::current()) loop = Application::current()->mainLoop();
    if (!loop) loop = rt::MainLoop::current();
    if (!loop) return;
    rebuildPosted_ = true;
    loop->post(rt::weakOwner(*this).bind([this] {
        // Cleared before rebuilding, so a change made while the body or a handler runs can post
        // another turn.
        rebuildPosted_ = false;
        // Its window may have gone meanwhile: then it waits, stale, like any view off screen.
        if (isOnScreen() || rebuildsOffScreen) rebuildIfNeeded();
    }));
}

void HostingView::rebuildIfNeeded() {
    if (dirty_ || !root_)
        rebuild();
    else if (layoutDirty_ || bounds().size != laidOutFor_)
        relayout();
}

void HostingView::rebuild() {
    // The body, native callbacks and node() can all lead back here through rebuildIfNeeded(). The
    // flag ends such a nested call at once.
    if (rebuilding_) return;
    // Handlers run below may release the last outside reference to this view.
    auto keepAlive = weak_from_this().lock();
    rebuilding_ = true;
    // Cleared before the body runs, so an invalidate() made from inside the body is kept for a
    // later rebuild and not wiped out here.
    dirty_ = false;
    ++rebuildCount_;
    const Content tree = body_ ? body_() : EmptyView();
    root_ = resolve(tree);
    // A field that is no longer shown (or no longer takes text) gives up the focus, as a text field
    // taken out of its window does: a field shown later has none until it is given it.
    if (focused_) {
        const ResolvedNode* field = node(*focused_);
        if (!field || field->role() != Role::textField || !field->isEnabled()) focused_.reset();
    }
    // Comes before the layout, which places the native views and so needs the new ones to exist.
    reconcileNativeViews();
    relayout();
    rebuilding_ = false;
    // Runs after rebuilding_ is cleared, so a handler that changes state and then looks up a node
    // gets a properly rebuilt tree.
    runAppearance();
}

void HostingView::relayout() {
    if (!root_) return;
    layoutDirty_ = false;
    collectMutable(*root_, [](ResolvedNode& n) { n.cache.clear(); });
    const Size ideal = idealSize(*root_);
    lastFittingSize_ = ideal;
    const Size size = bounds().size;
    // Records the real bounds even when the ideal size is used below, since rebuildIfNeeded()
    // compares against bounds(). Recording the ideal size would repeat the layout on each lookup.
    laidOutFor_ = size;
    // If either side is zero, the ideal size is used for both: bounds of 300 by 0 are laid out as
    // if no size had been given.
    layout(*root_, (size.width > 0 && size.height > 0) ? size : ideal);
    collectMutable(*root_, [&](ResolvedNode& n) {
        if (n.role() != Role::native) return;
        auto it = natives_.find(n.path);
        if (it == natives_.end() || !it->second.view) return;
        it->second.view->setFrame(n.frame);
        it->second.view->setHidden(n.transparent); // an invisible subtree hides its controls too
    });
}

void HostingView::reconcileNativeViews() {
    std::map<std::string, ResolvedNode*> found;
    collectMutable(*root_, [&](ResolvedNode& n) {
        if (n.role() == Role::native && n.n().native) found[n.path] = &n;
    });
    // Places that disappeared: dismantle first, as the framework does.
    for (auto it = natives_.begin(); it != natives_.end();) {
        auto f = found.find(it->first);
        // A native view is kept while both its path and its kind stay the same. A different kind
        // at the same path dismantles the old view here and makes a new one below.
        const bool gone = f == found.end() || f->second->n().native->kind != it->second.spec->kind;
        if (!gone) {
            ++it;
            continue;
        }
        // Copied and erased before the callback, so dismantle runs when the map no longer lists
        // the view, and the iterator has already moved on.
        auto entry = it->second;
        it = natives_.erase(it);
        if (entry.spec->dismantle && entry.view) entry.spec->dismantle(*entry.view);
        if (entry.view) entry.view->removeFromSuperview();
    }
    for (auto& [path, node] : found) {
        auto spec = node->n().native;
        auto it = natives_.find(path);
        if (it == natives_.end()) {
            std::shared_ptr<ui::View> made = spec->make ? spec->make() : nullptr;
            // Nothing is stored when no view was made, so the next rebuild tries again.
            if (!made) continue;
            addSubview(made);
            it = natives_.emplace(path, NativeEntry{made, spec}).first;
        }
        // Takes the newest spec even for a kept view, so this update and a later dismantle use the
        // callbacks of the current tree. A view just made is updated straight away as well.
        it->second.spec = spec;
        node->nativeView = it->second.view;
        if (spec->update) spec->update(*it->second.view);
    }
}

// Compares the paths shown before with those shown now. With a and b before and b and c now, it
// calls a's disappear handler, then c's appear handler, and nothing for b.
void HostingView::runAppearance() {
    std::map<std::string, std::function<void()>> appear, disappear;
    root_->forEach([&](const ResolvedNode& n) {
        if (n.n().onAppear || n.n().onDisappear) {
            // A node with just a disappear handler is entered too, with an empty function, so that
            // its path counts as shown.
            appear[n.path] = n.n().onAppear;
            disappear[n.path] = n.n().onDisappear;
        }
    });
    std::vector<std::function<void()>> calls;
    for (const auto& path : appeared_)
        if (!appear.count(path))
            if (auto it = disappearHandlers_.find(path); it != disappearHandlers_.end() && it->second)
                calls.push_back(it->second);
    for (const auto& [path, fn] : appear)
        if (!appeared_.count(path) && fn) calls.push_back(fn);
    // The records are brought up to date before any handler runs. A handler may cause another
    // rebuild, which would otherwise compare against old paths and repeat calls.
    appeared_.clear();
    for (const auto& [path, fn] : appear)
        appeared_.insert(path);
    disappearHandlers_ = std::move(disappear);
    for (auto& call : calls)
        call();
}

const ResolvedNode& HostingView::root() {
    rebuildIfNeeded();
    return *root_;
}

// The pointer is good only until the next rebuild replaces the tree. Callers that run callbacks or
// look up again keep the path and search anew.
const ResolvedNode* HostingView::node(const std::string& path) {
    const ResolvedNode* found = nullptr;
    root().forEach([&](const ResolvedNode& n) {
        if (!found && n.path == path) found = &n;
    });
    return found;
}

std::vector<const ResolvedNode*> HostingView::nodes() {
    std::vector<const ResolvedNode*> list;
    root().forEach([&](const ResolvedNode& n) { list.push_back(&n); });
    return list;
}

Rect HostingView::windowFrame(const ResolvedNode& n) const {
    return convertToWindow(n.frame);
}

Rect HostingView::screenFrame(const ResolvedNode& n) const {
    const Window* w = window();
    // Without a window there is no screen position; openContextMenu() turns the null rectangle
    // into a refusal.
    if (!w) return Rect::null();
    return w->convertRectToScreen(convertToWindow(n.frame));
}

Size HostingView::fittingSize() {
    rebuildIfNeeded();
    // The ideal size from the last layout, which does not depend on the current bounds.
    return lastFittingSize_;
}

void HostingView::setFrame(Rect frame) {
    ui::View::setFrame(frame);
    // Only marks the layout as stale; the work waits for the next rebuildIfNeeded(), so several
    // frame changes in a row cost one layout.
    layoutDirty_ = true;
}

// ---- Driving -------------------------------------------------------------------------------------

const ResolvedNode* HostingView::actionable(const ResolvedNode& n) const {
    // Text fields count as well, so that mouseDown() can focus a field where it would press other
    // nodes.
    return n.closest([](const ResolvedNode& x) { return isPressable(x) || x.role() == Role::textField; });
}

Outcome HostingView::press(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* target = n->closest(isPressable);
    if (!target) return Outcome::notApplicable;
    if (!target->isEnabled()) return Outcome::disabled;
    if (!target->hittable) return Outcome::notHittable;
    // Toggles and nodes whose press opens a menu have their own routes; what remains runs a plain
    // action.
    if (target->role() == Role::toggle) return toggle(target->path);
    if (target->n().pressOpensMenu) return openContextMenu(target->path);
    // Copied out of the node because the action may lead to a rebuild that destroys the node while
    // the function is still running. A button without an action falls back to its tap handler.
    auto action = target->role() == Role::button ? target->n().action : target->n().onTap;
    if (!action && target->n().onTap) action = target->n().onTap;
    if (action) action();
    return Outcome::done;
}

Outcome HostingView::toggle(const std::string& path, std::optional<bool> value) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* target = n->closest([](const ResolvedNode& x) { return x.role() == Role::toggle; });
    if (!target) return Outcome::notApplicable;
    if (!target->isEnabled()) return Outcome::disabled;
    if (!target->hittable) return Outcome::notHittable;
    auto binding = target->n().isOn;
    if (!binding.get || !binding.set) return Outcome::refused;
    // Without a value the current state is flipped. A given value is set even if it is already the
    // current one, so the binding's setter runs either way.
    const bool next = value.value_or(!binding.get());
    binding.set(next);
    return Outcome::done;
}

Outcome HostingView::performAccessibilityAction(const std::string& path, const std::string& name) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* target = n->closest([&](const ResolvedNode& x) {
        for (const auto& a : x.n().accessibilityActions)
            if (a.name == name) return true;
        return false;
    });
    if (!target || target->accessibilityHidden) return Outcome::notApplicable;
    std::function<void()> perform;
    for (const auto& a : target->n().accessibilityActions)
        if (a.name == name) perform = a.perform;
    if (perform) perform();
    return Outcome::done;
}

std::shared_ptr<Menu> HostingView::makeContextMenu(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return nullptr;
    const ResolvedNode* owner =
        n->closest([](const ResolvedNode& x) { return x.n().contextMenu.has_value(); });
    if (!owner) return nullptr;
    auto menu = Menu::make();
    for (const auto& item : *owner->n().contextMenu) {
        // Items are resolved in the owner's environment, not an empty one, so they follow the
        // settings in force where the menu belongs.
        auto resolved = resolve(item, owner->env);
        switch (resolved->role()) {
        case Role::divider:
            menu->addSeparator();
            break;
        case Role::button: {
            // The resolved item lives only for this pass of the loop, so the menu entry captures
            // copies of what it needs.
            auto action = resolved->n().action;
            auto entry = MenuItem::make(visibleText(*resolved), [action](MenuItem&) {
                if (action) action();
            });
            entry->setEnabled(resolved->isEnabled());
            menu->addItem(entry);
            break;
        }
        case Role::toggle: {
            auto binding = resolved->n().isOn;
            auto entry = MenuItem::make(visibleText(*resolved), [binding](MenuItem&) {
                if (binding.get && binding.set) binding.set(!binding.get());
            });
            // The check mark shows the value at the time the menu is built, while choosing the
            // entry flips the value found at that later moment.
            entry->setState(binding.get && binding.get() ? ControlState::on : ControlState::off);
            entry->setEnabled(resolved->isEnabled());
            menu->addItem(entry);
            break;
        }
        case Role::empty:
            break;
        // Other content becomes a disabled entry that shows its text.
        default: {
            auto entry = MenuItem::make(visibleText(*resolved));
            entry->setEnabled(false);
            menu->addItem(entry);
            break;
        }
        }
    }
    return menu;
}

Outcome HostingView::openContextMenu(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* owner =
        n->closest([](const ResolvedNode& x) { return x.n().contextMenu.has_value(); });
    if (!owner) return Outcome::notApplicable;
    if (!owner->hittable) return Outcome::notHittable;
    const Rect frame = screenFrame(*owner);
    auto menu = makeContextMenu(owner->path);
    if (!menu || frame.isNull()) return Outcome::refused;
    // Screen y grows upward, so this point is the owner's top-left corner.
    return menu->popUp(nullptr, {frame.minX(), frame.maxY()}, nullptr) ? Outcome::done : Outcome::refused;
}

Outcome HostingView::focus(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* field = n->closest([](const ResolvedNode& x) { return x.role() == Role::textField; });
    if (!field) return Outcome::notApplicable;
    if (!field->isEnabled()) return Outcome::disabled;
    // The path is stored even without a window; in one, the view also becomes first responder so
    // that keys reach keyDown().
    focused_ = field->path;
    if (Window* w = window()) w->makeFirstResponder(this);
    return Outcome::done;
}

bool HostingView::insertText(const std::string& text) {
    if (!focused_) return false;
    const ResolvedNode* n = node(*focused_);
    if (!n || n->role() != Role::textField || !n->n().textValue) return false;
    // Copied because setting the value may rebuild the tree and free the node. Text is added at
    // the end, as there is no insertion point.
    auto binding = n->n().textValue;
    binding.set(binding.get() + text);
    return true;
}

bool HostingView::deleteBackward() {
    if (!focused_) return false;
    const ResolvedNode* n = node(*focused_);
    if (!n || n->role() != Role::textField || !n->n().textValue) return false;
    auto binding = n->n().textValue;
    // Works on code points, not bytes, so a two-byte letter such as é goes in one step and the
    // string stays valid UTF-8. An empty field counts as handled and its setter is not called.
    auto cps = decodeUtf8(binding.get());
    if (cps.empty()) return true;
    cps.pop_back();
    std::string s;
    for (char32_t c : cps)
        s += encodeUtf8(c);
    binding.set(s);
    return true;
}

Outcome HostingView::hover(const std::string& path, bool inside) {
    const ResolvedNode* n = node(path);
    if (!n) return Outcome::notFound;
    const ResolvedNode* target =
        n->closest([](const ResolvedNode& x) { return static_cast<bool>(x.n().onHover); });
    if (!target) return Outcome::notApplicable;
    auto fn = target->n().onHover;
    fn(inside);
    return Outcome::done;
}

std::optional<std::pair<std::string, std::string>> HostingView::dragSource(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return std::nullopt;
    const ResolvedNode* source =
        n->closest([](const ResolvedNode& x) { return x.n().draggable.has_value(); });
    if (!source || !source->hittable || !source->isEnabled()) return std::nullopt;
    // Returned as copies, so a drag can outlast the tree it started in.
    return std::make_pair(source->n().draggable->payload, source->path);
}

std::optional<std::string> HostingView::dropTargetPath(const std::string& path) {
    const ResolvedNode* n = node(path);
    if (!n) return std::nullopt;
    const ResolvedNode* target =
        n->closest([](const ResolvedNode& x) { return x.n().dropDestination.has_value(); });
    // Only the nearest destination is considered; if it cannot be hit, the search does not go on
    // to an outer one.
    if (!target || !target->hittable) return std::nullopt;
    return target->path;
}

void HostingView::setTargeted(const std::string& targetPath, bool targeted) {
    const ResolvedNode* n = node(targetPath);
    // The target may have left the tree since it was remembered, in which case nobody is told.
    if (!n || !n->n().dropDestination) return;
    auto callback = n->n().dropDestination->isTargeted;
    if (callback) callback(targeted);
}

bool HostingView::performDrop(const std::string& targetPath, const std::vector<std::string>& payloads,
                              Point location) {
    const ResolvedNode* n = node(targetPath);
    if (!n || !n->n().dropDestination) return false;
    auto onDrop = n->n().dropDestination->onDrop;
    return onDrop ? onDrop(payloads, location) : false;
}

// ---- Pointer and keys ----------------------------------------------------------------------------

Point HostingView::localPoint(const InputEvent& e) const {
    const Window* w = window();
    if (!w) return {};
    return convertFromWindow(w->convertPointFromScreen(e.location));
}

const ResolvedNode* HostingView::hitTestNode(Point local) {
    const ResolvedNode* hit = nullptr;
    std::function<void(const ResolvedNode&)> visit = [&](const ResolvedNode& n) {
        // A node that misses ends its whole branch, so a child reaching outside its parent's outer
        // frame is not hit there. Among overlapping siblings the later one wins, and a child wins
        // over its parent.
        if (!n.hittable || !n.outerFrame.contains(local)) return;
        hit = &n;
        for (const auto& c : n.children)
            visit(*c);
    };
    visit(root());
    return hit;
}

void HostingView::setPressed(std::optional<std::string> path) {
    if (path == pressedPath_) return;
    const auto before = pressedPath_;
    // Stored before the callbacks, so they see the new state. Each path is looked up separately,
    // since telling the first node may already have rebuilt the tree.
    pressedPath_ = std::move(path);
    const auto tell = [this](const std::optional<std::string>& at, bool pressed) {
        const ResolvedNode* n = at ? node(*at) : nullptr;
        const ResolvedNode* styled =
            n ? n->closest([](const ResolvedNode& x) { return static_cast<bool>(x.n().styleConfiguration); })
              : nullptr;
        if (!styled) return;
        auto fn = styled->n().styleConfiguration;
        fn(ButtonStyleConfiguration{pressed});
    };
    tell(before, false);
    tell(pressedPath_, true);
    setNeedsDisplay();
}

void HostingView::mouseDown(const InputEvent& e) {
    const Point p = localPoint(e);
    pointerDownAt_ = p;
    setPressed(std::nullopt);
    pointerDrag_.reset();
    pointerDragTarget_.reset();
    pointerDragging_ = false;
    const ResolvedNode* hit = hitTestNode(p);
    if (!hit) return;
    const std::string hitPath = hit->path;
    pointerDrag_ = dragSource(hitPath);
    // Looked up again by path because dragSource() goes through root(), which may have replaced
    // the tree that hit pointed into.
    const ResolvedNode* n = node(hitPath);
    if (const ResolvedNode* act = n ? actionable(*n) : nullptr) {
        if (act->role() == Role::textField)
            focus(act->path);
        else
            setPressed(act->path);
    }
}

void HostingView::mouseDragged(const InputEvent& e) {
    const Point p = localPoint(e);
    // A drag starts beyond 3 points from the press: a move of (3, 0) is not enough, while (3, 1),
    // about 3.16, is. Starting one cancels the press, so letting go does not also click.
    if (pointerDrag_ && !pointerDragging_ && std::hypot(p.x - pointerDownAt_.x, p.y - pointerDownAt_.y) > 3) {
        pointerDragging_ = true;
        setPressed(std::nullopt);
    }
    if (!pointerDragging_) return;
    const ResolvedNode* hit = hitTestNode(p);
    std::optional<std::string> target = hit ? dropTargetPath(hit->path) : std::nullopt;
    // Targets hear only about changes. The old one is told it was left before the new one is told
    // it was entered.
    if (target == pointerDragTarget_) return;
    if (pointerDragTarget_) setTargeted(*pointerDragTarget_, false);
    pointerDragTarget_ = target;
    if (target) setTargeted(*target, true);
}

void HostingView::mouseMoved(const InputEvent& e) {
    const Point p = localPoint(e);
    std::vector<std::string> now;
    if (window() && bounds().contains(p)) {
        // Parents are collected before their children, so the list runs from outermost to
        // innermost.
        std::function<void(const ResolvedNode&)> visit = [&](const ResolvedNode& n) {
            if (!n.hittable || !n.outerFrame.contains(p)) return;
            if (n.n().onHover) now.push_back(n.path);
            for (const auto& c : n.children)
                visit(*c);
        };
        visit(root());
    }
    const auto before = hoveredPaths_;
    hoveredPaths_ = now;
    // Leaving is reported innermost first and entering outermost first. Going from a card with an
    // icon to the card alone tells only the icon. Outside the view the new list is empty, so each
    // hovered node is told it was left.
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        if (std::find(now.begin(), now.end(), *it) == now.end()) hover(*it, false);
    for (const auto& path : now)
        if (std::find(before.begin(), before.end(), path) == before.end()) hover(path, true);
}

void HostingView::mouseUp(const InputEvent& e) {
    const Point p = localPoint(e);
    if (pointerDragging_) {
        // Brings the drop target up to the release point, which may differ from the last drag
        // event.
        mouseDragged(e);
        auto target = pointerDragTarget_;
        auto drag = pointerDrag_;
        // The drag state is cleared before the drop handler runs, so an event handled from inside
        // it does not find the old drag.
        pointerDragging_ = false;
        pointerDragTarget_.reset();
        pointerDrag_.reset();
        if (target && drag) {
            performDrop(*target, {drag->first}, p);
            setTargeted(*target, false);
        }
        return;
    }
    auto pressed = pressedPath_;
    setPressed(std::nullopt);
    pointerDrag_.reset();
    if (!pressed) return;
    const ResolvedNode* hit = hitTestNode(p);
    const ResolvedNode* act = hit ? actionable(*hit) : nullptr;
    // The release must land on the same control as the press; letting go elsewhere cancels it.
    if (act && act->path == *pressed) press(*pressed);
}

void HostingView::rightMouseDown(const InputEvent& e) {
    const ResolvedNode* hit = hitTestNode(localPoint(e));
    if (hit) openContextMenu(hit->path);
}

bool HostingView::keyDown(const InputEvent& e) {
    if (!focused_ || e.type != EventType::keyDown) return false;
    if (e.keyCode == KeyCode::returnKey || e.keyCode == KeyCode::keypadEnter) {
        const ResolvedNode* n = node(*focused_);
        if (n && n->n().onSubmit) {
            auto submit = n->n().onSubmit;
            submit();
        }
        // A focused field uses up Return even without a submit action. The default button had its
        // chance earlier, through performKeyEquivalent().
        return true;
    }
    if (e.keyCode == KeyCode::deleteKey) return deleteBackward();
    if (e.keyCode == KeyCode::escape) {
        const ResolvedNode* n = node(*focused_);
        auto escape = n ? n->n().onEscape : nullptr;
        // Focus is dropped before the handler runs, so the handler may set a new one. Without a
        // handler the key counts as unhandled and the window goes on to cancelOperation().
        focused_.reset();
        if (!escape) return false;
        escape();
        return true;
    }
    // Command and Control combinations are not typed text. Option is let through, since on the Mac
    // it produces characters.
    if (e.modifierFlags & (Modifier::command | Modifier::control)) return false;
    if (e.characters.empty()) return false;
    return insertText(e.characters);
}

bool HostingView::performKeyEquivalent(const InputEvent& e) {
    if (isHiddenOrHasHiddenAncestor() || e.type != EventType::keyDown) return false;
    // Other flags, such as Caps Lock, are ignored in the comparison.
    const ModifierFlags relevant = Modifier::shift | Modifier::control | Modifier::option | Modifier::command;
    const ModifierFlags pressed = e.modifierFlags & relevant;
    std::string key;
    if (e.keyCode == KeyCode::returnKey || e.keyCode == KeyCode::keypadEnter)
        key = "\r";
    else if (e.keyCode == KeyCode::escape)
        key = "\x1b";
    else {
        // Prefers the characters without modifiers, since Control or Option can change what a key
        // produces. Both sides are put in lower case, so Shift has to match through the modifier
        // flags.
        key = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
        for (auto& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (key == "\r" && focused_) {
        // A field with its own submit action takes Return; one without passes it on to the
        // window's default button, as on the Mac.
        const ResolvedNode* field = node(*focused_);
        if (field && field->n().onSubmit) return false;
    }
    if (key == "\x1b" && focused_) {
        // A field with its own Escape action takes it before the cancel action.
        const ResolvedNode* field = node(*focused_);
        if (field && field->n().onEscape) return false;
    }
    std::optional<std::string> target;
    root().forEach([&](const ResolvedNode& n) {
        if (target || !n.n().keyboardShortcut) return;
        const auto& shortcut = *n.n().keyboardShortcut;
        std::string want = shortcut.key;
        for (auto& c : want)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (want != key || (shortcut.modifiers & relevant) != pressed) return;
        // A disabled or unreachable match is passed over, so a later node with the same shortcut
        // can still take the key.
        if (!n.isEnabled() || !n.hittable) return;
        target = n.path;
    });
    if (!target) return false;
    // Pressed after the walk and by path, because the action may rebuild the tree being walked.
    // The key counts as handled whatever press() answers.
    press(*target);
    return true;
}

HostingController::HostingController(std::shared_ptr<HostingView> view) : ViewController(std::move(view)) {}

std::shared_ptr<HostingController> HostingController::make(HostingView::Body body) {
    return std::make_shared<HostingController>(HostingView::make(std::move(body)));
}

std::shared_ptr<HostingView> HostingController::hostingView() const {
    // The cast is unchecked and relies on the view still being the HostingView handed to the
    // constructor.
    return std::static_pointer_cast<HostingView>(view());
}

Size HostingController::preferredContentSize() const {
    auto hosting = hostingView();
    // Asking for the size may run a pending rebuild, body included, so the answer reflects the
    // current state.
    return hosting ? hosting->fittingSize() : Size{};
}

} // namespace ui::view
