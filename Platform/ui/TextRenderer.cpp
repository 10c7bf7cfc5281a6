/*
 * Turns laid-out view trees, windows, menus and the status bar into plain lines of text. There are
 * two paths for a tree. In reading order, renderNode and renderContent recurse into each other and
 * hand blocks of lines upward, each container stacking or joining what its children return. On the
 * character grid, gridNode walks the same tree, turns frames in points into rows and columns, and
 * collects tokens and fill characters in a Grid, which composeGrid settles into lines once the
 * walk is done. The grid path still takes its leaf texts from renderContent, so a change there
 * shows in both. The colour switch is shared by the whole process and matters only when a grid is
 * composed.
 */
#include "Platform/ui/TextRenderer.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace ui {

using view::ResolvedNode;
using view::Role;

namespace {

using Lines = std::vector<std::string>;

// Counts display columns, not bytes, so a wide code point adds two; no lines at all give 0.
std::size_t widthOf(const Lines& lines) {
    std::size_t w = 0;
    for (const auto& l : lines)
        w = std::max(w, displayColumns(l));
    return w;
}

// Fills up with blanks but does not shorten: a text already as wide as asked comes back as it is.
// That test also keeps the unsigned subtraction from wrapping round.
std::string padTo(const std::string& s, std::size_t width) {
    const std::size_t w = displayColumns(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

// The unit is a string because a box-drawing character takes several bytes in UTF-8, so it can't
// be passed as one char.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

// "%g" leaves out needless decimals: 24 prints as "24" and 0.5 as "0.5". It keeps six significant
// digits, so much larger values switch to an exponent.
std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

Lines boxed(const Lines& content, const std::string& header, bool rounded, bool heavy = false) {
    const std::string h = heavy ? "━" : "─";
    const std::string v = heavy ? "┃" : "│";
    const std::string tl = heavy ? "┏" : rounded ? "╭" : "┌";
    const std::string tr = heavy ? "┓" : rounded ? "╮" : "┐";
    const std::string bl = heavy ? "┗" : rounded ? "╰" : "└";
    const std::string br = heavy ? "┛" : rounded ? "╯" : "┘";
    std::size_t inner = widthOf(content);
    const std::string title = header.empty() ? "" : " " + header + " ";
    // Widens the box for a title longer than its content. Without this the unsigned count of
    // dashes after the title could wrap round to a huge number.
    inner = std::max(inner, displayColumns(title) + 1);
    Lines out;
    out.push_back(tl + h + title + repeat(h, inner + 1 - displayColumns(title)) + tr);
    for (const auto& line : content)
        out.push_back(v + " " + padTo(line, inner) + " " + v);
    out.push_back(bl + repeat(h, inner + 2) + br);
    return out;
}

// The text stands in angle brackets to set pictures apart from real text. A symbol name that isn't
// known gets a "?", so a wrong name shows in the output.
std::string imageText(const ui::Image* image) {
    if (!image) return "⟨image⟩";
    switch (image->kind()) {
    case ui::Image::Kind::symbol:
        return ui::Image::isKnownSymbol(image->name()) ? "⟨" + image->name() + "⟩"
                                                       : "⟨" + image->name() + "?⟩";
    case ui::Image::Kind::applicationIcon:
        return "⟨app icon⟩";
    case ui::Image::Kind::named:
        return "⟨" + image->name() + "⟩";
    case ui::Image::Kind::drawn:
    case ui::Image::Kind::bitmap:
        return "⟨" + image->describe() + "⟩";
    }
    return "⟨image⟩";
}

// The shape alone decides here; whether the background has a fill is not looked at.
bool hasCapsuleBackground(const view::Node& n) {
    for (const auto& m : n.layout)
        if (const auto* b = std::get_if<view::BackgroundModifier>(&m))
            if (b->shape && b->shape->kind == view::Shape::Kind::capsule) return true;
    return false;
}

// A filled background that is a card of its own (not a material, not clear, not the window's colour).
bool hasCardBackground(const view::Node& n) {
    // A background that fails a test is passed over rather than ending the search, since a node
    // can carry several and one that qualifies is enough.
    for (const auto& m : n.layout) {
        const auto* b = std::get_if<view::BackgroundModifier>(&m);
        if (!b || !b->fill) continue;
        if (b->shape && b->shape->kind == view::Shape::Kind::capsule) continue;
        // The fill can hold something other than a plain colour; get_if then yields null and that
        // background doesn't count as a card.
        const auto* c = std::get_if<Color>(&*b->fill);
        if (!c || c->isClear() || c->name == "windowBackground") continue;
        return true;
    }
    return false;
}

// A stroke can sit on the overlay modifier itself or on a shape view used as the overlay, so both
// places are checked.
bool hasStrokedOverlay(const view::Node& n) {
    for (const auto& m : n.layout) {
        const auto* o = std::get_if<view::OverlayModifier>(&m);
        if (!o) continue;
        if (o->stroke) return true;
        if (o->view && o->view->role() == Role::shape && o->view->node().shapeStroke) return true;
    }
    return false;
}

// The two marks are tested separately, because the shortcut is asked about each role on its own.
std::string controlSuffix(const ResolvedNode& n) {
    std::string s;
    if (n.n().keyboardShortcut && n.n().keyboardShortcut->isDefaultAction()) s += " ⏎";
    if (n.n().keyboardShortcut && n.n().keyboardShortcut->isCancelAction()) s += " ⎋";
    return s;
}

// Declared ahead because the containers below call it for their children while it calls
// renderContent, which calls the containers.
Lines renderNode(const ResolvedNode& n);

Lines renderChildrenVertically(const ResolvedNode& n) {
    Lines out;
    std::vector<std::size_t> dividerRows;
    for (const auto& c : n.children) {
        if (c->transparent) continue;
        if (c->role() == Role::divider) {
            // A divider is as wide as the widest line of the whole stack, which isn't known until
            // every child is rendered. Its row is remembered with an empty line in place and
            // filled in after the loop.
            dividerRows.push_back(out.size());
            out.push_back("");
            continue;
        }
        auto lines = renderNode(*c);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    // At least 8 columns, so that a divider among empty or very short children still reads as a
    // line.
    const std::size_t w = std::max<std::size_t>(widthOf(out), 8);
    for (std::size_t row : dividerRows)
        out[row] = repeat("─", w);
    return out;
}

// Blocks stand side by side, aligned at the top, with one blank between them. Each is padded to
// its own width so that the next one starts in the same column on every row: {"a", "bb"} beside
// {"c"} gives "a  c" and "bb".
Lines joinHorizontally(const std::vector<Lines>& blocks) {
    std::size_t height = 0;
    for (const auto& b : blocks)
        height = std::max(height, b.size());
    Lines out(height);
    bool first = true;
    for (const auto& b : blocks) {
        // An empty block takes neither a column nor a gap. A caller that wants to hold a place
        // must pass a block with at least one line, even a blank one.
        if (b.empty()) continue;
        const std::size_t w = widthOf(b);
        for (std::size_t row = 0; row < height; ++row) {
            if (!first) out[row] += " ";
            out[row] += padTo(row < b.size() ? b[row] : "", w);
        }
        first = false;
    }
    // The padding is needed only between blocks; what is left at the end of a line is cut off
    // again.
    for (auto& line : out)
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    return out;
}

// Greedy word wrap to a number of display columns; a word wider than a line is broken between
// characters. Newlines start new lines.
Lines wrapToColumns(std::string_view text, std::size_t columns) {
    Lines out;
    std::size_t start = 0;
    // The comparison includes the end of the text, so an empty text yields one empty line, and
    // "a\n" yields "a" followed by an empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view paragraph = text.substr(start, end - start);
        std::string current;
        std::size_t used = 0;
        auto flush = [&] {
            out.push_back(current);
            current.clear();
            used = 0;
        };
        std::size_t pos = 0;
        // Splitting at single spaces makes an empty word out of each extra space. Inside a line
        // these keep the run of spaces as it was; at the start of a line, where nothing is used
        // yet, they add nothing, so leading spaces disappear.
        while (pos <= paragraph.size()) {
            std::size_t space = paragraph.find(' ', pos);
            if (space == std::string_view::npos) space = paragraph.size();
            const std::string_view word = paragraph.substr(pos, space - pos);
            const std::size_t w = displayColumns(word);
            // The 1 is the space that would join the word to the line. With 5 columns, "ab" and
            // "cde" need 2 + 1 + 3 = 6, so "cde" goes to the next line.
            if (used > 0 && used + 1 + w > columns) flush();
            if (w > columns) {
                // The word starts on a fresh line, since the test above has flushed whatever was
                // there. Its last piece stays in the open line, so the next word can follow it.
                for (char32_t c : decodeUtf8(word)) {
                    const std::string glyph = encodeUtf8(c);
                    const std::size_t cw = displayColumns(glyph);
                    // The check on used lets a wide character through even when the line has only
                    // one column; otherwise an empty line would be flushed before it.
                    if (used > 0 && used + cw > columns) flush();
                    current += glyph;
                    used += cw;
                }
            } else {
                if (used > 0) {
                    current += ' ';
                    ++used;
                }
                current += word;
                used += w;
            }
            pos = space + 1;
        }
        flush();
        start = end + 1;
    }
    return out;
}

// A text laid out on more than one line wraps in the picture at its frame's columns: the grid
// gives every character 6 points, which the font's own measure does not, so lines broken where
// the font breaks them would run past the frame (and the card around it). Where that needs more
// lines than the frame has rows, the lines widen just enough to keep to its rows instead of
// running into what stands below.
std::optional<Lines> wrapInFrame(const ResolvedNode& n, const std::string& text) {
    const double width = n.frame.width(), lh = TextMeasure::lineHeight(n.env.font);
    // A frame less than one and a half lines high holds a single line, and one without width gives
    // nothing to wrap to. The caller then uses the text as it stands.
    if (width <= 0 || n.frame.height() <= lh * 1.5) return std::nullopt;
    const auto rows = static_cast<std::size_t>(std::max(1.0, std::round(n.frame.height() / lh)));
    // At this many columns even the whole text fits on one line, so widening further can't save a
    // line. It is the bound that makes the loop below end when the rows can't be met, as with more
    // newlines than rows.
    const std::size_t widest = std::max<std::size_t>(1, displayColumns(text));
    // The half point absorbs rounding in the layout: at 6 points a column, a width of 59.6 counts
    // as 10 columns rather than 9. The lower bound of 1 covers frames narrower than a column.
    for (auto columns = std::max<std::size_t>(
             1, static_cast<std::size_t>((width + 0.5) / TextRenderer::pointsPerColumn));
         ; ++columns) {
        Lines lines = wrapToColumns(text, columns);
        if (lines.size() <= rows || columns >= widest) return lines;
    }
}

// Gives the node's own content and, for containers, that of its children. Backgrounds, overlays
// and outlines are added by renderNode, so the grid path can call this for a leaf without getting
// an outline mixed into the text.
Lines renderContent(const ResolvedNode& n) {
    const auto& node = n.n();
    const std::string disabled = n.isEnabled() ? "" : " (disabled)";
    switch (n.role()) {
    case Role::empty:
    case Role::spacer:
        return {};
    case Role::text: {
        if (auto lines = wrapInFrame(n, node.text)) return std::move(*lines);
        Lines lines;
        // Without wrapping, newlines still break the text, and a trailing one leaves an empty last
        // line.
        std::size_t start = 0;
        while (true) {
            const auto nl = node.text.find('\n', start);
            lines.push_back(
                node.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return lines;
    }
    case Role::image:
        return {imageText(node.image.get())};
    case Role::label: {
        // The text is kept in the output even though only the icon is shown, so a reader can still
        // tell what the icon is for.
        if (n.env.labelIconOnly) return {"⟨" + node.systemImage + ": " + node.text + "⟩"};
        const std::string line = "⟨" + node.systemImage + "⟩ " + node.text;
        if (auto lines = wrapInFrame(n, line)) return std::move(*lines);
        return {line};
    }
    case Role::button: {
        // The first child is the button's label. Its lines are joined with spaces because the
        // brackets have to enclose a single line.
        Lines label = n.children.empty() ? Lines{} : renderNode(*n.children[0]);
        std::string text;
        for (std::size_t i = 0; i < label.size(); ++i)
            text += (i ? " " : "") + label[i];
        return {"[ " + text + controlSuffix(n) + " ]" + disabled};
    }
    case Role::toggle: {
        Lines label = n.children.empty() ? Lines{} : renderNode(*n.children[0]);
        std::string text;
        for (std::size_t i = 0; i < label.size(); ++i)
            text += (i ? " " : "") + label[i];
        // A toggle without a getter reads as off; calling an empty getter has to be avoided.
        const bool on = node.isOn.get && node.isOn.get();
        if (n.env.toggleStyle == view::ToggleStyle::switch_)
            return {text + " (" + (on ? "on" : "off") + ")" + disabled};
        return {std::string(on ? "[x] " : "[ ] ") + text + disabled};
    }
    case Role::textField: {
        const std::string value = node.textValue ? node.textValue.get() : "";
        // With an empty value, the node's own text stands in as the prompt.
        return {"[" + (value.empty() ? node.text : value) + "_]" + disabled};
    }
    case Role::progress: {
        // Without a value there is no fraction to show, so the bar is replaced by a fixed mark.
        if (!node.progressValue) return {"(…)"};
        // A total of zero or less gives 0 instead of a division by zero. The clamp matters below
        // as well: filled can't pass 10, so 10 - filled can't wrap round. A value of 3 out of 4
        // gives 0.75, which rounds to 8 filled places and prints as "[########--] 75%".
        const double fraction =
            node.progressTotal > 0 ? std::clamp(*node.progressValue / node.progressTotal, 0.0, 1.0) : 0;
        const auto filled = static_cast<std::size_t>(std::lround(fraction * 10));
        return {"[" + repeat("#", filled) + repeat("-", 10 - filled) + "] " +
                number(std::round(fraction * 100)) + "%"};
    }
    case Role::divider:
        // Vertical and horizontal stacks draw their dividers themselves; this fixed length serves
        // a divider that reaches here some other way, such as in a zstack or a grid cell.
        return {n.stackAxis == view::Axis::horizontal ? "│" : "────────"};
    case Role::vstack:
    case Role::group:
    case Role::scroll:
        return renderChildrenVertically(n);
    case Role::hstack: {
        std::vector<Lines> blocks;
        for (const auto& c : n.children) {
            if (c->transparent) continue;
            // Rendered through renderNode, a spacer would be an empty block and vanish in the
            // join. As one blank it leaves three columns between its neighbours: the gap, the
            // blank and the gap.
            if (c->role() == Role::spacer) {
                blocks.push_back({" "});
                continue;
            }
            blocks.push_back(c->role() == Role::divider ? Lines{"│"} : renderNode(*c));
        }
        return joinHorizontally(blocks);
    }
    case Role::zstack: {
        // Layers can't overlap in reading order, so they are listed one below the other in child
        // order.
        Lines out;
        for (const auto& c : n.children) {
            if (c->transparent) continue;
            auto lines = renderNode(*c);
            out.insert(out.end(), lines.begin(), lines.end());
        }
        return out;
    }
    case Role::grid:
    case Role::lazyGrid: {
        // A grid knows its number of columns. A lazy grid's depends on the width it was laid out
        // in, so it is worked out from the frames instead.
        std::size_t columns = n.role() == Role::grid ? std::max<std::size_t>(1, node.gridColumns) : 1;
        if (n.role() == Role::lazyGrid && !n.children.empty()) {
            // Count the cells on the first laid-out row.
            columns = 0;
            const double top = n.children.front()->outerFrame.minY();
            // Cells on one row share their top edge; half a point of tolerance allows for
            // rounding.
            for (const auto& c : n.children)
                if (std::fabs(c->outerFrame.minY() - top) < 0.5) ++columns;
            columns = std::max<std::size_t>(1, columns);
        }
        std::vector<Lines> cells;
        // A transparent child keeps an empty cell. Dropping it would move every later cell one
        // column to the left, since the column follows from the index.
        for (const auto& c : n.children)
            cells.push_back(c->transparent ? Lines{} : renderNode(*c));
        std::vector<std::size_t> widths(columns, 0);
        for (std::size_t i = 0; i < cells.size(); ++i)
            widths[i % columns] = std::max(widths[i % columns], widthOf(cells[i]));
        Lines out;
        for (std::size_t start = 0; start < cells.size(); start += columns) {
            std::vector<Lines> row;
            for (std::size_t c = 0; c < columns && start + c < cells.size(); ++c) {
                Lines cell = cells[start + c];
                // The join skips empty blocks, so an empty cell gets one blank line to hold its
                // column open.
                if (cell.empty()) cell.push_back("");
                // The join pads a block only to its own width. Padding to the column's width over
                // all rows is what lines the cells up from one row to the next.
                for (auto& line : cell)
                    line = padTo(line, widths[c]);
                row.push_back(cell);
            }
            auto lines = joinHorizontally(row);
            out.insert(out.end(), lines.begin(), lines.end());
        }
        return out;
    }
    case Role::shape:
        return {};
    case Role::native:
        if (n.nativeView) return TextRenderer::renderView(*n.nativeView);
        return {"⟨" + node.text + "⟩"};
    }
    return {};
}

// The order of the steps decides the nesting: content first, then overlays below it, then the
// capsule or card around both, and the stroke outermost.
Lines renderNode(const ResolvedNode& n) {
    if (n.transparent) return {};
    Lines lines = renderContent(n);
    // The index refers to the modifier in the node's layout list that the attachment belongs to.
    // Those of other modifiers, such as views used as a background, are left out in reading order.
    for (const auto& [index, attachment] : n.attachments) {
        if (std::holds_alternative<view::OverlayModifier>(n.n().layout[index])) {
            auto extra = renderNode(*attachment);
            lines.insert(lines.end(), extra.begin(), extra.end());
        }
    }
    // A node with nothing to show gets no outline either, so no empty boxes appear.
    if (lines.empty()) return lines;
    // Round brackets fit only a single line. A capsule around several lines falls through to the
    // card test, which skips capsule fills, so it needs another background to be boxed.
    if (hasCapsuleBackground(n.n()) && lines.size() == 1)
        lines[0] = "( " + lines[0] + " )";
    else if (hasCardBackground(n.n()) && n.role() != Role::button)
        lines = boxed(lines, "", true);
    if (hasStrokedOverlay(n.n())) lines = boxed(lines, "", false, true);
    return lines;
}

// ---- The character grid ---------------------------------------------------------------------------

std::atomic<bool> useColors{false};

enum class Tone { plain, dim, tint, chip, prominent };

// A piece of text and the cell it wants to start in. Row and column may be negative until
// composeGrid shifts them, and the column is a wish: a token further left can push it to the
// right.
struct Token {
    int row = 0, col = 0;
    std::string text;
    Tone tone = Tone::plain;
    // Consulted only for the tint tone; the other tones have fixed codes.
    std::optional<Color> color;
    bool dark = false; // under a view that asks for the dark colour scheme
};

// Characters drawn only into blank cells: dividers and the edges of cards and highlights.
struct FillCell {
    int row = 0, col = 0;
    std::string ch;
};

// Collects what the walk draws. Tokens and fills only grow, while clips, snap and dark describe
// the place in the tree being drawn, so whoever changes one of them must put it back before
// returning.
struct Grid {
    std::vector<Token> tokens;
    std::vector<FillCell> fills;
    std::vector<std::pair<int, int>> clips; // rows [first, second) that scroll views show
    // The first text line of the row being drawn (its y and its row): lines of things side by side
    // within half a line of it share its row, however the grid cuts the points.
    std::optional<std::pair<double, int>> snap;
    // The colour scheme of the subtree being drawn: tokens under a dark one print light on dark.
    bool dark = false;

    int rowFor(double y) const;

    // Nested scroll views each add a range, and a row has to lie within all of them. Rows above
    // -64 are dropped, which limits how far composeGrid has to shift the picture down for
    // something far outside the tree.
    bool shows(int row) const {
        if (row < -64) return false;
        for (const auto& [top, bottom] : clips)
            if (row < top || row >= bottom) return false;
        return true;
    }
    void add(Token t) {
        // The scheme is stamped on the token here because it will have changed by the time the
        // grid is composed.
        t.dark = dark;
        if (shows(t.row) && !t.text.empty()) tokens.push_back(std::move(t));
    }
    // Covers the columns from col0 up to but not including col1; the left end is held at -64 for
    // the same reason as the rows.
    void fill(int row, int col0, int col1, const std::string& ch) {
        if (!shows(row)) return;
        col0 = std::max(col0, -64);
        for (int c = col0; c < col1; ++c)
            fills.push_back({row, c, ch});
    }
};

int rowOf(double y);

int Grid::rowFor(double y) const {
    // Two texts a few points apart could otherwise fall on either side of a row boundary. With the
    // snap at y 20, a line at 25 takes its row, while one at 27 is placed by its own position.
    if (snap && std::fabs(y - snap->first) <= 6) return snap->second;
    return rowOf(y);
}

int columnOf(double x) {
    // Columns round to the nearest, so at 6 points a column an x of 10 lands in column 2.
    return static_cast<int>(std::lround(x / TextRenderer::pointsPerColumn));
}
int rowOf(double y) {
    // Rows round down, so a y belongs to the row it lies in, above zero as well as below. The
    // small addend keeps a y that arithmetic left a hair under a boundary from slipping into the
    // row above.
    return static_cast<int>(std::floor(y / TextRenderer::pointsPerRow + 1e-6));
}

// Being disabled outranks any colour. Hierarchical foregrounds stay plain, since they have no
// colour of their own to print.
Tone toneOf(const ResolvedNode& n) {
    if (!n.isEnabled()) return Tone::dim;
    if (n.env.foreground && n.env.foreground->kind != Color::Kind::hierarchical) return Tone::tint;
    return Tone::plain;
}

// A card's or highlight's outline, half a row and half a column outside its frame so that it
// never shares a row or column with what it holds.
void box(Grid& g, Rect r, bool heavy) {
    // c1 is one past the right edge, while r1 is the bottom row itself. The lower bounds keep two
    // columns and two rows apart, so the corners don't land on each other in a tiny frame.
    const int c0 = columnOf(r.minX() - 3), c1 = std::max(c0 + 2, columnOf(r.maxX() + 3) + 1);
    const int r0 = rowOf(r.minY() - 7), r1 = std::max(r0 + 1, rowOf(r.maxY() + 6));
    g.fill(r0, c0, c0 + 1, heavy ? "┏" : "╭");
    g.fill(r0, c0 + 1, c1 - 1, heavy ? "━" : "─");
    g.fill(r0, c1 - 1, c1, heavy ? "┓" : "╮");
    for (int row = r0 + 1; row < r1; ++row) {
        g.fill(row, c0, c0 + 1, heavy ? "┃" : "│");
        g.fill(row, c1 - 1, c1, heavy ? "┃" : "│");
    }
    g.fill(r1, c0, c0 + 1, heavy ? "┗" : "╰");
    g.fill(r1, c0 + 1, c1 - 1, heavy ? "━" : "─");
    g.fill(r1, c1 - 1, c1, heavy ? "┛" : "╯");
}

// The texts of a subtree in reading order, joined by spaces (a chip's or a control's label).
std::string flatText(const ResolvedNode& n) {
    // Builds on the reading-order rendering, so a chip in the grid says the same as in the other
    // layout. Leading blanks and empty lines are dropped: "  a", "" and "b" give "a b".
    Lines lines = renderNode(n);
    std::string text;
    for (const auto& l : lines) {
        std::string t = l;
        while (!t.empty() && t.front() == ' ')
            t.erase(t.begin());
        if (!t.empty()) text += (text.empty() ? "" : " ") + t;
    }
    return text;
}

void gridNode(const ResolvedNode& n, Grid& g);

void gridChildren(const ResolvedNode& n, Grid& g) {
    for (const auto& c : n.children)
        gridNode(*c, g);
}

// Called twice for a node, before its content for backgrounds and after it for overlays, so tokens
// are collected from back to front.
void gridAttachments(const ResolvedNode& n, Grid& g, bool overlays) {
    for (const auto& [index, attachment] : n.attachments)
        if (std::holds_alternative<view::OverlayModifier>(n.n().layout[index]) == overlays)
            gridNode(*attachment, g);
}

// The row of a frame's first line of text: its top plus half a line (or half the frame when
// shorter), so an icon, a name and a button side by side share the row their text reads on.
double lineY(const ResolvedNode& n, Rect r) {
    // With a line height of 16, a frame 40 high gives its top plus 8, and one 10 high gives its
    // top plus 5.
    return r.minY() + std::min(r.height(), TextMeasure::lineHeight(n.env.font)) / 2;
}

void gridToken(Grid& g, const ResolvedNode& n, std::string text, Tone tone) {
    g.add({g.rowFor(lineY(n, n.frame)), columnOf(n.frame.minX()), std::move(text), tone, n.env.foreground});
}

// Rows of a scroll view's content that lie below `bottom`: a stack partly in view counts its own
// rows, anything else wholly or partly below counts as one.
int rowsBelow(const ResolvedNode& n, double bottom) {
    int count = 0;
    for (const auto& c : n.children) {
        if (c->transparent || c->role() == Role::divider || c->role() == Role::spacer) continue;
        // Already fully in view, with half a point of tolerance for rounding.
        if (c->outerFrame.maxY() <= bottom + 0.5) continue;
        const bool stack =
            c->role() == Role::vstack || c->role() == Role::group || c->role() == Role::lazyGrid;
        // Only a stack cut by the edge is looked into. One that lies wholly below counts once,
        // however much it holds.
        if (stack && c->outerFrame.minY() < bottom && !c->children.empty())
            count += rowsBelow(*c, bottom);
        else
            ++count;
    }
    return count;
}

void gridContent(const ResolvedNode& n, Grid& g) {
    const auto& node = n.n();
    switch (n.role()) {
    case Role::empty:
    case Role::spacer:
    case Role::shape:
        return;
    case Role::text: {
        // Takes the lines from the reading-order code so that both layouts wrap a text at the same
        // places.
        Lines lines = renderContent(n);
        const double lh = TextMeasure::lineHeight(n.env.font);
        // Only the first line is placed by its position in points; the rest take the following
        // rows one by one, so they neither collide nor leave gaps.
        const int first = g.rowFor(n.frame.minY() + std::min(lh, n.frame.height()) / 2);
        // Wrapped lines keep their alignment within the text's frame.
        const double align = lines.size() < 2                                            ? 0
                             : n.env.multilineAlignment == view::TextAlignment::center   ? 0.5
                             : n.env.multilineAlignment == view::TextAlignment::trailing ? 1
                                                                                         : 0;
        const double columns = n.frame.width() / TextRenderer::pointsPerColumn;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The columns left over beside this line. In a frame of 20 columns, a centred line of
            // 14 has room 6 and moves right by 3. A line wider than the frame has none and starts
            // at the left edge.
            const double room = std::max(0.0, columns - static_cast<double>(displayColumns(lines[i])));
            g.add({first + static_cast<int>(i),
                   columnOf(n.frame.minX()) + static_cast<int>(std::lround(room * align)), lines[i],
                   toneOf(n), n.env.foreground});
        }
        return;
    }
    case Role::divider:
        if (n.stackAxis == view::Axis::horizontal) {
            // The point taken off the bottom keeps a divider that ends exactly on a row boundary
            // out of the next row.
            for (int row = rowOf(n.frame.minY()); row <= rowOf(n.frame.maxY() - 1); ++row)
                g.fill(row, columnOf(n.frame.midX()), columnOf(n.frame.midX()) + 1, "│");
        } else {
            // A divider narrower than a column still gets one cell.
            g.fill(rowOf(n.frame.midY()), columnOf(n.frame.minX()),
                   std::max(columnOf(n.frame.maxX()), columnOf(n.frame.minX()) + 1), "─");
        }
        return;
    case Role::button: {
        Lines label = renderContent(n);
        const bool prominent = n.env.buttonStyle == view::ButtonStyle::borderedProminent ||
                               (node.keyboardShortcut && node.keyboardShortcut->isDefaultAction());
        // The brackets, the shortcut mark and the disabled note are already in the label. Disabled
        // comes before prominent, so a default button that can't be pressed prints dim.
        gridToken(g, n, label.empty() ? "" : label.front(),
                  !n.isEnabled() ? Tone::dim
                  : prominent    ? Tone::prominent
                                 : Tone::plain);
        return;
    }
    case Role::label: {
        Lines lines = renderContent(n);
        const int first = g.rowFor(lineY(n, n.frame));
        for (std::size_t i = 0; i < lines.size(); ++i)
            g.add({first + static_cast<int>(i), columnOf(n.frame.minX()), lines[i], toneOf(n),
                   n.env.foreground});
        return;
    }
    case Role::image:
    case Role::toggle:
    case Role::textField:
    case Role::progress: {
        Lines lines = renderContent(n);
        gridToken(g, n, lines.empty() ? "" : lines.front(), toneOf(n));
        return;
    }
    case Role::scroll: {
        // What lies below the frame is counted, not drawn.
        const int top = rowOf(n.frame.minY()), bottom = std::max(top + 1, rowOf(n.frame.maxY()));
        // Measured from the top of the last row, not from the frame's end, because that row is
        // given up to the count if anything lies beyond. An item standing in it has to be
        // included.
        const int beyond = rowsBelow(n, (bottom - 1) * TextRenderer::pointsPerRow);
        // With nothing beyond, the last row stays with the content.
        g.clips.push_back({top, beyond > 0 ? bottom - 1 : bottom});
        gridChildren(n, g);
        // The clip must go before the count is added: the note stands on row bottom - 1, which
        // this range leaves out, so it would be dropped. Clips of outer scroll views still apply
        // to it.
        g.clips.pop_back();
        if (beyond > 0)
            g.add({bottom - 1, columnOf(n.frame.minX()), "▾ " + std::to_string(beyond) + " more", Tone::dim,
                   std::nullopt});
        return;
    }
    case Role::native: {
        if (!n.nativeView) {
            gridToken(g, n, "⟨" + node.text + "⟩", Tone::plain);
            return;
        }
        // The view's lines are set on consecutive rows from its left edge; where its subviews
        // stand within it plays no part.
        Lines lines = TextRenderer::renderView(*n.nativeView);
        const int first = g.rowFor(lineY(n, n.frame));
        for (std::size_t i = 0; i < lines.size(); ++i)
            g.add(
                {first + static_cast<int>(i), columnOf(n.frame.minX()), lines[i], Tone::plain, std::nullopt});
        return;
    }
    case Role::hstack: {
        // Lines side by side share the row of the topmost one.
        std::optional<double> top;
        for (const auto& c : n.children)
            if (!c->transparent && c->role() != Role::spacer && c->role() != Role::divider)
                top = std::min(top.value_or(lineY(*c, c->frame)), lineY(*c, c->frame));
        const auto saved = g.snap;
        // A row inside another row keeps the outer snap, so all the texts across it agree on one
        // row. With no child that counts, the snap stays unset.
        if (top && !g.snap) g.snap = std::pair(*top, rowOf(*top));
        gridChildren(n, g);
        // Put back so that what follows this row in the tree is placed by its own position again.
        g.snap = saved;
        return;
    }
    case Role::vstack:
    case Role::zstack:
    case Role::grid:
    case Role::lazyGrid:
    case Role::group:
        gridChildren(n, g);
        return;
    }
}

void gridNodeInScheme(const ResolvedNode& n, Grid& g);

void gridNode(const ResolvedNode& n, Grid& g) {
    if (n.transparent) return;
    // A subtree without a scheme of its own inherits the one around it. Restoring the old value
    // afterwards keeps a dark card from darkening its siblings.
    const bool outer = g.dark;
    if (n.env.colorScheme) g.dark = *n.env.colorScheme == Appearance::darkAqua;
    gridNodeInScheme(n, g);
    g.dark = outer;
}

void gridNodeInScheme(const ResolvedNode& n, Grid& g) {
    const auto& node = n.n();
    if (hasCapsuleBackground(node)) {
        // A chip (a badge, a state) reads as one bracketed token.
        std::string text = flatText(n);
        // A chip of one line has been given its brackets by renderNode already; one of several
        // lines has not, so they are added here.
        if (text.rfind("( ", 0) != 0) text = "( " + text + " )";
        // This is what an empty text becomes with the brackets around it, and such a chip isn't
        // drawn.
        if (text != "(  )")
            g.add({g.rowFor(lineY(n, n.outerFrame)), columnOf(n.outerFrame.minX()), text,
                   n.isEnabled() ? Tone::chip : Tone::dim, std::nullopt});
        // The chip's text already contains its children, so walking into them would print them
        // twice.
        return;
    }
    // A filled dot or disc behind a glyph (a step number) is not a card.
    const bool roundFill = std::any_of(node.layout.begin(), node.layout.end(), [](const auto& m) {
        const auto* b = std::get_if<view::BackgroundModifier>(&m);
        return b && b->shape &&
               (b->shape->kind == view::Shape::Kind::circle || b->shape->kind == view::Shape::Kind::ellipse);
    });
    // A button is left out because its square brackets already show where it ends.
    if (hasCardBackground(node) && n.role() != Role::button && !roundFill) box(g, n.outerFrame, false);
    if (hasStrokedOverlay(node)) box(g, n.outerFrame, true);
    gridAttachments(n, g, false);
    gridContent(n, g);
    gridAttachments(n, g, true);
}

// Wraps the text in a terminal colour sequence and resets at the end, so the style doesn't run on
// into what follows. Plain text is returned untouched unless it is under a dark scheme, where it
// needs light letters on a dark background.
std::string styled(const std::string& text, Tone tone, const std::optional<Color>& color, bool dark) {
    if (!useColors || (tone == Tone::plain && !dark)) return text;
    std::string code;
    switch (tone) {
    case Tone::plain:
        code = "97"; // light text on the dark background below
        break;
    case Tone::dim:
        code = "2";
        break;
    case Tone::chip:
        code = "7";
        break;
    case Tone::prominent:
        code = "1;34";
        break;
    case Tone::tint: {
        const std::string name = color ? color->name : "";
        // Colours are matched by name, and a name not listed here shares the last code, so it
        // still stands out from plain text.
        code = name == "red"                          ? "31"
               : name == "green"                      ? "32"
               : name == "orange" || name == "yellow" ? "33"
               : name == "blue" || name == "accent"   ? "34"
               : name == "white"                      ? "97"
                                                      : "35";
        break;
    }
    }
    // The background goes in front of the tone's own code: a red tint under a dark scheme becomes
    // "40;31".
    if (dark) code = "40;" + code;
    return "\x1b[" + code + "m" + text + "\x1b[0m";
}

// Takes the grid by value because it moves the coordinates. Tokens are set first and fills after
// them, so outlines give way to text.
Lines composeGrid(Grid g, double height) {
    // Outlines may stand above or left of the tree's own frame: shift them into the grid.
    int minRow = 0, minCol = 0;
    // Both minima start at 0, so the picture only ever moves down or right. An outline on row -1
    // above text on row 0 puts them on rows 0 and 1.
    for (const auto& t : g.tokens) {
        minRow = std::min(minRow, t.row);
        minCol = std::min(minCol, t.col);
    }
    for (const auto& f : g.fills) {
        minRow = std::min(minRow, f.row);
        minCol = std::min(minCol, f.col);
    }
    for (auto& t : g.tokens) {
        t.row -= minRow;
        t.col -= minCol;
    }
    for (auto& f : g.fills) {
        f.row -= minRow;
        f.col -= minCol;
    }
    // The tree's height gives the starting number of rows. It then grows for anything placed
    // lower, because the cells are indexed by row below without a further check.
    int rows = static_cast<int>(std::ceil(height / TextRenderer::pointsPerRow)) - minRow;
    for (const auto& t : g.tokens)
        rows = std::max(rows, t.row + 1);
    for (const auto& f : g.fills)
        rows = std::max(rows, f.row + 1);
    struct Cell {
        std::string ch = " ";
        int token = -1; // the token the cell shows, for its style
    };
    std::vector<std::vector<Cell>> cells(static_cast<std::size_t>(std::max(rows, 0)));
    // Indexes are sorted rather than the tokens, since each cell records its token by index.
    std::vector<std::size_t> order(g.tokens.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // From left to right within a row, as the cursor needs. The stable sort keeps tokens that ask
    // for the same cell in the order they were drawn.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(g.tokens[a].row, g.tokens[a].col) < std::pair(g.tokens[b].row, g.tokens[b].col);
    });
    int cursorRow = -1, cursor = 0;
    for (std::size_t i : order) {
        const Token& t = g.tokens[i];
        if (t.row < 0) continue;
        if (t.row != cursorRow) {
            cursorRow = t.row;
            cursor = 0;
        }
        auto& line = cells[static_cast<std::size_t>(t.row)];
        // Keep one blank after the token before, and never start left of it.
        const int start = std::max(t.col, cursor > 0 ? cursor + 1 : 0);
        int col = start;
        for (char32_t c : decodeUtf8(t.text)) {
            if (static_cast<int>(line.size()) <= col) line.resize(static_cast<std::size_t>(col) + 1);
            line[static_cast<std::size_t>(col)] = {encodeUtf8(c), static_cast<int>(i)};
            col += isWideCodePoint(c) ? 2 : 1;
            // A wide character fills two cells. The second holds no text but belongs to the same
            // token, so cell indexes keep matching terminal columns and no outline is drawn into
            // it.
            if (isWideCodePoint(c)) {
                if (static_cast<int>(line.size()) <= col - 1) line.resize(static_cast<std::size_t>(col));
                line[static_cast<std::size_t>(col - 1)] = {"", static_cast<int>(i)};
            }
        }
        cursor = col;
    }
    for (const auto& f : g.fills) {
        if (f.row < 0 || f.col < 0) continue;
        auto& line = cells[static_cast<std::size_t>(f.row)];
        if (static_cast<int>(line.size()) <= f.col) line.resize(static_cast<std::size_t>(f.col) + 1);
        auto& cell = line[static_cast<std::size_t>(f.col)];
        // A blank inside a token isn't free, since its cell has a token, so outlines don't show
        // through the spaces of a text. Between two fills the first one stays.
        if (cell.token < 0 && cell.ch == " ") cell.ch = f.ch;
    }
    Lines out;
    for (const auto& line : cells) {
        std::string text;
        // Differs from every token index and from the -1 of an unowned cell, so the first cell
        // starts a run of its own.
        int current = -2;
        std::string run;
        auto flush = [&] {
            if (run.empty()) return;
            if (current >= 0)
                text += styled(run, g.tokens[static_cast<std::size_t>(current)].tone,
                               g.tokens[static_cast<std::size_t>(current)].color,
                               g.tokens[static_cast<std::size_t>(current)].dark);
            else
                text += run;
            run.clear();
        };
        std::size_t last = line.size();
        // Cuts unowned blanks at the end of the line, but not blanks that belong to a token.
        while (last > 0 && line[last - 1].token < 0 && line[last - 1].ch == " ")
            --last;
        for (std::size_t c = 0; c < last; ++c) {
            // Neighbouring cells of one token are styled together, which gives one colour sequence
            // for the run instead of one for each character.
            if (line[c].token != current) {
                flush();
                current = line[c].token;
            }
            run += line[c].ch;
        }
        flush();
        out.push_back(text);
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::string joinLines(const Lines& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

std::string sizeText(Rect r) {
    return number(std::round(r.width())) + "×" + number(std::round(r.height()));
}

Lines renderWindowLines(const Window& window, TextRenderer::Layout layout) {
    Lines content;
    // A window without a content view still prints its box, with the header alone.
    if (const auto& view = window.contentView()) content = TextRenderer::renderView(*view, layout);
    std::string kind = "window";
    switch (window.kind()) {
    case WindowKind::panel:
        kind = "panel";
        break;
    case WindowKind::popover:
        kind = "popover";
        break;
    case WindowKind::menu:
        kind = "menu";
        break;
    case WindowKind::standard:
        kind = "window";
        break;
    }
    // Builds a line such as: window "Settings" 480×320 key. An untitled window leaves out the
    // quotes and the note on the title.
    std::string header = kind;
    if (!window.title().empty()) {
        header += " \"" + window.title() + "\"";
        if (window.titleVisibility() == TitleVisibility::hidden) header += " (title hidden)";
    }
    header += " " + sizeText(window.frame());
    if (window.isKeyWindow()) header += " key";
    if (!window.isVisible()) header += " hidden";
    return boxed(content, header, window.kind() == WindowKind::popover);
}

} // namespace

// Holds for the whole process and affects grids composed from then on. Reading order and the menu
// and status bar output carry no colours.
void TextRenderer::setColors(bool on) {
    useColors = on;
}

bool TextRenderer::colors() {
    return useColors;
}

std::vector<std::string> TextRenderer::renderTree(view::HostingView& hosting, Layout layout) {
    // Needs no Grid: blocks are joined by the tree's structure, and frames matter only for
    // wrapping texts and counting a lazy grid's columns.
    if (layout == Layout::readingOrder) return renderNode(hosting.root());
    Grid grid;
    gridNode(hosting.root(), grid);
    return composeGrid(grid, hosting.frame().height());
}

std::vector<std::string> TextRenderer::renderView(const View& v, Layout layout) {
    // A hidden view hides its subviews too, since the walk stops here.
    if (v.isHidden()) return {};
    // The cast drops const because renderTree takes a hosting view it may change. This test comes
    // first, so a hosted tree is drawn from its nodes and not from its subviews.
    if (auto* hosting = dynamic_cast<view::HostingView*>(const_cast<View*>(&v)))
        return renderTree(*hosting, layout);
    if (const auto* button = dynamic_cast<const Button*>(&v)) {
        std::string text = button->title();
        if (button->image() && button->imagePosition() != ImagePosition::noImage)
            text = imageText(button->image().get()) + (text.empty() ? "" : " " + text);
        const std::string disabled = button->isEnabled() ? "" : " (disabled)";
        if (button->buttonType() == ButtonType::switch_)
            return {std::string(button->state() == ControlState::on ? "[x] " : "[ ] ") + text + disabled};
        // A carriage return as the key equivalent is the Return key, so it gets the same mark as a
        // default button in a hosted tree.
        return {"[ " + text + (button->keyEquivalent() == "\r" ? " ⏎" : "") + " ]" + disabled};
    }
    Lines out;
    // Any other kind of view adds nothing of its own; only the hosting views and buttons below it
    // show.
    for (const auto& sub : v.subviews()) {
        auto lines = renderView(*sub, layout);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

std::string TextRenderer::render(const Window& window, Layout layout) {
    return joinLines(renderWindowLines(window, layout));
}

std::string TextRenderer::render(const Popover& popover) {
    if (!popover.window()) return "popover (not shown)\n";
    return render(*popover.window());
}

std::string TextRenderer::render(const Menu& menu) {
    struct Row {
        std::string left, right;
    };
    // Two passes are needed: separators and right-aligned shortcuts depend on the widest row,
    // known only when all are collected.
    std::vector<Row> rows;
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        if (item->isSeparatorItem()) {
            // Marks a separator. It can't be mistaken for an item, whose left part begins with a
            // two-column state mark.
            rows.push_back({"\x01", ""});
            continue;
        }
        // An item without a state gets two blanks, so all titles start in the same column.
        std::string mark = item->state() == ControlState::on      ? "✓ "
                           : item->state() == ControlState::mixed ? "- "
                                                                  : "  ";
        std::string title = std::string(static_cast<std::size_t>(item->indentationLevel()) * 2, ' ');
        if (item->image()) title += imageText(item->image().get()) + " ";
        title += item->title();
        if (!item->isEffectivelyEnabled()) title = "(" + title + ")";
        // The arrow takes the place of a key equivalent when an item opens a submenu.
        std::string right = item->hasSubmenu() ? "▸" : item->keyEquivalentDescription();
        rows.push_back({mark + title, right});
    }
    std::size_t width = 0;
    // The 3 is the smallest gap between title and shortcut. "  Quit" with "⌘Q" asks for 6 + 3 + 2
    // = 11 columns; the left part is then padded to 9 and the shortcut ends at 11.
    for (const auto& r : rows)
        if (r.left != "\x01")
            width =
                std::max(width, displayColumns(r.left) + (r.right.empty() ? 0 : displayColumns(r.right) + 3));
    Lines lines;
    for (const auto& r : rows) {
        if (r.left == "\x01") {
            lines.push_back(repeat("─", width));
            continue;
        }
        std::string line = r.left;
        if (!r.right.empty()) line = padTo(line, width - displayColumns(r.right)) + r.right;
        lines.push_back(line);
    }
    return joinLines(boxed(lines, menu.title().empty() ? "menu" : "menu \"" + menu.title() + "\"", false));
}

std::string TextRenderer::renderStatusBar(const Application& app) {
    auto& bar = const_cast<Application&>(app).statusBar();
    std::string out = "menu bar (" + number(bar.thickness()) + " pt)\n";
    // A copy, so sorting for the output leaves the bar's own order alone.
    auto items = bar.items();
    std::sort(items.begin(), items.end(), [](StatusItem* a, StatusItem* b) {
        auto fa = a->frameOnScreen(), fb = b->frameOnScreen();
        // Runs from right to left across the screen. Items without a frame count as far left and
        // therefore come last.
        return (fa ? fa->minX() : -1e9) > (fb ? fb->minX() : -1e9);
    });
    for (StatusItem* item : items) {
        std::string line = "  ";
        const auto frame = item->frameOnScreen();
        line += frame ? "x " + number(frame->minX()) + " w " + number(frame->width())
                      : std::string("not laid out");
        if (!item->autosaveName().empty()) line += " \"" + item->autosaveName() + "\"";
        if (auto* button = item->button()) {
            if (button->image()) line += " " + imageText(button->image().get());
            if (!button->title().empty()) line += " \"" + button->title() + "\"";
            // Only what differs from the usual state is written, which keeps ordinary items short.
            if (button->alphaValue() != 1) line += " alpha " + number(button->alphaValue());
            if (button->isHighlighted()) line += " highlighted";
            if (!button->toolTip().empty()) line += " tooltip \"" + button->toolTip() + "\"";
        }
        if (!item->isVisible()) line += " hidden";
        out += line + "\n";
    }
    return out;
}

std::string TextRenderer::renderScreen(const Application& app) {
    // The open menu comes last, after the status bar and the visible windows.
    std::string out = renderStatusBar(app);
    for (const auto& w : app.visibleWindows())
        out += render(*w);
    if (app.openMenu()) out += render(*app.openMenu()->menu);
    return out;
}

} // namespace ui
