// Detection interface and object: the factory, the shared null object,
// FDVTInit's settings and the working memory and workers across inits.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"
#include "fd_test_support.h"

namespace {

using fdtest::App;

// The factory hands out three kinds of result. DRVFDObject_NONE gives null. The values 0, 4, -1
// and 7 all give one shared object. HW and SW give a fresh object on every call.
TEST(QVNDetection, FactoryGivesObjectsNothingOrTheSharedNullObject) {
  EXPECT_EQ(QVNDetection::createInstance(DRVFDObject_NONE), nullptr);
  camtest::LogCapture cap;
  QVNDetection* shared = QVNDetection::createInstance(static_cast<DRVFDObject_s>(0));
  // The capture is opened before the first out-of-range request, so it catches the debug line that
  // request logs under the QVNDetection tag.
  EXPECT_TRUE(cap.Contains("[halFDTmp] getInstance", 'D', "QVNDetection"));
  EXPECT_EQ(QVNDetection::createInstance(static_cast<DRVFDObject_s>(4)), shared);
  EXPECT_EQ(QVNDetection::createInstance(static_cast<DRVFDObject_s>(-1)), shared);
  // After destroyInstance the shared object is still in place, so the next out-of-range request
  // returns the same pointer.
  shared->destroyInstance();  // does nothing: still usable
  EXPECT_EQ(QVNDetection::createInstance(static_cast<DRVFDObject_s>(7)), shared);

  // The 0x5A fill lets the check on byte 0 show that the shared object's FDVTGetResult writes
  // nothing into the buffer while it reports zero faces.
  std::vector<uint8_t> buffer(FD_RESULT_BUFFER_SIZE, 0x5A);
  cap.Clear();
  EXPECT_EQ(shared->FDVTGetResult(buffer.data(), FACEDETECT_TRACKING_DISPLAY), 0);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_TRUE(cap.Contains("QVNDetection FDVTGetResult", 'D', "QVNDetection"));
  EXPECT_EQ(shared->FDGetCalData(), nullptr);
  EXPECT_EQ(shared->FDVTGetSDResult(0), 0);
  // mode starts as FDVT_SD_MODE and is expected to keep that value, so FDVTGetMode on the shared
  // object leaves its output untouched.
  FDVT_OPERATION_MODE_ENUM mode = FDVT_SD_MODE;
  shared->FDVTGetMode(&mode);
  EXPECT_EQ(mode, FDVT_SD_MODE);
  EXPECT_EQ(shared->FDVTReset(), 0);

  // For each real driver, two calls give two distinct objects, neither of them the shared one, and
  // each has calibration data. Both are destroyed before the next pass.
  for (DRVFDObject_s drv : {DRVFDObject_HW, DRVFDObject_SW}) {
    QVNDetection* a = QVNDetection::createInstance(drv);
    QVNDetection* b = QVNDetection::createInstance(drv);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, shared);
    EXPECT_NE(a->FDGetCalData(), nullptr);
    a->destroyInstance();
    b->destroyInstance();
  }
}

