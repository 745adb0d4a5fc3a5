#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "shading.h"

namespace {

// Scaled Rosenbrock residuals: ||f||^2 = S^2 (100 (p1 - p0^2)^2 + (1 - p0)^2).
// The scale keeps the solver's error threshold (one per measurement) far
// below the residuals it must remove.
constexpr float kScale = 1e4f;
const float* g_box_lb = nullptr;
const float* g_box_ub = nullptr;
int g_outside_box = 0;  // model calls beyond the box widened by the difference step
int g_calls = 0;

void Rosenbrock(float* p, float* hx) {
  ++g_calls;
  const float d = 4e-4f;  // finite differences may probe this far past a bound
  if (g_box_lb != nullptr && (p[0] < g_box_lb[0] - d || p[1] < g_box_lb[1] - d || p[0] > g_box_ub[0] + d ||
                              p[1] > g_box_ub[1] + d)) {
    ++g_outside_box;
  }
  hx[0] = kScale * 10.0f * (p[1] - p[0] * p[0]);
  hx[1] = kScale * (1.0f - p[0]);
}

struct Solver {
  Solver(int m, int n, LEVMAR_FUNC_T f) : bytes(utilLevmarBufferSizeQuery(m, n, 1, 1)) {
    buffer.assign(bytes + 64, 0xA5);
    utilLevmarInit(&cal, buffer.data(), m, n, f);
    cal.n = n;
  }
  bool GuardIntact() const {
    for (size_t i = bytes; i < buffer.size(); ++i)
      if (buffer[i] != 0xA5) return false;
    return true;
  }
  int bytes;
  std::vector<unsigned char> buffer;
  LEVMAR_CAL_STRUCT cal{};
};

class RosenbrockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_outside_box = 0;
    g_calls = 0;
  }
  void TearDown() override { g_box_lb = g_box_ub = nullptr; }
  int Solve(Solver& s, float p0, float p1, const float (&lb)[2], const float (&ub)[2]) {
    s.cal.p[0] = p0;
    s.cal.p[1] = p1;
    for (int i = 0; i < 2; ++i) {
      s.cal.lb[i] = lb[i];
      s.cal.ub[i] = ub[i];
    }
    s.cal.x[0] = s.cal.x[1] = 0.0f;
    g_box_lb = lb;
    g_box_ub = ub;
    testing::internal::CaptureStdout();
    const int r = utilLevmarBcDif(&s.cal, 500);
    stdout_text = testing::internal::GetCapturedStdout();
    return r;
  }
  std::string stdout_text;
};

TEST_F(RosenbrockTest, FindsTheMinimumInsideTheBox) {
  Solver s(2, 2, Rosenbrock);
  const float lb[2] = {-2.0f, -1.0f}, ub[2] = {2.0f, 3.0f};
  const int iterations = Solve(s, -1.2f, 1.0f, lb, ub);
  ASSERT_GE(iterations, 1);
  EXPECT_LT(iterations, 500);
  EXPECT_NEAR(s.cal.p[0], 1.0f, 1e-3f);
  EXPECT_NEAR(s.cal.p[1], 1.0f, 2e-3f);
  EXPECT_LE(s.cal.info[1], 2.0f);                              // error at most one per measurement
  EXPECT_FLOAT_EQ(s.cal.info[6], LEVMAR_STOP_SMALL_ERROR);
  EXPECT_FLOAT_EQ(s.cal.info[0], kScale * kScale * (100 * 0.44f * 0.44f + 2.2f * 2.2f));
  EXPECT_EQ(g_outside_box, 0);
  // Forward differences: every Jacobian costs m + 1 model calls.
  EXPECT_FLOAT_EQ(s.cal.info[7], static_cast<float>(g_calls));
  EXPECT_FLOAT_EQ(s.cal.info[7], s.cal.nfev + 3 * s.cal.info[8]);
  EXPECT_NE(stdout_text.find("[utilLevmarBcDif] Enter"), std::string::npos);
  EXPECT_NE(stdout_text.find("[utilLevmarBcDer] Process count = "), std::string::npos);
  EXPECT_NE(stdout_text.find("[utilLevmarBcDif] Exit"), std::string::npos);
  EXPECT_TRUE(s.GuardIntact());
}

// With the unconstrained minimum outside the box the solver ends on the box
// edge p0 = 0.5 at p1 = p0^2; its steps never leave the box (only the
// difference probes of the Jacobian reach past a bound, by their step).
TEST_F(RosenbrockTest, RespectsTheBox) {
  Solver s(2, 2, Rosenbrock);
  const float lb[2] = {-2.0f, -1.0f}, ub[2] = {0.5f, 3.0f};
  for (int delta_sign : {1, -1}) {
    s.cal.delta = delta_sign * 1e-4f;
    g_calls = 0;
    const int iterations = Solve(s, -1.2f, 1.0f, lb, ub);
    ASSERT_GE(iterations, 1) << delta_sign;
    EXPECT_FLOAT_EQ(s.cal.p[0], 0.5f);
    EXPECT_NEAR(s.cal.p[1], 0.25f, 1e-3f);
    EXPECT_NEAR(s.cal.info[1], kScale * kScale * 0.25f, kScale * kScale * 0.01f);
    EXPECT_EQ(g_outside_box, 0);
    // Central differences cost 2m calls per Jacobian.
    const float per_jacobian = delta_sign > 0 ? 3.0f : 4.0f;
    EXPECT_FLOAT_EQ(s.cal.info[7], s.cal.nfev + per_jacobian * s.cal.info[8]);
    EXPECT_FLOAT_EQ(s.cal.info[7], static_cast<float>(g_calls));
    EXPECT_TRUE(s.GuardIntact());
  }
}

