#include "tests/ae_fixture.h"

namespace aetest {

void validProcInfo(AAO_PROC_INFO_T* p) {
  memset(p, 0, sizeof(*p));
  p->u4Path = 0;
  for (int i = 0; i < 4; ++i) p->u4OBGain[i] = 512;
  p->u4OBGainUnit = 512;
  for (int i = 0; i < 3; ++i) p->u4PreGain1[i] = 512;
  p->u4PreGain1Unit = 512;
  for (int i = 0; i < 3; ++i) p->u4AWBGain[i] = 512;
  p->u4AWBGainUnit = 512;
  p->u4LSCGainUnit = 1024;
  p->i4CCM[0] = p->i4CCM[4] = p->i4CCM[8] = 256;
  p->u4CCMUnit = 256;
  p->u4YCoef[0] = p->u4YCoef[1] = p->u4YCoef[2] = 1;
}

Frame::Frame(int w, int h) : W(w), H(h) {
  seg1Line = 8u * W;
  seg2Line = 2u * W;
  seg3Line = 2u * W;
  seg4Line = 2u * ((W + 1) / 2);
  psoSeg1U16 = 4u * W;
  psoSeg2U16 = 2;
  psoSeg3U16 = W;
  psoSeg4U16 = 2;
  aaoBuf.assign(aaoLine() * H + 5 * 768, 0);
  psoBuf.assign(2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16) * H, 0);
  plane.assign(static_cast<size_t>(W) * H, 0);
  wtTbl[0] = 0;
  for (int i = 1; i < 26; ++i) wtTbl[i] = 1;
  validProcInfo(&proc);
}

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

void Frame::put16(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  const uint16_t s = static_cast<uint16_t>(v);
  memcpy(b.data() + off, &s, 2);
}

void Frame::lum(int x, int y, uint32_t v8) { put16(aaoBuf, aaoLine() * y + seg1Line + seg2Line + 2 * x, v8 * 16); }

void Frame::rawRgb(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
  const size_t off = aaoLine() * y + 8u * x;
  put16(aaoBuf, off, r);
  put16(aaoBuf, off + 2, g);
  put16(aaoBuf, off + 4, b);
}

void Frame::rgb(int x, int y, uint32_t r8, uint32_t g8, uint32_t b8) {
  rawRgb(x, y, static_cast<uint16_t>(r8 * 16), static_cast<uint16_t>(g8 * 16), static_cast<uint16_t>(b8 * 16));
}

void Frame::count(int x, int y, uint8_t v) { aaoBuf[aaoLine() * y + seg1Line + seg2Line + seg3Line + x] = v; }

void Frame::hist(int k, int bin, uint32_t n) {
  uint8_t* q = aaoBuf.data() + aaoLine() * H + 768u * k + 3u * bin;
  q[0] = n & 0xFF;
  q[1] = (n >> 8) & 0xFF;
  q[2] = (n >> 16) & 0xFF;
}

void Frame::pso(int x, int y, uint32_t r, uint32_t gr, uint32_t gb, uint32_t b) {
  const size_t line = 2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16);
  const size_t off = line * y + 8u * x;
  put16(psoBuf, off, r * 2);
  put16(psoBuf, off + 2, gr * 2);
  put16(psoBuf, off + 4, gb * 2);
  put16(psoBuf, off + 6, b * 2);
}

void Frame::psoLum(int x, int y, uint32_t v) {
  const size_t line = 2u * (psoSeg1U16 + psoSeg2U16 + psoSeg3U16 + psoSeg4U16);
  put16(psoBuf, line * y + 2u * (psoSeg1U16 + psoSeg2U16 + x), v * 2);
}

void Frame::fillLum(uint32_t v8) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) lum(x, y, v8);
}

void Frame::fillRgb(uint32_t r8, uint32_t g8, uint32_t b8) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) rgb(x, y, r8, g8, b8);
}

void Frame::weights(const uint32_t w[25]) {
  for (int i = 0; i < 25; ++i) wtTbl[1 + i] = w[i];
}

}  // namespace aetest
