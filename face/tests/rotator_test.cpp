// Bilinear resizer and the rotate/mirror copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/utl_sw_rotator.h"

namespace {

// Each test takes the rotator singleton in SetUp and passes it back with destroyInstance in
// TearDown, so every getInstance is paired with a destroyInstance.
class RotatorTest : public ::testing::Test {
 protected:
  void SetUp() override { rot = UtlSwRotator::getInstance(); }
  void TearDown() override { rot->destroyInstance(); }

  // The destination is sized exactly dw * dh and pre-filled with fill (0xAA by default). Any byte
  // the resizer skips keeps that value, and comparing the whole vector covers every output pixel.
  std::vector<uint8_t> Resize(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh, uint8_t fill = 0xAA) {
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh, fill);
    const UTL_BILINEAR_Y_RESIZER_STRUCT r{src.data(), sw, sh, dst.data(), dw, dh};
    rot->swBilinearResizer(&r);
    return dst;
  }
  // A fixed seed makes each test's pixels repeatable; every byte is the low eight bits of one
  // Mersenne Twister draw.
  static std::vector<uint8_t> Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& p : v) p = static_cast<uint8_t>(rng() & 0xFF);
    return v;
  }
  UtlSwRotator* rot = nullptr;
};

TEST_F(RotatorTest, EqualSizeCopies) {
  const auto src = Random(17 * 11, 1);
  EXPECT_EQ(Resize(src, 17, 11, 17, 11), src);
}

// Halving 48 to 24 takes each output pixel straight from source (2r, 2c), with no averaging of
// neighbours.
TEST_F(RotatorTest, HalvingSamplesEvenRowsAndColumns) {
  const auto src = Random(48 * 48, 2);
  const auto dst = Resize(src, 48, 48, 24, 24);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 24; ++c) ASSERT_EQ(dst[r * 24 + c], src[(2 * r) * 48 + 2 * c]) << r << "," << c;
  }
}

TEST_F(RotatorTest, DoublingThenHalvingRoundTrips) {
  const auto src = Random(10 * 12, 3);
  const auto big = Resize(src, 10, 12, 20, 24);
  // Even output positions land exactly on source pixels.
  for (int r = 0; r < 22; r += 2) {
    for (int c = 0; c < 20; c += 2) ASSERT_EQ(big[r * 20 + c], src[(r / 2) * 10 + c / 2]);
  }
  // Halving reads the even rows and columns of big, the same positions that doubling copied
  // straight from src, so the two resizes give back the source exactly.
  EXPECT_EQ(Resize(big, 20, 24, 10, 12), src);
}

TEST_F(RotatorTest, BilinearWeightsWithHalfUnitRounding) {
  // 2 x 2 to 4 x 4: output (1, 1) sits half-way between the four pixels.
  const std::vector<uint8_t> src = {0, 100, 50, 201};
  const auto dst = Resize(src, 2, 2, 4, 4);
  // Rows: a(0) = (0 + 100 + 1) / 2 -> 50, a(1) = (50 + 201 + 1) / 2 -> 126; out = (50 + 126 + 1) / 2 -> 88.
  EXPECT_EQ(dst[1 * 4 + 1], 88);
  // The last column's ceiling sample stays on the row's last pixel.
  EXPECT_EQ(dst[0 * 4 + 3], 100);
}

TEST_F(RotatorTest, EnlargingRowsLeavesTheLastRowUnwritten) {
  const auto src = Random(8 * 12, 4);
  // Doubling the height from 12 to 24 writes row 22 from source row 11 but never writes row 23,
  // which still holds the 0xAA pre-fill.
  const auto dst = Resize(src, 8, 12, 8, 24, 0xAA);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(dst[22 * 8 + c], src[11 * 8 + c]);
    EXPECT_EQ(dst[23 * 8 + c], 0xAA);
  }
}

