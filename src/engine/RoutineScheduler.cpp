// The routine scheduler: roots in a slot table (ids carry a generation so stale handles are
// harmless), waits on the clock's timer heap, owners as intrusive lists for stop-all.
#include "RoutineScheduler.h"

#include <cassert>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace vexo::engine {

namespace detail {

// Runs coroutines in numbered slots. StartRoutine takes over a frame and resumes it at once on the
// caller's stack; each wait records the innermost frame under a fresh ticket and gives control
// back. A timer, the next RunFrame or a future later presents that ticket, and only a match can
// resume the routine. A stop destroys a suspended routine on the spot, but only marks a running
// one, which AfterResume destroys once control returns. Slots are also linked by owner, so an
// owner's end stops its routines.
std::coroutine_handle<> OnRoutineFinished(RoutineFrame frame) noexcept {
    RoutineScheduler* scheduler = frame.promise().scheduler;
    assert(scheduler && "a routine ran without being started on a scheduler");
    return scheduler->Finished(frame);
}

void WakeRoutine(RoutineScheduler* scheduler, std::uint64_t root_id, std::uint64_t ticket) {
    scheduler->Wake(root_id, ticket);
}

std::uint64_t SuspendOnFuture(RoutineFrame frame) {
    return frame.promise().scheduler->SuspendOnFuture(frame);
}

} // namespace detail

void WaitAwaiter::await_suspend(detail::RoutineFrame frame) {
    frame.promise().scheduler->SuspendOnTimer(frame, delay);
}

void NextFrameAwaiter::await_suspend(detail::RoutineFrame frame) {
    frame.promise().scheduler->SuspendOnNextFrame(frame);
}

bool RoutineHandle::Running() const {
    return m_scheduler && m_scheduler_alive.Alive() && m_scheduler->IsRunning(m_id);
}

void RoutineHandle::Stop() {
    if (m_scheduler && m_scheduler_alive.Alive()) {
        m_scheduler->StopRoutine(m_id);
    }
}

RoutineScheduler::RoutineScheduler(Clock& clock)
    : m_clock(clock) {}

RoutineScheduler::~RoutineScheduler() {
    m_closing = true;
    StopEverything();
}

RoutineScheduler::Root* RoutineScheduler::Find(std::uint64_t id) {
    // The low half is the slot and the high half the generation: 0x0000000200000005 means slot 5,
    // generation 2, and finds nothing once Destroy has raised that slot to 3.
    const auto slot = static_cast<std::uint32_t>(id & 0xffffffffu);
    const auto generation = static_cast<std::uint32_t>(id >> 32);
    if (slot >= m_roots.size()) {
        return nullptr;
    }
    Root& root = m_roots[slot];
    if (root.generation != generation || root.state == RootState::Free) {
        return nullptr;
    }
    return &root;
}

const RoutineScheduler::Root* RoutineScheduler::Find(std::uint64_t id) const {
    return const_cast<RoutineScheduler*>(this)->Find(id);
}

std::uint32_t RoutineScheduler::AllocateSlot() {
    if (!m_free_slots.empty()) {
        const std::uint32_t slot = m_free_slots.back();
        m_free_slots.pop_back();
        return slot;
    }
    m_roots.emplace_back();
    return static_cast<std::uint32_t>(m_roots.size() - 1);
}

RoutineHandle RoutineScheduler::StartRoutine(const LifetimeToken& owner, Routine routine) {
    // Done() also covers an empty Routine. A refused frame stays with the `routine` parameter,
    // whose destructor frees it, and the caller gets an empty handle.
    if (m_closing || !owner.Alive() || routine.Done()) {
        return {};
    }
    const std::uint32_t slot = AllocateSlot();
    Root& root = m_roots[slot];
    root.state = RootState::Suspended;
    root.stop_requested = false;
    root.finished = false;
    root.frame = routine.Release();
    root.leaf = root.frame;
    root.ticket = 0;
    root.timer = {};
    root.owner = owner;
    const std::uint64_t id = MakeId(slot, root.generation);
    root.frame.promise().scheduler = this;
    root.frame.promise().root_id = id;
    ++m_running_count;
    // Has to come before LinkOwner: the end callback is registered only when the owner's entry is
    // new, and LinkOwner would already have created it.
    WatchOwner(owner);
    LinkOwner(slot);
    // Runs up to the first wait before returning, so a short routine may have ended already and
    // the handle then reports it as not running.
    Resume(slot);
    return RoutineHandle(this, m_alive.Token(), id);
}

