/*
 * Connects the toolkit's application object to a simulated Mac in both directions. Input from the
 * Mac comes through the handlers set in the constructor into deliver, which converts it with
 * toInputEvent and passes it to the application. Status items and windows go the other way, and
 * the last spec of each is kept in items_ and windows_, so that an update sends the Mac only what
 * changed. Frames and points are converted on the way, because the Mac counts from the top left
 * and the toolkit uses AppKit coordinates. The handlers capture this object, so the destructor has
 * to take them back.
 */
#include "Platform/sim/UIHost.hpp"

#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/SimEvents.hpp"

namespace sim {

namespace {

// Characters the US layout gives the keys people type in the shell and tests, for key events that
// carry no text of their own (a shortcut pressed by its key code); the toolkit reads key codes for
// everything that matters and characters only for text fields.
std::string charactersFor(cg::KeyCode key, cg::EventFlags flags) {
    // Built once, on the first call. A key code missing from the table gives an empty string,
    // which toInputEvent passes on when the event has no text either.
    static const std::map<cg::KeyCode, char> letters = {
        {0, 'a'},  {11, 'b'}, {8, 'c'},  {2, 'd'},  {14, 'e'}, {3, 'f'},   {5, 'g'},   {4, 'h'},
        {34, 'i'}, {38, 'j'}, {40, 'k'}, {37, 'l'}, {46, 'm'}, {45, 'n'},  {31, 'o'},  {35, 'p'},
        {12, 'q'}, {15, 'r'}, {1, 's'},  {17, 't'}, {32, 'u'}, {9, 'v'},   {13, 'w'},  {7, 'x'},
        {16, 'y'}, {6, 'z'},  {29, '0'}, {18, '1'}, {19, '2'}, {20, '3'},  {21, '4'},  {23, '5'},
        {22, '6'}, {26, '7'}, {28, '8'}, {25, '9'}, {49, ' '}, {36, '\r'}, {48, '\t'}, {53, '\x1b'},
        {43, ','}, {47, '.'}, {44, '/'}};
    auto it = letters.find(key);
    if (it == letters.end()) return {};
    char c = it->second;
    // Shift changes letters only: code 0 gives A with it and a without, while code 18 gives 1 both
    // ways.
    if ((flags & cg::EventFlag::shift) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return std::string(1, c);
}

Rect flip(const Mac& mac, Rect r, bool toAppKit) {
    return toAppKit ? mac.toAppKit(r) : mac.toAccessibility(r);
}

Point flipPoint(const Mac& mac, Point p, bool toAppKit) {
    // The point travels as a rectangle of no size, so it takes the same conversion as window
    // frames. With no height its top and bottom edges coincide, and the converted origin is the
    // point itself.
    Rect r = flip(mac, Rect{p.x, p.y, 0, 0}, toAppKit);
    return r.origin;
}

int levelToLayer(int level) {
    // Window levels become window-server layers one to one; the menu bar's own items sit at 25.
    return level;
}

} // namespace

ui::InputEvent toInputEvent(const Mac& mac, const cg::Event& event) {
    ui::InputEvent e;
    e.type = event.type();
    e.location = flipPoint(mac, event.location(), true);
    // Mouse events also keep the unconverted position, in the window server's top-left
    // coordinates.
    if (cg::isMouseEvent(event.type())) e.globalLocation = event.location();
    // Keeps the upper sixteen bits of the flags and clears the lower ones: 0x00020102 becomes
    // 0x00020000.
    e.modifierFlags = event.flags() & 0xFFFF0000u;
    if (cg::isKeyEvent(event.type())) {
        e.keyCode = event.keyCode();
        // Typed text carries its characters, in any script and from any input method. Where they
        // are what the key gives on the US layout, the key without its modifiers gives the rest.
        const std::string& typed = event.keyboardUnicodeString();
        const std::string byLayout = charactersFor(event.keyCode(), event.flags());
        // Shift with code 0 and the text A matches the layout, so characters is A and
        // charactersIgnoringModifiers is a. If the same key carries é, nothing matches and both
        // fields hold é.
        const bool fromLayout = typed.empty() || typed == byLayout;
        e.characters = fromLayout ? byLayout : typed;
        e.charactersIgnoringModifiers =
            fromLayout ? charactersFor(event.keyCode(), cg::EventFlag::none) : typed;
        e.isARepeat = event.integerValueField(cg::EventField::keyboardEventAutorepeat) != 0;
    } else {
        // Everything that is not a key event comes here, so a plain click has its scroll fields
        // copied as well.
        e.clickCount = static_cast<int>(event.integerValueField(cg::EventField::mouseEventClickState));
        e.buttonNumber = static_cast<int>(event.integerValueField(cg::EventField::mouseEventButtonNumber));
        const cg::ScrollWheel& scroll = event.scrollWheel();
        e.scrollingDeltaX = scroll.deltaX;
        e.scrollingDeltaY = scroll.deltaY;
        e.hasPreciseScrollingDeltas = scroll.isContinuous;
        e.phase = scroll.phase;
        e.momentumPhase = scroll.momentumPhase;
        e.isDirectionInvertedFromDevice = scroll.isDirectionInverted;
    }
    // Nanoseconds become seconds: 1500000000 gives 1.5.
    e.timestamp = static_cast<double>(event.timestamp()) / 1e9;
    return e;
}

cg::Event toCGEvent(const Mac& mac, const ui::InputEvent& event) {
    // The way back carries less than toInputEvent fills in: isARepeat, charactersIgnoringModifiers
    // and the timestamp are not copied to the new event.
    cg::Event e(event.type, flipPoint(mac, event.location, false));
    e.setFlags(event.modifierFlags);
    if (ui::isKey(event.type)) {
        e.setIntegerValueField(cg::EventField::keyboardEventKeycode, event.keyCode);
        e.setKeyboardUnicodeString(event.characters);
    } else {
        e.setIntegerValueField(cg::EventField::mouseEventClickState, event.clickCount);
        e.setIntegerValueField(cg::EventField::mouseEventButtonNumber, event.buttonNumber);
        e.setScrollWheel({event.scrollingDeltaX, event.scrollingDeltaY, event.hasPreciseScrollingDeltas,
                          event.phase, event.momentumPhase, event.isDirectionInvertedFromDevice});
    }
    return e;
}

UIHost::UIHost(Mac& mac) : mac_(mac) {
    mac_.setUIHost(this);
    // Input meant for Corvane arrives with the window and status item it was routed to. The
    // monitor below passes 0 for both and marks its events as not for this application.
    setOwnProcessInputHandler(
        mac_, [this](const OwnInput& input) { deliver(input.event, true, input.window, input.item); });
    // All bits of the mask are set, so the monitor asks for every type of event.
    globalMonitor_ = addGlobalEventMonitor(mac_, ~cg::EventMask{0},
                                           [this](const cg::Event& event) { deliver(event, false, 0, 0); });
    appearanceObservation_ = mac_.addAppearanceObserver([this] {
        // The application is looked up when the appearance changes, not captured, since the host
        // is made before it and may be without one.
        if (ui::Application* app = application()) app->setAppearance(systemAppearance());
    });
}

void UIHost::menuBarDidLayOut() {
    if (ui::Application* app = application()) app->hostDidChangeLayout();
}

void UIHost::screensDidChange() {
    ui::Application* app = application();
    // The loop walks a copy because setFrame can lead the toolkit back into this host and change
    // windows_. For the same reason the entry is looked up again before it is written.
    for (auto& [number, spec] : std::map<ui::WindowNumber, ui::WindowSpec>(windows_)) {
        const Window* w = mac_.window(static_cast<WindowNumber>(number));
        if (!w) continue;
        const Rect frame = mac_.toAppKit(w->bounds);
        if (frame == spec.frame) continue;
        // Recorded first, so that the window's own report of its new frame moves nothing again.
        if (auto it = windows_.find(number); it != windows_.end()) it->second.frame = frame;
        if (ui::Window* window = app ? app->window(number) : nullptr) window->setFrame(frame);
    }
}

ui::Appearance UIHost::systemAppearance() const {
    return mac_.isDarkAppearance() ? ui::Appearance::darkAqua : ui::Appearance::aqua;
}

bool UIHost::allowsGlobalMonitors() const {
    return !eventFaults(mac_).globalMonitorsRefused;
}

UIHost::~UIHost() {
    // The handler and both observations hold this pointer, so they are released before the object
    // goes.
    setOwnProcessInputHandler(mac_, {});
    globalMonitor_ = {};
    appearanceObservation_ = {};
    // Cleared only while it still points here, so that destroying an old host does not unregister
    // a newer one.
    if (mac_.uiHost() == this) mac_.setUIHost(nullptr);
}

void UIHost::deliver(const cg::Event& event, bool toThisApplication, WindowNumber window, ItemID item) {
    ui::Application* app = application();
    if (!app) return;
    // Another application taking the keyboard deactivates Corvane, as clicking into it would.
    bool active = mac_.activePid() == mac_.ownPid();
    // Only the change from active to inactive is reported here, and before the event, so the
    // application handles the event already knowing that it lost the keyboard. Becoming active is
    // reported by activateApplication.
    if (wasActive_ && !active) app->hostDidChangeActivation(false);
    wasActive_ = active;
    ui::InputEvent e = toInputEvent(mac_, event);
    // The conversion knows nothing of routing, so the target is filled in afterwards.
    e.toThisApplication = toThisApplication;
    e.statusItem = item;
    e.windowNumber = window;
    app->deliver(e);
}

ui::StatusItemID UIHost::addStatusItem(const ui::StatusItemSpec& spec) {
    // The square length goes to the menu bar as such, so it sizes the item from its own thickness.
    ItemID id = mac_.addOwnStatusItem(spec.autosaveName, spec.isSquare ? -2 : spec.width);
    // Kept as the base that updateStatusItem compares the next spec with.
    items_[id] = spec;
    mac_.setOwnStatusItemVisible(id, spec.isVisible);
    // Empty texts are passed as absent, so the Mac can tell an item without a title from one that
    // has a title.
    mac_.setOwnStatusItemAccessibility(
        id, spec.accessibilityTitle.empty() ? std::nullopt : std::optional(spec.accessibilityTitle),
        spec.accessibilityDescription.empty() ? std::nullopt : std::optional(spec.accessibilityDescription),
        true);
    return id;
}

void UIHost::updateStatusItem(ui::StatusItemID id, const ui::StatusItemSpec& spec) {
    auto it = items_.find(id);
    if (it == items_.end()) return;
    // The old spec is copied because the record is overwritten before the comparisons. Should one
    // of the Mac's calls below lead back here, it finds the new spec already in place.
    ui::StatusItemSpec old = it->second;
    it->second = spec;
    if (old.width != spec.width || old.isSquare != spec.isSquare)
        mac_.setOwnStatusItemLength(id, spec.isSquare ? -2 : spec.width);
    if (old.isVisible != spec.isVisible) mac_.setOwnStatusItemVisible(id, spec.isVisible);
    if (old.autosaveName != spec.autosaveName) mac_.setOwnStatusItemAutosaveName(id, spec.autosaveName);
    if (old.accessibilityTitle != spec.accessibilityTitle ||
        old.accessibilityDescription != spec.accessibilityDescription)
        mac_.setOwnStatusItemAccessibility(
            id, spec.accessibilityTitle.empty() ? std::nullopt : std::optional(spec.accessibilityTitle),
            spec.accessibilityDescription.empty() ? std::nullopt
                                                  : std::optional(spec.accessibilityDescription),
            true);
}

void UIHost::removeStatusItem(ui::StatusItemID id) {
    // Only an item still on record reaches the Mac, so an unknown identifier or a second removal
    // does nothing.
    if (items_.erase(id)) mac_.removeOwnStatusItem(id);
}

std::optional<Rect> UIHost::statusItemFrame(ui::StatusItemID id) const {
    if (!items_.count(id)) return std::nullopt;
    return mac_.ownStatusItemFrame(id);
}

bool UIHost::statusItemHasWindow(ui::StatusItemID) const {
    // One fault setting answers for all items, whatever the identifier.
    return !mac_.faults().ownItemsLackWindows;
}

ui::WindowNumber UIHost::statusItemWindowNumber(ui::StatusItemID id) const {
    if (!items_.count(id)) return 0;
    return mac_.ownStatusItemWindow(id);
}

ui::WindowNumber UIHost::createWindow(const ui::WindowSpec& spec) {
    // The Mac hands out the number, so visibility and mouse handling can only be set once the
    // window has been added.
    WindowNumber number =
        mac_.addWindow(mac_.ownPid(), mac_.toAccessibility(spec.frame), levelToLayer(spec.level), spec.title);
    mac_.setWindowOnScreen(number, spec.isVisible);
    mac_.setWindowIgnoresMouse(number, spec.ignoresMouseEvents);
    windows_[number] = spec;
    return number;
}

void UIHost::updateWindow(ui::WindowNumber number, const ui::WindowSpec& spec) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return;
    auto n = static_cast<WindowNumber>(number);
    // After screensDidChange has recorded a frame, the window's own report of it compares equal
    // here and the bounds are not sent again.
    if (it->second.frame != spec.frame) mac_.setWindowBounds(n, mac_.toAccessibility(spec.frame));
    if (it->second.isVisible != spec.isVisible) mac_.setWindowOnScreen(n, spec.isVisible);
    // Panels are usually levelled and titled after they are made: the window server must list and
    // hit-test them at their new layer.
    if (it->second.level != spec.level || it->second.title != spec.title)
        mac_.setWindowLayerAndName(n, spec.level, spec.title);
    if (it->second.ignoresMouseEvents != spec.ignoresMouseEvents)
        mac_.setWindowIgnoresMouse(n, spec.ignoresMouseEvents);
    // Stored last, because the comparisons above still read the old spec through the iterator.
    it->second = spec;
}

void UIHost::orderWindowFront(ui::WindowNumber number) {
    auto it = windows_.find(number);
    if (it == windows_.end()) return;
    mac_.setWindowOnScreen(static_cast<WindowNumber>(number), true);
}

void UIHost::removeWindow(ui::WindowNumber number) {
    if (windows_.erase(number)) mac_.removeWindow(static_cast<WindowNumber>(number));
}

Rect UIHost::mainScreenFrame() const {
    auto screens = mac_.screens();
    return screens.empty() ? Rect{} : screens.front().frame;
}

Rect UIHost::mainScreenVisibleFrame() const {
    auto screens = mac_.screens();
    return screens.empty() ? Rect{} : screens.front().visibleFrame;
}

double UIHost::statusBarThickness() const {
    return mac_.menuBarThickness();
}

void UIHost::beep() {
    ++beeps_;
}

void UIHost::activateApplication() {
    mac_.activate(mac_.ownPid());
    // Set at once, so that if another process is active when the next event arrives, deliver sees
    // the change and reports it.
    wasActive_ = true;
    if (ui::Application* app = application()) {
        // The window server answers on the next turn, as activation is asynchronous on a Mac.
        mac_.loop().post([this] {
            // Both are checked again when the posted work runs: the application may be gone by
            // then, and another process may have become active, in which case false is reported.
            if (ui::Application* a = application())
                a->hostDidChangeActivation(mac_.activePid() == mac_.ownPid());
        });
        (void)app;
    }
}

Point UIHost::mouseLocation() const {
    return flipPoint(mac_, cursorLocation(mac_), true);
}

void UIHost::postUserEvent(const ui::InputEvent& event) {
    // The sim:: qualifier is needed, since the bare name would find this one-argument member
    // instead of the free function.
    sim::postUserEvent(mac_, toCGEvent(mac_, event));
}

void UIHost::applicationWillTerminate() {
    // The process's preference changes reach the disk before it ends.
    mac_.preferences().synchronizeAll();
    // Each item and window is taken off the Mac while its number is still on record. With the maps
    // cleared afterwards, a late removeStatusItem or removeWindow finds nothing and does not
    // remove it twice.
    for (auto& [id, spec] : items_)
        mac_.removeOwnStatusItem(id);
    items_.clear();
    for (auto& [number, spec] : windows_)
        mac_.removeWindow(static_cast<WindowNumber>(number));
    windows_.clear();
    mac_.dropOwnVisibilityAssertions();
}

} // namespace sim
