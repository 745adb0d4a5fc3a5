// Auxiliary candidate operations: the tracked-face stash, colour refresh
// and re-location, box copies and reshaping, neighbouring levels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "engine/fd_core.h"
#include "fd_test_support.h"

namespace {

// Gives boxes `==` and `<<`, so `EXPECT_EQ` can compare them and print both sides.
struct Box {
  int32_t x1, y1, x2, y2;
  bool operator==(const Box& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.x1 << ", " << b.y1 << ", " << b.x2 << ", " << b.y2 << "}";
}

// `BoxOf` reads the current box of a slot; `OrigOf` reads the `orig_` box that `copyRect` and
// `FaceBoxPositionUpdate` write.
Box BoxOf(const fd_cal_struct* c, int i) { return {c->x1[i], c->y1[i], c->x2[i], c->y2[i]}; }
Box OrigOf(const fd_cal_struct* c, int i) { return {c->orig_x1[i], c->orig_y1[i], c->orig_x2[i], c->orig_y2[i]}; }
void SetBox(fd_cal_struct* c, int i, Box b) {
  c->x1[i] = b.x1;
  c->y1[i] = b.y1;
  c->x2[i] = b.x2;
  c->y2[i] = b.y2;
}
void SetOrig(fd_cal_struct* c, int i, Box b) {
  c->orig_x1[i] = b.x1;
  c->orig_y1[i] = b.y1;
  c->orig_x2[i] = b.x2;
  c->orig_y2[i] = b.y2;
}

// Each test gets a fresh software-driver core and its table, released in `TearDown`. The zero
// boxes the tests expect in untouched slots come from this fresh table.
class AuxBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    core = FdCore::getInstance(kFdDrvSoftware);
    cal = core->FdCoreGetCalData();
  }
  void TearDown() override { core->destroyInstance(); }
  FdCore* core = nullptr;
  fd_cal_struct* cal = nullptr;
};

// A 100-wide box loses 20 (a fifth) on each side. The rip 3 face also loses 5 (a twentieth) top
// and bottom, while the rip 1 face keeps its height. Slot 2 is invalid and is skipped.
TEST_F(AuxBoxes, GenRectNarrowsTheBoxAndTrimsUprightFaces) {
  cal->valid[0] = cal->valid[1] = 1;
  SetBox(cal, 0, {0, 0, 100, 100});
  SetBox(cal, 1, {0, 0, 100, 100});
  cal->rip[0] = 3;
  cal->rip[1] = 1;
  SetBox(cal, 2, {0, 0, 100, 100});  // not live
  core->genRect(cal, 3);
  EXPECT_EQ(BoxOf(cal, 0), (Box{20, 5, 80, 95}));
  EXPECT_EQ(BoxOf(cal, 1), (Box{20, 0, 80, 100}));
  EXPECT_EQ(BoxOf(cal, 2), (Box{0, 0, 100, 100}));
  // Truncation toward zero on odd sizes and negative positions.
  SetBox(cal, 0, {-13, -7, 0, 10});  // w 13, h 17: x1 = -13 + 2.6, y1 = -7 + 0.85
  cal->rip[0] = 0;
  core->genRect(cal, 1);
  // -13 + 2.6 truncates to -10, 0 - 2.6 to -2, -7 + 0.85 to -6, and 10 - 0.85 to 9.
  EXPECT_EQ(BoxOf(cal, 0), (Box{-10, -6, -2, 9}));
}

TEST_F(AuxBoxes, ConvSquareMakesTheSquareOfTheSmallerSideOnTheSameCentre) {
  cal->valid[4] = 1;
  SetOrig(cal, 4, {10, 20, 50, 40});
  // Reads the `orig_` box (40 x 20 centred on (30, 30)) and writes a 20-wide square to the current
  // box: {20, 20, 40, 40}.
  core->convSquare(cal, 5);
  EXPECT_EQ(BoxOf(cal, 4), (Box{20, 20, 40, 40}));
  SetOrig(cal, 4, {-9, 0, 0, 30});  // side 9, centre (-4.5, 15): arithmetic shifts
  core->convSquare(cal, 5);
  EXPECT_EQ(BoxOf(cal, 4), (Box{-9, 10, 0, 19}));
  // Slots at n and beyond are left alone.
  SetBox(cal, 4, {1, 2, 3, 4});
  core->convSquare(cal, 4);
  EXPECT_EQ(BoxOf(cal, 4), (Box{1, 2, 3, 4}));
}

