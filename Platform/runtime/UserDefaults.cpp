/*
 * Keeps preference domains as property-list dictionaries in memory, each backed by a file or by
 * memory alone. A change updates the dictionary under the domain's mutex, is written at once or by
 * one write posted to the loop, and is then announced to observers with that mutex released.
 * Writing replaces the whole file, but a file that could not be fully loaded is first kept under
 * another name, and until that succeeds nothing is written. Views of one path find each other
 * through a shared table, so a new view reads what the others still had pending. A store creates
 * the domains on demand and owns them.
 */
#include "Platform/runtime/UserDefaults.hpp"

#include "Platform/runtime/Logger.hpp"
#include "Platform/runtime/MainLoop.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace rt {

namespace fs = std::filesystem;

namespace {

const Logger& preferencesLog() {
    static const Logger log("runtime", "defaults");
    return log;
}

// Notes about files that cost, or could cost, the user settings are errors; the rest notices.
void logNote(const std::string& text, LogLevel level = LogLevel::error) {
    preferencesLog().log(level, text);
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Whether a domain or host name can stand in a file name of the preferences folder.
bool isSafeFileComponent(std::string_view name) {
    // A slash would lead into another folder, and a NUL would cut the path short in the C calls
    // that take it. A name of 200 bytes passes, one of 201 does not.
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return isEncodable(PlistValue(name));
}

// Reads a whole file; empty when it cannot be read.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty string, not nullopt; load() reports the two differently.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Continues after short writes: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
// left. A signal only repeats the call; on any other error false is returned and errno still holds
// the reason.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename in `folder` last: without it a power loss can forget the new name.
void syncFolder(const fs::path& folder) {
    // The parent of a bare file name is an empty path, which means the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces `path` with `bytes` so that a reader sees either the old file or the new one whole, also
// after a power loss: the new file's bytes are on the disk before its name replaces the old one.
bool replaceFile(const fs::path& path, const std::string& bytes, std::string& error) {
    std::error_code ec;
    // The result is not looked at: if the folder is still missing, mkstemp() fails and reports
    // why.
    fs::create_directories(path.parent_path(), ec);
    // The temporary file sits beside the target because rename() cannot cross file systems.
    // mkstemp() creates it for the owner alone (0600), and the replaced file ends up with that
    // mode.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = errnoText(errno);
        return false;
    }
    bool written = writeAll(fd, bytes);
    // Saved now, since close() may overwrite errno before the message is built.
    int writeError = errno;
    if (written && ::fsync(fd) != 0) {
        written = false;
        writeError = errno;
    }
    if (::close(fd) != 0 || !written) {
        // If the bytes were written and synced, the failing call was close() and errno is its own.
        // The text is made before unlink(), which may change errno.
        error = errnoText(written ? errno : writeError);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

} // namespace

// --- Views of one file

// Every live domain kept in a file, by path: a view that opens a file another one still has
// changes pending for must read them.
struct OpenFiles {
    // Taken before a domain's mutex_, as the constructor does when it synchronizes other views.
    // Taking the two in the opposite order could deadlock.
    std::mutex mutex;
    // Keyed by the path as spelled, so two spellings of one file count as different files.
    std::multimap<std::string, UserDefaults*> views;

    static OpenFiles& shared() {
        static OpenFiles* files = new OpenFiles; // outlives every static domain
        return *files;
    }
};

// --- Observation

struct UserDefaults::Observers {
    struct Entry {
        std::uint64_t id;
        // Empty for an observer of every key.
        std::optional<std::string> key;
        ChangeHandler handler;
        // Atomic because notify() reads it without the mutex while another thread may be ending
        // the subscription.
        std::atomic<bool> active{true};
    };
    std::mutex mutex;
    std::uint64_t nextID = 1;
    // Shared, so an entry erased during a notification lives until that round has finished with
    // it.
    std::vector<std::shared_ptr<Entry>> entries;
};

// --- UserDefaults

UserDefaults::UserDefaults(std::string domain)
    : domain_(std::move(domain)), observers_(std::make_shared<Observers>()) {}

// The posted write holds the domain only through this, so a domain may end before its loop turns.
struct UserDefaults::FlushLink {
    // The posted write holds this for its whole run, so a destructor clearing `domain` waits until
    // the write is over.
    std::mutex mutex;
    UserDefaults* domain = nullptr;
};

UserDefaults::UserDefaults(std::string domain, fs::path file, MainLoop* loop)
    : domain_(std::move(domain)), file_(std::move(file)), observers_(std::make_shared<Observers>()),
      loop_(loop), flushLink_(std::make_shared<FlushLink>()) {
    flushLink_->domain = this;
    {
        // Other views of this path write their pending changes before load() reads the file;
        // otherwise this view would start from old values.
        auto& files = OpenFiles::shared();
        std::lock_guard lock(files.mutex);
        auto [first, last] = files.views.equal_range(file_->string());
        for (auto it = first; it != last; ++it)
            it->second->synchronize();
        files.views.emplace(file_->string(), this);
    }
    load();
}

UserDefaults::~UserDefaults() {
    if (file_) {
        // The table's lock and the link's lock are each released before mutex_ is taken. Other
        // code takes either of them first and mutex_ second, so holding mutex_ here while asking
        // for them could deadlock.
        auto& files = OpenFiles::shared();
        std::lock_guard lock(files.mutex);
        auto [first, last] = files.views.equal_range(file_->string());
        for (auto it = first; it != last; ++it) {
            // Several views may share the path; only this one's entry goes.
            if (it->second != this) continue;
            files.views.erase(it);
            break;
        }
    }
    if (flushLink_) {
        std::lock_guard link(flushLink_->mutex);
        flushLink_->domain = nullptr;
    }
    std::lock_guard lock(mutex_);
    // A write still posted now finds no domain, so pending changes are written here.
    if (dirty_) writeLocked();
}

void UserDefaults::load() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    // symlink_status() does not follow links, so a link to a missing target counts as present and
    // is set aside, while a path with nothing there simply leaves the domain empty.
    if (!fs::exists(fs::symlink_status(*file_, ec))) return;

    // Only a regular file is opened; a folder counts as unreadable, and so does a pipe, whose
    // opening could block.
    const auto bytes = fs::is_regular_file(*file_, ec) ? readFile(*file_) : std::nullopt;
    PropertyListDecoding decoded;
    if (bytes) decoded = decodePropertyList(*bytes);
    const bool isDictionary = decoded.value && decoded.value->is(PlistValue::Type::dictionary);

    std::string problem;
    if (!bytes) {
        problem = "could not be read";
        pendingAside_ = Aside::move;
    } else if (bytes->empty()) {
        // Never written empty: what a write cut short by a power loss leaves of a file with settings.
        problem = "is empty";
        pendingAside_ = Aside::move;
    } else if (!isDictionary) {
        problem = decoded.value ? "does not hold a dictionary" : "is not a property list";
        pendingAside_ = Aside::move;
    } else {
        values_ = std::move(*decoded.value);
        if (decoded.omittedValues == 0) return;
        problem = "holds " + std::to_string(decoded.omittedValues) + " value(s) that cannot be kept";
        // A copy leaves the file in place until the next write replaces it. The bytes are kept as
        // read because encoding values_ again would lack the omitted values.
        pendingAside_ = Aside::copy;
        asideBytes_ = *bytes;
    }

    const Aside kind = pendingAside_;
    logNote("Preferences file " + file_->string() + " of " + domain_ + " " + problem + "; " +
            (kind == Aside::move ? "the domain starts empty" : "the rest of it was loaded"));
    // The result can be ignored: on failure pendingAside_ stays set, and writeLocked() tries again
    // before it touches the file.
    setAsideLocked();
}

// Keeps the file on disk (or its bytes, for a copy) under "<file>.corrupt-<n>", with the first n
// not taken, so that no earlier copy is ever replaced.
bool UserDefaults::setAsideLocked() {
    if (pendingAside_ == Aside::none) return true;
    const std::string base = file_->string() + ".corrupt-";
    // If ".corrupt-1" exists, that pass ends with taken set and the next one tries ".corrupt-2".
    // The caller holds mutex_.
    for (int n = 1; n <= 100000; ++n) {
        const std::string aside = base + std::to_string(n);
        bool taken = false;
        // link() followed by unlink() gives the file its second name before the first one goes, so
        // the contents are never without a name.
        if (pendingAside_ == Aside::move) {
            // link() refuses an existing name, which rename() would silently replace.
            if (::link(file_->c_str(), aside.c_str()) == 0) {
                ::unlink(file_->c_str());
            } else if (errno == EEXIST) {
                taken = true;
            } else if (std::error_code ec; errno == ENOENT && !fs::exists(fs::symlink_status(*file_, ec))) {
                // The file is gone: nothing left to protect.
                pendingAside_ = Aside::none;
                return true;
            } else {
                // No hard links here (or the bad file is a folder): rename, checking the name first.
                if (fs::exists(fs::symlink_status(aside, ec))) {
                    taken = true;
                } else if (::rename(file_->c_str(), aside.c_str()) != 0) {
                    logNote("Could not set aside " + file_->string() + ": " + errnoText(errno) +
                            "; it will not be overwritten");
                    return false;
                }
            }
        } else {
            // O_EXCL makes an existing name fail with EEXIST, so the check and the creation are
            // one step.
            const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                if (errno == EEXIST) {
                    taken = true;
                } else {
                    logNote("Could not copy " + file_->string() + " aside: " + errnoText(errno) +
                            "; it will not be overwritten");
                    return false;
                }
            } else {
                const bool written = writeAll(fd, asideBytes_);
                // close() can report a write error late, so it counts as a failed copy too, and
                // the partial copy is removed to free its name.
                if (::close(fd) != 0 || !written) {
                    ::unlink(aside.c_str());
                    logNote("Could not copy " + file_->string() + " aside to " + aside +
                            "; it will not be overwritten");
                    return false;
                }
            }
        }
        if (taken) continue;
        logNote("Kept the original preferences file of " + domain_ + " as " + aside, LogLevel::notice);
        // Cleared only once the original is kept, which is what lets writeLocked() go on.
        pendingAside_ = Aside::none;
        asideBytes_.clear();
        asideBytes_.shrink_to_fit();
        return true;
    }
    logNote("Could not set aside " + file_->string() + ": no free name; it will not be overwritten");
    return false;
}

bool UserDefaults::writeLocked() {
    // A domain without a file has nothing to save, so it never reports unsaved changes.
    if (!file_) {
        dirty_ = false;
        return true;
    }
    // Set before anything can fail, so that a failed write stays pending and synchronize() will
    // try it again.
    dirty_ = true;
    if (!setAsideLocked()) return false;
    // Every value was checked when it was set or read, so encoding cannot fail here.
    const auto bytes = encodePropertyList(values_);
    std::string error = "the values could not be encoded";
    if (!bytes || !replaceFile(*file_, *bytes, error)) {
        // Logged once per run of failures; the next change or synchronize() tries again.
        if (!writeFailing_)
            logNote("Could not write preferences of " + domain_ + " to " + file_->string() + ": " + error);
        // The next successful write clears this, so a later run of failures is logged again.
        writeFailing_ = true;
        return false;
    }
    writeFailing_ = false;
    dirty_ = false;
    ++fileWrites_;
    return true;
}

// Without a loop each change is written before the call returns. With one, changes are gathered:
// three set() calls in the same turn post one write, and fileWrites_ rises by 1, not 3. The caller
// holds mutex_.
void UserDefaults::changedLocked() {
    if (!loop_ || !file_) {
        writeLocked();
        return;
    }
    dirty_ = true;
    if (flushPosted_) return;
    flushPosted_ = true;
    loop_->post([link = flushLink_] {
        std::lock_guard hold(link->mutex);
        UserDefaults* self = link->domain;
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        // Cleared before writing, so a change after a failed write posts a new attempt. If
        // synchronize() has already saved everything, dirty_ is false and the file is left alone.
        self->flushPosted_ = false;
        if (self->dirty_) self->writeLocked();
    });
}

// Answers a copy made under the lock, so the caller's value is unaffected by later changes. The
// typed getters below build on it and take no lock themselves.
std::optional<PlistValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto& values = *values_.dictionaryValue();
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto value = object(key);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    return value ? value->integerValue() : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    return value ? value->doubleValue() : std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    // stringValue() gives a null pointer for a value of another type, so a wrong type and a
    // missing key both answer nullopt.
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

std::optional<PlistValue::Data> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->dataValue()) return std::nullopt;
    return *value->dataValue();
}

