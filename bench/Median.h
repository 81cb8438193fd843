#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace bench {

// The median wall time of `runs` calls of fn, in milliseconds.
template <typename Fn> inline double medianMs(int runs, Fn&& fn) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace bench
