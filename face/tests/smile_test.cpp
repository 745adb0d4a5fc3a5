// Smile detection: mouth patches, the cascade search, hold frames, the main
// face and group decisions, and the bounds of tables and buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "fd_test_support.h"
#include "smile/sw_sd_main.h"

namespace {

constexpr int kBaseW = 320, kBaseH = 240, kRefW = 640, kRefH = 480;

// A smile model whose first classifier passes windows whose left and right
// halves are equally bright (and fails a horizontal luma ramp) with a
// confidence that outweighs the mouth prior near the expected mouth; every
// other classifier is neutral.  Its feature fits the window only in the
// search frames that compare columns (poses 1 to 3 and 10 to 12).
std::unique_ptr<SD_SMILE_MODEL> EvenHalvesModel() {
  auto m = std::make_unique<SD_SMILE_MODEL>();
  std::memset(m.get(), 0, sizeof(*m));
  UTL_CASCADED_CLASSIFIERS_STRUCT k = fdtest::Classifier((1u << 5) | (1u << 6), -6, 12);
  for (int8_t& v : k.lut) v = v > 0 ? 40 : -40;
  const int16_t halves[4] = {-1, 11, -1, 23};
  m->profile[0] = k;
  m->frontal[0] = k;
  std::memcpy(m->profile_features[0], halves, sizeof(halves));
  std::memcpy(m->frontal_features[0], halves, sizeof(halves));
  for (uint32_t pose = 1; pose <= 12; ++pose) m->type_codes[SdTypeCodeOffset(pose)] = 1;
  return m;
}

struct Scene {
  SwSdMain* sd = SwSdMain::getInstance();
  SMILEDETECT_INIT_RESULT init_result{};
  std::vector<uint32_t> widths;
  std::vector<uint32_t> heights;
  std::vector<uint8_t> work;
  std::vector<uint8_t> ref = std::vector<uint8_t>(kRefW * kRefH, 128);
  std::unique_ptr<SD_SMILE_MODEL> model = EvenHalvesModel();
  FACEDETECT_FACEINFO list{};
  SMILEDETECT_SMILEINFO info{};

  explicit Scene(std::vector<uint32_t> w = {320, 256, 160, 128},
                 std::vector<uint32_t> h = {240, 192, 120, 96}, uint32_t main_face_must = 0)
      : widths(std::move(w)), heights(std::move(h)) {
    SMILEDETECT_INIT_DATA init{};
    init.ImageWidth = 640;
    init.ImageHeight = 480;
    init.SDThreshold = 64;
    init.MainFaceMust = main_face_must;
    init.MaxSDNum = 15;
    init.SDImageWidthArray = widths.data();
    init.SDImageHeightArray = heights.data();
    init.SDImageArrayNum = static_cast<uint32_t>(widths.size());
    init.SdFdDrv = 1;
    sd->SWSDInit(init, &init_result);
    sd->m_SdCoreObj->cal.model = model.get();
    work.assign(init_result.WorkingBufSize, 0);
    std::memset(work.data(), 128, kBaseW * kBaseH);
    std::memset(&list, 0, sizeof(list));
  }
  ~Scene() { sd->destroyInstance(); }

