// Work on several inputs at once: each worker takes the next input, one
// image handle each.
#pragma once

#include <stddef.h>

#include <functional>

// The cores this process may run on.
unsigned available_cores();
// Runs work(i, worker) for every i below count on up to workers threads;
// worker (from 0) tells whose thread it runs on, for state of its own.
void run_jobs(size_t count, unsigned workers, const std::function<void(size_t, unsigned)> &work);
