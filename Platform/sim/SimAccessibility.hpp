#pragma once

#include "Platform/api/Accessibility.hpp"
#include "Platform/runtime/WeakOwner.hpp"
#include "Platform/sim/Mac.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The simulated Mac's Accessibility elements. An element is a description of where it sits in the
// model (which process, which status item, which menu entry), not a copy: every read resolves it
// against the live model, so frames always follow the layout and an element whose item or process
// went away reads as invalid.

namespace ax {

class ElementData {
  public:
    enum class Kind : std::uint8_t {
        systemWide,
        application,
        extrasMenuBar,   // an application's "AXExtrasMenuBar" (made from its status items)
        statusItem,      // a = item
        itemMenu,        // a = item; path = indices of the submenu entries leading to it ([] top menu)
        itemMenuEntry,   // a = item; path = indices to the entry
        mainMenuBar,     // an application's "AXMenuBar"
        mainMenuBarItem, // path = [top index]
        mainMenu,        // path = [top index, submenu entry indices...]
        mainMenuEntry,   // path = [top index, entry indices...]
        node,            // a = hand-built node
        agentWindow,     // a = window index (menu bar agent)
        agentSlot,       // a = window index; path = [slot index]
        agentContent,    // the slot's content (first child)
        agentExtra,      // the "AXMenuBarItem" inside a system extra's group content
    };

    sim::Mac* mac = nullptr;
    rt::WeakOwner<sim::Mac> macOwner; // null once the Mac is gone: the element is then invalid
    Kind kind = Kind::systemWide;
    std::int32_t pid = 0;
    std::uint64_t a = 0;
    std::vector<int> path;

    bool sameAs(const ElementData& o) const {
        return mac == o.mac && kind == o.kind && pid == o.pid && a == o.a && path == o.path;
    }
    std::size_t hashValue() const;
};

} // namespace ax

namespace sim {

struct Mac::Internals {
    std::map<NodeID, std::pair<Pid, AXNodeSpec>> nodes;
    NodeID nextNode = 1;
    std::unordered_map<std::size_t, double> elementTimeouts;
    std::map<Pid, double> applicationTimeouts;
    std::optional<double> globalTimeout;
};

ax::Element makeElement(const Mac& mac, ax::ElementData::Kind kind, Pid pid, std::uint64_t a = 0,
                        std::vector<int> path = {});

} // namespace sim
