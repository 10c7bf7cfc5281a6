/*
 * Follows a pin from controller->run() to the press in another application's menu, with the
 * questions, refusals and failures on the way. controller->run() starts a pin, while the fixture's
 * own run() only lets time pass, so each step needs both. A pin may first need an answer through
 * confirmation(), and runningPinID stays set until the run ends. Results show up in three places:
 * mac.menuActions() holds the presses, the store holds the last failure and the confirmation, and
 * two notice presenters hold the cards.
 */
#include "Sources/pins/PinnedActionsController.hpp"

#include "Platform/sim/MenuKnobs.hpp"
#include "Platform/sim/OpenedURLs.hpp"
#include "Platform/ui/Driver.hpp"
#include "Tests/pins/LanternflyPins.hpp"
#include "Tests/support/ManagerHarness.hpp"

#include <gtest/gtest.h>

namespace {

class PinnedRunRoadTest : public ::testing::Test, public test_support::HostedMac {
  protected:
    PinnedRunRoadTest() : HostedMac("pins") {
        run(0.1);
        controller = std::make_unique<PinnedActionsController>(
            std::make_unique<PinnedActionStore>(mac.defaults("com.brimloft.corvane")));
        controller->noticeAnchor = [] { return std::optional(Rect(1000, 1056, 24, 24)); };
        // Reads the member at the time of the call, so a test can switch hiding on long after the
        // controller was made.
        controller->isHidingItems = [this] { return hiding; };
        // Dereferenced at once: the hosted Mac must already show this item, which is why the
        // constructor lets time pass first.
        item = *mac.findItem("Lanternfly");
    }

    PinnedAction add(const std::string& name, const std::vector<std::string>& titles, bool confirmed = true) {
        return controller->store->add(lanternflyPin(name, titles, confirmed));
    }
    // A fresh copy from the store, as the pin returned by add() doesn't follow later changes. The
    // pin must still be stored, since the lookup is dereferenced unchecked.
    PinnedAction stored(const PinnedAction& pin) { return *controller->store->pin(pin.id); }
    // Counts by the last title of the path and over the whole test, so a second press of one item
    // gives 2, not 1.
    std::size_t presses(const std::string& last) {
        std::size_t n = 0;
        for (const auto& action : mac.menuActions())
            n += !action.path.empty() && action.path.back() == last;
        return n;
    }
    // The notice's title and message, when one shows: the run's card, else a refusal's.
    std::optional<std::pair<std::string, std::string>> notice() {
        // The run's card hides a refusal from this helper. When a test gets the refusal's text
        // back, that also proves the run's own card is not showing.
        if (!controller->notice().isShowing()) return card(controller->refusalNotice());
        return card(controller->notice());
    }
    std::optional<std::pair<std::string, std::string>> card(PinnedNoticePresenter& presenter) {
        if (!presenter.isShowing()) return std::nullopt;
        ui::Driver driver(app);
        std::vector<std::string> texts;
        for (const auto& element :
             driver.findAll(ui::Query::byRole(ui::view::Role::text), presenter.panel().get()))
            texts.push_back(element.text());
        // Fills up with empty strings, so a card with too few texts fails a comparison instead of
        // reading past the end of the list.
        if (texts.size() < 2) return std::pair(texts.empty() ? "" : texts[0], std::string());
        return std::pair(texts[0], texts[1]);
    }
    sim::MenuKnobs& knobs() { return mac.service<sim::MenuKnobs>(); }

