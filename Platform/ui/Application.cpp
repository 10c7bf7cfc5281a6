/*
 * Holds the state that windows, popovers, status items and the open menu share, and routes the
 * host's input among them. Events enter through deliver: those for other applications go to the
 * global monitors, while the rest pass the local monitors, then an open menu, then the mouse or
 * key route. Windows report ordering, closing and frame changes back here, which keeps the
 * on-screen list, the key window and the popovers in step. Termination goes from the delegate's
 * reply to endProcess, after which events, activation changes and new menus are refused. Callbacks
 * may re-enter, so state is usually updated before they run.
 */
#include "Platform/ui/Application.hpp"

#include "Platform/runtime/MainLoop.hpp"
#include "Platform/runtime/ThreadState.hpp"
#include "Platform/ui/Popover.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {
thread_local Application* currentApplication = nullptr;
// A function instead of an address: each call yields the slot of the thread it runs on, while a
// plain pointer would name a single thread's copy.
Application*& currentApplicationSlot() {
    return currentApplication;
}
// Exists for its initializer, which registers the slot during static initialization.
[[maybe_unused]] const bool currentApplicationCarried = rt::carryThreadLocal(&currentApplicationSlot);

// Makes an event the current one for the length of its delivery.
class CurrentEventScope {
  public:
    // previous_ reads the slot before the body overwrites it, so a delivery nested in another one
    // puts the outer event back when it ends, on early returns too.
    CurrentEventScope(const InputEvent*& slot, const InputEvent* event) : slot_(slot), previous_(slot) {
        slot_ = event;
    }
    ~CurrentEventScope() { slot_ = previous_; }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

  private:
    const InputEvent*& slot_;
    const InputEvent* previous_;
};

// Button 0 gives 1, button 1 gives 2, and numbers from 2 up share the bit 4.
std::uint32_t buttonBit(const InputEvent& e) {
    return e.buttonNumber >= 2 ? 4u : (1u << static_cast<unsigned>(e.buttonNumber));
}
} // namespace

Application::Application(Host& host, rt::MainLoop* loop)
    : host_(host), loop_(loop ? loop : rt::MainLoop::current()), monitors_(std::make_shared<Monitors>()) {
    host_.application_ = this;
    appearance_ = host_.systemAppearance();
    previousCurrent_ = currentApplication;
    // Only the first application on a thread becomes current by being constructed. A later one
    // leaves it in place and needs a Scope to take over for a while.
    if (!currentApplication) currentApplication = this;
    statusBar_ = std::make_unique<StatusBar>(*this);
}

Application::~Application() {
    // Popovers and menus first: their closing talks to windows that are about to be detached.
    if (openMenu_ && openMenu_->window) host_.removeWindow(openMenu_->window);
    openMenu_.reset();
    menuCompletion_ = nullptr;
    shownPopovers_.clear();
    aboutPanel_.reset();
    onScreen_.clear();
    hiddenOnDeactivate_.clear();
    keyWindow_ = nullptr;
    // The list is weak, so windows owned elsewhere can outlive the application. Those still alive
    // are told to detach before it goes.
    for (auto& weak : windows_)
        if (auto w = weak.lock()) w->detachFromApplication();
    windows_.clear();
    statusBar_.reset();
    // Another application may have been built on the same host since, and its registration must
    // stay.
    if (host_.application_ == this) host_.application_ = nullptr;
    if (currentApplication == this)
        currentApplication = previousCurrent_ == this ? nullptr : previousCurrent_;
}

Application* Application::current() {
    return currentApplication;
}

// Needs a current application, as the pointer is not tested. Callers that may run without one use
// current() and check for null, as Alert::beginModal does.
Application& Application::shared() {
    return *currentApplication;
}

// Scopes must end in the reverse order of their creation, since each one restores the value it
// found.
Application::Scope::Scope(Application& app) : previous_(currentApplication) {
    currentApplication = &app;
}
Application::Scope::~Scope() {
    currentApplication = previous_;
}

