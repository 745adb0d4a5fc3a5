/*
 * Test fixtures for an exposure algorithm object. Frame lays out a W x H grid of hardware
 * statistics: each AAO line holds four segments, five 768-byte histograms follow the lines, and a
 * separate PSO buffer sits beside them. attach points the object at these buffers, and run hands
 * them over. A table of loop words lists tuning, three-exposure, moving-ratio and member words,
 * each with a valid value and a sane range; it is built once, and writeLoopWord and Rig::get both
 * address words through it. Rig wires a valid tuning, a 0.1-EV table and a 10x10 Frame into one
 * object and runs a closed loop, in which each frame's statistics are exposed with the setting the
 * previous frame produced.
 */
#include "tests/ae_fixture.h"

#include <math.h>

#include <algorithm>
#include <initializer_list>

namespace aetest {

void validProcInfo(AAO_PROC_INFO_T* p) {
  // Zeroing first leaves every field not set below at 0, including the off-diagonal CCM terms.
  memset(p, 0, sizeof(*p));
  p->u4Path = 0;
  for (int i = 0; i < 4; ++i) p->u4OBGain[i] = 512;
  p->u4OBGainUnit = 512;
  for (int i = 0; i < 3; ++i) p->u4PreGain1[i] = 512;
  p->u4PreGain1Unit = 512;
  for (int i = 0; i < 3; ++i) p->u4AWBGain[i] = 512;
  p->u4AWBGainUnit = 512;
  p->u4LSCGainUnit = 1024;
  // Indices 0, 4 and 8 are the diagonal of a row-major 3x3 matrix.
  p->i4CCM[0] = p->i4CCM[4] = p->i4CCM[8] = 256;
  p->u4CCMUnit = 256;
  p->u4YCoef[0] = p->u4YCoef[1] = p->u4YCoef[2] = 1;
}

// Line sizes in bytes are 8 per block in segment 1, 2 each in segments 2 and 3, and 1 per block in
// segment 4, rounded up to even. For W = 10 a line is 80 + 20 + 20 + 10 = 130 bytes.
Frame::Frame(int w, int h) : W(w), H(h) {
  seg1Line = 8u * W;
  seg2Line = 2u * W;
  seg3Line = 2u * W;
  seg4Line = 2u * ((W + 1) / 2);
  psoSeg1U16 = 4u * W;
  psoSeg2U16 = 2;
  psoSeg3U16 = W;
  psoSeg4U16 = 2;
  // The H lines are followed by five histograms of 256 three-byte bins; hist and clearHist address
  // them from aaoLine() * H. For a 10x10 grid this is 1300 + 3840 = 5140 bytes.
  aaoBuf.assign(aaoLine() * H + 5 * 768, 0);
  // A PSO line is 2 * (4W + 2 + W + 2) bytes, which is 108 for W = 10.
  psoBuf.assign(2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16) * H, 0);
  plane.assign(static_cast<size_t>(W) * H, 0);
  // Entry 0 stays 0, and entries 1 to 25 are the weights that weights() replaces; all of them are
  // 1 until then.
  wtTbl[0] = 0;
  for (int i = 1; i < 26; ++i) wtTbl[i] = 1;
  validProcInfo(&proc);
}

// Stores raw pointers to plane and wtTbl, so this Frame must outlive the object's use of them. The
// window covers the whole grid, and each u16 stride is half its byte stride, so the object reads
// blocks where lum, rgb and pso write them.
void Frame::attach(NS3A::AeAlgoIp& ae) {
  ae.m_i4MaxBlkW = W;
  ae.m_i4MaxBlkH = H;
  ae.m_pu2AEBlockLum = plane.data();
  ae.m_pWtTbl = wtTbl;
  ae.m_u4AEWinX0 = 0;
  ae.m_u4AEWinX1 = W - 1;
  ae.m_u4AEWinY0 = 0;
  ae.m_u4AEWinY1 = H - 1;
  ae.u4Seg1LineBytes = seg1Line;
  ae.u4Seg1BlkU16 = 4;
  ae.u4Seg1LineU16 = seg1Line / 2;
  ae.u4Seg2LineBytes = seg2Line;
  ae.u4Seg2LineU16 = seg2Line / 2;
  ae.u4Seg3LineBytes = seg3Line;
  ae.u4Seg3LineU16 = seg3Line / 2;
  ae.u4Seg4LineBytes = seg4Line;
  ae.u4Seg4LineU16 = seg4Line / 2;
  ae.u4HistStride = 768;
  ae.u4PSOBlkU16 = 4;
  ae.u4PSOSeg1LineU16 = psoSeg1U16;
  ae.u4PSOSeg2LineU16 = psoSeg2U16;
  ae.u4PSOSeg3LineU16 = psoSeg3U16;
  ae.u4PSOSeg4LineU16 = psoSeg4U16;
}

// Keeps only the low 16 bits of v and copies them in host byte order, with no alignment needed at
// off.
void Frame::put16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  const uint16_t s = static_cast<uint16_t>(v);
  memcpy(b.data() + off, &s, 2);
}

