// Autofocus core: search-curve reset and parabola fitting.

#include <math.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Row-major element access. It returns a reference, so it serves writes even through a const
// _Matrix: only the struct is const, not the data pData points to.
inline double& At(const _Matrix& m, int32_t r, int32_t c) { return m.pData[r * m.i4Cols + c]; }

}  // namespace

// Resets step count, peak and minimum indices of the three curves, thresholds and fine-search
// state, so the next search starts from an empty curve.
void AfAlgo::setCoefInit() {
  m_sFvMain.i4StepNum = 0;
  m_sFvMain.i4MaxIdx = 0;
  m_sFvMain.i4MinIdx = 0;
  m_sFvMain.i4MinLIdx = 0;
  m_sFvMain.i4MinRIdx = 0;
  m_sFvSecond.i4PeakFound = 0;
  m_sFvSecond.i4Done = 0;
  m_sFvSecond.i4MaxIdx = 0;
  m_sFvSecond.i4MinIdx = 0;
  m_sFvSecond.i4MinLIdx = 0;
  m_sFvSecond.i4MinRIdx = 0;
  m_sFvAux.i4MaxIdx = 0;
  m_sFvAux.i4MinIdx = 0;
  m_sFvAux.i4MinLIdx = 0;
  m_sFvAux.i4MinRIdx = 0;
  m_i8MainTh = 0;
  m_i8SubTh = 0;
  m_i8MinRW = 0;
  m_i4SkipInc = 0;
  m_i4TblIdx = 0;
  m_i4PreRunCnt = 0;
  m_i4EdgePeak = 0;
  m_i4HbFsFrame = 0;
  m_i4HbFineSearchDir = 0;
  m_eHbFsStatus = 0;
}

// Returns 1 without writing on empty or null input, and 0 on a shape mismatch. The element loop
// returns 1.
int32_t AfAlgo::transMatrix(_Matrix src, _Matrix dst) {
  if (src.i4Rows < 1 || src.pData == nullptr || dst.pData == nullptr) return 1;
  if (dst.i4Rows != src.i4Cols || dst.i4Cols != src.i4Rows) return 0;
  for (int32_t i = 0; i < src.i4Rows; ++i) {
    for (int32_t j = 0; j < src.i4Cols; ++j) At(dst, j, i) = At(src, i, j);
  }
  return 1;
}

// Same return convention as transMatrix. out must not share storage with a or b, since later
// elements still read inputs that earlier writes would overwrite.
int32_t AfAlgo::multiMatrix(_Matrix a, _Matrix b, _Matrix out) {
  if (a.i4Rows < 1 || a.pData == nullptr || b.pData == nullptr || out.pData == nullptr) return 1;
  if (a.i4Cols != b.i4Rows || out.i4Rows != a.i4Rows || out.i4Cols != b.i4Cols) return 0;
  for (int32_t i = 0; i < a.i4Rows; ++i) {
    for (int32_t j = 0; j < b.i4Cols; ++j) {
      double s = 0.0;
      for (int32_t k = 0; k < a.i4Cols; ++k) s += At(a, i, k) * At(b, k, j);
      At(out, i, j) = s;
    }
  }
  return 1;
}

int32_t AfAlgo::inverseMatrix(_Matrix src, _Matrix dst) {
  if (src.i4Rows != src.i4Cols) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "the input matrix is not square");
    return 0;
  }
  const int32_t n = src.i4Rows;
  if (n < 1 || src.pData == nullptr || dst.pData == nullptr) return 0;
  // Working storage is fixed; systems beyond it are refused rather than allocated per frame.
  if (n > AF_MATRIX_MAX) {
    logErr(__LINE__, __func__, "matrix size %d above %d", n, AF_MATRIX_MAX);
    return 0;
  }
  // Builds [src | I] and runs Gauss-Jordan elimination without row exchanges. The right half ends
  // up holding the inverse.
  double w[AF_MATRIX_MAX][2 * AF_MATRIX_MAX];
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < 2 * n; ++c) w[r][c] = c < n ? At(src, r, c) : (c - n == r ? 1.0 : 0.0);
  }
  for (int32_t i = 0; i < n; ++i) {
    double pivot = w[i][i];
    // A zero pivot is replaced by 1 so the division cannot fault, and elimination goes on below
    // it.
    if (pivot == 0.0) pivot = 1.0;
    for (int32_t r = i + 1; r < n; ++r) {
      const double f = w[r][i] / pivot;
      for (int32_t c = 0; c < 2 * n; ++c) w[r][c] -= f * w[i][c];
    }
    for (int32_t c = i; c < 2 * n; ++c) w[i][c] /= pivot;
  }
  // Upward elimination clears the entries above the diagonal, column by column from the last one.
  for (int32_t i = n - 1; i >= 1; --i) {
    for (int32_t r = 0; r < i; ++r) {
      const double f = w[r][i];
      w[r][i] = f - f * w[i][i];
      for (int32_t c = i + 1; c < 2 * n; ++c) w[r][c] -= f * w[i][c];
    }
  }
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) At(dst, r, c) = w[r][n + c];
  }
  return 0;
}

