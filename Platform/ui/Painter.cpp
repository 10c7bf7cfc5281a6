// Painting the toolkit's surfaces into a raster: the pictures `show png` and `demo --pictures`
// write. Declarative trees paint from the frames layout computed, so a picture shows exactly
// where things stand.
#include "Platform/ui/Painter.hpp"

#include "Platform/ui/Button.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/SymbolGlyphs.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/VisualEffectView.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace ui {

using view::ResolvedNode;
using view::Role;

// Turns a colour description into channels for one appearance. Each kind first yields a base with
// its own alpha, which the colour's alpha and opacity then multiply: an rgb colour starts at 1, so
// alpha 0.5 with opacity 0.5 leaves 0.25. Nothing is clamped here, so an opacity above 1
// strengthens a faint base.
Rgba resolveColor(const Color& c, Appearance appearance) {
    const bool dark = appearance == Appearance::darkAqua;
    Rgba out;
    if (c.kind == Color::Kind::rgb) {
        out = {c.r, c.g, c.b, 1};
    } else if (c.kind == Color::Kind::hierarchical) {
        static const std::map<std::string, double> levels = {
            {"primary", 0.85}, {"secondary", 0.55}, {"tertiary", 0.3}, {"quaternary", 0.12}};
        const auto level = levels.find(c.name);
        // The levels share one ink, white on dark and black on light, and differ by alpha alone. A
        // level that is not in the table takes primary's 0.85.
        out = dark ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
        out.a = level == levels.end() ? 0.85 : level->second;
    } else {
        // The platform's named colours in light and dark.
        struct Pair {
            Rgba light, dark;
        };
        static const std::map<std::string, Pair> named = {
            {"clear", {{0, 0, 0, 0}, {0, 0, 0, 0}}},
            {"white", {{1, 1, 1, 1}, {1, 1, 1, 1}}},
            {"black", {{0, 0, 0, 1}, {0, 0, 0, 1}}},
            {"red", {Rgba::of255(255, 59, 48), Rgba::of255(255, 69, 58)}},
            {"orange", {Rgba::of255(255, 149, 0), Rgba::of255(255, 159, 10)}},
            {"yellow", {Rgba::of255(255, 204, 0), Rgba::of255(255, 214, 10)}},
            {"green", {Rgba::of255(40, 205, 65), Rgba::of255(50, 215, 75)}},
            {"blue", {Rgba::of255(0, 122, 255), Rgba::of255(10, 132, 255)}},
            {"gray", {Rgba::of255(142, 142, 147), Rgba::of255(152, 152, 157)}},
            {"accent", {Rgba::of255(0, 122, 255), Rgba::of255(10, 132, 255)}},
            {"windowBackground", {Rgba::of255(236, 236, 236), Rgba::of255(50, 50, 52)}},
            {"controlBackground", {Rgba::of255(255, 255, 255), Rgba::of255(30, 30, 30)}},
        };
        // An unknown name falls back to the ink of the primary level instead of failing.
        const auto found = named.find(c.name);
        out = found == named.end() ? (dark ? Rgba{1, 1, 1, 0.85} : Rgba{0, 0, 0, 0.85})
                                   : (dark ? found->second.dark : found->second.light);
        if (c.name == "clear") return out;
    }
    out.a *= c.alpha * c.opacity;
    return out;
}

Rgba materialTint(Material material, Appearance appearance) {
    // Where nothing can blur, a material is a translucent sheet of its own tone: the heads-up
    // material is dark in either appearance, the others take the window's colour.
    if (material == Material::hudWindow) return Rgba::of255(28, 28, 32, 0.86);
    Rgba sheet = resolveColor(Color::windowBackground(), appearance);
    // Assigned, not multiplied, so the sheet has this opacity whatever alpha the window colour
    // resolved to.
    sheet.a = 0.92;
    return sheet;
}

// ---- Recording ------------------------------------------------------------------------------------

void RecordingContext::fillRoundedRect(Rect rect, double radius, const Color& color) {
    // The recording methods fill the same places in the same order: kind, rectangle, radius,
    // colour, text, font, stops, opacity, with empty braces where a kind has no use for one.
    // Rectangles are kept as given, in the view's own coordinates.
    ops.push_back({Op::Kind::roundedRect, rect, radius, color, {}, {}, {}, 1});
}
void RecordingContext::fillOval(Rect rect, const Color& color) {
    ops.push_back({Op::Kind::oval, rect, 0, color, {}, {}, {}, 1});
}
void RecordingContext::drawImage(const ImagePtr& image, Rect rect, std::optional<Color> tint) {
    // The image's name goes where drawText puts its text. A null image is recorded with an empty
    // name, and a missing tint as the clear colour.
    ops.push_back(
        {Op::Kind::image, rect, 0, tint.value_or(Color::clear()), image ? image->name() : "", {}, {}, 1});
}
void RecordingContext::drawText(const std::string& text, Point origin, const Font& font, const Color& color) {
    // Text is recorded with the rectangle it takes up: its origin and the size the layout measure
    // gives.
    const Size size = TextMeasure::size(text, font);
    ops.push_back({Op::Kind::text, Rect(origin, size), 0, color, text, font, {}, 1});
}
void RecordingContext::fillRadialGradient(Rect rect, const std::vector<Stop>& stops, double opacity) {
    ops.push_back({Op::Kind::radialGradient, rect, 0, {}, {}, {}, stops, opacity});
}

namespace {

bool isBold(const Font& f) {
    return f.weight >= FontWeight::semibold;
}

// A view's drawing, mapped from its own coordinates onto the raster.
class RasterContext final : public GraphicsContext {
  public:
    // viewPixels is the view's rectangle already in raster pixels. Shapes passed to the drawing
    // methods are in the view's points and go through map and paint on their way to the raster.
    RasterContext(Painter& painter, Rect viewPixels, bool flipped, Appearance appearance, double alpha)
        : painter_(painter), view_(viewPixels), flipped_(flipped), appearance_(appearance), alpha_(alpha) {}
    Appearance appearance() const override { return appearance_; }
    void fillRoundedRect(Rect r, double radius, const Color& c) override {
        painter_.raster().fillRoundedRect(map(r), radius * painter_.scale(), paint(c));
    }
    void fillOval(Rect r, const Color& c) override { painter_.raster().fillEllipse(map(r), paint(c)); }
    void drawImage(const ImagePtr& image, Rect r, std::optional<Color> tint) override {
        // The fade travels both inside the ink, for symbols, and as a separate opacity, for
        // pictures with colours of their own. Without a tint the ink is the primary colour.
        painter_.image(image, map(r), tint ? paint(*tint) : paint(Color::primary()), alpha_);
    }
    void drawText(const std::string& text, Point origin, const Font& font, const Color& c) override {
        const Size size = TextMeasure::size(text, font);
        painter_.text(text, map(Rect(origin, size)), font, paint(c));
    }
    void fillRadialGradient(Rect r, const std::vector<Stop>& stops, double opacity) override {
        std::vector<GradientStop> resolved;
        // Stops are resolved without the view's alpha, which comes in once through the gradient's
        // opacity below.
        for (const auto& s : stops)
            resolved.push_back({resolveColor(s.color, appearance_), s.location});
        painter_.raster().fillRadialGradient(map(r), resolved, opacity * alpha_);
    }

