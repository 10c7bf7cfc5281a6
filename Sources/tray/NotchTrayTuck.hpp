#pragma once

// Whether the user tucked the tray into the notch, and whether the pointer has left the notch since.
// Both false when not tucked.
struct NotchTrayTuck {
    bool isTucked = false;
    bool hasLeftNotch = false;
};
