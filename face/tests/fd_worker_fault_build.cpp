// The worker code compiled with the thread-start seam of fd_worker_fault_hooks.h.
#include "fd_worker_fault_hooks.h"

#include "../engine/fd_core_workers.cpp"
