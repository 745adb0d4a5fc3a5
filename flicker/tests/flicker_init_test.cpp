// Initialisation, tables and configuration.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

using flktest::DefaultPara;
using flktest::FlickerTest;
using flktest::ToneSignal;

class InitTest : public FlickerTest {};

TEST_F(InitTest, GenericTableLengthRoundsUpToMultiplesOf500) {
  struct Case {
    int32_t columnLen, length;
  };
  // Traced from the cases, the length is 500 per started block of 2000 rows, with 500 as the
  // floor: 4001 rows start a third block and give 1500, while 0 and -7 still give 500.
  for (const Case& c : {Case{1, 500}, Case{2000, 500}, Case{2001, 1000}, Case{4000, 1000}, Case{4001, 1500},
                        Case{0, 500}, Case{-7, 500}}) {
    int32_t length = -1, count = -1;
    EXPECT_EQ(flk_getTablSize(0, c.columnLen, &length, &count), c.length) << c.columnLen;
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(count, 9);
  }
  // Null outputs are allowed, and the length still comes back as the return value.
  EXPECT_EQ(flk_getTablSize(0, 4001, nullptr, nullptr), 1500);
}

// Log lookup of x against 0, read through the fine search's test rows.
std::vector<int32_t> LogOf(std::vector<int32_t> x) {
  const int n = static_cast<int>(x.size());
  // With the previous window all zero and no masked samples, each entry of the first row is the
  // log-table value for the matching x.
  std::vector<int32_t> zero(n, 0);
  std::vector<int64_t> mask(n, 0);
  int32_t index = 0;
  int32_t* rows[10] = {nullptr};
  int32_t lengths[10] = {0};
  exhaust_search_fine(x.data(), zero.data(), mask.data(), mask.data(), n, 0, 0, 0, 0, 100, 0, &index, rows, lengths);
  return rows[0] == nullptr ? std::vector<int32_t>() : std::vector<int32_t>(rows[0], rows[0] + lengths[0]);
}

TEST_F(InitTest, LogRangeFollowsTheWindowWidth) {
  struct Case {
    int32_t winW, range;
  };
  // Widths up to 255 give a range of winW * 255 (65025 at 255); from 256 upward the cases expect
  // 32640.
  for (const Case& c : {Case{255, 255 * 255}, Case{256, 32640}, Case{2048, 32640}}) {
    flicker_init(2000, 4000, c.winW, 100e6);
    // Probes just below the range, at it, one past it, far past it and below zero: the ones past
    // the range read the value at the range, and negative input reads 0.
    std::vector<int32_t> v = LogOf({c.range - 16, c.range, c.range + 1, 1 << 30, -5});
    ASSERT_EQ(v.size(), 5u);
    EXPECT_LT(v[0], v[1]) << c.winW;
    EXPECT_EQ(v[1], v[2]) << c.winW;  // clamped at the range
    EXPECT_EQ(v[1], v[3]);
    EXPECT_EQ(v[4], 0);
  }
  // The Sony variant with width 1 clamps at 65535 instead.
  flicker_init_SONY(2000, 4000, 1, 100e6);
  std::vector<int32_t> v = LogOf({65535 - 16, 65535, 65536});
  EXPECT_LT(v[0], v[1]);
  EXPECT_EQ(v[1], v[2]);
}

TEST_F(InitTest, FrequenciesTakeEffectAtTheNextInitialisation) {
  // 120 Hz light over rows of 2000 clocks at 100 MHz (20 us) is 0.0024 cycles per row; four times
  // that gives 0.0096 cycles per sample.
  const double cycles = 4 * 120.0 * 2000 / 100e6;
  std::vector<int32_t> tone = ToneSignal(1000, cycles, 500, 0.4);
  auto peak = [&] {
    int32_t p[9];
    flicker_compute_freq(tone.data(), 1000, p);
    return static_cast<int>(std::max_element(p, p + 9) - p);
  };
  flicker_init(2000, 4000, 640, 100e6);
  // The default frequencies run 70, 80, 90, 100, 120, and so on, so the 120 Hz tone peaks at index
  // 4.
  EXPECT_EQ(peak(), 4);
  FLICKER_EXT_PARA para = DefaultPara();
  // Rotating the list puts 120 at index 3.
  const int32_t rotated[9] = {80, 90, 100, 120, 130, 140, 160, 170, 70};
  std::copy(rotated, rotated + 9, para.flickerFreq);
  flicker_setExtPara(&para);
  // The record alone changes nothing; only the next flicker_init moves the peak to where 120 now
  // sits.
  EXPECT_EQ(peak(), 4);
  flicker_init(2000, 4000, 640, 100e6);
  EXPECT_EQ(peak(), 3);
}

