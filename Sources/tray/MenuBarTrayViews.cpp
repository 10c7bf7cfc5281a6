/*
 * Builds the tray's view tree: a panel under a tab, with a grid of item cells, an optional energy
 * banner, a hover label and a dismiss hint. MenuBarTrayView::body resets stale hover state, has
 * MenuBarTrayPanelContent lay out the panel, then places label and hint over it in window
 * coordinates. Cells and chevron write hover and press changes into the shared hover state and
 * call onHoverChange; the next body built reads that state back to pick colours and label. Sizes
 * come from MenuBarTrayLayout, and the fixed numbers here have to agree with the ones there.
 */
#include "Sources/tray/MenuBarTrayViews.hpp"

#include "Platform/ui/Application.hpp"
#include "Sources/app/EnergyViews.hpp"
#include "Sources/tray/MenuBarTrayContents.hpp"
#include "Sources/tray/MenuBarTrayLayout.hpp"

#include <algorithm>
#include <string>

using namespace ui::view;

namespace MenuBarTrayStyle {
ui::Color tint() {
    static const ui::Color c = ui::Color::rgb255(40, 34, 50, 184.0 / 255);
    return c;
}
ui::Color border() {
    static const ui::Color c = ui::Color::white().withOpacity(33.0 / 255);
    return c;
}
ui::Color topHighlight() {
    static const ui::Color c = ui::Color::white().withOpacity(15.0 / 255);
    return c;
}
ui::Color shadow() {
    static const ui::Color c = ui::Color::black().withOpacity(115.0 / 255);
    return c;
}
ui::Color hoveredCell() {
    static const ui::Color c = ui::Color::white().withOpacity(0.12);
    return c;
}
ui::Color hoverLabelFill() {
    static const ui::Color c = ui::Color::rgb255(30, 26, 38, 0.94);
    return c;
}
ui::Color pressedCell() {
    static const ui::Color c = ui::Color::white().withOpacity(0.2);
    return c;
}
ui::Color chevron() {
    static const ui::Color c = ui::Color::white().withOpacity(0.6);
    return c;
}
ui::Color hoveredChevron() {
    static const ui::Color c = ui::Color::white().withOpacity(0.95);
    return c;
}
ui::Color hoveredChevronBackground() {
    static const ui::Color c = ui::Color::white().withOpacity(0.1);
    return c;
}
ui::Color hintText() {
    static const ui::Color c = ui::Color::white().withOpacity(0.85);
    return c;
}
ui::Color divider() {
    static const ui::Color c = ui::Color::white().withOpacity(0.08);
    return c;
}
} // namespace MenuBarTrayStyle

namespace {

constexpr const char* cellHint = "Behind the notch. Opens its menu.";
constexpr double hoverLabelHeight = 22;
constexpr double panelTop = 4 + MenuBarTrayLayout::tabHeight; // the panel body's top in the window

double sideMargin(const MenuBarTrayView& v) {
    return MenuBarTrayLayout::sideMargin(v.panelSize.width, v.showsDismissHint);
}

// The band under the panel: what the window adds below it (the hint lives there).
double bottomBand(const MenuBarTrayView& v) {
    // Takes the band out of windowFrame instead of repeating its formula, so padding and window
    // height agree. Only the height is read, hence the panel at the origin. Without a hint the
    // result is 42.
    const Rect window =
        MenuBarTrayLayout::windowFrame(Rect(0, 0, v.panelSize.width, v.panelSize.height), v.showsDismissHint);
    return window.height() - panelTop - v.panelSize.height;
}

int hungryRows(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, 3));
}

} // namespace

// The inset arrives when a path is requested, so one shape serves the tint, the clip and the
// border.
Shape trayOutlineShape(double tabMidX) {
    return CustomShape("trayOutline", [tabMidX](const Rect& rect, double inset) {
        return TrayOutline{tabMidX, inset}.path(rect);
    });
}

