// Pixel extraction from raw frames and phase-detection buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// Shorthand for the failure code that extractPD and handlePD return.
constexpr int32_t kFail = PD_E_FAIL;

// A position-dependent pattern kept under 1024, so every value fits 10 bits and each pixel's
// coordinates can be checked.
uint16_t RawValue(int x, int y) { return static_cast<uint16_t>((x * 3 + y * 7) % 1024); }

std::vector<uint16_t> PatternRaw(const Layout& l) {
  // Row-major, one 16-bit value per pixel, with rawW values per row.
  std::vector<uint16_t> raw(static_cast<size_t>(l.rawW) * l.rawH);
  for (int y = 0; y < l.rawH; ++y)
    for (int x = 0; x < l.rawW; ++x) raw[static_cast<size_t>(y) * l.rawW + x] = RawValue(x, y);
  return raw;
}

// 10-bit packing: four pixels in five bytes, from the lowest bit up.
Bytes Pack10(const std::vector<uint16_t>& raw, int w, int h, int stride) {
  // Four pixels take 40 bits, packed little-endian into five bytes. A stride of 1280 bytes holds
  // 256 groups, which is 1024 pixels. Trailing pixels beyond a multiple of 4 are not packed.
  Bytes out(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int g = 0; g < w / 4; ++g) {
      uint64_t v = 0;
      for (int k = 0; k < 4; ++k) v |= static_cast<uint64_t>(raw[static_cast<size_t>(y) * w + 4 * g + k] & 1023) << (10 * k);
      for (int b = 0; b < 5; ++b) out[static_cast<size_t>(y) * stride + 5 * g + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return out;
}

class PdExtract : public ::testing::Test {
 protected:
  void SetUp() override { SetUpPixelPair(a, l, DefaultTuning()); }
  // Checks every slot of a 80 x 8 extraction of the block at (bx0, by0).
  void ExpectPattern(const PD_EXTRACT_DATA_T& d, int bx0, int by0) {
    // A 640 x 64 area gives two samples per 16 pixels each way: 640/16 x 2 = 80 columns and 64/16
    // x 2 = 8 rows.
    ASSERT_EQ(80u * 8u, NS3A::pd::SampleCount(d.pu2LData));
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 80; ++col) {
        // Within each 16 x 16 block, the columns sit at offsets 2 and 10, the left rows at offsets
        // 6 and 14, and the right rows 4 lines above. For example, col 3 and row 1 give x = bx0 +
        // 26, a left y of by0 + 14 and a right y of by0 + 10.
        const int a0 = col % 2, b0 = row % 2;
        const int x = bx0 + 16 * (col / 2) + 2 + 8 * a0;
        const int yl = by0 + 16 * (row / 2) + 6 + 8 * b0, yr = yl - 4;
        const size_t s = static_cast<size_t>(row) * 80 + col;
        ASSERT_EQ(RawValue(x, yl), d.pu2LData[s]) << row << "," << col;
        ASSERT_EQ(RawValue(x, yr), d.pu2RData[s]) << row << "," << col;
        ASSERT_EQ(x - bx0, d.pu2LPos[s]);
        ASSERT_EQ(x - bx0, d.pu2RPos[s]) << "both position arrays hold the left positions";
      }
    }
  }
  Layout l;
  PdAlgo a{NSIspTuning::ESensorDev_Main};
};

TEST_F(PdExtract, UnpackedRawGivesTheLeftAndRightPixels) {
  std::vector<uint16_t> raw = PatternRaw(l);
  // The window's type field (3) is copied to the output area unchanged.
  PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 3}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, a.extractPD(in, out));
  EXPECT_EQ(208, out.rPDArea.i4X);
  EXPECT_EQ(304, out.rPDArea.i4Y);
  EXPECT_EQ(640, out.rPDArea.i4W);
  EXPECT_EQ(64, out.rPDArea.i4H);
  EXPECT_EQ(3, out.rPDArea.i4Type);
  ExpectPattern(out, 208, 304);
  ReleaseExtract(out);
}

