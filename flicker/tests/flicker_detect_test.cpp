// End-to-end detection on synthetic frames, channel choice, gamma coding and
// the line dump.
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

using flktest::FlickerTest;
using flktest::LampScene;
using flktest::MakeColumns;

// Drives both detectors end to end on synthetic lamp frames and checks the channel choice, the
// 10-bit coding and the line dump behind them. Each scenario keeps one order: build the tables
// with flicker_init or flicker_init_SONY, pick the current table with set_flicker_state, empty the
// score queue with reset_flicker_queue, then call the detector frame after frame with the previous
// and current columns. The detector keeps scores between calls, so a code depends on the frames
// that came before it. Code 2 stands for the 50 Hz table and 3 for the 60 Hz one.
constexpr int kWindows = 4;
constexpr int kWindowLength = 1000;
// The 10-bit setup uses three windows of 128 rows; InitSony sizes its tables for twice that row
// count.
constexpr int kSonyWindows = 3;
constexpr int kSonyWindowLength = 128;

class DetectTest : public FlickerTest {
 protected:
  // Tables for a line length of 2000 and a 100e6 pixel clock, sized for all four windows of 1000
  // rows.
  void InitGeneric() { flicker_init(2000, kWindows * kWindowLength, 640, 100e6); }
  // 10-bit sensor: one table step is half a column row (78 us per row).
  void InitSony() { flicker_init_SONY(3900, 2 * kSonyWindows * kSonyWindowLength, 1, 100e6); }

  // Frame f is compared with frame f-1 of the same scene and seed; the generic form gets data
  // scale 0, and the remaining arguments are left zero, empty or null.
  int32_t RunGeneric(const LampScene& scene, int frame, uint32_t seed = 1) {
    std::vector<int32_t> prev = MakeColumns(scene, frame - 1, seed);
    std::vector<int32_t> cur = MakeColumns(scene, frame, seed);
    return detectFlicker_SW(prev.data(), cur.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr);
  }
  int32_t RunSony(const LampScene& scene, int frame, uint32_t seed = 1) {
    std::vector<int32_t> prev = MakeColumns(scene, frame - 1, seed);
    std::vector<int32_t> cur = MakeColumns(scene, frame, seed);
    // The 10-bit form is given data scale 2.
    return detectFlicker_SW_SONY(prev.data(), cur.data(), kSonyWindows, 3, 2, kSonyWindowLength, 0, {}, {}, {},
                                 nullptr);
  }
  // Codes returned for frames 1..frames.
  std::vector<int32_t> Sequence(const LampScene& scene, int frames, bool sony, uint32_t seed = 1) {
    std::vector<int32_t> codes;
    // Frames are run in order because each call adds to the detector's stored state.
    for (int f = 1; f <= frames; ++f) codes.push_back(sony ? RunSony(scene, f, seed) : RunGeneric(scene, f, seed));
    return codes;
  }
};

LampScene GenericLamp(double hz) {
  LampScene s;
  // 20 us per row with a 12% light swing, clearly above the 0.2% noise.
  s.rowTime = 20e-6;
  s.lightHz = hz;
  s.amplitude = 0.12;
  s.noise = 0.002;
  s.rows = kWindows * kWindowLength;
  return s;
}

LampScene SonyLamp(double hz) {
  LampScene s;
  // 78 us per row matches the 10-bit table step in InitSony; level 800 keeps the samples inside
  // the 10-bit range, with a 1.2% swing.
  s.rowTime = 78e-6;
  s.lightHz = hz;
  s.amplitude = 0.012;
  s.level = 800;
  s.noise = 0.0005;
  s.rows = kSonyWindows * kSonyWindowLength;
  s.tenBit = true;
  return s;
}

struct EndToEndCase {
  const char* name;
  bool sony;
  double lightHz;
  EV_TABLE table;
  int32_t expected;  // code from the switching frame on
};

