// Tracker object, weight tables, margins, overlap index, pixel bins and the
// weighted colour histograms.
#include "tracking/ot_core.h"

#include <cmath>
#include <cstring>
#include <new>

#include "fd_common.h"

namespace {

// Each table is filled from its formula, then the listed LogTab entries are replaced by the given
// values; ExpPosTab is capped at 8191 and ExpNegTab floored at 8.
OtWeightTables BuildWeightTables() {
  OtWeightTables t{};
  for (int v = 1; v <= 1024; ++v) {
    t.LogTab[v - 1] = static_cast<uint16_t>(std::lround(295.5 * std::log(static_cast<double>(v))));
  }
  // The rows that are given.
  t.LogTab[0] = 1;
  t.LogTab[1] = 206;
  t.LogTab[2] = 325;
  t.LogTab[3] = 410;
  t.LogTab[4] = 476;
  t.LogTab[1022] = 2048;
  t.LogTab[1023] = 0;
  for (int h = 1; h <= 1024; ++h) {
    const long pos = std::lround(256.0 * std::exp(h / 295.5));
    const long neg = std::lround(256.0 * std::exp(-h / 295.5));
    t.ExpPosTab[h - 1] = static_cast<uint16_t>(pos > 8191 ? 8191 : pos);
    t.ExpNegTab[h - 1] = static_cast<uint16_t>(neg < 8 ? 8 : neg);
  }
  return t;
}

bool SlotOk(int slot, const char* func) {
  if (slot >= 0 && slot < kOtSlots) return true;
  platform_log_print('E', OT_CORE_TAG, "[%s] slot %d out of range 0~15\n", func, slot);
  return false;
}

}  // namespace

FdLogSwitch g_ot_log;

// As a function-local static, the tables are built on the first call only, and C++ runs that build
// once even with concurrent callers.
const OtWeightTables& OtGetWeightTables() {
  static const OtWeightTables tables = BuildWeightTables();
  return tables;
}

uint32_t OtHistDistance(const uint32_t* a, const uint32_t* b, uint32_t bins) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < bins; ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum & 0xFFFFu;
}

int OT_ABS(int v) { return v < 0 ? -v : v; }
int MIN(int a, int b) { return a < b ? a : b; }
int MAX(int a, int b) { return a > b ? a : b; }

OtCore::OtCore() {
  // Building a tracker rereads the detail-log switch and makes the weight tables exist before any
  // tracking call.
  g_ot_log.Read(kFdDetailLogProperty);
  OtGetWeightTables();
}

OtCore* OtCore::getInstance() { return new (std::nothrow) OtCore(); }

void OtCore::destroyInstance() { delete this; }

void OtCore::set_ot_ds(int ds) {
  if (ds != 1 && ds != 2) {
    platform_log_print('E', OT_CORE_TAG, "[%s] sampling step %d out of range 1~2, set 2\n", __func__, ds);
    ds = 2;
  }
  ot_ds = ds;
}

void OtCore::set_h_type(int type, int bins) {
  if (bins < 1 || bins > kOtHistSize) {
    platform_log_print('E', OT_CORE_TAG, "[%s] bin count %d out of range 1~4096, set 2048\n", __func__, bins);
    bins = 2048;
  }
  h_type = type;
  HistBins = static_cast<uint16_t>(bins);
}

int OtCore::get_h_type() { return h_type; }

int OtCore::get_measure_type() { return measure_type; }

void OtCore::reset_overlap_offsets(unsigned char slot, int w, int h) {
  if (!SlotOk(slot, __func__)) return;
  int16_t* m = OverlapOffset[slot];
  m[0] = m[1] = m[2] = m[3] = 0;
  // These margins trim the longer side of a w x h box to a square, with the odd pixel on the right
  // or bottom: w 100, h 91 gives left 4 and right 5.
  const int64_t d = static_cast<int64_t>(w) - h;
  if (d > 0) {
    m[0] = SaturatingCast<int16_t>(d / 2);
    m[2] = SaturatingCast<int16_t>(d - d / 2);
  } else if (d < 0) {
    m[1] = SaturatingCast<int16_t>(-d / 2);
    m[3] = SaturatingCast<int16_t>(-d - (-d / 2));
  }
}

