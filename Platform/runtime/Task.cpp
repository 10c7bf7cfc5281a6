#include "Platform/runtime/Task.hpp"

#include "Platform/runtime/Logger.hpp"

namespace rt::detail {

void reportTaskFailure(std::exception_ptr error) {
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return; // an aborted task, or one that awaited it: no failure
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    Logger("com.brimloft.corvane.runtime", "tasks").error("A task ended with an exception: " + what);
}

} // namespace rt::detail
