// Detection object, post-processing: ids, size filter, ordering, colour
// statistics, the detection kind, publishing and the end of a frame.
#include <algorithm>
#include <cstring>

#include "app/app_fdft_sw.h"

// Finishes a frame's face list. New faces get ids, faces below the minimum size are dropped, the
// list is reordered by the major-face rule when needed, landmarks and colour statistics are filled
// in, and the result is published. FDPostProcess does all of this in one call. FDAssignIDandOrder,
// then FDVTMainPostPhase or FDPostFLDandCS, then FDPostUpdateandDump split the same steps for a
// caller that runs them in that order. UpdateAndDump comes last: it copies FDResult into
// PublishedResult and into LastResult, which the next frame matches against. It then swaps the
// published boxes for the detected ones and advances FrameCount.
void AppFDFT_SW::FDPostProcess() {
  APP_LOGD("FDPostProcess\n");
  AssignIdsAndOrder();
  FacialLandmarkDetection();
  ColorStatistics(CurOptions->CsRatioX, CurOptions->CsRatioY);
  UpdateAndDump(false);
}

void AppFDFT_SW::FDAssignIDandOrder() {
  APP_LOGD("FDAssignIDandOrder\n");
  AssignIdsAndOrder();
}

void AppFDFT_SW::AssignIdsAndOrder() {
  UpdateFaceId();
  Main_RemoveBoundaryFdResult();
  // Ordering.
  const int n = FdFaceCount(FDResult.face_num);
  // The list is sorted whenever the face count changed or SortTrigger is 0. With SortTrigger above
  // 4, it is also sorted when a later face's width plus height exceeds the first face's size
  // scaled by SortTrigger/4, or by SortTrigger/32 when SortTrigger is above 32. For example, with
  // SortTrigger 6 and a first face of 100, any face above 150 triggers a sort.
  bool sort = n != LastResult.face_num || SortTrigger == 0;
  if (!sort && SortTrigger > 4 && n > 0) {
    const int shift = SortTrigger > 32 ? 5 : 2;
    const int64_t first = static_cast<int64_t>(FDResult.pos_x1[0]) - FDResult.pos_x0[0] + FDResult.pos_y1[0] -
                          FDResult.pos_y0[0];
    for (int i = 1; i < n && !sort; ++i) {
      const int64_t size = static_cast<int64_t>(FDResult.pos_x1[i]) - FDResult.pos_x0[i] +
                           FDResult.pos_y1[i] - FDResult.pos_y0[i];
      sort = size > ((first * SortTrigger) >> shift);
    }
  }
  if (sort) PrioritySorting();
}

void AppFDFT_SW::FDVTMainPostPhase() {
  APP_LOGD("[FDVTMain] FDVTMainPostPhase Start...\n");
  FDPostFLDandCS();
}

void AppFDFT_SW::FDPostFLDandCS() {
  APP_LOGD("FDPostFLDandCS\n");
  FacialLandmarkDetection();
  ColorStatistics(CurOptions->CsRatioX, CurOptions->CsRatioY);
}

// Each id in use marks its slot, id mod 15. A face without an id takes the next NextId, which
// wraps below 65535, whose slot is free. It tries up to 30 values and keeps the 30th regardless.
// Thirty consecutive values cover every residue, so two faces share a slot only when all 15 slots
// are taken.
void AppFDFT_SW::UpdateFaceId() {
  bool used[15] = {};
  const int n = FdFaceCount(FDResult.face_num);
  // The slot stays in 0..14 for negative ids too: -1 maps to 14.
  auto slot = [](int32_t id) { return ((id % 15) + 15) % 15; };
  for (int i = 0; i < n; ++i) {
    if (FDResult.id[i] != FACEDETECT_NO_ID) used[slot(FDResult.id[i])] = true;
  }
  for (int i = 0; i < n; ++i) {
    if (FDResult.id[i] != FACEDETECT_NO_ID) continue;
    for (int tries = 1; tries <= 30; ++tries) {
      NextId = static_cast<uint16_t>((NextId + 1) % 65535);
      if (!used[NextId % 15] || tries == 30) break;
    }
    used[NextId % 15] = true;
    FDResult.id[i] = NextId;
  }
  if (n > 0 && g_fd_app_log.On()) {
    printFLD(0);
    APP_LOGD("FD_LM_DBG %s\n", "Before");
  }
}

