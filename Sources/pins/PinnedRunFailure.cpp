/*
 * Turns the reason a run failed into the text shown to the user. The variant's current alternative
 * picks one lambda, which builds its text from the names, titles or counts that alternative
 * carries. There is no catch-all lambda, so an alternative added to the variant without its own
 * text here doesn't compile.
 */
#include "Sources/pins/PinnedRunFailure.hpp"

#include "Sources/items/LocalizedText.hpp"

namespace {
// Joins the lambdas into one callable. The using-declaration brings their call operators into a
// single overload set, without which the call would be ambiguous.
template <class... F> struct Cases : F... { using F::operator()...; };
template <class... F> Cases(F...) -> Cases<F...>;

// With eight choices available the first six are named and the other two are left out without a
// mark.
constexpr std::size_t listedChoices = 6;
} // namespace

// std::visit needs the same return type from every lambda, here std::string.
std::string PinnedRunFailure::message() const {
    return std::visit(
        Cases{
            [](const AppNotRunning& f) { return f.application + " isn't running. Open it and try again."; },
            [](const StatusItemMissing& f) {
                return f.application + " is running but its menu bar item couldn't be found.";
            },
            [](const MenuDidNotOpen& f) {
                return f.application + "'s menu didn't open. It may show a panel instead of a menu.";
            },
            [](const BehindNotch& f) {
                return f.application +
                       "'s menu bar item stands behind the notch, where Corvane can't click it. Open it "
                       "from the tray under the notch.";
            },
            [](const MenuTooLarge& f) {
                return f.application + "'s menu is too large to read, so Corvane can't reach this item.";
            },
            [](const MenuTooDeep& f) {
                return f.application +
                       "'s menu is nested too deeply to read, so Corvane can't reach this item.";
            },
            [](const StatusItemChanged& f) {
                return "This item changed: " + f.application +
                       "'s menu bar items aren't the ones it was pinned among, so Corvane won't guess which "
                       "one to open.";
            },
            [](const Retitled& f) {
                // The last title is the item itself, those before it the menus leading there. An
                // empty list gives a pair of empty quotes rather than reading past the end.
                return "This item is now called \"" + (f.titles.empty() ? std::string() : f.titles.back()) +
                       "\".";
            },
            [](const ItemChanged& f) {
                std::string text = "This item changed: \"" + f.step + "\" is no longer in the menu.";
                // With nothing to list, the text ends after its first sentence. With "Open" and
                // "Quit" available it goes on as: Current choices: Open, Quit.
                if (f.available.empty()) return text;
                text += " Current choices: ";
                for (std::size_t i = 0; i < f.available.size() && i < listedChoices; ++i) {
                    if (i > 0) text += ", ";
                    text += f.available[i];
                }
                return text + ".";
            },
            [](const Ambiguous& f) {
                return std::to_string(f.count) + " items are called \"" + f.step +
                       "\", so Corvane won't guess.";
            },
            [](const Excluded& f) {
                // Lowercased because the reason continues a sentence after the colon.
                return "\"" + f.title +
                       "\" can't run: " + LocalizedText::lowercased(PinnedActionPolicy::reason(f.reason)) +
                       ".";
            },
            [](const PressFailed& f) { return "\"" + f.title + "\" didn't respond to the press."; },
            [](const AccessibilityDenied&) {
                // Wrapped explicitly: a bare literal would make this lambda return a const char*
                // and break the shared return type.
                return std::string("Corvane needs Accessibility access to open other apps' menus.");
            },
        },
        kind);
}
