#include "Platform/ui/TextRenderer.hpp"

#include "Platform/ui/Application.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/TextMeasure.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

using view::ResolvedNode;
using view::Role;

namespace {

using Lines = std::vector<std::string>;

std::size_t widthOf(const Lines& lines) {
    std::size_t w = 0;
    for (const auto& l : lines)
        w = std::max(w, displayColumns(l));
    return w;
}

std::string padTo(const std::string& s, std::size_t width) {
    const std::size_t w = displayColumns(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

std::string repeat(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += unit;
    return s;
}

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
    inner = std::max(inner, displayColumns(title) + 1);
    Lines out;
    out.push_back(tl + h + title + repeat(h, inner + 1 - displayColumns(title)) + tr);
    for (const auto& line : content)
        out.push_back(v + " " + padTo(line, inner) + " " + v);
    out.push_back(bl + repeat(h, inner + 2) + br);
    return out;
}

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
        return "⟨" + image->describe() + "⟩";
    }
    return "⟨image⟩";
}

bool hasCapsuleBackground(const view::Node& n) {
    for (const auto& m : n.layout)
        if (const auto* b = std::get_if<view::BackgroundModifier>(&m))
            if (b->shape && b->shape->kind == view::Shape::Kind::capsule) return true;
    return false;
}

// A filled background that is a card of its own (not a material, not clear, not the window's colour).
bool hasCardBackground(const view::Node& n) {
    for (const auto& m : n.layout) {
        const auto* b = std::get_if<view::BackgroundModifier>(&m);
        if (!b || !b->fill) continue;
        if (b->shape && b->shape->kind == view::Shape::Kind::capsule) continue;
        const auto* c = std::get_if<Color>(&*b->fill);
        if (!c || c->isClear() || c->name == "windowBackground") continue;
        return true;
    }
    return false;
}

bool hasStrokedOverlay(const view::Node& n) {
    for (const auto& m : n.layout) {
        const auto* o = std::get_if<view::OverlayModifier>(&m);
        if (!o) continue;
        if (o->stroke) return true;
        if (o->view && o->view->role() == Role::shape && o->view->node().shapeStroke) return true;
    }
    return false;
}

std::string controlSuffix(const ResolvedNode& n) {
    std::string s;
    if (n.n().keyboardShortcut && n.n().keyboardShortcut->isDefaultAction()) s += " ⏎";
    if (n.n().keyboardShortcut && n.n().keyboardShortcut->isCancelAction()) s += " ⎋";
    return s;
}

Lines renderNode(const ResolvedNode& n);

