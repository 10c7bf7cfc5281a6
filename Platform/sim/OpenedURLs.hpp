#pragma once

#include "Platform/runtime/Logger.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// A record of the URLs opened through the workspace (settings panes and the like) while it
// exists. The simulated Mac has no application to open them with; it accepts and logs each one,
// and this reads them back in order.
class OpenedURLRecorder {
  public:
    OpenedURLRecorder();
    ~OpenedURLRecorder();
    OpenedURLRecorder(const OpenedURLRecorder&) = delete;
    OpenedURLRecorder& operator=(const OpenedURLRecorder&) = delete;

    std::vector<std::string> urls() const;

  private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> urls;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    rt::LogSink::ListenerID listener_;
};

} // namespace sim
