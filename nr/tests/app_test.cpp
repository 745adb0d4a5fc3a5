/*
 * Exercises the noise-reduction object through its public interface: the factory and its log
 * lines, the feature-control queries, the frame and buffer checks in NRMain, engine selection in
 * NRInit and the frame dumps. Most tests drive an instance through nrtest::Runner with tuning
 * records and a Frame. They check both the returned code and the log lines that
 * camtest::LogCapture catches, with their level and tag. Tests that read state, the engine
 * pointers or dumpFrame reach those members through AppIIR2. Properties and the storage root are
 * set through camtest scoped helpers for the block that declares them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "camera_test_support.h"
#include "ccr2_core.h"
#include "hfg2_core.h"
#include "iir2_core.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace {

using nrtest::Frame;
using nrtest::Runner;

TEST(NrFactory, TypesOneAndTwoGiveNewObjectsOthersNull) {
  camtest::LogCapture log;
  QVNNR2* a = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  QVNNR2* b = QVNNR2::createInstance(DRV_NR_OBJ_SW2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Creation logs the getInstance line with version 1,2,5 and the constructor line, both under the
  // AppIIR2 tag.
  EXPECT_TRUE(log.Contains("[AppIIR2] getInstance,  Version(1,2,5)", 'D', "AppIIR2"));
  EXPECT_TRUE(log.Contains("[AppIIR2] constructor", 'D', "AppIIR2"));
  log.Clear();
  // Type 3 returns null; after Clear, exactly two lines are logged: the create line with the type
  // number and the getInstance line.
  EXPECT_EQ(QVNNR2::createInstance(static_cast<DRVNRObject_s>(3)), nullptr);
  EXPECT_TRUE(log.Contains("QVNNR Create Instance:3", 'D', "QVNNR"));
  EXPECT_TRUE(log.Contains("[AppNRTmp] getInstance", 'D', "QVNNR"));
  EXPECT_EQ(log.Lines().size(), 2u);
  a->destroyInstance(a);
  b->destroyInstance(b);
  EXPECT_TRUE(log.Contains("[AppIIR2] destructor", 'D', "AppIIR2"));
  a = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  // A null argument is expected to do nothing; the object is still live and is destroyed on the
  // next line.
  a->destroyInstance(nullptr);  // ignored
  a->destroyInstance(a);
}

TEST(NrFactory, InterfaceDefaultsAreNotImplemented) {
  camtest::LogCapture log;
  // A bare QVNNR2 returns E_QVN_NOT_IMPLEMENTED from all four entry points, even with null
  // arguments, and logs one line per call under the QVNNR tag.
  QVNNR2 base;
  EXPECT_EQ(base.NRInit(nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(base.NRMain(nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(base.NRReset(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(base.NRFeatureCtrl(NR_FEATURE_GET_VERSION, nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  // The trailing space is part of each expected line.
  for (const char* line : {"QVNNR NRInit ", "QVNNR NRMain ", "QVNNR NRReset ", "QVNNR NRFeatureCtrl "}) {
    EXPECT_TRUE(log.Contains(line, 'D', "QVNNR")) << line;
  }
}

TEST(NrFeatures, WorkingBufferSizeQuery) {
  const struct {
    uint32_t w, h, size;
  } cases[] = {{1920, 1080, 3742208u}, {1, 1, 2053u}, {4000, 3000, 21618048u}, {16384, 300000, UINT32_MAX}};
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  for (const auto& c : cases) {
    NRWorkBufInfo wb{};
    wb.width = c.w;
    wb.height = c.h;
    // Preset to 7 so the check below shows that the query overwrites word0 with 0.
    wb.buffers[0].word0 = 7;
    ASSERT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, &wb, nullptr), S_QVN_OK);
    // Each query fills one buffer entry: count 1, word0 0, word1 and word5 1.
    EXPECT_EQ(wb.count, 1u);
    EXPECT_EQ(wb.buffers[0].size, c.size) << c.w << "x" << c.h;
    EXPECT_EQ(wb.buffers[0].word0, 0u);
    EXPECT_EQ(wb.buffers[0].word1, 1u);
    EXPECT_EQ(wb.buffers[0].word5, 1u);
  }
  nr->destroyInstance(nr);
}

TEST(NrFeatures, FormatVersionUnknownAndNullRecords) {
  camtest::LogCapture log;
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  // fmt[1] carries the requested format (42), which is logged back; the other words are preset to
  // 9 to show what the query writes: fmt[0] becomes 6, fmt[4] becomes 3 and fmt[5] to fmt[7] are
  // cleared.
  uint32_t fmt[8] = {0, 42, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_INPUT_FMT, fmt, nullptr), S_QVN_OK);
  EXPECT_EQ(fmt[0], 6u);
  EXPECT_EQ(fmt[4], 3u);
  EXPECT_EQ(fmt[5] | fmt[6] | fmt[7], 0u);
  EXPECT_TRUE(log.Contains("(NR_FEATURE_GET_INPUT_FMT): format = 42", 'D', "AppIIR2"));

  char version[15];
  // Filled with 'x' so the checks prove the query writes three terminated strings, "1", "2" and
  // "5", at offsets 0, 5 and 10.
  std::memset(version, 'x', sizeof(version));
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_VERSION, nullptr, version), S_QVN_OK);
  EXPECT_STREQ(version, "1");
  EXPECT_STREQ(version + 5, "2");
  EXPECT_STREQ(version + 10, "5");

  // Feature 9 is unsupported. Each known feature refuses a null record it needs with
  // E_QVN_INVALID_PARAM; for GET_VERSION the null is the output buffer.
  EXPECT_EQ(nr->NRFeatureCtrl(static_cast<NR_FEATURE_ENUM>(9), nullptr, nullptr), E_QVN_UNSUPPORTED_FEATURE);
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, nullptr, nullptr), E_QVN_INVALID_PARAM);
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, nullptr, nullptr), E_QVN_INVALID_PARAM);
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_INPUT_FMT, nullptr, nullptr), E_QVN_INVALID_PARAM);
  EXPECT_EQ(nr->NRFeatureCtrl(NR_FEATURE_GET_VERSION, nullptr, nullptr), E_QVN_INVALID_PARAM);
  nr->destroyInstance(nr);
}

TEST(NrMain, BufferOneByteShortFailsAndLeavesImageUntouched) {
  // Copies of the built-in tunings; Runner takes their addresses.
  const NRIirTuning iir = IIR_WORSE;
  const NRCcrTuning ccr = CCR2_WORSE;
  const NRHfgTuning hfg = HFG2_WORSE;
  Runner run(&iir, &ccr, &hfg);
  Frame f(64, 32);
  nrtest::AddNoise(f.u, 20, 1);
  nrtest::AddNoise(f.y, 20, 2);
  // Snapshot used to show that the failed run writes nothing to the planes.
  const Frame before = f;
  camtest::LogCapture log;
  EXPECT_EQ(run.Run(f, 2, 1), E_QVN_WORKBUF_TOO_SMALL);
  EXPECT_TRUE(f == before);
  EXPECT_TRUE(log.Contains("Allocate Working Buffer Is Not Enough", 'E', "AppIIR2"));
  // The same frame then runs, is changed, and leaves state at 3.
  EXPECT_EQ(run.Run(f, 2, 0), S_QVN_OK);
  EXPECT_FALSE(f == before);
  EXPECT_EQ(run.app()->state, 3);
}

TEST(NrMain, BadFrameSizesAreRefused) {
  const NRIirTuning iir = IIR_WORSE;
  Runner run(&iir, nullptr, nullptr);
  const struct {
    uint32_t w, h;
  } cases[] = {{0, 16}, {16, 0}, {16386, 2}, {40000, 2}};
  for (const auto& c : cases) {
    Frame f(c.w, c.h);
    EXPECT_EQ(run.Run(f), E_QVN_INVALID_PARAM) << c.w << "x" << c.h;
  }
  // Exactly kNRMaxWidth is accepted, the widest row NRSeedStart can serve.
  Frame widest(16384, 2);
  nrtest::AddNoise(widest.u, 10, 3);
  EXPECT_EQ(run.Run(widest), S_QVN_OK);
  // A null image record is refused as well.
  EXPECT_EQ(run.app()->NRMain(nullptr, nullptr), E_QVN_INVALID_PARAM);
}

TEST(NrMain, NullPlanesOrBufferAreRefused) {
  const NRIirTuning iir = IIR_WORSE;
  Runner run(&iir, nullptr, nullptr);
  Frame f(32, 16);
  ASSERT_EQ(run.Run(f), S_QVN_OK);  // sizes and sets the buffer
  NRImageInfo info = f.Info();
  // Only the U plane is missing; everything else is valid.
  info.planeU = nullptr;
  EXPECT_EQ(run.app()->NRMain(&info, nullptr), E_QVN_INVALID_PARAM);
  // A zero-initialised record sets a buffer with a null address but a 1 MiB size; NRMain refuses
  // the next run, although the frame is valid.
  NRWorkBufInfo wb{};
  wb.buffers[0].size = 1u << 20;
  run.app()->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, &wb, nullptr);
  info = f.Info();
  EXPECT_EQ(run.app()->NRMain(&info, nullptr), E_QVN_INVALID_PARAM);
}

TEST(NrMain, NoEngineOnRunsNothing) {
  NRIirTuning iir = IIR_WORSE;
  // Each engine is turned off by its own field: strength 0 for IIR, CCR_EN 2 for CCR, HFG_EN 0 for
  // HFG. No engine object is made, and a run succeeds without touching the frame.
  iir.ANR_FASTSWNR_STRENGTH = 0;
  NRCcrTuning ccr = CCR2_WORSE;
  ccr.CCR_EN = 2;
  NRHfgTuning hfg = HFG2_WORSE;
  hfg.HFG_EN = 0;
  Runner run(&iir, &ccr, &hfg);
  EXPECT_EQ(run.app()->iirCore, nullptr);
  EXPECT_EQ(run.app()->ccrCore, nullptr);
  EXPECT_EQ(run.app()->hfgCore, nullptr);
  Frame f(64, 32);
  nrtest::AddNoise(f.u, 30, 4);
  nrtest::AddNoise(f.y, 30, 5);
  const Frame before = f;
  EXPECT_EQ(run.Run(f), S_QVN_OK);
  EXPECT_TRUE(f == before);
}

TEST(NrInit, BuiltInTuningReplacesCallersRecordsWhenSelected) {
  NRIirTuning iir = nrtest::IirOff();
  NRCcrTuning ccr = nrtest::CcrOff();
  NRHfgTuning hfg = nrtest::HfgOff();
  {
    // With the property at "1", the built-in tunings replace the caller's off records, so every
    // engine is made and hfgTuning matches HFG2_WORSE byte for byte.
    camtest::ScopedProperty worse("vendor.swnr.load.worse", "1");
    Runner run(&iir, &ccr, &hfg);
    EXPECT_NE(run.app()->iirCore, nullptr);
    EXPECT_NE(run.app()->ccrCore, nullptr);
    EXPECT_NE(run.app()->hfgCore, nullptr);
    EXPECT_EQ(std::memcmp(&run.app()->hfgTuning, &HFG2_WORSE, sizeof(NRHfgTuning)), 0);
  }
  {
    camtest::ScopedProperty worse("vendor.swnr.load.worse", "1");
    // A null HFG record keeps the HFG engine out even while the built-in tunings are selected.
    Runner run(&iir, &ccr, nullptr);
    EXPECT_NE(run.app()->iirCore, nullptr);
    EXPECT_EQ(run.app()->hfgCore, nullptr);
  }
  // Neither "0" nor a non-number selects the built-in tunings, so the caller's off records stay in
  // force.
  for (const char* value : {"0", "abc"}) {
    camtest::ScopedProperty worse("vendor.swnr.load.worse", value);
    Runner run(&iir, &ccr, &hfg);
    EXPECT_EQ(run.app()->iirCore, nullptr) << value;
    EXPECT_EQ(run.app()->ccrCore, nullptr) << value;
  }
}

TEST(NrInit, ResetBeforeInitAndRepeatedInit) {
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  auto* app = static_cast<AppIIR2*>(nr);
  // NRReset before any NRInit succeeds and leaves state 0; NRInit then moves it to 1.
  EXPECT_EQ(nr->NRReset(), S_QVN_OK);
  EXPECT_EQ(app->state, 0);
  NRIirTuning iir = IIR_WORSE;
  NRInitInfo init{};
  init.coreNumber = 2;
  init.iirTuning = &iir;
  ASSERT_EQ(nr->NRInit(&init, nullptr), S_QVN_OK);
  EXPECT_EQ(app->state, 1);
  ASSERT_EQ(nr->NRInit(&init, nullptr), S_QVN_OK);  // replaces the engine (no leak)
  EXPECT_NE(app->iirCore, nullptr);
  // Re-initialising with strength 0 drops the IIR engine, so the tuning is read again on each
  // NRInit.
  iir.ANR_FASTSWNR_STRENGTH = 0;
  ASSERT_EQ(nr->NRInit(&init, nullptr), S_QVN_OK);
  EXPECT_EQ(app->iirCore, nullptr);
  EXPECT_EQ(nr->NRInit(nullptr, nullptr), E_QVN_INVALID_PARAM);
  nr->destroyInstance(nr);
}

TEST(NrMain, DestroyWithoutResetReleasesEngines) {
  // LeakSanitizer fails this test if the engines outlive the object.
  const NRIirTuning iir = IIR_WORSE;
  const NRCcrTuning ccr = CCR2_WORSE;
  const NRHfgTuning hfg = HFG2_WORSE;
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  // Fields in declaration order: 1, 0, then the three tuning pointers; const_cast because the
  // record holds non-const pointers.
  NRInitInfo init{1, 0, const_cast<NRIirTuning*>(&iir), const_cast<NRCcrTuning*>(&ccr),
                  const_cast<NRHfgTuning*>(&hfg)};
  ASSERT_EQ(nr->NRInit(&init, nullptr), S_QVN_OK);
  auto* app = static_cast<AppIIR2*>(nr);
  ASSERT_NE(app->iirCore, nullptr);
  ASSERT_NE(app->ccrCore, nullptr);
  ASSERT_NE(app->hfgCore, nullptr);
  // Destroyed without NRReset; the engines must still be released here.
  nr->destroyInstance(nr);
}

TEST(NrMain, EngineFailureStopsLaterEngines) {
  const NRIirTuning iir = IIR_WORSE;
  const NRHfgTuning hfg = HFG2_WORSE;
  Runner run(&iir, nullptr, &hfg);
  Frame f(64, 32);
  nrtest::AddNoise(f.y, 10, 6);
  const Frame before = f;
  camtest::LogCapture log;
  // CCR is off. The IIR engine rejects the run as an illegal format, the HFG engine logs nothing,
  // the frame is untouched and state stays at 2.
  EXPECT_EQ(run.Run(f, 3), E_QVN_WORKBUF_OR_FORMAT);
  EXPECT_TRUE(log.Contains("[IIR2Core] Illegal image format", 'E', "IIR2Core"));
  EXPECT_FALSE(log.Contains("HFG + ", 'D', "HFG2Core"));
  EXPECT_TRUE(f == before);
  EXPECT_EQ(run.app()->state, 2);
  // The same instance runs again afterwards with 4 and succeeds.
  EXPECT_EQ(run.Run(f, 4), S_QVN_OK);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which the
// checks below use to test absence.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NrDump, FramesAndConfigAreDumpedOnlyWhileThePropertyIsSet) {
  camtest::ScopedStorageRoot root;
  const NRIirTuning iir = IIR_WORSE;
  const NRHfgTuning hfg = HFG2_WORSE;
  Runner run(&iir, nullptr, &hfg);
  Frame f(64, 32);
  nrtest::AddNoise(f.u, 10, 7);
  const std::string input(f.y.begin(), f.y.end());
  const std::string inputU(f.u.begin(), f.u.end());
  {
    camtest::ScopedProperty dump("vendor.swnr.dump.enable", "1");
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    // Dumps are named by a two-digit frame counter, here 00, and the frame size. The input file
    // holds Y, then U, then V: 64*32*3/2 = 3072 bytes, with U at offset 2048 and 32*16 = 512 bytes
    // long.
    const std::string in0 = ReadFile(root.Map("/storage/sdcard0/00NRInput00_64x32.yuv420"));
    ASSERT_EQ(in0.size(), 64u * 32u * 3u / 2u);
    EXPECT_EQ(in0.substr(0, 64 * 32), input);
    EXPECT_EQ(in0.substr(64 * 32, 32 * 16), inputU);
    const std::string out0 = ReadFile(root.Map("/storage/sdcard0/00NROutput00_64x32.yuv420"));
    EXPECT_EQ(out0, std::string(f.y.begin(), f.y.end()) + std::string(f.u.begin(), f.u.end()) +
                        std::string(f.v.begin(), f.v.end()));
    // 57 lines, from the first IIR field to the last HFG field. CCR_EN=0 is written for a null CCR
    // record, and no reserved fields are written.
    const std::string cfg = ReadFile(root.Map("/storage/sdcard0/00NRConfig00_64x32.txt"));
    std::istringstream lines(cfg);
    std::string line, first, last;
    int count = 0;
    while (std::getline(lines, line)) {
      if (count == 0) first = line;
      last = line;
      ++count;
    }
    EXPECT_EQ(count, 57);
    EXPECT_EQ(first, "ANR_FASTSWNR_K=300");
    EXPECT_EQ(last, "HFG_LUMA_SP3=-4");
    EXPECT_NE(cfg.find("\nCCR_EN=0\n"), std::string::npos);
    EXPECT_NE(cfg.find("\nHFG_EN=1\n"), std::string::npos);
    EXPECT_EQ(cfg.find("reserved"), std::string::npos);

    // The second dumped run uses counter 01.
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    EXPECT_FALSE(ReadFile(root.Map("/storage/sdcard0/01NRInput00_64x32.yuv420")).empty());
    EXPECT_FALSE(ReadFile(root.Map("/storage/sdcard0/01NROutput00_64x32.yuv420")).empty());
    EXPECT_FALSE(ReadFile(root.Map("/storage/sdcard0/01NRConfig00_64x32.txt")).empty());
  }
  // With the property gone, no 02 files appear, and dumpFrame stays at 2, so the counter advances
  // only on dumped frames.
  ASSERT_EQ(run.Run(f), S_QVN_OK);
  EXPECT_TRUE(ReadFile(root.Map("/storage/sdcard0/02NRInput00_64x32.yuv420")).empty());
  EXPECT_EQ(run.app()->dumpFrame, 2);
}

}  // namespace
