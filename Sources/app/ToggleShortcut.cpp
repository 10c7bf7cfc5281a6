#include "Sources/app/ToggleShortcut.hpp"

#include "Sources/app/ShortcutRecorder.hpp"

#include <algorithm>

const HotKeyShortcut ToggleShortcutStore::defaultShortcut(4, keyboard::ModifierFlags::control |
                                                                 keyboard::ModifierFlags::option);

// --- ToggleShortcutStore -------------------------------------------------------------------------

std::optional<HotKeyShortcut> ToggleShortcutStore::load() const {
    const auto stored = defaults.dictionary(key);
    if (!stored) return defaultShortcut;

    auto field = [&stored](const char* name) -> const rt::PlistValue* {
        auto it = stored->find(name);
        return it == stored->end() ? nullptr : &it->second;
    };

    // Only an explicit false means the user removed the shortcut.
    if (const auto* enabled = field("enabled"); enabled && enabled->boolValue() == false) return std::nullopt;

    const auto* keyCodeValue = field("keyCode");
    const auto keyCode = keyCodeValue ? keyCodeValue->integerValue() : std::nullopt;
    if (!keyCode) return defaultShortcut;

    const auto* modifiersValue = field("modifiers");
    const auto modifiers = modifiersValue ? modifiersValue->integerValue() : std::nullopt;
    if (!modifiers) return defaultShortcut;

    // A global shortcut without Control, Option or Command would fire while the user types.
    if (*modifiers < 0 ||
        (static_cast<std::uint64_t>(*modifiers) & HotKeyShortcut::requiredModifiersMask) == 0) {
        return defaultShortcut;
    }

    const auto clampedKeyCode = std::clamp<std::int64_t>(*keyCode, 0, largestKeyCode);
    return HotKeyShortcut(static_cast<std::uint32_t>(clampedKeyCode),
                          keyboard::ModifierFlags(static_cast<std::uint64_t>(*modifiers)));
}

rt::PlistValue::Dictionary ToggleShortcutStore::stored(const std::optional<HotKeyShortcut>& shortcut) {
    rt::PlistValue::Dictionary dictionary;
    if (!shortcut) {
        dictionary["enabled"] = false;
    } else {
        dictionary["enabled"] = true;
        dictionary["keyCode"] = static_cast<std::int64_t>(shortcut->keyCode);
        dictionary["modifiers"] = static_cast<std::int64_t>(shortcut->modifierFlags.rawValue);
    }
    return dictionary;
}

void ToggleShortcutStore::save(const std::optional<HotKeyShortcut>& shortcut) {
    defaults.set(key, stored(shortcut));
}

// --- ToggleShortcutController --------------------------------------------------------------------

ToggleShortcutController::ToggleShortcutController(ToggleShortcutStore store,
                                                   std::shared_ptr<HotKeyRegistering> registrar)
    : store(store), registrar(std::move(registrar)) {
    shortcut = this->store.load();
    registerCurrentShortcut();
}

void ToggleShortcutController::refuseStored(std::string reason) {
    refusal_ = std::move(reason);
    registrar->unregister();
    registerCurrentShortcut();
}

void ToggleShortcutController::registerCurrentShortcut() {
    if (refusal_) {
        errorMessage = refusal_;
        return;
    }
    const auto current = shortcut.get();
    if (!current) {
        errorMessage = std::nullopt;
        return;
    }
    if (registrar->register_(*current)) {
        errorMessage = std::nullopt;
    } else {
        errorMessage = std::string(inUseMessage);
    }
}