  private:
    Rect map(Rect r) const {
        const double s = painter_.scale();
        // An unflipped view measures y up from its bottom edge. In a view 100 pixels tall at the
        // raster's top, with scale 2, a rectangle from y 10 to 20 starts at row 100 - 40 = 60;
        // flipped, it would start at row 20.
        const double y = flipped_ ? view_.minY() + r.minY() * s : view_.maxY() - r.maxY() * s;
        return {view_.minX() + r.minX() * s, y, r.width() * s, r.height() * s};
    }
    Rgba paint(const Color& c) const {
        Rgba out = resolveColor(c, appearance_);
        out.a *= alpha_;
        return out;
    }
    Painter& painter_;
    Rect view_;
    bool flipped_;
    Appearance appearance_;
    double alpha_;
};

// The rectangle a background or overlay at modifier `index` covers: the content frame grown by the
// paddings applied before it, or, past a frame modifier, the outer frame shrunk by the paddings
// applied after it.
Rect modifierRect(const ResolvedNode& n, std::size_t index) {
    const auto& mods = n.n().layout;
    bool framedBefore = false;
    for (std::size_t i = 0; i < index; ++i)
        if (std::holds_alternative<view::FrameModifier>(mods[i]) ||
            std::holds_alternative<view::FlexFrameModifier>(mods[i]))
            framedBefore = true;
    // Without a frame modifier the rectangle grows outward from the content: padding of 10 at
    // index 0 and a background at index 1 turn a 100 by 20 frame into 120 by 40.
    if (!framedBefore) {
        Rect r = n.frame;
        for (std::size_t i = 0; i < index; ++i)
            if (const auto* p = std::get_if<view::PaddingModifier>(&mods[i]))
                r = {r.minX() - p->insets.leading, r.minY() - p->insets.top,
                     r.width() + p->insets.leading + p->insets.trailing,
                     r.height() + p->insets.top + p->insets.bottom};
        return r;
    }
    Rect r = n.outerFrame;
    // Walks inward from the last modifier and stops just after `index`. For a frame 200 wide, a
    // background and padding of 5, the outer frame is 210 wide; the background is at index 1, so
    // only the padding at index 2 comes off, leaving 200. A fixed frame met on the way is taken as
    // centred in what encloses it, and a side it leaves unset keeps the enclosing length.
    for (std::size_t i = mods.size(); i-- > index + 1;) {
        if (const auto* p = std::get_if<view::PaddingModifier>(&mods[i]))
            r = {r.minX() + p->insets.leading, r.minY() + p->insets.top,
                 std::max(0.0, r.width() - p->insets.leading - p->insets.trailing),
                 std::max(0.0, r.height() - p->insets.top - p->insets.bottom)};
        else if (const auto* f = std::get_if<view::FrameModifier>(&mods[i]))
            r = {r.minX() + (f->width ? (r.width() - *f->width) / 2 : 0),
                 r.minY() + (f->height ? (r.height() - *f->height) / 2 : 0), f->width.value_or(r.width()),
                 f->height.value_or(r.height())};
        else if (const auto* o = std::get_if<view::OffsetModifier>(&mods[i]))
            r = r.offsetBy(o->x, o->y); // an offset moves what lies inside it, backgrounds too
    }
    return r;
}

double shapeRadius(const view::Shape& s, Rect r) {
    switch (s.kind) {
    case view::Shape::Kind::rectangle:
    case view::Shape::Kind::path: // painted from its path, never through a radius
        return 0;
    case view::Shape::Kind::roundedRectangle:
        return s.cornerRadius;
    case view::Shape::Kind::capsule:
    case view::Shape::Kind::circle:
    case view::Shape::Kind::ellipse:
        // Half the shorter side rounds the ends fully: a 100 by 20 capsule gets a radius of 10.
        // This result is in the units of the rectangle passed in.
        return std::min(r.width(), r.height()) / 2;
    }
    return 0;
}

// Paints one declarative tree from its laid-out frames.
class TreePainter {
  public:
    TreePainter(Painter& painter, Rect hostingPixels, Appearance appearance)
        : p_(painter), origin_(hostingPixels), appearance_(appearance) {}

    // The button held down by the mouse: its subtree takes the fills meant for the pressed look.
    void setPressedPath(std::optional<std::string> path) { pressedPath_ = std::move(path); }
    // The text field with the focus: it shows the end of its text, where typing goes.
    void setFocusedPath(std::optional<std::string> path) { focusedPath_ = std::move(path); }

    // Enters one node. Appearance, label and pressed state are members changed for this subtree
    // and put back afterwards, so siblings do not inherit them. Children and attachments must
    // therefore come in here and not through paintNode. A transparent node returns first and takes
    // its whole subtree with it.
    void paint(const ResolvedNode& n, double alpha) {
        if (n.transparent) return;
        const bool wasPressed = insidePressed_;
        if (pressedPath_ && n.path == *pressedPath_) insidePressed_ = true;
        // A colour scheme set on a view resolves the colours of everything under it.
        const Appearance outer = appearance_;
        if (n.env.colorScheme) appearance_ = *n.env.colorScheme;
        // An icon stands for what the nearest labelled view around it says it shows.
        const std::string outerLabel = label_;
        if (n.n().accessibilityLabel) label_ = *n.n().accessibilityLabel;
        paintNode(n, alpha);
        label_ = outerLabel;
        appearance_ = outer;
        insidePressed_ = wasPressed;
    }

  private:
    // Paints from back to front: shadow, backgrounds, content, overlays. Opacity modifiers
    // multiply into the alpha that is handed on, so two of 0.5 leave a quarter. The dimming for a
    // disabled view applies only where the parent is enabled, so nested disabled views end at 0.5,
    // not 0.25.
    void paintNode(const ResolvedNode& n, double alpha) {
        double ownOpacity = 1;
        for (const auto& m : n.n().layout)
            if (const auto* o = std::get_if<view::OpacityModifier>(&m)) ownOpacity *= o->value;
        alpha *= ownOpacity;
        // A disabled view dims once, as a whole, where it becomes disabled: what lies inside it
        // inherits the state, not another dimming. One made faint there on purpose has chosen its
        // disabled look.
        if (!n.isEnabled() && (!n.parent || n.parent->isEnabled()) && ownOpacity >= 1) alpha *= 0.5;
        const auto& mods = n.n().layout;
        if (n.n().effects.shadow) shadow(n, *n.n().effects.shadow, alpha);
        for (std::size_t i = 0; i < mods.size(); ++i)
            if (const auto* b = std::get_if<view::BackgroundModifier>(&mods[i])) {
                // The pressed fill is used only inside the held button, and a background without
                // one keeps its ordinary fill there. With neither set, only the attached view is
                // drawn.
                const auto& fill = insidePressed_ && b->pressedFill ? b->pressedFill : b->fill;
                if (fill) fillShape(b->shape.value_or(view::Shape{}), *fill, map(modifierRect(n, i)), alpha);
                if (auto* a = attachment(n, i)) paint(*a, alpha);
            }
        content(n, alpha);
        for (std::size_t i = 0; i < mods.size(); ++i)
            if (const auto* o = std::get_if<view::OverlayModifier>(&mods[i])) {
                // The rectangle is taken at the overlay's own place in the modifier list, so
                // padding applied after it stays outside.
                const Rect r = map(modifierRect(n, i));
                const view::Shape shape = o->shape.value_or(view::Shape{});
                if (o->fill) fillShape(shape, *o->fill, r, alpha);
                if (o->stroke) strokeShape(shape, r, *o->stroke, color(o->stroke->color, alpha));
                if (auto* a = attachment(n, i)) paint(*a, alpha);
            }
    }

