// Worker pool: a FIFO of jobs drained by a fixed set of detached threads,
// which park between pools and serve the next pool of the process.

#include <pthread.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "nuvor_utility.h"
#include "qvn_platform_log.h"

// Seams for the fault tests, which build this file with their own versions.
#ifndef TPQ_ALLOC
#define TPQ_ALLOC(n) calloc(1, (n))
#endif
#ifndef TPQ_THREAD_START
#define TPQ_THREAD_START pthread_create
#endif
#ifndef TPQ_WORKER_EXIT_HOOK
#define TPQ_WORKER_EXIT_HOOK()
#endif
#ifndef TPQ_POOL_FREED_HOOK
#define TPQ_POOL_FREED_HOOK()
#endif
// Threads kept parked for later pools (0: every thread ends with its pool).
#ifndef TPQ_PARK_MAX
#define TPQ_PARK_MAX TPQ_MAX_THREADS
#endif
// A parked thread not taken by a pool within this time ends.
#ifndef TPQ_PARK_IDLE_MS
#define TPQ_PARK_IDLE_MS 5000
#endif

#define TPQ_TAG "utilTPQ"

namespace {

template <class T>
T* tpq_new() {
  void* p = TPQ_ALLOC(sizeof(T));
  return p != nullptr ? new (p) T() : nullptr;
}

template <class T>
void tpq_delete(T* p) {
  if (p == nullptr) return;
  p->~T();
  free(p);
}

}  // namespace

struct tpq_job {
  tpq_job* next = nullptr;
  tpq_job_fn fn = nullptr;
  void* arg = nullptr;
  int32_t job_id = 0;
  int32_t group_id = 0;
  int32_t group_job_id = 0;
};

struct tpq_queue {
  std::mutex lock;
  tpq_job* head = nullptr;
  tpq_job* tail = nullptr;
  std::atomic<int32_t> count{0};
};

struct tpq_worker {
  tpq_* pool = nullptr;
  rtinfo info{};
  uint32_t seen_run = 0;  // last run it drained (runs are numbered from 1)
  bool started = false;   // false when its thread could not be started
};

struct tpq_ {
  int32_t num_threads = 0;
  tpq_worker** workers = nullptr;
  std::atomic<int> running{0};
  std::atomic<int32_t> live_threads{0};  // changed under `lock`
  std::mutex lock;
  std::condition_variable threads_ended;  // live_threads reached 0
  char creator_name[16] = {};             // thread name for an unnamed pool
  // Runs: tpq_exec (or the stop) numbers a new run and wakes every worker
  // with one broadcast; the last worker to finish wakes the client.
  std::mutex run_lock;
  std::condition_variable run_posted;
  std::condition_variable run_done;
  std::atomic<uint32_t> run_number{0};
  std::atomic<int32_t> run_pending{0};  // started workers still in the run
  int32_t started = 0;
  tpq_queue* queue = nullptr;
  int32_t num_groups = 0;
  int32_t* group_counters = nullptr;
  const char* name = nullptr;
  // The client and every started worker hold one reference; the last one
  // releases the memory, so a worker outliving tpq_destroy stays valid.
  std::atomic<int> refs{1};
};

