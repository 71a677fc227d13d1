#include "run/jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

unsigned available_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
#endif
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

void run_jobs(size_t count, unsigned workers, const std::function<void(size_t, unsigned)> &work) {
    std::atomic<size_t> next{0};
    auto worker = [&](unsigned self) {
        for (size_t i = next++; i < count; i = next++) work(i, self);
    };
    unsigned threads = unsigned(std::max<size_t>(1, std::min<size_t>(workers, count)));
    std::vector<std::thread> started;
    for (unsigned t = 1; t < threads; ++t) started.emplace_back(worker, t);
    worker(0);
    for (std::thread &t : started) t.join();
}