TEST_F(PdExtract, PackedRawReadsTheSamePixels) {
  std::vector<uint16_t> raw = PatternRaw(l);
  Bytes packed = Pack10(raw, l.rawW, l.rawH, 1280);
  // getPixelFromUnpackRaw decodes a single pixel from the packed buffer, so it is checked against
  // the unpacked pattern before a full extraction.
  EXPECT_EQ(RawValue(5, 9), a.getPixelFromUnpackRaw(packed.data(), 5, 9, 1280));
  PD_CONFIG_T cfg = MakeConfig(l);
  // The packed flag and stride tell extractPD to decode 10-bit groups instead of reading 16-bit
  // values.
  cfg.i4RawPacked = 1;
  cfg.i4RawStride = 1280;
  a.setPDBlockInfo(cfg);
  PD_EXTRACT_INPUT_T in = {packed.data(), nullptr, {200, 300, 100, 50, 0}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, a.extractPD(in, out));
  ExpectPattern(out, 208, 304);
  ReleaseExtract(out);
}

TEST_F(PdExtract, PackedBytesDecode) {
  uint8_t line[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  // Pixel 0 is the first byte plus the low 2 bits of the second (0x34 & 3 = 0) shifted up 8,
  // giving 0x012. Pixel 1 is 0x34 >> 2 = 0x0D plus (0x56 & 0xF) << 6 = 0x180, giving 0x18D.
  EXPECT_EQ(0x012, a.getPixelFromUnpackRaw(line, 0, 0, 5));
  EXPECT_EQ(0x18D, a.getPixelFromUnpackRaw(line, 1, 0, 5));
  EXPECT_EQ((0x56 >> 4) + ((0x78 & 0x3F) << 4), a.getPixelFromUnpackRaw(line, 2, 0, 5));
  EXPECT_EQ((0x78 >> 6) + (0x9A << 2), a.getPixelFromUnpackRaw(line, 3, 0, 5));
}

TEST_F(PdExtract, PhaseDetectionBufferWhenNoRaw) {
  // Two planes of 96 rows of 128 samples, left first.
  std::vector<uint16_t> planes(2u * 96 * 128);
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 96; ++r)
      for (int c = 0; c < 128; ++c) planes[(static_cast<size_t>(p) * 96 + r) * 128 + c] = static_cast<uint16_t>(p * 2000 + r * 10 + c);
  std::vector<uint16_t> raw = PatternRaw(l);
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  PD_EXTRACT_INPUT_T in = {nullptr, planes.data(), {200, 300, 100, 50, 0}};
  ASSERT_EQ(0, a.extractPD(in, out));
  // The block starts at plane row 304 / 8 and column 208 / 8.
  EXPECT_EQ(38 * 10 + 26, out.pu2LData[0]);
  EXPECT_EQ(2000 + 38 * 10 + 26, out.pu2RData[0]);
  // The last sample, row 7 and column 79, reads plane row 38 + 7 = 45 and column 26 + 79 = 105.
  EXPECT_EQ(2000 + 45 * 10 + 26 + 79, out.pu2RData[7 * 80 + 79]);
  ReleaseExtract(out);
  // With both buffers the raw frame is read.
  in = {raw.data(), planes.data(), {200, 300, 100, 50, 0}};
  ASSERT_EQ(0, a.extractPD(in, out));
  ExpectPattern(out, 208, 304);
  ReleaseExtract(out);
}

TEST_F(PdExtract, NarrowWindowIsWidenedAndKeptOnTheGrid) {
  std::vector<uint16_t> raw = PatternRaw(l);
  // A 10-pixel-wide window at x 1000 is widened to the 640-pixel block and moved left so it ends
  // at the image edge: 1024 - 640 = 384.
  PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {1000, 100, 10, 10, 0}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, a.extractPD(in, out));
  EXPECT_EQ(1024 - 640, out.rPDArea.i4X);
  EXPECT_EQ(640, out.rPDArea.i4W);
  ExpectPattern(out, 384, out.rPDArea.i4Y);
  ReleaseExtract(out);
}