ImagePtr Application::applicationIconImage() const {
    return Image::applicationIcon();
}

void Application::setAppearance(Appearance a) {
    if (appearance_ == a) return;
    appearance_ = a;
    // Gathered first and held strongly, so a view that opens or closes windows while being
    // notified neither disturbs the loops nor frees a root still waiting. Windows with an
    // appearance of their own are left out because the application's does not apply to them.
    std::vector<std::shared_ptr<View>> roots;
    for (const auto& w : windows())
        if (!w->appearance() && w->contentView()) roots.push_back(w->contentView());
    for (StatusItem* item : statusBar_->items())
        if (Window* w = item->button() ? item->button()->window() : nullptr; w && w->contentView())
            roots.push_back(w->contentView());
    for (auto& root : roots)
        root->notifyAppearanceChanged();
}

double Application::systemUptime() const {
    // Without a main loop there is no clock to read, and the uptime is 0.
    if (!loop_) return 0;
    return std::chrono::duration<double>(loop_->clock().uptime()).count();
}

Point Application::mouseLocation() const {
    return host_.mouseLocation();
}

// ---- Launch, activation ------------------------------------------------------------------------

void Application::finishLaunching() {
    if (launched_) return;
    // Set before the delegate is called, so a nested call returns at once and the launch callbacks
    // run a single time.
    launched_ = true;
    if (delegate_) delegate_->applicationWillFinishLaunching(*this);
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
    notifications_.post(Notifications::applicationDidFinishLaunching, this);
}

bool Application::setActivationPolicy(ActivationPolicy p) {
    policy_ = p;
    return true;
}

void Application::activate() {
    if (terminated_) return;
    ++activationRequests_;
    // Only asks the host. active_ changes when hostDidChangeActivation is called, whereas
    // deactivate applies the change directly.
    host_.activateApplication();
}

void Application::deactivate() {
    hostDidChangeActivation(false);
}

void Application::hostDidChangeActivation(bool active) {
    if (active_ == active || terminated_) return;
    active_ = active;
    if (!active) {
        // As the Mac does: the key window stops being key, transient popovers and open menus close,
        // panels that hide on deactivation go away until the application comes back.
        dismissOpenMenu();
        // Iterates over a copy, because closing a popover can lead to popoverDidClose, which
        // erases from shownPopovers_.
        for (auto& popover : std::vector<std::shared_ptr<Popover>>(shownPopovers_))
            if (popover->behavior() != PopoverBehavior::applicationDefined && popover->isShown())
                popover->performClose();
        // Remembered before the pointer is cleared, so that the next activation can make the same
        // window key again.
        keyWindowBeforeDeactivation_ = keyWindow_;
        if (keyWindow_) {
            Window* old = keyWindow_;
            // Cleared before the callback, so code run from resignedKey already finds no key
            // window.
            keyWindow_ = nullptr;
            old->resignedKey();
        }
        // A copy again: ordering a window out can lead to windowDidOrderOut, which erases from
        // onScreen_.
        for (auto& w : std::vector<std::shared_ptr<Window>>(onScreen_)) {
            if (w->hidesOnDeactivate() && w->isVisible()) {
                // A strong reference, so the hidden window survives until reactivation even though
                // onScreen_ no longer holds it.
                hiddenOnDeactivate_.push_back(w);
                w->orderOut();
            }
        }
        if (delegate_) delegate_->applicationDidResignActive(*this);
        notifications_.post(Notifications::applicationDidResignActive, this);
    } else {
        // Moved to a local so that callbacks during orderFront cannot change the list being
        // walked. The clear then guarantees an empty member, which a moved-from vector does not
        // promise.
        auto hidden = std::move(hiddenOnDeactivate_);
        hiddenOnDeactivate_.clear();
        for (auto& w : hidden)
            if (!w->isClosed()) w->orderFront();
        Window* previous = keyWindowBeforeDeactivation_;
        keyWindowBeforeDeactivation_ = nullptr;
        // Key status goes back only if the window is still visible and no other window became key
        // while the panels returned. unregisterWindow nulls the remembered pointer, so it does not
        // outlast the window's registration.
        if (previous && previous->isVisible() && !keyWindow_) makeKeyWindow(previous);
        if (delegate_) delegate_->applicationDidBecomeActive(*this);
        notifications_.post(Notifications::applicationDidBecomeActive, this);
    }
}

