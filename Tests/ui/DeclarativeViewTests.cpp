/*
 * Drives a small two-list interface through its hosting view and checks that screen and model stay
 * in step. The builder closure in the fixture reads the model afresh on every rebuild; observing
 * the model marks the tree stale when a value is published, and the rebuild follows on the next
 * loop turn or when somebody reads the tree. Rows move between lists by drag, context menu or
 * accessibility action, and all of these end in the same move function, whose result decides
 * whether a drop is accepted. Tests therefore act through the driver and compare the model, the
 * callbacks and the rebuild count.
 */
#include "UiTestSupport.hpp"

#include "Platform/runtime/ObservableObject.hpp"
#include "Platform/runtime/Published.hpp"
#include "Platform/ui/TextRenderer.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

#include <algorithm>
#include <string>
#include <vector>

using namespace ui;
namespace v = ui::view;

namespace {

// A small controller in the manner of the configuration popover's: items sorted into two lists,
// a switch that enables moving them, and a counter.
struct Sorter : rt::ObservableObject {
    rt::Published<std::vector<std::string>> shown{this, {"Wi-Fi", "Clock"}};
    rt::Published<std::vector<std::string>> hidden{this, {}};
    rt::Published<bool> editable{this, true};
    rt::Published<int> applied{this, 0};

    // Works on copies of both lists and publishes them only at the end, so a refused move
    // publishes nothing. With Wi-Fi and Clock shown, moving both ids to hidden leaves Clock
    // behind, puts Wi-Fi in hidden and returns true, since one movable id is enough.
    bool move(const std::vector<std::string>& ids, bool toHidden) {
        if (!editable.get()) return false;
        auto from = toHidden ? shown.get() : hidden.get();
        auto to = toHidden ? hidden.get() : shown.get();
        bool any = false;
        for (const auto& id : ids) {
            // The search covers only the source list, so an id that is already in the destination,
            // or is unknown, is skipped.
            auto it = std::find(from.begin(), from.end(), id);
            if (it == from.end() || id == "Clock") continue; // the clock is fixed
            from.erase(it);
            // Moved items go to the end, so a round trip changes the order: Wi-Fi, Clock becomes
            // Clock, Wi-Fi.
            to.push_back(id);
            any = true;
        }
        // This false is what a drop target passes on as a refusal.
        if (!any) return false;
        (toHidden ? shown : hidden).set(from);
        (toHidden ? hidden : shown).set(to);
        return true;
    }
};

class DeclarativeViewTest : public UiTest {
  protected:
    Sorter model;
    std::vector<std::string> targeting; // the targeting callbacks, in order
    // Empty when no list is under the drag, false for the Shown list and true for the Hidden one.
    std::optional<bool> targetedSection;
    std::shared_ptr<v::HostingView> hosting;
    std::shared_ptr<Window> window;

    // Builds one section from the current model: a title, a row for each id, a highlight while it
    // is targeted, and a drop target. Dropping here always moves towards this list, so toHidden is
    // simply isHidden.
    v::View list(const std::string& title, bool isHidden) {
        std::vector<v::View> rows{v::Text(title).font(Font::system(9, FontWeight::semibold))};
        for (const auto& id : isHidden ? model.hidden.get() : model.shown.get()) {
            v::View row = v::HStack({v::Text(id), v::Spacer()}).id(id);
            // Clock, and every row while editing is off, gets no drag payload, menu or action,
            // which the driver later reports as not applicable.
            if (id != "Clock" && model.editable.get()) {
                const std::string action = isHidden ? "Move to Shown" : "Move to Hidden";
                // The closures copy id because they run long after this loop variable is gone.
                // They pass the opposite of isHidden, so a row in Shown moves to hidden and the
                // other way round.
                row = row.draggable(id)
                          .contextMenu(
                              {v::Button(action, [this, id, isHidden] { model.move({id}, !isHidden); })})
                          .accessibilityAction(action, [this, id, isHidden] { model.move({id}, !isHidden); });
            }
            rows.push_back(row);
        }
        return v::VStack(v::HorizontalAlignment::leading, 0, rows)
            .overlay(targetedSection == isHidden ? v::View(v::ColorView(Color::accent()).opacity(0.1))
                                                 : v::EmptyView())
            .dropDestination([this, isHidden](const std::vector<std::string>& ids,
                                              Point) { return model.move(ids, isHidden); },
                             [this, isHidden, title](bool on) {
                                 targeting.push_back(title + (on ? " enter" : " leave"));
                                 // A leave clears the mark only if it still belongs to this list.
                                 // If the other list's enter arrives first, the late leave must
                                 // not wipe out the new mark.
                                 if (on)
                                     targetedSection = isHidden;
                                 else if (targetedSection == isHidden)
                                     targetedSection.reset();
                             })
            .accessibilityIdentifier(title);
    }