Lines renderChildrenVertically(const ResolvedNode& n) {
    Lines out;
    std::vector<std::size_t> dividerRows;
    for (const auto& c : n.children) {
        if (c->transparent) continue;
        if (c->role() == Role::divider) {
            dividerRows.push_back(out.size());
            out.push_back("");
            continue;
        }
        auto lines = renderNode(*c);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    const std::size_t w = std::max<std::size_t>(widthOf(out), 8);
    for (std::size_t row : dividerRows)
        out[row] = repeat("─", w);
    return out;
}

Lines joinHorizontally(const std::vector<Lines>& blocks) {
    std::size_t height = 0;
    for (const auto& b : blocks)
        height = std::max(height, b.size());
    Lines out(height);
    bool first = true;
    for (const auto& b : blocks) {
        if (b.empty()) continue;
        const std::size_t w = widthOf(b);
        for (std::size_t row = 0; row < height; ++row) {
            if (!first) out[row] += " ";
            out[row] += padTo(row < b.size() ? b[row] : "", w);
        }
        first = false;
    }
    for (auto& line : out)
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    return out;
}

Lines renderContent(const ResolvedNode& n) {
    const auto& node = n.n();
    const std::string disabled = n.isEnabled() ? "" : " (disabled)";
    switch (n.role()) {
    case Role::empty:
    case Role::spacer:
        return {};
    case Role::text: {
        const double width = n.frame.width();
        const double lh = TextMeasure::lineHeight(n.env.font);
        if (width > 0 && n.frame.height() > lh * 1.5)
            return TextMeasure::wrap(node.text, n.env.font, width + 0.5);
        Lines lines;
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
        const std::string icon = "⟨" + node.systemImage + "⟩";
        if (n.env.labelIconOnly) return {"⟨" + node.systemImage + ": " + node.text + "⟩"};
        return {icon + " " + node.text};
    }
    case Role::button: {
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
        const bool on = node.isOn.get && node.isOn.get();
        if (n.env.toggleStyle == view::ToggleStyle::switch_)
            return {text + " (" + (on ? "on" : "off") + ")" + disabled};
        return {std::string(on ? "[x] " : "[ ] ") + text + disabled};
    }
    case Role::textField: {
        const std::string value = node.textValue ? node.textValue.get() : "";
        return {"[" + (value.empty() ? node.text : value) + "_]" + disabled};
    }
    case Role::progress: {
        if (!node.progressValue) return {"(…)"};
        const double fraction =
            node.progressTotal > 0 ? std::clamp(*node.progressValue / node.progressTotal, 0.0, 1.0) : 0;
        const auto filled = static_cast<std::size_t>(std::lround(fraction * 10));
        return {"[" + repeat("#", filled) + repeat("-", 10 - filled) + "] " +
                number(std::round(fraction * 100)) + "%"};
    }
    case Role::divider:
        return {n.stackAxis == view::Axis::horizontal ? "│" : "────────"};
    case Role::vstack:
    case Role::group:
    case Role::scroll:
        return renderChildrenVertically(n);
    case Role::hstack: {
        std::vector<Lines> blocks;
        for (const auto& c : n.children) {
            if (c->transparent) continue;
            if (c->role() == Role::spacer) {
                blocks.push_back({" "});
                continue;
            }
            blocks.push_back(c->role() == Role::divider ? Lines{"│"} : renderNode(*c));
        }
        return joinHorizontally(blocks);
    }
    case Role::zstack: {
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
        std::size_t columns = n.role() == Role::grid ? std::max<std::size_t>(1, node.gridColumns) : 1;
        if (n.role() == Role::lazyGrid && !n.children.empty()) {
            // Count the cells on the first laid-out row.
            columns = 0;
            const double top = n.children.front()->outerFrame.minY();
            for (const auto& c : n.children)
                if (std::fabs(c->outerFrame.minY() - top) < 0.5) ++columns;
            columns = std::max<std::size_t>(1, columns);
        }
        std::vector<Lines> cells;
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
                if (cell.empty()) cell.push_back("");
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

Lines renderNode(const ResolvedNode& n) {
    if (n.transparent) return {};
    Lines lines = renderContent(n);
    for (const auto& [index, attachment] : n.attachments) {
        if (std::holds_alternative<view::OverlayModifier>(n.n().layout[index])) {
            auto extra = renderNode(*attachment);
            lines.insert(lines.end(), extra.begin(), extra.end());
        }
    }
    if (lines.empty()) return lines;
    if (hasCapsuleBackground(n.n()) && lines.size() == 1)
        lines[0] = "( " + lines[0] + " )";
    else if (hasCardBackground(n.n()) && n.role() != Role::button)
        lines = boxed(lines, "", true);
    if (hasStrokedOverlay(n.n())) lines = boxed(lines, "", false, true);
    return lines;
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

Lines renderWindowLines(const Window& window) {
    Lines content;
    if (const auto& view = window.contentView()) content = TextRenderer::renderView(*view);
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

std::vector<std::string> TextRenderer::renderTree(view::HostingView& hosting) {
    return renderNode(hosting.root());
}

std::vector<std::string> TextRenderer::renderView(const View& v) {
    if (v.isHidden()) return {};
    if (auto* hosting = dynamic_cast<view::HostingView*>(const_cast<View*>(&v))) return renderTree(*hosting);
    if (const auto* button = dynamic_cast<const Button*>(&v)) {
        std::string text = button->title();
        if (button->image() && button->imagePosition() != ImagePosition::noImage)
            text = imageText(button->image().get()) + (text.empty() ? "" : " " + text);
        const std::string disabled = button->isEnabled() ? "" : " (disabled)";
        if (button->buttonType() == ButtonType::switch_)
            return {std::string(button->state() == ControlState::on ? "[x] " : "[ ] ") + text + disabled};
        return {"[ " + text + (button->keyEquivalent() == "\r" ? " ⏎" : "") + " ]" + disabled};
    }
    Lines out;
    for (const auto& sub : v.subviews()) {
        auto lines = renderView(*sub);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

std::string TextRenderer::render(const Window& window) {
    return joinLines(renderWindowLines(window));
}

std::string TextRenderer::render(const Popover& popover) {
    if (!popover.window()) return "popover (not shown)\n";
    return render(*popover.window());
}

std::string TextRenderer::render(const Menu& menu) {
    struct Row {
        std::string left, right;
    };
    std::vector<Row> rows;
    for (const auto& item : menu.items()) {
        if (item->isHidden()) continue;
        if (item->isSeparatorItem()) {
            rows.push_back({"\x01", ""});
            continue;
        }
        std::string mark = item->state() == ControlState::on      ? "✓ "
                           : item->state() == ControlState::mixed ? "- "
                                                                  : "  ";
        std::string title = std::string(static_cast<std::size_t>(item->indentationLevel()) * 2, ' ');
        if (item->image()) title += imageText(item->image().get()) + " ";
        title += item->title();
        if (!item->isEffectivelyEnabled()) title = "(" + title + ")";
        std::string right = item->hasSubmenu() ? "▸" : item->keyEquivalentDescription();
        rows.push_back({mark + title, right});
    }
    std::size_t width = 0;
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
    auto items = bar.items();
    std::sort(items.begin(), items.end(), [](StatusItem* a, StatusItem* b) {
        auto fa = a->frameOnScreen(), fb = b->frameOnScreen();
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
    std::string out = renderStatusBar(app);
    for (const auto& w : app.visibleWindows())
        out += render(*w);
    if (app.openMenu()) out += render(*app.openMenu()->menu);
    return out;
}

} // namespace ui
