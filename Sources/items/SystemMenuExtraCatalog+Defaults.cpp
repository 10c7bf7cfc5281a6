// Reading the system UI server's defaults and the menu extra bundles on disk: kept apart from the
// pure matching so that code which only matches does not pull in the platform.
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Workspace.hpp"
#include "Sources/items/SystemMenuExtraCatalog.hpp"

namespace SystemMenuExtraCatalog {

std::vector<SystemMenuExtraDescriptor> currentDescriptors() {
    rt::UserDefaults* suite = ns::userDefaults(std::string(suiteName));
    if (!suite) return {};
    return descriptors(
        suite->stringArray(std::string(menuExtrasKey)),
        [](const std::string& path) { return ns::bundleIdentifierAtPath(path); },
        [suite](const std::string& key) -> std::optional<double> {
            const std::optional<rt::PlistValue> value = suite->object(key);
            return value ? value->doubleValue() : std::nullopt;
        });
}

} // namespace SystemMenuExtraCatalog