namespace {
Routine LateCallBody(Duration delay, std::function<void()> action) {
    co_await Wait(delay);
    if (action) {
        action();
    }
}
} // namespace

Routine WaitUntil(std::function<bool()> condition) {
    while (condition && !condition()) {
        co_await NextFrame();
    }
}

Routine LateCallRoutine(Duration delay, std::function<void()> action) {
    return LateCallBody(delay, std::move(action));
}

RoutineHandle RoutineScheduler::LateCall(const LifetimeToken& owner, Duration delay,
                                         std::function<void()> action) {
    return StartRoutine(owner, LateCallRoutine(delay, std::move(action)));
}

void RoutineScheduler::Resume(std::uint32_t slot) {
    Root& root = m_roots[slot];
    root.state = RootState::Running;
    root.timer = {};
    const detail::RoutineFrame leaf = root.leaf;
    // `root` may dangle after this: the routine can start others and grow m_roots.
    leaf.resume();
    AfterResume(slot);
}

void RoutineScheduler::AfterResume(std::uint32_t slot) {
    Root& root = m_roots[slot];
    const bool end = root.finished || root.stop_requested;
    // Destroy only marks a Running root and returns, so the state has to change first or the slot
    // would not be freed.
    if (root.state == RootState::Running) {
        // Ended without a new wait (finished, failed or stopped on the way).
        root.state = RootState::Ending;
    }
    if (end || root.state == RootState::Ending) {
        Destroy(slot);
    }
}

void RoutineScheduler::Suspend(detail::RoutineFrame frame) {
    Root& root = m_roots[static_cast<std::uint32_t>(frame.promise().root_id & 0xffffffffu)];
    root.leaf = frame;
    // Each wait gets its own number, which outdates wake-ups meant for earlier ones: when a wait
    // with ticket 7 is followed by one with ticket 8, Wake with 7 does nothing.
    root.ticket = ++m_wait_counter;
    root.state = RootState::Suspended;
}

void RoutineScheduler::SuspendOnTimer(detail::RoutineFrame frame, Duration delay) {
    Suspend(frame);
    const std::uint64_t id = frame.promise().root_id;
    Root& root = *Find(id);
    // Stopped while running: no timer is set, since AfterResume destroys the root as soon as the
    // coroutine yields.
    if (root.stop_requested) {
        return;
    }
    // Sixteen bytes of capture stay inside std::function's small buffer: no allocation per wait.
    // A timer of a destroyed routine is cancelled, so slot and ticket suffice.
    const auto slot = static_cast<std::uint32_t>(id & 0xffffffffu);
    const auto ticket_low = static_cast<std::uint32_t>(root.ticket);
    root.timer = m_clock.After(delay, [this, slot, ticket_low] { WakeSlot(slot, ticket_low); });
}

void RoutineScheduler::SuspendOnNextFrame(detail::RoutineFrame frame) {
    Suspend(frame);
    const std::uint64_t id = frame.promise().root_id;
    const Root& root = *Find(id);
    if (root.stop_requested) {
        return;
    }
    // Stopping a routine leaves its entry in this list, so the full id and ticket are stored for
    // Wake to reject it.
    m_next_frame.push_back(FrameWaiter{id, root.ticket});
}

std::uint64_t RoutineScheduler::SuspendOnFuture(detail::RoutineFrame frame) {
    Suspend(frame);
    return Find(frame.promise().root_id)->ticket;
}

