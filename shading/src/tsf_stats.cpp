// Statistics of a frame: packed copy, pre-filters, cell averages and the
// reverse shading of the averages by the table that was applied.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvn_platform_log.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "tsf_core";
// Largest count the 14-bit reciprocal table covers.
constexpr int kRecipMax = 39;

// kPlainBox divides by the window count instead of using the reciprocal table.
enum class Filter { kSmart, kSmartOpt, kBox, kPlainBox };

// One pass of a pre-filter along rows (step 1) or columns (step w).
struct Pass {
  const uint16_t* src;  // three words per block
  uint16_t* dst;
  int w, h;
  bool along_rows;
};

}  // namespace

int TsfCore::parsing_stat(unsigned short* dst, unsigned char const* src) {
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "parsing_stat StatStrideSize(%d) ImgWidth(%d) Stepsize(%d)\n",
                       static_cast<int>(m_u4StatStride), m_u2StatWidth, 2);
  }
  if (dst == nullptr || src == nullptr) return 0;
  const size_t row_bytes = static_cast<size_t>(m_u2StatWidth) * 8;
  for (int j = 0; j < m_u2StatHeight; ++j) {
    std::memcpy(reinterpret_cast<unsigned char*>(dst) + j * row_bytes, src + static_cast<size_t>(j) * m_u4StatStride,
                row_bytes);
  }
  return m_u2StatHeight > 0 ? m_u2StatWidth : 0;
}

int TsfCore::filter_half_width(bool reciprocal_table) const {
  int r = (m_rTuning.LOW_THRE >> 8) & 0xFF;
  if (r == 0) r = 1;
  // Window counts 2r + 1 must stay within the reciprocal table.
  if (reciprocal_table && r > (kRecipMax - 1) / 2) r = (kRecipMax - 1) / 2;
  return r;
}

