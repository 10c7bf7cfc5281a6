#pragma once

#include "Platform/runtime/Cancellation.hpp"
#include "Platform/runtime/Clock.hpp"
#include "Platform/runtime/ThreadState.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rt {

class MainLoop;

namespace detail {

class Lockstep;
struct ParallelGroup;

// One piece of blocking work (detached work, or one share of a parallelFor) run in lockstep with
// its loop: it has a thread of its own but runs only while the loop has handed it the baton, and
// the loop's thread waits meanwhile. Exactly one of the two runs at any moment. A wait of the piece
// is a deadline on the loop's queue; the piece gives the baton back while it waits and gets it
// again when the loop reaches that deadline (or, when it is cancelled, at the next turn).
class Piece : public std::enable_shared_from_this<Piece> {
  public:
    Piece(Lockstep& lockstep, std::function<void()> body, std::optional<ThreadState> carried,
          CancellationToken token, std::function<void()> finished);
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    // The piece running on this thread, or null on any thread that is not running one.
    static Piece* current();

    MainLoop& loop() const;

    // Parks this piece until the loop's clock reaches `deadline`. Answers true then, or false once
    // `token` is cancelled (woken at the loop's next turn, no time passing) or the loop's blocking
    // work is being ended. Called only on the piece's own thread.
    bool waitUntil(Duration deadline, const CancellationToken& token);

  private:
    friend class Lockstep;
    friend void runParallelFor(Piece&, std::size_t, const std::function<void(std::size_t)>&);

    enum class Phase { waiting, running, parked, finished };
    struct TimedWait;

    // Gives the baton back and waits for it; `seq` names this park for the work that resumes it.
    void park(std::uint64_t seq);
    std::uint64_t nextPark() { return parks_ + 1; }
    // A share of a parallelFor this piece runs has indices left: start another piece to take them.
    void offerHelpers();
    // The body of a piece that helps with a parallelFor.
    static void runHelper(const std::shared_ptr<ParallelGroup>& group);

    Lockstep& lockstep_;
    std::function<void()> body_;
    std::optional<ThreadState> carried_;
    CancellationToken token_;
    std::function<void()> finished_;

    std::mutex mutex_;
    std::condition_variable baton_;
    Phase phase_ = Phase::waiting;
    bool holdsBaton_ = false;
    std::uint64_t parks_ = 0;

    // Touched only by whoever holds the baton.
    std::shared_ptr<TimedWait> wait_;
    std::vector<std::shared_ptr<ParallelGroup>> groups_;
};

// The pieces of blocking work of one loop and the threads that run them. Threads are kept and
// reused: there are as many as pieces ever were alive at once.
class Lockstep {
  public:
    explicit Lockstep(MainLoop& loop);
    ~Lockstep();
    Lockstep(const Lockstep&) = delete;
    Lockstep& operator=(const Lockstep&) = delete;

    MainLoop& loop() const { return loop_; }

    // Starts `body` as a piece at the loop's next turn. It runs with the per-thread state of the
    // loop's thread at that turn (or `state`, when given); `finished` then runs on the loop's
    // thread right after the body has returned. `token` is cancelled when the blocking work is
    // ended.
    void start(std::function<void()> body, std::function<void()> finished, CancellationToken token,
               std::optional<ThreadState> state = std::nullopt);

    // Ends every piece: cancels them, and runs each parked one on, its waits failing at once,
    // until all have returned. Pieces not started yet never start. Final: later waits fail at once.
    void end();
    bool isEnding() const { return ending_.load(); }

    // Pieces started and not yet returned.
    std::size_t liveCount() const;

  private:
    friend class Piece;
    struct Worker;

    // On the loop's thread: hands the baton to the piece and takes it back once it parks or ends.
    void begin(const std::shared_ptr<Piece>& piece);
    void resume(const std::shared_ptr<Piece>& piece, std::uint64_t seq);
    void runSegment(const std::shared_ptr<Piece>& piece, Worker* worker);
    void workerMain(Worker& worker);
    void runOnWorker(Piece& piece, Worker& worker);

    MainLoop& loop_;
    std::atomic<bool> ending_{false};
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;
    std::vector<std::shared_ptr<Piece>> live_;
};

// True while this thread runs a turn of a loop (posted work or a timer), outside blocking work.
bool insideLoopTurn();

// parallelFor inside a piece: the calls run in index order on the piece itself; whenever a call
// parks in a wait while indices are left, another piece starts to take the next ones, so calls
// overlap on the time line as they would on several threads.
void runParallelFor(Piece& piece, std::size_t n, const std::function<void(std::size_t)>& body);

} // namespace detail
} // namespace rt
