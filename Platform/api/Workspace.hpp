#pragma once

#include "Platform/api/Observation.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The workspace: running applications, their launch and termination, application bundles on disk,
// and what the current process knows about itself and the system.

namespace ns {

// An image handle. The platform draws it; Corvane only passes it on. A symbol image carries the
// symbol's name; an application icon carries the application's bundle identifier.
struct Image {
    enum class Kind { symbol, applicationIcon, named };
    Kind kind = Kind::named;
    std::string name;
    std::string accessibilityDescription;
    bool isTemplate = false; // drawn as a mask that takes the foreground colour
    friend bool operator==(const Image&, const Image&) = default;
};

// A system symbol by name; nothing when the system has no symbol of that name.
std::optional<Image> symbolImage(const std::string& name, const std::string& accessibilityDescription);

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// One running application as the workspace reports it at the moment of the call.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<Image> icon;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    // The bundle's location, e.g. "/Applications/Foo.app"; nothing for a bare executable.
    std::optional<std::string> bundlePath;
    std::optional<std::chrono::system_clock::time_point> launchDate;
    bool isTerminated = false;
    bool isActive = false;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The running applications, in the order the system lists them (launch order).
std::vector<RunningApplication> runningApplications();
std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier);
// The running applications with that bundle identifier (exact match), in list order.
std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier);

// Asks the application to quit (it may refuse or take time); false when no such process runs.
bool terminateApplication(std::int32_t processIdentifier);
bool forceTerminateApplication(std::int32_t processIdentifier);
// Brings the application to the front; false when no such process runs.
bool activateApplication(std::int32_t processIdentifier);

// Observers on the workspace's notification centre, called on the main loop (next turn after the
// change). The launch and termination observers receive the application concerned.
Observation addDidLaunchApplicationObserver(std::function<void(const RunningApplication&)> observer);
Observation addDidTerminateApplicationObserver(std::function<void(const RunningApplication&)> observer);
// Key-value observation of the running-application list: called after every change of it.
Observation observeRunningApplications(std::function<void()> observer);

// Application bundles on disk: where the application with that identifier is installed, running
// or not (a running copy first).
std::optional<std::string> urlForApplication(const std::string& bundleIdentifier);
// The icon the system shows for the application bundle at a path; nothing when no bundle is there.
std::optional<Image> iconForFile(const std::string& path);
// The bundle identifier of the bundle at a file path (an application or a menu extra); nothing when
// there is no bundle there or it has no identifier.
std::optional<std::string> bundleIdentifierAtPath(const std::string& path);
// When the item at a path was added to its folder (NSURLAddedToDirectoryDateKey).
std::optional<std::chrono::system_clock::time_point> addedToDirectoryDate(const std::string& path);
// Launches (or activates) the application at a bundle path; false when there is none.
bool openApplication(const std::string& bundlePath);
// Opens a URL (e.g. a settings pane); false when nothing handles it.
bool openURL(const std::string& url);

// The current process and the system.
struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;
    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};
OperatingSystemVersion operatingSystemVersion();
std::int32_t currentProcessIdentifier();
// The main bundle's identifier; nothing for a bare executable.
std::optional<std::string> mainBundleIdentifier();
// A value of the main bundle's information dictionary ("CFBundleShortVersionString", "CFBundleVersion").
std::optional<std::string> mainBundleInfoString(const std::string& key);
// Seconds since the system started (monotonic).
double systemUptime();

// The accessibility display option "Reduce motion" (accessibilityDisplayShouldReduceMotion), and
// observers of NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification, called on the main
// loop after a display option changed.
bool accessibilityDisplayShouldReduceMotion();
Observation addAccessibilityDisplayOptionsObserver(std::function<void()> observer);

} // namespace ns
