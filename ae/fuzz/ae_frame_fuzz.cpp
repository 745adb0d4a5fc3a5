// Exposure frames from the tests' valid tuning with fuzzer-chosen words:
// either a closed loop over a fuzzer-chosen scene, road and frame count, or
// frames with fuzzer-chosen grids, layouts, windows, faces, exposure tables
// and statistics through the statistics entries and the per-frame step.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "ae_algo.h"
#include "camera_fuzz_input.h"
#include "tests/ae_fixture.h"

namespace {

// Fills a buffer from a seed so that long buffers need few input bytes.
void Fill(std::vector<uint8_t>& b, uint32_t seed, uint32_t mode) {
  // Mode is taken modulo 4, so any byte picks one of the four patterns, and the generator advances
  // once per byte in every mode even where the drawn word is ignored.
  camfuzz::Xorshift g(seed);
  for (size_t i = 0; i < b.size(); ++i) {
    const uint32_t x = g.Next();
    switch (mode % 4) {
      case 0: b[i] = static_cast<uint8_t>(x); break;                         // any word
      // Odd bytes keep only their low four bits, so each pair read with the odd byte as the high
      // byte stays at or below 0x0FFF.
      case 1: b[i] = static_cast<uint8_t>((i & 1) ? (x & 0x0F) : x); break;  // 12-bit words
      // About one byte in eight, those whose drawn word has its low three bits clear, is 0xFF; the
      // rest are 0.
      case 2: b[i] = (x & 7) == 0 ? 0xFF : 0; break;                         // mostly zero, some saturated
      // Cycles through the four bytes of the seed, least significant first, so the buffer repeats
      // every four bytes no matter how long it is.
      default: b[i] = static_cast<uint8_t>(seed >> (8 * (i & 3))); break;    // a repeated pattern
    }
  }
}

// Words the input changes, to any value: mostly words the loops depend on,
// otherwise any word of either tuning record.
void ChangeWords(camfuzz::Input& r, AE_TUNING_T& t, AE_EXT_TUNING_T& x, aetest::MvHdrTuning& mv,
                 NS3A::AeAlgoIp& ae, uint32_t most) {
  const std::vector<aetest::LoopWord>& W = aetest::loopWords();
  // Below(most + 1) yields 0 to most changes, so an input may also leave the valid tuning as it
  // is.
  const uint32_t n = r.Below(most + 1);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sel = r.U32();
    const int32_t v = r.I32();
    // The low two bits choose the target: 0 a raw word of the main record, 1 a raw word of the
    // extended record, and 2 or 3 a loop word, so loop words get half the picks; the upper 30 bits
    // choose the index.
    switch (sel & 3) {
      case 0:
        // The word index is reduced modulo the record's word count and scaled by 4, so the
        // four-byte write stays inside raw; memcpy also avoids an unaligned int store.
        memcpy(t.raw + 4 * ((sel >> 2) % (AE_TUNING_BYTES / 4)), &v, 4);
        break;
      case 1:
        memcpy(x.raw + 4 * ((sel >> 2) % (AE_EXT_TUNING_BYTES / 4)), &v, 4);
        break;
      default:
        aetest::writeLoopWord(W[(sel >> 2) % W.size()], v, t, x, mv, ae);
        break;
    }
  }
}