Shape topInnerHighlightShape(double tabMidX) {
    return CustomShape(
        "topInnerHighlight",
        [tabMidX](const Rect& rect, double inset) {
            return TopInnerHighlight{{tabMidX, inset}}.path(rect);
        },
        FillRule::evenOdd);
}

// ---- Blur stand-in ---------------------------------------------------------------------------------

TrayBlurView::TrayBlurView() {
    static_assert(materialNumber == 13, "the heads-up-display window material");
    setMaterial(ui::Material::hudWindow);
    setBlendingMode(BlendingMode::behindWindow);
    setState(State::active);
    setAppearance(darkAppearance);
}

void TrayBlurView::setOutline(TrayOutline outline) {
    outline_ = outline;
    updateMask();
}

// The base class goes first, since updateMask reads the bounds that follow from the new frame.
void TrayBlurView::setFrame(Rect frame) {
    ui::View::setFrame(frame);
    updateMask();
}

void TrayBlurView::updateMask() {
    const Rect b = bounds();
    // The negated comparisons also turn away NaN sizes. For an empty view the last mask stays in
    // place until a frame with a real size arrives.
    if (!(b.width() > 0) || !(b.height() > 0)) return;
    setMaskPath(outline_.path(Rect(0, 0, b.width(), b.height())));
    ++maskUpdates_;
}

namespace {

View MenuBarTrayBlur(TrayOutline outline) {
    NativeSpec spec;
    spec.kind = "TrayBlurView";
    spec.make = [outline] {
        auto view = std::make_shared<TrayBlurView>();
        view->setOutline(outline);
        return std::static_pointer_cast<ui::View>(view);
    };
    // Hands an existing native view the latest outline, so a moved tab reshapes the mask without a
    // new view.
    spec.update = [outline](ui::View& view) {
        if (auto* blur = dynamic_cast<TrayBlurView*>(&view)) blur->setOutline(outline);
    };
    spec.dismantle = [](ui::View&) {};
    // The blur view draws its material's stand-in inside the outline; the tray's tint lies over it.
    return ZStack(
        {Hosted(std::move(spec)), ShapeView(trayOutlineShape(outline.tabMidX), MenuBarTrayStyle::tint())});
}

} // namespace

// ---- Root ------------------------------------------------------------------------------------------

void MenuBarTrayView::entryHovered(const std::string& id, bool inside) const {
    // Reports real changes only. If the pointer moves from A to B and B's enter comes first, the
    // state holds B, and A's late leave no longer matches and is dropped.
    if (!hoverState) return;
    auto& hovered = hoverState->hoveredEntryID;
    if (inside) {
        if (hovered == id) return;
        hovered = id;
    } else {
        // Leaving a cell after entering the next keeps the new one.
        if (hovered != id) return;
        hovered.reset();
    }
    if (onHoverChange) onHoverChange();
}

// Gives the hovered cell's label frame in window content coordinates, y down. With two entries, no
// hint and an 81 wide panel the margin is 74 and the first cell's centre 74 + 7 + 16 = 97. A 100
// wide label starts at 47; a 220 wide one would start left of the window and is moved to 4. No
// frame results when nothing is hovered or the hovered entry has gone.
std::optional<Rect> MenuBarTrayView::hoverLabelFrame() const {
    if (!hoverState || !hoverState->hoveredEntryID || entries.empty()) return std::nullopt;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuBarTrayEntry& e) {
        return e.id == *hoverState->hoveredEntryID;
    });
    if (it == entries.end()) return std::nullopt;
    const int n = static_cast<int>(entries.size());
    const int index = static_cast<int>(it - entries.begin());
    const int column = index % MenuBarTrayLayout::columnCount(n);
    const double m = sideMargin(*this);
    const double cellMidX = m + MenuBarTrayLayout::gridLeadingInset(panelSize.width, n) +
                            column * (MenuBarTrayLayout::cellWidth + MenuBarTrayLayout::cellSpacing) +
                            MenuBarTrayLayout::cellWidth / 2;
    const double windowWidth = panelSize.width + 2 * m;
    const double w = std::min(windowWidth - 8, MenuBarTrayLayout::hoverLabelWidth(it->hoverTitle()));
    const double h = w / 2;
    // Keeps 4 points free at both ends. The inner max stops rounding from putting the upper bound
    // below the lower one, for which std::clamp is undefined.
    const double mid = std::clamp(cellMidX, h + 4, std::max(h + 4, windowWidth - h - 4));
    // 21 is the panel's top at 15 plus a gap of 6; the label ends 28 below the panel, short of the
    // hint that starts at 34.
    return Rect(mid - h, panelSize.height + 21, w, hoverLabelHeight);
}