    // A view's shadow, cast by its silhouette (its clip shape, else its first filled background's
    // shape, else its frame), blurred by the radius and moved by the offset.
    void shadow(const ResolvedNode& n, const view::Effects::Shadow& sh, double alpha) {
        const auto& mods = n.n().layout;
        std::optional<std::pair<view::Shape, Rect>> silhouette;
        // A clip shape wins even over a filled background that comes before it in the list: the
        // next loop runs only when this one found nothing.
        for (std::size_t i = 0; i < mods.size() && !silhouette; ++i)
            if (const auto* c = std::get_if<view::ClipShapeModifier>(&mods[i]))
                silhouette = std::pair(c->shape, modifierRect(n, i));
        for (std::size_t i = 0; i < mods.size() && !silhouette; ++i)
            if (const auto* b = std::get_if<view::BackgroundModifier>(&mods[i]); b && b->fill)
                silhouette = std::pair(b->shape.value_or(view::Shape{}), modifierRect(n, i));
        const view::Shape shape = silhouette ? silhouette->first : view::Shape{};
        Rect r = map(silhouette ? silhouette->second : n.frame);
        const double s = p_.scale();
        double radius = radiusPx(shape, r);
        if (shape.kind == view::Shape::Kind::path && shape.pathIn) {
            // A custom shape casts the shadow of its bounds, rounded like a panel.
            const view::Path path = shape.path(Rect(0, 0, r.width() / s, r.height() / s));
            // The extremes start inverted so that the first point replaces all four. A path with
            // no points, or with no width or height, fails the test below, and the shadow keeps
            // the whole rectangle.
            double x0 = infinityPx, y0 = infinityPx, x1 = -infinityPx, y1 = -infinityPx;
            for (const auto& sub : path.subpaths())
                for (const auto& p : sub.points) {
                    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
                    y1 = std::max(y1, p.y);
                }
            // The path was built in points from a zero origin, so its bounds are scaled and moved
            // to their place in pixels. At scale 2, bounds from 5 to 25 across start 10 pixels in
            // and are 40 wide.
            if (x1 > x0 && y1 > y0)
                r = Rect(r.minX() + x0 * s, r.minY() + y0 * s, (x1 - x0) * s, (y1 - y0) * s);
            radius = 10 * s;
        }
        p_.raster().fillShadow(r.offsetBy(sh.x * s, sh.y * s), radius, sh.radius * s, color(sh.color, alpha));
    }
    static constexpr double infinityPx = 1e12;

    // Attachments are pairs of a modifier's index and a view; null means that the modifier at this
    // index has none.
    const ResolvedNode* attachment(const ResolvedNode& n, std::size_t index) {
        for (const auto& [i, a] : n.attachments)
            if (i == index) return a.get();
        return nullptr;
    }
    // From the tree's points, measured right and down from the hosting view's top-left corner, to
    // raster pixels. Frames at any depth share that origin, so one mapping serves the whole tree.
    Rect map(Rect local) const {
        const double s = p_.scale();
        return {origin_.minX() + local.minX() * s, origin_.minY() + local.minY() * s, local.width() * s,
                local.height() * s};
    }
    // Uses the appearance in force for the current subtree, so it must be called while that node
    // is being painted.
    Rgba color(const Color& c, double alpha) const {
        Rgba out = resolveColor(c, appearance_);
        out.a *= alpha;
        return out;
    }
    Rgba fillColor(const view::Fill& fill, double alpha) const {
        // A fill is either a colour or a material; std::get below throws for anything else, so a
        // new kind needs its own branch here.
        if (const auto* c = std::get_if<Color>(&fill)) return color(*c, alpha);
        Rgba sheet = materialTint(std::get<Material>(fill), appearance_);
        sheet.a *= alpha;
        return sheet;
    }
    void fillShape(const view::Shape& shape, const view::Fill& fill, Rect r, double alpha) {
        const Rgba c = fillColor(fill, alpha);
        if (shape.kind == view::Shape::Kind::circle || shape.kind == view::Shape::Kind::ellipse) {
            Rect e = r;
            // A circle takes the shorter side as its diameter and is centred: a 40 by 20 rectangle
            // gets one 20 across, starting 10 in. An ellipse fills the rectangle.
            if (shape.kind == view::Shape::Kind::circle) {
                const double d = std::min(r.width(), r.height());
                e = {r.midX() - d / 2, r.midY() - d / 2, d, d};
            }
            p_.raster().fillEllipse(e, c);
            return;
        }
        if (shape.kind == view::Shape::Kind::path) {
            fillPath(shape, r, shape.inset, std::nullopt, c);
            return;
        }
        // Rectangle, rounded rectangle and capsule are left, and they differ only in the radius.
        p_.raster().fillRoundedRect(r, radiusPx(shape, r), c);
    }
    // A line of the stroke's width along the shape's outline: inside it for a border, else centred
    // on it. The built-in shapes keep their inner line.
    void strokeShape(const view::Shape& shape, Rect r, const view::Stroke& stroke, Rgba c) {
        const double lineWidth = stroke.lineWidth;
        // Insets are in points from the frame. A border 2 points wide on a shape with inset 0
        // covers what lies between insets 0 and 2: the outer path less the inner one. Shapes
        // without a path take their line width in pixels instead.
        const double from = stroke.inside ? shape.inset : shape.inset - lineWidth / 2;
        if (shape.kind == view::Shape::Kind::path && !stroke.inside)
            strokePathLines(shape, r, stroke, c);
        else if (shape.kind == view::Shape::Kind::path)
            fillPath(shape, r, from, from + lineWidth, c);
        else
            p_.raster().strokeRoundedRect(r, radiusPx(shape, r), lineWidth * p_.scale(), c);
    }
    // A centred stroke follows the path's segments (open ones too, like a chevron's two strokes),
    // each subpath in one pass, with the caps the stroke asks for.
    void strokePathLines(const view::Shape& shape, Rect px, const view::Stroke& stroke, Rgba c) {
        if (!shape.pathIn) return;
        const double s = p_.scale();
        // Built in points for a frame at zero; each point is then scaled and shifted, because the
        // polyline is drawn in pixels.
        const view::Path path = (*shape.pathIn)(Rect(0, 0, px.width() / s, px.height() / s), shape.inset);
        for (const auto& sub : path.subpaths()) {
            std::vector<Point> points;
            for (const auto& p : sub.points)
                points.push_back({px.minX() + p.x * s, px.minY() + p.y * s});
            // Only a subpath of three or more points is closed: with two, the closing line would
            // run back over the first.
            p_.raster().strokePolyline(points, sub.isClosed && points.size() > 2, stroke.lineWidth * s, c,
                                       stroke.cap == view::LineCap::round);
        }
    }
    // A custom shape is built in points for its frame; each pixel sample is taken back into those
    // points and asked of the path, so corners and cut-aways come out as drawn on screen. With a
    // hole inset, what the inner path covers stays unpainted (a stroke).
    void fillPath(const view::Shape& shape, Rect px, double inset, std::optional<double> holeInset, Rgba c) {
        if (!shape.pathIn) return;
        const double s = p_.scale();
        // The path is built in points from a zero origin, so the pixel rectangle is turned back
        // into such a frame. The origin and scale given to containsRow relate the samples to it.
        const Rect frame(0, 0, px.width() / s, px.height() / s);
        const view::Path outer = (*shape.pathIn)(frame, inset);
        const std::optional<view::Path> hole =
            holeInset ? std::optional<view::Path>((*shape.pathIn)(frame, *holeInset)) : std::nullopt;
        // Kept outside the callback so that the rows reuse one buffer; assign clears it and fits
        // it to each row's number of samples.
        std::vector<std::uint8_t> inHole;
        p_.raster().fillRows(
            px,
            [&](double y, std::span<const double> xs, std::span<std::uint8_t> inside) {
                outer.containsRow(y, xs, inside, Point{px.minX(), px.minY()}, Size{s, s}, shape.rule);
                if (!hole) return;
                inHole.assign(xs.size(), 0);
                hole->containsRow(y, xs, inHole, Point{px.minX(), px.minY()}, Size{s, s}, shape.rule);
                for (std::size_t k = 0; k < xs.size(); ++k)
                    if (inHole[k]) inside[k] = 0;
            },
            c);
    }
    // The white of a prominent button beats even a foreground colour set inside its label.
    Color foreground(const ResolvedNode& n) const {
        return whiteText_ ? Color::white() : n.env.foreground.value_or(Color::primary());
    }
    // A rounded rectangle's corner radius is in points and must be scaled. The other radii come
    // from the pixel rectangle and are in pixels already, so scaling them too would apply the
    // scale twice.
    double radiusPx(const view::Shape& shape, Rect px) const {
        return shape.kind == view::Shape::Kind::roundedRectangle ? shape.cornerRadius * p_.scale()
                                                                 : shapeRadius(shape, px);
    }
    void children(const ResolvedNode& n, double alpha) {
        for (const auto& c : n.children)
            paint(*c, alpha);
    }