TEST_F(PdExtract, FailuresLeaveTheOutputAlone) {
  std::vector<uint16_t> raw = PatternRaw(l);
  struct Case {
    void* raw;
    PD_AREA_T win;
    const char* message;
  };
  // The cases are a null buffer, a window as wide as the image, a start on the right edge, a
  // negative start, and zero height. Each must log an E-level message under the AAA tag.
  const Case cases[] = {
      {nullptr, {10, 10, 100, 100, 0}, "[extractPD] pd buffer is null"},
      {raw.data(), {0, 0, 1024, 100, 0}, "[extractPD] AF Win x:0, y:0, w:1024, h:100 is wrong"},
      {raw.data(), {1024, 0, 10, 10, 0}, "[extractPD] AF Win x:1024"},
      {raw.data(), {-1, 0, 10, 10, 0}, "[extractPD] AF Win x:-1"},
      {raw.data(), {0, 0, 10, 0, 0}, "h:0 is wrong"},
  };
  for (const auto& c : cases) {
    PD_EXTRACT_INPUT_T in = {c.raw, nullptr, c.win};
    PD_EXTRACT_DATA_T out;
    // Filling the output with a byte pattern and keeping a copy detects any write, even a partial
    // one, before the failure.
    memset(&out, 0x5A, sizeof(out));
    PD_EXTRACT_DATA_T before = out;
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, a.extractPD(in, out)) << c.message;
    EXPECT_TRUE(logs.Contains(c.message, 'E', "AAA")) << c.message;
    EXPECT_EQ(0, memcmp(&before, &out, sizeof(out))) << c.message;
  }
}

TEST_F(PdExtract, BinningScalesTheCallersWindowEvenOnFailure) {
  // With a bin scale of 2, the caller's window is doubled in place before the buffers are checked,
  // so in.rAFWin changes even though extraction fails for lack of both buffers.
  a.m_i4BinScaleX = 2;
  a.m_i4BinScaleY = 2;
  PD_EXTRACT_INPUT_T in = {nullptr, nullptr, {100, 50, 200, 100, 0}};
  PD_EXTRACT_DATA_T out;
  EXPECT_EQ(kFail, a.extractPD(in, out));
  EXPECT_EQ(200, in.rAFWin.i4X);
  EXPECT_EQ(100, in.rAFWin.i4Y);
  EXPECT_EQ(400, in.rAFWin.i4W);
  EXPECT_EQ(200, in.rAFWin.i4H);
}

TEST_F(PdExtract, OrientationReversesSamplesAndMirrorsTheBlock) {
  Layout big = l;
  big.rawW = 4000;
  big.rawH = 3000;
  big.blkX = 250;
  big.blkY = 187;
  PdAlgo b(NSIspTuning::ESensorDev_Main);
  SetUpPixelPair(b, big, DefaultTuning());
  // Orientation 3 reverses each sample array and mirrors the block in both axes.
  b.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(3));
  PD_AREA_T block = {10, 20, 40, 30, 0};
  uint16_t* L = NS3A::pd::AllocSamples(8);
  uint16_t* R = NS3A::pd::AllocSamples(8);
  uint16_t* LP = NS3A::pd::AllocSamples(8);
  uint16_t* RP = NS3A::pd::AllocSamples(8);
  for (int i = 0; i < 8; ++i) {
    L[i] = static_cast<uint16_t>(i);
    R[i] = static_cast<uint16_t>(100 + i);
    LP[i] = static_cast<uint16_t>(200 + i);
    RP[i] = 999;
  }
  // The right-position array comes back as the reversed left positions, not its own 999s. The
  // block moves to 4000 - 10 - 40 = 3950 and 3000 - 20 - 30 = 2950.
  ASSERT_EQ(0, b.rotatePDInfo(block, &L, &R, &LP, &RP));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(7 - i, L[i]);
    EXPECT_EQ(107 - i, R[i]);
    EXPECT_EQ(207 - i, LP[i]);
    EXPECT_EQ(207 - i, RP[i]);
  }
  EXPECT_EQ(3950, block.i4X);
  EXPECT_EQ(2950, block.i4Y);
  NS3A::pd::FreeSamples(L);
  NS3A::pd::FreeSamples(R);
  NS3A::pd::FreeSamples(LP);
  NS3A::pd::FreeSamples(RP);
}

