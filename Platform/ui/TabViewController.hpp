#pragma once

#include "Platform/ui/Image.hpp"
#include "Platform/ui/View.hpp"

#include <memory>
#include <string>
#include <vector>

namespace ui {

namespace view {
class HostingView;
}

// Where a tab view controller shows its tabs (NSTabViewController.TabStyle).
enum class TabStyle { segmentedControlOnTop, segmentedControlOnBottom, toolbar, unspecified };

// One tab: its identifier, its label and image in the tab bar, and the controller it shows.
struct TabViewItem {
    std::string identifier;
    std::string label;
    ImagePtr image;
    std::shared_ptr<ViewController> viewController;
};

// A controller that shows one of several child controllers at a time, with a bar of tabs to switch
// between them (NSTabViewController). In the toolbar style the tabs stand in a toolbar strip at the
// top of its view, each an image over its label, the selected one highlighted. Its title is the
// selected child's, so a window that shows it is titled after the selected tab.
class TabViewController : public ViewController {
  public:
    static constexpr double toolbarHeight = 52;

    static std::shared_ptr<TabViewController> make();

    TabStyle tabStyle() const { return style_; }
    void setTabStyle(TabStyle style);

    // The first tab added becomes the selected one.
    void addTabViewItem(TabViewItem item);
    const std::vector<TabViewItem>& tabViewItems() const { return items_; }
    // -1 while there is no tab.
    int selectedTabViewItemIndex() const { return selected_; }
    // Shows that tab; an index out of range changes nothing. The window showing this controller
    // takes the new title.
    void setSelectedTabViewItemIndex(int index);
    const TabViewItem* selectedTabViewItem() const;

    std::string title() const override;
    // The toolbar strip (in the toolbar style) over the selected child's preferred size.
    Size preferredContentSize() const override;

  private:
    TabViewController() = default;
    void install(const std::weak_ptr<TabViewController>& self);
    void layout();
    double barHeight() const { return style_ == TabStyle::toolbar ? toolbarHeight : 0; }

    TabStyle style_ = TabStyle::segmentedControlOnTop;
    std::vector<TabViewItem> items_;
    int selected_ = -1;
    std::shared_ptr<view::HostingView> bar_;
    std::shared_ptr<View> shown_;
    friend class TabContainerView;
};

} // namespace ui
