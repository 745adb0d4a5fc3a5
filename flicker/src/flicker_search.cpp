// Peak masks and masked shift searches used to register two frames.
#include "flicker_internal.h"

using namespace flk;

namespace {

// Best keeps the shift with the most matched peak pairs and breaks ties by the smaller sum of
// absolute differences. Because a count of zero never replaces the start value, a search with no
// matches keeps shift 0 with won false.
struct Best {
  int32_t count = 0;
  int64_t sad = 0;
  int32_t shift = 0;
  bool won = false;

  void Offer(int32_t c, int64_t s, int32_t d) {
    // Holding count 3 with sad 50, an offer of (3, 40) wins, while a second (3, 40) does not.
    // Since the loops run upward, the lowest of equal candidates stays.
    if (c > count || (c == count && c != 0 && s < sad)) {
      count = c;
      sad = s;
      shift = d;
      won = true;
    }
  }
};

// Scores shift d over start <= i < end; pairs whose indices fall outside the
// n samples are skipped.
void ScoreShift(const int32_t* a, const int32_t* b, const int64_t* ma, const int64_t* mb, int32_t n, int32_t d,
                int64_t start, int64_t end, int32_t* count, int64_t* sad) {
  // For d >= 0, a[i + d] is paired with b[i]; for d < 0, a[i] is paired with b[i - d]. For
  // example, d = -2 compares a[i] with b[i + 2]. Both indices grow with i, so the loop stops at
  // the first one past n. Only pairs masked 1 in both frames count.
  int32_t c = 0;
  int64_t s = 0;
  if (start < 0) start = 0;
  for (int64_t i = start; i < end; ++i) {
    int64_t ia = d >= 0 ? i + d : i;
    int64_t ib = d >= 0 ? i : i - d;
    if (ia >= n || ib >= n) break;
    if (ma[ia] == 1 && mb[ib] == 1) {
      ++c;
      s += Abs64(static_cast<int64_t>(a[ia]) - b[ib]);
    }
  }
  *count = c;
  *sad = s;
}

}  // namespace

namespace flk {

int32_t FindPeaks(const int32_t* signal, int32_t n, int64_t threshold, int64_t* mask, bool sony) {
  // The whole mask is cleared first, so a signal shorter than three samples comes back all zero.
  for (int32_t i = 0; i < n; ++i) mask[i] = 0;
  if (n < 3) return 0;
  int32_t peaks = 0;
  // The end samples lack a neighbour and are never peaks.
  for (int32_t i = 1; i <= n - 2; ++i) {
    int64_t a = Abs64(signal[i]);
    int64_t left = Abs64(signal[i - 1]);
    int64_t right = Abs64(signal[i + 1]);
    if (a <= threshold) continue;
    // The non-strict test lets every sample of a plateau count as a peak.
    bool peak = sony ? (a >= left && a >= right) : (a > left && a > right);
    if (!peak) continue;
    ++peaks;
    if (sony) {
      mask[i] = 1;
    } else {
      // The wide mask marks i-10 through i+9, clipped to 0..n-1. With i = 3 and n = 50 it marks 0
      // through 12.
      int32_t from = i - 10 > 0 ? i - 10 : 0;
      int32_t to = i + 10 < n ? i + 10 : n;
      for (int32_t k = from; k < to; ++k) mask[k] = 1;
    }
  }
  return peaks;
}

}  // namespace flk

// The 32-bit threshold widens to the 64-bit one. This entry point uses the strict test and the
// 20-sample mask.
int32_t find_peaks(const int32_t* signal, int32_t n, int32_t threshold, int64_t* mask) {
  if (signal == nullptr || mask == nullptr || n < 0) {
    FLK_LOGE("bad arguments (n %d)\n", n);
    return 0;
  }
  return FindPeaks(signal, n, threshold, mask, false);
}

int32_t find_peaks_SONY(const int32_t* signal, int32_t n, int32_t threshold, int64_t* mask) {
  if (signal == nullptr || mask == nullptr || n < 0) {
    FLK_LOGE("bad arguments (n %d)\n", n);
    return 0;
  }
  return FindPeaks(signal, n, threshold, mask, true);
}

