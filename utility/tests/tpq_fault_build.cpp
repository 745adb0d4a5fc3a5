// The pool compiled with the fault seams of tpq_fault_hooks.h.
#include "tpq_fault_hooks.h"

#include "../tpq.cpp"

int tpqfault::CrewThreads() {
  std::lock_guard<std::mutex> g(tpq_the_crew().lock);
  return tpq_the_crew().threads;
}
