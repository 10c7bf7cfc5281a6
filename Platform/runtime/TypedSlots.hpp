#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace rt {

// One object of each type, kept together for an owner: made on first use, destroyed with the
// owner (or by clear()) in the reverse order of their making, so a later object may lean on an
// earlier one. What stands in for a process-wide singleton when several simulated Macs, each with
// its own main loop, share this process: the loop's locals and the Mac's services are kept here.
//
// get() may be called from any thread; a maker may itself ask for another slot.
class TypedSlots {
  public:
    TypedSlots() = default;
    ~TypedSlots() { clear(); }
    TypedSlots(const TypedSlots&) = delete;
    TypedSlots& operator=(const TypedSlots&) = delete;

    // The object of type T, made by `make()` (which answers a std::shared_ptr<T>) on first use.
    template <class T, class Make> T& get(Make&& make) {
        std::lock_guard lock(mutex_);
        if (T* found = findLocked<T>()) return *found;
        std::shared_ptr<T> made = std::forward<Make>(make)();
        // The maker may have asked for the same type through another path.
        if (T* found = findLocked<T>()) return *found;
        T& object = *made;
        entries_.push_back({std::type_index(typeid(T)), std::move(made)});
        return object;
    }

    // The object of type T if it was made; null otherwise.
    template <class T> T* find() {
        std::lock_guard lock(mutex_);
        return findLocked<T>();
    }

    // Destroys every object, the most recent first. Each is destroyed outside the lock, so its
    // destructor may still use the others (and never deadlocks on this store).
    void clear() {
        for (;;) {
            std::shared_ptr<void> last;
            {
                std::lock_guard lock(mutex_);
                if (entries_.empty()) return;
                last = std::move(entries_.back().object);
                entries_.pop_back();
            }
            last.reset();
        }
    }

  private:
    struct Entry {
        std::type_index type;
        std::shared_ptr<void> object;
    };

    template <class T> T* findLocked() {
        for (Entry& entry : entries_)
            if (entry.type == std::type_index(typeid(T))) return static_cast<T*>(entry.object.get());
        return nullptr;
    }

    std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace rt
