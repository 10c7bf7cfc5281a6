#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/UserDefaults.hpp"

#include <optional>
#include <string>
#include <vector>

// Core Foundation preferences: values by (key, application domain, user, host). Corvane uses them
// for the status-item position keys in the by-host global domain; its own settings go through the
// standard user defaults object.

namespace prefs {

// The domain shared by every application (kCFPreferencesAnyApplication).
inline const std::string anyApplication = ".GlobalPreferences";

enum class User { current, any };
enum class Host { current, any };

// (domain, current user, current host) is the by-host form of the domain; (domain, current user,
// any host) the ordinary one. The any-user forms read as the current user's (one user per Mac).
std::optional<rt::PlistValue> copyValue(const std::string& key, const std::string& applicationID, User user,
                                        Host host);
// Writes a value, or removes the key when given nothing.
void setValue(const std::string& key, const std::optional<rt::PlistValue>& value,
              const std::string& applicationID, User user, Host host);
// Writes pending changes to disk and reads changes made by others; false when that failed.
bool synchronize(const std::string& applicationID, User user, Host host);
// The keys of the domain; nothing when the domain cannot be read.
std::optional<std::vector<std::string>> copyKeyList(const std::string& applicationID, User user, Host host);

} // namespace prefs

namespace ns {

// The current application's standard user defaults (its own domain).
rt::UserDefaults& standardUserDefaults();
// UserDefaults(suiteName:): another domain, e.g. "com.apple.systemuiserver"; nothing for an empty
// name or the global domain's name.
rt::UserDefaults* userDefaults(const std::string& suiteName);

} // namespace ns
