// Face-detection engine: configuration, the image pyramid and cascade scan
// on worker threads, candidate merging, verification and the face result.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/fd_cascade_model.h"
#include "engine/fd_svm.h"
#include "engine/fd_utl_core.h"
#include "engine/utl_sw_rotator.h"
#include "facedetect.h"

// 1 = software detection (the engine scans the image), 2 = hardware-assisted
// (candidates come from the caller).  Any other value behaves as neither.
enum FdCoreDrv : uint32_t {};
constexpr FdCoreDrv kFdDrvSoftware = static_cast<FdCoreDrv>(1);
constexpr FdCoreDrv kFdDrvHardware = static_cast<FdCoreDrv>(2);

constexpr int kFdMaxWorkers = 4;

// Configuration block, owned by the caller.
struct FD_CORE_PARAM {
  uint16_t ImageSrcWidth;
  uint16_t ImageSrcHeight;
  uint16_t fd_width;   // size of the image the detection runs on
  uint16_t fd_height;
  uint8_t model_slot_base;  // stored only
  uint8_t reserved0[3];
  uint32_t integral_mode;     // 13: internal pyramid, integral images on the workers; 1: RGB565 levels
  uint32_t internal_pyramid;  // fd_version < 40 only; 1 = build the levels by resizing
  uint32_t run_integral;      // 1 = integral images also in the hardware-assisted mode
  const uint32_t* scale_widths;
  const uint32_t* scale_heights;
  uint32_t scale_num;
  uint8_t merge_tuning[9];
  uint8_t reserved1[4];
  uint8_t priority_mode;
  uint16_t tuning_word;
  uint16_t reserved2;
  uint32_t FDThreadNum;
  uint32_t FDThreshold;
  uint32_t DisLimit;
  uint32_t DecreaseStep;
  uint8_t ModelVersion;
  uint8_t reserved3[3];
  uint32_t fd_model;  // 0 or 1
  uint32_t aux_word;
  uint8_t fd_version;
};

// Argument of FdCoreSetInfo.
struct FD_SET_INFO_STRUCT {
  FD_CORE_PARAM* param;
  uint32_t reserved;
  uint8_t rotate_flag;
};

// Out record of FdCoreGetInfo.
struct FD_GET_ENV_INFO_STRUCT {
  uint16_t work_width;
  uint16_t work_height;
  uint32_t WorkingBufSize;
  uint32_t integral_mode;
  uint16_t level_width[FD_PYRAMID_LEVELS];
  uint16_t level_height[FD_PYRAMID_LEVELS];
};

// Per-frame record of FdCoreSetProcInfo.
struct FD_SET_PROC_INFO_STRUCT {
  uint32_t operation;  // 0 detection frame, 1 tracking frame
  uint8_t* image;      // working buffer of WorkingBufSize bytes; the level-0 image at its start
  uint32_t image_size; // bytes of the working buffer (0: not given)
  uint32_t reserved0;
  uint8_t* level_image[FD_PYRAMID_LEVELS];  // when the engine does not build the pyramid
  uint32_t frame_info;
  uint32_t aux0;
  uint32_t aux1;
  uint32_t aux2;
  uint16_t level_start;  // first level, and one past the last level, to process
  uint16_t level_end;
  uint16_t roi_top;  // level-0 pixels
  uint16_t roi_bottom;
  uint16_t roi_left;
  uint16_t roi_right;
  uint8_t level_step[FD_PYRAMID_LEVELS];    // column step of the window scan
  uint8_t level_offset[FD_PYRAMID_LEVELS];  // first-column offset
  uint8_t pose;                             // search frame 1..12
  uint8_t reserved1[3];
  uint32_t aux3;
  uint32_t aux4;
  uint8_t face_track_num;  // 0..15
  uint8_t reserved2[3];
  int32_t track_x1[FD_MAX_RESULT_FACES];
  int32_t track_y1[FD_MAX_RESULT_FACES];
  int32_t track_x2[FD_MAX_RESULT_FACES];
  int32_t track_y2[FD_MAX_RESULT_FACES];
  uint8_t track_level[FD_MAX_RESULT_FACES];
  uint8_t track_pose[FD_MAX_RESULT_FACES];
  uint8_t reserved3[2];
  int32_t face_track_type[FD_MAX_RESULT_FACES];  // 0 detected, 1 tracked, 3 kept by tracking
};

