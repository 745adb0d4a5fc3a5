/*
 * Exercises the pool's public calls: creating plain and grouped pools, queuing jobs, running a
 * batch with tpq_exec and destroying, checked through the rtinfo each job receives, through log
 * lines and through thread ids. Jobs write into shared recorders under a mutex, and the test
 * thread reads them after tpq_exec with no further locking, so each check also relies on tpq_exec
 * returning only after every queued job has run. Several tests reuse one pool for more than one
 * batch, which checks that job ids and group counters restart with each run. The last tests check
 * that pools draw on threads shared by the process: a later pool reuses threads left by an earlier
 * one, live pools run at the same time, idle threads end, and a forked child can start pools of
 * its own.
 */
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "nuvor_utility.h"

namespace {

// Records every call: which job id ran, and the rtinfo it saw.
struct Recorder {
  // Several workers append at the same time, so both vectors are only touched under this lock.
  std::mutex lock;
  // seen[k] and tags[k] are pushed under one lock, so the same index always pairs an rtinfo with
  // the tag of the job that saw it.
  std::vector<rtinfo> seen;
  std::vector<int> tags;  // the per-job tag passed as arg
};

// Each queued job gets its own JobArg, so the tag tells which queued job ran, while the Recorder
// is shared by all of them.
struct JobArg {
  Recorder* rec;
  int tag;
};

// Copies *info by value, so the record does not depend on the pointer staying valid once the call
// returns.
void* RecordJob(void* arg, rtinfo* info) {
  auto* a = static_cast<JobArg*>(arg);
  std::lock_guard<std::mutex> g(a->rec->lock);
  a->rec->seen.push_back(*info);
  a->rec->tags.push_back(a->tag);
  return nullptr;
}

// The parameter is the thread count handed to tpq_create, including counts below 1.
class PoolThreads : public ::testing::TestWithParam<int> {};

TEST_P(PoolThreads, EveryJobRunsOnceAndIdsRestartPerBatch) {
  const int requested = GetParam();
  // A count below 1 is expected to give 4 threads: both -3 and 0 expect thread_count 4 in every
  // rtinfo.
  const int expected_threads = requested < 1 ? 4 : requested;
  tpq_* pool = tpq_create(requested, "nr_test_pool");
  ASSERT_NE(pool, nullptr);
  for (int batch = 0; batch < 3; ++batch) {
    // The batches go from fewer jobs than threads to many jobs per thread, on the same pool.
    const int jobs = 5 + batch * 37;  // 5, 42, 79
    Recorder rec;
    // Sized before queuing, so the pointers &args[i] handed to the pool stay valid; growing the
    // vector later could move them.
    std::vector<JobArg> args(jobs);
    for (int i = 0; i < jobs; ++i) {
      args[i] = {&rec, i};
      ASSERT_EQ(tpq_add_work(pool, RecordJob, &args[i]), 0);
    }
    tpq_exec(pool, 0);
    // The size is checked first, so a lost job fails here rather than through an out-of-range
    // index below.
    ASSERT_EQ(rec.seen.size(), static_cast<size_t>(jobs));
    // Counting ids and tags separately catches a job that runs twice or is skipped, even when
    // every id matches its tag.
    std::vector<int> id_hits(jobs, 0), tag_hits(jobs, 0);
    for (size_t k = 0; k < rec.seen.size(); ++k) {
      const rtinfo& r = rec.seen[k];
      ASSERT_GE(r.job_id, 0);
      ASSERT_LT(r.job_id, jobs);
      ++id_hits[r.job_id];
      ++tag_hits[rec.tags[k]];
      // Jobs are numbered in queuing order.
      EXPECT_EQ(r.job_id, rec.tags[k]);
      EXPECT_EQ(r.job_count, jobs);
      EXPECT_EQ(r.thread_count, expected_threads);
      EXPECT_GE(r.thread_id, 0);
      EXPECT_LT(r.thread_id, expected_threads);
      // A pool made without groups reports all three group fields as zero.
      EXPECT_EQ(r.group_id, 0);
      EXPECT_EQ(r.group_job_id, 0);
      EXPECT_EQ(r.group_job_count, 0);
    }
    for (int i = 0; i < jobs; ++i) {
      EXPECT_EQ(id_hits[i], 1) << "job id " << i;
      EXPECT_EQ(tag_hits[i], 1) << "job " << i;
    }
  }
  tpq_destroy(pool);
}

INSTANTIATE_TEST_SUITE_P(Counts, PoolThreads, ::testing::Values(-3, 0, 1, 2, 3, 4, 8));

// Three threads and two groups; the second batch repeats the same queue, so the group counters
// must reset after each run.
TEST(Pool, GroupsNumberJobsWithinEachGroupAndResetAfterRun) {
  tpq_* pool = tpq_group_create(3, 2, "grp");
  ASSERT_NE(pool, nullptr);
  for (int batch = 0; batch < 2; ++batch) {
    Recorder rec;
    JobArg a[4] = {{&rec, 0}, {&rec, 1}, {&rec, 2}, {&rec, 3}};
    ASSERT_EQ(tpq_add_group_work(1, pool, RecordJob, &a[0]), 0);
    ASSERT_EQ(tpq_add_group_work(1, pool, RecordJob, &a[1]), 0);
    ASSERT_EQ(tpq_add_group_work(0, pool, RecordJob, &a[2]), 0);
    ASSERT_EQ(tpq_add_work(pool, RecordJob, &a[3]), 0);
    tpq_exec(pool, 0);
    ASSERT_EQ(rec.seen.size(), 4u);
    // Rows are indexed by tag as {group_id, group_job_id, group_job_count}: tags 0 and 1 are jobs
    // 0 and 1 of the two in group 1, tag 2 is the only job of group 0, and tag 3 (plain
    // tpq_add_work) reports group -1 and its group counters are not checked.
    const int want[4][3] = {{1, 0, 2}, {1, 1, 2}, {0, 0, 1}, {-1, 0, 0}};
    for (size_t k = 0; k < 4; ++k) {
      const int t = rec.tags[k];
      const rtinfo& r = rec.seen[k];
      EXPECT_EQ(r.job_id, t);
      EXPECT_EQ(r.group_id, want[t][0]) << "job " << t;
      if (t < 3) {
        EXPECT_EQ(r.group_job_id, want[t][1]) << "job " << t;
        EXPECT_EQ(r.group_job_count, want[t][2]) << "job " << t;
      }
    }
  }
  tpq_destroy(pool);
}

TEST(Pool, NegativeGroupQueuesInNoGroup) {
  tpq_* pool = tpq_group_create(2, 2, "grp");
  ASSERT_NE(pool, nullptr);
  Recorder rec;
  JobArg a{&rec, 0};
  JobArg b{&rec, 1};
  // The group-0 job goes first; the job queued under -5 must not raise group 0's count above 1.
  ASSERT_EQ(tpq_add_group_work(0, pool, RecordJob, &b), 0);
  ASSERT_EQ(tpq_add_group_work(-5, pool, RecordJob, &a), 0);
  tpq_exec(pool, 0);
  ASSERT_EQ(rec.seen.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    if (rec.tags[k] == 0) {
      EXPECT_EQ(rec.seen[k].group_id, -5);  // reported as given, counted in no group
      EXPECT_EQ(rec.seen[k].group_job_id, 0);
    } else {
      EXPECT_EQ(rec.seen[k].group_id, 0);
      EXPECT_EQ(rec.seen[k].group_job_count, 1);
    }
  }
  tpq_destroy(pool);
}

// With two groups the valid indices are 0 and 1, so 2 and 1000000 are both refused.
TEST(Pool, GroupIndexOutOfRangeIsRefused) {
  camtest::LogCapture log;
  tpq_* pool = tpq_group_create(2, 2, "grp");
  ASSERT_NE(pool, nullptr);
  Recorder rec;
  JobArg a[2] = {{&rec, 0}, {&rec, 1}};
  EXPECT_EQ(tpq_add_group_work(2, pool, RecordJob, &a[0]), -1);
  EXPECT_EQ(tpq_add_group_work(1000000, pool, RecordJob, &a[0]), -1);
  EXPECT_TRUE(log.Contains("out of range", 'E', "utilTPQ"));
  ASSERT_EQ(tpq_add_group_work(1, pool, RecordJob, &a[1]), 0);
  tpq_exec(pool, 0);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.tags[0], 1);
  // Refused jobs take no id: the one accepted job is job 0 of 1.
  EXPECT_EQ(rec.seen[0].job_count, 1);
  EXPECT_EQ(rec.seen[0].job_id, 0);
  tpq_destroy(pool);
}

