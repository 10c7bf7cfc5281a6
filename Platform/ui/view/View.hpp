#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Image.hpp"
#include "Platform/ui/Style.hpp"
#include "Platform/ui/view/Path.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui {
class View;
}

// Declarative views: a tree of values describing what a window, panel or popover shows, rebuilt
// from published state whenever it changes (SwiftUI's model). A view is an immutable value; each
// modifier returns a new value. Nothing is drawn: layout computes frames from a deterministic text
// measure, and every size, font and colour stays readable for tests, the driver and the text
// renderer.
//
//   using namespace ui::view;
//   VStack(HorizontalAlignment::leading, 12, {
//       Text("Your menu bar items are tucked away here.").font(Font::callout()).fixedSize(false, true),
//       HStack({Spacer(), Button("Got It", onDismiss).keyboardShortcut(KeyboardShortcut::defaultAction())}),
//   }).padding(16).frame({.width = 280});

namespace ui::view {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline, lastTextBaseline };
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    static constexpr Alignment center() { return {}; }
    static constexpr Alignment leading() { return {HorizontalAlignment::leading, VerticalAlignment::center}; }
    static constexpr Alignment trailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::center};
    }
    static constexpr Alignment top() { return {HorizontalAlignment::center, VerticalAlignment::top}; }
    static constexpr Alignment bottom() { return {HorizontalAlignment::center, VerticalAlignment::bottom}; }
    static constexpr Alignment topLeading() { return {HorizontalAlignment::leading, VerticalAlignment::top}; }
    static constexpr Alignment topTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::top};
    }
    static constexpr Alignment bottomLeading() {
        return {HorizontalAlignment::leading, VerticalAlignment::bottom};
    }
    static constexpr Alignment bottomTrailing() {
        return {HorizontalAlignment::trailing, VerticalAlignment::bottom};
    }
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

enum class Axis { horizontal, vertical };

// A set of edges (a distinct type, so that padding(16) is never read as a set of edges).
struct Edges {
    std::uint8_t bits = 0;
    constexpr bool contains(Edges e) const { return (bits & e.bits) == e.bits && e.bits != 0; }
    friend constexpr Edges operator|(Edges a, Edges b) {
        return {static_cast<std::uint8_t>(a.bits | b.bits)};
    }
    friend bool operator==(const Edges&, const Edges&) = default;
};
namespace Edge {
inline constexpr Edges top{1};
inline constexpr Edges leading{2};
inline constexpr Edges bottom{4};
inline constexpr Edges trailing{8};
inline constexpr Edges horizontal{10};
inline constexpr Edges vertical{5};
inline constexpr Edges all{15};
} // namespace Edge

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    static EdgeInsets on(Edges edges, double amount) {
        return {edges.contains(Edge::top) ? amount : 0, edges.contains(Edge::leading) ? amount : 0,
                edges.contains(Edge::bottom) ? amount : 0, edges.contains(Edge::trailing) ? amount : 0};
    }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class TextAlignment { leading, center, trailing };
using ui::TruncationMode;
enum class ButtonStyle { automatic, bordered, borderedProminent, borderless, plain, link, accessoryBar };
// What a custom button style is handed besides the label: whether the button is held down.
struct ButtonStyleConfiguration {
    bool isPressed = false;
};
enum class ToggleStyle { automatic, checkbox, switch_, button };
enum class ProgressStyle { automatic, circular, linear };
enum class ContentMode { fit, fill };
enum class AccessibilityChildren { contain, combine, ignore };

using AccessibilityTraits = std::uint32_t;
namespace Trait {
inline constexpr AccessibilityTraits none = 0;
inline constexpr AccessibilityTraits header = 1;
inline constexpr AccessibilityTraits button = 2;
inline constexpr AccessibilityTraits selected = 4;
inline constexpr AccessibilityTraits image = 8;
inline constexpr AccessibilityTraits staticText = 16;
inline constexpr AccessibilityTraits summaryElement = 32;
} // namespace Trait

// What a view is, as queries and the renderer name it.
enum class Role {
    empty,
    text,
    image,
    label,
    button,
    toggle,
    textField,
    progress,
    divider,
    spacer,
    vstack,
    hstack,
    zstack,
    scroll,
    grid,
    lazyGrid,
    group,
    shape,
    native,
};
std::string describe(Role role);