std::optional<View> MenuBarTrayView::hoverLabel() const {
    // A frame exists only when hoverState is set and an entry matches, which the dereferences
    // below depend on. The label lets the pointer through so that it takes no hover or click, and
    // accessibility skips it because the cell has its own label.
    const auto frame = hoverLabelFrame();
    if (!frame) return std::nullopt;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuBarTrayEntry& e) {
        return e.id == *hoverState->hoveredEntryID;
    });
    return MenuBarTrayHoverLabel(it->hoverTitle())
        .frame(frame->width(), frame->height())
        .offset(frame->minX(), frame->minY())
        .allowsHitTesting(false)
        .accessibilityHidden(true);
}

View MenuBarTrayView::body() const {
    // A new presentation starts with fresh view state: no cell is hovered.
    if (hoverState && hoverState->presentation != presentation) {
        // Has to happen before the panel and label are built, as both read this state. Recording
        // the number limits the reset to once per presentation.
        hoverState->presentation = presentation;
        hoverState->hoveredEntryID.reset();
        hoverState->pressedEntryID.reset();
        hoverState->chevronHovered = false;
    }
    const bool reduceMotion =
        ui::Application::current() && ui::Application::current()->accessibilityDisplayShouldReduceMotion();
    const double m = sideMargin(*this);
    // Padding makes the panel window-sized before the overlays go on, so the label and hint
    // offsets count from the window's top-left corner. The identity changes with the presentation
    // number, so a new presentation does not continue the old panel's view state.
    View root = MenuBarTrayPanelContent{*this, reduceMotion}
                    .body()
                    .id("presentation-" + std::to_string(presentation))
                    .padding(EdgeInsets{4, m, bottomBand(*this), m});
    if (auto label = hoverLabel()) root = root.overlay(*label, Alignment::topLeading());
    if (showsDismissHint) {
        const Rect hint = MenuBarTrayLayout::dismissHintFrame(panelSize);
        const bool presented = presentationState && presentationState->isPresented.get();
        root = root.overlay(MenuBarTrayDismissHint(presented)
                                .frame(hint.width(), hint.height())
                                .offset(hint.minX(), hint.minY())
                                .allowsHitTesting(false),
                            Alignment::topLeading());
    }
    return root;
}

// ---- Panel -----------------------------------------------------------------------------------------

std::vector<GridItem> MenuBarTrayPanelContent::columns() const {
    const int count = MenuBarTrayLayout::columnCount(static_cast<int>(root.entries.size()));
    std::vector<GridItem> out;
    for (int i = 0; i < count; ++i) {
        GridItem item = GridItem::fixed(MenuBarTrayLayout::cellWidth);
        item.spacing = MenuBarTrayLayout::cellSpacing;
        out.push_back(item);
    }
    return out;
}

double MenuBarTrayPanelContent::gridAreaHeight() const {
    double a = root.panelSize.height;
    // Takes off what bannerHeight added: with one application 30 + 69 = 99, so a 141 high panel
    // leaves 42, one row of cells. A panel shorter than its banner gives 0 instead of a negative
    // height.
    if (!root.hungryApps.empty()) a -= hungryRows(root.hungryApps.size()) * 30 + 69;
    return std::max(a, 0.0);
}