    bool hiding = false;
    sim::ItemID item = 0;
    std::unique_ptr<PinnedActionsController> controller;
};

using Notice = std::optional<std::pair<std::string, std::string>>;

TEST_F(PinnedRunRoadTest, AsksOnceThenRunsAndRecords) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"}, false);
    controller->run(pin.id);
    run(0.1);
    ASSERT_TRUE(controller->confirmation());
    EXPECT_EQ(controller->confirmation()->messageText(), "Run \"Next Track\"?");
    EXPECT_EQ(
        controller->confirmation()->informativeText(),
        "Corvane will open Lanternfly's menu bar menu and choose Playback > Next Track. You're only asked "
        "the first time.");
    EXPECT_EQ(controller->confirmation()->buttonTitles(), (std::vector<std::string>{"Run", "Cancel"}));
    ASSERT_TRUE(controller->confirmation()->icon());
    EXPECT_EQ(controller->confirmation()->icon()->describe(), "app icon com.lanternfly.player");
    // The answer is an index into the button titles: 1 is "Cancel" and 0 is "Run".
    controller->confirmation()->respond(1);
    run(0.5);
    EXPECT_EQ(presses("Next Track"), 0u);
    // Cancelling confirms nothing and records no run, so the next attempt has to ask again. The
    // running ID must be cleared too, or that attempt would find the pin busy.
    EXPECT_FALSE(stored(pin).hasConfirmedFirstRun);
    EXPECT_FALSE(controller->runningPinID.get());

    controller->run(pin.id);
    run(0.1);
    ASSERT_TRUE(controller->confirmation());
    controller->confirmation()->respond(0);
    run(1);
    EXPECT_EQ(presses("Next Track"), 1u);
    EXPECT_TRUE(stored(pin).hasConfirmedFirstRun);
    EXPECT_FALSE(controller->runningPinID.get());
    EXPECT_FALSE(notice());
}

TEST_F(PinnedRunRoadTest, TheQuestionTellsMenuBarPinsAndDisruptiveOnesApart) {
    PinnedAction pin;
    pin.name = "Export…";
    pin.applicationName = "Tallowbook";
    // Each step of a path is a title with an optional identifier; the detail text here is made
    // from the titles alone.
    pin.path = {{"File", std::nullopt}, {"Export…", std::nullopt}};
    pin.menuOrigin = PinnedMenuOrigin::appMenuBar;
    EXPECT_EQ(
        PinnedActionsController::confirmationDetail(pin),
        "Corvane will bring Tallowbook forward and choose File > Export… from its menus. You're only asked "
        "the first time.");
    // The warning is a paragraph of its own after the usual text. "Quit Tallowbook" brings it on;
    // "Export…" above does not.
    pin.path = {{"Quit Tallowbook", std::nullopt}};
    EXPECT_TRUE(PinnedActionsController::confirmationDetail(pin).ends_with(
        " You're only asked the first time.\n\nThis item looks like it may quit, sign out, delete or stop "
        "something."));
}

TEST_F(PinnedRunRoadTest, ThePinIsBusyWhileItsQuestionShows) {
    const PinnedAction a = add("Next Track", {"Playback", "Next Track"}, false);
    const PinnedAction b = add("Refresh Now", {"Refresh Now"});
    controller->run(a.id);
    run(0.1);
    const auto question = controller->confirmation();
    ASSERT_TRUE(question);
    // The pin's hot key again, well after the repeat window: no second question.
    run(0.6);
    controller->run(a.id);
    run(0.1);
    // Comparing with the first question shows that it is still the same one, not a second one with
    // equal text.
    EXPECT_EQ(controller->confirmation(), question);
    // Another pin meanwhile does not start.
    controller->run(b.id);
    run(0.1);
    EXPECT_EQ(notice(), (Notice{{"\"Refresh Now\" didn't run", "Another pinned action is still running."}}));
    // A refusal is not a failure of the pin: it is shown but not stored, so the menu won't mark
    // the pin.
    EXPECT_FALSE(stored(b).lastFailure);
    // The refused pin was not queued: once this answer lets the first one run, "Refresh Now" still
    // has no press.
    question->respond(0);
    run(1);
    EXPECT_EQ(presses("Next Track"), 1u);
    EXPECT_EQ(presses("Refresh Now"), 0u);
    // The first pin's run went well: the other's refusal is still said, until its own time is up.
    EXPECT_EQ(notice(), (Notice{{"\"Refresh Now\" didn't run", "Another pinned action is still running."}}));
}

