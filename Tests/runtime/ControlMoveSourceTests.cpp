// Corvane's control is moved by the keeper of the lane alone: the divider mode's
// bringControlIntoLane and the native mode's pin and rescue, both started by the keeper (or by a
// collapse, an expand or the layout repair it waits for). A move of the control anywhere else would
// race the keeper's, and would leave out what it does around each move: waiting for the user's hand,
// planning again a move the hand cut, making room in a lane too narrow, telling the user when macOS
// refuses. These checks refuse the other ways in.

#include "SourceTreeSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using source_tree::occurrences;

TEST(ControlMoveSources, OnlyTheKeepersMoveTheControl) {
    const auto base = source_tree::root();
    ASSERT_FALSE(base.empty());
    std::map<std::string, std::size_t> movers;
    std::map<std::string, std::size_t> ownDrags;
    source_tree::forEachSourceFile(base, {"Sources"}, [&](const std::string& path, const std::string& text) {
        if (path.starts_with("Sources/items/MenuBarItemMover")) return;
        if (const auto n = occurrences(text, "moveOwnControl(")) movers[path] = n;
        // A Command-drag of an item of Corvane's own process is a drag of the control.
        if (const auto n = occurrences(text, "MenuBarDragItem target{ns::currentProcessIdentifier()"))
            ownDrags[path] = n;
    });
    const std::map<std::string, std::size_t> keepers{{"Sources/hiding/OwnStatusItems.cpp", 1},
                                                     {"Sources/native/NativeVisibilityController.cpp", 1}};
    EXPECT_EQ(movers, keepers) << "move the control through OwnStatusItems::bringControlIntoLane or the "
                                  "native mode's moveControlIntoLane";
    const std::map<std::string, std::size_t> pin{{"Sources/native/NativeVisibilityController.cpp", 1}};
    EXPECT_EQ(ownDrags, pin) << "only the native pin drags the control";
}
