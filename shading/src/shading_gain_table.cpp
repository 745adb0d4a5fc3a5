// Float gain tables to hardware coefficient tables with a per-coefficient
// range check, and the conversions and checks of float gain tables.
#include <cstdio>
#include <cstring>

#include "qvn_algo_status.h"
#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

namespace {

constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";
constexpr int kMaxLine = SHADING_GRID_MAX;

// Buffers of LscGaintoHWTbl, carved by AllocBuf.
struct HwArea {
  float* y_knots = nullptr;
  float* x_knots = nullptr;
  float* plane = nullptr;
  float* d2x = nullptr;
  float* d2y = nullptr;
  int* coef[4] = {};
};
HwArea g_hw;

}  // namespace

namespace shading {

// Knots of one axis of the half-size plane: block length bl = (raw / 2) / (grid - 1) rounded down,
// inner knots at multiples of bl, last knot at raw / 2 - 1; grid must be at least 2. Example: raw
// 4000, grid 17 gives knots 0, 125, ..., 1875 and 1999, so the last interval spans 124 pixels.
void FitKnots(int raw, int grid, float* k) {
  const int half = raw >> 1;
  const int bl = half / (grid - 1);
  k[0] = 0.0f;
  for (int i = 1; i <= grid - 2; ++i) k[i] = static_cast<float>(i * bl);
  k[grid - 1] = static_cast<float>(half - 1);
}

// Each row is splined along the x knots straight into d2x; each column is gathered into a
// contiguous buffer of kMaxLine values, splined along the y knots and scattered back into d2y, so
// ny must not exceed kMaxLine.
void PlaneSplines(const float* xk, const float* yk, const float* plane, int nx, int ny, float* d2x, float* d2y) {
  for (int r = 0; r < ny; ++r) spline_float(const_cast<float*>(xk), const_cast<float*>(plane + r * nx), nx, d2x + r * nx);
  float col[kMaxLine], d2[kMaxLine];
  for (int c = 0; c < nx; ++c) {
    for (int r = 0; r < ny; ++r) col[r] = plane[r * nx + c];
    spline_float(const_cast<float*>(yk), col, ny, d2);
    for (int r = 0; r < ny; ++r) d2y[r * nx + c] = d2[r];
  }
}

// k, k1, k2 and k3 are the block's top-left, top-right, bottom-left and bottom-right points; A to
// D scale the corners' row second derivatives by hx squared, E to J the column ones by hy squared.
// Along the top edge c[11], c[9], c[6] and c[2] are the constant, first, second and third order
// terms of the cubic spline from G[k] to G[k1] over a parameter running 0 to 1, and c[10], c[8],
// c[5] likewise down the left edge; the other five carry the differences toward the bottom and
// right corners.
void BlockPatch(const float* yk, const float* xk, const float* G, const float* Mx, const float* My, int row, int col,
                int nx, double* c) {
  const int k = row * nx + col, k1 = k + 1, k2 = k + nx, k3 = k2 + 1;
  const float hx = xk[col + 1] - xk[col], hy = yk[row + 1] - yk[row];
  const double A = hx * hx * Mx[k], B = hx * hx * Mx[k1], C = hx * hx * Mx[k2], D = hx * hx * Mx[k3];
  const double E = hy * hy * My[k], F = hy * hy * My[k1], H = hy * hy * My[k2], J = hy * hy * My[k3];
  c[9] = (static_cast<double>(G[k1]) - G[k]) - A / 3 - B / 6;
  c[6] = A / 2;
  c[2] = (B - A) / 6;
  c[10] = (static_cast<double>(G[k2]) - G[k]) - E / 3 - H / 6;
  c[8] = E / 2;
  c[5] = (H - E) / 6;
  c[3] = C / 2 - A / 2;
  c[4] = F / 2 - E / 2;
  c[0] = (D - C) / 6 - c[2];
  c[1] = (J - F) / 6 - c[5];
  c[7] = (static_cast<double>(G[k3]) - G[k2]) - C / 3 - D / 6 - c[9] - c[1] - c[4];
  c[11] = G[k];
}

}  // namespace shading

// A negative field is stored as (1 << 15) + |c|, so -5 becomes 0x8005; the same 16 is the shift
// that puts each odd field into the upper half-word.
const int Coef_SignBit_Pos[12] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// Fixed areas over buf: knots of 132 bytes (33 floats), plane and derivatives of 4356 bytes (33 x
// 33 floats) and four coefficient areas of 49152 bytes (1024 blocks of 12 ints). A null buf resets
// every pointer to null.
void AllocBuf(void* buf) {
  char* b = static_cast<char*>(buf);
  if (b == nullptr) {
    g_hw = HwArea{};
    return;
  }
  g_hw.y_knots = reinterpret_cast<float*>(b);
  g_hw.x_knots = reinterpret_cast<float*>(b + 132);
  g_hw.plane = reinterpret_cast<float*>(b + 264);
  g_hw.d2x = reinterpret_cast<float*>(b + 4620);
  g_hw.d2y = reinterpret_cast<float*>(b + 8976);
  for (int c = 0; c < 4; ++c) g_hw.coef[c] = reinterpret_cast<int*>(b + 13332 + 49152 * c);
}

