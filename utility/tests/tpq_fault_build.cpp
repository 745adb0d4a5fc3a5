// The pool compiled with the fault seams of tpq_fault_hooks.h.
#include "tpq_fault_hooks.h"

#include "../tpq.cpp"
