/*
 * Turns a declarative view tree into resolved nodes, sizes and places them, and reads texts,
 * labels and tooltips from the result. resolve() builds the tree; layout() then runs two passes,
 * measuring from a proposed size and placing into the resulting rectangle. Both passes walk a
 * node's layout modifiers from the outermost (the last in the list) inwards to level 0, the
 * content itself, and recurse from there into the children. Placing measures again with the
 * rectangle's size, so the two passes must follow the same rules. Sizes are remembered in each
 * node's cache, which keeps the repeated measuring affordable.
 */
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/view/Resolved.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ui::view {

// ---- Resolution ---------------------------------------------------------------------------------

const ResolvedNode* ResolvedNode::closest(const std::function<bool(const ResolvedNode&)>& predicate) const {
    // The walk starts at the node itself, so a node that matches is its own closest. Backgrounds
    // and overlays have the node they decorate as parent, so a walk from inside one continues into
    // that node.
    for (const ResolvedNode* n = this; n; n = n->parent)
        if (predicate(*n)) return n;
    return nullptr;
}

void ResolvedNode::forEach(const std::function<void(const ResolvedNode&)>& visit) const {
    // The callback runs in the middle of the walk over the child and attachment lists, so it must
    // not cause either list to change.
    visit(*this);
    for (const auto& child : children)
        child->forEach(visit);
    for (const auto& [index, attachment] : attachments)
        attachment->forEach(visit);
}

namespace {

// Only these roles get resolved children. Any other role keeps an empty child list even if its
// view carries children, so a new role that holds views must be added here as well as to the
// measuring and placing switches.
bool isContainer(Role role) {
    switch (role) {
    case Role::vstack:
    case Role::hstack:
    case Role::zstack:
    case Role::scroll:
    case Role::grid:
    case Role::lazyGrid:
    case Role::button:
    case Role::toggle:
    case Role::group:
        return true;
    default:
        return false;
    }
}

// A child after its groups have been spliced away. The environment already includes that of each
// enclosing group but not yet the view's own, which resolveNode applies.
struct Flattened {
    View view;
    Environment env;
    std::string key;
};

// Splices groups into their container; empty views vanish (grids keep them as blank cells).
void flatten(const std::vector<View>& views, const Environment& env, const std::string& prefix,
             bool keepEmpty, std::vector<Flattened>& out) {
    // The index counts skipped empty views too, so a view that turns empty does not shift the keys
    // of the siblings after it. In a list of text, empty, text the last one keeps key 2 whether or
    // not the middle one shows.
    for (std::size_t i = 0; i < views.size(); ++i) {
        const View& v = views[i];
        // An explicit id replaces the index, so the key survives reordering. Ids need to be unique
        // among siblings, since two equal ones would produce the same path. The dot keeps an id of
        // 2 apart from the index 2.
        const std::string key = prefix + (v.node().id.empty() ? std::to_string(i) : "." + v.node().id);
        if (v.role() == Role::group) {
            // The group's key stays as a prefix: the second child of a group at index 3 gets key
            // 3-1. Its environment is applied here because the group itself gets no node that
            // could pass it on.
            flatten(v.node().children, env.applying(v.node().environment), key + "-", keepEmpty, out);
            continue;
        }
        if (v.role() == Role::empty && !keepEmpty) continue;
        out.push_back({v, env, key});
    }
}

// Builds the node for one view and, recursively, everything below it. Flags and environment flow
// from parent to child, so the parent's fields must be complete before the first recursive call.
std::unique_ptr<ResolvedNode> resolveNode(const View& view, const Environment& base, const std::string& path,
                                          ResolvedNode* parent, std::optional<Axis> stackAxis) {
    // The node lives on the heap from the start, so the raw parent pointers handed to children and
    // attachments stay valid when the owning pointer is moved into a list.
    auto r = std::make_unique<ResolvedNode>();
    r->node = view.shared();
    r->env = base.applying(view.node().environment);
    r->path = path;
    r->parent = parent;
    r->stackAxis = stackAxis;
    // Zero opacity is inherited: nothing inside a fully transparent view can become visible again,
    // whatever its own opacity. Such nodes still take part in layout but are not hittable.
    bool transparent = parent && parent->transparent;
    for (const auto& m : view.node().layout)
        if (const auto* o = std::get_if<OpacityModifier>(&m); o && o->value <= 0) transparent = true;
    r->transparent = transparent;
    // Hit testing can only be switched off on the way down. A child that allows it stays
    // unhittable under a parent that does not.
    r->hittable = (!parent || parent->hittable) && view.node().allowsHitTesting && !transparent;
    r->accessibilityHidden = (parent && parent->accessibilityHidden) || view.node().accessibilityHidden;

    if (isContainer(view.role())) {
        // Spacers and dividers need the direction of the stack they sit in. Other containers leave
        // the axis empty, which makes a spacer take no room and a divider lie horizontally.
        std::optional<Axis> axis;
        if (view.role() == Role::vstack) axis = Axis::vertical;
        if (view.role() == Role::hstack) axis = Axis::horizontal;
        std::vector<Flattened> kids;
        // A grid assigns cells by child index, so dropping an empty view there would move each
        // later child one cell forward.
        const bool keepEmpty = view.role() == Role::grid;
        flatten(view.node().children, r->env, "", keepEmpty, kids);
        for (auto& k : kids)
            r->children.push_back(resolveNode(k.view, k.env, path + "/" + k.key, r.get(), axis));
    }
    const auto& mods = view.node().layout;
    // Each attachment keeps the index of its modifier, because placeLevel uses it to find the
    // rectangle the background or overlay belongs to. The at sign in the path keeps attachments
    // apart from children: the one from modifier 2 of the root is 0/@2.
    for (std::size_t i = 0; i < mods.size(); ++i) {
        std::shared_ptr<const View> attached;
        if (const auto* b = std::get_if<BackgroundModifier>(&mods[i])) attached = b->view;
        if (const auto* o = std::get_if<OverlayModifier>(&mods[i])) attached = o->view;
        if (attached)
            r->attachments.emplace_back(
                i, resolveNode(*attached, r->env, path + "/@" + std::to_string(i), r.get(), std::nullopt));
    }
    return r;
}

} // namespace

// The root's path is 0, and the paths below extend it, for example 0/1/0 for the first child of
// its second child. The result owns the whole tree.
std::unique_ptr<ResolvedNode> resolve(const View& root, const Environment& environment) {
    return resolveNode(root, environment, "0", nullptr, std::nullopt);
}

// ---- Layout -------------------------------------------------------------------------------------

namespace {

using Proposal = std::pair<std::optional<double>, std::optional<double>>;
constexpr double kLarge = 1e6; // stands for an unbounded proposal when probing flexibility
// Used between the children of a stack that sets no spacing, and also as the minimum length of a
// spacer that names none.
constexpr double kDefaultSpacing = 8;

// A level counts the modifiers still to be applied: level 3 covers the content and layout[0] to
// layout[2], level 0 the content alone. An empty proposal asks for the ideal size on that axis.
Size measureLevel(ResolvedNode& n, std::optional<double> w, std::optional<double> h, std::size_t level);
void placeLevel(ResolvedNode& n, Rect r, std::size_t level);

Size measureNode(ResolvedNode& n, std::optional<double> w, std::optional<double> h) {
    return measureLevel(n, w, h, n.n().layout.size());
}

// The outer frame is the rectangle before any modifier takes its part, so it includes padding and
// frames. The inner frame is set later, in placeContent.
void placeNode(ResolvedNode& n, Rect r) {
    n.outerFrame = r;
    placeLevel(n, r, n.n().layout.size());
}

// Positions a size within a rectangle without clamping, so a size larger than the rectangle sticks
// out. Centring a width of 140 in 100 gives x = -20 relative to the rectangle, and trailing gives
// -40.
Rect aligned(Size s, Rect in, Alignment a) {
    double x = in.minX(), y = in.minY();
    switch (a.horizontal) {
    case HorizontalAlignment::leading:
        x = in.minX();
        break;
    case HorizontalAlignment::center:
        x = in.midX() - s.width / 2;
        break;
    case HorizontalAlignment::trailing:
        x = in.maxX() - s.width;
        break;
    }
    switch (a.vertical) {
    // No baseline is computed: the first baseline counts as the top edge and the last one as the
    // bottom edge.
    case VerticalAlignment::top:
    case VerticalAlignment::firstTextBaseline:
        y = in.minY();
        break;
    case VerticalAlignment::center:
        y = in.midY() - s.height / 2;
        break;
    case VerticalAlignment::bottom:
    case VerticalAlignment::lastTextBaseline:
        y = in.maxY() - s.height;
        break;
    }
    return {x, y, s.width, s.height};
}

double controlPadding(ControlSize s) {
    switch (s) {
    case ControlSize::mini:
        return 4;
    case ControlSize::small:
        return 6;
    case ControlSize::regular:
        return 8;
    case ControlSize::large:
        return 12;
    case ControlSize::extraLarge:
        return 14;
    }
    return 8;
}

double controlHeight(ControlSize s) {
    switch (s) {
    case ControlSize::mini:
        return 16;
    case ControlSize::small:
        return 20;
    case ControlSize::regular:
        return 22;
    case ControlSize::large:
        return 28;
    case ControlSize::extraLarge:
        return 36;
    }
    return 22;
}

double spinnerSize(ControlSize s) {
    switch (s) {
    case ControlSize::mini:
        return 10;
    case ControlSize::small:
        return 16;
    case ControlSize::regular:
        return 32;
    case ControlSize::large:
        return 40;
    case ControlSize::extraLarge:
        return 48;
    }
    return 32;
}

// Measuring and placing both ask this, so they agree on whether the label is inset. An unpadded
// button is exactly as large as its label.
bool buttonIsPadded(const ResolvedNode& n) {
    switch (n.env.buttonStyle) {
    case ButtonStyle::plain:
    case ButtonStyle::borderless:
    case ButtonStyle::link:
        return false;
    default:
        return true;
    }
}

// A point size set on the symbol itself wins over the font size of the environment.
double symbolSize(const ResolvedNode& n, const ui::Image& image) {
    if (image.symbolPointSize()) return *image.symbolPointSize();
    return n.env.font.size;
}

// A node without an image counts as 16 by 16. Unless the image is resizable, the offered size is
// ignored and the natural size stands.
Size imageSize(const ResolvedNode& n, std::optional<double> w, std::optional<double> h) {
    const auto& image = n.n().image;
    Size natural{16, 16};
    if (image) {
        if (image->kind() == ui::Image::Kind::symbol) {
            const double s = symbolSize(n, *image);
            natural = {s, s};
        } else {
            natural = image->size();
        }
    }
    if (!n.n().resizable) return natural;
    if (!w && !h) return natural;
    // The floor of 1 keeps the divisions below defined for an image that reports a zero size.
    const double nw = std::max(natural.width, 1.0), nh = std::max(natural.height, 1.0);
    // Without a content mode both offered sides are taken as they are, which may distort the
    // image. A missing side follows the proportions: a 100 by 50 image offered only a width of 200
    // becomes 200 by 100.
    if (!n.n().contentMode)
        return {w.value_or(h.value_or(nh) * nw / nh), h.value_or(w.value_or(nw) * nh / nw)};
    // Fit takes the smaller ratio and fill the larger. For a 100 by 50 image in 200 by 60 the
    // ratios are 2 and 1.2, so fit gives 120 by 60 and fill 200 by 100, which overflows the
    // height.
    double scale = 1;
    if (w && h)
        scale =
            *n.n().contentMode == ContentMode::fit ? std::min(*w / nw, *h / nh) : std::max(*w / nw, *h / nh);
    else if (w)
        scale = *w / nw;
    else
        scale = *h / nh;
    return {nw * scale, nh * scale};
}

// How far an offered width may fall short of a text's width and still hold it on its lines. A
// width handed down through frames, padding and stack shares arrives with rounding errors in the
// last bits; a text given exactly its own width must not wrap for them.
constexpr double kTextWidthTolerance = 1e-6;

} // namespace

std::vector<std::string> textLines(const ResolvedNode& n, const std::string& text,
                                   std::optional<double> width) {
    std::optional<double> room;
    // The tolerance is added after the clamp, so even a negative width arrives as a tiny positive
    // room. No width at all means no limit on the line length.
    if (width) room = std::max(0.0, *width) + kTextWidthTolerance;
    return TextMeasure::lines(text, n.env.font, room, n.env.lineLimit, n.env.truncationMode);
}

namespace {

// The width is that of the widest line rather than the offered one, so a wrapped text can come out
// narrower than its proposal.
Size linesSize(const std::vector<std::string>& lines, const Font& f) {
    double widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, TextMeasure::width(line, f));
    return {widest, static_cast<double>(lines.size()) * TextMeasure::lineHeight(f)};
}

Size textSize(const ResolvedNode& n, const std::string& text, std::optional<double> w) {
    return linesSize(textLines(n, text, w), n.env.font);
}

double stackSpacing(const ResolvedNode& n) {
    return n.n().spacing.value_or(kDefaultSpacing);
}

double mainOf(Size s, Axis a) {
    return a == Axis::vertical ? s.height : s.width;
}
double crossOf(Size s, Axis a) {
    return a == Axis::vertical ? s.width : s.height;
}

// Maps main and cross back to width and height. With mainOf and crossOf it lets the stack code
// below be written once for both directions.
Size measureAlong(ResolvedNode& child, Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::vertical ? measureNode(child, cross, main) : measureNode(child, main, cross);
}

// The sizes a stack gives its children for a proposal on its main axis: the least flexible child
// first, each offered an even share of what is left (the declarative stacks' own rule).
std::vector<Size> allot(ResolvedNode& n, Axis a, std::optional<double> main, std::optional<double> cross) {
    auto& kids = n.children;
    std::vector<Size> sizes(kids.size());
    if (kids.empty()) return sizes;
    const double spacing = stackSpacing(n) * static_cast<double>(kids.size() - 1);
    // With no length to share out, each child takes its ideal length. Spacers shrink to their
    // minimum here.
    if (!main) {
        for (std::size_t i = 0; i < kids.size(); ++i)
            sizes[i] = measureAlong(*kids[i], a, std::nullopt, cross);
        return sizes;
    }
    // Flexibility is the difference between a child's length when offered nothing and when offered
    // a huge length. A fixed frame gives 0 and goes first; what it leaves unused then raises the
    // shares of the more flexible ones.
    std::vector<double> flexibility(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const double lo = mainOf(measureAlong(*kids[i], a, 0.0, cross), a);
        const double hi = mainOf(measureAlong(*kids[i], a, kLarge, cross), a);
        flexibility[i] = hi - lo;
    }
    std::vector<std::size_t> order(kids.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so equally flexible children are served in their listed order and the
    // result does not vary between runs.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return flexibility[x] < flexibility[y]; });
    // Spacers come last: they only fill what the content leaves, so the content is offered the
    // room beyond the spacers' minimum lengths before any spacer takes its share.
    std::stable_partition(order.begin(), order.end(),
                          [&](std::size_t i) { return kids[i]->role() != Role::spacer; });
    double reserved = 0;
    std::size_t spacers = 0;
    for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i]->role() == Role::spacer) {
            reserved += mainOf(measureAlong(*kids[i], a, 0.0, cross), a);
            ++spacers;
        }
    // Example with 200 and spacing 8, for contents that want 40 and 100 and a spacer of minimum 8:
    // 184 remain, the first is offered (184 - 8) / 2 = 88 and takes 40, the second is offered 144
    // - 8 = 136 and takes 100, and the spacer gets the last 44.
    double remaining = *main - spacing;
    std::size_t contentLeft = kids.size() - spacers, spacersLeft = spacers;
    for (std::size_t i : order) {
        double share = 0;
        // The divisors cannot be zero: each counter starts at the number of children of its kind
        // and drops by one only when such a child is served.
        if (kids[i]->role() != Role::spacer)
            share = (remaining - reserved) / static_cast<double>(contentLeft--);
        else
            share = remaining / static_cast<double>(spacersLeft--);
        // A child may take more than its share, which can drive the remainder below zero. Later
        // children are then offered 0, not a negative length, and the stack overflows.
        sizes[i] = measureAlong(*kids[i], a, std::max(0.0, share), cross);
        remaining -= mainOf(sizes[i], a);
    }
    return sizes;
}

