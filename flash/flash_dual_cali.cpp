// Dual-flash calibration: which LED combinations to measure, and luminance,
// colour and gain tables of every combination from those measurements.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

constexpr char kCaliTag[] = "FlashCalibration";
// Also the size of every local duty array, so CheckPlanSize keeps the step counts within it.
constexpr int kMaxDuty = FlashAlgM::kCaliDutyMax;  // duties per LED, "off" included
// Both the accepted luminance range and the value that the brightest calibration record is scaled
// to.
constexpr int kMaxLuma = 9999;
constexpr int kMaxGain = 4096;
// Highest luminance accepted for the record with both LEDs off.
constexpr double kMaxOffLuma = 10;

// Library-wide debug switch of both calibration operations.
int32_t s_fastCaliLog = 0;

#define CALI_LOG(...) platform_log_print('D', kCaliTag, __VA_ARGS__)
#define CALI_DBG(...)                          \
  do {                                         \
    if (s_fastCaliLog != 0) CALI_LOG(__VA_ARGS__); \
  } while (0)

// Knee of y[0..len-1], y[0] being "off": the entry that lies farthest from
// the straight line through the first and last duty, or -1.
int Knee(const int* y, int len) {
  // The reference line runs from y[1] (lowest duty) to y[last]. Only the middle third is searched:
  // for len 10, j runs from 3 to 5. The result is the duty index j - 1, and -1 means the table is
  // shorter than three entries or no entry deviates from the line. On equal deviations the earlier
  // entry wins.
  const int last = len - 1;
  if (last < 2) return -1;
  int best = 0, knee = -1;
  for (int j = len / 3; j <= 2 * len / 3 - 1; ++j) {
    const double line = y[1] + static_cast<double>(y[last] - y[1]) * (j - 1) / (last - 1);
    const int64_t dev = std::llabs(static_cast<int64_t>(SaturatingTruncate<int32_t>(line)) - y[j]);
    if (dev > best) {
      best = static_cast<int>(dev);
      knee = j - 1;
    }
  }
  return knee;
}

// Luminance table entry from a fitted or measured value; -1 marks no value.
short ToLuma(double v) {
  // Only NaN compares unequal to itself. Other values are clamped to the short range and truncated
  // toward zero.
  if (v != v) return -1;
  if (v >= 32767) return 32767;
  if (v <= -32768) return -32768;
  return static_cast<short>(static_cast<int>(v));
}

// Adds two entries and clamps the sum to the short range instead of letting it wrap.
short AddLuma(short a, short b) {
  const int s = a + b;
  return static_cast<short>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
}

struct Line {
  double slope, intercept;
  double At(double x) const { return slope * x + intercept; }
};

struct Parabola {
  double a, b, c;
  double At(double x) const { return a * x * x + b * x + c; }
};

Line FitLine(double x1, double y1, double x2, double y2) {
  const double s = (y2 - y1) / (x2 - x1);
  CALI_DBG("x1 = %d, y1 = %lf, x2 = %d, y2 = %lf \n", static_cast<int>(x1), y1, static_cast<int>(x2), y2);
  const Line l{s, y1 - s * x1};
  CALI_DBG("%lf, %lf\n", l.slope, l.intercept);
  return l;
}

Parabola FitParabola(const double* x, const double* y, bool dual) {
  const double d = x[1] * x[1] - x[0] * x[0];
  // Solves for the quadratic through the three points: a comes from eliminating c and b, then b
  // from the first two points, then c from the first point.
  const double a = ((y[1] - y[0]) * (x[0] - x[2]) + (x[1] - x[0]) * (y[2] - y[0])) /
                   (d * (x[0] - x[2]) + (x[1] - x[0]) * (x[2] * x[2] - x[0] * x[0]));
  const double b = (y[1] - y[0] - d * a) / (x[1] - x[0]);
  const Parabola p{a, b, y[0] - x[0] * x[0] * a - b * x[0]};
  for (int k = 0; k < 3; ++k) CALI_DBG("x%d = %lf, y%d = %lf \n", k, x[k], k, y[k]);
  // With two LEDs the fitted formula always goes to standard output. Otherwise it is printed only
  // when debug logging is on.
  if (dual) {
    printf("Y = %lfX^2 + %lfX + %lf \n", p.a, p.b, p.c);
  } else {
    CALI_DBG("Y = %lfX^2 + %lfX + %lf \n", p.a, p.b, p.c);
  }
  CALI_DBG("%lf, %lf, %lf\n", p.a, p.b, p.c);
  // Evaluating at the fit points should reproduce the input y values.
  for (int k = 0; k < 3; ++k) CALI_DBG("y%d = %lf \n", k, p.At(x[k]));
  return p;
}

