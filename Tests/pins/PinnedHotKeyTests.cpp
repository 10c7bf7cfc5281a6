#include "Sources/pins/PinnedHotKeys.hpp"

#include "Platform/sim/Mac.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using K = PinnedHotKeyConflict::Kind;
constexpr std::uint64_t control = 0x40000, option = 0x80000, command = 0x100000;

// Exclusive registrations, as the system's hot-key service keeps them; another application may
// hold a combination too.
struct Registry {
    std::map<std::pair<std::uint32_t, std::uint64_t>, const void*> held;
};

class FakeRegistrar final : public HotKeyRegistering {
  public:
    explicit FakeRegistrar(Registry& registry) : registry_(registry) {}
    ~FakeRegistrar() override { unregister(); }
    bool register_(const HotKeyShortcut& shortcut) override {
        const auto key = std::pair(shortcut.keyCode, shortcut.modifierFlags.rawValue);
        if (registry_.held.count(key)) return false;
        registry_.held[key] = this;
        current_ = key;
        return true;
    }
    void unregister() override {
        if (current_) registry_.held.erase(*current_);
        current_.reset();
    }

  private:
    Registry& registry_;
    std::optional<std::pair<std::uint32_t, std::uint64_t>> current_;
};

class PinnedHotKeyTest : public ::testing::Test {
  protected:
    PinnedHotKeyTest()
        : mac("plain"), store(mac.defaults("com.brimloft.corvane")),
          hotKeys(
              store, [this] { return std::make_unique<FakeRegistrar>(registry); },
              [] { return std::vector<HotKeyShortcut>{HotKeyShortcut(12, command)}; }) {
        hotKeys.toggleShortcut = [] { return std::optional(HotKeyShortcut(4, control | option)); };
    }

    PinnedAction add(const std::string& name, std::optional<HotKeyShortcut> shortcut = std::nullopt) {
        PinnedAction pin;
        pin.id = rt::Uuid::generate();
        pin.name = name;
        pin.bundleIdentifier = "com.example." + name;
        pin.applicationName = name;
        pin.path = {{name, std::nullopt}};
        pin.hotKey = shortcut;
        return store.add(pin);
    }
    std::optional<std::string> error(const PinnedAction& pin) {
        auto it = hotKeys.errors.get().find(pin.id);
        return it == hotKeys.errors.get().end() ? std::nullopt : std::optional(it->second);
    }
    bool holds(const PinnedAction& pin, const HotKeyShortcut& shortcut) {
        auto it = hotKeys.registered().find(pin.id);
        return it != hotKeys.registered().end() && it->second == shortcut;
    }

    sim::Mac mac;
    Registry registry;
    PinnedActionStore store;
    PinnedHotKeyController hotKeys;
};

const HotKeyShortcut ctrlOptP(35, control | option), ctrlOptN(45, control | option);

TEST_F(PinnedHotKeyTest, ConflictsInRuleOrder) {
    const PinnedAction a = add("Alpha", HotKeyShortcut(12, command)); // also a system shortcut
    const PinnedAction b = add("Beta");
    struct Case {
        HotKeyShortcut shortcut;
        std::optional<PinnedHotKeyConflict> conflict;
        const char* message;
    };
    const Case cases[] = {
        {HotKeyShortcut(12, command), PinnedHotKeyConflict{K::anotherPin, "Alpha"},
         "Already used by the pin \"Alpha\"."},
        {HotKeyShortcut(4, control | option), PinnedHotKeyConflict{K::toggleShortcut, ""},
         "Already used by Corvane's toggle shortcut."},
        {ctrlOptP, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hotKeys.conflict(c.shortcut, b.id), c.conflict);
        if (c.conflict) {
            EXPECT_EQ(c.conflict->message(), c.message);
        }
    }
    // A pin's own shortcut is no conflict for itself, but still the system's.
    EXPECT_EQ(hotKeys.conflict(HotKeyShortcut(12, command), a.id),
              (PinnedHotKeyConflict{K::systemShortcut, ""}));
    EXPECT_EQ(PinnedHotKeyConflict{K::systemShortcut}.message(),
              "macOS or most apps already use this shortcut.");
    EXPECT_EQ(SystemShortcuts::standardAppShortcuts().size(), 19u);
    EXPECT_EQ(SystemShortcuts::standardAppShortcuts().back(), HotKeyShortcut(6, command | 0x20000));
}