void RoutineScheduler::Wake(std::uint64_t id, std::uint64_t ticket) {
    const Root* root = Find(id);
    if (!root || root->state != RootState::Suspended || root->ticket != ticket || root->stop_requested) {
        return;
    }
    WakeRoot(static_cast<std::uint32_t>(id & 0xffffffffu));
}

void RoutineScheduler::WakeSlot(std::uint32_t slot, std::uint32_t ticket_low) {
    const Root& root = m_roots[slot];
    if (root.state != RootState::Suspended || static_cast<std::uint32_t>(root.ticket) != ticket_low ||
        root.stop_requested) {
        return;
    }
    WakeRoot(slot);
}

void RoutineScheduler::WakeRoot(std::uint32_t slot) {
    const Root* root = &m_roots[slot];
    if (!root->owner.Alive()) {
        // The owner is gone: the routine is dropped, never resumed on a dead object.
        Destroy(slot);
        return;
    }
    Resume(slot);
}

// The returned handle is what runs next: a parent continues straight after its child, while the
// no-op coroutine makes leaf.resume() return to Resume, where AfterResume destroys the root. The
// finished frame is not freed here; its owner still holds it.
std::coroutine_handle<> RoutineScheduler::Finished(detail::RoutineFrame frame) noexcept {
    auto& promise = frame.promise();
    Root* root = Find(promise.root_id);
    assert(root && "a finished routine belongs to a live root");
    if (promise.error) {
        std::string message = "routine ended by an exception";
        try {
            std::rethrow_exception(promise.error);
        } catch (const std::exception& e) {
            message += ": ";
            message += e.what();
        } catch (...) {
        }
        // Set before the handler is called, so IsRunning and StopRoutine already treat the routine
        // as ended. The handler must not throw, because this function is noexcept and the process
        // would terminate.
        root->finished = true;
        if (m_error_handler) {
            m_error_handler(message);
        } else {
            std::fprintf(stderr, "[engine] %s\n", message.c_str());
        }
        return std::noop_coroutine();
    }
    if (promise.parent && !root->stop_requested) {
        return promise.parent;
    }
    root->finished = true;
    return std::noop_coroutine();
}

void RoutineScheduler::Destroy(std::uint32_t slot) {
    Root& root = m_roots[slot];
    if (root.state == RootState::Free) {
        return;
    }
    if (root.state == RootState::Running) {
        // Its code is on the stack: it ends at its next wait (AfterResume comes back here).
        root.stop_requested = true;
        return;
    }
    if (root.timer.Valid()) {
        m_clock.Cancel(root.timer);
    }
    UnlinkOwner(slot);
    const detail::RoutineFrame frame = root.frame;
    root.frame = {};
    root.leaf = {};
    root.owner = {};
    root.timer = {};
    root.state = RootState::Free;
    root.stop_requested = false;
    root.finished = false;
    // The new generation makes the id used until now miss in Find; after 0xffffffff it goes to 1,
    // leaving out 0.
    if (++root.generation == 0) {
        root.generation = 1;
    }
    m_free_slots.push_back(slot);
    --m_running_count;
    // Destroying the outermost frame destroys the frames it awaits. Their destructors may run
    // any code (stop or start routines), so the slot is released first.
    if (frame) {
        frame.destroy();
    }
}

// True means the stop was accepted: a routine on the stack still runs to its next wait or its end,
// and a second call returns false.
bool RoutineScheduler::StopRoutine(std::uint64_t id) {
    Root* root = Find(id);
    if (!root || root->stop_requested || root->finished) {
        return false;
    }
    Destroy(static_cast<std::uint32_t>(id & 0xffffffffu));
    return true;
}

std::size_t RoutineScheduler::StopAllRoutines(std::uint64_t owner_id) {
    const auto it = m_owners.find(owner_id);
    if (it == m_owners.end()) {
        return 0;
    }
    // Ids are copied first because destroying a frame unlinks its slot and may stop or start
    // others. A routine stopped that way is not counted, and one started meanwhile is not in the
    // copy.
    std::vector<std::uint64_t> ids;
    for (std::uint32_t slot = it->second.head; slot != kNoSlot; slot = m_roots[slot].owner_next) {
        ids.push_back(MakeId(slot, m_roots[slot].generation));
    }
    std::size_t stopped = 0;
    for (const std::uint64_t id : ids) {
        if (StopRoutine(id)) {
            ++stopped;
        }
    }
    return stopped;
}