// Skips segments 1 and 2 of line y; the x16 puts the 8-bit value on the 12-bit scale, so 200
// becomes 3200. For W = 10, x = 3, y = 1 the offset is 130 + 80 + 20 + 6 = 236.
void Frame::lum(int x, int y, uint32_t v8) { put16(aaoBuf, aaoLine() * y + seg1Line + seg2Line + 2 * x, v8 * 16); }

// Writes the first three words of the 8-byte segment-1 block; the fourth word, at off + 6, is left
// as it was.
void Frame::rawRgb(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
  const size_t off = aaoLine() * y + 8u * x;
  put16(aaoBuf, off, r);
  put16(aaoBuf, off + 2, g);
  put16(aaoBuf, off + 4, b);
}

void Frame::rgb(int x, int y, uint32_t r8, uint32_t g8, uint32_t b8) {
  rawRgb(x, y, static_cast<uint16_t>(r8 * 16), static_cast<uint16_t>(g8 * 16), static_cast<uint16_t>(b8 * 16));
}

// One byte per block, after segments 1 to 3 of the line.
void Frame::count(int x, int y, uint8_t v) { aaoBuf[aaoLine() * y + seg1Line + seg2Line + seg3Line + x] = v; }

// Each bin is a 24-bit little-endian count, so bits above 23 of n are dropped; n = 0x012345 is
// stored as 45 23 01.
void Frame::hist(int k, int bin, uint32_t n) {
  uint8_t* q = aaoBuf.data() + aaoLine() * H + 768u * k + 3u * bin;
  q[0] = n & 0xFF;
  q[1] = (n >> 8) & 0xFF;
  q[2] = (n >> 16) & 0xFF;
}

// Clears only the histogram area; the per-block lines keep their values.
void Frame::clearHist() { memset(aaoBuf.data() + aaoLine() * H, 0, 5 * 768u); }

void Frame::pso(int x, int y, uint32_t r, uint32_t gr, uint32_t gb, uint32_t b) {
  // Line length in bytes, recomputed from the u16 segment widths so it matches the size used in
  // the constructor.
  const size_t line = 2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16);
  const size_t off = line * y + 8u * x;
  // Four 16-bit words per 8-byte block, each doubled, so r = 300 is stored as 600.
  put16(psoBuf, off, r * 2);
  put16(psoBuf, off + 2, gr * 2);
  put16(psoBuf, off + 4, gb * 2);
  put16(psoBuf, off + 6, b * 2);
}

void Frame::psoLum(int x, int y, uint32_t v) {
  const size_t line = 2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16);
  // Segment 3 starts after segments 1 and 2, measured in u16 units and doubled to bytes, with one
  // word per block.
  put16(psoBuf, line * y + 2u * (psoSeg1U16 + psoSeg2U16 + x), v * 2);
}

// Writes segment 3 of every block; the colour and count segments are untouched.
void Frame::fillLum(uint32_t v8) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) lum(x, y, v8);
}

// Writes segment 1 of every block; the luminance segment is untouched.
void Frame::fillRgb(uint32_t r8, uint32_t g8, uint32_t b8) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) rgb(x, y, r8, g8, b8);
}

// w must hold 25 values; they land in wtTbl[1..25], so entry 0 is untouched.
void Frame::weights(const uint32_t w[25]) {
  for (int i = 0; i < 25; ++i) wtTbl[1 + i] = w[i];
}

}  // namespace aetest