// The lamp's mains frequency is found after the three frames the test needs,
// and the answer stays; light that agrees with the table never switches.
TEST_F(DetectTest, SwitchesToTheLampFrequencyAndStays) {
  // The expected code depends only on the light: 120 Hz gives 3 and 100 Hz gives 2, whichever
  // table is current.
  const EndToEndCase cases[] = {
      {"generic 120 Hz under 50 Hz table", false, 120, EV_TABLE_50HZ, 3},
      {"generic 100 Hz under 60 Hz table", false, 100, EV_TABLE_60HZ, 2},
      {"generic 100 Hz under 50 Hz table", false, 100, EV_TABLE_50HZ, 2},
      {"generic 120 Hz under 60 Hz table", false, 120, EV_TABLE_60HZ, 3},
      {"10-bit 120 Hz under 50 Hz table", true, 120, EV_TABLE_50HZ, 3},
      {"10-bit 100 Hz under 60 Hz table", true, 100, EV_TABLE_60HZ, 2},
      {"10-bit 100 Hz under 50 Hz table", true, 100, EV_TABLE_50HZ, 2},
      {"10-bit 120 Hz under 60 Hz table", true, 120, EV_TABLE_60HZ, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the tables, sets the table and empties the queue, so no score carries
    // over from the previous case.
    c.sony ? InitSony() : InitGeneric();
    set_flicker_state(c.table);
    reset_flicker_queue();
    // Before the detector has enough scores it reports the current table.
    const int32_t tableCode = c.table == EV_TABLE_60HZ ? 3 : 2;
    std::vector<int32_t> codes = Sequence(c.sony ? SonyLamp(c.lightHz) : GenericLamp(c.lightHz), 12, c.sony);
    // Fewer than three stored scores never switch.
    EXPECT_EQ(codes[0], tableCode);
    EXPECT_EQ(codes[1], tableCode);
    // From the third frame on, every code must be the lamp's.
    for (size_t f = 2; f < codes.size(); ++f) EXPECT_EQ(codes[f], c.expected) << "frame " << f + 1;
  }
}

// The caller applies the switch: with the table changed and the queue
// emptied, the same light keeps the new code.
TEST_F(DetectTest, AfterTheCallerSwitchesTheCodeHolds) {
  InitGeneric();
  const LampScene lamp = GenericLamp(120);
  int f = 1;
  int32_t code = 2;
  // Runs until the code leaves 2, at most ten frames; f keeps counting afterwards so the lamp's
  // phase keeps advancing.
  for (; f <= 10 && code == 2; ++f) code = RunGeneric(lamp, f);
  ASSERT_EQ(code, 3);
  // The caller's side of a switch: change the table, then drop the scores gathered under the old
  // one.
  set_flicker_state(EV_TABLE_60HZ);
  reset_flicker_queue();
  for (int k = 0; k < 10; ++k, ++f) EXPECT_EQ(RunGeneric(lamp, f), 3);
  // Under the 60 Hz table the stored score for the same 120 Hz light comes out negative.
  EXPECT_LT(get_slrt_score(14), 0);
}

TEST_F(DetectTest, SteadyLightAndNoiseNeverSwitch) {
  for (bool sony : {false, true}) {
    // No noise, the default generic noise, and ten times that.
    for (double noise : {0.0, 0.002, 0.02}) {
      SCOPED_TRACE(testing::Message() << (sony ? "10-bit" : "generic") << " noise " << noise);
      sony ? InitSony() : InitGeneric();
      for (EV_TABLE table : {EV_TABLE_50HZ, EV_TABLE_60HZ}) {
        set_flicker_state(table);
        reset_flicker_queue();
        // A light frequency of 0 is the steady scene this test is named for.
        LampScene scene = sony ? SonyLamp(0) : GenericLamp(0);
        scene.noise = noise;
        const int32_t tableCode = table == EV_TABLE_60HZ ? 3 : 2;
        // Two seeds, so that a pass does not rest on a single noise pattern.
        for (uint32_t seed = 1; seed <= 2; ++seed) {
          for (int32_t code : Sequence(scene, 16, sony, seed)) EXPECT_EQ(code, tableCode);
        }
      }
    }
  }
}

// A camera that moves a few rows per frame is registered window by window
// and the lamp is still found.
TEST_F(DetectTest, SmallSceneMotionStillDetects) {
  InitGeneric();
  LampScene lamp = GenericLamp(120);
  std::vector<int32_t> codes;
  for (int f = 1; f <= 8; ++f) {
    LampScene prevScene = lamp, curScene = lamp;
    std::vector<int32_t> prev = MakeColumns(prevScene, f - 1, 3);
    std::vector<int32_t> cur = MakeColumns(curScene, f, 3);
    // Shift the current frame's content down by six rows.
    std::vector<int32_t> moved(cur.size());
    // One row holds three channel samples, so an offset of 18 shifts the content by six rows; the
    // six rows with no source repeat the first row's channels (i % 3).
    for (size_t i = 0; i < cur.size(); ++i) moved[i] = cur[i >= 18 ? i - 18 : i % 3];
    codes.push_back(detectFlicker_SW(prev.data(), moved.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr));
  }
  // Only the last code is checked, which leaves the registration some frames to settle.
  EXPECT_EQ(codes.back(), 3);
}

// A search range below zero aligns no window: the detector measures every
// frame on the unaligned ratio and still finds the lamp.
TEST_F(DetectTest, NegativeSearchRangeMeasuresTheUnalignedRatio) {
  for (int32_t range : {-1, -32, INT32_MIN}) {
    for (bool sony : {false, true}) {
      SCOPED_TRACE(testing::Message() << (sony ? "10-bit" : "generic") << " range " << range);
      // Only the search range differs from the default parameters, and they are set before the
      // tables are built.
      FLICKER_EXT_PARA para = flktest::DefaultPara();
      para.flickerSearchRange = range;
      flicker_setExtPara(&para);
      sony ? InitSony() : InitGeneric();
      set_flicker_state(EV_TABLE_50HZ);
      reset_flicker_queue();
      std::vector<int32_t> codes = Sequence(sony ? SonyLamp(120) : GenericLamp(120), 8, sony);
      // Even with no alignment, the 120 Hz lamp must give code 3 from the third frame on.
      for (size_t f = 2; f < codes.size(); ++f) EXPECT_EQ(codes[f], 3) << "frame " << f + 1;
    }
  }
}

TEST_F(DetectTest, WithoutTablesReturnsAnError) {
  std::vector<int32_t> frame = MakeColumns(GenericLamp(120), 0, 1);
  camtest::LogCapture logs;
  // No flicker_init has been called yet in this test, so both forms fail with the not-initialised
  // code.
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
  EXPECT_EQ(detectFlicker_SW_SONY(frame.data(), frame.data(), 3, 3, 2, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
  EXPECT_TRUE(logs.Contains("no tables", 'E'));

  InitGeneric();
  // flicker_uninit drops the tables again, and detection fails as it did before any
  // initialisation.
  flicker_uninit();
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
  // A refused initialisation leaves no tables either.
  flicker_init(2000, 4000, 640, 0.0);
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
}

struct ShapeCase {
  const char* name;
  bool sony;
  int32_t windows, channels, length, dataScale;
  bool nullData;
};

TEST_F(DetectTest, FramesBeyondTheLimitsAreRefused) {
  // Limits shown by these cases: 1 to 10 windows; three channels for the generic form; 1 to 2000
  // rows per window, at most 500 for the 10-bit form; windows times rows at most 6000 generic (7 x
  // 858 = 6006 fails) and 1000 for 10-bit (7 x 143 = 1001 fails); the 10-bit form refuses 5
  // channels and a data scale of 70000.
  const ShapeCase cases[] = {
      {"no window", false, 0, 3, 100, 0, false},
      {"eleven windows", false, 11, 3, 100, 0, false},
      {"two channels", false, 2, 2, 100, 0, false},
      {"empty window", false, 2, 3, 0, 0, false},
      {"window of 2001 rows", false, 1, 3, 2001, 0, false},
      {"6001 samples", false, 7, 3, 858, 0, false},
      {"null data", false, 2, 3, 100, 0, true},
      {"10-bit window of 501 rows", true, 1, 3, 501, 2, false},
      {"10-bit five channels", true, 3, 5, 128, 2, false},
      {"10-bit 1001 samples", true, 7, 3, 143, 2, false},
      {"10-bit data scale", true, 3, 3, 128, 70000, false},
  };
  // Large enough for the biggest case, 7 x 858 rows x 3 channels = 18018 samples.
  std::vector<int32_t> frame(20000, 500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t* data = c.nullData ? nullptr : frame.data();
    int32_t code;
    if (c.sony) {
      // Tables of 4000 rows for 10-bit and 24000 generic, so only the frame's shape can cause the
      // refusal.
      flicker_init_SONY(3900, 4000, 1, 100e6);
      code = detectFlicker_SW_SONY(data, data, c.windows, c.channels, c.dataScale, c.length, 0, {}, {}, {}, nullptr);
    } else {
      flicker_init(2000, 24000, 640, 100e6);
      code = detectFlicker_SW(data, data, c.windows, c.channels, 0, c.length, 0, {}, {}, {}, nullptr);
    }
    EXPECT_EQ(code, FLICKER_ERR_INVALID_ARGUMENT);
  }
}

// Tables built for a shorter column than the frame would be read past
// their end; the frame is refused instead.
TEST_F(DetectTest, TablesShorterThanTheFrameAreRefused) {
  std::vector<int32_t> frame = MakeColumns(GenericLamp(120), 0, 1);
  flicker_init(2000, 1000, 640, 100e6);  // 500 entries, the frame needs 1000
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_INVALID_ARGUMENT);
  flicker_init_SONY(3900, 700, 1, 100e6);  // 384 samples upsample to 767
  EXPECT_EQ(detectFlicker_SW_SONY(frame.data(), frame.data(), 3, 3, 2, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_INVALID_ARGUMENT);
}

TEST_F(DetectTest, ExposureJumpReturnsTheCodeWithoutScoring) {
  InitGeneric();
  const LampScene lamp = GenericLamp(120);
  // Three frames, so the detector has stored scores before the jump.
  for (int f = 1; f <= 3; ++f) RunGeneric(lamp, f);
  const int32_t before = get_slrt_score(150);
  std::vector<int32_t> prev = MakeColumns(lamp, 3, 1);
  std::vector<int32_t> cur = prev;
  // Doubling every sample from one frame to the next mimics a large exposure change.
  for (auto& v : cur) v *= 2;
  camtest::LogCapture logs;
  EXPECT_EQ(detectFlicker_SW(prev.data(), cur.data(), kWindows, 3, 0, kWindowLength, 0, {}, {}, {}, nullptr), 2);
  // The frame is skipped: the current table's code comes back and the stored score is unchanged.
  EXPECT_EQ(get_slrt_score(150), before);
  EXPECT_TRUE(logs.Contains("Seq_test: invalid mean_freq:", 'D', "Flicker"));
}

// Any sample values, extremes included, give a code (the sanitizers catch
// overflow and reads outside the buffers).
TEST_F(DetectTest, ExtremeSamplesStillGiveACode) {
  std::mt19937 rng(11);
  // Both ends of int32, values around zero, the 10-bit top and 2^30.
  const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, 1023, 1 << 30};
  struct Shape {
    bool sony;
    int32_t windows, length, channels;
  };
  // Shapes at the accepted limits (6000 generic and 1000 10-bit samples) and tiny ones down to a
  // single channel of two rows.
  const Shape shapes[] = {{false, 3, 2000, 3}, {false, 10, 600, 3}, {false, 1, 7, 3},
                          {true, 2, 500, 4},   {true, 3, 128, 3},   {true, 1, 2, 1}};
  for (const Shape& sh : shapes) {
    sh.sony ? flicker_init_SONY(3900, 2000, 1, 100e6) : flicker_init(2000, 6000, 640, 100e6);
    const size_t count = static_cast<size_t>(sh.windows) * sh.length * sh.channels;
    for (int frame = 0; frame < 4; ++frame) {
      std::vector<int32_t> prev(count), cur(count);
      for (size_t i = 0; i < count; ++i) {
        const bool extreme = rng() % 4 == 0;
        prev[i] = extreme ? extremes[rng() % 7] : static_cast<int32_t>(rng() % 20000);
        // On even frames cur equals prev, so unchanged frames are exercised as well as random
        // ones.
        cur[i] = frame % 2 == 0 ? prev[i] : (extreme ? extremes[rng() % 7] : static_cast<int32_t>(rng() % 20000));
      }
      const int32_t code =
          sh.sony ? detectFlicker_SW_SONY(prev.data(), cur.data(), sh.windows, sh.channels, 65537, sh.length, 0, {}, {},
                                          {}, nullptr)
                  : detectFlicker_SW(prev.data(), cur.data(), sh.windows, 3, 0, sh.length, 0, {}, {}, {}, nullptr);
      // Whatever the samples, only the two table codes may come back; no error code.
      EXPECT_TRUE(code == 2 || code == 3) << code;
    }
  }
}

TEST_F(DetectTest, LineDumpOnlyForValueOne) {
  // Tables for 100 rows; the frame is a single window of 25 rows with three equal channels.
  flicker_init(2000, 100, 640, 100e6);
  std::vector<int32_t> prev(25 * 3), cur(25 * 3);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 3; ++c) {
      prev[r * 3 + c] = 1000 + r;
      cur[r * 3 + c] = 2000 + r;
    }
  }
  {
    // Any property value other than "1" turns the dump off.
    camtest::ScopedProperty dump("z.flicker_out_line_data", "2");
    camtest::LogCapture logs;
    detectFlicker_SW(prev.data(), cur.data(), 1, 3, 0, 25, 0, {}, {}, {}, nullptr);
    EXPECT_FALSE(logs.Contains("Line["));
  }
  camtest::ScopedProperty dump("z.flicker_out_line_data", "1");
  camtest::LogCapture logs;
  detectFlicker_SW(prev.data(), cur.data(), 1, 3, 0, 25, 0, {}, {}, {}, nullptr);
  // Two lines are dumped, each holding ten rows as previous/current pairs of one channel: rows
  // 0..9 and 10..19; rows 20..24 are left out.
  EXPECT_EQ(logs.Count("Line[", 'D', "[FLICKER Alg] "), 2u);
  EXPECT_TRUE(logs.Contains("Line[    0]:  1000,  2000,  1001,  2001,"));
  EXPECT_TRUE(logs.Contains("Line[   10]:  1010,  2010,"));
  EXPECT_TRUE(logs.Contains(" 1019,  2019,"));
  EXPECT_FALSE(logs.Contains("Line[   20]"));
}

