#pragma once
// Threads and the main thread: the stand-ins for the original platform's
// synchronous call to the main thread, message pumping and thread waits.
//
// Calls for the main thread are served in the order they were made, by the
// main thread's event loop and by every wait below. Without an application
// object (QCoreApplication) calls made on another thread run at once on that
// thread. The application object must outlive every thread that calls
// Synchronize.
#include <functional>
#include <thread>

// True on the thread that created the application object (without one, the
// thread that started the program).
bool IsMainThread();

// Runs `call` on the main thread and returns when it has run. On the main
// thread it runs inline. Exceptions thrown by `call` are rethrown to the caller.
void Synchronize(const std::function<void()>& call);

// Queues `call` to run on the main thread later (a posted message), also when
// made on the main thread. An exception it throws is reported on stderr.
void PostToMainThread(std::function<void()> call);

// Serves pending events and queued main-thread calls once (nothing when
// called off the main thread).
void ProcessMessages();

// Waits for a thread to finish while serving the synchronous calls it makes
// and pumping events, so a worker that calls Synchronize never deadlocks. The
// thread is joined when this returns. Off the main thread it simply joins.
void WaitForThread(std::thread& t);

// Pumps events and sleeps `ms` milliseconds between checks until done() is
// true (a queued call wakes the sleep early). Off the main thread it sleeps
// without pumping.
void WaitPumping(const std::function<bool()>& done, int ms = 20);

// Lowers the calling thread's priority one step below the process's (the
// original platform's "lower" thread priority), for background writers that
// must not slow the user's work. False when the system refused.
bool LowerThreadPriority();
