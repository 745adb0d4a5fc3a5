// Worker pool: a FIFO of jobs drained by the pool's workers, each served in
// every run by one of the process's detached worker threads.

#include <pthread.h>
#include <sched.h>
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
// An idle thread that no live pool holds ends after this many milliseconds
// without work (0: at once, so each pool starts threads of its own).
#ifndef TPQ_IDLE_MS
#define TPQ_IDLE_MS 5000
#endif
// Microseconds a thread keeps polling before it sleeps: the client waiting
// for a run to end, an idle thread waiting for the next run. A sleeping
// thread takes tens of microseconds to wake, several times per frame.
#ifndef TPQ_WAIT_SPIN_US
#define TPQ_WAIT_SPIN_US 2000
#endif
#ifndef TPQ_IDLE_SPIN_US
#define TPQ_IDLE_SPIN_US 200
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
  tpq_worker* next_slot = nullptr;  // link in the threads' list of workers to serve
  bool started = false;             // false when no thread could be held for it
  bool named = false;               // its first run logged the thread name
};

struct tpq_ {
  int32_t num_threads = 0;
  tpq_worker** workers = nullptr;
  std::atomic<int> running{0};
  int32_t live_threads = 0;  // threads inside the pool (serving a worker); under `lock`
  std::mutex lock;
  std::condition_variable threads_left;  // live_threads reached 0
  char creator_name[16] = {};            // thread name for an unnamed pool
  // A run: tpq_exec hands every started worker to the threads and waits
  // until the last one has drained the queue.
  std::mutex run_lock;
  std::condition_variable run_done;      // run_pending reached 0
  std::atomic<int32_t> run_pending{0};  // started workers still in the run
  int32_t started = 0;      // workers with a thread held for them
  tpq_queue* queue = nullptr;
  int32_t num_groups = 0;
  int32_t* group_counters = nullptr;
  const char* name = nullptr;
  // The client and every thread serving one of its workers hold one
  // reference; the last one releases the memory, so a thread still on its
  // way out of the pool after tpq_destroy stays valid.
  std::atomic<int> refs{1};
};