// Result record; on entry to the second phase it carries the previous
// frame's faces.  Only the first 15 entries are written.
struct FD_RESULT_STRUCT {
  uint8_t face_num;
  int16_t orig_x1[1024];
  int16_t orig_y1[1024];
  int16_t orig_x2[1024];
  int16_t orig_y2[1024];
  uint16_t work_width;
  uint16_t work_height;
  uint8_t mean_y[1024];
  int16_t x1[1024];
  int16_t y1[1024];
  int16_t x2[1024];
  int16_t y2[1024];
  int16_t cv[1024];
  int16_t svm_score[1024];
  uint8_t rip[1024];
  uint8_t rop[1024];
  int16_t face_stat[14][FD_MAX_RESULT_FACES];
  uint8_t level[1024];
  uint8_t featureidx[1024];
  uint8_t track_type[1024];
};

struct FD_TUNING_PARA_STRUCT {
  uint8_t merge_tuning[9];  // 0: box tolerance, 4: most ranked faces, 8: colour tolerance
  uint8_t tuning9;
  uint8_t reserved0[3];
  uint8_t priority_mode;  // 1 centre priority, other size priority
  uint16_t tuning_word;
  uint8_t landscape_flag;
  uint8_t portrait_flag;
  uint8_t reserved1[2];
  float rip00_bias;
  float rip30_bias;
  uint8_t reserved2[4];
  uint32_t FDThreshold;
  uint32_t DisLimit;
  uint32_t DecreaseStep;
  uint8_t ModelVersion;
};

// Distance of two boxes for the temporal rules:
// 5 * (dx2^2 + dy2^2) / (m + 1) / (m + 1), with dx2 and dy2 the doubled
// centre offsets and m the smaller width; UINT32_MAX when m + 1 is 0.
uint32_t FdCentreDistance(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, int32_t bx1, int32_t by1, int32_t bx2,
                          int32_t by2);

// A box of the candidate table (level-0 pixels, x2 and y2 exclusive).
struct FdBox {
  int32_t x1, y1, x2, y2;
  bool operator==(const FdBox& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};
inline FdBox FdGetBox(const fd_cal_struct* c, int i) { return {c->x1[i], c->y1[i], c->x2[i], c->y2[i]}; }
inline FdBox FdGetOrig(const fd_cal_struct* c, int i) {
  return {c->orig_x1[i], c->orig_y1[i], c->orig_x2[i], c->orig_y2[i]};
}
inline void FdSetBox(fd_cal_struct* c, int i, const FdBox& b) {
  c->x1[i] = b.x1;
  c->y1[i] = b.y1;
  c->x2[i] = b.x2;
  c->y2[i] = b.y2;
}
inline void FdSetOrig(fd_cal_struct* c, int i, const FdBox& b) {
  c->orig_x1[i] = b.x1;
  c->orig_y1[i] = b.y1;
  c->orig_x2[i] = b.x2;
  c->orig_y2[i] = b.y2;
}

// Binary semaphore: posted by one thread, awaited by another.
class FdSemaphore {
 public:
  void post();
  void wait();
  // Back to taken, for a new worker.
  void reset();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// The detection engine.  Calls on one object must not overlap; the engine
// runs its own workers inside FdCoreMain and returns after they finish.
//
// The model the scan walks is the one `cal.cascade` points at, with the
// section sizes of the configured fd model (515/465 or 561/561); the
// verifier uses `cal.svm_upright` and `cal.svm_tilted`.  FdCoreSetInfo
// points them at the built-in tables; a caller may point them at trained
// tables of the same layouts afterwards.  A cascade whose features reach
// outside the 24-pixel window is not scanned.
class FdCore {
 public:
  static FdCore* getInstance(FdCoreDrv drv);
  virtual void destroyInstance();
  virtual ~FdCore();

