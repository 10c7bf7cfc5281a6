#pragma once

#include "Platform/api/Observation.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender (a Window*, Popover*, Application*...)
    std::map<std::string, std::string> userInfo;
};

// The application's own (default) notification centre. Posting is synchronous, as Foundation's
// is: every observer has run when post() returns. Observers run in the order they registered; an
// observer may remove itself or others while a notification is being posted.
class NotificationCenter {
  public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes one name (an empty name observes every notification) from one sender (null: any).
    [[nodiscard]] ns::Observation addObserver(std::string name, const void* object,
                                              std::function<void(const Notification&)> block);
    void post(const Notification& notification);
    void post(std::string name, const void* object) { post(Notification{std::move(name), object, {}}); }
    std::size_t observerCount() const;

  private:
    struct Entry {
        std::uint64_t id;
        std::string name;
        const void* object;
        std::shared_ptr<std::function<void(const Notification&)>> block;
    };
    struct State {
        std::vector<Entry> entries;
        std::uint64_t nextID = 1;
    };
    std::shared_ptr<State> state_;
};

// Names of the notifications the toolkit posts.
namespace Notifications {
inline constexpr const char* applicationDidFinishLaunching = "NSApplicationDidFinishLaunchingNotification";
inline constexpr const char* applicationDidBecomeActive = "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* applicationDidResignActive = "NSApplicationDidResignActiveNotification";
inline constexpr const char* applicationWillTerminate = "NSApplicationWillTerminateNotification";
inline constexpr const char* windowDidBecomeKey = "NSWindowDidBecomeKeyNotification";
inline constexpr const char* windowDidResignKey = "NSWindowDidResignKeyNotification";
inline constexpr const char* windowWillClose = "NSWindowWillCloseNotification";
// A status item's window moved or changed its width (the menu bar laid the item out anew).
inline constexpr const char* windowDidMove = "NSWindowDidMoveNotification";
inline constexpr const char* windowDidResize = "NSWindowDidResizeNotification";
inline constexpr const char* popoverWillShow = "NSPopoverWillShowNotification";
inline constexpr const char* popoverDidShow = "NSPopoverDidShowNotification";
inline constexpr const char* popoverWillClose = "NSPopoverWillCloseNotification";
inline constexpr const char* popoverDidClose = "NSPopoverDidCloseNotification";
inline constexpr const char* menuDidBeginTracking = "NSMenuDidBeginTrackingNotification";
inline constexpr const char* menuDidEndTracking = "NSMenuDidEndTrackingNotification";
} // namespace Notifications

} // namespace ui