// A tuning block larger than the raw image is read only as far as the image
// goes: the record keeps the block, and handlePD refuses it.
TEST_F(PdExtract, BlockLargerThanTheImageReadsOnlyTheImage) {
  std::vector<uint16_t> raw = PatternRaw(l);
  struct Case {
    int32_t sizeX, sizeY, orientation;
    // The image part: a 1024-wide image gives 1024/16 x 2 = 128 columns, and the 96 rows likewise
    // cover its full height.
    size_t samples;  // the image's part: two samples per 16 pixels each way
  };
  const Case cases[] = {
      {1000000, 8, 1, 128u * 8u},
      {20, 1000000, 0, 20u * 96u},
      {1000000, 1000000, 3, 128u * 96u},
  };
  for (const auto& c : cases) {
    const std::string at = std::to_string(c.sizeX) + " x " + std::to_string(c.sizeY);
    PD_TUNING_DATA_T t = DefaultTuning();
    t.i4FocusPDSizeX = c.sizeX;
    t.i4FocusPDSizeY = c.sizeY;
    SetUpPixelPair(a, l, t);
    a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(c.orientation));
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
    PD_EXTRACT_DATA_T d;
    memset(&d, 0, sizeof(d));
    ASSERT_EQ(0, a.extractPD(in, d)) << at;
    // The reported area keeps the tuning size unclipped at 8 pixels per sample, while the arrays
    // hold only the image part.
    EXPECT_EQ(8 * c.sizeX, d.rPDArea.i4W) << at;
    EXPECT_EQ(8 * c.sizeY, d.rPDArea.i4H) << at;
    for (const uint16_t* p : {d.pu2LData, d.pu2RData, d.pu2LPos, d.pu2RPos})
      EXPECT_EQ(c.samples, NS3A::pd::SampleCount(p)) << at;
    PD_INPUT_T fin = ToInput(d, 500);
    // Non-zero starting values show that handlePD leaves the output alone when it refuses the
    // block.
    PD_OUTPUT_T out = {1, 2, 3.0f, 4, 5};
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, a.handlePD(fin, out)) << at;
    char msg[128];
    snprintf(msg, sizeof(msg), "[handlePD] PD Win x:%d, y:%d, w:%d, h:%d is wrong", d.rPDArea.i4X, d.rPDArea.i4Y,
             d.rPDArea.i4W, d.rPDArea.i4H);
    EXPECT_TRUE(logs.Contains(msg, 'E', "AAA")) << at;
    EXPECT_EQ(1, out.i4FocusLensPos) << at;
    ASSERT_EQ(d.pu2LData, fin.pu2LData) << at << ": the buffers stay with the caller";
    ReleaseExtract(d);
  }
}

// Dual-pixel buffer of 100 x 50 pairs in each layout.
uint16_t DualR(int y, int x) { return static_cast<uint16_t>((y * 7 + x * 3) & 1023); }
// XOR with a nonzero constant makes every left sample differ from its right one, so a swapped pair
// would be caught.
uint16_t DualL(int y, int x) { return static_cast<uint16_t>(DualR(y, x) ^ 0x155); }