    // A text's lines as layout made them (wrapped, limited, truncated), one under the other, kept
    // inside the text's frame so a long line never runs over its neighbours.
    void paragraph(const ResolvedNode& n, const std::string& text, Rect px, double alpha) {
        const double s = p_.scale();
        const double lh = TextMeasure::lineHeight(n.env.font);
        // Lines are broken in points, hence the division, so the breaks do not move with the
        // raster's scale.
        const std::vector<std::string> lines = view::textLines(n, text, px.width() / s);
        const double align = n.env.multilineAlignment == view::TextAlignment::center     ? 0.5
                             : n.env.multilineAlignment == view::TextAlignment::trailing ? 1
                                                                                         : 0;
        // One size for the whole paragraph: the one that fits its widest line.
        Font font = n.env.font;
        // Each line is measured at the size the earlier ones left, so the size only goes down and
        // a short last line cannot raise it again.
        for (const auto& line : lines)
            font.size = std::min(font.size, p_.fittingSize(line, font, px.width()));
        const auto saved = p_.raster().clip();
        const Rect room = px.insetBy(-3 * s, -1 * s); // the font here runs a little wider than the measure
        // Narrows the clip already in force; replacing it would let text inside a scroll view show
        // outside that view. The saved clip is put back at the end.
        p_.raster().setClip(saved ? saved->intersection(room) : room);
        // Rows advance by the line height of the font layout used, not of the shrunken one, so
        // they stay where layout put them. A single line ignores the alignment and starts at the
        // frame's left edge.
        for (std::size_t i = 0; i < lines.size(); ++i)
            p_.text(lines[i],
                    Rect(px.minX(), px.minY() + static_cast<double>(i) * lh * s, px.width(), lh * s), font,
                    color(foreground(n), alpha), lines.size() > 1 ? align : 0);
        p_.raster().setClip(saved);
    }

    // A field's text stays inside the field, as one line in the font's own size. Longer than the
    // field, it shows the part around the insertion point, which typing keeps at the end: the
    // tail while the field has the focus, the start otherwise.
    void fieldText(const std::string& text, Rect px, const Font& font, Rgba ink, bool focused) {
        if (text.empty() || px.isEmpty()) return;
        const double s = p_.scale();
        Font sized = font;
        // A width of 0 leaves the layout's measure as the only room, so the size does not depend
        // on how wide the field is.
        sized.size = p_.fittingSize(text, font, 0);
        const double width = Raster::textWidth(text, sized.size * s, isBold(sized));
        // Lining up the right edges shows the tail. Text 300 pixels wide in a focused field from
        // 10 to 210 starts at -90, and the clip below hides its first 100 pixels.
        const double x = focused && width > px.width() ? px.maxX() - width : px.minX();
        const auto saved = p_.raster().clip();
        p_.raster().setClip(saved ? saved->intersection(px) : px);
        // The rectangle has the text's own width, so the fitting inside text finds that it fits
        // and leaves the size alone.
        p_.text(text, Rect(x, px.minY(), width, px.height()), sized, ink);
        p_.raster().setClip(saved);
    }

