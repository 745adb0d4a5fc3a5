// Debug entries appended to the focus debug record, and the free-run and
// scan dumps.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// Clears the whole record, then gives entries 0 to firstEmpty-1 a nonzero tag and value, so the
// first empty entry, the one whose field ID is 0, is at index firstEmpty; with 2048 no entry is
// empty.
void FillTags(AF_DEBUG_INFO_T& d, int firstEmpty) {
  memset(&d, 0, sizeof(d));
  for (int i = 0; i < firstEmpty; ++i) {
    d.Tag[i].u4FieldID = AfDebugTag(1, 0);
    d.Tag[i].u4FieldValue = 7;
  }
}

TEST(PdDebugInfo, AppendsAfterTheFirstEmptyEntry) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  AF_DEBUG_INFO_T rec;
  // Leaves 2048 - 1912 = 136 free entries. That is exactly what PdAlgo writes: nine blocks of 14
  // entries (126) plus 10 trailing entries. DualPdAlgo still returns 0 but writes nothing.
  FillTags(rec, 1912);
  EXPECT_EQ(0, d.getDebugInfo(rec));
  EXPECT_EQ(0u, rec.Tag[1912].u4FieldID) << "dual pixels need 137 free entries";
  EXPECT_EQ(0, a.getDebugInfo(rec));
  // The first PdAlgo entry lands on the first empty slot and its last entry lands on slot 2047, so
  // the 136 entries fit exactly.
  EXPECT_EQ(AfDebugTag(138, 0), rec.Tag[1912].u4FieldID);
  EXPECT_EQ(AfDebugTag(156, 0), rec.Tag[2047].u4FieldID);
  // With one entry fewer (135 free), PdAlgo writes nothing at all rather than a truncated run.
  FillTags(rec, 1913);
  a.getDebugInfo(rec);
  EXPECT_EQ(0u, rec.Tag[1913].u4FieldID);

  // Entries after the first empty one are overwritten.
  FillTags(rec, 2048);
  // The empty entry is searched from the front, so an empty slot at 10 makes the writes start
  // there and overwrite the filled entries 10 onwards.
  rec.Tag[10].u4FieldID = 0;
  a.getDebugInfo(rec);
  // Each 14-entry block starts with tag 138 and ends with tag 151 at offset 13. The next block
  // starts again with tag 138 at offset 14, as seen at slot 24.
  EXPECT_EQ(AfDebugTag(138, 0), rec.Tag[10].u4FieldID);
  EXPECT_EQ(AfDebugTag(139, 1), rec.Tag[11].u4FieldID);
  EXPECT_EQ(AfDebugTag(151, 1), rec.Tag[23].u4FieldID);
  EXPECT_EQ(AfDebugTag(138, 0), rec.Tag[24].u4FieldID);
  // Entries before the first empty slot keep their tags.
  EXPECT_EQ(AfDebugTag(1, 0), rec.Tag[9].u4FieldID);
  FillTags(rec, 0);
  EXPECT_EQ(0, d.getDebugInfo(rec));
  // For DualPdAlgo, slot 130 (the trailing block after the 126 block entries, offset 4) holds this
  // fixed value.
  EXPECT_EQ(8114001u, rec.Tag[126 + 4].u4FieldValue);
}

