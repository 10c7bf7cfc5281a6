#pragma once

#include "Platform/api/Observation.hpp"
#include "Platform/api/Power.hpp"
#include "Platform/api/ProcessUsage.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/sim/Profile.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Power and process usage of one simulated Mac, and the ways quitting another application can go
// wrong. Each is a service of the Mac (Mac::service<T>()).

namespace sim {

class Mac;
using Pid = std::int32_t;

// What powers the Mac (the profile's "power", AC by default). A switch tells every registered
// observer on the next turn of the loop.
class PowerState {
  public:
    explicit PowerState(Mac& mac);

    power::ProvidingSource source() const { return source_; }
    // A change (only a change) notifies the observers.
    void setSource(power::ProvidingSource source);
    // Fault: the system cannot make the notification source, so registering fails.
    bool noticesFail = false;

    std::optional<ns::Observation> observe(std::function<void()> handler);
    std::size_t observerCount() const { return observers_->size(); }

  private:
    using Observers = std::vector<std::pair<std::uint64_t, std::function<void()>>>;
    Mac& mac_;
    power::ProvidingSource source_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    std::uint64_t nextID_ = 1;
};

// Per-process counters that grow with virtual time at the rate of the process's bundle (the
// profile's "load", or `setLoad`), read as the kernel's usage records in timebase units.
class ProcessUsageModel {
  public:
    explicit ProcessUsageModel(Mac& mac);

    enum class Fault { none, noEnergy, unreadable };

    // From now on every process of the bundle (exact identifier), running or launched later.
    void setLoad(const std::string& bundleIdentifier, ProcessLoad load);
    ProcessLoad load(const std::string& bundleIdentifier) const;
    void setFault(const std::string& bundleIdentifier, Fault fault);
    Fault fault(const std::string& bundleIdentifier) const;
    // The counters of every running process of the bundle start again from zero, as a reused
    // process identifier reads.
    void setBack(const std::string& bundleIdentifier);

    proc::Timebase timebase() const { return timebase_; }
    void setTimebase(proc::Timebase timebase) { timebase_ = timebase; }

    // Nothing for a process that does not run, is unreadable, or (with energy) refuses that record.
    std::optional<proc::UsageRecordWithEnergy> readWithEnergy(Pid pid);
    std::optional<proc::UsageRecord> read(Pid pid);
    // How many records were asked for, answered or not (benchmarks count them).
    std::uint64_t reads() const { return reads_; }

  private:
    struct Counters {
        double cpuNanoseconds = 0;
        double wakeups = 0;
        double energyNanojoules = 0;
        rt::Duration at{};
        ProcessLoad load;
        std::uint64_t launchNumber = 0; // the process they count for, of those that held the pid
    };
    Counters* advance(Pid pid);
    std::optional<proc::UsageRecordWithEnergy> record(Pid pid, bool withEnergy);

    Mac& mac_;
    std::map<std::string, ProcessLoad> loads_;
    std::map<std::string, Fault> faults_;
    std::map<Pid, Counters> counters_;
    proc::Timebase timebase_;
    std::uint64_t reads_ = 0;
};

// How an application answers a request to quit: at once (the default), never (it answers no and
// keeps running), or after a while (it answers yes and quits later). By bundle identifier.
struct TerminationFaults {
    std::set<std::string> refused;
    std::map<std::string, rt::Duration> late;
};

} // namespace sim
