#include "Sources/native/NotchScanLog.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <cstdio>

namespace NotchScanLog {

const rt::Logger& notchLog() {
    static const rt::Logger log(MenuBarManager::ownBundleIdentifier(), "notch");
    return log;
}

std::string rectangle(const Rect& rect) {
    char text[128];
    std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f x %.1f)", rect.minX(), rect.minY(), rect.width(),
                  rect.height());
    return text;
}

std::string textList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += i ? ", \"" : "\"";
        for (char c : texts[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string numberList(const std::set<std::int32_t>& numbers) {
    std::string out = "[";
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        out += (it == numbers.begin() ? "" : ", ") + std::to_string(*it);
    return out + "]";
}

std::string extrasLine(const ExtrasMenuBarPresence& presence) {
    std::vector<std::string> frames;
    for (const Rect& frame : presence.frames)
        frames.push_back(rectangle(frame));
    return "Extras " + presence.bundleIdentifier + " pid " + std::to_string(presence.processIdentifier) +
           ": " + std::to_string(presence.itemCount) + " items at " + textList(frames);
}

std::string launchWatchLine(const std::set<std::int32_t>& watched,
                            const std::vector<ExtrasMenuBarPresence>& presences) {
    std::vector<std::string> icons;
    for (const auto& presence : presences)
        icons.push_back(extrasLine(presence));
    return "Launch watch scans; watched pids " + numberList(watched) + ", icons: " + textList(icons);
}

} // namespace NotchScanLog
