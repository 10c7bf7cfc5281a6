#pragma once

#include "Platform/ui/Host.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace ui {

// A window server in memory, for tests of the toolkit and of Corvane's views: one screen, the
// application's status items laid right to left from the screen's right edge in the order they
// were added (the first at the right end), and windows as rectangles in front-to-back order.
// Everything outside this application is "another application": clicks there go to global
// monitors only.
class HeadlessHost final : public Host {
  public:
    explicit HeadlessHost(Rect screenFrame = {0, 0, 1440, 900}, double statusBarThickness = 24);

    // ---- Host ---------------------------------------------------------------------------------
    StatusItemID addStatusItem(const StatusItemSpec& spec) override;
    void updateStatusItem(StatusItemID id, const StatusItemSpec& spec) override;
    void removeStatusItem(StatusItemID id) override;
    std::optional<Rect> statusItemFrame(StatusItemID id) const override;
    WindowNumber statusItemWindowNumber(StatusItemID id) const override;

    WindowNumber createWindow(const WindowSpec& spec) override;
    void updateWindow(WindowNumber number, const WindowSpec& spec) override;
    void orderWindowFront(WindowNumber number) override;
    void removeWindow(WindowNumber number) override;

    Rect mainScreenFrame() const override { return screenFrame_; }
    Rect mainScreenVisibleFrame() const override;
    double statusBarThickness() const override { return thickness_; }

    void beep() override { ++beepCount_; }
    void activateApplication() override;
    Point mouseLocation() const override { return mouse_; }
    void postUserEvent(const InputEvent& event) override;
    void applicationWillTerminate() override { ++terminations_; }

    // ---- What tests read and change --------------------------------------------------------------
    struct StatusItemRecord {
        StatusItemID id = 0;
        StatusItemSpec spec;
        WindowNumber window = 0;
    };
    struct WindowRecord {
        WindowNumber number = 0;
        WindowSpec spec;
        std::uint64_t order = 0; // larger is further in front within a level
    };

    // Status items in bar order, right to left.
    std::vector<StatusItemRecord> statusItems() const;
    const StatusItemRecord* statusItem(StatusItemID id) const;
    // Windows front to back (visible or not).
    std::vector<WindowRecord> windows() const;
    const WindowRecord* window(WindowNumber number) const;
    // The visible window in front at a screen point that takes mouse events; 0 when none.
    WindowNumber windowAt(Point p) const;
    // This application's status item at a screen point; 0 when none.
    StatusItemID statusItemAt(Point p) const;

    int beepCount() const { return beepCount_; }
    int activationRequests() const { return activationRequests_; }
    int terminations() const { return terminations_; }
    bool isApplicationActive() const { return active_; }
    // A person switching to another application (or back): tells the application.
    void setApplicationActive(bool active);
    // Whether activateApplication() makes the application active at once (the default).
    void setActivatesOnRequest(bool v) { activatesOnRequest_ = v; }
    void setMouseLocation(Point p) { mouse_ = p; }
    // Both move the status items, so they tell the application as a Mac's window server would.
    void setScreenFrame(Rect frame);
    void setStatusBarThickness(double t);

  private:
    std::map<StatusItemID, Rect> layout() const;
    void layoutDidChange();

    Rect screenFrame_;
    double thickness_;
    std::vector<StatusItemRecord> items_; // in the order they were added
    std::map<WindowNumber, WindowRecord> windows_;
    StatusItemID nextItem_ = 1;
    WindowNumber nextWindow_ = 100;
    std::uint64_t nextOrder_ = 1;
    Point mouse_;
    int beepCount_ = 0;
    int activationRequests_ = 0;
    int terminations_ = 0;
    bool active_ = false;
    bool activatesOnRequest_ = true;
    bool mouseCaptured_ = false; // a press began on this application and is not released yet
};

} // namespace ui