// Builds the same 100 x 50 pairs in one of several layouts and reports the stride in bytes and the
// line count that the configuration must describe.
Bytes DualBuffer(int fmt, int& stride, int& lines) {
  const int W = 100, H = 50;
  Bytes b;
  auto put16 = [&](size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
  };
  switch (fmt) {
    case 0:
      // Format 0: each pair is two 16-bit little-endian values, right then left, so 4 bytes per
      // pair.
      stride = 4 * W;
      lines = H;
      b.assign(static_cast<size_t>(stride) * lines, 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          put16(static_cast<size_t>(y) * stride + 4 * x, DualR(y, x));
          put16(static_cast<size_t>(y) * stride + 4 * x + 2, DualL(y, x));
        }
      break;
    case 1:
      // Format 1: a full right plane followed by a full left plane, each 2W bytes per line, so 2H
      // lines in all.
      stride = 2 * W;
      lines = 2 * H;
      b.assign(static_cast<size_t>(stride) * lines, 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          put16(static_cast<size_t>(y) * stride + 2 * x, DualR(y, x));
          put16(static_cast<size_t>(y + H) * stride + 2 * x, DualL(y, x));
        }
      break;
    case 2: {
      // Format 2: samples alternate right and left. Each group of four takes five bytes, with the
      // upper 8 bits in bytes 0-3 and the low 2 bits of sample k at bits 2k of byte 4.
      stride = 2 * W * 10 / 8;
      lines = H;
      b.assign(static_cast<size_t>(stride) * lines, 0);
      for (int y = 0; y < H; ++y)
        for (int p = 0; p < 2 * W; ++p) {
          const uint16_t v = (p % 2 == 0) ? DualR(y, p / 2) : DualL(y, p / 2);
          uint8_t* g = &b[static_cast<size_t>(y) * stride + (p / 4) * 5];
          g[p % 4] = static_cast<uint8_t>(v >> 2);
          g[4] |= static_cast<uint8_t>((v & 3) << (2 * (p % 4)));
        }
      break;
    }
    case 4:
      // Format 4: five bytes per pair, with the upper bits of right and left in bytes 0 and 1 and
      // both low-bit pairs in byte 4. Bytes 2 and 3 stay zero.
      stride = 5 * W;
      lines = H;
      b.assign(static_cast<size_t>(stride) * lines, 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          uint8_t* g = &b[static_cast<size_t>(y) * stride + 5 * x];
          g[0] = static_cast<uint8_t>(DualR(y, x) >> 2);
          g[1] = static_cast<uint8_t>(DualL(y, x) >> 2);
          g[4] = static_cast<uint8_t>((DualR(y, x) & 3) | ((DualL(y, x) & 3) << 2));
        }
      break;
    default:
      stride = 4 * W;
      lines = H;
      // Other formats: a buffer of all 0xFF, so any value read from it would be nonzero.
      b.assign(static_cast<size_t>(stride) * lines, 0xFF);
      break;
  }
  return b;
}

class DualExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    PD_TUNING_DATA_T t = DefaultTuning();
    // A 20 x 4 sample block is the base size that the window tests centre.
    t.i4FocusPDSizeX = 20;
    t.i4FocusPDSizeY = 4;
    PD_INIT_T init = MakeInit(DualCali(), t);
    ASSERT_EQ(0, d.initPD(init));
  }
  void Configure(int fmt, int stride, int lines) {
    PD_CONFIG_T cfg = DualConfig(200, 100, fmt, stride, lines);
    d.setPDBlockInfo(cfg);
  }
  DualPdAlgo d{NSIspTuning::ESensorDev_Main};
};