  void FdCoreSetInfo(FD_SET_INFO_STRUCT* info);
  void FdCoreGetInfo(FD_GET_ENV_INFO_STRUCT* info);
  void FdCoreSetProcInfo(FD_SET_PROC_INFO_STRUCT* proc);
  // First phase: pyramid, integral images and cascade scan.  `skip` points
  // to a 32-bit word (read when fd_version < 40); `result` is not read.
  void FdCoreMain(void* skip, void* result);
  fd_cal_struct* FdCoreGetCalData();
  // Whether the candidate table points at a built-in (untrained) cascade or
  // verifier, as every configuration leaves it.
  bool UsesBuiltinModels() const;
  // Resets the ranking and every slot of the candidate table (not its
  // header) and stops the workers.
  void FdCoreReset();
  // Keeps a copy of a 36-byte attribute block (threads start with defaults).
  void FdSetPthreadAttr(unsigned int* attr);

  // Worker body; `ctx` is the worker's {core, index} context.
  static void* GFD_Thread(void* ctx);
  // Stable counting sort of the stored candidates by level; the box,
  // confidence and colour means move with each candidate.
  void SortCandidate(fd_cal_struct* cal);
  // Scans one pyramid level and appends the accepted windows.
  void GlobalFaceDetectionEngine(fd_cal_struct* cal, uint16_t W, uint16_t H, const uint32_t* integral,
                                 uint8_t level);
  // Mean colour inside a new candidate's box (RGB565 detection image).
  void FaceSkinValueInput(fd_cal_struct* cal, int slot);

  // Second phase: merging, verification, ranking and the result.  `first`
  // is not read; `result` is an FD_RESULT_STRUCT that carries the previous
  // frame's faces in and the new faces out.
  void FdCoreMainPhase2(void* first, void* result);
  // Copies the ranked faces (at most 15) into `result`.
  void FdCoreGetResult(FD_RESULT_STRUCT* result);
  // Logs the leading live candidates (detail log) and returns their count.
  int printHWface();

  // Candidate merging; each leaves the faces in slots 0..m-1 with valid 1.
  void MergeResult35(fd_cal_struct* cal, uint16_t n, uint16_t* counts);
  void MergeResult(fd_cal_struct* cal, uint16_t n, int a, int b, int c, int d, FD_RESULT_STRUCT* prev);
  void NonMaxSupp(fd_cal_struct* cal, uint16_t n);
  void FilterResult50(fd_cal_struct* cal, uint16_t n, int thr, FD_RESULT_STRUCT* prev);
  // Overlap of two boxes in tenths of their union.
  static int iou(int x1a, int y1a, int x2a, int y2a, int x1b, int y1b, int x2b, int y2b);
  // Exchanges box, cv, rip and rop of two slots.
  static void swap_cal_elem(fd_cal_struct* cal, int i, int j);
  // Sorts key[0..last] (last < 1026) in descending order, moving index[]
  // with it; not stable.
  static void QSort(int* key, int* index, int last);

  // Verification of the live detected slots (try 0: the box, try 1: the
  // pre-merge box when `retry` is set).
  void RunSVM(fd_cal_struct* cal, FD_TUNING_PARA_STRUCT* tuning, FD_RESULT_STRUCT* result, uint8_t* adjusted,
              bool retry);
  // Cuts the box (level-0 pixels) out of the level-0 image, clipped to the
  // image, and turns it into the upright 24 x 24 patch for search frame
  // `frame`.  False when nothing of the box lies inside the image or the
  // working buffer is not usable.
  bool CropPatch(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t frame);
  void FaceCandidateOverlapMerge(fd_cal_struct* cal);
  void FaceOverlapDetection(fd_cal_struct* cal);
  void FacePrioritySorting(fd_cal_struct* cal);

