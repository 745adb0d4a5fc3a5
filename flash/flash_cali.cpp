// Strobe circuit calibration: the LED's voltage-current curve from measured
// points, and the step and duty that give a wanted current at a battery
// voltage.
#include <math.h>
#include <string.h>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// At least two points are needed for a line fit; the maximum matches the res array size.
constexpr int kMinCaliPoints = 2;
constexpr int kMaxCaliPoints = 20;
constexpr int kMaxSolveSteps = 16;
// A circuit residual within this band counts as zero.
constexpr double kZeroBand = 0.00001;

}  // namespace

int getFlashCalibration_revision() { return kFlashCalibrationRevision; }

// Runs one pass that blends each interior point with the mean of its neighbours, reading from
// copies so every point uses its original neighbours. With w=0.5, x values 0,10,40 make the middle
// value 15. End points stay fixed, and fewer than three points are left untouched.
void FlashAlgM::Smooth(int n, double* x, double* y, double w) {
  if (n < 3) return;
  double* x2 = nwDouble(n, "x2");
  double* y2 = nwDouble(n, "y2");
  x2[0] = x[0];
  y2[0] = y[0];
  x2[n - 1] = x[n - 1];
  y2[n - 1] = y[n - 1];
  for (int k = 1; k <= n - 2; ++k) {
    x2[k] = w * x[k] + (1 - w) * (x[k - 1] + x[k + 1]) / 2;
    y2[k] = w * y[k] + (1 - w) * (y[k - 1] + y[k + 1]) / 2;
  }
  memcpy(x, x2, sizeof(double) * static_cast<size_t>(n));
  memcpy(y, y2, sizeof(double) * static_cast<size_t>(n));
  dlt(x2);
  dlt(y2);
}

// Least-squares fit of y = slope·x + intercept. If all x are equal, or there are no points, it
// returns -101 and leaves the outputs untouched.
int FlashAlgM::linest(int n, const double* x, const double* y, double* slope, double* intercept) {
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (int k = 0; k < n; ++k) {
    sx += x[k];
    sy += y[k];
    sxy += x[k] * y[k];
    sxx += x[k] * x[k];
  }
  const double d = sxx * n - sx * sx;
  if (d == 0) return -101;
  const double a = (sxy * n - sx * sy) / d;
  *slope = a;
  *intercept = sy / n - sx * a / n;
  return 0;
}

// vOut and iOut need room for n+1 points. The fit uses the smallest index whose current is within
// iWindow of the top current, and at least the last two points.
int FlashAlgM::StrobeCaliDataProc(int n, const int* vflash, const int* iflash, const float* res, int iWindow,
                                  int iExtra, int* outNum, float* vOut, float* iOut) {
  FLASH_LOGD("StrobeCaliDataProc() %d %d", iWindow, iExtra);
  double* vTemp = nwDouble(n + 1, "vTemp");
  double* iTemp = nwDouble(n + 1, "iTemp");
  for (int k = 0; k < n; ++k) {
    // The LED's own forward voltage: the drop across the step resistance removed.
    vTemp[k] = vflash[k] - res[k] * static_cast<float>(iflash[k]);
    iTemp[k] = iflash[k];
  }
  Smooth(n, vTemp, iTemp, 0.5);
  const int last = n - 1;
  int s = n - 2;
  for (int k = n - 2; k >= 0; --k) {
    if (iTemp[last] - iTemp[k] <= iWindow) s = k;
  }
  double a = 0, b = 0;
  const int fit = linest(last - s + 1, vTemp + s, iTemp + s, &a, &b);
  FLASH_LOGD("StrobeCaliDataProc() a=%5.4lf b=%5.4lf", a, b);
  int count = n;
  // An extra point is added only for a rising fit, at iExtra above the top current, with its
  // voltage taken by inverting the line. For example, a=2 and b=-100 with current 1200 give
  // (1200+100)/2 = 650.
  if (fit == 0 && a > 0) {
    FLASH_LOGD("StrobeCaliDataProc() a=%5.4lf b=%5.4lf", a, b);
    iTemp[n] = iTemp[last] + iExtra;
    vTemp[n] = (iTemp[n] - b) / a;
    count = n + 1;
  }
  *outNum = count;
  for (int k = 0; k < count; ++k) {
    vOut[k] = static_cast<float>(vTemp[k]);
    iOut[k] = static_cast<float>(iTemp[k]);
  }
  dlt(vTemp);
  dlt(iTemp);
  return 1;
}