// A plain pool accepts any group index, even 7, and reports zeros as for ungrouped jobs.
TEST(Pool, PoolWithoutGroupsIgnoresGroupArgument) {
  tpq_* pool = tpq_create(2, "plain");
  ASSERT_NE(pool, nullptr);
  Recorder rec;
  JobArg a[2] = {{&rec, 0}, {&rec, 1}};
  ASSERT_EQ(tpq_add_group_work(1, pool, RecordJob, &a[0]), 0);
  ASSERT_EQ(tpq_add_group_work(7, pool, RecordJob, &a[1]), 0);
  tpq_exec(pool, 0);
  ASSERT_EQ(rec.seen.size(), 2u);
  for (const rtinfo& r : rec.seen) {
    EXPECT_EQ(r.group_id, 0);
    EXPECT_EQ(r.group_job_id, 0);
    EXPECT_EQ(r.group_job_count, 0);
  }
  tpq_destroy(pool);
}

std::atomic<int> g_calls{0};
void* CountJob(void*, rtinfo*) {
  g_calls.fetch_add(1);
  return nullptr;
}

// Two runs on an empty queue return without a call, and the pool still runs a job queued
// afterwards.
TEST(Pool, ExecOnEmptyQueueCallsNothing) {
  g_calls = 0;
  tpq_* pool = tpq_create(3, "empty");
  ASSERT_NE(pool, nullptr);
  tpq_exec(pool, 0);
  tpq_exec(pool, 0);
  EXPECT_EQ(g_calls.load(), 0);
  ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
  tpq_exec(pool, 0);
  EXPECT_EQ(g_calls.load(), 1);
  tpq_destroy(pool);
}