TEST_F(RotatorTest, SingleOutputRowComesFromRowZero) {
  const auto src = Random(6 * 5, 5);
  // With one output row and an unchanged width, the result is the first six source bytes, that is
  // source row 0.
  const auto dst = Resize(src, 6, 5, 6, 1);
  EXPECT_EQ(dst, std::vector<uint8_t>(src.begin(), src.begin() + 6));
}

TEST_F(RotatorTest, EmptySizesWriteNothing) {
  const auto src = Random(16, 6);
  // Each row is source width, source height, destination width, destination height. A zero or
  // negative in any of them must leave all 64 bytes of 0x55 untouched.
  const int shapes[][4] = {{0, 4, 4, 4}, {4, 0, 4, 4}, {4, 4, 0, 4}, {4, 4, 4, 0}, {-4, 4, 4, 4}, {4, 4, -4, 4}};
  for (const auto& s : shapes) {
    std::vector<uint8_t> dst(64, 0x55);
    const UTL_BILINEAR_Y_RESIZER_STRUCT r{src.data(), s[0], s[1], dst.data(), s[2], s[3]};
    rot->swBilinearResizer(&r);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x55));
  }
}

// A w x h source rectangle at (2, 1) of a 16-wide plane, rotated into a
// destination rectangle at (3, 2) of a 20-wide plane.
struct Planes {
  std::vector<uint8_t> src = std::vector<uint8_t>(16 * 12);
  std::vector<uint8_t> dst = std::vector<uint8_t>(20 * 14, 0);
  // Positional fields: the source plane pointer, stride 16 and rectangle origin (2, 1) with size w
  // x h, then the destination pointer, stride 20 and origin (3, 2) with size dw x dh.
  YUV_ROTATOR_HANDLE_STRUCT_T Handle(uint32_t w, uint32_t h, uint32_t dw, uint32_t dh) {
    return {src.data(), 0, 16, 0, 2, 1, w, h, dst.data(), 0, 20, 0, 3, 2, dw, dh};
  }
  // S and D turn rectangle-relative (row, column) into plane indices using those strides and
  // origins.
  uint8_t S(uint32_t r, uint32_t c) const { return src[(1 + r) * 16 + 2 + c]; }
  uint8_t D(uint32_t r, uint32_t c) const { return dst[(2 + r) * 20 + 3 + c]; }
};

