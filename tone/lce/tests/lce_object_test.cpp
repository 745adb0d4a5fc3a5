// Object, factory, feature control, input check and debug record tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "camera_test_support.h"
#include "lce_test_support.h"

namespace {

using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::Frame;
using lcetest::Map;

// Status words every feature, init, reset and exit call below is compared against.
constexpr uint32_t kOk = S_QVN_OK;
constexpr uint32_t kBadParam = E_QVN_INVALID_PARAM;
// Eight-point curve that all four tone-curve arrays hold after construction, reset or exit, as
// ExpectIdentity checks.
const int32_t kIdentity[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3450};
// Fourteen hardware register words expected to stay unchanged through reset, exit and a bypassed
// frame.
const int32_t kRegs[14] = {0, 76, 76, 1, 10, 2, 10, 1950, 6, 10, 400, 800, 1200, 1600};

// Pre-filling with 0x5A means a field that GET_RESULT leaves unwritten shows the pattern instead
// of passing by chance on zeros. The status check is EXPECT rather than ASSERT, so the caller
// still gets the struct and the test keeps running.
QVN_LCE_RESULT_INFO_STRUCT Result(QVNLce* lce) {
  QVN_LCE_RESULT_INFO_STRUCT r;
  memset(&r, 0x5A, sizeof(r));
  EXPECT_EQ(lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &r), kOk);
  return r;
}

// Same pattern for the debug record: the 0x5A fill exposes any word GET_EXIF does not write.
QVN_LCE_EXIF_INFO_STRUCT Exif(QVNLce* lce) {
  QVN_LCE_EXIF_INFO_STRUCT e;
  memset(&e, 0x5A, sizeof(e));
  EXPECT_EQ(lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_EXIF, nullptr, &e), kOk);
  return e;
}

// One helper covers all four curves, so each test asserts the same identity shape; the knot index
// is streamed so a failure names the point that differs.
void ExpectIdentity(const QVN_LCE_RESULT_INFO_STRUCT& r) {
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(r.TC_P[k], kIdentity[k]) << k;
    EXPECT_EQ(r.TC_O[k], kIdentity[k]) << k;
    EXPECT_EQ(r.DCE_TC_P[k], kIdentity[k]) << k;
    EXPECT_EQ(r.DCE_TC_O[k], kIdentity[k]) << k;
  }
  EXPECT_EQ(r.CenSlopeMax, 64);
  EXPECT_EQ(r.CenSlopeMin, 64);
}

// Each MAIN call must give a new object. SUB, MAIN_2 and SUB_2 also give objects, destroyed right
// away. The raw values 0, 3, 16 and -1 must give nullptr.
TEST(LceFactory, NewObjectPerCallAndNoneForOtherDevices) {
  camtest::LogCapture log;
  QVNLce* a = QVNLce::createInstance(LCE_SENSOR_DEV_MAIN);
  QVNLce* b = QVNLce::createInstance(LCE_SENSOR_DEV_MAIN);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (eLCESensorDev_T d : {LCE_SENSOR_DEV_SUB, LCE_SENSOR_DEV_MAIN_2, LCE_SENSOR_DEV_SUB_2}) {
    QVNLce* o = QVNLce::createInstance(d);
    ASSERT_NE(o, nullptr);
    o->destroyInstance(o);
  }
  for (int bad : {0, 3, 16, -1}) EXPECT_EQ(QVNLce::createInstance(static_cast<eLCESensorDev_T>(bad)), nullptr);

  // The whole pointer is logged, not a 32-bit truncation of it.
  char addr[64];
  // The expected text is printed with %p from the same pointer, so the match fails if the core
  // logged fewer digits than the full address.
  snprintf(addr, sizeof(addr), "address:%p, sensor dev:1", static_cast<void*>(a));
  EXPECT_TRUE(log.Contains(addr, 'D', "lce_core"));
  EXPECT_TRUE(log.Contains("[LceCore] constructor, sensor dev:1", 'D', "lce_core"));

  // The capture is cleared so that only the destroy lines for a and b are counted. Each object
  // logs both lines once, which gives the count of 2.
  log.Clear();
  a->destroyInstance(a);
  b->destroyInstance(b);
  EXPECT_EQ(log.Count("[destroyInstance] LceCoreDev destructor", 'D', "lce_core"), 2u);
  EXPECT_EQ(log.Count("[~LceCore] destructor", 'D', "lce_core"), 2u);
}

