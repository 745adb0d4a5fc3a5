// Fault seam for building the worker code from source inside the fault tests.
#pragma once

#include <pthread.h>

namespace fdfault {
// pthread_create, except that the starts whose index (counted from the last
// Arm) has its bit set in the armed mask fail.
int ThreadStart(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
void Arm(unsigned mask);
}  // namespace fdfault

#define FD_THREAD_START fdfault::ThreadStart