// A record solved twice takes its working arrays from the same place.
TEST_F(RosenbrockTest, SecondSolveOnTheSameRecord) {
  Solver s(2, 2, Rosenbrock);
  const float lb[2] = {-2.0f, -1.0f}, ub[2] = {0.5f, 3.0f};
  void* workspace = s.cal.workspace;
  ASSERT_GE(Solve(s, -1.2f, 1.0f, lb, ub), 1);
  const float first[2] = {s.cal.p[0], s.cal.p[1]};
  EXPECT_EQ(s.cal.workspace, workspace);
  ASSERT_GE(Solve(s, -1.2f, 1.0f, lb, ub), 1);
  EXPECT_EQ(s.cal.p[0], first[0]);
  EXPECT_EQ(s.cal.p[1], first[1]);
  EXPECT_TRUE(s.GuardIntact());
}

// A linear model with more parameters than the buffer formula's multipliers
// of 1 cover: the query grows to what the solve uses.
int g_linear_m = 0;
void Linear(float* p, float* hx) {
  for (int j = 0; j < 12; ++j) {
    hx[j] = 0.0f;
    for (int i = 0; i < g_linear_m; ++i) hx[j] += static_cast<float>((i + 1) * (j % (i + 2)) + (i == j)) * p[i];
  }
}

TEST(LevmarSolver, BufferQueryCoversTheSolve) {
  EXPECT_EQ(utilLevmarBufferSizeQuery(2, 10, 1, 1), 832);
  EXPECT_EQ(utilLevmarBufferSizeQuery(2, 10, 2, 3), 4 * 3 * (50 + 2 * (2 * 4 + 8)) + 24 + 440 + 72);
  const int m = 8, n = 12;
  EXPECT_GE(utilLevmarBufferSizeQuery(m, n, 1, 1), 12 * m + 44 * n + 72 + 4 * (n + 6 * m + n * m + 2 * m * m));
  g_linear_m = m;
  Solver s(m, n, Linear);
  std::vector<float> truth = {0.3f, -0.2f, 0.5f, 0.1f, -0.4f, 0.25f, 0.05f, -0.15f};
  Linear(truth.data(), s.cal.x);
  for (int j = 0; j < n; ++j) s.cal.x[j] *= 1e4f;  // keep the error threshold small
  for (float& v : truth) v *= 1e4f;
  for (int i = 0; i < m; ++i) {
    s.cal.lb[i] = -1e5f;
    s.cal.ub[i] = 1e5f;
  }
  // The first damping follows the error (0.5 tau ||e||^2 with bounds): a
  // small tau lets this large-error problem start near Gauss-Newton.
  s.cal.opts[0] = 1e-9f;
  testing::internal::CaptureStdout();
  const int iterations = utilLevmarBcDif(&s.cal, 100);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(iterations, 1);
  for (int i = 0; i < m; ++i) EXPECT_NEAR(s.cal.p[i], truth[i], 1.0f) << i;
  EXPECT_TRUE(s.GuardIntact());
}

