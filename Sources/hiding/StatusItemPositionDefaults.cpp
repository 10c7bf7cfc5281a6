#include "Sources/hiding/StatusItemPositionDefaults.hpp"

#include <cctype>

namespace StatusItemPositionDefaults {

std::string controlAutosaveName(std::int64_t version) {
    return "Varnholt.Main.v" + std::to_string(version);
}
std::string spacerAutosaveName(std::int64_t version) {
    return "Varnholt.Spacer.v" + std::to_string(version);
}
std::string separatorAutosaveName(std::int64_t version) {
    return "Varnholt.Separator.v" + std::to_string(version);
}

std::int64_t effectiveAutosaveVersion(std::optional<std::int64_t> stored) {
    return stored && *stored > 1 ? *stored : 1;
}

std::string byHostAutosaveName(const std::string& name) {
    const auto underscore = name.find('_');
    if (underscore == std::string::npos) return name + "_v6";
    std::string head = name.substr(0, underscore);
    std::string tail = name.substr(underscore + 1);
    if (!tail.empty()) tail[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(tail[0])));
    return head + "_" + tail + "_v6";
}

std::string preferredPositionKey(const std::string& autosaveName) {
    return std::string(preferredPositionPrefix) + autosaveName;
}

std::optional<std::string> namePart(const std::string& key) {
    for (std::string_view prefix : defaultsKeyPrefixes) {
        if (key.starts_with(prefix)) return key.substr(prefix.size());
    }
    return std::nullopt;
}

bool shouldRemoveSupersededKey(const std::string& name, const std::set<std::string>& current) {
    bool ours = false;
    for (std::string_view prefix : statusItemAutosaveNamePrefixes)
        ours = ours || name.starts_with(prefix);
    if (!ours) return false;
    if (current.contains(name)) return false;
    for (const auto& c : current) {
        if (byHostAutosaveName(c) == name) return false;
    }
    return true;
}

double spacerPosition(std::optional<double> controlPosition) {
    return controlPosition ? *controlPosition + 0.01 : 0.01;
}

} // namespace StatusItemPositionDefaults
