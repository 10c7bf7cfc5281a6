/*
 * Carries a button's clicks, key equivalents and natural size. Left and right mouse events pass
 * through trackDown() and trackUp(), which consult the sendActionOn_ mask before calling
 * sendAction(); performKeyEquivalent() goes through performClick(), which reaches sendAction()
 * without consulting that mask. Button types that hold a state flip it before the action is sent,
 * so the action reads the new value. Changes to the title, image, image position or accessibility
 * label end in contentDidChange(), the hook a subclass overrides to re-measure itself.
 */
#include "Platform/ui/Button.hpp"

#include "Platform/ui/TextMeasure.hpp"

#include <algorithm>

namespace ui {

std::string describe(ControlState s) {
    switch (s) {
    case ControlState::on:
        return "on";
    case ControlState::off:
        return "off";
    case ControlState::mixed:
        return "mixed";
    }
    return "off";
}

Button::Button(Rect frame) : View(frame) {}

// The size is taken once, from the title given here; a later setTitle() only calls
// contentDidChange(), which does nothing in this class.
std::shared_ptr<Button> Button::make(std::string title, Action action) {
    auto button = std::make_shared<Button>();
    button->title_ = std::move(title);
    button->action_ = std::move(action);
    button->setFrameSize(button->intrinsicContentSize());
    return button;
}

void Button::setTitle(std::string title) {
    title_ = std::move(title);
    contentDidChange();
}

void Button::setImage(ImagePtr image) {
    image_ = std::move(image);
    contentDidChange();
}

void Button::setImagePosition(ImagePosition p) {
    imagePosition_ = p;
    contentDidChange();
}

void Button::setAccessibilityLabel(std::string label) {
    View::setAccessibilityLabel(std::move(label));
    contentDidChange();
}

bool Button::sendAction() {
    if (!action_) return false;
    ++actionCount_;
    auto action = action_; // the action may replace itself
    action(*this);
    return true;
}

void Button::performClick() {
    if (!enabled_) return;
    // A mixed state turns to on. Radio and momentary types keep their state and just send the
    // action.
    if (buttonType_ == ButtonType::switch_ || buttonType_ == ButtonType::toggle ||
        buttonType_ == ButtonType::pushOnPushOff || buttonType_ == ButtonType::onOff)
        state_ = state_ == ControlState::on ? ControlState::off : ControlState::on;
    sendAction();
}

// A bordered button with a 40.3 wide title beside a 16 wide image needs 40.3 + 4 + 16 + 24 = 84.3,
// rounded up to 85. The height depends on the control size alone.
Size Button::intrinsicContentSize() const {
    const double textWidth = title_.empty() ? 0 : TextMeasure::width(title_, font_);
    const double imageWidth = (image_ && imagePosition_ != ImagePosition::noImage) ? image_->size().width : 0;
    const double gap =
        (textWidth > 0 && imageWidth > 0 && imagePosition_ != ImagePosition::imageOnly) ? 4 : 0;
    const double content =
        imagePosition_ == ImagePosition::imageOnly ? imageWidth : textWidth + gap + imageWidth;
    const double padding = bordered_ ? 24 : 0;
    double height = 22;
    switch (controlSize_) {
    case ControlSize::mini:
        height = 15;
        break;
    case ControlSize::small:
        height = 19;
        break;
    case ControlSize::regular:
        height = 22;
        break;
    case ControlSize::large:
        height = 28;
        break;
    case ControlSize::extraLarge:
        height = 36;
        break;
    }
    return {std::ceil(content + padding), height};
}

bool Button::performKeyEquivalent(const InputEvent& event) {
    if (keyEquivalent_.empty() || !enabled_ || isHiddenOrHasHiddenAncestor()) return false;
    const ModifierFlags relevant = Modifier::shift | Modifier::control | Modifier::option | Modifier::command;
    // The four modifiers must match exactly, so Command-Shift-S does not press a Command-S button;
    // other flags in the event are ignored.
    if ((event.modifierFlags & relevant) != (keyEquivalentModifiers_ & relevant)) return false;
    std::string typed =
        event.charactersIgnoringModifiers.empty() ? event.characters : event.charactersIgnoringModifiers;
    // Keypad Enter counts as Return here, so it also presses the default button.
    if (keyEquivalent_ == "\r" && event.keyCode == KeyCode::keypadEnter) typed = "\r";
    if (typed != keyEquivalent_) return false;
    performClick();
    return true;
}

void Button::trackDown(const InputEvent& e) {
    if (!enabled_) return;
    highlighted_ = true;
    // With the default mask, left mouse-up, a press only highlights.
    if (maskContains(sendActionOn_, e.type)) sendAction();
}

void Button::trackUp(const InputEvent& e) {
    if (!enabled_) return;
    highlighted_ = false;
    // Releasing outside abandons the click: the highlight is already off, and neither state nor
    // action follows.
    if (!isMouseUpInside(e)) return;
    if (!maskContains(sendActionOn_, e.type)) return;
    // A right mouse-up named by the mask sends the action but leaves the state alone.
    if (e.type == EventType::leftMouseUp &&
        (buttonType_ == ButtonType::switch_ || buttonType_ == ButtonType::toggle ||
         buttonType_ == ButtonType::pushOnPushOff || buttonType_ == ButtonType::onOff))
        state_ = state_ == ControlState::on ? ControlState::off : ControlState::on;
    sendAction();
}

void Button::mouseDown(const InputEvent& e) {
    trackDown(e);
}
void Button::mouseUp(const InputEvent& e) {
    trackUp(e);
}
void Button::rightMouseDown(const InputEvent& e) {
    trackDown(e);
}
void Button::rightMouseUp(const InputEvent& e) {
    trackUp(e);
}

} // namespace ui