// Ten jobs are queued but never run; destroy drops them without calling any, and with idle workers
// it returns within 500 ms.
TEST(Pool, DestroyFreesJobsNeverRunAndReturnsQuicklyWhenIdle) {
  g_calls = 0;
  camtest::LogCapture log;
  tpq_* pool = tpq_create(4, "idle");
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(tpq_add_work(pool, CountJob, nullptr), 0);
  const auto t0 = std::chrono::steady_clock::now();
  tpq_destroy(pool);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(ms.count(), 500);
  EXPECT_EQ(g_calls.load(), 0);
  EXPECT_TRUE(log.Contains("tpq_destroy(): Start waiting", 'D', "utilTPQ"));
  EXPECT_TRUE(log.Contains("tpq_destroy(): sleep 0", 'D', "utilTPQ"));
}

std::mutex g_name_lock;
std::vector<std::string> g_names;
// Records the name of the thread running the job; Linux keeps thread names in 16 bytes with the
// terminator, so a 32-byte buffer holds any name.
void* NameJob(void*, rtinfo*) {
  char name[32] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  std::lock_guard<std::mutex> g(g_name_lock);
  g_names.push_back(name);
  return nullptr;
}

TEST(Pool, WorkersTakeThePoolNameOrKeepTheCallersWithAnEmptyName) {
  {
    camtest::LogCapture log;
    g_names.clear();
    // The name has 15 characters, which just fits the 16-byte thread name, so it comes back whole.
    tpq_* pool = tpq_create(2, "MultiCCR_Thread");
    ASSERT_NE(pool, nullptr);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(tpq_add_work(pool, NameJob, nullptr), 0);
    tpq_exec(pool, 0);
    tpq_destroy(pool);
    ASSERT_EQ(g_names.size(), 4u);
    for (const auto& n : g_names) EXPECT_EQ(n, "MultiCCR_Thread");
    // One naming line per worker: two threads give two lines.
    EXPECT_EQ(log.Count("Set thread name as MultiCCR_Thread", 'D', "utilTPQ"), 2u);
    EXPECT_TRUE(log.Contains("tpq_create():", 'D', "utilTPQ"));
  }
  {
    camtest::LogCapture log;
    char mine[32] = {};
    prctl(PR_GET_NAME, mine, 0, 0, 0);
    g_names.clear();
    // An empty name leaves each worker with the name of the creating thread, which is read just
    // above into mine; three threads give three warnings.
    tpq_* pool = tpq_create(3, "");
    ASSERT_NE(pool, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(tpq_add_work(pool, NameJob, nullptr), 0);
    tpq_exec(pool, 0);
    tpq_destroy(pool);
    ASSERT_EQ(g_names.size(), 3u);
    for (const auto& n : g_names) EXPECT_EQ(n, mine);
    EXPECT_EQ(log.Count("Warning! Thread name will be the same as parent thread", 'D', "utilTPQ"), 3u);
  }
}

TEST(Pool, ThreadCountAboveTheLimitIsLowered) {
  camtest::LogCapture log;
  // 100000 is lowered to TPQ_MAX_THREADS with a warning naming the requested count, rather than
  // failing creation.
  tpq_* pool = tpq_create(100000, "big");
  ASSERT_NE(pool, nullptr);
  Recorder rec;
  JobArg a{&rec, 0};
  ASSERT_EQ(tpq_add_work(pool, RecordJob, &a), 0);
  tpq_exec(pool, 0);
  tpq_destroy(pool);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].thread_count, TPQ_MAX_THREADS);
  EXPECT_TRUE(log.Contains("100000 threads requested", 'W', "utilTPQ"));
}

