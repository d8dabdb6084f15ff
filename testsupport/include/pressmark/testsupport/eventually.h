#pragma once
// Waiting on a condition instead of a fixed sleep, so that tests hold on a
// loaded machine: the condition is looked at every 20 ms until it holds or
// the time is up, and once more at the end.
#include <chrono>
#include <functional>
#include <thread>

namespace pressmark::testing {

inline bool Eventually(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace pressmark::testing
