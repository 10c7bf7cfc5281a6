#pragma once

#include "Platform/ui/Style.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/view/Path.hpp"

#include <optional>

namespace ui {

// A visual-effect view (NSVisualEffectView): a material blurred behind or within the window, in
// a blending mode and an activity state, shown only where its mask is opaque. Nothing blurs on
// the simulated Mac: pictures draw the material's tint in the view's appearance, inside the mask.
class VisualEffectView : public View {
  public:
    enum class BlendingMode { behindWindow = 0, withinWindow = 1 };
    enum class State { followsWindowActiveState = 0, active = 1, inactive = 2 };

    explicit VisualEffectView(Rect frame = {}) : View(frame) {}

    Material material() const { return material_; }
    void setMaterial(Material m) { material_ = m; }
    BlendingMode blendingMode() const { return blendingMode_; }
    void setBlendingMode(BlendingMode m) { blendingMode_ = m; }
    State state() const { return state_; }
    void setState(State s) { state_ = s; }
    // The mask as a path in the view's top-left coordinates, filled non-zero; none: the bounds.
    const std::optional<view::Path>& maskPath() const { return maskPath_; }
    void setMaskPath(std::optional<view::Path> path) { maskPath_ = std::move(path); }
    std::string typeName() const override { return "VisualEffectView"; }

  private:
    Material material_ = Material::regular;
    BlendingMode blendingMode_ = BlendingMode::behindWindow;
    State state_ = State::followsWindowActiveState;
    std::optional<view::Path> maskPath_;
};

} // namespace ui