std::optional<PlistValue::Date> UserDefaults::date(const std::string& key) const {
    auto value = object(key);
    return value ? value->dateValue() : std::nullopt;
}

std::optional<PlistValue::Array> UserDefaults::array(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->arrayValue()) return std::nullopt;
    // Moves out of the local copy; the stored array is untouched.
    return std::move(*value->arrayValue());
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const {
    auto value = object(key);
    return value ? value->stringArrayValue() : std::nullopt;
}

std::optional<PlistValue::Dictionary> UserDefaults::dictionary(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->dictionaryValue()) return std::nullopt;
    // As in array(), only the local copy is emptied.
    return std::move(*value->dictionaryValue());
}

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.dictionaryValue()->contains(key);
}

std::vector<std::string> UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(values_.dictionaryValue()->size());
    for (const auto& entry : *values_.dictionaryValue())
        keys.push_back(entry.first);
    return keys;
}

PlistValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return *values_.dictionaryValue();
}

bool UserDefaults::set(const std::string& key, PlistValue value) {
    // Checked as the file will hold it, as an entry of the domain's dictionary.
    PlistValue probe;
    probe.dictionaryValue()->emplace(key, std::move(value));
    if (!isEncodable(probe)) {
        // Callers often have nothing better to do with a refusal than go on: the log keeps it
        // from passing unseen.
        logNote("Did not store " + PlistValue(key).description() + " in " + domain_ +
                ": a property-list file cannot hold its key or value");
        return false;
    }
    // Takes the value back out of the probe, into which it was moved for the check.
    value = std::move(probe.dictionaryValue()->begin()->second);
    {
        std::lock_guard lock(mutex_);
        auto& values = *values_.dictionaryValue();
        auto it = values.find(key);
        // Setting an equal value succeeds without a write or a notification, so a handler that
        // sets the same value again does not start an endless round.
        if (it != values.end() && it->second == value) return true;
        // Stored as a copy, because notify() still needs the value.
        values.insert_or_assign(key, value);
        changedLocked();
    }
    // Called with mutex_ released, so handlers may read or change this domain. They run on the
    // thread that made the change.
    notify(key, value);
    return true;
}