TEST_F(PinnedRunRoadTest, RepeatsAreDroppedAndAnotherPinWaitsItsTurn) {
    const PinnedAction a = add("Refresh Now", {"Refresh Now"});
    const PinnedAction b = add("Next Track", {"Playback", "Next Track"});
    // Keeps the application from answering for 3 s after the press, so the run is still open when
    // the other requests come.
    knobs().busyAfterPress[item] = rt::seconds(3);
    controller->run(a.id);
    run(0.3);
    controller->run(a.id); // within 0.5 s
    run(0.3);
    controller->run(a.id); // 0.6 s later, still running
    // Neither repeat says anything: the first falls inside the repeat window, the second finds its
    // own pin running. Only a different pin, as below, gets a refusal.
    EXPECT_FALSE(notice());
    controller->run(b.id);
    EXPECT_EQ(notice(), (Notice{{"\"Next Track\" didn't run", "Another pinned action is still running."}}));
    run(5);
    EXPECT_EQ(presses("Refresh Now"), 1u);
    EXPECT_EQ(presses("Next Track"), 0u);
    // The refusal of the second pin leaves no trace on the first, whose slow run still counts as a
    // success.
    EXPECT_FALSE(stored(a).lastFailure);
}

// A run that goes well takes away its own waiting card and nothing else: a refusal shown over it
// stays for its full time.
TEST_F(PinnedRunRoadTest, ASuccessDismissesOnlyItsOwnNotice) {
    const PinnedAction a = add("Refresh Now", {"Refresh Now"});
    const PinnedAction b = add("Next Track", {"Playback", "Next Track"});
    knobs().busyAfterPress[item] = rt::seconds(3);
    controller->run(a.id);
    run(0.6);
    controller->run(b.id);
    EXPECT_EQ(notice(), (Notice{{"\"Next Track\" didn't run", "Another pinned action is still running."}}));
    // The run ends about 3 s in. The refusal is then 5 s old and still due to stay; the 4 s
    // further down complete its 9 s.
    run(5);
    EXPECT_EQ(presses("Refresh Now"), 1u);
    EXPECT_FALSE(controller->runningPinID.get());
    EXPECT_EQ(notice(), (Notice{{"\"Next Track\" didn't run", "Another pinned action is still running."}}));
    run(4);
    EXPECT_FALSE(notice());
}

TEST_F(PinnedRunRoadTest, ASlowApplicationShowsTheWaitingNoticeOnlyPastItsDelay) {
    const PinnedAction pin = add("Refresh Now", {"Refresh Now"});
    struct Case {
        double busy;
        bool waits;
    };
    // The look at 1.85 s falls between the two busy times: after 1.7 s the application has already
    // answered, while at 1.9 s it is still busy and the waiting card is up.
    for (const Case c : {Case{1.7, false}, Case{1.9, true}}) {
        SCOPED_TRACE(c.busy);
        knobs().busyAfterPress[item] = rt::seconds(c.busy);
        run(1); // past the repeat window and any earlier busy time
        controller->run(pin.id);
        run(1.85);
        if (c.waits) {
            EXPECT_EQ(notice(), (Notice{{"Running \"Refresh Now\"", "Waiting for Lanternfly to answer."}}));
            EXPECT_TRUE(controller->runningPinID.get());
        } else {
            EXPECT_FALSE(notice());
        }
        // Brings the total to 2.85 s, past both busy times, so either run has ended.
        run(1);
        EXPECT_FALSE(controller->runningPinID.get());
        EXPECT_FALSE(notice()) << "success hides the waiting notice";
    }
}

