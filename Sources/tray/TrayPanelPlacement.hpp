#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Screens.hpp"

#include <optional>
#include <vector>

// Where the tray panel goes and which parts of its window answer the pointer. Screen rectangles
// are AppKit coordinates (y up).
namespace TrayPanelPlacement {

// Both auxiliary top areas with a gap between them.
bool hasNotch(const ns::Screen& screen);

// The screen a rectangle belongs to: the one it overlaps most (the earlier on ties), else the one
// nearest its centre. An empty rectangle means the first notched screen, else the main one, else
// the first.
std::optional<ns::Screen> screen(const Rect& containing, const std::vector<ns::Screen>& screens,
                                 const std::optional<ns::Screen>& mainScreen);

struct Placement {
    Rect panelFrame;
    double tabMidX = 0; // the tab's centre, from the panel's left edge
    friend bool operator==(const Placement&, const Placement&) = default;
};

// The panel for `entryCount` cells and `hungryAppCount` flagged applications, hanging from the
// anchor's menu bar on `screen`, centred under the notch (or the screen's middle) and kept 8 pt
// inside the screen.
Placement place(const ns::Screen& screen, const Rect& anchor, int entryCount, int hungryAppCount);

// The grid does not fit the panel's height and scrolls.
bool needsScrolling(double panelHeight, int entryCount, int hungryAppCount);

// The chevron's hit area in the window's content (top-left origin, y down).
Rect chevronRect(double tabMidX, double panelWidth, bool showsHint);

// A window location (y up) inside the chevron of a content view `contentHeight` high.
bool isInsideChevron(Point windowLocation, double contentHeight, double tabMidX, double panelWidth,
                     bool showsHint);

} // namespace TrayPanelPlacement