// Every field set below lies outside its accepted range. The checks show what FDVTInit puts in its
// place. Some replacements land only in the object. Others are also written back into the caller's
// record: MaxTrackCount, SmoothLevel, Momentum, DelayThreshold, DelayCount, FDMINSZ and ScaleStep.
TEST(AppFDFTInit, OutOfRangeSettingsAreReplaced) {
  App a(DRVFDObject_SW, 30);
  QVNFDFTInitInfo in = a.init;
  in.FDThreadNum = 9;
  in.DisLimit = 21;
  in.DecreaseStep = 1025;
  in.MaxTrackCount = 241;
  in.FRAME_COUNT_TH = 0;
  in.SmoothLevel = 17;
  in.Momentum = 0x0506;
  in.MajorFaceDecision = 9;
  in.DelayThreshold = 0;
  in.DelayCount = 0;
  in.FDMINSZ = 73;
  in.ScaleStep = 9;
  in.ScaleStart = 13;
  in.OTBndOverlap = 0;
  in.OTds = 3;
  in.SilentModeFDSkipNum = 1;
  in.SDThreshold = 90;
  in.MaxSDNum = 0;
  in.GSensorMode = 2;
  // The capture starts just before the init, so it holds the error lines for the replaced
  // DisLimit, MaxTrackCount and DelayThreshold.
  camtest::LogCapture cap;
  a.det->FDVTInit(&in);
  AppFDFT_SW& o = *a.app;
  EXPECT_EQ(o.InitData.FDThreadNum, 4u);
  EXPECT_EQ(o.InitData.DisLimit, 4u);
  EXPECT_TRUE(cap.Contains("DisLimit shouldn't be 21", 'E'));
  EXPECT_EQ(o.InitData.DecreaseStep, 384u);
  EXPECT_EQ(in.MaxTrackCount, 240u);  // written back
  EXPECT_TRUE(cap.Contains("MaxTrackCount shouldn't be 241 (legal range:0~240), set 240!", 'E'));
  // A FRAME_COUNT_TH of 0 ends up as 240, the same value MaxTrackCount has after clamping.
  EXPECT_EQ(o.FRAME_COUNT_TH, 240);
  EXPECT_EQ(in.SmoothLevel, 16u);
  // SmoothLevel 17 is clamped to 16, which gives a history of 19 entries, weight 1 and mode 5.
  EXPECT_EQ(o.HistoryLength, 19);
  EXPECT_EQ(o.SmoothWeight, 1);
  EXPECT_EQ(o.SmoothMode, 5);
  EXPECT_EQ(o.MomentumLevel, 2);
  EXPECT_EQ(in.Momentum, 2u);
  EXPECT_EQ(o.RoundXYPercent, 4);
  EXPECT_EQ(o.RoundSZPercent, 4);
  // MajorFaceDecision 9 leaves rule 1 with SortTrigger 5. Further down, 40 leaves rule 0 with
  // trigger 33.
  EXPECT_EQ(o.InitData.MajorFaceDecision, 1);
  EXPECT_EQ(o.SortTrigger, 5);
  EXPECT_EQ(in.DelayThreshold, 127u);
  EXPECT_TRUE(
      cap.Contains("DelayThreshold shouldn't be 0 (legal range:0~511), set as default value 127!", 'E'));
  EXPECT_EQ(o.NewFaceReliabilityThreshold, 127);
  EXPECT_EQ(in.DelayCount, 3u);
  EXPECT_EQ(o.NewFaceFrameCountSpec, 3);
  EXPECT_EQ(in.FDMINSZ, 0u);
  EXPECT_EQ(in.ScaleStep, 8u);
  // ScaleStep 9 is cut to 8 and stored at index 13, which matches ScaleEnd. ScaleStart 13 is
  // replaced by 0.
  EXPECT_EQ(o.ScaleStep[13], 8);
  EXPECT_EQ(o.InitData.ScaleStart, 0u);
  EXPECT_EQ(o.InitData.ScaleEnd, 13u);
  EXPECT_EQ(o.InitData.OTBndOverlap, 8);
  EXPECT_EQ(o.FdMain->m_OtCoreObj->ot_ds, 2);
  EXPECT_EQ(o.SilentModeFDSkipNum, 2);
  EXPECT_EQ(o.SdInitData.SDThreshold, 72u);
  EXPECT_EQ(o.SdInitData.MaxSDNum, 1u);
  EXPECT_EQ(o.GSensorMode, 0);
  EXPECT_EQ(o.MAX_TRACK_COUNT, 240);

  // Each case lists MaxTrackCount, FRAME_COUNT_TH, and the expected MAX_TRACK_COUNT and
  // HalfTrackCount. For example, 31 gives 30 and 15, 30 gives 30 and 30, and 100 with
  // FRAME_COUNT_TH 200 gives 210 and 100.
  struct Track {
    uint32_t max_track, frame_th;
    int32_t max, half;
  };
  // The same object is initialised again in every pass, so these checks also show that a later
  // FDVTInit overwrites the track limits set by an earlier one.
  for (const Track& t : {Track{31, 10, 30, 15}, Track{30, 10, 30, 30}, Track{100, 200, 210, 100}}) {
    QVNFDFTInitInfo i2 = a.init;
    i2.MaxTrackCount = t.max_track;
    i2.FRAME_COUNT_TH = t.frame_th;
    a.det->FDVTInit(&i2);
    EXPECT_EQ(o.MAX_TRACK_COUNT, t.max) << t.max_track;
    EXPECT_EQ(o.HalfTrackCount, t.half) << t.max_track;
  }
  // Here FDThreadNum 0 is raised to 1, and SmoothLevel 8 gives 3 history entries with weight 9.
  QVNFDFTInitInfo i3 = a.init;
  i3.MajorFaceDecision = 40;
  i3.SmoothLevel = 8;
  i3.FDThreadNum = 0;
  a.det->FDVTInit(&i3);
  EXPECT_EQ(o.SortTrigger, 33);
  EXPECT_EQ(o.InitData.MajorFaceDecision, 0);
  EXPECT_EQ(o.HistoryLength, 3);
  EXPECT_EQ(o.SmoothWeight, 9);
  EXPECT_EQ(o.InitData.FDThreadNum, 1u);
  // A null init record only adds an error line to the capture.
  camtest::LogCapture none;
  a.det->FDVTInit(static_cast<QVNFDFTInitInfo*>(nullptr));
  EXPECT_TRUE(none.Contains("null init record", 'E'));
}

