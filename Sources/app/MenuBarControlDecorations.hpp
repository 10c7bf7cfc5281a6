#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Image.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Painter.hpp"
#include "Platform/ui/Style.hpp"
#include "Platform/ui/View.hpp"
#include "Sources/app/EnergyValues.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Button;
}

// What the control glyph has to signal besides the collapse state: new arrivals waiting for a
// decision and energy-hungry applications behind hidden icons.
struct MenuBarGlyphBadges {
    bool hasNewArrivals = false;
    int hungryCount = 0;
    HungryGlyphIndicatorStyle hungryStyle = HungryGlyphIndicatorStyle::compactCountPill;

    // Whether the badge view draws anything (a tinted glyph is its own signal).
    bool drawsBadge() const;
    // The width of the count pill the item widens for; nothing unless the pill style shows a count.
    std::optional<double> hungryPillWidth() const;
    // The text of the count pill: the count, "9+" above nine.
    std::string hungryPillText() const;
    // What the button's accessibility label and tooltip add to the base text.
    std::optional<std::string> accessibilityNote() const;

    friend bool operator==(const MenuBarGlyphBadges&, const MenuBarGlyphBadges&) = default;
};

// The texts and symbols of the control item per collapse state.
struct ControlItemTexts {
    std::string symbolName;
    std::string accessibilityLabel;
    std::string toolTip;
    std::string fallbackTitle;

    static ControlItemTexts forState(bool collapsed);
};

// The alpha of the control button: dimmed while expanded, unless a tinted glyph is signalling.
double controlItemAlpha(bool collapsed, const MenuBarGlyphBadges& badges);
// The length of the control item: the square length, or wide enough for the count pill beside the glyph.
double controlItemLength(const MenuBarGlyphBadges& badges, double thickness);
// The glyph part of the button in some view's coordinates: its rightmost square, so that a widened
// item keeps its glyph at the right end.
Rect controlGlyphRect(Rect buttonRect, double thickness);

// Rate-limits the coral glow that announces items landing in the tray.
struct CoralPulseScheduler {
    double minimumInterval = 1.2;
    std::optional<double> lastPulseTime;
};

struct CoralPulseTrigger {
    enum class Kind { newlyTrapped, trayShown };
    Kind kind = Kind::trayShown;
    int count = 0;

    static CoralPulseTrigger newlyTrapped(int count) { return {Kind::newlyTrapped, count}; }
    static CoralPulseTrigger trayShown() { return {Kind::trayShown, 0}; }
    friend bool operator==(const CoralPulseTrigger&, const CoralPulseTrigger&) = default;
};

namespace CoralPulseStyle {
ui::Color innerColor();
ui::Color outerColor();
} // namespace CoralPulseStyle

namespace EnergyIndicatorStyle {
ui::Color amber();
ui::Color leafInk();
// A copy drawn in `color` wherever the source is opaque; not a template image.
ui::ImagePtr tinted(const ui::ImagePtr& image, ui::Color color);
// The source centred in the rightmost `glyphWidth` points of an image `width` wide; the image itself
// when there is no extra width.
ui::ImagePtr trailing(const ui::ImagePtr& image, double glyphWidth, double width);
} // namespace EnergyIndicatorStyle

namespace HungryCountPill {
// The width of the pill's text in the system font of 11 points, semibold, rounded up.
double textWidth(const std::string& text);
} // namespace HungryCountPill

// The rounded pill behind the glyph while the tray is shown.
class ActivePillView final : public ui::View {
  public:
    ActivePillView();
    ui::View* hitTest(Point) override { return nullptr; }
    std::string typeName() const override { return "ActivePillView"; }
    void viewDidChangeEffectiveAppearance() override { setNeedsDisplay(); }
    void draw(ui::GraphicsContext& context) override;
    // The fill for the appearance it is drawn in.
    static ui::Color fillColor(ui::Appearance appearance);
};

// The coral glow that pulses once when items land in the tray. It is never hidden: its gradient is
// transparent between pulses.
class CoralGlowView final : public ui::View {
  public:
    struct Pulse {
        double duration = 0.9;
        std::vector<double> opacityValues;
        std::vector<double> scaleValues; // empty with reduce motion
        std::vector<double> keyTimes;
    };
    static constexpr const char* pulseKey = "coralPulse";

    CoralGlowView();
    ui::View* hitTest(Point) override { return nullptr; }
    std::string typeName() const override { return "CoralGlowView"; }
    // Keeps the gradient on the bounds, without animation, whenever the frame changes.
    void setFrame(Rect frame) override;
    void layout();
    void draw(ui::GraphicsContext& context) override;

    void pulse(bool reduceMotion);
    const ui::GradientLayer& gradient() const { return gradient_; }
    // The animation now attached to the gradient (a new pulse replaces a running one).
    std::optional<Pulse> currentPulse() const;
    int pulseCount() const { return pulseCount_; }
    // What the glow shows now: the pulse's opacity while it runs, the layer's 0 otherwise.
    double gradientOpacity() const;
    double gradientScale() const;

  private:
    ui::GradientLayer gradient_;
    int pulseCount_ = 0;
};

// Dots and the count pill over the control button. The button's label carries the meaning, so the
// view is not an accessibility element.
class GlyphBadgeView final : public ui::View {
  public:
    struct PillColors {
        ui::Color ink;
        ui::Color fill;
    };

    GlyphBadgeView();
    ui::View* hitTest(Point) override { return nullptr; }
    std::string typeName() const override { return "GlyphBadgeView"; }
    void viewDidChangeEffectiveAppearance() override { setNeedsDisplay(); }
    // Unflipped: y grows upward, so the arrival dot is at the top right.
    void draw(ui::GraphicsContext& context) override;
    static PillColors countPillColors(ui::Appearance appearance);

    MenuBarGlyphBadges badges;

  private:
    void drawCountPill(ui::GraphicsContext& context, const std::string& text);
};

// The three overlay views beside the control button, laid into the content view of the status
// item's window (never into the button, so that clicks still reach it).
class MenuBarControlDecorations {
  public:
    MenuBarControlDecorations();

    std::shared_ptr<ActivePillView> pillView;
    std::shared_ptr<CoralGlowView> glowView;
    std::shared_ptr<GlyphBadgeView> badgeView;

    void setBadges(const MenuBarGlyphBadges& badges, ui::Button* button);

    // A rectangle of `size` centred on the button frame and kept inside `bounds`; nothing when it
    // cannot fit or the button frame is empty.
    static std::optional<Rect> decorationFrame(Size size, Rect aroundButtonFrame, Rect bounds);
};