namespace {

// Output of one window (S the sum of the n taps that count).
template <Filter F>
inline uint16_t WindowOut(long long S, int n, int r, const int16_t* rcp) {
  long long out;
  if (F == Filter::kSmart) {
    out = n > 0 ? (2 * S + n / 2) / n : 0;
  } else if (F == Filter::kSmartOpt) {
    out = (static_cast<long long>(rcp[n]) * (2 * S + n / 2)) >> 14;
  } else if (F == Filter::kBox) {
    out = (static_cast<long long>(rcp[2 * r + 1]) * (2 * S + r)) >> 14;
  } else {
    out = (2 * S + r) / (2 * r + 1);
  }
  return static_cast<uint16_t>(out);
}

// Runs one filter pass over every line of one channel.  `T` is the channel's
// threshold at the pass's scale; `vector_centre` counts the centre tap of
// smart_opt unconditionally (the vectorised half-widths 2..4).  Taps beyond
// the line repeat its first or last value.  Lines are taken in chunks whose
// values are gathered, edges repeated, into a contiguous buffer, and every
// tap is applied to the whole chunk at once.
template <Filter F>
void RunChannel(const Pass& p, int ch, int r, int T, const int16_t* rcp, bool vector_centre) {
  constexpr int kChunk = 256;
  const int n_along = p.along_rows ? p.w : p.h;
  const int lines = p.along_rows ? p.h : p.w;
  const int step = p.along_rows ? 3 : 3 * p.w;
  const int taps = 2 * r + 1;
  int buf[kChunk + 2 * 255];
  int S[kChunk], n[kChunk];
  for (int line = 0; line < lines; ++line) {
    const int first = p.along_rows ? line * p.w : line;
    const uint16_t* in = p.src + 3 * first + ch;
    uint16_t* out = p.dst + 3 * first + ch;
    for (int c0 = 0; c0 < n_along; c0 += kChunk) {
      const int len = n_along - c0 < kChunk ? n_along - c0 : kChunk;
      for (int j = 0; j < len + 2 * r; ++j) buf[j] = in[step * std::clamp(c0 - r + j, 0, n_along - 1)];
      const int* centre = buf + r;
      for (int i = 0; i < len; ++i) S[i] = n[i] = 0;
      for (int k = 0; k < taps; ++k) {
        const int* v = buf + k;
        if ((F == Filter::kSmartOpt && k == r && vector_centre) || F == Filter::kBox || F == Filter::kPlainBox) {
          for (int i = 0; i < len; ++i) {
            S[i] += v[i];
            n[i] += 1;
          }
          continue;
        }
        for (int i = 0; i < len; ++i) {
          const int x = v[i], c = centre[i];
          int take;
          if (F == Filter::kSmart) {
            take = c >= T || x < T;
            S[i] += take ? (c >= T ? c : x) : 0;
          } else {
            const int d = x - c;
            take = d < T && -d < T;
            S[i] += take ? x : 0;
          }
          n[i] += take;
        }
      }
      for (int i = 0; i < len; ++i) out[step * (c0 + i)] = WindowOut<F>(S[i], n[i], r, rcp);
    }
  }
}

void RunPass(const Pass& p, Filter f, int r, const int T[3], const int16_t* rcp, bool vector_centre) {
  for (int ch = 0; ch < 3; ++ch) {
    switch (f) {
      case Filter::kSmart:
        RunChannel<Filter::kSmart>(p, ch, r, T[ch], rcp, vector_centre);
        break;
      case Filter::kSmartOpt:
        RunChannel<Filter::kSmartOpt>(p, ch, r, T[ch], rcp, vector_centre);
        break;
      case Filter::kBox:
        RunChannel<Filter::kBox>(p, ch, r, T[ch], rcp, vector_centre);
        break;
      case Filter::kPlainBox:
        RunChannel<Filter::kPlainBox>(p, ch, r, T[ch], rcp, vector_centre);
        break;
    }
  }
}

// Thresholds of the two filter passes, th x 16 and th x 32, from the tuning's
// three words (none: 0), saturated to the int range: block values and their
// differences lie far inside it, so every comparison keeps its outcome.
void PassThresholds(const int* th, int T16[3], int T32[3]) {
  for (int c = 0; c < 3; ++c) {
    const long long t = th != nullptr ? th[c] : 0;
    T16[c] = tsf::SaturatingCast<int>(16 * t);
    T32[c] = tsf::SaturatingCast<int>(32 * t);
  }
}

void CopyRgb(const uint16_t* src, int blocks, uint16_t* dst) {
  for (int b = 0; b < blocks; ++b) {
    dst[3 * b + 0] = src[4 * b + 0];
    dst[3 * b + 1] = src[4 * b + 1];
    dst[3 * b + 2] = src[4 * b + 2];
  }
}

}  // namespace

void TsfCore::awb_preprocessing(unsigned short* src, int w, int h, unsigned short* dst, short flag) {
  if (src == nullptr || dst == nullptr || w <= 0 || h <= 0) return;
  const int blocks = w * h;
  CopyRgb(src, blocks, dst);
  if (flag == 0) return;
  const int bmask = m_rTuning.OR_DS != nullptr ? m_rTuning.OR_DS[20] : 0;
  const int* th = m_rTuning.OR_DS != nullptr ? m_rTuning.OR_DS + 21 : nullptr;
  const int r = filter_half_width(false);
  uint16_t* scratch = dst + 3 * blocks;
  const bool smart = bmask == 1 && m_rTuning.OR_LV2 == 0;
  int T16[3], T32[3];
  PassThresholds(th, T16, T32);
  const Pass hor{dst, scratch, w, h, true};
  const Pass ver{scratch, dst, w, h, false};
  if (smart) {
    RunPass(hor, Filter::kSmart, r, T16, m_i2RecipTbl, false);
    RunPass(ver, Filter::kSmart, r, T32, m_i2RecipTbl, false);
    if (m_i4LogEnable) {
      platform_log_print('D', kTag, "awb_preprocessing finish! flag_awb_filt(%d) mode(%d) r(%d) g(%d) b(%d)\n", flag,
                         1, T32[0], T32[1], T32[2]);
    }
  } else {
    RunPass(hor, Filter::kPlainBox, r, T16, m_i2RecipTbl, false);
    RunPass(ver, Filter::kPlainBox, r, T32, m_i2RecipTbl, false);
    if (m_i4LogEnable) platform_log_print('D', kTag, "awb_preprocessing finish! flag_awb_filt(%d)\n", flag);
  }
}