// The same DelayThreshold gives a different NewFaceReliabilityThreshold depending on driver, FD
// version and model. Software version 30 takes 50 as it is. Version 45 gives 1800, or 3200 with
// ModelVersion 117, and version 55 gives 3394. On hardware, version 40 clamps 101 to 83 and writes
// 83 back, while version 41 keeps 101; both are then scaled as value × 24 + 600.
TEST(AppFDFTInit, ReliabilityThresholdFollowsTheVersion) {
  struct Case {
    DRVFDObject_s drv;
    uint8_t version, model;
    uint32_t delay;
    int32_t threshold;
    uint32_t written;
  };
  for (const Case& c :
       {Case{DRVFDObject_SW, 30, 0, 50, 50, 50}, Case{DRVFDObject_SW, 45, 0, 50, 1800, 50},
        Case{DRVFDObject_SW, 45, 117, 50, 3200, 50}, Case{DRVFDObject_SW, 55, 0, 50, 3394, 50},
        Case{DRVFDObject_HW, 40, 0, 101, 83 * 24 + 600, 83},
        Case{DRVFDObject_HW, 41, 0, 101, 101 * 24 + 600, 101}}) {
    App a(c.drv, c.version);
    a.init.ModelVersion = c.model;
    a.init.DelayThreshold = c.delay;
    a.det->FDVTInit(&a.init);
    EXPECT_EQ(a.app->NewFaceReliabilityThreshold, c.threshold) << int(c.version);
    EXPECT_EQ(a.init.DelayThreshold, c.written);
  }
}

// An FdImageCopySize equal to the WorkingBufSize reported by the first init raises no error. One
// byte less gives an error line that names the needed size.
TEST(AppFDFTInit, AnImageCopyBufferSmallerThanTheWorkingMemoryIsReported) {
  App a(DRVFDObject_SW, 30);
  a.Init();
  // The need is read from the object's own InitResult, so this test does not repeat the size
  // formula.
  const uint32_t need = a.app->InitResult.WorkingBufSize;
  ASSERT_GT(need, 0u);
  camtest::LogCapture cap;
  a.init.FdImageCopySize = need;
  a.det->FDVTInit(&a.init);
  EXPECT_FALSE(cap.Contains("image-copy buffer", 'E'));
  a.init.FdImageCopySize = need - 1;
  a.det->FDVTInit(&a.init);
  EXPECT_TRUE(cap.Contains("is smaller than the " + std::to_string(need) + " bytes of working memory", 'E'));
}