struct Shape {
    enum class Kind { rectangle, roundedRectangle, capsule, circle, ellipse, path };
    Kind kind = Kind::rectangle;
    double cornerRadius = 0;
    bool continuous = false;
    // A custom shape: its path for the rectangle it fills, filled by `rule`; `inset` shrinks it (a
    // border drawn inside the shape is the shape inset by half the line width, stroked).
    std::shared_ptr<const std::function<Path(const Rect&, double inset)>> pathIn;
    FillRule rule = FillRule::nonZero;
    double inset = 0;
    std::string name; // the custom shape's name, for queries and the renderer
    // The custom shape's path for a rectangle (empty for the built-in shapes).
    Path path(const Rect& rect) const { return pathIn ? (*pathIn)(rect, inset) : Path{}; }
    friend bool operator==(const Shape&, const Shape&) = default;
};
inline Shape Rectangle() {
    return {};
}
inline Shape RoundedRectangle(double radius, bool continuous = false) {
    return {Shape::Kind::roundedRectangle, radius, continuous};
}
inline Shape Capsule(bool continuous = false) {
    return {Shape::Kind::capsule, 0, continuous};
}
inline Shape Circle() {
    return {Shape::Kind::circle, 0, false};
}
inline Shape Ellipse() {
    return {Shape::Kind::ellipse, 0, false};
}
// A shape of one's own: `path` gives its outline for a rectangle and an inset amount.
inline Shape CustomShape(std::string name, std::function<Path(const Rect&, double inset)> path,
                         FillRule rule = FillRule::nonZero) {
    Shape s;
    s.kind = Shape::Kind::path;
    s.pathIn = std::make_shared<const std::function<Path(const Rect&, double)>>(std::move(path));
    s.rule = rule;
    s.name = std::move(name);
    return s;
}
std::string describe(const Shape& s);

// A fill: a colour (or hierarchical style) or a material.
using Fill = std::variant<Color, Material>;
std::string describe(const Fill& f);

// How an open stroke ends and how its segments meet (StrokeStyle's lineCap and lineJoin).
enum class LineCap { butt, round };
enum class LineJoin { miter, round };

struct Stroke {
    Color color;
    double lineWidth = 1;
    bool inside = false; // stroked inside the shape (strokeBorder)
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    friend bool operator==(const Stroke&, const Stroke&) = default;
};

struct KeyboardShortcut {
    std::string key; // "\r" the default action, "\x1b" the cancel action, else a character
    ModifierFlags modifiers = Modifier::none;
    static KeyboardShortcut defaultAction() { return {"\r", Modifier::none}; }
    static KeyboardShortcut cancelAction() { return {"\x1b", Modifier::none}; }
    bool isDefaultAction() const { return key == "\r" && modifiers == Modifier::none; }
    bool isCancelAction() const { return key == "\x1b" && modifiers == Modifier::none; }
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// A two-way connection to a value that lives elsewhere (a published property, view state).
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
    static Binding constant(T value) {
        return {[value] { return value; }, [](T) {}};
    }
    explicit operator bool() const { return static_cast<bool>(get); }
};