    // Draws what the node itself is, between its backgrounds and its overlays. Stacks, grids and
    // groups draw nothing of their own: layout has already given their children frames in the same
    // coordinates, so they only pass the alpha on.
    void content(const ResolvedNode& n, double alpha) {
        const auto& node = n.n();
        const Rect r = map(n.frame);
        const double s = p_.scale();
        switch (n.role()) {
        case Role::empty:
        case Role::spacer:
            return;
        case Role::text:
            paragraph(n, node.text, r, alpha);
            return;
        case Role::image:
            // label_ is the nearest accessibility label around the image; for an application icon
            // it is passed on to the choice of a face.
            p_.image(node.image, r, color(foreground(n), alpha), alpha, label_);
            return;
        case Role::label: {
            if (n.env.labelIconOnly) {
                p_.symbol(node.systemImage, r, color(foreground(n), alpha));
                return;
            }
            // The icon on the title's first line, the title wrapped beside it.
            const double icon = n.env.font.size * s;
            // The first line is as tall as the taller of icon and text: a 13 point icon on a 16
            // point line moves down by 1.5 points.
            const double line = std::max(icon, TextMeasure::lineHeight(n.env.font) * s);
            p_.symbol(node.systemImage, Rect(r.minX(), r.minY() + (line - icon) / 2, icon, icon),
                      color(foreground(n), alpha));
            // Despite its name this holds the icon's width as well as the space after it, since
            // the title starts past both. The max below keeps a very narrow frame from giving a
            // negative width.
            const double gap = icon + view::labelIconGap * s;
            paragraph(n, node.text,
                      Rect(r.minX() + gap, r.minY(), std::max(0.0, r.width() - gap), r.height()), alpha);
            return;
        }
        case Role::button: {
            // The default action's button looks prominent only while its style is automatic; a
            // style chosen outright decides for itself.
            const bool prominent = n.env.buttonStyle == view::ButtonStyle::borderedProminent ||
                                   (node.keyboardShortcut && node.keyboardShortcut->isDefaultAction() &&
                                    n.env.buttonStyle == view::ButtonStyle::automatic);
            const bool bezel = prominent || n.env.buttonStyle == view::ButtonStyle::automatic ||
                               n.env.buttonStyle == view::ButtonStyle::bordered;
            if (bezel) {
                // The laid-out frame already holds the control's padding around the label: the
                // bezel is that frame, so it keeps within the stack that placed it.
                const Rect b = r;
                if (prominent) {
                    p_.raster().fillRoundedRect(b, 5 * s, color(n.env.tint.value_or(Color::accent()), alpha));
                } else {
                    p_.raster().fillRoundedRect(b, 5 * s, color(Color::controlBackground(), alpha));
                    // The edge is one pixel wide at any scale, and its colour's alpha is doubled.
                    p_.raster().strokeRoundedRect(b, 5 * s, 1, color(Color::quaternary(), alpha * 2));
                }
            }
            for (const auto& c : n.children) {
                if (prominent) {
                    // The label takes white on the accent fill.
                    TreePainter inner = *this;
                    // The white is set on a copy so that it ends with this label; set on this
                    // painter, it would carry on into whatever is painted next. The copy draws on
                    // the same raster, since p_ is a reference.
                    inner.whiteText_ = true;
                    inner.paint(*c, alpha);
                } else {
                    paint(*c, alpha);
                }
            }
            return;
        }
        case Role::toggle: {
            // A toggle without a getter counts as off.
            const bool on = node.isOn.get && node.isOn.get();
            if (n.env.toggleStyle == view::ToggleStyle::switch_) {
                // The switch is 26 by 15 points at the frame's right end. Its 13 point knob stays
                // one point clear of the track: when on it starts 14 points before the right edge,
                // when off 1 point after the left.
                const Rect track(r.maxX() - 26 * s, r.midY() - 7.5 * s, 26 * s, 15 * s);
                p_.raster().fillRoundedRect(
                    track, 7.5 * s, color(on ? Color::accent() : Color::quaternary().withOpacity(2), alpha));
                const double knobX = on ? track.maxX() - 14 * s : track.minX() + 1 * s;
                p_.raster().fillEllipse(Rect(knobX, track.minY() + 1 * s, 13 * s, 13 * s),
                                        color(Color::white(), alpha));
            } else {
                // The checkbox is 14 points square, at the frame's left edge and centred in its
                // height, so its place does not depend on the title.
                const Rect box(r.minX(), r.midY() - 7 * s, 14 * s, 14 * s);
                if (on) {
                    p_.raster().fillRoundedRect(box, 3 * s, color(Color::accent(), alpha));
                    // The check mark is two strokes that share a corner. In points from the box's
                    // top left they run from (3.5, 7) to (6, 10.5), then up to (11, 3.5).
                    p_.raster().drawLine({box.minX() + 3.5 * s, box.midY()},
                                         {box.minX() + 6 * s, box.maxY() - 3.5 * s}, 1.8 * s,
                                         color(Color::white(), alpha));
                    p_.raster().drawLine({box.minX() + 6 * s, box.maxY() - 3.5 * s},
                                         {box.maxX() - 3 * s, box.minY() + 3.5 * s}, 1.8 * s,
                                         color(Color::white(), alpha));
                } else {
                    p_.raster().fillRoundedRect(box, 3 * s, color(Color::controlBackground(), alpha));
                    p_.raster().strokeRoundedRect(box, 3 * s, 1, color(Color::tertiary(), alpha));
                }
            }
            children(n, alpha);
            return;
        }
        case Role::textField: {
            p_.raster().fillRect(r, color(Color::controlBackground(), alpha));
            p_.raster().strokeRoundedRect(r, 0, 1, color(Color::tertiary(), alpha));
            // A field without a getter reads as empty and shows its placeholder.
            const std::string value = node.textValue ? node.textValue.get() : "";
            // With no value, the node's text stands in as a fainter placeholder. Focus is ignored
            // for it, so a long placeholder shows its start and not its tail.
            fieldText(value.empty() ? node.text : value, r.insetBy(4 * s, 0), n.env.font,
                      color(value.empty() ? Color::tertiary() : Color::primary(), alpha),
                      !value.empty() && focusedPath_ == n.path);
            return;
        }
        case Role::progress: {
            const Rect track(r.minX(), r.midY() - 3 * s, r.width(), 6 * s);
            p_.raster().fillRoundedRect(track, 3 * s, color(Color::quaternary(), alpha));
            // Without a value, or with a total of zero or less, only the track shows, which also
            // guards the division. A value of 3 out of 12 fills a quarter; 15 out of 12 is held at
            // the full width.
            if (node.progressValue && node.progressTotal > 0) {
                const double f = std::clamp(*node.progressValue / node.progressTotal, 0.0, 1.0);
                p_.raster().fillRoundedRect(
                    Rect(track.minX(), track.minY(), track.width() * f, track.height()), 3 * s,
                    color(Color::accent(), alpha));
            }
            return;
        }
        case Role::divider: {
            const Rgba c = color(Color::quaternary().withOpacity(1.6), alpha);
            // A divider runs across its stack: upright in a horizontal one, level otherwise. It is
            // one point thick and centred in its frame.
            if (n.stackAxis == view::Axis::horizontal)
                p_.raster().fillRect(Rect(r.midX() - s / 2, r.minY(), s, r.height()), c);
            else
                p_.raster().fillRect(Rect(r.minX(), r.midY() - s / 2, r.width(), s), c);
            return;
        }
        case Role::shape: {
            // The fill goes first so that it cannot cover a border drawn inside the outline.
            if (node.shapeFill) fillShape(node.shape, *node.shapeFill, r, alpha);
            if (node.shapeStroke)
                strokeShape(node.shape, r, *node.shapeStroke, color(node.shapeStroke->color, alpha));
            return;
        }
        case Role::scroll: {
            // Content beyond the scroll view's frame is clipped, as on screen.
            const auto saved = p_.raster().clip();
            // Intersecting keeps a scroll view inside another from painting past the outer one.
            p_.raster().setClip(saved ? saved->intersection(r) : r);
            children(n, alpha);
            p_.raster().setClip(saved);
            return;
        }
        case Role::vstack:
        case Role::hstack:
        case Role::zstack:
        case Role::grid:
        case Role::lazyGrid:
        case Role::group:
            children(n, alpha);
            return;
        // paintView takes the place from the view's own frame on the screen, not from this node's
        // frame. A node without a view draws nothing.
        case Role::native:
            // A hosted view shows as faint as the tree around it.
            if (n.nativeView) p_.paintView(*n.nativeView, alpha);
            return;
        }
    }

    Painter& p_;
    Rect origin_;
    Appearance appearance_;
    // Set only on the copy made for a prominent button's label.
    bool whiteText_ = false;
    std::optional<std::string> pressedPath_;
    std::optional<std::string> focusedPath_;
    // True from the held button's node down through its descendants; paint sets it and restores
    // it.
    bool insidePressed_ = false;
    std::string label_;
};

} // namespace

// ---- Painter --------------------------------------------------------------------------------------

Painter::Painter(Raster& raster, Rect area, double scale, double flipLine)
    : raster_(raster), area_(area), scale_(scale), flipLine_(flipLine) {}

