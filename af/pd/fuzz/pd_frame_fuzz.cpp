// Windows of arbitrary place, size, tuning and sample values through
// extractPD and handlePD of both phase-detection classes, on the
// one-dimensional and the two-dimensional path, in either kernel build.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "camera_fuzz_input.h"
#include "pd_algo_impl.h"
#include "tests/pd_test_util.h"

namespace {

// Tuning words the two-dimensional search and the block choice read. The
// words that size the block are mostly a few hundred samples and sometimes
// any value up to INT32_MAX, far beyond the image.
PD_TUNING_DATA_T FuzzTuning(camfuzz::Input& r) {
  PD_TUNING_DATA_T t = pdtest::DefaultTuning();
  // A few words anywhere in the record.
  int32_t* words = reinterpret_cast<int32_t*>(&t);
  const uint32_t extra = r.Below(4);
  for (uint32_t i = 0; i < extra; ++i) words[r.Below(sizeof(t) / sizeof(int32_t))] = r.I32();
  auto size = [&r](int usual) { return r.U8() % 4 == 0 ? r.Range(-4, INT32_MAX) : r.Range(-4, usual); };
  t.i4FocusPDSizeX = size(160);
  t.i4FocusPDSizeY = size(80);
  int32_t* sizes[] = {&t.i4FaceMinBlkW,  &t.i4FaceMinBlkH,  &t.i4FaceMaxBlkW,  &t.i4FaceMaxBlkH,
                      &t.i4TouchMinBlkW, &t.i4TouchMinBlkH, &t.i4TouchMaxBlkW, &t.i4TouchMaxBlkH};
  for (int32_t* v : sizes) *v = size(400);
  t.i4FaceBlkSzEn = r.Range(0, 1);
  t.i4TouchBlkSzEn = r.Range(0, 1);
  t.i4KenrCfg = r.U8() % 4 == 0 ? 0 : r.Range(-100, 4000);
  t.i4DSREn = r.Range(-1, 2);
  t.i4CurvPntNum = r.Range(-1, 12);
  t.i4SaturateLevel = r.Range(-10, 300);
  t.i4SaturateThr = r.Range(-10, 600);
  return t;
}

// An AF window: mostly inside a w x h image, sometimes anywhere.
PD_AREA_T Window(camfuzz::Input& r, int w, int h) {
  PD_AREA_T a;
  if (r.U8() % 8 == 0) {
    a = {r.Range(-8, w + 8), r.Range(-8, h + 8), r.Range(-8, w + 8), r.Range(-8, h + 8), 0};
  } else {
    a.i4X = r.Range(0, w - 2);
    a.i4Y = r.Range(0, h - 2);
    a.i4W = r.Range(1, w - 1 - a.i4X);
    a.i4H = r.Range(1, h - 1 - a.i4Y);
  }
  a.i4Type = r.Range(0, 4);
  return a;
}

// Releases what handlePD left with the caller.
void Release(PD_INPUT_T& in) {
  for (uint16_t* p : {in.pu2LData, in.pu2RData, in.pu2LPos, in.pu2RPos}) NS3A::pd::FreeSamples(p);
}

void PixelPairs(camfuzz::Input& r) {
  pdtest::Layout l;
  l.rawW = 320;
  l.rawH = 240;
  l.blkX = 20;
  l.blkY = 15;
  const PD_TUNING_DATA_T t = FuzzTuning(r);
  NS3A::PdAlgo pp(NSIspTuning::ESensorDev_Main);
  pdtest::SetUpPixelPair(pp, l, t);
  // A frame of values under a fuzzed mask (10 bits up to all 16).
  static std::vector<uint16_t> raw(static_cast<size_t>(320) * 240);
  camfuzz::Xorshift gen(r.U32());
  const uint16_t mask = r.U16();
  for (auto& v : raw) v = static_cast<uint16_t>(gen.Next() & mask);
  PD_EXTRACT_INPUT_T ein = {raw.data(), nullptr, Window(r, l.rawW, l.rawH)};
  PD_EXTRACT_DATA_T d;
  memset(&d, 0, sizeof(d));
  if (pp.extractPD(ein, d) != 0) return;
  PD_INPUT_T in = pdtest::ToInput(d, r.Range(-2, 1030));
  in.i4SearchLow = r.Range(-100, 1100);
  in.i4SearchHigh = r.Range(-100, 1100);
  PD_OUTPUT_T out;
  memset(&out, 0, sizeof(out));
  pp.handlePD(in, out);
  Release(in);
}

void DualPixels(camfuzz::Input& r) {
  const PD_TUNING_DATA_T t = FuzzTuning(r);
  NS3A::DualPdAlgo dp(NSIspTuning::ESensorDev_Main);
  PD_INIT_T init = pdtest::MakeInit(pdtest::DualCali(), t);
  dp.initPD(init);
  // A buffer of 48 KiB whose lines and format the input chooses.
  static std::vector<uint8_t> buf(48 * 1024);
  const int fmt = static_cast<int>(r.Below(5));
  const int stride = r.Range(1, 1024);
  const int lines = r.Range(1, static_cast<int>(buf.size()) / stride);
  const int rawW = r.Range(16, 640), rawH = r.Range(8, 400);
  PD_CONFIG_T cfg = pdtest::DualConfig(rawW, rawH, fmt, stride, lines);
  cfg.i4PDBinFactorX = r.Range(0, 9);
  cfg.i4PDBinFactorY = r.Range(0, 4);
  dp.setPDBlockInfo(cfg);
  camfuzz::Xorshift gen(r.U32());
  const uint32_t mask = r.U8();
  for (auto& b : buf) b = static_cast<uint8_t>(gen.Next() & (mask | 0x0F));
  PD_EXTRACT_INPUT_T ein = {nullptr, buf.data(), Window(r, rawW, rawH)};
  PD_EXTRACT_DATA_T d;
  memset(&d, 0, sizeof(d));
  if (dp.extractPD(ein, d) != 0) return;
  PD_INPUT_T in = pdtest::ToInput(d, r.Range(-2, 1030));
  in.i4SearchLow = r.Range(-100, 1100);
  in.i4SearchHigh = r.Range(-100, 1100);
  in.i4Gain = r.Range(-1024, 1 << 16);
  PD_OUTPUT_T out;
  memset(&out, 0, sizeof(out));
  dp.handlePD(in, out);
  Release(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  NS3A::pd::PdAllowWideKernels((r.U8() & 1) != 0);
  if ((r.U8() & 1) != 0) {
    PixelPairs(r);
  } else {
    DualPixels(r);
  }
  return 0;
}
