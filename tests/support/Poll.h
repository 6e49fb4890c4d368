// Tests wait for a state they can observe, never for a fixed time: a fixed sleep is too short on a
// loaded machine and wasted on a fast one. The bound is generous and only ends a broken run.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

// Asks done() until it answers true, `every` apart, and gives up once `limit` has passed (wall
// clock, the time done() takes included) or once going() answers false (what the test watches has
// ended). Returns done()'s last answer.
template <class Done, class Going>
bool PollUntilWhile(Done&& done, Going&& going, std::chrono::milliseconds limit,
                    std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    every = std::max(every, std::chrono::milliseconds(1));
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end || !going()) return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}

template <class Done>
bool PollUntil(Done&& done, std::chrono::milliseconds limit,
               std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    const auto always = [] { return true; };
    return PollUntilWhile(done, always, limit, every);
}