  // Auxiliary candidate operations, for a caller that drives the candidate
  // table itself (the two phases do not use them).
  // Moves the live faces kept by tracking (track type 3) of `cal` into
  // `ot_stash` and clears them in the table.
  void ExtractOtFace();
  // Marks the live faces of slots 0..14 as detected (operation 0) or
  // tracked (operation 1) and puts the stashed faces back into the free
  // slots from the first free one on (as many as there are free slots).
  void RestoreOtFace();
  // Refreshes the mean colour of live faces and re-locates faces asked for
  // (recheck 1) by their colour, in the RGB565 image `cal->image`.
  void FaceSkinValueStatistics(fd_cal_struct* cal);
  // End-of-frame copy of the box into the `orig_*` box (keep_orig 1), `orig_*`
  // cleared for free slots, keep_orig back to 1.
  void FaceBoxPositionUpdate(fd_cal_struct* cal);
  // Box operations on the live slots among 0..n-1 (n is bounded by the
  // table): `orig_*` box takes the box; the box narrowed by a fifth of its
  // width at each side (and a twentieth of its height for upright and
  // quarter-turned faces); the box made the square of the smaller side of
  // the `orig_*` box on its centre.
  void copyRect(fd_cal_struct* cal, unsigned short n);
  void genRect(fd_cal_struct* cal, unsigned short n);
  void convSquare(fd_cal_struct* cal, unsigned short n);
  // The pyramid levels next to `level` (0..13), within 0..13.
  void LocalFDDetectSizeSelection(int level, int* lo, int* hi);

  // Configuration copies.
  uint8_t fd_version = 0;
  uint32_t DisLimit = 0;
  uint32_t DecreaseStep = 0;
  uint8_t ModelVersion = 0;

  // Workers.
  struct WorkerContext {
    FdCore* core;
    uint32_t index;
  };
  struct Worker {
    WorkerContext ctx{};
    std::atomic<uint8_t> run{0};
    FdSemaphore start;
    FdSemaphore done;
    uint32_t index = 0;
    pthread_t thread{};
    bool started = false;  // false when its thread could not be created
  };
  Worker workers[kFdMaxWorkers];
  std::atomic<int32_t> next_level{0};  // claimed by the workers without a lock
  std::mutex cand_lock;                // guards detect_count and cal.cand_num

  // Counting-sort scratch.
  uint32_t sort_count[FD_PYRAMID_LEVELS] = {};
  uint8_t sort_level[FD_CAL_MAX_STORED] = {};
  int32_t sort_x1[FD_CAL_MAX_STORED] = {};
  int32_t sort_y1[FD_CAL_MAX_STORED] = {};
  int32_t sort_x2[FD_CAL_MAX_STORED] = {};
  int32_t sort_y2[FD_CAL_MAX_STORED] = {};
  int32_t sort_cv[FD_CAL_MAX_STORED] = {};
  uint8_t sort_mean_r[FD_CAL_MAX_STORED] = {};
  uint8_t sort_mean_g[FD_CAL_MAX_STORED] = {};
  uint8_t sort_mean_b[FD_CAL_MAX_STORED] = {};
  uint8_t sort_mean_y[FD_CAL_MAX_STORED] = {};
  float sort_rg_ratio[FD_CAL_MAX_STORED] = {};

  unsigned int* thread_attr = nullptr;
  unsigned int thread_attr_copy[9] = {};

  // Pyramid geometry.
  uint32_t base_width = 0;
  uint32_t base_height = 0;
  uint32_t base_area2 = 0;
  uint32_t base_area4 = 0;
  uint32_t level_width_tbl[FD_PYRAMID_LEVELS] = {};
  uint32_t level_height_tbl[FD_PYRAMID_LEVELS] = {};
  uint32_t face_size_tbl[FD_PYRAMID_LEVELS] = {};
  uint32_t face_size_filler = 65535;