void OtCore::update_overlap_offsets(unsigned char a, unsigned char b, int ax0, int ay0, int ax1, int ay1,
                                    int bx0, int by0, int bx1, int by1) {
  if (!SlotOk(a, __func__) || !SlotOk(b, __func__)) return;
  int16_t* A = OverlapOffset[a];
  int16_t* B = OverlapOffset[b];
  // The four branches decide which box is left of or above the other; each gives both boxes, on
  // their facing sides, half of the smaller overlap extent, overwriting earlier margins.
  const bool left = bx0 < ax0;
  const bool above = by0 < ay0;
  auto half_min = [](int64_t p, int64_t q) { return SaturatingCast<int16_t>((p < q ? p : q) >> 1); };
  if (!left && !above) {
    if (ax1 >= bx0 && ay1 >= by0) {
      // For a (0,0)-(100,100) and b (80,90)-(180,190) the overlaps are 10 and 20, so t = 5 becomes
      // a's right and bottom margins and b's left and top margins.
      const int16_t t = half_min(static_cast<int64_t>(ay1) - by0, static_cast<int64_t>(ax1) - bx0);
      A[2] = A[3] = t;
      B[0] = B[1] = t;
    }
  } else if (above && !left) {
    if (ax1 >= bx0 && by1 >= ay0) {
      const int16_t t = half_min(static_cast<int64_t>(by1) - ay0, static_cast<int64_t>(ax1) - bx0);
      A[1] = A[2] = t;
      B[0] = B[3] = t;
    }
  } else if (left && !above) {
    if (ay1 >= by0 && bx1 >= ax0) {
      const int16_t t = half_min(static_cast<int64_t>(ay1) - by0, static_cast<int64_t>(bx1) - ax0);
      B[1] = B[2] = t;
      A[0] = A[3] = t;
    }
  } else {
    if (bx1 >= ax0 && by1 >= ay0) {
      const int16_t t = half_min(static_cast<int64_t>(by1) - ay0, static_cast<int64_t>(bx1) - ax0);
      B[3] = B[2] = t;
      A[0] = A[1] = t;
    }
  }
}

// Returns 2048 times the intersection area over the sum of both areas, so two equal boxes give
// 1024 and touching or separate boxes give 0; the intersection size runs from the later-starting
// box's start to the other box's end.
int OtCore::get_overlap_index(int ax0, int ay0, int ax1, int ay1, int bx0, int by0, int bx1, int by1) {
  const int64_t lx = bx0 < ax0 ? static_cast<int64_t>(bx1) - ax0 : static_cast<int64_t>(ax1) - bx0;
  const int64_t ly = by0 < ay0 ? static_cast<int64_t>(by1) - ay0 : static_cast<int64_t>(ay1) - by0;
  if (lx < 0 || ly < 0) return 0;
  const int64_t areas = SaturatingAdd<int64_t>(
      SaturatingMultiply<int64_t>(static_cast<int64_t>(ax1) - ax0, static_cast<int64_t>(ay1) - ay0),
      SaturatingMultiply<int64_t>(static_cast<int64_t>(bx1) - bx0, static_cast<int64_t>(by1) - by0));
  if (areas == 0) return 0;
  return WrappingCast<int32_t>(SaturatingMultiply<int64_t>(SaturatingMultiply<int64_t>(lx, ly), 2048) /
                               areas);
}

uint32_t OtCore::BinAt(const uint16_t* image, int64_t index, uint32_t stride, int type) const {
  const uint32_t col = stride != 0 ? static_cast<uint32_t>(index % stride) : 0;
  const uint32_t own = image[index];
  uint32_t u, v;
  // YUYV keeps U in even columns and V in odd ones, so each pixel reads the other chroma of its
  // pair from its neighbour.
  if ((col & 1u) == 0) {
    u = own >> 8;
    // A pair cut off by an odd row width has no V of its own.
    v = col + 1 < stride ? (image[index + 1] >> 8) : (own >> 8);
  } else {
    u = image[index - 1] >> 8;
    v = own >> 8;
  }
  const uint32_t y = own & 0xFFu;
  // Type 1 bins are 8 luma levels by 16 U by 16 V, indices 0..2047; chroma 124..127 goes to bin 8
  // with 128..143, where c >> 4 would give 7.
  if (type == 1) {
    auto chroma_bin = [](uint32_t c) { return (c >= 124 && c <= 127) ? 8u : (c >> 4); };
    return (y >> 5) * 256u + chroma_bin(u) * 16u + chroma_bin(v);
  }
  // Other types mix luma, scaled by 32, with the centred chroma into three channels and keep 3, 4
  // and 3 bits of them, for indices 0..1023; a channel outside 0..8191 goes to its top bin.
  const int32_t cb = static_cast<int32_t>(u) - 128;
  const int32_t cr = static_cast<int32_t>(v) - 128;
  const int32_t base = 32 * static_cast<int32_t>(y) + 16;
  const int32_t r = base + 45 * cr;
  const int32_t g = base - 11 * cb - 23 * cr;
  const int32_t b = base + 57 * cb;
  auto in_range = [](int32_t c) { return c >= 0 && c <= 8191; };
  const uint32_t rbin = in_range(r) ? static_cast<uint32_t>(r) >> 10 : 7u;
  const uint32_t gbin = in_range(g) ? static_cast<uint32_t>(g) >> 9 : 15u;
  const uint32_t bbin = in_range(b) ? static_cast<uint32_t>(b) >> 10 : 7u;
  return rbin * 128u + gbin * 8u + bbin;
}