int32_t exhaust_search(const int32_t* cur, const int32_t* prev, const int64_t* curMask, const int64_t* prevMask,
                       int32_t n, int32_t searchRange, int32_t rowShift, int32_t decimationShift,
                       int32_t rowsPerWindow, int32_t* flat) {
  if (cur == nullptr || prev == nullptr || curMask == nullptr || prevMask == nullptr || flat == nullptr ||
      n > kHalfMax || rowShift < 0 || decimationShift < 0 || rowShift + decimationShift > 16) {
    FLK_LOGE("bad arguments (n %d, shifts %d/%d)\n", n, rowShift, decimationShift);
    // A refused call still reports the window as flat, with shift 0.
    if (flat != nullptr) *flat = 1;
    return 0;
  }
  const int32_t q = decimationShift;
  const int32_t pq = rowShift + decimationShift;
  int32_t nd = 0;
  // Smooth with the 13-tap filter (mirrored by 6) and decimate by 2^q.
  for (int32_t k = 0; n > 0 && (static_cast<int64_t>(k) << q) < n; ++k, ++nd) {
    int32_t base = k << q;
    int32_t sc = 0, sp = 0;
    for (int32_t t = 0; t < 13; ++t) {
      int32_t idx = Mirror(base + t - 6, n);
      sc = AddW(sc, MulW(cur[idx], flicker_filter_s1[t]));
      sp = AddW(sp, MulW(prev[idx], flicker_filter_s1[t]));
    }
    cvector_current_down_working_memory[k] = RShift32(sc, 8);
    cvector_prev_down_working_memory[k] = RShift32(sp, 8);
    flicker_despike_working_memory_l1[k] = curMask[base];
    flicker_despike_working_memory_l2[k] = prevMask[base];
  }
  // rd is the search range in decimated samples, rounded up: 32 gives 16 at q = 1, and 33 gives
  // 17.
  int64_t rd = q == 0 ? searchRange : ((static_cast<int64_t>(searchRange) + (int64_t{1} << q) - 1) >> q);
  // start equals ceil(40 / 2^pq), so the first 40 rows are skipped whatever the shifts. pq = 2
  // gives 10, and pq = 5 gives 2.
  int64_t start = pq == 0 ? 40 : (((int64_t{1} << pq) + 39) >> pq);
  // The range in rows is a product: a negative range must not be shifted.
  const int64_t rangeRows = static_cast<int64_t>(searchRange) * (int64_t{1} << rowShift);
  // Take rowsPerWindow 1000, searchRange 32, rowShift 0 and q = 1. Then rangeRows is 32, end is
  // ((1000 - 2 - 32) >> 1) - 1 = 482, and start is 20.
  int64_t end = ((static_cast<int64_t>(rowsPerWindow) - 2 - rangeRows) >> pq) - 1;
  Best best;
  if (rd >= 0 && start < end) {
    // Shifts beyond the decimated window pair nothing and cannot win.
    int64_t lo = -(rd + 1) < -static_cast<int64_t>(nd) ? -static_cast<int64_t>(nd) : -(rd + 1);
    int64_t hi = rd > nd ? nd : rd;
    for (int64_t d = lo; d <= hi; ++d) {
      int32_t c;
      int64_t s;
      ScoreShift(cvector_current_down_working_memory, cvector_prev_down_working_memory,
                 flicker_despike_working_memory_l1, flicker_despike_working_memory_l2, nd, static_cast<int32_t>(d),
                 start, end, &c, &s);
      best.Offer(c, s, static_cast<int32_t>(d));
    }
  }
  *flat = (best.count == 0 || best.sad == 0) ? 1 : 0;
  // The winning shift is scaled back to undecimated rows: 5 at q = 2 gives 20.
  return best.shift * (1 << q);
}

