// Peak masks and masked shift searches.
#include <climits>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

std::vector<int64_t> Mask(int n, std::initializer_list<int> ones) {
  std::vector<int64_t> m(n, 0);
  for (int i : ones) m[i] = 1;
  return m;
}

TEST(FindPeaks, GenericMarksTwentySamplesSonyOnlyThePeak) {
  std::vector<int32_t> g(30, 0);
  g[2] = -100;
  std::vector<int64_t> m(30, 5);
  EXPECT_EQ(find_peaks(g.data(), 30, 50, m.data()), 1);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(m[i], i <= 11 ? 1 : 0) << i;
  EXPECT_EQ(find_peaks_SONY(g.data(), 30, 50, m.data()), 1);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(m[i], i == 2 ? 1 : 0) << i;
  // At the threshold is not above it.
  EXPECT_EQ(find_peaks(g.data(), 30, 100, m.data()), 0);
}

TEST(FindPeaks, PlateauAndShortSignals) {
  std::vector<int32_t> g = {0, 0, 90, 90, 0, 0};
  std::vector<int64_t> m(6);
  EXPECT_EQ(find_peaks(g.data(), 6, 10, m.data()), 0);
  EXPECT_EQ(find_peaks_SONY(g.data(), 6, 10, m.data()), 2);
  EXPECT_EQ(m[2], 1);
  EXPECT_EQ(m[3], 1);
  std::vector<int64_t> two = {9, 9};
  EXPECT_EQ(find_peaks(g.data(), 2, 0, two.data()), 0);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);
}

TEST(ExhaustSearch, IdenticalWindowsMatchAtZeroAndAreFlat) {
  const int n = 100;
  std::vector<int32_t> a(n);
  for (int i = 0; i < n; ++i) a[i] = (i * 37) % 101;
  std::vector<int64_t> m = Mask(n, {50});
  int32_t flat = 0;
  EXPECT_EQ(exhaust_search(a.data(), a.data(), m.data(), m.data(), n, 5, 0, 0, n, &flat), 0);
  EXPECT_EQ(flat, 1);
  std::vector<int64_t> ms = Mask(n, {50});
  flat = 0;
  EXPECT_EQ(exhaust_search_SONY(a.data(), a.data(), ms.data(), ms.data(), n, 5, &flat), 0);
  EXPECT_EQ(flat, 1);
}

TEST(ExhaustSearch, SonyFindsTheShiftOfOneMarkedSample) {
  const int n = 60, p = 20;
  std::vector<int32_t> cur(n, 10), prev(n, 10);
  cur[p + 3] = 500;
  prev[p] = 480;
  std::vector<int64_t> mc = Mask(n, {p + 3}), mp = Mask(n, {p});
  int32_t flat = 1;
  EXPECT_EQ(exhaust_search_SONY(cur.data(), prev.data(), mc.data(), mp.data(), n, 8, &flat), 3);
  EXPECT_EQ(flat, 0);
  prev[p] = 500;  // equal values: SAD 0 sets the flat flag
  EXPECT_EQ(exhaust_search_SONY(cur.data(), prev.data(), mc.data(), mp.data(), n, 8, &flat), 3);
  EXPECT_EQ(flat, 1);
  EXPECT_EQ(exhaust_search_SONY(cur.data(), prev.data(), mc.data(), mp.data(), n, 0, &flat), 0);
  EXPECT_EQ(flat, 1);
}

TEST(ExhaustSearch, TiesGoToTheMoreNegativeShift) {
  const int n = 60;
  std::vector<int32_t> cur(n, 0), prev(n, 0);
  cur[10] = cur[20] = 100;
  prev[15] = 90;
  std::vector<int64_t> mc = Mask(n, {10, 20}), mp = Mask(n, {15});
  int32_t flat = 1;
  EXPECT_EQ(exhaust_search_SONY(cur.data(), prev.data(), mc.data(), mp.data(), n, 8, &flat), -5);
  EXPECT_EQ(flat, 0);
}

// Coarse search on a smooth profile with one broad edge, moved by eight
// samples; the decimated search reports the shift in window samples.
TEST(ExhaustSearch, CoarseSearchRecoversAShift) {
  const int n = 400;
  std::vector<int32_t> prev(n), cur(n);
  for (int i = 0; i < n; ++i) {
    prev[i] = i < 200 ? 1000 : 4000;
    cur[i] = i < 208 ? 1000 : 4010;
  }
  // The masks move with the edge, as gradient peaks would.
  std::vector<int64_t> mc(n, 0), mp(n, 0);
  for (int i = 180; i < 230; ++i) {
    mp[i] = 1;
    mc[i + 8] = 1;
  }
  struct Case {
    int32_t range;
    int32_t shift;
    int32_t flat;
  };
  const Case cases[] = {
      {32, 8, 0},
      // A huge range only scans shifts that can pair samples, and the
      // compared range is empty.
      {INT32_MAX, 0, 1},
      // A negative range scores the shifts its decimated range allows: -1 to
      // -3 round up to a decimated range of 0 (shifts -1 and 0, of which 0
      // pairs more masked samples), -4 and below to none.
      {-1, 0, 0},
      {-3, 0, 0},
      {-4, 0, 1},
      {INT32_MIN, 0, 1},
      {INT32_MIN + 3, 0, 1},
  };
  for (const Case& c : cases) {
    int32_t flat = -1;
    EXPECT_EQ(exhaust_search(cur.data(), prev.data(), mc.data(), mp.data(), n, c.range, 1, 2, 2 * n, &flat),
              c.shift)
        << c.range;
    EXPECT_EQ(flat, c.flat) << c.range;
  }
}