// Three rows of n values with the given means and crossing counts
// (hysteresis 10).
std::vector<int32_t> Rows(int n, const int32_t (&means)[3], const int32_t (&crossings)[3]) {
  // Channel c occupies the c-th block of n values, not interleaved with the others.
  std::vector<int32_t> rows(3 * n, 0);
  for (int c = 0; c < 3; ++c) {
    std::vector<int32_t> dev(n, 0);
    int k = 0;
    // Deviations alternate +20/-20 over crossings + 1 samples, swinging well past the hysteresis
    // of 10.
    for (; k <= crossings[c]; ++k) dev[k] = (k % 2 == 0) ? 20 : -20;
    // With an even count the run has one more +20 than -20; the extra -20 at k + 1 makes the
    // deviations sum to zero, so the channel's mean stays exact. For 4 crossings:
    // 20,-20,20,-20,20,0,-20.
    if (crossings[c] % 2 == 0) dev[k + 1] = -20;  // balance the odd run
    for (int i = 0; i < n; ++i) rows[c * n + i] = means[c] + dev[i];
  }
  return rows;
}

struct VectorCase {
  int32_t means[3];
  int32_t crossings[3];
  int32_t brightness;
  int32_t expected;
};

TEST(FindVector, ChoosesTheSteadiestThenTheBrightestChannel) {
  // Fields: channel means, crossing counts, brightness threshold and expected channel. Fewest
  // crossings wins, ties go to the larger mean and then to channel 2 over 1 over 0; a threshold
  // above every mean picks the brightest channel.
  const VectorCase cases[] = {
      {{0, 5, 5}, {4, 2, 2}, 0, 2},           // equal fewest and means: 2 over 1
      {{0, 6, 5}, {4, 2, 2}, 0, 1},           // larger mean among the fewest
      {{7, 7, 3}, {2, 2, 4}, 0, 0},           // 0 over 1
      {{7, 3, 7}, {2, 4, 2}, 0, 2},           // 2 over 0
      {{3000, 2000, 2500}, {1, 6, 6}, 1400, 0},  // fewest crossings
      {{1000, 1300, 900}, {1, 6, 6}, 1400, 1},   // all dark: brightest
      {{3000, 2000, 2500}, {3, 3, 3}, 1400, 0},  // equal counts: brightest
      {{2000, 2000, 2000}, {3, 3, 3}, 1400, 1},  // full tie: channel 1
  };
  for (const auto& c : cases) {
    std::vector<int32_t> rows = Rows(16, c.means, c.crossings);
    // 16 rows per channel with a hysteresis of 10.
    EXPECT_EQ(find_vector(rows.data(), 16, 10, c.brightness), c.expected)
        << c.means[0] << "/" << c.means[1] << "/" << c.means[2];
    // The rows come back without their means.
    EXPECT_EQ(rows[0], 20);
  }
  // With no data the choice falls back to channel 1.
  EXPECT_EQ(find_vector(nullptr, 0, 10, 1400), 1);
}