bool UserDefaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // Removing a missing key answers false and neither writes nor notifies.
        if (values_.dictionaryValue()->erase(key) == 0) return false;
        changedLocked();
    }
    // An empty value tells the handler that the key was removed.
    notify(key, std::nullopt);
    return true;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // True when nothing was pending or the write succeeded. This writes at once, without waiting
    // for the loop.
    return !dirty_ || writeLocked();
}

bool UserDefaults::hasUnsavedChanges() const {
    std::lock_guard lock(mutex_);
    return dirty_;
}

std::uint64_t UserDefaults::fileWrites() const {
    std::lock_guard lock(mutex_);
    // Counts completed file replacements only; failed attempts and memory-only domains add
    // nothing.
    return fileWrites_;
}

Subscription UserDefaults::observe(const std::string& key, ChangeHandler handler) {
    return addObserver(key, std::move(handler));
}

Subscription UserDefaults::observeAll(ChangeHandler handler) {
    return addObserver(std::nullopt, std::move(handler));
}

Subscription UserDefaults::addObserver(std::optional<std::string> key, ChangeHandler handler) {
    auto entry = std::make_shared<Observers::Entry>();
    entry->key = std::move(key);
    entry->handler = std::move(handler);
    {
        std::lock_guard lock(observers_->mutex);
        // IDs are given out under the lock and never reused, so a subscription can only end its
        // own entry.
        entry->id = observers_->nextID++;
        observers_->entries.push_back(entry);
    }
    // Holds the observers weakly, so a subscription may outlive its domain; ending it then does
    // nothing.
    return Subscription([weakObservers = std::weak_ptr<Observers>(observers_), id = entry->id] {
        auto observers = weakObservers.lock();
        if (!observers) return;
        std::lock_guard lock(observers->mutex);
        auto& entries = observers->entries;
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e->id == id; });
        if (it != entries.end()) {
            (*it)->active = false;
            entries.erase(it);
        }
    });
}

