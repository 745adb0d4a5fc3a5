// Flash sequences and capture estimates over drawn tunings: the tuning
// record, raw preference words (as a dump installs them), duty limits, EV
// compensation, block weights, flash white balance and scene information at
// values inside their ranges, at the edges and at the int limits, on still
// scenes and on scenes that change during the series.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "camera_tuning_draw.h"
#include "flash_scene.h"
#include "qvn_platform_log.h"

namespace {

using namespace NS3A;
using flashtest::Scene;
using flashtest::SceneSpec;

// Takes `kind` from eight equal cases: 0..3 draw uniformly in [lo, hi) and 4..5 give one end of
// the range. When `wide` is set, 6..7 give an entry of kLimits, which holds ±FLT_MAX, ±infinity
// and NaN; otherwise they also draw uniformly. So a narrow draw is uniform in six cases of eight
// and an end in two.
float DrawFloat(std::mt19937* rng, float lo, float hi, bool wide) {
  static const float kLimits[] = {-FLT_MAX, FLT_MAX, -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()};
  const uint32_t kind = (*rng)() % 8;
  if (kind < 4 || (!wide && kind >= 6)) return std::uniform_real_distribution<float>(lo, hi)(*rng);
  if (kind < 6) return (*rng)() % 2 == 0 ? lo : hi;
  return kLimits[(*rng)() % 5];
}

// Holds the generator and the `wide` flag for a whole draw. `wide` is passed on to
// camtest::DrawWord, and MaybeU uses it to decide whether word limits can be drawn.
struct Drawer {
  std::mt19937* rng;
  bool wide;
  int32_t Word(int32_t lo, int32_t hi) const { return camtest::DrawWord(rng, lo, hi, wide); }
  // Redraws `w` with probability 1 in `odds`.
  void Maybe(int32_t* w, int32_t lo, int32_t hi, uint32_t odds = 3) const {
    if ((*rng)() % odds == 0) *w = Word(lo, hi);
  }
  // With the default odds, two calls in three leave `*w` alone. A redraw is uniform in 0..hi by
  // modulo, for example 0..100 for hi = 100. Only with `wide` do kinds 5..7 (three in eight) take
  // 0, 1 or a 32-bit edge value from kLimits.
  void MaybeU(uint32_t* w, uint32_t hi, uint32_t odds = 3) const {
    if ((*rng)() % odds != 0) return;
    static const uint32_t kLimits[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    const uint32_t kind = (*rng)() % 8;
    if (kind < 5 || !wide) {
      *w = (*rng)() % (hi + 1);
    } else {
      *w = kLimits[(*rng)() % 5];
    }
  }
};

// Usual range of each word of FLASH_TUNING_PARA, in record order.
struct WordRange {
  int32_t lo, hi;
};
// Entry i bounds word i of the record that ValidTuning fills, so the 46 entries must stay aligned
// with those words.
const WordRange kTuningRanges[46] = {
    {0, 1023},   {-10, 10},   {-10, 10},   {0, 255},    {0, 255},    {0, 255},    {0, 1023},   {0, 255},
    {0, 100000}, {0, 100000}, {0, 255},    {0, 65535},  {0, 255},    {0, 150},    {0, 255},    {0, 150},
    {0, 255},    {0, 1},      {0, 1023},   {0, 1023},   {-256, 256}, {0, 130},    {0, 1023},   {0, 1},
    {0, 1023},   {0, 1023},   {0, 1023},   {0, 65535},  {0, 100},    {0, 100},    {0, 128},    {0, 1},
    {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300},
    {-300, 300}, {-300, 300}, {-300, 300}, {-300, 300}, {1, 5},      {0, 1},
};

// Everything the drawn configuration sets, for the trace of a failure.
struct Drawn {
  int device = 0;
  bool raw = false;
  int32_t words[46] = {};
  // Passed as setStrobeMaxDutyStep(limits[0..3]) and setStrobeMinDutyStep(0, limits[4],
  // limits[5]); the defaults allow duties 0..19 with step 0.
  int32_t limits[6] = {7, 0, flashtest::kDuties - 1, 0, 0, 0};
  // targetY is used only when evEx selects setEVCompEx.
  float ev = 0, targetY = 600;
  bool evEx = false;
  // An empty table means Apply installs no weight table.
  std::vector<short> wTab;
  FLASH_AWB_INIT_T awb = flashtest::ValidAwbInit();
  FlashAlgInputInfoStruct info{};
  int sceneLV = 100;
  FlashAlgFacePos faces{};

