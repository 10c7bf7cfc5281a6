#pragma once

#include "Platform/ui/View.hpp"
#include "Platform/ui/VisualEffectView.hpp"
#include "Platform/ui/view/View.hpp"
#include "Sources/features/HungryIcons.hpp"
#include "Sources/tray/MenuBarTrayEntry.hpp"
#include "Sources/tray/MenuBarTrayHoverState.hpp"
#include "Sources/tray/MenuBarTrayPresentationState.hpp"
#include "Sources/tray/TrayOutline.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tray's one palette. The tray always renders dark, so each colour has one value.
namespace MenuBarTrayStyle {
ui::Color tint();
ui::Color border();
ui::Color topHighlight();
ui::Color shadow();
ui::Color hoveredCell();
ui::Color hoverLabelFill();
ui::Color pressedCell();
ui::Color chevron();
ui::Color hoveredChevron();
ui::Color hoveredChevronBackground();
ui::Color hintText();
ui::Color divider();
} // namespace MenuBarTrayStyle

// The outline as a shape of the view layer, and the highlight along its upper edges.
ui::view::Shape trayOutlineShape(double tabMidX);
ui::view::Shape topInnerHighlightShape(double tabMidX);

// The backdrop under the tint: a visual-effect view (heads-up material, behind the window, always
// active, dark) whose mask is the outline. Nothing blurs here: the settings and the mask are kept,
// and pictures draw the material's tint inside the mask in its place.
class TrayBlurView : public ui::VisualEffectView {
  public:
    static constexpr int materialNumber = 13; // the platform's heads-up-display window material
    static constexpr ui::Appearance darkAppearance = ui::Appearance::darkAqua;

    TrayBlurView();
    const TrayOutline& outline() const { return outline_; }
    void setOutline(TrayOutline outline);
    void setFrame(Rect frame) override;
    // Regenerates the mask from the outline and the bounds; a view without area keeps the old one.
    void updateMask();
    // The mask's path (top-left origin), filled non-zero; none before the first layout with area.
    const std::optional<ui::view::Path>& mask() const { return maskPath(); }
    int maskUpdates() const { return maskUpdates_; }
    std::string typeName() const override { return "TrayBlurView"; }
    // A backdrop: the pointer goes to the cells and the chevron drawn over it.
    ui::View* hitTest(Point) override { return nullptr; }

  private:
    TrayOutline outline_;
    int maskUpdates_ = 0;
};

// The tray window's content. The controller makes a new value whenever what it shows changes.
struct MenuBarTrayView {
    std::vector<MenuBarTrayEntry> entries;
    std::vector<HungryApp> hungryApps;
    Size panelSize;
    double tabMidX = 0;
    bool showsDismissHint = false;
    std::int64_t presentation = 0;
    std::shared_ptr<MenuBarTrayPresentationState> presentationState;
    std::function<void(const MenuBarTrayEntry&)> onEntrySelected;
    std::function<void()> onDismiss;
    std::function<void(const HungryApp&)> onQuitHungryApp;
    std::function<void()> onQuitHungryApps;
    // The view state that outlives root values: the hovered cell. `onHoverChange` asks for a new
    // evaluation when it changes.
    std::shared_ptr<MenuBarTrayHoverState> hoverState;
    std::function<void()> onHoverChange;

    ui::view::View body() const;
    // The hover label, placed under the panel in the hovered cell's column; nothing without one.
    std::optional<ui::view::View> hoverLabel() const;
    // The hover label's frame in the window's content (top-left origin), if any.
    std::optional<Rect> hoverLabelFrame() const;
    // A pointer entering or leaving a cell.
    void entryHovered(const std::string& id, bool inside) const;
};

// The panel: the tab row with the chevron, the grid of cells and, with flagged applications, the
// energy banner; inside the tray's chrome.
struct MenuBarTrayPanelContent {
    const MenuBarTrayView& root;
    bool reduceMotion = false;

    ui::view::View body() const;
    std::vector<ui::view::GridItem> columns() const;
    ui::view::View grid() const;
    // The height the grid gets: the panel's, less the banner and its divider.
    double gridAreaHeight() const;
};

// Each cell fades in and settles 3 pt downwards, 16 ms after the one before it.
ui::view::View staggeredEntrance(const ui::view::View& cell, int index, bool isPresented, bool reduceMotion);

// A cell: its icon in a 32 x 28 button, tinted while the pointer is over it (pressing is not shown).
ui::view::View MenuBarTrayCell(const MenuBarTrayEntry& entry, bool isHovered, bool isPressed,
                               std::function<void()> action);
ui::view::View MenuBarTrayHoverLabel(const std::string& title);
ui::view::View MenuBarTrayDismissHint(bool isPresented);
// The tuck chevron: no pointer action of its own (the controller watches the clicks), a hover look,
// and the accessibility action that tucks.
ui::view::View MenuBarTrayChevron(std::function<void()> onDismiss, bool isHovered,
                                  std::function<void(bool)> onHover);
// The caret of the chevron: bottom-left, middle of the top edge, bottom-right.
ui::view::Path trayChevronGlyph(const Rect& rect);
