#pragma once

#include "Platform/api/Geometry.hpp"

#include <string>
#include <string_view>

// The tray's geometry. Screen frames (menuBarBottom, windowFrame, occupiedFrame) are AppKit
// coordinates, y up; dismissHintFrame is in the window's content, top-left origin, y down.
namespace MenuBarTrayLayout {

inline constexpr double cellWidth = 32;
inline constexpr double cellHeight = 28;
inline constexpr double cellSpacing = 3;
inline constexpr double gridPadding = 7; // on each side
inline constexpr double minimumPanelWidth = 66;
inline constexpr double hungryPanelWidth = 256;
inline constexpr double tabHeight = 11;
inline constexpr double tabWidth = 36;
// The tab's centre keeps this far from the panel's ends: the body's corner, shoulder and half the tab.
inline constexpr double tabEndClearance = 33;

inline constexpr std::string_view dismissHintText =
    "Click the chevron or swipe up with two fingers to tuck the tray into the notch. Swipe down or move "
    "the pointer into the notch to bring it back.";

int columnCount(int entryCount);
double naturalGridHeight(int entryCount);
// The energy banner's height: none without hungry applications, at most three rows.
double bannerHeight(int hungryAppCount);
Size naturalPanelSize(int entryCount, int hungryAppCount);
// The y of the menu bar's lower edge on a screen.
double menuBarBottom(const Rect& statusItemFrame, const Rect& screenFrame, const Rect& visibleFrame);
// How far the window reaches beyond the panel on each side.
double sideMargin(double panelWidth, bool showsHint);
// The measured height of the dismiss hint's text.
double hintTextHeight();
Rect windowFrame(const Rect& panelFrame, bool showsHint);
Rect occupiedFrame(const Rect& panelFrame, bool showsHint);
Rect dismissHintFrame(Size panelSize);
double hoverLabelWidth(std::string_view title);
double gridLeadingInset(double panelWidth, int entryCount);

} // namespace MenuBarTrayLayout