void exhaust_search_fine(const int32_t* cur, const int32_t* prev, const int64_t* curMask, const int64_t* prevMask,
                         int32_t n, int32_t /*ignored*/, int32_t rowShift, int32_t testShift, int32_t radiusExp,
                         int32_t rowsPerWindow, int32_t centre, int32_t* bestIndex, int32_t** testRows,
                         int32_t* testLengths) {
  // A negative radius returns silently and leaves bestIndex untouched.
  if (radiusExp < 0) return;
  if (cur == nullptr || prev == nullptr || curMask == nullptr || prevMask == nullptr || bestIndex == nullptr ||
      testRows == nullptr || testLengths == nullptr || n > kHalfMax || radiusExp > 2 || rowShift < 0 ||
      rowShift > 16 || testShift < 0 || testShift > 16) {
    FLK_LOGE("bad arguments (n %d, radius %d)\n", n, radiusExp);
    return;
  }
  if (!TablesReady()) {
    FLK_LOGE("no tables: initialise first\n");
    return;
  }
  // radiusExp 2 tests 7 shifts, centre-3 through centre+3, and radiusExp 0 tests only centre.
  const int32_t shifts = (1 << (radiusExp + 1)) - 1;
  const int32_t half = (1 << radiusExp) - 1;
  const int32_t p = rowShift;
  const int32_t q = testShift;
  // start equals ceil(60 / 2^p), and end trims 12 rows plus the centre's magnitude, both in rows
  // scaled down by 2^p.
  int64_t start = p == 0 ? 60 : (((int64_t{1} << p) + 59) >> p);
  int64_t end = ((static_cast<int64_t>(rowsPerWindow) - 12) - (Abs64(centre) << p)) >> p;
  Best best;
  for (int32_t j = 0; j < shifts; ++j) {
    int64_t d = static_cast<int64_t>(centre) - half + j;
    // m is the overlap of the two frames at shift d, and it is zero once |d| reaches n.
    int64_t m = static_cast<int64_t>(n) - Abs64(d);
    if (m < 0) m = 0;
    int32_t* row = cvector_out_test_working_memory + j * kHalfMax;
    testRows[j] = row;
    // The stored row length is ceil(m / 2^q), which matches the samples written at multiples of
    // 2^q. For example, m = 997 with q = 2 gives 250.
    testLengths[j] = static_cast<int32_t>(q == 0 ? m : (m + (int64_t{1} << q) - 1) >> q);
    int32_t count = 0;
    int64_t sad = 0;
    int32_t out = 0;
    for (int64_t i = 0; i < m; ++i) {
      int64_t ia = d >= 0 ? i + d : i;
      int64_t ib = d >= 0 ? i : i - d;
      int32_t av = cur[ia];
      int32_t bv = prev[ib];
      // Log ratios are stored for every 2^q-th overlapping sample, masked or not, while only
      // masked pairs inside start..end are scored.
      if ((i & ((int64_t{1} << q) - 1)) == 0) row[out++] = LogRatio(av, bv);
      if (i >= start && i < end && curMask[ia] == 1 && prevMask[ib] == 1) {
        ++count;
        sad += Abs64(static_cast<int64_t>(av) - bv);
      }
    }
    best.Offer(count, sad, j);
  }
  // bestIndex receives the position j among the tested shifts, not the shift itself. It is left
  // unchanged when no shift matched a pair.
  if (best.won) *bestIndex = best.shift;
}

int32_t exhaust_search_SONY(const int32_t* cur, const int32_t* prev, const int64_t* curMask, const int64_t* prevMask,
                            int32_t n, int32_t searchRange, int32_t* flat) {
  if (cur == nullptr || prev == nullptr || curMask == nullptr || prevMask == nullptr || flat == nullptr) {
    FLK_LOGE("null arguments\n");
    if (flat != nullptr) *flat = 1;
    return 0;
  }
  // A range of zero or less searches nothing and reports the window flat at shift 0.
  if (searchRange <= 0) {
    *flat = 1;
    return 0;
  }
  Best best;
  // Pairs are scored over i from 0 up to n - searchRange, and the 2 * searchRange shifts run from
  // -searchRange to searchRange - 1, without decimation.
  int64_t end = static_cast<int64_t>(n) - searchRange;
  if (end > 0) {
    for (int32_t d = -searchRange; d <= searchRange - 1; ++d) {
      int32_t c;
      int64_t s;
      ScoreShift(cur, prev, curMask, prevMask, n, d, 0, end, &c, &s);
      best.Offer(c, s, d);
    }
  }
  *flat = (best.count == 0 || best.sad == 0) ? 1 : 0;
  return best.shift;
}