// ---- Termination, reopen, About, beep ------------------------------------------------------------

void Application::terminate() {
    if (terminated_) return;
    ++terminateRequests_;
    // Without a delegate nobody can object, so the application ends at once.
    const TerminateReply reply =
        delegate_ ? delegate_->applicationShouldTerminate(*this) : TerminateReply::terminateNow;
    switch (reply) {
    case TerminateReply::terminateNow:
        finishTermination();
        break;
    case TerminateReply::terminateLater:
        // Nothing is torn down yet. The decision waits for replyToApplicationShouldTerminate,
        // which ignores replies unless this flag is set.
        terminationPending_ = true;
        break;
    case TerminateReply::terminateCancel:
        break;
    }
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
    if (!terminationPending_ || terminated_) return;
    terminationPending_ = false;
    if (shouldTerminate) finishTermination();
}

void Application::finishTermination() {
    if (terminated_) return;
    // The delegate and the observers hear of the end before endProcess, while windows and status
    // items are still in place.
    if (delegate_) delegate_->applicationWillTerminate(*this);
    notifications_.post(Notifications::applicationWillTerminate, this);
    endProcess();
}

void Application::endProcess() {
    if (terminated_) return;
    // Set before the teardown, so a callback that tries to terminate again, deliver an event or
    // open a menu is turned away.
    terminated_ = true;
    terminationPending_ = false;
    if (openMenu_ && openMenu_->window) host_.removeWindow(openMenu_->window);
    openMenu_.reset();
    // Dropped without being called, unlike in dismissOpenMenu, which reports a null choice.
    menuCompletion_ = nullptr;
    shownPopovers_.clear();
    statusBar_->removeAll();
    for (auto& weak : windows_)
        if (auto w = weak.lock()) w->detachFromHost();
    onScreen_.clear();
    hiddenOnDeactivate_.clear();
    keyWindow_ = nullptr;
    host_.applicationWillTerminate();
    // Called through a copy, so the handler may replace or clear onTerminate_ while it runs. It
    // comes last, when the teardown is complete.
    if (auto handler = onTerminate_) handler();
}

bool Application::reopen() {
    if (terminated_) return false;
    ++reopenCount_;
    bool hasVisible = false;
    // Only standard windows and panels count, so an open menu or popover alone still reports no
    // visible window to the delegate.
    for (const auto& w : visibleWindows())
        if (w->kind() == WindowKind::standard || w->kind() == WindowKind::panel) hasVisible = true;
    return delegate_ ? delegate_->applicationShouldHandleReopen(*this, hasVisible) : true;
}

void Application::orderFrontStandardAboutPanel() {
    ++aboutPanelRequests_;
    // Built on the first request and reused afterwards, so name, version and build are read at
    // that moment.
    if (!aboutPanel_) {
        using namespace ui::view;
        std::string version;
        // Version "2.1" with build "57" reads "Version 2.1 (57)", and without a build "Version
        // 2.1". With no version the line is left out, even if a build is set.
        if (!version_.empty()) version = "Version " + version_ + (build_.empty() ? "" : " (" + build_ + ")");
        const std::string name = name_;
        auto hosting = HostingView::make([name, version] {
            std::vector<view::View> rows{AppIcon().frame(64, 64),
                                         Text(name).font(Font::system(14, FontWeight::bold))};
            if (!version.empty())
                rows.push_back(Text(version).font(Font::system(10)).foregroundStyle(Color::secondary()));
            return VStack(HorizontalAlignment::center, 8, std::move(rows)).padding(20).frame({.width = 280});
        });
        const Size size = hosting->fittingSize();
        aboutPanel_ =
            Panel::make({0, 0, size.width, size.height}, WindowStyle::titled | WindowStyle::closable);
        aboutPanel_->setHidesOnDeactivate(false);
        aboutPanel_->setTitle(name_.empty() ? "About" : "About " + name_);
        aboutPanel_->setContentView(hosting);
        aboutPanel_->center();
    }
    aboutPanel_->makeKeyAndOrderFront();
}