// Drops, in order, the faces whose face_size is below 8·FDMINSZ. It also resets every face's type
// to 0; Main_SetDetectionType sets the type again later.
void AppFDFT_SW::Main_RemoveBoundaryFdResult() {
  const int n = FdFaceCount(FDResult.face_num);
  uint8_t keep[FACEDETECT_MAX_FACE_NUM] = {};
  const uint64_t min_size = 8ull * FDMINSZ;
  for (int i = n - 1; i >= 0; --i) {
    FDResult.type[i] = 0;
    keep[i] = 1;
    if (static_cast<uint32_t>(FDResult.face_size[i]) >= min_size) continue;
    keep[i] = 0;
    APP_LOGD(
        "[Main_RemoveBoundaryFdResult](%d)(szfilt: %d)(mod: %d): [%d, %d, %d, %d][original: %d, %d, %d, "
        "%d]\n",
        i, 1, 0, FDResult.pos_x0[i], FDResult.pos_y0[i], FDResult.pos_x1[i], FDResult.pos_y1[i],
        FDResult.realpos_x0[i][0], FDResult.realpos_y0[i][0], FDResult.realpos_x1[i][0],
        FDResult.realpos_y1[i][0]);
  }
  PreserveOrderRemove4FDResult(keep);
}

// Only rules 2 and 3 of MajorFaceDecision's low two bits reorder the list. Rule 2 puts larger
// faces first and breaks ties by centre distance; rule 3 uses the opposite order of keys. This is
// an O(n²) exchange sort. Whole faces are swapped through slot FACEDETECT_FACE_SLOTS - 1, whose
// contents are overwritten.
void AppFDFT_SW::PrioritySorting() {
  const int rule = InitData.MajorFaceDecision & 3;
  if (rule != 2 && rule != 3) return;
  const int n = FdFaceCount(FDResult.face_num);
  // Size key: the larger face first.  Centre key: the doubled distance of
  // the face's centre from the image centre along each axis, in eighth
  // pixels.
  int64_t size_key[FACEDETECT_FACE_SLOTS] = {}, centre_key[FACEDETECT_FACE_SLOTS] = {};
  // For example, with FDWidth 320 and a box from 1000 to 1200, the x term is |2560 - 2200| = 360.
  const int64_t cx2 = 8 * static_cast<int64_t>(InitData.FDWidth),
                cy2 = 8 * static_cast<int64_t>(InitData.FDHeight);
  for (int i = 0; i < n; ++i) {
    size_key[i] = -(static_cast<int64_t>(FDResult.pos_x1[i]) - FDResult.pos_x0[i] + FDResult.pos_y1[i] -
                    FDResult.pos_y0[i]);
    centre_key[i] = FdAbs64(cx2 - FDResult.pos_x0[i] - FDResult.pos_x1[i]) +
                    FdAbs64(cy2 - FDResult.pos_y0[i] - FDResult.pos_y1[i]);
  }
  const int64_t* first = rule == 2 ? size_key : centre_key;
  const int64_t* second = rule == 2 ? centre_key : size_key;
  auto before = [&](int i, int a) {
    return first[i] < first[a] || (first[i] == first[a] && second[i] < second[a]);
  };
  constexpr int kScratch = FACEDETECT_FACE_SLOTS - 1;
  for (int a = 0; a < n; ++a) {
    for (int i = a + 1; i < n; ++i) {
      if (!before(i, a)) continue;
      MoveFace(a, kScratch);
      MoveFace(i, a);
      MoveFace(kScratch, i);
      // The keys are swapped along with the faces, so later comparisons see the new order.
      std::swap(size_key[a], size_key[i]);
      std::swap(centre_key[a], centre_key[i]);
    }
  }
}