TEST(ExhaustSearch, FineSearchWritesSevenLogRatioRows) {
  flicker_init(2000, 4000, 1, 100e6);
  const int n = 200;
  std::vector<int32_t> prev(n), cur(n);
  for (int i = 0; i < n; ++i) {
    prev[i] = i < 100 ? 40 : 200;
    cur[i] = i < 102 ? 40 : 200;
  }
  std::vector<int64_t> mc(n, 1), mp(n, 1);
  int32_t index = -1;
  int32_t* rows[10] = {nullptr};
  int32_t lengths[10] = {0};
  exhaust_search_fine(cur.data(), prev.data(), mc.data(), mp.data(), n, 0, 1, 1, 2, 2 * n, 0, &index, rows, lengths);
  EXPECT_EQ(index, 5);  // shift +2 is centre + index - 3
  for (int j = 0; j < 7; ++j) {
    int32_t overlap = n - std::abs(j - 3);
    EXPECT_EQ(lengths[j], (overlap + 1) / 2);
    ASSERT_NE(rows[j], nullptr);
  }
  // At the winning shift every sampled pair matches: log ratio 0.
  for (int k = 0; k < lengths[5]; ++k) EXPECT_EQ(rows[5][k], 0);
  EXPECT_NE(rows[3][50], 0);  // unshifted: sample 100 pairs 40 against 200

  // No counted pair keeps the caller's index.
  std::vector<int64_t> none(n, 0);
  index = 42;
  exhaust_search_fine(cur.data(), prev.data(), none.data(), none.data(), n, 0, 1, 1, 2, 2 * n, 0, &index, rows,
                      lengths);
  EXPECT_EQ(index, 42);
  // More than seven shifts do not fit the rows.
  camtest::LogCapture logs;
  exhaust_search_fine(cur.data(), prev.data(), mc.data(), mp.data(), n, 0, 1, 1, 3, 2 * n, 0, &index, rows, lengths);
  EXPECT_EQ(index, 42);
  EXPECT_TRUE(logs.Contains("bad arguments", 'E'));
  flicker_uninit();
}

// The fine search reads the log table: with the previous window at 0 each
// row entry is a table entry.
TEST(ExhaustSearch, LogTablesThroughTheFineSearch) {
  struct Case {
    bool sony;
    std::vector<int32_t> first;
  };
  const Case cases[] = {
      {false, {0, 10588, 14684, 17080}},
      {true, {0, 2731, 5461, 6340}},
  };
  for (const auto& c : cases) {
    c.sony ? flicker_init_SONY(1000, 1000, 1, 100e6) : flicker_init(1000, 1000, 1, 100e6);
    const int n = 4;
    std::vector<int32_t> cur = {0, 16, 32, 48}, prev(n, 0);
    std::vector<int64_t> m(n, 0);
    int32_t index = 0;
    int32_t* rows[10];
    int32_t lengths[10];
    exhaust_search_fine(cur.data(), prev.data(), m.data(), m.data(), n, 0, 0, 0, 0, 100, 0, &index, rows, lengths);
    ASSERT_EQ(lengths[0], n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(rows[0][i], c.first[i]) << (c.sony ? "10-bit " : "generic ") << i;
  }
  // Generic winW 1: the last of the 17 entries (k = 256) is 32814; the
  // lookup clamps to 255, one sixteenth short of it.
  flicker_init(1000, 1000, 1, 100e6);
  std::vector<int32_t> cur = {240, 255, 100000}, prev(3, 0);
  std::vector<int64_t> m(3, 0);
  int32_t index = 0;
  int32_t* rows[10];
  int32_t lengths[10];
  exhaust_search_fine(cur.data(), prev.data(), m.data(), m.data(), 3, 0, 0, 0, 0, 100, 0, &index, rows, lengths);
  const int32_t t15 = rows[0][0];
  EXPECT_EQ(rows[0][1], (t15 * 1 + 32814 * 15) >> 4);
  EXPECT_EQ(rows[0][2], rows[0][1]);
  flicker_uninit();
}

}  // namespace
