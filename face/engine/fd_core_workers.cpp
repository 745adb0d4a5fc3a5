// Detection workers, the first phase (pyramid, integral images, scan) and
// the level sort of the candidates.
#include <sys/prctl.h>

#include <cstring>

#include "engine/fd_core.h"
#include "fd_common.h"

// Seam for the fault tests, which build this file with their own version.
#ifndef FD_THREAD_START
#define FD_THREAD_START pthread_create
#endif

namespace {
// Job kinds that Dispatch stores in job_type and every worker reads in RunLevelJobs; any other
// value makes workers claim levels and do nothing with them.
enum : uint32_t { kJobResize = 0, kJobIntegral = 1, kJobScan = 2 };
}  // namespace

// Binary signal: the flag is set under the lock, so several posts before one wait count as one,
// and a post made before the wait is not lost.
void FdSemaphore::post() {
  {
    std::lock_guard<std::mutex> g(lock_);
    signalled_ = true;
  }
  cv_.notify_one();
}

// The predicate guards against spurious wakeups; clearing the flag consumes the signal, so the
// next wait blocks until the next post.
void FdSemaphore::wait() {
  std::unique_lock<std::mutex> g(lock_);
  cv_.wait(g, [this] { return signalled_; });
  signalled_ = false;
}

void FdSemaphore::reset() {
  std::lock_guard<std::mutex> g(lock_);
  signalled_ = false;
}

// run is set before the thread starts so the thread's first check sees it. A thread that fails to
// start keeps run 0 and started false, so Dispatch skips it, and the shared level counter hands
// its levels to the others.
void FdCore::StartWorkers() {
  for (uint32_t t = 0; t < thread_num; ++t) {
    Worker& w = workers[t];
    w.ctx = {this, t};
    w.index = t;
    w.run.store(1, std::memory_order_release);
    const int rc = FD_THREAD_START(&w.thread, nullptr, &FdCore::GFD_Thread, &w.ctx);
    w.started = rc == 0;
    if (!w.started) {
      w.run.store(0, std::memory_order_release);
      FD_LOGE("[%s] worker %u could not be started (%d); the others share its levels\n", __func__, t, rc);
    }
  }
}

// Walks all kFdMaxWorkers slots rather than thread_num, because only started marks a live thread.
// run is cleared before start is posted, so a thread blocked in start.wait returns instead of
// running jobs. The join comes before the resets.
void FdCore::StopWorkers() {
  for (uint32_t t = 0; t < kFdMaxWorkers; ++t) {
    Worker& w = workers[t];
    if (!w.started) continue;
    w.run.store(0, std::memory_order_release);
    w.start.post();
    w.done.post();
    pthread_join(w.thread, nullptr);
    w.started = false;
    // Leave both semaphores taken for the next configuration.
    w.start.reset();
    w.done.reset();
  }
}

// next_level is the counter RunLevelJobs claims from, so it is set before any start is posted; the
// mutex in post and wait makes these plain writes visible to the woken threads. The call returns
// after every started worker has posted done, when every level from first_level to level_end has
// been handled; with no started worker it returns at once and nothing runs.
void FdCore::Dispatch(uint32_t type, int32_t first_level) {
  job_type = type;
  next_level.store(first_level, std::memory_order_relaxed);
  // Only workers whose thread runs are woken and awaited.
  for (Worker& w : workers) {
    if (w.started) w.start.post();
  }
  for (Worker& w : workers) {
    if (w.started) w.done.wait();
  }
}

// arg points at the ctx inside the worker's own slot, which stays valid until StopWorkers joins
// the thread. Each round waits for start, runs one batch of levels and posts done; a run of 0 ends
// the loop, whether it is seen on wakeup or after a batch.
void* FdCore::GFD_Thread(void* arg) {
  auto* ctx = static_cast<WorkerContext*>(arg);
  FdCore* core = ctx->core;
  Worker& w = core->workers[ctx->index];
  if (core->fd_version < 40) {
    prctl(PR_SET_NAME, "FD_GFDThreadFunc", 0, 0, 0);
    if (core->thread_attr == nullptr) {
      platform_log_print('D', FD_CORE_TAG, "[%s][GFDThreadFunc] skip UtlSetpThreadProp\n", FD_CORE_TAG);
    }
  }
  if (w.run.load(std::memory_order_acquire) == 0) return nullptr;
  do {
    w.start.wait();
    if (w.run.load(std::memory_order_acquire) == 0) return nullptr;
    core->RunLevelJobs();
    w.done.post();
  } while (w.run.load(std::memory_order_acquire) != 0);
  return nullptr;
}