// Runs only for the hardware driver and fills color_stat for up to 5 faces. The tracking image is
// read as packed Y-U-Y-V, two bytes a pixel. cs[0..2] hold the mean Y, U and V. cs[3] and cs[4]
// hold the Y values at which a running histogram count, from the dark end and from the bright end,
// first exceeds t.
void AppFDFT_SW::ColorStatistics(int ratioX, int ratioY) {
  if (DriverType != DRVFDObject_HW) return;
  std::memset(FDResult.color_stat, 0, sizeof(FDResult.color_stat));
  // Each side of the box is trimmed by (1024 - ratio)/2048 of its size. A ratio of 512 trims a
  // quarter from each side and keeps the middle half; a ratio of 1024 trims nothing.
  int rx = std::clamp(ratioX, 128, 1024), ry = std::clamp(ratioY, 128, 1024);
  const int32_t turn = FDResult.rip_dir[0];
  // The first face's rip_dir alone decides whether the X and Y ratios swap, and the choice applies
  // to every face.
  if (turn == 2 || turn == 3 || turn == 4 || turn == 8 || turn == 9 || turn == 10) std::swap(rx, ry);
  // The tracking image, read with its own width; face-list eighth pixels
  // of the detection image scale to its pixels as W / (8 FDWidth).
  const uint8_t* image = CurOptions->OtImage;
  const int64_t W = InitData.OTImageWidth, H = InitData.OTImageHeight;
  const int64_t den_x = 8 * static_cast<int64_t>(InitData.FDWidth),
                den_y = 8 * static_cast<int64_t>(InitData.FDHeight);
  if (image == nullptr || W == 0 || H == 0 || den_x == 0 || den_y == 0) return;
  for (int f = 0; f < FdFaceCount(FDResult.face_num) && f < 5; ++f) {
    int64_t x0 = FDResult.realpos_x0[f][0] * W / den_x, x1 = FDResult.realpos_x1[f][0] * W / den_x;
    int64_t y0 = FDResult.realpos_y0[f][0] * H / den_y, y1 = FDResult.realpos_y1[f][0] * H / den_y;
    const int64_t dx = ((x1 - x0) * (1024 - rx)) >> 11;
    const int64_t dy = ((y1 - y0) * (1024 - ry)) >> 11;
    // Byte range of whole Y-U-Y-V pairs, rows inside the image.
    const int64_t left = std::clamp<int64_t>((2 * (x0 + dx)) & ~int64_t{3}, 0, 2 * W & ~int64_t{3});
    const int64_t right = std::clamp<int64_t>((2 * (x1 - dx)) & ~int64_t{3}, 0, 2 * W & ~int64_t{3});
    const int64_t top = std::clamp<int64_t>(y0 + dy, 0, H);
    const int64_t bottom = std::clamp<int64_t>(y1 - dy, 0, H);
    uint32_t hist[256] = {};
    uint64_t sum_y = 0, sum_u = 0, sum_v = 0;
    int64_t pairs = 0;
    for (int64_t r = top; r < bottom; ++r) {
      const uint8_t* row = image + r * 2 * W;
      for (int64_t b = left; b + 4 <= right; b += 4) {
        ++hist[row[b]];
        ++hist[row[b + 2]];
        sum_y += row[b] + row[b + 2];
        sum_u += row[b + 1];
        sum_v += row[b + 3];
        ++pairs;
      }
    }
    // N counts Y samples, two per pair. U and V have one sample per pair, so their sums are
    // doubled before dividing by N. For example, N = 2000 gives t = 99.
    const int64_t N = 2 * pairs;
    if (N == 0) continue;
    int32_t* cs = FDResult.color_stat[f];
    cs[0] = static_cast<int32_t>(sum_y / N);
    cs[1] = static_cast<int32_t>(2 * sum_u / N);
    cs[2] = static_cast<int32_t>(2 * sum_v / N);
    const int64_t t = (N * 51) >> 10;
    int64_t run = 0;
    for (int b = 0; b < 256; ++b) {
      run += hist[b];
      if (run > t) {
        cs[3] = b;
        break;
      }
    }
    run = 0;
    for (int b = 255; b >= 0; --b) {
      run += hist[b];
      if (run > t) {
        cs[4] = b;
        break;
      }
    }
  }
}