// Fits of one table through the plan's points (pv[p] is point p's value,
// pos[p] its table position) and hands every filled entry to put(k, value,
// isLine).
template <typename Put>
void FitPoints(int calNum, const double* pv, int totalStep, const int* pos, const short* dutyI,
               const short* dutyLtI, bool dual, Put put) {
  // Table positions are duty + 1, because position 0 is "off". The row fits use main-LED duties
  // and the column fits use LT duties.
  auto xI = [&](int p) { return static_cast<double>(dutyI[pos[p]]); };
  auto xLt = [&](int p) { return static_cast<double>(dutyLtI[pos[p]]); };
  switch (calNum) {
    case 3: {
      const Line l = FitLine(xI(1), pv[1], xI(2), pv[2]);
      // Fills only the entries strictly between the two points, so the measured entries keep their
      // own values.
      for (int j = pos[1] + 1; j <= pos[2] - 1; ++j) put(j, l.At(dutyI[j]), true);
      break;
    }
    case 4: {
      const double x[3] = {xI(1), xI(2), xI(3)};
      const Parabola p = FitParabola(x, &pv[1], dual);
      // The range includes the knee at pos[2], which takes the parabola's value, equal to the
      // fitted point itself.
      for (int j = pos[1] + 1; j <= pos[3] - 1; ++j) put(j, p.At(dutyI[j]), false);
      break;
    }
    case 5: {
      const Line row = FitLine(xI(1), pv[1], xI(2), pv[2]);
      // Row 0 of the grid starts at column 2, because column 1 (duty 0) is measured.
      for (int c = 2; c <= pos[2] - 1; ++c) put(c, row.At(dutyI[c]), true);
      const Line col = FitLine(xLt(3), pv[3], xLt(4), pv[4]);
      // Column entries lie at multiples of totalStep, in column 0 of each row.
      for (int r = pos[3] + 1; r <= pos[4] - 1; ++r) put(r * totalStep, col.At(dutyLtI[r]), true);
      break;
    }
    // Every other plan size lands here, and CheckPlanSize lets through only 7 besides 3, 4 and 5.
    default: {  // 7
      const double x1[3] = {xI(1), xI(2), xI(3)};
      const Parabola row = FitParabola(x1, &pv[1], dual);
      for (int c = 2; c <= pos[3] - 1; ++c) put(c, row.At(dutyI[c]), false);
      const double x2[3] = {xLt(4), xLt(5), xLt(6)};
      const Parabola col = FitParabola(x2, &pv[4], dual);
      for (int r = pos[4] + 1; r <= pos[6] - 1; ++r) put(r * totalStep, col.At(dutyLtI[r]), false);
      break;
    }
  }
}

// Checks one coarse-table run (a row or a column): a value may not drop
// below 3/4 of the one before it; -1 ends the run.
bool RunHolds(const short* y, int len, int stride, int* bad) {
  for (int j = 1; j < len; ++j) {
    const int cur = y[j * stride];
    if (cur == -1) break;
    // With -1 as the first value, the threshold is -0.75, so any non-negative second value passes.
    if (cur < 0.75 * y[(j - 1) * stride]) {
      *bad = j;
      return false;
    }
  }
  return true;
}

