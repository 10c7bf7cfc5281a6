#include "Platform/sim/OpenedURLs.hpp"

namespace sim {

namespace {
// How the simulated workspace logs an opened URL.
constexpr const char* openSubsystem = "sim.workspace";
constexpr const char* openCategory = "open";
constexpr std::string_view openPrefix = "open ";
} // namespace

OpenedURLRecorder::OpenedURLRecorder() {
    std::weak_ptr<State> weak = state_;
    listener_ = rt::LogSink::shared().addListener([weak](const rt::LogEntry& entry) {
        if (entry.subsystem != openSubsystem || entry.category != openCategory) return;
        if (entry.text.compare(0, openPrefix.size(), openPrefix) != 0) return;
        auto state = weak.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        state->urls.push_back(entry.text.substr(openPrefix.size()));
    });
}

OpenedURLRecorder::~OpenedURLRecorder() {
    rt::LogSink::shared().removeListener(listener_);
}

std::vector<std::string> OpenedURLRecorder::urls() const {
    std::lock_guard lock(state_->mutex);
    return state_->urls;
}

} // namespace sim