struct GridItem {
    enum class Kind { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10;
    double maximum = infinity;
    std::optional<double> spacing;
    static GridItem fixed(double size) { return {Kind::fixed, size, size, std::nullopt}; }
    static GridItem flexible(double min = 10, double max = infinity) {
        return {Kind::flexible, min, max, std::nullopt};
    }
    static GridItem adaptive(double min, double max = infinity) {
        return {Kind::adaptive, min, max, std::nullopt};
    }
};

// An AppKit view embedded in the tree (NSViewRepresentable): made once for a place in the tree,
// updated on every rebuild, dismantled when that place disappears.
struct NativeSpec {
    std::function<std::shared_ptr<ui::View>()> make;
    std::function<void(ui::View&)> update;
    std::function<void(ui::View&)> dismantle;
    std::string kind; // a name for queries and the renderer
};

class View;

// An animation a change runs in: its timing curve, duration and delay, in seconds. Nothing moves
// here; the animation is recorded where it applies, so tests can read what would be animated how.
struct Animation {
    enum class Curve { linear, easeIn, easeOut, easeInOut };
    Curve curve = Curve::easeInOut;
    double duration = 0.35;
    double delay = 0;
    static Animation easeIn(double duration) { return {Curve::easeIn, duration, 0}; }
    static Animation easeOut(double duration) { return {Curve::easeOut, duration, 0}; }
    Animation delayed(double seconds) const { return {curve, duration, seconds}; }
    friend bool operator==(const Animation&, const Animation&) = default;
};
// Runs `change` inside the animation: currentAnimation() answers it meanwhile (withAnimation).
void withAnimation(const Animation& animation, const std::function<void()>& change);
// The animation of the change being made; none outside withAnimation.
std::optional<Animation> currentAnimation();

// A point in a view's unit square (0, 0 top-left; 1, 1 bottom-right).
struct UnitPoint {
    double x = 0.5, y = 0.5;
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

// Drawing effects that leave layout alone (scale, shadow, one composited group, colour scheme).
struct Effects {
    double scale = 1;
    UnitPoint scaleAnchor;
    bool compositingGroup = false;
    struct Shadow {
        Color color;
        double radius = 0, x = 0, y = 0;
        friend bool operator==(const Shadow&, const Shadow&) = default;
    };
    std::optional<Shadow> shadow;
    std::optional<Appearance> colorScheme;
    // The animation of changes to this view's modifiers (animation(_:value:)).
    std::optional<Animation> animation;
    friend bool operator==(const Effects&, const Effects&) = default;
};

// ---- Modifiers that take part in layout, kept in the order they were applied ----------------------
struct PaddingModifier {
    EdgeInsets insets;
};
struct FrameModifier {
    std::optional<double> width, height;
    Alignment alignment;
};
struct FlexFrameModifier {
    std::optional<double> minWidth, idealWidth, maxWidth, minHeight, idealHeight, maxHeight;
    Alignment alignment;
};
struct FixedSizeModifier {
    bool horizontal = true, vertical = true;
};
struct BackgroundModifier {
    std::optional<Fill> fill;
    // The fill while the button holding this view is pressed (a custom button style's look).
    std::optional<Fill> pressedFill;
    std::optional<Shape> shape;
    std::shared_ptr<const View> view;
    Alignment alignment;
    bool ignoresSafeArea = false;
};
struct OverlayModifier {
    std::shared_ptr<const View> view;
    std::optional<Shape> shape;
    std::optional<Stroke> stroke;
    std::optional<Fill> fill;
    Alignment alignment;
};
struct ClipShapeModifier {
    Shape shape;
};
struct OpacityModifier {
    double value = 1;
};
struct OffsetModifier {
    double x = 0, y = 0;
};
using LayoutModifier =
    std::variant<PaddingModifier, FrameModifier, FlexFrameModifier, FixedSizeModifier, BackgroundModifier,
                 OverlayModifier, ClipShapeModifier, OpacityModifier, OffsetModifier>;

// Options of frame(): each unset field leaves that dimension to the content.
struct FrameOptions {
    std::optional<double> width, height;
    std::optional<double> minWidth, idealWidth, maxWidth, minHeight, idealHeight, maxHeight;
    Alignment alignment = {};
};

// Values that flow down the tree to every descendant that does not set its own.
struct EnvironmentOverrides {
    std::optional<Font> font;
    std::optional<FontWeight> fontWeight;
    std::optional<Color> foreground;
    std::optional<Color> tint;
    std::optional<bool> disabled; // only ever turns disabled on
    std::optional<ControlSize> controlSize;
    std::optional<ButtonStyle> buttonStyle;
    std::optional<ToggleStyle> toggleStyle;
    std::optional<ProgressStyle> progressStyle;
    std::optional<std::optional<int>> lineLimit;
    std::optional<TextAlignment> multilineAlignment;
    std::optional<bool> textSelection;
    std::optional<bool> labelIconOnly;
    std::optional<TruncationMode> truncationMode;
    std::optional<Appearance> colorScheme;
};

struct Environment {
    Font font = Font::body();
    std::optional<Color> foreground; // none: the primary style
    std::optional<Color> tint;
    bool disabled = false;
    ControlSize controlSize = ControlSize::regular;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ToggleStyle toggleStyle = ToggleStyle::automatic;
    ProgressStyle progressStyle = ProgressStyle::automatic;
    std::optional<int> lineLimit;
    TextAlignment multilineAlignment = TextAlignment::leading;
    bool textSelection = false;
    bool labelIconOnly = false;
    TruncationMode truncationMode = TruncationMode::tail;
    // The colour scheme a view (or an ancestor) asks for; none follows the window's appearance.
    std::optional<Appearance> colorScheme;

    Environment applying(const EnvironmentOverrides& o) const;
};

struct AccessibilityAction {
    std::string name;
    std::function<void()> perform;
};

struct DropDestination {
    // The dropped plain-text payloads and the location in the target; answers acceptance.
    std::function<bool(const std::vector<std::string>&, Point)> onDrop;
    std::function<void(bool)> isTargeted;
};

struct Draggable {
    std::string payload;
    std::shared_ptr<const View> preview;
};

// One node of the tree. Built through the functions and modifiers below; read by layout, the
// hosting view, queries and the renderer.
struct Node {
    Role role = Role::empty;
    std::string text; // Text's string, a Label's title, a TextField's placeholder
    std::vector<View> children;

