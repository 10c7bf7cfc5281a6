#pragma once

#include <string>
#include <vector>

namespace ui {

class Application;
class Menu;
class Popover;
class View;
class Window;
namespace view {
struct ResolvedNode;
class HostingView;
} // namespace view

// Prints what the user interface shows, for a person to read (the shell, the demo, test failure
// messages): windows, panels and popovers as boxes, menus as lists, the menu bar as a line per
// status item.
//
// Declarative content is drawn from its laid-out frames into a character grid of 6 points per
// column and 14 points per row, so things stand where they stand on screen: trailing chips at the
// trailing edge, indented dividers indented, centred content centred. A token that would run into
// the next one on its row is pushed right to keep one blank between them. Scroll views show what
// fits their frame and "▾ N more" for the rows beyond it.
//
// Content: texts as they read; [ Button ] (a ⏎ marks the default action, "(disabled)" follows a
// disabled control); [x] / [ ] / [-] for checkboxes; ⟨symbol⟩ for images; ( chip ) for texts on a
// capsule, which is how badges read; a rule for dividers; cards (filled backgrounds) and drop
// highlights (stroked overlays) as boxes of their own. Invisible (opacity 0) content is left out.
// On a terminal (setColors(true)) disabled content is dim, tinted text takes its colour, chips are
// reversed and prominent buttons bold blue.
//
// The reading-order layout prints the same tokens one after another, as the views read rather
// than where they stand; `expect text` matches against it so that a check never depends on columns.
class TextRenderer {
  public:
    enum class Layout { frames, readingOrder };
    static constexpr double pointsPerColumn = 6;
    static constexpr double pointsPerRow = 14;

    static std::string render(const Window& window, Layout layout = Layout::frames);
    static std::string render(const Popover& popover);
    static std::string render(const Menu& menu);
    static std::string renderStatusBar(const Application& app);
    // The menu bar, every visible window and the open menu.
    static std::string renderScreen(const Application& app);
    // A declarative tree (no frame around it).
    static std::vector<std::string> renderTree(view::HostingView& hosting, Layout layout = Layout::frames);
    // An AppKit view and its subviews.
    static std::vector<std::string> renderView(const View& view, Layout layout = Layout::frames);
    // ANSI colours and styles in the output (for a terminal); off by default.
    static void setColors(bool on);
    static bool colors();
};

} // namespace ui