TEST(Pool, GroupCountAboveTheLimitFailsCreation) {
  camtest::LogCapture log;
  // Unlike the thread count, too many groups fails creation; exactly TPQ_MAX_GROUPS is accepted
  // and its highest index, TPQ_MAX_GROUPS - 1, is usable.
  EXPECT_EQ(tpq_group_create(2, TPQ_MAX_GROUPS + 1, "g"), nullptr);
  EXPECT_TRUE(log.Contains("job groups requested", 'E', "utilTPQ"));
  tpq_* pool = tpq_group_create(1, TPQ_MAX_GROUPS, "g");
  ASSERT_NE(pool, nullptr);
  Recorder rec;
  JobArg a{&rec, 0};
  ASSERT_EQ(tpq_add_group_work(TPQ_MAX_GROUPS - 1, pool, RecordJob, &a), 0);
  tpq_exec(pool, 0);
  tpq_destroy(pool);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].group_id, TPQ_MAX_GROUPS - 1);
  EXPECT_EQ(rec.seen[0].group_job_count, 1);
}

// Null pools and a null job function must be refused with -1, or ignored by exec and destroy; the
// test passes if nothing crashes.
TEST(Pool, NullArgumentsAreRefusedWithoutCrash) {
  EXPECT_EQ(tpq_add_work(nullptr, CountJob, nullptr), -1);
  EXPECT_EQ(tpq_add_group_work(0, nullptr, CountJob, nullptr), -1);
  tpq_* pool = tpq_create(1, "n");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(tpq_add_work(pool, nullptr, nullptr), -1);
  tpq_exec(pool, 0);
  tpq_destroy(pool);
  tpq_exec(nullptr, 0);
  tpq_destroy(nullptr);
}

// Jobs write disjoint slices of a shared buffer; the caller reads it after
// tpq_exec with no further synchronisation.
struct Slice {
  std::vector<int>* out;
  int begin, end;
};
void* FillSlice(void* arg, rtinfo*) {
  auto* s = static_cast<Slice*>(arg);
  for (int i = s->begin; i < s->end; ++i) (*s->out)[i] = i * 3;
  return nullptr;
}