namespace {

void tpq_free_queue(tpq_queue* q) {
  if (q == nullptr) return;
  {
    std::lock_guard<std::mutex> g(q->lock);
    while (q->head != nullptr) {
      tpq_job* j = q->head;
      q->head = j->next;
      tpq_delete(j);
    }
    q->tail = nullptr;
    q->count.store(0);
  }
  tpq_delete(q);
}

void tpq_free_all(tpq_* pool) {
  tpq_free_queue(pool->queue);
  pool->queue = nullptr;
  free(pool->group_counters);
  if (pool->workers != nullptr) {
    for (int32_t i = 0; i < pool->num_threads; ++i) tpq_delete(pool->workers[i]);
    free(pool->workers);
  }
  tpq_delete(pool);
  TPQ_POOL_FREED_HOOK();
}

void tpq_release(tpq_* pool) {
  if (pool->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) tpq_free_all(pool);
}

// Serves one pool on the calling thread until the pool stops running.
void tpq_worker_loop(tpq_worker* w) {
  tpq_* pool = w->pool;
  tpq_queue* q = pool->queue;

  if (pool->name != nullptr && pool->name[0] != '\0') {
    platform_log_print('D', TPQ_TAG, "Set thread name as %s\n", pool->name);
    prctl(PR_SET_NAME, pool->name, 0, 0, 0);
  } else {
    platform_log_print('D', TPQ_TAG, "Warning! Thread name will be the same as parent thread\n");
    // A parked thread may carry an earlier pool's name.
    prctl(PR_SET_NAME, pool->creator_name, 0, 0, 0);
  }

  while (pool->running.load(std::memory_order_acquire) != 0) {
    // Wait for the next run.
    auto posted = [pool, w] { return pool->run_number.load(std::memory_order_acquire) != w->seen_run; };
    {
      std::unique_lock<std::mutex> g(pool->run_lock);
      pool->run_posted.wait(g, posted);
    }
    ++w->seen_run;  // the client posts the next run only after this one is done
    while (pool->running.load(std::memory_order_acquire) != 0 &&
           q->count.load(std::memory_order_acquire) != 0) {
      tpq_job* job;
      {
        std::lock_guard<std::mutex> g(q->lock);
        job = q->head;
        if (job == nullptr) continue;
        q->head = job->next;
        if (q->head == nullptr) q->tail = nullptr;
        q->count.fetch_sub(1, std::memory_order_acq_rel);
      }
      w->info.job_id = job->job_id;
      if (pool->num_groups > 0) {
        w->info.group_id = job->group_id;
        w->info.group_job_id = job->group_job_id;
        if (job->group_id >= 0) w->info.group_job_count = pool->group_counters[job->group_id];
      }
      job->fn(job->arg, &w->info);
      tpq_delete(job);
    }
    // Report the queue drained.
    std::lock_guard<std::mutex> g(pool->run_lock);
    if (pool->run_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pool->run_done.notify_one();
  }

  TPQ_WORKER_EXIT_HOOK();
  {
    std::lock_guard<std::mutex> g(pool->lock);
    if (--pool->live_threads == 0) pool->threads_ended.notify_all();
  }
  tpq_release(pool);
}

// A thread of the process that serves pools one after another and parks
// in between.
struct tpq_thread {
  pthread_t handle{};
  std::condition_variable wake;            // guarded by the park lock
  std::atomic<tpq_worker*> next{nullptr};  // the worker record to serve next (set under the park lock)
};

// Parked threads, newest last.  Never destroyed: parked threads wait on it
// until the process ends.
struct tpq_park {
  std::mutex lock;
  tpq_thread* idle[TPQ_PARK_MAX > 0 ? TPQ_PARK_MAX : 1] = {};
  int count = 0;
};

tpq_park& tpq_the_park() {
  static tpq_park* park = new tpq_park();
  return *park;
}

// Parks `t` until a pool takes it; null when the park is full or nobody
// took it within the idle time, and the thread should end.
tpq_worker* tpq_park_wait(tpq_thread* t) {
  tpq_park& park = tpq_the_park();
  auto taken = [t] { return t->next.load(std::memory_order_relaxed) != nullptr; };
  std::unique_lock<std::mutex> g(park.lock);
  if (park.count >= TPQ_PARK_MAX) return nullptr;
  t->next.store(nullptr, std::memory_order_relaxed);
  park.idle[park.count++] = t;
  if (t->wake.wait_for(g, std::chrono::milliseconds(TPQ_PARK_IDLE_MS), taken)) {
    return t->next.load(std::memory_order_relaxed);  // the taking pool removed it from the park
  }
  for (int i = 0; i < park.count; ++i) {
    if (park.idle[i] == t) {
      park.idle[i] = park.idle[--park.count];
      break;
    }
  }
  return nullptr;
}

// Hands `w` to a parked thread; false when none is parked.
bool tpq_park_take(tpq_worker* w) {
  tpq_park& park = tpq_the_park();
  std::lock_guard<std::mutex> g(park.lock);
  if (park.count == 0) return false;
  tpq_thread* t = park.idle[--park.count];
  t->next.store(w, std::memory_order_release);
  t->wake.notify_one();  // under the lock: the thread cannot end before this
  return true;
}

void* tpq_thread_main(void* arg) {
  tpq_thread* t = static_cast<tpq_thread*>(arg);
  for (tpq_worker* w = t->next.load(std::memory_order_acquire); w != nullptr; w = tpq_park_wait(t)) {
    tpq_worker_loop(w);
  }
  delete t;
  return nullptr;
}

// Gives `w` a thread: a parked one, else a new detached one.
bool tpq_start_worker(tpq_worker* w) {
  if (tpq_park_take(w)) return true;
  tpq_thread* t = new (std::nothrow) tpq_thread();
  if (t == nullptr) return false;
  t->next.store(w, std::memory_order_relaxed);
  if (TPQ_THREAD_START(&t->handle, nullptr, tpq_thread_main, t) != 0) {
    delete t;
    return false;
  }
  pthread_detach(t->handle);
  return true;
}

// Numbers a new run and wakes every started worker for it.
void tpq_post_run(tpq_* pool) {
  {
    std::lock_guard<std::mutex> g(pool->run_lock);
    pool->run_pending.store(pool->started, std::memory_order_relaxed);
    pool->run_number.fetch_add(1, std::memory_order_release);
  }
  pool->run_posted.notify_all();
}

// Stops the started workers, waits up to one second for them to end and
// drops the client's reference.
void tpq_shutdown(tpq_* pool) {
  pool->running.store(0, std::memory_order_release);
  tpq_post_run(pool);  // every worker wakes, finds the pool stopped and leaves
  auto ended = [pool] { return pool->live_threads.load(std::memory_order_acquire) == 0; };
  std::unique_lock<std::mutex> g(pool->lock);
  pool->threads_ended.wait_for(g, std::chrono::seconds(1), ended);
}

}  // namespace

extern "C" tpq_* tpq_group_create(int threads, int groups, const char* name) {
  tpq_* pool = tpq_new<tpq_>();
  if (pool == nullptr) {
    platform_log_print('E', TPQ_TAG, "tpq_create(): Could not allocate memory for thread pool\n");
    return nullptr;
  }
  pool->running.store(1);
  pool->num_threads = threads < 1 ? 4 : threads;
  if (pool->num_threads > TPQ_MAX_THREADS) {
    platform_log_print('W', TPQ_TAG, "tpq_create(): %d threads requested, using %d\n", threads,
                       TPQ_MAX_THREADS);
    pool->num_threads = TPQ_MAX_THREADS;
  }
  if (groups > TPQ_MAX_GROUPS) {
    platform_log_print('E', TPQ_TAG, "tpq_create(): %d job groups requested, at most %d\n", groups, TPQ_MAX_GROUPS);
    tpq_delete(pool);
    return nullptr;
  }
  if (groups >= 1) {
    pool->group_counters = static_cast<int32_t*>(TPQ_ALLOC(sizeof(int32_t) * static_cast<size_t>(groups)));
    if (pool->group_counters == nullptr) {
      platform_log_print('E', TPQ_TAG, "tpq_create(): Could not allocate memory for job groups\n");
      tpq_delete(pool);
      return nullptr;
    }
    pool->num_groups = groups;
  }

  pool->queue = tpq_new<tpq_queue>();
  if (pool->queue == nullptr) {
    platform_log_print('E', TPQ_TAG, "tpq_create(): Could not allocate memory for job queue\n");
    free(pool->group_counters);
    tpq_delete(pool);
    return nullptr;
  }

  pool->workers = static_cast<tpq_worker**>(TPQ_ALLOC(sizeof(tpq_worker*) * static_cast<size_t>(pool->num_threads)));
  if (pool->workers == nullptr) {
    platform_log_print('E', TPQ_TAG, "tpq_create(): Could not allocate memory for threads\n");
    tpq_free_queue(pool->queue);
    free(pool->group_counters);
    tpq_delete(pool);
    return nullptr;
  }
  pool->name = name;
  prctl(PR_GET_NAME, pool->creator_name, 0, 0, 0);
  pool->creator_name[sizeof(pool->creator_name) - 1] = '\0';

  int started = 0;
  for (int32_t i = 0; i < pool->num_threads; ++i) {
    tpq_worker* w = tpq_new<tpq_worker>();
    if (w == nullptr) {
      // Never end the host process: stop what was started and fail.
      platform_log_print('E', TPQ_TAG, "tpq_create(): Could not allocate memory for thread\n");
      tpq_shutdown(pool);
      tpq_release(pool);
      return nullptr;
    }
    pool->workers[i] = w;
    w->pool = pool;
    w->info.thread_id = i;
    w->info.thread_count = pool->num_threads;
    pool->refs.fetch_add(1);
    {
      // Counted before its thread runs; undone when no thread could serve it.
      std::lock_guard<std::mutex> g(pool->lock);
      ++pool->live_threads;
    }
    if (tpq_start_worker(w)) {
      w->started = true;
      ++started;
      pool->started = started;
    } else {
      {
        std::lock_guard<std::mutex> g(pool->lock);
        --pool->live_threads;
      }
      pool->refs.fetch_sub(1);
      platform_log_print('E', TPQ_TAG, "tpq_create(): Could not start thread %d\n", i);
    }
  }
  if (started == 0) {
    // Nobody would ever run a job: report the failure instead.
    platform_log_print('E', TPQ_TAG, "tpq_create(): Could not start any thread\n");
    tpq_release(pool);
    return nullptr;
  }

  platform_log_print('D', TPQ_TAG, "tpq_create(): %p %s threads\n", static_cast<void*>(pool),
                     name != nullptr ? name : "");
  return pool;
}

extern "C" tpq_* tpq_create(int threads, const char* name) { return tpq_group_create(threads, 0, name); }

namespace {

int tpq_enqueue(tpq_* pool, tpq_job_fn fn, void* arg, bool has_group, int group) {
  if (pool == nullptr || fn == nullptr) {
    platform_log_print('E', TPQ_TAG, "tpq_add_work(): null pool or job function\n");
    return -1;
  }
  if (has_group && pool->num_groups > 0 && group >= pool->num_groups) {
    platform_log_print('E', TPQ_TAG, "tpq_add_group_work(): group %d out of range (%d groups)\n", group,
                       pool->num_groups);
    return -1;
  }
  tpq_job* job = tpq_new<tpq_job>();
  if (job == nullptr) {
    platform_log_print('E', TPQ_TAG, "tpq_add_work(): Could not allocate memory for new job\n");
    return -1;
  }
  job->fn = fn;
  job->arg = arg;
  if (pool->num_groups > 0) {
    if (!has_group) {
      job->group_id = -1;
    } else {
      job->group_id = group;  // negative: in no group
      if (group >= 0) job->group_job_id = pool->group_counters[group]++;
    }
  }
  tpq_queue* q = pool->queue;
  std::lock_guard<std::mutex> g(q->lock);
  job->next = nullptr;
  job->job_id = q->count.load(std::memory_order_relaxed);
  q->count.fetch_add(1, std::memory_order_acq_rel);
  if (q->head == nullptr) {
    q->head = job;
  } else {
    q->tail->next = job;
  }
  q->tail = job;
  return 0;
}

}  // namespace

extern "C" int tpq_add_work(tpq_* pool, tpq_job_fn fn, void* arg) { return tpq_enqueue(pool, fn, arg, false, -1); }

extern "C" int tpq_add_group_work(int group, tpq_* pool, tpq_job_fn fn, void* arg) {
  return tpq_enqueue(pool, fn, arg, true, group);
}

extern "C" void tpq_exec(tpq_* pool, unsigned int /*unused*/) {
  if (pool == nullptr) return;
  const int32_t count = pool->queue->count.load(std::memory_order_acquire);
  for (int32_t i = 0; i < pool->num_threads; ++i) pool->workers[i]->info.job_count = count;
  tpq_post_run(pool);
  auto done = [pool] { return pool->run_pending.load(std::memory_order_acquire) == 0; };
  {
    std::unique_lock<std::mutex> g(pool->run_lock);
    pool->run_done.wait(g, done);
  }
  for (int32_t g = 0; g < pool->num_groups; ++g) pool->group_counters[g] = 0;
}

extern "C" void tpq_destroy(tpq_* pool) {
  if (pool == nullptr) return;
  const char* name = pool->name != nullptr ? pool->name : "";
  platform_log_print('D', TPQ_TAG, "tpq_destroy(): Start waiting %p %s threads\n", static_cast<void*>(pool), name);
  tpq_shutdown(pool);
  platform_log_print('D', TPQ_TAG, "tpq_destroy(): sleep 0 %p\n", static_cast<void*>(pool));
  tpq_release(pool);
}