// Pyramid levels of the built-in table (a new object without a scale list).
const std::vector<std::pair<uint32_t, uint32_t>> kBuiltinLevels = {
    {320, 240}, {256, 192}, {204, 152}, {160, 120}, {128, 96}, {102, 76},
    {80, 60},   {64, 48},   {50, 38},   {40, 30},   {32, 24}};

// The working size as facedetect.h states it.
uint64_t StatedWorkingSize(const std::vector<std::pair<uint32_t, uint32_t>>& levels, bool one_byte) {
  // The sum adds the area of every level. The first level also counts 6 bytes per pixel, and each
  // level 5 bytes per pixel in one-byte mode or 4 otherwise. For a single 320x240 level in
  // one-byte mode: 6 × 76800 + 5 × 76800 = 844800. The first level must exist, because levels[0]
  // is read.
  uint64_t sum = 0;
  for (const auto& l : levels) sum += uint64_t{l.first} * l.second;
  return 6 * uint64_t{levels[0].first} * levels[0].second + (one_byte ? 5 : 4) * sum;
}

// Each case gets a copy buffer of exactly the stated size, and no error may appear. The same
// object is then initialised again with one byte less, and the matching error must appear.
TEST(AppFDFTInit, TheImageCopyBufferNeedsTheStatedSize) {
  struct Case {
    DRVFDObject_s drv;
    uint8_t version;
    uint32_t format;  // FDImageFormat
    uint32_t fd_w, fd_h;
    std::vector<std::pair<uint32_t, uint32_t>> levels;  // empty: no scale list
  };
  const std::vector<std::pair<uint32_t, uint32_t>> three = {{320, 240}, {256, 192}, {160, 120}};
  for (const Case& c :
       {Case{DRVFDObject_HW, 45, 0, 320, 240, {{320, 240}}},
        Case{DRVFDObject_HW, 30, 0, 320, 240, {{320, 240}}}, Case{DRVFDObject_HW, 45, 0, 320, 240, three},
        Case{DRVFDObject_SW, 30, 2, 320, 240, three}, Case{DRVFDObject_SW, 30, 3, 320, 240, three},
        Case{DRVFDObject_SW, 30, 2, 320, 240, {}},
        // The detection image is larger than the working size.
        Case{DRVFDObject_HW, 45, 0, 640, 480, {{160, 120}}}}) {
    SCOPED_TRACE(::testing::Message() << "driver " << c.drv << " format " << c.format << " levels "
                                      << c.levels.size() << " fd " << c.fd_w);
    // An empty case list stands for the built-in table, since the case then passes no scale list
    // to the object.
    const auto& levels = c.levels.empty() ? kBuiltinLevels : c.levels;
    // Only the software driver with format 3 counts two bytes per pixel in this formula. Every
    // other case is one-byte.
    const bool one_byte = c.drv == DRVFDObject_HW || c.format != 3;
    const uint64_t working = StatedWorkingSize(levels, one_byte);
    // need is the larger of the working size and the detection image. Take the last case, one
    // 160x120 level: working is 11 × 19200 = 211200, but the image is 640 × 480 = 307200. So need
    // comes from the image, and the else branch further down runs.
    const uint64_t need = std::max<uint64_t>(working, uint64_t{c.fd_w} * c.fd_h * (one_byte ? 1 : 2));
    std::vector<uint8_t> buffer(need);  // exactly the stated size: an overrun shows under the sanitizer
    std::vector<uint32_t> widths, heights;
    for (const auto& l : c.levels) {
      widths.push_back(l.first);
      heights.push_back(l.second);
    }
    fdtest::AppSizes sizes;
    sizes.fd_w = c.fd_w;
    sizes.fd_h = c.fd_h;
    App a(c.drv, c.version, sizes);
    a.init.FDImageFormat = c.format;
    // FRAME_COUNT_TH 1 makes each Frame call a full detection, which the ASSERT_TRUE below relies
    // on.
    a.init.FRAME_COUNT_TH = 1;
    a.init.CustomScaleNum = static_cast<uint32_t>(widths.size());
    // The empty case passes null width and height pointers with CustomScaleNum 0.
    a.init.ScaleWidths = widths.empty() ? nullptr : widths.data();
    a.init.ScaleHeights = heights.empty() ? nullptr : heights.data();
    // Below FD version 40 the software road reads the caller's pyramid,
    // level after level, from the detection image.
    uint64_t pyramid = 0;
    for (const auto& l : levels) pyramid += uint64_t{l.first} * l.second;
    // The image is twice the larger of the pyramid area and the detection area, filled with 128.
    // This way, reading every pyramid level from it stays inside the vector.
    a.fd_image.assign(std::max<uint64_t>(pyramid, uint64_t{c.fd_w} * c.fd_h) * 2, 128);
    a.opt.FdImage = a.fd_image.data();

    a.init.FdImageCopy = buffer.data();
    a.init.FdImageCopySize = static_cast<uint32_t>(need);
    camtest::LogCapture cap;
    a.det->FDVTInit(&a.init);
    EXPECT_EQ(a.app->InitResult.WorkingBufSize, working);
    EXPECT_FALSE(cap.Contains("image-copy buffer", 'E'));
    const std::vector<FdBox> face = {{100, 60, 160, 120}};
    // Only hardware cases pass a candidate face, so only they can check for one published record.
    ASSERT_TRUE(a.Frame(c.drv == DRVFDObject_HW ? face : std::vector<FdBox>{}));
    EXPECT_FALSE(cap.Contains("no usable working buffer", 'E'));
    EXPECT_FALSE(cap.Contains("copy buffer", 'E'));
    if (c.drv == DRVFDObject_HW) {
      EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
    }

    // One byte less: FDVTInit reports it; the engine skips what needs the
    // memory (on the candidates road from version 40 on, only the image
    // copy does).
    cap.Clear();
    a.init.FdImageCopySize = static_cast<uint32_t>(need - 1);
    a.det->FDVTInit(&a.init);
    ASSERT_TRUE(a.Frame(c.drv == DRVFDObject_HW ? face : std::vector<FdBox>{}));
    // Hardware from version 40 on skips only the image copy on a short buffer, so its face record
    // still appears and no working-buffer error is logged.
    const bool copy_only = c.drv == DRVFDObject_HW && c.version >= 40;
    // If the working size set need, the init reports the working-memory shortfall. Otherwise the
    // detection image was larger, and the frame reports that it exceeds the shortened copy buffer.
    if (need == working) {
      EXPECT_TRUE(cap.Contains("is smaller than the " + std::to_string(working) + " bytes", 'E'));
      EXPECT_EQ(cap.Contains("no usable working buffer", 'E'), !copy_only);
      if (c.drv == DRVFDObject_HW) {
        EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), copy_only ? 1u : 0u);
      }
    } else {
      EXPECT_TRUE(cap.Contains("exceeds the " + std::to_string(need - 1) + "-byte copy buffer", 'E'));
    }
  }
}

