#include "Platform/runtime/TaskScope.hpp"

#include <utility>

namespace rt {

namespace detail {

void leaveScope(TaskLife& task) {
    TaskScope* scope = std::exchange(task.scope, nullptr);
    if (scope == nullptr) return;
    auto found = scope->tasks_.find(task.scopeKey);
    if (found == scope->tasks_.end()) return;
    // The loop still holds the task (it lets go a turn later), so this is never the last owner.
    auto leaving = std::move(found->second);
    scope->tasks_.erase(found);
}

} // namespace detail

void TaskScope::adopt(std::shared_ptr<detail::TaskLife> task) {
    if (isShutDown_) {
        task->abort();
        return;
    }
    task->scope = this;
    task->scopeKey = nextKey_++;
    tasks_.emplace(task->scopeKey, std::move(task));
}

void TaskScope::shutdown() {
    isShutDown_ = true;
    auto tasks = std::exchange(tasks_, {});
    for (auto& [key, task] : tasks)
        task->scope = nullptr;
    // Freeing a frame runs its destructors, which may release the owner and with it this scope:
    // from here on only the local list is used.
    for (auto& [key, task] : tasks)
        task->abort();
}

} // namespace rt