TEST(FindVector, SonyToleranceLetsABrighterChannelWin) {
  const int n = 90;  // tolerance 3 crossings
  auto row = [&](int32_t mean, int crossings) {
    std::vector<int32_t> r(n, mean);
    for (int k = 0; k <= crossings; ++k) r[k] = mean + ((k % 2 == 0) ? 20 : -20);
    // Same balancing as Rows: an even count gets a -20 two places after the run, so the mean is
    // unchanged.
    if (crossings % 2 == 0) r[crossings + 2] = mean - 20;
    return r;
  };
  auto rows = [&](std::initializer_list<std::vector<int32_t>> list) {
    std::vector<int32_t> all;
    for (const auto& r : list) all.insert(all.end(), r.begin(), r.end());
    return all;
  };
  std::vector<int32_t> a = rows({row(100, 5), row(200, 4), row(150, 4)});
  // Channels 1 and 2 tie at 4 crossings; within the tolerance the brighter one, channel 1, wins
  // over channel 0.
  EXPECT_EQ(find_vector_SONY(a.data(), n, 3, 0, 0), 1);
  // Far fewer crossings win with a mean up to 50 lower.
  std::vector<int32_t> b = rows({row(100, 6), row(60, 1)});
  // 6 against 1 crossings: mean 60 is within 50 of 100, so the steadier channel wins.
  EXPECT_EQ(find_vector_SONY(b.data(), n, 2, 0, 0), 1);
  std::vector<int32_t> c = rows({row(100, 6), row(40, 1)});
  // Mean 40 is 60 below 100, beyond the margin, so channel 0 keeps the choice.
  EXPECT_EQ(find_vector_SONY(c.data(), n, 2, 0, 0), 0);
  // All dark: brightest, first on ties.
  std::vector<int32_t> d = rows({row(100, 6), row(300, 1), row(300, 2)});
  // A threshold of 358400 exceeds every mean, so the brightest wins: channels 1 and 2 both have
  // 300, and the first is taken.
  EXPECT_EQ(find_vector_SONY(d.data(), n, 3, 0, 358400), 1);
  std::vector<int32_t> e = rows({row(400, 6), row(300, 1), row(400, 2), row(100, 3)});
  EXPECT_EQ(find_vector_SONY(e.data(), n, 4, 0, 358400), 0);
}

