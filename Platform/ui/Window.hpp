#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/WindowList.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Host.hpp"
#include "Platform/ui/Style.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ui {

class Application;
class Button;
class Window;

using StyleMask = std::uint64_t;
namespace WindowStyle {
inline constexpr StyleMask borderless = 0;
inline constexpr StyleMask titled = 1 << 0;
inline constexpr StyleMask closable = 1 << 1;
inline constexpr StyleMask miniaturizable = 1 << 2;
inline constexpr StyleMask resizable = 1 << 3;
inline constexpr StyleMask utilityWindow = 1 << 4;
inline constexpr StyleMask docModalWindow = 1 << 6;
inline constexpr StyleMask nonactivatingPanel = 1 << 7;
inline constexpr StyleMask unifiedTitleAndToolbar = 1 << 12;
inline constexpr StyleMask hudWindow = 1 << 13;
inline constexpr StyleMask fullScreen = 1 << 14;
inline constexpr StyleMask fullSizeContentView = 1 << 15;
} // namespace WindowStyle

// Window levels: the window server's, one definition for both sides.
namespace WindowLevel = cg::WindowLevel;

using CollectionBehavior = std::uint64_t;
namespace WindowCollection {
inline constexpr CollectionBehavior canJoinAllSpaces = 1 << 0;
inline constexpr CollectionBehavior moveToActiveSpace = 1 << 1;
inline constexpr CollectionBehavior managed = 1 << 2;
inline constexpr CollectionBehavior transient = 1 << 3;
inline constexpr CollectionBehavior stationary = 1 << 4;
inline constexpr CollectionBehavior ignoresCycle = 1 << 6;
inline constexpr CollectionBehavior fullScreenAuxiliary = 1 << 8;
} // namespace WindowCollection

enum class TitleVisibility { visible, hidden };
enum class WindowButton { close, miniaturize, zoom };

// What a window tells its delegate (NSWindowDelegate). The delegate is not owned.
class WindowDelegate {
  public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
    virtual void windowDidBecomeKey(Window&) {}
    virtual void windowDidResignKey(Window&) {}
    virtual void windowDidResize(Window&) {}
    virtual void windowDidMove(Window&) {}
};

// A window (NSWindow). Made with make(); the application keeps a window alive while it is on
// screen, so a window shown and then forgotten by its maker stays until it is closed.
//
// close() delivers windowWillClose (and the will-close notification) exactly once per opening: a
// second close of a closed window does nothing, a window shown again can be closed again.
class Window : public std::enable_shared_from_this<Window> {
  public:
    static constexpr double titleBarHeight = 28;
    static constexpr StyleMask defaultStyle =
        WindowStyle::titled | WindowStyle::closable | WindowStyle::miniaturizable | WindowStyle::resizable;

    static std::shared_ptr<Window> make(Rect contentRect, StyleMask style = defaultStyle);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    Application* application() const { return app_; }
    WindowKind kind() const { return kind_; }
    // The window server's number; 0 for a window made without an application.
    virtual WindowNumber windowNumber() const { return number_; }