void Application::beep() {
    ++beepCount_;
    host_.beep();
}

// ---- Windows ----------------------------------------------------------------------------------

void Application::registerWindow(const std::shared_ptr<Window>& window) {
    // Expired entries are swept on each registration, which keeps the list from growing with dead
    // windows.
    windows_.erase(
        std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
        windows_.end());
    windows_.push_back(window);
}

void Application::unregisterWindow(Window* window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const auto& w) {
                                      auto locked = w.lock();
                                      // A window that unregisters during its own destruction can
                                      // no longer be locked, so the expired test is what removes
                                      // its entry.
                                      return !locked || locked.get() == window;
                                  }),
                   windows_.end());
    if (keyWindow_ == window) keyWindow_ = nullptr;
    if (keyWindowBeforeDeactivation_ == window) keyWindowBeforeDeactivation_ = nullptr;
}

// The strong references keep the windows alive while a caller walks the result. The order is that
// of registration.
std::vector<std::shared_ptr<Window>> Application::windows() const {
    std::vector<std::shared_ptr<Window>> list;
    for (const auto& weak : windows_)
        if (auto w = weak.lock()) list.push_back(w);
    return list;
}

std::vector<std::shared_ptr<Window>> Application::visibleWindows() const {
    std::vector<std::shared_ptr<Window>> list;
    for (const auto& w : windows())
        if (w->isVisible()) list.push_back(w);
    return list;
}

Window* Application::window(WindowNumber number) const {
    // 0 stands for no window, which is also what deliver writes into events it claims for a
    // tracked press.
    if (number == 0) return nullptr;
    for (const auto& weak : windows_)
        if (auto w = weak.lock(); w && w->windowNumber() == number) return w.get();
    return nullptr;
}

void Application::windowDidOrderIn(Window& window) {
    auto shared = window.shared_from_this();
    // onScreen_ owns its windows, so a visible one stays alive with no other holder. The search
    // keeps a window that is ordered in twice from being listed twice.
    if (std::find(onScreen_.begin(), onScreen_.end(), shared) == onScreen_.end()) onScreen_.push_back(shared);
}

void Application::windowDidOrderOut(Window& window) {
    if (keyWindow_ == &window) {
        // Cleared before the callback, as in makeKeyWindow, so the window no longer counts as key
        // when it hears of it.
        keyWindow_ = nullptr;
        window.resignedKey();
    }
    // Released on a later step: the window is still in the middle of a call.
    auto it =
        std::find_if(onScreen_.begin(), onScreen_.end(), [&](const auto& w) { return w.get() == &window; });
    if (it != onScreen_.end()) {
        auto keep = *it;
        onScreen_.erase(it);
    }
}