TEST(VectorSelection, CopiesTheSteadiestChannelOfEachWindow) {
  const int length = 64;
  std::vector<int32_t> prev(2 * length * 3), cur(2 * length * 3);
  for (int w = 0; w < 2; ++w) {
    // The flat channel is 2 in window 0 and 0 in window 1; the others wobble by +/-300 every eight
    // rows.
    const int steady = w == 0 ? 2 : 0;
    for (int r = 0; r < length; ++r) {
      for (int c = 0; c < 3; ++c) {
        const size_t idx = (static_cast<size_t>(w) * length + r) * 3 + c;
        const int32_t wobble = (c == steady) ? 0 : ((r / 8) % 2 == 0 ? 300 : -300);
        cur[idx] = 5000 + 100 * c + wobble;
        // Each previous sample encodes window, row and channel, so prevOut shows which channel was
        // copied.
        prev[idx] = 7000 + 1000 * w + 10 * r + c;
      }
    }
  }
  std::vector<int32_t> prevOut(2 * length, -1), curOut(2 * length, -1);
  // Each window yields one column per frame: its steady channel from both frames, copied without
  // change.
  vector_selection(prev.data(), cur.data(), 2, 3, 0, length, nullptr, prevOut.data(), curOut.data());
  for (int r = 0; r < length; ++r) {
    EXPECT_EQ(curOut[r], 5200);
    EXPECT_EQ(prevOut[r], 7000 + 10 * r + 2);
    EXPECT_EQ(curOut[length + r], 5000);
    EXPECT_EQ(prevOut[length + r], 8000 + 10 * r);
  }
}

