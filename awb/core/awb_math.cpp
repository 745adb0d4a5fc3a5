// Colour plane, logarithm look-ups and the small integer routines.
#include <stdlib.h>

#include "awb_algo_ip.h"

namespace {
constexpr int kLog2Den = 4932;  // round(16384 * log10 2)
// For numerators at or above this value, ColourRatio shifts the denominator down by 9 bits instead
// of multiplying the numerator by 512.
constexpr int kRatioBig = 2097152;

// Rotation of the two binary logs into the plane.
void RotateLogs(int r, int b, int c, int s, XY_COORDINATE_T& xy) {
  // Works in terms of the sum and difference of the two logs. The 256 divisor takes c and s as
  // fixed-point cosine and sine.
  const int64_t u = static_cast<int64_t>(b) - r;
  const int64_t v = static_cast<int64_t>(b) + r;
  xy.i4X = static_cast<int32_t>((c * u + s * v) / 256);
  xy.i4Y = static_cast<int32_t>((c * v - s * u) / 256);
}
}  // namespace

// The head node is a sentinel whose links point to itself when the list is empty, so insert and
// unlink never need a null case.
AwbAlgoIp::AwbAlgoIp() {
  m_rFaceAstBuff.head.prev = &m_rFaceAstBuff.head;
  m_rFaceAstBuff.head.next = &m_rFaceAstBuff.head;
  m_rFaceAstBuff.count = 0;
}

AwbAlgoIp::~AwbAlgoIp() { ClearFaceAstList(); }

void AwbAlgoIp::ClearFaceAstList() {
  AwbFaceAstNode* head = &m_rFaceAstBuff.head;
  AwbFaceAstNode* n = head->next;
  // This loop stops on reaching the sentinel, or on a null link if the list was never linked.
  while (n != nullptr && n != head) {
    AwbFaceAstNode* next = n->next;
    delete n;
    n = next;
  }
  // The sentinel is relinked to itself so the list is empty and usable again after clearing.
  head->prev = head;
  head->next = head;
  m_rFaceAstBuff.count = 0;
}

// The queue holds at most 8 records, appended before the sentinel. When it is full, the oldest
// node (head->next) is unlinked and reused, so the count drops and rises back to 8 without
// allocating.
void AwbAlgoIp::enqueueFaceAstRecord(const AWB_FACE_AST_BUFF_T& rec) {
  AwbFaceAstNode* head = &m_rFaceAstBuff.head;
  AwbFaceAstNode* node = nullptr;
  if (m_rFaceAstBuff.count >= 8) {
    // Reuse the oldest node for the newest record.
    node = head->next;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --m_rFaceAstBuff.count;
  } else {
    node = new AwbFaceAstNode();
  }
  node->rec = rec;
  node->prev = head->prev;
  node->next = head;
  head->prev->next = node;
  head->prev = node;
  ++m_rFaceAstBuff.count;
}

// This leaves the face-assist record queue alone; resetFaceAstBuffQueue empties that.
void AwbAlgoIp::ResetFaceState() {
  m_rFaceIn = AwbFaceInputGroup{};
  m_rFaceAwb = AwbFaceAwbGroup{};
  m_i4FaceAssistOn = 0;
  m_i4FaceAstFaceDetect = 0;
  m_rFaceAst = AwbFaceAstGroup{};
}

void AwbAlgoIp::resetFaceAstBuffQueue() {
  ClearFaceAstList();
  m_i4FaceAstBufNum = 0;
  m_rFaceAstBufAvg = AWB_FACE_AST_BUFF_T{};
  AWB_LOG("[%s] -\n", "resetFaceAstBuffQueue");
}

