// Box-constrained Levenberg-Marquardt least-squares solver with a
// finite-difference Jacobian, line search and projected-gradient fallback.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shading.h"

namespace {

constexpr long long kMaxLinearSystems = 1000000;
constexpr float kEpsilonSquared = 1e-24f;  // (1e-12)^2: step-size limit of a near-singular system
constexpr int kBlock = 32;                 // block size of the J^T J product

// Prints the source line of the check that failed, under the name utilLevmarBcDer, so every early
// return and stop reason in the solver can be told apart in the log.
void PrintFailure(int line) { std::printf("Function: %s, line: %d\n", "utilLevmarBcDer", line); }

// 2048 x the Euclidean length, rounded down: the integer root with 11
// fraction bits of the truncated sum of squares.
float VectorLength(const float* v, int m) {
  float s = 0.0f;
  for (int i = 0; i < m; ++i) s += v[i] * v[i];
  unsigned u = 0;
  // The sum saturates at the largest unsigned value and is otherwise truncated: a sum of 2.9
  // becomes 2 and 0.7 becomes 0, and a NaN sum fails both tests and also gives 0.
  if (s >= 4294967295.0f) {
    u = 4294967295u;
  } else if (s > 0.0f) {
    u = static_cast<unsigned>(s);
  }
  return static_cast<float>(utilSqrt(u, 22));
}

// Dp = pDp - p; returns ||Dp||^2.
float StepFromTrial(const float* p, const float* pDp, float* Dp, int m) {
  // Dp is rewritten from the projected trial point, so the step length and every later test use
  // the step actually taken inside the box, not the unprojected solve.
  float l2 = 0.0f;
  for (int i = 0; i < m; ++i) {
    Dp[i] = pDp[i] - p[i];
    l2 += Dp[i] * Dp[i];
  }
  return l2;
}

// Floats of working area a solve takes after the laid-out arrays.
long long WorkspaceFloats(long long m, long long n) { return n + 6 * m + n * m + 2 * m * m; }

// J^T J and J^T e of an n x m Jacobian.
void NormalEquations(const float* jac, const float* e, float* jtj, float* jte, int n, int m) {
  // Products with at least 32 x 32 = 1024 Jacobian entries go through the blocked routine; for
  // example n = 100, m = 8 gives 800 entries and takes the direct loop below.
  if (static_cast<long long>(n) * m >= kBlock * kBlock) {
    utilLevmarTransMatMatMult(const_cast<float*>(jac), jtj, n, m);
    for (int i = 0; i < m; ++i) {
      float s = 0.0f;
      for (int l = 0; l < n; ++l) s += jac[l * m + i] * e[l];
      jte[i] = s;
    }
    return;
  }
  // Both outputs are accumulated row by row, so they start from zero.
  std::fill(jtj, jtj + m * m, 0.0f);
  std::fill(jte, jte + m, 0.0f);
  for (int l = 0; l < n; ++l) {
    const float* row = jac + l * m;
    for (int i = 0; i < m; ++i) {
      const float a = row[i];
      for (int j = 0; j <= i; ++j) jtj[i * m + j] += row[j] * a;
      jte[i] += a * e[l];
    }
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < i; ++j) jtj[j * m + i] = jtj[i * m + j];
}

}  // namespace

int utilLevmarBufferSizeQuery(int m, int n, int c, int d) {
  if (m < 1 || n < 1) return 0;
  const long long a = m, b = n;
  // The c and d multipliers come from the caller and only widen this figure.
  const long long asked = 4LL * d * (5 * b + a * (c * (a + 2) + 8)) + 12 * a + 44 * b + 72;
  // The multipliers are the caller's; a solve never gets less than it uses.
  const long long needed = 12 * a + 44 * b + 72 + 4 * WorkspaceFloats(a, b);
  // The result is clamped to the int range, so a huge m or n cannot wrap to a small or negative
  // size.
  return static_cast<int>(std::min<long long>(std::max(asked, needed), 2147483647LL));
}

