// Running a pin: the blocking work done off the main actor.

#include "Platform/api/Workspace.hpp"
#include "Platform/runtime/Completion.hpp"
#include "Platform/runtime/Sleep.hpp"
#include "Platform/ui/Application.hpp"
#include "Sources/app/ItemIconImage.hpp"
#include "Sources/pins/MenuSessions.hpp"
#include "Sources/pins/PinnedActionsController.hpp"

#include <utility>

PinnedPressResult PinnedActionsController::perform(const PinnedAction& pin) {
    using F = PinnedRunFailure;
    const auto running = ns::runningApplications(pin.bundleIdentifier);
    if (pin.origin() == PinnedMenuOrigin::appMenuBar) {
        if (running.empty()) return F{F::AppNotRunning{pin.applicationName}};
        return AppMenuBarSession(running.front()).press(pin.path);
    }
    const auto items = LiveStatusItems::items(pin.bundleIdentifier);
    if (items.empty()) {
        if (!running.empty()) return F{F::StatusItemMissing{pin.applicationName}};
        return F{F::AppNotRunning{pin.applicationName}};
    }
    const auto candidates = LiveStatusItems::candidates(items);
    const auto position = pin.statusItem.select(candidates);
    if (!position) {
        // Nothing is opened on a guess: items that look like the pinned one but cannot be told
        // apart any more mean the item changed, not that it is gone.
        if (pin.statusItem.isUndecidedAmong(candidates)) return F{F::StatusItemChanged{pin.applicationName}};
        return F{F::StatusItemMissing{pin.applicationName}};
    }
    StatusMenuSession session(items[*position]);
    if (!session.open(menuOpenTimeout)) {
        session.close();
        const auto frame = MenuAX::frame(session.item.element);
        if (frame && StatusMenuSession::standsBehindNotch(*frame))
            return F{F::BehindNotch{pin.applicationName}};
        return F{F::MenuDidNotOpen{pin.applicationName}};
    }
    auto result = session.press(pin.path);
    if (std::holds_alternative<F>(result))
        session.close();
    else if (!session.waitUntilMenuCloses(closeWait))
        session.close();
    return result;
}

// ---- The run road, on the main actor ------------------------------------------------------------

namespace {

std::string quotedName(const std::string& name) {
    return "\"" + name + "\"";
}

std::vector<std::string> titlesOf(const PinnedAction& pin) {
    std::vector<std::string> titles;
    for (const auto& step : pin.path)
        titles.push_back(step.title);
    return titles;
}

} // namespace

std::string PinnedActionsController::confirmationMessage(const PinnedAction& pin) {
    return "Run " + quotedName(pin.name) + "?";
}

std::string PinnedActionsController::confirmationDetail(const PinnedAction& pin) {
    std::string text = pin.origin() == PinnedMenuOrigin::appMenuBar
                           ? "Corvane will bring " + pin.applicationName + " forward and choose " +
                                 pin.pathDescription() + " from its menus."
                           : "Corvane will open " + pin.applicationName + "'s menu bar menu and choose " +
                                 pin.pathDescription() + ".";
    text += " You're only asked the first time.";
    if (PinnedActionPolicy::looksDisruptive(titlesOf(pin)))
        text += "\n\nThis item looks like it may quit, sign out, delete or stop something.";
    return text;
}

std::string PinnedActionsController::retitledDetail(const PinnedAction& pin,
                                                    const std::vector<std::string>& titles) {
    PinnedAction now = pin;
    for (std::size_t i = 0; i < now.path.size() && i < titles.size(); ++i)
        now.path[i].title = titles[i];
    const std::string was = pin.path.empty() ? std::string() : pin.path.back().title;
    const std::string is = titles.empty() ? std::string() : titles.back();
    return quotedName(was) + " is now called " + quotedName(is) + ". " + confirmationDetail(now);
}

void PinnedActionsController::run(const rt::Uuid& id) {
    const auto pin = store->pin(id);
    if (!pin) return;
    const double now = ns::systemUptime();
    const bool repeated =
        lastRunRequest_ && lastRunRequest_->id == id && now - lastRunRequest_->uptime < repeatWindow;
    if (repeated) return;
    lastRunRequest_ = RunRequest{id, now};
    if (const auto& running = runningPinID.get()) {
        if (*running == id) return;
        refusalNotice_.show({PinnedNotice::Style::failure, quotedName(pin->name) + " didn't run",
                             "Another pinned action is still running."},
                            anchor());
        return;
    }
    // Busy from here on, the first-run question included: hot keys still arrive while it shows,
    // and neither a second question for this pin nor another pin may start meanwhile.
    runningPinID = id;
    tasks_.spawn(runPin(id));
}

void PinnedActionsController::runFromMenu(const rt::Uuid& id) {
    tasks_.spawn(runLater(id));
}

rt::Task<void> PinnedActionsController::runLater(rt::Uuid id) {
    const bool slept = co_await rt::sleepFor(rt::seconds(menuRunDelay));
    (void)slept;
    run(id);
}