// Plan size and table size of both operations: 0, or the error code after
// its line.  `dualCalNumLine` is the operation's own wording of the dual
// plan-size line.
int32_t CheckPlanSize(int calNum, int n, int nLT, bool dual, const char* dualCalNumLine) {
  if (dual) {
    if (calNum != 5 && calNum != 7) {
      CALI_LOG(dualCalNumLine, 7);
      return FLASH_CALI_ERR_PLAN;
    }
    // Step counts of 1..kMaxDuty-1 keep totalStep = n + 1 within the local kMaxDuty arrays.
    if (n < 1 || n > kMaxDuty - 1 || nLT < 1 || nLT > kMaxDuty - 1) {
      CALI_LOG("[Error]totalStep(%d) & totalStepLT(%d) can't <2 or > max support number(%d)!\n", n, nLT, kMaxDuty);
      return FLASH_CALI_ERR_PLAN;
    }
    return 0;
  }
  if (calNum != 3 && calNum != 4) {
    CALI_LOG("[Error]CalNum must be 3 or 4!\n");
    return FLASH_CALI_ERR_PLAN;
  }
  if (n < 1 || n > kMaxDuty - 1) {
    CALI_LOG("[Error]totalStep(%d) can't <2 or > max support number(%d)!\n", n, kMaxDuty);
    return FLASH_CALI_ERR_PLAN;
  }
  return 0;
}

}  // namespace

// Validates the measured luminance table and fills result->comb with the (duty, LT duty) pairs to
// measure, -1 meaning the LED is off. These are the pairs InterpolateCalData checks its records
// against. Returns 0 or the first error code found.
int FlashAlgM::DecideCalFlashComb(int CalNum, short* yTab, int n, int nLT, ChooseResult* result,
                                  bool dualFlashEnable) {
  s_fastCaliLog = flash_property_get("debug.DualFlashFastCali.enable", 0);
  CALI_LOG("[%s] %d ", "DecideCalFlashComb", kFlashCalibrationRevision);
  const int totalStep = n + 1;
  const int totalStepLT = nLT + 1;
  CALI_DBG("================ %s In ================\n", "DecideCalFlashComb");
  CALI_DBG("CalNum = %d\n", CalNum);
  CALI_DBG("_totalStep = %d\n", totalStep);
  CALI_DBG("_totalStepLT = %d\n", totalStepLT);
  if (yTab == nullptr || result == nullptr) {
    CALI_LOG("[Error] null table or result\n");
    return FLASH_CALI_ERR_PLAN;
  }
  int row[kMaxDuty];
  int col[kMaxDuty];
  int k1 = -1, k2 = -1;
  const int32_t size = CheckPlanSize(CalNum, n, nLT, dualFlashEnable, "[Error]CalNum must be 5 or %d!\n");
  if (size != 0) return size;
  if (dualFlashEnable) {
    // The dual table is totalStepLT rows of totalStep columns. A row holds one LT duty, and entry
    // 0 is both LEDs off.
    const int total = totalStep * totalStepLT;
    for (int i = 0; i < total; ++i) {
      if (yTab[i] < -1 || yTab[i] > kMaxLuma) {
        CALI_LOG("[Error] yTab[%d](%d) range check failed, it should between -1~9999.\n", i, yTab[i]);
        return FLASH_CALI_ERR_YTAB_RANGE;
      }
    }
    for (int r = 0; r < totalStepLT; ++r) {
      int bad = 0;
      if (!RunHolds(&yTab[r * totalStep], totalStep, 1, &bad)) {
        CALI_LOG("[Error] yTab[%2d][%2d](%5d) < yTab[%2d][%2d](%5d)*0.75 \n", r, bad, yTab[r * totalStep + bad], r,
                 bad - 1, yTab[r * totalStep + bad - 1]);
        return FLASH_CALI_ERR_YTAB_DROP;
      }
    }
    for (int c = 0; c < totalStep; ++c) {
      int bad = 0;
      if (!RunHolds(&yTab[c], totalStepLT, totalStep, &bad)) {
        CALI_LOG("[Error] yTab[%2d][%2d](%5d) < yTab[%2d][%2d](%5d)*0.75 \n", bad, c, yTab[bad * totalStep + c],
                 bad - 1, c, yTab[(bad - 1) * totalStep + c]);
        return FLASH_CALI_ERR_YTAB_DROP;
      }
    }
    // Row 0 and column 0 are the runs where one LED is lit alone, and only those two give the
    // knees.
    for (int c = 0; c < totalStep; ++c) row[c] = yTab[c];
    for (int r = 0; r < totalStepLT; ++r) col[r] = yTab[r * totalStep];
    k1 = Knee(row, totalStep);
    k2 = Knee(col, totalStepLT);
  } else {
    // The single-flash table gets "off" (-1) in front.
    short local[kMaxDuty];
    local[0] = -1;
    memcpy(&local[1], yTab, sizeof(short) * static_cast<size_t>(n));
    if (s_fastCaliLog != 0) {
      CALI_LOG("new yTab ={\n");
      for (int j = 0; j < totalStep; ++j) CALI_LOG("%d, ", local[j]);
      CALI_LOG("\n");
      CALI_LOG("}\n");
    }
    // The first -1 ends the check, so duties after it are treated as unmeasured.
    for (int j = 1; j <= n; ++j) {
      if (local[j] == -1) break;
      if (local[j] < -1 || local[j] > kMaxLuma) {
        CALI_LOG("[Error] yTab[%d](%d) range check failed, it should between -1~9999.\n", j, local[j]);
        return FLASH_CALI_ERR_YTAB_RANGE;
      }
      if (local[j] < 0.75 * local[j - 1]) {
        CALI_LOG("[Error] yTab[%2d](%5d) < yTab[%2d](%5d)*0.75 \n", j, local[j], j - 1, local[j - 1]);
        return FLASH_CALI_ERR_YTAB_DROP;
      }
    }
    for (int j = 0; j < totalStep; ++j) row[j] = local[j];
    k1 = Knee(row, totalStep);
  }

  // Every plan starts with both LEDs off, then the lowest main duty. Cases 4 and 7 add the knee,
  // and the LT points follow the main ones in the dual plans.
  FlashCaliComb* out = result->comb;
  out[0] = {-1, -1};
  out[1] = {0, -1};
  switch (CalNum) {
    case 3:
      out[2] = {n - 1, -1};
      break;
    case 4:
      out[2] = {k1, -1};
      out[3] = {n - 1, -1};
      break;
    case 5:
      out[2] = {n - 1, -1};
      out[3] = {-1, 0};
      out[4] = {-1, nLT - 1};
      break;
    default:
      out[2] = {k1, -1};
      out[3] = {n - 1, -1};
      out[4] = {-1, 0};
      out[5] = {-1, k2};
      out[6] = {-1, nLT - 1};
      break;
  }
  CALI_DBG("================ %s Out ================\n", "DecideCalFlashComb");
  return 0;
}

