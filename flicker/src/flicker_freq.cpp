// Power of the flicker signal at the nine candidate frequencies, seam
// bridging and upsampling.
#include <stdlib.h>

#include "flicker_internal.h"

using namespace flk;

namespace {

constexpr int32_t kMaxRobustWindows = 27;  // 9 x 2^W must stay within 32 bits

// The table holds one row of flickerTableLen entries per candidate, with rows stored back to back.
const int32_t* CosRow(int k) { return flickerCosTable + static_cast<size_t>(k) * flickerTableLen; }
const int32_t* SinRow(int k) { return flickerSinTable + static_cast<size_t>(k) * flickerTableLen; }

// Rejects null pointers, missing tables and lengths longer than a table row. A negative length
// passes, and the summing loops then run zero times.
bool CheckSignal(const void* a, const void* powers, int64_t length, const char* who) {
  if (a == nullptr || powers == nullptr) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, null arguments\n", who, __LINE__);
    return false;
  }
  if (!TablesReady()) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, no tables: initialise first\n", who, __LINE__);
    return false;
  }
  if (length > flickerTableLen) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, %lld samples exceed the table length %d\n", who, __LINE__,
                       static_cast<long long>(length), flickerTableLen);
    return false;
  }
  return true;
}

// Sums of x[i] * table[i] over [from, to) with 32-bit products.
void PartialSums32(const int32_t* x, int32_t from, int32_t to, int k, int64_t* c, int64_t* s) {
  const int32_t* cr = CosRow(k);
  const int32_t* sr = SinRow(k);
  int64_t sc = 0, ss = 0;
  for (int32_t i = from; i < to; ++i) {
    // MulW wraps each product, while the running sums are kept in 64 bits.
    sc += MulW(x[i], cr[i]);
    ss += MulW(x[i], sr[i]);
  }
  *c = sc;
  *s = ss;
}

// Scales both sums down by shift, truncates each to 32 bits, then squares and adds them with
// wrapping 32-bit arithmetic.
int32_t Power32(int64_t c, int64_t s, int shift) {
  int32_t a = static_cast<int32_t>(RShift64(c, shift));
  int32_t b = static_cast<int32_t>(RShift64(s, shift));
  return AddW(MulW(a, a), MulW(b, b));
}

// Truncates to 32 bits like Power32, but squares in 64 bits, so each square fits and only the
// final addition can wrap.
int64_t Power64(int64_t c, int64_t s, int shift) {
  int64_t a = static_cast<int32_t>(RShift64(c, shift));
  int64_t b = static_cast<int32_t>(RShift64(s, shift));
  return Add64W(a * a, b * b);
}

// Holds the number of windows and the sum of their positive lengths.
struct Windows {
  int32_t count;
  int64_t total;
};

// Window geometry of the robust forms; lengths below 1 are empty windows.
bool CheckWindows(const int32_t* first, const int32_t* second, int32_t windowCount, const int32_t* slots,
                  const int32_t* powers, Windows* w, const char* who) {
  if (second == nullptr || slots == nullptr || windowCount < 0 || windowCount > kMaxRobustWindows) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, bad window description (count %d)\n", who, __LINE__,
                       windowCount);
    return false;
  }
  int64_t total = 0;
  // Zero and negative lengths add nothing, so the table-length check in CheckSignal covers only
  // samples that are actually read.
  for (int32_t u = 0; u < windowCount; ++u) total += slots[u] > 0 ? slots[u] : 0;
  if (!CheckSignal(first, powers, total, who)) return false;
  w->count = windowCount;
  w->total = total;
  return true;
}

