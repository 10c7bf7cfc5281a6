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

// Prints what the user interface shows, for a person to read (the shell, test failure messages):
// windows, panels and popovers as boxes with their content in reading order, menus as lists,
// the menu bar as a line per status item.
//
// Content: texts as they read; [ Button ] (a ⏎ marks the default action, "disabled" follows a
// disabled control); [x] / [ ] / [-] for checkboxes; ⟨symbol⟩ for images; ( chip ) for texts on a
// capsule; a rule for dividers; cards (filled backgrounds) and drop highlights (stroked overlays)
// as boxes of their own. Invisible (opacity 0) content is left out.
class TextRenderer {
  public:
    static std::string render(const Window& window);
    static std::string render(const Popover& popover);
    static std::string render(const Menu& menu);
    static std::string renderStatusBar(const Application& app);
    // The menu bar, every visible window and the open menu.
    static std::string renderScreen(const Application& app);
    // A declarative tree (no frame around it).
    static std::vector<std::string> renderTree(view::HostingView& hosting);
    // An AppKit view and its subviews.
    static std::vector<std::string> renderView(const View& view);
};

} // namespace ui