namespace aetest {

namespace {

// The words of one record that a table lists, built once.
struct WordList {
  // Entries in the order they are added; loopWords() returns this order.
  std::vector<LoopWord> w;
  void add(Rec r, size_t i, int32_t valid, int32_t lo, int32_t hi) {
    // The index is narrowed to 16 bits, which the table's largest indices fit.
    w.push_back(LoopWord{r, static_cast<uint16_t>(i), valid, lo, hi});
  }
  // AE tuning word at a byte position.
  void ae(size_t byteOff, int32_t valid, int32_t lo, int32_t hi) { add(Rec::Ae, byteOff / 4, valid, lo, hi); }
  // Unlike ae(), i here is already a word index into the ext record.
  void ext(size_t i, int32_t valid, int32_t lo, int32_t hi) { add(Rec::Ext, i, valid, lo, hi); }
  // Increasing points: each kept between the midpoints to its neighbours.
  void points(Rec r, size_t first, std::initializer_list<int32_t> v) {
    // Needs at least two points, since the end ranges use the gap to the single neighbour. For
    // {100, 200, ..., 1600} the first word gets 50..149, the second 151..249, and the last (1600
    // after 1200) gets 1401..1800, so a midpoint itself belongs to neither neighbour.
    const std::vector<int32_t> p(v);
    for (size_t k = 0; k < p.size(); ++k) {
      const int32_t lo = k == 0 ? p[0] - (p[1] - p[0]) / 2 : p[k] - (p[k] - p[k - 1]) / 2 + 1;
      const int32_t hi = k + 1 == p.size() ? p[k] + (p[k] - p[k - 1]) / 2 : p[k] + (p[k + 1] - p[k]) / 2 - 1;
      add(r, first + k, p[k], lo, hi);
    }
  }
  // A two-point curve x1, y1, x2, y2 of a target probability.
  void curve(size_t first, int32_t x2, int32_t y1, int32_t y2) {
    // first is a word index, not a byte offset. x1's range ends at x2 / 2 and x2's range starts at
    // x2 / 2 + 1, so the two never overlap: for x2 = 4000, x1 keeps -1000..2000 and x2 keeps
    // 2001..8000.
    add(Rec::Ae, first, 0, -x2 / 4, x2 / 2);
    add(Rec::Ae, first + 1, y1, 0, 1024);
    add(Rec::Ae, first + 2, x2, x2 / 2 + 1, 2 * x2);
    add(Rec::Ae, first + 3, y2, 0, 1024);
  }
};

std::vector<LoopWord> buildLoopWords() {
  // AE words are given by byte offset and divided by 4, so byte 2428 is word 607; curves and ext
  // words are given by word index.
  WordList L;
  // Normal loop: metering locks and switches, prediction, per-frame cycle.
  L.ae(16, 1, 0, 1);
  L.ae(20, 1, 0, 1);
  L.ae(24, 1, 0, 1);
  L.ae(60, 0, 0, 1);
  L.ae(64, 0, 0, 1);
  L.ae(96, 1, 0, 1);
  L.ae(2428, 300, 0, 2000);
  L.ae(2436, 100, 0, 400);
  L.ae(2440, 40, 0, 255);
  L.ae(2444, 180, 0, 255);
  L.ae(2448, 200, 0, 255);
  L.ae(2456, 2, 0, 25);
  L.ae(2460, 1, 0, 1);
  L.ae(2464, 0, 0, 1);
  // Stable thresholds by mode, in index steps.
  L.ae(3728, 1, 0, 10);
  L.ae(3732, 3, 0, 10);
  L.ae(3736, 0, 0, 1);
  L.ae(3740, 1, 0, 10);
  L.ae(3744, 3, 0, 10);
  L.ae(3748, 1, 0, 10);
  L.ae(3752, 3, 0, 10);
  L.ae(3756, 3, 0, 10);
  L.ae(3760, 3, 0, 10);
  L.ae(3764, 1, 0, 10);
  L.ae(3768, 3, 0, 10);
  L.ae(3776, 0, 0, 1);
  // BV acceleration and its ratio curve, PSO limit.
  L.ae(3780, 0, 0, 1);
  L.ae(3784, 100, 0, 1000);
  L.ae(3788, 0, 0, 127);
  L.ae(3792, 100, 0, 200);
  L.ae(3800, 255, 128, 255);
  L.ae(3804, 10, 0, 60);
  L.ae(3808, 100, 0, 400);
  L.ae(3812, 100, 0, 400);
  L.ae(3816, 100, 0, 400);
  L.ae(3820, 100, 0, 400);
  L.ae(3824, 0, 0, 1);
  L.ae(3828, 100, 0, 200);
  L.ae(3832, 100, 0, 200);
  L.ae(3836, 3000, 0, 10000);
  L.ae(3840, -3000, -10000, 0);
  // Face and exposure-compensation thresholds, histogram convergence.
  L.ae(3900, 10, 0, 30);
  L.ae(3924, 10, 0, 100);
  L.ae(3948, 0, 0, 1);
  L.ae(3952, 1, 0, 10);
  L.ae(4016, 0, 0, 1);
  L.ae(4020, 150, 100, 400);
  L.ae(4024, 50, 0, 100);
  L.ae(4028, 3, 0, 10);
  L.ae(4032, 1, 0, 10);
  L.ae(4496, 0, 0, 1);
  L.ae(4500, 500, 0, 3000);
  // The tuning's own metering moving-ratio table.
  L.ae(4288, 100, 1, 200);
  L.ae(4292, 190, 128, 255);
  L.ae(4296, 20, 0, 60);
  // The four words at bytes 4300..4312 get 70, 70, 40 and 70.
  for (size_t k = 0; k < 4; ++k) L.ae(4300 + 4 * k, k == 2 ? 40 : 70, 10, 100);
  // Acceleration ratio curve.
  L.ae(5600, 100, 0, 200);
  L.ae(5608, 255, 128, 255);
  L.ae(5612, 10, 0, 60);
  for (size_t b : {5616, 5620, 5624, 5628}) L.ae(b, 200, 0, 800);
  // Target-probability curves of the HDR detection, auto-enhance and target.
  L.curve(1433, 4000, 0, 1024);
  L.curve(1437, 60, 1024, 0);
  L.curve(1441, 100, 1024, 0);
  L.curve(1447, 200, 0, 1024);
  L.curve(1451, 3000, 0, 1024);
  L.curve(1457, 3000, 0, 1024);
  L.curve(1461, 3000, 0, 1024);
  L.curve(1488, 255, 256, 768);
  L.curve(1593, 4000, 0, 1024);
  L.curve(1601, 1024, 0, 1024);
  L.curve(1609, 200, 0, 1024);
  L.curve(1625, 1024, 47, 80);
  // Each pass fills eight words: 1630..1637, 1639..1646 and 1648..1655.
  for (size_t first : {1630, 1639, 1648}) {
    L.curve(first, 4000, 30, 50);
    L.curve(first + 4, 4000, 90, 120);
  }

  // Sensor gains, exposure unit, metering band.
  L.ext(1, 1024, 256, 2048);
  L.ext(2, 16384, 2048, 65536);
  L.ext(4, 16, 1, 128);
  L.ext(5, 10000, 1000, 100000);
  L.ext(179, 150, 101, 400);
  L.ext(180, 50, 0, 99);
  // HDR delta index: locks, one-shot touch, prediction, BV acceleration.
  L.ext(370, 0, 0, 1);
  for (size_t w : {372, 373, 374}) L.ext(w, 1, 0, 1);
  L.ext(383, 0, 0, 1);
  L.ext(975, 300, 0, 2000);
  L.ext(976, 100, 0, 400);
  L.ext(977, 100, 0, 400);
  L.ext(978, 40, 0, 255);
  L.ext(979, 180, 0, 255);
  L.ext(980, 200, 0, 255);
  L.ext(981, 100, 0, 511);
  L.ext(982, 40, 0, 255);
  L.ext(984, 0, 0, 1);
  // HDR convergence thresholds (80 thousandths of an EV per unit).
  for (size_t w : {1300, 1303, 1305, 1309}) {
    L.ext(w, 1, 0, 10);
    L.ext(w + 1, 3, 0, 10);
  }
  L.ext(1302, 0, 0, 1);
  L.ext(1313, 0, 0, 1);
  L.ext(1314, 100, 0, 1000);
  L.ext(1492, 0, 0, 1);
  L.ext(1493, 500, 0, 3000);
  L.ext(1496, 100, 0, 1024);
  // HDR detection.
  L.ext(1778, 200, 0, 4096);
  L.ext(1779, 1, 0, 1);
  L.ext(1780, 32, 0, 63);
  L.ext(1781, 64, 64, 127);
  L.ext(1782, 64, 0, 256);
  L.ext(1783, 0, 0, 256);
  // Groups 1784..1787, 1788..1791 and 1792..1795; the first word's range ends at 219 and the
  // second's starts at 220, so the first stays below the second.
  for (size_t w : {1784, 1788, 1792}) {
    L.ext(w, 200, 128, 219);
    L.ext(w + 1, 240, 220, 255);
    L.ext(w + 2, 0, 0, 256);
    L.ext(w + 3, 64, 0, 256);
  }
  for (size_t w : {1796, 1797, 1798, 1799}) L.ext(w, 50, 0, 1000);
  L.ext(1800, 100, 0, 1000);
  L.ext(1813, 0, 0, 1);
  L.ext(1814, 512, 0, 1024);
  L.ext(1823, 0, 0, 1);
  L.ext(1833, 0, 0, 1);
  // Words 1834 through 1853.
  for (size_t i = 0; i < 20; ++i) L.ext(1834 + i, 100, 0, 100);
  // Auto-enhance ratio stages and smoothing.
  L.ext(1854, 4096, 0, 8192);
  L.ext(1855, 50, 0, 1000);
  // Words 1863 through 1900.
  for (size_t i = 0; i < 38; ++i) L.ext(1863 + i, 400, 100, 1600);
  L.ext(1901, 0, 0, 2000);
  L.ext(1902, 100, 100, 1600);
  L.ext(1903, 4000, 2001, 10000);
  L.ext(1904, 800, 100, 1600);
  L.ext(1905, 0, 0, 2000);
  L.ext(1907, 4000, 2001, 8192);
  L.ext(1908, 800, 100, 1600);
  L.ext(1909, 0, 0, 512);
  L.ext(1911, 1024, 513, 1024);
  L.ext(1912, 200, 100, 1600);
  for (size_t w : {1913, 1917}) {
    L.ext(w, 0, 0, 500);
    L.ext(w + 1, 0, 0, 1024);
    L.ext(w + 2, 1000, 501, 10000);
    L.ext(w + 3, 1024, 0, 1024);
  }
  L.ext(1921, 0, 0, 1024);
  L.ext(1923, 2048, 1025, 2048);
  L.ext(1924, 200, 100, 1600);
  L.ext(1925, 512, 0, 2048);
  L.ext(1926, 3, 0, 30);
  L.ext(1927, 100, -100, 250);
  L.ext(1928, 100, -100, 250);
  L.ext(1929, 200, 100, 1600);
  L.ext(1934, 1024, 1024, 8192);
  L.ext(1936, 16384, 8193, 65536);
  L.ext(1937, 200, 100, 1600);
  L.ext(1938, 1, 0, 1);
  L.ext(1939, 3, 0, 30);
  for (size_t w : {1944, 1946}) {
    L.ext(w, 2, 0, 2);
    L.ext(w + 1, 10, 0, 30);
  }
  L.ext(1948, 5, 0, 30);
  L.ext(1949, 5, 0, 30);
  L.ext(1950, 20, 0, 200);
  L.ext(1951, 20, 0, 200);
  L.ext(1952, 50, 20, 400);
  L.ext(1953, 50, 20, 400);
  // HDR target.
  L.ext(1941, 0, 0, 2);
  L.ext(1942, 4, 0, 8);
  L.ext(1943, 10, 0, 30);
  L.ext(1965, 0, 0, 2000);
  L.ext(1967, 4000, 2001, 8192);
  L.ext(1968, 1024, 0, 1024);
  L.ext(1973, 0, -50, 100);
  L.ext(1974, 1024, 0, 1024);
  L.ext(1975, 150, 101, 250);
  L.ext(1976, 1024, 0, 1024);
  L.ext(1981, 0, 0, 512);
  L.ext(1983, 1024, 513, 1024);
  L.ext(1984, 512, 0, 1024);
  L.ext(1985, 10, 0, 1000);
  L.ext(1986, 0, -50, 49);
  L.ext(1987, 100, 50, 149);
  L.ext(1988, 200, 150, 250);
  for (size_t w : {1989, 1990, 1991}) L.ext(w, 200, 100, 255);
  L.ext(1992, 10, 0, 1000);
  L.ext(1997, 50, -50, 74);
  L.ext(2006, 100, 75, 124);
  L.ext(2015, 150, 125, 250);
  L.ext(2032, 128, 0, 256);
  L.ext(2033, 10, 0, 1000);
  L.ext(2034, 128, 1, 255);
  L.ext(2035, 1024, 0, 4096);

  // Three-exposure target record.
  L.add(Rec::MvTarget, 0, 2, 1, 8);
  L.points(Rec::MvTarget, 1, {-4000, -2000, 0, 2000, 4000, 6000, 8000, 10000});
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvTarget, 9 + i, 50, 20, 120);
  L.add(Rec::MvTarget, 17, 2, 1, 8);
  L.points(Rec::MvTarget, 18, {100, 200, 300, 400, 600, 800, 1200, 1600});
  // The values fall from 1024 by 64, so word 33 gets 576.
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvTarget, 26 + i, 1024 - 64 * static_cast<int32_t>(i), 0, 1024);
  // Three-exposure ratio record.
  L.add(Rec::MvRatio, 0, 400, 100, 1600);
  L.add(Rec::MvRatio, 1, 1600, 100, 1600);
  L.add(Rec::MvRatio, 2, 2, 1, 8);
  L.points(Rec::MvRatio, 3, {-4000, -2000, 0, 2000, 4000, 6000, 8000, 10000});
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvRatio, 11 + i, 1600, 100, 1600);
  L.add(Rec::MvRatio, 19, 10, 0, 100);
  L.add(Rec::MvRatio, 20, 50, 0, 200);
  L.add(Rec::MvRatio, 21, 5, 0, 30);
  L.add(Rec::MvRatio, 22, 10, 1, 1000);
  L.add(Rec::MvRatio, 23, 128, 1, 255);
  L.add(Rec::MvRatio, 24, 1, 0, 1);
  L.add(Rec::MvRatio, 25, 1, 1, 8);
  L.points(Rec::MvRatio, 26, {-4000, -2000, 0, 2000, 4000, 6000, 8000, 10000});
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvRatio, 34 + i, 100, 50, 100);
  L.add(Rec::MvRatio, 42, 1, 0, 1);
  L.add(Rec::MvRatio, 43, 4, 1, 256);
  L.add(Rec::MvRatio, 44, 1, 1, 8);
  L.points(Rec::MvRatio, 45, {0, 5, 10, 20, 30, 50, 70, 100});
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvRatio, 53 + i, 100, 50, 100);
  // Three-exposure smoothing record.
  L.add(Rec::MvSmooth, 0, 1, 0, 1);
  L.add(Rec::MvSmooth, 1, 2, 1, 8);
  L.points(Rec::MvSmooth, 2, {0, 100, 200, 400, 600, 800, 1200, 1600});
  // Valid values rise 256, 352, ..., 928.
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvSmooth, 10 + i, 256 + 96 * static_cast<int32_t>(i), 1, 1024);
  L.add(Rec::MvSmooth, 18, 0, 0, 1);
  L.add(Rec::MvSmooth, 19, 2, 1, 8);
  L.points(Rec::MvSmooth, 20, {0, 500, 1000, 1500, 2000, 3000, 4000, 6000});
  // Valid values fall 1024, 928, ..., 352.
  for (size_t i = 0; i < 8; ++i) L.add(Rec::MvSmooth, 28 + i, 1024 - 96 * static_cast<int32_t>(i), 1, 1024);

  // The caller's moving-ratio tables: gain, high Y, low Y and four ratios.
  static const int32_t kTables[4][8] = {{100, 100, 190, 20, 90, 70, 40, 90},
                                        {100, 100, 190, 20, 80, 30, 20, 80},
                                        {100, 100, 190, 10, 80, 40, 30, 60},
                                        {100, 100, 190, 10, 80, 40, 30, 60}};
  // Word 8t of each table is not listed, so kTables[t][0] is never written and validTuning leaves
  // that word as the object holds it. Table 2, slot 5 is index 21.
  for (size_t t = 0; t < 4; ++t) {
    L.add(Rec::Moving, 8 * t + 1, kTables[t][1], 1, 200);
    L.add(Rec::Moving, 8 * t + 2, kTables[t][2], 128, 255);
    L.add(Rec::Moving, 8 * t + 3, kTables[t][3], 0, 60);
    for (size_t k = 4; k < 8; ++k) L.add(Rec::Moving, 8 * t + k, kTables[t][k], 10, 100);
  }
  // Caller-set members.
  L.add(Rec::Member, kEVBase, 100, 90, 110);
  // The range 1..1 allows no other value.
  L.add(Rec::Member, kFinerBase, 1, 1, 1);
  L.add(Rec::Member, kWOLinearThd, 500, 0, 1000);
  L.add(Rec::Member, kBOLinearThd, 500, 0, 1000);
  L.add(Rec::Member, kTarget, 60, 30, 200);
  L.add(Rec::Member, kConvergeThr, 2, 0, 10);
  L.add(Rec::Member, kAOEOEPercent, 25, 0, 1000);
  L.add(Rec::Member, kAOELowPercent, 950, 0, 1000);
  L.add(Rec::Member, kLEBound, 40, 0, 256);
  return L.w;
}

}  // namespace

