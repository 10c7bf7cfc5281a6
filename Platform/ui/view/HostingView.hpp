#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/view/Resolved.hpp"
#include "Platform/ui/view/View.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace ui::view {

// What a drive of a declarative view came to.
enum class Outcome { done, notFound, disabled, notHittable, notApplicable, refused };
std::string describe(Outcome o);

// An AppKit view that shows a declarative tree (NSHostingView). It rebuilds the tree from its body
// whenever something it observes publishes: not at once (a will-change publisher fires before the
// value changes) but on the next turn of the main loop, or sooner when anyone reads the tree.
//
// A view whose window is not on screen (a closed popover, a window ordered out, a view in no
// window) only marks itself stale when something publishes: nobody sees it, so it is rebuilt once,
// when its window comes on screen, or when anyone reads it first. root() is the one way to the
// tree (drawing, the driver, hit testing and sizes all go through it), so whoever reads a stale
// view gets it current.
//
// Pointer input (clicks, drags between drop targets, right-click context menus), keys (the default
// and cancel actions, typing into a focused text field) and the driver all go through the same
// operations below.
class HostingView : public ui::View {
  public:
    using Content = ui::view::View;
    using Body = std::function<Content()>;

    explicit HostingView(Body body);
    static std::shared_ptr<HostingView> make(Body body);
    ~HostingView() override;

    void setBody(Body body);
    // Rebuilds whenever the object publishes: anything with subscribe(callback) that answers a
    // token (rt::Published, an observable object's will-change publisher, ...). The token is kept
    // for the hosting view's life.
    // An rt::ObservableObject is observed through its will-change signal, a signal through connect().
    template <class Observable> void observe(Observable& observable) {
        if constexpr (std::is_base_of_v<rt::ObservableObject, Observable>) {
            observe(static_cast<rt::ObservableObject&>(observable).objectWillChange());
        } else {
            auto callback = rt::weakOwner(*this).bind([this](auto&&...) { invalidate(); });
            if constexpr (requires { observable.subscribe(callback); }) {
                auto token = observable.subscribe(callback);
                keep(std::make_shared<decltype(token)>(std::move(token)));
            } else {
                static_assert(
                    requires { observable.connect(callback); },
                    "observe() needs an rt::ObservableObject, something with subscribe() (rt::Published) "
                    "or a signal with connect()");
                auto token = observable.connect(callback);
                keep(std::make_shared<decltype(token)>(std::move(token)));
            }
        }
    }
    void keep(std::shared_ptr<void> token) { tokens_.push_back(std::move(token)); }
    // Marks the tree stale and, while the view is on screen, schedules a rebuild.
    void invalidate();
    bool needsRebuild() const { return dirty_ || !root_; }
    void rebuildIfNeeded();
    std::uint64_t rebuildCount() const { return rebuildCount_; }
    // Whether its window is on screen.
    bool isOnScreen() const;

    // For benchmarks only: views off screen rebuild on the next turn as well, as they did before
    // they were left stale, so both costs can be measured in one run.
    static void setRebuildsOffScreenForBenchmarks(bool rebuilds);

    // The current tree, rebuilt and laid out for the view's size when needed.
    const ResolvedNode& root();
    const ResolvedNode* node(const std::string& path);
    // Every node, pre-order (attachments after the children).
    std::vector<const ResolvedNode*> nodes();
    // A node's frame on screen (AppKit coordinates); null rect when not in a window.
    Rect screenFrame(const ResolvedNode& node) const;
    // The path of the button held down by the mouse, if any.
    const std::optional<std::string>& pressedPath() const { return pressedPath_; }
    Rect windowFrame(const ResolvedNode& node) const;

    Size fittingSize() override;
    Size intrinsicContentSize() const override { return lastFittingSize_; }
    void setFrame(Rect frame) override;
    void viewDidMoveToWindow() override;
    void viewWindowDidOrderIn() override;
    bool isFlipped() const override { return true; }
    std::string typeName() const override { return "HostingView"; }