// With FDThreadNum 4, the first FDVTInit adds four threads. Two further inits leave the count
// unchanged. FDVTReset brings it back to the baseline, and a second reset changes nothing.
TEST(AppFDFTInit, ASecondInitWithoutResetLeavesNoWorkersBehind) {
  App a(DRVFDObject_SW, 30);
  a.init.FDThreadNum = 4;
  // A first thread start brings up any helper thread of the runtime (the
  // thread sanitizer starts one), so only the workers are counted below.
  // Joined threads (this one, and workers an init or reset stops) stay
  // listed for a moment, so each count waits for the one expected.
  long first = 0;
  // The throwaway thread is started and joined before the baseline is taken. The next line then
  // waits until its id leaves the thread list.
  std::thread([&first] { first = static_cast<long>(syscall(SYS_gettid)); }).join();
  ASSERT_TRUE(camtest::Eventually([first] { return camtest::ThreadIds().count(first) == 0; }));
  const size_t before = camtest::ThreadIds().size();
  a.det->FDVTInit(&a.init);
  const size_t running = camtest::ThreadCountOnceAt(before + 4);
  EXPECT_EQ(running, before + 4);
  a.det->FDVTInit(&a.init);
  a.det->FDVTInit(&a.init);
  // Two more inits without a reset must leave exactly the four workers counted above.
  EXPECT_EQ(camtest::ThreadCountOnceAt(running), running);
  a.det->FDVTReset();
  EXPECT_EQ(camtest::ThreadCountOnceAt(before), before);
  a.det->FDVTReset();  // harmless
  EXPECT_EQ(camtest::ThreadIds().size(), before);
}

