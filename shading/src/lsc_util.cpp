// Ratio and blend utility over a caller-owned working buffer.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "qvn_platform_log.h"
#include "qvn_property.h"
#include "shading.h"

namespace {

constexpr const char* kRaTag = "ShadingTrans_RA";

// Byte offsets inside the working buffer.
enum : size_t {
  kYKnots = 0,
  kXKnots = 512,
  kGainPlanes = 1024,
  kD2x = 17408,
  kD2y = 21764,
  kFxStart = 26120,
  kFxEnd = 30476,
  kFyStart = 34832,
  kFyEnd = 39188,
  kCoefWork = 43544,
  kGridGain = 60968,
  kBlockOrZmGain = 78392,
  kRaGain = 287480,
};
// The last area runs exactly to the end of the working buffer.
static_assert(kRaGain + 196624 == LSC_UTIL_WORKING_BUFFER_SIZE, "buffer layout");

// Both engines bind their spline to the same offsets of whichever buffer they are given.
void BindSpline(char* base, SPLINE_STRUCT* s) {
  s->y_knots = reinterpret_cast<int*>(base + kYKnots);
  s->x_knots = reinterpret_cast<int*>(base + kXKnots);
  s->gain_planes = reinterpret_cast<int*>(base + kGainPlanes);
  s->d2x = reinterpret_cast<float*>(base + kD2x);
  s->d2y = reinterpret_cast<float*>(base + kD2y);
  s->fx_start = reinterpret_cast<int*>(base + kFxStart);
  s->fx_end = reinterpret_cast<int*>(base + kFxEnd);
  s->fy_start = reinterpret_cast<int*>(base + kFyStart);
  s->fy_end = reinterpret_cast<int*>(base + kFyEnd);
}

// Grid the buffer can hold: 3..33 points per axis, at most 1024 points.
bool GridFits(const LSC_PARAM_T& p) {
  return p.grid_x >= SHADING_GRID_MIN && p.grid_x <= SHADING_GRID_MAX && p.grid_y >= SHADING_GRID_MIN &&
         p.grid_y <= SHADING_GRID_MAX && p.grid_x * p.grid_y <= SHADING_MAX_GRID_POINTS;
}

class AppLscUtil : public QVNLscUtil {
 public:
  // The instance is heap-allocated; destroyInstance deletes it.
  static QVNLscUtil* getInstance() { return new AppLscUtil(); }

  // Deletes the object passed in, which may not be this one.
  void destroyInstance(QVNLscUtil* obj) override { delete obj; }

  // The buffer must be LSC_UTIL_WORKING_BUFFER_SIZE bytes. A null buffer leaves every pointer
  // null, so LscRaSwMain then reports bad input.
  void LscRaSwInit(void* work) override {
    if (property_get_int("debug.tsfcore.enable", 0) != 0) {
      // file_reversion[0] gives how many of the following entries to print, at most 8.
      for (uint32_t i = 1; i <= file_reversion[0] && i < 9; ++i) {
        platform_log_print('D', kRaTag, " %d", static_cast<int>(file_reversion[i]));
      }
    }
    if (work == nullptr) return;
    std::memset(work, 0, LSC_UTIL_WORKING_BUFFER_SIZE);
    init_ra_working_buffer(static_cast<int*>(work));
  }

