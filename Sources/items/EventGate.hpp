#pragma once

#include "Platform/api/Events.hpp"
#include "Platform/runtime/Task.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>

// The one way out for every event Corvane posts, and the one place that reads the user's hand.
//
// The hand is the hardware's state (what the HID system reports), never the session's: Corvane's
// own presses read as held there too, and a gesture must tell its own press from the user's. A
// gesture starts only while no button is down; every event of it is posted only while the hand
// has not come down since the start (a press of theirs cuts Corvane's, and a release or a drag
// step of Corvane's after that would end or carry their press); and the pointer goes back at the
// end only when the hand never met the gesture: from the moment it came down the pointer is theirs.
// A move of the user's pointer is the hand too until the gesture's press is out: nothing of it is
// posted from then (the press would land where they no longer point), and the pointer is left where
// they took it.
namespace EventGate {

// The user holds a mouse button now.
bool isHandDown();

// A reading of the user's presses: two readings differ when the hand came down between them.
struct HandMark {
    std::uint32_t presses = 0;
    friend bool operator==(const HandMark&, const HandMark&) = default;
};
HandMark markHand();
// The hand is down now, or came down (and maybe went up again) since the mark.
bool handCameSince(const HandMark& mark);

// A reading of the user's moves of the pointer: two readings differ when the hand moved it between
// them. Corvane's own events are not counted.
struct PointerMark {
    std::uint32_t moves = 0;
    friend bool operator==(const PointerMark&, const PointerMark&) = default;
};
PointerMark markPointer();

// Blocking, for detached work: waits in short slices until no button is down, for at most `limit`
// seconds. False when one still is at the limit, or when the work was cancelled.
bool waitForRelease(double limit);
// The same on the main actor; with no limit it waits as long as the button is held.
rt::Task<bool> released(std::optional<double> limit);

enum class Outcome {
    posted,
    handHeld,  // a button was down when the gesture was to start: nothing was posted
    cutByUser, // the hand came down while the gesture was out: the rest of it was not posted
};

// One gesture: a press, its drag steps and release, a click, a move of the pointer. Made before
// the first event goes out, it notes where the pointer is (and makes the event that brings it
// back), so that putting the pointer back never depends on a later creation.
class Gesture {
  public:
    // Posts at `tap` with events from `source` (null: none); the pointer comes back at that tap.
    Gesture(const cg::EventSource* source, cg::EventTapLocation tap);

    // Starts the gesture: false, with nothing posted, when a button is down (the user's, or a press
    // another gesture of Corvane's has not released yet).
    bool begin();
    // Posts one event at the tap, or to a process; false, with nothing posted, once the hand has
    // met the gesture (or before `begin`).
    bool post(const cg::Event& event);
    bool postToPid(std::int32_t processIdentifier, const cg::Event& event);
    // Since `begin`, the hand came down (or is down now), or moved the pointer before the press.
    bool metHand() const;
    // What the gesture came to so far: posted, or cut by the user's hand.
    Outcome outcome() const { return metHand() ? Outcome::cutByUser : Outcome::posted; }
    // Puts the pointer back where it was at the start, unless the hand moved it since or pressed
    // elsewhere: where they took it is where they want it, so a move of theirs while the press was
    // out (the drag steps and release carried the pointer off it) brings the pointer back there. A
    // press of theirs where Corvane held the pointer gets it back once let go.
    void restorePointer() const;

  private:
    // Whether `event` may go out now. One that moves the pointer (posted at a tap, not to a process)
    // is cut by a move of the user's before the press.
    bool mayPost(const cg::Event& event, bool movesPointer);

    const cg::EventSource* source_;
    cg::EventTapLocation tap_;
    std::optional<Point> location_;
    std::optional<cg::Event> back_;
    std::optional<HandMark> start_;
    std::uint32_t pointerMoves_ = 0;
    // The user's moves seen by the last event that moved the pointer, and where the last of them
    // left it once the press was out.
    std::uint32_t movesSeen_ = 0;
    std::optional<Point> userSpot_;
    // Where the pointer stood after the last event that moved it.
    std::optional<Point> lastAt_;
    bool pressOut_ = false;
    bool cutByMove_ = false;
};

// A whole gesture posted at once (on the main actor, where nothing comes between its events): all
// of `events` at `tap`, only while no button is down and the hand has not come down since `since`
// (the moment the gesture was planned). The pointer then goes back where it stood before them: a
// move of the user's since the plan left it where they want it.
Outcome postAtOnce(cg::EventTapLocation tap, std::initializer_list<const cg::Event*> events,
                   const HandMark& since);

// Keys posted to a process (Escape to close its menu): the mouse plays no part in them.
void postKeyToPid(std::int32_t processIdentifier, const cg::Event& event);

} // namespace EventGate