const std::vector<LoopWord>& loopWords() {
  // Built on the first call and shared by every later call; the local static is initialised once
  // even with concurrent callers.
  static const std::vector<LoopWord> w = buildLoopWords();
  return w;
}

// mvBuf holds 9 x 6 x 8 bytes of block data followed by two histograms of 256 four-byte bins.
Rig::Rig()
    : ae(NSIspTuning::ESensorDev_Main), grid(kGrid, kGrid), mvBuf(9 * 6 * 8 + 2048), mvInfo{9, 6, 1024, 400} {
  memset(&mv, 0, sizeof(mv));
  // mv.ptrs points into mv itself, and the object keeps pointers into this Rig, which is why
  // copying is deleted.
  mv.ptrs = AE_MVHDR_TUNING_T{&mv.target, &mv.ratio, &mv.smooth};
  ae.m_pAETuning = tuning.rec.get();
  ae.m_pAEExtTuning = ext.rec.get();
  ae.m_pMVHdrTuning = &mv.ptrs;
  // Among its words, this writes the target member into m_u4CWRecommend, so the next line reads
  // the valid target of 60.
  validTuning(*tuning.rec, *ext.rec, mv, ae);
  target_ = ae.m_u4CWRecommend;
  // 16 EV of exposure in 0.1-EV steps: 100 us to 6.5 s at unit gains.
  tenthEvTable(kEntries, table, pline, ae);
  ae.m_u4IndexMax = kEntries - 1;
  ae.m_u4IndexMin = 0;
  // Entry 80 is 100 * 2^8 = 25600 us.
  ae.m_u4IndexF = ae.m_u4Index = ae.m_u4EffectiveIndex = 80;
  ae.m_i4AEMode = 1;
  ae.m_u4FaceLostCount = 100000;  // no face for a long time: not face mode
  ae.FlickerMode = 1;
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.m_i4FlkrExpoBase[1] = 8330;
  ae.m_u4ExpUnit = 10000;
  ae.m_eHdrMode = 1;
  grid.attach(ae);
  in.ShtterDelay = 2;
  in.GainDelay = 2;
  in.ISPDelay = 2;
  // The first frame's statistics are exposed with entry 80 at unit gains.
  applied = strEvSetting{table[80].u4Eposuretime, 1024, 1024};
  // All three history slots start with the same setting, so the first frames see a full history.
  for (strPreEvSetting& p : in.PreEV) p = strPreEvSetting{applied, {0, 0}, 1, 0};
}