  // Takes a gain grid or a coefficient table, applies the ratio through lsc_ra, and writes packed
  // gains or refitted coefficients.
  int LscRaSwMain(void* in_v) override {
    auto* in = static_cast<LSC_RA_INPUT_STRUCT*>(in_v);
    if (in == nullptr || m_pRaGain == nullptr || in->src_table == nullptr || in->dst_table == nullptr ||
        !GridFits(in->lsc_param)) {
      LogBadInput("LscRaSwMain", in != nullptr ? &in->lsc_param : nullptr);
      return LSC_UTIL_BAD_INPUT;
    }
    LSC_PARAM_T& p = in->lsc_param;
    const int n = p.grid_x * p.grid_y;
    // At ratio 32, lsc_ra maps green g to 2g, the same gain on the 8192 scale. A
    // coefficient-to-coefficient job is therefore a plain copy of 96 bytes per block.
    if (in->ratio == 32 && in->src_is_coef == 1 && in->dst_is_coef == 1) {
      std::memmove(in->dst_table, in->src_table, 96u * (p.grid_x - 1) * (p.grid_y - 1));
      return LSC_UTIL_OK;
    }
    if (in->src_is_coef != 0) {
      lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(in->src_table), m_pRaGridGain, m_pRaBlock);
    } else {
      // A gain source must already hold four ints per point, 16 bytes each.
      std::memcpy(m_pRaGridGain, in->src_table, 16u * n);
    }
    lsc_ra(in->ratio, m_pRaGain, 0, m_pRaGridGain, &p, m_pRaBlock);
    if (in->dst_is_coef != 0) {
      // Every fit result other than OK, whether a clamp or a refused geometry, is reported as an
      // overflow.
      int r = FixedPoint_shadingSplineFromGainData(&p, m_pRaGain, in->dst_table, m_pRaCoef, &m_rRaSpline, 1);
      return r == SHADING_FIT_OK ? LSC_UTIL_OK : LSC_UTIL_FIT_OVERFLOW;
    }
    // Packed output is 8 bytes per point.
    std::memcpy(in->dst_table, m_pRaGain, 8u * n);
    return LSC_UTIL_OK;
  }

  void LscZmItpSwInit(void* work) override {
    if (work == nullptr) return;
    std::memset(work, 0, LSC_UTIL_WORKING_BUFFER_SIZE);
    init_zm_working_buffer(static_cast<int*>(work));
  }

  int LscZmItpSwMain(void* in_v) override {
    auto* in = static_cast<LSC_ZMITP_INPUT_STRUCT*>(in_v);
    // A nonzero mode is refused before any other check.
    if (in != nullptr && in->itp_mode != 0) return LSC_UTIL_BAD_MODE;
    if (in == nullptr || m_pZmGain == nullptr || in->table_a == nullptr || in->table_b == nullptr ||
        in->dst_table == nullptr || !GridFits(in->lsc_param)) {
      LogBadInput("LscZmItpSwMain", in != nullptr ? &in->lsc_param : nullptr);
      return LSC_UTIL_BAD_INPUT;
    }
    LSC_PARAM_T& p = in->lsc_param;
    const int words = 2 * p.grid_x * p.grid_y;
    // When coefficients are wanted, the blend goes to scratch and is then fitted; otherwise it
    // goes straight to the caller's table.
    unsigned* target = in->dst_is_coef != 0 ? m_pZmGain : in->dst_table;
    // Only the low 8 bits of the weight count; w / 256 is the share of table_a in the mean.
    const unsigned w = static_cast<unsigned>(in->weight) & 0xFFu;
    for (int i = 0; i < words; ++i) {
      unsigned a = in->table_a[i], b = in->table_b[i];
      target[i] = BlendHalf(a & 0xFFFFu, b & 0xFFFFu, w) | (BlendHalf(a >> 16, b >> 16, w) << 16);
    }
    if (in->dst_is_coef != 0) {
      int r = FixedPoint_shadingSplineFromGainData(&p, m_pZmGain, in->dst_table, m_pZmCoef, &m_rZmSpline, 1);
      return r == SHADING_FIT_OK ? LSC_UTIL_OK : LSC_UTIL_FIT_OVERFLOW;
    }
    return LSC_UTIL_OK;
  }

  void init_ra_working_buffer(int* work) {
    char* base = reinterpret_cast<char*>(work);
    m_pRaCoef = reinterpret_cast<int*>(base + kCoefWork);
    m_pRaGridGain = reinterpret_cast<int*>(base + kGridGain);
    m_pRaBlock = reinterpret_cast<_ShadingBlock*>(base + kBlockOrZmGain);
    m_pRaGain = reinterpret_cast<unsigned*>(base + kRaGain);
    BindSpline(base, &m_rRaSpline);
  }

  void init_zm_working_buffer(int* work) {
    char* base = reinterpret_cast<char*>(work);
    m_pZmCoef = reinterpret_cast<int*>(base + kCoefWork);
    m_pZmGridGain = reinterpret_cast<int*>(base + kGridGain);
    // The ZM gain table uses the offset that the RA engine uses for its block scratch.
    m_pZmGain = reinterpret_cast<unsigned*>(base + kBlockOrZmGain);
    BindSpline(base, &m_rZmSpline);
  }

