/*
 * Keeps a tree of views in step: size changes flow down to subviews, points convert level by level
 * through each superview, and hit tests and key equivalents go to the front subview first.
 * Subviews are held by shared pointers, while the links back to the superview and window are raw
 * and must be cleared on detaching. A view finds its window through its root, so changing a
 * superview or host window can change the window of a whole subtree. Such moves run in a fixed
 * order: will-move hooks, first responder release, relinking, then did-move hooks.
 */
#include "Platform/ui/View.hpp"

#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace ui {

View::View(Rect frame) : frame_(frame) {}

// A subview may outlive this view if someone else holds it, so its raw back pointer is cleared
// here.
View::~View() {
    for (auto& sub : subviews_)
        sub->superview_ = nullptr;
}

namespace {

// Spreads a change of the superview's size over the flexible parts of one axis.
void autoresizeAxis(double delta, bool flexibleLow, bool flexibleSize, bool flexibleHigh, double& origin,
                    double& size) {
    // The high margin is not stored; it only takes its part of the division. With a delta of 30
    // and a flexible size and high margin, the share is 15: the size grows by 15, the origin
    // stays, and the other 15 falls to the high margin.
    const int parts = int(flexibleLow) + int(flexibleSize) + int(flexibleHigh);
    if (parts == 0 || delta == 0) return;
    const double share = delta / parts;
    if (flexibleLow) origin += share;
    if (flexibleSize) size = std::max(0.0, size + share);
}

} // namespace

void View::setFrame(Rect frame) {
    const Size old = frame_.size;
    frame_ = frame;
    const double dw = frame.width() - std::fabs(old.width);
    const double dh = frame.height() - std::fabs(old.height);
    // Subview frames are relative to this view, so a pure move leaves them alone.
    if (dw == 0 && dh == 0) return;
    for (auto& sub : subviews_) {
        const AutoresizingMask m = sub->autoresizing_;
        if (m == Autoresizing::none) continue;
        double x = sub->frame_.minX(), y = sub->frame_.minY(), w = sub->frame_.width(),
               h = sub->frame_.height();
        autoresizeAxis(dw, m & Autoresizing::minXMargin, m & Autoresizing::width,
                       m & Autoresizing::maxXMargin, x, w);
        // In a flipped view the low margin is the top one.
        if (isFlipped())
            autoresizeAxis(dh, m & Autoresizing::maxYMargin, m & Autoresizing::height,
                           m & Autoresizing::minYMargin, y, h);
        else
            autoresizeAxis(dh, m & Autoresizing::minYMargin, m & Autoresizing::height,
                           m & Autoresizing::maxYMargin, y, h);
        // Goes through the virtual setter, so overrides run and the resize carries on into deeper
        // levels.
        sub->setFrame({x, y, w, h});
    }
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    // Only the root's host window counts, and it is reported only while that window is attached.
    return v->hostWindow_ && v->hostWindow_->isAttached() ? v->hostWindow_ : nullptr;
}

void View::setHostWindow(Window* window) {
    Window* old = this->window();
    // The old window is read before hostWindow_ changes, so during the will-move hooks window()
    // still answers the old one.
    if (old != window) notifyWillMove(window);
    if (old && old != window) detachFirstResponderIn(old);
    hostWindow_ = window;
    if (old != window) notifyDidMove();
}

void View::notifyWillMove(Window* newWindow) {
    viewWillMoveToWindow(newWindow);
    // Hooks are overridable and may add or remove subviews; the copy keeps the iteration valid and
    // the views alive.
    const auto subs = subviews_;
    for (auto& sub : subs)
        sub->notifyWillMove(newWindow);
}

void View::notifyDidMove() {
    viewDidMoveToWindow();
    const auto subs = subviews_;
    for (auto& sub : subs)
        sub->notifyDidMove();
}

void View::notifyWindowDidOrderIn() {
    viewWindowDidOrderIn();
    const auto subs = subviews_;
    for (auto& sub : subs)
        sub->notifyWindowDidOrderIn();
}

void View::detachFirstResponderIn(Window* oldWindow) {
    if (!oldWindow) return;
    View* responder = oldWindow->firstResponder();
    // Relies on the superview links, so callers must run it before they unlink the subtree.
    if (responder && (responder == this || responder->isDescendantOf(this)))
        oldWindow->forgetFirstResponder();
}

void View::addSubview(std::shared_ptr<View> view, Ordering ordering, const View* relativeTo) {
    // Refuses null, the view itself and any of its ancestors, since these would make a cycle and
    // the walks up the superview chain would never end.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    Window* oldWindow = view->window();
    Window* newWindow = window();
    // Reordering or reparenting within one window fires no window hooks and keeps the first
    // responder.
    const bool moves = oldWindow != newWindow;
    if (moves) view->notifyWillMove(newWindow);
    if (moves && oldWindow) view->detachFirstResponderIn(oldWindow);
    if (view->superview_) {
        auto& siblings = view->superview_->subviews_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), view), siblings.end());
    }
    // Found only after the erase above, which could invalidate iterators when the view is already
    // a subview here. Moving A above B in [A, B, C] first leaves [B, C], then gives [B, A, C]. If
    // relativeTo is not among the subviews, the view goes to the very front or back.
    auto position = ordering == Ordering::above ? subviews_.end() : subviews_.begin();
    if (relativeTo) {
        auto it = std::find_if(subviews_.begin(), subviews_.end(),
                               [&](const auto& v) { return v.get() == relativeTo; });
        if (it != subviews_.end()) position = ordering == Ordering::above ? it + 1 : it;
    }
    View* raw = view.get();
    subviews_.insert(position, std::move(view));
    raw->superview_ = this;
    if (moves) raw->notifyDidMove();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // The superview's list may hold the last reference, and the did-move hooks still run after the
    // erase.
    auto self = shared_from_this(); // keep alive while detaching
    Window* oldWindow = window();
    if (oldWindow) {
        notifyWillMove(nullptr);
        detachFirstResponderIn(oldWindow);
    }
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    superview_ = nullptr;
    if (oldWindow) notifyDidMove();
}