void TsfCore::awb_smart_preprocessing_NEON(unsigned short* src, int w, int h, unsigned short* dst, short flag) {
  if (src == nullptr || dst == nullptr || w <= 0 || h <= 0) return;
  const int bmask = m_rTuning.OR_DS != nullptr ? m_rTuning.OR_DS[20] : 0;
  const int orlv2 = m_rTuning.OR_LV2;
  int T16[3], T32[3];
  PassThresholds(m_rTuning.OR_DS != nullptr ? m_rTuning.OR_DS + 21 : nullptr, T16, T32);
  const int r = filter_half_width(true);
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "orlv2(%d) bmask(%d) th_r(%d) th_g(%d) th_b(%d) w_half(%d)\n", orlv2, bmask, T16[0],
                       T16[1], T16[2], r);
  }
  const int blocks = w * h;
  CopyRgb(src, blocks, dst);
  if (flag == 0) {
    if (m_i4LogEnable) {
      platform_log_print('D', kTag, "awb_preprocessing finish! flag_awb_filt(%d) mode(%d) r(%d) g(%d) b(%d)\n", 0, 0, 0,
                         0, 0);
    }
    return;
  }
  uint16_t* scratch = dst + 3 * blocks;
  const Pass hor{dst, scratch, w, h, true};
  const Pass ver{scratch, dst, w, h, false};
  const bool vector_path = r >= 2 && r <= 4;
  const bool opt = bmask == 2 && orlv2 == 0;
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, opt ? "PP: smart_opt!\n" : "PP: box_opt!\n");
    if (!vector_path) platform_log_print('D', kTag, opt ? "PP: smart!\n" : "PP: box!\n");
  }
  const Filter f = opt ? Filter::kSmartOpt : Filter::kBox;
  RunPass(hor, f, r, T16, m_i2RecipTbl, vector_path);
  RunPass(ver, f, r, T32, m_i2RecipTbl, vector_path);
  if (m_i4LogEnable) {
    const int* T = opt ? T32 : T16;
    platform_log_print('D', kTag, "awb_preprocessing finish! flag_awb_filt(%d) mode(%d) r(%d) g(%d) b(%d)\n", flag,
                       opt ? 2 : bmask, T[0], T[1], T[2]);
  }
}

namespace {

// Cells of bw x bh statistics blocks, centred in the statistics image.
struct Cells {
  int bw, bh, ox, oy, ave_cnt;
};

Cells CellLayout(int sw, int sh, int gw, int gh, int wv) {
  Cells c{sw / gw, sh / gh, 0, 0, 0};
  c.ox = (sw - c.bw * gw) / 2;
  c.oy = (sh - c.bh * gh) / 2;
  c.ave_cnt = c.bw * c.bh + (c.bh - 2) * (wv - 1) * (c.bw - 2);
  if (c.ave_cnt >= 40) {
    platform_log_print('D', kTag, "[Error!!!] ave_cnt(%d) must < %d\n", c.ave_cnt, 40);
    c.ave_cnt = 39;
  }
  return c;
}

// Weighted R, G, B sums of cell (x, y) read from `values` (`step` words per
// block) and the weight of its excluded blocks: fourth word of the raw
// statistics 255 with the values read all 0.  Border blocks of the cell
// weigh 1, the others wv.
int CellSums(const Cells& g, const uint16_t* values, int step, const uint16_t* raw, int sw, int x, int y, int wv,
             long long sum[3]) {
  int excluded = 0;
  sum[0] = sum[1] = sum[2] = 0;
  for (int by = 0; by < g.bh; ++by) {
    for (int bx = 0; bx < g.bw; ++bx) {
      const bool border = by == 0 || by == g.bh - 1 || bx == 0 || bx == g.bw - 1;
      const int wt = border ? 1 : wv;
      const int blk = (g.oy + y * g.bh + by) * sw + g.ox + x * g.bw + bx;
      const uint16_t* v = values + step * blk;
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<long long>(wt) * v[c];
      if (raw[4 * blk + 3] == 255 && v[0] == 0 && v[1] == 0 && v[2] == 0) excluded += wt;
    }
  }
  return excluded;
}

}  // namespace

