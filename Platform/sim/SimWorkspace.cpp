// The workspace, screens, distributed notifications and preferences of the current simulated Mac.

#include "Platform/api/DistributedNotifications.hpp"
#include "Platform/api/Preferences.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Logger.hpp"
#include "Platform/sim/Mac.hpp"
#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/sim/SimPower.hpp"

#include <algorithm>

namespace {

// Asked afresh on each call, so a function here acts on whichever Mac is current at that moment.
// The result can be null and has to be tested before use.
sim::Mac* mac() {
    return sim::Mac::current();
}

// Without a current Mac there is nothing to read; writes go nowhere.
rt::UserDefaults& detachedDefaults() {
    // A function-local static, so the reference stays valid between calls and every caller without
    // a Mac shares the same object.
    static rt::UserDefaults defaults("detached");
    return defaults;
}

// Where an application of the profile is installed.
std::string installedPath(const sim::ApplicationSpec& spec) {
    // A spec named Foo with an empty bundlePath counts as installed at /Applications/Foo.app.
    return spec.bundlePath.empty() ? "/Applications/" + spec.name + ".app" : spec.bundlePath;
}

// The application of the profile installed at a bundle path, running or not.
const sim::ApplicationSpec* installedApplication(const std::string& bundlePath) {
    sim::Mac* m = mac();
    if (!m || bundlePath.empty()) return nullptr;
    // Paths are compared as whole strings, so a trailing slash is enough to miss. The first match
    // wins, and the result points at the listed spec rather than at a copy.
    for (const sim::ApplicationSpec& spec : m->profile().applications)
        if (installedPath(spec) == bundlePath) return &spec;
    return nullptr;
}

} // namespace

namespace ns {

std::optional<Image> symbolImage(const std::string& name, const std::string& accessibilityDescription) {
    // Only an empty name gives no image; whether a symbol of that name exists is not checked.
    if (name.empty()) return std::nullopt;
    return Image{Image::Kind::symbol, name, accessibilityDescription};
}

std::vector<RunningApplication> runningApplications() {
    std::vector<RunningApplication> out;
    if (sim::Mac* m = mac())
        for (const sim::Process* p : m->runningProcesses())
            out.push_back(m->runningApplication(*p));
    return out;
}

std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) {
    sim::Mac* m = mac();
    if (!m) return std::nullopt;
    const sim::Process* p = m->process(processIdentifier);
    // A process can still be on record after it has stopped running, so finding it is not enough.
    if (!p || !p->running) return std::nullopt;
    return m->runningApplication(*p);
}

std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) {
    std::vector<RunningApplication> out;
    // The range-for keeps the temporary list alive for the whole loop, which is why matches can be
    // moved out of it. Several processes may share one identifier, and all of them are returned.
    for (RunningApplication& app : runningApplications())
        if (app.bundleIdentifier == bundleIdentifier) out.push_back(std::move(app));
    return out;
}

bool terminateApplication(std::int32_t processIdentifier) {
    sim::Mac* m = mac();
    // Corvane's own process cannot be ended through this call, nor through the forced one below.
    if (!m || processIdentifier == m->ownPid()) return false;
    const sim::Process* p = m->process(processIdentifier);
    if (!p || !p->running) return false;
    if (const auto* faults = m->existingService<sim::TerminationFaults>()) {
        const std::string& bundle = p->spec.bundleIdentifier;
        // Refusal is tested before lateness, so a bundle listed under both is refused.
        if (faults->refused.contains(bundle)) return false;
        if (auto late = faults->late.find(bundle); late != faults->late.end()) {
            // The true that follows means only that the request was accepted: the process runs on
            // until the delay has passed. The callback looks the process up again by its
            // identifier, since it may have ended in the meantime, and the result of that later
            // quit is dropped.
            m->loop().postAfter(late->second,
                                m->weakOwner().bind([m, processIdentifier] { m->quit(processIdentifier); }));
            return true;
        }
    }
    return m->quit(processIdentifier);
}

bool forceTerminateApplication(std::int32_t processIdentifier) {
    sim::Mac* m = mac();
    // TerminationFaults is not consulted, so an application that refuses or delays an ordinary
    // quit is asked to quit at once here.
    return m && processIdentifier != m->ownPid() && m->quit(processIdentifier);
}

