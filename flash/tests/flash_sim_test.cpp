/*
 * Exercises the flash object's simulation dump: a sequence runs on a synthetic Scene, the object
 * writes its dump to memory or to a mapped storage root, and other objects read it back, refuse
 * altered copies, replay it and render it as text. DumpBytes captures a dump as bytes, and Peek
 * and Poke read or write one four-byte field through the byte-wise scrambler keyed by dump byte
 * 56. Recorded runs the sequence, and Estimate must follow before the dump carries a result.
 * FramesDump and LegacyDump build dumps without a run, to test replay frame selection and the
 * older layout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "flash_scene.h"

namespace {

using namespace NS3A;
using flashtest::Scene;
using flashtest::SceneSpec;

// open_memstream grows a heap buffer as WriteSimDataTo writes; buf and len are final only after
// fclose, so the copy follows it and the buffer is then released with free.
std::vector<uint8_t> DumpBytes(FlashAlgM* obj) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* fp = open_memstream(&buf, &len);
  obj->WriteSimDataTo(fp);
  fclose(fp);
  std::vector<uint8_t> bytes(buf, buf + len);
  free(buf);
  return bytes;
}

// Reads the whole file into a string; a missing file gives an empty string because the failed
// stream copies nothing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parent directories are created first so fresh mapped paths can be written; ASSERT_NE in a void
// helper returns only from this helper, not from the calling test.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* fp = fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), fp);
  fclose(fp);
}

// Stores a scrambled int32 at `offset` of a dump.
void Poke(std::vector<uint8_t>* dump, size_t offset, int32_t value) {
  // The key is dump byte 56; each little-endian byte of the value has the key added and wraps mod
  // 256, e.g. key 0x10 and value 2 give bytes 0x12 0x10 0x10 0x10.
  const int key = (*dump)[56];
  const uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) (*dump)[offset + i] = static_cast<uint8_t>((u >> (8 * i)) + key);
}

// Inverse of Poke: subtracts the key from each byte mod 256 and reassembles little-endian, so Peek
// after Poke at the same offset returns the poked value.
int32_t Peek(const std::vector<uint8_t>& dump, size_t offset) {
  const int key = dump[56];
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(dump[offset + i] - key)) << (8 * i);
  return static_cast<int32_t>(u);
}

// A flash object after a synthetic sequence and its estimate.
struct Recorded {
  // obj is declared first, so it exists before the constructor body hands it to the Scene.
  std::unique_ptr<FlashAlgM> obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  FlashAlgExpPara out{};
  int frames = 0;
  explicit Recorded(const SceneSpec& s, bool preflashAE = false) : spec(s) {
    Scene scene(obj.get(), spec);
    // Set after the Scene is built, because Scene::Configure zeroes m_enablePreflashAE.
    obj->m_enablePreflashAE = preflashAE ? 1 : 0;
    // Counts every AddStaData10 call, which RunSequence caps at 16.
    frames = scene.RunSequence();
  }
  // Kept apart from the constructor so tests can set the debug directory or face records between
  // the sequence and the estimate.
  void Estimate() { obj->Estimate(&out, nullptr, nullptr); }
};

// Three scenes, the last with pre-flash AE on; each is dumped during Estimate, checked field by
// field against the recording object, and replayed to the same result.
TEST(FlashSimDump, SavedSequenceReadsBackAndReplaysToTheSameEstimate) {
  camtest::ScopedStorageRoot root;
  const struct {
    double ambient, flash;
    bool preflashAE;
  } cases[] = {{20, 200, false}, {5, 600, false}, {45, 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ambient << " " << c.flash << " " << c.preflashAE);
    SceneSpec spec;
    spec.ambientY = c.ambient;
    spec.fgFlashY = c.flash;
    Recorded rec(spec, c.preflashAE);
    // With the repeat pre-flash frame the series took one frame more than
    // it stored, and the dump does not hold it.
    EXPECT_EQ(rec.frames, rec.obj->m_aeFrameNum + rec.obj->m_pureFrameNum + (c.preflashAE ? 1 : 0));
    // The debug directory and the save flag are set before Estimate; the test expects both the
    // dump and the text file under bin/shot1 afterwards.
    ASSERT_EQ(rec.obj->setDebugDir("/sdcard/flashdump", "shot1"), 0);
    rec.obj->setIsSaveSimBinFile(1);
    rec.Estimate();
    const std::string dump = root.Map("/sdcard/flashdump/bin/shot1/flashsim.fsd");
    const std::string text = root.Map("/sdcard/flashdump/bin/shot1/debugInfo.txt");
    // Only the existence of the dump file is checked here; its content is checked through the
    // replay object below.
    FILE* fp = fopen(dump.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
    // The text file holds the value of every debug entry from 32 on.
    std::istringstream lines(ReadText(text));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      // Each text line is parsed as an integer and must equal debug tag 32 + line index; the count
      // below pins the number of lines.
      EXPECT_EQ(std::stoi(line), rec.obj->m_dbgInfo.Tag[32 + count].value) << count;
      ++count;
    }
    EXPECT_EQ(count, 1581);

    auto replay = std::make_unique<FlashAlgM>(0);
    // Defaults are set first so the loop below shows that every preference is then overwritten by
    // the dump's values.
    replay->setDefaultPreferences();  // repeat pre-flash frames allowed
    FlashBinHeader header{};
    ASSERT_EQ(replay->ReadSimDataFromFile("/sdcard/flashdump/bin/shot1/flashsim.fsd", &header), 0);
    EXPECT_STREQ(header.name, "FlashBin");
    EXPECT_EQ(header.version, 71001);
    EXPECT_EQ(replay->strobeProfile.pf.dutyNum, flashtest::kDuties);
    // Entry 7 of the energy table holds the same 400 the Scene uses as its pre-flash energy.
    EXPECT_FLOAT_EQ(replay->strobeProfile.pf.engTab[7], 400);
    EXPECT_FLOAT_EQ(replay->strobeProfile.getPreFlashEng(), 400);
    for (int i = 0; i < kPrefCount; ++i) EXPECT_EQ(replay->preferences[i], rec.obj->preferences[i]) << i;
    EXPECT_EQ(replay->m_defaultPreDuty, rec.obj->m_defaultPreDuty);
    EXPECT_EQ(replay->m_capMaxDuty, rec.obj->m_capMaxDuty);
    EXPECT_EQ(replay->m_capPLineNodeNum, 2);
    EXPECT_EQ(replay->m_capPLineNode[1].exp, 10000000);
    ASSERT_EQ(replay->m_aeFrameNum, rec.obj->m_aeFrameNum);
    ASSERT_EQ(replay->m_pureFrameNum, rec.obj->m_pureFrameNum);
    // Frame grids are compared byte for byte over rows x cols int16 values.
    for (int f = 0; f < replay->m_pureFrameNum; ++f) {
      EXPECT_EQ(replay->m_pureFrame[f].exp.exp, rec.obj->m_pureFrame[f].exp.exp);
      EXPECT_EQ(0, memcmp(replay->m_pureFrame[f].sta.data, rec.obj->m_pureFrame[f].sta.data,
                          sizeof(int16_t) * static_cast<size_t>(spec.rows * spec.cols)));
    }

    // Sim reads the file again and replays it; the result must equal the original estimate
    // exactly, and the face pointer must end on the object's own record 0.
    ASSERT_EQ(replay->Sim("/sdcard/flashdump/bin/shot1/flashsim.fsd", nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(replay->m_resultCopy.exp, rec.out.exp);
    EXPECT_EQ(replay->m_resultCopy.iso, rec.out.iso);
    EXPECT_EQ(replay->m_resultCopy.duty, rec.out.duty);
    EXPECT_EQ(replay->m_estState, rec.obj->m_estState);
    EXPECT_EQ(replay->m_simFacePosPtr, &replay->m_simFacePos[0]);
  }
}

// The magic is compared with its terminating zero (9 bytes); the profile size at offset 60 reads
// right only after unscrambling, and its raw low byte differs from the plain one.
TEST(FlashSimDump, ScramblerUsesTheHeaderKey) {
  Recorded rec{SceneSpec{}};
  rec.Estimate();
  const std::vector<uint8_t> dump = DumpBytes(rec.obj.get());
  EXPECT_EQ(0, memcmp(dump.data(), "FlashBin", 9));
  EXPECT_EQ(dump[56], FlashAlgM::kSimKey);
  EXPECT_EQ(Peek(dump, 60), rec.obj->strobeProfile.CalBinSize());
  EXPECT_NE(dump[60], static_cast<uint8_t>(rec.obj->strobeProfile.CalBinSize() & 0xff));
}

TEST(FlashSimDump, TruncatedDumpIsRefusedAndChangesNothing) {
  Recorded rec{SceneSpec{}};
  rec.Estimate();
  const std::vector<uint8_t> dump = DumpBytes(rec.obj.get());
  // The preference set to 123 shows whether any refused read wrote into the object.
  auto target = std::make_unique<FlashAlgM>(1);
  target->preferences[kPrefYTarget] = 123;
  camtest::LogCapture log;
  // Every prefix from 0 bytes up to one short of the whole dump must be refused; the full length
  // then loads.
  for (size_t len = 0; len < dump.size(); ++len) {
    ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), len, nullptr), FLASH_ERR_FILE) << len;
  }
  EXPECT_EQ(target->preferences[kPrefYTarget], 123);
  EXPECT_EQ(target->m_aeFrameNum, 0);
  EXPECT_EQ(target->strobeProfile.pf.dutyNum, 0);
  EXPECT_TRUE(log.Contains("malformed dump", 'E', "FlashAlgMSim"));
  EXPECT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
  // The file reader refuses a cut file the same way.
  camtest::ScopedStorageRoot root;
  // Half the dump is written to a file; the file reader must refuse it, and a missing file too.
  WriteFile(root.Map("/sdcard/cut.fsd"), std::vector<uint8_t>(dump.begin(), dump.begin() + dump.size() / 2));
  EXPECT_EQ(target->ReadSimDataFromFile("/sdcard/cut.fsd", nullptr), FLASH_ERR_FILE);
  EXPECT_EQ(target->ReadSimDataFromFile("/sdcard/missing.fsd", nullptr), FLASH_ERR_FILE);
}

TEST(FlashSimDump, CorruptedAmountsAreRefused) {
  Recorded rec{SceneSpec{}};
  rec.Estimate();
  const std::vector<uint8_t> dump = DumpBytes(rec.obj.get());
  const size_t s = static_cast<size_t>(rec.obj->strobeProfile.CalBinSize());
  const int blocks = rec.spec.rows * rec.spec.cols;
  // Layout: header, profile size and image, 27 preferences, no weight
  // table, limits, times, two node-form tables of 2 nodes, base ISOs.
  const size_t prefs = 64 + s;
  // 108 bytes are the 27 preference words of 4 bytes each; the rest follow the layout listed
  // above.
  const size_t pfCount = prefs + 108 + 4 + 24 + 8 + 16;
  const size_t ae = pfCount + 4 + 16 + 36 + 8;
  // The ambient section starts with three words: frame count, grid rows and grid columns.
  const size_t aeFrame0 = ae + 12;
  // Each ambient frame record takes 80 bytes plus 2 per block, so with the default 12 x 16 grid it
  // is 80 + 384 = 464 bytes.
  const size_t pure = aeFrame0 + static_cast<size_t>(rec.obj->m_aeFrameNum) * (80 + 2 * blocks);
  // The face count sits 20 bytes before the end of the dump.
  const size_t faceCount = dump.size() - 20;
  // These asserts pin the computed offsets before any field is poked, so a layout change fails
  // here rather than in the cases.
  ASSERT_EQ(Peek(dump, pfCount), 2);
  ASSERT_EQ(Peek(dump, ae), rec.obj->m_aeFrameNum);
  ASSERT_EQ(Peek(dump, ae + 4), rec.spec.rows);
  ASSERT_EQ(Peek(dump, pure), rec.obj->m_pureFrameNum);
  ASSERT_EQ(Peek(dump, faceCount - 8), 21930);
  const struct {
    const char* what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"profile size below its header", 60, 12},
      {"profile size past the file", 60, 0x7fffffff},
      {"profile size not matching its counts", 60, static_cast<int32_t>(s) + 4},
      {"profile duty ticks", 64 + 20, 5000},
      {"profile duty count past its table", 64 + 12, 100},
      {"node count", pfCount, 11},
      {"negative node count", pfCount, -1},
      {"ambient frame count", ae, 11},
      {"grid rows", ae + 4, 500},
      {"grid past the block arrays", ae + 4, 40},
      {"frame record grid", aeFrame0 + 8, rec.spec.rows + 1},
      {"pre-flash grid", pure + 8, rec.spec.cols - 1},
      {"face count", faceCount, 10},
  };
  // Each case pokes one field of a fresh copy into a fresh object, so each refusal stands alone
  // and must leave the frame count at 0.
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = dump;
    Poke(&bad, c.offset, c.value);
    auto target = std::make_unique<FlashAlgM>(0);
    EXPECT_EQ(target->ReadSimDataFromMem(bad.data(), bad.size(), nullptr), FLASH_ERR_FILE) << c.what;
    EXPECT_EQ(target->m_aeFrameNum, 0) << c.what;
  }
  // A wrong first magic byte is refused as well.
  std::vector<uint8_t> bad = dump;
  bad[0] = 'X';
  auto target = std::make_unique<FlashAlgM>(0);
  EXPECT_EQ(target->ReadSimDataFromMem(bad.data(), bad.size(), nullptr), FLASH_ERR_FILE);
}

TEST(FlashSimDump, EmptyWeightTableAndGridReadBack) {
  // A weight table set while no frame is stored is written for a 0 x 0
  // grid, and so are frames of an empty grid.
  auto obj = std::make_unique<FlashAlgM>(0);
  short w[1] = {3};
  obj->setWTable256(1, 1, w);
  // A frame record with a 0 x 0 grid and a zero-length block array.
  obj->m_aeFrame[0].sta = {0, 0, 0, 0, obj->nwShort(0, "frame"), 1.0, 10};
  obj->m_aeFrame[0].exp = {10000, 100, 0, -1, -1};
  obj->m_aeFrameNum = 1;
  const std::vector<uint8_t> dump = DumpBytes(obj.get());
  auto target = std::make_unique<FlashAlgM>(0);
  ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
  // The table pointer is set while its count stays 0.
  EXPECT_NE(target->m_wTab, nullptr);
  EXPECT_EQ(target->m_wTabCount, 0);
  EXPECT_EQ(target->m_aeFrameNum, 1);
  EXPECT_EQ(target->m_aeFrame[0].sta.blkRows, 0);
  // Nothing to estimate from an empty grid.
  EXPECT_EQ(target->ReplaySim(nullptr, 0, 0, nullptr), 0);
  EXPECT_EQ(target->m_resultCopy.exp, 0);
}

// Renders a recorded dump as text and searches for section headings and values that follow from
// the Scene setup, such as policy 0 and pre-flash duty 7.
TEST(FlashSimDump, TextRendering) {
  camtest::ScopedStorageRoot root;
  Recorded rec{SceneSpec{}};
  rec.Estimate();
  WriteFile(root.Map("/sdcard/f/flashsim.fsd"), DumpBytes(rec.obj.get()));
  auto reader = std::make_unique<FlashAlgM>(0);
  int version = 0;
  ASSERT_EQ(reader->ReadSimDataToTxt("/sdcard/f/flashsim.fsd", "/sdcard/f/dump.txt", &version), 0);
  EXPECT_EQ(version, 71001);
  const std::string text = ReadText(root.Map("/sdcard/f/dump.txt"));
  for (const char* needle :
       {"== header ==\nname=FlashBin\nversion=71001\nchDate=empty\n", "== strobe profile ==\n", "cdutyNum=20\n",
        "dutyStepNum=1\n", "dutyTick=\t0\t1\t2\t", "50.000\t100.000\t", "== preference ==\nyTarget=188\n",
        "yFaceTarget =188\ncfgFlashPolicy =0\n", "m_defaultPreDuty=7\n", "== preflash PLine (exp/iso) ==\n100/100\t",
        "== ae frame ==\nstTime ", "isFlash 0\n", "== pure frame ==\n", "== frame 0 ==\n", "== Face Info ==\n",
        "Face status=0\n"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  // This key must not appear in the text at all.
  EXPECT_EQ(text.find("minstameanpass"), std::string::npos);
  // An unwritable text path: -1, but the dump is loaded and its version told.
  auto other = std::make_unique<FlashAlgM>(0);
  version = 0;
  // A text path containing '..' is refused for writing, yet the dump is still loaded and its
  // version reported.
  EXPECT_EQ(other->ReadSimDataToTxt("/sdcard/f/flashsim.fsd", "/sdcard/../x.txt", &version), FLASH_ERR_FILE);
  EXPECT_EQ(version, 71001);
  EXPECT_EQ(other->m_aeFrameNum, rec.obj->m_aeFrameNum);
}

// The dump carries face record values 2..5 with weight 60; each reader points its face pointer
// elsewhere, and the text must follow the pointer, not the record read.
TEST(FlashSimDump, TextShowsTheFaceRecordThePointerDesignates) {
  camtest::ScopedStorageRoot root;
  // A dump carrying one face (main-face mode, weight 60 at blocks 2..5).
  Recorded rec{SceneSpec{}};
  FlashAlgFacePos& written = rec.obj->m_simFacePos[0];
  written.faceFlashST = 1;
  written.faceCNT = 1;
  written.sumWeight = 60;
  written.face[0] = {2, 3, 4, 5, 60, 9, 900, 100, 0};
  WriteFile(root.Map("/sdcard/f/flashsim.fsd"), DumpBytes(rec.obj.get()));
  FlashAlgFacePos own{};
  own.faceFlashST = 2;
  own.faceCNT = 1;
  own.sumWeight = 40;
  own.face[0] = {7, 8, 9, 10, 40, 4, 400, 100, 0};
  enum Target { kDefault, kDumpRecord, kOwnRecord };
  const struct {
    Target target;
    std::vector<std::string> present, absent;
  } cases[] = {
      // Outside a replay the pointer designates the default record.
      {kDefault, {"== Face Info ==\nFace status=0\nFace number=0\nFace weight Sum=0.000\n"},
       {"Face status=1", "== Face [0] =="}},
      {kDumpRecord, {"Face status=1\nFace number=1\nFace weight Sum=60.000\n", "Face[0].X1=2\n", "Face[0].Weight=60\n"},
       {"Face[0].X1=7"}},
      {kOwnRecord, {"Face status=2\nFace number=1\nFace weight Sum=40.000\n", "Face[0].X1=7\n", "Face[0].Ysum=400.000\n"},
       {"Face status=1", "Face[0].X1=2"}},
  };
  for (const auto& c : cases) {
    auto reader = std::make_unique<FlashAlgM>(0);
    // Record 1 is where the dump's face record lands when read, as the check below shows.
    if (c.target == kDumpRecord) reader->m_simFacePosPtr = &reader->m_simFacePos[1];
    if (c.target == kOwnRecord) reader->m_simFacePosPtr = &own;
    int version = 0;
    ASSERT_EQ(reader->ReadSimDataToTxt("/sdcard/f/flashsim.fsd", "/sdcard/f/dump.txt", &version), 0);
    // The dump's face record is read all the same.
    EXPECT_EQ(reader->m_simFacePos[1].faceFlashST, 1) << c.target;
    const std::string text = ReadText(root.Map("/sdcard/f/dump.txt"));
    for (const std::string& needle : c.present) EXPECT_NE(text.find(needle), std::string::npos) << c.target << needle;
    for (const std::string& needle : c.absent) EXPECT_EQ(text.find(needle), std::string::npos) << c.target << needle;
  }
}

// Values above 65535 are clamped while writing, in the source object itself, which is also flagged
// invalid.
TEST(FlashSimDump, FaceValuesAboveTheLimitAreClamped) {
  Recorded rec{SceneSpec{}};
  FlashAlgFacePos& f = rec.obj->m_simFacePos[0];
  f.faceFlashST = 1;
  f.faceCNT = 1;
  f.sumWeight = 70000;
  f.face[0] = {1, 2, 3, 4, 100, 80000, 12.5, 7, 0};
  const std::vector<uint8_t> dump = DumpBytes(rec.obj.get());
  EXPECT_DOUBLE_EQ(f.sumWeight, 65535.0);
  EXPECT_EQ(f.inValid, 1);
  EXPECT_DOUBLE_EQ(f.face[0].Block, 65535.0);
  EXPECT_EQ(f.face[0].inValid, 1);
  auto target = std::make_unique<FlashAlgM>(0);
  ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
  const FlashAlgFacePos& r = target->m_simFacePos[1];
  EXPECT_EQ(r.faceFlashST, 1);
  EXPECT_EQ(r.faceCNT, 1);
  EXPECT_DOUBLE_EQ(r.sumWeight, 65535);
  EXPECT_EQ(r.face[0].X2, 3);
  // The written 12.5 reads back as 12, so the face sum is stored as an integer.
  EXPECT_DOUBLE_EQ(r.face[0].Ysum, 12);
}

// Writes a dump of frames put straight into an object.
std::vector<uint8_t> FramesDump(int ambient, int preflash, int policy) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  // Set after the Scene constructor, which sets the policy to 0.
  obj->preferences[kPrefCfgFlashPolicy] = policy;
  const int blocks = spec.rows * spec.cols;
  auto fill = [&](FlashAlgFrame* f, int isFlash, int k) {
    f->sta = {spec.rows, spec.cols, 0, 0, obj->nwShort(blocks, "frame"), 1.0, 10};
    f->exp = {20000 + 1000 * k, 100, isFlash, isFlash ? 0 : -1, isFlash ? 7 : -1};
    for (int i = 0; i < blocks; ++i) f->sta.data[i] = static_cast<int16_t>(100 + k);
  };
  for (int k = 0; k < ambient; ++k) fill(&obj->m_aeFrame[k], 0, k);
  for (int k = 0; k < preflash; ++k) fill(&obj->m_pureFrame[k], 1, k);
  obj->m_aeFrameNum = ambient;
  obj->m_pureFrameNum = preflash;
  return DumpBytes(obj.get());
}

// From three ambient and two pre-flash frames, policy 4 replays one of each and policy 0 all of
// them; both start from the first stored pre-flash frame, exposure 20000.
TEST(FlashSimDump, ReplayFeedsTheFramesThePolicyTakes) {
  const struct {
    int policy, ambient, preflash;
  } cases[] = {{4, 1, 1}, {0, 3, 2}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> dump = FramesDump(3, 2, c.policy);
    auto target = std::make_unique<FlashAlgM>(0);
    ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
    ASSERT_EQ(target->ReplaySim(nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(target->m_aeFrameNum, c.ambient) << c.policy;
    EXPECT_EQ(target->m_pureFrameNum, c.preflash) << c.policy;
    EXPECT_EQ(target->m_pureFrame[0].exp.exp, 20000) << c.policy;
  }
}

// 6 + 5 = 11 stored frames; the replay must refuse them and log the error.
TEST(FlashSimDump, ReplayOfMoreThanTenFramesIsRefused) {
  const std::vector<uint8_t> dump = FramesDump(6, 5, 0);
  auto target = std::make_unique<FlashAlgM>(0);
  ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
  camtest::LogCapture log;
  EXPECT_EQ(target->ReplaySim(nullptr, 0, 0, nullptr), FLASH_ERR_FILE);
  EXPECT_TRUE(log.Contains("cannot be replayed", 'E', "FlashAlgMSim"));
}

// Tuning words 1000 + i are handed to the replay with one face over the foreground rectangle; the
// expected values show which word feeds which preference.
TEST(FlashSimDump, ReplayTuningAndFacesFromTheCaller) {
  Recorded rec{SceneSpec{}};
  rec.Estimate();
  const std::vector<uint8_t> dump = DumpBytes(rec.obj.get());
  auto target = std::make_unique<FlashAlgM>(0);
  ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), nullptr), 0);
  int32_t words[46] = {};
  for (int i = 0; i < 46; ++i) words[i] = 1000 + i;
  FlashAlgFacePos faces{};
  faces.faceFlashST = 1;
  faces.faceCNT = 1;
  faces.face[0] = {rec.spec.fgCol0, rec.spec.fgRow0, rec.spec.fgCol1, rec.spec.fgRow1, 100, 0, 0, 0, 0};
  ASSERT_EQ(target->ReplaySim(words, 1, 0, &faces), 0);
  EXPECT_EQ(target->preferences[kPrefYTarget], 1000);
  EXPECT_EQ(target->preferences[kPrefSafetyExp], 1008);
  EXPECT_EQ(target->preferences[kPrefBacklitMinYTarget], 1022);
  EXPECT_EQ(target->preferences[kPrefYDecreEVTarget], 1024);
  EXPECT_EQ(target->preferences[kPrefYFaceTarget], 1025);
  // This preference keeps the dump's value, so not every preference is taken from the words.
  EXPECT_EQ(target->preferences[kPrefAmbientRefAccuracyRatio], rec.obj->preferences[kPrefAmbientRefAccuracyRatio]);
  // The caller's faces were measured, and are not kept afterwards.
  EXPECT_GT(faces.face[0].Block, 0);
  EXPECT_EQ(target->m_simFacePosPtr, &target->m_simFacePos[0]);
}

// A dump of the 92001 layout: 15 preference words, a dropped word after the
// limits, the legacy scrambler and no face record.
std::vector<uint8_t> LegacyDump(FlashAlgM* source) {
  // The 60-byte header stays plain with the magic and version 92001 at offset 12; every later byte
  // has the legacy key added.
  const uint8_t key = static_cast<uint8_t>(FlashAlgM::kSimLegacyKey);
  std::vector<uint8_t> out(60, 0);
  memcpy(out.data(), "FlashBin", 8);
  const int32_t version = 92001;
  memcpy(&out[12], &version, 4);
  auto put = [&](int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) + key));
  };
  const int s = source->strobeProfile.CalBinSize();
  std::vector<uint8_t> image(static_cast<size_t>(s));
  source->strobeProfile.WriteToMem(image.data());
  put(s);
  for (uint8_t b : image) out.push_back(static_cast<uint8_t>(b + key));
  // The 15 preference words 500..514 must not reach the preferences; the test below expects fixed
  // values instead.
  for (int i = 0; i < 15; ++i) put(500 + i);
  put(0);                                            // no weight table
  // Six limit words; the pre-flash duty 3 is the one the reader must take.
  for (int32_t v : {3, 0, 19, 0, 0, 0}) put(v);      // limits: pre-flash duty 3
  put(77);                                           // dropped
  put(0);
  put(0);
  for (int t = 0; t < 2; ++t) {
    // Each tag takes 16 bytes including the terminator and is followed by a node count of 0.
    const char tag[16] = "P Line-node";
    for (char ch : tag) out.push_back(static_cast<uint8_t>(ch + key));
    put(0);
  }
  put(100);
  put(100);
  // Two frame sections, each with count 0 and a 12 x 16 grid.
  for (int sec = 0; sec < 2; ++sec) {
    put(0);
    put(12);
    put(16);
  }
  return out;
}

// The first 24 preferences must come from the fixed table, while the three later ones keep the
// target's previous values 11, 12 and 13.
TEST(FlashSimDump, OlderLayoutTakesFixedPreferences) {
  Recorded src{SceneSpec{}};
  const std::vector<uint8_t> dump = LegacyDump(src.obj.get());
  auto target = std::make_unique<FlashAlgM>(0);
  target->preferences[kPrefYDecreEVTarget] = 11;
  target->preferences[kPrefYFaceTarget] = 12;
  target->preferences[kPrefCfgFlashPolicy] = 13;
  FlashBinHeader header{};
  ASSERT_EQ(target->ReadSimDataFromMem(dump.data(), dump.size(), &header), 0);
  EXPECT_EQ(header.version, 92001);
  const int32_t fixed[24] = {188, 10, 0, 5, 1, 18, 40, 32, 33322, 680, 0, 13,
                             0,   20, 6, 50, 6, 1, 266, 328, 0, 90, 100, 80};
  for (int i = 0; i < 24; ++i) EXPECT_EQ(target->preferences[i], fixed[i]) << i;
  EXPECT_EQ(target->preferences[kPrefYDecreEVTarget], 11);
  EXPECT_EQ(target->preferences[kPrefYFaceTarget], 12);
  EXPECT_EQ(target->preferences[kPrefCfgFlashPolicy], 13);
  EXPECT_EQ(target->m_defaultPreDuty, 3);
  EXPECT_EQ(target->m_capMaxDuty, 19);
  // The pre-flash energy is that of the pre-flash duty.
  EXPECT_FLOAT_EQ(target->strobeProfile.pf.pfEng, 200);
  EXPECT_FLOAT_EQ(target->strobeProfile.getPreFlashEng(), 200);
}

// Without a debug directory writing fails; a directory whose path runs past 250 characters is
// accepted by setDebugDir but writing still fails, and each failure logs once.
TEST(FlashSimDump, WithoutAUsableDirectoryNoDumpIsWritten) {
  camtest::ScopedStorageRoot root;
  Recorded rec{SceneSpec{}};
  camtest::LogCapture log;
  EXPECT_EQ(rec.obj->WriteSimData(), FLASH_ERR_FILE);
  const std::string dir = "/sdcard/" + std::string(150, 'd');
  const std::string sub(100, 's');
  ASSERT_EQ(rec.obj->setDebugDir(dir.c_str(), sub.c_str()), 0);
  EXPECT_EQ(rec.obj->WriteSimData(), FLASH_ERR_FILE);
  EXPECT_EQ(log.Count("no usable debug directory", 'E', "FlashAlgMSim"), 2u);
}

}  // namespace
