// Power sources and process usage of the current simulated Mac.

#include "Platform/sim/SimPower.hpp"

#include "Platform/sim/Mac.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

namespace {

// Counters are whole numbers that saturate rather than wrap in the model; the reader's own sums
// may wrap, as the kernel's do.
std::uint64_t whole(double value) {
    // Written as a negation so that NaN also gives 0.
    if (!(value > 0)) return 0;
    // The limit lies just under 2^64, about 1.845e19. Converting a double beyond the range of the
    // integer type is undefined, so large values are caught before the cast.
    if (value >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

} // namespace

// ---- Power ----------------------------------------------------------------------------------------

PowerState::PowerState(Mac& mac) : mac_(mac), source_(mac.profile().power) {}

// The new source is stored before the notice is posted, so a handler that asks for the source sees
// this value or a later one. Two switches before the loop turns post two notices, and both find
// the last source.
void PowerState::setSource(power::ProvidingSource source) {
    if (source == source_) return;
    source_ = source;
    // Identifiers are noted now and looked up again on delivery. An observer that ends its
    // registration in between is skipped, and one that registers in between is not told of this
    // switch.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, _] : *observers_)
        ids.push_back(id);
    std::weak_ptr<Observers> weak = observers_;
    mac_.loop().post([weak, ids] {
        for (std::uint64_t id : ids) {
            // Locked anew for each observer, since an earlier handler may have destroyed the
            // PowerState and its list with it. The lock also keeps the list alive while the
            // handler runs.
            auto list = weak.lock();
            if (!list) return;
            auto it = std::find_if(list->begin(), list->end(), [&](const auto& e) { return e.first == id; });
            if (it == list->end()) continue;
            auto handler = it->second; // it may end its own registration
            handler();
        }
    });
}

std::optional<ns::Observation> PowerState::observe(std::function<void()> handler) {
    // The fault stops new registrations; observers already registered are still told of switches.
    if (noticesFail) return std::nullopt;
    // Identifiers are not reused, so ending one registration cannot remove another.
    const std::uint64_t id = nextID_++;
    observers_->emplace_back(id, std::move(handler));
    std::weak_ptr<Observers> weak = observers_;
    return ns::Observation([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [&](const auto& e) { return e.first == id; });
    });
}

// ---- Process usage --------------------------------------------------------------------------------

ProcessUsageModel::ProcessUsageModel(Mac& mac) : mac_(mac), timebase_{125, 3} {
    // Bundles without a load in the profile get no entry, and load() answers a default ProcessLoad
    // for them.
    for (const ApplicationSpec& app : mac.profile().applications)
        if (app.load) loads_[app.bundleIdentifier] = *app.load;
}

ProcessLoad ProcessUsageModel::load(const std::string& bundleIdentifier) const {
    auto it = loads_.find(bundleIdentifier);
    return it == loads_.end() ? ProcessLoad{} : it->second;
}

// Running processes are brought up to now before the rate changes. A process that ran 10 s at 50
// percent and is then set to 10 keeps the 5e9 ns it gained, and grows at the new rate from here.
void ProcessUsageModel::setLoad(const std::string& bundleIdentifier, ProcessLoad load) {
    for (const Process* p : mac_.runningProcesses())
        if (p->spec.bundleIdentifier == bundleIdentifier) {
            // What was used so far stays counted at the old rate.
            if (Counters* counters = advance(p->pid)) counters->load = load;
        }
    loads_[bundleIdentifier] = load;
}

// No fault is kept as a missing entry, which fault() reads back as none.
void ProcessUsageModel::setFault(const std::string& bundleIdentifier, Fault fault) {
    if (fault == Fault::none)
        faults_.erase(bundleIdentifier);
    else
        faults_[bundleIdentifier] = fault;
}

ProcessUsageModel::Fault ProcessUsageModel::fault(const std::string& bundleIdentifier) const {
    auto it = faults_.find(bundleIdentifier);
    return it == faults_.end() ? Fault::none : it->second;
}

void ProcessUsageModel::setBack(const std::string& bundleIdentifier) {
    for (const Process* p : mac_.runningProcesses())
        if (p->spec.bundleIdentifier == bundleIdentifier)
            if (Counters* counters = advance(p->pid)) {
                counters->cpuNanoseconds = 0;
                counters->wakeups = 0;
                counters->energyNanojoules = 0;
            }
}

// Counters are not ticked but brought up to date when someone looks. The result points into
// counters_ and is good until that entry is erased, which happens here once the process no longer
// runs; then the answer is null.
ProcessUsageModel::Counters* ProcessUsageModel::advance(Pid pid) {
    const Process* p = mac_.process(pid);
    if (!p || !p->running) {
        counters_.erase(pid);
        return nullptr;
    }
    const rt::Duration now = mac_.uptime();
    auto [it, fresh] = counters_.try_emplace(pid);
    Counters& c = it->second;
    // A process that took the identifier of one that quit counts from its own start.
    if (!fresh && c.launchNumber != p->launchNumber) {
        c = Counters{};
        fresh = true;
    }
    if (fresh) {
        c.launchNumber = p->launchNumber;
        // A process has used something before anyone looks: counters never start at zero, so
        // that a set-back one reads as going backwards.
        c.cpuNanoseconds = 1e9;
        c.wakeups = 100;
        c.energyNanojoules = 1e9;
        // Growth is counted from the first look, not from the launch: a process that ran for an
        // hour unobserved still starts at the fixed values above.
        c.at = now;
        c.load = load(p->spec.bundleIdentifier);
        return &c;
    }
    const double seconds = rt::toSeconds(now - c.at);
    // Reads at the same virtual time give the same counters.
    if (seconds > 0) {
        // 100 percent is one second of CPU time per second, so 25 percent over 2 s adds 0.5e9 ns.
        c.cpuNanoseconds += c.load.cpuPercent / 100 * seconds * 1e9;
        c.wakeups += c.load.wakeupsPerSecond * seconds;
        // One watt for one second is one joule, or 1e9 nanojoules.
        c.energyNanojoules += c.load.watts * seconds * 1e9;
        c.at = now;
    }
    return &c;
}

std::optional<proc::UsageRecordWithEnergy> ProcessUsageModel::record(Pid pid, bool withEnergy) {
    // Counted before any check, so that failed reads are included.
    ++reads_;
    const Process* p = mac_.process(pid);
    if (!p || !p->running) return std::nullopt;
    const Fault f = fault(p->spec.bundleIdentifier);
    // The noEnergy fault refuses just the record with energy; the plain one can still be read.
    // Counters are not advanced on a refusal, and the next successful read makes up the elapsed
    // time.
    if (f == Fault::unreadable || (withEnergy && f == Fault::noEnergy)) return std::nullopt;
    Counters* c = advance(pid);
    if (!c) return std::nullopt;
    // CPU time in timebase units: nanoseconds × denom ÷ numer (a broken timebase reads as 1:1).
    double units = c->cpuNanoseconds;
    // With the initial timebase of 125/3, 1e9 ns become 24,000,000 units. The zero check on numer
    // also avoids dividing by zero.
    if (timebase_.numer != 0 && timebase_.denom != 0)
        units = units * double(timebase_.denom) / double(timebase_.numer);
    const std::uint64_t cpu = whole(units);
    const std::uint64_t wakeups = whole(c->wakeups);
    proc::UsageRecordWithEnergy out;
    // Split as the kernel does, user and system, package-idle and interrupt wake-ups.
    out.userTime = cpu - cpu / 4;
    out.systemTime = cpu / 4;
    // One part is the remainder of the other, so rounding loses nothing: 101 wake-ups split into
    // 50 and 51, as 10 units of CPU time split into 8 and 2.
    out.packageIdleWakeups = wakeups / 2;
    out.interruptWakeups = wakeups - wakeups / 2;
    out.energyNanojoules = withEnergy ? whole(c->energyNanojoules) : 0;
    return out;
}

std::optional<proc::UsageRecordWithEnergy> ProcessUsageModel::readWithEnergy(Pid pid) {
    return record(pid, true);
}

std::optional<proc::UsageRecord> ProcessUsageModel::read(Pid pid) {
    auto full = record(pid, false);
    if (!full) return std::nullopt;
    return static_cast<proc::UsageRecord>(*full);
}

} // namespace sim

// ---- The api, on the current Mac --------------------------------------------------------------------

namespace power {

ProvidingSource providingSource() {
    sim::Mac* mac = sim::Mac::current();
    return mac ? mac->service<sim::PowerState>().source() : ProvidingSource::none;
}

std::optional<ns::Observation> observeSourceChanges(std::function<void()> handler) {
    sim::Mac* mac = sim::Mac::current();
    if (!mac) return std::nullopt;
    return mac->service<sim::PowerState>().observe(std::move(handler));
}

} // namespace power

namespace proc {

std::optional<UsageRecordWithEnergy> usageWithEnergy(std::int32_t processIdentifier) {
    sim::Mac* mac = sim::Mac::current();
    return mac ? mac->service<sim::ProcessUsageModel>().readWithEnergy(processIdentifier) : std::nullopt;
}

std::optional<UsageRecord> usage(std::int32_t processIdentifier) {
    sim::Mac* mac = sim::Mac::current();
    return mac ? mac->service<sim::ProcessUsageModel>().read(processIdentifier) : std::nullopt;
}

Timebase timebase() {
    sim::Mac* mac = sim::Mac::current();
    return mac ? mac->service<sim::ProcessUsageModel>().timebase() : Timebase{};
}

} // namespace proc