namespace {

inline void tpq_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `done` for up to `us` microseconds, giving the processor to other
// runnable threads every few microseconds; true once it holds.
template <class Done>
bool tpq_spin(Done done, int64_t us) {
  if (us <= 0) return done();
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  for (;;) {
    for (int i = 0; i < 256; ++i) {
      if (done()) return true;
      tpq_pause();
    }
    if (std::chrono::steady_clock::now() >= end) return done();
    sched_yield();
  }
}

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

// The worker threads of the process. A pool holds one thread per started
// worker from creation to destruction (starting threads when too few are
// idle); tpq_exec hands its workers to the threads through one list and
// wakes one sleeping thread per worker that no polling thread takes, so
// creating and destroying a pool wakes none.
struct tpq_crew {
  std::mutex lock;
  std::condition_variable work;  // workers were handed over, or held threads were let go
  tpq_worker* head = nullptr;    // workers to serve, first in first out
  tpq_worker* tail = nullptr;
  std::atomic<bool> handed{false};  // head is set; written under lock, polled without
  int32_t listed = 0;                // workers in the list
  std::atomic<int32_t> polling{0};  // threads polling `handed` before they sleep
  int32_t threads = 0;  // threads alive
  int32_t held = 0;     // threads held by live pools
};

// Never destroyed: idle threads wait on it until the process ends.
tpq_crew* g_crew = nullptr;

// A forked child has none of the parent's threads: it starts a crew of its own.
void tpq_crew_after_fork() { g_crew = new tpq_crew(); }

tpq_crew& tpq_the_crew() {
  static const bool ready = [] {
    g_crew = new tpq_crew();
    pthread_atfork(nullptr, nullptr, tpq_crew_after_fork);
    return true;
  }();
  (void)ready;
  return *g_crew;
}

// One run of worker `w` on the calling thread: names the thread after the
// pool, drains the queue and reports the worker done.
void tpq_serve(tpq_worker* w) {
  tpq_* pool = w->pool;
  tpq_queue* q = pool->queue;

  if (!w->named) {
    w->named = true;
    if (pool->name != nullptr && pool->name[0] != '\0') {
      platform_log_print('D', TPQ_TAG, "Set thread name as %s\n", pool->name);
    } else {
      platform_log_print('D', TPQ_TAG, "Warning! Thread name will be the same as parent thread\n");
    }
  }
  const bool named = pool->name != nullptr && pool->name[0] != '\0';
  prctl(PR_SET_NAME, named ? pool->name : pool->creator_name, 0, 0, 0);

  while (pool->running.load(std::memory_order_acquire) != 0 && q->count.load(std::memory_order_acquire) != 0) {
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
  if (pool->run_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard<std::mutex> g(pool->run_lock);  // against a lost wake of a client about to sleep
    pool->run_done.notify_one();
  }
  TPQ_WORKER_EXIT_HOOK();
  bool last;
  {
    // The reference goes under the lock: a client still waiting in
    // tpq_destroy holds its own, so it frees the pool on its own thread and
    // no worker is left freeing memory once tpq_destroy returns.
    std::lock_guard<std::mutex> g(pool->lock);
    last = pool->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
    if (--pool->live_threads == 0) pool->threads_left.notify_all();
  }
  if (last) tpq_free_all(pool);  // the client gave up waiting and left
}

void* tpq_thread_main(void*) {
  tpq_crew& crew = tpq_the_crew();
  std::unique_lock<std::mutex> g(crew.lock);
  auto handed = [&crew] { return crew.head != nullptr; };
  auto idle_since = std::chrono::steady_clock::now();
  for (;;) {
    if (crew.head == nullptr && (TPQ_IDLE_MS != 0 || crew.threads <= crew.held)) {
      const int64_t left =
          TPQ_IDLE_SPIN_US -
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - idle_since).count();
      if (left > 0) {
        // Counted while polling: tpq_exec wakes sleepers only for the listed
        // workers that the polling threads cannot take. A thread that stops
        // polling looks at the list under the lock before it sleeps.
        crew.polling.fetch_add(1);
        g.unlock();
        tpq_spin([&crew] { return crew.handed.load(std::memory_order_acquire); }, left);
        crew.polling.fetch_sub(1);
        g.lock();
        if (crew.head == nullptr) continue;  // another thread was first: poll for the time left
      }
    }
    while (crew.head == nullptr) {
      // A thread that no live pool holds ends once idle for TPQ_IDLE_MS.
      const bool idle = TPQ_IDLE_MS == 0 || !crew.work.wait_for(g, std::chrono::milliseconds(TPQ_IDLE_MS), handed);
      if (idle && crew.head == nullptr && crew.threads > crew.held) {
        --crew.threads;
        return nullptr;
      }
      if (TPQ_IDLE_MS == 0) crew.work.wait(g, [&crew] { return crew.head != nullptr || crew.threads > crew.held; });
    }
    tpq_worker* w = crew.head;
    crew.head = w->next_slot;
    --crew.listed;
    if (crew.head == nullptr) {
      crew.tail = nullptr;
      crew.handed.store(false, std::memory_order_relaxed);
    }
    g.unlock();
    tpq_serve(w);
    g.lock();
    idle_since = std::chrono::steady_clock::now();
  }
}

// Holds a thread for a new worker: an idle one, else a new detached one.
bool tpq_hold_thread() {
  tpq_crew& crew = tpq_the_crew();
  {
    std::lock_guard<std::mutex> g(crew.lock);
    if (crew.threads > crew.held) {
      ++crew.held;
      return true;
    }
    ++crew.threads;  // counted first, so that it is not taken for spare
    ++crew.held;
  }
  pthread_t handle;
  if (TPQ_THREAD_START(&handle, nullptr, tpq_thread_main, nullptr) != 0) {
    std::lock_guard<std::mutex> g(crew.lock);
    --crew.threads;
    --crew.held;
    return false;
  }
  pthread_detach(handle);
  return true;
}

// Lets go of `n` held threads; idle ones beyond what live pools hold end.
void tpq_let_go(int32_t n) {
  if (n == 0) return;
  tpq_crew& crew = tpq_the_crew();
  {
    std::lock_guard<std::mutex> g(crew.lock);
    crew.held -= n;
  }
  if (TPQ_IDLE_MS == 0) crew.work.notify_all();
}

// Stops the pool, lets go of its threads and waits up to one second for
// threads still inside it.
void tpq_shutdown(tpq_* pool) {
  pool->running.store(0, std::memory_order_release);
  tpq_let_go(pool->started);
  std::unique_lock<std::mutex> g(pool->lock);
  pool->threads_left.wait_for(g, std::chrono::seconds(1), [pool] { return pool->live_threads == 0; });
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
    if (tpq_hold_thread()) {
      w->started = true;
      ++started;
      pool->started = started;
    } else {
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
  pool->run_pending.store(pool->started, std::memory_order_relaxed);  // published by the hand-over below
  {
    std::lock_guard<std::mutex> g(pool->lock);
    pool->live_threads += pool->started;
  }
  pool->refs.fetch_add(pool->started, std::memory_order_relaxed);  // one per serving thread
  tpq_crew& crew = tpq_the_crew();
  int32_t wake;
  {
    std::lock_guard<std::mutex> g(crew.lock);
    for (int32_t i = 0; i < pool->num_threads; ++i) {
      tpq_worker* w = pool->workers[i];
      if (!w->started) continue;
      w->next_slot = nullptr;
      if (crew.tail == nullptr) {
        crew.head = w;
      } else {
        crew.tail->next_slot = w;
      }
      crew.tail = w;
      ++crew.listed;
    }
    crew.handed.store(crew.head != nullptr, std::memory_order_release);
    wake = crew.listed - crew.polling.load();
  }
  // One wake per listed worker that no polling thread takes: idle threads
  // beyond those stay asleep.
  for (int32_t i = 0; i < wake; ++i) crew.work.notify_one();
  auto ended = [pool] { return pool->run_pending.load(std::memory_order_acquire) == 0; };
  if (!tpq_spin(ended, TPQ_WAIT_SPIN_US)) {
    std::unique_lock<std::mutex> g(pool->run_lock);
    pool->run_done.wait(g, ended);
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