// Starts at the superview, so a view is not its own descendant.
bool View::isDescendantOf(const View* view) const {
    for (const View* v = superview_; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

Point View::convertToSuperview(Point p) const {
    const bool superFlipped = superview_ ? superview_->isFlipped() : false;
    // The y axis is mirrored within the frame's height only when the two views differ in
    // orientation. A root counts its surroundings as unflipped, matching window coordinates.
    const double y = (isFlipped() == superFlipped) ? p.y : frame_.height() - p.y;
    return {frame_.minX() + p.x, frame_.minY() + y};
}

Point View::convertFromSuperview(Point p) const {
    const bool superFlipped = superview_ ? superview_->isFlipped() : false;
    const double y = p.y - frame_.minY();
    return {p.x - frame_.minX(), (isFlipped() == superFlipped) ? y : frame_.height() - y};
}

Point View::convertToWindow(Point p) const {
    for (const View* v = this; v; v = v->superview_)
        p = v->convertToSuperview(p);
    return p;
}

Point View::convertFromWindow(Point p) const {
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superview_)
        chain.push_back(v);
    // Conversion down must start at the root, so the chain gathered on the way up is walked in
    // reverse.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->convertFromSuperview(p);
    return p;
}

namespace {
// A flip swaps which corner is lower, so the rectangle is rebuilt from minima and distances. In a
// flipped view 100 high, y 10 to 30 becomes 90 and 70, giving y 70 and height 20.
Rect rectFromCorners(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}
} // namespace

Rect View::convertToWindow(Rect r) const {
    if (r.isNull()) return r;
    return rectFromCorners(convertToWindow(Point{r.minX(), r.minY()}),
                           convertToWindow(Point{r.maxX(), r.maxY()}));
}

Rect View::convertFromWindow(Rect r) const {
    if (r.isNull()) return r;
    return rectFromCorners(convertFromWindow(Point{r.minX(), r.minY()}),
                           convertFromWindow(Point{r.maxX(), r.maxY()}));
}

Rect View::convert(Rect r, const View* to) const {
    const Rect inWindow = convertToWindow(r);
    return to ? to->convertFromWindow(inWindow) : inWindow;
}

std::optional<Rect> View::frameOnScreen() const {
    const Window* w = window();
    if (!w) return std::nullopt;
    return w->convertRectToScreen(convertToWindow(bounds()));
}

Size View::fittingSize() {
    const Size intrinsic = intrinsicContentSize();
    // Each axis falls back on its own: intrinsic (-1, 20) in a 100 by 50 frame gives 100 by 20.
    return {intrinsic.width >= 0 ? intrinsic.width : frame_.width(),
            intrinsic.height >= 0 ? intrinsic.height : frame_.height()};
}

View* View::hitTest(Point pointInSuperview) {
    if (hidden_) return nullptr;
    const Point local = convertFromSuperview(pointInSuperview);
    if (!bounds().contains(local)) return nullptr;
    // The last subview is frontmost, so it is asked first. The local point is already in the
    // superview coordinates the subviews expect, and a subview's area outside these bounds is
    // never reached.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

void View::setAppearance(std::optional<Appearance> a) {
    const Appearance before = effectiveAppearance();
    appearance_ = a;
    // Compares effective values, so setting explicitly what was already inherited notifies no one.
    if (effectiveAppearance() != before) notifyAppearanceChanged();
}

Appearance View::effectiveAppearance() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->appearance_) return *v->appearance_;
    if (const Window* w = window()) return w->effectiveAppearance();
    return Appearance::aqua;
}

void View::notifyAppearanceChanged() {
    viewDidChangeEffectiveAppearance();
    const auto subs = subviews_;
    // A subview with its own appearance shields its whole subtree from the inherited change.
    for (auto& sub : subs)
        if (!sub->appearance_) sub->notifyAppearanceChanged();
}

bool View::performKeyEquivalent(const InputEvent& event) {
    if (hidden_) return false;
    // A handler may change the hierarchy while it runs, so a copy is walked; the first subview to
    // answer true ends the search.
    const auto subs = subviews_;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
        if ((*it)->performKeyEquivalent(event)) return true;
    return false;
}

bool View::containsScreenPoint(Point screenPoint) const {
    const Window* w = window();
    if (!w || isHiddenOrHasHiddenAncestor()) return false;
    return bounds().contains(convertFromWindow(w->convertPointFromScreen(screenPoint)));
}

} // namespace ui