TEST_F(PinnedRunRoadTest, AFailureIsRecordedAndShownUntilASuccessClearsIt) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
    mac.quit(mac.pidOf("com.lanternfly.player"));
    run(0.1);
    controller->run(pin.id);
    run(0.2);
    const std::string text = "Lanternfly isn't running. Open it and try again.";
    EXPECT_EQ(stored(pin).lastFailure, text);
    EXPECT_EQ(notice(), (Notice{{"\"Next Track\" didn't run", text}}));
    // With the 0.2 s before, 9.2 s have passed and the card is gone, but the failure stays in the
    // store until a run succeeds.
    run(9);
    EXPECT_FALSE(notice());

    // While Corvane hides items, a menu that does not open says so.
    for (const auto& application : mac.profile().applications)
        if (application.bundleIdentifier == "com.lanternfly.player") mac.launch(application);
    run(0.2);
    // The relaunched application puts up a new item, so the ID found in the constructor must not
    // be used any longer.
    item = *mac.findItem("Lanternfly");
    // The item now ignores the press, so the run has to give up waiting for a menu. The 3 s below
    // leave it time for that.
    mac.statusItem(item)->spec.reaction = sim::ClickReaction::never;
    hiding = true;
    run(1);
    controller->run(pin.id);
    run(3);
    EXPECT_EQ(stored(pin).lastFailure,
              std::string("Lanternfly's menu didn't open. It may show a panel instead of a menu.") +
                  PinnedActionsController::hidingSuffix);

    // Hiding stays on here. It only adds a hint to the failure text and doesn't stop a run whose
    // menu opens.
    mac.statusItem(item)->spec.reaction = sim::ClickReaction::opensOnPress;
    run(1);
    controller->run(pin.id);
    run(1);
    EXPECT_FALSE(stored(pin).lastFailure);
    // Exactly one press in the whole test: the two failed runs chose nothing.
    EXPECT_EQ(presses("Next Track"), 1u);
}

TEST_F(PinnedRunRoadTest, WithoutAccessibilityItOffersSettingsAndTrustClearsOnlyThatText) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
    const PinnedAction other = add("Refresh Now", {"Refresh Now"});
    // Put in the store directly, without a run, to have a failure of another kind beside the one
    // caused below.
    controller->store->recordRun(other.id, std::string("Lanternfly isn't running. Open it and try again."));
    mac.setTrusted(false);
    run(0.1);
    controller->run(pin.id);
    run(0.1);
    EXPECT_EQ(stored(pin).lastFailure, "Corvane needs Accessibility access to open other apps' menus.");
    ui::Driver driver(app);
    // For this failure the card's action leads to the system settings, not to the pin editor.
    ASSERT_TRUE(driver.press(ui::Query::byText("Open Settings"), controller->notice().panel().get()));
    EXPECT_EQ(mac.service<sim::OpenedURLs>().urls().back(), AccessibilityPermission::settingsURL);
    mac.setTrusted(true);
    // Leaves the controller time to notice the new trust. It then clears the access failure
    // without another run, while a text that trust doesn't cure has to stay.
    run(2);
    EXPECT_FALSE(stored(pin).lastFailure);
    EXPECT_TRUE(stored(other).lastFailure);
}

