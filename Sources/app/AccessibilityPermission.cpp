#include "Sources/app/AccessibilityPermission.hpp"

#include "Platform/api/Accessibility.hpp"

AccessibilityPermission& AccessibilityPermission::shared() {
    static AccessibilityPermission permission;
    return permission;
}

AccessibilityPermission::AccessibilityPermission() : isTrusted(ax::isProcessTrusted()) {}

void AccessibilityPermission::refresh() {
    const bool trusted = ax::isProcessTrusted();
    if (trusted != isTrusted.get()) isTrusted.set(trusted);
}
