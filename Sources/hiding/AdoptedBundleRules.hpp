#pragma once

class MenuBarManager;

// Layout sync may adopt a rule that hides a whole application (its bundle identifier alone) while
// none of its items is detected here, as at launch. In the divider mode such a rule matches no
// item; once a scan finds the application's items it becomes their identifiers, as an apply with
// the items present would have made it, and the items are laid out again.
namespace AdoptedBundleRules {

void expandForDetectedItems(MenuBarManager& manager);

} // namespace AdoptedBundleRules
