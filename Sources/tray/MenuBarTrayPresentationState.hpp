#pragma once

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/ui/view/View.hpp"

#include <optional>

// What the tray's view animates on: whether the panel shows, and how it comes and goes.
class MenuBarTrayPresentationState : public rt::ObservableObject {
  public:
    enum class Motion { drop, notch };
    rt::Published<bool> isPresented{this, false};
    rt::Published<Motion> motion{this, Motion::drop};
    // The animation the last change of `isPresented` ran in; none when it changed at once.
    std::optional<ui::view::Animation> presentedAnimation;

    void setPresented(bool presented);
};