  // Horizontal luma ramp over base columns [x0, x1), in the base image and
  // at twice the coordinates in the reference image.
  void Ramp(int x0, int x1) {
    for (int y = 0; y < kBaseH; ++y) {
      for (int x = x0; x < x1; ++x)
        work[static_cast<size_t>(y) * kBaseW + x] = static_cast<uint8_t>(2 * (x - x0));
    }
    for (int y = 0; y < kRefH; ++y) {
      for (int x = 2 * x0; x < 2 * x1; ++x)
        ref[static_cast<size_t>(y) * kRefW + x] = static_cast<uint8_t>(x - 2 * x0);
    }
  }
  void AddFace(int x0, int y0, int side, int level = 0, int dir = 0) {
    const int i = list.face_num++;
    list.pos_x0[i] = x0;
    list.pos_y0[i] = y0;
    list.pos_x1[i] = x0 + side;
    list.pos_y1[i] = y0 + side;
    list.det_attr[i] = level;
    list.dir[i] = dir;
  }
  void Run(uint32_t work_size = UINT32_MAX, uint32_t ref_size = UINT32_MAX) {
    SMILEDETECT_MAIN_DATA d{};
    d.SdRefImage = ref.data();
    d.SdRefImageSize = ref_size == UINT32_MAX ? static_cast<uint32_t>(ref.size()) : ref_size;
    d.SdWorkBuffer = work.data();
    d.SdParam3 = work_size == UINT32_MAX ? static_cast<uint32_t>(work.size()) : work_size;
    d.FaceList = &list;
    sd->SWSDMain(d, &info);
  }
  bool Smiles(int i) const { return info.SmileX0[i] != 0; }
  SD_LOG_STRUCT Log() {
    SD_LOG_STRUCT log{};
    sd->m_SdCoreObj->SdCoreSaveLog(&log);
    return log;
  }
};

TEST(Smile, AnEvenMouthSmilesAndARampDoesNot) {
  Scene s;
  s.Ramp(150, 277);
  s.AddFace(60, 90, 40);   // even
  s.AddFace(190, 90, 40);  // on the ramp
  s.Run();
  EXPECT_TRUE(s.Smiles(0));
  EXPECT_FALSE(s.Smiles(1));
  EXPECT_EQ(s.info.SmileNum, 1u);
  EXPECT_TRUE(s.info.IsSmile);
  // The smile box lies inside the face.
  EXPECT_GE(static_cast<int>(s.info.SmileX0[0]), 60);
  EXPECT_GE(static_cast<int>(s.info.SmileY0[0]), 90);
  EXPECT_LE(static_cast<int>(s.info.SmileX1[0]), 100);
  EXPECT_LE(static_cast<int>(s.info.SmileY1[0]), 130);
  EXPECT_GT(s.info.SmileX1[0], s.info.SmileX0[0]);
}

TEST(Smile, TheBuiltInModelFindsNoSmile) {
  Scene s;
  s.sd->m_SdCoreObj->cal.model = &kSdBuiltinSmileModel;
  s.AddFace(60, 90, 40);
  s.Run();
  EXPECT_FALSE(s.Smiles(0));
  EXPECT_FALSE(s.info.IsSmile);
}

TEST(Smile, ASmileIsHeldForTwoFramesAfterItStops) {
  Scene s;
  s.AddFace(60, 90, 40);
  s.Run();
  ASSERT_TRUE(s.Smiles(0));
  EXPECT_EQ(s.Log().HoldFlag[0], 1u);
  s.Ramp(0, 127);
  for (int frame = 1; frame <= 3; ++frame) {
    s.Run();
    EXPECT_FALSE(s.Smiles(0));
    EXPECT_EQ(s.Log().HoldFlag[0], frame <= 2 ? 1u : 0u) << frame;
  }
}

TEST(Smile, WithMainFaceMustOnlyTheFirstFaceCounts) {
  for (bool first_smiles : {false, true}) {
    Scene s({320, 256, 160, 128}, {240, 192, 120, 96}, 1);
    s.Ramp(first_smiles ? 150 : 0, first_smiles ? 277 : 127);
    s.AddFace(60, 90, 40);
    s.AddFace(190, 90, 40);
    s.Run();
    EXPECT_EQ(s.info.IsSmile, first_smiles ? 1 : 0);
    EXPECT_EQ(s.info.SmileNum, 1u);  // whenever a face is present
  }
}

TEST(Smile, GroupTriggerWhenTheFirstThreeFacesSmileLongEnough) {
  Scene s;
  s.Ramp(240, 320);
  s.AddFace(10, 90, 40);
  s.AddFace(80, 90, 40);
  s.AddFace(150, 90, 40);
  s.AddFace(250, 90, 40);  // on the ramp
  for (int frame = 1; frame <= 4; ++frame) {
    s.Run();
    EXPECT_EQ(s.sd->result.smile_num, 3);
    EXPECT_EQ(s.sd->result.face_num, 3);  // lowered to the limit
    EXPECT_EQ(s.sd->result.SmileTrigger, frame > 3 ? 1u : 0u) << frame;
  }
  EXPECT_FALSE(s.Smiles(3));
}

TEST(Smile, FacesOfLevelElevenAndUpStayInsideTheTables) {
  // Fourteen levels: the upper patches of the high levels exist, the prior
  // of level 10 serves them, and level 13 has no third patch.
  std::vector<uint32_t> w = {320, 288, 256, 224, 192, 176, 160, 144, 128, 112, 96, 80, 64, 48};
  std::vector<uint32_t> h;
  for (uint32_t v : w) h.push_back(v * 3 / 4);
  Scene all(w, h);
  all.AddFace(20, 90, 40, 11);
  all.AddFace(120, 90, 40, 12);
  all.AddFace(220, 90, 40, 13);
  all.Run();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(all.Smiles(i)) << i;
  EXPECT_EQ(all.sd->m_SdCoreObj->cal.block[2].patch[2].width, 0);

  // Four levels: the patches of levels 11 to 13 would come from levels of
  // size 0 and are skipped.
  Scene few;
  few.AddFace(20, 90, 40, 11);
  few.AddFace(120, 90, 40, 12);
  few.AddFace(220, 90, 40, 13);
  few.Run();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(few.Smiles(i)) << i;
}

TEST(Smile, PatchesStayInsideTheDeclaredWorkBuffer) {
  Scene s;
  s.AddFace(60, 90, 40);
  // Room for the base image (twice 320 x 240) and the levels laid out
  // after it (up to byte 387,840) only: the vector ends there.
  s.work.resize(387840);
  s.work.shrink_to_fit();
  camtest::LogCapture cap;
  s.Run();
  EXPECT_FALSE(s.Smiles(0));
  EXPECT_TRUE(cap.Contains("smile work buffer is too small", 'E'));
  // A buffer of declared size 0 holds nothing.
  cap.Clear();
  s.Run(0);
  EXPECT_FALSE(s.Smiles(0));
  EXPECT_TRUE(cap.Contains("no base image", 'E'));
}

TEST(Smile, AShortReferenceImageLeavesItsPatchesOut) {
  Scene s;
  s.AddFace(60, 150, 40, 2);  // patches from the reference (rows 280..) and from level 0
  // The reference holds 100 rows: its patches are empty, level 0 still serves.
  s.ref.resize(kRefW * 100);
  s.ref.shrink_to_fit();
  s.Run(UINT32_MAX, kRefW * 100);
  EXPECT_EQ(s.sd->m_SdCoreObj->cal.block[0].patch[0].width, 0);
  EXPECT_GT(s.sd->m_SdCoreObj->cal.block[0].patch[2].width, 0);
  EXPECT_TRUE(s.Smiles(0));
}

TEST(Smile, AFaceWithoutDirectionIsSearchedUpright) {
  Scene s;
  s.AddFace(60, 90, 40, 0, -1);
  s.AddFace(160, 90, 40, 0, 3);
  camtest::LogCapture cap;
  s.Run();
  EXPECT_EQ(s.sd->input.featureidx[0], 1);
  EXPECT_EQ(s.sd->input.featureidx[1], 6);
  EXPECT_TRUE(s.Smiles(0));
  // Pose 6 and its alternatives 4 and 8 read outside the window with this
  // model: they are not searched.
  EXPECT_FALSE(s.Smiles(1));
  EXPECT_TRUE(cap.Contains("smile cascade of pose 6 reaches outside its window", 'E'));
}

}  // namespace