bool activateApplication(std::int32_t processIdentifier) {
    sim::Mac* m = mac();
    if (!m) return false;
    const auto* knobs = m->existingService<sim::MenuKnobs>();
    // With no knobs, or a delay of zero or less, activation happens now and the caller gets its
    // real result.
    if (!knobs || knobs->activationDelay <= rt::Duration::zero()) return m->activate(processIdentifier);
    // A slow application comes forward a little later.
    const sim::Process* process = m->process(processIdentifier);
    // This has to be tested before posting, because the outcome of the delayed activation can no
    // longer be reported. The true below says that activation was scheduled, not that it took
    // place.
    if (!process || !process->running) return false;
    m->loop().postAfter(knobs->activationDelay,
                        m->weakOwner().bind([m, processIdentifier] { m->activate(processIdentifier); }));
    return true;
}

Observation addDidLaunchApplicationObserver(std::function<void(const RunningApplication&)> observer) {
    sim::Mac* m = mac();
    // The observer is registered with the Mac current now. Without one it is dropped and an empty
    // Observation returned, so a Mac made current later will not call it; the other observer
    // functions here do the same.
    return m ? m->addLaunchObserver(std::move(observer)) : Observation();
}

Observation addDidTerminateApplicationObserver(std::function<void(const RunningApplication&)> observer) {
    sim::Mac* m = mac();
    return m ? m->addTerminationObserver(std::move(observer)) : Observation();
}

Observation observeRunningApplications(std::function<void()> observer) {
    sim::Mac* m = mac();
    return m ? m->addRunningApplicationsObserver(std::move(observer)) : Observation();
}

std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) {
    sim::Mac* m = mac();
    if (!m || bundleIdentifier.empty()) return std::nullopt;
    // The path of a running copy wins over the installed one: an application running from
    // /tmp/Foo.app is reported there even if the profile puts it in /Applications. A running
    // process without a path is passed over and the profile decides.
    for (const sim::Process* p : m->runningProcesses())
        if (p->spec.bundleIdentifier == bundleIdentifier && !p->spec.bundlePath.empty())
            return p->spec.bundlePath;
    for (const sim::ApplicationSpec& spec : m->profile().applications)
        if (spec.bundleIdentifier == bundleIdentifier) return installedPath(spec);
    return std::nullopt;
}

std::optional<Image> iconForFile(const std::string& path) {
    const sim::ApplicationSpec* spec = installedApplication(path);
    // Only the exact bundle path of an application in the profile has an icon. Any other file
    // gives nothing, as does the lack of a current Mac, which installedApplication answers with
    // null.
    return spec ? sim::Mac::bundleIcon(*spec) : std::nullopt;
}

