/*
 * Tests TsfCore's object-level behaviour through a CoreRig, whose core Bind() ties to the rig's
 * tuning words and working buffer. The tests cover buffer sizes, state changes under Reset and
 * Exit, how the working buffer accepts statistics sizes, config bounds and prior vectors derived
 * from tuning, and dump files written under the storage root. Most tests set core fields directly
 * and then call one method, so the results show how that method reads and rewrites the shared
 * members.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "camera_test_support.h"
#include "tsf_core.h"
#include "tsf_fixture.h"

namespace {

using tsftest::CoreRig;

// Checks the fixed size queries, then that TsfCoreGetLog fills its fourth output only when
// m_i4DebugFlag is set. With the flag clear, d keeps its initial 4; with the flag set, d becomes
// the debug buffer size.
TEST(TsfCoreObject, SizesStateAndLog) {
  CoreRig rig;
  TsfCore& c = *rig.core;
  EXPECT_EQ(c.TsfCoreGetWorkingBuffSize(), 2258368u);
  EXPECT_EQ(c.TsfCoreGetDebugBuffSize(), 5008960u);
  EXPECT_EQ(c.TsfCoreGetState(), 0);
  // Reset of a core never set up leaves it in state 0.
  EXPECT_EQ(c.TsfCoreReset(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), 0);

  unsigned a = 1, b = 2, cc = 3, d = 4;
  EXPECT_EQ(c.TsfCoreGetLog(&a, &b, &cc, &d), 0);
  EXPECT_EQ(d, 4u);
  c.m_i4DebugFlag = 1;
  EXPECT_EQ(c.TsfCoreGetLog(&a, &b, &cc, &d), 0);
  EXPECT_EQ(d, 5008960u);
  // The first three outputs still sum to 6, the same total as their initial values 1 + 2 + 3.
  EXPECT_EQ(a + b + cc, 6u);

  // Reset from the error state returns to ready and clears both adaptation progress fields.
  c.m_i4State = tsf::kStateError;
  c.m_i4AdaStep = 5;
  c.m_u1AdaDone = 1;
  EXPECT_EQ(c.TsfCoreReset(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateReady);
  EXPECT_EQ(c.m_i4AdaStep, 0);
  EXPECT_EQ(c.m_u1AdaDone, 0);
  // Exit drops the state to 0 and also clears the history count.
  c.m_i4HistCount = 7;
  EXPECT_EQ(c.TsfCoreExit(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), 0);
  EXPECT_EQ(c.m_i4HistCount, 0u);
}

TEST(TsfCoreObject, ReciprocalTableAndConfigBounds) {
  CoreRig rig;
  TsfCore& c = *rig.core;
  // The values fit 16384 / k truncated with entry 0 as 0; for example 16384 / 39 = 420.1 gives
  // 420.
  EXPECT_EQ(c.m_i2RecipTbl[0], 0);
  EXPECT_EQ(c.m_i2RecipTbl[1], 16384);
  EXPECT_EQ(c.m_i2RecipTbl[39], 420);
  rig.tuning.w[50] = 0x1FF;  // low byte 255 selects the last bound
  rig.tuning.w[51] = 0;
  // Bind derives m_rConfig from the tuning words, so the bounds below follow from w[50] and w[51].
  ASSERT_TRUE(rig.Bind());
  EXPECT_EQ(c.m_rConfig.i4CrUpper, 1314);
  EXPECT_EQ(c.m_rConfig.i4CrLower, 798);
  EXPECT_EQ(c.m_rConfig.i4CbUpper, 1024);
  EXPECT_EQ(c.m_rConfig.i4CbLower, 1024);
  EXPECT_EQ(c.m_rConfig.i4CoefFracBits, 16);
  EXPECT_EQ(c.m_rConfig.i4MapFracBits, 14);
}

TEST(TsfCoreObject, WorkingBufferHoldsTheStatisticsItAdmits) {
  struct Case {
    int w, h;
    bool ok;
  } cases[] = {
      {128, 128, true},   // 16384 blocks: 1,291,304 + 196,608 bytes
      {128, 129, false},  // one row more than the statistics copy holds
      {200, 200, false},  // within the byte total of the buffer, far beyond the copy
  };
  for (const auto& k : cases) {
    CoreRig rig(k.w, k.h);
    camtest::LogCapture log;
    EXPECT_EQ(rig.Bind(), k.ok) << k.w << "x" << k.h;
    if (k.ok) {
      // For 128 x 128: 12 * 16384 = 196608, plus 1291304 gives 1487912 bytes, which is 371978
      // words.
      EXPECT_EQ(rig.core->m_i4WorkBufWords, (1291304 + 12 * k.w * k.h) / 4);
      // Every region lies inside the buffer.
      const uint8_t* end = rig.work.data() + rig.work.size();
      // The tenth OTP region's end, 578 ints past its start, must not pass the rig's buffer end.
      EXPECT_LE(reinterpret_cast<uint8_t*>(rig.core->m_pi4OtpBuf[9] + 578), end);
    } else {
      // A refused size is reported in the log as well as by Bind returning false.
      EXPECT_GT(log.Count("[Error]"), 0u);
    }
  }
}

TEST(TsfCoreObject, SmoothSwitchNeedsAnAverageLengthTheHistoryHolds) {
  CoreRig rig;
  TsfCore& c = *rig.core;
  struct Case {
    int ma;
    unsigned flag;
    int result;
  } cases[] = {{3, 1, 0}, {10, 1, 0}, {1, 1, 0}, {0, 1, 2}, {11, 1, 2}, {0, 0, 0}};
  for (const auto& k : cases) {
    c.m_rTuning.MA_NUM = k.ma;
    c.m_rTuning.TS_TS = 5;
    EXPECT_EQ(c.TsfCoreConfigSmooth(k.flag), k.result) << k.ma;
    if (k.result == 0) {
      // On success the flag is copied into TS_TS and into exif words 282 and 283; on failure TS_TS
      // keeps its earlier 5.
      EXPECT_EQ(c.m_rTuning.TS_TS, static_cast<int>(k.flag));
      EXPECT_EQ(c.m_rExif.i4Data[282], static_cast<int>(k.flag));
      EXPECT_EQ(c.m_rExif.i4Data[283], k.ma);
    } else {
      EXPECT_EQ(c.m_rTuning.TS_TS, 5);
    }
  }
}

TEST(TsfCoreObject, ProcessRecordCutsTheDumpPrefix) {
  CoreRig rig;
  TSF_CORE_PROC_INFO_STRUCT p{};
  std::memset(p.DumpPath, 'a', sizeof(p.DumpPath));  // no terminator at all
  p.LV = 90;
  p.LscRa = 32;
  EXPECT_EQ(rig.core->TsfCoreSetProcInfo(&p), 0);
  // The copy stops at 511 characters, so the prefix is terminated even when the source has no
  // terminator.
  EXPECT_EQ(std::strlen(rig.core->m_szDumpPrefix), 511u);
  EXPECT_EQ(rig.core->m_i4LV, 90);
  EXPECT_EQ(rig.core->m_i4LscRa, 32);
  // A null record is refused with 2.
  EXPECT_EQ(rig.core->TsfCoreSetProcInfo(nullptr), 2);
}

TEST(TsfCoreObject, PriorVectorsFromTuning) {
  CoreRig rig;
  for (int k = 0; k < 8; ++k) {
    rig.tuning.CR_ISS()[k] = 100 + k;
    rig.tuning.CR_MEAN()[k] = -(k + 1) * 10;
    rig.tuning.CB_ISS()[k] = 50;
    rig.tuning.CB_MEAN()[k] = 7;
  }
  ASSERT_TRUE(rig.Bind());
  TsfCore& c = *rig.core;
  // PRIOR 0: plain products (all zero weights).
  c.m_rTuning.PRIOR = 0;
  // With PRIOR 0 the diagonal is zero; the same call also points m_pExifOut at the core's own exif
  // record.
  c.init_tsf_config(c.m_rConfig, c.m_pi4PriorCrDiag, &c.m_rExif);
  EXPECT_EQ(c.m_pi4PriorCrDiag[3], 0);
  EXPECT_EQ(c.m_pExifOut, &c.m_rExif);
  // PRIOR 0x23: wr 2, wb 3; diagonals << 8, right-hand sides rounded >> 2.
  c.m_rTuning.PRIOR = 0x23;
  c.m_u1AdaDone = 1;
  c.init_tsf_config(c.m_rConfig, c.m_pi4PriorCrDiag, &c.m_rExif);
  // Re-initialising the config clears the adaptation done flag.
  EXPECT_EQ(c.m_u1AdaDone, 0);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(c.m_pi4PriorCrDiag[k], 2 * (100 + k) * 256);
    const int rhs = 2 * (100 + k) * -(k + 1) * 10;
    // For k = 0: rhs = 2 * 100 * -10 = -2000, and -((2000 + 2) >> 2) = -500, so negatives round
    // like positives. For Cb: (1050 + 2) >> 2 = 263.
    EXPECT_EQ(c.m_pi4PriorCrRhs[k], -((-rhs + 2) >> 2));
    EXPECT_EQ(c.m_pi4PriorCbDiag[k], 3 * 50 * 256);
    EXPECT_EQ(c.m_pi4PriorCbRhs[k], (3 * 50 * 7 + 2) >> 2);
  }
}

TEST(TsfCoreObject, DumpsGoUnderTheStorageRootAndRefuseParentSteps) {
  camtest::ScopedStorageRoot root;
  CoreRig rig;
  TsfCore& c = *rig.core;
  const int v[3] = {1, -2, 3};
  c.m_i4FileDump = 1;
  // The prefix's leading path is mapped into the scoped root, and each value is written on its own
  // line.
  std::strcpy(c.m_szDumpPrefix, "/sdcard/tsf/f1");
  c.dump_ints("%s_log_test.dat", v, 3);
  std::ifstream in(root.Map("/sdcard/tsf/f1_log_test.dat"));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "1\n-2\n3\n");

  // A prefix with parent steps still returns 0 from fprintf_ivector, but no file appears outside
  // the root.
  std::strcpy(c.m_szDumpPrefix, "/sdcard/../../etc/f1");
  EXPECT_EQ(c.fprintf_ivector(const_cast<int*>(v), 3, c.m_szDumpPrefix), 0);
  c.dump_ints("%s_log_test.dat", v, 3);
  std::ifstream escaped(root.Root() + "/../etc/f1_log_test.dat");
  EXPECT_FALSE(escaped.good());

  // Switched off: nothing is written.
  c.m_i4FileDump = 0;
  std::strcpy(c.m_szDumpPrefix, "/sdcard/tsf/off");
  c.dump_ints("%s_log_test.dat", v, 3);
  std::ifstream off(root.Map("/sdcard/tsf/off_log_test.dat"));
  EXPECT_FALSE(off.good());
}

TEST(TsfCoreObject, RoundingShifts) {
  // Rounds half away from zero: 5 / 2 = 2.5 gives 3, -5 gives -3, and a shift of 0 keeps the
  // value.
  EXPECT_EQ(TsfCore::TSF_round_right_shift(5, 1), 3);
  EXPECT_EQ(TsfCore::TSF_round_right_shift(-5, 1), -3);
  EXPECT_EQ(TsfCore::TSF_round_right_shift(-7, 0), -7);
  EXPECT_EQ(TsfCore::TSF_round_left_shift(-3, 4), -48);
  // A left shift of 32 or more gives 0.
  EXPECT_EQ(TsfCore::TSF_round_left_shift(3, 32), 0);
}

}  // namespace
