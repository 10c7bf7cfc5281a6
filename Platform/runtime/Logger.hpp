#pragma once

#include "Platform/runtime/Clock.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view toString(LogLevel level);

struct LogEntry {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string text;
    Duration uptime{}; // on the clock of the loop that logged it (virtual in tests)
};

// "[1000.500] com.brimloft.corvane/notch info: text"
std::string format(const LogEntry& entry);

// Where every Logger writes: one per process, readable by tests and the `corvane` command.
// Thread-safe. Keeps the most recent `capacity` entries.
class LogSink {
  public:
    static LogSink& shared();

    explicit LogSink(std::size_t capacity = 20000);

    void write(LogEntry entry);
    std::vector<LogEntry> entries() const;
    // The entries of one subsystem and category, oldest first.
    std::vector<LogEntry> entries(std::string_view subsystem, std::string_view category) const;
    // Whether any entry's text contains the fragment.
    bool contains(std::string_view fragment) const;
    std::size_t size() const;
    void clear();

    // Called for each new entry (e.g. to echo the log in the shell), on the thread that logged.
    using ListenerID = std::uint64_t;
    ListenerID addListener(std::function<void(const LogEntry&)> listener);
    void removeListener(ListenerID id);

  private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::vector<LogEntry> entries_;
    std::size_t start_ = 0; // ring start once full
    std::mutex listenersMutex_;
    std::vector<std::pair<ListenerID, std::function<void(const LogEntry&)>>> listeners_;
    ListenerID nextListener_ = 1;
};

// A named log, as the system's unified logging has them: a subsystem (a reverse-DNS name) and a
// category. Corvane's own is Logger("com.brimloft.corvane", "notch").
class Logger {
  public:
    Logger(std::string subsystem, std::string category, LogSink* sink = nullptr);

    void debug(std::string_view text) const { log(LogLevel::debug, text); }
    void info(std::string_view text) const { log(LogLevel::info, text); }
    void notice(std::string_view text) const { log(LogLevel::notice, text); }
    void error(std::string_view text) const { log(LogLevel::error, text); }
    void fault(std::string_view text) const { log(LogLevel::fault, text); }
    void log(LogLevel level, std::string_view text) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

  private:
    std::string subsystem_;
    std::string category_;
    LogSink* sink_;
};

} // namespace rt