// One run of `n` slice jobs; every slice is written when tpq_exec returns.
void RunSlices(tpq_* pool, int n) {
  // Filled with -1 so an unwritten element fails the check; slice j covers [j*100, j*100+100),
  // e.g. j = 2 writes 200..299 with values 600..897.
  std::vector<int> out(static_cast<size_t>(n) * 100, -1);
  std::vector<Slice> slices(n);
  for (int j = 0; j < n; ++j) {
    slices[j] = {&out, j * 100, j * 100 + 100};
    ASSERT_EQ(tpq_add_work(pool, FillSlice, &slices[j]), 0);
  }
  tpq_exec(pool, 0);
  // An ASSERT in this void helper returns only from the helper; gtest still records the failure
  // for the calling test.
  for (int i = 0; i < n * 100; ++i) ASSERT_EQ(out[i], i * 3);
}

TEST(Pool, JobWritesAreVisibleAfterExec) {
  tpq_* pool = tpq_create(4, "vis");
  ASSERT_NE(pool, nullptr);
  // Twenty runs of 64 slices on four threads give many chances for a write not yet visible after
  // tpq_exec.
  for (int round = 0; round < 20; ++round) RunSlices(pool, 64);
  tpq_destroy(pool);
}

// A slice job that first sleeps, so that a run outlasts the time the
// caller polls for its end before it sleeps itself.
void* SlowFillSlice(void* arg, rtinfo* info) {
  // 3 ms is long enough that a run outlasts the caller's polling before it sleeps.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return FillSlice(arg, info);
}