TEST(PdDebugInfo, EntryValuesAndRingOrder) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_i4RatioGridX = 5;
  a.m_i4RatioGridY = 3;
  // Fills a 5 x 3 ratio grid with values 1 + i/64 so that each element is distinct.
  for (int i = 0; i < 15; ++i) a.m_fRatio[i] = 1.0f + i / 64.0f;
  a.m_i4SlopeGridX = 1;
  a.m_i4SlopeGridY = 1;
  a.m_fSlope[0] = 12.345f;
  a.m_i4InFocusPos = 480;
  a.m_i4Step3FocusPos = 420;
  a.m_eOrientation = 2;
  // Clears the nine-record exif ring. Giving each record a different i4BlkX shows which record fed
  // which 14-entry block.
  memset(gPdDbgExifData, 0, sizeof(gPdDbgExifData));
  for (int k = 0; k < 9; ++k) gPdDbgExifData[k].i4BlkX = 100 + k;
  PD_DBG_EXIF_T& e = gPdDbgExifData[0];
  e.fPd = -1.25f;
  e.fCorr = -0.1f;
  e.fCorrVar = 0.0078125f;
  e.fSlope = 8.5f;
  e.i4Conf = 60;
  e.i4SatCnt = 3;
  // With a count of 3, the ring has not wrapped, so block k comes from record k.
  gPdDbgExifDataCnt = 3;
  AF_DEBUG_INFO_T rec;
  FillTags(rec, 0);
  a.getDebugInfo(rec);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(static_cast<uint32_t>(100 + k), rec.Tag[14 * k].u4FieldValue) << k;
  // Float fields are scaled and truncated. fPd -1.25 x 1000 gives -1250, stored as its unsigned
  // bit pattern.
  EXPECT_EQ(static_cast<uint32_t>(-1250), rec.Tag[6].u4FieldValue);
  EXPECT_EQ(60u, rec.Tag[7].u4FieldValue);
  EXPECT_EQ(0u, rec.Tag[8].u4FieldValue) << "negative correlation gives 0";
  // fCorrVar 0.0078125 x 100000 = 781.25, truncated to 781. fSlope 8.5 x 100 = 850 lands at offset
  // 13.
  EXPECT_EQ(781u, rec.Tag[11].u4FieldValue);
  EXPECT_EQ(3u, rec.Tag[12].u4FieldValue);
  EXPECT_EQ(850u, rec.Tag[13].u4FieldValue);
  // Ratio at element 3 x 5 / 2 + 5 / 2 = 9.
  EXPECT_EQ(114u, rec.Tag[126].u4FieldValue);
  EXPECT_EQ(1234u, rec.Tag[127].u4FieldValue);
  EXPECT_EQ(480u, rec.Tag[128].u4FieldValue);
  EXPECT_EQ(420u, rec.Tag[129].u4FieldValue);
  // Fixed values in slots 130 and 134 of the trailing block. The last trailing entry (135) carries
  // m_eOrientation under tag 156.
  EXPECT_EQ(8072001u, rec.Tag[130].u4FieldValue);
  EXPECT_EQ(7453001u, rec.Tag[134].u4FieldValue);
  EXPECT_EQ(AfDebugTag(156, 0), rec.Tag[135].u4FieldID);
  EXPECT_EQ(2u, rec.Tag[135].u4FieldValue);

  // Once the count passes the ring size, blocks are written oldest first, starting at record count
  // mod 9. For 20, that is record 2, so block k holds record (2 + k) % 9.
  gPdDbgExifDataCnt = 20;
  FillTags(rec, 0);
  a.getDebugInfo(rec);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(static_cast<uint32_t>(100 + (2 + k) % 9), rec.Tag[14 * k].u4FieldValue) << k;
}

TEST(PdDebugInfo, FrameResultsReachTheRecord) {
  Layout l;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  SetUpPixelPair(a, l, DefaultTuning());
  std::vector<uint16_t> raw = ShiftedRaw(l, 4);
  PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
  PD_EXTRACT_DATA_T ex;
  memset(&ex, 0, sizeof(ex));
  ASSERT_EQ(0, a.extractPD(in, ex));
  PD_INPUT_T fin = ToInput(ex, 500);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, a.handlePD(fin, out));
  // One handlePD call adds one exif record, which then fills the first block after the 300 filled
  // entries.
  EXPECT_EQ(1, gPdDbgExifDataCnt);
  AF_DEBUG_INFO_T rec;
  FillTags(rec, 300);
  a.getDebugInfo(rec);
  const AF_DEBUG_TAG_T* g = rec.Tag + 300;
  // The block holds the extracted area (208, 304, width 640), the input lens 500, and handlePD's
  // own outputs (lens, pd x 1000, confidence), so the record matches what the caller received.
  EXPECT_EQ(208u, g[0].u4FieldValue);
  EXPECT_EQ(304u, g[1].u4FieldValue);
  EXPECT_EQ(640u, g[2].u4FieldValue);
  EXPECT_EQ(500u, g[4].u4FieldValue);
  EXPECT_EQ(static_cast<uint32_t>(out.i4FocusLensPos), g[5].u4FieldValue);
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(out.fPdValue * 1000.0f)), g[6].u4FieldValue);
  EXPECT_EQ(static_cast<uint32_t>(out.i4ConfidenceLevel), g[7].u4FieldValue);
  EXPECT_EQ(1000u, g[13].u4FieldValue) << "slope 10";
}

// Returns the file's lines without their newline characters. A file that cannot be opened yields
// an empty vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) out.push_back(line);
  return out;
}

// Files in `dir` whose names start with `prefix`.
std::vector<std::string> Find(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind(prefix, 0) == 0) out.push_back(dir + "/" + n);
  }
  closedir(d);
  return out;
}

