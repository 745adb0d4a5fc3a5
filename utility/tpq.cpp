// Worker pool: a FIFO of jobs drained by a fixed set of detached threads.

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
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

#define TPQ_TAG "utilTPQ"

// Binary semaphore: signalled by one thread, awaited by another.
struct tpq_sem {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;

  void post() {
    {
      std::lock_guard<std::mutex> g(m);
      signalled = true;
    }
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return signalled; });
    signalled = false;
  }
};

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
  pthread_t thread{};
  tpq_* pool = nullptr;
  rtinfo info{};
  tpq_sem start;
  tpq_sem done;
  bool started = false;  // false when its thread could not be started
};

struct tpq_ {
  int32_t num_threads = 0;
  tpq_worker** workers = nullptr;
  std::atomic<int> running{0};
  int32_t live_threads = 0;
  std::mutex lock;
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

void* tpq_worker_loop(void* arg) {
  tpq_worker* w = static_cast<tpq_worker*>(arg);
  tpq_* pool = w->pool;
  tpq_queue* q = pool->queue;

  if (pool->name != nullptr && pool->name[0] != '\0') {
    platform_log_print('D', TPQ_TAG, "Set thread name as %s\n", pool->name);
    prctl(PR_SET_NAME, pool->name, 0, 0, 0);
  } else {
    platform_log_print('D', TPQ_TAG, "Warning! Thread name will be the same as parent thread\n");
  }

  while (pool->running.load(std::memory_order_acquire) != 0) {
    w->start.wait();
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
    w->done.post();
  }

  TPQ_WORKER_EXIT_HOOK();
  {
    std::lock_guard<std::mutex> g(pool->lock);
    --pool->live_threads;
  }
  tpq_release(pool);
  return nullptr;
}

// Stops the started workers, waits up to one second for them to end and
// drops the client's reference.
void tpq_shutdown(tpq_* pool) {
  pool->running.store(0, std::memory_order_release);
  for (int32_t i = 0; i < pool->num_threads; ++i) {
    tpq_worker* w = pool->workers[i];
    if (w != nullptr && w->started) w->start.post();
  }
  for (int poll = 0; poll < 4000; ++poll) {
    {
      std::lock_guard<std::mutex> g(pool->lock);
      if (pool->live_threads == 0) break;
    }
    usleep(250);
  }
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
    if (TPQ_THREAD_START(&w->thread, nullptr, tpq_worker_loop, w) == 0) {
      w->started = true;
      ++started;
      {
        std::lock_guard<std::mutex> g(pool->lock);
        ++pool->live_threads;
      }
      pthread_detach(w->thread);
    } else {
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
  for (int32_t i = 0; i < pool->num_threads; ++i) {
    if (pool->workers[i]->started) pool->workers[i]->start.post();
  }
  for (int32_t i = 0; i < pool->num_threads; ++i) {
    if (pool->workers[i]->started) pool->workers[i]->done.wait();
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