TEST_F(InitTest, RefusedArgumentsLeaveNoTables) {
  struct Case {
    const char* name;
    bool sony;
    int32_t columnLen, winW;
    double clock;
  };
  const Case cases[] = {
      {"zero pixel clock", false, 4000, 640, 0.0},
      {"negative pixel clock", false, 4000, 640, -1e6},
      {"NaN pixel clock", true, 800, 1, std::numeric_limits<double>::quiet_NaN()},
      {"infinite pixel clock", false, 4000, 640, std::numeric_limits<double>::infinity()},
      {"negative window width", false, 4000, -1, 100e6},
      {"window width beyond the log range", true, 800, 1 << 30, 100e6},
      {"window width of a damaged configuration", false, 4000, 134217000, 100e6},
      {"one pixel wider than the widest sensor row", false, 4000, FLICKER_MAX_WINDOW_WIDTH + 1, 100e6},
      {"one pixel wider, sensor-maker variant", true, 800, FLICKER_MAX_WINDOW_WIDTH + 1, 100e6},
      {"negative column length", true, -1, 1, 100e6},
  };
  std::vector<int32_t> frame(3 * 3 * 128, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flicker_init(2000, 4000, 640, 100e6);  // tables from before are released
    camtest::LogCapture logs;
    c.sony ? flicker_init_SONY(2000, c.columnLen, c.winW, c.clock) : flicker_init(2000, c.columnLen, c.winW, c.clock);
    EXPECT_TRUE(logs.Contains("no tables", 'E'));
    // Every refused call, in either variant, leaves detection answering
    // FLICKER_ERR_NOT_INITIALISED even though valid tables existed just before it.
    EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), 3, 3, 0, 128, 0, {}, {}, {}, nullptr),
              FLICKER_ERR_NOT_INITIALISED);
  }
}