void TsfCore::awb_average(unsigned short* raw, unsigned short* pp, int sw, int sh, RGB_STRUCT* out, int gw, int gh) {
  if (raw == nullptr || pp == nullptr || out == nullptr || gw <= 0 || gh <= 0 || sw <= 0 || sh <= 0) return;
  const Cells g = CellLayout(sw, sh, gw, gh, 1);
  int32_t* dst[3] = {out->R, out->G, out->B};
  for (int y = 0; y < gh; ++y) {
    for (int x = 0; x < gw; ++x) {
      long long sum[3];
      const int n = g.ave_cnt - CellSums(g, pp, 3, raw, sw, x, y, 1, sum);
      for (int c = 0; c < 3; ++c) {
        long long v = sum[c];
        if (n >= 2) {
          v = (n / 2 + 4 * sum[c]) / n;
        } else if (n == 1) {
          v = 4 * sum[c];
        }
        dst[c][y * gw + x] = static_cast<int32_t>(v);
      }
    }
  }
}

void TsfCore::awb_smallavg_optwv_fast(unsigned short* raw, unsigned short* tmp, int sw, int sh, RGB_STRUCT* out, int gw,
                                      int gh, int wv, int f) {
  if (raw == nullptr || tmp == nullptr || out == nullptr || gw <= 0 || gh <= 0 || sw <= 0 || sh <= 0) return;
  const Cells g = CellLayout(sw, sh, gw, gh, wv);
  auto rcp = [this](int n) -> long long { return n >= 0 && n <= kRecipMax ? m_i2RecipTbl[n] : 0; };
  for (int y = 0; y < gh; ++y) {
    for (int x = 0; x < gw; ++x) {
      long long sum[3];
      const int excluded = CellSums(g, raw, 4, raw, sw, x, y, wv, sum);
      // A cell with more excluded weight than its count gives 0, as an empty one.
      const int n = static_cast<int16_t>(g.ave_cnt - excluded);
      for (int c = 0; c < 3; ++c) {
        tmp[3 * (y * gw + x) + c] = static_cast<uint16_t>((rcp(n) * (n / 2 + 4 * sum[c])) >> 14);
      }
    }
  }
  // [1 f 1] along rows into the scratch half, then along columns into the
  // output planes; the first and last cell of a line are their own neighbours.
  uint16_t* scratch = tmp + 3 * gw * gh;
  int32_t* planes[3] = {out->R, out->G, out->B};
  const long long r = rcp(f + 2), half = (f + 2) / 2;
  for (int pass = 0; pass < 2; ++pass) {
    const bool rows = pass == 0;
    const uint16_t* src = rows ? tmp : scratch;
    const int lines = rows ? gh : gw, len = rows ? gw : gh;
    for (int line = 0; line < lines; ++line) {
      for (int i = 0; i < len; ++i) {
        auto at = [&](int j) { return rows ? line * gw + j : j * gw + line; };
        const int m = at(i), a = at(std::max(i - 1, 0)), b = at(std::min(i + 1, len - 1));
        for (int c = 0; c < 3; ++c) {
          const long long sum = static_cast<long long>(src[3 * a + c]) + static_cast<long long>(f) * src[3 * m + c] +
                                src[3 * b + c];
          const long long v = (r * (half + 2 * sum)) >> 14;
          if (rows) {
            scratch[3 * m + c] = static_cast<uint16_t>(v);
          } else {
            planes[c][m] = static_cast<int32_t>(v);
          }
        }
      }
    }
  }
  if (m_i4LogEnable) platform_log_print('D', kTag, "awb_smallavg_fast finish!\n");
}

int TsfCore::reverse_shading(RGB_STRUCT* rgb, int w, int h) {
  for (int k = 0; k < w * h; ++k) {
    const long long cr = m_pi4TblCrGain[k], cb = m_pi4TblCbGain[k];
    if (cr == 0 || cb == 0) return -1;
    rgb->R[k] = static_cast<int32_t>((rgb->R[k] * 16384LL + (cr >> 1)) / cr);
    rgb->B[k] = static_cast<int32_t>((rgb->B[k] * 16384LL + (cb >> 1)) / cb);
  }
  return 0;
}