View MenuBarTrayPanelContent::grid() const {
    const bool presented = root.presentationState && root.presentationState->isPresented.get();
    std::vector<View> cells;
    for (std::size_t i = 0; i < root.entries.size(); ++i) {
        const MenuBarTrayEntry& entry = root.entries[i];
        // The closures below hold copies of the callbacks, the state pointer and the entry, since
        // they may run after this view value is gone.
        auto select = root.onEntrySelected;
        auto hoverState = root.hoverState;
        auto onHoverChange = root.onHoverChange;
        const std::string id = entry.id;
        const bool hovered = hoverState && hoverState->hoveredEntryID == id;
        const bool pressed = hoverState && hoverState->pressedEntryID == id;
        View cell =
            MenuBarTrayCell(entry, hovered, pressed,
                            [select, entry] {
                                if (select) select(entry);
                            })
                .onHover([hoverState, onHoverChange, id](bool inside) {
                    MenuBarTrayView hovered;
                    hovered.hoverState = hoverState;
                    hovered.onHoverChange = onHoverChange;
                    hovered.entryHovered(id, inside);
                })
                .buttonStyleConfiguration([hoverState, onHoverChange, id](const ButtonStyleConfiguration& c) {
                    if (!hoverState) return;
                    // A release clears the mark only if it belongs to this cell, so it cannot wipe
                    // another cell's press; an unrelated release ends without a notification.
                    // Presses share onHoverChange with hovering.
                    auto& held = hoverState->pressedEntryID;
                    if (c.isPressed)
                        held = id;
                    else if (held == id)
                        held.reset();
                    else
                        return;
                    if (onHoverChange) onHoverChange();
                });
        cells.push_back(staggeredEntrance(cell, static_cast<int>(i), presented, reduceMotion).id(entry.id));
    }
    return LazyVGrid(columns(), MenuBarTrayLayout::cellSpacing, std::move(cells),
                     HorizontalAlignment::leading)
        .padding(MenuBarTrayLayout::gridPadding);
}