bool ToggleShortcutController::update(const HotKeyShortcut& given) {
    isSuspended = false;
    // Key codes fit 16 bits, as the store reads them back: a synced 4294967295 is taken as the
    // store would give it after a restart, so this Mac does not report one value now and
    // another later.
    const HotKeyShortcut newShortcut(
        std::min<std::uint32_t>(given.keyCode, ToggleShortcutStore::largestKeyCode), given.modifierFlags);

    // The recorder never offers such a shortcut, but a synced one may carry anything. A global
    // hot key on a plain or Shift-only key would swallow that key in every application.
    if (!newShortcut.modifierFlags.containsAny(HotKeyShortcut::requiredModifiersMask)) {
        registerCurrentShortcut();
        errorMessage = std::string(needsModifierMessage);
        return false;
    }

    // Taking the current shortcut again needs no check, nothing else can have claimed it from us,
    // unless it was refused as it stood.
    if (shortcut.get() != newShortcut || refusal_) {
        if (auto message = conflict ? conflict(newShortcut) : std::nullopt) {
            registerCurrentShortcut();
            errorMessage = std::move(message);
            return false;
        }
    }

    registrar->unregister();
    if (registrar->register_(newShortcut)) {
        refusal_.reset();
        shortcut = newShortcut;
        store.save(newShortcut);
        errorMessage = std::nullopt;
        if (didChangeShortcut) didChangeShortcut();
        return true;
    }

    registerCurrentShortcut();
    errorMessage = std::string(inUseMessage);
    return false;
}

void ToggleShortcutController::clear() {
    isSuspended = false;
    refusal_.reset();
    registrar->unregister();
    shortcut = std::nullopt;
    store.save(std::nullopt);
    errorMessage = std::nullopt;
    if (didChangeShortcut) didChangeShortcut();
}

// --- ToggleShortcutSettingsView ------------------------------------------------------------------

ui::view::View ToggleShortcutSettingsView::body() {
    using namespace ui::view;
    const ShortcutRecorderField recorder{
        controller.inEffect(),
        placeholder,
        [this] { recordingStarted(); },
        [this](const std::optional<HotKeyShortcut>& recorded) { recordingEnded(recorded); },
    };
    std::vector<View> rows{
        HStack(VerticalAlignment::center, 8,
               {
                   Text(title).font(ui::Font::system(11, ui::FontWeight::medium)),
                   Spacer(),
                   recorder.body().frame({.width = 130}),
                   Button("Clear", [this] { controller.clear(); })
                       .controlSize(ui::ControlSize::small)
                       .disabled(isClearDisabled()),
               }),
    };
    if (const auto note = footnote()) {
        rows.push_back(Text(note->text)
                           .font(ui::Font::system(10))
                           .foregroundStyle(note->isError ? ui::Color::red() : ui::Color::secondary()));
    }
    return VStack(HorizontalAlignment::leading, 4, std::move(rows))
        .padding(Edge::horizontal, 16)
        .padding(Edge::vertical, 8);
}

ToggleShortcutSettingsView::~ToggleShortcutSettingsView() {
    if (!isRecording.get()) return;
    if (controller.onRecording) controller.onRecording(false);
    resumeShortcut();
}

void ToggleShortcutSettingsView::recordingStarted() {
    const bool wasRecording = isRecording.get();
    isRecording = true;
    controller.isSuspended = true;
    // Pressing the current shortcut while recording it anew must not toggle hiding.
    controller.registrar->unregister();
    controller.errorMessage = std::nullopt;
    if (!wasRecording && controller.onRecording) controller.onRecording(true);
}

void ToggleShortcutSettingsView::recordingEnded(const std::optional<HotKeyShortcut>& recorded) {
    const bool wasRecording = isRecording.get();
    isRecording = false;
    // The other hot keys come back first, so that a recorded shortcut meets them as they stand.
    if (wasRecording && controller.onRecording) controller.onRecording(false);
    if (!recorded) {
        resumeShortcut();
        return;
    }
    controller.update(*recorded);
}

void ToggleShortcutSettingsView::resumeShortcut() {
    if (!controller.isSuspended) return;
    controller.isSuspended = false;
    controller.registerCurrentShortcut();
}

std::optional<ToggleShortcutSettingsView::Footnote> ToggleShortcutSettingsView::footnote() const {
    if (const auto& error = controller.errorMessage.get()) return Footnote{*error, true};
    if (isRecording.get()) return Footnote{recordingHint, false};
    return std::nullopt;
}