// Adds up what the children took, so the result can be smaller than the proposal, or larger when
// they do not fit. The early return also protects the unsigned size() - 1 below.
Size stackSize(ResolvedNode& n, Axis a, std::optional<double> main, std::optional<double> cross) {
    if (n.children.empty()) return {0, 0};
    const auto sizes = allot(n, a, main, cross);
    double total = stackSpacing(n) * static_cast<double>(sizes.size() - 1), widest = 0;
    for (const auto& s : sizes) {
        total += mainOf(s, a);
        widest = std::max(widest, crossOf(s, a));
    }
    return a == Axis::vertical ? Size{widest, total} : Size{total, widest};
}

// Column widths and row heights shared by measuring and placing. The number of columns is the
// length of columnWidths; cells are filled row by row.
struct GridMetrics {
    std::vector<double> columnWidths;
    std::vector<double> rowHeights;
    double hSpacing = 8, vSpacing = 8;
};

// A plain grid sizes its columns by the ideal widths of their cells and ignores the offered width.
// A lazy grid settles the column widths first and then measures the cells against them.
GridMetrics gridMetrics(ResolvedNode& n, std::optional<double> w) {
    GridMetrics g;
    const std::size_t count = n.children.size();
    if (n.role() == Role::grid) {
        const std::size_t cols = std::max<std::size_t>(1, n.n().gridColumns);
        g.hSpacing = n.n().spacing.value_or(8);
        g.vSpacing = n.n().verticalSpacing.value_or(8);
        g.columnWidths.assign(cols, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const Size s = measureNode(*n.children[i], std::nullopt, std::nullopt);
            // With 2 columns, child 4 lands in row 2, column 0. The rows grow as children arrive,
            // so the last one may be only partly filled.
            const std::size_t row = i / cols, col = i % cols;
            if (g.rowHeights.size() <= row) g.rowHeights.resize(row + 1, 0);
            g.columnWidths[col] = std::max(g.columnWidths[col], s.width);
            g.rowHeights[row] = std::max(g.rowHeights[row], s.height);
        }
        return g;
    }
    // A lazy grid: its column items decide the columns.
    const auto& items = n.n().columns;
    g.hSpacing = items.empty() || !items.front().spacing ? 8 : *items.front().spacing;
    g.vSpacing = n.n().verticalSpacing.value_or(8);
    // Zero stands for no offered width. The branches below then fall back to minimum widths or to
    // the cells' ideal widths.
    const double available = w.value_or(0);
    for (const auto& item : items) {
        if (item.kind == GridItem::Kind::fixed) {
            g.columnWidths.push_back(item.minimum);
        } else if (item.kind == GridItem::Kind::adaptive) {
            // As many columns as fit at the minimum width, and at least one. The extra spacing in
            // the quotient accounts for n columns having only n - 1 gaps: for 200 with minimum 60
            // and spacing 8, 208 / 68 gives 3 columns of (200 - 16) / 3 = 61.33 each.
            std::size_t fit = 1;
            if (available > 0)
                fit = std::max<std::size_t>(
                    1, static_cast<std::size_t>((available + g.hSpacing) / (item.minimum + g.hSpacing)));
            else if (count > 0)
                fit = count;
            double width = available > 0 ? (available - g.hSpacing * static_cast<double>(fit - 1)) /
                                               static_cast<double>(fit)
                                         : item.minimum;
            // The upper bound is raised to the minimum when it lies below it, because std::clamp
            // requires ordered bounds.
            width = std::clamp(width, item.minimum, std::max(item.minimum, item.maximum));
            for (std::size_t i = 0; i < fit; ++i)
                g.columnWidths.push_back(width);
        } else {
            g.columnWidths.push_back(-1); // flexible, decided below
        }
    }
    // A lazy grid without column items becomes a single flexible column, so the column count is
    // never zero in the divisions by it below.
    if (g.columnWidths.empty()) g.columnWidths.push_back(-1);
    // Negative widths mark flexible columns. They are counted before the first one is resolved, so
    // all of them divide the same rest: with 300 available, one fixed column of 100 and two gaps
    // of 8, two flexible columns start from 92 each.
    double fixed = 0;
    std::size_t flexible = 0;
    for (double cw : g.columnWidths)
        (cw < 0 ? ++flexible : (fixed += cw, 0));
    const double spacing = g.hSpacing * static_cast<double>(g.columnWidths.size() - 1);
    for (std::size_t c = 0; c < g.columnWidths.size(); ++c) {
        if (g.columnWidths[c] >= 0) continue;
        double width = 0;
        if (available > 0)
            width = std::max(0.0, (available - fixed - spacing) / static_cast<double>(flexible));
        else
            for (std::size_t i = c; i < count; i += g.columnWidths.size())
                width = std::max(width, measureNode(*n.children[i], std::nullopt, std::nullopt).width);
        const GridItem* item = c < items.size() ? &items[c] : nullptr;
        if (item) width = std::clamp(width, item->minimum, std::max(item->minimum, item->maximum));
        g.columnWidths[c] = width;
    }
    const std::size_t cols = g.columnWidths.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t row = i / cols;
        if (g.rowHeights.size() <= row) g.rowHeights.resize(row + 1, 0);
        // Heights can only be measured once the widths are final, since a text wraps to its column
        // and grows taller as the column narrows.
        const Size s = measureNode(*n.children[i], g.columnWidths[i % cols], std::nullopt);
        g.rowHeights[row] = std::max(g.rowHeights[row], s.height);
    }
    return g;
}

