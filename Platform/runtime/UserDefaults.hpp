#pragma once

#include "Platform/runtime/PropertyList.hpp"
#include "Platform/runtime/Subscription.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class MainLoop;

// The values of one preferences domain ("com.brimloft.corvane", ".GlobalPreferences", ...).
//
// Reads are typed, and a value of another type reads as absent: a Bool is never an integer and an
// integer never a Bool; doubleValue() takes an Integer or a Real.
//
// A domain opened on a file reads it once, at construction, and writes it whole through a new file
// that reaches the disk (flushed and synced) before it is renamed over the old, and the folder is
// synced after: a power loss leaves the old file or the new one, never an empty one. Given a loop,
// the changes of one turn of it are written together by one write that the first change posts to
// the loop; the write is also made at once by synchronize(), by the domain's end, and when another
// view of the same file opens it. Without a loop every change is written at once.
// A file that cannot be read as a property list, or that is empty, is set aside under
// "<file>.corrupt-<n>", never overwritten, and the domain starts empty; the log says where the copy
// went. A file holding values this store cannot represent is copied aside the same way, and the
// rest is loaded.
//
// Safe to use from several threads; change handlers run on the thread that made the change, after
// the change is stored (and, without a loop, written), with no lock held (they may read or write
// the domain).
class UserDefaults {
  public:
    // Handlers receive the key and its new value (empty when the key was removed).
    using ChangeHandler = std::function<void(const std::string& key, const std::optional<PlistValue>& value)>;

    // A domain that lives in memory only.
    explicit UserDefaults(std::string domain);
    // A domain kept in the property-list file at `file` (read now if it exists; its folder is
    // made at the first write).
    UserDefaults(std::string domain, std::filesystem::path file, MainLoop* loop = nullptr);
    ~UserDefaults();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const { return domain_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }

    std::optional<PlistValue> object(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<PlistValue::Data> data(const std::string& key) const;
    std::optional<PlistValue::Date> date(const std::string& key) const;
    std::optional<PlistValue::Array> array(const std::string& key) const;
    // Absent when the value is not an array or any element is not a string.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<PlistValue::Dictionary> dictionary(const std::string& key) const;

    bool contains(const std::string& key) const;
    // Sorted.
    std::vector<std::string> keys() const;
    PlistValue::Dictionary dictionaryRepresentation() const;

    // Stores a value. Answers false, changing nothing, for a key or value that a property-list file
    // cannot hold (see isEncodable), and logs the refusal as an error; true otherwise. Setting the
    // value already stored changes nothing and notifies no one.
    bool set(const std::string& key, PlistValue value);
    // Answers whether there was a value to remove.
    bool remove(const std::string& key);

    // Writes the file if an earlier write failed. Answers true when the file holds exactly what the
    // domain holds (always true in memory).
    bool synchronize();
    bool hasUnsavedChanges() const;
    // Whole-file writes made so far (each a new file renamed into place).
    std::uint64_t fileWrites() const;

    // Observe one key, or every key, until the subscription ends (it may end inside a handler, and
    // may outlive the domain). Handlers run in the order they were added.
    [[nodiscard]] Subscription observe(const std::string& key, ChangeHandler handler);
    [[nodiscard]] Subscription observeAll(ChangeHandler handler);

  private:
    enum class Aside { none, move, copy };
    struct Observers;

    struct FlushLink;

    void load();
    bool setAsideLocked();
    bool writeLocked();
    // After a change: written now, or by the one write posted to the loop for this turn.
    void changedLocked();
    Subscription addObserver(std::optional<std::string> key, ChangeHandler handler);
    void notify(const std::string& key, const std::optional<PlistValue>& value);

    const std::string domain_;
    const std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    PlistValue values_; // always a dictionary
    bool dirty_ = false;
    // The file on disk must be set aside before it is replaced (it failed to read, and setting it
    // aside at open did not work). `asideBytes_` is what was read of it, for a copy.
    Aside pendingAside_ = Aside::none;
    std::string asideBytes_;
    std::shared_ptr<Observers> observers_;
    MainLoop* const loop_ = nullptr;
    std::shared_ptr<FlushLink> flushLink_; // the posted write reaches the domain through it
    bool flushPosted_ = false;
    bool writeFailing_ = false; // the last write failed (and was logged)
    std::uint64_t fileWrites_ = 0;
};

// The preference domains of one user of one Mac: one UserDefaults object per domain name, the
// global domain ".GlobalPreferences" and its by-host form for this host. With a home folder the
// domains live in "<home>/Library/Preferences/<domain>.plist" and the by-host global domain in
// "<home>/Library/Preferences/ByHost/.GlobalPreferences.<host identifier>.plist"; without one they
// live in memory.
class PreferencesStore {
  public:
    static constexpr std::string_view globalDomainName = ".GlobalPreferences";
    static constexpr std::string_view defaultHostIdentifier = "5E3B1F0A-7C42-4D6B-9A1E-2C8F6D4B0E17";

    // With a loop, each domain writes the changes of one turn of it together.
    explicit PreferencesStore(std::optional<std::filesystem::path> home = std::nullopt,
                              std::string hostIdentifier = std::string(defaultHostIdentifier),
                              MainLoop* loop = nullptr);
    ~PreferencesStore();

    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    // The same object for every call with one name. A name that cannot be a file name (empty, with
    // "/", ".", "..") gets a domain kept in memory only, and the log says so.
    UserDefaults& domain(std::string_view name);
    UserDefaults& globalDomain() { return domain(globalDomainName); }
    UserDefaults& byHostGlobal();

    const std::string& hostIdentifier() const { return hostIdentifier_; }
    // "<home>/Library/Preferences", when there is a home folder.
    const std::optional<std::filesystem::path>& preferencesFolder() const { return folder_; }
    // Domains opened so far and those with a file in the preferences folder, sorted.
    std::vector<std::string> domainNames() const;
    // Writes every domain's pending changes now (the process is ending).
    void synchronizeAll();

  private:
    std::optional<std::filesystem::path> folder_;
    std::string hostIdentifier_;
    MainLoop* loop_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<UserDefaults>, std::less<>> domains_;
    std::unique_ptr<UserDefaults> byHostGlobal_;
};

} // namespace rt