void tenthEvTable(int n, std::vector<strAETableEntry>& table, std::unique_ptr<AE_PLINE_INFO_T>& pline,
                  NS3A::AeAlgoIp& ae) {
  // Entry i is round(100 * 2^(i / 10)): i = 0 gives 100, i = 10 gives 200, i = 80 gives 25600.
  table.clear();
  for (int i = 0; i < n; ++i) {
    const uint32_t e = static_cast<uint32_t>(lround(100.0 * pow(2.0, i / 10.0)));
    table.push_back({e, 1024, 1024, 0, {0, 0}});
  }
  // reset frees any earlier P-line record, and ae is repointed to the new one below.
  pline.reset(new AE_PLINE_INFO_T());
  pline->i4Word1 = n;
  pline->i4MaxBV = 100;
  // Pointers into table are taken only after every push_back, since each push can reallocate its
  // storage.
  pline->pCurrentTable = table.data();
  ae.m_pAEPLineInfo = pline.get();
  ae.m_pPLineTableF = table.data();
  ae.m_u4IndexFMax = static_cast<uint32_t>(n - 1);
  ae.m_u4IndexFMin = 0;
}

void writeLoopWord(const LoopWord& w, int32_t v, AE_TUNING_T& t, AE_EXT_TUNING_T& x, MvHdrTuning& mv,
                   NS3A::AeAlgoIp& ae) {
  // Ae and Ext words are copied to byte 4 * index of the raw record; the three-exposure records
  // are addressed as arrays of int32 words.
  switch (w.rec) {
    case Rec::Ae:
      memcpy(t.raw + 4 * w.index, &v, 4);
      break;
    case Rec::Ext:
      memcpy(x.raw + 4 * w.index, &v, 4);
      break;
    case Rec::MvTarget:
      memcpy(reinterpret_cast<int32_t*>(&mv.target) + w.index, &v, 4);
      break;
    case Rec::MvRatio:
      memcpy(reinterpret_cast<int32_t*>(&mv.ratio) + w.index, &v, 4);
      break;
    case Rec::MvSmooth:
      memcpy(reinterpret_cast<int32_t*>(&mv.smooth) + w.index, &v, 4);
      break;
    case Rec::Moving: {
      int32_t* tbl[4] = {ae.m_i4PreviewMovingRatio, ae.m_i4ExactMovingRatio, ae.m_i4FaceMovingRatio,
                         ae.m_i4MeteringMovingRatio};
      // index / 8 picks the table and index % 8 the slot, so 21 is face table slot 5.
      tbl[w.index / 8][w.index % 8] = v;
      break;
    }
    case Rec::Member: {
      const uint32_t u = static_cast<uint32_t>(v);
      switch (w.index) {
        case kEVBase:
          ae.m_u4EVBase = u;
          break;
        case kFinerBase:
          ae.m_u4AEFinerEVIdxBase = u;
          break;
        case kWOLinearThd:
          ae.m_u4WOLinearRespThd = u;
          break;
        case kBOLinearThd:
          ae.m_u4BOLinearRespThd = u;
          break;
        case kTarget:
          ae.m_u4CWRecommend = u;
          break;
        case kConvergeThr:
          ae.ConvergeThr = u;
          break;
        case kAOEOEPercent:
          ae.i4AOEOE_Percent = v;
          break;
        case kAOELowPercent:
          ae.i4AOELow_Percent = v;
          break;
        // Catches kLEBound and any index past the listed members.
        default:
          ae.i4LEBound = v;
          break;
      }
      break;
    }
  }
}

