// Seeded user days: the same seed gives the same day, the invariants catch what they promise to
// catch, and delta debugging keeps only what a failure needs.

#include "Platform/runtime/UserDefaults.hpp"
#include "Platform/sim/HotKeyRegistry.hpp"
#include "Platform/sim/SimEvents.hpp"
#include "Simulator/Commands.hpp"
#include "Simulator/Runner.hpp"
#include "Simulator/Simulate.hpp"
#include "Sources/hiding/ConfigurationApplyRules.hpp"
#include "Sources/hiding/MenuBarManager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <sstream>

namespace {

using corvane_cli::CommandInterpreter;
using corvane_cli::DayOptions;
using corvane_cli::Session;

DayOptions shortDay(std::uint64_t seed) {
    DayOptions options;
    options.seed = seed;
    options.stepsPerDay = 15;
    return options;
}

TEST(SimulatedDays, TheSameSeedGivesTheSameDayAndAnotherSeedAnother) {
    const auto first = corvane_cli::simulateDay(shortDay(11));
    const auto again = corvane_cli::simulateDay(shortDay(11));
    const auto other = corvane_cli::simulateDay(shortDay(12));
    EXPECT_FALSE(first.failure) << *first.failure << "\n" << first.reproduction;
    EXPECT_GT(first.steps, 25u);
    EXPECT_EQ(first.script, again.script);
    EXPECT_EQ(first.traceHash, again.traceHash);
    EXPECT_NE(first.traceHash, other.traceHash);
}

TEST(SimulatedDays, TwoMacsOverTwoDaysHoldEveryInvariant) {
    DayOptions options = shortDay(5);
    options.macs = 2;
    options.days = 2;
    const auto report = corvane_cli::simulateDay(options);
    EXPECT_FALSE(report.failure) << *report.failure << "\n" << report.reproduction;
    bool addressedSecond = false;
    for (const auto& line : report.script)
        addressedSecond = addressedSecond || line.rfind("on mac2 ", 0) == 0;
    EXPECT_TRUE(addressedSecond);
}

TEST(SimulatedDays, ADayOnAnotherOSSaysSoInItsPreamble) {
    // A reproduction printed from a native day must rebuild the native day.
    DayOptions options = shortDay(3);
    options.osMajor = 27;
    options.macs = 2;
    const auto report = corvane_cli::simulateDay(options);
    EXPECT_FALSE(report.failure) << *report.failure << "\n" << report.reproduction;
    ASSERT_GE(report.script.size(), 5u);
    const std::vector<std::string> preamble(report.script.begin(), report.script.begin() + 5);
    EXPECT_EQ(preamble, (std::vector<std::string>{"mac \"default\"", "invariants all",
                                                  "mac add mac2 \"default\"", "os 27", "on mac2 os 27"}));
}

// A session driven by command lines; failureOf answers what a line broke ("" when it held).
class DrivenSession : public ::testing::Test {
  protected:
    void runAll(std::initializer_list<const char*> lines) {
        for (const char* line : lines)
            ASSERT_EQ(failureOf(line), "") << line;
    }
    std::string failureOf(const std::string& line) {
        const auto result = interpreter.execute(line);
        return result.ok ? "" : result.error;
    }

    Session session{corvane_cli::SessionOptions{}};
    CommandInterpreter interpreter{session};
};

// A Mac on which each invariant is broken by hand, behind Corvane's back.
class BrokenInvariant : public DrivenSession {
  protected:
    void SetUp() override { runAll({"mac plain", "invariants on", "corvane start", "wait 3s"}); }
};

TEST_F(BrokenInvariant, AButtonLeftDownOrAHiddenCursor) {
    const auto center = sim::itemCenter(session.mac(), *session.mac().findItem("Clock"));
    // A press posted and never released is stuck; the user's own hold is theirs to end.
    const auto down =
        cg::createMouseEvent(nullptr, cg::EventType::leftMouseDown, *center, cg::MouseButton::left);
    const auto up = cg::createMouseEvent(nullptr, cg::EventType::leftMouseUp, *center, cg::MouseButton::left);
    cg::postEvent(cg::EventTapLocation::session, *down);
    EXPECT_EQ(failureOf("wait 1s"), ""); // a press of Corvane's own is held a moment
    EXPECT_NE(failureOf("wait 5s").find("invariant mouse-released: a mouse button is down"),
              std::string::npos);
    cg::postEvent(cg::EventTapLocation::session, *up);
    EXPECT_EQ(failureOf("wait 1s"), "");
    sim::userMouse(session.mac(), cg::EventType::leftMouseDown, *center);
    EXPECT_EQ(failureOf("wait 1s"), "");
    sim::userMouse(session.mac(), cg::EventType::leftMouseUp, *center);
    EXPECT_EQ(failureOf("wait 1s"), "");

    // Corvane hides the cursor for a drag of its own and shows it a moment after the release; one
    // hidden for seconds is stuck.
    cg::displayHideCursor(cg::mainDisplayID());
    EXPECT_EQ(failureOf("wait 1s"), "");
    EXPECT_NE(failureOf("wait 5s").find("invariant mouse-released: the cursor is hidden"), std::string::npos);
    cg::displayShowCursor(cg::mainDisplayID());
    EXPECT_EQ(failureOf("wait 1s"), "");
}

TEST_F(BrokenInvariant, AConfiguredItemLostWithoutTheUser) {
    ASSERT_EQ(
        failureOf(
            R"(defaults write Varnholt.hiddenItemIdentifiers ["com.example.gone", "com.example.kept"])"),
        "");
    session.mac()
        .defaults("com.brimloft.corvane")
        .set("Varnholt.hiddenItemIdentifiers",
             rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("com.example.kept")}));
    EXPECT_NE(failureOf("wait 1s").find(
                  "invariant configuration-kept: com.example.gone left the stored configuration"),
              std::string::npos);
}