// AppKit measures y upward and the raster downward, so a rectangle's top becomes its distance
// below flipLine_. With flipLine_ at 900, a rectangle from 700 to 800 has its top at 100; with
// area_ starting at 50 and scale 2, that is pixel row 100. area_ must therefore be in points
// already measured downward.
Rect Painter::toRaster(Rect appKit) const {
    const double top = flipLine_ - appKit.maxY();
    return {(appKit.minX() - area_.minX()) * scale_, (top - area_.minY()) * scale_, appKit.width() * scale_,
            appKit.height() * scale_};
}

double Painter::fittingSize(const std::string& s, const Font& font, double widthPixels) const {
    // The font here runs wider than the layout's measure: shrink to the laid-out width, by a
    // quarter at most.
    const double natural = Raster::textWidth(s, font.size * scale_, isBold(font));
    // The room is the wider of the given width and the layout's own measure, so a rectangle
    // narrower than that measure does not squeeze the text further.
    const double room = std::max(widthPixels, TextMeasure::width(s, font) * scale_);
    if (natural <= room || natural <= 0) return font.size;
    // At 20 points, text 120 pixels wide in a room of 100 goes down to about 16.7. Text 200 wide
    // would need 10, but stops at 15 and runs past the room. The test above has ruled out a
    // division by zero.
    return std::max(font.size * 0.75, font.size * room / natural);
}

void Painter::text(const std::string& s, Rect px, const Font& font, Rgba color, double alignment) {
    if (s.empty() || px.isNull()) return;
    // The text is one line, shrunk to fit where needed and centred in the rectangle's height by
    // its own line height.
    const double size = fittingSize(s, font, px.width()) * scale_;
    const double width = Raster::textWidth(s, size, isBold(font));
    const double lh = Raster::lineHeight(size);
    // Alignment is the share of the spare width that goes before the text: 0 is left, 0.5 centred,
    // 1 right. Text wider than the rectangle has no spare width and starts at the left edge.
    const double x = px.minX() + std::max(0.0, (px.width() - width) * alignment);
    raster_.drawText(s, {x, px.midY() - lh / 2}, size, isBold(font), color);
}

void Painter::symbol(const std::string& name, Rect px, Rgba color, std::optional<Rgba> accent) {
    if (px.isEmpty()) return;
    // Symbols are drawn square: the box is the largest one that fits, centred in the rectangle.
    const double side = std::min(px.width(), px.height());
    const Rect box(px.midX() - side / 2, px.midY() - side / 2, side, side);
    // The marks inside a filled symbol stand out in white unless a palette says otherwise.
    if (drawSymbolGlyph(raster_, name, box, color, accent.value_or(Rgba{1, 1, 1, color.a}))) return;
    // A name nobody drew: a dashed box with the symbol's first letters, visibly a stand-in.
    const double inset = side * 0.08, w = std::max(1.0, side * 0.06);
    const Rect edge = box.insetBy(inset, inset);
    for (int i = 0; i < 4; ++i) {
        // A pass draws one dash on each of the four sides. A dash covers 0.16 of its side and
        // starts 0.04 past a quarter mark, so the first runs from 0.04 to 0.20 and the last from
        // 0.79 to 0.95.
        const double t0 = i / 4.0 + 0.04, t1 = i / 4.0 + 0.2;
        raster_.drawLine({edge.minX() + edge.width() * t0, edge.minY()},
                         {edge.minX() + edge.width() * t1, edge.minY()}, w, color);
        raster_.drawLine({edge.minX() + edge.width() * t0, edge.maxY()},
                         {edge.minX() + edge.width() * t1, edge.maxY()}, w, color);
        raster_.drawLine({edge.minX(), edge.minY() + edge.height() * t0},
                         {edge.minX(), edge.minY() + edge.height() * t1}, w, color);
        raster_.drawLine({edge.maxX(), edge.minY() + edge.height() * t0},
                         {edge.maxX(), edge.minY() + edge.height() * t1}, w, color);
    }
    std::string label;
    // Takes the first character and those that follow a dot, stopping at two: "gear.badge.plus"
    // gives GB. An empty name leaves the dashed box empty.
    for (std::size_t i = 0; i < name.size() && label.size() < 2; ++i)
        if (i == 0 || name[i - 1] == '.')
            label += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    const double size = side * 0.42;
    const double tw = Raster::textWidth(label, size, true);
    raster_.drawText(label, {box.midX() - tw / 2, box.midY() - Raster::lineHeight(size) / 2}, size, true,
                     color);
}

// Draws according to the image's kind. `color` is the ink for symbols and carries its own alpha,
// while `opacity` fades what brings its own colours, such as a bitmap. A null image or an empty
// rectangle draws nothing.
void Painter::image(const ImagePtr& img, Rect px, Rgba color, double opacity, const std::string& shownFor) {
    if (!img || px.isEmpty()) return;
    switch (img->kind()) {
    case Image::Kind::symbol: {
        // A palette colours the symbol's layers: the first its inner marks, the second its body.
        const auto& palette = img->paletteColors();
        if (palette.size() >= 2) {
            // withAlpha gives both palette colours the ink's alpha, so the symbol fades along with
            // what surrounds it.
            symbol(img->name(), px, resolveColor(palette[1], Appearance::aqua).withAlpha(color.a),
                   resolveColor(palette[0], Appearance::aqua).withAlpha(color.a));
            return;
        }
        symbol(img->name(), px, palette.empty() ? color : resolveColor(palette[0], Appearance::aqua));
        return;
    }
    case Image::Kind::named:
        symbol(img->name(), px, color);
        return;
    case Image::Kind::applicationIcon: {
        // applicationIconFace is an optional hook. When it is unset, or has nothing for this name
        // and label, the plain tile below is drawn instead.
        if (const auto face =
                applicationIconFace ? applicationIconFace(img->name(), shownFor) : std::nullopt) {
            symbol(*face, px, color.withAlpha(color.a * opacity));
            return;
        }
        const double side = std::min(px.width(), px.height());
        const Rect box(px.midX() - side / 2, px.midY() - side / 2, side, side);
        raster_.fillRoundedRect(box, side * 0.22, Rgba::of255(120, 132, 150, opacity));
        raster_.drawText("◆", {box.midX() - side * 0.3, box.minY() + side * 0.05}, side * 0.7, true,
                         {1, 1, 1, 0.9 * opacity});
        return;
    }
    case Image::Kind::drawn: {
        const Size size = img->size();
        // Also keeps the divisions below from dividing by zero.
        if (size.width <= 0 || size.height <= 0) return;
        // The axes scale separately, so the drawing stretches to fill the rectangle. A 20 by 20
        // image in 40 by 40 pixels at the origin scales by 2, and a layer from 0 to 5 in y lands
        // in rows 30 to 40, at the bottom.
        const double sx = px.width() / size.width, sy = px.height() / size.height;
        for (const auto& layer : img->layers()) {
            // Layers are placed y up in the image.
            const Rect r(px.minX() + layer.rect.minX() * sx, px.maxY() - layer.rect.maxY() * sy,
                         layer.rect.width() * sx, layer.rect.height() * sy);
            Rgba fill = layer.fill ? resolveColor(*layer.fill, Appearance::aqua) : color;
            // Only a layer's own fill is faded here: the ink passed in already carries its alpha
            // and would fade twice. A layer's source may itself be a drawn image, which the call
            // below handles by recursion.
            if (layer.fill) fill.a *= opacity;
            image(layer.source, r, fill, opacity, shownFor);
        }
        return;
    }
    case Image::Kind::bitmap:
        if (img->pixels()) raster_.draw(*img->pixels(), px, opacity);
        return;
    }
}

