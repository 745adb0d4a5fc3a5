#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "camera_test_support.h"
#include "nuvor_utility.h"
#include "tpq_fault_hooks.h"

namespace tpqfault {
namespace {
std::atomic<int> g_alloc_calls{0};
std::atomic<int> g_fail_alloc_at{-1};  // 0-based allocation index that fails
std::atomic<int> g_start_calls{0};
std::atomic<unsigned> g_fail_start_mask{0};  // bit i: start of thread i fails
std::atomic<bool> g_hold_exit{false};
std::atomic<bool> g_release_exit{false};
std::atomic<int> g_freed{0};
}  // namespace

void* Alloc(size_t n) {
  const int k = g_alloc_calls.fetch_add(1);
  if (k == g_fail_alloc_at.load()) return nullptr;
  return calloc(1, n);
}

int ThreadStart(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  const int k = g_start_calls.fetch_add(1);
  if (k < 32 && (g_fail_start_mask.load() & (1u << k)) != 0) return EAGAIN;
  return pthread_create(t, attr, fn, arg);
}

void WorkerExit() {
  if (!g_hold_exit.load()) return;
  while (!g_release_exit.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void PoolFreed() { g_freed.fetch_add(1); }
}  // namespace tpqfault

namespace {

using namespace tpqfault;

class PoolFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // Threads of earlier tests end once no pool holds them; wait for that, so
    // that every pool here starts threads of its own.
    for (int i = 0; i < 2000 && CrewThreads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_alloc_calls = 0;
    g_fail_alloc_at = -1;
    g_start_calls = 0;
    g_fail_start_mask = 0;
    g_hold_exit = false;
    g_release_exit = false;
    g_freed = 0;
  }
  // Waits until the pool memory has been released (by whichever side was last).
  static bool WaitFreed(int n) {
    for (int i = 0; i < 4000 && g_freed.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_freed.load() >= n;
  }
};

std::atomic<int> g_runs{0};
void* CountJob(void*, rtinfo*) {
  g_runs.fetch_add(1);
  return nullptr;
}

TEST_F(PoolFaults, EarlyAllocationFailuresReturnNull) {
  // Allocation order of a grouped pool: pool, group counters, queue, worker array.
  const char* messages[4] = {"Could not allocate memory for thread pool", "Could not allocate memory for job groups",
                             "Could not allocate memory for job queue", "Could not allocate memory for threads"};
  for (int at = 0; at < 4; ++at) {
    SetUp();
    camtest::LogCapture log;
    g_fail_alloc_at = at;
    EXPECT_EQ(tpq_group_create(2, 3, "f"), nullptr) << "allocation " << at;
    EXPECT_TRUE(log.Contains(messages[at], 'E', "utilTPQ")) << messages[at];
    EXPECT_EQ(g_start_calls.load(), 0);
  }
}

TEST_F(PoolFaults, WorkerRecordFailureStopsStartedWorkersAndReturnsNull) {
  camtest::LogCapture log;
  // pool, queue, worker array, worker 0, worker 1, worker 2 (fails)
  g_fail_alloc_at = 5;
  EXPECT_EQ(tpq_create(4, "f"), nullptr);
  EXPECT_TRUE(log.Contains("tpq_create(): Could not allocate memory for thread", 'E', "utilTPQ"));
  EXPECT_EQ(g_start_calls.load(), 2);
  EXPECT_TRUE(WaitFreed(1));
}

TEST_F(PoolFaults, WorkerThatFailedToStartIsSkipped) {
  g_runs = 0;
  camtest::LogCapture log;
  g_fail_start_mask = 0b0101;  // threads 0 and 2 never start
  tpq_* pool = tpq_create(4, "f");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(log.Count("Could not start thread", 'E', "utilTPQ"), 2u);
  for (int batch = 0; batch < 3; ++batch) {
    for (int i = 0; i < 17; ++i) ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
    tpq_exec(pool, 0);  // must not wait for the missing workers
  }
  EXPECT_EQ(g_runs.load(), 51);
  const auto t0 = std::chrono::steady_clock::now();
  tpq_destroy(pool);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), 500);
  EXPECT_TRUE(WaitFreed(1));
}

TEST_F(PoolFaults, NoWorkerStartedFailsCreation) {
  camtest::LogCapture log;
  g_fail_start_mask = 0b111;
  EXPECT_EQ(tpq_create(3, "f"), nullptr);
  EXPECT_TRUE(log.Contains("Could not start any thread", 'E', "utilTPQ"));
  EXPECT_EQ(g_freed.load(), 1);
}

TEST_F(PoolFaults, JobAllocationFailureLeavesQueueUnchanged) {
  g_runs = 0;
  tpq_* pool = tpq_create(2, "f");
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
  camtest::LogCapture log;
  g_fail_alloc_at = g_alloc_calls.load();
  EXPECT_EQ(tpq_add_work(pool, CountJob, nullptr), -1);
  EXPECT_TRUE(log.Contains("tpq_add_work(): Could not allocate memory for new job", 'E', "utilTPQ"));
  ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
  tpq_exec(pool, 0);
  EXPECT_EQ(g_runs.load(), 2);
  tpq_destroy(pool);
}

TEST_F(PoolFaults, WorkerOutlivingDestroyKeepsItsMemory) {
  g_runs = 0;
  g_hold_exit = true;  // workers stall on their way out of a run
  tpq_* pool = tpq_create(2, "slow");
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
  tpq_exec(pool, 0);  // returns once the queue is drained
  EXPECT_EQ(g_runs.load(), 1);
  ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);  // never run
  const auto t0 = std::chrono::steady_clock::now();
  tpq_destroy(pool);  // gives up after about one second
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 900);
  EXPECT_EQ(g_freed.load(), 0);  // the stalled workers still hold it
  g_release_exit = true;
  EXPECT_TRUE(WaitFreed(1));  // the last worker out releases it (ASan checks the access)
}

}  // namespace