// An application update gave the identifier of "Next Track" to "Erase Library": the pin finds
// the item by its identifier, but asks before pressing it under its new title, as a new pin would.
TEST_F(PinnedRunRoadTest, AnIdentifierReusedUnderAnotherTitleAsksFirst) {
    PinnedAction pin = lanternflyPin("Next Track", {"Playback", "Next Track"});
    pin.path[1].identifier = "next";
    pin = controller->store->add(pin);
    // Changes the live menu and leaves the item's identifier alone, so the stored title and the
    // shown one now differ.
    mac.statusItem(item)->spec.menu[0].submenu[0].title = "Erase Library";

    controller->run(pin.id);
    // Finding the item takes a moment, as the controller has to compare titles before it can ask.
    // Nothing may be pressed until the answer.
    run(1);
    EXPECT_EQ(presses("Erase Library"), 0u);
    ASSERT_TRUE(controller->confirmation());
    EXPECT_EQ(
        controller->confirmation()->informativeText(),
        "\"Next Track\" is now called \"Erase Library\". Corvane will open Lanternfly's menu bar menu "
        "and choose Playback > Erase Library. You're only asked the first time.\n\nThis item looks like "
        "it may quit, sign out, delete or stop something.");
    controller->confirmation()->respond(1);
    run(1);
    EXPECT_EQ(presses("Erase Library"), 0u);
    EXPECT_EQ(stored(pin).path, pin.path) << "a refusal keeps the pin as it was";
    EXPECT_FALSE(controller->runningPinID.get());

    controller->run(pin.id);
    run(1);
    ASSERT_TRUE(controller->confirmation());
    controller->confirmation()->respond(0);
    run(1);
    EXPECT_EQ(presses("Erase Library"), 1u);
    // Agreeing stores the new title in the pin's path and keeps the identifier, so the next
    // comparison finds no difference.
    EXPECT_EQ(stored(pin).path[1].title, "Erase Library");
    EXPECT_EQ(stored(pin).path[1].identifier, "next");
    EXPECT_FALSE(stored(pin).lastFailure);

    // Agreed once, the pin now names that item and runs without asking.
    controller->run(pin.id);
    run(1);
    EXPECT_FALSE(controller->confirmation());
    // One press from the agreed run and one from this run, as the count goes over the whole test.
    EXPECT_EQ(presses("Erase Library"), 2u);
}

