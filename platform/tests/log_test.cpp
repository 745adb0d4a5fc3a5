/*
 * Checks the log path through a LogCapture sink, namely that priority, tag and text arrive intact
 * with trailing newlines removed, that lines from many threads arrive whole, and that null tag and
 * format are accepted. It also checks platform_storage_path under a ScopedStorageRoot: mapping
 * under the root, folder creation and permissions, refusals, and a path passed through unchanged
 * when no root is set. Each test owns its capture or root, whose destructor restores the sink or
 * environment variable for the next test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "qvn_platform_log.h"

namespace {

TEST(Log, CaptureSeesPriorityTagAndText) {
  camtest::LogCapture capture;
  // "%5d" pads 42 to width five, giving "   42" in the expected text.
  platform_log_print('E', "AAA", "[%s()] Err: %5d:, bad %d", "fn", 42, 7);
  platform_log_print('D', "AeAlgo", "line with newline\n");
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, 'E');
  EXPECT_EQ(lines[0].tag, "AAA");
  EXPECT_EQ(lines[0].text, "[fn()] Err:    42:, bad 7");
  EXPECT_EQ(lines[1].text, "line with newline");
  EXPECT_TRUE(capture.Contains("Err:", 'E', "AAA"));
  // The priority filter excludes the 'E' line when 'D' is asked for.
  EXPECT_FALSE(capture.Contains("Err:", 'D'));
}

// Six threads write 300 lines each; a line broken by another thread's output would fail the sscanf
// or lose the trailing "end".
TEST(Log, LinesFromManyThreadsStayWhole) {
  camtest::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) platform_log_print('I', "utilTPQ", "thread %d line %d end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 6u * 300u);
  for (const auto& l : lines) {
    int t = -1, i = -1;
    char end[4] = {};
    // %3s is bounded to fit end[4] with its terminator.
    ASSERT_EQ(std::sscanf(l.text.c_str(), "thread %d line %d %3s", &t, &i, end), 3) << l.text;
    EXPECT_STREQ(end, "end");
  }
}

TEST(Log, NullTagAndFormatAreHandled) {
  camtest::LogCapture capture;
  // A null format yields empty text, and a null tag is delivered as "".
  platform_log_print('W', nullptr, nullptr);
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].tag, "");
}

TEST(StoragePath, MapsUnderRootAndCreatesFolders) {
  camtest::ScopedStorageRoot root;
  char out[512];
  ASSERT_EQ(platform_storage_path("/sdcard/awb/awb_debug_1.dat", out, sizeof(out)), 0);
  EXPECT_EQ(std::string(out), root.Root() + "/sdcard/awb/awb_debug_1.dat");
  struct stat st;
  ASSERT_EQ(stat((root.Root() + "/sdcard/awb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Bit 0002 is write-for-others; folders are created with mode 0770, and a umask can only clear
  // bits from it.
  EXPECT_EQ(st.st_mode & 0002, 0u);  // not world-writable
  FILE* f = std::fopen(out, "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A relative device path lands under the root too.
  ASSERT_EQ(platform_storage_path("storage/sdcard0/EIS_LOG_0001.bin", out, sizeof(out)), 0);
  EXPECT_EQ(std::string(out), root.Root() + "/storage/sdcard0/EIS_LOG_0001.bin");
}

TEST(StoragePath, RefusesParentReferencesSmallBuffersAndNulls) {
  camtest::ScopedStorageRoot root;
  char out[512];
  EXPECT_EQ(platform_storage_path("/sdcard/../etc/passwd", out, sizeof(out)), -1);
  EXPECT_EQ(platform_storage_path("/sdcard/..", out, sizeof(out)), -1);
  // Only a component that is exactly ".." is refused; "..x" is an ordinary name.
  EXPECT_EQ(platform_storage_path("/sdcard/..x/file", out, sizeof(out)), 0);  // not a parent reference
  char tiny[8];
  // The mapped path is far longer than the eight bytes of tiny, so the call fails and writes
  // nothing.
  EXPECT_EQ(platform_storage_path("/sdcard/awb/file.bin", tiny, sizeof(tiny)), -1);
  EXPECT_EQ(platform_storage_path(nullptr, out, sizeof(out)), -1);
  EXPECT_EQ(platform_storage_path("/sdcard/a", nullptr, 10), -1);
}

TEST(StoragePath, WithoutRootThePathStandsAsItIs) {
  camtest::ScopedStorageRoot root;  // restores the variable afterwards
  // The variable is cleared after the scope object set it; its destructor restores the earlier
  // state.
  unsetenv("CAMERA_STORAGE_ROOT");
  char out[512];
  // The path lies inside the temporary root, so the folders created here are removed together with
  // it.
  std::string p = root.Root() + "/plain/sub/file.txt";
  ASSERT_EQ(platform_storage_path(p.c_str(), out, sizeof(out)), 0);
  EXPECT_EQ(std::string(out), p);
  struct stat st;
  EXPECT_EQ(stat((root.Root() + "/plain/sub").c_str(), &st), 0);
}

}  // namespace