Size gridSize(const GridMetrics& g) {
    double w = 0, h = 0;
    for (double c : g.columnWidths)
        w += c;
    for (double r : g.rowHeights)
        h += r;
    // The guards matter because the sizes are unsigned: for an empty list size() - 1 would wrap
    // around to a huge number of gaps.
    if (!g.columnWidths.empty()) w += g.hSpacing * static_cast<double>(g.columnWidths.size() - 1);
    if (!g.rowHeights.empty()) h += g.vSpacing * static_cast<double>(g.rowHeights.size() - 1);
    return {w, h};
}

// The size of the content alone, for level 0. An empty proposal asks for the ideal size, and a
// result may exceed what was offered. What is decided here about insets and child proposals has
// its counterpart in placeContent and must change together with it.
Size measureContent(ResolvedNode& n, std::optional<double> w, std::optional<double> h) {
    switch (n.role()) {
    case Role::empty:
        return {0, 0};
    case Role::text:
        return textSize(n, n.n().text, w);
    case Role::image:
        return imageSize(n, w, h);
    case Role::label: {
        // The icon is a square with the side of the font size. Its width and the gap are taken off
        // before the title is wrapped, so the title is broken at the width it really gets.
        const double icon = n.env.font.size;
        if (n.env.labelIconOnly) return {icon, icon};
        std::optional<double> room;
        if (w) room = std::max(0.0, *w - icon - labelIconGap);
        const Size title = textSize(n, n.n().text, room);
        return {icon + labelIconGap + title.width, std::max(icon, title.height)};
    }
    case Role::button: {
        if (n.children.empty()) return {0, 0};
        if (!buttonIsPadded(n)) return measureNode(*n.children[0], w, h);
        const double pad = controlPadding(n.env.controlSize);
        std::optional<double> lw;
        if (w) lw = std::max(0.0, *w - 2 * pad);
        const Size label = measureNode(*n.children[0], lw, std::nullopt);
        // The control height is a minimum, so a tall label stretches the button. At regular size a
        // label of 40 by 14 gives 40 + 16 = 56 by max(18, 22) = 22.
        return {label.width + 2 * pad, std::max(label.height + 4, controlHeight(n.env.controlSize))};
    }
    case Role::toggle: {
        if (n.children.empty()) return {0, 0};
        if (n.env.toggleStyle == ToggleStyle::button) {
            const double pad = controlPadding(n.env.controlSize);
            // A toggle drawn as a button measures its label at ideal size whatever width is
            // offered, so the label is not wrapped to fit.
            const Size label = measureNode(*n.children[0], std::nullopt, std::nullopt);
            return {label.width + 2 * pad, std::max(label.height + 4, controlHeight(n.env.controlSize))};
        }
        // The width set aside for the switch or checkbox in front of the label. placeContent uses
        // the same two numbers to shift the label.
        const double control = n.env.toggleStyle == ToggleStyle::switch_ ? 46 : 20;
        std::optional<double> lw;
        if (w) lw = std::max(0.0, *w - control);
        const Size label = measureNode(*n.children[0], lw, std::nullopt);
        return {control + label.width,
                std::max(n.env.toggleStyle == ToggleStyle::switch_ ? 22.0 : 14.0, label.height)};
    }
    case Role::textField:
        return {w.value_or(160), controlHeight(n.env.controlSize)};
    case Role::progress: {
        // The automatic style shows a bar when there is a progress value and a spinner when there
        // is none.
        const bool linear = n.env.progressStyle == ProgressStyle::linear ||
                            (n.env.progressStyle == ProgressStyle::automatic && n.n().progressValue);
        if (linear) return {w.value_or(160), 6};
        const double s = spinnerSize(n.env.controlSize);
        return {s, s};
    }
    case Role::divider:
        // Across a horizontal stack the divider is an upright line, elsewhere a level one. With no
        // offered length it reports 0, so it does not widen an ideal size.
        if (n.stackAxis == Axis::horizontal) return {1, h.value_or(0)};
        return {w.value_or(0), 1};
    case Role::spacer: {
        // A spacer takes all it is offered along the stack but at least its minimum, and nothing
        // across. allot relies on this when it probes spacers with 0 to learn their minimum.
        const double minimum = n.n().minLength.value_or(kDefaultSpacing);
        if (n.stackAxis == Axis::vertical) return {0, std::max(minimum, h.value_or(minimum))};
        if (n.stackAxis == Axis::horizontal) return {std::max(minimum, w.value_or(minimum)), 0};
        return {0, 0};
    }
    case Role::vstack:
        return stackSize(n, Axis::vertical, h, w);
    case Role::hstack:
        return stackSize(n, Axis::horizontal, w, h);
    // flatten splices nested groups away, so a group gets here only as the root or as a background
    // or overlay. It is then laid out as a vertical stack.
    case Role::group:
        return stackSize(n, Axis::vertical, h, w);
    case Role::zstack: {
        Size s{0, 0};
        for (auto& child : n.children) {
            // Every layer is offered the full proposal independently of the others, and the stack
            // takes the largest width and the largest height among them.
            const Size c = measureNode(*child, w, h);
            s = {std::max(s.width, c.width), std::max(s.height, c.height)};
        }
        return s;
    }
    case Role::scroll: {
        // The content gets no limit along the scrolling axis, so it reports its full length, while
        // the scroll view itself takes what it is offered. Only the first child is measured and
        // placed.
        if (n.children.empty()) return {w.value_or(0), h.value_or(0)};
        if (n.n().axis == Axis::vertical) {
            const Size c = measureNode(*n.children[0], w, std::nullopt);
            return {w.value_or(c.width), h.value_or(c.height)};
        }
        const Size c = measureNode(*n.children[0], std::nullopt, h);
        return {w.value_or(c.width), h.value_or(c.height)};
    }
    case Role::grid:
    case Role::lazyGrid:
        return gridSize(gridMetrics(n, w));
    case Role::shape:
        return {w.value_or(10), h.value_or(10)};
    case Role::native: {
        // Measured by its intrinsic size, never by its frame: a view without one takes what it is
        // offered, so it follows its container when that grows or shrinks after the first layout.
        Size s{-1, -1};
        if (n.nativeView) s = n.nativeView->intrinsicContentSize();
        // A view that hugs its content loosely takes the width its container offers.
        const bool stretches = !n.nativeView || n.nativeView->horizontalContentHuggingPriority() < 500;
        // A loosely hugging view takes the offered width first. Otherwise a positive intrinsic
        // width counts, then the offer, then 100. The height never stretches past a positive
        // intrinsic height.
        const double width = (w && stretches) ? *w : (s.width > 0 ? s.width : w.value_or(100));
        return {width, s.height > 0 ? s.height : h.value_or(22)};
    }
    }
    return {0, 0};
}

