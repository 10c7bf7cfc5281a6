/*
 * Runs blocking work on worker threads in strict alternation with the loop's thread.
 * Lockstep::start posts a piece, begin gives it a worker, and runSegment hands over the baton and
 * blocks the loop's thread until the piece parks or finishes. A parked piece is woken by a timer
 * or a posted call that goes through resume, which checks the number of the park first. The
 * piece's mutex guards that handover; the Lockstep's own mutex guards the lists of workers and
 * live pieces.
 */
#include "Platform/runtime/Lockstep.hpp"

#include "Platform/runtime/MainLoop.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stop_token>

namespace rt::detail {

namespace {

// Set by runOnWorker while a body runs and null on the loop's thread, which is how runSegment and
// end notice a call from inside a piece.
thread_local Piece* runningPiece = nullptr;

[[noreturn]] void refuse(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

// One timed wait of a piece. Whichever comes first claims it: its deadline, the cancellation of
// its token, or the end of the loop's blocking work.
struct Piece::TimedWait {
    std::atomic<bool> claimed{false};
    std::atomic<bool> cancelled{false};
    MainLoop::TimerID timer = 0;
};

// One parallelFor inside a piece. Touched only by whoever holds the baton.
struct ParallelGroup {
    std::size_t n = 0;
    const std::function<void(std::size_t)>* body = nullptr; // valid while indices are left
    std::size_t next = 0;
    std::size_t running = 0;    // helper pieces that took indices and have not returned
    bool helperPending = false; // a helper is started and has not looked for indices yet
    std::shared_ptr<Piece> caller;
    std::optional<std::uint64_t> join; // the caller's park while it waits for the helpers
    std::exception_ptr firstError;

    void runShare() {
        for (std::size_t i = next++; i < n; i = next++) {
            try {
                (*body)(i);
            } catch (...) {
                // Later indices still run after a failure; only the first exception is kept for
                // runParallelFor to rethrow.
                if (!firstError) firstError = std::current_exception();
            }
        }
    }
};

// ---- Piece --------------------------------------------------------------------------------------

Piece::Piece(Lockstep& lockstep, std::function<void()> body, std::optional<ThreadState> carried,
             CancellationToken token, std::function<void()> finished)
    : lockstep_(lockstep), body_(std::move(body)), carried_(std::move(carried)), token_(std::move(token)),
      finished_(std::move(finished)) {}

Piece* Piece::current() {
    return runningPiece;
}

MainLoop& Piece::loop() const {
    return lockstep_.loop();
}

bool Piece::waitUntil(Duration deadline, const CancellationToken& token) {
    if (lockstep_.isEnding()) return false;
    auto self = shared_from_this();
    auto wait = std::make_shared<TimedWait>();
    const std::uint64_t seq = nextPark();
    wait->timer = loop().postAt(deadline, [self, wait, seq] {
        if (!wait->claimed.exchange(true)) self->lockstep_.resume(self, seq);
    });
    wait_ = wait;
    {
        // Cancelled: woken at the loop's next turn, whoever cancelled it and on whatever thread.
        std::stop_callback onCancel(token.stopToken(), [self, wait, seq] {
            // If the token is already cancelled this runs inside the constructor, before the park.
            // That works because the resume is only posted: the loop cannot take it up until the
            // piece has given the baton back.
            if (wait->claimed.exchange(true)) return;
            wait->cancelled = true;
            MainLoop& loop = self->loop();
            loop.cancel(wait->timer);
            loop.post([self, seq] { self->lockstep_.resume(self, seq); });
        });
        offerHelpers();
        park(seq);
    }
    wait_.reset();
    // end() claims a wait without marking it cancelled, so ending needs this check of its own.
    if (lockstep_.isEnding()) return false;
    return !wait->cancelled.load();
}

void Piece::park(std::uint64_t seq) {
    // Phase and baton change under one lock, so the loop's thread sees the piece parked as soon as
    // it sees the baton back. Both sides wait on the same condition variable, each with its own
    // predicate.
    std::unique_lock lock(mutex_);
    parks_ = seq;
    phase_ = Phase::parked;
    holdsBaton_ = false;
    baton_.notify_all();
    baton_.wait(lock, [this] { return holdsBaton_; });
}

// At most one helper per group is pending, and a helper that parks offers the next one itself.
// With n = 3 and calls that all wait, the caller parks in index 0, a helper in index 1 and a
// second helper in index 2; next is then 3 and no more start.
void Piece::offerHelpers() {
    for (const auto& group : groups_) {
        if (group->helperPending || group->next >= group->n) continue;
        group->helperPending = true;
        lockstep_.start([group] { runHelper(group); }, nullptr, currentContext().token,
                        ThreadState::capture());
    }
}

// ---- parallelFor inside a piece -----------------------------------------------------------------

void Piece::runHelper(const std::shared_ptr<ParallelGroup>& group) {
    group->helperPending = false;
    if (group->next >= group->n) return; // the others took every index meanwhile
    Piece& self = *Piece::current();
    ++group->running;
    self.groups_.push_back(group);
    group->runShare();
    self.groups_.pop_back();
    // The last helper out wakes the caller by a post: this piece still holds the baton, and
    // runSegment refuses to run on a piece's thread.
    if (--group->running == 0 && group->join) {
        auto caller = group->caller;
        const std::uint64_t seq = *group->join;
        self.loop().post([caller, seq] { caller->lockstep_.resume(caller, seq); });
    }
}

void runParallelFor(Piece& piece, std::size_t n, const std::function<void(std::size_t)>& body) {
    auto group = std::make_shared<ParallelGroup>();
    group->n = n;
    group->body = &body;
    group->caller = piece.shared_from_this();
    piece.groups_.push_back(group);
    group->runShare();
    piece.groups_.pop_back();
    // Every index is taken; wait for the helpers still inside a call.
    while (group->running > 0) {
        // end() can resume this park while helpers are still running, so the count is checked
        // again: if park 4 ended that way, join becomes 5 and the last helper wakes park 5.
        const std::uint64_t seq = piece.nextPark();
        group->join = seq;
        piece.park(seq);
        group->join.reset();
    }
    // A helper not yet started may still hold the group; it finds no index left, so it never uses
    // body, which may be gone once this call returns.
    group->caller.reset();
    if (group->firstError) std::rethrow_exception(group->firstError);
}

// ---- Lockstep -----------------------------------------------------------------------------------

struct Lockstep::Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ready;
    std::shared_ptr<Piece> assigned;
    bool stopping = false;
};

Lockstep::Lockstep(MainLoop& loop) : loop_(loop) {}

Lockstep::~Lockstep() {
    end();
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
        idle_.clear();
    }
    for (auto& worker : workers) {
        {
            std::lock_guard lock(worker->mutex);
            worker->stopping = true;
        }
        worker->ready.notify_all();
        worker->thread.join();
    }
}

void Lockstep::start(std::function<void()> body, std::function<void()> finished, CancellationToken token,
                     std::optional<ThreadState> state) {
    auto piece = std::make_shared<Piece>(*this, std::move(body), std::move(state), std::move(token),
                                         std::move(finished));
    loop_.post([this, piece] { begin(piece); });
}

std::size_t Lockstep::liveCount() const {
    std::lock_guard lock(mutex_);
    return live_.size();
}

void Lockstep::begin(const std::shared_ptr<Piece>& piece) {
    // Pieces posted before end() was called are dropped here: neither their body nor their
    // finished callback runs.
    if (isEnding()) return;
    if (!piece->carried_) piece->carried_ = ThreadState::capture();
    Worker* worker = nullptr;
    {
        std::lock_guard lock(mutex_);
        live_.push_back(piece);
        if (!idle_.empty()) {
            worker = idle_.back();
            idle_.pop_back();
        }
    }
    if (worker == nullptr) {
        auto made = std::make_unique<Worker>();
        worker = made.get();
        // The thread can start at once: it waits for an assignment, and the Worker keeps its
        // address when the unique_ptr moves into workers_.
        made->thread = std::thread([this, worker] { workerMain(*worker); });
        std::lock_guard lock(mutex_);
        workers_.push_back(std::move(made));
    }
    runSegment(piece, worker);
}

void Lockstep::resume(const std::shared_ptr<Piece>& piece, std::uint64_t seq) {
    {
        std::lock_guard lock(piece->mutex_);
        if (piece->phase_ != Piece::Phase::parked || piece->parks_ != seq) return; // stale wake-up
    }
    runSegment(piece, nullptr);
}

void Lockstep::runSegment(const std::shared_ptr<Piece>& piece, Worker* worker) {
    if (runningPiece != nullptr)
        refuse("blocking work cannot run the loop's work: it runs in lockstep with the loop");
    {
        std::lock_guard lock(piece->mutex_);
        piece->phase_ = Piece::Phase::running;
        piece->holdsBaton_ = true;
    }
    // The first segment goes through the worker's own slot, as its thread is not yet waiting on
    // the piece's baton_.
    if (worker != nullptr) {
        {
            std::lock_guard lock(worker->mutex);
            worker->assigned = piece;
        }
        worker->ready.notify_one();
    } else {
        piece->baton_.notify_all();
    }
    bool finished = false;
    {
        std::unique_lock lock(piece->mutex_);
        piece->baton_.wait(lock, [&] { return !piece->holdsBaton_; });
        finished = piece->phase_ == Piece::Phase::finished;
    }
    if (!finished) return;
    {
        std::lock_guard lock(mutex_);
        std::erase(live_, piece);
    }
    // Runs with no lock held and after the piece has left live_, so the callback may start new
    // work or read liveCount.
    if (auto done = std::exchange(piece->finished_, nullptr)) done();
}

void Lockstep::workerMain(Worker& worker) {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock lock(worker.mutex);
            worker.ready.wait(lock, [&] { return worker.assigned || worker.stopping; });
            if (!worker.assigned) return;
            piece = std::move(worker.assigned);
        }
        runOnWorker(*piece, worker);
    }
}