// Slot 1 is skipped as invalid, and slot 2 as not below n = 2, so both keep the zero `orig_` box.
TEST_F(AuxBoxes, CopyRectCopiesLiveBoxesBelowN) {
  for (int i = 0; i < 3; ++i) SetBox(cal, i, {i, i, i + 10, i + 10});
  cal->valid[0] = 1;
  cal->valid[1] = 0;
  cal->valid[2] = 1;
  core->copyRect(cal, 2);
  EXPECT_EQ(OrigOf(cal, 0), (Box{0, 0, 10, 10}));
  EXPECT_EQ(OrigOf(cal, 1), (Box{0, 0, 0, 0}));
  EXPECT_EQ(OrigOf(cal, 2), (Box{0, 0, 0, 0}));
}

// n = 65535 is cut to the table size, so the last slot is processed. Rip 0 is trimmed top and
// bottom like rip 3. `convSquare` rebuilds from the 100 x 100 box that `copyRect` stored, so it
// ignores the narrowed box.
TEST_F(AuxBoxes, SlotCountIsBoundedByTheTable) {
  cal->valid[FD_CAL_SLOT_NUM - 1] = 1;
  SetBox(cal, FD_CAL_SLOT_NUM - 1, {0, 0, 100, 100});
  SetOrig(cal, FD_CAL_SLOT_NUM - 1, {0, 0, 20, 10});
  core->copyRect(cal, 65535);
  EXPECT_EQ(OrigOf(cal, FD_CAL_SLOT_NUM - 1), (Box{0, 0, 100, 100}));
  core->genRect(cal, 65535);
  EXPECT_EQ(BoxOf(cal, FD_CAL_SLOT_NUM - 1), (Box{20, 5, 80, 95}));
  core->convSquare(cal, 65535);
  EXPECT_EQ(BoxOf(cal, FD_CAL_SLOT_NUM - 1), (Box{0, 0, 100, 100}));
}

// `keep_orig` 1 copies the current box into `orig_`, 0 on a live slot keeps `orig_`, and an
// invalid slot has `orig_` cleared. Every flag is then set back to 1.
TEST_F(AuxBoxes, FaceBoxPositionUpdate) {
  cal->valid[0] = 1;
  cal->keep_orig[0] = 1;
  SetBox(cal, 0, {1, 2, 3, 4});
  cal->valid[1] = 1;
  cal->keep_orig[1] = 0;  // relocated onto its old place: keeps the old box
  SetBox(cal, 1, {5, 6, 7, 8});
  SetOrig(cal, 1, {4, 5, 6, 7});
  cal->valid[2] = 0;
  cal->keep_orig[2] = 0;
  SetOrig(cal, 2, {9, 9, 9, 9});
  core->FaceBoxPositionUpdate(cal);
  EXPECT_EQ(OrigOf(cal, 0), (Box{1, 2, 3, 4}));
  EXPECT_EQ(OrigOf(cal, 1), (Box{4, 5, 6, 7}));
  EXPECT_EQ(OrigOf(cal, 2), (Box{0, 0, 0, 0}));
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) ASSERT_EQ(cal->keep_orig[i], 1) << i;
}