// On a null buffer or a non-positive size, every array pointer is null and the layout sizes are 0,
// so utilLevmarBcDer later refuses the record because m exceeds layout_m. The field n is not set
// here; the caller fills it.
void utilLevmarInit(LEVMAR_CAL_STRUCT* cal, void* buffer, int m, int n, LEVMAR_FUNC_T func) {
  if (cal == nullptr) return;
  cal->m = m;
  cal->buffer = buffer;
  cal->func = func;
  cal->nfev = 0;
  // These are the forward-difference defaults; utilLevmarBcDif overwrites forward and step from
  // delta before each solve.
  cal->forward = 1;
  std::memset(cal->info, 0, sizeof(cal->info));
  // opts[0] is tau, the factor of the first damping value; opts[1] and opts[2] are the gradient
  // and step limits that utilLevmarBcDer reads.
  cal->opts[0] = 0.01f;
  cal->opts[1] = 1e-12f;
  cal->opts[2] = 1e-12f;
  cal->opts[3] = 1e-8f;
  cal->delta = 1e-4f;
  cal->step = 1e-4f;
  if (buffer == nullptr || m < 1 || n < 1) {
    cal->p = cal->lb = cal->ub = cal->x = cal->hx0 = cal->hx = cal->hx1 = nullptr;
    cal->workspace = nullptr;
    cal->layout_m = cal->layout_n = 0;
    return;
  }
  char* base = static_cast<char*>(buffer);
  const size_t M = static_cast<size_t>(m), N = static_cast<size_t>(n);
  // p, lb, ub, x and hx0 follow each other at this offset. hx, hx1 and the workspace start at 12m
  // + 36n + 72 bytes, which is the fixed part of utilLevmarBufferSizeQuery.
  cal->p = reinterpret_cast<float*>(base + 16 * N + 36);
  cal->lb = cal->p + M;
  cal->ub = cal->p + 2 * M;
  cal->x = cal->p + 3 * M;
  cal->hx0 = cal->x + N;
  cal->hx = reinterpret_cast<float*>(base + 12 * M + 36 * N + 72);
  cal->hx1 = cal->hx + N;
  cal->workspace = cal->hx + 2 * N;
  // These record the sizes the buffer was carved for; a later solve with a larger m or n is
  // refused.
  cal->layout_m = m;
  cal->layout_n = n;
  // The defaults start from zero parameters inside the box [-1, 1]; callers overwrite p, the
  // bounds and the measurements x.
  for (size_t i = 0; i < M; ++i) {
    cal->p[i] = 0.0f;
    cal->lb[i] = -1.0f;
    cal->ub[i] = 1.0f;
  }
  std::fill(cal->x, cal->x + N, 0.0f);
}

// A missing bound array counts as unbounded and passes. Equal bounds pass, and any ub below lb
// fails.
int utilLevmarBoxCheck(float* lb, float* ub, int m) {
  if (lb == nullptr || ub == nullptr) return 1;
  for (int i = 0; i < m; ++i)
    if (ub[i] < lb[i]) return 0;
  return 1;
}

// The function writes e = x - y. The solver passes hx as both e and y, which is safe because each
// element is read before it is written; hx then holds the residual.
float utilLevmarL2nrmxmy(float* e, float* x, float* y, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) {
    e[i] = x[i] - y[i];
    s += e[i] * e[i];
  }
  return s;
}

// For a row-major n x m matrix a, this forms b = a^T a in 32-column blocks of j and 32-row blocks
// of k. Only the entries with j >= i are summed, and the last loop mirrors them below the
// diagonal.
void utilLevmarTransMatMatMult(float* a, float* b, int n, int m) {
  for (int jj = 0; jj < m; jj += kBlock) {
    const int jend = std::min(jj + kBlock, m);
    for (int i = 0; i < m; ++i)
      for (int j = std::max(i, jj); j < jend; ++j) b[i * m + j] = 0.0f;
    for (int kk = 0; kk < n; kk += kBlock) {
      const int kend = std::min(kk + kBlock, n);
      for (int i = 0; i < m; ++i)
        for (int j = std::max(i, jj); j < jend; ++j) {
          float s = 0.0f;
          for (int k = kk; k < kend; ++k) s += a[k * m + i] * a[k * m + j];
          b[i * m + j] += s;
        }
    }
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < i; ++j) b[i * m + j] = b[j * m + i];
}