// A rule rewritten into another form is judged by what it hides: the rule of an application's only
// item, named by its bundle identifier, turned into the numbered rule of a second item no longer
// hides the item seen under that name (the rule of its first place would still hide it).
TEST_F(BrokenInvariant, ARuleRewrittenSoThatItNoLongerHidesAnItemSeen) {
    runAll({"app launch com.example.one \"One\" -:24", "wait 3s", "click control", "wait 3s",
            R"(defaults write Varnholt.hiddenItemIdentifiers ["com.example.one"])", "wait 1s"});
    session.mac()
        .defaults("com.brimloft.corvane")
        .set("Varnholt.hiddenItemIdentifiers",
             rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("com.example.one::status-item:1")}));
    const std::string failure = failureOf("wait 1s");
    EXPECT_NE(failure.find("invariant configuration-kept: com.example.one left the stored configuration"),
              std::string::npos)
        << failure;
}

// A press that decides a new arrival ("Make Visible") is the user's edit of that arrival's items
// alone: an identifier of something else that leaves the stored set on the same press is caught.
TEST_F(BrokenInvariant, APressThatShowsAnArrivalTakesOutOnlyItsItems) {
    runAll({"app launch com.example.baz \"Baz\" -:24 installed now", "wait 3s", "click control"});
    // Stored behind Corvane's back: its next write of the set, on the press, leaves it out.
    session.mac()
        .defaults("com.brimloft.corvane")
        .set("Varnholt.hiddenItemIdentifiers",
             rt::PlistValue(rt::PlistValue::Array{rt::PlistValue("com.example.baz"),
                                                  rt::PlistValue("com.example.kept")}));
    ASSERT_EQ(failureOf("wait 1s"), "");
    const std::string failure = failureOf("press \"Make Visible\" in \"Baz\"");
    EXPECT_NE(failure.find("invariant configuration-kept: com.example.kept left the stored configuration"),
              std::string::npos)
        << failure;
}

TEST_F(BrokenInvariant, AValueSetAsideAsUnreadable) {
    EXPECT_NE(failureOf("defaults write Corvane.pinnedActions.unreadable 1")
                  .find("invariant defaults-decodable: Corvane.pinnedActions.unreadable was set aside"),
              std::string::npos);
}

// Command presses the way the mover posts them: far off screen, addressed to the item's window
// and process, through the session tap and then to the process itself.
class CommandPresses : public BrokenInvariant {
  protected:
    void SetUp() override {
        BrokenInvariant::SetUp();
        runAll({R"(app launch com.example.alpha "Alpha" alpha.one:22:"Alpha One")",
                R"(app launch com.example.beta "Beta" beta.one:22:"Beta One")", "wait 3s"});
    }
    cg::Event press(const std::string& name) {
        const sim::StatusItem* item = session.mac().statusItem(*session.mac().findItem(name));
        auto event = cg::createMouseEvent(source.get(), cg::EventType::leftMouseDown, {20000, 20000},
                                          cg::MouseButton::left);
        event->setFlags(cg::EventFlag::command);
        event->setIntegerValueField(cg::EventField::eventTargetUnixProcessID, item->owner);
        event->setIntegerValueField(cg::EventField::mouseEventWindowUnderMousePointer, item->window);
        event->setIntegerValueField(cg::EventField::mouseEventWindowUnderMousePointerThatCanHandleThisEvent,
                                    item->window);
        event->setIntegerValueField(cg::EventField::eventWindowNumber, item->window);
        return *event;
    }
    void toProcess(const cg::Event& event) {
        cg::postEventToPid(
            static_cast<std::int32_t>(event.integerValueField(cg::EventField::eventTargetUnixProcessID)),
            event);
    }
    void userClickOnTheDesktop() { sim::userClick(session.mac(), {400, 600}); }
    void releaseToTheSession() {
        auto release = cg::createMouseEvent(source.get(), cg::EventType::leftMouseUp, {20000, 20000},
                                            cg::MouseButton::left);
        cg::postEvent(cg::EventTapLocation::session, *release);
    }
    sim::EventEffect lastEffect() { return sim::eventLog(session.mac()).back().effect; }

    std::shared_ptr<cg::EventSource> source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
};

TEST_F(CommandPresses, AClickOfTheUserBetweenTheTwoHalvesOfOneMoveStartsNoSecondMove) {
    // The user's click ends the session's press; the system then takes the process's copy as a
    // press of its own, but it is still the one move.
    const cg::Event alpha = press("Alpha One");
    cg::postEvent(cg::EventTapLocation::session, alpha);
    userClickOnTheDesktop();
    toProcess(alpha);
    ASSERT_EQ(lastEffect(), sim::EventEffect::moveStarted);
    releaseToTheSession();
    EXPECT_EQ(failureOf("wait 1s"), "");
}