// The test points the calibration's cascade and both verifier pointers at test models. Each later
// FDVTInit restores the built-in tables. Only the software driver logs the placeholder warning,
// once per init.
TEST(AppFDFTInit, EveryInitPointsTheEngineBackAtTheBuiltInTablesAndTheSoftwareRoadWarns) {
  auto cascade = fdtest::NeutralCascade();
  auto svm = fdtest::VotingSvm(+1);
  for (DRVFDObject_s drv : {DRVFDObject_SW, DRVFDObject_HW}) {
    SCOPED_TRACE(drv);
    App a(drv, 30);
    a.Init();
    // FDGetCalData returns an untyped pointer, which is cast to fd_cal_struct to reach the table
    // fields.
    auto* cal = static_cast<fd_cal_struct*>(a.det->FDGetCalData());
    cal->cascade = cascade.get();
    cal->svm_upright = &svm->model;
    cal->svm_tilted = &svm->model;
    camtest::LogCapture cap;
    a.det->FDVTInit(&a.init);
    EXPECT_EQ(cal->cascade, &kFdBuiltinCascade0);
    EXPECT_EQ(cal->svm_upright, &kFdBuiltinSvmUpright0);
    EXPECT_EQ(cal->svm_tilted, &kFdBuiltinSvmTilted0);
    EXPECT_EQ(cap.Count("software detection runs on the built-in placeholder face tables", 'W', "AppFDFT_SW"),
              drv == DRVFDObject_SW ? 1u : 0u);
  }
}

// The noise comes from a fixed seed of 1, so every run sees the same pixels. After three frames,
// threshold 82 leaves 15 raw records and 83 leaves none.
TEST(AppFDFTInit, BuiltInTablesAcceptNoiseUpToThreshold82) {
  // The placeholder cascade and verifiers: a frame of noise fills the list
  // on the software road unless FDThreshold is above 82.
  for (uint32_t threshold : {82u, 83u}) {
    App a(DRVFDObject_SW, 30);
    a.init.FDThreshold = threshold;
    a.init.FRAME_COUNT_TH = 1;
    a.Init();
    std::mt19937 rng(1);
    for (uint8_t& p : a.fd_image) p = static_cast<uint8_t>(rng());
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(a.Frame({}));
    EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), threshold == 82 ? 15u : 0u);
  }
}

// FDVTReset drops the copy-buffer pointer and empties both lists. A frame without a new init still
// runs, but logs the missing buffer under SWFD_MAIN.
TEST(AppFDFTInit, ResetForgetsTheCopyBufferAndDetectionGoesOnWithoutIt) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  ASSERT_TRUE(a.Frame({{40, 40, 90, 90}}));
  ASSERT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
  a.det->FDVTReset();
  EXPECT_EQ(a.app->FdImageCopy, nullptr);
  EXPECT_EQ(a.Records(FACEDETECT_TRACKING_DISPLAY).size(), 0u);
  EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
  // The marker fill shows that the frame after the reset writes nothing into the caller's copy
  // buffer.
  std::fill(a.copy.begin(), a.copy.end(), 0xA5A5A5A5u);
  camtest::LogCapture cap;
  // Frames after a reset without a new init: the image is not copied.
  EXPECT_TRUE(a.Frame({{40, 40, 90, 90}}));
  EXPECT_TRUE(cap.Contains("no image-copy buffer", 'E', "SWFD_MAIN"));
  EXPECT_EQ(a.copy[0], 0xA5A5A5A5u);
}

}  // namespace