    // Stacks and grids.
    HorizontalAlignment horizontalAlignment = HorizontalAlignment::center;
    VerticalAlignment verticalAlignment = VerticalAlignment::center;
    Alignment alignment;
    std::optional<double> spacing;
    std::optional<double> verticalSpacing;
    std::vector<GridItem> columns;
    std::size_t gridColumns = 0; // Grid: cells per row (children are row-major)

    // Images.
    ImagePtr image;
    std::string systemImage; // a Label's icon
    bool resizable = false;
    std::optional<ContentMode> contentMode;

    // Controls.
    std::function<void()> action;
    Binding<bool> isOn;
    Binding<std::string> textValue;
    std::function<void()> onSubmit;
    std::function<void()> onEscape; // a text field's Escape while it has the focus
    std::optional<double> progressValue;
    double progressTotal = 1;
    std::optional<double> minLength;
    Axis axis = Axis::vertical;
    bool showsIndicators = true;
    std::shared_ptr<NativeSpec> native;
    std::optional<Fill> shapeFill;
    std::optional<Stroke> shapeStroke;
    Shape shape;

    // Modifiers.
    std::vector<LayoutModifier> layout;
    EnvironmentOverrides environment;
    std::string help;
    std::optional<std::string> accessibilityLabel;
    std::string accessibilityHint;
    std::string accessibilityValue;
    std::string accessibilityIdentifier;
    bool accessibilityHidden = false;
    std::optional<AccessibilityChildren> accessibilityElement;
    AccessibilityTraits accessibilityTraits = Trait::none;
    std::vector<AccessibilityAction> accessibilityActions;
    std::optional<Draggable> draggable;
    std::optional<DropDestination> dropDestination;
    std::optional<std::vector<View>> contextMenu;
    std::optional<KeyboardShortcut> keyboardShortcut;
    // A pop-up button: pressing it opens its menu (the context menu's entries) instead of acting.
    bool pressOpensMenu = false;
    std::string id;
    bool allowsHitTesting = true;
    std::optional<Shape> contentShape;
    std::function<void()> onTap;
    std::function<void(bool)> onHover;
    // A custom button style's body reads the configuration from its own view state: the hosting
    // view hands it over whenever the pressed flag changes.
    std::function<void(const ButtonStyleConfiguration&)> styleConfiguration;
    std::function<void()> onAppear;
    std::function<void()> onDisappear;
    std::string transition;
    Effects effects;
};

// A declarative view: an immutable value around a node.
class View {
  public:
    View(); // an empty view
    explicit View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

    const Node& node() const { return *node_; }
    const std::shared_ptr<const Node>& shared() const { return node_; }
    Role role() const { return node_->role; }

    // ---- Environment -------------------------------------------------------------------------
    View font(Font f) const;
    View fontWeight(FontWeight w) const;
    View foregroundStyle(Color c) const;
    View foregroundColor(Color c) const { return foregroundStyle(c); }
    View tint(Color c) const;
    View disabled(bool d) const;
    View controlSize(ControlSize s) const;
    View buttonStyle(ButtonStyle s) const;
    View toggleStyle(ToggleStyle s) const;
    View progressViewStyle(ProgressStyle s) const;
    View lineLimit(std::optional<int> n) const;
    // Where a text too long for its lines is cut: head, middle or tail (the default).
    View truncationMode(TruncationMode mode) const;
    View multilineTextAlignment(TextAlignment a) const;
    View textSelection(bool enabled) const;
    View labelStyleIconOnly() const;

    // ---- Layout ------------------------------------------------------------------------------
    View padding(double amount = 16) const { return padding(Edge::all, amount); }
    View padding(Edges edges, double amount = 16) const;
    View padding(EdgeInsets insets) const;
    View frame(double width, double height, Alignment alignment = {}) const;
    View frame(FrameOptions options) const;
    View fixedSize() const { return fixedSize(true, true); }
    View fixedSize(bool horizontal, bool vertical) const;
    View background(Fill fill, bool ignoresSafeArea = false) const;
    View background(Shape shape, Fill fill) const;
    // A shape filled one way, and another while the button that holds the view is pressed.
    View background(Shape shape, Fill fill, Fill whilePressed) const;
    View background(const View& view, Alignment alignment = {}) const;
    View overlay(const View& view, Alignment alignment = {}) const;
    View overlay(Shape shape, Stroke stroke) const;
    View clipShape(Shape shape) const;
    View cornerRadius(double radius) const { return clipShape(RoundedRectangle(radius)); }
    View opacity(double value) const;
    View offset(double x, double y) const;