// Returns num/den with 512 as 1.0, rounded, and returns 0 when den is 0. Large numerators divide
// by den/512 instead. For example, num 4194304 and den 1024 give d=2 and a result of 2097152.
int AwbAlgoIp::ColourRatio(int num, int den) {
  if (den == 0) return 0;
  if (num < kRatioBig) return AwbRoundDiv(static_cast<int64_t>(num) * 512, den);
  const int d = den >> 9;
  // A ratio beyond 4096:1: no usable quotient, take the low end.
  if (d == 0) return 0;
  return AwbRoundDiv(num, d);
}

// Out-of-range ratios are clamped to the table indices 52..2047 rather than rejected. The
// looked-up entry is then rescaled by 4096/kLog2Den.
int AwbAlgoIp::BinaryLog(int ratio) {
  if (ratio < 52) ratio = 52;
  if (ratio > 2047) ratio = 2047;
  return static_cast<int>(static_cast<int64_t>(m_i4AWBLogLUT2[ratio]) * 4096 / kLog2Den);
}

// A zero G maps to the origin. Otherwise R/G and B/G go through the log table and are rotated by
// the configured angle.
void AwbAlgoIp::rgb_to_xryr(int R, int G, int B, XY_COORDINATE_T& xy) const {
  if (G == 0) {
    xy.i4X = 0;
    xy.i4Y = 0;
    return;
  }
  const int r = BinaryLog(ColourRatio(R, G));
  const int b = BinaryLog(ColourRatio(B, G));
  RotateLogs(r, b, m_rStatConfig.i4RotationCos, m_rStatConfig.i4RotationSin, xy);
}

// Gains are G over each channel, the inverse of the colour ratio in rgb_to_xryr. A zero R or B
// gain contributes a log of 0 rather than dividing.
void AwbAlgoIp::gain_to_xryr(AWB_GAIN_T gain, XY_COORDINATE_T& xy) const {
  const int r = gain.i4R == 0 ? 0 : BinaryLog(ColourRatio(gain.i4G, gain.i4R));
  const int b = gain.i4B == 0 ? 0 : BinaryLog(ColourRatio(gain.i4G, gain.i4B));
  RotateLogs(r, b, m_rStatConfig.i4RotationCos, m_rStatConfig.i4RotationSin, xy);
}

// Reverses RotateLogs with the inverse rotation, c and s divided by c^2+s^2 in 65536 units, then
// recovers R and B gains with G fixed at 512.
void AwbAlgoIp::xryr_to_gain(XY_COORDINATE_T xy, AWB_GAIN_T& gain) const {
  const int64_t c = m_rStatConfig.i4RotationCos;
  const int64_t s = m_rStatConfig.i4RotationSin;
  // c^2 + s^2 reaches 2^63 for a pair of INT32_MIN: summed unsigned, and
  // the normalised pair (|c'|, |s'| <= 65536) divided in unsigned magnitudes.
  const uint64_t n = static_cast<uint64_t>(c * c) + static_cast<uint64_t>(s * s);
  auto norm = [n](int64_t v) -> int64_t {
    if (n == 0) return 0;
    // Dividing magnitudes in unsigned arithmetic and reapplying the sign keeps the division free
    // of signed overflow.
    const uint64_t q = (static_cast<uint64_t>(v < 0 ? -v : v) * 65536) / n;
    return v < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
  };
  const int64_t cn = norm(c);
  const int64_t sn = norm(s);
  const int64_t p = cn * xy.i4X - sn * xy.i4Y;
  const int64_t q = sn * xy.i4X + cn * xy.i4Y;
  const int64_t u = (p >> 4) / 256;
  const int64_t v = (q >> 4) / 256;
  // Saturating casts keep out-of-range plane coordinates at the int limits before the antilog
  // clamps them.
  gain.i4R = getAntiLog2(SaturatingCast<int32_t>(u - v));
  gain.i4G = 512;
  gain.i4B = getAntiLog2(SaturatingCast<int32_t>(-(u + v)));
}