TEST(LceInterface, DefaultBodiesReportNotImplemented) {
  // Bare overrides only destroyInstance, so every other virtual call below reaches the base-class
  // body. Each of these must return E_QVN_NOT_IMPLEMENTED and log its own name under the QVNLce
  // tag.
  struct Bare : QVNLce {
    void destroyInstance(QVNLce*) override {}
  } bare;
  camtest::LogCapture log;
  EXPECT_EQ(bare.LceInit(nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.LceMain(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.LceExit(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.LceReset(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.LceFeatureCtrl(1, nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  for (const char* line : {"QVNLce LceInit", "QVNLce LceMain", "QVNLce LceExit", "QVNLce LceReset",
                           "QVNLce LceFeatureCtrl"})
    EXPECT_TRUE(log.Contains(line, 'D', "QVNLce")) << line;
}

// Ids 0 and 8 are refused as unsupported even with a non-null input. Features that need an input
// or output return kBadParam when it is null. The three config features accept a null or a
// non-null pointer.
TEST(LceFeatures, StatusWordsOfEveryFeature) {
  CoreHolder h;
  QVNLce* lce = h.core;
  camtest::LogCapture log;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  int v = 7;
  struct Case {
    uint32_t id;
    void* in;
    void* out;
    uint32_t status;
  };
  QVN_LCE_RESULT_INFO_STRUCT r;
  QVN_LCE_EXIF_INFO_STRUCT e;
  const Case cases[] = {
      {0, &v, nullptr, E_QVN_UNSUPPORTED_FEATURE},
      {8, &v, nullptr, E_QVN_UNSUPPORTED_FEATURE},
      {QVNLCE_FEATURE_SET_ENV_INFO, nullptr, nullptr, kBadParam},
      {QVNLCE_FEATURE_SET_ENV_INFO, &env, nullptr, kOk},
      {QVNLCE_FEATURE_SET_PROC_INFO, nullptr, nullptr, kBadParam},
      {QVNLCE_FEATURE_GET_RESULT, nullptr, nullptr, kBadParam},
      {QVNLCE_FEATURE_GET_RESULT, nullptr, &r, kOk},
      {QVNLCE_FEATURE_GET_EXIF, nullptr, nullptr, kBadParam},
      {QVNLCE_FEATURE_GET_EXIF, nullptr, &e, kOk},
      {QVNLCE_FEATURE_CONFIG_SMOOTH, &v, nullptr, kOk},
      {QVNLCE_FEATURE_CONFIG_FLARE, nullptr, nullptr, kOk},
      {QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR, &v, nullptr, kOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lce->LceFeatureCtrl(c.id, c.in, c.out), c.status) << "feature " << c.id;
  }
  // The SET_ENV_INFO null line is written once, by the null case only. "NULL output" comes from
  // GET_RESULT and GET_EXIF with no output, hence 2.
  EXPECT_EQ(log.Count("[LceFeatureCtrl]***************[QVNLCE_FEATURE_SET_ENV_INFO] NULL!**********", 'D',
                      "lce_core"),
            1u);
  EXPECT_EQ(log.Count("NULL output", 'D', "lce_core"), 2u);
  // A null frame record is refused without a line.
  EXPECT_FALSE(log.Contains("SET_PROC_INFO"));
  // A null env is refused and logged. An env with a null second pointer is accepted.
  EXPECT_EQ(lce->LceInit(nullptr, nullptr), kBadParam);
  EXPECT_TRUE(log.Contains("[LceInit] NULL Init data!", 'D', "lce_core"));
  EXPECT_EQ(lce->LceInit(&env, nullptr), kOk);
}

// Flare tuning 3 reaches exif word 90 through LceInit. Sending the three config feature ids with
// zero leaves that word at 3, while the direct LceCoreConfigFlare(0) changes it to 0 at the next
// LceMain.
TEST(LceFeatures, ConfigFeaturesStoreNothingButConfigFlareDoes) {
  CoreHolder h;
  LceCore* core = h.core;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  env.rLCETuning.i4FlareEnable = 3;
  ASSERT_EQ(core->LceInit(&env, nullptr), kOk);
  Map m(100, 100, 100, 2000);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
  ASSERT_EQ(core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
  int zero = 0;
  for (uint32_t id : {QVNLCE_FEATURE_CONFIG_SMOOTH, QVNLCE_FEATURE_CONFIG_FLARE, QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR})
    ASSERT_EQ(core->LceFeatureCtrl(id, &zero, nullptr), kOk);
  ASSERT_EQ(core->LceMain(), kOk);
  EXPECT_EQ(Exif(core).i4Value[90], 3);
  ASSERT_EQ(core->LceCoreConfigFlare(0), kOk);
  ASSERT_EQ(core->LceMain(), kOk);
  EXPECT_EQ(Exif(core).i4Value[90], 0);
}

// With the debug property unset the config value is not logged. ScopedProperty turns debug on for
// the rest of this scope, and after that the frame summary and the config value both appear.
TEST(LceFeatures, ConfigValueLoggedOnlyWithDebugOn) {
  CoreHolder h;
  camtest::LogCapture log;
  int v = 42;
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_CONFIG_SMOOTH, &v, nullptr), kOk);
  EXPECT_FALSE(log.Contains("CONFIG_SMOOTH"));
  camtest::ScopedProperty dbg("debug.lce.core.enable", "1");
  Map m(100, 100, 100, 2000);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_CONFIG_SMOOTH, &v, nullptr), kOk);
  EXPECT_TRUE(log.Contains("[LceFeatureCtrl][QVNLCE_FEATURE_CONFIG_SMOOTH] 42", 'D', "lce_core"));
  EXPECT_TRUE(log.Contains("[LceCoreSetProcInfo] LV:100, Flare:0, AEStable:0, EVRatio:1024, LCE_Patch:20191204"));
  // With debug on, a null input for CONFIG_ENHANCE_FACTOR still returns kOk.
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR, nullptr, nullptr), kOk);
}

TEST(LceObject, StartsAndResetsToIdentityKeepingRegisterWords) {
  CoreHolder h;
  LceCore* core = h.core;
  // Checked before LceInit: a new object already reports identity curves.
  ExpectIdentity(Result(core));
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  ASSERT_EQ(core->LceInit(&env, nullptr), kOk);
  Map m(100, 100, 100, 0);
  lcetest::FillScene(m, 900, 3000);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
  ASSERT_EQ(core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
  ASSERT_EQ(core->LceMain(), kOk);
  // Pointers to QVNLce members let LceReset and LceExit run through identical checks. The call
  // goes through virtual dispatch to LceCore.
  for (auto reset : {&QVNLce::LceReset, &QVNLce::LceExit}) {
    // Planting non-identity points proves that the reset really rewrites the curves, instead of
    // passing because they were already identity after a flat run.
    LceCoreTestPeer(core).Result().TC_O[3] = 1999;
    LceCoreTestPeer(core).Result().DCE_TC_P[5] = 7;
    ASSERT_EQ((core->*reset)(), kOk);
    QVN_LCE_RESULT_INFO_STRUCT r = Result(core);
    ExpectIdentity(r);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(r.i4HWLCEReg[i], kRegs[i]);
    // The peer's target curves must be reset to identity too, not only the reported result.
    ExpectIdentity(LceCoreTestPeer(core).Target());
  }
}

TEST(LceObject, FaceBrightThresholdIsClampedToTheFaceHistogram) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  camtest::LogCapture log;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  const struct {
    int32_t tuned;
    uint32_t used;
  } cases[] = {{0, 0}, {127, 127}, {128, 127}, {100000, 127}, {-5, 0}};
  for (const auto& c : cases) {
    env.rLCETuning.i4FaceBrightTH = c.tuned;
    ASSERT_EQ(h.core->LceInit(&env, nullptr), kOk);
    EXPECT_EQ(peer.BrightTH(), c.used) << c.tuned;
  }
  EXPECT_TRUE(log.Contains("FaceBrightTH:128 out of range 0..127, using 127", 'D', "lce_core"));
  EXPECT_TRUE(log.Contains("FaceBrightTH:-5 out of range 0..127, using 0", 'D', "lce_core"));
}

// w and h set the map size. pitch is the frame width reported to the core. null_map drops the map
// pointer, and line is the error text expected for the case.
struct BadMapCase {
  const char* name;
  uint32_t w, h, pitch;
  bool null_map;
  int bad_x, bad_y;  // a cell of 3700, or -1
  const char* line;
};

// Widths and heights of 99 and 385 lie just outside 100..384, which LargestMapsAndValuesPass
// accepts. 3700 is one above the largest cell value that passes.
TEST(LceInputCheck, BadMapsBypassTheFrameWithTheirOwnLine) {
  const BadMapCase cases[] = {
      {"null map", 100, 100, 100, true, -1, -1, "LCSO_NULL!!"},
      {"width 385", 385, 100, 385, false, -1, -1, "LCSO_u4Width_ERROR!!"},
      {"width 99", 99, 100, 100, false, -1, -1, "LCSO_u4Width_ERROR!!"},
      {"height 99", 100, 99, 100, false, -1, -1, "LCSO_u4Height_ERROR!!"},
      {"height 385", 100, 385, 100, false, -1, -1, "LCSO_u4Height_ERROR!!"},
      {"pitch 385", 100, 100, 385, false, -1, -1, "LCSO_u4FrameWidth_ERROR!!"},
      {"pitch below width", 120, 100, 110, false, -1, -1, "LCSO_u4FrameWidth_ERROR!!"},
      {"cell 3700", 100, 100, 100, false, 37, 64, "LCSO_ExceedRange_ERROR!!"},
  };
  camtest::ScopedProperty dbg("debug.lce.core.enable", "1");
  for (const BadMapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHolder h;
    LceCore* core = h.core;
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    ASSERT_EQ(core->LceInit(&env, nullptr), kOk);
    // The buffer is allocated with a pitch of at least the width, so it stays valid when the
    // reported pitch below it is smaller.
    Map m(c.w, c.h, c.pitch < c.w ? c.w : c.pitch, 2000);
    if (c.bad_x >= 0) m.at(c.bad_x, c.bad_y) = 3700;
    QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
    p.rLCSInfo.u4FrameWidth = c.pitch;
    if (c.null_map) p.rLCSInfo.pLCSO = nullptr;
    // After the bypass the result must keep this value, and exif word 31 must echo it.
    LceCoreTestPeer(core).Result().TC_O[2] = 1700;  // a previous curve
    ASSERT_EQ(core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
    // The capture starts after SET_PROC_INFO, so only the lines written by LceMain are checked.
    camtest::LogCapture log;
    ASSERT_EQ(core->LceMain(), kOk);
    EXPECT_EQ(LceCoreTestPeer(core).InputError(), 1);
    EXPECT_TRUE(log.Contains(c.line, 'D', "lce_core"));
    EXPECT_TRUE(log.Contains("bypass_LCE", 'D', "lce_core"));
    // The size line is logged only when a map pointer is present, so it is absent for the null-map
    // case alone.
    EXPECT_EQ(log.Contains("u4Width:"), !c.null_map);
    if (c.bad_x >= 0) {
      EXPECT_TRUE(log.Contains("[checkInput] LCSO_h:64, LCSO_w:37, LightMapValue:3700"));
    }
    QVN_LCE_RESULT_INFO_STRUCT r = Result(core);
    EXPECT_EQ(r.TC_O[2], 1700);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(r.i4HWLCEReg[i], kRegs[i]);
    QVN_LCE_EXIF_INFO_STRUCT e = Exif(core);
    // A bypassed frame still fills these fixed debug words. EnvChanged must stay 0.
    EXPECT_EQ(e.i4Value[1], 30);
    EXPECT_EQ(e.i4Value[2], 1);
    EXPECT_EQ(e.i4Value[3], 1);
    EXPECT_EQ(e.i4Value[91], 20191204);
    EXPECT_EQ(e.i4Value[31], 1700);  // result word 10
    EXPECT_EQ(LceCoreTestPeer(core).EnvChanged(), 0);
  }
}

// Maps of size 100 and 384 with every cell at 3699 pass: no input error, no bypass line, and the
// patch line once for each LceMain.
TEST(LceInputCheck, LargestMapsAndValuesPass) {
  CoreHolder h;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  ASSERT_EQ(h.core->LceInit(&env, nullptr), kOk);
  for (uint32_t size : {100u, 384u}) {
    Map m(size, size, size, 3699);
    QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
    ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
    camtest::LogCapture log;
    ASSERT_EQ(h.core->LceMain(), kOk);
    EXPECT_EQ(LceCoreTestPeer(h.core).InputError(), 0) << size;
    EXPECT_FALSE(log.Contains("bypass_LCE"));
    EXPECT_EQ(log.Count("LCE patch:20191204", 'D', "lce_core"), 1u);
  }
}

// The three speed tunings come back in exif words 87..89 and the face fields in words 49..51.
// Words 21..36 and 107..122 repeat the four result curves, and 37..38 repeat the centre slopes.
TEST(LceDebugRecord, RepeatsStatisticsAndConstants) {
  CoreHolder h;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  env.rLCETuning.i4LCEPosSpeed = 11;
  env.rLCETuning.i4LCENegSpeed = 22;
  env.rLCETuning.i4LCESpeed4AEStable = 33;
  ASSERT_EQ(h.core->LceInit(&env, nullptr), kOk);
  // A flat map at 2159 is expected to give 95 in word 94.
  Map m(100, 100, 100, 2159);  // flat map: dynamic range 95
  // The second argument to Frame is expected back in exif word 4.
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m, 185);
  p.rAEInfo.i4FaceNum = 0;
  p.rAEInfo.u4FDY = 41;
  p.rAEInfo.u4FDT = 52;
  p.rAEInfo.u4FaceProb = 63;
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), kOk);
  ASSERT_EQ(h.core->LceMain(), kOk);
  QVN_LCE_EXIF_INFO_STRUCT e = Exif(h.core);
  EXPECT_EQ(e.i4Value[0], 0x4C010001);
  EXPECT_EQ(e.i4Value[4], 185);
  EXPECT_EQ(e.i4Value[5], 18);
  EXPECT_EQ(e.i4Value[6], 18);
  EXPECT_EQ(e.i4Value[49], 41);
  EXPECT_EQ(e.i4Value[50], 52);
  EXPECT_EQ(e.i4Value[51], 63);
  EXPECT_EQ(e.i4Value[87], 11);
  EXPECT_EQ(e.i4Value[88], 22);
  EXPECT_EQ(e.i4Value[89], 33);
  EXPECT_EQ(e.i4Value[91], 20191204);
  EXPECT_EQ(e.i4Value[92], 8);
  EXPECT_EQ(e.i4Value[93], 8);
  EXPECT_EQ(e.i4Value[94], 95);
  EXPECT_EQ(e.i4Value[95], 8);
  EXPECT_EQ(e.i4Value[96], 9);
  QVN_LCE_RESULT_INFO_STRUCT r = Result(h.core);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(e.i4Value[21 + k], r.TC_P[k]);
    EXPECT_EQ(e.i4Value[29 + k], r.TC_O[k]);
    EXPECT_EQ(e.i4Value[107 + k], r.DCE_TC_P[k]);
    EXPECT_EQ(e.i4Value[115 + k], r.DCE_TC_O[k]);
  }
  EXPECT_EQ(e.i4Value[37], r.CenSlopeMax);
  EXPECT_EQ(e.i4Value[38], r.CenSlopeMin);
}

}  // namespace
