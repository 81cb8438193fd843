#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tessal::test {

// Runs the event loop until an asynchronous operation answers. start(context, done) begins it with
// a context object and a callback taking the answer. Nothing when the answer came inside the call
// (which such an operation must never do) or not at all; the guard only keeps a stuck operation
// from hanging the test.
template <typename Result, typename Start> std::optional<Result> awaitAnswer(Start start) {
    using namespace std::chrono_literals;
    std::optional<Result> out;
    QEventLoop loop;
    start(&loop, [&](const Result& r) {
        out = r;
        loop.quit();
    });
    if (out) return std::nullopt;
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}

} // namespace tessal::test
