/*
 * Checks the 16-byte block copy and fill routines and the timing-tag stubs. The copy and fill
 * tests write into a buffer prefilled with a sentinel byte and check that exactly len bytes
 * change. The timing test checks that init logs one message and that the marks add no log lines.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera_test_support.h"
#include "nuvor_utility.h"

namespace {

// Lengths around the 16-byte block size, at an odd offset so neither
// pointer is aligned.
const unsigned kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 255, 1000};

TEST(BlockCopy, CopiesExactlyLenBytesAtAnyAlignment) {
  for (unsigned len : kLengths) {
    for (unsigned off : {0u, 1u, 7u}) {
      // The 64 spare bytes keep source offset 3 and destination offset up to 7 in bounds, and
      // leave sentinel bytes after the copy to check.
      std::vector<uint8_t> src(len + 64), dst(len + 64, 0xEE);
      // Each byte is i * 31 + 5 truncated, so neighbouring bytes differ and a shifted copy fails.
      for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 31 + 5);
      EXPECT_EQ(vmemcpy(dst.data() + off, src.data() + 3, len), 1);
      for (unsigned i = 0; i < off; ++i) ASSERT_EQ(dst[i], 0xEE) << "before, len " << len;
      for (unsigned i = 0; i < len; ++i) ASSERT_EQ(dst[off + i], src[3 + i]) << "len " << len << " i " << i;
      for (size_t i = off + len; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << "after, len " << len;
    }
  }
}

TEST(BlockFill, FillsExactlyLenBytesWithTheLowByte) {
  for (unsigned len : kLengths) {
    // 0x1FF and -1 both fill with 0xFF, so only the low byte may count.
    for (int value : {0, 0x5A, 0x1FF, -1}) {
      std::vector<uint8_t> dst(len + 40, 0x11);
      EXPECT_EQ(vmemset(dst.data() + 5, value, len), 1);
      for (unsigned i = 0; i < 5; ++i) ASSERT_EQ(dst[i], 0x11);
      for (unsigned i = 0; i < len; ++i) ASSERT_EQ(dst[5 + i], static_cast<uint8_t>(value & 0xFF)) << "len " << len;
      for (size_t i = 5 + len; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0x11) << "len " << len;
    }
  }
}

TEST(TimingTags, InitReportsDisabledAndMarksDoNothing) {
  camtest::LogCapture log;
  EXPECT_EQ(UtlTrcTagInit(), 1);
  EXPECT_TRUE(log.Contains("TRC TAG is Disabled", 'D', "utilTrcCtrl"));
  // Lines logged so far; the calls below must add none.
  const size_t lines = log.Lines().size();
  UtlTrcTagStart(0, "NRInit");
  UtlTrcTagEnd(0, "NRInit");
  UtlTrcTagOneShot(1, "x", 5);
  UtlTrcTagUninit();
  EXPECT_EQ(log.Lines().size(), lines);
}

}  // namespace
