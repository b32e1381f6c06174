// Threads kept parked for work handed off the calling thread. On a busy or virtual machine a
// new thread can take milliseconds before it first runs, while a parked one wakes in tens of
// microseconds: work that is worth a second thread only for some milliseconds (a picture's
// rows, a resampling pass) gets one in time only this way.
#pragma once

#include <functional>
#include <future>

namespace zintaro {

// Runs Work on a parked thread, starting one when none is free; the future is ready when
// Work has returned and carries what it threw. Raises std::system_error when no thread can
// be had. A thread that finishes its work parks again, for the next.
std::future<void> RunOnSpareThread(std::function<void()> Work);

// Starts threads until Count of them are parked or busy, so that the first work handed off
// does not wait for one to start. Threads that cannot be had are not an error.
void KeepSpareThreads(int Count);

}  // namespace zintaro