    // ---- Images ------------------------------------------------------------------------------
    View resizable() const;
    View aspectRatio(ContentMode mode) const;

    // ---- Semantics ---------------------------------------------------------------------------
    View help(std::string tooltip) const;
    View accessibilityLabel(std::string label) const;
    View accessibilityHint(std::string hint) const;
    View accessibilityValue(std::string value) const;
    View accessibilityIdentifier(std::string identifier) const;
    View accessibilityHidden(bool hidden) const;
    View accessibilityElement(AccessibilityChildren children) const;
    View accessibilityAddTraits(AccessibilityTraits traits) const;
    View accessibilityAction(std::string name, std::function<void()> perform) const;
    View draggable(std::string payload, std::optional<View> preview = std::nullopt) const;
    View dropDestination(std::function<bool(const std::vector<std::string>&, Point)> onDrop,
                         std::function<void(bool)> isTargeted = {}) const;
    View contextMenu(std::vector<View> items) const;
    View keyboardShortcut(KeyboardShortcut shortcut) const;
    View id(std::string identifier) const;
    View allowsHitTesting(bool enabled) const;
    View contentShape(Shape shape) const;
    View onTapGesture(std::function<void()> action) const;
    View onHover(std::function<void(bool)> action) const;
    // The button's style configuration as it changes: pressed while the mouse is down on the button.
    View buttonStyleConfiguration(std::function<void(const ButtonStyleConfiguration&)> changed) const;
    View onAppear(std::function<void()> action) const;
    // What Escape does in a focused text field (taken before the window's cancel action).
    View onExitCommand(std::function<void()> action) const;
    View onDisappear(std::function<void()> action) const;
    View transition(std::string name) const;
    View scaleEffect(double scale, UnitPoint anchor = {}) const;
    View shadow(Color color, double radius, double x = 0, double y = 0) const;
    View compositingGroup() const;
    View preferredColorScheme(Appearance scheme) const;
    View animation(Animation animation) const;

  private:
    template <class F> View with(F&& change) const {
        auto copy = std::make_shared<Node>(*node_);
        change(*copy);
        return View(std::move(copy));
    }
    std::shared_ptr<const Node> node_;
};

// ---- Building views ------------------------------------------------------------------------------
View EmptyView();
View Text(std::string text);
// A system symbol; an unknown name gives an image of that name that the renderer marks missing.
View SymbolImage(const std::string& name);
View ImageView(ImagePtr image);
// An application's icon (the current application's when the identifier is empty).
View AppIcon(const std::string& bundleIdentifier = "");
View Label(std::string title, std::string systemImage);
View Button(std::string title, std::function<void()> action);
View Button(const View& label, std::function<void()> action);
View Toggle(std::string title, Binding<bool> isOn);
View Toggle(const View& label, Binding<bool> isOn);
View TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
// One choice of a picker: what it shows and the value it selects.
struct PickerOption {
    std::string title;
    std::string tag;
};
// A picker in the menu style: the label, then a pop-up button that shows the selected option's
// title and, when pressed, opens a menu of every option with the selected one checked. Choosing
// an option sets the selection to its tag. The pop-up button carries the label for accessibility.
View Picker(std::string label, std::vector<PickerOption> options, Binding<std::string> selection);
View ProgressView(); // indeterminate
View ProgressView(double value, double total = 1);
View Divider();
View Spacer(std::optional<double> minLength = std::nullopt);
View VStack(std::vector<View> children);
View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
View HStack(std::vector<View> children);
View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View ScrollView(const View& content, Axis axis = Axis::vertical, bool showsIndicators = true);
// A grid of rows; each inner list is one row.
View Grid(std::vector<std::vector<View>> rows, double horizontalSpacing = 8, double verticalSpacing = 8,
          Alignment alignment = {});
// A grid of columns filled row by row.
View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<View> children,
               HorizontalAlignment alignment = HorizontalAlignment::center);
// Children spliced into the enclosing container (its environment modifiers pass to each child).
View Group(std::vector<View> children);
View ShapeView(Shape shape, Fill fill);
// A shape's outline (stroke, or strokeBorder when the stroke is inside).
View StrokedShape(Shape shape, Stroke stroke);
View ColorView(Color color);
View Hosted(NativeSpec spec);

// Helpers for conditional content.
inline View If(bool condition, const View& view) {
    return condition ? view : EmptyView();
}

} // namespace ui::view