TEST_F(DualExtract, EveryBufferFormatGivesTheSamePairs) {
  for (int fmt : {0, 1, 2, 3, 4}) {
    int stride = 0, lines = 0;
    // Format 3 is fed format 2's bytes and must decode the same pairs.
    Bytes buf = DualBuffer(fmt == 3 ? 2 : fmt, stride, lines);
    Configure(fmt, stride, lines);
    PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, 0}};
    PD_EXTRACT_DATA_T out;
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(0, d.extractPD(in, out)) << fmt;
    EXPECT_EQ(40, out.rPDArea.i4X);
    EXPECT_EQ(60, out.rPDArea.i4W);
    // The block of 20 x 4 samples is centred in the 30 x 10 window; it starts
    // at the odd pair 25.
    EXPECT_EQ(25, out.rPDBlock.i4X) << fmt;
    // The window in pairs is 60/2 = 30 by 20/2 = 10, starting at (20, 10). Centring a 20 x 4 block
    // gives x = 20 + (30 - 20)/2 = 25 and y = 10 + (10 - 4)/2 = 13.
    EXPECT_EQ(13, out.rPDBlock.i4Y) << fmt;
    ASSERT_EQ(20, out.rPDBlock.i4W);
    ASSERT_EQ(4, out.rPDBlock.i4H);
    // Dual-pixel extraction gives no position arrays.
    EXPECT_EQ(nullptr, out.pu2LPos);
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 20; ++j) {
        ASSERT_EQ(DualR(13 + k, 25 + j), out.pu2RData[k * 20 + j]) << fmt << " " << k << "," << j;
        ASSERT_EQ(DualL(13 + k, 25 + j), out.pu2LData[k * 20 + j]) << fmt << " " << k << "," << j;
      }
    ReleaseExtract(out);
  }
}

TEST_F(DualExtract, UnknownFormatGivesZeros) {
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(9, stride, lines);
  Configure(9, stride, lines);
  PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, 0}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, d.extractPD(in, out));
  // An unrecognised format yields zero samples even though the buffer is all 0xFF.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(0, out.pu2LData[i] | out.pu2RData[i]);
  ReleaseExtract(out);
}

TEST_F(DualExtract, ReadsStayInsideTheDescribedBuffer) {
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(1, stride, lines);
  // The configuration claims only the right plane: the left reads give 0.
  Bytes half(buf.begin(), buf.begin() + buf.size() / 2);
  Configure(1, stride, lines / 2);
  PD_EXTRACT_INPUT_T in = {nullptr, half.data(), {40, 20, 60, 20, 0}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, d.extractPD(in, out));
  EXPECT_EQ(DualR(13, 25), out.pu2RData[0]);
  EXPECT_EQ(0, out.pu2LData[0]);
  ReleaseExtract(out);
}

TEST_F(DualExtract, OrientationAndFailures) {
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(0, stride, lines);
  Configure(0, stride, lines);
  d.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(3));
  PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, 0}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, d.extractPD(in, out));
  // The block is mirrored within the 100 x 50 pairs: 100 - 45 = 55 and 50 - 17 = 33. The samples
  // are reversed, so the first is the old last, (16, 44), and the last is the old first, (13, 25).
  EXPECT_EQ(100 - (25 + 20), out.rPDBlock.i4X);
  EXPECT_EQ(50 - (13 + 4), out.rPDBlock.i4Y);
  EXPECT_EQ(DualR(16, 44), out.pu2RData[0]);
  EXPECT_EQ(DualR(13, 25), out.pu2RData[79]);
  ReleaseExtract(out);
  // The orientation stays set on the instance, so it is reset before the failure checks.
  d.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(0));

  camtest::LogCapture logs;
  // A raw frame does not substitute for the PD buffer in dual-pixel mode.
  PD_EXTRACT_INPUT_T noBuf = {buf.data(), nullptr, {40, 20, 60, 20, 0}};
  EXPECT_EQ(kFail, d.extractPD(noBuf, out));
  EXPECT_TRUE(logs.Contains("[extractPD] PD buffer is null", 'E'));
  // The window ends at 150 + 51 = 201 and is rejected.
  PD_EXTRACT_INPUT_T wide = {nullptr, buf.data(), {150, 20, 51, 20, 0}};
  EXPECT_EQ(kFail, d.extractPD(wide, out));
  EXPECT_TRUE(logs.Contains("[extractPD] AF Win x:150, y:20, w:51, h:20 is wrong", 'E'));
}