// Gives the content its final rectangle and places the children inside it. Children are measured
// again because the rectangle can differ from the proposal of the measuring pass, for instance
// when a parent shrank to its content.
void placeContent(ResolvedNode& n, Rect r) {
    n.frame = r;
    switch (n.role()) {
    case Role::button: {
        if (n.children.empty()) return;
        if (!buttonIsPadded(n)) {
            placeNode(*n.children[0], r);
            return;
        }
        const double pad = controlPadding(n.env.controlSize);
        const Rect inner{r.minX() + pad, r.minY(), std::max(0.0, r.width() - 2 * pad), r.height()};
        // The inner width is often exactly the label's own measured width, reached by adding and
        // subtracting the padding. The tolerance in textLines keeps such a label on one line.
        const Size label = measureNode(*n.children[0], inner.width(), std::nullopt);
        placeNode(*n.children[0], aligned(label, inner, Alignment::center()));
        return;
    }
    case Role::toggle: {
        if (n.children.empty()) return;
        if (n.env.toggleStyle == ToggleStyle::button) {
            const Size label = measureNode(*n.children[0], std::nullopt, std::nullopt);
            placeNode(*n.children[0], aligned(label, r, Alignment::center()));
            return;
        }
        const double control = n.env.toggleStyle == ToggleStyle::switch_ ? 46 : 20;
        const Rect inner{r.minX() + control, r.minY(), std::max(0.0, r.width() - control), r.height()};
        const Size label = measureNode(*n.children[0], inner.width(), std::nullopt);
        placeNode(*n.children[0], aligned(label, inner, Alignment::leading()));
        return;
    }
    case Role::vstack:
    case Role::hstack:
    case Role::group: {
        const Axis a = n.role() == Role::hstack ? Axis::horizontal : Axis::vertical;
        const double main = a == Axis::vertical ? r.height() : r.width();
        const double cross = a == Axis::vertical ? r.width() : r.height();
        // The shares are worked out again from the final length, so spacers absorb whatever the
        // rectangle has beyond the content.
        const auto sizes = allot(n, a, main, cross);
        double cursor = a == Axis::vertical ? r.minY() : r.minX();
        const double spacing = stackSpacing(n);
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            const Size s = sizes[i];
            Rect child;
            if (a == Axis::vertical) {
                Alignment al{n.n().horizontalAlignment, VerticalAlignment::top};
                // The slot spans the full cross size but only the child's own length on the main
                // axis, so the alignment moves the child across the stack and leaves the cursor in
                // charge along it.
                child = aligned(s, {r.minX(), cursor, r.width(), s.height}, al);
            } else {
                Alignment al{HorizontalAlignment::leading, n.n().verticalAlignment};
                child = aligned(s, {cursor, r.minY(), s.width, r.height()}, al);
            }
            placeNode(*n.children[i], child);
            cursor += mainOf(s, a) + spacing;
        }
        return;
    }
    case Role::zstack:
        for (auto& child : n.children)
            placeNode(*child, aligned(measureNode(*child, r.width(), r.height()), r, n.n().alignment));
        return;
    case Role::scroll: {
        if (n.children.empty()) return;
        if (n.n().axis == Axis::vertical) {
            const Size c = measureNode(*n.children[0], r.width(), std::nullopt);
            // The content keeps its full height even where it exceeds the rectangle. It starts at
            // the top leading corner, with no scroll offset applied here.
            placeNode(*n.children[0], {r.minX(), r.minY(), std::max(c.width, 0.0), c.height});
        } else {
            const Size c = measureNode(*n.children[0], std::nullopt, r.height());
            placeNode(*n.children[0], {r.minX(), r.minY(), c.width, std::max(c.height, 0.0)});
        }
        return;
    }
    case Role::grid:
    case Role::lazyGrid: {
        const GridMetrics g = gridMetrics(n, r.width());
        const std::size_t cols = g.columnWidths.size();
        if (cols == 0) return;
        double y = r.minY();
        for (std::size_t row = 0; row < g.rowHeights.size(); ++row) {
            double x = r.minX();
            for (std::size_t col = 0; col < cols; ++col) {
                const std::size_t i = row * cols + col;
                // The last row may be incomplete, and the remaining columns have no child to
                // place.
                if (i >= n.children.size()) break;
                const Rect cell{x, y, g.columnWidths[col], g.rowHeights[row]};
                // The cell is offered as a whole, so a flexible child can fill it. A smaller one
                // is positioned by the alignment: both axes come from the view for a plain grid,
                // while a lazy grid centres vertically.
                const Size s = measureNode(*n.children[i], cell.width(), cell.height());
                Alignment al = n.role() == Role::grid
                                   ? n.n().alignment
                                   : Alignment{n.n().horizontalAlignment, VerticalAlignment::center};
                placeNode(*n.children[i], aligned(s, cell, al));
                x += g.columnWidths[col] + g.hSpacing;
            }
            y += g.rowHeights[row] + g.vSpacing;
        }
        return;
    }
    default:
        return;
    }
}