    void SetUp() override {
        // Called again for every rebuild, so anything that should change on screen has to be read
        // inside it.
        hosting = v::HostingView::make([this] {
            return v::VStack(
                       v::HorizontalAlignment::center, 0,
                       {
                           v::Text("Applied " + std::to_string(model.applied.get())),
                           v::Toggle("Editable", v::Binding<bool>{[this] { return model.editable.get(); },
                                                                  [this](bool on) { model.editable = on; }})
                               .toggleStyle(v::ToggleStyle::checkbox),
                           list("Shown", false),
                           list("Hidden", true),
                           v::Button("Apply & Hide", [this] { model.applied = model.applied.get() + 1; })
                               .disabled(!model.editable.get())
                               .buttonStyle(v::ButtonStyle::borderedProminent)
                               .controlSize(ControlSize::large),
                       })
                .frame(390, 560);
        });
        // Without this subscription a published change would not mark the tree stale.
        hosting->observe(model);
        window = Window::make({0, 0, 390, 560},
                              WindowStyle::titled | WindowStyle::closable | WindowStyle::fullSizeContentView);
        window->setContentView(hosting);
        // The window has to be on screen, because the loop leaves hidden views stale instead of
        // rebuilding them.
        window->makeKeyAndOrderFront();
    }
};

TEST_F(DeclarativeViewTest, TheTreeIsRebuiltWhenTheObservedObjectPublishes) {
    EXPECT_TRUE(driver.find(Query::byText("Applied 0")).has_value());
    // Read after the first find, so the initial build is already part of the baseline.
    const auto builds = hosting->rebuildCount();
    // Publishing only marks the tree; the rebuild waits for the loop below.
    model.applied = 5;
    EXPECT_TRUE(hosting->needsRebuild()) << "a change marks the tree stale";
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds + 1) << "rebuilt once, on the next turn of the main loop";
    EXPECT_TRUE(driver.find(Query::byText("Applied 5")).has_value());
    model.applied = 6;
    model.applied = 7;
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds + 2) << "changes in one turn make one rebuild";
}

TEST_F(DeclarativeViewTest, AViewNobodySeesStaysStaleYetEveryReaderSeesCurrentState) {
    EXPECT_TRUE(driver.find(Query::byText("Applied 0")).has_value());
    // From here the loop alone no longer rebuilds the tree, although publications still mark it
    // stale.
    window->orderOut();
    const auto builds = hosting->rebuildCount();
    model.applied = 3;
    model.editable = false;
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds) << "off screen: marked stale, not rebuilt";
    EXPECT_TRUE(hosting->needsRebuild());

    // The driver asking the window that is off screen gets what the model says now.
    EXPECT_TRUE(driver.find(Query::byText("Applied 3"), window.get()).has_value());
    // The find itself paid for this rebuild, and further finds on the fresh tree add none.
    EXPECT_EQ(hosting->rebuildCount(), builds + 1);
    auto apply = driver.find(Query::byText("Apply & Hide"), window.get());
    ASSERT_TRUE(apply.has_value());
    EXPECT_FALSE(apply->isEnabled());

    // Coming on screen rebuilds once, before anything is drawn or driven.
    model.applied = 4;
    // Two more changes while hidden still cost one rebuild in total, made when the window returns.
    model.applied = 5;
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds + 1);
    window->makeKeyAndOrderFront();
    loop.runUntilIdle();
    EXPECT_EQ(hosting->rebuildCount(), builds + 2);
    EXPECT_TRUE(driver.find(Query::byText("Applied 5")).has_value());
    EXPECT_EQ(hosting->rebuildCount(), builds + 2);

    // Benchmarks may restore the eager rebuilding of hidden views.
    window->orderOut();
    // The switch belongs to the class, not to this view, so it is turned off again as soon as the
    // loop has run, before it can affect other views.
    v::HostingView::setRebuildsOffScreenForBenchmarks(true);
    model.applied = 6;
    loop.runUntilIdle();
    v::HostingView::setRebuildsOffScreenForBenchmarks(false);
    EXPECT_EQ(hosting->rebuildCount(), builds + 3);
    EXPECT_FALSE(hosting->needsRebuild());
}