TEST_F(InitTest, PixelClockNearZeroIsRefusedBeforeAnyPhase) {
  // Found by the flicker fuzzer: a denormal clock made the phases infinite
  // and their cosines NaN, converted to integers.
  flicker_init(2000, 4000, 640, 100e6);
  camtest::LogCapture logs;
  // Width 0 with a denormal clock: the refusal names the line length.
  flicker_init(128495, 65536, 0, 4.7e-322);
  EXPECT_TRUE(logs.Contains("too small for line length 128495; no tables", 'E'));
  std::vector<int32_t> frame(3 * 3 * 128, 500);
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), 3, 3, 0, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
  // The same line length with a real clock still builds tables.
  flicker_init(128495, 65536, 0, 100e6);
  EXPECT_NE(detectFlicker_SW(frame.data(), frame.data(), 3, 3, 0, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
}

TEST_F(InitTest, ColumnLengthOfADamagedConfigurationIsRefused) {
  // Found by the flicker fuzzer: 2^31 - 2^24 rows asked for phase tables of
  // 19 GB each and ran for minutes.
  flicker_init(2000, 4000, 640, 100e6);
  camtest::LogCapture logs;
  flicker_init(0, 2130706432, 0, 4.7e-322);
  // 2130706432 rows exceed the 65536 bound and are refused by name.
  EXPECT_TRUE(logs.Contains("columnLen 2130706432 above 65536; no tables", 'E'));
  std::vector<int32_t> frame(3 * 3 * 128, 500);
  EXPECT_EQ(detectFlicker_SW(frame.data(), frame.data(), 3, 3, 0, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
  flicker_init_SONY(2000, FLICKER_MAX_COLUMN_LENGTH + 1, 1, 100e6);
  EXPECT_TRUE(logs.Contains("columnLen 65537 above 65536; no tables", 'E'));
  // The longest accepted column still covers the longest generic signal.
  flicker_init(2000, FLICKER_MAX_COLUMN_LENGTH, 640, 100e6);
  int32_t length = 0;
  flk_getTablSize(0, FLICKER_MAX_COLUMN_LENGTH, &length, nullptr);
  // By the rounding traced above, 65536 rows start 33 blocks of 2000, a length of 16500, which
  // must reach the longest signal the generic search selects.
  EXPECT_GE(length, FLICKER_MAX_SELECTED_SAMPLES);
  EXPECT_NE(detectFlicker_SW(frame.data(), frame.data(), 3, 3, 0, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_NOT_INITIALISED);
}

TEST_F(InitTest, WidestSensorRowStillBuildsTables) {
  // The bound keeps the widest window usable in both variants; its log
  // range and interpolation still hold.
  flicker_init(2000, 4000, FLICKER_MAX_WINDOW_WIDTH, 100e6);
  // For the widest window the generic range is winW * 255 / 16; half of it must map below the
  // value at the range, and one past it must clamp to that value.
  const int32_t range = (FLICKER_MAX_WINDOW_WIDTH * 255) >> 4;
  std::vector<int32_t> v = LogOf({range / 2, range, range + 1});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_LT(v[0], v[1]);
  EXPECT_EQ(v[1], v[2]);
  flicker_init_SONY(2000, 800, FLICKER_MAX_WINDOW_WIDTH, 100e6);
  // The Sony range uses 65535 per pixel; the product is formed in 64 bits and only the shifted
  // result is narrowed to int32.
  const int32_t sonyRange = static_cast<int32_t>((int64_t{FLICKER_MAX_WINDOW_WIDTH} * 65535) >> 4);
  v = LogOf({sonyRange / 2, sonyRange, sonyRange + 1});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_LT(v[0], v[1]);
  EXPECT_EQ(v[1], v[2]);
}

TEST_F(InitTest, EmptySonyTablesRefuseEveryFrame) {
  camtest::LogCapture logs;
  // The Sony init accepts zero rows without an error line, yet a Sony frame then comes back as an
  // invalid argument rather than as not initialised.
  flicker_init_SONY(2000, 0, 1, 100e6);
  EXPECT_FALSE(logs.Contains("", 'E'));
  std::vector<int32_t> frame(3 * 3 * 128, 500);
  EXPECT_EQ(detectFlicker_SW_SONY(frame.data(), frame.data(), 3, 3, 2, 128, 0, {}, {}, {}, nullptr),
            FLICKER_ERR_INVALID_ARGUMENT);
}

TEST_F(InitTest, DebugPropertyTurnsOnTheConfigurationLog) {
  FLICKER_EXT_PARA para = DefaultPara();
  {
    camtest::LogCapture logs;
    flicker_init(2000, 4000, 640, 100e6);
    flicker_setExtPara(&para);
    // Without the property, neither the init nor the record writes any line.
    EXPECT_TRUE(logs.Lines().empty());
  }
  // With debug.flicker.log at 1, init writes one debug line with its arguments under the [FLICKER
  // Alg] prefix, and the record is dumped in twelve lines.
  camtest::ScopedProperty log("debug.flicker.log", "1");
  camtest::LogCapture logs;
  flicker_init(2000, 4000, 640, 100e6);
  EXPECT_TRUE(logs.Contains("flicker_init1 2000 columnLen=4000 winW = 640 100000000", 'D', "[FLICKER Alg] "));
  flicker_setExtPara(&para);
  const char* expected[] = {
      "flickerFreq[]=70 80 90 100 120 130 140 160 170", "flickerGradThreshold=42", "flickerSearchRange=32",
      "minPastFrames=3", "maxPastFrames=14", "EV50_L50=-194 4721 381 -766", "EV50_L60=1159 401 749 -384",
      "EV60_L50=1383 422 1115 -458", "EV60_L60=-162 2898 247 -642", "EV50_thresholds=-30 8",
      "EV60_thresholds=-30 8", "freq_feature_index=4 3",
  };
  std::vector<camtest::LogLine> lines = logs.Lines();
  // There are thirteen lines: the init line first, then the twelve record lines checked in order,
  // all at priority D.
  ASSERT_EQ(lines.size(), 13u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(lines[i + 1].text, expected[i]);
    EXPECT_EQ(lines[i + 1].priority, 'D');
  }
  flicker_setExtPara(nullptr);
  flicker_setExtPara_seq(nullptr);
  // Both record setters log a null record as an error, once per call.
  EXPECT_EQ(logs.Count("null parameter record", 'E'), 2u);
}

TEST_F(InitTest, PauseFlagAndLegacyCalls) {
  setFlkPause(5);
  EXPECT_EQ(getFlkPause(), 5);
  setFlkPause(0);
  EXPECT_EQ(getFlkPause(), 0);
  const int32_t v[2] = {1, 2};
  // measureMotion returns 1 both for a real pair and for null inputs of length 0.
  EXPECT_EQ(measureMotion(v, v, 2, 0), 1);
  EXPECT_EQ(measureMotion(nullptr, nullptr, 0, 0), 1);
}

}  // namespace
