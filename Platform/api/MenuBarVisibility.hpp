#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The system's private menu bar client interface: a configuration names the system items and the
// bundles that may show status items, and an assertion activated with it keeps every other item out
// of the bar until it is invalidated. Nothing of it is linked; everything is looked up at run time
// and any step may come up empty.

namespace mbc {

inline constexpr const char* frameworkPath =
    "/System/Library/PrivateFrameworks/MenuBarClientCore.framework/MenuBarClientCore";
inline constexpr int loadNow = 2;

// An object of the interface (a class, a configuration, an assertion); null when it could not be
// made. Opaque to callers.
struct Object;
using ObjectRef = std::shared_ptr<Object>;

// Loads the framework; false when this system has none. The handle is never closed.
bool loadFramework(const std::string& path, int mode);
// A class by name, or null.
ObjectRef classNamed(const std::string& name);
// Whether instances of the class answer the selector.
bool instancesRespondTo(const ObjectRef& cls, const std::string& selector);
// alloc + initWithAllowedSystemItems:allowedBundleIdentifiers:; null when the interface refuses.
ObjectRef makeConfiguration(const ObjectRef& cls, const std::vector<int>& systemItems,
                            const std::vector<std::string>& bundleIdentifiers);
// alloc + init; may be null.
ObjectRef makeAssertion(const ObjectRef& cls);

// What the completion receives: nothing for success, or the text description of the error.
using ActivationHandler = std::function<void(std::optional<std::string> error)>;
// activateWithConfiguration:completionHandler:. The handler may be called on any thread, late,
// twice or never.
void activate(const ObjectRef& assertion, const ObjectRef& configuration, ActivationHandler handler);
// invalidate: the assertion's effect ends.
void invalidate(const ObjectRef& assertion);

} // namespace mbc