  // Prints targetY only when evEx is set, and only the size of the weight table. The flash
  // white-balance tuning is printed as its 34 raw 32-bit words.
  std::string Describe() const {
    std::ostringstream out;
    out << "device " << device << (raw ? " raw" : " record") << " words";
    for (int32_t v : words) out << ' ' << v;
    out << " limits";
    for (int32_t v : limits) out << ' ' << v;
    out << " ev " << ev << (evEx ? " target " : "") << (evEx ? std::to_string(targetY) : "") << " wTab "
        << wTab.size() << " faces " << faces.faceFlashST << "/" << faces.faceCNT << " awb";
    uint32_t a[34];
    static_assert(sizeof(a) == sizeof(awb.flash_awb_tuning_param), "34 tuning words");
    memcpy(a, &awb.flash_awb_tuning_param, sizeof(a));
    for (uint32_t v : a) out << ' ' << v;
    return out.str();
  }
};

// The draws happen in a fixed order from one generator, so a seed and scene reproduce the
// configuration. Each tuning word starts from ValidTuning and is redrawn one time in three within
// its kTuningRanges entry. The step limits, indexes 1, 3 and 5, have the range 0..0 and are
// redrawn one time in six.
Drawn Draw(const Drawer& d, const SceneSpec& spec) {
  Drawn c;
  std::mt19937& rng = *d.rng;
  c.device = static_cast<int>(rng() % 6);
  c.raw = rng() % 2 == 0;
  const FLASH_TUNING_PARA base = flashtest::ValidTuning();
  memcpy(c.words, &base, sizeof(c.words));
  for (int i = 0; i < 46; ++i) d.Maybe(&c.words[i], kTuningRanges[i].lo, kTuningRanges[i].hi);
  d.Maybe(&c.limits[0], 0, flashtest::kDuties - 1, 4);
  d.Maybe(&c.limits[1], 0, 0, 6);
  d.Maybe(&c.limits[2], 0, flashtest::kDuties - 1, 4);
  d.Maybe(&c.limits[3], 0, 0, 6);
  d.Maybe(&c.limits[4], 0, flashtest::kDuties - 1, 4);
  d.Maybe(&c.limits[5], 0, 0, 6);
  if (rng() % 3 == 0) c.ev = DrawFloat(d.rng, -4, 4, d.wide);
  c.evEx = rng() % 4 == 0;
  if (c.evEx) c.targetY = DrawFloat(d.rng, 0, 1023, d.wide);
  // One draw in three builds a weight table with one entry per cell of the first scene's grid.
  // Entries are 0..4, and with `wide` one in eight is 32767 or -32768.
  if (rng() % 3 == 0) {
    c.wTab.resize(static_cast<size_t>(spec.rows * spec.cols));
    for (short& v : c.wTab)
      v = static_cast<short>(d.wide && rng() % 8 == 0 ? (rng() % 2 ? 32767 : -32768) : rng() % 5);
  }
  uint32_t a[34];
  memcpy(a, &c.awb.flash_awb_tuning_param, sizeof(a));
  // The first two white-balance words are drawn within 0..100 and the rest within 0..2000, each
  // one time in four.
  for (int i = 0; i < 34; ++i) d.MaybeU(&a[i], i < 2 ? 100 : 2000, 4);
  memcpy(&c.awb.flash_awb_tuning_param, a, sizeof(a));
  // The green gains stay at 512 and only red and blue are drawn.
  c.info.awbGain = {d.Word(256, 2048), 512, d.Word(256, 2048)};
  c.info.awbPrefGain = {d.Word(256, 2048), 512, d.Word(256, 2048)};
  c.info.rotCos = d.Word(-256, 256);
  c.info.rotSin = d.Word(-256, 256);
  c.info.rotUnit = d.Word(1, 256);
  c.sceneLV = d.Word(0, 150);
  // Faces: mostly one or two on the subject, sometimes counts past the nine.
  c.faces.faceFlashST = static_cast<int32_t>(rng() % 4) - (rng() % 8 == 0 ? 1 : 0);
  // faceFlashST lands in -1..3, and faceCNT in 0..2 or, one time in six, a draw from 0..10.
  c.faces.faceCNT = static_cast<int32_t>(rng() % 3);
  if (rng() % 6 == 0) c.faces.faceCNT = d.Word(0, 10);
  for (FlashAlgFaceEntry& f : c.faces.face) {
    // Every face box sits on the foreground corner of the first scene. It is shifted right by up
    // to one column and extends down by up to two rows.
    f.X1 = spec.fgCol0 + static_cast<int32_t>(rng() % 2);
    f.Y1 = spec.fgRow0;
    f.X2 = spec.fgCol1;
    f.Y2 = spec.fgRow0 + static_cast<int32_t>(rng() % 3);
    f.Weight = static_cast<int32_t>(rng() % 101);
  }
  return c;
}

// Installs the tuning first, so that a raw copy and the later setters are not undone by it. The
// weight table and flash info are passed as local copies, so the drawn configuration stays
// unchanged for Describe.
void Apply(const Drawn& c, FlashAlgM* obj) {
  FLASH_TUNING_PARA t;
  memcpy(&t, c.words, sizeof(t));
  obj->setTuningPreferences(&t, c.sceneLV);
  if (c.raw) {
    // A dump read back installs the preference words as they were written.
    for (int i = 0; i < kPrefCount; ++i) obj->preferences[i] = c.words[i < 23 ? i : i + 1];
  }
  obj->setStrobeMaxDutyStep(c.limits[0], c.limits[1], c.limits[2], c.limits[3], 0, 0);
  obj->setStrobeMinDutyStep(0, c.limits[4], c.limits[5]);
  if (c.evEx) {
    obj->setEVCompEx(c.ev, c.targetY, 0);
  } else {
    obj->setEVComp(c.ev);
  }
  if (!c.wTab.empty()) {
    std::vector<short> w = c.wTab;
    obj->setWTable256(1, static_cast<int>(w.size()), w.data());
  }
  FlashAlgInputInfoStruct info = c.info;
  obj->setFlashInfo(&info);
}

struct FlashScene {
  const char* name;
  SceneSpec first;
  SceneSpec then;
  // Each frame index compared with changeFrame picks which spec renders that frame.
  int changeFrame;  // frames from this one on show `then`; past the series: a still scene
};

// Grids smaller than 12 by 16 get a foreground box from a third to half of each side; larger grids
// keep the SceneSpec defaults. For example, 3 by 4 gives rows 1..1 and columns 1..2.
SceneSpec Spec(double ambientY, double fgFlashY, double bgDistance, int exp, int iso, int rows = 12,
               int cols = 16) {
  SceneSpec s;
  s.ambientY = ambientY;
  s.fgFlashY = fgFlashY;
  s.bgDistance = bgDistance;
  s.ambientExp = exp;
  s.ambientIso = iso;
  s.rows = rows;
  s.cols = cols;
  if (rows < 12 || cols < 16) {
    s.fgRow0 = rows / 3;
    s.fgRow1 = rows / 2;
    s.fgCol0 = cols / 3;
    s.fgCol1 = cols / 2;
  }
  return s;
}

// A changeFrame of 99 lies past the at most 13 frames the loop runs, so those scenes are still.
// The change at frame 2 has the first two frames without the flash-lit subject (fgFlashY 0).
const FlashScene kScenes[] = {
    {"dim room, near subject", Spec(20, 200, 4, 30000, 100), Spec(20, 200, 4, 30000, 100), 99},
    {"bright backlight", Spec(600, 150, 6, 30000, 100), Spec(600, 150, 6, 30000, 100), 99},
    {"dark far hall", Spec(3, 8, 1.5, 60000, 400), Spec(3, 8, 1.5, 60000, 400), 99},
    {"subject close to the strobe", Spec(40, 4000, 10, 30000, 100), Spec(40, 4000, 10, 30000, 100), 99},
    {"small grid", Spec(30, 300, 3, 20000, 200, 3, 4), Spec(30, 300, 3, 20000, 200, 3, 4), 99},
    {"subject steps in after the ambient frames", Spec(20, 0, 4, 30000, 100), Spec(20, 300, 4, 30000, 100),
     2},
    {"room light goes on mid-series", Spec(5, 200, 4, 30000, 100), Spec(400, 200, 4, 30000, 100), 3},
};

// At most five ambient, five pre-flash and one repeated frame.
constexpr int kMaxSeriesFrames = 11;

// Discards every log line, so the many drawn runs stay quiet.
void DropLine(void*, int, const char*, const char*) {}

class FlashTuningSpace : public ::testing::Test {
 protected:
  void SetUp() override { platform_log_set_sink(DropLine, nullptr); }
  // Clears the sink so that later tests log normally again.
  void TearDown() override { platform_log_set_sink(nullptr, nullptr); }
};

TEST_F(FlashTuningSpace, DrawnTuningsEndTheSeriesAndEstimateInsideTheTables) {
  const uint32_t seeds = camtest::TuningSeeds(32);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    for (const FlashScene& sc : kScenes) {
      // `wide` comes from the same generator as the draw, so the seed alone fixes the whole run.
      const Drawer d{&rng, rng() % 2 == 0};
      const Drawn c = Draw(d, sc.first);
      SCOPED_TRACE(testing::Message() << sc.name << ", seed " << seed << ": " << c.Describe());
      // Both Scene objects are bound to the instance before Apply, and a new instance is used for
      // every scene.
      auto obj = std::make_unique<FlashAlgM>(c.device);
      Scene first(obj.get(), sc.first, true);
      Scene then(obj.get(), sc.then, true);
      Apply(c, obj.get());

      FlashAlgExpPara ambient = {sc.first.ambientExp, sc.first.ambientIso, 0, -1, -1};
      FlashAlgExpPara next{};
      ASSERT_EQ(obj->CalFirstEquAEPara(&ambient, &next), 0);
      int more = 1;
      int frames = 0;
      // The bound lets the series run two frames past the most it may take. An overlong series
      // then ends the loop instead of hanging and fails the checks after it.
      for (; more == 1 && frames < kMaxSeriesFrames + 2; ++frames) {
        std::vector<int16_t> data = (frames < sc.changeFrame ? first : then).Frame(next);
        // The first spec's grid size is used for every frame, which holds because no scene changes
        // its grid.
        FlashAlgStaData sta = {sc.first.rows, sc.first.cols, 0, 0, data.data(), 1.0, 10};
        // The exposure just requested is reported as the one this frame was taken with.
        FlashAlgExpPara e = next;
        ASSERT_EQ(obj->AddStaData10(&sta, &e, &more, &next, false), 0) << "frame " << frames;
        // Every requested frame lies on the statistics table.
        if (more == 1) {
          ASSERT_GE(next.exp, 100) << "frame " << frames;
          ASSERT_LE(next.exp, 10000000) << "frame " << frames;
          ASSERT_EQ(next.iso, 100) << "frame " << frames;
        }
      }
      // The series must end by the algorithm's own decision, within kMaxSeriesFrames.
      ASSERT_EQ(more, 0) << "the series did not end";
      ASSERT_LE(frames, kMaxSeriesFrames);

      FlashAlgFacePos faces = c.faces;
      FlashAlgExpPara out{};
      int lowRef = -1;
      obj->Estimate(&out, &faces, &lowRef);
      EXPECT_TRUE(lowRef == 0 || lowRef == 1) << lowRef;
      EXPECT_EQ(out.isFlash, 1);
      EXPECT_EQ(out.step, 0);
      // The duty is a tick of the profile (ticks equal the indices).
      EXPECT_GE(out.duty, 0);
      EXPECT_LT(out.duty, flashtest::kDuties);
      // The capture lies on the capture table.
      EXPECT_GE(out.exp, 100);
      EXPECT_LE(out.exp, 10000000);
      EXPECT_EQ(out.iso, 100);

      FLASH_AWB_INIT_T awb = c.awb;
      EXPECT_EQ(obj->Flash_Awb_Init(awb), 0);
      // Starts above 100, so the check below fails unless Flash_Awb_Algo writes a weight of at
      // most 100.
      unsigned weight = 1000;
      EXPECT_EQ(obj->Flash_Awb_Algo(&weight), 0);
      EXPECT_LE(weight, 100u);
      FLASH_DEBUG_INFO_T dbg;
      obj->getDbgData(&dbg);
      EXPECT_EQ(dbg.Tag[32].tag, 0x03000020);
      EXPECT_EQ(dbg.Tag[32].value, 71001);
      // Estimating again without new frames gives the same capture.
      FlashAlgExpPara again{};
      // The faces are refilled from the draw, so the second Estimate sees the same input as the
      // first.
      faces = c.faces;
      obj->Estimate(&again, &faces, &lowRef);
      EXPECT_EQ(again.exp, out.exp);
      EXPECT_EQ(again.iso, out.iso);
      EXPECT_EQ(again.duty, out.duty);
      // Reset is called before the instance is destroyed at the end of the iteration.
      obj->Reset();
    }
  }
}

}  // namespace