void Application::windowDidClose(Window& window) {
    // Panels, menus and other kinds do not count here: the delegate is asked only when a standard
    // window closes and no other standard window is visible.
    if (!delegate_ || window.kind() != WindowKind::standard) return;
    for (const auto& w : visibleWindows())
        if (w->kind() == WindowKind::standard) return;
    if (delegate_->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate();
}

void Application::makeKeyWindow(Window* window) {
    if (keyWindow_ == window) return;
    Window* old = keyWindow_;
    keyWindow_ = window;
    if (old) old->resignedKey();
    // Checked again because resignedKey may itself have made another window key. In that case the
    // nested call has already notified the right window, and this one must not be told that it is
    // key.
    if (window && keyWindow_ == window) window->becameKey();
}

void Application::popoverDidShow(const std::shared_ptr<Popover>& popover) {
    if (std::find(shownPopovers_.begin(), shownPopovers_.end(), popover) == shownPopovers_.end())
        shownPopovers_.push_back(popover);
}

void Application::popoverDidClose(Popover& popover) {
    shownPopovers_.erase(std::remove_if(shownPopovers_.begin(), shownPopovers_.end(),
                                        [&](const auto& p) { return p.get() == &popover; }),
                         shownPopovers_.end());
}

// ---- Menus ------------------------------------------------------------------------------------

bool Application::beginMenuTracking(std::shared_ptr<Menu> menu, Point location,
                                    const MenuItem* positioningItem,
                                    std::function<void(MenuItem*)> completion) {
    if (terminated_ || !menu) return false;
    // Ends the earlier menu completely, including its completion with a null choice, before the
    // new menu's delegate runs.
    if (openMenu_) dismissOpenMenu();
    // The delegate may add, remove or hide items, so it must run before the visible ones are
    // counted for the height.
    if (auto* d = menu->delegate()) {
        d->menuNeedsUpdate(*menu);
        d->menuWillOpen(*menu);
    }
    openMenu_ = OpenMenu{std::move(menu), location, positioningItem};
    std::size_t shown = 0;
    for (const auto& item : openMenu_->menu->items())
        if (!item->isHidden()) ++shown;
    // Three visible items give 22 * 3 + 10 = 76. With location.y at 500 the rectangle starts at
    // 424 and ends at 500, so its upper y edge stays at the location.
    const double height = 22.0 * double(shown) + 10;
    openMenu_->window =
        host_.createWindow(WindowSpec{Rect(location.x, location.y - height, 240, height),
                                      WindowLevel::popUpMenu, "", true, false, WindowKind::menu});
    menuCompletion_ = std::move(completion);
    ++menuOpenCount_;
    notifications_.post(Notifications::menuDidBeginTracking, openMenu_->menu.get());
    return true;
}

void Application::endMenuTracking(MenuItem* chosen) {
    if (!openMenu_) return;
    // Holds the menu past the reset below, since the delegate and the observers still receive it.
    auto menu = openMenu_->menu;
    auto completion = std::move(menuCompletion_);
    // The menu state is emptied before the delegate, action and completion run, so each of them
    // may open a new menu without this call closing it or taking its completion.
    menuCompletion_ = nullptr;
    if (openMenu_->window) host_.removeWindow(openMenu_->window);
    openMenu_.reset();
    // Keep the chosen item alive through its action, which may rebuild the menu.
    MenuItemPtr keep = chosen ? chosen->shared_from_this() : nullptr;
    if (auto* d = menu->delegate()) d->menuDidClose(*menu);
    notifications_.post(Notifications::menuDidEndTracking, menu.get());
    // The action runs before the completion. A dismissal arrives here with null, skips the action
    // and still reaches the completion.
    if (chosen) {
        if (auto action = chosen->action()) action(*chosen);
    }
    if (completion) completion(chosen);
}

void Application::dismissOpenMenu() {
    endMenuTracking(nullptr);
}

// Searches submenus depth first and compares identity, so an equal-looking item of another menu
// does not count.
bool Application::menuContains(const Menu& root, const MenuItem& item) const {
    for (const auto& i : root.items()) {
        if (i.get() == &item) return true;
        if (i->submenu() && menuContains(*i->submenu(), item)) return true;
    }
    return false;
}

bool Application::chooseMenuItem(MenuItem& item) {
    // A refused item leaves the menu open and returns false. Items with a submenu are refused too,
    // as they lead to further items and are not a choice themselves.
    if (!openMenu_ || !menuContains(*openMenu_->menu, item)) return false;
    if (item.isSeparatorItem() || item.isHidden() || item.hasSubmenu() || !item.isEffectivelyEnabled())
        return false;
    endMenuTracking(&item);
    return true;
}

MenuItem* Application::findKeyEquivalent(Menu& menu, const InputEvent& e) const {
    // Other modifier flags are masked out on both sides, so they cannot prevent a match.
    const ModifierFlags relevant = Modifier::shift | Modifier::control | Modifier::option | Modifier::command;
    std::string typed = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
    for (auto& c : typed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& item : menu.items()) {
        // An item with a submenu stands for its children, and a key equivalent of its own is not
        // looked at.
        if (item->hasSubmenu()) {
            if (auto* found = findKeyEquivalent(*item->submenu(), e)) return found;
            continue;
        }
        if (item->keyEquivalent().empty() || item->isHidden() || !item->isEffectivelyEnabled()) continue;
        std::string key = item->keyEquivalent();
        ModifierFlags needed = item->keyEquivalentModifierMask() & relevant;
        // An upper-case letter implies Shift: "N" with Command is matched as "n" with Command and
        // Shift.
        if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) {
            needed |= Modifier::shift;
            key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
        }
        // While a menu is open its key equivalents work with or without their modifiers.
        const ModifierFlags pressed = e.modifierFlags & relevant;
        // For "q" with Command, both Command-q and a bare q match, while Option-q does not. The
        // first match in menu order wins.
        if (key == typed && (pressed == needed || pressed == 0)) return item.get();
    }
    return nullptr;
}

