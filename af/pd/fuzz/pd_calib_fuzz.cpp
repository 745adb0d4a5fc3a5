// Feeds arbitrary calibration data to both phase-detection parsers and then
// uses what they stored.
#include <stdint.h>
#include <string.h>

#include "camera_fuzz_input.h"
#include "pd_algo_impl.h"
#include "tests/pd_test_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  static const pdtest::Bytes kPixelPair = pdtest::PixelPairCali(pdtest::Layout());
  static const pdtest::Bytes kDual = pdtest::DualCali();
  static PD_INIT_T init;
  memset(&init, 0, sizeof(init));
  if (size == 0) return 0;
  // First byte: 0 takes the bytes as they are; 1 and 2 flip bits of a
  // well-formed pixel-pair or dual-pixel calibration so that the parsers
  // get past the section headers.
  const int mode = data[0] % 3;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  if (mode == 0) {
    memcpy(init.u1CaliData, body, n < sizeof(init.u1CaliData) ? n : sizeof(init.u1CaliData));
    // The declared size may claim more than the record holds.
    init.i4CaliDataSize = static_cast<int32_t>(n > 4096 ? 4096 : n);
  } else {
    const pdtest::Bytes& base = mode == 1 ? kPixelPair : kDual;
    memcpy(init.u1CaliData, base.data(), base.size());
    for (size_t i = 0; i < n && i < sizeof(init.u1CaliData); ++i) init.u1CaliData[i] ^= body[i];
    init.i4CaliDataSize = static_cast<int32_t>(base.size() + (n > base.size() ? (n - base.size()) % 64 : 0));
  }
  init.rTuningData.i4FocusPDSizeX = 20;
  init.rTuningData.i4FocusPDSizeY = 4;

  NS3A::PdAlgo pp(NSIspTuning::ESensorDev_Main);
  pp.initPD(init);
  PD_CONFIG_T cfg = pp.m_rCaliConfig;
  cfg.i4FullRawWidth = cfg.i4RawWidth;
  cfg.i4FullRawHeight = cfg.i4RawHeight;
  pp.setPDBlockInfo(cfg);
  PD_AREA_T block = {0, 0, 64, 64, 0};
  pp.interpSlope(block);
  pp.interpRatio(3, 5);

  NS3A::DualPdAlgo dp(NSIspTuning::ESensorDev_Main);
  dp.initPD(init);
  PD_CONFIG_T dcfg;
  memset(&dcfg, 0, sizeof(dcfg));
  dcfg.i4RawWidth = dcfg.i4FullRawWidth = 64;
  dcfg.i4RawHeight = dcfg.i4FullRawHeight = 48;
  dcfg.i4PDBinFactorX = 2;
  dcfg.i4PDBinFactorY = 2;
  dp.setPDBlockInfo(dcfg);
  dp.interpSlope(block);
  dp.interpRatio(7, 9);

  static AF_DEBUG_INFO_T dbg;
  memset(&dbg, 0, sizeof(dbg));
  pp.getDebugInfo(dbg);
  dp.getDebugInfo(dbg);
  dp.destroyInstance();
  return 0;
}