TEST_F(PinnedHotKeyTest, AssignStoresOnlyWhatItRegistered) {
    const PinnedAction a = add("Alpha", ctrlOptP);
    const PinnedAction b = add("Beta", ctrlOptN);
    EXPECT_TRUE(holds(a, ctrlOptP));
    // A conflict keeps the old shortcut working and stores nothing.
    EXPECT_EQ(hotKeys.assign(ctrlOptP, b.id), (PinnedHotKeyConflict{K::anotherPin, "Alpha"}));
    EXPECT_EQ(store.pin(b.id)->hotKey, ctrlOptN);
    EXPECT_TRUE(holds(b, ctrlOptN));
    EXPECT_EQ(error(b), "Already used by the pin \"Alpha\".");
    // Another application holds the combination.
    registry.held[{17, control | option}] = nullptr;
    EXPECT_EQ(hotKeys.assign(HotKeyShortcut(17, control | option), b.id),
              (PinnedHotKeyConflict{K::otherApp, ""}));
    EXPECT_EQ(error(b), "That shortcut is in use by another app.");
    EXPECT_TRUE(holds(b, ctrlOptN));
    // A free one is taken and stored.
    EXPECT_EQ(hotKeys.assign(HotKeyShortcut(16, control | option), b.id), std::nullopt);
    EXPECT_EQ(store.pin(b.id)->hotKey, HotKeyShortcut(16, control | option));
    EXPECT_FALSE(error(b));
    EXPECT_FALSE(registry.held.count({45, control | option})) << "the old combination is free again";
}

TEST_F(PinnedHotKeyTest, TwinsFromTheStoreAndAFreedCombination) {
    const PinnedAction a = add("Alpha", ctrlOptP);
    PinnedAction twin = add("Beta");
    twin.hotKey = ctrlOptP;
    std::vector<PinnedAction> both = store.pins.get();
    both[1] = twin;
    store.pins.set(both); // as sync would deliver them: the first in list order keeps it
    EXPECT_TRUE(holds(a, ctrlOptP));
    EXPECT_EQ(error(twin), "Already used by the pin \"Alpha\".");
    // Removing the first pin frees the combination for the second.
    store.remove(a.id);
    EXPECT_TRUE(holds(twin, ctrlOptP));
    EXPECT_FALSE(error(twin));
    EXPECT_FALSE(error(a));
}

// Two pins on one combination, as two Macs apart leave them: the later choice of the shortcut keeps
// it. A pin's own time says when its shortcut was given; a pin without one (an older build gave it)
// goes by when its record last changed; with neither, the first in list order keeps it.
TEST_F(PinnedHotKeyTest, TheLaterChoiceOfTheShortcutKeepsIt) {
    using std::chrono::seconds;
    const rt::WallTime t = rt::VirtualClock::defaultStartDate();
    struct Case {
        const char* what;
        std::optional<rt::WallTime> firstSetAt, secondSetAt;     // each pin's shortcut time
        std::optional<rt::WallTime> firstChanged, secondChanged; // each record's change time
        bool secondKeepsIt;
    };
    const Case cases[] = {
        {"the second given later, the first renamed since", t, t + seconds(10), t + seconds(60),
         t + seconds(10), true},
        {"the first given later, the second moved since", t + seconds(10), t, t + seconds(10),
         t + seconds(60), false},
        {"an older pin's record changed after the other's shortcut", t, std::nullopt, t, t + seconds(5),
         true},
        {"an older pin's record changed before the other's shortcut", t + seconds(5), std::nullopt,
         t + seconds(5), t, false},
        {"older pins, by their records", std::nullopt, std::nullopt, t, t + seconds(1), true},
        {"no times at all: list order", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& pin : std::vector<PinnedAction>(store.pins.get()))
            store.remove(pin.id);
        PinnedAction first = add("First"), second = add("Second");
        std::vector<PinnedAction> list = store.pins.get();
        list[0].hotKey = list[1].hotKey = ctrlOptP;
        list[0].hotKeySetAt = c.firstSetAt;
        list[1].hotKeySetAt = c.secondSetAt;
        hotKeys.changedAt.clear();
        if (c.firstChanged) hotKeys.changedAt[first.id] = *c.firstChanged;
        if (c.secondChanged) hotKeys.changedAt[second.id] = *c.secondChanged;
        store.pins.set(list);
        const PinnedAction& keeper = c.secondKeepsIt ? second : first;
        const PinnedAction& loser = c.secondKeepsIt ? first : second;
        EXPECT_TRUE(holds(keeper, ctrlOptP));
        EXPECT_FALSE(error(keeper));
        EXPECT_EQ(error(loser), "Already used by the pin \"" + keeper.name + "\".");
    }
}