  // Feature signs per search frame for feature types 0, 1, 6 and 7.
  int32_t sign_type0[13] = {};
  int32_t sign_type1[13] = {};
  int32_t sign_type6[13] = {};
  int32_t sign_type7[13] = {};

  fd_cal_struct cal{};
  fd_cal_struct ot_stash{};
  uint32_t ot_stash_num = 0;
  FD_TUNING_PARA_STRUCT tuning{};

  uint32_t integral_mode = 0;
  uint32_t internal_pyramid = 0;
  uint32_t run_integral = 0;
  uint16_t work_width = 0;
  uint16_t work_height = 0;
  uint16_t level_start = 0;
  uint16_t level_end = 0;
  uint16_t roi_top = 0;
  uint16_t roi_bottom = 0;
  uint16_t roi_left = 0;
  uint16_t roi_right = 0;
  uint8_t search_frame = 0;
  uint32_t operation = 0;
  uint32_t job_type = 0;
  UTL_CAL_INTEGRAL_IMAGE_STRUCT integral_request{};
  uint32_t WorkingBufSize = 0;
  uint8_t* integral_tmp = nullptr;
  uint32_t thread_num = 1;
  uint8_t patch[kFdSvmPatch * kFdSvmPatch] = {};
  uint8_t* integral_end = nullptr;
  uint8_t* scratch_image = nullptr;
  // Whether this frame's working buffer is present, aligned and at least
  // WorkingBufSize bytes long (when its size is given).
  bool work_buffer_ok = false;

  UtlSwRotator* rotator = nullptr;
  FdSvmClassify* classifier = nullptr;
  FdSvmHog* hog = nullptr;
  FdUtlCore* utl = nullptr;
  FdCoreDrv drv{};

  uint32_t detect_count = 0;  // windows accepted this frame (under cand_lock)
  uint32_t upright_count = 0;
  uint32_t tilted_count = 0;
  uint32_t frame_offset[13] = {};
  uint32_t svm_row_limit = 0;
  struct {
    uint16_t ImageSrcWidth;
    uint16_t ImageSrcHeight;
  } source_size{};
  uint32_t frame_table_40[13] = {};
  uint32_t merge_avail[FD_CAL_SLOT_NUM] = {};
  uint8_t model_slot_base = 0;

  // Second-phase scratch (kept for the frame).
  uint8_t adjusted[FD_CAL_SLOT_NUM] = {};         // 1 = continues a previous face
  uint16_t merge_counts[FD_CAL_SLOT_NUM] = {};    // raw candidates behind each merged face
  int32_t rank_key[FD_CAL_SLOT_NUM] = {};
  int32_t rank_index[FD_CAL_SLOT_NUM] = {};
  int32_t slot_pos[FD_CAL_SLOT_NUM] = {};
  int32_t slot_at[FD_CAL_SLOT_NUM] = {};
  uint8_t crop24[kFdSvmPatch * kFdSvmPatch] = {};  // resized crop before it is turned upright

 private:
  explicit FdCore(FdCoreDrv drv);
  // Candidate table: the header fields (reserved words, cur_frame, the
  // counts), and the ranking with every slot.
  void ResetCandidateHeader();
  void ResetCandidateSlots();
  void StartWorkers();
  void StopWorkers();
  void Dispatch(uint32_t type, int32_t first_level);
  void RunLevelJobs();
  void IntegralOfLevel(uint32_t level, UTL_CAL_INTEGRAL_IMAGE_STRUCT* request);
  bool ScanUsable();
  void SelectModel(uint32_t fd_model);
  // Whether a previous face within DisLimit of the box keeps a candidate of
  // confidence `cv` below the threshold `thr`.
  bool RescuedByPrevious(const FD_RESULT_STRUCT* prev, int32_t thr, int32_t cv, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) const;
  // Verification score of one box of slot i against its threshold; `attempt`
  // is the try (0 the current box, 1 the pre-merge box).
  bool VerifyBox(fd_cal_struct* cal, const FD_TUNING_PARA_STRUCT* tuning, int i, int attempt, bool continues,
                 const FdBox& box);
};
