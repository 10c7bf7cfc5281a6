/*
 * Stacks the wrapping message above a button that the spacer pushes to the trailing edge; clicking
 * it or using the default-action shortcut calls onDismiss.
 */
#include "Sources/hiding/FirstRunHintView.hpp"

using namespace ui::view;

View FirstRunHintView::body() const {
    return VStack(
               HorizontalAlignment::leading, 12,
               {
                   Text(message).font(ui::Font::callout()).fixedSize(false, true),
                   HStack({Spacer(),
                           Button("Got It", onDismiss).keyboardShortcut(KeyboardShortcut::defaultAction())}),
               })
        .padding(16)
        .frame({.width = 280});
}