TEST(LevmarSolver, InputErrorsAndStatusCodes) {
  Solver s(2, 2, Rosenbrock);
  g_calls = 0;
  // More parameters than measurements: refused before the model is called.
  s.cal.n = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(utilLevmarBcDer(&s.cal, 10), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Function: utilLevmarBcDer, line: "), std::string::npos);
  EXPECT_EQ(g_calls, 0);
  // More measurements than the buffer was laid out for.
  s.cal.n = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(utilLevmarBcDer(&s.cal, 10), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_calls, 0);
  // Crossed bounds.
  s.cal.n = 2;
  s.cal.lb[0] = 1.0f;
  s.cal.ub[0] = 0.0f;
  testing::internal::CaptureStdout();
  EXPECT_EQ(utilLevmarBcDer(&s.cal, 10), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_calls, 0);

  // An exact fit stops at once with a small error; no iteration limit
  // gives stop 3 and zero iterations.
  s.cal.lb[0] = -1.0f;
  s.cal.ub[0] = 1.0f;
  s.cal.p[0] = 0.5f;
  s.cal.p[1] = 0.2f;
  Rosenbrock(s.cal.p, s.cal.x);
  testing::internal::CaptureStdout();
  EXPECT_EQ(utilLevmarBcDif(&s.cal, 10), 0);
  EXPECT_FLOAT_EQ(s.cal.info[6], LEVMAR_STOP_SMALL_ERROR);
  s.cal.x[0] += 1e6f;
  EXPECT_EQ(utilLevmarBcDif(&s.cal, 0), 0);
  EXPECT_FLOAT_EQ(s.cal.info[6], LEVMAR_STOP_ITERATIONS);
  // A model that returns infinity: stop 7 and -1, or stop 3 without iterations.
  s.cal.func = [](float*, float* hx) {
    hx[0] = INFINITY;
    hx[1] = 0.0f;
  };
  EXPECT_EQ(utilLevmarBcDif(&s.cal, 10), -1);
  EXPECT_FLOAT_EQ(s.cal.info[6], LEVMAR_STOP_NOT_FINITE);
  EXPECT_EQ(utilLevmarBcDif(&s.cal, 0), 0);
  EXPECT_FLOAT_EQ(s.cal.info[6], LEVMAR_STOP_ITERATIONS);
  testing::internal::GetCapturedStdout();
}

TEST(LevmarSolver, LinearAlgebraHelpers) {
  float lb[2] = {0.0f, 1.0f}, ub[2] = {1.0f, 0.0f};
  EXPECT_EQ(utilLevmarBoxCheck(lb, ub, 2), 0);
  EXPECT_EQ(utilLevmarBoxCheck(nullptr, ub, 2), 1);
  EXPECT_EQ(utilLevmarBoxCheck(lb, nullptr, 2), 1);
  EXPECT_EQ(utilLevmarBoxCheck(lb, ub, 1), 1);

  float p[3] = {-5.0f, 0.5f, 5.0f}, lo[3] = {-1.0f, -1.0f, -1.0f}, hi[3] = {1.0f, 1.0f, 1.0f};
  utilBoxProject(p, lo, hi, 3);
  EXPECT_EQ(p[0], -1.0f);
  EXPECT_EQ(p[1], 0.5f);
  EXPECT_EQ(p[2], 1.0f);
  float q[2] = {-5.0f, 5.0f};
  utilBoxProject(q, nullptr, hi, 2);
  EXPECT_EQ(q[0], -5.0f);
  EXPECT_EQ(q[1], 1.0f);
  utilBoxProject(q, lo, nullptr, 2);
  EXPECT_EQ(q[0], -1.0f);

  float x[3] = {1.0f, 2.0f, 3.0f}, y[3] = {0.5f, 2.0f, 5.0f}, e[3];
  EXPECT_FLOAT_EQ(utilLevmarL2nrmxmy(e, x, y, 3), 4.25f);
  EXPECT_EQ(e[2], -2.0f);

  // Pivoting: the first column's leading entry is zero.
  float A[9] = {0, 2, 1, 1, 1, 1, 2, 1, 3}, B[3] = {7, 6, 13}, sol[3], work[9 + 6];
  ASSERT_EQ(utilAxEqBLu(A, B, sol, 3, work), 1);
  EXPECT_NEAR(sol[0], 1.0f, 1e-5f);
  EXPECT_NEAR(sol[1], 2.0f, 1e-5f);
  EXPECT_NEAR(sol[2], 3.0f, 1e-5f);
  float Z[4] = {1, 2, 0, 0};
  EXPECT_EQ(utilAxEqBLu(Z, B, sol, 2, work), 0);
  EXPECT_EQ(utilAxEqBLu(nullptr, B, sol, 2, work), 1);

  // Blocked J^T J across block edges equals the plain product.
  const int n = 70, m = 35;
  std::vector<float> a(n * m), b(m * m);
  for (int i = 0; i < n * m; ++i) a[i] = static_cast<float>((i * 37) % 11) - 5.0f;
  utilLevmarTransMatMatMult(a.data(), b.data(), n, m);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      float s = 0.0f;
      for (int k = 0; k < n; ++k) s += a[k * m + i] * a[k * m + j];
      ASSERT_EQ(b[i * m + j], s) << i << "," << j;
    }
}

// Half the squared error along a step that overshoots: the quadratic
// backtrack lands on the minimum; a short maximum step (against 2048 x the
// step length) shortens the step first.
TEST(LevmarSolver, LineSearch) {
  Solver s(1, 1, [](float* p, float* hx) { hx[0] = p[0]; });
  s.cal.x[0] = 1.0f;
  struct Case {
    float max_step, want_trial;
  } cases[] = {{1e9f, 1.0f}, {1000.0f, 2.0f * 1000.0f / 4096.0f}};
  for (const auto& c : cases) {
    float p = 0.0f, grad = -1.0f, step = 2.0f, trial = 0.0f, result = -1.0f;
    LEVMAR_LNSRCH_IN_T in{&p, 1.0f, &grad, &step, 1e-4f, c.max_step};
    LEVMAR_LNSRCH_OUT_T out{&trial, &result, 2};
    utilLnsrch(&in, &out, &s.cal);
    EXPECT_EQ(out.code, 0);
    EXPECT_FLOAT_EQ(in.f, 0.5f);
    EXPECT_NEAR(trial, c.want_trial, 1e-6f);
    EXPECT_NEAR(result, (1.0f - trial) * (1.0f - trial), 1e-6f);
  }
}

}  // namespace
