#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace rt {

template <class X> class WeakAnchor;

// The one way a callback or a task holds an owner it must not keep alive. It answers the owner for
// the step at hand, or null once the owner is gone:
//
//   button->setAction(weak_.bind([this](ui::Button&) { clicked(); }));  // nothing once the owner went
//   menu.addItem("Quit", weak_.bind(&Controller::quit));                  // a member: called on the owner
//   view.onTap = manager.bind([](Manager& m) { m.refresh(); });           // handed the owner
//
//   static rt::Task<void> closeLater(rt::WeakOwner<Panel> panel) {       // a task not in the owner's scope
//       co_await rt::sleepFor(rt::seconds(1));
//       if (!panel) co_return;                                            // asked again after every co_await
//       panel->close();
//   }
//
// It comes from an owner held by a std::shared_ptr (`rt::weakOwner(*this)` inside it), or from the
// rt::WeakAnchor member of an owner that is not (`weak_.owner()`). A bound callable checks the
// owner each time it is called; while it runs, an owner held by a std::shared_ptr is kept until the
// call returns, so the callback may go on using it even if it releases its owner. An anchored owner
// cannot be kept: once it is destroyed inside the call, the call must not touch it again, and every
// other handle, bound or not, answers null at once. A call on a gone owner returns a
// value-initialised result (nothing, false, nullopt, an empty string).
//
// Copies are independent handles to the same owner. The handle itself may be copied to any thread;
// an anchored owner is destroyed and called on the main actor only, as the objects that hold one
// are. Await a member coroutine of the owner only from a task in the owner's own scope.
template <class X> class WeakOwner {
  public:
    WeakOwner() = default;
    WeakOwner(std::weak_ptr<X> owner) : owner_(std::move(owner)), keepsForCall_(true) {}
    WeakOwner(const std::shared_ptr<X>& owner) : owner_(owner), keepsForCall_(true) {}

    explicit operator bool() const { return !owner_.expired(); }
    // The owner now, or null. The pointer is good for the step at hand: ask again after a co_await.
    X* get() const { return owner_.lock().get(); }
    X* operator->() const {
        X* owner = get();
        assert(owner && "a WeakOwner used after its owner went: check it after every co_await");
        return owner;
    }

    // A callable that calls `f` with its arguments while the owner lives and does nothing after.
    // `f` is a member function of X, a callable that takes the owner first (`[](Panel& panel)`), or
    // one that takes only the arguments (and may use the owner's `this`).
    template <class F> auto bind(F f) const { return Bound<F>{*this, std::move(f)}; }

  private:
    friend class WeakAnchor<X>;
    WeakOwner(std::weak_ptr<X> owner, bool keepsForCall)
        : owner_(std::move(owner)), keepsForCall_(keepsForCall) {}

    template <class F, class... A> static decltype(auto) invoke(X& owner, F& f, A&&... args) {
        if constexpr (std::is_invocable_v<F&, X&, A&&...>)
            return std::invoke(f, owner, std::forward<A>(args)...);
        else
            return std::invoke(f, std::forward<A>(args)...);
    }

    template <class F> struct Bound {
        WeakOwner owner;
        mutable F f;

        template <class... A>
        auto operator()(A&&... args) const
            -> std::remove_cvref_t<decltype(invoke(std::declval<X&>(), f, std::forward<A>(args)...))> {
            using R = std::remove_cvref_t<decltype(invoke(std::declval<X&>(), f, std::forward<A>(args)...))>;
            std::shared_ptr<X> held = owner.owner_.lock();
            if (!held) return R();
            X& target = *held;
            // An anchored owner's life is its own: a lock held over the call would keep its handles
            // answering after it was destroyed inside the call.
            if (!owner.keepsForCall_) held.reset();
            return invoke(target, f, std::forward<A>(args)...);
        }
    };

    std::weak_ptr<X> owner_;
    bool keepsForCall_ = true;
};

// The handle of an owner held by a std::shared_ptr, from inside it: X derives, directly or through a
// base, from std::enable_shared_from_this. Null while no std::shared_ptr holds it yet (in its
// constructor).
template <class X> WeakOwner<X> weakOwner(X& owner) {
    if (auto held = owner.weak_from_this().lock()) return WeakOwner<X>(std::shared_ptr<X>(held, &owner));
    return {};
}

// What an owner that no std::shared_ptr holds keeps as a member, so that callbacks and tasks can
// hold it weakly. Its handles answer null from the moment it is destroyed or release()d:
//
//   class Notice {
//       ...
//       rt::WeakAnchor<Notice> weak_{this};   // where it stands among the members says from when
//   };                                        // callbacks stop: last goes first
//
// An owner whose destructor first tears down things that may still call back calls release() at
// its start. Neither copied nor moved: the handles name this owner. Main actor only.
template <class X> class WeakAnchor {
  public:
    explicit WeakAnchor(X* owner) : owner_(owner, [](X*) {}) {}
    ~WeakAnchor() { release(); }
    WeakAnchor(const WeakAnchor&) = delete;
    WeakAnchor& operator=(const WeakAnchor&) = delete;

    WeakOwner<X> owner() const { return WeakOwner<X>(owner_, false); }
    template <class F> auto bind(F f) const { return owner().bind(std::move(f)); }
    // Every handle answers null from now on.
    void release() { owner_.reset(); }
    bool isReleased() const { return owner_ == nullptr; }

  private:
    std::shared_ptr<X> owner_; // no deleter: the owner's life is not this pointer's
};

} // namespace rt