// Holds the per-window partial sums and the mask table. The destructor frees whatever Get
// allocated.
struct Scratch {
  int64_t* cosSums = nullptr;
  int64_t* sinSums = nullptr;
  void* table = nullptr;
  ~Scratch() {
    free(cosSums);
    free(sinSums);
    free(table);
  }
  bool Get(int32_t windows, size_t entrySize) {
    // Two sums per window, one for each signal. At least one pair is allocated so that a zero
    // count still gets a valid allocation.
    size_t sums = 2 * static_cast<size_t>(windows > 0 ? windows : 1);
    cosSums = static_cast<int64_t*>(calloc(sums, sizeof(int64_t)));
    sinSums = static_cast<int64_t*>(calloc(sums, sizeof(int64_t)));
    // kCandidates << windows entries: one row of kCandidates powers for each of the 2^windows
    // masks.
    table = calloc(static_cast<size_t>(kCandidates) << windows, entrySize);
    return cosSums != nullptr && sinSums != nullptr && table != nullptr;
  }
};

// Partial sums of every window of both signals for candidate k.
void WindowSums(const int32_t* first, const int32_t* second, const Windows& w, const int32_t* slots, int k,
                Scratch* sc) {
  // Windows lie end to end from index 0 and use the same index range in both signals. Slot 2u
  // holds the second signal's sums and 2u + 1 the first's. Empty windows get zero sums and do not
  // advance start.
  int32_t start = 0;
  for (int32_t u = 0; u < w.count; ++u) {
    int32_t len = slots[u];
    if (len < 1) {
      sc->cosSums[2 * u] = sc->sinSums[2 * u] = 0;
      sc->cosSums[2 * u + 1] = sc->sinSums[2 * u + 1] = 0;
      continue;
    }
    PartialSums32(second, start, start + len, k, &sc->cosSums[2 * u], &sc->sinSums[2 * u]);
    PartialSums32(first, start, start + len, k, &sc->cosSums[2 * u + 1], &sc->sinSums[2 * u + 1]);
    start += len;
  }
}

// Bit u of mask picks, for window u, the first signal (1) or the second (0). Example: with two
// windows, mask 2 takes window 0 from second and window 1 from first.
void MaskSums(const Scratch& sc, int32_t windows, uint32_t mask, int64_t* c, int64_t* s) {
  int64_t cs = 0, ss = 0;
  for (int32_t u = 0; u < windows; ++u) {
    int32_t pick = static_cast<int32_t>((mask >> u) & 1u);
    cs += sc.cosSums[2 * u + pick];
    ss += sc.sinSums[2 * u + pick];
  }
  *c = cs;
  *s = ss;
}

}  // namespace

namespace flk {

void ComputeFreqPlain(const int32_t* signal, int32_t length, int32_t* powers) {
  // Example: length 1000 gives shift 9 + 5 = 14. Length 0 gives shift 5 and zero sums, so all
  // powers are 0.
  int shift = findlog2(length) + 5;
  for (int k = 0; k < kCandidates; ++k) {
    int64_t c = 0, s = 0;
    if (length >= 1) PartialSums32(signal, 0, length, k, &c, &s);
    powers[k] = Power32(c, s, shift);
  }
}

}  // namespace flk

void flicker_compute_freq(const int32_t* signal, int32_t length, int32_t* powers) {
  if (!CheckSignal(signal, powers, length, "flicker_compute_freq")) return;
  ComputeFreqPlain(signal, length, powers);
}

// Accumulates full 64-bit products and scales only by log2(length). All nine powers are then
// shifted by one common exponent so that the largest lies in [2^22, 2^23).
void flicker_compute_freq_SONY(const int32_t* signal, int32_t length, int32_t* powers) {
  if (!CheckSignal(signal, powers, length, "flicker_compute_freq_SONY")) return;
  int shift = findlog2(length);
  int64_t p[kCandidates];
  int64_t largest = -1;
  for (int k = 0; k < kCandidates; ++k) {
    int64_t c = 0, s = 0;
    const int32_t* cr = CosRow(k);
    const int32_t* sr = SinRow(k);
    for (int32_t i = 0; i < length; ++i) {
      c += static_cast<int64_t>(signal[i]) * cr[i];
      s += static_cast<int64_t>(signal[i]) * sr[i];
    }
    p[k] = Power64(c, s, shift);
    if (p[k] > largest) largest = p[k];
  }
  // Example: largest = 2^30 gives 2^30 >> 22 = 256 and e = 8, leaving the largest at 2^22.
  // Anything below 2^22 gives e = 0 and no shift.
  int e = findlog2(largest >> 22);
  for (int k = 0; k < kCandidates; ++k) powers[k] = static_cast<int32_t>(RShift64(p[k], e));
}