int32_t AfAlgo::oneDpolyFit(int32_t n, double* x, double* y) {
  if (x == nullptr || y == nullptr || n < 1) return 0;
  // Samples beyond AF_FIT_POINTS_MAX are ignored, so only the first ones shape the fit.
  if (n > AF_FIT_POINTS_MAX) n = AF_FIT_POINTS_MAX;
  double xd[AF_FIT_POINTS_MAX * 3];
  double xt[3 * AF_FIT_POINTS_MAX];
  double xtx[9];
  double inv[9];
  double p[3 * AF_FIT_POINTS_MAX];
  double coef[3];
  // Design rows [1, x, x²]; the chain below gives coef = (XᵀX)⁻¹Xᵀy for y ≈ c0 + c1·x + c2·x².
  for (int32_t i = 0; i < n; ++i) {
    xd[i * 3] = 1.0;
    xd[i * 3 + 1] = x[i];
    xd[i * 3 + 2] = x[i] * x[i];
  }
  const _Matrix mX{n, 3, xd};
  const _Matrix mXt{3, n, xt};
  const _Matrix mXtX{3, 3, xtx};
  const _Matrix mInv{3, 3, inv};
  const _Matrix mP{3, n, p};
  const _Matrix mY{n, 1, y};
  const _Matrix mC{3, 1, coef};
  transMatrix(mX, mXt);
  multiMatrix(mXt, mX, mXtX);
  inverseMatrix(mXtX, mInv);
  multiMatrix(mInv, mXt, mP);
  multiMatrix(mP, mY, mC);
  if (coef[2] == 0.0) coef[2] = 1.0;
  // The vertex lies at -c1 / (2·c2). For y = 1 + 4x - x², this gives 4 / 2 = 2, and adding 0.5
  // before SaturatingTruncate rounds it to 2.
  const double v = (coef[1] / coef[2]) * -0.5;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "oneDpolyFit [len]%d [a]%f [b]%f [c]%f [ans]%f", n, coef[2],
                       coef[1], coef[0], v);
  }
  return SaturatingTruncate<int32_t>(v + 0.5);
}

int32_t AfAlgo::CurveFit(int32_t* xi, int64_t* yi) {
  if (xi == nullptr || yi == nullptr) return 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[i4x] %10d, %10d, %10d\n[u4y] %lld, %lld, %lld\n", xi[0], xi[1],
                       xi[2], static_cast<long long>(yi[0]), static_cast<long long>(yi[1]),
                       static_cast<long long>(yi[2]));
  }
  // If an end sample is not below the middle, the peak is not bracketed and that end position is
  // returned. For example, y = {5, 5, 3} returns xi[0].
  if (yi[0] >= yi[1]) return xi[0];
  if (yi[2] >= yi[1]) return xi[2];
  const double x0 = xi[0], x1 = xi[1], x2 = xi[2];
  const double y0 = static_cast<double>(yi[0]), y1 = static_cast<double>(yi[1]), y2 = static_cast<double>(yi[2]);
  const double det = x0 * x0 * x1 + x1 * x1 * x2 + x2 * x2 * x0 - x0 * x0 * x2 - x1 * x1 * x0 - x2 * x2 * x1;
  // det equals (x0 - x1)(x1 - x2)(x0 - x2), so it is zero exactly when two positions coincide; the
  // middle position is then returned.
  if (det == 0.0) return xi[1];
  const double a = ((x0 - x1) * y2 + (x1 - x2) * y0 - (x0 - x2) * y1) / det;
  // A zero curvature gives no vertex, so the middle position is returned.
  if (a == 0.0) return xi[1];
  const double b = ((x0 * x0 - x2 * x2) * y1 - (x1 * x1 - x2 * x2) * y0 - (x0 * x0 - x1 * x1) * y2) / det;
  const int32_t est = SaturatingTruncate<int32_t>((a - b) / (2.0 * a));
  if (m_i4DbgEnable) {
    const double c =
        ((x1 * x1 * x2 - x2 * x2 * x1) * y0 - (x0 * x0 * x2 - x2 * x2 * x0) * y1 + (x0 * x0 * x1 - x1 * x1 * x0) * y2) /
        det;
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "Curve Fit: %12.2f, %12.2f, %12.2f, [Esti]%6d\n", a, b, c, est);
  }
  return est;
}

}  // namespace NS3A