void OtCore::getIndexfromYUYV(unsigned int* bin, unsigned short* pixel, unsigned short* image,
                              unsigned int stride, int type) {
  if (bin == nullptr || pixel == nullptr || image == nullptr) return;
  *bin = BinAt(image, pixel - image, stride, type);
}

int OtCore::WeightHistogramAt(const uint16_t* image, int64_t start, uint32_t stride, uint32_t height,
                              uint32_t size, uint32_t* hist, int type) {
  const uint32_t bins = HistBins;
  // The histogram is cleared before any check, so every early return leaves it all zero.
  std::memset(hist, 0, sizeof(uint32_t) * bins);
  // An even size is widened by one so that the window has a centre pixel.
  const uint32_t n = size + ((size & 1u) == 0 ? 1u : 0u);
  if (image == nullptr || stride == 0 || start < 0) return 0;
  const int64_t row0 = start / stride;
  const int64_t col0 = start % stride;
  // The whole n x n window must lie inside the image; a partial window is never sampled.
  if (row0 + n > height || col0 + n > stride) {
    platform_log_print('E', OT_CORE_TAG,
                       "[%s] window %u at (%lld, %lld) leaves the %ux%u image, no histogram\n", __func__, n,
                       static_cast<long long>(col0), static_cast<long long>(row0), stride, height);
    return 0;
  }
  const uint32_t ds = static_cast<uint32_t>(ot_ds);
  auto add = [&](uint32_t row, uint32_t col, uint32_t weight) {
    uint32_t b = BinAt(image, start + static_cast<int64_t>(row) * stride + col, stride, type);
    // Bins at or above HistBins, such as type 1 indices when only 1024 bins are set, fold into the
    // last bin.
    if (b >= bins) b = bins - 1;
    hist[b] += weight;
  };
  // One sampled row: rising run, flat run, falling run, the sampling
  // position carrying on from run to run.
  auto row_runs = [&](uint32_t row, uint32_t rise, uint32_t flat, uint32_t fall) {
    uint32_t pos = 0;
    const uint32_t m = (rise + ds - 1) / ds;
    for (uint32_t k = 1; k <= m; ++k, pos += ds) add(row, pos, k);
    for (uint32_t k = (flat + ds - 1) / ds; k > 0; --k, pos += ds) add(row, pos, m);
    const uint32_t f = (fall + ds - 1) / ds;
    for (uint32_t k = 1; k <= f; ++k, pos += ds) add(row, pos, m - k);
  };
  uint32_t row = 0;
  // Rows and columns are sampled every ds pixels, with weights rising towards the centre: with n 5
  // and ds 1 the rows weigh 1 1 1 1 1, 1 2 2 2 1, 1 2 3 2 1, 1 2 2 2 1 and 1 1 1 1 1.
  for (uint32_t r = 0; r * ds < (n + 1) / 2; ++r, row += ds) row_runs(row, r + 1, n - 1 - 2 * r, r);
  const uint32_t half = (n - 1) / 2;
  for (uint32_t j = 0; j * ds < half; ++j, row += ds) row_runs(row, half - j, 2 + 2 * j, half - j - 1);

  int64_t sum = 0;
  for (uint32_t i = 0; i < bins; ++i) sum += hist[i];
  // Dividing by the total scales the histogram to about 1024; an all-zero histogram uses 1024 as
  // the divisor so there is no division by zero.
  if (sum <= 0) sum = 1024;
  int occupied = 0;
  for (uint32_t i = 0; i < bins; ++i) {
    if (hist[i] == 0) continue;
    const int64_t scaled = static_cast<int64_t>(hist[i]) * 1024;
    // A bin counts as occupied when its scaled value is at least 1, which is exactly when it stays
    // nonzero after the division.
    if (scaled >= sum) ++occupied;
    hist[i] = static_cast<uint32_t>(scaled / sum);
  }
  return occupied;
}