TEST_F(DeclarativeViewTest, PressAndToggleDriveTheModel) {
    // No loop turn follows the press, so the text found next can only come from a rebuild made by
    // the lookup.
    EXPECT_TRUE(driver.press(Query::byText("Apply & Hide")).ok());
    EXPECT_TRUE(driver.find(Query::byText("Applied 1")).has_value())
        << "reading the tree rebuilds a stale one";

    auto toggle = driver.find(Query::byText("Editable").andRole(v::Role::toggle));
    ASSERT_TRUE(toggle.has_value());
    EXPECT_EQ(toggle->isOn(), true);
    EXPECT_TRUE(driver.toggle(*toggle).ok());
    EXPECT_FALSE(model.editable.get());
    EXPECT_EQ(toggle->isOn(), false) << "the element follows the rebuilt tree";

    // Turning Editable off disabled this button; the press reports so and leaves the counter at 1.
    const auto result = driver.press(Query::byText("Apply & Hide"));
    EXPECT_EQ(result.status, DriveResult::Status::disabled);
    EXPECT_EQ(model.applied.get(), 1);
    EXPECT_FALSE(driver.find(Query::byText("Apply & Hide"))->isEnabled());
    // A missing element has a status of its own, distinct from one that exists but is disabled.
    EXPECT_EQ(driver.press(Query::byText("Nothing like this")).status, DriveResult::Status::notFound);
}

TEST_F(DeclarativeViewTest, DraggingARowOntoTheOtherListMovesIt) {
    auto source = driver.find(Query::byText("Wi-Fi"));
    auto hiddenList = driver.find(Query::byIdentifier("Hidden"));
    ASSERT_TRUE(source && hiddenList);
    EXPECT_TRUE(driver.drag(*source, *hiddenList).ok());
    EXPECT_EQ(model.hidden.get(), std::vector<std::string>{"Wi-Fi"});
    // The drop ends the hover, so a leave follows the enter and the highlight is cleared.
    EXPECT_EQ(targeting, (std::vector<std::string>{"Hidden enter", "Hidden leave"}));
    EXPECT_FALSE(targetedSection.has_value());

    // Hovering one list and then the other marks only the one under the drag.
    targeting.clear();
    // Wi-Fi now sits in the Hidden list, so this drag starts there and goes back the other way.
    auto session = driver.beginDrag(*driver.find(Query::byText("Wi-Fi")));
    ASSERT_TRUE(session.isActive());
    EXPECT_EQ(session.payload(), "Wi-Fi");
    session.hover(*driver.find(Query::byIdentifier("Hidden")));
    // The title text lies inside the Hidden list, so moving onto it causes neither a leave nor a
    // second enter.
    session.hover(*driver.find(Query::byText("Hidden")));
    EXPECT_EQ(targetedSection, true) << "still the same list";
    session.hover(*driver.find(Query::byIdentifier("Shown")));
    EXPECT_EQ(targetedSection, false);
    EXPECT_TRUE(session.drop().ok());
    // Wi-Fi lands behind Clock because moves append.
    EXPECT_EQ(model.shown.get(), (std::vector<std::string>{"Clock", "Wi-Fi"}));
    EXPECT_EQ(targeting,
              (std::vector<std::string>{"Hidden enter", "Hidden leave", "Shown enter", "Shown leave"}));
}