// For every way of taking each window from first or second, this computes the nine powers. It
// copies into powers the row that get_current_llr scores highest. Mask 0, which takes every window
// from second, seeds the choice, and ties keep the earlier mask.
void flicker_compute_freq_robust(const int32_t* first, const int32_t* second, int32_t windowCount,
                                 const int32_t* slotLengths, int32_t* powers) {
  Windows w;
  if (!CheckWindows(first, second, windowCount, slotLengths, powers, &w, "flicker_compute_freq_robust")) return;
  Scratch sc;
  if (!sc.Get(w.count, sizeof(int32_t))) {
    FLK_LOGE("scratch allocation failed\n");
    return;
  }
  int32_t* table = static_cast<int32_t*>(sc.table);
  const int shift = findlog2(w.total) + 5;
  // A window count of zero leaves a single mask, whose sums are all zero.
  const uint32_t masks = 1u << w.count;
  for (int k = 0; k < kCandidates; ++k) {
    WindowSums(first, second, w, slotLengths, k, &sc);
    for (uint32_t m = 0; m < masks; ++m) {
      int64_t c, s;
      MaskSums(sc, w.count, m, &c, &s);
      table[static_cast<size_t>(m) * kCandidates + k] = Power32(c, s, shift);
    }
  }
  int32_t bestScore = 0;
  for (uint32_t m = 0; m < masks; ++m) {
    const int32_t* entry = table + static_cast<size_t>(m) * kCandidates;
    int32_t score = get_current_llr(entry, kCandidates);
    if (m == 0 || score > bestScore) {
      bestScore = score;
      for (int k = 0; k < kCandidates; ++k) powers[k] = entry[k];
    }
  }
}

// Works like the 32-bit robust form with 64-bit powers. One exponent is applied to every entry of
// every mask, so all rows share one scale before they are narrowed to 32 bits for scoring.
void flicker_compute_freq_robust_SONY(const int32_t* first, const int32_t* second, int32_t windowCount,
                                      const int32_t* slotLengths, int32_t* powers) {
  Windows w;
  if (!CheckWindows(first, second, windowCount, slotLengths, powers, &w, "flicker_compute_freq_robust_SONY")) {
    return;
  }
  Scratch sc;
  if (!sc.Get(w.count, sizeof(int64_t))) {
    FLK_LOGE("scratch allocation failed\n");
    return;
  }
  int64_t* table = static_cast<int64_t*>(sc.table);
  const int shift = findlog2(w.total);
  const uint32_t masks = 1u << w.count;
  int64_t largest = -1;
  for (int k = 0; k < kCandidates; ++k) {
    WindowSums(first, second, w, slotLengths, k, &sc);
    for (uint32_t m = 0; m < masks; ++m) {
      int64_t c, s;
      MaskSums(sc, w.count, m, &c, &s);
      int64_t p = Power64(c, s, shift);
      table[static_cast<size_t>(m) * kCandidates + k] = p;
    }
  }
  const size_t entries = static_cast<size_t>(masks) * kCandidates;
  for (size_t i = 0; i < entries; ++i) {
    if (table[i] > largest) largest = table[i];
  }
  const int e = findlog2(largest >> 22);
  for (size_t i = 0; i < entries; ++i) table[i] = RShift64(table[i], e);
  int32_t bestScore = 0;
  int32_t narrow[kCandidates];
  for (uint32_t m = 0; m < masks; ++m) {
    const int64_t* entry = table + static_cast<size_t>(m) * kCandidates;
    for (int k = 0; k < kCandidates; ++k) narrow[k] = static_cast<int32_t>(entry[k]);
    int32_t score = get_current_llr(narrow, kCandidates);
    if (m == 0 || score > bestScore) {
      bestScore = score;
      for (int k = 0; k < kCandidates; ++k) powers[k] = narrow[k];
    }
  }
}