void UserDefaults::notify(const std::string& key, const std::optional<PlistValue>& value) {
    // The matching entries are collected under the lock and called after it is released, so a
    // handler may add or end observations. One added during the round is not in the list and first
    // hears of the next change.
    std::vector<std::shared_ptr<Observers::Entry>> due;
    {
        std::lock_guard lock(observers_->mutex);
        for (const auto& entry : observers_->entries) {
            if (!entry->key || *entry->key == key) due.push_back(entry);
        }
    }
    for (const auto& entry : due) {
        // A handler earlier in this round may have ended a later one's observation.
        if (entry->active) entry->handler(key, value);
    }
}

// --- PreferencesStore

PreferencesStore::PreferencesStore(std::optional<fs::path> home, std::string hostIdentifier, MainLoop* loop)
    : hostIdentifier_(std::move(hostIdentifier)), loop_(loop) {
    // Without a home folder_ stays empty, and every domain is kept in memory only.
    if (home) folder_ = *home / "Library" / "Preferences";
    if (!isSafeFileComponent(hostIdentifier_)) {
        logNote("Host identifier \"" + hostIdentifier_ + "\" cannot name a file; using " +
                std::string(defaultHostIdentifier));
        hostIdentifier_ = std::string(defaultHostIdentifier);
    }
}