// While a question shows, the pin may change under it: another Mac's change arrives through sync,
// which takes the confirmation away from a pin that leads elsewhere. The answer holds only for
// the item the question named: a pin repointed meanwhile presses nothing and is asked about
// again; one that still leads there (renamed, repointed and back, or already under the titles a
// rename question showed) runs.
TEST_F(PinnedRunRoadTest, AnAnswerHoldsOnlyForTheItemTheQuestionNamed) {
    enum class Question { firstRun, rename };
    enum class Change { repointed, renamed, repointedAndBack, retitledAsShown, removed };
    struct Case {
        Question question;
        Change change;
        const char* pressed;    // what "Run" presses, if anything
        const char* askedAgain; // the path the next question shows at once, if one shows
    };
    // A null in both last columns means that "Run" has no effect at all, as for a removed pin. In
    // no row is there both a press and a new question.
    const Case cases[] = {
        {Question::firstRun, Change::repointed, nullptr, "choose Refresh Now."},
        {Question::firstRun, Change::renamed, "Next Track", nullptr},
        {Question::firstRun, Change::repointedAndBack, "Next Track", nullptr},
        {Question::firstRun, Change::removed, nullptr, nullptr},
        {Question::rename, Change::repointed, nullptr, "choose Refresh Now."},
        {Question::rename, Change::renamed, "Erase Library", nullptr},
        {Question::rename, Change::repointedAndBack, "Erase Library", nullptr},
        {Question::rename, Change::retitledAsShown, "Erase Library", nullptr},
        {Question::rename, Change::removed, nullptr, nullptr},
    };
    // A reference into the live menu, so that each case can set the title the application shows.
    auto& next = mac.statusItem(item)->spec.menu[0].submenu[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.question) << "/" << static_cast<int>(c.change));
        // Drops the pin of the case before, so each case starts with an empty store.
        controller->adoptPins({});
        // The list of presses keeps growing over the cases, so only the difference counts.
        const std::size_t before = mac.menuActions().size();
        next.title = c.question == Question::rename ? "Erase Library" : "Next Track";
        // A rename case starts out confirmed, so the new title is the only reason to ask. A
        // first-run case starts unconfirmed under the title the menu shows.
        PinnedAction pin =
            lanternflyPin("Next Track", {"Playback", "Next Track"}, c.question == Question::rename);
        pin.path[1].identifier = "next";
        pin = controller->store->add(pin);
        run(1); // past the repeat window

        controller->run(pin.id);
        run(1);
        const auto question = controller->confirmation();
        ASSERT_TRUE(question);
        // Makes sure that the intended kind of question came up, as only the rename question
        // contains these words.
        ASSERT_EQ(question->informativeText().find(" is now called ") != std::string::npos,
                  c.question == Question::rename);

        // The pin as sync hands it over: what this Mac keeps, and no confirmation for another item.
        const auto arrive = [&](PinnedAction changed) {
            // Compares with the stored pin before adoptPins() replaces it. In repointedAndBack the
            // first arrival drops the confirmation and the second can't bring it back, so the pin
            // leads to the right item again but is unconfirmed. The answer still has to count.
            changed.hasConfirmedFirstRun =
                stored(pin).hasConfirmedFirstRun && stored(pin).hasIdenticalTarget(changed);
            controller->adoptPins({changed});
        };
        PinnedAction refresh = lanternflyPin("Next Track", {"Refresh Now"}, false);
        // The same ID makes this a change to the pin in question rather than another pin.
        refresh.id = pin.id;
        PinnedAction retitled = pin;
        retitled.path[1].title = "Erase Library";
        switch (c.change) {
        case Change::repointed:
            arrive(refresh);
            break;
        case Change::renamed: {
            PinnedAction renamed = pin;
            renamed.name = "Skip";
            arrive(renamed);
            break;
        }
        case Change::repointedAndBack:
            arrive(refresh);
            arrive(pin);
            break;
        case Change::retitledAsShown:
            arrive(retitled);
            break;
        case Change::removed:
            controller->adoptPins({});
            break;
        }
        // "Run" is the answer in each case, even when the pin has been removed under the question.
        question->respond(0);
        run(1);
        // Stops the test on a wrong count, so back() below is not reached when the expected press
        // is missing.
        ASSERT_EQ(mac.menuActions().size() - before, c.pressed ? 1u : 0u);
        if (c.pressed) EXPECT_EQ(mac.menuActions().back().path.back(), c.pressed);
        const auto again = controller->confirmation();
        EXPECT_EQ(again != nullptr, c.askedAgain != nullptr);
        if (again && c.askedAgain) {
            EXPECT_NE(again, question);
            EXPECT_TRUE(again->informativeText().find(c.askedAgain) != std::string::npos)
                << again->informativeText();
            EXPECT_FALSE(stored(pin).hasConfirmedFirstRun);
            EXPECT_EQ(stored(pin).path, refresh.path) << "nothing of the answer lands on the other item";
            // Cancels the second question. Left open, it would keep the pin running and spoil the
            // next case.
            again->respond(1);
            run(1);
        }
        EXPECT_FALSE(controller->runningPinID.get());
        // Reading the stored pin is kept to these cases, because after a removal there is none to
        // dereference.
        if (c.pressed) {
            EXPECT_TRUE(stored(pin).hasConfirmedFirstRun);
            EXPECT_EQ(stored(pin).path.back().title, c.pressed);
        }
    }
}

TEST_F(PinnedRunRoadTest, AMenuChoiceRunsALittleLater) {
    const PinnedAction pin = add("Next Track", {"Playback", "Next Track"});
    controller->runFromMenu(pin.id);
    // The start is put off: after 0.1 s the pin isn't running yet, and by 0.15 s it is.
    run(0.1);
    EXPECT_FALSE(controller->runningPinID.get());
    run(0.05);
    // Either state will do: the run may still be open or may already have pressed the item and
    // ended.
    EXPECT_TRUE(controller->runningPinID.get() || presses("Next Track") == 1u);
    run(1);
    EXPECT_EQ(presses("Next Track"), 1u);
}

} // namespace
