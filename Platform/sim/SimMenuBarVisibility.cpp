// The simulated Mac's private menu bar visibility interface: assertions that, once activated,
// set the Mac's visibility allow list.
#include "Platform/api/MenuBarVisibility.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/sim/Mac.hpp"

#include <algorithm>

namespace mbc {

// One type stands behind all four kinds of handle, and the kind tells which fields mean something:
// an object made by makeConfiguration fills the allow list, one made by makeAssertion holds the
// number the Mac gave it, and the two class kinds use neither. Assertion state lives in the Mac
// under that number, so releasing the handle does not invalidate the assertion.
struct Object {
    enum class Kind { configurationClass, assertionClass, configuration, assertion };
    Kind kind;
    // Tells whether the Mac behind the raw pointer still exists. Test it before using mac, as
    // liveMac does.
    rt::WeakOwner<sim::Mac> macOwner;
    sim::Mac* mac = nullptr;
    sim::Mac::AllowList configuration;
    std::uint64_t assertion = 0;
};

namespace {

constexpr const char* configurationClassName = "MBAssessmentModeConfiguration";
constexpr const char* assertionClassName = "MBAssessmentModeAssertion";

// Lookups by name start here. With no current Mac, or one whose major version is below 27, the
// framework and both classes are absent.
sim::Mac* interfaceMac() {
    sim::Mac* mac = sim::Mac::current();
    if (mac == nullptr || mac->osMajorVersion() < 27) return nullptr;
    return mac;
}

// Works on the Mac that made the object, not on the current one, so a handle keeps its meaning
// when the current Mac changes. A null handle or a Mac that is gone gives nullptr, which the
// callers turn into a refusal or no action.
sim::Mac* liveMac(const ObjectRef& object) {
    if (!object || !object->macOwner) return nullptr;
    return object->mac;
}

ObjectRef makeObject(sim::Mac& mac, Object::Kind kind) {
    auto object = std::make_shared<Object>();
    object->kind = kind;
    object->mac = &mac;
    object->macOwner = mac.weakOwner();
    return object;
}

using Absence = sim::Mac::VisibilityFaults::Absence;

} // namespace

// Compares the path and records nothing, so classNamed gives the same result whether or not this
// was called first.
bool loadFramework(const std::string& path, int) {
    sim::Mac* mac = interfaceMac();
    return mac != nullptr && path == frameworkPath && mac->visibilityFaults().absence != Absence::framework;
}

ObjectRef classNamed(const std::string& name) {
    sim::Mac* mac = interfaceMac();
    if (mac == nullptr || mac->visibilityFaults().absence == Absence::framework) return nullptr;
    // With the configurationClass fault the name falls through to the final nullptr, while the
    // assertion class can still be found.
    if (name == configurationClassName && mac->visibilityFaults().absence != Absence::configurationClass)
        return makeObject(*mac, Object::Kind::configurationClass);
    if (name == assertionClassName) return makeObject(*mac, Object::Kind::assertionClass);
    return nullptr;
}

bool instancesRespondTo(const ObjectRef& cls, const std::string& selector) {
    sim::Mac* mac = liveMac(cls);
    if (mac == nullptr) return false;
    // With this fault the classes are still found but deny every selector.
    if (mac->visibilityFaults().absence == Absence::selector) return false;
    if (cls->kind == Object::Kind::configurationClass)
        return selector == "initWithAllowedSystemItems:allowedBundleIdentifiers:";
    if (cls->kind == Object::Kind::assertionClass)
        return selector == "activateWithConfiguration:completionHandler:" || selector == "invalidate";
    return false;
}

ObjectRef makeConfiguration(const ObjectRef& cls, const std::vector<int>& systemItems,
                            const std::vector<std::string>& bundleIdentifiers) {
    sim::Mac* mac = liveMac(cls);
    if (mac == nullptr || cls->kind != Object::Kind::configurationClass ||
        mac->visibilityFaults().nilConfiguration)
        return nullptr;
    ObjectRef configuration = makeObject(*mac, Object::Kind::configuration);
    configuration->configuration.systemItems.insert(systemItems.begin(), systemItems.end());
    configuration->configuration.bundleIdentifiers.insert(bundleIdentifiers.begin(), bundleIdentifiers.end());
    return configuration;
}

ObjectRef makeAssertion(const ObjectRef& cls) {
    sim::Mac* mac = liveMac(cls);
    if (mac == nullptr || cls->kind != Object::Kind::assertionClass || mac->visibilityFaults().nilAssertion)
        return nullptr;
    ObjectRef assertion = makeObject(*mac, Object::Kind::assertion);
    // The number is the link to the Mac's own record, and activate and invalidate pass it back.
    assertion->assertion = mac->makeVisibilityAssertion();
    return assertion;
}

// When the objects do not fit or the Mac is gone, this returns without calling the handler, so a
// caller must not count on an answer.
void activate(const ObjectRef& assertion, const ObjectRef& configuration, ActivationHandler handler) {
    sim::Mac* mac = liveMac(assertion);
    if (mac == nullptr || !configuration || assertion->kind != Object::Kind::assertion) return;
    mac->activateVisibilityAssertion(assertion->assertion, configuration->configuration, std::move(handler));
}

void invalidate(const ObjectRef& assertion) {
    sim::Mac* mac = liveMac(assertion);
    if (mac == nullptr || assertion->kind != Object::Kind::assertion) return;
    mac->invalidateVisibilityAssertion(assertion->assertion);
}

} // namespace mbc