// Returns 2 for a refused parameter, 1 when any coefficient was clamped, else 0; a clamp still
// writes every block. coef_table gets 24 words per block, six per channel.
int LscGaintoHWTbl(float* gains, unsigned* coef_table, int grid_x, int grid_y, int raw_width, int raw_height,
                   void* buf, int buf_size) {
  if (gains == nullptr || coef_table == nullptr || grid_x < 2 || grid_y < 2 || grid_x > kMaxLine ||
      grid_y > kMaxLine || buf == nullptr || buf_size < static_cast<int>(LSC_GAIN_TO_HW_BUFFER_SIZE)) {
    platform_log_print('D', kUtilTag, "[%s] parameter is incorrect \n", "LscGaintoHWTbl");
    return 2;
  }
  AllocBuf(buf);
  shading::FitKnots(raw_width, grid_x, g_hw.x_knots);
  shading::FitKnots(raw_height, grid_y, g_hw.y_knots);
  const int np = grid_x * grid_y, nb = (grid_x - 1) * (grid_y - 1);
  int result = 0;
  for (int ch = 0; ch < 4; ++ch) {
    for (int p = 0; p < np; ++p) g_hw.plane[p] = gains[4 * p + ch];
    shading::PlaneSplines(g_hw.x_knots, g_hw.y_knots, g_hw.plane, grid_x, grid_y, g_hw.d2x, g_hw.d2y);
    for (int b = 0; b < nb; ++b) {
      const int row = b / (grid_x - 1), col = b % (grid_x - 1);
      double c[12];
      shading::BlockPatch(g_hw.y_knots, g_hw.x_knots, g_hw.plane, g_hw.d2x, g_hw.d2y, row, col, grid_x, c);
      int* out = g_hw.coef[ch] + 12 * b;
      for (int i = 0; i < 12; ++i) {
        // c[11] is scaled by 4096, the rest by 2048, then rounded half away from zero: 2.5 gives
        // 3, -2.5 gives -3.
        const double scaled = c[i] * (i == 11 ? 4096.0 : 2048.0);
        int v = shading::SaturatingTruncate<int32_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
        const bool high = i == 11 ? v >= 65536 : v >= 32768;
        const bool low = i == 11 ? v < 0 : v <= -32768;
        if (high || low) {
          platform_log_print('D', kUtilTag, "ERROR !!\nRow %d, Column %d, Bayer %d, %dth Coeff value %d\n", row, col,
                             ch, i, v);
          platform_log_print('D', kUtilTag, "Coef value exceed register range, Please reduce destination gain !\n");
          v = high ? (i == 11 ? 65535 : 32767) : (i == 11 ? 0 : -32767);
          result = 1;
        }
        out[i] = v;
      }
    }
  }
  for (int b = 0; b < nb; ++b) {
    for (int ch = 0; ch < 4; ++ch) {
      const int* c = g_hw.coef[ch] + 12 * b;
      unsigned stored[12];
      for (int i = 0; i < 12; ++i) {
        stored[i] = c[i] < 0 ? (1u << (Coef_SignBit_Pos[i] - 1)) - static_cast<unsigned>(c[i])
                             : static_cast<unsigned>(c[i]);
      }
      for (int j = 0; j < 6; ++j) {
        // Word j holds field 2j in its low half and field 2j + 1 in its high half; word 5 carries
        // c[10] and c[11].
        coef_table[24 * b + 6 * ch + j] = (stored[2 * j] & 0xFFFFu) | (stored[2 * j + 1] << Coef_SignBit_Pos[2 * j]);
      }
    }
  }
  return result;
}

// 8192 stands for 1.0 and rounding adds 0.5 before truncating, so 1.5 gives 12288; a NaN or
// negative gain gives 0 and one of about 8.0 or more gives 65535.
int LscTransGainCalcu(float* gains, int grid_x, int grid_y, unsigned* out) {
  if (gains == nullptr) {
    std::printf("Null Gain Table");
    return static_cast<int>(E_QVN_INVALID_PARAM);
  }
  if (out == nullptr || grid_x <= 0 || grid_y <= 0) return static_cast<int>(E_QVN_INVALID_PARAM);
  const int n = 4 * grid_x * grid_y;
  for (int i = 0; i < n; ++i) {
    // Range first, so that no negative or oversized float reaches the conversion.
    const double v = 8192.0 * static_cast<double>(gains[i]) + 0.5;
    unsigned g;
    if (!(v > 0.0)) {
      g = 0;
    } else if (v >= 65535.0) {
      g = 65535;
    } else {
      g = static_cast<unsigned>(v);
    }
    out[i] = g;
  }
  return 0;
}

// Only checks the table: a zero channel gain, or a sum of per-point largest inverse gains equal to
// 0 (as when every gain is negative, since each term starts at 0), returns 2; otherwise 0.
int LscSL2Calcu(TBL_INFO_T info, int grid_x, int grid_y, int /*reserved0*/, int /*reserved1*/) {
  if (grid_x < 2 || grid_y < 2 || info.gain_tbl == nullptr) {
    platform_log_print('D', kUtilTag, "Error Parameters\n");
    return 2;
  }
  double sum = 0.0;
  const int np = grid_x * grid_y;
  for (int p = 0; p < np; ++p) {
    const float* g = info.gain_tbl + 4 * p;
    double m = 0.0;
    for (int c = 0; c < 4; ++c) {
      if (g[c] == 0.0f) {
        platform_log_print('D', kUtilTag, "Error Parameters\n");
        return 2;
      }
      const double inv = 1.0 / g[c];
      if (inv > m) m = inv;
    }
    sum += m;
  }
  if (sum == 0.0) {
    platform_log_print('D', kUtilTag, "Error Parameters causes sum_max_gain_inverse 0\n");
    return 2;
  }
  return 0;
}

