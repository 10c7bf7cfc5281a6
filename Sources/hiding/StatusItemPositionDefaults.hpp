#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The menu bar remembers where a status item stood under its autosave name, in
// "NSStatusItem Preferred Position <name>" keys. Corvane keeps these keys for its own items in two
// places: its own defaults, and the by-host global domain under the by-host form of the name.
namespace StatusItemPositionDefaults {

inline constexpr std::array<std::string_view, 3> defaultsKeyPrefixes = {
    "NSStatusItem Preferred Position ", "NSStatusItem Visible ", "NSStatusItem VisibleCC "};
inline constexpr std::array<std::string_view, 3> statusItemAutosaveNamePrefixes = {
    "Varnholt.Main.v", "Varnholt.Separator.v", "Varnholt.Spacer.v"};

inline constexpr std::string_view preferredPositionPrefix = "NSStatusItem Preferred Position ";
inline constexpr const char* globalDomain = ".GlobalPreferences";

// Autosave names of the own items for a version (at least 1).
std::string controlAutosaveName(std::int64_t version);
std::string spacerAutosaveName(std::int64_t version);
std::string separatorAutosaveName(std::int64_t version); // the spacer's old name, never created any more

// The highest version taken as stored; beyond it the stored value counts as damaged.
inline constexpr std::int64_t maxAutosaveVersion = 1'000'000;

// The version read from the stored value: above 1 (and at most the highest) as stored, anything
// else 1.
std::int64_t effectiveAutosaveVersion(std::optional<std::int64_t> stored);

std::string byHostAutosaveName(const std::string& name);
std::string preferredPositionKey(const std::string& autosaveName);

// The name part of a status-item key (first matching prefix removed), or nothing for other keys.
std::optional<std::string> namePart(const std::string& key);

bool shouldRemoveSupersededKey(const std::string& namePart,
                               const std::set<std::string>& currentAutosaveNames);

// Where a freshly created spacer goes: just left of the control (positions grow leftwards).
double spacerPosition(std::optional<double> controlPosition);
// The same, keeping a remembered spacer place that lies between the control's and that step: one
// taken beside a control dropped between other items, whose places may lie closer to it than the
// step (a spacer put back at the step would stand left of them, and they between the two).
double spacerPosition(std::optional<double> controlPosition, std::optional<double> spacerPosition);
// The closest place left of the control's: nothing another item remembers can lie between the two.
double spacerPositionBeside(std::optional<double> controlPosition);

// --- Reading and writing the two places (standard defaults and the by-host global domain).

// How far from the right end of the bar a position can mean anything: no screen, nor all of them
// side by side, is this wide.
inline constexpr double farthestPosition = 100'000;

// The remembered position; a stored value that is not a number within reach is none.
std::optional<double> preferredPosition(const std::string& autosaveName);
void seed(double position, const std::string& autosaveName, bool force);
void removeDefaults(const std::function<bool(const std::string& namePart)>& predicate);
void migrateLegacySeparator(const std::string& separatorAutosaveName, const std::string& controlAutosaveName,
                            bool seedsControlPosition);
void removeSupersededDefaults(const std::set<std::string>& currentAutosaveNames);

} // namespace StatusItemPositionDefaults