// Bridges the seam after each window by linear interpolation between two anchor samples g apart,
// overwriting the g - 1 samples between them. A negative gaps[i] moves the left anchor back into
// window i. A span is only bridged when g ≥ 2, and a span reaching past the signal is logged and
// skipped.
void flicker_interpolation(int32_t* signal, const int32_t* slotLengths, const int32_t* gaps, int32_t windowCount) {
  if (windowCount <= 1) return;
  if (signal == nullptr || slotLengths == nullptr || gaps == nullptr) {
    FLK_LOGE("null arguments\n");
    return;
  }
  int64_t total = 0;
  for (int32_t u = 0; u < windowCount; ++u) total += slotLengths[u];
  int64_t start = 0;
  for (int32_t i = 0; i + 1 < windowCount; ++i) {
    const int64_t a = gaps[i];
    const int64_t b = gaps[i + 1];
    int64_t g = 0;
    if (a < 0) {
      // Example: a = -2 and b = 1 give g = 4. The left anchor is the window's last sample moved
      // back by 2.
      g = 1 - a + (b >= 0 ? b : 0);
    } else if (b > 0) {
      g = b + 1;
    }
    if (g >= 2) {
      int64_t left = start + slotLengths[i] - 1 + (a < 0 ? a : 0);
      if (left < 0 || left + g >= total) {
        FLK_LOGE("seam %d outside the signal (left %lld, span %lld)\n", i, static_cast<long long>(left),
                 static_cast<long long>(g));
      } else {
        const int64_t p = signal[left];
        const int64_t q = signal[left + g];
        // r is 2^26 / g, so (v * r) >> 26 approximates v / g. Example: p = 0, q = 400, g = 4, t =
        // 1 gives v = 400, and 400·2^24 plus the 2^25 bias, shifted by 26, is 100.
        const int64_t r = static_cast<int64_t>((uint32_t{1} << 26) / static_cast<uint64_t>(g));
        for (int64_t t = 1; t < g; ++t) {
          int64_t v = Add64W(Mul64W(t, q), Mul64W(g - t, p));
          int64_t prod = Mul64W(v, r);
          int64_t bias = prod < 0 ? (int64_t{1} << 25) - 1 : (int64_t{1} << 25);
          signal[left + t] = static_cast<int32_t>(Add64W(prod, bias) >> 26);
        }
      }
    }
    start += slotLengths[i];
  }
}

// Writes linear-interpolation upsampling by 2 or by 4 into out. Any other factor writes only
// out[0]. When lastBlock is zero the loop reaches i = n, so in has to hold n + 1 samples.
void upsample_vector(const int32_t* in, int32_t n, int32_t* out, int32_t lastBlock, int32_t factor) {
  if (n < 1) return;
  if (in == nullptr || out == nullptr) {
    FLK_LOGE("null arguments\n");
    return;
  }
  // The midpoint uses a wrapping add and then a right shift.
  auto mid = [](int32_t p, int32_t q) { return AddW(p, q) >> 1; };
  out[0] = in[0];
  const int32_t last = lastBlock == 0 ? n : n - 1;
  if (factor == 2) {
    for (int32_t i = 1; i <= last; ++i) {
      if (i < n) out[2 * i] = in[i];
      out[2 * i - 1] = mid(in[i - 1], in[i]);
    }
  } else if (factor == 4) {
    // Example: in[0] = 0 and in[1] = 8 give out[1..4] = 2, 4, 6, 8.
    for (int32_t i = 1; i <= last; ++i) {
      int32_t m = mid(in[i - 1], in[i]);
      out[4 * i] = in[i];
      out[4 * i - 2] = m;
      out[4 * i - 3] = mid(out[4 * i - 4], m);
      out[4 * i - 1] = mid(in[i], m);
    }
  }
}