// The closed loop of the tests' rig: a room with a window, the road, the
// mode members, a change of scene and up to 400 frames, enough to settle.
void ClosedLoop(camfuzz::Input& r) {
  // The rig owns the tuning records and the AE object, so the changes below go through its
  // accessors and land in the records the rig's frames read.
  aetest::Rig rig;
  NS3A::AeAlgoIp& ae = rig.ae;
  const std::vector<aetest::LoopWord>& W = aetest::loopWords();
  // Up to 16 changes, chosen with the same two-bit selector as ChangeWords but written through the
  // rig.
  const uint32_t n = r.Below(17);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t sel = r.U32();
    const int32_t v = r.I32();
    if ((sel & 3) == 0) {
      memcpy(rig.tuning.rec->raw + 4 * ((sel >> 2) % (AE_TUNING_BYTES / 4)), &v, 4);
    } else if ((sel & 3) == 1) {
      rig.ext.word((sel >> 2) % (AE_EXT_TUNING_BYTES / 4), v);
    } else {
      rig.set(W[(sel >> 2) % W.size()], v);
    }
  }
  // Below(3) keeps the cast within the first three Road values.
  const aetest::Road road = static_cast<aetest::Road>(r.Below(3));
  // Each bit of this byte switches one feature: bit 0 one-shot, bit 1 not-per-frame, bit 2 exact
  // converge, bit 3 sensor mode 2, bit 4 one metering window, bit 5 the limiter and bit 6
  // fuzzer-chosen motion values.
  const uint8_t mode = r.U8();
  ae.m_bAEOneShot = mode & 1;
  ae.m_bAENotPerFrameMode = (mode >> 1) & 1;
  ae.m_bExactConvergeMode = (mode >> 2) & 1;
  ae.i4SensorMode = (mode >> 3) & 1 ? 2 : 0;
  if ((mode >> 4) & 1) {
    ae.m_bAEMeteringEnable = 1;
    ae.m_u4MeterWinNum = 1;
    // The first four window fields are each below 10 and the last is 1 to 8, so it is never zero.
    ae.m_MeterWin[0] = AE_METER_WIN_T{r.Below(10), r.Below(10), r.Below(10), r.Below(10), 1 + r.Below(8)};
  }
  if ((mode >> 5) & 1) {
    ae.m_bAELimiterEnable = 1;
    // Writes 25 fuzzer-chosen bytes, 2192 through 2216 inclusive, into the main tuning record
    // while the limiter is on.
    for (size_t b = 2192; b <= 2216; ++b) rig.tuning.byte(b, r.U8());
  }
  if ((mode >> 6) & 1) {
    for (int32_t& a : ae.m_i4Acce) a = r.I32();
    for (int32_t& g : ae.m_i4Gyro) g = r.I32();
  }
  // Scene radiance in luminance per microsecond at unit gains.
  auto radiance = [&r]() { return (1 + r.Below(4000)) * 1e-5; };
  // The window is 1 to 200 times the room, so it is never darker than the room.
  const double room1 = radiance(), window1 = room1 * (1 + r.Below(200));
  const double room2 = radiance(), window2 = room2 * (1 + r.Below(200));
  const uint32_t frames = 1 + r.Below(400);
  // change lies in 0..frames: 0 puts every frame on the second scene, frames keeps every frame on
  // the first.
  const uint32_t change = r.Below(frames + 1);
  for (uint32_t f = 0; f < frames; ++f) {
    if (f < change) {
      rig.scene(room1, window1);
    } else {
      rig.scene(room2, window2);
    }
    // Before each frame the limiter's last indices are copied from the current fine index and the
    // limiter average, so the step sees the previous frame's result as its history.
    if (ae.m_bAELimiterEnable == 1) {
      ae.m_i4LimiterLastIdx = static_cast<int32_t>(ae.m_u4IndexF);
      ae.m_i4LimiterLastOriIdx = static_cast<int32_t>(ae.m_u4LimiterAvgIdx);
    }
    rig.frame(road);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Logging is muted for the whole run.
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  // The low bit of the first byte chooses between the closed loop and the direct statistics path.
  if (r.U8() & 1) {
    ClosedLoop(r);
    return 0;
  }

  // These records live across calls; the memsets below clear them on every input, so each run
  // starts from zero before validTuning fills them.
  static AE_TUNING_T tune;
  static AE_EXT_TUNING_T ext;
  static aetest::MvHdrTuning mv;
  memset(&tune, 0, sizeof(tune));
  memset(&ext, 0, sizeof(ext));
  memset(&mv, 0, sizeof(mv));
  NS3A::AeAlgoIp ae(static_cast<NSIspTuning::ESensorDev_T>(1));
  aetest::validTuning(tune, ext, mv, ae);
  // Each block count is 0 to 6.
  tune.raw[128] = static_cast<uint8_t>(r.Below(7));  // 5x5 block counts
  tune.raw[129] = static_cast<uint8_t>(r.Below(7));
  // Up to 96 changes are applied after the valid tuning, so they override it; the AE is pointed at
  // the records only afterwards.
  ChangeWords(r, tune, ext, mv, ae, 96);
  ae.m_pAETuning = &tune;
  ae.m_pAEExtTuning = &ext;
  ae.m_bAEAlgoLogEnable = r.U8() & 1;
  ae.m_u4AELogLevel = r.Below(10);

  // Grid and a layout that describes the buffers the harness allocates.
  const uint32_t W = 1 + r.Below(128), H = 1 + r.Below(96);
  // pad1 is even, from 0 to 6; s2 is 0 to 15; s3 is W to W+3; s4 is (W+1)/2 to that plus 3, e.g. W
  // = 5 gives 3 to 6.
  const uint32_t pad1 = 2 * r.Below(4), s2 = r.Below(16), s3 = W + r.Below(4), s4 = (W + 1) / 2 + r.Below(4);
  const uint32_t p1 = 4 * W + r.Below(4), p2 = r.Below(8), p3 = W + r.Below(4), p4 = r.Below(8);
  ae.m_i4MaxBlkW = static_cast<int32_t>(W);
  ae.m_i4MaxBlkH = static_cast<int32_t>(H);
  // Segment 1 holds 8 bytes per block plus an even pad, so the u16 line count is exact: W = 5 and
  // pad1 = 2 give 42 bytes and 21 u16.
  ae.u4Seg1LineBytes = 8 * W + pad1;
  ae.u4Seg1BlkU16 = 4;
  ae.u4Seg1LineU16 = (8 * W + pad1) / 2;
  ae.u4Seg2LineBytes = 2 * s2;
  ae.u4Seg2LineU16 = s2;
  ae.u4Seg3LineBytes = 2 * s3;
  ae.u4Seg3LineU16 = s3;
  ae.u4Seg4LineBytes = 2 * s4;
  ae.u4Seg4LineU16 = s4;
  // The histogram stride is 768 plus 0, 3, 6 or 9.
  ae.u4HistStride = 768 + 3 * r.Below(4);
  ae.u4PSOBlkU16 = 4;
  ae.u4PSOSeg1LineU16 = p1;
  ae.u4PSOSeg2LineU16 = p2;
  ae.u4PSOSeg3LineU16 = p3;
  ae.u4PSOSeg4LineU16 = p4;
  // Each segment size is 0 for roughly one draw in three, otherwise below 65536.
  for (uint32_t& s : ae.m_u4AAOSegSize) s = r.Below(3) == 0 ? 0 : r.Below(1 << 16);
  ae.m_u4PSOOffset = r.Below(1 << 16);
  // One AAO line spans all four segments, e.g. W = 5, pad1 = 2, s2 = 0, s3 = 5, s4 = 3 gives 42 +
  // 16 = 58 bytes; the buffer holds H such lines, five histogram strides and 768 more bytes.
  const size_t aaoLine = 8 * W + pad1 + 2 * (s2 + s3 + s4);
  std::vector<uint8_t> aao(aaoLine * H + 5 * static_cast<size_t>(ae.u4HistStride) + 768);
  // Two bytes per u16 of the four PSO segments per line, over H lines, plus 8 spare bytes.
  std::vector<uint8_t> pso(2 * static_cast<size_t>(p1 + p2 + p3 + p4) * H + 8);
  // The older entry reads W x H blocks from segment 1 and W x H luminances
  // from segment 2, which starts after the first segment size (below 2^16).
  std::vector<uint8_t> older((1u << 16) + static_cast<size_t>(W) * H * 10 + 4096);
  std::vector<uint8_t> merged(static_cast<size_t>(W) * H * 4 + 1024);
  std::vector<uint8_t> mergedCopy(merged.size());
  // One u16 per block for the block luminance plane.
  std::vector<uint16_t> plane(static_cast<size_t>(W) * H);
  ae.m_pu2AEBlockLum = plane.data();
  // Half the inputs give the AE no merge buffer.
  ae.m_pMergeRawBuf = r.U8() & 1 ? mergedCopy.data() : nullptr;

  uint32_t weights[26];
  // Each of the 26 weights is 0 to 63; the table is withheld when the next byte's low three bits
  // are all clear, one input in eight.
  for (uint32_t& w : weights) w = r.Below(64);
  ae.m_pWtTbl = r.U8() & 7 ? weights : nullptr;
  ae.m_bWtTblRotate = r.U8() & 1;

  // AE window, metering windows and faces.
  ae.m_u4AEWinX0 = r.Below(W + 8);
  ae.m_u4AEWinX1 = r.Below(2 * W + 8);
  ae.m_u4AEWinY0 = r.Below(H + 8);
  ae.m_u4AEWinY1 = r.Below(2 * H + 8);
  // The AE mode is either 17 or 0.
  ae.m_i4AEMode = r.U8() & 1 ? 17 : 0;
  // Up to 11 windows are counted, while every entry of the array gets a window below.
  ae.m_u4MeterWinNum = r.Below(12);
  for (AE_METER_WIN_T& w : ae.m_MeterWin) w = AE_METER_WIN_T{r.Below(W + 4), r.Below(W + 4), r.Below(H + 4), r.Below(H + 4), r.U32()};
  ae.m_bAEMeteringEnable = r.U8() & 1;
  // The face count, 0 to 11, and the total weight are drawn independently of the face records
  // filled below.
  ae.m_MeterFDSts.m_u4FaceNum = r.Below(12);
  ae.m_MeterFDSts.m_u4TotalWeight = r.U32();
  for (uint32_t i = 0; i < AE_MAX_FACE; ++i) {
    AE_FD_FACE_T& f = ae.m_MeterFDSts.m_aFace[i];
    // % on a signed value keeps its sign, so coordinates span -(W+3) to W+3 and reach both sides
    // of the grid.
    f.XLow = r.I32() % static_cast<int32_t>(W + 4);
    f.XHi = r.I32() % static_cast<int32_t>(W + 4);
    f.YLow = r.I32() % static_cast<int32_t>(H + 4);
    f.YHi = r.I32() % static_cast<int32_t>(H + 4);
    f.FaceId = r.I32();
    f.i4Type = r.I32();
    f.ROP = r.I32();
    f.FaceMotionX = r.I32();
    f.FaceMotionY = r.I32();
    // Only landmark entries 0 and 5 are drawn here.
    f.LandmarkX[0] = r.I32() % static_cast<int32_t>(W + 4);
    f.LandmarkX[5] = r.I32() % static_cast<int32_t>(W + 4);
    f.LandmarkY[0] = r.I32() % static_cast<int32_t>(H + 4);
    f.LandmarkY[5] = r.I32() % static_cast<int32_t>(H + 4);
    f.LandmarkCV = r.I32();
    f.Bullseye = r.I32();
    ae.m_MeterFDSts.m_u4FaceWeight[i] = r.U32();
  }

  // Mode members and targets.
  ae.m_u4CWRecommend = r.U32() % 3 == 0 ? r.U32() : r.Below(256);
  ae.m_bAEOneShot = r.U8() & 1;
  ae.m_bAENotPerFrameMode = r.U8() & 1;
  ae.m_bExactConvergeMode = r.U8() & 1;
  ae.i4SensorMode = static_cast<int32_t>(r.Below(10));
  // Roughly one draw in three takes any word, zero included; otherwise the base is at least 1.
  ae.m_u4AEFinerEVIdxBase = r.Below(3) == 0 ? r.U32() : 1 + r.Below(10);
  ae.m_u4EVBase = r.Below(3) == 0 ? r.U32() : 1 + r.Below(200);
  ae.m_AECmdSet.eAEComp = r.I32();
  ae.i4BVOffset = r.I32();
  ae.m_u4WOLinearRespThd = r.U32();
  ae.m_u4BOLinearRespThd = r.U32();
  // The HDR mode is 0 to 7.
  ae.m_eHdrMode = static_cast<int32_t>(r.Below(8));
  ae.m_bRealISO = r.U8() & 1;
  ae.m_bFixGain = r.U8() & 1;
  ae.FlickerMode = static_cast<int32_t>(r.Below(4));

  // Exposure tables: fine and coarse tables of the same entries.
  const uint32_t entries = 1 + r.Below(300);
  std::vector<strAETableEntry> table(entries);
  const uint32_t tableSeed = r.U32();
  for (uint32_t i = 0; i < entries; ++i) {
    // Each entry comes from one word of the seed and index, with unsigned overflow wrapping; a
    // seed of 0 gives {0, 1024, 1024, 0} for every entry.
    const uint32_t v = tableSeed * (i + 1) * 2654435761u;
    table[i] = strAETableEntry{v % 200000, 1024 + v % 16384, 1024 + (v >> 8) % 8192, static_cast<uint16_t>(v), {0, 0}};
  }
  static AE_PLINE_INFO_T pline;
  memset(&pline, 0, sizeof(pline));
  // The table's entry count goes in i4Word1.
  pline.i4Word1 = static_cast<int32_t>(entries);
  pline.i4MaxBV = r.I32();
  pline.pCurrentTable = table.data();
  // Either of the low two bits being set gives a table, three inputs in four.
  const bool haveTable = r.U8() & 3;
  ae.m_pAEPLineInfo = haveTable ? &pline : nullptr;
  ae.m_pPLineTableF = haveTable ? table.data() : nullptr;
  // The maximum index is below entries, the minimum is at most the maximum, and the current index
  // lies between them inclusive; with one entry all three are 0.
  ae.m_u4IndexFMax = r.Below(entries);
  ae.m_u4IndexFMin = r.Below(ae.m_u4IndexFMax + 1);
  ae.m_u4IndexF = ae.m_u4IndexFMin + r.Below(ae.m_u4IndexFMax - ae.m_u4IndexFMin + 1);

  AAO_PROC_INFO_T proc;
  {
    // The whole record is filled from a seeded pattern first; the gain units and AWB gains are
    // then overwritten with bounded draws.
    std::vector<uint8_t> words(sizeof(proc));
    Fill(words, r.U32(), r.U8());
    memcpy(&proc, words.data(), sizeof(proc));
    proc.u4OBGainUnit = r.Below(2048);
    proc.u4PreGain1Unit = r.Below(2048);
    proc.u4AWBGainUnit = r.Below(2048);
    proc.u4CCMUnit = r.Below(2048);
    // One gain in four takes any word, the rest stay below 4096.
    for (uint32_t& g : proc.u4AWBGain) g = r.Below(4) == 0 ? r.U32() : r.Below(4096);
  }

  strAEInput in{};
  in.u4AEModeCode = r.U32();
  in.CycleVD = r.U32();
  // Each delay is 0 to 5.
  in.ShtterDelay = r.Below(6);
  in.GainDelay = r.Below(6);
  in.ISPDelay = r.Below(6);
  for (strPreEvSetting& p : in.PreEV) {
    p.EvSetting = strEvSetting{r.U32(), r.U32(), r.U32()};
    p.bApplied = r.U8();
  }
  strAEOutput out{};

  // One to four frames, with every buffer refilled before each frame.
  const uint32_t frames = 1 + r.Below(4);
  for (uint32_t f = 0; f < frames; ++f) {
    Fill(aao, r.U32(), r.U8());
    Fill(pso, r.U32(), r.U8());
    Fill(older, r.U32(), r.U8());
    Fill(merged, r.U32(), r.U8());
    // Road 3, one frame in four, takes the HDR entries; road 0 the older statistics entry; roads 1
    // and 2 the v4p0 entry.
    const uint32_t road = r.Below(4);
    if (road == 3) {
      // HDR road.
      ae.parserHdrAEInput(&in);
      ae.setAESatisticBufferAddrIp_v4p0(pso.data(), aao.data(), &proc);
      ae.getHdrAEStatisticData_v2p0();
      // The delta index is passed as the first field of the exposure setting.
      const int32_t d = ae.getHdrDeltaIndex_v2p0();
      ae.calRatio2AEInfo(strEvSetting{static_cast<uint32_t>(d), r.U32(), r.U32()});
    } else {
      ae.parserAEInput(&in);
      if (road == 0) {
        // Signed modulo keeps each gain between -8191 and 8191.
        AWB_GAIN_T g{r.I32() % 8192, r.I32() % 8192, r.I32() % 8192};
        ae.setAESatisticBufferAddrIp(older.data(), g);
      } else {
        ae.setAESatisticBufferAddrIp_v4p0(pso.data(), aao.data(), &proc);
      }
      ae.getAEStatisticData_v2p0();
      ae.getAESmoothIdx(&in, &out);
      // The finer gradient takes the AE's current fractional gain.
      ae.getEVFinerGrad(&out, ae.m_u4FracGain);
    }
    // The frame count is drawn after each frame, so the first frame sees the 0 left by in{}.
    in.FrameCnt = static_cast<int32_t>(r.U32());
  }
  return 0;
}