    // ---- Driving ----------------------------------------------------------------------------
    // Presses the nearest button (or tap gesture, or toggle) at or above the node.
    Outcome press(const std::string& path);
    // Flips (or sets) the nearest toggle at or above the node.
    Outcome toggle(const std::string& path, std::optional<bool> value = std::nullopt);
    Outcome performAccessibilityAction(const std::string& path, const std::string& name);
    // Builds the context menu of the nearest node that has one and pops it up at the node; the menu
    // is then the application's open menu.
    Outcome openContextMenu(const std::string& path);
    std::shared_ptr<Menu> makeContextMenu(const std::string& path);
    Outcome focus(const std::string& path);
    std::optional<std::string> focusedPath() const { return focused_; }
    // Typing into the focused text field.
    bool insertText(const std::string& text);
    bool deleteBackward();
    Outcome hover(const std::string& path, bool inside);

    // Drag and drop (the driver runs sessions across hosting views with these).
    // The payload of the nearest draggable at or above the node, and that node's path.
    std::optional<std::pair<std::string, std::string>> dragSource(const std::string& path);
    // The path of the nearest drop target at or above the node.
    std::optional<std::string> dropTargetPath(const std::string& path);
    void setTargeted(const std::string& targetPath, bool targeted);
    // Answers the target's acceptance (false when there is no such target).
    bool performDrop(const std::string& targetPath, const std::vector<std::string>& payloads, Point location);

    // ---- Pointer and keys -------------------------------------------------------------------
    const ResolvedNode* hitTestNode(Point local);
    void mouseDown(const InputEvent& e) override;
    void mouseDragged(const InputEvent& e) override;
    // Enters and leaves the views with a hover action under the pointer (leaves first).
    void mouseMoved(const InputEvent& e) override;
    void mouseUp(const InputEvent& e) override;
    void rightMouseDown(const InputEvent& e) override;
    bool keyDown(const InputEvent& e) override;
    bool performKeyEquivalent(const InputEvent& e) override;
    bool acceptsFirstResponder() const override { return focused_.has_value(); }

  private:
    void rebuild();
    void relayout();
    void reconcileNativeViews();
    void runAppearance();
    Point localPoint(const InputEvent& e) const;
    const ResolvedNode* actionable(const ResolvedNode& node) const;
    // Moves the pressed flag, telling the buttons' styles that lose and gain it.
    void setPressed(std::optional<std::string> path);

    Body body_;
    std::unique_ptr<ResolvedNode> root_;
    bool dirty_ = true;
    bool rebuildPosted_ = false;
    bool rebuilding_ = false;
    bool layoutDirty_ = true;
    std::uint64_t rebuildCount_ = 0;
    Size laidOutFor_{-1, -1};
    Size lastFittingSize_{noIntrinsicMetric, noIntrinsicMetric};
    std::vector<std::shared_ptr<void>> tokens_;

    struct NativeEntry {
        std::shared_ptr<ui::View> view;
        std::shared_ptr<NativeSpec> spec;
    };
    std::map<std::string, NativeEntry> natives_;
    std::set<std::string> appeared_;
    std::map<std::string, std::function<void()>> disappearHandlers_;
    std::optional<std::string> focused_;

    // Pointer state.
    std::optional<std::string> pressedPath_;
    std::optional<std::pair<std::string, std::string>> pointerDrag_; // payload, source path
    std::optional<std::string> pointerDragTarget_;
    Point pointerDownAt_;
    bool pointerDragging_ = false;
    std::vector<std::string> hoveredPaths_; // outermost first
};

// A view controller around a hosting view (NSHostingController).
class HostingController : public ViewController {
  public:
    explicit HostingController(std::shared_ptr<HostingView> view);
    static std::shared_ptr<HostingController> make(HostingView::Body body);
    std::shared_ptr<HostingView> hostingView() const;
    Size preferredContentSize() const override;
};

} // namespace ui::view