class PdDump : public ::testing::Test {
 protected:
  // The properties are set only while SetUpPixelPair runs, so the dump mode is chosen at init
  // time. Both properties are restored when Start returns.
  void Start(const char* scan, const char* freeRun) {
    camtest::ScopedProperty s("scan.pd.enable", scan);
    camtest::ScopedProperty f("debug2.pd.enable", freeRun);
    SetUpPixelPair(a, l, DefaultTuning());
    // Each frame reuses this buffer, so every frame sees the same image and only the lens position
    // differs.
    raw = ShiftedRaw(l, 3);
  }
  void TearDown() override {
    // Re-initialising without the dump properties turns the mode off, so the global ring does not
    // carry over into the next test.
    PD_INIT_T init = MakeInit(PixelPairCali(l), DefaultTuning());
    a.initPD(init);  // no dump mode: the ring is released
  }
  // Runs one extract-then-handle cycle at the given lens position and returns handlePD's result.
  // The extraction itself must succeed.
  int32_t Frame(int lens) {
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
    PD_EXTRACT_DATA_T ex;
    memset(&ex, 0, sizeof(ex));
    EXPECT_EQ(0, a.extractPD(in, ex));
    PD_INPUT_T fin = ToInput(ex, lens);
    PD_OUTPUT_T out = {};
    return a.handlePD(fin, out);
  }
  // Redirects /sdcard paths into a scratch root. Map gives the real path of a mapped /sdcard path.
  camtest::ScopedStorageRoot root;
  Layout l;
  PdAlgo a{NSIspTuning::ESensorDev_Main};
  std::vector<uint16_t> raw;
};

TEST_F(PdDump, FreeRunRingIsWrittenByTheDumpThread) {
  Start("0", "1");
  // The debug2.pd.enable property selects dump mode 1, the free-run ring.
  ASSERT_EQ(1, PdAlgo::s_i4DumpMode);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Frame(500 + i));
  ASSERT_NE(nullptr, gPdDbgData);
  EXPECT_EQ(3, gPdDbgDataCnt);
  EXPECT_EQ(501, gPdDbgData[1].i4LensPos);
  EXPECT_EQ(208, gPdDbgData[1].i4Roi[0]);
  EXPECT_EQ(-20, gPdDbgData[1].i4Shift[0]);
  EXPECT_NE(0, gPdDbgData[1].i4LSignal[100]);
  // Destroying the instance resets the record count and hands the ring to a writer thread, so the
  // file appears asynchronously.
  a.destroyInstance();
  EXPECT_EQ(0, gPdDbgDataCnt);
  const std::string dir = root.Map("/sdcard");
  std::vector<std::string> files;
  std::vector<std::string> lines;
  // Polls for up to 500 x 10 ms = 5 s. It stops once the file's last line is a gradient-signal row
  // and it has all 25 lines: 1 header, 3 per-frame summary rows, and 7 detail rows for each of the
  // 3 frames.
  for (int wait = 0; wait < 500; ++wait) {
    files = Find(dir, "pd_free_run_dump_");
    if (!files.empty()) {
      lines = Lines(files[0]);
      if (!lines.empty() && lines.back().rfind("ROI,208,304,640,64,gradient signal,", 0) == 0 && lines.size() == 25)
        break;
    }
    usleep(10000);
  }
  ASSERT_EQ(1u, files.size());
  ASSERT_EQ(1u + 3u + 3u * 7u, lines.size());
  EXPECT_EQ("ROI,x,y,w,h,iteration no,lens pos.,pd,conf,corr,corr diff,grad diff,grad avg,sat,focus dac", lines[0]);
  // In the summary rows, the iteration number counts frames from 0 and the lens column repeats the
  // Frame argument.
  EXPECT_EQ(0u, lines[1].find("ROI,208,304,640,64,0,500, "));
  EXPECT_EQ(0u, lines[3].find("ROI,208,304,640,64,2,502, "));
  EXPECT_EQ("ROI,208,304,640,64,iteration no,0", lines[4]);
  EXPECT_EQ("ROI,208,304,640,64,lpos.,500", lines[5]);
  EXPECT_EQ(0u, lines[6].find("ROI,208,304,640,64,R signal,"));
  // 640 values, 41 shifts and (640 / 16) x (16 / 8) - 2 = 78 gradients, at most 40.
  EXPECT_EQ(640, std::count(lines[6].begin(), lines[6].end(), ',') - 6);
  EXPECT_EQ(41, std::count(lines[8].begin(), lines[8].end(), ',') - 6);
  EXPECT_EQ(40, std::count(lines[10].begin(), lines[10].end(), ',') - 6);
}

