#pragma once

#include "Platform/ui/View.hpp"
#include "Platform/ui/view/View.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui::view {

// A view tree with its environment resolved and its frames laid out: what a hosting view shows.
// Frames are in the hosting view's coordinates (origin top-left, y down).
struct ResolvedNode {
    std::shared_ptr<const Node> node;
    Environment env;
    // Identity across rebuilds: the position in the tree ("0/2/1"), with ".id" for identified views.
    std::string path;
    ResolvedNode* parent = nullptr;
    std::vector<std::unique_ptr<ResolvedNode>> children;
    // Views given to background and overlay modifiers, by modifier index.
    std::vector<std::pair<std::size_t, std::unique_ptr<ResolvedNode>>> attachments;
    std::optional<Axis> stackAxis; // the axis of the stack this view sits in
    bool hittable = true;          // no allowsHitTesting(false) and no opacity 0 on the way here
    bool transparent = false;      // opacity 0 on the way here
    bool accessibilityHidden = false;
    std::shared_ptr<ui::View> nativeView; // the AppKit view of a hosted control, once made
    Rect frame;                           // the content (inside padding and frames)
    Rect outerFrame;                      // with every layout modifier

    struct CacheEntry {
        std::size_t level;
        double w, h; // NaN for "no proposal"
        Size size;
    };
    std::vector<CacheEntry> cache;

    const Node& n() const { return *node; }
    Role role() const { return node->role; }
    bool isEnabled() const { return !env.disabled; }
    // The nearest node, this one or an ancestor, that satisfies the predicate.
    const ResolvedNode* closest(const std::function<bool(const ResolvedNode&)>& predicate) const;
    void forEach(
        const std::function<void(const ResolvedNode&)>& visit) const; // pre-order, attachments after children
};

// Builds the resolved tree of a view (without layout).
std::unique_ptr<ResolvedNode> resolve(const View& root, const Environment& environment = {});

// The size a node takes for a proposal (nothing proposed: its ideal size on that axis).
Size measure(ResolvedNode& node, std::optional<double> width, std::optional<double> height);
// Places a node (and its subtree) in a rectangle of its parent's choosing.
void place(ResolvedNode& node, Rect rect);
// Lays out a whole tree in a box of the given size (centred in it) and answers its size.
Size layout(ResolvedNode& root, Size box);
// The tree's ideal size.
Size idealSize(ResolvedNode& root);

// The gap between a Label's icon and its title.
inline constexpr double labelIconGap = 6;
// The lines a Text (or a Label's title) shows in a given width, with its line limit and
// truncation: what layout measured and what painting draws.
std::vector<std::string> textLines(const ResolvedNode& node, const std::string& text,
                                   std::optional<double> width);

// Texts of a node as a person reads them: a Text's string, a control's label, a Label's title.
std::string visibleText(const ResolvedNode& node);
// The accessibility label: the explicit one, else the visible text (for combined elements, the
// children's texts joined with ", "), else an image's description.
std::string accessibilityLabel(const ResolvedNode& node);
// The nearest ancestor-or-self tooltip.
std::string tooltip(const ResolvedNode& node);

} // namespace ui::view