// The neighbours of a level are one below and one above, held to levels 0..13.
TEST_F(AuxBoxes, NeighbouringLevels) {
  struct Case {
    int level, lo, hi;
  };
  for (const Case c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{6, 5, 7}, Case{12, 11, 13}, Case{13, 12, 13}}) {
    int lo = -9, hi = -9;
    core->LocalFDDetectSizeSelection(c.level, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.level;
    EXPECT_EQ(hi, c.hi) << c.level;
  }
  camtest::LogCapture log;
  int lo = -9, hi = -9;
  // Levels out of range are treated as the nearest valid level: -1 as 0 and 40 as 13. Each logs an
  // error, as does the null output pointer below, for three in all.
  core->LocalFDDetectSizeSelection(-1, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  core->LocalFDDetectSizeSelection(40, &lo, &hi);
  EXPECT_EQ(lo, 12);
  EXPECT_EQ(hi, 13);
  core->LocalFDDetectSizeSelection(3, nullptr, &hi);
  EXPECT_EQ(log.Count("", 'E'), 3u);
}

// Each call with a null table logs exactly one error.
TEST_F(AuxBoxes, NullTablesAreRefused) {
  camtest::LogCapture log;
  core->FaceBoxPositionUpdate(nullptr);
  core->copyRect(nullptr, 1);
  core->genRect(nullptr, 1);
  core->convSquare(nullptr, 1);
  core->FaceSkinValueStatistics(nullptr);
  EXPECT_EQ(log.Count("", 'E'), 5u);
}

class Stash : public AuxBoxes {
 protected:
  // Every field is derived from `id`, so a restored slot shows which face it came from: box
  // id..id+3, `orig_` id+4..id+7, cv id x 10.
  void Live(int i, int32_t type, int32_t id) {
    cal->valid[i] = 1;
    cal->track_type[i] = type;
    SetBox(cal, i, {id, id + 1, id + 2, id + 3});
    SetOrig(cal, i, {id + 4, id + 5, id + 6, id + 7});
    cal->featureidx[i] = static_cast<uint8_t>(id % 12 + 1);
    cal->level[i] = static_cast<uint8_t>(id % 14);
    cal->cv[i] = id * 10;
  }
};

// At version 30, only `track_type` 3 slots (0, 2, 7) move into the stash, in slot order, and are
// freed. Stash entry 1 therefore holds slot 2 (`orig_` 304..307).
TEST_F(Stash, ExtractThenRestorePutsTrackedFacesBackAfterTheLiveOnes) {
  core->fd_version = 30;
  Live(0, 3, 100);
  Live(1, 0, 200);
  Live(2, 3, 300);
  Live(7, 3, 700);
  core->ExtractOtFace();
  EXPECT_EQ(core->ot_stash_num, 3u);
  EXPECT_EQ(cal->valid[0], 0);
  EXPECT_EQ(cal->valid[2], 0);
  EXPECT_EQ(cal->valid[7], 0);
  EXPECT_EQ(cal->valid[1], 1);
  EXPECT_EQ(OrigOf(&core->ot_stash, 1), (Box{304, 305, 306, 307}));

  // The detection frame leaves its faces in slots 0..2; slot 3 is free.
  Live(0, 1, 10);
  Live(1, 1, 20);
  Live(2, 1, 30);
  // With operation 0, the live detection faces get `track_type` 0. The stashed faces fill the free
  // slots 3, 4 and 5 in stash order, leaving slot 6 free.
  core->operation = 0;
  core->RestoreOtFace();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cal->track_type[i], 0) << i;  // detection frame
  const int ids[3] = {100, 300, 700};
  for (int k = 0; k < 3; ++k) {
    const int s = 3 + k;
    EXPECT_EQ(cal->valid[s], 1) << s;
    EXPECT_EQ(cal->track_type[s], 3) << s;
    EXPECT_EQ(BoxOf(cal, s), (Box{ids[k], ids[k] + 1, ids[k] + 2, ids[k] + 3})) << s;
    EXPECT_EQ(OrigOf(cal, s), (Box{ids[k] + 4, ids[k] + 5, ids[k] + 6, ids[k] + 7})) << s;
    EXPECT_EQ(cal->cv[s], ids[k] * 10);
    EXPECT_EQ(cal->level[s], ids[k] % 14);
    EXPECT_EQ(cal->featureidx[s], ids[k] % 12 + 1);
  }
  EXPECT_EQ(cal->valid[6], 0);
}

// From version 40 on, only the current box is stashed; the stash's `orig_` box stays zero.
TEST_F(Stash, PreMergeBoxIsStashedOnlyBelowVersion40) {
  core->fd_version = 40;
  Live(0, 3, 100);
  core->ExtractOtFace();
  EXPECT_EQ(OrigOf(&core->ot_stash, 0), (Box{0, 0, 0, 0}));
  EXPECT_EQ(BoxOf(&core->ot_stash, 0), (Box{100, 101, 102, 103}));
}