void FdCore::IntegralOfLevel(uint32_t l, UTL_CAL_INTEGRAL_IMAGE_STRUCT* request) {
  if (cal.level_image[l] == nullptr || cal.integral_image[l] == nullptr) return;
  request->src_format = integral_mode;
  request->src = cal.level_image[l];
  request->dst = cal.integral_image[l];
  request->width = cal.level_width[l];
  request->height = cal.level_height[l];
  utl->UtlCalIntegralImage(request);
}

// Workers race on next_level until it reaches level_end. A failed compare_exchange_weak reloads i
// with the current value, so each index is taken once even when two workers try it together.
// Example: with next_level 3 and level_end 5, one worker gets 3, another gets 4, then both return.
void FdCore::RunLevelJobs() {
  for (;;) {
    // Claim the next level; each level goes to exactly one worker.
    int32_t i = next_level.load(std::memory_order_relaxed);
    do {
      if (i >= static_cast<int32_t>(level_end)) return;
    } while (!next_level.compare_exchange_weak(i, i + 1, std::memory_order_relaxed));
    // Reduces the index into 0..255 so it fits the uint8_t level handed to the scan.
    const uint32_t l = static_cast<uint32_t>(i) % 256u;
    if (l >= level_end) return;
    switch (job_type) {
      case kJobResize: {
        if (cal.level_image[l] == nullptr || cal.image == nullptr) break;
        // Resizes the base image into this level's buffer at the level's size. Level 0 is the base
        // image itself, so FdCoreMain dispatches resizes from level 1.
        const UTL_BILINEAR_Y_RESIZER_STRUCT r{cal.image,
                                              static_cast<int32_t>(base_width),
                                              static_cast<int32_t>(base_height),
                                              cal.level_image[l],
                                              static_cast<int32_t>(cal.level_width[l]),
                                              static_cast<int32_t>(cal.level_height[l])};
        rotator->swBilinearResizer(&r);
        break;
      }
      case kJobIntegral: {
        // Each claim builds its own request, so parallel workers never share one; the serial path
        // in FdCoreMain uses integral_request instead.
        UTL_CAL_INTEGRAL_IMAGE_STRUCT request{};
        IntegralOfLevel(l, &request);
        break;
      }
      case kJobScan:
        GlobalFaceDetectionEngine(&cal, cal.level_width[l], cal.level_height[l], cal.integral_image[l],
                                  static_cast<uint8_t>(l));
        break;
      default: break;
    }
  }
}

// Refuses the scan when search_frame is outside 1..12, when no cascade is loaded, or when the
// cascade section of this frame does not fit the window of face_size_tbl[0].
bool FdCore::ScanUsable() {
  if (search_frame < 1 || search_frame > 12) return false;
  if (cal.cascade == nullptr) {
    FD_LOGE("[%s] no cascade model\n", __func__);
    return false;
  }
  if (!FdCascadeSectionFits(*cal.cascade, search_frame, upright_count, tilted_count, frame_offset,
                            static_cast<int32_t>(face_size_tbl[0]))) {
    FD_LOGE("[%s] cascade features of frame %u reach outside the window, no scan\n", __func__, search_frame);
    return false;
  }
  return true;
}

