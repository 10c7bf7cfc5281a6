/*
 * Runs a tabbed controller: a strip of tab buttons above the view of the selected child. Making
 * one creates the container view, then hosts the strip in it. A click on a tab, or a call that
 * selects one, swaps the child's view, has the strip rebuilt and lays both out again. The strip's
 * content is computed from the controller's items, style and selection, so a change to any of
 * these has to invalidate it. A change of style or size also needs a new layout.
 */
#include "Platform/ui/TabViewController.hpp"

#include "Platform/ui/Window.hpp"
#include "Platform/ui/view/HostingView.hpp"

namespace ui {

// The controller's own view: the tab strip at the top, the selected child's view below, both
// following the view's size.
class TabContainerView final : public View {
  public:
    // The controller owns this view, and the view refers back by plain reference, so it must not
    // be resized once the controller is gone.
    explicit TabContainerView(TabViewController& owner) : owner_(owner) {}
    // The base class goes first because layout reads the new bounds.
    void setFrame(Rect frame) override {
        View::setFrame(frame);
        owner_.layout();
    }
    std::string typeName() const override { return "TabContainerView"; }

  private:
    TabViewController& owner_;
};

// The constructor is private, which rules out make_shared for the controller. The container view
// must be set before install, since install adds the strip to it.
std::shared_ptr<TabViewController> TabViewController::make() {
    std::shared_ptr<TabViewController> controller(new TabViewController());
    controller->setView(std::make_shared<TabContainerView>(*controller));
    controller->install(controller);
    return controller;
}

void TabViewController::install(const std::weak_ptr<TabViewController>& weak) {
    // The builder captures a weak pointer because the controller owns the strip. A shared one
    // would form a cycle and neither would be freed.
    bar_ = view::HostingView::make([weak]() -> view::View {
        using view::Alignment, view::ButtonStyle, view::EdgeInsets, view::HorizontalAlignment,
            view::VerticalAlignment, view::Divider, view::EmptyView, view::HStack, view::ImageView,
            view::Text, view::VStack, view::RoundedRectangle, view::infinity;
        namespace Trait = view::Trait;
        auto self = weak.lock();
        // Styles other than toolbar show no strip; barHeight is 0 for them too, and layout hides
        // the bar.
        if (!self || self->style_ != TabStyle::toolbar) return EmptyView();
        std::vector<view::View> tabs;
        for (std::size_t i = 0; i < self->items_.size(); ++i) {
            const TabViewItem& item = self->items_[i];
            const bool selected = static_cast<int>(i) == self->selected_;
            // Copied into the click handler by value, as the loop is over by the time a tab is
            // clicked.
            const int index = static_cast<int>(i);
            view::View icon = item.image ? ImageView(item.image).resizable().frame(20, 18) : EmptyView();
            tabs.push_back(view::Button(VStack(HorizontalAlignment::center, 2,
                                               {icon, Text(item.label).font(Font::system(11))}),
                                        [weak, index] {
                                            if (auto owner = weak.lock())
                                                owner->setSelectedTabViewItemIndex(index);
                                        })
                               .buttonStyle(ButtonStyle::plain)
                               .foregroundStyle(selected ? Color::accent() : Color::secondary())
                               .padding(EdgeInsets{4, 10, 4, 10})
                               .background(RoundedRectangle(6, true),
                                           selected ? Color::primary().withOpacity(0.08) : Color::clear())
                               .accessibilityIdentifier("tab." + item.identifier)
                               .accessibilityAddTraits(selected ? Trait::selected : Trait::none));
        }
        return HStack(VerticalAlignment::center, 4, std::move(tabs))
            .frame({.maxWidth = infinity, .maxHeight = infinity})
            .overlay(Divider(), Alignment::bottom());
    });
    view()->addSubview(bar_);
}

void TabViewController::setTabStyle(TabStyle style) {
    style_ = style;
    // The strip goes from empty to filled or back, and its height between 0 and 52, so both
    // content and frames have to be renewed.
    bar_->invalidate();
    layout();
}

void TabViewController::addTabViewItem(TabViewItem item) {
    items_.push_back(std::move(item));
    // selected_ is -1 until the first tab arrives. Selecting it refreshes the strip as well, so
    // the other branch is needed just for later tabs.
    if (selected_ < 0)
        setSelectedTabViewItemIndex(0);
    else
        bar_->invalidate();
}

// Null while nothing is selected. The pointer leads into the item vector, so adding a tab may
// invalidate it.
const TabViewItem* TabViewController::selectedTabViewItem() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return nullptr;
    return &items_[static_cast<std::size_t>(selected_)];
}

void TabViewController::setSelectedTabViewItemIndex(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    selected_ = index;
    const auto& child = items_[static_cast<std::size_t>(index)].viewController;
    std::shared_ptr<View> next = child ? child->view() : nullptr;
    // Choosing the tab already shown leaves its view in place instead of removing and adding it
    // again. A tab without a controller gives null, and the area below the strip stays empty.
    if (next != shown_) {
        if (shown_) shown_->removeFromSuperview();
        shown_ = std::move(next);
        // After the strip, so that whoever reads the subviews in order meets the tabs first.
        if (shown_) view()->addSubview(shown_);
    }
    bar_->invalidate();
    layout();
    // Outside a window there is nothing to name, and an empty title leaves the window's present
    // one alone.
    if (Window* window = view()->window(); window && !title().empty()) window->setTitle(title());
}

// Falls back to this controller's own title when no tab is selected, or the tab has no controller
// or an untitled one.
std::string TabViewController::title() const {
    const TabViewItem* item = selectedTabViewItem();
    if (item && item->viewController && !item->viewController->title().empty())
        return item->viewController->title();
    return ViewController::title();
}

// With a child preferring 400 by 300, the toolbar style asks for 400 by 352. Without a child just
// the strip's height is left.
Size TabViewController::preferredContentSize() const {
    const TabViewItem* item = selectedTabViewItem();
    Size child = item && item->viewController ? item->viewController->preferredContentSize() : Size{};
    return {child.width, child.height + barHeight()};
}

void TabViewController::layout() {
    const Rect bounds = view()->bounds();
    // The strip never takes more than the view has: at height 40 it gets 40 and the child 0.
    const double bar = std::min(barHeight(), bounds.height());
    bar_->setHidden(bar <= 0);
    // y counts from the bottom here, so the top strip starts at height minus bar. At height 300 it
    // sits at 248, and the child fills 0 to 248.
    bar_->setFrame({0, bounds.height() - bar, bounds.width(), bar});
    if (shown_) shown_->setFrame({0, 0, bounds.width(), bounds.height() - bar});
}

} // namespace ui