TEST_F(DualExtract, FaceWindowUsesItsBlockLimits) {
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = 20;
  t.i4FocusPDSizeY = 4;
  // With the face switch on, a window of type 3 is clamped by the face minimum and maximum instead
  // of the focus size.
  t.i4FaceBlkSzEn = 1;
  t.i4FaceMinBlkW = 24;
  t.i4FaceMinBlkH = 4;
  t.i4FaceMaxBlkW = 26;
  t.i4FaceMaxBlkH = 7;
  PD_INIT_T init = MakeInit(DualCali(), t);
  d.initPD(init);
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(0, stride, lines);
  Configure(0, stride, lines);
  PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, 3}};
  PD_EXTRACT_DATA_T out;
  memset(&out, 0, sizeof(out));
  ASSERT_EQ(0, d.extractPD(in, out));
  // Width 30 limited to 26; height 10 limited to 7, then down to a multiple of 2.
  EXPECT_EQ(26, out.rPDBlock.i4W);
  EXPECT_EQ(6, out.rPDBlock.i4H);
  EXPECT_EQ(3, out.rPDBlock.i4Type);
  ReleaseExtract(out);
}

// A tuning block larger than the PD buffer (100 x 50 pairs) is read only as
// far as the buffer goes: the record keeps the block, and handlePD refuses it.
TEST_F(DualExtract, BlockLargerThanTheBufferReadsOnlyTheBuffer) {
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(0, stride, lines);
  struct Case {
    const char* name;
    // Non-capturing lambdas convert to this plain function pointer, so each case edits its own
    // tuning field.
    void (*edit)(PD_TUNING_DATA_T&);
    int32_t type, orientation, blockW, blockH;
    size_t samples;
  };
  const Case cases[] = {
      {"size x", [](PD_TUNING_DATA_T& t) { t.i4FocusPDSizeX = 1000000; }, 0, 1, 1000000, 4, 100u * 4u},
      {"face width",
       [](PD_TUNING_DATA_T& t) {
         t.i4FaceBlkSzEn = 1;
         t.i4FaceMinBlkW = t.i4FaceMaxBlkW = 1000000;
       },
       3, 0, 1000000, 4, 100u * 4u},
      {"touch height",
       [](PD_TUNING_DATA_T& t) {
         t.i4TouchBlkSzEn = 1;
         t.i4TouchMinBlkH = t.i4TouchMaxBlkH = 1000000;
       },
       1, 2, 20, 1000000, 20u * 50u},
      {"both sizes",
       [](PD_TUNING_DATA_T& t) {
         t.i4FocusPDSizeX = 1000000;
         t.i4FocusPDSizeY = 1000000;
       },
       0, 3, 1000000, 1000000, 100u * 50u},
  };
  for (const auto& c : cases) {
    PD_TUNING_DATA_T t = DefaultTuning();
    t.i4FocusPDSizeX = 20;
    t.i4FocusPDSizeY = 4;
    c.edit(t);
    PD_INIT_T init = MakeInit(DualCali(), t);
    ASSERT_EQ(0, d.initPD(init)) << c.name;
    Configure(0, stride, lines);
    d.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(c.orientation));
    PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, c.type}};
    PD_EXTRACT_DATA_T out;
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(0, d.extractPD(in, out)) << c.name;
    EXPECT_EQ(c.blockW, out.rPDBlock.i4W) << c.name;
    EXPECT_EQ(c.blockH, out.rPDBlock.i4H) << c.name;
    EXPECT_EQ(c.samples, NS3A::pd::SampleCount(out.pu2LData)) << c.name;
    EXPECT_EQ(c.samples, NS3A::pd::SampleCount(out.pu2RData)) << c.name;
    PD_INPUT_T fin = ToInput(out, 500);
    // Non-zero starting values show that the refused call leaves the output alone.
    PD_OUTPUT_T res = {1, 2, 3.0f, 4, 5};
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, d.handlePD(fin, res)) << c.name;
    char msg[128];
    snprintf(msg, sizeof(msg), "[handlePD] PD samples (%d) do not hold the %d x %d block", static_cast<int>(c.samples),
             c.blockW, c.blockH);
    EXPECT_TRUE(logs.Contains(msg, 'E', "AAA")) << c.name;
    EXPECT_EQ(1, res.i4FocusLensPos) << c.name;
    ASSERT_EQ(out.pu2LData, fin.pu2LData) << c.name << ": the buffers stay with the caller";
    ReleaseExtract(out);
  }
}