void Application::handleEventWhileMenuOpen(const InputEvent& e) {
    if (isMouseDown(e.type)) {
        // The press only closes the menu. deliver returns afterwards, so it does not also reach
        // the window below.
        dismissOpenMenu();
        return;
    }
    if (e.type != EventType::keyDown) return;
    if (e.keyCode == KeyCode::escape) {
        dismissOpenMenu();
        return;
    }
    // Keeps the menu and its items alive while chooseMenuItem resets openMenu_. Keys without a
    // match are consumed and the menu stays open.
    auto menu = openMenu_->menu;
    if (MenuItem* item = findKeyEquivalent(*menu, e)) chooseMenuItem(*item);
}

// ---- Monitors ---------------------------------------------------------------------------------

ns::Observation Application::addLocalMonitor(EventMask mask, LocalMonitor handler) {
    const std::uint64_t id = monitors_->nextID++;
    monitors_->local.push_back({id, mask, std::move(handler), nullptr});
    // Weak, so an observation that outlives the application finds nothing to erase. Removal goes
    // by id because positions shift as other monitors leave.
    std::weak_ptr<Monitors> weak = monitors_;
    return ns::Observation([weak, id] {
        if (auto m = weak.lock())
            m->local.erase(std::remove_if(m->local.begin(), m->local.end(),
                                          [id](const Monitor& x) { return x.id == id; }),
                           m->local.end());
    });
}

ns::Observation Application::addGlobalMonitor(EventMask mask, GlobalMonitor handler) {
    // Refused: an inactive observation, as the system answers nil.
    if (!host_.allowsGlobalMonitors()) return ns::Observation();
    // Local and global monitors draw from the same counter, so an id is not repeated between the
    // two lists.
    const std::uint64_t id = monitors_->nextID++;
    monitors_->global.push_back({id, mask, nullptr, std::move(handler)});
    std::weak_ptr<Monitors> weak = monitors_;
    return ns::Observation([weak, id] {
        if (auto m = weak.lock())
            m->global.erase(std::remove_if(m->global.begin(), m->global.end(),
                                           [id](const Monitor& x) { return x.id == id; }),
                            m->global.end());
    });
}

std::size_t Application::monitorCount() const {
    return monitors_->local.size() + monitors_->global.size();
}

// ---- Input ------------------------------------------------------------------------------------

void Application::hostDidChangeLayout() {
    // A new menu bar thickness resizes square items and their buttons before popovers follow them.
    if (statusBar_) statusBar_->hostDidChangeLayout();
    popoversFollowTheirViews(nullptr);
    hostLayout_.emit();
}