// What a flexible frame offers its content. With a minimum of 100 and a maximum of 300, an offer
// of 50 becomes 100 and one of 500 becomes 300; no offer becomes the ideal length, if there is
// one.
Proposal frameProposal(const FlexFrameModifier& f, std::optional<double> w, std::optional<double> h) {
    auto axis = [](std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                   std::optional<double> hi) -> std::optional<double> {
        if (!p) return ideal;
        return std::clamp(*p, lo.value_or(-infinity),
                          std::max(lo.value_or(-infinity), hi.value_or(infinity)));
    };
    return {axis(w, f.minWidth, f.idealWidth, f.maxWidth), axis(h, f.minHeight, f.idealHeight, f.maxHeight)};
}

// The frame's own size once the content is measured. An axis without bounds takes the content's
// size; with bounds, the offered length is clamped between them, and the content's length stands
// in for a missing bound.
Size flexResult(const FlexFrameModifier& f, std::optional<double> w, std::optional<double> h, Size child) {
    auto axis = [](std::optional<double> p, std::optional<double> minV, std::optional<double> ideal,
                   std::optional<double> maxV, double c) {
        if (!minV && !maxV) return c;
        double lo = minV.value_or(c), hi = maxV.value_or(c);
        // A single bound can cross the content's length, and then the bound wins. A minimum of 100
        // around content of 40 gives 100, and a maximum of 30 around the same content gives 30.
        if (lo > hi) {
            if (!maxV)
                hi = lo;
            else
                lo = hi;
        }
        const double target = p ? *p : ideal.value_or(c);
        return std::clamp(target, lo, hi);
    };
    return {axis(w, f.minWidth, f.idealWidth, f.maxWidth, child.width),
            axis(h, f.minHeight, f.idealHeight, f.maxHeight, child.height)};
}