    // ---- Style -------------------------------------------------------------------------------
    StyleMask styleMask() const { return style_; }
    void setStyleMask(StyleMask style) { style_ = style; }
    bool hasStyle(StyleMask bits) const { return (style_ & bits) == bits && bits != 0; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    TitleVisibility titleVisibility() const { return titleVisibility_; }
    void setTitleVisibility(TitleVisibility v) { titleVisibility_ = v; }
    bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
    void setTitlebarAppearsTransparent(bool v) { titlebarTransparent_ = v; }
    bool isMovableByWindowBackground() const { return movableByBackground_; }
    void setMovableByWindowBackground(bool v) { movableByBackground_ = v; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool v) { releasedWhenClosed_ = v; }
    // The title bar's buttons: present when the style has them, and shown unless hidden.
    bool hasStandardButton(WindowButton b) const;
    bool isStandardButtonHidden(WindowButton b) const;
    void setStandardButtonHidden(WindowButton b, bool hidden) { hiddenButtons_[b] = hidden; }
    int level() const { return level_; }
    void setLevel(int level);
    bool hasShadow() const { return hasShadow_; }
    void setHasShadow(bool v) { hasShadow_ = v; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool v) { opaque_ = v; }
    const Color& backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) { background_ = c; }
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double a) { alpha_ = a; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    void setIgnoresMouseEvents(bool v);
    CollectionBehavior collectionBehavior() const { return collection_; }
    void setCollectionBehavior(CollectionBehavior c) { collection_ = c; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool v) { hidesOnDeactivate_ = v; }
    // The window's own appearance; none follows the system's (the application's).
    std::optional<Appearance> appearance() const { return appearance_; }
    void setAppearance(std::optional<Appearance> a);
    Appearance effectiveAppearance() const;

    // ---- Geometry (AppKit screen coordinates) ---------------------------------------------------
    virtual Rect frame() const { return frame_; }
    void setFrame(Rect frame, bool display = true);
    void setFrameOrigin(Point origin) { setFrame({origin, frame().size}); }
    void setFrameTopLeftPoint(Point topLeft) {
        setFrame({{topLeft.x, topLeft.y - frame().height()}, frame().size});
    }
    void setContentSize(Size size);
    // The smallest content size the user may resize the window to (contentMinSize); zero: none.
    Size contentMinSize() const { return contentMinSize_; }
    void setContentMinSize(Size size) { contentMinSize_ = size; }
    Rect contentRectForFrameRect(Rect frame) const;
    Rect frameRectForContentRect(Rect content) const;
    // Centres the window on its screen, horizontally exact and a little above the middle.
    void center();
    Rect convertRectToScreen(Rect r) const;
    Rect convertRectFromScreen(Rect r) const;
    Point convertPointToScreen(Point p) const;
    Point convertPointFromScreen(Point p) const;
    // The visible frame of the screen the window is on.
    Rect screenVisibleFrame() const;

    // ---- Content -----------------------------------------------------------------------------
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<View> view);
    const std::shared_ptr<ViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);

    // ---- Ordering and key state ----------------------------------------------------------------
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const { return key_; }
    virtual bool canBecomeKeyWindow() const;
    // Overrides canBecomeKeyWindow (as a subclass would); nothing restores the default rule.
    void setCanBecomeKeyWindow(std::optional<bool> v) { canBecomeKeyOverride_ = v; }
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    void orderFront();
    void orderFrontRegardless() { orderFront(); }
    void orderOut();
    // Closes the window (see the class comment).
    void close();
    // As the close button: beeps when the window has none, asks the delegate, then closes.
    void performClose();
    bool isClosed() const { return closed_; }
    int closeCount() const { return closeCount_; }

    // ---- Responders --------------------------------------------------------------------------
    // The first responder; null means the window itself.
    View* firstResponder() const;
    // Asks the current first responder to resign, then the view to accept; null makes the window
    // first responder. False when either refuses (the window is then first responder).
    bool makeFirstResponder(View* view);
    // The default button: Return presses it.
    Button* defaultButton() const;
    void setDefaultButton(const std::shared_ptr<Button>& button);

    // ---- Delegate ----------------------------------------------------------------------------
    void setDelegate(WindowDelegate* delegate);
    void setDelegate(const std::shared_ptr<WindowDelegate>& delegate);
    WindowDelegate* delegate() const;

    // ---- Events (called by the application) ----------------------------------------------------
    virtual void sendEvent(const InputEvent& event);
    // Key handling: key equivalents (Return for the default button), the first responder, then
    // Escape as cancel. Answers whether something handled the key.
    virtual bool sendKeyEvent(const InputEvent& event);
    // Escape that nothing handled.
    virtual bool cancelOperation() { return false; }

    // ---- For the application ---------------------------------------------------------------------
    void becameKey();
    void detachFromApplication();
    void resignedKey();
    // Drops a first responder that left the window, without asking it.
    void forgetFirstResponder() { firstResponder_.reset(); }
    virtual bool isStatusItemWindow() const { return false; }
    // False while the window is gone from its views' point of view (a status item's can be).
    virtual bool isAttached() const { return true; }
    // Detaches from the window server (application termination).
    void detachFromHost();

  protected:
    Window(Rect contentRect, StyleMask style, WindowKind kind, bool registersWithHost = true);
    // Registers with the application and creates the window server's window; factories call it.
    void attach();
    template <class W> static std::shared_ptr<W> attached(std::shared_ptr<W> window) {
        window->attach();
        return window;
    }
    void syncHost();
    virtual void layoutContent();
    // Whether a click on the view makes the window key (panels that become key only if needed say
    // no unless the view takes keyboard focus).
    virtual bool shouldBecomeKeyOnMouseDown(const View* /*hit*/) const { return true; }

  private:
    Application* app_ = nullptr;
    WindowKind kind_;
    bool registersWithHost_;
    WindowNumber number_ = 0;
    WindowSpec lastSpec_;
    StyleMask style_;
    std::string title_;
    TitleVisibility titleVisibility_ = TitleVisibility::visible;
    bool titlebarTransparent_ = false;
    bool movableByBackground_ = false;
    bool releasedWhenClosed_ = true;
    std::map<WindowButton, bool> hiddenButtons_;
    int level_ = WindowLevel::normal;
    bool hasShadow_ = true;
    Size contentMinSize_{};
    bool opaque_ = true;
    Color background_ = Color::windowBackground();
    double alpha_ = 1;
    bool ignoresMouse_ = false;
    CollectionBehavior collection_ = 0;
    bool hidesOnDeactivate_ = false;
    std::optional<Appearance> appearance_;
    Rect frame_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<ViewController> contentViewController_;
    bool visible_ = false;
    bool key_ = false;
    bool closed_ = false;
    int closeCount_ = 0;
    std::optional<bool> canBecomeKeyOverride_;
    std::weak_ptr<View> firstResponder_;
    std::weak_ptr<Button> defaultButton_;
    WindowDelegate* rawDelegate_ = nullptr;
    std::weak_ptr<WindowDelegate> weakDelegate_;
    bool hasWeakDelegate_ = false;
    std::weak_ptr<View> trackedView_;
};

// A panel (NSPanel): a window for auxiliary surfaces. Panels hide when the application deactivates
// unless told otherwise, as on the Mac.
class Panel : public Window {
  public:
    static std::shared_ptr<Panel> make(Rect contentRect, StyleMask style = WindowStyle::titled |
                                                                           WindowStyle::closable |
                                                                           WindowStyle::utilityWindow);
    bool isFloatingPanel() const { return floating_; }
    void setFloatingPanel(bool v);
    bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool v) { becomesKeyOnlyIfNeeded_ = v; }
    bool worksWhenModal() const { return worksWhenModal_; }
    void setWorksWhenModal(bool v) { worksWhenModal_ = v; }

  protected:
    Panel(Rect contentRect, StyleMask style);
    bool shouldBecomeKeyOnMouseDown(const View* hit) const override;

  private:
    bool floating_ = false;
    bool becomesKeyOnlyIfNeeded_ = false;
    bool worksWhenModal_ = false;
};

} // namespace ui
