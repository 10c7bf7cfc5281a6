/*
 * Remembers the popover's behaviour before overriding it; a null popover_ means there is nothing
 * to restore, whether none was given or it was already released.
 */
#include "Sources/hiding/ConfigurationPopoverHold.hpp"

#include <utility>

ConfigurationPopoverHold::ConfigurationPopoverHold(std::shared_ptr<ui::Popover> popover)
    : popover_(std::move(popover)) {
    if (!popover_) return;
    saved_ = popover_->behavior();
    popover_->setBehavior(ui::PopoverBehavior::applicationDefined);
}

ConfigurationPopoverHold::~ConfigurationPopoverHold() {
    release();
}

void ConfigurationPopoverHold::release() {
    if (!popover_) return;
    popover_->setBehavior(saved_);
    popover_.reset();
}
