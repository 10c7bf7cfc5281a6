/*
 * Appends URLs to a list and hands out copies of it, both under one mutex.
 */
#include "Platform/sim/OpenedURLs.hpp"

namespace sim {

void OpenedURLs::record(const std::string& url) {
    std::lock_guard lock(mutex_);
    urls_.push_back(url);
}

std::vector<std::string> OpenedURLs::urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

} // namespace sim
