/*
 * Runs page analysis on a fixed set of threads that share one queue under one mutex. submit queues
 * a page and returns its future, a thread takes the oldest task, and run settles the future with a
 * result or an exception. The destructor lets the threads empty the queue before joining them.
 */
#include "ocr/recognition_pool.h"

#include <system_error>

RecognitionPool::RecognitionPool(unsigned threads, std::string languages, std::unique_ptr<OcrEngine> first)
    : languages_(std::move(languages)), engines_(threads ? threads : 1) {
    // engines_ has its full size before a thread starts, and each thread touches only its own
    // slot, so the engines need no lock.
    engines_[0] = std::move(first);
    for (unsigned t = 0; t < engines_.size(); ++t) {
        try {
            threads_.emplace_back([this, t] { serve(t); });
        } catch (const std::system_error &) {
            // A run that cannot start all its threads goes on with those it has.
            if (threads_.empty()) throw FaxError("cannot start a thread for text recognition");
            break;
        }
    }
}

RecognitionPool::~RecognitionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_) t.join();
}

std::future<RecognitionPool::Result> RecognitionPool::submit(HeldPage page, const AnalysisOptions &options) {
    Task task;
    task.page = std::move(page);
    task.options = options;
    // The future is taken first, since the task and its promise move into the queue.
    std::future<Result> result = task.promise.get_future();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result;
}

void RecognitionPool::serve(unsigned self) {
    while (true) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping ends a thread only once the queue is empty, so pages already submitted
            // still get their answers.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        run(self, task);
    }
}

// Every failure goes to the page's future: none leaves the thread.
void RecognitionPool::run(unsigned self, Task &task) {
    try {
        std::unique_ptr<OcrEngine> &engine = engines_[self];
        if (!engine) engine = std::make_unique<OcrEngine>(languages_);
        Result r;
        r.analysis = engine->analyse(task.page, task.options);
        r.page = std::move(task.page);
        task.promise.set_value(std::move(r));
    } catch (...) {
        task.promise.set_exception(std::current_exception());
    }
}