TEST_F(DeclarativeViewTest, RefusedDropsAndUndraggableRows) {
    model.editable = false;
    auto clock = driver.find(Query::byText("Clock"));
    ASSERT_TRUE(clock.has_value());
    DriveResult started;
    // The optional status tells why no session began: the Clock row carries no drag payload.
    auto session = driver.beginDrag(*clock, &started);
    EXPECT_EQ(started.status, DriveResult::Status::notApplicable);
    EXPECT_FALSE(session.isActive());

    // A drop the target refuses reports so and changes nothing.
    model.editable = true;
    auto wifi = driver.find(Query::byText("Wi-Fi"));
    // Dropping on Shown asks for a move out of hidden, where Wi-Fi is not found, so the model
    // returns false.
    const auto refused = driver.drag(*wifi, *driver.find(Query::byIdentifier("Shown")));
    EXPECT_EQ(refused.status, DriveResult::Status::refused) << "moving into the list it is already in";
    EXPECT_EQ(model.shown.get(), (std::vector<std::string>{"Wi-Fi", "Clock"}));
}

TEST_F(DeclarativeViewTest, PointerDragsBetweenListsGoThroughTheSameTargets) {
    auto wifi = driver.find(Query::byText("Wi-Fi"));
    auto hiddenList = driver.find(Query::byIdentifier("Hidden"));
    ASSERT_TRUE(wifi && hiddenList);
    // Both frames are taken before the press, so the drag follows the layout as it stood then.
    const Rect from = wifi->frameOnScreen(), to = hiddenList->frameOnScreen();
    driver.mouseDown({from.midX(), from.midY()});
    // A short first step of 10 points still ends over the Shown list, which is why its enter comes
    // first.
    driver.mouseDragged({from.midX(), from.midY() - 10});
    driver.mouseDragged({to.midX(), to.midY()});
    driver.mouseUp({to.midX(), to.midY()});
    EXPECT_EQ(model.hidden.get(), std::vector<std::string>{"Wi-Fi"});
    // Only the first and last callbacks are pinned, not how many come between.
    EXPECT_EQ(targeting.front(), "Shown enter");
    EXPECT_EQ(targeting.back(), "Hidden leave");
}

TEST_F(DeclarativeViewTest, ContextMenusAndAccessibilityActionsMoveRows) {
    EXPECT_TRUE(driver.openContextMenu(Query::byText("Wi-Fi")).ok());
    EXPECT_EQ(driver.openMenuTitles(), std::vector<std::string>{"Move to Hidden"});
    EXPECT_TRUE(driver.chooseMenuItem("Move to Hidden").ok());
    EXPECT_EQ(model.hidden.get(), std::vector<std::string>{"Wi-Fi"});

    // After the move the rebuilt row offers the opposite action, hence the changed title.
    EXPECT_TRUE(driver.performAccessibilityAction(Query::byText("Wi-Fi"), "Move to Shown").ok());
    EXPECT_TRUE(model.hidden.get().empty());
    EXPECT_EQ(driver.performAccessibilityAction(Query::byText("Clock"), "Move to Hidden").status,
              DriveResult::Status::notApplicable);
    EXPECT_EQ(driver.openContextMenu(Query::byText("Clock")).status, DriveResult::Status::notApplicable);
}

TEST_F(DeclarativeViewTest, ClicksOnButtonsGoThroughTheHostingView) {
    auto button = driver.find(Query::byText("Apply & Hide"));
    ASSERT_TRUE(button.has_value());
    // The button has to be clicked before the toggle, because switching Editable off would disable
    // it.
    EXPECT_TRUE(driver.click(*button).ok());
    EXPECT_EQ(model.applied.get(), 1);
    EXPECT_TRUE(driver.click(*driver.find(Query::byText("Editable").andRole(v::Role::toggle))).ok());
    EXPECT_FALSE(model.editable.get());
}

TEST_F(DeclarativeViewTest, TheRendererShowsTextsControlsAndStates) {
    // Switching this off lets one rendering show both an empty checkbox and a disabled button.
    model.editable = false;
    const std::string text = driver.render(*window);
    EXPECT_NE(text.find("Applied 0"), std::string::npos) << text;
    EXPECT_NE(text.find("[ ] Editable"), std::string::npos) << text;
    EXPECT_NE(text.find("[ Apply & Hide ] (disabled)"), std::string::npos) << text;
    EXPECT_NE(text.find("Wi-Fi"), std::string::npos) << text;
    EXPECT_NE(text.find("390×560"), std::string::npos) << text;
}

} // namespace