TEST_F(RotatorTest, RotationsPlacePixelsByTheirTables) {
  Planes p;
  p.src = Random(p.src.size(), 7);
  const uint32_t w = 5, h = 3;
  struct Case {
    int op;       // 0..6: 090, 180, 270, mirror 000, 090, 180, 270
    bool turned;  // destination is h wide, w high
    uint32_t (*row)(uint32_t r, uint32_t c, uint32_t dw, uint32_t dh);
    uint32_t (*col)(uint32_t r, uint32_t c, uint32_t dw, uint32_t dh);
  };
  // Each entry gives where source (r, c) lands. For op 0 with w = 5 and h = 3, the destination is
  // 3 wide and 5 high, so source (0, 0) goes to destination row 0, column 3 - 1 - 0 = 2.
  const Case cases[] = {
      {0, true, [](uint32_t, uint32_t c, uint32_t, uint32_t) { return c; },
       [](uint32_t r, uint32_t, uint32_t dw, uint32_t) { return dw - 1 - r; }},
      {1, false, [](uint32_t r, uint32_t, uint32_t, uint32_t dh) { return dh - 1 - r; },
       [](uint32_t, uint32_t c, uint32_t dw, uint32_t) { return dw - 1 - c; }},
      {2, true, [](uint32_t, uint32_t c, uint32_t, uint32_t dh) { return dh - 1 - c; },
       [](uint32_t r, uint32_t, uint32_t, uint32_t) { return r; }},
      {3, false, [](uint32_t r, uint32_t, uint32_t, uint32_t) { return r; },
       [](uint32_t, uint32_t c, uint32_t dw, uint32_t) { return dw - 1 - c; }},
      {4, true, [](uint32_t, uint32_t c, uint32_t, uint32_t) { return c; },
       [](uint32_t r, uint32_t, uint32_t, uint32_t) { return r; }},
      {5, false, [](uint32_t r, uint32_t, uint32_t, uint32_t dh) { return dh - 1 - r; },
       [](uint32_t, uint32_t c, uint32_t, uint32_t) { return c; }},
      {6, true, [](uint32_t, uint32_t c, uint32_t, uint32_t dh) { return dh - 1 - c; },
       [](uint32_t r, uint32_t, uint32_t dw, uint32_t) { return dw - 1 - r; }},
  };
  int index = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(index++);
    std::fill(p.dst.begin(), p.dst.end(), 0);
    const uint32_t dw = k.turned ? h : w, dh = k.turned ? w : h;
    const YUV_ROTATOR_HANDLE_STRUCT_T hd = p.Handle(w, h, dw, dh);
    int rc = -1;
    switch (k.op) {
      case 0: rc = rot->swYRotator090(&hd); break;
      case 1: rc = rot->swYRotator180(&hd); break;
      case 2: rc = rot->swYRotator270(&hd); break;
      case 3: rc = rot->swYRotatorMirror000(&hd); break;
      case 4: rc = rot->swYRotatorMirror090(&hd); break;
      case 5: rc = rot->swYRotatorMirror180(&hd); break;
      default: rc = rot->swYRotatorMirror270(&hd); break;
    }
    EXPECT_EQ(rc, 0);
    for (uint32_t r = 0; r < h; ++r) {
      // Only the 15 pixels of the rectangle are compared; the rest of the destination is not
      // checked.
      for (uint32_t c = 0; c < w; ++c) ASSERT_EQ(p.D(k.row(r, c, dw, dh), k.col(r, c, dw, dh)), p.S(r, c));
    }
  }
}

TEST_F(RotatorTest, QuarterTurnsRoundTrip) {
  const auto img = Random(7 * 4, 8);
  std::vector<uint8_t> turned(4 * 7), back(7 * 4);
  // These are whole-plane handles with origin (0, 0): there turns the 7 x 4 image into the 4 x 7
  // buffer, and home turns it back.
  const YUV_ROTATOR_HANDLE_STRUCT_T there{img.data(), 0, 7, 0, 0, 0, 7, 4, turned.data(), 0, 4, 0, 0, 0, 4, 7};
  const YUV_ROTATOR_HANDLE_STRUCT_T home{turned.data(), 0, 4, 0, 0, 0, 4, 7, back.data(), 0, 7, 0, 0, 0, 7, 4};
  rot->swYRotator090(&there);
  rot->swYRotator270(&home);
  EXPECT_EQ(back, img);
  // Mirror090 places (r, c) at (c, r), and Mirror270 places it at (dh - 1 - c, dw - 1 - r). Each
  // is its own inverse, so applying it twice restores the image.
  rot->swYRotatorMirror090(&there);
  rot->swYRotatorMirror090(&home);
  EXPECT_EQ(back, img);
  rot->swYRotatorMirror270(&there);
  rot->swYRotatorMirror270(&home);
  EXPECT_EQ(back, img);
}

TEST_F(RotatorTest, EmptySourceRectangleWritesNothing) {
  Planes p;
  // Handle(4, 0, 0, 4) gives a 4 x 0 source rectangle; both calls still return 0, and the zeroed
  // destination stays all zero.
  const YUV_ROTATOR_HANDLE_STRUCT_T hd = p.Handle(4, 0, 0, 4);
  EXPECT_EQ(rot->swYRotator090(&hd), 0);
  EXPECT_EQ(rot->swYRotatorMirror180(&hd), 0);
  EXPECT_EQ(p.dst, std::vector<uint8_t>(20 * 14, 0));
}

}  // namespace