TEST_F(CommandPresses, ASecondMoveWhileTheFirstPressIsHeldIsCaught) {
    // Beta pressed while Alpha's press was never released: through the session tap, or to the
    // process. A press of the user's in between cuts Alpha's move (the window server lets its press
    // go), so Beta's is a move of its own then.
    struct Case {
        const char* name;
        bool userPressBetween;
        bool toTheProcess;
        bool caught;
    };
    const Case cases[] = {{"nothing between, through the tap", false, false, true},
                          {"nothing between, to the process", false, true, true},
                          {"the user's click between, to the process", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cg::postEvent(cg::EventTapLocation::session, press("Alpha One"));
        if (c.userPressBetween) userClickOnTheDesktop();
        if (c.toTheProcess)
            toProcess(press("Beta One"));
        else
            cg::postEvent(cg::EventTapLocation::session, press("Beta One"));
        ASSERT_EQ(lastEffect(), sim::EventEffect::moveStarted);
        EXPECT_EQ(failureOf("wait 1s").find("invariant one-apply: a Command-drag started while another") !=
                      std::string::npos,
                  c.caught);
        releaseToTheSession();
        ASSERT_EQ(failureOf("wait 1s"), "");
    }
}

TEST_F(DrivenSession, AConfiguredHiddenItemShowingWhileCollapsedIsCaught) {
    ASSERT_NO_FATAL_FAILURE(
        runAll({"mac default", "invariants on", "corvane start", "wait 3s", "expect collapsed"}));
    // The system puts Quillnote at the right end, beside the clock, behind Corvane's back.
    const auto quillnote = session.mac().findItem("Quillnote");
    ASSERT_TRUE(quillnote);
    session.mac().setPreferredPosition(*quillnote, 0);
    session.mac().layoutNow();
    const auto result = interpreter.execute("wait 1s");
    EXPECT_NE(result.error.find("invariant collapsed-hides: com.quillnote.mac"), std::string::npos)
        << result.error;
}

// Twenty items macOS never lets go of: each apply drags every one to its bound, and shows more
// placements than the monitor keeps within one wait. The second apply is counted on its own, though
// the line that opened it has long been dropped by the time the wait's presses are read.
TEST_F(DrivenSession, ApplyBoundIsCountedPerApplyThroughALongWait) {
    ASSERT_NO_FATAL_FAILURE(runAll(
        {"mac plain", "invariants on", "defaults write Varnholt.didPresentInitialConfiguration true"}));
    for (int i = 10; i < 30; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(failureOf("app launch com.example.a" + n + " \"A" + n + "\" -:24"), "");
    }
    ASSERT_NO_FATAL_FAILURE(
        runAll({"corvane start", "wait 5s", "defaults write Varnholt.hiddenItemIdentifiers []",
                "fault ignore-moves always", "wait 2s", "click control right", "choose \"Configure Items…\"",
                "wait 1s", "press \"Apply & Hide\"", "wait 30m", "press \"Apply & Hide\"", "wait 30m"}));
    std::size_t drags = 0;
    for (const auto& entry : sim::eventLog(session.mac()))
        if (entry.kind == sim::EventLogEntry::Kind::event && entry.effect == sim::EventEffect::moveStarted)
            ++drags;
    EXPECT_EQ(drags, 2u * 20u * ConfigurationApplyRules::maximumMovesPerItem);
}

// Drags posted as Corvane's mover posts them, through the HID tap: the pointer comes to rest, a
// Command press, one step and the release.
class PostedDrags : public DrivenSession {
  protected:
    void drag(Point from, Point to) {
        auto post = [this](cg::EventType type, Point at, bool command) {
            auto event = cg::createMouseEvent(source.get(), type, at, cg::MouseButton::left);
            ASSERT_TRUE(event);
            if (command) event->setFlags(cg::EventFlag::command);
            cg::postEvent(cg::EventTapLocation::hid, *event);
        };
        post(cg::EventType::mouseMoved, from, false);
        post(cg::EventType::leftMouseDown, from, true);
        post(cg::EventType::leftMouseDragged, to, true);
        post(cg::EventType::leftMouseUp, to, true);
    }
    // Corvane on the plain Mac with the applications launched, nothing configured hidden, and new
    // arrivals left where they are.
    void start(std::initializer_list<const char*> launches) {
        runAll({"mac plain", "invariants on", "defaults write Varnholt.hiddenItemIdentifiers []",
                "defaults write Varnholt.didPresentInitialConfiguration true",
                "defaults write Corvane.autoHideNewArrivals false"});
        for (const char* line : launches)
            runAll({line});
        runAll({"corvane start", "wait 3s"});
    }
    Rect frameOf(sim::ItemID id) { return *session.mac().itemAccessibilityFrame(id); }
    Point centerOf(sim::ItemID id) { return {frameOf(id).midX(), frameOf(id).midY()}; }

    std::shared_ptr<cg::EventSource> source = cg::createEventSource(cg::EventSourceStateID::hidSystemState);
};

// An apply's drag is judged by the item its progress line named when the line was shown. Two icons of
// one application go by one name: the drag was planned on the right-hand one, and the screen widened
// by one icon before the pointer came, sliding the left-hand twin into the planned place.
TEST_F(PostedDrags, ATwinOfTheSameNamePickedUpInThePlannedPlaceIsCaught) {
    ASSERT_NO_FATAL_FAILURE(
        start({R"(app launch com.example.twin "Twin" twin.a:24:"Twin Clock" twin.b:24:"Twin Clock")"}));
    sim::Mac& mac = session.mac();
    auto twins = mac.itemsOf(mac.pidOf("com.example.twin"));
    ASSERT_EQ(twins.size(), 2u);
    std::sort(twins.begin(), twins.end(),
              [&](sim::ItemID a, sim::ItemID b) { return frameOf(a).minX() < frameOf(b).minX(); });
    const Point planned = centerOf(twins[1]);
    const double step = frameOf(twins[1]).minX() - frameOf(twins[0]).minX();
    session.manager()->reportProgress("Ordering Twin Clock…");
    const Rect screen = *mac.primaryFrame();
    mac.setScreenFrame(0, Rect(screen.minX(), screen.minY(), screen.width() + step, screen.height()));
    mac.layoutNow();
    ASSERT_EQ(mac.itemAt(planned), twins[0]);
    drag(planned, {planned.x - 200, planned.y});
    const std::string failure = failureOf("wait 1s");
    EXPECT_NE(
        failure.find("invariant press-lands: a drag meant for Twin Clock (Ordering Twin Clock…) picked up "
                     "another item named Twin Clock"),
        std::string::npos)
        << failure;
}

// The item a drag was meant for is renamed after the press: Latecomer's second icon turns up and
// the first becomes "Latecomer 1". The drag still picked up the item its line named.
TEST_F(PostedDrags, AnItemRenamedAfterThePressWasStillTheOneMeant) {
    ASSERT_NO_FATAL_FAILURE(
        start({R"(app launch com.example.latecomer "Latecomer" latecomer.one:24 latecomer.two:30@+8s)"}));
    ASSERT_NO_FATAL_FAILURE(runAll({R"(expect detected "Latecomer")", "wait 6s"}));
    sim::Mac& mac = session.mac();
    const auto latecomer = mac.itemsOf(mac.pidOf("com.example.latecomer"));
    ASSERT_FALSE(latecomer.empty());
    session.manager()->reportProgress("Placing Latecomer…");
    const Point at = centerOf(latecomer.front());
    drag(at, at);
    // The toggle's scan finds the second icon before the press is looked at.
    session.manager()->toggleCollapse();
    mac.runFor(rt::seconds(2));
    EXPECT_EQ(failureOf("wait 1s"), "");
    EXPECT_EQ(failureOf(R"(expect detected "Latecomer 1")"), "");
}

// A press is judged by the move of Corvane's that brought the pointer there for it. The screen
// widens by one icon before the press, sliding Pair's left icon into the place of its right one. A
// click that follows a gesture giving the pointer back to that place, or a move the user's hand has
// since taken the pointer from, goes down at its own point, aimed at what stands there then.
TEST_F(PostedDrags, APressIsJudgedByTheMoveThatBroughtThePointerForIt) {
    enum class Before { corvanesMove, pointerGivenBack, handMovedOn };
    struct Case {
        const char* name;
        Before before;
        bool caught;
    };
    const Case cases[] = {
        {"its own move, then the press", Before::corvanesMove, true},
        {"a gesture gave the pointer back there, then a click", Before::pointerGivenBack, false},
        {"the user's hand moved on from the move, then a click", Before::handMovedOn, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(
            start({R"(app launch com.example.pair "Pair" pair.a:24:"Pair A" pair.b:24:"Pair B")"}));
        sim::Mac& mac = session.mac();
        auto pair = mac.itemsOf(mac.pidOf("com.example.pair"));
        ASSERT_EQ(pair.size(), 2u);
        std::sort(pair.begin(), pair.end(),
                  [&](sim::ItemID a, sim::ItemID b) { return frameOf(a).minX() < frameOf(b).minX(); });
        const Point place = centerOf(pair[1]);
        const Point desktop{400, 600};
        auto post = [this](cg::EventType type, Point at, cg::EventTapLocation tap) {
            auto event = cg::createMouseEvent(source.get(), type, at, cg::MouseButton::left);
            ASSERT_TRUE(event);
            cg::postEvent(tap, *event);
        };
        switch (c.before) {
        case Before::corvanesMove:
            post(cg::EventType::mouseMoved, place, cg::EventTapLocation::hid);
            break;
        case Before::pointerGivenBack:
            // The user's pointer rests on the right icon; a click of Corvane's on the desktop gives
            // it back there.
            sim::userMouse(mac, cg::EventType::mouseMoved, place);
            post(cg::EventType::mouseMoved, desktop, cg::EventTapLocation::hid);
            post(cg::EventType::leftMouseDown, desktop, cg::EventTapLocation::hid);
            post(cg::EventType::leftMouseUp, desktop, cg::EventTapLocation::hid);
            post(cg::EventType::mouseMoved, place, cg::EventTapLocation::hid);
            break;
        case Before::handMovedOn:
            post(cg::EventType::mouseMoved, place, cg::EventTapLocation::hid);
            sim::userMouse(mac, cg::EventType::mouseMoved, desktop);
            break;
        }
        const Rect screen = *mac.primaryFrame();
        const double step = frameOf(pair[1]).minX() - frameOf(pair[0]).minX();
        mac.setScreenFrame(0, Rect(screen.minX(), screen.minY(), screen.width() + step, screen.height()));
        mac.layoutNow();
        ASSERT_EQ(mac.itemAt(place), pair[0]);
        post(cg::EventType::leftMouseDown, place, cg::EventTapLocation::session);
        post(cg::EventType::leftMouseUp, place, cg::EventTapLocation::session);
        const std::string failure = failureOf("wait 1s");
        if (c.caught)
            EXPECT_NE(failure.find("invariant press-lands: a press meant for " + mac.itemName(pair[1]) +
                                   " landed on " + mac.itemName(pair[0])),
                      std::string::npos)
                << failure;
        else
            EXPECT_EQ(failure, "");
    }
}

// A drag outside an apply carries an item the configuration shows to the hidden side while the bar
// is expanded; once collapsed, it is out of view.
TEST_F(PostedDrags, AShownItemCarriedOutOfViewOutsideAnApplyIsCaught) {
    ASSERT_NO_FATAL_FAILURE(start({R"(app launch com.example.alpha "Alpha" alpha.one:22:"Alpha One")"}));
    sim::Mac& mac = session.mac();
    const auto alpha = mac.findItem("Alpha One");
    const auto spacer = mac.findItem("Varnholt.Spacer.v1");
    ASSERT_TRUE(alpha && spacer);
    // Alpha stands beside the clock, on the visible side.
    mac.setPreferredPosition(*alpha, 0);
    mac.layoutNow();
    ASSERT_EQ(failureOf("wait 1s"), "");
    ASSERT_EQ(failureOf("expect expanded"), "");
    ASSERT_GT(frameOf(*alpha).minX(), frameOf(*spacer).maxX()) << mac.menuBarPicture();
    drag(centerOf(*alpha), {frameOf(*spacer).minX() - 30, centerOf(*alpha).y});
    ASSERT_EQ(failureOf("wait 1s"), "");
    ASSERT_LE(frameOf(*alpha).maxX(), frameOf(*spacer).minX()) << mac.menuBarPicture();
    const std::string failure = failureOf("key ctrl+opt+h");
    const std::string settled = failure.empty() ? failureOf("wait 2s") : failure;
    EXPECT_NE(
        settled.find("invariant collapsed-shows: Alpha One, shown by the configuration, was carried to the "
                     "hidden side"),
        std::string::npos)
        << settled << "\n"
        << mac.menuBarPicture();
}

// An application launched after the first run gets its item on the hidden side, shown by the
// configuration all the same. Opened from the tray, it stands in view for a while; the re-hide puts
// it back where it stood, which carries nothing out of view.
TEST_F(DrivenSession, AShownItemTheTrayBroughtIntoViewGoesBackUnreported) {
    ASSERT_NO_FATAL_FAILURE(
        runAll({"mac default", "invariants on", "corvane start", "wait 5s", "click control", "click control",
                R"(app launch com.example.tallyho "Tallyho" com.example.tallyho.main:28)", "wait 10m",
                "expect collapsed", R"(expect hidden "Tallyho")"}));
    ASSERT_NO_FATAL_FAILURE(runAll({R"(tray activate "Tallyho")", "wait 2s", R"(expect visible "Tallyho")"}));
    EXPECT_EQ(failureOf("wait 10m"), "");
    EXPECT_EQ(failureOf("expect collapsed"), "");
    EXPECT_EQ(failureOf(R"(expect hidden "Tallyho")"), "");
}

// The native mode collapsed on the notched laptop: Alpha shown, Beta configured hidden.
class NativeCollapsed : public DrivenSession {
  protected:
    void SetUp() override {
        runAll({"mac notch", "os 27", "invariants on", R"(app launch com.example.alpha "Alpha" alpha.one:22)",
                R"(app launch com.example.beta "Beta" beta.one:22)",
                R"(defaults write Varnholt.hiddenItemIdentifiers ["com.example.beta"])", "corvane start",
                "wait 3s", "key ctrl+opt+h", "wait 2s", "expect collapsed",
                R"(expect allowlist allows "Alpha")", R"(expect allowlist hides "Beta")"});
    }
    // What the invariants say a second after the system drops the application from the allow list.
    std::string failureOnceTheSystemDrops(const std::string& bundle) {
        sim::Mac& mac = session.mac();
        auto changed = *mac.visibilityAllowList();
        changed.bundleIdentifiers.erase(bundle);
        mac.setVisibilityAllowList(changed);
        return failureOf("wait 1s");
    }
};

TEST_F(NativeCollapsed, AnAllowListInForceAfterTheQuit) {
    const sim::Mac::AllowList held = *session.mac().visibilityAllowList();
    EXPECT_EQ(failureOf("corvane quit"), "");
    EXPECT_FALSE(session.mac().visibilityAllowList());
    session.mac().setVisibilityAllowList(held);
    EXPECT_EQ(failureOf("wait 1s"),
              "invariant quit-lifts: an allow list is in force with no Corvane running");
    session.mac().setVisibilityAllowList(std::nullopt);
    EXPECT_EQ(failureOf("corvane start"), "");
}

TEST_F(NativeCollapsed, TheSystemKeepingOutAShownItemOrLettingInAHiddenOne) {
    using AllowList = sim::Mac::AllowList;
    const std::string alphaKeptOut = "invariant native-allows: Alpha is kept out of the bar while collapsed "
                                     "though the configuration shows it";
    const std::string betaLetIn = "invariant native-hides: Beta is let into the bar while collapsed though "
                                  "the configuration hides it";
    struct Case {
        const char* change;
        std::function<std::optional<AllowList>(AllowList)> listAfter;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"Alpha dropped from the list",
         [](AllowList list) {
             list.bundleIdentifiers.erase("com.example.alpha");
             return std::optional(list);
         },
         alphaKeptOut},
        {"Beta added to the list",
         [](AllowList list) {
             list.bundleIdentifiers.insert("com.example.beta");
             return std::optional(list);
         },
         betaLetIn},
        {"the list lifted while Corvane stays collapsed",
         [](AllowList) { return std::optional<AllowList>(); }, betaLetIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        sim::Mac& mac = session.mac();
        const AllowList held = *mac.visibilityAllowList();
        mac.setVisibilityAllowList(c.listAfter(held));
        EXPECT_EQ(failureOf("wait 1s"), c.failure);
        mac.setVisibilityAllowList(held);
        EXPECT_EQ(failureOf("wait 1s"), "");
    }
}

TEST_F(NativeCollapsed, TheUsersEditsWaitForTheApplyAndHoldAfterIt) {
    // Rows moved in the configuration change the bar only with Apply & Hide (the lists edit the
    // expanded bar: the hot key closes them); once applied, the moved items are held to their new
    // places.
    ASSERT_NO_FATAL_FAILURE(runAll({"click control right", "choose \"Configure Items…\"", "wait 2s",
                                    "expect expanded", "drag \"Beta\" to \"Shown\"",
                                    "drag \"Alpha\" to \"Hidden\"", "wait 1m", "expect allowlist none"}));
    ASSERT_EQ(failureOf("press \"Apply & Hide\""), "");
    // The apply places the items in the open bar first, then collapses.
    EXPECT_EQ(failureOf("wait 30s"), "");
    ASSERT_NO_FATAL_FAILURE(runAll(
        {"expect collapsed", R"(expect allowlist allows "Beta")", R"(expect allowlist hides "Alpha")"}));
    // Beta now belongs in the bar: the system dropping it is caught again.
    EXPECT_NE(failureOnceTheSystemDrops("com.example.beta").find("invariant native-allows: Beta"),
              std::string::npos);
}

TEST_F(NativeCollapsed, AnApplicationLaunchedWhileTheInterfaceRefusesWaitsForTheNextApply) {
    // The refused re-apply leaves Gamma out of the bar; the next launch's apply lets it in.
    ASSERT_NO_FATAL_FAILURE(
        runAll({R"(fault visibility reject "busy")", R"(app launch com.example.gamma "Gamma" gamma.one:22)",
                "wait 5s", R"(expect allowlist hides "Gamma")", "fault visibility off", "wait 1m",
                R"(expect allowlist hides "Gamma")", R"(app launch com.example.delta "Delta" delta.one:22)",
                "wait 2s", R"(expect allowlist allows "Gamma")", R"(expect allowlist allows "Delta")"}));
    // From that apply on, Gamma is held to the configuration again.
    EXPECT_NE(failureOnceTheSystemDrops("com.example.gamma").find("invariant native-allows: Gamma"),
              std::string::npos);
}

// Twelve rounds of noise around the one line that breaks an invariant.
std::vector<std::string> noiseAroundOneBadWrite() {
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        lines.push_back("wait 1s");
        lines.push_back(i % 2 ? "trust off" : "trust on");
        if (i == 7) lines.push_back("defaults write Corvane.newArrivals.pending.unreadable 1");
    }
    return lines;
}

const std::vector<std::string> plainPreamble = {"mac plain", "invariants on"};

// The invariants on what the user sees: a pin's press, a menu rebuilt, a click on the clock.
// "Playback > Next Track" of Lanternfly's item, as the pins store keeps it.
const char* const nextTrackPin =
    R"(defaults write-data Corvane.pinnedActions {"version":1,"pins":[{"id":"5D0C3F4A-1B2C-4D5E-8F90-A1B2C3D4E5F6","name":"Next","bundleIdentifier":"com.lanternfly.player","applicationName":"Lanternfly","statusItem":{"identifier":"com.lanternfly.player.status","label":"Lanternfly","index":0},"path":[{"title":"Playback"},{"title":"Next Track","identifier":"next"}],"hasConfirmedFirstRun":true}]})";

// A press through Accessibility is a pin's: only the end of a stored pin's path is one it may make.
// The user's own clicks through the same menu are theirs.
TEST_F(DrivenSession, APressOfAnEntryNoPinNamesIsCaught) {
    struct Case {
        std::vector<std::string> lines;
        bool caught;
    };
    const std::vector<Case> cases = {
        {{"pin press \"Lanternfly\" \"Playback\" \"Next Track\""}, false},
        {{"pin press \"Lanternfly\" \"Refresh Now\""}, true},
        // The application rebuilt its menu: "Playback" acts by itself now, and is no pin's.
        {{"app menu-entry com.lanternfly.player 0 \"Playback\" plain",
          "pin press \"Lanternfly\" \"Playback\""},
         true},
        {{"click \"Lanternfly\"", "click menu \"Lanternfly\" \"Refresh Now\""}, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(
            runAll({"mac pins", "invariants all", nextTrackPin, "corvane start", "wait 3s"}));
        std::string failure;
        for (const auto& line : c.lines)
            if (failure.empty()) failure = failureOf(line);
        if (failure.empty()) failure = failureOf("wait 1s");
        EXPECT_EQ(failure.find("invariant pin-presses-named") != std::string::npos, c.caught)
            << c.lines.back() << ": " << failure;
    }
}

// Corvane clicks Lanternfly as a pin's click would, behind the monitor's back: a pointer it leaves on
// the item takes the user's next press there, and is caught once the click is over; one put back
// where the user's hand was is not. A press at a place the user names goes where they aimed.
TEST_F(DrivenSession, APressOrPointerCorvaneTookFromTheUserIsCaught) {
    struct Case {
        bool clicks;
        bool putsBack;
        const char* press;
        bool caught;
    };
    const std::vector<Case> cases = {
        {false, false, "mouse down", false},
        {true, true, "mouse down", false},
        {true, false, "wait 1s", true},
        {true, false, "mouse down", true},
        {true, false, "mouse down desktop", false},
    };
    for (const Case& c : cases) {
        // Expanded, so that Lanternfly stands in the bar where a click reaches it.
        ASSERT_NO_FATAL_FAILURE(
            runAll({"mac pins", "invariants all", "corvane start", "wait 3s", "key ctrl+opt+h", "wait 3s",
                    "expect expanded", "pointer to desktop"}));
        sim::Mac& mac = session.mac();
        const Point desktop = sim::cursorLocation(mac);
        const auto lanternfly = sim::itemCenter(mac, *mac.findItem("Lanternfly"));
        ASSERT_TRUE(lanternfly);
        using T = cg::EventType;
        if (c.clicks)
            for (T type : {T::mouseMoved, T::leftMouseDown, T::leftMouseUp})
                cg::postEvent(cg::EventTapLocation::session,
                              *cg::createMouseEvent(nullptr, type, *lanternfly, cg::MouseButton::left));
        if (c.putsBack)
            cg::postEvent(cg::EventTapLocation::session,
                          *cg::createMouseEvent(nullptr, T::mouseMoved, desktop, cg::MouseButton::left));
        std::string failure = failureOf(c.press);
        if (failure.empty()) failure = failureOf("mouse up");
        if (failure.empty()) failure = failureOf("wait 1s");
        EXPECT_EQ(failure.find("invariant user-press-lands") != std::string::npos, c.caught)
            << c.clicks << c.putsBack << " " << c.press << ": " << failure;
    }
}

// A combination macOS or most apps use, held by Corvane in the system's table, is caught; held by
// another application, or an ordinary one held by Corvane, is not.
TEST_F(DrivenSession, AHotKeyOfTheSystemsHeldByCorvaneIsCaught) {
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t carbonModifiers;
        bool byCorvane;
        bool caught;
    };
    const std::vector<Case> cases = {
        {12, 0x100, true, true},   // ⌘Q
        {13, 0x100, true, true},   // ⌘W
        {12, 0x100, false, false}, // ⌘Q, another application's
        {35, 0x1800, true, false}, // ⌃⌥P
        {12, 0x300, true, false},  // ⇧⌘Q
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(runAll({"mac pins", "invariants all", "corvane start", "wait 3s"}));
        sim::Mac& mac = session.mac();
        auto& registry = mac.service<sim::HotKeyRegistry>();
        if (c.byCorvane) {
            hotkeys::EventHotKeyRef ref = nullptr;
            ASSERT_EQ(registry.registerEventHotKey(c.keyCode, c.carbonModifiers,
                                                   hotkeys::EventHotKeyID{0, 99},
                                                   registry.applicationEventTarget(mac.ownPid()), 0, &ref),
                      hotkeys::noErr);
        } else {
            ASSERT_TRUE(registry.claim(mac.pidOf("com.lanternfly.player"), c.keyCode, c.carbonModifiers));
        }
        const std::string failure = failureOf("wait 1s");
        EXPECT_EQ(failure.find("invariant hot-keys-once") != std::string::npos, c.caught)
            << c.keyCode << "/" << c.carbonModifiers << ": " << failure;
    }
}

// The simulated application rebuilds its menu and back: the entry acts by itself, then holds its
// submenu again; what it cannot rebuild is refused.
TEST_F(DrivenSession, AnApplicationRebuildsAnEntryIntoAPlainOneAndBack) {
    ASSERT_NO_FATAL_FAILURE(runAll({"mac pins"}));
    EXPECT_NE(
        failureOf("app menu-entry com.lanternfly.player 0 \"Playback\" submenu").find("no submenu set aside"),
        std::string::npos);
    ASSERT_NO_FATAL_FAILURE(runAll({"app menu-entry com.lanternfly.player 0 \"Playback\" plain"}));
    EXPECT_NE(
        failureOf("app menu-entry com.lanternfly.player 0 \"Playback\" plain").find("already acts by itself"),
        std::string::npos);
    EXPECT_NE(failureOf("app menu-entry com.lanternfly.player 0 \"Nowhere\" plain").find("no entry"),
              std::string::npos);
    ASSERT_NO_FATAL_FAILURE(runAll({"app menu-entry com.lanternfly.player 0 \"Playback\" submenu",
                                    "pin press \"Lanternfly\" \"Playback\" \"Next Track\"",
                                    "expect action com.lanternfly.player \"Playback > Next Track\""}));
}

// On OS 27 a click on the clock opens Notification Center; one that leaves it closed is caught,
// a press that ended elsewhere or a right click is no request to open it.
TEST_F(DrivenSession, AClickOnTheClockThatOpensNothingIsCaught) {
    struct Case {
        const char* down;
        const char* up;
        bool closedBehindCorvanesBack;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"mouse down \"Clock\"", "mouse up", false, false},
        {"mouse down \"Clock\"", "mouse up", true, true},
        {"mouse down \"Clock\"", "mouse up desktop", true, false},
        {"mouse down right \"Clock\"", "mouse up", true, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(runAll({"mac default", "os 27", "invariants all", "corvane start", "wait 3s",
                                        "key ctrl+opt+h", "wait 3s"}));
        ASSERT_EQ(failureOf(c.down), "");
        ASSERT_EQ(failureOf(c.up), "");
        // Corvane answers the click a moment later; closed after that, it is as if nothing answered.
        ASSERT_EQ(failureOf("wait 200ms"), "");
        if (c.closedBehindCorvanesBack) session.mac().setNotificationCenterOpen(false);
        EXPECT_EQ(failureOf("wait 1s").find("invariant clock-opens") != std::string::npos, c.caught)
            << c.down << " / " << c.up;
    }
}

// Account "me" shows Xeno, which this Mac hid by its own default, and hides it again; it hides
// Zinnia, which the user showed here. Corvane's notes of what the account changed are lost while it
// is quit, so the switch to "two" gives nothing back: Zinnia's rule is the account's, held; Xeno's
// is where this Mac had it.
TEST_F(DrivenSession, ARuleAnAccountLeftBehindIsCaughtButNotOneThisMacHadBefore) {
    auto layout = [](const char* xeno, const char* zinnia, const char* at) {
        auto rule = [&](const char* id, const char* name, const char* placement) {
            return std::string("\"") + id + R"(":{"bundleIdentifier":")" + id + R"(","ownerName":")" + name +
                   R"(","placement":")" + placement +
                   R"(","stamp":{"deviceID":"5EEDED00-0000-4000-8000-00000000PEER","modifiedAt":")" + at +
                   "\"}}";
        };
        return std::string(R"(icloud write Corvane.layout.v1 {"items":{)") +
               rule("com.example.x", "Xeno", xeno) + "," + rule("com.example.z", "Zinnia", zinnia) +
               R"(},"pins":{},"preferences":{},"version":1})";
    };
    ASSERT_NO_FATAL_FAILURE(runAll({"mac plain", "invariants all", R"(app launch com.example.x "Xeno" -:24)",
                                    R"(app launch com.example.z "Zinnia" -:24)", "corvane start", "wait 30s",
                                    "click control right", "choose \"Configure Items…\"", "wait 1s",
                                    R"(drag "Zinnia" to "Shown")", R"(press "Apply & Hide")", "wait 30s",
                                    "icloud account me", "wait 1m"}));
    ASSERT_EQ(failureOf(layout("visible", "visible", "2026-01-01T00:10:00.000Z")), "");
    ASSERT_EQ(failureOf("wait 1m"), "");
    ASSERT_EQ(failureOf(layout("hidden", "hidden", "2026-01-01T00:20:00.000Z")), "");
    ASSERT_NO_FATAL_FAILURE(
        runAll({"wait 1m", R"(expect hidden "Xeno")", R"(expect hidden "Zinnia")", "corvane quit"}));
    session.mac().defaults("com.brimloft.corvane").remove("Corvane.cloudSync.accountJournal");
    ASSERT_NO_FATAL_FAILURE(runAll({"icloud account two", "corvane start"}));
    std::string failure;
    for (int i = 0; i < 6 && failure.empty(); ++i)
        failure = failureOf("wait 30s");
    EXPECT_NE(failure.find("invariant account-keeps: the hidden rule com.example.z,"), std::string::npos)
        << failure;
    EXPECT_EQ(failure.find("com.example.x"), std::string::npos) << failure;
}

// The system says nothing when it allows a click watch it refused: a click in the moment after
// that is no request Corvane could have heard; one a while later is.
TEST_F(DrivenSession, AClickRightAfterTheClickWatchIsAllowedAgainIsNotJudged) {
    struct Case {
        const char* pause;
        bool caught;
    };
    for (const Case& c : {Case{"wait 100ms", false}, Case{"wait 2s", true}}) {
        ASSERT_NO_FATAL_FAILURE(
            runAll({"mac default", "os 27", "invariants all", "fault global-monitor fails", "corvane start",
                    "wait 3s", "key ctrl+opt+h", "wait 3s", "fault global-monitor off", c.pause}));
        ASSERT_EQ(failureOf("mouse down \"Clock\""), "");
        ASSERT_EQ(failureOf("mouse up"), "");
        ASSERT_EQ(failureOf("wait 200ms"), "");
        session.mac().setNotificationCenterOpen(false);
        EXPECT_EQ(failureOf("wait 1s").find("invariant clock-opens") != std::string::npos, c.caught)
            << c.pause;
    }
}

// An account switches "hide new icons" off here. Corvane's note of that is wiped behind its back
// before this Mac moves on to another account, so the value stays: caught once the switch has
// settled, also where the account was joined only half a minute before, its own switch not settled
// yet. With the note kept, Corvane gives the default back and nothing is caught. Each case has
// accounts of its own: the cloud keeps what the Macs of earlier cases sent.
TEST_F(DrivenSession, ALessonKeptThroughASwitchSoonAfterAnotherIsCaught) {
    struct Case {
        const char* onTeacher;
        bool wipeNote;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"wait 3m", true, true},
        {"wait 30s", true, true},
        {"wait 30s", false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string suffix = std::to_string(i);
        auto line = [&](const std::string& text) {
            const std::string failure = failureOf(text);
            EXPECT_EQ(failure, "") << text;
            return failure.empty();
        };
        ASSERT_NO_FATAL_FAILURE(runAll(
            {"mac plain", "invariants all", "defaults write Varnholt.didPresentInitialConfiguration true"}));
        ASSERT_TRUE(line("icloud account teacher" + suffix));
        ASSERT_TRUE(line(
            R"(icloud write Corvane.layout.v1 {"items":{},"pins":{},"preferences":{"autoHideNewArrivals":{"stamp":{"deviceID":"5EEDED00-0000-4000-8000-00000000PEER","modifiedAt":"2026-01-01T00:00:01.000Z"},"value":{"bool":{"_0":false}}}},"version":1})"));
        ASSERT_TRUE(line("icloud account first" + suffix));
        ASSERT_TRUE(line("corvane start"));
        ASSERT_TRUE(line("wait 3m"));
        ASSERT_TRUE(line("icloud account teacher" + suffix));
        ASSERT_TRUE(line(c.onTeacher));
        ASSERT_TRUE(line("expect defaults Corvane.autoHideNewArrivals false"));
        if (c.wipeNote) ASSERT_TRUE(line("defaults delete Corvane.cloudSync.accountJournal"));
        ASSERT_TRUE(line("icloud account next" + suffix));
        const std::string failure = failureOf("wait 3m");
        EXPECT_EQ(failure.find("invariant account-keeps: Corvane.autoHideNewArrivals") != std::string::npos,
                  c.caught)
            << c.onTeacher << (c.wipeNote ? ", note wiped: " : ": ") << failure;
    }
}

TEST(DeltaDebugging, KeepsOnlyTheCommandsTheFailureNeeds) {
    const auto kept = corvane_cli::minimizeScript(plainPreamble, noiseAroundOneBadWrite(),
                                                  "defaults-decodable", corvane_cli::SessionOptions{}, {});
    EXPECT_EQ(kept.lines,
              std::vector<std::string>{"defaults write Corvane.newArrivals.pending.unreadable 1"});
    EXPECT_FALSE(kept.budgetSpent);
}

TEST(DeltaDebugging, StopsAtItsBudgetWithTheShortestFailingScriptSoFar) {
    const auto lines = noiseAroundOneBadWrite();
    const auto unbounded = corvane_cli::minimizeScript(plainPreamble, lines, "defaults-decodable",
                                                       corvane_cli::SessionOptions{}, {});
    struct Case {
        const char* what;
        int runs;
        std::chrono::seconds wallTime;
    };
    // A clock that moves ten seconds each time it is read: the wall time runs out after a few runs
    // however fast they are.
    for (const Case& c :
         {Case{"runs", 3, std::chrono::hours(1)}, Case{"wall time", 200, std::chrono::seconds(35)}}) {
        SCOPED_TRACE(c.what);
        corvane_cli::ShorteningBudget budget;
        budget.runs = c.runs;
        budget.wallTime = c.wallTime;
        std::chrono::steady_clock::time_point fake{};
        budget.now = [&] { return fake += std::chrono::seconds(10); };
        const auto kept = corvane_cli::minimizeScript(plainPreamble, lines, "defaults-decodable",
                                                      corvane_cli::SessionOptions{}, budget);
        EXPECT_TRUE(kept.budgetSpent);
        EXPECT_LE(kept.runs, 3);
        EXPECT_LT(kept.runs, unbounded.runs);
        // Shorter than the day, though not the shortest, and it still breaks the same invariant.
        EXPECT_LT(kept.lines.size(), lines.size());
        EXPECT_GT(kept.lines.size(), unbounded.lines.size());
        std::vector<std::string> all = plainPreamble;
        all.insert(all.end(), kept.lines.begin(), kept.lines.end());
        std::string text;
        for (const auto& l : all)
            text += l + "\n";
        std::ostringstream out, err;
        EXPECT_FALSE(corvane_cli::runScenarioText(text, "day", {}, out, err));
        EXPECT_NE(err.str().find("invariant defaults-decodable"), std::string::npos) << err.str();
    }
}

TEST(DeltaDebugging, AFailingDayPrintsAScenarioThatReproducesIt) {
    // The reproduction is a scenario file: `corvane run` fails it on the same invariant.
    const std::string scenario = "mac plain\ninvariants on\nwait 1s\ndefaults write Corvane.x.unreadable 1\n";
    std::ostringstream out, err;
    EXPECT_FALSE(corvane_cli::runScenarioText(scenario, "repro", {}, out, err));
    EXPECT_EQ(err.str(), "repro:4: invariant defaults-decodable: Corvane.x.unreadable was set aside\n");
}

} // namespace
