// Algorithm utility runtime: worker pool, block copy and fill, timing tags.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Per-worker record handed to every job.
typedef struct rtinfo {
  int32_t job_id;           // sequence number of the running job in its batch
  int32_t job_count;        // jobs in the queue when tpq_exec started the run
  int32_t thread_id;        // worker index, 0 .. thread_count - 1
  int32_t thread_count;     // workers of the pool
  int32_t group_id;         // group of the job, -1 for none (pools with groups only)
  int32_t group_job_id;     // index of the job within its group
  int32_t group_job_count;  // jobs queued into the job's group since the last run
} rtinfo;

// A job: `arg` is the pointer given when queuing; `info` is valid for the
// duration of the call.  The result is ignored.
typedef void* (*tpq_job_fn)(void* arg, rtinfo* info);

typedef struct tpq_ tpq_;

// Largest worker count of a pool; larger requests are lowered to it.
#define TPQ_MAX_THREADS 64

// Largest job-group count of a pool; larger requests fail.
#define TPQ_MAX_GROUPS 65536

// Creates a pool of `threads` workers (4 when below 1) and `groups` job
// groups (none when below 1).  `name` is kept by reference and names the
// worker threads (empty: they keep the creator's name).  Null on failure.
tpq_* tpq_group_create(int threads, int groups, const char* name);
tpq_* tpq_create(int threads, const char* name);

// Queues a job without a group.  0, or -1 on failure (queue unchanged).
int tpq_add_work(tpq_* pool, tpq_job_fn fn, void* arg);
// Queues a job of `group` (negative: no group; must be below the pool's
// group count).  0, or -1 on failure (queue unchanged).
int tpq_add_group_work(int group, tpq_* pool, tpq_job_fn fn, void* arg);

// Runs every queued job and returns when all have returned.  The second
// argument is unused.  The caller polls for the end of the run for up to
// 2 ms before it sleeps, and a worker thread polls for the next run for up
// to 200 us after a job before it sleeps: short runs then cost no wake-up
// latency, at the price of that much processor time.
void tpq_exec(tpq_* pool, unsigned int unused);

// Stops the workers and releases the pool with any jobs never run.
void tpq_destroy(tpq_* pool);

// Copies `len` bytes (regions must not overlap) in 16-byte blocks; returns 1.
int vmemcpy(void* dst, void* src, unsigned int len);
// Sets `len` bytes to the low byte of `value` in 16-byte blocks; returns 1.
int vmemset(void* dst, int value, unsigned int len);

// Timing tags (switched off in this system).  Init returns 1 on success.
int UtlTrcTagInit(void);
void UtlTrcTagUninit(void);
void UtlTrcTagStart(unsigned int id, const char* name);
void UtlTrcTagEnd(unsigned int id, const char* name);
void UtlTrcTagOneShot(unsigned int id, const char* name, unsigned int value);

#ifdef __cplusplus
}
#endif
