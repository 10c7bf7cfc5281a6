#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/runtime/PropertyList.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

// The iCloud key-value store of the current process, the signed-in account's identity and the
// entitlement that grants the store.

namespace kvstore {

// Untyped notice information, as the system hands it over: read every entry defensively.
using UserInfo = std::map<std::string, rt::PlistValue>;
inline constexpr const char* changeReasonKey = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline constexpr const char* changedKeysKey = "NSUbiquitousKeyValueStoreChangedKeysKey";

// The bytes stored under a key; nothing when nothing, or something that is not bytes, is there.
std::optional<std::string> data(const std::string& key);
void setData(const std::string& bytes, const std::string& key);
// Exchanges the store's contents with iCloud now; false when the store could not.
bool synchronize();

// The store changed from outside this process (another device, the first download, a quota
// violation, an account change). The user info may be missing.
ns::Observation addDidChangeExternallyObserver(std::function<void(const std::optional<UserInfo>&)> observer);
// The signed-in iCloud account changed (signed in, out, or another one).
ns::Observation addIdentityDidChangeObserver(std::function<void()> observer);

// The signed-in account's identity token as opaque archived bytes; nothing when signed out.
std::optional<std::string> ubiquityIdentityToken();

// Whether the running process carries an entitlement (any value counts).
bool hasEntitlement(const std::string& name);
inline constexpr const char* keyValueStoreEntitlement = "com.apple.developer.ubiquity-kvstore-identifier";

} // namespace kvstore
