#pragma once

#include "Platform/runtime/MainActor.hpp"
#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Signal.hpp"
#include "Platform/runtime/Subscription.hpp"

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace rt {

template <class T> class Published;

// A chain over a published value, read left to right like the operators of a reactive pipeline:
//
//   subscription = permission.isTrusted.publisher().removeDuplicates().dropFirst().sink(
//       [weak](bool trusted) { ... });
//
// A chain starts with the current value (as a published property's subscribers do), then every
// assignment. Each sink has its own operator state.
template <class T> class Publisher {
  public:
    using Callback = std::function<void(const T&)>;
    // Answers whether a value passes; may keep state (one stage instance per sink).
    using Stage = std::function<bool(const T&)>;

    // Values equal to the last value passed on are dropped.
    Publisher removeDuplicates() const requires std::equality_comparable<T> {
        return with([] {
            return Stage([last = std::optional<T>()](const T& value) mutable {
                if (last && *last == value) return false;
                last = value;
                return true;
            });
        });
    }

    // The first n values are dropped (dropFirst() drops the current value: changes only).
    Publisher dropFirst(std::size_t n = 1) const {
        return with([n] {
            return Stage([left = n](const T&) mutable { return left == 0 ? true : (--left, false); });
        });
    }

    Publisher filter(std::function<bool(const T&)> predicate) const {
        return with([predicate] { return Stage(predicate); });
    }

    // Only the first value that reaches here is passed on, then the subscription ends.
    Publisher first() const {
        Publisher next = *this;
        next.takesFirst_ = true;
        return next;
    }

    // Each value that reaches here, transformed. The stages before run on the source's values,
    // the ones after on the transformed values.
    template <class F>
    auto map(F transform) const -> Publisher<std::decay_t<std::invoke_result_t<F, const T&>>> {
        using U = std::decay_t<std::invoke_result_t<F, const T&>>;
        Publisher source = *this;
        return Publisher<U>([source, transform](std::function<void(const U&)> callback) {
            return source.sink([transform, callback](const T& value) { callback(transform(value)); });
        });
    }

    // The values of every publisher, as each delivers them (the current values first, in order).
    static Publisher merge(std::vector<Publisher> publishers) {
        return Publisher([publishers = std::move(publishers)](Callback callback) {
            auto subscriptions = std::make_shared<std::vector<Subscription>>();
            for (const auto& publisher : publishers)
                subscriptions->push_back(publisher.sink(callback));
            return Subscription([subscriptions] {
                for (auto& subscription : *subscriptions)
                    subscription.cancel();
            });
        });
    }

    [[nodiscard]] Subscription sink(Callback callback) const {
        std::vector<Stage> stages;
        for (const auto& make : stageMakers_)
            stages.push_back(make());
        struct Shared {
            Subscription upstream;
            bool finished = false;
        };
        auto shared = std::make_shared<Shared>();
        std::weak_ptr<Shared> weak = shared;
        auto deliver = [stages = std::move(stages), callback = std::move(callback), weak,
                        takesFirst = takesFirst_](const T& value) mutable {
            auto state = weak.lock();
            if (!state || state->finished) return;
            for (auto& stage : stages) {
                if (!stage(value)) return;
            }
            if (takesFirst) {
                state->finished = true;
                state->upstream.cancel();
            }
            callback(value);
        };
        // One instance of the stages for this sink, however the source stores the callback.
        auto shared_deliver = std::make_shared<decltype(deliver)>(std::move(deliver));
        shared->upstream = connect_([shared_deliver](const T& value) { (*shared_deliver)(value); });
        // A first value may have been taken while connecting, before upstream was stored.
        if (shared->finished) shared->upstream.cancel();
        return Subscription([shared] {
            shared->finished = true;
            shared->upstream.cancel();
        });
    }

  private:
    template <class U> friend class Published;
    template <class U> friend class Publisher;
    using Connect = std::function<Subscription(Callback)>;
    explicit Publisher(Connect connect) : connect_(std::move(connect)) {}

    Publisher with(std::function<Stage()> make) const {
        Publisher next = *this;
        next.stageMakers_.push_back(std::move(make));
        return next;
    }

    Connect connect_;
    std::vector<std::function<Stage()>> stageMakers_;
    bool takesFirst_ = false;
};

// A published property: a value that tells its subscribers about every assignment (even of an
// equal value; use removeDuplicates() where only changes matter). Main actor only.
//
// Subscribers get the current value when they subscribe and each assigned value after the
// assignment (get() already answers the new value). When built with an owner, the owner's
// objectWillChange() fires before each assignment.
template <class T> class Published {
  public:
    using Callback = std::function<void(const T&)>;

    Published() : core_(std::make_shared<Core>()) {}
    explicit Published(T initial) : core_(std::make_shared<Core>(std::move(initial))) {}
    explicit Published(ObservableObject* owner, T initial = T{})
        : owner_(owner), core_(std::make_shared<Core>(std::move(initial))) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const {
        actor_.check("rt::Published");
        return core_->value;
    }
    const T* operator->() const { return &get(); }

    void set(T value) {
        actor_.check("rt::Published");
        if (owner_ != nullptr) owner_->objectWillChange().emit();
        core_->value = std::move(value);
        // Subscribers get a copy: one of them may assign again while this emission runs.
        const T sent = core_->value;
        core_->changed.emit(sent);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place and publishes it once.
    template <class F> void modify(F&& change) {
        T value = core_->value;
        std::forward<F>(change)(value);
        set(std::move(value));
    }

    // The current value now, then every assignment.
    [[nodiscard]] Subscription subscribe(Callback callback) const {
        return publisher().sink(std::move(callback));
    }
    // Only assignments after now.
    [[nodiscard]] Subscription onChange(Callback callback) const {
        return publisher().dropFirst().sink(std::move(callback));
    }
    Publisher<T> publisher() const {
        actor_.check("rt::Published");
        return Publisher<T>([weak = std::weak_ptr<Core>(core_)](Callback callback) {
            auto core = weak.lock();
            if (!core) return Subscription();
            auto subscription = core->changed.connect(callback);
            const T current = core->value;
            callback(current);
            return subscription;
        });
    }

    std::size_t subscriberCount() const { return core_->changed.subscriberCount(); }

  private:
    struct Core {
        Core() = default;
        explicit Core(T v) : value(std::move(v)) {}
        T value{};
        Signal<T> changed;
    };
    ObservableObject* owner_ = nullptr;
    std::shared_ptr<Core> core_;
    [[no_unique_address]] MainActorChecker actor_;
};

} // namespace rt
