/*
 * Keeps log entries in a fixed-size ring in memory and passes each new one to listeners.
 * Logger::log stamps the text with an uptime and writes it to its sink, which stores the entry and
 * then calls the listeners with a copy. One mutex guards the ring and another the listeners; write
 * takes them one after the other, not together.
 */
#include "Platform/runtime/Logger.hpp"

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <algorithm>
#include <cstdio>

namespace rt {

std::string_view toString(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    // Reached only by a value outside the enum.
    return "info";
}

std::string format(const LogEntry& entry) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%.3f] ", toSeconds(entry.uptime));
    std::string line = stamp;
    line += entry.subsystem;
    line += '/';
    line += entry.category;
    line += ' ';
    line += toString(entry.level);
    line += ": ";
    line += entry.text;
    return line;
}

LogSink& LogSink::shared() {
    static LogSink sink;
    return sink;
}

// At least one slot, since a full ring writes to entries_[start_] and takes start_ modulo
// capacity_.
LogSink::LogSink(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void LogSink::write(LogEntry entry) {
    // Copied so that no lock is held during the calls and a listener may add or remove listeners;
    // one removed meanwhile still gets this entry.
    std::vector<std::function<void(const LogEntry&)>> listeners;
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& [id, listener] : listeners_)
            listeners.push_back(listener);
    }
    const LogEntry* stored;
    LogEntry copy;
    {
        std::lock_guard lock(mutex_);
        if (entries_.size() < capacity_) {
            entries_.push_back(std::move(entry));
            stored = &entries_.back();
        } else {
            entries_[start_] = std::move(entry);
            stored = &entries_[start_];
            // start_ is the oldest entry: with capacity 3 holding A, B, C, writing D fills slot 0
            // and moves start_ to 1, so entries() reads B, C, D.
            start_ = (start_ + 1) % capacity_;
        }
        if (!listeners.empty()) copy = *stored;
    }
    // Listeners run outside the lock (they may read the sink) and after the entry is stored.
    for (const auto& listener : listeners)
        listener(copy);
}

std::vector<LogEntry> LogSink::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> ordered;
    ordered.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i)
        ordered.push_back(entries_[(start_ + i) % entries_.size()]);
    return ordered;
}

std::vector<LogEntry> LogSink::entries(std::string_view subsystem, std::string_view category) const {
    auto all = entries();
    std::erase_if(all, [&](const LogEntry& e) { return e.subsystem != subsystem || e.category != category; });
    return all;
}

bool LogSink::contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const LogEntry& e) { return e.text.find(fragment) != std::string::npos; });
}

std::size_t LogSink::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void LogSink::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Refilling begins at slot 0, so an old start_ would put the entries out of order.
    start_ = 0;
}

LogSink::ListenerID LogSink::addListener(std::function<void(const LogEntry&)> listener) {
    std::lock_guard lock(listenersMutex_);
    auto id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void LogSink::removeListener(ListenerID id) {
    std::lock_guard lock(listenersMutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// The sink is not owned and must outlive the logger; null means the shared one, looked up at each
// log call.
Logger::Logger(std::string subsystem, std::string category, LogSink* sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(sink) {}

void Logger::log(LogLevel level, std::string_view text) const {
    MainLoop* loop = MainLoop::current();
    // A thread with no current loop falls back to the loop of its task context, and then to the
    // system clock.
    if (loop == nullptr) loop = currentContext().loop;
    Duration uptime = loop != nullptr ? loop->clock().uptime() : SystemClock().uptime();
    (sink_ != nullptr ? *sink_ : LogSink::shared())
        .write(LogEntry{subsystem_, category_, level, std::string(text), uptime});
}

} // namespace rt