// Takes the measured records at the plan's points and checks them. It scales them in the caller's
// records so the brightest becomes 9999, then fills the luminance table and the R, G and B tables
// by fitting. Gains are derived as G * 512 over R and B. Dual tables go straight into outY and
// outGain. A single flash is built locally with "off" in front, and only its n entries after "off"
// are copied out.
int FlashAlgM::InterpolateCalData(int CalNum, short* dutyI, short* dutyLtI, CalData* pCalData, short* /*yTab*/,
                                  AWB_GAIN_T* goldenGain, int n, int nLT, AWB_GAIN_T* outGain, short* outY,
                                  bool dualFlashEnable) {
  CALI_DBG("============== %s In ================\n", "InterpolateCalData");
  s_fastCaliLog = flash_property_get("debug.DualFlashFastCali.enable", 0);
  const bool dual = dualFlashEnable;
  const int totalStep = n + 1;
  // A single flash has one row, so entries equals totalStep.
  const int totalStepLT = dual ? nLT + 1 : 1;
  if (dutyI == nullptr || pCalData == nullptr || goldenGain == nullptr || outGain == nullptr || outY == nullptr ||
      (dual && dutyLtI == nullptr)) {
    CALI_LOG("[Error] null table or record\n");
    return FLASH_CALI_ERR_PLAN;
  }
  // The plan size comes first: it bounds every read of the caller's arrays.
  const int32_t size = CheckPlanSize(CalNum, n, nLT, dual, "[Error] CalNum must be 5 or %d!\n");
  if (size != 0) return size;
  const CalData* rec = pCalData;
  if (s_fastCaliLog != 0) {
    CALI_LOG("dualFlashEnable = %d\n", dual ? 1 : 0);
    CALI_LOG("[#] duty, dutyLT, LumaY,       R,      G,      B,    Rgain, Ggain, Bgain\n");
    for (int i = 0; i < CalNum; ++i) {
      CALI_LOG("[%d] %4d, %6d, %8.3lf, %8.3lf, %8.3lf, %8.3lf, %5d, %5d, %5d\n", i, rec[i].duty, rec[i].dutyLT,
               rec[i].LumaY, rec[i].R, rec[i].G, rec[i].B, rec[i].Rgain, rec[i].Ggain, rec[i].Bgain);
    }
    CALI_LOG("_totalStep = %d\n", totalStep);
    CALI_LOG("_totalStepLT = %d\n", totalStepLT);
    CALI_LOG("CalNum = %d\n", CalNum);
  }
  {
    char line[kMaxDuty * 8 + 16];
    size_t used = static_cast<size_t>(snprintf(line, sizeof(line), "dutyI ={"));
    for (int j = 0; j < totalStep; ++j) used += static_cast<size_t>(snprintf(line + used, sizeof(line) - used, "%d, ", dutyI[j]));
    snprintf(line + used, sizeof(line) - used, "}\n");
    CALI_LOG("%s", line);
    if (dual) {
      used = static_cast<size_t>(snprintf(line, sizeof(line), "dutyLtI ={"));
      for (int j = 0; j < totalStepLT; ++j) {
        used += static_cast<size_t>(snprintf(line + used, sizeof(line) - used, "%d, ", dutyLtI[j]));
      }
      snprintf(line + used, sizeof(line) - used, "}\n");
      CALI_LOG("%s", line);
    }
  }

  // Plan layout: the fixed records, and knee records that stay inside the
  // tables (their duty places them and positions their fit points).
  const bool seven = CalNum == 7;
  // Record index of the highest main-LED duty.
  const int hiCl = CalNum == 3 || CalNum == 5 ? 2 : 3;
  auto is = [&](int i, int duty, int dutyLT) {
    return rec[i].duty == duty && (!dual || rec[i].dutyLT == dutyLT);
  };
  // A knee record only has to lie in the table: -1 through the last duty of each LED.
  auto inside = [&](int i) {
    return rec[i].duty >= -1 && rec[i].duty <= n - 1 && (!dual || (rec[i].dutyLT >= -1 && rec[i].dutyLT <= nLT - 1));
  };
  bool planOk = is(0, -1, -1) && is(1, 0, -1) && is(hiCl, n - 1, -1);
  if (CalNum == 4 || seven) planOk = planOk && inside(2);
  if (CalNum == 5) planOk = planOk && is(3, -1, 0) && is(4, -1, nLT - 1);
  if (seven) planOk = planOk && is(4, -1, 0) && inside(5) && is(6, -1, nLT - 1);
  if (!planOk) {
    CALI_LOG("[Error] pCalData duty incorrect! MAX_SUPPORT_DUTY_NUM(%d)\n", kMaxDuty);
    return FLASH_CALI_ERR_PLAN;
  }

  auto le = [&](int a, int b) { return rec[a].LumaY <= rec[b].LumaY; };
  if (CalNum == 3 || CalNum == 5) {
    if (!le(1, 2)) {
      CALI_LOG("[Error] CalData Y Incorrect! pCalData[1].LumaY(%8.3lf) > pCalData[2].LumaY(%8.3lf)\n", rec[1].LumaY,
               rec[2].LumaY);
      return FLASH_CALI_ERR_LUMA_ORDER;
    }
    if (CalNum == 5 && !le(3, 4)) {
      CALI_LOG("[Error] pCalData Y incorrect! pCalData[3].LumaY(%8.3lf) > pCalData[4].LumaY(%8.3lf)\n", rec[3].LumaY,
               rec[4].LumaY);
      return FLASH_CALI_ERR_LUMA_ORDER;
    }
  } else {
    if (!le(1, 2) || !le(2, 3)) {
      CALI_LOG("[Error] pCalData Y incorrect! pCalData[1].LumaY(%8.3lf) > pCalData[2].LumaY(%8.3lf) or "
               "pCalData[2].LumaY(%8.3lf) > pCalData[3].LumaY(%8.3lf)\n",
               rec[1].LumaY, rec[2].LumaY, rec[2].LumaY, rec[3].LumaY);
      return FLASH_CALI_ERR_LUMA_ORDER;
    }
    if (seven && (!le(4, 5) || !le(5, 6))) {
      CALI_LOG("[Error] pCalData Y incorrect! pCalData[4].LumaY(%8.3lf) > pCalData[5].LumaY(%8.3lf) or "
               "pCalData[5].LumaY(%8.3lf) > pCalData[6].LumaY(%8.3lf)\n",
               rec[4].LumaY, rec[5].LumaY, rec[5].LumaY, rec[6].LumaY);
      return FLASH_CALI_ERR_LUMA_ORDER;
    }
  }

  if (dual) {
    // The main LED at its top duty must be bluer than the LT LED at its top duty, with a higher R
    // gain and a lower B gain.
    const CalData& cl = rec[hiCl];
    const CalData& lt = rec[seven ? 6 : 4];
    if (!(cl.Rgain >= lt.Rgain && cl.Bgain <= lt.Bgain)) {
      if (seven) {
        CALI_LOG("[Error] CalData WB Error: R gain in CL should be higer than in LT, B gain in CL should be lower "
                 "than in LT!\n");
      } else {
        CALI_LOG("[Error] CalData Incorrect: R gain in CL should be higer than in LT, B gain in CL should be lower "
                 "than in LT!\n");
      }
      return FLASH_CALI_ERR_WB_ORDER;
    }
    // Golden gains compared: the main LED alone at its top duty, the grid centre (for example,
    // index 2 * 5 + 2 = 12 in a 5 by 5 grid) and the LT LED alone at its top duty. R gains may not
    // rise and B gains may not fall along that order.
    const AWB_GAIN_T& ct = goldenGain[n];
    const AWB_GAIN_T& mid = goldenGain[(totalStepLT / 2) * totalStep + totalStep / 2];
    const AWB_GAIN_T& lg = goldenGain[nLT * totalStep];
    auto order = [&](const AWB_GAIN_T& a, const AWB_GAIN_T& b, int32_t code) {
      if (a.i4R >= b.i4R && a.i4B <= b.i4B) return 0;
      CALI_LOG("[Error] CalData WB Error: R gain in CT should be higer than in LT, B gain in CT should be lower than "
               "in LT!\n");
      CALI_LOG("CT(%d, %d, %d), LT(%d, %d, %d)\n", a.i4R, a.i4G, a.i4B, b.i4R, b.i4G, b.i4B);
      return static_cast<int>(code);
    };
    int rc = order(ct, mid, FLASH_CALI_ERR_WB_ORDER);
    // The second comparison returns its own code, although it logs the same text.
    if (rc == 0) rc = order(mid, lg, FLASH_CALI_ERR_GOLDEN_ORDER);
    if (rc != 0) return rc;
  }

  for (int i = 1; i < CalNum; ++i) {
    // The negated test also rejects NaN, and the unsigned casts below reject negative gains.
    if (!(rec[i].LumaY >= 0 && rec[i].LumaY <= kMaxLuma)) {
      CALI_LOG("[Error] CalData[%d] Y(%8.3lf) range check failed, it should between 0~9999.\n", i, rec[i].LumaY);
      return FLASH_CALI_ERR_LUMA_RANGE;
    }
    if (static_cast<uint32_t>(rec[i].Rgain) > kMaxGain) {
      CALI_LOG("[Error] CalData[%d] Rgain(%d) range check failed, it should between 0~4096.\n", i, rec[i].Rgain);
      return FLASH_CALI_ERR_GAIN_RANGE;
    }
    if (static_cast<uint32_t>(rec[i].Bgain) > kMaxGain) {
      CALI_LOG("[Error] CalData[%d] Bgain(%d) range check failed, it should between 0~4096.\n", i, rec[i].Bgain);
      return FLASH_CALI_ERR_GAIN_RANGE;
    }
  }
  if (!(rec[0].LumaY <= kMaxOffLuma)) {
    CALI_LOG("[Error] OB(%lf) value must <= %d \n", rec[0].LumaY, static_cast<int>(kMaxOffLuma));
    return FLASH_CALI_ERR_LUMA_ORDER;
  }
  // Single-flash golden gains have n entries, and dual ones cover the whole grid.
  const int goldenCount = dual ? totalStep * totalStepLT : n;
  for (int i = 0; i < goldenCount; ++i) {
    // A single flash's gains follow the unit gain of "off": table index i + 1.
    const int at = dual ? i : i + 1;
    if (static_cast<uint32_t>(goldenGain[i].i4R) > kMaxGain) {
      CALI_LOG("[Error] Golden WB[%d](%d) Rgain range check failed, it should between 0~4096.\n", at,
               goldenGain[i].i4R);
      return FLASH_CALI_ERR_GOLDEN_RANGE;
    }
    if (static_cast<uint32_t>(goldenGain[i].i4B) > kMaxGain) {
      CALI_LOG("[Error] Golden WB[%d](%d) Bgain range check failed, it should between 0~4096.\n", at,
               goldenGain[i].i4B);
      return FLASH_CALI_ERR_GOLDEN_RANGE;
    }
  }
  // A NaN or negative off record counts as 0 here, and a NaN peak fails the check below.
  double peak = rec[0].LumaY > 0 ? rec[0].LumaY : 0;
  for (int i = 1; i < CalNum; ++i) peak = rec[i].LumaY > peak ? rec[i].LumaY : peak;
  if (!(peak > 0)) {
    // Every measurement dark: there is nothing to normalise by.
    CALI_LOG("[Error] CalData largest Y(%8.3lf) must be above 0\n", peak);
    return FLASH_CALI_ERR_LUMA_RANGE;
  }

  // Checks passed: from here the operation runs to completion.
  short localY[kMaxDuty];
  AWB_GAIN_T localGain[kMaxDuty];
  short* tabY = dual ? outY : localY;
  AWB_GAIN_T* tabGain = dual ? outGain : localGain;
  const int entries = totalStep * totalStepLT;
  // Entries that no record or fit reaches keep -1 luminance and unit 512 gains.
  for (int k = 0; k < entries; ++k) {
    tabY[k] = -1;
    tabGain[k] = AWB_GAIN_T{512, 512, 512};
  }
  // The table position of each plan point. Main-LED points use duty + 1 (a column), and LT points
  // use dutyLT + 1 (a row, scaled by totalStep inside FitPoints).
  int pos[7] = {0, 1, 0, 0, 0, 0, 0};
  pos[2] = rec[2].duty + 1;
  if (CalNum == 4) pos[3] = rec[3].duty + 1;
  if (CalNum == 5) {
    pos[3] = rec[3].dutyLT + 1;
    pos[4] = rec[4].dutyLT + 1;
  }
  if (seven) {
    pos[3] = rec[3].duty + 1;
    pos[4] = rec[4].dutyLT + 1;
    pos[5] = rec[5].dutyLT + 1;
    pos[6] = rec[6].dutyLT + 1;
  }
  for (int i = 0; i < CalNum; ++i) {
    // Writes back into the caller's records. For example, a peak of 500 scales 250 to 4999.5.
    const double y = pCalData[i].LumaY * kMaxLuma / peak;
    CALI_DBG("OriY[%d] = %lf ", i, pCalData[i].LumaY);
    CALI_DBG("newY[%d] = %lf\n", i, y);
    pCalData[i].LumaY = y;
  }
  double lumaPts[7], rPts[7], gPts[7], bPts[7];
  for (int i = 0; i < CalNum; ++i) {
    // A grid index of column duty + 1 plus totalStep times row dutyLT + 1. For example, the LT
    // record {-1, 0} lands at totalStep.
    const int k = dual ? (rec[i].duty + 1) + totalStep * (rec[i].dutyLT + 1) : rec[i].duty + 1;
    tabY[k] = ToLuma(rec[i].LumaY);
    // Colour channels are stored with the off record subtracted, which removes ambient light.
    // Measured luminance entries keep the scaled value, while the fit points are taken relative to
    // "off".
    m_calFlashR[k] = rec[i].R - rec[0].R;
    m_calFlashG[k] = rec[i].G - rec[0].G;
    m_calFlashB[k] = rec[i].B - rec[0].B;
    lumaPts[i] = rec[i].LumaY - rec[0].LumaY;
    rPts[i] = m_calFlashR[k];
    gPts[i] = m_calFlashG[k];
    bPts[i] = m_calFlashB[k];
  }
  // Record 0 wrote its off luminance at position 0, and this restores the -1 marker.
  tabY[0] = -1;
  CALI_DBG("cal AE in \n");
  FitPoints(CalNum, lumaPts, totalStep, pos, dutyI, dutyLtI, dual, [&](int k, double v, bool) {
    tabY[k] = ToLuma(v);
    if (!dual) CALI_DBG("outTbl[%d] = %lf ", k, v);
  });
  if (!dual) CALI_DBG("\n");
  if (dual) {
    for (int r = 1; r < totalStepLT; ++r) {
      // Each mixed entry is its LT-only entry (column 0) plus its main-only entry (row 0), clamped
      // to the short range.
      for (int c = 1; c < totalStep; ++c) tabY[r * totalStep + c] = AddLuma(tabY[r * totalStep], tabY[c]);
    }
  }
  CALI_DBG("cal AE out \n");
  CALI_DBG("cal AWB in \n");
  InterpolateCalChannel(CalNum, rPts, m_calFlashR, totalStep, totalStepLT, pos, dutyI, dutyLtI, dual);
  InterpolateCalChannel(CalNum, gPts, m_calFlashG, totalStep, totalStepLT, pos, dutyI, dutyLtI, dual);
  InterpolateCalChannel(CalNum, bPts, m_calFlashB, totalStep, totalStepLT, pos, dutyI, dutyLtI, dual);
  CALI_DBG("cal AWB out \n");
  tabGain[0] = AWB_GAIN_T{512, 512, 512};
  for (int k = 1; k < entries; ++k) {
    // For example, G = 200 and R = 100 give an R gain of 1024.
    tabGain[k].i4R = SaturatingTruncate<int32_t>(m_calFlashG[k] * 512 / m_calFlashR[k]);
    tabGain[k].i4G = 512;
    tabGain[k].i4B = SaturatingTruncate<int32_t>(m_calFlashG[k] * 512 / m_calFlashB[k]);
  }
  if (!dual) {
    // Skips position 0 ("off"), so outY and outGain get duty 0 to n - 1.
    memcpy(outY, &localY[1], sizeof(short) * static_cast<size_t>(n));
    memcpy(outGain, &localGain[1], sizeof(AWB_GAIN_T) * static_cast<size_t>(n));
  }
  CALI_DBG("================ %s Out ================\n", "InterpolateCalData");
  return 0;
}

// Fills one colour channel's grid in the same way as luminance. Values from line fits are
// truncated toward zero, while parabola values stay fractional. Dual mixed entries are plain sums
// of their row-0 and column-0 entries, without clamping.
void FlashAlgM::InterpolateCalChannel(int CalNum, const double* pointValues, double* table, int totalStep,
                                      int totalStepLT, const int* pointIdx, const short* dutyI, const short* dutyLtI,
                                      bool dualFlashEnable) {
  FitPoints(CalNum, pointValues, totalStep, pointIdx, dutyI, dutyLtI, dualFlashEnable,
            [&](int k, double v, bool isLine) { table[k] = isLine ? trunc(v) : v; });
  if (dualFlashEnable) {
    for (int r = 1; r < totalStepLT; ++r) {
      for (int c = 1; c < totalStep; ++c) table[r * totalStep + c] = table[r * totalStep] + table[c];
    }
  }
}

}  // namespace NS3A
