// Recognition for the whole run: one thread and one engine per -j worker,
// fed pages from any file, so that the pages of one file are recognised on
// every worker while the file's own worker writes them in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ocr/ocr_engine.h"

class RecognitionPool {
public:
    // first: the engine made before the run (missing data refused there);
    // the other threads make theirs when their first page comes.
    RecognitionPool(unsigned threads, std::string languages, std::unique_ptr<OcrEngine> first);
    ~RecognitionPool();
    RecognitionPool(const RecognitionPool &) = delete;
    RecognitionPool &operator=(const RecognitionPool &) = delete;

    // The page analysed on the next free thread; the future holds the page
    // (held anew when straightened) and what was found, or the failure.
    struct Result {
        HeldPage page;
        PageAnalysis analysis;
    };
    std::future<Result> submit(HeldPage page, const AnalysisOptions &options);
    unsigned threads() const { return unsigned(threads_.size()); }

private:
    struct Task {
        std::promise<Result> promise;
        HeldPage page;
        AnalysisOptions options;
    };
    void serve(unsigned self);
    void run(unsigned self, Task &task);

    std::string languages_;
    std::vector<std::unique_ptr<OcrEngine>> engines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
