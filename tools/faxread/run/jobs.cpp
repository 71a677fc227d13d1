/*
 * Spreads the numbers below count over threads that draw from one shared counter, so a slow piece
 * of work holds up only the thread that drew it. The calling thread draws as well. Leaving the
 * inner block joins the others, so the stored exception is read, and the locals they refer to go,
 * only after they have ended.
 */
#include "run/jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The workers of one run, joined whatever happens: a thread left joinable
// would end the process.
class WorkerThreads {
public:
    ~WorkerThreads() {
        for (std::thread &t : threads_) t.join();
    }
    // False when the system refuses another thread.
    template <class F>
    bool start(F &&f) {
        try {
            threads_.emplace_back(std::forward<F>(f));
            return true;
        } catch (const std::system_error &) {
            return false;
        }
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace

unsigned available_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
#endif
    // The answer may be 0 where the number cannot be told.
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

void run_jobs(size_t count, unsigned workers, const std::function<void(size_t, unsigned)> &work) {
    std::atomic<size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    auto worker = [&](unsigned self) {
        try {
            for (size_t i = next++; i < count; i = next++) work(i, self);
        } catch (...) {
            // Later draws get count or more and end their loops; pieces already drawn still run.
            next = count;
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    // 8 workers for 3 inputs make 3 threads; a zero on either side still leaves the caller's own.
    unsigned threads = unsigned(std::max<size_t>(1, std::min<size_t>(workers, count)));
    {
        WorkerThreads started;
        for (unsigned t = 1; t < threads; ++t)
            if (!started.start([&worker, t] { worker(t); })) break;
        worker(0);
    }
    if (failure) std::rethrow_exception(failure);
}
