#pragma once
// Threads and the main thread: the stand-ins for the original platform's
// synchronous call to the main thread, message pumping and thread waits.
#include <functional>
#include <thread>

// True on the thread that created the application object.
bool IsMainThread();

// Runs `call` on the main thread and returns when it has run. On the main
// thread it runs inline. Exceptions thrown by `call` are rethrown to the caller.
void Synchronize(const std::function<void()>& call);

// Queues `call` to run on the main thread later (a posted message).
void PostToMainThread(std::function<void()> call);

// Serves pending events and queued main-thread calls once.
void ProcessMessages();

// Waits for a thread to finish while serving the synchronous calls it makes
// and pumping events, so a worker that calls Synchronize never deadlocks.
void WaitForThread(std::thread& t);

// Pumps events and sleeps `ms` milliseconds between checks until done() is true.
void WaitPumping(const std::function<bool()>& done, int ms = 20);
