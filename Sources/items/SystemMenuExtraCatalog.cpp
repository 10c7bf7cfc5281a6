/*
 * Turns the stored list of menu extras into descriptors, then pairs those with item frames by
 * their order along the bar, not by distance. The first function filters bundle identifiers by
 * prefix and attaches the stored position; the second drops the claimed extras and names the
 * frames only when the counts agree and the order is unambiguous. No state is shared between them:
 * lookups come in as callables, and the list goes from one to the other through the caller.
 */
#include "Sources/items/SystemMenuExtraCatalog.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "Sources/items/LocalizedText.hpp"

namespace SystemMenuExtraCatalog {

std::vector<SystemMenuExtraDescriptor>
descriptors(const std::optional<std::vector<std::string>>& menuExtraPaths,
            const std::function<std::optional<std::string>(const std::string& path)>& bundleIdentifierAtPath,
            const std::function<std::optional<double>(const std::string& key)>& numberForKey) {
    std::vector<SystemMenuExtraDescriptor> result;
    if (!menuExtraPaths) return result;
    for (const std::string& path : *menuExtraPaths) {
        const std::optional<std::string> bundleIdentifier = bundleIdentifierAtPath(path);
        if (!bundleIdentifier) continue;
        // The bare "com.apple.menuextra" is the host of the extras, not an extra.
        if (LocalizedText::equalCaseInsensitive(*bundleIdentifier, "com.apple.menuextra")) continue;
        const std::string lowered = LocalizedText::lowercased(*bundleIdentifier);
        if (!lowered.starts_with("com.apple.menuextra.")) continue;
        // The position key carries the identifier exactly as the bundle spells it.
        const std::optional<double> position =
            numberForKey(std::string(preferredPositionKeyPrefix) + *bundleIdentifier);
        // A missing position does not drop the extra: it still counts in the one-to-one check
        // below, and blocks the match when two or more extras remain.
        result.push_back(SystemMenuExtraDescriptor{lowered, position});
    }
    return result;
}

std::vector<std::optional<std::string>>
matchCanonicalIdentifiers(const std::vector<SystemMenuExtraDescriptor>& allDescriptors,
                          const std::vector<Rect>& itemFrames,
                          const std::vector<std::string>& claimedIdentifiers) {
    // One empty slot per frame, so each early return means "no names" while keeping the caller's
    // indexes valid.
    std::vector<std::optional<std::string>> result(itemFrames.size());

    std::set<std::string> claimed;
    for (const std::string& identifier : claimedIdentifiers)
        claimed.insert(LocalizedText::lowercased(identifier));
    std::vector<SystemMenuExtraDescriptor> descriptors;
    for (const SystemMenuExtraDescriptor& descriptor : allDescriptors) {
        if (!claimed.contains(LocalizedText::lowercased(descriptor.canonicalIdentifier))) {
            descriptors.push_back(descriptor);
        }
    }

    // Only a one-to-one correspondence is trusted; anything else would be a guess.
    if (descriptors.empty() || descriptors.size() != itemFrames.size()) return result;
    // A lone pair needs no ordering, so its stored position may be missing.
    if (descriptors.size() == 1) {
        result[0] = descriptors[0].canonicalIdentifier;
        return result;
    }

    std::set<double> positions;
    for (const SystemMenuExtraDescriptor& descriptor : descriptors) {
        const auto& position = descriptor.preferredPosition;
        // Equal positions would leave the order open, and NaN has no place in the ordering that
        // the set and the sort need; it is tested before the insert for that reason.
        if (!position || std::isnan(*position) || !positions.insert(*position).second) return result;
    }
    for (const Rect& frame : itemFrames) {
        if (std::isnan(frame.midX())) return result;
    }

    std::stable_sort(descriptors.begin(), descriptors.end(), [](const auto& a, const auto& b) {
        return *a.preferredPosition < *b.preferredPosition;
    });
    std::vector<size_t> frameOrder(itemFrames.size());
    std::iota(frameOrder.begin(), frameOrder.end(), size_t{0});
    // Sorts indexes, not frames, so names can be written back in the caller's order. With
    // positions A=10, B=50 and centres 100, 300, frameOrder becomes {1, 0}: A goes to result[1], B
    // to result[0].
    std::stable_sort(frameOrder.begin(), frameOrder.end(), [&itemFrames](size_t a, size_t b) {
        return itemFrames[a].midX() > itemFrames[b].midX();
    });
    for (size_t i = 0; i < descriptors.size(); ++i)
        result[frameOrder[i]] = descriptors[i].canonicalIdentifier;
    return result;
}

} // namespace SystemMenuExtraCatalog
