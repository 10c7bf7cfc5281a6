/*
 * Turns the two attention counts into the entries of the right-click menu, grouped by section in
 * display order, and words the title for new arrivals. Both functions work from their arguments
 * alone and keep no state.
 */
#include "Sources/app/ControlMenuPlan.hpp"

namespace ControlMenuPlan {

std::vector<std::vector<ControlMenuEntry>> sections(const ControlMenuAttention& attention) {
    using K = ControlMenuEntry::Kind;
    std::vector<std::vector<ControlMenuEntry>> result;
    std::vector<ControlMenuEntry> attentionSection;
    if (attention.newArrivalCount >= 1)
        attentionSection.push_back(ControlMenuEntry::reviewNewArrivals(attention.newArrivalCount));
    if (attention.hungryAppCount >= 1)
        attentionSection.push_back(ControlMenuEntry::hungryApps(attention.hungryAppCount));
    // Pushed only when filled, so no empty group reaches the menu: counts of 0 and 0 give six
    // sections, counts of 2 and 0 give seven, the first holding one entry.
    if (!attentionSection.empty()) result.push_back(std::move(attentionSection));
    result.push_back({ControlMenuEntry::of(K::pinnedActions)});
    result.push_back({ControlMenuEntry::of(K::configureItems), ControlMenuEntry::of(K::toggleHiding)});
    result.push_back({ControlMenuEntry::of(K::refreshItems)});
    result.push_back({ControlMenuEntry::of(K::settings)});
    result.push_back({ControlMenuEntry::of(K::version), ControlMenuEntry::of(K::about),
                      ControlMenuEntry::of(K::checkForUpdates), ControlMenuEntry::of(K::automaticUpdates)});
    result.push_back({ControlMenuEntry::of(K::quit)});
    return result;
}

std::string reviewNewArrivalsTitle(int count) {
    // Any count but 1 takes the plural, 0 included; sections() makes this entry only from 1 up.
    if (count == 1) return "Review New Arrival\u2026";
    return "Review " + std::to_string(count) + " New Arrivals\u2026";
}

} // namespace ControlMenuPlan