TEST(VectorSelection, SonyCodesAndScalesTheBrightestChannel) {
  const int length = 16;
  std::vector<int32_t> prev(length * 3), cur(length * 3);
  for (int r = 0; r < length; ++r) {
    // Channel 1 (500) is the brightest in every row.
    const int32_t levels[3] = {100, 500, 300};
    for (int c = 0; c < 3; ++c) {
      cur[r * 3 + c] = levels[c];
      prev[r * 3 + c] = levels[c] + r;
    }
  }
  std::vector<int32_t> prevOut(length), curOut(length);
  // Data scale 4 is passed; the expected output below is twice the 10-bit SGG code of the chosen
  // channel.
  vector_selection_SONY(prev.data(), cur.data(), 1, 3, 4, length, nullptr, prevOut.data(), curOut.data());
  for (int r = 0; r < length; ++r) {
    int32_t code[2];
    const int32_t raw[2] = {500, 500 + r};
    SGG(raw, code, 2, 10);
    EXPECT_EQ(curOut[r], 2 * code[0]);
    EXPECT_EQ(prevOut[r], 2 * code[1]);
  }
}

TEST(Sgg, CodesTenBitValues) {
  const int32_t in[] = {0, 1, 8, 16, 512, 1023, 1024, 5000, -5};
  // From 1023 up, and for the negative input, the code is the same as for 1023.
  const int32_t expected[] = {0, 643, 5140, 7453, 46260, 65498, 65498, 65498, 65498};
  int32_t out[9];
  SGG(in, out, 9, 10);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
  int32_t inPlace[9];
  std::copy(std::begin(in), std::end(in), inPlace);
  // The coding may run in place.
  SGG(inPlace, inPlace, 9, 10);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(inPlace[i], expected[i]);
  // Unsupported widths write nothing.
  int32_t untouched[1] = {-7};
  SGG(in, untouched, 1, 7);
  EXPECT_EQ(untouched[0], -7);
}

}  // namespace