void validTuning(AE_TUNING_T& t, AE_EXT_TUNING_T& x, MvHdrTuning& mv, NS3A::AeAlgoIp& ae) {
  // Byte offsets, not words: bytes 128 and 129 of the AE record and bytes 1600 and 1601 of the ext
  // record.
  t.raw[128] = t.raw[129] = 5;    // 5x5 metering grid
  x.raw[1600] = x.raw[1601] = 5;  // 5x5 HDR grid
  // Also resets the moving-ratio tables and caller-set members on ae, not only the records.
  for (const LoopWord& w : loopWords()) writeLoopWord(w, w.valid, t, x, mv, ae);
}

void Rig::set(const LoopWord& w, int32_t v) {
  writeLoopWord(w, v, *tuning.rec, *ext.rec, mv, ae);
  // frame() copies target_ into m_u4CWRecommend on every frame, so without this update the next
  // frame would restore the old target.
  if (w.rec == Rec::Member && w.index == kTarget) target_ = static_cast<uint32_t>(v);
}

int32_t Rig::get(const LoopWord& w) const {
  int32_t v = 0;
  switch (w.rec) {
    case Rec::Ae:
      // kTarget below reports target_, the caller's value, not what the object may have moved
      // m_u4CWRecommend to during a frame.
      return tuning.word(w.index);
    case Rec::Ext:
      memcpy(&v, ext.rec->raw + 4 * w.index, 4);
      return v;
    case Rec::MvTarget:
      memcpy(&v, reinterpret_cast<const int32_t*>(&mv.target) + w.index, 4);
      return v;
    case Rec::MvRatio:
      memcpy(&v, reinterpret_cast<const int32_t*>(&mv.ratio) + w.index, 4);
      return v;
    case Rec::MvSmooth:
      memcpy(&v, reinterpret_cast<const int32_t*>(&mv.smooth) + w.index, 4);
      return v;
    case Rec::Moving: {
      const int32_t* t[4] = {ae.m_i4PreviewMovingRatio, ae.m_i4ExactMovingRatio, ae.m_i4FaceMovingRatio,
                             ae.m_i4MeteringMovingRatio};
      return t[w.index / 8][w.index % 8];
    }
    case Rec::Member:
      switch (w.index) {
        case kEVBase:
          return static_cast<int32_t>(ae.m_u4EVBase);
        case kFinerBase:
          return static_cast<int32_t>(ae.m_u4AEFinerEVIdxBase);
        case kWOLinearThd:
          return static_cast<int32_t>(ae.m_u4WOLinearRespThd);
        case kBOLinearThd:
          return static_cast<int32_t>(ae.m_u4BOLinearRespThd);
        case kTarget:
          return static_cast<int32_t>(target_);
        case kConvergeThr:
          return static_cast<int32_t>(ae.ConvergeThr);
        case kAOEOEPercent:
          return ae.i4AOEOE_Percent;
        case kAOELowPercent:
          return ae.i4AOELow_Percent;
        default:
          return ae.i4LEBound;
      }
  }
  // Reached only for a rec value outside the enum, and returns 0.
  return v;
}