// Encodes an empty proposal as a number for the cache entries. NaN cannot be confused with a real
// length, zero included, but it does not equal itself, which is why sameProposal tests for it
// explicitly.
double nanIfNone(std::optional<double> v) {
    return v ? *v : std::numeric_limits<double>::quiet_NaN();
}
bool sameProposal(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Applies one modifier to the proposal, asks the next inner level, and adjusts the answer on the
// way back.
Size measureLevel(ResolvedNode& n, std::optional<double> w, std::optional<double> h, std::size_t level) {
    // Stacks probe each child several times and nested stacks multiply that, so without the cache
    // the work would grow exponentially with depth. The key holds only level and proposal: whoever
    // changes a node's content, environment or children after measuring must also clear its cache
    // and those of its ancestors.
    const double kw = nanIfNone(w), kh = nanIfNone(h);
    for (const auto& e : n.cache)
        if (e.level == level && sameProposal(e.w, kw) && sameProposal(e.h, kh)) return e.size;

    Size result;
    if (level == 0) {
        result = measureContent(n, w, h);
    } else {
        const LayoutModifier& m = n.n().layout[level - 1];
        if (const auto* p = std::get_if<PaddingModifier>(&m)) {
            // The insets are taken off the offer and added back to the result. With 10 on either
            // side an offer of 100 becomes 80, and content of 50 reports 70. An absent offer stays
            // absent.
            const double dx = p->insets.leading + p->insets.trailing, dy = p->insets.top + p->insets.bottom;
            std::optional<double> iw, ih;
            if (w) iw = std::max(0.0, *w - dx);
            if (h) ih = std::max(0.0, *h - dy);
            const Size inner = measureLevel(n, iw, ih, level - 1);
            result = {inner.width + dx, inner.height + dy};
        } else if (const auto* f = std::get_if<FrameModifier>(&m)) {
            // A fixed side replaces the offer for the content and is also the reported size, even
            // when the content is larger. A side that is not fixed passes through in both
            // directions.
            const Size inner = measureLevel(n, f->width ? f->width : w, f->height ? f->height : h, level - 1);
            result = {f->width.value_or(inner.width), f->height.value_or(inner.height)};
        } else if (const auto* ff = std::get_if<FlexFrameModifier>(&m)) {
            const auto [pw, ph] = frameProposal(*ff, w, h);
            const Size inner = measureLevel(n, pw, ph, level - 1);
            result = flexResult(*ff, w, h, inner);
        } else if (const auto* fs = std::get_if<FixedSizeModifier>(&m)) {
            // Withdrawing the offer makes the content answer with its ideal length on that axis,
            // so a text with a fixed horizontal size is not wrapped to the room there is.
            result = measureLevel(n, fs->horizontal ? std::nullopt : w, fs->vertical ? std::nullopt : h,
                                  level - 1);
        } else {
            // The remaining modifiers, such as offset, opacity, background and overlay, do not
            // affect the size. An attachment therefore never enlarges the node it decorates.
            result = measureLevel(n, w, h, level - 1);
        }
    }
    n.cache.push_back({level, kw, kh, result});
    return result;
}

// Walks the same levels as measureLevel, narrowing the rectangle at each one. A modifier that
// changes the proposal there must derive the same proposal here from the rectangle.
void placeLevel(ResolvedNode& n, Rect r, std::size_t level) {
    if (level == 0) {
        placeContent(n, r);
        return;
    }
    const LayoutModifier& m = n.n().layout[level - 1];
    // An attachment is laid out in the rectangle at its own level, so the order of modifiers
    // shows: a background added after padding covers the padding, one added before it covers only
    // the content.
    for (auto& [index, attachment] : n.attachments) {
        if (index != level - 1) continue;
        Alignment al;
        if (const auto* b = std::get_if<BackgroundModifier>(&m)) al = b->alignment;
        if (const auto* o = std::get_if<OverlayModifier>(&m)) al = o->alignment;
        placeNode(*attachment, aligned(measureNode(*attachment, r.width(), r.height()), r, al));
    }
    if (const auto* p = std::get_if<PaddingModifier>(&m)) {
        const EdgeInsets& in = p->insets;
        placeLevel(n,
                   {r.minX() + in.leading, r.minY() + in.top,
                    std::max(0.0, r.width() - in.leading - in.trailing),
                    std::max(0.0, r.height() - in.top - in.bottom)},
                   level - 1);
    } else if (const auto* f = std::get_if<FrameModifier>(&m)) {
        // The content is measured again because it can be smaller or larger than the frame. The
        // alignment decides where the spare room goes, or on which side it sticks out.
        const Size inner = measureLevel(n, f->width ? f->width : std::optional<double>(r.width()),
                                        f->height ? f->height : std::optional<double>(r.height()), level - 1);
        placeLevel(n, aligned(inner, r, f->alignment), level - 1);
    } else if (const auto* ff = std::get_if<FlexFrameModifier>(&m)) {
        const auto [pw, ph] = frameProposal(*ff, r.width(), r.height());
        const Size inner = measureLevel(n, pw, ph, level - 1);
        placeLevel(n, aligned(inner, r, ff->alignment), level - 1);
    } else if (const auto* fs = std::get_if<FixedSizeModifier>(&m)) {
        const Size inner =
            measureLevel(n, fs->horizontal ? std::nullopt : std::optional<double>(r.width()),
                         fs->vertical ? std::nullopt : std::optional<double>(r.height()), level - 1);
        placeLevel(n, aligned(inner, r, Alignment::center()), level - 1);
    } else if (const auto* o = std::get_if<OffsetModifier>(&m)) {
        // Only what lies further in moves. The outer frame, outer attachments and neighbours stay
        // where they were, as if there were no offset.
        placeLevel(n, r.offsetBy(o->x, o->y), level - 1);
    } else {
        placeLevel(n, r, level - 1);
    }
}

} // namespace

