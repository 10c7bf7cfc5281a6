/*
 * Builds view trees as values: each factory function fills a fresh Node with a role and the fields
 * that role needs, and each modifier method, const on the view it is called on, answers a view
 * whose node was edited through `with`. Most modifiers set a field, so a later call replaces an
 * earlier one; padding, frames, backgrounds, overlays, clips, opacity and offsets append to
 * `layout`, which keeps their call order. Environment::applying merges a node's overrides over the
 * environment it is called on. Apart from the trees, withAnimation keeps a per-thread animation
 * that currentAnimation reads while a change runs.
 */
#include "Platform/ui/view/View.hpp"

#include <cstdio>

namespace ui::view {

namespace {
// %g keeps six significant digits and drops trailing zeros: 8.0 gives "8", 2.50 gives "2.5", and
// 1000000 switches to exponent form, "1e+06". Good for descriptions, not for values that must be
// read back exactly.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Serves the roles that need no more than text and children; factories that set other fields fill
// a Node themselves. The node has to be complete before it is wrapped, because a View holds it as
// const.
View makeNode(Role role, std::string text = "", std::vector<View> children = {}) {
    auto node = std::make_shared<Node>();
    node->role = role;
    node->text = std::move(text);
    node->children = std::move(children);
    return View(std::move(node));
}

// Puts a view behind a shared pointer, the form in which modifiers and drag previews hold one.
// Copies of the modifier then share this one boxed view.
std::shared_ptr<const View> boxed(const View& v) {
    return std::make_shared<const View>(v);
}
} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new Role without a name. The return after it answers for a value that matches no case.
std::string describe(Role role) {
    switch (role) {
    case Role::empty:
        return "empty";
    case Role::text:
        return "text";
    case Role::image:
        return "image";
    case Role::label:
        return "label";
    case Role::button:
        return "button";
    case Role::toggle:
        return "toggle";
    case Role::textField:
        return "textField";
    case Role::progress:
        return "progress";
    case Role::divider:
        return "divider";
    case Role::spacer:
        return "spacer";
    case Role::vstack:
        return "vstack";
    case Role::hstack:
        return "hstack";
    case Role::zstack:
        return "zstack";
    case Role::scroll:
        return "scroll";
    case Role::grid:
        return "grid";
    case Role::lazyGrid:
        return "lazyGrid";
    case Role::group:
        return "group";
    case Role::shape:
        return "shape";
    case Role::native:
        return "native";
    }
    return "view";
}

// The radius is written for rounded rectangles alone, and a path goes by its own name if it has
// one. The suffix is added whatever the kind: radius 8 with `continuous` set gives
// "roundedRectangle(8) continuous".
std::string describe(const Shape& s) {
    std::string d;
    switch (s.kind) {
    case Shape::Kind::rectangle:
        d = "rectangle";
        break;
    case Shape::Kind::roundedRectangle:
        d = "roundedRectangle(" + number(s.cornerRadius) + ")";
        break;
    case Shape::Kind::capsule:
        d = "capsule";
        break;
    case Shape::Kind::circle:
        d = "circle";
        break;
    case Shape::Kind::path:
        d = s.name.empty() ? "path" : s.name;
        break;
    case Shape::Kind::ellipse:
        d = "ellipse";
        break;
    }
    if (s.continuous) d += " continuous";
    return d;
}

// A fill that is not a Color is taken to be a Material; std::get would throw for a third
// alternative, so adding one to Fill needs a branch here.
std::string describe(const Fill& f) {
    if (const auto* c = std::get_if<Color>(&f)) return ui::describe(*c);
    return ui::describe(std::get<Material>(f));
}

// Starts from a copy of the inherited environment, so an override that is not set leaves the
// inherited value standing and the environment itself unchanged.
Environment Environment::applying(const EnvironmentOverrides& o) const {
    Environment e = *this;
    if (o.font) e.font = *o.font;
    // Must follow the font line: the weight is a field of the font, so assigning the font
    // afterwards would wipe it out. With an inherited 13-point regular font and only a bold
    // override, the result is that font at 13 points in bold.
    if (o.fontWeight) e.font.weight = *o.fontWeight;
    if (o.foreground) e.foreground = *o.foreground;
    if (o.tint) e.tint = *o.tint;
    // Works one way: a subtree can switch itself off, but an override of false does not enable it
    // again under a disabled ancestor.
    if (o.disabled && *o.disabled) e.disabled = true;
    if (o.controlSize) e.controlSize = *o.controlSize;
    if (o.buttonStyle) e.buttonStyle = *o.buttonStyle;
    if (o.toggleStyle) e.toggleStyle = *o.toggleStyle;
    if (o.progressStyle) e.progressStyle = *o.progressStyle;
    if (o.lineLimit) e.lineLimit = *o.lineLimit;
    if (o.multilineAlignment) e.multilineAlignment = *o.multilineAlignment;
    if (o.textSelection) e.textSelection = *o.textSelection;
    if (o.labelIconOnly) e.labelIconOnly = *o.labelIconOnly;
    if (o.truncationMode) e.truncationMode = *o.truncationMode;
    if (o.colorScheme) e.colorScheme = *o.colorScheme;
    return e;
}

// The node is a default-constructed one and never null; EmptyView is exactly this view.
View::View() : node_(std::make_shared<const Node>()) {}

View View::font(Font f) const {
    return with([&](Node& n) {
        n.environment.font = f;
        // Drops a weight set by an earlier call, since `applying` puts the weight on top of the
        // font. So fontWeight(bold).font(f) shows f in its own weight, while
        // font(f).fontWeight(bold) shows f in bold.
        n.environment.fontWeight.reset();
    });
}
// Kept apart from the font so that it can also adjust an inherited one: the node need not know
// which font it will get.
View View::fontWeight(FontWeight w) const {
    return with([&](Node& n) { n.environment.fontWeight = w; });
}
View View::foregroundStyle(Color c) const {
    return with([&](Node& n) { n.environment.foreground = c; });
}
View View::tint(Color c) const {
    return with([&](Node& n) { n.environment.tint = c; });
}
View View::disabled(bool d) const {
    return with([&](Node& n) {
        // False records nothing, rather than clearing the override: disabled(true).disabled(false)
        // stays disabled, in line with the one-way rule in `applying`.
        if (d) n.environment.disabled = true;
    });
}
View View::controlSize(ControlSize s) const {
    return with([&](Node& n) { n.environment.controlSize = s; });
}
View View::buttonStyle(ButtonStyle s) const {
    return with([&](Node& n) { n.environment.buttonStyle = s; });
}
View View::toggleStyle(ToggleStyle s) const {
    return with([&](Node& n) { n.environment.toggleStyle = s; });
}
View View::progressViewStyle(ProgressStyle s) const {
    return with([&](Node& n) { n.environment.progressStyle = s; });
}
View View::lineLimit(std::optional<int> limit) const {
    return with([&](Node& n) { n.environment.lineLimit = limit; });
}
View View::truncationMode(TruncationMode mode) const {
    return with([&](Node& n) { n.environment.truncationMode = mode; });
}
View View::multilineTextAlignment(TextAlignment a) const {
    return with([&](Node& n) { n.environment.multilineAlignment = a; });
}
View View::textSelection(bool enabled) const {
    return with([&](Node& n) { n.environment.textSelection = enabled; });
}
View View::labelStyleIconOnly() const {
    return with([&](Node& n) { n.environment.labelIconOnly = true; });
}

View View::padding(Edges edges, double amount) const {
    return padding(EdgeInsets::on(edges, amount));
}
// Appended, not merged: two calls leave two entries, and padding before a background is a
// different list from padding after it.
View View::padding(EdgeInsets insets) const {
    return with([&](Node& n) { n.layout.emplace_back(PaddingModifier{insets}); });
}
View View::frame(double width, double height, Alignment alignment) const {
    return with([&](Node& n) { n.layout.emplace_back(FrameModifier{width, height, alignment}); });
}
// One call may record two modifiers, a fixed frame and a flexible one. Width 100 with maxHeight 50
// appends a FrameModifier holding the width, then a FlexFrameModifier holding the maximum, both
// with the same alignment.
View View::frame(FrameOptions o) const {
    const bool flexible =
        o.minWidth || o.idealWidth || o.maxWidth || o.minHeight || o.idealHeight || o.maxHeight;
    return with([&](Node& n) {
        // With no dimension given at all, a fixed frame without sizes is still appended, so the
        // call leaves an entry that carries the alignment.
        if (o.width || o.height || !flexible)
            n.layout.emplace_back(FrameModifier{o.width, o.height, o.alignment});
        // Comes after the fixed frame, as if the flexible frame had been asked for in a second
        // call.
        if (flexible)
            n.layout.emplace_back(FlexFrameModifier{o.minWidth, o.idealWidth, o.maxWidth, o.minHeight,
                                                    o.idealHeight, o.maxHeight, o.alignment});
    });
}
View View::fixedSize(bool horizontal, bool vertical) const {
    return with([&](Node& n) { n.layout.emplace_back(FixedSizeModifier{horizontal, vertical}); });
}
View View::background(Fill fill, bool ignoresSafeArea) const {
    return with([&](Node& n) {
        BackgroundModifier m;
        m.fill = fill;
        m.ignoresSafeArea = ignoresSafeArea;
        n.layout.emplace_back(m);
    });
}
View View::background(Shape shape, Fill fill) const {
    return with([&](Node& n) {
        BackgroundModifier m;
        m.fill = fill;
        m.shape = shape;
        n.layout.emplace_back(m);
    });
}
// Goes through the two-argument form and then adds the pressed fill to the modifier that form has
// just appended.
View View::background(Shape shape, Fill fill, Fill whilePressed) const {
    return background(shape, fill).with([&](Node& n) {
        // Relies on the background being the last layout entry: if the call above came to append
        // anything after it, std::get would throw for the wrong alternative.
        std::get<BackgroundModifier>(n.layout.back()).pressedFill = whilePressed;
    });
}
View View::background(const View& view, Alignment alignment) const {
    return with([&](Node& n) {
        BackgroundModifier m;
        m.view = boxed(view);
        m.alignment = alignment;
        n.layout.emplace_back(m);
    });
}
View View::overlay(const View& view, Alignment alignment) const {
    return with([&](Node& n) {
        OverlayModifier m;
        m.view = boxed(view);
        m.alignment = alignment;
        n.layout.emplace_back(m);
    });
}
// Draws on the shape and stroke fields instead of `view`, so an overlay entry describes either an
// attached view or an outline.
View View::overlay(Shape shape, Stroke stroke) const {
    return with([&](Node& n) {
        OverlayModifier m;
        m.shape = shape;
        m.stroke = stroke;
        n.layout.emplace_back(m);
    });
}
View View::clipShape(Shape shape) const {
    return with([&](Node& n) { n.layout.emplace_back(ClipShapeModifier{shape}); });
}
// Lives in `layout` and not in `effects`: a second call adds another entry instead of changing the
// first.
View View::opacity(double value) const {
    return with([&](Node& n) { n.layout.emplace_back(OpacityModifier{value}); });
}
View View::offset(double x, double y) const {
    return with([&](Node& n) { n.layout.emplace_back(OffsetModifier{x, y}); });
}

// A flag on the node, not a layout entry, so its place in a chain does not matter:
// resizable().frame(o) and frame(o).resizable() record the same node.
View View::resizable() const {
    return with([&](Node& n) { n.resizable = true; });
}
View View::aspectRatio(ContentMode mode) const {
    return with([&](Node& n) { n.contentMode = mode; });
}

// The lambda captures by reference and moves the parameter out, here and in the similar setters
// below. `with` must therefore run the edit once and before it returns; a postponed or repeated
// edit would find the string gone.
View View::help(std::string tooltip) const {
    return with([&](Node& n) { n.help = std::move(tooltip); });
}
View View::accessibilityLabel(std::string label) const {
    return with([&](Node& n) { n.accessibilityLabel = std::move(label); });
}
View View::accessibilityHint(std::string hint) const {
    return with([&](Node& n) { n.accessibilityHint = std::move(hint); });
}
View View::accessibilityValue(std::string value) const {
    return with([&](Node& n) { n.accessibilityValue = std::move(value); });
}
View View::accessibilityIdentifier(std::string identifier) const {
    return with([&](Node& n) { n.accessibilityIdentifier = std::move(identifier); });
}
View View::accessibilityHidden(bool hidden) const {
    return with([&](Node& n) { n.accessibilityHidden = hidden; });
}
View View::accessibilityElement(AccessibilityChildren children) const {
    return with([&](Node& n) { n.accessibilityElement = children; });
}
// Traits add up over several calls, unlike the label, hint and value, where the last call wins. No
// call here takes a trait away.
View View::accessibilityAddTraits(AccessibilityTraits traits) const {
    return with([&](Node& n) { n.accessibilityTraits |= traits; });
}
// Actions collect in call order, and the same name given twice makes two entries.
View View::accessibilityAction(std::string name, std::function<void()> perform) const {
    return with([&](Node& n) { n.accessibilityActions.push_back({std::move(name), std::move(perform)}); });
}
// Without a preview the pointer stays null, so whoever reads Draggable has to test it first.
View View::draggable(std::string payload, std::optional<View> preview) const {
    return with([&](Node& n) {
        n.draggable = Draggable{std::move(payload), preview ? boxed(*preview) : nullptr};
    });
}
View View::dropDestination(std::function<bool(const std::vector<std::string>&, Point)> onDrop,
                           std::function<void(bool)> isTargeted) const {
    return with([&](Node& n) {
        n.dropDestination = DropDestination{std::move(onDrop), std::move(isTargeted)};
    });
}
// Replaces the whole menu; items of an earlier call are not kept.
View View::contextMenu(std::vector<View> items) const {
    return with([&](Node& n) { n.contextMenu = std::move(items); });
}
View View::keyboardShortcut(KeyboardShortcut shortcut) const {
    return with([&](Node& n) { n.keyboardShortcut = std::move(shortcut); });
}
View View::id(std::string identifier) const {
    return with([&](Node& n) { n.id = std::move(identifier); });
}
View View::allowsHitTesting(bool enabled) const {
    return with([&](Node& n) { n.allowsHitTesting = enabled; });
}
View View::contentShape(Shape shape) const {
    return with([&](Node& n) { n.contentShape = shape; });
}
View View::onTapGesture(std::function<void()> action) const {
    return with([&](Node& n) { n.onTap = std::move(action); });
}
View View::onHover(std::function<void(bool)> action) const {
    return with([&](Node& n) { n.onHover = std::move(action); });
}
View View::buttonStyleConfiguration(std::function<void(const ButtonStyleConfiguration&)> changed) const {
    return with([&](Node& n) { n.styleConfiguration = std::move(changed); });
}
View View::onAppear(std::function<void()> action) const {
    return with([&](Node& n) { n.onAppear = std::move(action); });
}
View View::onExitCommand(std::function<void()> action) const {
    return with([&](Node& n) { n.onEscape = std::move(action); });
}
View View::onDisappear(std::function<void()> action) const {
    return with([&](Node& n) { n.onDisappear = std::move(action); });
}
View View::transition(std::string name) const {
    return with([&](Node& n) { n.transition = std::move(name); });
}
// Scales multiply but the anchor is replaced: two calls with 0.5 contribute 0.25 together, about
// the anchor of the second.
View View::scaleEffect(double scale, UnitPoint anchor) const {
    return with([&](Node& n) {
        n.effects.scale *= scale;
        n.effects.scaleAnchor = anchor;
    });
}
View View::shadow(Color color, double radius, double x, double y) const {
    return with([&](Node& n) { n.effects.shadow = Effects::Shadow{color, radius, x, y}; });
}
View View::compositingGroup() const {
    return with([&](Node& n) { n.effects.compositingGroup = true; });
}
// Records the scheme twice: the environment entry is the one `applying` merges into the resolved
// environment, the effects entry keeps the choice on the node itself. The two have to stay equal.
View View::preferredColorScheme(Appearance scheme) const {
    return with([&](Node& n) {
        n.effects.colorScheme = scheme;
        n.environment.colorScheme = scheme;
    });
}
View View::animation(Animation animation) const {
    return with([&](Node& n) { n.effects.animation = animation; });
}

namespace {
// One slot per thread, empty until withAnimation fills it, so a change that hands work to another
// thread does not carry its animation along.
thread_local std::optional<Animation> animationInFlight;
}

// Nested calls stack up through the saved outer value: the inner animation holds for the inner
// change, then the outer one is back for the rest of the outer change. Work that `change` merely
// schedules for later runs after the restore and no longer sees this animation.
void withAnimation(const Animation& animation, const std::function<void()>& change) {
    const auto outer = animationInFlight;
    animationInFlight = animation;
    change();
    animationInFlight = outer;
}

// Answers a copy, which stays valid after withAnimation has returned; outside such a call it is
// empty.
std::optional<Animation> currentAnimation() {
    return animationInFlight;
}

View EmptyView() {
    return View();
}

View Text(std::string text) {
    return makeNode(Role::text, std::move(text));
}

// If the system has no symbol of that name, a 16 by 16 symbol image carrying the name takes its
// place, so the node still has an image with a size to lay out.
View SymbolImage(const std::string& name) {
    auto image = ui::Image::systemSymbol(name);
    if (!image) image = std::make_shared<ui::Image>(ui::Image::Kind::symbol, name, Size{16, 16});
    return ImageView(std::move(image));
}

View ImageView(ImagePtr image) {
    auto node = std::make_shared<Node>();
    node->role = Role::image;
    node->image = std::move(image);
    return View(std::move(node));
}

View AppIcon(const std::string& bundleIdentifier) {
    return ImageView(ui::Image::applicationIcon(bundleIdentifier));
}

// Title and symbol name sit on the one node; a label has no child views, so code that walks
// children does not meet its text or icon.
View Label(std::string title, std::string systemImage) {
    auto node = std::make_shared<Node>();
    node->role = Role::label;
    node->text = std::move(title);
    node->systemImage = std::move(systemImage);
    return View(std::move(node));
}

// Wraps the title in a Text, so that both forms of button hold their label as the only child.
View Button(std::string title, std::function<void()> action) {
    return Button(Text(std::move(title)), std::move(action));
}

View Button(const View& label, std::function<void()> action) {
    auto node = std::make_shared<Node>();
    node->role = Role::button;
    node->children = {label};
    node->action = std::move(action);
    return View(std::move(node));
}

View Toggle(std::string title, Binding<bool> isOn) {
    return Toggle(Text(std::move(title)), std::move(isOn));
}

View Toggle(const View& label, Binding<bool> isOn) {
    auto node = std::make_shared<Node>();
    node->role = Role::toggle;
    node->children = {label};
    node->isOn = std::move(isOn);
    return View(std::move(node));
}

// Composed of other views, with no role of its own: a text beside a button whose context menu has
// one toggle per option. The title shown is fixed when the picker is built, whereas the toggles
// ask the binding each time, so a new selection shows on the button once the picker is built
// again.
View Picker(std::string label, std::vector<PickerOption> options, Binding<std::string> selection) {
    const std::string selected = selection ? selection.get() : std::string();
    std::string shown;
    std::vector<View> entries;
    for (const PickerOption& option : options) {
        // No match leaves the shown title empty; if two options share the selected tag, the later
        // title is shown, as the loop does not stop.
        if (option.tag == selected) shown = option.title;
        // The closures outlive this call, while `option` refers into the `options` parameter, so
        // they need a tag of their own.
        const std::string tag = option.tag;
        entries.push_back(Toggle(
            option.title, Binding<bool>{[selection, tag] { return selection && selection.get() == tag; },
                                        [selection, tag](bool) {
                                            // Writes the tag whichever way the toggle was flipped,
                                            // so picking the entry that is already on keeps it
                                            // selected instead of leaving nothing chosen.
                                            if (selection.set) selection.set(tag);
                                        }}));
    }
    // The button's action is empty because a press is meant to open the menu. `label` is passed as
    // a copy here, since it is moved into the leading text only at the end.
    View popUp =
        Button(HStack(VerticalAlignment::center, 4, {Text(shown), SymbolImage("chevron.up.chevron.down")}),
               {})
            .contextMenu(std::move(entries))
            .accessibilityLabel(label)
            .accessibilityValue(shown);
    // A view's node is const, so the flag is set on a copy, which brings the menu and the
    // accessibility texts with it. This must come after those modifiers have been applied.
    auto node = std::make_shared<Node>(popUp.node());
    node->pressOpensMenu = true;
    popUp = View(std::move(node));
    return HStack(VerticalAlignment::center, 8, {Text(std::move(label)), std::move(popUp)});
}

// `text` holds the placeholder; what the user types goes through the binding in `textValue`.
View TextField(std::string placeholder, Binding<std::string> text, std::function<void()> onSubmit) {
    auto node = std::make_shared<Node>();
    node->role = Role::textField;
    node->text = std::move(placeholder);
    node->textValue = std::move(text);
    node->onSubmit = std::move(onSubmit);
    return View(std::move(node));
}

// Leaves the progress value as a new Node has it, which sets this form apart from the one with a
// value.
View ProgressView() {
    return makeNode(Role::progress);
}

// Value and total are stored as given, neither divided nor clamped: 3 of 4 stays 3 and 4, not
// 0.75.
View ProgressView(double value, double total) {
    auto node = std::make_shared<Node>();
    node->role = Role::progress;
    node->progressValue = value;
    node->progressTotal = total;
    return View(std::move(node));
}

View Divider() {
    return makeNode(Role::divider);
}

View Spacer(std::optional<double> minLength) {
    auto node = std::make_shared<Node>();
    node->role = Role::spacer;
    node->minLength = minLength;
    return View(std::move(node));
}

// The absent spacing is passed on as such, which keeps "none given" distinct from an explicit 0.
View VStack(std::vector<View> children) {
    return VStack(HorizontalAlignment::center, std::nullopt, std::move(children));
}

View VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    auto node = std::make_shared<Node>();
    node->role = Role::vstack;
    node->horizontalAlignment = alignment;
    node->spacing = spacing;
    node->children = std::move(children);
    return View(std::move(node));
}