ns::Observation Application::observeHostLayout(std::function<void()> callback) {
    return hostLayout_.connect([callback = std::move(callback)] { callback(); });
}

void Application::windowDidChangeFrame(const Window& window) {
    popoversFollowTheirViews(&window);
}

void Application::popoversFollowTheirViews(const Window* except) {
    // A popover's own window moving is the popover following, not a reason to follow again.
    for (auto& popover : std::vector<std::shared_ptr<Popover>>(shownPopovers_))
        if (popover->isShown() && popover->window() != except) popover->followPositioningView();
}

void Application::closeTransientPopovers(const InputEvent& e) {
    for (auto& popover : std::vector<std::shared_ptr<Popover>>(shownPopovers_))
        if (popover->closesOnMouseDown(e)) popover->performClose();
}

void Application::deliver(const InputEvent& input) {
    if (terminated_) return;
    // A copy, since the timestamp and target may be filled in below and a local monitor may
    // replace the whole event.
    InputEvent event = input;
    if (event.timestamp == 0) event.timestamp = systemUptime();
    // Button and modifier state is updated before any monitor runs, so a swallowed event still
    // counts: a press that a monitor drops leaves its bit set until the release.
    if (isMouseDown(event.type)) pressedButtons_ |= buttonBit(event);
    if (isMouseUp(event.type)) pressedButtons_ &= ~buttonBit(event);
    modifiers_ = event.modifierFlags;

    // Points at the local copy, so an event substituted by a local monitor becomes the current
    // event as well.
    CurrentEventScope scope(currentEvent_, &event);

    // A press that began on this application keeps the mouse until it is released, wherever the
    // pointer goes (the window server sends the drags and the release to the same application).
    const bool tracking = !trackedStatusButton_.expired() || !trackedWindow_.expired();
    if (!event.toThisApplication && tracking && (isMouseUp(event.type) || isMouseDragged(event.type))) {
        event.toThisApplication = true;
        // The identifiers no longer matter, because routeMouse sends the event to the target
        // remembered from the press.
        event.statusItem = 0;
        event.windowNumber = 0;
    }

    if (!event.toThisApplication) {
        auto monitors = monitors_;
        // Handlers may add or remove monitors, so the ids are noted first and each one is looked
        // up again. A monitor removed by an earlier handler is skipped, and one added now waits
        // for the next event.
        std::vector<std::uint64_t> ids;
        for (const auto& m : monitors->global)
            ids.push_back(m.id);
        for (std::uint64_t id : ids) {
            auto it = std::find_if(monitors->global.begin(), monitors->global.end(),
                                   [id](const Monitor& m) { return m.id == id; });
            if (it == monitors->global.end() || !maskContains(it->mask, event.type)) continue;
            // Copied because a handler may cancel its own observation, which would destroy the
            // stored function while it runs.
            auto handler = it->global;
            handler(event);
        }
        if (isMouseDown(event.type)) {
            dismissOpenMenu();
            closeTransientPopovers(event);
        }
        // The pointer is over none of our windows, so the window it was last in gets its leaving
        // move.
        if (event.type == EventType::mouseMoved) notePointerWindow(nullptr, event);
        return;
    }

    {
        auto monitors = monitors_;
        // Snapshot and lookup work as for the global monitors, but here the event is passed along:
        // each monitor receives what the one before it returned, and its mask is tested against
        // that event's type.
        std::vector<std::uint64_t> ids;
        for (const auto& m : monitors->local)
            ids.push_back(m.id);
        for (std::uint64_t id : ids) {
            auto it = std::find_if(monitors->local.begin(), monitors->local.end(),
                                   [id](const Monitor& m) { return m.id == id; });
            if (it == monitors->local.end() || !maskContains(it->mask, event.type)) continue;
            auto handler = it->local;
            std::optional<InputEvent> result = handler(event);
            if (!result) return; // swallowed
            event = *result;
        }
    }

    if (openMenu_) {
        // An open menu takes every event that the local monitors let through, so neither windows
        // nor status items see input until it closes.
        handleEventWhileMenuOpen(event);
        return;
    }
    if (isMouse(event.type)) {
        // Closed before routing, so the window or status button under the press acts when those
        // popovers are already gone.
        if (isMouseDown(event.type)) closeTransientPopovers(event);
        routeMouse(event);
    } else {
        routeKey(event);
    }
}

