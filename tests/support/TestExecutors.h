#pragma once

// Executors for tests: one that runs each job at once, one that keeps them until told.

#include "base/Queue.h"

#include <deque>
#include <functional>

namespace tessal::test {

class InlineExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override { fn(); }
};

// Keeps its jobs; runAll() runs them (and any they post) in order.
class HeldExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override { jobs.push_back(std::move(fn)); }
    void runAll() {
        while (!jobs.empty()) {
            auto fn = std::move(jobs.front());
            jobs.pop_front();
            fn();
        }
    }
    std::deque<std::function<void()>> jobs;
};

} // namespace tessal::test
