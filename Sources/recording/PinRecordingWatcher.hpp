#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/runtime/SerialQueue.hpp"
#include "Sources/app/HotKeyShortcut.hpp"
#include "Sources/pins/MenuTreeReader.hpp"
#include "Sources/recording/PinRecorder.hpp"
#include "Sources/recording/PinRecordingRules.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Follows the user's clicks through another application's menu while a pin is recorded: what
// lies under each press, drag and release, the status-item menu that opened (read while it is
// up), and the item finally chosen. Work runs on two serial queues; it reports only through
// `deliver`. Queued work holds the watcher, so it outlives its listener until that work is done.
class PinRecordingWatcher : public std::enable_shared_from_this<PinRecordingWatcher> {
  public:
    static constexpr const char* clicksLabel = "com.brimloft.corvane.record-a-pin.clicks";
    static constexpr const char* menusLabel = "com.brimloft.corvane.record-a-pin.menus";
    static constexpr const char* fallbackBundleIdentifier = "com.brimloft.corvane";
    static constexpr float elementTimeout = 0.25f, applicationTimeout = 1.0f;
    static constexpr std::size_t longestChain = 16;
    static constexpr double statusMenuWait = 1.0, trayMenuWait = 2.5, menuPoll = 0.05;
    static constexpr double releaseTolerance = 1, closeWait = 0.4, closePoll = 0.04;

    enum class ButtonKind { down, dragged, up };
    struct Button {
        ButtonKind kind = ButtonKind::up;
        std::set<std::int64_t> windows; // with `down`: every on-screen window just before the press
    };
    struct StatusMenuRead;
    struct Hit {
        std::int32_t processIdentifier = 0;
        std::vector<ax::Element> elements;
        std::vector<PinRecordingElement> chain;
        PinRecordingAnchor anchor = PinRecordingAnchor::none;
        std::optional<ax::Element> menuBarItem;
        std::optional<Rect> leafFrame;
        // The outermost menu of the chain.
        std::optional<ax::Element> topMenu() const;
        // The status menu's read with the submenus along the chain that were read empty (they
        // fill when opened) read again while they showed, as a run reads them.
        std::shared_ptr<const StatusMenuRead> filled;
    };
    struct StatusItemClick {
        ax::Element element;
        std::int32_t processIdentifier = 0;
    };
    struct StatusMenuRead {
        StatusItemClick click;
        std::shared_ptr<MenuTreeReader> reader;
        PinnedMenuNode root;
    };
    struct OpenedMenu {
        std::int32_t processIdentifier = 0;
        ax::Element menu;
    };

    static std::shared_ptr<PinRecordingWatcher> make(PinRecorder::Deliver deliver);
    explicit PinRecordingWatcher(PinRecorder::Deliver deliver);

    const std::int32_t ownProcessIdentifier;
    const std::string ownBundleIdentifier;

    // Main thread: queue one mouse event (top-left coordinates).
    void observe(Button button, Point point);
    void observeTrayClick(const PinRecordingTrayClick& click);
    void stop();

    // The numbers of the on-screen windows (desktop elements excluded) of one process, or of all.
    static std::set<std::int64_t> onScreenWindowNumbers(std::optional<std::int32_t> owner);

    // The pieces of the work, callable on a queue (and from tests).
    std::optional<Hit> hitTest(Point point) const;
    std::optional<PinRecordingEvent> capture(const Hit& hit);
    std::optional<PinnedActionPolicy::StatusItemExclusion>
    statusItemExclusion(const StatusItemClick& click) const;
    bool isStopped() const;
    std::optional<StatusMenuRead> statusMenu() const;
    std::optional<OpenedMenu> openedMenu() const;
    std::optional<Hit> candidate() const;

  private:
    void pressed(Point point, const std::set<std::int64_t>& windowsBefore);
    void hovered(Point point);
    void released(Point point);
    void noteCandidate(Hit hit);
    // Reads again, into `hit.filled`, the submenus along the hit's titles that the status menu's
    // read found empty.
    void readFilledLevels(Hit& hit) const;
    PinRecordingAnchor anchor(const ax::Element& element, const std::string& role, std::int32_t pid) const;
    static bool opensSubmenu(const ax::Element& element);
    void watchStatusItem(const StatusItemClick& click, const std::set<std::int64_t>& windowsBefore,
                         std::optional<PinnedActionPolicy::StatusItemExclusion> exclusion, double timeout);
    void watchTrayItem(const PinRecordingTrayClick& click);
    void closeOpenedMenu(const OpenedMenu& opened);
    void refuse(PinRecordingRefusal refusal);
    PinRecordingEvent captureStatusMenu(const Hit& hit, const std::string& bundleIdentifier);
    PinRecordingEvent captureAppMenu(const Hit& hit, const std::string& applicationName,
                                     const std::string& bundleIdentifier);
    // Which live item showed the clicked menu: the item clicked, else the item whose menu the
    // chain hangs from, else the item whose menu was read last.
    static std::optional<std::size_t> statusItemShowing(const Hit& hit,
                                                        const std::optional<StatusMenuRead>& read,
                                                        const std::vector<LiveStatusItem>& items);

    PinRecorder::Deliver deliver_;
    ax::Element systemWide_;
    rt::SerialQueue clicks_;
    rt::SerialQueue menus_;
    mutable std::mutex lock_;
    bool isStopped_ = false;
    bool isDragPending_ = false;
    std::optional<Hit> candidate_;
    std::optional<StatusMenuRead> statusMenu_;
    std::optional<OpenedMenu> openedMenu_;
};

// What the recorder holds while a recording runs: the global mouse monitor and the Escape hot key,
// with the watcher behind them.
class PinRecordingListener final : public PinRecordingListening {
  public:
    static constexpr std::uint16_t escapeKeyCode = 53;

    PinRecordingListener(PinRecorder::Deliver deliver, std::unique_ptr<HotKeyRegistering> escape);
    ~PinRecordingListener() override;

    // Installs the monitor (false when the system gives none), then the Escape hot key.
    bool begin();
    void stop() override;
    void observeTrayClick(const PinRecordingTrayClick& click) override;
    const std::shared_ptr<PinRecordingWatcher>& watcher() const { return watcher_; }

  private:
    std::shared_ptr<PinRecordingWatcher> watcher_;
    std::unique_ptr<HotKeyRegistering> escape_;
    std::optional<ns::Observation> mouseMonitor_;
};