int OtCore::Compute_Weight_Histogram(unsigned char* window, unsigned int* hist, unsigned short stride,
                                     unsigned short size, unsigned short* image, unsigned short height,
                                     int type) {
  if (hist == nullptr) return 0;
  if (window == nullptr || image == nullptr) {
    std::memset(hist, 0, sizeof(uint32_t) * HistBins);
    return 0;
  }
  // The window's pixel index is its byte offset from the image halved, because each pixel takes
  // two bytes.
  const int64_t start = (reinterpret_cast<intptr_t>(window) - reinterpret_cast<intptr_t>(image)) / 2;
  return WeightHistogramAt(image, start, stride, height, size, hist, type);
}

int OtCore::TargetOfSquare(const unsigned char* image, int64_t sx, int64_t sy, int64_t side, uint32_t stride,
                           uint32_t height, int slot, int type) {
  // The sampled square (its side made odd) stays inside the image.
  if (sx < 0) {
    side += sx;
    sx = 0;
  }
  if (sy < 0) {
    side += sy;
    sy = 0;
  }
  if (side > static_cast<int64_t>(stride) - sx) side = static_cast<int64_t>(stride) - sx;
  if (side > static_cast<int64_t>(height) - sy) side = static_cast<int64_t>(height) - sy;
  // An even side is widened by one when sampled; when that extra pixel would cross an edge, the
  // side is made odd here instead, so stride 100, sx 90 and side 10 give 9.
  if (side > 0 && (side & 1) == 0 && (sx + side + 1 > stride || sy + side + 1 > height)) --side;
  if (image == nullptr || side <= 0) {
    std::memset(TargetHist[slot], 0, sizeof(uint32_t) * HistBins);
    return 0;
  }
  return WeightHistogramAt(reinterpret_cast<const uint16_t*>(image), sy * stride + sx, stride, height,
                           static_cast<uint32_t>(side), TargetHist[slot], type);
}

int OtCore::Compute_Target_Histogram_offset(unsigned char* image, unsigned short stride,
                                            unsigned short height, unsigned char slot, int x0, int y0, int x1,
                                            int y1, int colorDiffTh, int type) {
  if (!SlotOk(slot, __func__)) return 0;
  ColorDiffTh = static_cast<uint32_t>(colorDiffTh);
  const int16_t* m = OverlapOffset[slot];
  const int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  const int64_t rw = w - m[0] - m[2], rh = h - m[1] - m[3];
  // The trimmed box is used only when both trimmed sides are at least 24; otherwise the whole
  // box's shorter side is sampled from its corner. A 60 x 40 box with margins 10, 0, 10, 0 gives a
  // 40 x 40 square at x0 + 10.
  if (rw >= 24 && rh >= 24) {
    return TargetOfSquare(image, static_cast<int64_t>(x0) + m[0], static_cast<int64_t>(y0) + m[1],
                          rw < rh ? rw : rh, stride, height, slot, type);
  }
  return TargetOfSquare(image, x0, y0, w < h ? w : h, stride, height, slot, type);
}

int OtCore::Compute_Target_Histogram(unsigned char* image, unsigned char* window, unsigned short stride,
                                     unsigned short height, unsigned short size, unsigned char slot,
                                     int colorDiffTh, int type) {
  if (!SlotOk(slot, __func__)) return 0;
  ColorDiffTh = static_cast<uint32_t>(colorDiffTh);
  if (image == nullptr || window == nullptr || stride == 0)
    return TargetOfSquare(nullptr, 0, 0, 0, 1, 1, slot, type);
  const int64_t start = (reinterpret_cast<intptr_t>(window) - reinterpret_cast<intptr_t>(image)) / 2;
  return TargetOfSquare(image, start % stride, start / stride, size, stride, height, slot, type);
}

void OtCore::Copy_Histogram(int from, int to) {
  // Copying a slot onto itself does nothing; the margins are copied along with the histogram.
  if (!SlotOk(from, __func__) || !SlotOk(to, __func__) || from == to) return;
  std::memcpy(TargetHist[to], TargetHist[from], sizeof(uint32_t) * HistBins);
  std::memcpy(OverlapOffset[to], OverlapOffset[from], sizeof(OverlapOffset[to]));
}