void Painter::paintButton(const Button& button, Rect px, Appearance appearance, double alpha) {
    const double s = scale_;
    Rgba ink = resolveColor(Color::primary(), appearance);
    // Assigned, not multiplied, so at full alpha an enabled button's ink is opaque whatever alpha
    // the primary colour has, and a disabled one's is at 0.4.
    ink.a = alpha * (button.isEnabled() ? 1 : 0.4);
    // A push button with a bezel reads as something to click: the control's body and its hairline
    // edge, the title inside it.
    const bool bezel = button.isBordered() && (button.bezelStyle() == BezelStyle::rounded ||
                                               button.bezelStyle() == BezelStyle::push ||
                                               button.bezelStyle() == BezelStyle::flexiblePush);
    if (bezel) {
        Rgba body = resolveColor(Color::controlBackground(), appearance);
        body.a *= alpha;
        raster_.fillRoundedRect(px, 5 * s, body);
        Rgba edge = resolveColor(Color::quaternary(), appearance);
        edge.a *= 2 * alpha;
        raster_.strokeRoundedRect(px, 5 * s, 1, edge);
    }
    if (button.isHighlighted())
        raster_.fillRoundedRect(px, 5 * s, resolveColor(Color::quaternary(), appearance));
    // Where the title may start; an image moves this past itself and a gap of 4 points.
    double x = px.minX();
    if (button.image() && button.imagePosition() != ImagePosition::noImage) {
        const Size size = button.image()->size();
        // The image keeps its size in points, cut down to the button where it is larger. A width
        // or height of 0 takes the button's height instead.
        const double w = std::min(px.width(), size.width > 0 ? size.width * s : px.height());
        const double h = std::min(px.height(), size.height > 0 ? size.height * s : px.height());
        // An image alone is centred in the button; next to a title it sits at the left edge.
        const Rect r(button.title().empty() ? px.midX() - w / 2 : x, px.midY() - h / 2, w, h);
        image(button.image(), r, ink);
        x = r.maxX() + 4 * s;
    }
    if (button.title().empty()) return;
    const Font& font = button.font();
    const bool centred = !button.image() || button.imagePosition() == ImagePosition::noImage;
    if (!bezel) {
        // The rectangle gets the title's own drawn width, so text neither shrinks it nor finds
        // spare width to share out. A centred title too long for the button runs past both edges
        // equally.
        const double w = Raster::textWidth(button.title(), font.size * s, isBold(font));
        text(button.title(), Rect(centred ? px.midX() - w / 2 : x, px.minY(), w, px.height()), font, ink);
        return;
    }
    // Inside the bezel the title keeps clear of the edges; one too long for it is cut at its tail.
    const double padding =
        (button.controlSize() == ControlSize::small || button.controlSize() == ControlSize::mini ? 6 : 8) * s;
    // Padding is taken off at both ends: at scale 1, with x at 0, a button 100 wide and padding of
    // 8, the title gets 84 starting at 8. The max keeps a tiny button from giving a negative
    // width.
    const Rect inner(x + padding, px.minY(), std::max(0.0, px.maxX() - padding - x - padding), px.height());
    // Truncation works in points, so the pixel width is divided by the scale. The shortened line
    // may still draw wider than measured, which the fitting in text and the clip take care of.
    const auto lines = TextMeasure::lines(button.title(), font, inner.width() / s, 1, TruncationMode::tail);
    if (lines.empty()) return;
    const auto saved = raster_.clip();
    raster_.setClip(saved ? saved->intersection(px) : px);
    text(lines.front(), inner, font, ink, centred ? 0.5 : 0);
    raster_.setClip(saved);
}

// Paints a view and then its subviews, in order, on top of it. The place comes from each view's
// own frame on the screen, not from its parent's rectangle. A hidden view, or one without such a
// frame, is skipped together with its subviews.
void Painter::paintView(View& v, double inheritedAlpha) {
    if (v.isHidden()) return;
    const auto onScreen = v.frameOnScreen();
    if (!onScreen) return;
    const Rect px = toRaster(*onScreen);
    const Appearance appearance = v.effectiveAppearance();
    const double alpha = v.alphaValue() * inheritedAlpha;
    if (auto* hosting = dynamic_cast<view::HostingView*>(&v)) {
        TreePainter tree(*this, px, appearance);
        tree.setPressedPath(hosting->pressedPath());
        // A field counts as focused only while its hosting view is the window's first responder;
        // otherwise the tree shows the start of its text.
        if (const Window* w = v.window(); w && w->firstResponder() == &v)
            tree.setFocusedPath(hosting->focusedPath());
        tree.paint(hosting->root(), alpha);
        // Hosted views are reached through the tree's native nodes, so the walk over subviews
        // below is skipped.
        return;
    }
    if (auto* effect = dynamic_cast<VisualEffectView*>(&v)) {
        // The material's tint, inside the mask when there is one.
        Rgba tint = materialTint(effect->material(), appearance);
        tint.a *= alpha;
        if (const auto& mask = effect->maskPath()) {
            const double s = scale_;
            // The mask is in points from the view's top-left corner; the origin and scale passed
            // along let each pixel sample be tested against it.
            raster_.fillRows(
                px,
                [&](double y, std::span<const double> xs, std::span<std::uint8_t> inside) {
                    mask->containsRow(y, xs, inside, Point{px.minX(), px.minY()}, Size{s, s});
                },
                tint);
        } else {
            raster_.fillRect(px, tint);
        }
    } else if (auto* button = dynamic_cast<Button*>(&v)) {
        paintButton(*button, px, appearance, alpha);
    } else {
        // Any other view draws itself in its own coordinates. isFlipped tells the context whether
        // they run down from the top or up from the bottom.
        RasterContext context(*this, px, v.isFlipped(), appearance, alpha);
        v.draw(context);
    }
    for (const auto& sub : v.subviews())
        paintView(*sub, inheritedAlpha);
}

