#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The URLs opened through a Mac's workspace (settings panes and the like), in order: a service of
// the Mac (mac.service<OpenedURLs>()). The simulated Mac has no application to open them with; it
// accepts each one, records it here and logs it.
class OpenedURLs {
  public:
    void record(const std::string& url);
    std::vector<std::string> urls() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;
};

} // namespace sim
