// Fault seams for building the pool from source inside the fault tests.
#pragma once

#include <pthread.h>
#include <stddef.h>

namespace tpqfault {
void* Alloc(size_t n);
int ThreadStart(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
void WorkerExit();
void PoolFreed();
// Worker threads of the process alive now (defined beside the pool's source).
int CrewThreads();
}  // namespace tpqfault

#define TPQ_ALLOC(n) tpqfault::Alloc(n)
#define TPQ_THREAD_START tpqfault::ThreadStart
#define TPQ_WORKER_EXIT_HOOK() tpqfault::WorkerExit()
#define TPQ_POOL_FREED_HOOK() tpqfault::PoolFreed()
// Threads end as soon as no pool holds them, so each pool starts its own.
#define TPQ_IDLE_MS 0