void Application::routeMouse(const InputEvent& e) {
    if (isMouseDown(e.type)) {
        // Every press picks a new target, so a second button pressed during a drag moves the
        // tracking to whatever lies under it.
        trackedStatusButton_.reset();
        trackedWindow_.reset();
        if (StatusItem* item = statusBar_->item(e.statusItem)) {
            // The local strong reference keeps the button alive during its handler, while the
            // tracking member is weak and lets it die between press and release.
            auto button = item->sharedButton();
            trackedStatusButton_ = button;
            if (e.type == EventType::leftMouseDown)
                button->mouseDown(e);
            else if (e.type == EventType::rightMouseDown)
                button->rightMouseDown(e);
            return;
        }
        if (Window* w = window(e.windowNumber)) {
            auto shared = w->shared_from_this();
            trackedWindow_ = shared;
            shared->sendEvent(e);
        }
        return;
    }
    // The target of the press gets drags and the release wherever the pointer is. If it has died
    // meanwhile, a drag falls through to the window under the pointer and a release is dropped.
    if (isMouseUp(e.type) || isMouseDragged(e.type)) {
        if (auto button = trackedStatusButton_.lock()) {
            if (isMouseUp(e.type)) {
                // Reset before the handler, which may open a menu or lead to another delivery that
                // must not find the finished press still tracked.
                trackedStatusButton_.reset();
                if (e.type == EventType::leftMouseUp)
                    button->mouseUp(e);
                else if (e.type == EventType::rightMouseUp)
                    button->rightMouseUp(e);
            } else {
                button->mouseDragged(e);
            }
            return;
        }
        if (auto w = trackedWindow_.lock()) {
            if (isMouseUp(e.type)) trackedWindow_.reset();
            if (isMouseDragged(e.type)) notePointerWindow(w.get(), e);
            w->sendEvent(e);
            return;
        }
    }
    // Moves, drags of a press that began elsewhere and scrolls go to the window under the pointer.
    if (e.type == EventType::mouseMoved || isMouseDragged(e.type) || e.type == EventType::scrollWheel) {
        Window* w = window(e.windowNumber);
        // Noted before the null test, so moving off to no window still tells the previous one.
        // Scrolling does not change the pointer's window.
        if (e.type != EventType::scrollWheel) notePointerWindow(w, e);
        if (!w) return;
        auto shared = w->shared_from_this();
        shared->sendEvent(e);
    }
}

void Application::notePointerWindow(Window* now, const InputEvent& e) {
    // Locked before the member is overwritten. Nothing is sent when the window is gone or the
    // pointer is still inside it.
    auto previous = pointerWindow_.lock();
    pointerWindow_ = now ? now->weak_from_this() : std::weak_ptr<Window>{};
    if (!previous || previous.get() == now) return;
    // The event lies outside the previous window, so its views see the pointer leave.
    InputEvent left = e;
    // Sent as a move even if a drag caused the change, and straight to the content view, so it
    // does not pass through the window's sendEvent.
    left.type = EventType::mouseMoved;
    if (auto content = previous->contentView()) content->mouseMoved(left);
}

void Application::routeKey(const InputEvent& e) {
    Window* target = keyWindow_;
    // Without a key window the key event is dropped.
    if (!target) return;
    // The handler may close the window, so a strong reference holds it until the call returns.
    auto keep = target->shared_from_this();
    keep->sendKeyEvent(e);
}

} // namespace ui
