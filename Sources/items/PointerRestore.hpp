#pragma once

#include "Platform/api/Events.hpp"

#include <optional>

// Puts the pointer back where it was before synthetic events moved it. The place and the event
// that moves it there are taken when it is made, so that putting the pointer back never depends on
// a later creation.
//
// Never under a button the user holds: a press of theirs that came while the events went out has
// put the pointer where their hand is, and moving it now would carry their press (a selection, a
// window being dragged) somewhere they never went. Their hand has the pointer from then on.
class PointerRestore {
  public:
    PointerRestore(const cg::EventSource* source, cg::EventTapLocation tap) : tap_(tap) {
        if (auto probe = cg::createEvent(source)) {
            location_ = probe->location();
            event_ =
                cg::createMouseEvent(source, cg::EventType::mouseMoved, *location_, cg::MouseButton::left);
        }
    }

    void restore() const {
        if (!location_ || cg::pressedMouseButtons() != 0) return;
        if (event_)
            cg::postEvent(tap_, *event_);
        else
            cg::warpMouseCursorPosition(*location_);
    }

  private:
    cg::EventTapLocation tap_;
    std::optional<Point> location_;
    std::optional<cg::Event> event_;
};
