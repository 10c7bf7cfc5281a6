#pragma once

#include "Platform/api/Geometry.hpp"
#include "Platform/api/Observation.hpp"
#include "Platform/api/Screens.hpp"
#include "Platform/runtime/TaskScope.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A small floating card: a title, a sentence, at most one action besides "Dismiss".
struct PinnedNotice {
    enum class Style { failure, waiting, energy };
    Style style = Style::failure;
    std::string title;
    std::string message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;
};

// Shows one notice at a time in a panel under the control item, without taking focus; a failure
// or energy notice closes itself after 9 s, a waiting one stays until replaced or dismissed.
// A borderless, non-activating panel at the status level that shows on every space, over
// full-screen windows too, clear behind its rounded card and never released when closed: the
// floating notices' and the recording panel's.
std::shared_ptr<ui::Panel> makeFloatingPanel(Rect contentRect);

class PinnedNoticePresenter {
  public:
    static constexpr double width = 340, closeAfter = 9;

    PinnedNoticePresenter();
    ~PinnedNoticePresenter();
    PinnedNoticePresenter(const PinnedNoticePresenter&) = delete;
    PinnedNoticePresenter& operator=(const PinnedNoticePresenter&) = delete;

    // Answers the card's number, which names it for `dismissIfShowing` as long as it shows.
    std::uint64_t show(PinnedNotice notice, std::optional<Rect> anchor);
    void dismiss();
    // Dismisses that card alone: one that replaced it stays (another run's refusal is not the
    // business of a run that went well). Card 0 is none.
    void dismissIfShowing(std::uint64_t card);
    // The card showing now, 0 when none.
    std::uint64_t shownCard() const { return isShowing() ? shown_ : 0; }
    // Where the card hangs from while it shows (the control item's button): asked again whenever
    // the menu bar or the screens are laid out anew, so the card follows it as a popover follows
    // its view.
    void followAnchor(std::function<std::optional<Rect>()> anchor) { follow_ = std::move(anchor); }

    // Made on the first show and reused.
    const std::shared_ptr<ui::Panel>& panel() const { return panel_; }
    bool isShowing() const { return panel_ && panel_->isVisible(); }

    // Where a card of that size goes: centred under the anchor (or 12 pt in from the right without
    // one), kept 8 pt inside the visible frame, its top 8 pt under the visible frame's top.
    static Point origin(Size size, std::optional<Rect> anchor, const std::vector<ns::Screen>& screens,
                        const std::optional<ns::Screen>& mainScreen);

  private:
    // The card's origin under `anchor`, below another presenter's card already there.
    Point place(Size size, std::optional<Rect> anchor) const;
    void followNow();

    std::shared_ptr<ui::Panel> panel_;
    std::uint64_t shown_ = 0, cards_ = 0;
    std::function<std::optional<Rect>()> follow_;
    ns::Observation layoutObservation_;
    rt::WeakAnchor<PinnedNoticePresenter> weak_{this};
    rt::ReplaceableTask<> dismissTask_;
    rt::TaskScope tasks_;
};