TEST(Pool, RunsEndWithEveryJobWhetherTheThreadsPollOrSleep) {
  tpq_* pool = tpq_create(2, "poll_or_sleep");
  ASSERT_NE(pool, nullptr);
  for (int round = 0; round < 6; ++round) {
    // Rounds 2 to 5 follow a pause longer than the idle threads poll, and
    // rounds 4 and 5 take longer than the caller polls.
    if (round >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int n = 8;
    std::vector<int> out(static_cast<size_t>(n) * 100, -1);
    std::vector<Slice> slices(n);
    for (int j = 0; j < n; ++j) {
      slices[j] = {&out, j * 100, j * 100 + 100};
      ASSERT_EQ(tpq_add_work(pool, round >= 4 ? SlowFillSlice : FillSlice, &slices[j]), 0);
    }
    tpq_exec(pool, 0);
    for (int i = 0; i < n * 100; ++i) ASSERT_EQ(out[i], i * 3) << "round " << round;
  }
  tpq_destroy(pool);
}

// Each job waits until `want` jobs have started, so every worker runs
// exactly one of them; records the thread that ran it.
struct Meeting {
  std::atomic<int> arrived{0};
  int want = 0;
  std::mutex lock;
  std::set<long> threads;
};
void* MeetJob(void* arg, rtinfo*) {
  auto* m = static_cast<Meeting*>(arg);
  m->arrived.fetch_add(1);
  // The wait is bounded at about 5 s, so too few workers make the thread count fall short instead
  // of hanging the test.
  for (int i = 0; i < 5000 && m->arrived.load() < m->want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard<std::mutex> g(m->lock);
  // The kernel thread id differs for each thread of the process, so the set size counts the
  // distinct workers.
  m->threads.insert(static_cast<long>(syscall(SYS_gettid)));
  return nullptr;
}

// n should not exceed the pool's threads; only then does each worker run exactly one job and the
// set hold n ids.
std::set<long> PoolThreadIds(tpq_* pool, int n) {
  Meeting m;
  m.want = n;
  for (int i = 0; i < n; ++i) EXPECT_EQ(tpq_add_work(pool, MeetJob, &m), 0);
  tpq_exec(pool, 0);
  return m.threads;
}

TEST(PoolThreadsOfTheProcess, NextPoolServedByThreadsThatAlreadyExist) {
  tpq_* first = tpq_create(4, "first");
  ASSERT_NE(first, nullptr);
  const std::set<long> a = PoolThreadIds(first, 4);
  tpq_destroy(first);
  ASSERT_EQ(a.size(), 4u);
  // Snapshot taken after the first pool is gone; each worker of the second pool must already
  // appear in it.
  const std::set<long> before = camtest::ThreadIds();
  tpq_* second = tpq_create(4, "second");
  ASSERT_NE(second, nullptr);
  const std::set<long> b = PoolThreadIds(second, 4);
  tpq_destroy(second);
  ASSERT_EQ(b.size(), 4u);
  for (long t : b) EXPECT_EQ(before.count(t), 1u) << "thread " << t << " was started for the second pool";
}

TEST(PoolThreadsOfTheProcess, PoolsAliveTogetherRunAtOnceOnThreadsOfTheirOwn) {
  // Every job waits for all five of both pools' jobs to have started: the
  // runs finish only if each pool's workers got threads at the same time.
  tpq_* p = tpq_create(3, "p");
  tpq_* q = tpq_create(2, "q");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  Meeting m;
  m.want = 5;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tpq_add_work(p, MeetJob, &m), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(tpq_add_work(q, MeetJob, &m), 0);
  // q runs from another thread so both runs are in flight at once; the meeting of five needs all
  // five workers at the same time.
  std::thread other([q] { tpq_exec(q, 0); });
  tpq_exec(p, 0);
  other.join();
  EXPECT_EQ(m.arrived.load(), 5);
  EXPECT_EQ(m.threads.size(), 5u);
  tpq_destroy(q);
  RunSlices(p, 3);  // p keeps running after q is gone
  tpq_destroy(p);
}

TEST(PoolThreadsOfTheProcess, IdleThreadsEndWhenNoPoolHoldsThem) {
  tpq_* pool = tpq_create(2, "idle_end");
  ASSERT_NE(pool, nullptr);
  const std::set<long> ids = PoolThreadIds(pool, 2);
  tpq_destroy(pool);
  ASSERT_EQ(ids.size(), 2u);
  // A thread counts as alive while /proc/self/task/<tid> exists.
  auto alive = [&ids] {
    int n = 0;
    for (long t : ids) {
      struct stat st;
      const std::string path = "/proc/self/task/" + std::to_string(t);
      if (stat(path.c_str(), &st) == 0) ++n;
    }
    return n;
  };
  // Right after destroy both threads are still there, idle.
  EXPECT_EQ(alive(), 2);  // idle, kept for the next pool
  EXPECT_TRUE(camtest::Eventually([&alive] { return alive() == 0; })) << alive() << " of them still listed";
}

TEST(PoolThreadsOfTheProcess, ForkedChildRunsPoolsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded process that starts threads";
#else
  // Set by the build for tests CTest runs through an emulator.
  const char* emulator = std::getenv("CAMERA_TEST_EMULATOR");
  if (emulator != nullptr && emulator[0] != '\0') {
    GTEST_SKIP() << "runs under " << emulator
                 << ", whose user mode aborts a forked child that starts a thread while a thread of the parent is alive";
  }
  tpq_* pool = tpq_create(2, "before_fork");  // idle threads in the parent
  ASSERT_NE(pool, nullptr);
  // Both threads run a job, so neither is still starting up (and inside the
  // allocator) when the process forks.
  ASSERT_EQ(PoolThreadIds(pool, 2).size(), 2u);
  tpq_destroy(pool);
  // Only the forking thread exists in the child; the parent's idle pool threads do not come with
  // it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A hang ends the child with SIGALRM, which the parent sees as not WIFEXITED.
    alarm(10);  // a hang ends the child with a signal
    tpq_* p = tpq_create(2, "after_fork");
    g_calls = 0;
    // This resets the child's copy of g_calls; the parent's counter is untouched.
    for (int i = 0; i < 5 && p != nullptr; ++i) tpq_add_work(p, CountJob, nullptr);
    if (p != nullptr) {
      tpq_exec(p, 0);
      tpq_destroy(p);
    }
    // _exit skips exit handlers and gtest teardown in the child; status 0 only when the pool was
    // created and all five jobs ran.
    _exit(p != nullptr && g_calls.load() == 5 ? 0 : 1);
  }
  int status = 0;
  // waitpid returns the child's pid once it ends, with its status filled in for the two checks
  // below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