void Rig::scene(double room, double window) {
  // Only stored; it takes effect at the next expose().
  room_ = room;
  window_ = window;
}

// Block luminances of the applied setting, into the grid statistics, the
// hardware histograms and the three-exposure buffer.
void Rig::expose() {
  // With entry 80 at unit gains g = 25600, so the room's base of 0.004 gives 102.4 before the
  // per-block factor.
  const double g = (applied.u4AfeGain / 1024.0) * (applied.u4IspGain / 1024.0) * applied.u4ExposureTime;
  uint32_t hist[256] = {};
  std::vector<uint32_t> lum(kGrid * kGrid);
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      // The top-right 3x3 blocks are the window, which clips to 255 at g = 25600. Other blocks
      // scale the room by 0.6 to 1.4 in eleven levels, giving 61..143 at g = 25600.
      const double r = (x >= kGrid - 3 && y < 3) ? window_ : room_ * (0.6 + 0.08 * ((x + 2 * y) % 11));
      // Clipped at 255, then truncated toward zero.
      const uint32_t v = static_cast<uint32_t>(std::min(255.0, r * g));
      lum[y * kGrid + x] = v;
      grid.lum(x, y, v);
      grid.rgb(x, y, v, v, v);
      ++hist[v];
    }
  // Bins with a zero count are skipped below, so the earlier frame's counts must be cleared first.
  grid.clearHist();
  for (int b = 0; b < 256; ++b)
    if (hist[b] != 0)
      for (int k = 0; k < 5; ++k) grid.hist(k, b, 40 * hist[b]);
  // Three-exposure statistics: 9 x 6 block sums, then the two histograms.
  memset(mvBuf.data(), 0, mvBuf.size());
  const uint32_t area = mvInfo.u4sizewidth * mvInfo.u4sizeheight;
  for (uint32_t y = 0; y < mvInfo.u4sizeheight; ++y)
    for (uint32_t x = 0; x < mvInfo.u4sizewidth; ++x) {
      // Block (x, y) samples grid row y * 10 / 6 and column x * 10 / 9, so (8, 5) reads cell (8,
      // 8). The value is scaled by 54 / 48, so 100 becomes 112.
      const uint32_t v = lum[(y * kGrid / 6) * kGrid + x * kGrid / 9] * area / 48;
      memcpy(mvBuf.data() + 4 * (y * mvInfo.u4sizewidth + x), &v, 4);
    }
  // Histograms start at area * 8 = 432 bytes. The second ends at 432 + 2048 bytes, the exact size
  // of mvBuf.
  const size_t histOff = static_cast<size_t>(area) * 8;
  for (int b = 0; b < 256; ++b) {
    const uint32_t n = 40 * hist[b];
    memcpy(mvBuf.data() + histOff + 4 * b, &n, 4);
    memcpy(mvBuf.data() + histOff + 1024 + 4 * b, &n, 4);
  }
}

