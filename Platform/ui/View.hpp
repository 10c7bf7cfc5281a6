#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Style.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class GraphicsContext;
class Window;

// Autoresizing masks (how a view follows its superview's size), with AppKit's bits.
using AutoresizingMask = std::uint32_t;
namespace Autoresizing {
inline constexpr AutoresizingMask none = 0;
inline constexpr AutoresizingMask minXMargin = 1; // flexible left margin
inline constexpr AutoresizingMask width = 2;
inline constexpr AutoresizingMask maxXMargin = 4;
inline constexpr AutoresizingMask minYMargin = 8;
inline constexpr AutoresizingMask height = 16;
inline constexpr AutoresizingMask maxYMargin = 32;
} // namespace Autoresizing

// The AppKit view (NSView): a rectangle in its superview's coordinates, subviews in back-to-front
// order, a window once its root is a window's content view, and the responder hooks. Views are
// shared objects; a superview keeps its subviews alive.
//
// Coordinates: a view's own coordinates have the origin at its bottom-left (y up) unless the view
// is flipped (origin top-left, y down). A window's base coordinates have the origin at the content
// area's bottom-left.
class View : public std::enable_shared_from_this<View> {
  public:
    explicit View(Rect frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    static std::shared_ptr<View> make(Rect frame = {}) { return std::make_shared<View>(frame); }

    // ---- Geometry ----------------------------------------------------------------------------
    Rect frame() const { return frame_; }
    virtual void setFrame(Rect frame);
    void setFrameSize(Size size) { setFrame({frame_.origin, size}); }
    void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
    Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    virtual bool isFlipped() const { return false; }

    // ---- Hierarchy ---------------------------------------------------------------------------
    enum class Ordering { below, above };
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds (or moves) a view: above or below its siblings, or just above/below `relativeTo`.
    void addSubview(std::shared_ptr<View> view, Ordering ordering = Ordering::above,
                    const View* relativeTo = nullptr);
    void removeFromSuperview();
    bool isDescendantOf(const View* view) const;
    // The window whose content view is this view's root; null otherwise.
    Window* window() const;

    // ---- Conversion --------------------------------------------------------------------------
    Point convertToWindow(Point p) const;
    Point convertFromWindow(Point p) const;
    Rect convertToWindow(Rect r) const;
    Rect convertFromWindow(Rect r) const;
    // Into another view's coordinates (both in the same window); null `to` means window coordinates.
    Rect convert(Rect r, const View* to) const;
    // The view's bounds on screen (AppKit coordinates); nothing while it is in no window.
    std::optional<Rect> frameOnScreen() const;
    Point convertToSuperview(Point p) const;
    Point convertFromSuperview(Point p) const;

    // ---- Display -----------------------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    bool isHiddenOrHasHiddenAncestor() const;
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha) { alpha_ = alpha; }
    // Marking for redisplay is counted, so a test can tell that a view asked to be drawn again.
    void setNeedsDisplay() {
        needsDisplay_ = true;
        ++displayRequests_;
    }
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded() { needsDisplay_ = false; }
    int displayRequests() const { return displayRequests_; }
    // Dark or light: the view's own appearance, else its superview's, else its window's.
    std::optional<Appearance> appearance() const { return appearance_; }
    void setAppearance(std::optional<Appearance> a);
    Appearance effectiveAppearance() const;
    // Draws the view's own content in its coordinates (the pictures call it; subviews draw after).
    virtual void draw(GraphicsContext& /*context*/) {}
    // Called on every view of a window whose effective appearance changed.
    virtual void viewDidChangeEffectiveAppearance() {}
    void notifyAppearanceChanged();
    AutoresizingMask autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizing_ = mask; }

    // ---- Layout ------------------------------------------------------------------------------
    static constexpr double noIntrinsicMetric = -1;
    virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    // The size the view wants: its intrinsic size, or its frame's size without one.
    virtual Size fittingSize();
    double horizontalContentHuggingPriority() const { return huggingH_; }
    void setHorizontalContentHuggingPriority(double p) { huggingH_ = p; }

    // ---- Events ------------------------------------------------------------------------------
    // The deepest visible view at a point given in the superview's coordinates (for a window's
    // content view: window coordinates); null when the point is outside.
    virtual View* hitTest(Point pointInSuperview);
    virtual void mouseDown(const InputEvent&) {}
    virtual void mouseUp(const InputEvent&) {}
    virtual void mouseDragged(const InputEvent&) {}
    // The pointer moved (or dragged) over the window, or left it: the window's content view hears
    // of it, to track what lies under the pointer.
    virtual void mouseMoved(const InputEvent&) {}
    virtual void rightMouseDown(const InputEvent&) {}
    virtual void rightMouseUp(const InputEvent&) {}
    // Answers true when it handled the key.
    virtual bool keyDown(const InputEvent&) { return false; }
    // Offered every key-down before the first responder sees it (Return for a default button, a
    // button's key equivalent); the base asks the visible subviews, front first.
    virtual bool performKeyEquivalent(const InputEvent& event);
    // Whether a screen point lies inside the view's visible bounds (in its window).
    bool containsScreenPoint(Point screenPoint) const;

    // ---- Responder ---------------------------------------------------------------------------
    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // ---- Window changes (called for the whole subtree) ---------------------------------------
    virtual void viewWillMoveToWindow(Window* /*newWindow*/) {}
    virtual void viewDidMoveToWindow() {}
    // The view's window came on screen (ordered in).
    virtual void viewWindowDidOrderIn() {}

    // ---- Accessibility, tooltip and identity ---------------------------------------------------
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string t) { toolTip_ = std::move(t); }
    bool isAccessibilityElement() const { return accessibilityElement_; }
    void setAccessibilityElement(bool v) { accessibilityElement_ = v; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    virtual void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    // A short type name for the text renderer ("View", "Button", ...).
    virtual std::string typeName() const { return "View"; }

  protected:
    // For Window: the root view of a window knows it.
    friend class Window;
    void setHostWindow(Window* window);

  private:
    void notifyWillMove(Window* newWindow);
    void notifyDidMove();
    void notifyWindowDidOrderIn();
    void detachFirstResponderIn(Window* oldWindow);

    Rect frame_;
    View* superview_ = nullptr;
    Window* hostWindow_ = nullptr; // set on a window's content view only
    std::vector<std::shared_ptr<View>> subviews_;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Appearance> appearance_;
    bool needsDisplay_ = false;
    int displayRequests_ = 0;
    AutoresizingMask autoresizing_ = Autoresizing::none;
    double huggingH_ = 250;
    std::string toolTip_;
    bool accessibilityElement_ = false;
    std::string accessibilityLabel_;
    std::string identifier_;
};

// A view controller: owns a view (NSViewController). Hosting controllers of declarative views
// derive from it.
class ViewController {
  public:
    ViewController() = default;
    explicit ViewController(std::shared_ptr<View> view) : view_(std::move(view)) {}
    virtual ~ViewController() = default;
    const std::shared_ptr<View>& view() const { return view_; }
    void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
    // The size the controller's view wants to be shown at.
    virtual Size preferredContentSize() const { return view_ ? view_->frame().size : Size{}; }
    // A window whose content this controller is shows this title (when it is not empty).
    virtual std::string title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

  private:
    std::shared_ptr<View> view_;
    std::string title_;
};

} // namespace ui