PreferencesStore::~PreferencesStore() = default;

UserDefaults& PreferencesStore::domain(std::string_view name) {
    std::lock_guard lock(mutex_);
    // A second request for a name answers the same object, so the note about an unusable name is
    // logged once per name.
    if (auto it = domains_.find(name); it != domains_.end()) return *it->second;
    std::unique_ptr<UserDefaults> defaults;
    if (folder_ && isSafeFileComponent(name)) {
        defaults = std::make_unique<UserDefaults>(std::string(name),
                                                  *folder_ / (std::string(name) + ".plist"), loop_);
    } else {
        if (folder_)
            logNote("Preferences domain \"" + std::string(name) +
                    "\" cannot name a file; it is kept in memory only");
        defaults = std::make_unique<UserDefaults>(std::string(name));
    }
    // The map owns the domain through a pointer, so this reference stays valid as more domains are
    // added.
    auto& result = *defaults;
    domains_.emplace(std::string(name), std::move(defaults));
    return result;
}

// Kept apart from domains_, since its name is the global domain's own; only the file differs, by
// folder and host identifier.
UserDefaults& PreferencesStore::byHostGlobal() {
    std::lock_guard lock(mutex_);
    if (!byHostGlobal_) {
        const std::string name(globalDomainName);
        byHostGlobal_ =
            folder_ ? std::make_unique<UserDefaults>(
                          name, *folder_ / "ByHost" / (name + "." + hostIdentifier_ + ".plist"), loop_)
                    : std::make_unique<UserDefaults>(name);
    }
    return *byHostGlobal_;
}

void PreferencesStore::synchronizeAll() {
    std::lock_guard lock(mutex_);
    for (auto& entry : domains_)
        entry.second->synchronize();
    // Not in domains_, so it needs its own call.
    if (byHostGlobal_) byHostGlobal_->synchronize();
}

std::vector<std::string> PreferencesStore::domainNames() const {
    // A set, so a domain that is both open and on disk is listed once, and the names come out
    // sorted.
    std::set<std::string> names;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : domains_)
            names.insert(entry.first);
    }
    if (folder_) {
        std::error_code ec;
        // A missing folder sets ec and the loop does not run. Subfolders are not entered, so files
        // in ByHost are not listed.
        for (fs::directory_iterator it(*folder_, ec), end; !ec && it != end; it.increment(ec)) {
            // Only the last extension counts: "a.b.plist" gives "a.b", while "a.plist.corrupt-1"
            // is skipped.
            if (!it->is_regular_file(ec) || it->path().extension() != ".plist") continue;
            names.insert(it->path().stem().string());
        }
    }
    return {names.begin(), names.end()};
}

} // namespace rt
