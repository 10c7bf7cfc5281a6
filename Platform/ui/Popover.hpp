#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>

namespace ui {

class Popover;

enum class PopoverBehavior { applicationDefined = 0, transient = 1, semitransient = 2 };
// Which side of the positioning rectangle the popover prefers (NSRectEdge).
enum class RectEdge { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// What a popover tells its delegate (NSPopoverDelegate). The delegate is not owned.
class PopoverDelegate {
  public:
    virtual ~PopoverDelegate() = default;
    virtual bool popoverShouldClose(Popover&) { return true; }
    virtual void popoverWillShow(Popover&) {}
    virtual void popoverDidShow(Popover&) {}
    virtual void popoverWillClose(Popover&) {}
    virtual void popoverDidClose(Popover&) {}
};

// A popover (NSPopover), shown in its own window next to a rectangle of a view that is in a window.
//
// Closing is synchronous: popoverWillClose and popoverDidClose (and the matching notifications) have
// been delivered when close() or performClose() returns. A transient popover closes on a mouse-down
// outside it while that mouse-down is being delivered, before the event reaches whatever lies under
// the pointer; so a click on Corvane's own status button closes the popover (popoverDidClose runs)
// before the button sees its mouse-down, let alone the mouse-up that sends its action. It also
// closes on Escape (when no event monitor swallowed the key) and when the application deactivates.
class Popover : public std::enable_shared_from_this<Popover> {
  public:
    static std::shared_ptr<Popover> make();
    ~Popover();

    PopoverBehavior behavior() const { return behavior_; }
    void setBehavior(PopoverBehavior b) { behavior_ = b; }
    // The content's size; zero means the content's own fitting size.
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    const std::shared_ptr<ViewController>& contentViewController() const { return controller_; }
    void setContentViewController(std::shared_ptr<ViewController> c);
    bool animates() const { return animates_; }
    void setAnimates(bool a) { animates_ = a; }
    void setDelegate(PopoverDelegate* d);
    void setDelegate(const std::shared_ptr<PopoverDelegate>& d);
    PopoverDelegate* delegate() const;

    // Shows the popover next to `rect` (in `view`'s coordinates) on the preferred edge. Nothing shows
    // (and false is answered) when the view is not in a window, there is no content, or no
    // application. Showing a shown popover moves it to the new place. While shown, it keeps its
    // place next to the view when the view's window or the screen moves.
    bool show(Rect rect, const View& view, RectEdge preferredEdge);
    // Puts a shown popover back next to its positioning view, kept on the screen (the application
    // calls it when windows, status items or screens move). A view no longer in a window leaves
    // the popover where it is.
    void followPositioningView();
    bool isShown() const { return shown_; }
    // Closes it after asking the delegate (popoverShouldClose).
    void performClose();
    // Closes it without asking.
    void close();

    // While shown: its window and its frame on screen.
    Window* window() const { return shown_ ? window_.get() : nullptr; }
    Rect frameOnScreen() const;
    Rect positioningRect() const { return positioningRect_; }
    RectEdge preferredEdge() const { return preferredEdge_; }
    // The anchor rectangle in screen coordinates, as it was shown or last followed.
    Rect anchorOnScreen() const { return anchorOnScreen_; }
    int showCount() const { return showCount_; }
    int closeCount() const { return closeCount_; }

    // For the application: a mouse-down while this popover is shown.
    bool closesOnMouseDown(const InputEvent& e) const;

  private:
    Popover() = default;
    Size resolvedContentSize() const;
    Rect computeFrame(Rect anchor, Size size, RectEdge edge) const;

    PopoverBehavior behavior_ = PopoverBehavior::applicationDefined;
    Size contentSize_;
    std::shared_ptr<ViewController> controller_;
    bool animates_ = true;
    PopoverDelegate* rawDelegate_ = nullptr;
    std::weak_ptr<PopoverDelegate> weakDelegate_;
    bool hasWeakDelegate_ = false;
    std::shared_ptr<Window> window_;
    bool shown_ = false;
    bool closing_ = false;
    Rect positioningRect_;
    std::weak_ptr<const View> positioningView_;
    Rect anchorOnScreen_;
    RectEdge preferredEdge_ = RectEdge::minY;
    int showCount_ = 0;
    int closeCount_ = 0;
};

} // namespace ui