// Runs the pyramid, the integral images and then the scan with its sort, in that order, because
// each phase reads the buffers the one before it wrote; the flags below can turn any phase off.
void FdCore::FdCoreMain(void* skip, void*) {
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) {
    cal.valid[i] = 0;
    cal.featureidx[i] = 1;
  }
  // Below version 40, a nonzero 32-bit word at skip drops the frame. memcpy reads the word with no
  // alignment need, and a null skip counts as zero.
  if (fd_version < 40) {
    uint32_t word = 0;
    if (skip != nullptr) std::memcpy(&word, skip, sizeof(word));
    if (word != 0) return;
    cal.track_enable = 0;
  }
  // The pyramid is built here only when integral_mode is 13 and either the driver is not
  // kFdDrvHardware or internal_pyramid is 1. The scan runs only for kFdDrvSoftware with operation
  // 0.
  const bool make_pyramid = (drv != kFdDrvHardware || internal_pyramid == 1) && integral_mode == 13;
  const bool make_integral = drv != kFdDrvHardware || run_integral == 1;
  const bool scan = drv == kFdDrvSoftware && operation == 0;
  if ((make_pyramid || make_integral || scan) && !work_buffer_ok) {
    FD_LOGE("[%s] no usable working buffer (needs %u bytes, 4-byte aligned), frame skipped\n", __func__,
            WorkingBufSize);
    return;
  }
  if (make_pyramid) {
    cal.level_image[0] = cal.image;
    Dispatch(kJobResize, 1);
  }
  if (make_integral) {
    if (integral_mode == 13) {
      Dispatch(kJobIntegral, level_start);
    } else {
      // Other integral modes are integrated serially on the calling thread, over every pyramid
      // level from 0 rather than from level_start.
      for (uint32_t l = 0; l < FD_PYRAMID_LEVELS; ++l) IntegralOfLevel(l, &integral_request);
    }
  }
  if (scan) {
    if (!ScanUsable()) return;
    Dispatch(kJobScan, level_start);
    // Scan workers store candidates in whatever level order they finish; the sort groups them by
    // level.
    SortCandidate(&cal);
  }
}

// Stable counting sort of the first n candidates by level, done through the sort_ arrays. Example:
// levels 2, 0, 2 give counts 1, 0, 2 and prefix sums 1, 1, 3. The backward pass puts the third
// candidate at 2, the second at 0 and the first at 1, which gives 0, 2, 2 with the two level-2
// candidates in their old order.
void FdCore::SortCandidate(fd_cal_struct* c) {
  uint32_t n;
  {
    std::lock_guard<std::mutex> g(cand_lock);
    // detect_count is read under cand_lock and capped at FD_CAL_MAX_STORED, so k stays inside the
    // arrays.
    n = detect_count < FD_CAL_MAX_STORED ? detect_count : FD_CAL_MAX_STORED;
  }
  std::memset(sort_count, 0, sizeof(sort_count));
  for (uint32_t k = 0; k < n; ++k) {
    // Levels past the last one are filed under the last level, which keeps every count index in
    // range.
    const uint8_t level = c->level[k] < FD_PYRAMID_LEVELS ? c->level[k] : FD_PYRAMID_LEVELS - 1;
    sort_level[k] = level;
    sort_x1[k] = c->x1[k];
    sort_y1[k] = c->y1[k];
    sort_x2[k] = c->x2[k];
    sort_y2[k] = c->y2[k];
    sort_cv[k] = c->cv[k];
    sort_mean_r[k] = c->mean_r[k];
    sort_mean_g[k] = c->mean_g[k];
    sort_mean_b[k] = c->mean_b[k];
    sort_mean_y[k] = c->mean_y[k];
    sort_rg_ratio[k] = c->rg_ratio[k];
    ++sort_count[level];
  }
  // After this loop, sort_count[l] is one past the last slot of level l.
  for (int l = 1; l < FD_PYRAMID_LEVELS; ++l) sort_count[l] += sort_count[l - 1];
  // Walking backward and decrementing before each store keeps candidates of one level in their
  // original order.
  for (uint32_t k = n; k-- > 0;) {
    const uint8_t level = sort_level[k];
    const uint32_t p = --sort_count[level];
    c->level[p] = level;
    c->x1[p] = sort_x1[k];
    c->y1[p] = sort_y1[k];
    c->x2[p] = sort_x2[k];
    c->y2[p] = sort_y2[k];
    c->cv[p] = sort_cv[k];
    // Colour means measured at acceptance belong to the candidate, not the slot.
    c->mean_r[p] = sort_mean_r[k];
    c->mean_g[p] = sort_mean_g[k];
    c->mean_b[p] = sort_mean_b[k];
    c->mean_y[p] = sort_mean_y[k];
    c->rg_ratio[p] = sort_rg_ratio[k];
  }
}