// Stacks the tab, the grid area and, with hungry applications, a divider and banner, then dresses
// the stack. The rows add up to the panel height plus the tab's 11 as long as the panel is at
// least as high as its banner.
View MenuBarTrayPanelContent::body() const {
    const double width = root.panelSize.width;
    const double area = gridAreaHeight();
    const int n = static_cast<int>(root.entries.size());
    std::vector<View> rows;
    auto hoverState = root.hoverState;
    auto onHoverChange = root.onHoverChange;
    const bool chevronHovered = hoverState && hoverState->chevronHovered;
    rows.push_back(MenuBarTrayChevron(root.onDismiss, chevronHovered,
                                      [hoverState, onHoverChange](bool inside) {
                                          if (!hoverState || hoverState->chevronHovered == inside) return;
                                          hoverState->chevronHovered = inside;
                                          if (onHoverChange) onHoverChange();
                                      })
                       .frame(MenuBarTrayLayout::tabWidth, MenuBarTrayLayout::tabHeight)
                       .offset(root.tabMidX - MenuBarTrayLayout::tabWidth / 2, 0)
                       .frame(width, MenuBarTrayLayout::tabHeight, Alignment::leading()));
    // Half a point of slack keeps rounding from turning a fitting grid into a scroll view.
    const bool fits = MenuBarTrayLayout::naturalGridHeight(n) <= area + 0.5;
    rows.push_back((fits ? grid() : ScrollView(grid(), Axis::vertical, false)).frame(width, area));
    const bool presented = root.presentationState && root.presentationState->isPresented.get();
    if (!root.hungryApps.empty()) {
        rows.push_back(ShapeView(Rectangle(), MenuBarTrayStyle::divider())
                           .frame({.height = 1})
                           .padding(Edge::horizontal, 7));
        // 68 plus the divider's 1 makes the 69 that gridAreaHeight subtracts.
        rows.push_back(HungryAppsBanner(root.hungryApps, root.onQuitHungryApp, root.onQuitHungryApps)
                           .frame(width, hungryRows(root.hungryApps.size()) * 30 + 68)
                           .opacity(presented ? 1 : 0));
    }
    const TrayOutline outline{root.tabMidX, 0};
    const Shape shape = trayOutlineShape(root.tabMidX);

    // Presentation: the panel grows out of its tab and shrinks back into it.
    using Motion = MenuBarTrayPresentationState::Motion;
    const Motion motion = root.presentationState ? root.presentationState->motion.get() : Motion::drop;
    const double h = root.panelSize.height;
    double scale = 1;
    double offsetY = 0;
    // Values for the hidden panel: y runs down, so negative offsets lift it. The notch motion
    // shrinks a 42 high panel to 0.55 and lifts it 0.6 × 53 = 31.8; the drop motion barely moves
    // it. With reduced motion scale and offset stay neutral and only the opacity changes.
    if (!presented && !reduceMotion) {
        scale = motion == Motion::notch ? 0.55 : 0.97;
        offsetY = motion == Motion::notch ? -0.6 * (h + MenuBarTrayLayout::tabHeight) : -6;
    }
    // Scales about the tab's centre on the top edge; a panel without width uses the middle to
    // avoid dividing by zero.
    const UnitPoint anchor{width > 0 ? root.tabMidX / width : 0.5, 0};

    // The order counts. The border goes on after the clip, so the clip does not cut it; grouping
    // before the shadow gives one shadow for the flattened panel rather than one per layer; scale,
    // offset and opacity come last and so carry the shadow along.
    return VStack(HorizontalAlignment::center, 0, std::move(rows))
        .background(MenuBarTrayBlur(outline).allowsHitTesting(false))
        .clipShape(shape)
        .overlay(ShapeView(topInnerHighlightShape(root.tabMidX), MenuBarTrayStyle::topHighlight())
                     .clipShape(shape)
                     .allowsHitTesting(false))
        .overlay(StrokedShape(shape, Stroke{MenuBarTrayStyle::border(), 1, true}).allowsHitTesting(false))
        .compositingGroup()
        .shadow(MenuBarTrayStyle::shadow(), 20, 0, 18)
        .scaleEffect(scale, anchor)
        .offset(0, offsetY)
        .opacity(presented ? 1 : 0)
        .preferredColorScheme(ui::Appearance::darkAqua);
}

// Starts each cell 16 ms after the one before: index 9 waits 0.144 s and ends at 0.394 s. With
// reduced motion the 3 point shift is dropped but the staggered fade remains.
View staggeredEntrance(const View& cell, int index, bool isPresented, bool reduceMotion) {
    return cell.opacity(isPresented ? 1 : 0)
        .offset(0, isPresented || reduceMotion ? 0 : -3)
        .animation(Animation::easeOut(0.25).delayed(index * 0.016));
}

// ---- Leaves ----------------------------------------------------------------------------------------