Size measure(ResolvedNode& node, std::optional<double> width, std::optional<double> height) {
    return measureNode(node, width, height);
}

void place(ResolvedNode& node, Rect rect) {
    placeNode(node, rect);
}

// Offers the box to the root and centres the outcome in it. The returned size is the root's own,
// which may be smaller or larger than the box. All frames end up in the coordinates of the box,
// with its origin at 0, 0.
Size layout(ResolvedNode& root, Size box) {
    const Size s = measureNode(root, box.width, box.height);
    placeNode(root, aligned(s, {0, 0, box.width, box.height}, Alignment::center()));
    return s;
}

Size idealSize(ResolvedNode& root) {
    return measureNode(root, std::nullopt, std::nullopt);
}

// ---- Texts --------------------------------------------------------------------------------------

namespace {
// Collects the shown texts in child order. Backgrounds and overlays are not visited, and an
// icon-only label adds nothing because its title is not displayed.
void collectTexts(const ResolvedNode& n, std::vector<std::string>& out) {
    switch (n.role()) {
    case Role::text:
        if (!n.n().text.empty()) out.push_back(n.n().text);
        return;
    case Role::label:
        if (!n.n().text.empty() && !n.env.labelIconOnly) out.push_back(n.n().text);
        return;
    case Role::textField:
        if (n.n().textValue) out.push_back(n.n().textValue.get());
        return;
    default:
        break;
    }
    for (const auto& c : n.children)
        collectTexts(*c, out);
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i ? separator : "") + parts[i];
    return s;
}
} // namespace

