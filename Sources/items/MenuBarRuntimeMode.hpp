#pragma once

// How Corvane hides items: by dragging them behind its spacer (divider), or by handing the system an
// allow list through its private visibility interface (native visibility, systems after 26).
enum class MenuBarRuntimeMode { divider, nativeVisibility };

inline constexpr MenuBarRuntimeMode menuBarRuntimeMode(int operatingSystemMajorVersion) {
    return operatingSystemMajorVersion > 26 ? MenuBarRuntimeMode::nativeVisibility
                                            : MenuBarRuntimeMode::divider;
}

// How a native collapse ended: the restriction took hold and the control stands; a newer collapse or
// an expand overtook it (it reports nothing); or it failed and says why.
enum class NativeCollapseOutcome { done, superseded, failed };

// The mode of the system this process runs on. The manager copies it once at construction and never
// asks again; it is not cached here because one simulation process may host Macs of both versions.
MenuBarRuntimeMode currentMenuBarRuntimeMode();
