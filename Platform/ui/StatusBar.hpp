#pragma once

#include "Platform/ui/Button.hpp"
#include "Platform/ui/Host.hpp"
#include "Platform/ui/Window.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Application;
class StatusBar;
class StatusItem;

// The button of a status item (NSStatusBarButton). It is in a window exactly while its item is
// in the menu bar; the window is the item's menu bar window, whose frame the host reports.
class StatusBarButton : public Button {
  public:
    explicit StatusBarButton(StatusItem* item);
    StatusItem* statusItem() const { return item_; }
    std::string typeName() const override { return "StatusBarButton"; }

  protected:
    void contentDidChange() override;
    bool isMouseUpInside(const InputEvent& e) const override;

  private:
    friend class StatusItem;
    StatusItem* item_;
};

// A status item of this application (NSStatusItem). It stays in the menu bar until it is removed
// or its last reference goes.
class StatusItem : public std::enable_shared_from_this<StatusItem> {
  public:
    static constexpr double variableLength = -1;
    static constexpr double squareLength = -2;

    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    double length() const { return length_; }
    void setLength(double length);
    // The width the item takes: the square length is the bar's thickness, the variable length
    // follows the button's content.
    double resolvedWidth() const;
    const std::string& autosaveName() const { return autosaveName_; }
    void setAutosaveName(std::string name);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    // Always present (kept after removal, but then in no window).
    StatusBarButton* button() const { return button_.get(); }
    std::shared_ptr<StatusBarButton> sharedButton() const { return button_; }
    StatusBar* statusBar() const { return bar_; }

    bool isInStatusBar() const { return hostID_ != 0; }
    StatusItemID hostID() const { return hostID_; }
    // The item's frame on screen (AppKit coordinates); nothing while it is not laid out.
    std::optional<Rect> frameOnScreen() const;
    WindowNumber windowNumber() const;
    // Whether its button has a menu bar window (true while it is not in the bar).
    bool hasWindow() const;

    // Pushes the current length, name, visibility and texts to the menu bar.
    void sync();

  private:
    friend class StatusBar;
    friend class StatusItemWindow;
    StatusItem(StatusBar* bar, double length);
    void attach();
    void detach();
    StatusItemSpec spec() const;
    void layoutButton();
    // Tells the application's observers when the host laid the item out at another place or width.
    void reportFrameChange();

    StatusBar* bar_;
    double length_;
    std::string autosaveName_;
    bool visible_ = true;
    StatusItemID hostID_ = 0;
    std::shared_ptr<StatusBarButton> button_;
    std::shared_ptr<Window> window_;
    StatusItemSpec lastSpec_;
    std::optional<Rect> reportedFrame_;
};

// The system status bar (NSStatusBar.system) of one application.
class StatusBar {
  public:
    explicit StatusBar(Application& app) : app_(app) {}
    ~StatusBar();

    // The bar of the current application.
    static StatusBar& system();

    double thickness() const;
    std::shared_ptr<StatusItem> statusItem(double length);
    void removeStatusItem(StatusItem& item);
    void removeStatusItem(const std::shared_ptr<StatusItem>& item) {
        if (item) removeStatusItem(*item);
    }
    // The items in the bar, in the order they were added.
    std::vector<StatusItem*> items() const;
    StatusItem* item(StatusItemID hostID) const;
    Application& application() const { return app_; }
    // Application termination: every item leaves the bar.
    void removeAll();
    // The host laid its bar out again, perhaps at another thickness: every item's button takes the
    // bar's height and a square item its new width.
    void hostDidChangeLayout();

  private:
    friend class StatusItem;
    Application& app_;
    std::vector<StatusItem*> items_; // not owned: a status item lives as long as its owner keeps it
};

} // namespace ui