// With nothing stashed and operation 1, each live slot up to the first free one (slot 2) gets
// `track_type` 1.
TEST_F(Stash, EmptyStashStopsAtTheFirstFreeSlot) {
  Live(0, 0, 1);
  Live(1, 2, 2);
  Live(3, 0, 3);
  core->ot_stash_num = 0;
  core->operation = 1;
  core->RestoreOtFace();
  EXPECT_EQ(cal->track_type[0], 1);
  EXPECT_EQ(cal->track_type[1], 1);
  EXPECT_EQ(cal->track_type[3], 0);  // after the first free slot: untouched
  EXPECT_EQ(cal->valid[2], 0);
  // Another operation leaves the track types as they are.
  core->operation = 5;
  cal->track_type[0] = 2;
  core->RestoreOtFace();
  EXPECT_EQ(cal->track_type[0], 2);
}

// Restoring fills only free slots: stash entry 0 goes to slot 1, and entry 1 passes over the live
// slot 2 to reach slot 3.
TEST_F(Stash, RestoredFacesNeverOverwriteLiveCandidates) {
  core->fd_version = 30;
  Live(0, 3, 100);
  Live(1, 3, 200);
  core->ExtractOtFace();
  // Slot 0 live, slot 1 free, slot 2 live, slot 3 free.
  Live(0, 1, 10);
  Live(2, 1, 30);
  core->operation = 1;
  core->RestoreOtFace();
  EXPECT_EQ(BoxOf(cal, 1), (Box{100, 101, 102, 103}));
  EXPECT_EQ(BoxOf(cal, 2), (Box{30, 31, 32, 33}));  // kept
  EXPECT_EQ(BoxOf(cal, 3), (Box{200, 201, 202, 203}));
  EXPECT_EQ(cal->valid[3], 1);
}

// Every slot is stashed, and 5 are then retaken by live faces. Stash entries 0.. fill slots 5 to
// the end, so the last slot holds entry `FD_CAL_SLOT_NUM` - 6. The 5 entries left over are
// reported in one error.
TEST_F(Stash, StashLargerThanTheFreeSlotsStaysInsideTheTable) {
  for (int i = 0; i < FD_CAL_SLOT_NUM; ++i) Live(i, 3, i);
  core->ExtractOtFace();
  EXPECT_EQ(core->ot_stash_num, static_cast<uint32_t>(FD_CAL_SLOT_NUM));
  for (int i = 0; i < 5; ++i) Live(i, 0, 9000 + i);
  camtest::LogCapture log;
  core->RestoreOtFace();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cal->x1[i], 9000 + i);
  EXPECT_EQ(cal->x1[5], 0);  // first stashed face
  EXPECT_EQ(cal->x1[FD_CAL_SLOT_NUM - 1], FD_CAL_SLOT_NUM - 6);
  EXPECT_TRUE(log.Contains("no free slot for 5 of 1026", 'E'));
}

// Colour statistics over a 64 x 48 RGB565 detection image.
class Colour : public ::testing::Test {
 protected:
  // A single 64 x 48 level in integral mode, prepared with a detection frame. The work size is
  // checked so the painted coordinates match the image the core reads.
  static constexpr int kW = 64;
  static constexpr int kH = 48;
  void SetUp() override {
    fdtest::EngineSetup setup;
    setup.widths = {kW};
    setup.heights = {kH};
    setup.integral_mode = 1;
    engine = fdtest::MakeEngine(setup);
    core = engine->core;
    FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*engine, 0, 1);
    core->FdCoreSetProcInfo(&proc);
    cal = core->FdCoreGetCalData();
    ASSERT_EQ(core->work_width, kW);
    ASSERT_EQ(core->work_height, kH);
  }
  // Keeps the top 5, 6 and 5 bits. Multiples of 8 (4 for green), such as 200, 120 and 80,
  // therefore survive the packing exactly.
  static uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
  // Paints columns [c0, c1) and rows [r0, r1).
  void Paint(int c0, int c1, int r0, int r1, uint16_t p) {
    // Writes straight into the engine's detection image, row-major with stride `kW`.
    auto* img = reinterpret_cast<uint16_t*>(engine->image());
    for (int y = r0; y < r1; ++y) {
      for (int x = c0; x < c1; ++x) img[y * kW + x] = p;
    }
  }
  // A face asking for re-location, stored colour (r, g, b).
  void Recheck(int i, Box b, uint8_t frame, uint8_t r, uint8_t g, uint8_t bl, int valid = 1) {
    cal->valid[i] = valid;
    cal->recheck[i] = 1;
    cal->featureidx[i] = frame;
    SetBox(cal, i, b);
    SetOrig(cal, i, b);
    cal->mean_r[i] = r;
    cal->mean_g[i] = g;
    cal->mean_b[i] = bl;
    cal->rg_ratio[i] = g != 0 ? static_cast<float>(r) / g : 0.0f;
    cal->track_type[i] = 1;
  }

  std::unique_ptr<fdtest::Engine> engine;
  FdCore* core = nullptr;
  fd_cal_struct* cal = nullptr;
};