// The settings of the last three frames, most recent first, all applied.
void Rig::history(const strEvSetting& s) {
  // Shifted oldest first, so slot 1 is copied to slot 2 before slot 0 overwrites slot 1.
  in.PreEV[2] = in.PreEV[1];
  in.PreEV[1] = in.PreEV[0];
  in.PreEV[0] = strPreEvSetting{s, {0, 0}, 1, 0};
}

void Rig::frame(Road road) {
  expose();
  // The service sets its target every frame; the step prediction may have moved it.
  ae.m_u4CWRecommend = target_;
  ae.m_eHdrMode = road == Road::MvHdr ? 6 : 1;
  if (road == Road::Hdr) {
    ae.parserHdrAEInput(&in);
    grid.run(ae);
    ae.getHdrAEStatisticData_v2p0();
    hdrStep = ae.getHdrDeltaIndex_v2p0();
    // The service applies the step itself, on the coarse index.
    const int64_t n = static_cast<int64_t>(ae.m_u4Index) * 8 + hdrStep;
    const int64_t idx = std::max<int64_t>(ae.m_u4IndexMin, std::min<int64_t>(ae.m_u4IndexMax, (n + 4) / 8));
    // The effective index keeps the fine index from before this step.
    ae.m_u4EffectiveIndex = ae.m_u4IndexF;
    ae.m_u4Index = ae.m_u4IndexF = static_cast<uint32_t>(idx);
    const strAETableEntry& e = table[static_cast<size_t>(idx)];
    strEvSetting le{e.u4Eposuretime, e.u4AfeGain, e.u4IspGain};
    ae.calHdrDetector();
    ae.calAutoEnhanceInfo(le);
    ae.calHdrSmooth();
    ae.calRatio2AEInfo(le);
    ae.calHdrToneInfo();
    ae.calHdrInfo(hdrTarget);
    // The next expose() sees the table entry chosen this frame.
    applied = le;
  } else {
    ae.parserAEInput(&in);
    grid.run(ae);
    ae.getAEStatisticData_v2p0();
    // The three-exposure buffer is handed over only on this road, after the grid statistics.
    if (road == Road::MvHdr) ae.setmVHDRAESatisticBufferAddrIp(mvBuf.data(), &mvInfo);
    ae.getAESmoothIdx(&in, &out);
    ae.getEVFinerGrad(&out, ae.m_u4FracGain);
    applied = out.EvSetting;
    if (road == Road::MvHdr) {
      ae.getMVHDRRatio();
      // The smoothing inputs are recorded before setmVHDRRatioSmooth, so tests can compare them
      // with its result.
      mvRatioTarget = ae.m_u4MVHdrRatio;
      mvPreRatio = ae.pre_Ratio;
      ae.setmVHDRRatioSmooth(out.EvSetting, mvRatioTarget);
      // The smoothed ratio becomes pre_Ratio for the next frame's getMVHDRRatio.
      ae.pre_Ratio = static_cast<uint32_t>(ae.i4HdrRatio);
      ae.getMVHDRTarget();
      mvTarget = ae.getMVHDRBlendingTarget();
    }
  }
  // The history receives the setting that the next frame's statistics will be exposed with.
  history(applied);
  in.FrameCnt++;
  ++frames;
}

}  // namespace aetest