int FlashAlgM::setCaliData(int n, int* step, int* vflash, int* iflash, int iWindow, int iExtra) {
  // Zero points clears the calibration.
  if (n == 0) {
    m_isCaliValid = 0;
    return 0;
  }
  // One point gives no curve; more than 20 do not fit the curve arrays.
  if (n < kMinCaliPoints || n > kMaxCaliPoints || step == nullptr || vflash == nullptr || iflash == nullptr) {
    FLASH_LOGE("setCaliData() %d points refused (2 to %d)", n, kMaxCaliPoints);
    return FLASH_ERR_BAD_INPUT;
  }
  float res[kMaxCaliPoints];
  for (int i = 0; i < n; ++i) {
    // Each step indexes m_stepRes, so it must lie inside the calibration table.
    if (step[i] < 0 || step[i] >= kCaliPoints) {
      FLASH_LOGE("setCaliData() point %d step %d refused", i, step[i]);
      return FLASH_ERR_BAD_INPUT;
    }
    res[i] = m_stepRes[step[i]];
  }
  m_isCaliValid = 1;
  StrobeCaliDataProc(n, vflash, iflash, res, iWindow, iExtra, &m_caliNum, vflash2, iflash2);
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "line=%d  StrobeCaliDataProc n=%d vflash2[n-1]=%d iflash2[n-1]=%d\n",
                       __LINE__, m_caliNum, SaturatingTruncate<int32_t>(vflash2[m_caliNum - 1]),
                       SaturatingTruncate<int32_t>(iflash2[m_caliNum - 1]));
  }
  return 0;
}

// Finds the current at which the battery voltage equals the LED voltage plus the drop across the
// step resistance; f falls along the curve. It returns -1 if even the first point exceeds the
// battery, -2 if even the last point leaves headroom, and 0 if it finds the crossing or an end
// point within the band.
int FlashAlgM::SolveCircuit2(int n, const float* v, const float* i, const float* res, float vbat, int step,
                             float* iPeak) {
  const double r = res[step];
  auto f = [&](int k) { return static_cast<double>(vbat) - v[k] - r * i[k]; };
  *iPeak = -1;
  const int last = n - 1;
  const double f0 = f(0);
  if (f0 < -kZeroBand) {
    *iPeak = i[0];
    return -1;
  }
  if (f0 < kZeroBand) {
    *iPeak = i[0];
    return 0;
  }
  const double fl = f(last);
  if (fl > kZeroBand) {
    *iPeak = i[last];
    return -2;
  }
  if (fl > -kZeroBand) {
    *iPeak = i[last];
    return 0;
  }
  for (int k = 0; k < last; ++k) {
    const double fk = f(k), fn = f(k + 1);
    if (fn <= 0) {
      // Crossing between points k and k + 1, as a fraction of the segment
      // (the same value as through the voltages, and defined when two
      // points share a voltage).
      const double t = fk / (fk - fn);
      *iPeak = static_cast<float>(i[k] + (i[k + 1] - i[k]) * t);
      return 0;
    }
  }
  return 0;
}

// Scans from the highest step down and picks the highest step that has a solved crossing below
// iLimit.
int FlashAlgM::calStepDuty(int vbat, int iLimit, int iTarget, int* step, int* duty) {
  FLASH_LOGD("calStepDuty() %d %d %d", vbat, iTarget, iLimit);
  if (m_isCaliValid == 0) return FLASH_ERR_NO_CALI;
  const int d = strobeProfile.pf.dutyNum;
  const int s = strobeProfile.pf.stepNum;
  if (step == nullptr || duty == nullptr || s < 1 || s > kMaxSolveSteps || m_caliNum < 1) {
    FLASH_LOGE("calStepDuty() %d steps refused (1 to %d)", s, kMaxSolveSteps);
    return FLASH_ERR_BAD_INPUT;
  }
  m_caliVbat = vbat;
  float iPeak[kMaxSolveSteps];
  int sts[kMaxSolveSteps];
  int sel = -1;
  for (int st = s - 1; st >= 0; --st) {
    sts[st] = SolveCircuit2(m_caliNum, vflash2, iflash2, m_stepRes, static_cast<float>(vbat), st, &iPeak[st]);
    FLASH_LOGD("calStepDuty() i=%d iPeak[i]=%d sts[i]=%d", st, SaturatingTruncate<int32_t>(iPeak[st]),
               sts[st]);
    if (sel == -1 && sts[st] == 0 && iPeak[st] < iLimit) {
      FLASH_LOGD("if(sts...)");
      sel = st;
    }
  }
  FLASH_LOGD("calStepDuty() SelStep=%d\n", sel);
  int use = sel;
  // With no such step, the highest step is used if it could not reach even the first point;
  // otherwise step 0 is used.
  if (use == -1) use = sts[s - 1] == -1 ? s - 1 : 0;
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "calStepDuty() Line=%d SelStep=%d\n", __LINE__, use);
  }
  const int raw =
      SaturatingTruncate<int32_t>(static_cast<float>(iTarget) / iPeak[use] * static_cast<float>(d));
  // Duty is the target's share of the peak current times dutyNum, clamped to 1..d, minus one to
  // make an index. For d=32, iTarget=500 and iPeak=1000, raw is 16 and the index is 15.
  const int idx = raw <= 0 ? 0 : (raw < d ? raw : d) - 1;
  *step = use;
  *duty = idx;
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "calStepDuty() duty=%d step=%d line=%d\n", idx, use, __LINE__);
  }
  return 0;
}

}  // namespace NS3A