TEST_F(DualExtract, DumpsWhenTheirPropertiesAsk) {
  camtest::ScopedStorageRoot root;
  int stride = 0, lines = 0;
  Bytes buf = DualBuffer(0, stride, lines);
  {
    // The calibration-dump and log properties are read during initPD only, so they are scoped to
    // that block. The raw-dump property stays set for the extractions.
    camtest::ScopedProperty cali("cali_dump.pd.enable", "1");
    camtest::ScopedProperty dbg("debug.pd.enable", "1");
    PD_TUNING_DATA_T t = DefaultTuning();
    t.i4FocusPDSizeX = 20;
    t.i4FocusPDSizeY = 4;
    PD_INIT_T init = MakeInit(DualCali(), t);
    d.initPD(init);
  }
  Configure(0, stride, lines);
  camtest::ScopedProperty raw("dump.pd.enable", "1");
  // The dump step counter is static, so it is reset to make file names start at step00 and end at
  // a count of 2 after two calls.
  DualPdAlgo::s_i4DumpStep = 0;
  camtest::LogCapture logs;
  PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 60, 20, 0}};
  PD_EXTRACT_DATA_T out;
  for (int call = 0; call < 2; ++call) {
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(0, d.extractPD(in, out));
    ReleaseExtract(out);
  }
  struct stat st;
  ASSERT_EQ(0, stat(root.Map("/sdcard/pd_vc.raw").c_str(), &st));
  EXPECT_EQ(static_cast<off_t>(buf.size()), st.st_size) << "a shorter buffer is not read past its end";
  const std::string dir = root.Map("/sdcard/ROI_50_26_40_8/");
  ASSERT_EQ(0, stat((dir + "step00_imR_20_4.raw").c_str(), &st));
  // A 20 x 4 block at 2 bytes per sample gives 160 bytes. The full frame file is 200 x 50 x 2 =
  // 20000 bytes.
  EXPECT_EQ(20 * 4 * 2, st.st_size);
  EXPECT_EQ(0, stat((dir + "step00_imL_20_4.raw").c_str(), &st));
  ASSERT_EQ(0, stat((dir + "step00_im_200_50.raw").c_str(), &st));
  EXPECT_EQ(200 * 50 * 2, st.st_size);
  // The second call's mkdir fails because the folder already exists, so it writes no step01 files
  // and logs at D level.
  EXPECT_NE(0, stat((dir + "step01_imR_20_4.raw").c_str(), &st)) << "the second dump finds the folder present";
  EXPECT_TRUE(logs.Contains("[extractPDPixel] fail to mkdir /sdcard/ROI_50_26_40_8/", 'D'));
  EXPECT_EQ(2, DualPdAlgo::s_i4DumpStep);
  // These static enables outlive the instance and would turn on dumps and logs in later tests.
  DualPdAlgo::s_i4CaliDumpEn = 0;
  DualPdAlgo::s_i4LogEn = 0;
}

}  // namespace