rt::Task<void> PinnedActionsController::runPin(rt::Uuid id) {
    // The cards of earlier runs go as this one presses; one shown while it runs (another pin
    // refused meanwhile) is not this run's to take away.
    const std::uint64_t earlierCard = notice_.shownCard();
    const std::uint64_t earlierRefusal = refusalNotice_.shownCard();
    if (!accessibilityPermission.refresh()) {
        runningPinID = std::nullopt;
        if (const auto pin = store->pin(id))
            report(*pin, PinnedRunFailure{PinnedRunFailure::AccessibilityDenied{}});
        co_return;
    }
    // Each question names one item, and its answer holds for that item alone: when the pin leads
    // elsewhere by the time the user answers (another Mac repointed it), nothing runs and the pin
    // as it is now is asked about. A pin removed meanwhile ends the run silently.
    std::optional<PinnedAction> current = store->pin(id);
    std::optional<PinnedPressResult> result;
    while (current && !result) {
        PinnedAction pin = *current;
        if (!pin.hasConfirmedFirstRun) {
            const bool confirmed = co_await confirmFirstRun(pin, confirmationDetail(pin));
            if (!confirmed) break;
            const bool stillAsked = store->confirm(pin);
            current = store->pin(id);
            if (!stillAsked) continue;
        }
        notice_.dismissIfShowing(earlierCard);
        refusalNotice_.dismissIfShowing(earlierRefusal);
        PinnedPressResult pressed = co_await press(pin);
        // The item found by its identifier has another title: asked as a new pin would be, and run
        // under its new title only when the user agrees.
        const auto* failure = std::get_if<PinnedRunFailure>(&pressed);
        const auto* retitled = failure ? std::get_if<PinnedRunFailure::Retitled>(&failure->kind) : nullptr;
        if (!retitled) {
            result = std::move(pressed);
            current = pin;
            break;
        }
        const std::vector<std::string> titles = retitled->titles;
        const bool confirmed = co_await confirmFirstRun(pin, retitledDetail(pin, titles));
        if (!confirmed) break;
        const bool stillAsked = store->confirm(pin, titles);
        current = store->pin(id);
        if (!stillAsked || !current) continue;
        PinnedPressResult again = co_await press(*current);
        result = std::move(again);
    }
    runningPinID = std::nullopt;
    if (!result || !current) co_return;
    if (const auto* failure = std::get_if<PinnedRunFailure>(&*result)) {
        report(*current, *failure);
    } else {
        store->recordRun(current->id, std::nullopt);
    }
}

rt::Task<PinnedPressResult> PinnedActionsController::press(PinnedAction pin) {
    waitingCard_ = 0;
    waiting_.start(tasks_, showWaiting(pin));
    auto done = queue.run([pin] { return perform(pin); });
    PinnedPressResult result = co_await done;
    waiting_.cancel();
    // The press's own waiting card goes however it ended: a failure's card, a question about a new
    // title or nothing at all follows, and none of them takes it away.
    notice_.dismissIfShowing(std::exchange(waitingCard_, 0));
    co_return result;
}

rt::Task<void> PinnedActionsController::showWaiting(PinnedAction pin) {
    const bool slept = co_await rt::sleepFor(rt::seconds(waitingDelay));
    if (!slept) co_return;
    // A card up now came while this run pressed: it is not covered over.
    if (notice_.shownCard() != 0) co_return;
    waitingCard_ = notice_.show({PinnedNotice::Style::waiting, "Running " + quotedName(pin.name),
                                 "Waiting for " + pin.applicationName + " to answer."},
                                anchor());
}

rt::Task<bool> PinnedActionsController::confirmFirstRun(PinnedAction pin, std::string detail) {
    auto alert = ui::Alert::make();
    alert->setMessageText(confirmationMessage(pin));
    alert->setInformativeText(detail);
    alert->addButton("Run");
    alert->addButton("Cancel");
    if (const auto path = ns::urlForApplication(pin.bundleIdentifier))
        if (const auto icon = ns::iconForFile(*path)) alert->setIcon(itemIconImage(*icon));
    if (ui::Application* application = ui::Application::current())
        application->activateIgnoringOtherApps(true);
    rt::Completion<bool> answer;
    const bool shown = alert->beginModal([answer](ui::ModalResponse response) mutable {
        answer.resolve(response == ui::ModalResponse::alertFirstButtonReturn);
    });
    if (!shown) co_return false;
    confirmation_ = alert;
    const bool chosen = co_await answer;
    confirmation_.reset();
    co_return chosen;
}

void PinnedActionsController::report(const PinnedAction& pin, const PinnedRunFailure& failure) {
    std::string message = failure.message();
    if (std::holds_alternative<PinnedRunFailure::MenuDidNotOpen>(failure.kind) && isHidingItems &&
        isHidingItems())
        message += hidingSuffix;
    store->recordRun(pin.id, message);
    const bool denied = std::holds_alternative<PinnedRunFailure::AccessibilityDenied>(failure.kind);
    PinnedNotice notice{PinnedNotice::Style::failure, quotedName(pin.name) + " didn't run", message};
    notice.actionTitle = denied ? "Open Settings" : "Edit Pins";
    notice.action = weak_.bind([this, denied] {
        if (denied)
            ns::openURL(AccessibilityPermission::settingsURL);
        else
            showManager(false);
    });
    notice_.show(std::move(notice), anchor());
}
