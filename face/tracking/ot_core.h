// Mean-shift face tracker: colour-histogram targets per face slot and the
// window shifts that follow the faces on a YUYV tracking image.
#pragma once

#include <cstdint>

#include "fd_common.h"

#define OT_CORE_TAG "ot_core"

// The tracker's detail-log switch (read whenever a tracker is built).
extern FdLogSwitch g_ot_log;
#define OT_LOGD(fmt, ...) FD_SWITCH_LOGD(g_ot_log, OT_CORE_TAG, fmt, ##__VA_ARGS__)

constexpr int kOtSlots = 16;       // target slots
constexpr int kOtRects = 15;       // face rectangles of one tracking call
constexpr int kOtHistSize = 4096;  // entries of one histogram
constexpr int kOtMaxRounds = 11;   // mean-shift rounds per face
constexpr int kOtMinSide = 16;     // smallest trimmed square that is tracked

// One face of a tracking call (tracking-image pixels).
struct OT_FACEDETECT_RECT {
  int16_t x;
  int16_t y;
  int16_t w;
  int16_t h;
  int32_t tracked;  // 1 from tracking, 0 from a detection, 2 empty slot
};

// The square-root weight tables: LogTab(v) about 295.5 ln v for v = 1..1024
// (LogTab(1024) = 0), ExpPosTab(h) and ExpNegTab(-h) about 256 exp(h / 295.5).
struct OtWeightTables {
  uint16_t LogTab[1024];
  uint16_t ExpPosTab[1024];
  uint16_t ExpNegTab[1024];
};
const OtWeightTables& OtGetWeightTables();

// A histogram value as an index into LogTab: 1..1024.
inline uint32_t NormaliseBin(uint32_t v) { return v < 1 ? 1 : (v > 1024 ? 1024 : v); }

// Histogram distance: sum over the first `bins` bins of |a - b|, truncated
// to 16 bits.
uint32_t OtHistDistance(const uint32_t* a, const uint32_t* b, uint32_t bins);

int OT_ABS(int v);
int MIN(int a, int b);
int MAX(int a, int b);

// The tracker.  Runs on the caller's thread; calls on one object must not
// overlap.  The image arguments are YUYV 4:2:2 (two bytes per pixel, rows of
// `stride` pixels); every histogram call also takes the image's row count
// and samples nothing outside it.
class OtCore {
 public:
  static OtCore* getInstance();
  virtual void destroyInstance();
  virtual ~OtCore() = default;

  void set_ot_ds(int ds);
  void set_h_type(int type, int bins);
  int get_h_type();
  int get_measure_type();

  void reset_overlap_offsets(unsigned char slot, int w, int h);
  void update_overlap_offsets(unsigned char slotA, unsigned char slotB, int ax0, int ay0, int ax1, int ay1,
                              int bx0, int by0, int bx1, int by1);
  int get_overlap_index(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1);

  // Target histogram of the face box (x0, y0)-(x1, y1) with the slot's
  // margins cut off; the sampled square is clipped to the image
  // (`stride` x `height` pixels).  Returns the number of occupied bins.
  int Compute_Target_Histogram_offset(unsigned char* image, unsigned short stride, unsigned short height,
                                      unsigned char slot, int x0, int y0, int x1, int y1, int colorDiffTh,
                                      int type);
  // Target histogram of the `size` x `size` square whose top-left pixel is
  // `window` inside `image`; clipped like the above.
  int Compute_Target_Histogram(unsigned char* image, unsigned char* window, unsigned short stride,
                               unsigned short height, unsigned short size, unsigned char slot,
                               int colorDiffTh, int type);
  void Copy_Histogram(int from, int to);
  // Weighted histogram of the square window (odd side: `size`, plus 1 when
  // even) at `window`; 0 and an empty histogram when `window` is null or
  // the window does not lie inside the image's `height` rows.
  int Compute_Weight_Histogram(unsigned char* window, unsigned int* hist, unsigned short stride,
                               unsigned short size, unsigned short* image, unsigned short height, int type);
  void getIndexfromYUYV(unsigned int* bin, unsigned short* pixel, unsigned short* image, unsigned int stride,
                        int type);
  // One mean-shift displacement of the window at `window`; 1 when the
  // window would read outside the image.
  int Compute_new_cordinate(unsigned short* window, unsigned int* target, unsigned int* candidate,
                            unsigned short stride, unsigned short size, int* dy, int* dx, float* frac,
                            unsigned short height, float, unsigned short* image, int type, int);
  void MSiter(int* status, int* sel, int* dist, int* newX, int* newY, int* dSize, int slot,
              unsigned char* image, unsigned short width, unsigned short height, OT_FACEDETECT_RECT* rects,
              unsigned char* valid, float* frac, int type, int, unsigned int (*targets)[kOtHistSize],
              unsigned int* work, unsigned char bndOverlap);
  bool Mean_Shift(unsigned char* image, unsigned short width, unsigned short height,
                  OT_FACEDETECT_RECT* rects, short* count, unsigned char* valid, float* frac, float, float,
                  unsigned char* found, int type, int measure, unsigned char bndOverlap);

  uint32_t ColorDiffTh = 900;
  uint16_t HistBins = 2048;
  int32_t h_type = 1;
  int32_t measure_type = 0;
  int32_t ot_ds = 2;
  uint32_t TargetHist[kOtSlots][kOtHistSize] = {};
  uint32_t WorkHist[kOtHistSize] = {};
  int16_t OverlapOffset[kOtSlots][4] = {};  // left, top, right, bottom

 private:
  OtCore();
  // Target of the slot from the square at (sx, sy), clipped to the image.
  int TargetOfSquare(const unsigned char* image, int64_t sx, int64_t sy, int64_t side, uint32_t stride,
                     uint32_t height, int slot, int type);
  // Weighted histogram of the window whose top-left pixel index is `start`
  // in an image of `stride` x `height` pixels.
  int WeightHistogramAt(const uint16_t* image, int64_t start, uint32_t stride, uint32_t height, uint32_t size,
                        uint32_t* hist, int type);
  // Bin of the pixel at `index`.
  uint32_t BinAt(const uint16_t* image, int64_t index, uint32_t stride, int type) const;
  // Displacement of the window whose top-left pixel index is `start`.
  int Displacement(const uint16_t* image, int64_t start, uint32_t stride, uint32_t height, uint32_t size,
                   const uint32_t* target, const uint32_t* candidate, int* dy, int* dx, float* frac,
                   int type);
};