void Lockstep::runOnWorker(Piece& piece, Worker& worker) {
    {
        ThreadState::Scope carried(*piece.carried_);
        runningPiece = &piece;
        try {
            piece.body_();
        } catch (...) {
            // The runtime's bodies keep their own exceptions; nothing may unwind past a thread.
            std::fprintf(stderr, "blocking work ended with an exception nobody caught\n");
        }
        // Its captures go here, with the baton, as they would on the thread the work ran on.
        piece.body_ = nullptr;
        runningPiece = nullptr;
    }
    {
        // Listed as idle before the baton goes back, so a begin right after can reuse this thread.
        // An assignment made before the thread is back in workerMain waits in the worker's slot.
        std::lock_guard lock(mutex_);
        idle_.push_back(&worker);
    }
    std::lock_guard lock(piece.mutex_);
    piece.phase_ = Piece::Phase::finished;
    piece.holdsBaton_ = false;
    piece.baton_.notify_all();
}

void Lockstep::end() {
    if (runningPiece != nullptr) refuse("blocking work cannot end its own loop's blocking work");
    ending_ = true;
    std::vector<std::shared_ptr<Piece>> live;
    {
        std::lock_guard lock(mutex_);
        live = live_;
    }
    for (const auto& piece : live)
        piece->token_.cancel();
    // A piece waiting for parallelFor helpers parks again until they have returned, so go round
    // until nothing is parked.
    for (;;) {
        // The parks are noted under the locks and resumed after them, because resume and
        // runSegment take both mutexes themselves.
        std::vector<std::pair<std::shared_ptr<Piece>, std::uint64_t>> parked;
        {
            std::lock_guard lock(mutex_);
            for (const auto& piece : live_) {
                std::lock_guard pieceLock(piece->mutex_);
                if (piece->phase_ == Piece::Phase::parked) parked.emplace_back(piece, piece->parks_);
            }
        }
        if (parked.empty()) break;
        for (const auto& [piece, seq] : parked) {
            // Reading wait_ is allowed here because a parked piece has left the baton with this
            // thread. The claim shuts out a deadline still on the queue; if a cancellation claimed
            // the wait first, its posted wake-up goes stale after this resume.
            if (auto wait = piece->wait_; wait && !wait->claimed.exchange(true)) loop_.cancel(wait->timer);
            resume(piece, seq);
        }
    }
}

} // namespace rt::detail
