/*
 * Tests the flash helpers through their public calls: a memory tracker that records each
 * allocation with a label, logs unknown releases and lists leaks, integer powers, path joining, a
 * byte scrambler with file reads and writes, digit checks, count files, text dumps of images, path
 * screening and saturating truncation. File helpers run under camtest::ScopedStorageRoot, and the
 * test reads the results back through root.Map to see the bytes written. Log output is checked
 * through camtest::LogCapture, which gathers the lines written while it is alive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"
#include "flash_util.h"

namespace {

using NS3A::FlashMemTracker;

// Returns the whole file as a string; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A 40-character label is cut to its first 32 characters.
TEST(FlashMemTracker, LabelKeepsFirst32Characters) {
  FlashMemTracker t("FlashAlgUtil");
  void* p = t.Allocate(10, (std::string(32, 'b') + std::string(8, 'c')).c_str());
  ASSERT_EQ(t.Count(), 1);
  EXPECT_EQ(std::string(t.At(0).label), std::string(32, 'b'));
  t.dlt(p);
  EXPECT_EQ(t.Count(), 0);
}

// Each release of an unrecorded address, null included, logs one error line with "not exist" under
// the tracker's tag. RemoveAdr reports such an address as -100.
TEST(FlashMemTracker, UnknownAddressIsReportedAndNotFreed) {
  camtest::LogCapture log;
  FlashMemTracker t("FlashAlgUtil");
  int local = 7;
  t.dlt(&local);  // would crash under ASan if it were freed
  t.dlt(nullptr);
  EXPECT_EQ(log.Count("not exist", 'E', "FlashAlgUtil"), 2u);
  EXPECT_EQ(t.RemoveAdr(&local), -100);
  EXPECT_EQ(local, 7);
}

// The leak listing writes one line per remaining record in allocation order, and nothing once all
// are released.
TEST(FlashMemTracker, ReverseReleaseEmptiesAndLeaksAreListedInOrder) {
  FlashMemTracker t("FlashAlgUtil");
  void* a = t.Allocate(3, "first");
  void* b = t.Allocate(5, "second");
  void* c = t.Allocate(1, "third");
  {
    camtest::LogCapture log;
    t.dlt(b);  // middle record removed; the others keep their order
    t.ListNotDltMemory();
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("mem leak first"), std::string::npos);
    EXPECT_NE(lines[1].text.find("mem leak third"), std::string::npos);
  }
  t.dlt(c);
  t.dlt(a);
  camtest::LogCapture log;
  t.ListNotDltMemory();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_TRUE(log.Lines().empty());
}

// One hundred records must fit, including the zero-size allocation made at i = 0.
TEST(FlashMemTracker, GrowsPastInitialCapacity) {
  FlashMemTracker t("FlashAlgUtil");
  std::vector<void*> ptrs;
  for (int i = 0; i < 100; ++i) ptrs.push_back(t.Allocate(static_cast<size_t>(i), "x"));
  EXPECT_EQ(t.Count(), 100);
  for (void* p : ptrs) t.dlt(p);
  EXPECT_EQ(t.Count(), 0);
}

TEST(FlashHelpers, PowInt) {
  NS3A::FlashAlgM obj(0);
  struct {
    int a, n, want;
  } cases[] = {{3, 4, 81}, {2, 0, 1}, {2, -1, 0}, {10, 9, 1000000000}, {2, 31, INT32_MIN}, {2, 32, 0}};
  for (const auto& c : cases) EXPECT_EQ(obj.powInt(c.a, c.n), c.want) << c.a << "^" << c.n;
}

TEST(FlashHelpers, DirCat) {
  NS3A::FlashAlgM obj(0);
  struct {
    const char* path;
    const char* want;
  } cases[] = {{"a/", "a/b"}, {"", "b"}, {"a", "a/b"}, {"a\\", "a\\b"}};
  for (const auto& c : cases) {
    char buf[NS3A::kFlashPathMax];
    strcpy(buf, c.path);
    obj.DirCat(buf, "b");
    EXPECT_STREQ(buf, c.want) << c.path;
  }
}

TEST(FlashHelpers, DirCatRefusesOverflowingThePathBuffer) {
  NS3A::FlashAlgM obj(0);
  char buf[NS3A::kFlashPathMax];
  // "ab", a '/', kFlashPathMax - 3 letters and the terminator need kFlashPathMax + 1 bytes, one
  // more than the buffer, so the buffer must be left as it was.
  std::string longName(NS3A::kFlashPathMax - 3, 'x');
  strcpy(buf, "ab");
  obj.DirCat(buf, longName.c_str());
  EXPECT_STREQ(buf, "ab");
}

TEST(FlashHelpers, ScramblerRoundTrip) {
  NS3A::FlashAlgM obj(0);
  std::vector<uint8_t> orig(256);
  for (int i = 0; i < 256; ++i) orig[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::vector<uint8_t> buf = orig;
  // Each byte gains the key's low byte modulo 256, so byte 0 becomes 0x5A and byte 255 becomes
  // 0x59. DecodeMem subtracts it again.
  EncodeMem(256, buf.data(), 0x15A);  // only the low byte counts
  EXPECT_EQ(buf[0], 0x5A);
  EXPECT_EQ(buf[255], static_cast<uint8_t>(255 + 0x5A));
  obj.DecodeMem(256, buf.data(), 0x5A);
  EXPECT_EQ(buf, orig);
  EncodeMem(256, buf.data(), 0);
  EXPECT_EQ(buf, orig);
}

TEST(FlashHelpers, ScrambledFileRoundTrip) {
  NS3A::FlashAlgM obj(0);
  FILE* fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  const char text[] = "strobe";
  // The six text bytes and the four integer bytes are scrambled with the key 0x33 and written one
  // after the other, so the integer starts at byte 6.
  obj.WriteToFile(fp, 0x33, const_cast<char*>(text), 6);
  obj.WriteIntToFile(fp, 0x33, 0x01020304);
  rewind(fp);
  uint8_t raw[10];
  ASSERT_EQ(fread(raw, 1, 10, fp), 10u);
  EXPECT_EQ(raw[0], static_cast<uint8_t>('s' + 0x33));
  EXPECT_EQ(raw[6], 0x04 + 0x33);  // least significant byte first
  rewind(fp);
  char back[7] = {0};
  obj.ReadFromFile(fp, 0x33, back, 6);
  EXPECT_STREQ(back, "strobe");
  fclose(fp);
  // The file helpers must release every buffer they recorded in the tracker.
  EXPECT_EQ(obj.m_memList.Count(), 0);
}

TEST(FlashHelpers, IsInt) {
  // Only decimal digits are accepted, so a minus sign fails.
  EXPECT_EQ(isInt("0123"), 1);
  EXPECT_EQ(isInt(""), 1);
  EXPECT_EQ(isInt("12x"), 0);
  EXPECT_EQ(isInt("-1"), 0);
}

TEST(FlashHelpers, FileCount) {
  camtest::ScopedStorageRoot root;
  int n = 0;
  // A missing file returns -1 and stores the given default; a file that does not parse or is blank
  // returns -2 and also stores the default.
  EXPECT_EQ(GetFileCount("/sdcard/flash/count.txt", &n, 9), -1);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(SetFileCount("/sdcard/flash/count.txt", 42), 0);
  EXPECT_EQ(ReadAll(root.Map("/sdcard/flash/count.txt")), "42");
  EXPECT_EQ(GetFileCount("/sdcard/flash/count.txt", &n, 9), 0);
  EXPECT_EQ(n, 42);
  {
    std::ofstream(root.Map("/sdcard/flash/bad.txt")) << "12x";
  }
  EXPECT_EQ(GetFileCount("/sdcard/flash/bad.txt", &n, 5), -2);
  EXPECT_EQ(n, 5);
  {
    std::ofstream(root.Map("/sdcard/flash/empty.txt")) << "  ";
  }
  EXPECT_EQ(GetFileCount("/sdcard/flash/empty.txt", &n, 6), -2);
  EXPECT_EQ(n, 6);
  // Writing refuses a path that climbs out with "..".
  EXPECT_EQ(SetFileCount("/sdcard/../etc/count.txt", 1), -1);
}

TEST(FlashHelpers, SaveTxtImageFormats) {
  camtest::ScopedStorageRoot root;
  int32_t ints[4] = {1, -2, 3, 4};
  // The last argument selects the element type: 0 for int32, 2 for double with three decimals, 3
  // for int16. The third argument is the row width and the fourth the row count, and every value
  // is followed by a tab and every row by a newline.
  EXPECT_EQ(saveTxtImage("/sdcard/flash/i.txt", ints, 2, 2, 0), 0);
  EXPECT_EQ(ReadAll(root.Map("/sdcard/flash/i.txt")), "1\t-2\t\n3\t4\t\n");
  double d[2] = {1.5, 0.25};
  EXPECT_EQ(saveTxtImage("/sdcard/flash/d.txt", d, 2, 1, 2), 0);
  EXPECT_EQ(ReadAll(root.Map("/sdcard/flash/d.txt")), "1.500\t0.250\t\n");
  int16_t s[3] = {7, 8, 9};
  EXPECT_EQ(saveTxtImage("/sdcard/flash/s.txt", s, 1, 3, 3), 0);
  EXPECT_EQ(ReadAll(root.Map("/sdcard/flash/s.txt")), "7\t\n8\t\n9\t\n");
}

TEST(FlashHelpers, SafePath) {
  // ".." is refused only as a whole component with either separator, so a name containing it
  // passes. Null and a string of kFlashPathMax characters are refused.
  EXPECT_TRUE(NS3A::FlashIsSafePath("/sdcard/flash/a..b"));
  EXPECT_FALSE(NS3A::FlashIsSafePath("/sdcard/../x"));
  EXPECT_FALSE(NS3A::FlashIsSafePath(".."));
  EXPECT_FALSE(NS3A::FlashIsSafePath("a\\..\\b"));
  EXPECT_FALSE(NS3A::FlashIsSafePath(nullptr));
  EXPECT_FALSE(NS3A::FlashIsSafePath(std::string(NS3A::kFlashPathMax, 'a').c_str()));
}

TEST(FlashHelpers, TruncationSaturates) {
  // Truncation is toward zero and saturates at the int32 limits, and NaN maps to 0.
  EXPECT_EQ(NS3A::SaturatingTruncate<int32_t>(650.7), 650);
  EXPECT_EQ(NS3A::SaturatingTruncate<int32_t>(-1.9), -1);
  EXPECT_EQ(NS3A::SaturatingTruncate<int32_t>(1e20), INT32_MAX);
  EXPECT_EQ(NS3A::SaturatingTruncate<int32_t>(-1e20), INT32_MIN);
  EXPECT_EQ(NS3A::SaturatingTruncate<int32_t>(std::nan("")), 0);
}

}  // namespace