namespace sim {

// Numbers start at 1 and are the index plus one: the third assertion gets 3 and sits at index 2.
// Invalidated entries must stay in the vector, since removing one would shift the numbers after
// it. Zero is left to mean no assertion.
std::uint64_t Mac::makeVisibilityAssertion() {
    VisibilityAssertion assertion;
    assertion.number = visibilityAssertions_.size() + 1;
    visibilityAssertions_.push_back(assertion);
    return assertion.number;
}

void Mac::activateVisibilityAssertion(std::uint64_t number, AllowList configuration,
                                      std::function<void(std::optional<std::string>)> handler) {
    if (number == 0 || number > visibilityAssertions_.size()) return;
    visibilityAssertions_[number - 1].configuration = configuration;
    // A silent system keeps the configuration but neither activates the assertion nor calls the
    // handler.
    if (visibilityFaults_.silent) return;
    // Copied so that the answer follows the faults set at the time of the request, even if they
    // change before it runs.
    const VisibilityFaults faults = visibilityFaults_;
    const int answers = faults.answersTwice ? 2 : 1;
    // The system takes the assertion on when it answers, unless it was invalidated meanwhile.
    auto answer = weak_.bind([this, number, faults, handler] {
        // Looked up again by number, because assertions made while the answer was waiting may have
        // moved the vector's elements.
        VisibilityAssertion& a = visibilityAssertions_[number - 1];
        if (!faults.rejection && !a.invalidated && !a.active) {
            a.active = true;
            // The sequence number is taken when the answer arrives, not at the request. Of two
            // assertions, the one answered last therefore counts as newest, whatever their
            // numbers.
            a.activatedSeq = ++visibilityActivationSeq_;
            applyNewestVisibilityAssertion();
        }
        handler(faults.rejection);
    });
    // With answersTwice the same answer is posted twice. The second finds the assertion already
    // active and skips the activation, but still calls the handler.
    for (int i = 0; i < answers; ++i) {
        if (faults.lateBy > rt::Duration::zero())
            loop_->postAfter(faults.lateBy, answer);
        else
            loop_->post(answer);
    }
}

// A repeated call or an unknown number does nothing. An assertion invalidated before its answer
// stays inactive, because the answer checks the flag.
void Mac::invalidateVisibilityAssertion(std::uint64_t number) {
    if (number == 0 || number > visibilityAssertions_.size()) return;
    VisibilityAssertion& a = visibilityAssertions_[number - 1];
    if (a.invalidated) return;
    a.invalidated = true;
    // Remembered before the flag is cleared, so that ending an assertion that never became active
    // leaves the allow list alone.
    const bool wasActive = a.active;
    a.active = false;
    if (wasActive) applyNewestVisibilityAssertion();
}

// The allow list is worked out again after each active assertion ends. With 1 and 2 active and 2
// the newest, ending 1 applies the list of 2 again, and ending 2 clears it.
void Mac::dropOwnVisibilityAssertions() {
    for (std::uint64_t number = 1; number <= visibilityAssertions_.size(); ++number)
        invalidateVisibilityAssertion(number);
}

// The active assertion with the highest sequence number sets the list; lists are not merged. If A
// was activated first and B second, invalidating B brings back A's list. With none active the
// allow list is removed altogether, which differs from an empty list.
void Mac::applyNewestVisibilityAssertion() {
    const VisibilityAssertion* newest = nullptr;
    for (const VisibilityAssertion& a : visibilityAssertions_)
        if (a.active && (newest == nullptr || a.activatedSeq > newest->activatedSeq)) newest = &a;
    if (newest != nullptr)
        setVisibilityAllowList(newest->configuration);
    else
        setVisibilityAllowList(std::nullopt);
}

} // namespace sim
