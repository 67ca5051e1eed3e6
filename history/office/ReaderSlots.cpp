/*
 * Counts slots under one mutex for the whole process: take() waits on a condition variable until
 * held is below the limit, and give() wakes a waiter.
 */
#include "history/office/ReaderSlots.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Slots {
    std::mutex mutex;
    std::condition_variable freed;
    int limit = 1;
    int held = 0;
    int waiting = 0;
};

Slots& TheSlots()
{
    static Slots slots;
    return slots;
}

}  // namespace

namespace ReaderSlots {

void setLimit(int slots)
{
    Slots& s = TheSlots();
    {
        std::lock_guard lock(s.mutex);
        s.limit = slots < 0 ? 0 : slots;
    }
    // A raised limit can let several waiters in at once.
    s.freed.notify_all();
}

int limit()
{
    Slots& s = TheSlots();
    std::lock_guard lock(s.mutex);
    return s.limit;
}

bool take(int waitMs)
{
    Slots& s = TheSlots();
    std::unique_lock lock(s.mutex);
    ++s.waiting;
    // The condition is looked at once more on time-out, so a slot freed at the last moment still
    // counts.
    const bool got = s.freed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                      [&] { return s.limit == 0 || s.held < s.limit; });
    --s.waiting;
    if (got)
        ++s.held;
    return got;
}

void give()
{
    Slots& s = TheSlots();
    {
        // A give() too many leaves the count at 0.
        std::lock_guard lock(s.mutex);
        if (s.held > 0)
            --s.held;
    }
    s.freed.notify_one();
}

bool wanted()
{
    Slots& s = TheSlots();
    std::lock_guard lock(s.mutex);
    return s.waiting > 0;
}

}  // namespace ReaderSlots
