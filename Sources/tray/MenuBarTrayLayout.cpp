/*
 * Computes the tray's sizes and frames from the entry count, the number of hungry applications and
 * the panel's frame. Column and row counts give the panel's natural size; a side margin and a band
 * below then widen the panel's frame into the window's, leaving room for the hover label and the
 * hint. The window, occupied and hint frames share one margin and one measured text height, so a
 * changed offset has to be carried through all three.
 */
#include "Sources/tray/MenuBarTrayLayout.hpp"

#include "Platform/ui/TextMeasure.hpp"

#include <algorithm>
#include <cmath>

namespace MenuBarTrayLayout {
namespace {

// The hint is 240 wide and a hover label at most 220: the window is 8 wider than either.
double sideBase(bool showsHint) {
    return showsHint ? 240 : 220;
}

double gridWidth(int columns) {
    return columns * cellWidth + (columns - 1) * cellSpacing;
}

int rowCount(int entryCount) {
    if (entryCount < 2) return 1;
    const int columns = columnCount(entryCount);
    // Rounds up: 7 entries in 4 columns give (7 + 3) / 4 = 2 rows. An empty tray still counts one
    // row.
    return (entryCount + columns - 1) / columns;
}

} // namespace

int columnCount(int n) {
    if (n < 2) return 1;
    if (n <= 6) return std::min(n, 3);
    // 7 entries take 4 columns; from 13 on it stays at 7.
    return std::min((n + 1) / 2, 7);
}

double naturalGridHeight(int entryCount) {
    const int rows = rowCount(entryCount);
    return rows * cellHeight + 2 * gridPadding + (rows - 1) * cellSpacing;
}

double bannerHeight(int hungryAppCount) {
    return hungryAppCount > 0 ? 69 + 30 * std::min(hungryAppCount, 3) : 0;
}

Size naturalPanelSize(int entryCount, int hungryAppCount) {
    double width = std::max(gridWidth(columnCount(entryCount)) + 2 * gridPadding, minimumPanelWidth);
    if (hungryAppCount > 0) width = std::max(width, hungryPanelWidth);
    return {width, naturalGridHeight(entryCount) + bannerHeight(hungryAppCount)};
}

double menuBarBottom(const Rect& statusItemFrame, const Rect& screenFrame, const Rect& visibleFrame) {
    if (visibleFrame.maxY() < screenFrame.maxY()) return visibleFrame.maxY();
    // The menu bar takes no room (it hides itself): the status item tells where it ends.
    const bool infinite = std::isinf(statusItemFrame.width()) || std::isinf(statusItemFrame.height());
    if (!statusItemFrame.isEmpty() && !infinite)
        return std::clamp(statusItemFrame.minY(), screenFrame.minY(), screenFrame.maxY());
    return screenFrame.maxY();
}

double sideMargin(double panelWidth, bool showsHint) {
    // A 66 wide panel with the hint gets 87 + 4 = 91 a side, a 248 wide window; a 256 wide one
    // falls back to 24.
    return std::max(std::ceil((sideBase(showsHint) - panelWidth) / 2) + 4, 24.0);
}

double hintTextHeight() {
    const auto font = ui::Font::system(ui::Font::smallSystemFontSize);
    // 220 is the hint's 240 less the 10 of padding on each side.
    const auto lines = ui::TextMeasure::wrap(dismissHintText, font, 220);
    return static_cast<double>(std::max<std::size_t>(lines.size(), 1)) * ui::TextMeasure::lineHeight(font);
}

Rect windowFrame(const Rect& p, bool showsHint) {
    const double m = sideMargin(p.width(), showsHint);
    const double band = showsHint ? std::max(std::ceil(std::ceil(hintTextHeight()) + 14 + 34 + 6), 42.0) : 42;
    return {p.minX() - m, p.minY() - band, p.width() + 2 * m, band + p.height() + tabHeight + 4};
}

Rect occupiedFrame(const Rect& p, bool showsHint) {
    const double m = sideMargin(p.width(), showsHint);
    // Without a hint the 28 is the hover label: a gap of 6 and its height of 22.
    const double band = showsHint ? std::ceil(hintTextHeight()) + 14 + 34 : 28;
    return {p.minX() - m, p.minY() - band, p.width() + 2 * m, band + p.height() + tabHeight};
}

Rect dismissHintFrame(Size panelSize) {
    const double m = sideMargin(panelSize.width, true);
    return {panelSize.width / 2 + m - 120, panelSize.height + 15 + 34, 240, std::ceil(hintTextHeight()) + 14};
}

double hoverLabelWidth(std::string_view title) {
    const double text = ui::TextMeasure::width(title, ui::Font::system(12, ui::FontWeight::medium));
    return std::clamp(std::ceil(text) + 20, 22.0, 220.0);
}

double gridLeadingInset(double panelWidth, int entryCount) {
    return std::max((panelWidth - gridWidth(columnCount(entryCount))) / 2, gridPadding);
}

} // namespace MenuBarTrayLayout