// Without recheck, the box stays put and the stored means move halfway to the inner box's colour:
// (100 + 200) / 2 = 150, (100 + 120) / 2 = 110 and (100 + 80) / 2 = 90. The ratio and luma use the
// inner box alone.
TEST_F(Colour, RefreshAveragesTheMeansOfTheInnerBox) {
  Paint(0, kW, 0, kH, Rgb565(0, 0, 0));
  Paint(12, 36, 12, 36, Rgb565(200, 120, 80));  // exactly the inner box of (8, 8, 40, 40)
  cal->valid[0] = 1;
  SetBox(cal, 0, {8, 8, 40, 40});
  cal->mean_r[0] = cal->mean_g[0] = cal->mean_b[0] = 100;
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->mean_r[0], 150);
  EXPECT_EQ(cal->mean_g[0], 110);
  EXPECT_EQ(cal->mean_b[0], 90);
  EXPECT_FLOAT_EQ(cal->rg_ratio[0], 200.0f / 120.0f);
  EXPECT_EQ(cal->mean_y[0], (117 * 80 + 306 * 200 + 601 * 120 + 512) >> 10);
  EXPECT_EQ(BoxOf(cal, 0), (Box{8, 8, 40, 40}));
  EXPECT_EQ(cal->relocated_num, 0);
}

TEST_F(Colour, RelocationMovesTheBoxToTheMatchingWindow) {
  // Stored colour A on columns 17.. (window 2 of the box at x 8..40, shift 5),
  // another colour left of it.
  const uint16_t a = Rgb565(200, 120, 80), b = Rgb565(60, 150, 200);
  Paint(0, kW, 0, kH, a);
  Paint(0, 17, 0, kH, b);
  Recheck(0, {8, 8, 40, 40}, 1, 200, 120, 80);
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->cv[0], 0);
  // A matching window moves the box with it. It sets cv to 0, `track_type` to 2 and counts one
  // relocation.
  EXPECT_EQ(BoxOf(cal, 0), (Box{13, 8, 45, 40}));
  EXPECT_EQ(cal->valid[0], 1);
  EXPECT_EQ(cal->track_type[0], 2);
  EXPECT_EQ(cal->recheck[0], 0);
  EXPECT_EQ(cal->keep_orig[0], 1);  // moved by 5, more than the tolerance 3
  EXPECT_EQ(cal->relocated_num, 1);
}

TEST_F(Colour, QuarterTurnedFacesMoveAlongTheRows) {
  const uint16_t a = Rgb565(200, 120, 80), b = Rgb565(60, 150, 200);
  Paint(0, kW, 0, kH, a);
  Paint(0, kW, 0, 17, b);  // rows above 17 differ
  Recheck(0, {8, 8, 40, 40}, 5, 200, 120, 80);
  core->FaceSkinValueStatistics(cal);
  // Frame 5 shifts the search by 5 rows instead of 5 columns.
  EXPECT_EQ(BoxOf(cal, 0), (Box{8, 13, 40, 45}));
  EXPECT_EQ(cal->track_type[0], 2);
}

TEST_F(Colour, WindowPastTheImageEndsTheSearchAndTheBoxIsClamped) {
  Paint(0, kW, 0, kH, Rgb565(200, 120, 80));
  // The box reaches past the image; its inner box (columns 35..64) reaches
  // column 64: means 0, so the search ends at once.  The box is clamped to
  // column 63 and row 47 and lies within 3 of its old place.
  Recheck(0, {30, 20, 70, 50}, 1, 200, 120, 80);
  SetOrig(cal, 0, {29, 22, 63, 47});
  core->FaceSkinValueStatistics(cal);
  // cv 1000 and `track_type` 1 are what a face keeps when no window matched.
  EXPECT_EQ(cal->cv[0], 1000);
  EXPECT_EQ(BoxOf(cal, 0), (Box{30, 20, 63, 47}));
  // The edges differ from the old box by 1, 2, 0 and 0.
  EXPECT_EQ(cal->keep_orig[0], 0);  // every edge within 3 of the old box
  EXPECT_EQ(cal->track_type[0], 1);
  EXPECT_EQ(cal->relocated_num, 0);
}

