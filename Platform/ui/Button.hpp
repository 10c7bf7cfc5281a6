#pragma once

#include "Platform/ui/Image.hpp"
#include "Platform/ui/Style.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <string>

namespace ui {

// A control's state (NSControl.StateValue).
enum class ControlState { mixed = -1, off = 0, on = 1 };
std::string describe(ControlState s);

enum class ImagePosition {
    noImage,
    imageOnly,
    imageLeft,
    imageRight,
    imageBelow,
    imageAbove,
    imageOverlaps,
    imageLeading,
    imageTrailing
};
enum class BezelStyle {
    push,
    rounded,
    flexiblePush,
    disclosure,
    circular,
    helpButton,
    smallSquare,
    toolbar,
    recessed,
    inline_
};
enum class ButtonType {
    momentaryPushIn,
    pushOnPushOff,
    toggle,
    switch_,
    radio,
    momentaryChange,
    onOff,
    accelerator
};

// A push button (NSButton). The action is a function; it is sent on the mouse-up (or -down) events
// named by sendActionOn, while the application's current event is the one that triggered it.
class Button : public View {
  public:
    using Action = std::function<void(Button&)>;

    explicit Button(Rect frame = {});
    static std::shared_ptr<Button> make(std::string title = "", Action action = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    ImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(ImagePosition p);
    const Font& font() const { return font_; }
    void setFont(Font f) { font_ = f; }
    BezelStyle bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(BezelStyle s) { bezelStyle_ = s; }
    ControlSize controlSize() const { return controlSize_; }
    void setControlSize(ControlSize s) { controlSize_ = s; }
    ButtonType buttonType() const { return buttonType_; }
    void setButtonType(ButtonType t) { buttonType_ = t; }
    bool isBordered() const { return bordered_; }
    void setBordered(bool b) { bordered_ = b; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    ControlState state() const { return state_; }
    void setState(ControlState s) { state_ = s; }
    bool isHighlighted() const { return highlighted_; }
    void highlight(bool on) { highlighted_ = on; }
    // "\r" makes it the window's default button (Return presses it).
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string k) { keyEquivalent_ = std::move(k); }
    ModifierFlags keyEquivalentModifierMask() const { return keyEquivalentModifiers_; }
    void setKeyEquivalentModifierMask(ModifierFlags m) { keyEquivalentModifiers_ = m; }
    bool performKeyEquivalent(const InputEvent& event) override;
    void setAccessibilityLabel(std::string label) override;

    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    EventMask sendActionOnMask() const { return sendActionOn_; }
    // Which mouse events send the action (default: left mouse-up). Answers the previous mask.
    EventMask sendActionOn(EventMask mask) {
        const EventMask old = sendActionOn_;
        sendActionOn_ = mask;
        return old;
    }
    // Sends the action as a click would (highlighting briefly); nothing when disabled.
    void performClick();
    // Sends the action now, whatever the state; answers whether there was one.
    bool sendAction();
    int actionCount() const { return actionCount_; }

    Size intrinsicContentSize() const override;
    void mouseDown(const InputEvent& e) override;
    void mouseUp(const InputEvent& e) override;
    void rightMouseDown(const InputEvent& e) override;
    void rightMouseUp(const InputEvent& e) override;
    std::string typeName() const override { return "Button"; }

  protected:
    // Called after the title, image or accessibility label changed (status items re-measure).
    virtual void contentDidChange() {}
    // Whether a mouse-up ends inside the button (the press counts).
    virtual bool isMouseUpInside(const InputEvent& e) const { return containsScreenPoint(e.location); }

  private:
    void trackDown(const InputEvent& e);
    void trackUp(const InputEvent& e);

    std::string title_;
    ImagePtr image_;
    ImagePosition imagePosition_ = ImagePosition::noImage;
    Font font_ = Font::system(Font::systemFontSize);
    BezelStyle bezelStyle_ = BezelStyle::rounded;
    ControlSize controlSize_ = ControlSize::regular;
    ButtonType buttonType_ = ButtonType::momentaryPushIn;
    bool bordered_ = true;
    bool enabled_ = true;
    ControlState state_ = ControlState::off;
    bool highlighted_ = false;
    std::string keyEquivalent_;
    ModifierFlags keyEquivalentModifiers_ = Modifier::none;
    Action action_;
    EventMask sendActionOn_ = EventMasks::leftMouseUp;
    int actionCount_ = 0;
};

} // namespace ui
