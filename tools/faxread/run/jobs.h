// Work on several inputs at once: each worker takes the next input, one
// image handle each.
#pragma once

#include <stddef.h>

#include <functional>

// The cores this process may run on.
unsigned available_cores();
// Runs work(i, worker) for every i below count on up to workers threads;
// worker (from 0) tells whose thread it runs on, for state of its own. The
// calling thread is worker 0; where the system starts fewer threads than
// asked, the run goes on with those it has. The first exception a piece of
// work throws stops the handing out of work and is thrown again here, once
// every thread has ended.
void run_jobs(size_t count, unsigned workers, const std::function<void(size_t, unsigned)> &work);