View HStack(std::vector<View> children) {
    return HStack(VerticalAlignment::center, std::nullopt, std::move(children));
}

// Mirrors VStack, with the alignment across the row held in `verticalAlignment`; VStack uses
// `horizontalAlignment`, so code reading a stack has to pick the field by role.
View HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    auto node = std::make_shared<Node>();
    node->role = Role::hstack;
    node->verticalAlignment = alignment;
    node->spacing = spacing;
    node->children = std::move(children);
    return View(std::move(node));
}

View ZStack(std::vector<View> children) {
    return ZStack(Alignment::center(), std::move(children));
}

View ZStack(Alignment alignment, std::vector<View> children) {
    auto node = std::make_shared<Node>();
    node->role = Role::zstack;
    node->alignment = alignment;
    node->children = std::move(children);
    return View(std::move(node));
}

// The content is the only child; several views have to be wrapped in a stack first.
View ScrollView(const View& content, Axis axis, bool showsIndicators) {
    auto node = std::make_shared<Node>();
    node->role = Role::scroll;
    node->children = {content};
    node->axis = axis;
    node->showsIndicators = showsIndicators;
    return View(std::move(node));
}

// Flattens the rows into one child list, row by row, with every row brought to the width of the
// longest. The cell in row r and column c is then child r * gridColumns + c. Without rows, or with
// empty rows only, there are no children and gridColumns is 0.
View Grid(std::vector<std::vector<View>> rows, double horizontalSpacing, double verticalSpacing,
          Alignment alignment) {
    auto node = std::make_shared<Node>();
    node->role = Role::grid;
    // The widest row has to be known before any cell is stored, hence a pass of its own.
    std::size_t columns = 0;
    for (const auto& row : rows)
        columns = std::max(columns, row.size());
    for (auto& row : rows) {
        for (auto& cell : row)
            node->children.push_back(cell);
        // Fills short rows so that the index arithmetic holds. Rows of 2 and 3 cells give 3
        // columns and six children, with an empty view at index 2; without it the second row's
        // first cell would slide up into the first row.
        for (std::size_t i = row.size(); i < columns; ++i)
            node->children.push_back(EmptyView());
    }
    node->gridColumns = columns;
    node->spacing = horizontalSpacing;
    node->verticalSpacing = verticalSpacing;
    node->alignment = alignment;
    return View(std::move(node));
}