 private:
  // Lattice point lo + 256 k just below the weighted harmonic mean of a, b.
  static unsigned BlendHalf(unsigned a, unsigned b, unsigned w) {
    const unsigned lo = a < b ? a : b, hi = a < b ? b : a;
    // m is the weighted arithmetic mean. The loop stops at the first lo + 256 k whose next lattice
    // step reaches a * b / m. Example: a 8192, b 16384, w 128 gives m 12288 and a * b / m about
    // 10923, and the result is 10752.
    const unsigned m = (a * w + b * (256 - w)) >> 8;
    const unsigned P = a * b;
    unsigned x = lo;
    unsigned mx = m * (x + 256);
    while (x <= hi && mx < P) {
      x += 256;
      mx += m * 256;
    }
    return x & 0xFFFFu;
  }

  static void LogBadInput(const char* fn, const LSC_PARAM_T* p) {
    platform_log_print('E', kRaTag, "[%s] not initialised, null table or grid %dx%d outside 3..33 / %d points\n", fn,
                       p != nullptr ? p->grid_x : 0, p != nullptr ? p->grid_y : 0, SHADING_MAX_GRID_POINTS);
  }

  // Pointers into the working buffer; null until the matching init call.
  [[maybe_unused]] uint32_t m_u4Reserved = 0;
  int* m_pRaCoef = nullptr;
  int* m_pRaGridGain = nullptr;
  unsigned* m_pRaGain = nullptr;
  SPLINE_STRUCT m_rRaSpline = {};
  _ShadingBlock* m_pRaBlock = nullptr;
  int* m_pZmCoef = nullptr;
  int* m_pZmGridGain = nullptr;
  unsigned* m_pZmGain = nullptr;
  SPLINE_STRUCT m_rZmSpline = {};
};

}  // namespace

// LscRaSwInit prints entries 1 onward, counted by element 0; LscVirtualChannel copies the array
// out.
const uint32_t QVNLscUtil::file_reversion[9] = {5, 5393001, 5393001, 8013001, 7365001, 7434001, 0, 0, 0};

QVNLscUtil* QVNLscUtil::createInstance() { return AppLscUtil::getInstance(); }

// Returns 0 for a null record, 1 otherwise.
int QVNLscUtil::LscVirtualChannel(LSC_RESVERED_STRUCT* out) {
  if (out == nullptr) return 0;
  std::memcpy(out->word, file_reversion, sizeof(out->word));
  return 1;
}

// Grid gains are four ints per point on the c11 scale, 4096 = 1x. Output is two packed words per
// point on the 8192 = 1x scale. Green is scaled by the ratio, and each other channel keeps its
// ratio to green. The return is always 0.
int lsc_ra(int ratio, unsigned* out, int /*reserved*/, int* grid_gain, void* param_v, _ShadingBlock* /*blocks*/) {
  auto* param = static_cast<LSC_PARAM_T*>(param_v);
  const int n = param->grid_x * param->grid_y;
  for (int p = 0; p < n; ++p) {
    const int* g = grid_gain + 4 * p;
    // Example: g[1] 5000. Ratio 16 gives 904 + 8192 = 9096, ratio 32 gives 10000, and ratio 0
    // gives a flat 8192.
    const int h1 = static_cast<int>((static_cast<long long>(g[1]) - 4096) * ratio / 16 + 8192);
    unsigned h[4];
    h[1] = static_cast<unsigned>(h1);
    for (int c : {0, 2, 3}) {
      // A zero green gain carries no colour ratio: the channel follows green.
      double v = g[1] != 0 ? static_cast<double>(g[c]) / g[1] * h1 + 0.5 : static_cast<double>(h1);
      if (v > 2147483647.0) v = 2147483647.0;
      if (v < -2147483648.0) v = -2147483648.0;
      h[c] = static_cast<unsigned>(static_cast<int>(v));
    }
    // Green's bits above 16 drop out in the shift.
    out[2 * p] = (h[0] & 0xFFFFu) | (h[1] << 16);
    out[2 * p + 1] = (h[2] & 0xFFFFu) | (h[3] << 16);
  }
  return 0;
}