void RoutineScheduler::StopEverything() {
    // Destructors of destroyed frames may start routines again (refused while closing).
    bool any = true;
    // Passes repeat until one stops nothing. Roots that are only marked are skipped the next time,
    // so they cannot keep the loop going.
    while (any) {
        any = false;
        for (std::uint32_t slot = 0; slot < m_roots.size(); ++slot) {
            const Root& root = m_roots[slot];
            if (root.state != RootState::Free && !root.stop_requested) {
                any = StopRoutine(MakeId(slot, root.generation)) || any;
            }
        }
    }
    m_next_frame.clear();
}

bool RoutineScheduler::IsRunning(std::uint64_t id) const {
    const Root* root = Find(id);
    return root && !root->stop_requested && !root->finished;
}

std::size_t RoutineScheduler::RunningCountOf(std::uint64_t owner_id) const {
    const auto it = m_owners.find(owner_id);
    return it == m_owners.end() ? 0 : it->second.count;
}

void RoutineScheduler::RunFrame() {
    // The list is taken out first: a routine that awaits NextFrame() again during this pass lands
    // in the new list and waits for the next RunFrame.
    auto waiting = std::move(m_next_frame);
    m_next_frame.clear();
    for (const FrameWaiter& waiter : waiting) {
        Wake(waiter.id, waiter.ticket);
    }
}

void RoutineScheduler::SetErrorHandler(std::function<void(const std::string&)> handler) {
    m_error_handler = std::move(handler);
}

void RoutineScheduler::WatchOwner(const LifetimeToken& owner) {
    const auto [it, inserted] = m_owners.try_emplace(owner.Id());
    if (!inserted) {
        return;
    }
    owner.OnEnd([this, alive = m_alive.Token(), owner_id = owner.Id()] {
        if (!alive.Alive()) {
            return;
        }
        StopAllRoutines(owner_id);
        // Looked up again because UnlinkOwner may have erased the entry. A count above zero means
        // a routine is still on the stack; UnlinkOwner erases the entry when it ends.
        const auto entry = m_owners.find(owner_id);
        if (entry != m_owners.end() && entry->second.count == 0) {
            m_owners.erase(entry);
        }
    });
}

// New slots go in at the head: starting slots 0, 1 and 2 for one owner gives the order 2, 1, 0,
// which is also the order StopAllRoutines stops them in.
void RoutineScheduler::LinkOwner(std::uint32_t slot) {
    Root& root = m_roots[slot];
    OwnerEntry& entry = m_owners[root.owner.Id()];
    root.owner_prev = kNoSlot;
    root.owner_next = entry.head;
    if (entry.head != kNoSlot) {
        m_roots[entry.head].owner_prev = slot;
    }
    entry.head = slot;
    ++entry.count;
}

void RoutineScheduler::UnlinkOwner(std::uint32_t slot) {
    Root& root = m_roots[slot];
    const auto it = m_owners.find(root.owner.Id());
    if (it == m_owners.end()) {
        return;
    }
    OwnerEntry& entry = it->second;
    if (root.owner_prev != kNoSlot) {
        m_roots[root.owner_prev].owner_next = root.owner_next;
    } else {
        entry.head = root.owner_next;
    }
    if (root.owner_next != kNoSlot) {
        m_roots[root.owner_next].owner_prev = root.owner_prev;
    }
    root.owner_prev = kNoSlot;
    root.owner_next = kNoSlot;
    --entry.count;
    // An empty entry stays while its owner lives: it marks the end callback as registered, and
    // without it the next start would register another.
    if (entry.count == 0 && !root.owner.Alive()) {
        m_owners.erase(it);
    }
}

} // namespace vexo::engine