// Takes its children as one flat list and neither pads them nor sets gridColumns; the column count
// is the size of `columns`. Gaps between columns are not a parameter here, only the one between
// rows.
View LazyVGrid(std::vector<GridItem> columns, std::optional<double> spacing, std::vector<View> children,
               HorizontalAlignment alignment) {
    auto node = std::make_shared<Node>();
    node->role = Role::lazyGrid;
    node->columns = std::move(columns);
    node->verticalSpacing = spacing;
    node->children = std::move(children);
    node->horizontalAlignment = alignment;
    return View(std::move(node));
}

View Group(std::vector<View> children) {
    return makeNode(Role::group, "", std::move(children));
}

View ShapeView(Shape shape, Fill fill) {
    auto node = std::make_shared<Node>();
    node->role = Role::shape;
    node->shape = shape;
    node->shapeFill = fill;
    return View(std::move(node));
}

// Sets the stroke alone and leaves the fill as a new Node has it, the reverse of ShapeView.
View StrokedShape(Shape shape, Stroke stroke) {
    auto node = std::make_shared<Node>();
    node->role = Role::shape;
    node->shape = shape;
    node->shapeStroke = stroke;
    return View(std::move(node));
}

View ColorView(Color color) {
    return ShapeView(Rectangle(), color);
}

View Hosted(NativeSpec spec) {
    auto node = std::make_shared<Node>();
    node->role = Role::native;
    // Copied before `spec` is moved on the next line; the other way round, the kind would be read
    // from a moved-from object.
    node->text = spec.kind;
    node->native = std::make_shared<NativeSpec>(std::move(spec));
    return View(std::move(node));
}

} // namespace ui::view
