// The phase-detection EXIF rings counted past INT32_MAX: both objects keep
// writing the next slot of the ring and the debug record keeps listing it
// oldest first.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

constexpr int kFrames = 5;
constexpr int32_t kLens[kFrames] = {100, 200, 300, 400, 500};

// Slot of the ring that counting on from start gives the i-th entry.
int SlotAfter(int64_t start, int i) { return static_cast<int>((start + i) % PD_DBG_EXIF_ENTRY_NUM); }

// The entries of the last five frames, each marked by its lens position,
// are the last five of the nine the record lists.
void ExpectRecordEndsWithTheFrames(NS3A::IPdAlgo& algo, const char* at) {
  AF_DEBUG_INFO_T rec;
  memset(&rec, 0, sizeof(rec));
  ASSERT_EQ(0, algo.getDebugInfo(rec));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(kLens[i]),
              rec.Tag[14 * (PD_DBG_EXIF_ENTRY_NUM - kFrames + i) + 4].u4FieldValue)
        << at << " frame " << i;
  }
}

// Five frames with the class's ring count starting at INT32_MAX - 2 (frame
// gives the input of one lens position): each entry goes to the slot that
// counting on gives, the count stays above the ring size, and the record
// ends with the five frames.
template <typename Frame>
void ExpectRingCountsPastIntMax(NS3A::IPdAlgo& algo, int32_t& count, const PD_DBG_EXIF_T* ring, Frame frame,
                                const char* at) {
  const int64_t start = INT32_MAX - 2;
  count = static_cast<int32_t>(start);
  for (int i = 0; i < kFrames; ++i) {
    PD_INPUT_T in = frame(kLens[i]);
    PD_OUTPUT_T out = {};
    ASSERT_EQ(0, algo.handlePD(in, out)) << at << " frame " << i;
    EXPECT_EQ(kLens[i], ring[SlotAfter(start, i)].i4CurLensPos) << at << " frame " << i;
    EXPECT_GT(count, PD_DBG_EXIF_ENTRY_NUM - 1) << at << " frame " << i;
    EXPECT_EQ(SlotAfter(start, i + 1), count % PD_DBG_EXIF_ENTRY_NUM) << at << " frame " << i;
  }
  ExpectRecordEndsWithTheFrames(algo, at);
}

TEST(PdExifCount, PixelPairRingCountsPastIntMax) {
  Layout l;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  SetUpPixelPair(a, l, DefaultTuning());
  std::vector<uint16_t> raw = ShiftedRaw(l, 4);
  ExpectRingCountsPastIntMax(
      a, gPdDbgExifDataCnt, gPdDbgExifData,
      [&](int32_t lens) {
        PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
        PD_EXTRACT_DATA_T ex;
        memset(&ex, 0, sizeof(ex));
        EXPECT_EQ(0, a.extractPD(in, ex));
        return ToInput(ex, lens);
      },
      "pixel pairs");
}

TEST(PdExifCount, DualPixelRingCountsPastIntMax) {
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  ASSERT_EQ(0, SetUpDual(d, DefaultTuning()));
  // The right samples follow the left ones' texture three samples later.
  Bytes buf = DualPairs(3);
  ExpectRingCountsPastIntMax(
      d, gDPdDbgExifDataCnt, gDPdDbgExifData,
      [&](int32_t lens) {
        PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 300, 40, 0}};
        PD_EXTRACT_DATA_T ex;
        memset(&ex, 0, sizeof(ex));
        EXPECT_EQ(0, d.extractPD(in, ex));
        PD_INPUT_T fin = ToInput(ex, lens);
        fin.i4Gain = 2048;
        return fin;
      },
      "dual pixels");
}

}  // namespace