TEST_F(PdDump, FreeRunRingWraps) {
  Start("0", "1");
  ASSERT_EQ(0, Frame(500));
  // Setting the counter to the last slot makes the next frame fill it. The counter then wraps to 0
  // and the full flag is raised.
  gPdDbgDataCnt = PD_DBG_RING_SIZE - 1;
  ASSERT_EQ(0, Frame(500));
  EXPECT_EQ(0, gPdDbgDataCnt);
  EXPECT_EQ(1, gPdDbgFullSizeUsed);
  // After a wrap with the counter at 10, record 10 is the oldest.
  gPdDbgDataCnt = 10;
  // Storing each slot's index as its lens position shows the order in which slots are written out.
  for (int i = 0; i < PD_DBG_RING_SIZE; ++i) gPdDbgData[i].i4LensPos = i;
  const std::string path = root.Map("/sdcard/wrap.csv");
  char mapped[512];
  ASSERT_EQ(0, platform_storage_path("/sdcard/wrap.csv", mapped, sizeof(mapped)));
  FILE* fp = fopen(mapped, "w");
  ASSERT_NE(nullptr, fp);
  NS3A::pd::PdDumpWriteCsv(fp);
  fclose(fp);
  std::vector<std::string> lines = Lines(path);
  ASSERT_GT(lines.size(), 14401u);
  // Rows follow slot order, while iteration numbers count from the oldest slot. Slot 10 is
  // iteration 0, and slot 9, the newest, is iteration 14399, the last of 14400.
  EXPECT_NE(std::string::npos, lines[1 + 10].find(",0,10, "));
  EXPECT_NE(std::string::npos, lines[1 + 9].find(",14399,9, "));
  // The full flag is global and is not cleared by TearDown, so it is reset here by hand.
  gPdDbgFullSizeUsed = 0;
}

TEST_F(PdDump, ScanWritesOneFilePerSweep) {
  Start("1", "0");
  ASSERT_EQ(2, PdAlgo::s_i4DumpMode);
  // The scene counter is global and survives earlier tests, so the file name is computed from its
  // value here.
  const int scene = gPdDbgSceneCnt;
  ASSERT_EQ(0, Frame(1023));
  EXPECT_EQ(0, gPdDbgDataCnt) << "recording starts after the lens leaves 1023";
  // Ten frames at lens 1000, 900, ..., 100 are recorded one per frame.
  for (int lens = 1000; lens > 0; lens -= 100) ASSERT_EQ(0, Frame(lens));
  EXPECT_EQ(10, gPdDbgDataCnt);
  EXPECT_EQ(1, gPdDbgStartLog);
  const int32_t exifBefore = gPdDbgExifDataCnt;
  // Lens 0 ends the sweep. handlePD reports failure, adds no exif record, writes the file under
  // the old scene number and resets the recording state.
  EXPECT_EQ(PD_E_FAIL, Frame(0));
  EXPECT_EQ(exifBefore, gPdDbgExifDataCnt);
  EXPECT_EQ(scene + 1, gPdDbgSceneCnt);
  EXPECT_EQ(-1, gPdDbgStartLog);
  EXPECT_EQ(0, gPdDbgDataCnt);
  char prefix[32];
  snprintf(prefix, sizeof(prefix), "pd_dump_%03d_", scene);
  std::vector<std::string> files = Find(root.Map("/sdcard"), prefix);
  ASSERT_EQ(1u, files.size());
  std::vector<std::string> lines = Lines(files[0]);
  ASSERT_GT(lines.size(), 50u);
  EXPECT_EQ("ROI,208,304,640,64", lines[0]);
  EXPECT_EQ("lens pos.,1000", lines[48]);
  EXPECT_EQ("frame no,0", lines[49]);
  EXPECT_EQ(0u, lines[50].find("pd,"));

  // A second sweep needs the lens to return to 1023 first. It produces a separate file under the
  // next scene number, making two files in all.
  ASSERT_EQ(0, Frame(1023));
  ASSERT_EQ(0, Frame(600));
  EXPECT_EQ(PD_E_FAIL, Frame(0));
  snprintf(prefix, sizeof(prefix), "pd_dump_%03d_", scene + 1);
  EXPECT_EQ(1u, Find(root.Map("/sdcard"), prefix).size());
  EXPECT_EQ(2u, Find(root.Map("/sdcard"), "pd_dump_").size());
}

}  // namespace