// Rebuilds R and B around the caller's G, using 512 when G is 0; G itself is left unchanged.
void AwbAlgoIp::xryr_to_rgb(XY_COORDINATE_T xy, int& R, int& G, int& B) const {
  const int64_t g = G == 0 ? 512 : G;
  const int64_t c = m_rStatConfig.i4RotationCos;
  const int64_t s = m_rStatConfig.i4RotationSin;
  const int64_t u = ((c * xy.i4X - s * xy.i4Y) / 256) >> 4;
  const int64_t v = ((s * xy.i4X + c * xy.i4Y) / 256) >> 4;
  auto scale = [g](int ratio) {
    const int64_t prod = static_cast<int64_t>(ratio) * g;
    // Products beyond int32 are truncated by a shift instead of the rounding divide.
    if (prod > INT32_MAX || prod < INT32_MIN) return static_cast<int>(prod >> 9);
    return AwbRoundDiv(prod, 512);
  };
  R = scale(getAntiLog2(static_cast<int>(v - u)));
  B = scale(getAntiLog2(static_cast<int>(u + v)));
}

// A zero channel gets unity gain 512. For example, R=256 and G=512 give R gain 1024.
void AwbAlgoIp::rgb_to_gain(int R, int G, int B, AWB_GAIN_T& gain) const {
  gain.i4G = 512;
  gain.i4R = R == 0 ? 512 : ColourRatio(G, R);
  gain.i4B = B == 0 ? 512 : ColourRatio(G, B);
}

// Divides a by b per channel, then renormalises to G=512. For example, a=(1024,512,512) and
// b=(512,1024,512) give (1024,256,512), and then (2048,512,1024).
void AwbAlgoIp::gainDivide(AWB_GAIN_T& out, AWB_GAIN_T a, AWB_GAIN_T b) const {
  auto q = [](int x, int y) { return y == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(x) * 512, y); };
  out.i4R = q(a.i4R, b.i4R);
  out.i4G = q(a.i4G, b.i4G);
  out.i4B = q(a.i4B, b.i4B);
  if (out.i4G == 512) return;
  if (out.i4G == 0) {
    out.i4R = 0;
    out.i4G = 512;
    out.i4B = 0;
    return;
  }
  out.i4R = AwbRoundDiv(static_cast<int64_t>(out.i4R) * 512, out.i4G);
  out.i4B = AwbRoundDiv(static_cast<int64_t>(out.i4B) * 512, out.i4G);
  out.i4G = 512;
}

// Unlike BinaryLog, ratios outside the table return fixed end values instead of clamped entries.
int AwbAlgoIp::LOG10(int ratio) {
  if (ratio >= 2048) return 9861;
  if (ratio < 52) return -16274;
  return m_i4AWBLogLUT2[ratio];
}

// Finds the index whose table entry is nearest the value by binary search, which requires entries
// to rise with index. Values beyond the limits return 1 or 2047.
int AwbAlgoIp::getAntiLog(int value) {
  if (value <= -44390) return 1;
  if (value >= 9862) return 2047;
  int lower = 1;
  int upper = 2047;
  while (upper - lower > 1) {
    const int middle = (lower + upper) / 2;
    const int e = m_i4AWBLogLUT2[middle];
    if (e == value) return middle;
    if (value > e) {
      lower = middle;
    } else {
      upper = middle;
    }
  }
  // On a tie the lower index wins.
  return (m_i4AWBLogLUT2[upper] - value) < (value - m_i4AWBLogLUT2[lower]) ? upper : lower;
}

// Rescales the value by kLog2Den/512 into the table's units, saturating, before searching.
int AwbAlgoIp::getAntiLog2(int value) {
  return getAntiLog(SaturatingCast<int32_t>(static_cast<int64_t>(value) * kLog2Den / 512));
}