std::optional<std::string> bundleIdentifierAtPath(const std::string& path) {
    sim::Mac* m = mac();
    return m ? m->bundleIdentifierAtPath(path) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> addedToDirectoryDate(const std::string& path) {
    sim::Mac* m = mac();
    return m ? m->addedToDirectoryDate(path) : std::nullopt;
}

bool openApplication(const std::string& bundlePath) {
    sim::Mac* m = mac();
    if (!m) return false;
    for (const sim::Process* p : m->runningProcesses())
        if (p->spec.bundlePath == bundlePath) return true; // already running: brought forward
    // A path that matches neither a running process nor an application of the profile gives false,
    // and nothing is launched.
    const sim::ApplicationSpec* spec = installedApplication(bundlePath);
    if (!spec) return false;
    m->launch(*spec);
    return true;
}

bool openURL(const std::string& url) {
    // The simulated Mac has no settings application; opening is accepted, recorded and logged.
    if (url.empty()) return false;
    // Recording needs a Mac but success does not: without one the URL is still logged and reported
    // as opened.
    if (sim::Mac* m = mac()) m->service<sim::OpenedURLs>().record(url);
    rt::Logger("sim.workspace", "open").info("open " + url);
    return true;
}

OperatingSystemVersion operatingSystemVersion() {
    sim::Mac* m = mac();
    // Only the major version is simulated, so 14 is reported as 14.0.0. Without a Mac it is 0.0.0,
    // which fails any minimum version above that.
    return {m ? m->osMajorVersion() : 0, 0, 0};
}

std::int32_t currentProcessIdentifier() {
    sim::Mac* m = mac();
    return m ? m->ownPid() : 0;
}

std::optional<std::string> mainBundleIdentifier() {
    return std::string(sim::corvaneBundleIdentifier);
}

std::optional<std::string> mainBundleInfoString(const std::string& key) {
    // Fixed answers that do not depend on the current Mac. A key outside these four is reported as
    // absent.
    if (key == "CFBundleShortVersionString") return std::string("1.0");
    if (key == "CFBundleVersion") return std::string("1");
    if (key == "CFBundleIdentifier") return std::string(sim::corvaneBundleIdentifier);
    if (key == "CFBundleName") return std::string("Corvane");
    return std::nullopt;
}

double systemUptime() {
    sim::Mac* m = mac();
    // The current Mac's uptime comes first, then the clock of the current main loop, so elapsed
    // time can still be measured without a Mac. With neither, the answer stays 0.
    if (m) return rt::toSeconds(m->uptime());
    if (rt::MainLoop* loop = rt::MainLoop::current()) return rt::toSeconds(loop->clock().uptime());
    return 0;
}

bool accessibilityDisplayShouldReduceMotion() {
    sim::Mac* m = mac();
    return m && m->reducesMotion();
}

Observation addAccessibilityDisplayOptionsObserver(std::function<void()> observer) {
    sim::Mac* m = mac();
    return m ? m->addDisplayOptionsObserver(std::move(observer)) : Observation();
}

// ---- Screens ------------------------------------------------------------------------------------

std::vector<Screen> screens() {
    sim::Mac* m = mac();
    return m ? m->screens() : std::vector<Screen>{};
}

std::optional<Screen> mainScreen() {
    auto all = screens();
    if (all.empty()) return std::nullopt;
    // The first screen in the Mac's list counts as the main one; UIHost::mainScreenFrame relies on
    // the same order.
    return all.front();
}

double statusBarThickness() {
    sim::Mac* m = mac();
    return m ? m->menuBarThickness() : 0;
}

Observation addScreenParametersObserver(std::function<void()> observer) {
    sim::Mac* m = mac();
    return m ? m->addScreenParametersObserver(std::move(observer)) : Observation();
}

// ---- Distributed notifications --------------------------------------------------------------------

void postDistributedNotification(const std::string& name, std::optional<std::string> object,
                                 std::map<std::string, std::string> userInfo, bool) {
    // The last parameter is unnamed and changes nothing here. Without a Mac the notification is
    // dropped.
    if (sim::Mac* m = mac()) m->postDistributedNotification({name, std::move(object), std::move(userInfo)});
}

Observation addDistributedNotificationObserver(const std::string& name,
                                               std::function<void(const DistributedNotification&)> observer) {
    sim::Mac* m = mac();
    return m ? m->addDistributedObserver(name, std::move(observer)) : Observation();
}

// ---- Standard defaults ----------------------------------------------------------------------------

rt::UserDefaults& standardUserDefaults() {
    sim::Mac* m = mac();
    // On a Mac this is the same domain that userDefaults gives for Corvane's bundle identifier,
    // and that the prefs functions use for it unless the host is Host::current.
    return m ? m->defaults(sim::corvaneBundleIdentifier) : detachedDefaults();
}

rt::UserDefaults* userDefaults(const std::string& suiteName) {
    sim::Mac* m = mac();
    // The any-application domain is refused as a suite here, although domainFor below accepts it.
    if (!m || suiteName.empty() || suiteName == prefs::anyApplication) return nullptr;
    return &m->defaults(suiteName);
}

} // namespace ns

namespace prefs {

namespace {

// The domain a (application, user, host) triple names: by-host forms live beside the ordinary ones.
rt::UserDefaults* domainFor(const std::string& applicationID, Host host) {
    sim::Mac* m = mac();
    if (!m || applicationID.empty()) return nullptr;
    // For the current host, com.example.app is kept under ByHost.com.example.app, so one key can
    // hold different values in the two forms. The any-application domain has a separate by-host
    // store instead of a prefixed name.
    if (host == Host::current) {
        if (applicationID == anyApplication) return &m->byHostGlobalDefaults();
        return &m->defaults("ByHost." + applicationID);
    }
    return &m->defaults(applicationID);
}

} // namespace

std::optional<rt::PlistValue> copyValue(const std::string& key, const std::string& applicationID, User,
                                        Host host) {
    // The User argument takes no part in choosing the domain, so a value set for one user is read
    // back for another. This holds for all four functions here.
    rt::UserDefaults* domain = domainFor(applicationID, host);
    return domain ? domain->object(key) : std::nullopt;
}

void setValue(const std::string& key, const std::optional<rt::PlistValue>& value,
              const std::string& applicationID, User, Host host) {
    rt::UserDefaults* domain = domainFor(applicationID, host);
    if (!domain) return;
    // An absent value is a request to delete the key, not to store an empty one.
    if (value)
        domain->set(key, *value);
    else
        domain->remove(key);
}

bool synchronize(const std::string& applicationID, User, Host host) {
    rt::UserDefaults* domain = domainFor(applicationID, host);
    return domain && domain->synchronize();
}

std::optional<std::vector<std::string>> copyKeyList(const std::string& applicationID, User, Host host) {
    rt::UserDefaults* domain = domainFor(applicationID, host);
    // Nothing is returned only when there is no Mac or no identifier, so a caller can tell that
    // from a domain without keys.
    if (!domain) return std::nullopt;
    return domain->keys();
}

} // namespace prefs