void Painter::paintWindow(const Window& window) {
    // The window is painted from back to front: shadow, body, title bar, content, then the edge
    // once more. Its frame is in screen coordinates, and toRaster turns it into the pixel
    // rectangle the later steps build on.
    const Appearance appearance = window.effectiveAppearance();
    const Rect px = toRaster(window.frame());
    const double s = scale_;
    // A clear background is replaced by the standard window colour here; whether a body is drawn
    // at all is settled separately by `bodiless`.
    const Rgba background = resolveColor(window.backgroundColor().isClear() ? Color::windowBackground()
                                                                            : window.backgroundColor(),
                                         appearance);
    const double radius = window.kind() == WindowKind::popover ? 10 * s
                          : window.kind() == WindowKind::menu  ? 6 * s
                                                               : 10 * s;
    // A clear, non-opaque window (a borderless panel that draws its own shape) has no body and no
    // edge: only what its views draw shows.
    const bool bodiless =
        !window.isOpaque() && window.backgroundColor().isClear() && window.kind() == WindowKind::panel;
    // A soft shadow under the window, then the body and its hairline edge.
    if (window.hasShadow() || window.kind() == WindowKind::popover) windowShadow(px, radius);
    Rgba body = background;
    // The alpha can be raised but not lowered here: a popover's body is at least 0.97 opaque,
    // other bodies fully so.
    body.a = window.kind() == WindowKind::popover ? std::max(body.a, 0.97) : std::max(body.a, 1.0);
    if (!bodiless) {
        raster_.fillRoundedRect(px, radius, body);
        raster_.strokeRoundedRect(px, radius, 1,
                                  resolveColor(Color::quaternary().withOpacity(1.5), appearance));
    }
    const bool titled = window.kind() != WindowKind::popover && window.hasStyle(WindowStyle::titled);
    if (titled) {
        const Rect bar(px.minX(), px.minY(), px.width(), Window::titleBarHeight * s);
        const Rgba lights[] = {Rgba::of255(255, 95, 87), Rgba::of255(254, 188, 46), Rgba::of255(40, 200, 64)};
        const WindowButton buttons[] = {WindowButton::close, WindowButton::miniaturize, WindowButton::zoom};
        // The buttons start at 9, 29 and 49 points and are 12 across. The place follows from the
        // index, so a hidden button leaves its gap and the others do not move up.
        for (int i = 0; i < 3; ++i)
            if (window.hasStandardButton(buttons[i]) && !window.isStandardButtonHidden(buttons[i]))
                raster_.fillEllipse(Rect(bar.minX() + (9 + 20 * i) * s, bar.midY() - 6 * s, 12 * s, 12 * s),
                                    lights[i]);
        if (!window.title().empty() && window.titleVisibility() == TitleVisibility::visible) {
            const Font font = Font::system(13, FontWeight::semibold);
            // Measured at the size it is drawn in, so the title is centred on the whole bar and
            // not on the room beside the buttons.
            const double w = Raster::textWidth(window.title(), font.size * s, true);
            text(window.title(), Rect(bar.midX() - w / 2, bar.minY(), w, bar.height()), font,
                 resolveColor(Color::primary(), appearance));
        }
    }
    if (const auto& content = window.contentView()) {
        const auto saved = raster_.clip();
        // Cuts off views that reach past the window's frame. The clip is a plain rectangle, and
        // the saved one must come back before anything outside this window is painted.
        raster_.setClip(px);
        paintView(*content);
        raster_.setClip(saved);
        // Content fills square to the frame: draw the edge again over it.
        if (!bodiless)
            raster_.strokeRoundedRect(px, radius, 1,
                                      resolveColor(Color::quaternary().withOpacity(1.5), appearance));
    }
}

// The shadow's offset and blur are in points and grow with the scale; the rectangle and radius
// passed in are in pixels already.
void Painter::windowShadow(Rect px, double radius) {
    // The window server's shadow: soft, a little below the window.
    raster_.fillShadow(px.offsetBy(0, 4 * scale_), radius, 14 * scale_, {0, 0, 0, 0.32}, px);
}

Size Painter::menuSize(const Menu& menu) {
    // The 10 points of height are the margins, 5 above and 5 below the rows. Two items and a
    // separator come to 10 + 22 + 22 + 11 = 65. The width starts at 120 and can only grow.
    double width = 120, height = 10;
    const Font font = Font::system(13);
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        if (item->isSeparatorItem()) {
            height += 11;
            continue;
        }
        height += 22;
        // A submenu's arrow needs a fixed 20 points; otherwise the key equivalent's width counts.
        // A title 60 wide with a key equivalent 25 wide asks for 40 + 60 + 45 = 145 points.
        const double right =
            item->hasSubmenu() ? 20 : TextMeasure::width(item->keyEquivalentDescription(), font) + 20;
        width = std::max(width, 40 + TextMeasure::width(item->title(), font) + right);
    }
    return {std::ceil(width), height};
}

Rect Painter::paintMenu(const Menu& menu, Point topLeft, Appearance appearance, std::optional<Size> frame) {
    // Without a frame the size comes from menuSize, which counts the same 22 and 11 point rows and
    // the same margins as the code below, so the two must change together.
    const Size size = frame.value_or(menuSize(menu));
    const double s = scale_;
    // Counted first because a given frame is divided among the visible rows only: 110 points for 4
    // rows gives (110 - 10) / 4 = 25 each.
    std::size_t shown = 0;
    for (const auto& item : menu.items())
        shown += item->isHidden() ? 0 : 1;
    // In a frame of its own every row, separators too, takes an equal share of its height.
    const auto rowHeight = [&](const MenuItem& item) {
        if (frame && shown > 0) return (frame->height - 10) / double(shown);
        return item.isSeparatorItem() ? 11.0 : 22.0;
    };
    // topLeft is in AppKit's upward coordinates, so the rectangle's lower edge lies a full height
    // below it.
    const Rect px = toRaster(Rect(topLeft.x, topLeft.y - size.height, size.width, size.height));
    Rgba body = resolveColor(Color::windowBackground(), appearance);
    body.a = 0.98;
    windowShadow(px, 6 * s);
    raster_.fillRoundedRect(px, 6 * s, body);
    raster_.strokeRoundedRect(px, 6 * s, 1, resolveColor(Color::quaternary().withOpacity(1.5), appearance));
    // Rows start below the top margin of 5 points, and y then moves down in pixels by each visible
    // row's height.
    double y = px.minY() + 5 * s;
    const Font font = Font::system(13);
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        const double h = rowHeight(*item) * s;
        if (item->isSeparatorItem()) {
            // The separator is a line one point thick, centred in its row and kept 10 points clear
            // of both sides.
            raster_.fillRect(Rect(px.minX() + 10 * s, y + h / 2 - s / 2, px.width() - 20 * s, s),
                             resolveColor(Color::quaternary().withOpacity(1.5), appearance));
            y += h;
            continue;
        }
        // The effective state is asked for, so items that the menu itself disables turn faint as
        // well.
        const Rgba ink =
            resolveColor(item->isEffectivelyEnabled() ? Color::primary() : Color::tertiary(), appearance);
        const Rect row(px.minX(), y, px.width(), h);
        if (item->state() == ControlState::on)
            text("✓", Rect(row.minX() + 8 * s, row.minY(), 14 * s, row.height()), font, ink);
        // The first 22 points are the check mark's column, kept free even when no item is checked
        // so that titles line up. Each indentation level adds 10, so level 2 starts at 42.
        double x = row.minX() + 22 * s + item->indentationLevel() * 10 * s;
        if (item->image()) {
            image(item->image(), Rect(x, row.midY() - 7 * s, 14 * s, 14 * s), ink);
            x += 18 * s;
        }
        text(item->title(), Rect(x, row.minY(), row.maxX() - x, row.height()), font, ink);
        // The arrow takes the key equivalent's place, as menuSize assumes, so an item with a
        // submenu does not show its keys.
        const std::string right = item->hasSubmenu() ? "›" : item->keyEquivalentDescription();
        if (!right.empty()) {
            // Drawn width places the text so that it ends 12 points before the right edge, which
            // lines the key equivalents up on their right.
            const double w = Raster::textWidth(right, font.size * s, false);
            text(right, Rect(row.maxX() - 12 * s - w, row.minY(), w, row.height()), font,
                 resolveColor(Color::secondary(), appearance));
        }
        y += h;
    }
    // The caller gets the menu's rectangle in raster pixels, not in screen points.
    return px;
}

} // namespace ui