// x is clamped between x0 and x1 whichever order they come in. Equal endpoints or equal outputs
// return y0.
int AwbAlgoIp::INTERPOLATE(int x, int x0, int x1, int y0, int y1) {
  const int lo = x0 < x1 ? x0 : x1;
  const int hi = x0 < x1 ? x1 : x0;
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  if (x0 == x1 || y0 == y1 || x == x0) return y0;
  if (x == x1) return y1;
  // |x - x0| <= |x1 - x0|: the step stays within y0..y1, the product may not
  // fit 64 bits.
  return static_cast<int>(y0 + AwbMulDivRound(static_cast<int64_t>(x) - x0, static_cast<int64_t>(y1) - y0,
                                              static_cast<int64_t>(x1) - x0));
}

// Rate-limited variant: when |y1-y0| is below (x1-x0)*step/x, it moves from y0 toward y1 by at
// most step. For example, x=10, step=5, x0=0, x1=100 gives a limit of 50. Then y1=20 from y0=0
// returns 5, y1=3 returns 3, and y1=80 falls through to plain interpolation, giving 8.
int AwbAlgoIp::INTERPOLATE(int x, int step, int x0, int x1, int y0, int y1) {
  if (x != 0) {
    const int64_t lim = AwbMulDivRound(static_cast<int64_t>(x1) - x0, step, x);
    const int64_t diff = static_cast<int64_t>(y1) - y0;
    if ((diff < 0 ? -diff : diff) < lim) {
      if (diff > step) return SaturatingAdd(y0, step);
      if (-diff > step) return SaturatingSub(y0, step);
      return y1;
    }
  }
  return INTERPOLATE(x, x0, x1, y0, y1);
}

// Unit 0 returns -1 and leaves lower and upper untouched. With unit 10 and last 18: 57 gives 5/6,
// 185 gives 18/18, and -15 gives 0/0 because the division truncates to -1.
int AwbAlgoIp::getLutIndex(int value, int& lower, int& upper, int last, int unit) const {
  if (unit == 0) {
    AWB_LOG("getLutValue : IndexUnit zero !!!");
    return -1;
  }
  const int i = value / unit;
  lower = i < 0 ? 0 : (i > last ? last : i);
  upper = i >= last ? last : (i + 1 > 0 ? i + 1 : 0);
  return 0;
}

// The table must hold last+1 entries. A zero unit gives 0.
int AwbAlgoIp::getLutValue(int value, const int* table, int last, int unit) const {
  int lower = 0;
  int upper = 0;
  if (getLutIndex(value, lower, upper, last, unit) < 0) return 0;
  return INTERPOLATE(value, lower * unit, upper * unit, table[lower], table[upper]);
}

// Returns the nearest integer root, clamped to 32768 above 2^30. For example, 10 lies between 9
// and 16 and is nearer 9, so the result is 3.
int AwbAlgoIp::getSquareRoot(int value) {
  if (value < 1) return 0;
  if (value > (1 << 30)) return 32768;
  int64_t lower = 1;
  int64_t upper = 32768;
  while (upper - lower > 1) {
    const int64_t middle = (lower + upper) / 2;
    const int64_t sq = middle * middle;
    if (sq == value) return static_cast<int>(middle);
    if (sq < value) {
      lower = middle;
    } else {
      upper = middle;
    }
  }
  return (upper * upper - value) < (value - lower * lower) ? static_cast<int>(upper)
                                                           : static_cast<int>(lower);
}

// Interpolates each channel independently with the same clamping as INTERPOLATE.
void INTERPOLATE_GAIN(AWB_GAIN_T& out, int x, int x0, int x1, const AWB_GAIN_T& g0,
                      const AWB_GAIN_T& g1) {
  out.i4R = AwbAlgoIp::INTERPOLATE(x, x0, x1, g0.i4R, g1.i4R);
  out.i4G = AwbAlgoIp::INTERPOLATE(x, x0, x1, g0.i4G, g1.i4G);
  out.i4B = AwbAlgoIp::INTERPOLATE(x, x0, x1, g0.i4B, g1.i4B);
}