TEST_F(Colour, DarkFirstWindowEndsTheSearch) {
  // Window 0 (columns 12..35) is all dark; window 2 (17..40) has mean
  // 5 x 240 / 24 = 50, which matches the stored grey 50: not taken.
  Paint(0, kW, 0, kH, Rgb565(0, 0, 0));
  Paint(36, 41, 0, kH, Rgb565(240, 240, 240));
  Recheck(0, {8, 8, 40, 40}, 1, 50, 50, 50);
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->cv[0], 1000);
  EXPECT_EQ(BoxOf(cal, 0), (Box{8, 8, 40, 40}));
  EXPECT_EQ(cal->track_type[0], 1);
  EXPECT_EQ(cal->relocated_num, 0);
  // The request is cleared even though nothing matched.
  EXPECT_EQ(cal->recheck[0], 0);
}

TEST_F(Colour, DifferencesAgainstAStoredMeanOfZeroAreDefined) {
  // Stored red 0 (and so ratio 0): a window with red 0 differs by nothing,
  // one with some red cannot match.
  struct Case {
    uint32_t red;
    int32_t cv;
    int32_t track_type;
  };
  // Against a stored red of 0, window red 0 matches (cv 0, type 2). Red 8 does not match, and cv
  // stays 1000.
  for (const Case c : {Case{0, 0, 2}, Case{8, 1000, 1}}) {
    Paint(0, kW, 0, kH, Rgb565(c.red, 100, 96));
    Recheck(0, {8, 8, 40, 40}, 1, 0, 100, 96);
    core->FaceSkinValueStatistics(cal);
    EXPECT_EQ(cal->cv[0], c.cv) << c.red;
    EXPECT_EQ(cal->track_type[0], c.track_type) << c.red;
  }
  // Stored green 0: ratio stored 0 against a window ratio of 0.
  Paint(0, kW, 0, kH, Rgb565(96, 0, 96));
  Recheck(1, {8, 8, 40, 40}, 1, 96, 0, 96);
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->cv[1], 0);
}

TEST_F(Colour, RelocatedFreeSlotBecomesLiveAndFailedOnesAreCleared) {
  Paint(0, kW, 0, kH, Rgb565(200, 120, 80));
  // When a free slot's search succeeds, the slot becomes live. When it fails, the slot's box,
  // confidence, means and ratio are all zeroed.
  Recheck(0, {16, 8, 48, 40}, 1, 200, 120, 80, 0);  // free slot asking for re-location: found
  Recheck(1, {16, 8, 48, 40}, 1, 30, 200, 30, 0);   // wrong colour: stays free and is cleared
  cal->rg_ratio[1] = 0.15f;
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->valid[0], 1);
  EXPECT_EQ(cal->track_type[0], 2);
  EXPECT_EQ(cal->relocated_num, 1);
  EXPECT_EQ(cal->valid[1], 0);
  EXPECT_EQ(BoxOf(cal, 1), (Box{0, 0, 0, 0}));
  EXPECT_EQ(cal->cv[1], 0);
  EXPECT_EQ(cal->mean_r[1], 0);
  EXPECT_EQ(cal->mean_g[1], 0);
  EXPECT_EQ(cal->rg_ratio[1], 0.0f);
}

TEST_F(Colour, NoImageNoChange) {
  camtest::LogCapture log;
  Recheck(0, {8, 8, 40, 40}, 1, 200, 120, 80);
  cal->image = nullptr;
  // Without an image, the call logs an error and changes nothing, so the recheck request stays
  // pending.
  core->FaceSkinValueStatistics(cal);
  EXPECT_EQ(cal->recheck[0], 1);
  EXPECT_TRUE(log.Contains("FaceSkinValueStatistics", 'E'));
}

}  // namespace