View MenuBarTrayCell(const MenuBarTrayEntry& entry, bool isHovered, bool isPressed,
                     std::function<void()> action) {
    std::vector<View> layers{ImageView(MenuBarTrayIcon::fullColor(entry.icon, 18))
                                 .resizable()
                                 .aspectRatio(ContentMode::fit)
                                 .frame(18, 18)
                                 .frame(MenuBarTrayLayout::cellWidth, MenuBarTrayLayout::cellHeight)};
    std::string label = entry.displayTitle();
    if (entry.energyDetail) {
        // The energy feature's badge, over the cell's top-right corner, 1 point down from its top.
        layers.push_back(EnergyCellBadge()
                             .padding(Edge::top, 1)
                             .frame(MenuBarTrayLayout::cellWidth, MenuBarTrayLayout::cellHeight,
                                    Alignment::topTrailing()));
        label += ", using significant energy";
    }
    // Pressed wins over hovered. The content shape makes the cell clickable where nothing is drawn
    // too, as its background is clear at rest.
    return Button(ZStack(std::move(layers)), std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .background(RoundedRectangle(6, true), isPressed   ? MenuBarTrayStyle::pressedCell()
                                               : isHovered ? MenuBarTrayStyle::hoveredCell()
                                                           : ui::Color::clear())
        .contentShape(RoundedRectangle(6, true))
        .frame(MenuBarTrayLayout::cellWidth, MenuBarTrayLayout::cellHeight)
        .help(entry.hoverTitle())
        .accessibilityLabel(label)
        .accessibilityHint(cellHint);
}

// Fills the frame given by hoverLabel. The padding of 10 a side is the 20 that hoverLabelWidth
// adds to the text; a title too long for the 220 limit is cut short on its one line.
View MenuBarTrayHoverLabel(const std::string& title) {
    return Text(title)
        .font(ui::Font::system(12, ui::FontWeight::medium))
        .foregroundStyle(ui::Color::white())
        .lineLimit(1)
        .padding(Edge::horizontal, 10)
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(Capsule(true), MenuBarTrayStyle::hoverLabelFill())
        .overlay(Capsule(true), Stroke{MenuBarTrayStyle::border(), 1, true})
        .preferredColorScheme(ui::Appearance::darkAqua);
}

// The insets of 7 and 10 are the 14 and the 220 text width that dismissHintFrame and
// hintTextHeight count with. The text keeps its full height, so it wraps rather than being cut.
View MenuBarTrayDismissHint(bool isPresented) {
    return Text(std::string(MenuBarTrayLayout::dismissHintText))
        .font(ui::Font::system(11))
        .foregroundStyle(MenuBarTrayStyle::hintText())
        .multilineTextAlignment(TextAlignment::center)
        .fixedSize(false, true)
        .padding(EdgeInsets{7, 10, 7, 10})
        .frame({.maxWidth = infinity, .maxHeight = infinity})
        .background(RoundedRectangle(9, true), MenuBarTrayStyle::hoverLabelFill())
        .overlay(RoundedRectangle(9, true), Stroke{MenuBarTrayStyle::border(), 1, true})
        .opacity(isPresented ? 1 : 0)
        .preferredColorScheme(ui::Appearance::darkAqua)
        .accessibilityElement(AccessibilityChildren::combine);
}

// In a 10 by 4 box the line runs (0, 4), (5, 0), (10, 4): with y down it points up. The path stays
// open because it is stroked, not filled.
ui::view::Path trayChevronGlyph(const Rect& r) {
    ui::view::Path p;
    p.move({r.minX(), r.maxY()});
    p.line({r.midX(), r.minY()});
    p.line({r.maxX(), r.maxY()});
    return p;
}

View MenuBarTrayChevron(std::function<void()> onDismiss, bool isHovered, std::function<void(bool)> onHover) {
    // No pointer action of its own: the controller recognises clicks around the tab itself.
    const Shape glyph =
        CustomShape("trayChevronGlyph", [](const Rect& rect, double) { return trayChevronGlyph(rect); });
    const ui::Color fill = isHovered ? MenuBarTrayStyle::hoveredChevronBackground() : ui::Color::clear();
    const ui::Color stroke = isHovered ? MenuBarTrayStyle::hoveredChevron() : MenuBarTrayStyle::chevron();
    return ZStack({ShapeView(Capsule(true), fill).frame(24, 9),
                   StrokedShape(glyph, Stroke{stroke, 1.6, false, LineCap::round, LineJoin::round})
                       .frame(10, 4)
                       .offset(0, 1)})
        .frame(MenuBarTrayLayout::tabWidth, MenuBarTrayLayout::tabHeight)
        .onHover(std::move(onHover))
        .animation(Animation::easeOut(0.12))
        .help("Tuck into the notch")
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel("Tuck tray into the notch")
        .accessibilityAddTraits(Trait::button)
        .accessibilityAction("AXPress", [onDismiss] {
            if (onDismiss) onDismiss();
        });
}