// Giving or clearing a shortcut here notes when; taking the same one again changes nothing.
TEST_F(PinnedHotKeyTest, AShortcutGivenHereKeepsItsTime) {
    const PinnedAction pin = add("Alpha");
    EXPECT_FALSE(store.pin(pin.id)->hotKeySetAt);
    ASSERT_EQ(hotKeys.assign(ctrlOptP, pin.id), std::nullopt);
    const auto given = store.pin(pin.id)->hotKeySetAt;
    ASSERT_TRUE(given);
    EXPECT_EQ(*given, PinnedAction::shortcutTime(*given)) << "kept as it is written";
    mac.clock().advance(rt::seconds(30));
    store.rename(pin.id, "Renamed");
    ASSERT_EQ(hotKeys.assign(ctrlOptP, pin.id), std::nullopt);
    EXPECT_EQ(store.pin(pin.id)->hotKeySetAt, given);
    hotKeys.clear(pin.id);
    ASSERT_TRUE(store.pin(pin.id)->hotKeySetAt);
    EXPECT_GT(*store.pin(pin.id)->hotKeySetAt, *given);
}

// A shortcut read from the stored document or brought by another Mac never went through the
// shortcut field: the field's rules apply before it is registered, at creation and at every change.
TEST_F(PinnedHotKeyTest, StoredAndSyncedShortcutsMeetTheFieldsRules) {
    struct Case {
        const char* what;
        HotKeyShortcut shortcut;
        const char* error;
    };
    const Case cases[] = {
        {"a plain key", HotKeyShortcut(0, 0), "A shortcut needs Control, Option or Command."},
        {"Shift alone", HotKeyShortcut(0, 0x20000), "A shortcut needs Control, Option or Command."},
        {"a key code no keyboard has, every modifier", HotKeyShortcut(4294967295u, 4294967295u),
         "A shortcut needs Control, Option or Command."},
        {"the first key code past a keyboard's", HotKeyShortcut(128, control | option),
         "A shortcut needs Control, Option or Command."},
        {"a system shortcut", HotKeyShortcut(12, command), "macOS or most apps already use this shortcut."},
        {"the toggle", HotKeyShortcut(4, control | option), "Already used by Corvane's toggle shortcut."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Synced: the list changes under the controller.
        PinnedAction pin = add(std::string("Synced ") + c.what);
        std::vector<PinnedAction> list = store.pins.get();
        list.back().hotKey = c.shortcut;
        store.pins.set(list);
        EXPECT_FALSE(hotKeys.registered().count(pin.id));
        EXPECT_EQ(error(pin), c.error);
        EXPECT_FALSE(registry.held.count({c.shortcut.keyCode, c.shortcut.modifierFlags.rawValue}));
        EXPECT_EQ(store.pin(pin.id)->hotKey, c.shortcut) << "what is stored stays";

        // Stored: a controller made over a document that holds it.
        PinnedHotKeyController fresh(
            store, [this] { return std::make_unique<FakeRegistrar>(registry); },
            [] { return std::vector<HotKeyShortcut>{HotKeyShortcut(12, command)}; });
        fresh.toggleShortcut = hotKeys.toggleShortcut;
        fresh.recheck();
        EXPECT_FALSE(fresh.registered().count(pin.id));
        EXPECT_EQ(fresh.errors.get().count(pin.id), 1u);
        store.remove(pin.id);
    }
    // A refused pin that is given a sound shortcut takes it.
    PinnedAction plain = add("Plain");
    std::vector<PinnedAction> list = store.pins.get();
    list.back().hotKey = HotKeyShortcut(0, 0);
    store.pins.set(list);
    EXPECT_EQ(hotKeys.assign(ctrlOptN, plain.id), std::nullopt);
    EXPECT_TRUE(holds(plain, ctrlOptN));
    EXPECT_FALSE(error(plain));
}

// The pins register before the toggle shortcut is known; once it is, a pin on its combination
// lets go.
TEST_F(PinnedHotKeyTest, APinOnTheToggleLetsGoOnceTheToggleIsKnown) {
    hotKeys.toggleShortcut = nullptr;
    const PinnedAction b = add("Beta", HotKeyShortcut(4, control | option));
    EXPECT_TRUE(holds(b, HotKeyShortcut(4, control | option)));
    hotKeys.toggleShortcut = [] { return std::optional(HotKeyShortcut(4, control | option)); };
    hotKeys.recheck();
    EXPECT_FALSE(hotKeys.registered().count(b.id));
    EXPECT_EQ(error(b), "Already used by Corvane's toggle shortcut.");
    EXPECT_FALSE(registry.held.count({4, control | option}));
}

TEST_F(PinnedHotKeyTest, SuspendAssignResumeAndAMovedSuspension) {
    const PinnedAction a = add("Alpha", ctrlOptP);
    const PinnedAction b = add("Beta", ctrlOptN);
    hotKeys.suspend(a.id);
    EXPECT_FALSE(hotKeys.registered().count(a.id));
    hotKeys.resume(a.id);
    EXPECT_TRUE(holds(a, ctrlOptP)) << "cancelled recording: the same shortcut again";

    hotKeys.suspend(a.id);
    EXPECT_EQ(hotKeys.assign(HotKeyShortcut(16, control | option), a.id), std::nullopt);
    hotKeys.resume(a.id);
    EXPECT_TRUE(holds(a, HotKeyShortcut(16, control | option)));

    // Recording moves to another pin: the first one's shortcut comes back at once.
    hotKeys.suspend(a.id);
    hotKeys.suspend(b.id);
    EXPECT_TRUE(holds(a, HotKeyShortcut(16, control | option)));
    EXPECT_FALSE(hotKeys.registered().count(b.id));
    hotKeys.resume(b.id);
    EXPECT_TRUE(holds(b, ctrlOptN));

    hotKeys.clear(b.id);
    EXPECT_FALSE(store.pin(b.id)->hotKey);
    EXPECT_FALSE(hotKeys.registered().count(b.id));
    EXPECT_EQ(hotKeys.pinName(HotKeyShortcut(16, control | option)), "Alpha");
    EXPECT_EQ(hotKeys.pinName(ctrlOptN), std::nullopt);
}

TEST_F(PinnedHotKeyTest, APressRunsItsPin) {
    const PinnedAction a = add("Alpha", ctrlOptP);
    std::vector<rt::Uuid> pressed;
    hotKeys.onPress = [&](const rt::Uuid& id) { pressed.push_back(id); };
    auto* holder = static_cast<const FakeRegistrar*>(registry.held.at({35, control | option}));
    const_cast<FakeRegistrar*>(holder)->onPress();
    EXPECT_EQ(pressed, std::vector<rt::Uuid>{a.id});
}

} // namespace