void utilBoxProject(float* p, float* lb, float* ub, int m) {
  for (int i = 0; i < m; ++i) {
    if (lb != nullptr && ub != nullptr) {
      // Median of the three values.
      const float a = lb[i], b = p[i], c = ub[i];
      // For example, lb = -1, p = 3 and ub = 1 give max(-1, min(3, 1)) = 1. When only one bound
      // array is given, only that side is clamped; with neither, p is unchanged.
      p[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    } else if (ub != nullptr) {
      p[i] = std::min(p[i], ub[i]);
    } else if (lb != nullptr) {
      p[i] = std::max(p[i], lb[i]);
    }
  }
}

// This solves A x = B by Crout LU with scaled partial pivoting, on a copy of A in work, which must
// hold m*m + 2m floats. A row of all zeros returns 0, which makes the caller raise the damping.
// Pivot row numbers are kept as floats.
int utilAxEqBLu(float* A, float* B, float* x, int m, float* work) {
  if (A == nullptr) return 1;
  float* a = work;
  float* scale = work + m * m;
  float* pivot = scale + m;  // pivot rows, stored as floats
  std::memcpy(a, A, sizeof(float) * m * m);
  std::memcpy(x, B, sizeof(float) * m);
  for (int i = 0; i < m; ++i) {
    float big = 0.0f;
    for (int j = 0; j < m; ++j) big = std::max(big, std::fabs(a[i * m + j]));
    if (big == 0.0f) return 0;
    scale[i] = 1.0f / big;
  }
  for (int j = 0; j < m; ++j) {
    for (int i = 0; i < j; ++i) {
      float s = a[i * m + j];
      for (int k = 0; k < i; ++k) s -= a[i * m + k] * a[k * m + j];
      a[i * m + j] = s;
    }
    float big = 0.0f;
    int imax = j;
    for (int i = j; i < m; ++i) {
      float s = a[i * m + j];
      for (int k = 0; k < j; ++k) s -= a[i * m + k] * a[k * m + j];
      a[i * m + j] = s;
      const float d = scale[i] * std::fabs(s);
      if (d >= big) {
        big = d;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 0; k < m; ++k) std::swap(a[imax * m + k], a[j * m + k]);
      // The row moved out of place keeps its scale; row j's old scale is not read again.
      scale[imax] = scale[j];
    }
    pivot[j] = static_cast<float>(imax);
    // A zero pivot is replaced by float epsilon, so the back substitution never divides by zero.
    if (a[j * m + j] == 0.0f) a[j * m + j] = 1.1920929e-07f;
    if (j != m - 1) {
      const float r = 1.0f / a[j * m + j];
      for (int i = j + 1; i < m; ++i) a[i * m + j] *= r;
    }
  }
  // Forward substitution applies the row swaps and skips the multiplications for leading zeros of
  // the right-hand side.
  int first = -1;  // first non-zero of the permuted right-hand side
  for (int i = 0; i < m; ++i) {
    const int ip = static_cast<int>(pivot[i]);
    float s = x[ip];
    x[ip] = x[i];
    if (first >= 0) {
      for (int j = first; j < i; ++j) s -= a[i * m + j] * x[j];
    } else if (s != 0.0f) {
      first = i;
    }
    x[i] = s;
  }
  for (int i = m - 1; i >= 0; --i) {
    float s = x[i];
    for (int j = i + 1; j < m; ++j) s -= a[i * m + j] * x[j];
    x[i] = s / a[i * m + i];
  }
  return 1;
}

// This fills J[j*m + i] with the derivative of output j with respect to parameter i. The forward
// form makes m + 1 calls to func and the central form 2m calls, the counts utilLevmarBcDif adds to
// nfev. For example, p_i = 50 with step 1e-4 gives d = 0.005. Each p_i is restored after its
// probe.
void utilLmbcDifJacf(float* J, LEVMAR_CAL_STRUCT* cal) {
  const int m = cal->m, n = cal->n;
  float* p = cal->p;
  if (cal->forward != 0) {
    cal->func(p, cal->hx0);
    for (int i = 0; i < m; ++i) {
      const float saved = p[i];
      const float d = std::max(std::fabs(1e-4f * saved), cal->step);
      p[i] += d;
      cal->func(p, cal->hx1);
      p[i] = saved;
      const float r = 1.0f / d;
      for (int j = 0; j < n; ++j) J[j * m + i] = r * (cal->hx1[j] - cal->hx0[j]);
    }
    return;
  }
  for (int i = 0; i < m; ++i) {
    const float saved = p[i];
    const float d = std::max(std::fabs(1e-4f * saved), cal->step);
    p[i] -= d;
    cal->func(p, cal->hx0);
    p[i] = saved + d;
    cal->func(p, cal->hx1);
    p[i] = saved;
    const float r = 0.5f / d;
    for (int j = 0; j < n; ++j) J[j * m + i] = r * (cal->hx1[j] - cal->hx0[j]);
  }
}

// This is a backtracking search along in->step. On return, out->trial and *out->result hold the
// last trial and its squared error, and code 0 means the sufficient-decrease test held. in->f is
// halved here so that it compares with half the squared error.
void utilLnsrch(LEVMAR_LNSRCH_IN_T* in, LEVMAR_LNSRCH_OUT_T* out, LEVMAR_CAL_STRUCT* cal) {
  if (in == nullptr || out == nullptr || cal == nullptr) return;
  const int m = cal->m, n = cal->n;
  in->f *= 0.5f;
  out->code = 2;
  const float length = VectorLength(in->step, m);
  // A step longer than max_step is scaled down to that length before the slope is taken.
  if (in->max_step < length) {
    const float s = in->max_step / length;
    for (int i = 0; i < m; ++i) in->step[i] *= s;
  }
  float slope = 0.0f, rel = 0.0f;
  for (int i = 0; i < m; ++i) {
    slope += in->gradient[i] * in->step[i];
    rel = std::max(rel, std::fabs(in->step[i]) / std::max(std::fabs(in->p[i]), 1.0f));
  }
  // 1000 x sqrt(float epsilon) / rel; a zero step has no lower limit.
  const float lambda_min = rel > 0.0f ? 0.34526697f / rel : FLT_MAX;
  float lambda = 1.0f;
  for (int trial = 0; trial < 151; ++trial) {
    for (int i = 0; i < m; ++i) out->trial[i] = in->p[i] + lambda * in->step[i];
    cal->func(out->trial, cal->hx);
    ++cal->nfev;
    const float result = utilLevmarL2nrmxmy(cal->hx, cal->x, cal->hx, n);
    *out->result = result;
    const float half = 0.5f * result;
    // The sufficient-decrease test uses the caller's alpha, 1e-4 in utilLevmarBcDer.
    if (half <= in->f + in->alpha * lambda * slope) {
      out->code = 0;
      return;
    }
    if (lambda < lambda_min) {
      out->code = 1;
      return;
    }
    if (!std::isfinite(half)) {
      lambda *= 0.1f;
    } else {
      // For example, lambda = 1, f = 10, slope = -4 and half = 12 give q = 4 / 6 = 0.667; 1 is not
      // above 5q, so the next lambda is q/2 = 0.333. A non-finite error shrinks lambda tenfold.
      const float q = -(slope * lambda) / (half - in->f - slope);
      lambda = lambda > 5.0f * q ? 0.1f * lambda : q / 2.0f;
    }
  }
  out->code = 1;
}

// This minimises the squared error |x - func(p)|^2 with p kept in the box. It returns the number
// of iterations, or -1 on a bad record or on a singular or non-finite stop. cal->n must not exceed
// layout_n.
int utilLevmarBcDer(LEVMAR_CAL_STRUCT* cal, int itmax) {
  std::printf("[utilLevmarBcDer] Enter\n");
  if (cal == nullptr) {
    PrintFailure(__LINE__);
    return -1;
  }
  const int m = cal->m, n = cal->n;
  float* info = cal->info;
  std::memset(info, 0, sizeof(cal->info));
  // There must be at least as many measurements as parameters.
  if (n < m) {
    PrintFailure(__LINE__);
    return -1;
  }
  // The buffer holds the arrays of the sizes it was laid out for, no more.
  if (m < 1 || m > cal->layout_m || n > cal->layout_n || cal->func == nullptr || cal->p == nullptr ||
      cal->x == nullptr || cal->hx == nullptr || cal->hx0 == nullptr || cal->hx1 == nullptr ||
      cal->workspace == nullptr) {
    PrintFailure(__LINE__);
    return -1;
  }
  float* lb = cal->lb;
  float* ub = cal->ub;
  if (!utilLevmarBoxCheck(lb, ub, m)) {
    PrintFailure(__LINE__);
    return -1;
  }
  // Working arrays from the workspace; the stored pointer stays where it
  // is, so a second solve over the same record reuses the same area.
  float* e = static_cast<float*>(cal->workspace);
  float* jacTe = e + n;
  float* jac = jacTe + m;
  float* jacTjac = jac + n * m;
  float* Dp = jacTjac + m * m;
  float* diag = Dp + m;
  float* pDp = diag + m;
  float* lu_work = pDp + m;
  std::fill(diag, diag + m, 0.0f);
  std::fill(jacTe, jacTe + m, 0.0f);

  float* p = cal->p;
  float* x = cal->x;
  float* hx = cal->hx;
  const float tau = cal->opts[0], eps1 = cal->opts[1], eps2 = cal->opts[2];
  const float eps2_sq = eps2 * eps2;
  // The loop stops once the squared error is at most n, a mean squared residual of 1; with n = 100
  // that means an error of 100.
  const float eps3 = static_cast<float>(n);  // one per measurement

  cal->nfev = 0;
  cal->func(p, hx);
  cal->nfev = 1;
  float p_eL2 = utilLevmarL2nrmxmy(e, x, hx, n);
  const float init_p_eL2 = p_eL2;
  int stop = 0;
  if (!std::isfinite(p_eL2)) {
    PrintFailure(__LINE__);
    stop = LEVMAR_STOP_NOT_FINITE;
  }
  float mu = 0.0f, jacTe_inf = 0.0f, Dp_L2 = 0.0f, pDp_eL2 = 0.0f;
  unsigned nu = 2;
  long long nlss = 0;
  int njev = 0;
  bool gradient_step_before = false;
  float t_before = 0.0f;
  int k = 0;
  for (k = 0; stop == 0 && k < itmax; ++k) {
    if (p_eL2 <= eps3) {
      stop = LEVMAR_STOP_SMALL_ERROR;
      break;
    }
    utilLmbcDifJacf(jac, cal);
    ++njev;
    NormalEquations(jac, e, jacTjac, jacTe, n, m);

    // A parameter sitting on a bound counts as satisfied when J^T e points out of the box there.
    // Only free parameters feed the gradient norm used in the stopping test.
    int active = 0, satisfied = 0;
    float p_L2 = 0.0f;
    jacTe_inf = 0.0f;
    for (int i = 0; i < m; ++i) {
      if (ub != nullptr && p[i] == ub[i]) {
        ++active;
        if (jacTe[i] > 0.0f) ++satisfied;
      } else if (lb != nullptr && p[i] == lb[i]) {
        ++active;
        if (jacTe[i] < 0.0f) ++satisfied;
      } else {
        jacTe_inf = std::max(jacTe_inf, std::fabs(jacTe[i]));
      }
      diag[i] = jacTjac[i * m + i];
      p_L2 += p[i] * p[i];
    }
    if (satisfied == active && jacTe_inf <= eps1) {
      Dp_L2 = 0.0f;
      stop = LEVMAR_STOP_SMALL_GRADIENT;
      break;
    }
    // With bounds the first damping is 0.5 * tau * error, so the default tau 0.01 and an error of
    // 400 give mu = 2. Without bounds it is tau times the largest diagonal entry.
    if (k == 0) {
      if (lb != nullptr || ub != nullptr) {
        mu = 0.5f * tau * p_eL2;
      } else {
        float biggest = FLT_MIN;
        for (int i = 0; i < m; ++i) biggest = std::max(biggest, diag[i]);
        mu = tau * biggest;
      }
    }
    if (nlss >= kMaxLinearSystems) continue;  // only the tests above from here on

    // Damped step: raise the damping until the augmented system solves.
    bool solved = false, accepted = false;
    for (;;) {
      // diag keeps the undamped diagonal, so each retry adds the new mu to clean values.
      for (int i = 0; i < m; ++i) jacTjac[i * m + i] = diag[i] + mu;
      solved = utilAxEqBLu(jacTjac, jacTe, Dp, m, lu_work) != 0;
      ++nlss;
      if (solved) {
        for (int i = 0; i < m; ++i) pDp[i] = p[i] + Dp[i];
        utilBoxProject(pDp, lb, ub, m);
        Dp_L2 = StepFromTrial(p, pDp, Dp, m);
        if (Dp_L2 <= eps2_sq * p_L2) {
          stop = LEVMAR_STOP_SMALL_STEP;
          break;
        }
        // With p_L2 = 1 and eps2 = 1e-12, only a squared step of about 1e24 or more counts as
        // singular.
        if (Dp_L2 >= (p_L2 + eps2) / kEpsilonSquared) {
          PrintFailure(__LINE__);
          stop = LEVMAR_STOP_SINGULAR;
          break;
        }
        cal->func(pDp, hx);
        ++cal->nfev;
        pDp_eL2 = utilLevmarL2nrmxmy(hx, x, hx, n);
        if (!std::isfinite(pDp_eL2)) {
          PrintFailure(__LINE__);
          stop = LEVMAR_STOP_NOT_FINITE;
          break;
        }
        if (pDp_eL2 <= 0.9999f * p_eL2) {
          float dL = 0.0f;
          // dL is the reduction the model predicts. In the next line t = 2*actual/predicted - 1,
          // so a ratio of 1 multiplies mu by 1/3 and a ratio of 0.5 leaves it unchanged.
          for (int i = 0; i < m; ++i) dL += Dp[i] * (mu * Dp[i] + jacTe[i]);
          if (dL > 0.0f) {
            const float t = 2.0f * (p_eL2 - pDp_eL2) / dL - 1.0f;
            mu *= std::max(1.0f - t * t * t, 1.0f / 3.0f);
          } else {
            // When the predicted reduction is not positive, mu is capped at the new error instead.
            mu = std::min(mu, pDp_eL2);
          }
          nu = 2;
          std::copy(pDp, pDp + m, p);
          // After utilLevmarL2nrmxmy, hx holds x - func(pDp), which becomes the residual for the
          // next J^T e.
          std::copy(hx, hx + n, e);
          p_eL2 = pDp_eL2;
          accepted = true;
        }
        // Any solved step leaves this loop. A rejected one goes to the line search or gradient
        // step below; only a failed solve raises mu.
        break;
      }
      mu *= static_cast<float>(nu);
      const unsigned doubled = nu << 1;
      // The shift wraps to 0 after 31 doublings from 2, and that ends the solve.
      if (doubled <= nu) {
        stop = LEVMAR_STOP_DAMPING_OVERFLOW;
        break;
      }
      nu = doubled;
      if (nlss >= kMaxLinearSystems) break;
    }
    if (stop != 0) break;
    if (accepted) {
      gradient_step_before = false;
      continue;
    }
    if (!solved) continue;

    // The damped step was solved but gave too little: J^T e turns into the
    // gradient g of half the squared error.
    float* g = jacTe;
    // Since e = x - func(p), negating J^T e gives the gradient of half the squared error. dirder
    // is its slope along the rejected step.
    float dirder = 0.0f;
    for (int i = 0; i < m; ++i) {
      g[i] = -g[i];
      dirder += g[i] * Dp[i];
    }
    bool searched = false;
    if (dirder <= -1e-8f * utilPow(Dp_L2, 1.05f)) {
      LEVMAR_LNSRCH_IN_T ls_in{p, p_eL2, g, Dp, 1e-4f, 1000.0f * std::max(VectorLength(p, m), 1.0f)};
      LEVMAR_LNSRCH_OUT_T ls_out{pDp, &pDp_eL2, 2};
      utilLnsrch(&ls_in, &ls_out, cal);
      searched = ls_out.code == 0;
    }
    bool evaluated = searched;
    if (!searched) {
      // Projected-gradient step.
      const float tini = std::min(100.0f / (VectorLength(g, m) + 1.0f), 1.0f);
      // After a gradient step in the previous iteration, the search resumes from that iteration's
      // final length.
      float t = gradient_step_before ? t_before : tini;
      while (t > 1e-18f) {
        for (int i = 0; i < m; ++i) pDp[i] = p[i] - t * g[i];
        utilBoxProject(pDp, lb, ub, m);
        for (int i = 0; i < m; ++i) Dp[i] = pDp[i] - p[i];
        cal->func(pDp, hx);
        ++cal->nfev;
        pDp_eL2 = utilLevmarL2nrmxmy(hx, x, hx, n);
        evaluated = true;
        if (!std::isfinite(pDp_eL2)) {
          PrintFailure(__LINE__);
          stop = LEVMAR_STOP_NOT_FINITE;
          break;
        }
        float s = 0.0f;
        for (int i = 0; i < m; ++i) s += g[i] * Dp[i];
        // When a reused length already gives nearly all of the linear decrease, it was too short,
        // so the search restarts from 0.9 x tini.
        if (gradient_step_before && pDp_eL2 <= p_eL2 + 1.99998f * s) {
          gradient_step_before = false;  // the start was too small
          t = 0.9f * tini;
          continue;
        }
        // This is sufficient decrease with coefficient 1e-4 on half the squared error, written on
        // the full error.
        if (pDp_eL2 <= p_eL2 + 2e-4f * s) break;
        t *= 0.9f;
      }
      if (stop != 0) break;
      t_before = t;
      gradient_step_before = true;
      // No trial runs only when the starting length was already at or below 1e-18.
      if (!evaluated) {
        // The step length had run out before any trial: no move.
        std::copy(p, p + m, pDp);
        pDp_eL2 = p_eL2;
      }
    } else {
      gradient_step_before = false;
    }
    Dp_L2 = StepFromTrial(p, pDp, Dp, m);
    if (Dp_L2 <= eps2_sq * p_L2) {
      stop = LEVMAR_STOP_SMALL_STEP;
      break;
    }
    std::copy(pDp, pDp + m, p);
    // e is refreshed only when hx holds the residual of the new point.
    if (evaluated) std::copy(hx, hx + n, e);
    p_eL2 = pDp_eL2;
  }
  // This is reached only when the loop ran out without a stop reason.
  if (k >= itmax) stop = LEVMAR_STOP_ITERATIONS;
  // The undamped diagonal goes back into jacTjac. The FLT_MIN floor keeps info[4] finite when no
  // Jacobian was formed and diag is still zero.
  float biggest = FLT_MIN;
  for (int i = 0; i < m; ++i) {
    jacTjac[i * m + i] = diag[i];
    biggest = std::max(biggest, diag[i]);
  }
  info[0] = init_p_eL2;
  info[1] = p_eL2;
  info[2] = jacTe_inf;
  info[3] = Dp_L2;
  info[4] = mu / biggest;
  info[5] = static_cast<float>(k);
  info[6] = static_cast<float>(stop);
  info[7] = static_cast<float>(cal->nfev);
  info[8] = static_cast<float>(njev);
  info[9] = static_cast<float>(nlss);
  std::printf("[utilLevmarBcDer] Process count = %d\n", static_cast<int>(nlss));
  std::printf("[utilLevmarBcDer] Exit\n");
  // The other stop reasons all return the iteration count, so a caller can tell these two failures
  // from a finished solve.
  return stop == LEVMAR_STOP_SINGULAR || stop == LEVMAR_STOP_NOT_FINITE ? -1 : k;
}

int utilLevmarBcDif(LEVMAR_CAL_STRUCT* cal, int itmax) {
  std::printf("[utilLevmarBcDif] Enter\n");
  if (cal == nullptr) {
    std::printf("[utilLevmarBcDif] Exit\n");
    return -1;
  }
  // A non-negative delta selects forward differences and a negative one central differences; its
  // magnitude is the smallest probe step.
  cal->forward = cal->delta >= 0.0f ? 1 : 0;
  cal->step = std::fabs(cal->delta);
  const int result = utilLevmarBcDer(cal, itmax);
  const int per_jacobian = cal->forward != 0 ? cal->m + 1 : 2 * cal->m;
  // The Jacobian probes are not counted in nfev, so they are added here: m = 3 with forward
  // differences and 5 Jacobians adds 5 x 4 = 20 evaluations.
  cal->info[7] += cal->info[8] * static_cast<float>(per_jacobian);
  std::printf("[utilLevmarBcDif] Exit\n");
  return result;
}
