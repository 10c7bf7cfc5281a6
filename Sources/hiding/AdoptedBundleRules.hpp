#pragma once

class MenuBarManager;

// Layout sync may adopt a rule that hides a whole application (its bundle identifier alone) while
// none of its items is detected here, as at launch. In the divider mode such a rule matches no item
// but the application's only one; once a scan finds the application's items under other names,
// their identifiers join the rule, as an apply with the items present would have made them, and
// the items are laid out again. The rule itself stays, as the user's rule of an only item must.
namespace AdoptedBundleRules {

void expandForDetectedItems(MenuBarManager& manager);

} // namespace AdoptedBundleRules