// A face is type 0 when it was freshly detected in a full-detection frame (GfdFrameFlag set and
// tracked_frame_count 0), and type 2 otherwise.
void AppFDFT_SW::Main_SetDetectionType() {
  for (int i = 0; i < FdFaceCount(FDResult.face_num); ++i) {
    FDResult.type[i] = (GfdFrameFlag != 0 && FDResult.tracked_frame_count[i] == 0) ? 0 : 2;
  }
}

void AppFDFT_SW::FDPostUpdateandDump() { UpdateAndDump(true); }

// Faces at or beyond LandmarkFaceNum get their landmark, lid and gender fields zeroed, so only the
// first LandmarkFaceNum faces carry them. trace_always logs every face whether or not the log
// switch is on.
void AppFDFT_SW::UpdateAndDump(bool trace_always) {
  Main_SetDetectionType();
  const int n = FdFaceCount(FDResult.face_num);
  FACEDETECT_FACEINFO& F = FDResult;
  for (int i = 0; i < n; ++i) {
    const bool trace = trace_always || g_fd_app_log.On();
    if (i < LandmarkFaceNum) {
      if (trace) {
        APP_LOGI("FDPost: %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n",
                 F.realpos_x0[i][0], F.realpos_y0[i][0], F.realpos_x1[i][0], F.realpos_y1[i][0], F.rip_dir[i],
                 F.rop_dir[i], F.cv[i], F.type[i], F.leftEye[0][i].x, F.leftEye[0][i].y, F.leftEye[1][i].x,
                 F.leftEye[1][i].y, F.rightEye[0][i].x, F.rightEye[0][i].y, F.rightEye[1][i].x,
                 F.rightEye[1][i].y, F.nose[i].x, F.nose[i].y, F.mouth[0][i].x, F.mouth[0][i].y,
                 F.mouth[1][i].x, F.mouth[1][i].y, F.fld_rip[i], F.fld_rop[i], F.fld_cv[i]);
      }
      continue;
    }
    if (trace) {
      APP_LOGI("FDPost: %d %d %d %d %d %d %d %d\n", F.realpos_x0[i][0], F.realpos_y0[i][0],
               F.realpos_x1[i][0], F.realpos_y1[i][0], F.rip_dir[i], F.rop_dir[i], F.cv[i], F.type[i]);
    }
    for (int p = 0; p < 2; ++p) {
      F.leftEye[p][i] = F.rightEye[p][i] = F.mouth[p][i] = F.leftEyeUD[p][i] = F.rightEyeUD[p][i] = {0, 0};
      F.dl_leftEye[p][i] = F.dl_rightEye[p][i] = F.dl_mouth[p][i] = {0, 0};
    }
    F.nose[i] = F.dl_nose[i] = {0, 0};
    F.dlfld_bbox_flag[i] = 0;
    F.rop_from_dlfld[i] = 0;
    F.oGenderLabel[i] = 0;
    F.oGenderScore[i] = 0;
    F.GenderLabel[i] = 0;
  }
  if (n > 0 && g_fd_app_log.On()) {
    printFLD(1);
    APP_LOGD("FD_LM_DBG %s\n", "After");
  }
  // LastResult takes the smoothed FDResult before Main_UpdateRealPosition changes only
  // PublishedResult. The next frame's matching and merge read these smoothed boxes.
  std::memcpy(&PublishedResult, &FDResult, sizeof(FDResult));
  std::memcpy(&LastResult, &FDResult, sizeof(FDResult));
  Dumper.Dumper_DumpFdFrameAndResult(CurOptions, &InitData, &FDResult);
  Main_UpdateRealPosition();
}

void AppFDFT_SW::Main_UpdateRealPosition() {
  // The published copy takes the boxes as detected (history entry 0);
  // FDResult and LastResult keep the smoothed boxes.
  for (int i = 0; i < FdFaceCount(PublishedResult.face_num); ++i) {
    PublishedResult.pos_x0[i] = PublishedResult.realpos_x0[i][0];
    PublishedResult.pos_y0[i] = PublishedResult.realpos_y0[i][0];
    PublishedResult.pos_x1[i] = PublishedResult.realpos_x1[i][0];
    PublishedResult.pos_y1[i] = PublishedResult.realpos_y1[i][0];
  }
  // FrameCount advances once per finished frame, and TemporalMatching receives it.
  ++FrameCount;
}