// The text a node itself shows. Only buttons and toggles gather it from their descendants; a stack
// answers an empty string even when it contains texts.
std::string visibleText(const ResolvedNode& n) {
    switch (n.role()) {
    case Role::text:
        return n.n().text;
    case Role::label:
        return n.env.labelIconOnly ? "" : n.n().text;
    case Role::textField:
        return n.n().textValue ? n.n().textValue.get() : "";
    case Role::button:
    case Role::toggle: {
        std::vector<std::string> parts;
        for (const auto& c : n.children)
            collectTexts(*c, parts);
        return join(parts, " ");
    }
    default:
        return "";
    }
}

// Sources are tried from the most explicit to the least: a label set on the node, the combined
// texts below it, its visible text, and then what an icon stands for.
std::string accessibilityLabel(const ResolvedNode& n) {
    if (n.n().accessibilityLabel) return *n.n().accessibilityLabel;
    if (n.n().accessibilityElement == AccessibilityChildren::combine) {
        std::vector<std::string> parts;
        // forEach also visits attachments, so a text in an overlay counts. The hidden flag is
        // inherited from the parent, so skipping hidden nodes one by one drops their whole
        // subtree.
        n.forEach([&](const ResolvedNode& d) {
            if (&d == &n || d.accessibilityHidden) return;
            if (d.role() == Role::text || d.role() == Role::label) {
                if (!d.n().text.empty()) parts.push_back(d.n().text);
            } else if (d.n().accessibilityLabel && d.parent && d.parent->role() != Role::button) {
                parts.push_back(*d.n().accessibilityLabel);
            }
        });
        return join(parts, ", ");
    }
    const std::string text = visibleText(n);
    if (!text.empty()) return text;
    // Reached with text only for an icon-only label: its title is not visible but still names the
    // icon.
    if (n.role() == Role::label) return n.n().text;
    if (n.role() == Role::image && n.n().image) return n.n().image->accessibilityDescription();
    if (n.role() == Role::button || n.role() == Role::toggle) {
        // An icon-only control reads its image's label.
        for (const auto& c : n.children) {
            // The first child that yields a label decides, and the recursion finds an image nested
            // inside a stack as well.
            const std::string inner = accessibilityLabel(*c);
            if (!inner.empty()) return inner;
        }
    }
    return "";
}

// The nearest help text at or above the node applies, so a tooltip on a container covers its
// children, and an inner one takes precedence over it.
std::string tooltip(const ResolvedNode& n) {
    for (const ResolvedNode* p = &n; p; p = p->parent)
        if (!p->n().help.empty()) return p->n().help;
    return "";
}

} // namespace ui::view
