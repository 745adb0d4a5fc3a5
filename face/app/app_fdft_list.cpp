// Detection object, face-list maintenance: phase 2 of a full detection
// (previous faces, tracker output, new-face candidates), the tracker's
// targets for the next frame and the list helpers.
#include <cstring>

#include "app/app_fdft_sw.h"

// Runs the second half of a full detection frame and prepares the next one. The raw detections in
// TMPResult are matched to last frame's faces. A matched face takes its new box. An unmatched face
// survives only where the tracker found it and it has not been tracked too long. Leftover
// detections either join FDResult at once or wait in NewFaceCandidates until they have been seen
// often enough. Main_GfdFramePhase2 runs these steps in a fixed order because they share the index
// maps LastToTmp, TmpToLast and FdToLast, and each matching pass rewrites them. Removals compact
// the arrays in place, keep their order and move each face's tracker histogram along with it.
void AppFDFT_SW::MoveFace(int i, int j) {
  SwFdMain::CopyFDResult(&FDResult, i, &FDResult, j, HistoryLength);
  FdMain->m_OtCoreObj->Copy_Histogram(i, j);
}

// Resets the index maps before a TemporalMatching pass. Option 0 also clears FdToLast. Option 1
// must keep FdToLast, because by then the merge has filled it for the faces in FDResult. Any other
// option value does nothing.
void AppFDFT_SW::Main_CleanUpMatchingResult(int option) {
  if (option != 0 && option != 1) return;
  for (int i = 0; i < 15; ++i) {
    LastToTmp[i] = -1;
    TmpToLast[i] = -1;
    if (option == 0) FdToLast[i] = -1;
  }
}

// Each step reads maps written by the step before it. The first matching fills LastToTmp and
// TmpToLast for previous faces, and the merge and the new-face picking consume them. A second
// matching then rewrites the same maps, this time for the candidate list.
void AppFDFT_SW::Main_GfdFramePhase2(bool skipTracking) {
  APP_LOGD("Main_GfdFramePhase2 Start...\n");
  FdStatus = FdMain->SWFDMainPhase2(MainData, &TMPResult);
  // A non-zero driver status is only logged; the faces counted so far are still processed.
  if (FdStatus != 0) {
    APP_LOGE("[%s] detection driver status %d: the detections end before a face of unknown kind (%d kept)\n",
             __func__, FdStatus, TMPResult.face_num);
  }
  APP_LOGD("[Main_GfdFramePhase2] TMPResult.face_num = %d\n", TMPResult.face_num);
  // face_size is computed in 64 bits so the subtraction cannot overflow. From version 50 it is the
  // mean of width and height, earlier the width alone. For example, a box 80 wide and 60 high
  // gives 70 from version 50, and 80 before it.
  for (int i = 0; i < FdFaceCount(TMPResult.face_num); ++i) {
    const int64_t w = static_cast<int64_t>(TMPResult.pos_x1[i]) - TMPResult.pos_x0[i];
    const int64_t h = static_cast<int64_t>(TMPResult.pos_y1[i]) - TMPResult.pos_y0[i];
    TMPResult.face_size[i] = WrappingCast<int32_t>(FDVersion >= 50 ? (w + h) >> 1 : w);
  }

  Main_CleanUpMatchingResult(0);
  MatchResult = static_cast<uint8_t>(
      SwFdMain::TemporalMatching(&LastResult, &TMPResult, LastToTmp, TmpToLast, FrameCount));
  // Only a matching result of 1 runs the tracker or clears it. With skipTracking every ot_found
  // flag is zeroed, so no unmatched previous face survives by tracking.
  if (MatchResult == 1) {
    if (skipTracking) {
      std::memset(OtResult.ot_found, 0, FACEDETECT_MAX_FACE_NUM);
    } else {
      // The tracker gets a copy of MainData that points at the tracking image, so MainData itself
      // keeps its own image.
      FACEDETECT_MAIN_DATA data = MainData;
      data.OtImage = CurOptions->OtImage;
      Main_OtCall(data, &OtResult, FDVersion >= 40);
    }
  }
  Main_MergeLastAndOtFacesIntoFdResult();
  Main_PickNewFacesInTmpResults();

  Main_CleanUpMatchingResult(1);
  // Second matching: the candidates are matched against the detections that picking left in
  // TMPResult.
  MatchResult = static_cast<uint8_t>(
      SwFdMain::TemporalMatching(&NewFaceCandidates, &TMPResult, LastToTmp, TmpToLast, FrameCount));
  Main_HandleNewFaceCandidatesInTracking();
  Main_HanldeWholeNewFaceCandidates();

  MainData.FdMode = 0;
  // Target histograms are taken from FDResult as it stands before TemporalSmoothing changes it.
  Main_ComputeNextFrameTargetOtHistogram();
  SwFdMain::TemporalSmoothing(SmoothMode, FRAME_COUNT_TH, &LastResult, &FDResult, FdToLast, RoundXYPercent,
                              RoundSZPercent, SmoothWeight, SmoothLevel, MomentumLevel, HistoryLength);
  ClampBoxes(&FDResult);
}

// Rebuilds FDResult slot for slot from LastResult. Slot k takes its matched detection when
// LastToTmp[k] is set, with its tracked count reset to 0. Otherwise it takes the tracker's box if
// the tracker found the face and it passes the tracking limits; failing both, the slot is dropped.
// The survivors are then compacted in order, and FdToLast records each survivor's previous slot.
void AppFDFT_SW::Main_MergeLastAndOtFacesIntoFdResult() {
  const int n = FdFaceCount(LastResult.face_num);
  FDResult.face_num = n;
  uint8_t keep[FACEDETECT_MAX_FACE_NUM] = {};
  // Where the tracker put each previous face: k minus the faces lost up to k.
  int lost_upto[FACEDETECT_MAX_FACE_NUM] = {};
  // For example, ot_found {1,0,1} gives lost_upto {0,1,1}, so previous face 2 reads tracker slot
  // 1.
  for (int k = 0, lost = 0; k < n; ++k) {
    if (OtResult.ot_found[k] == 0) ++lost;
    lost_upto[k] = lost;
  }
  OtCore* ot = FdMain->m_OtCoreObj;
  // The loop runs from the last slot down. Copy_Histogram moves histograms from src to k with src
  // ≤ k, so every slot written lies above any slot that is still to be read.
  for (int k = n - 1; k >= 0; --k) {
    const int m = LastToTmp[k];
    if (m >= 0) {
      SwFdMain::CopyFDResult(&TMPResult, m, &FDResult, k, HistoryLength);
      FDResult.tracked_frame_count[k] = 0;
      keep[k] = 1;
      continue;
    }
    if (OtResult.ot_found[k] != 1) {
      APP_LOGD("[Main_MergeLastAndOtFacesIntoFdResult] Remove (%d) due to MS\n", k);
      continue;
    }
    const int src = k - lost_upto[k];
    SwFdMain::CopyFDResult(&OtResult, src, &FDResult, k, HistoryLength);
    ot->Copy_Histogram(src, k);
    // The count grows by one for each frame the face lives on tracking alone.
    const int32_t c = LastResult.tracked_frame_count[k] + 1;
    FDResult.tracked_frame_count[k] = c;
    // The tracker does not measure; the face keeps the value of its target.
    const int32_t nonzero = LastResult.nonzero[k];
    FDResult.nonzero[k] = nonzero;
    if (c > MAX_TRACK_COUNT) {
      APP_LOGD("[Main_MergeLastAndOtFacesIntoFdResult] Remove (%d) due to long tracking\n", k);
      continue;
    }
    // A target histogram with few nonzero entries drops the face before MAX_TRACK_COUNT. That
    // happens with nonzero below 6 once past HalfTrackCount, or with nonzero below 10 once past
    // the midpoint of the two limits. For example, with HalfTrackCount 10 and MAX_TRACK_COUNT 30,
    // nonzero 4 drops at c = 11 and nonzero 8 at c = 21.
    if (MAX_TRACK_COUNT != HalfTrackCount &&
        ((c > HalfTrackCount && nonzero < 6) ||
         (nonzero < 10 &&
          2 * static_cast<int64_t>(c) > static_cast<int64_t>(HalfTrackCount) + MAX_TRACK_COUNT))) {
      APP_LOGD("[Main_MergeLastAndOtFacesIntoFdResult] Remove (%d) due to long tracking nonzero: %d\n", k,
               nonzero);
      continue;
    }
    keep[k] = 1;
  }
  int kept = 0;
  // Compaction runs from the front. Since kept ≤ i, MoveFace never overwrites a face that has not
  // yet been visited.
  for (int i = 0; i < n; ++i) {
    if (keep[i] == 0) continue;
    if (kept != i) MoveFace(i, kept);
    FdToLast[kept] = i;
    ++kept;
  }
  FDResult.face_num = kept;
}

// Compacts TMPResult, in order, down to the detections that matched no previous face. TmpToLast
// still follows the old order afterwards, and the next TemporalMatching rewrites it.
void AppFDFT_SW::Main_PickNewFacesInTmpResults() {
  int kept = 0;
  for (int t = 0; t < FdFaceCount(TMPResult.face_num); ++t) {
    if (TmpToLast[t] != -1) continue;
    if (kept != t) SwFdMain::CopyFDResult(&TMPResult, t, &TMPResult, kept, HistoryLength);
    ++kept;
  }
  TMPResult.face_num = kept;
}

// A matched candidate takes the new detection and counts one more sighting until it reaches its
// limit. It then moves into FDResult without an id and leaves the candidate list. An unmatched
// candidate stays only in fast mode, for up to FD_FAST_MODE_CANDIDATE_WAIT misses.
void AppFDFT_SW::Main_HandleNewFaceCandidatesInTracking() {
  const int n = FdFaceCount(NewFaceCandidates.face_num);
  uint8_t keep[FACEDETECT_MAX_FACE_NUM] = {};
  for (int c = 0; c < n; ++c) {
    const int m = LastToTmp[c];
    if (m < 0) {
      // Outside fast mode an unmatched candidate is dropped at once, without a log. In fast mode a
      // miss also raises tracked_frame_count, so misses count toward confirmation.
      if (CurOptions->gfd_fast_mode != 0 && CandidateMisses[c] < FD_FAST_MODE_CANDIDATE_WAIT) {
        ++CandidateMisses[c];
        ++NewFaceCandidates.tracked_frame_count[c];
        keep[c] = 1;
      } else if (CurOptions->gfd_fast_mode != 0) {
        APP_LOGD(
            "[Main_HandleNewFaceCandidatesInTracking] Remove candidate (%d) not found in %d detections\n", c,
            FD_FAST_MODE_CANDIDATE_WAIT + 1);
      }
      continue;
    }
    const int32_t count = NewFaceCandidates.tracked_frame_count[c] + 1;
    // Low-confidence detections need NewFaceFrameCountSpec sightings, the others
    // ReliableFaceFrameCount. For example, with a limit of 3, a candidate added with count 0 goes
    // 1, 2, 3 over three later matches and is confirmed on the third.
    const int32_t limit =
        TMPResult.cv[m] < NewFaceReliabilityThreshold ? NewFaceFrameCountSpec : ReliableFaceFrameCount;
    if (count < limit) {
      SwFdMain::CopyFDResult(&TMPResult, m, &NewFaceCandidates, c, HistoryLength);
      NewFaceCandidates.tracked_frame_count[c] = count;
      CandidateMisses[c] = 0;
      keep[c] = 1;
      continue;
    }
    // Confirmed: shown from now on.
    if (FDResult.face_num < FACEDETECT_MAX_FACE_NUM) {
      const int j = FDResult.face_num++;
      SwFdMain::CopyFDResult(&TMPResult, m, &FDResult, j, HistoryLength);
      // FACEDETECT_NO_ID lets UpdateFaceId assign a fresh id later, and FdToLast -1 marks the face
      // as having no slot in LastResult.
      FDResult.id[j] = FACEDETECT_NO_ID;
      FdToLast[j] = -1;
    }
  }
  int kept = 0;
  for (int c = 0; c < n; ++c) {
    if (keep[c] == 0) continue;
    if (kept != c) {
      SwFdMain::CopyFDResult(&NewFaceCandidates, c, &NewFaceCandidates, kept, HistoryLength);
      CandidateMisses[kept] = CandidateMisses[c];
    }
    ++kept;
  }
  NewFaceCandidates.face_num = kept;
}

// Handles the detections that matched neither a previous face nor a candidate; TmpToLast here
// comes from the candidate matching. A detection whose tracked_frame_count already reaches its
// limit enters FDResult at once. Any other becomes a candidate with count 0. If the target list is
// full, the detection is dropped.
void AppFDFT_SW::Main_HanldeWholeNewFaceCandidates() {
  for (int t = 0; t < FdFaceCount(TMPResult.face_num); ++t) {
    if (TmpToLast[t] != -1) continue;
    const int32_t limit =
        TMPResult.cv[t] < NewFaceReliabilityThreshold ? NewFaceFrameCountSpec : ReliableFaceFrameCount;
    if (TMPResult.tracked_frame_count[t] < limit) {
      if (NewFaceCandidates.face_num < FACEDETECT_MAX_FACE_NUM) {
        const int c = NewFaceCandidates.face_num++;
        SwFdMain::CopyFDResult(&TMPResult, t, &NewFaceCandidates, c, HistoryLength);
        NewFaceCandidates.tracked_frame_count[c] = 0;
        CandidateMisses[c] = 0;
      }
    } else if (FDResult.face_num < FACEDETECT_MAX_FACE_NUM) {
      const int j = FDResult.face_num++;
      SwFdMain::CopyFDResult(&TMPResult, t, &FDResult, j, HistoryLength);
      FDResult.id[j] = FACEDETECT_NO_ID;
      FdToLast[j] = -1;
    }
  }
}

// Converts the FDResult boxes to tracker sizes in OtInput, then resets and updates each face's
// overlap offsets pairwise. It computes a target histogram only for faces with tracked_frame_count
// 0; faces kept by tracking keep the histogram the merge moved with them.
void AppFDFT_SW::Main_ComputeNextFrameTargetOtHistogram() {
  std::memcpy(&OtInput, &FDResult, sizeof(OtInput));
  FdMain->FDSizeToOTSize(&OtInput);
  OtCore* ot = FdMain->m_OtCoreObj;
  const int n = FdFaceCount(FDResult.face_num);
  // px turns eighth pixels into whole pixels with rounding: 12 becomes 2 and 11 becomes 1. side
  // truncates a length, so side(0, 20) is 2.
  auto px = [](int32_t v) { return WrappingCast<int32_t>((static_cast<int64_t>(v) + 4) >> 3); };
  auto side = [](int32_t a, int32_t b) { return WrappingCast<int32_t>((static_cast<int64_t>(b) - a) >> 3); };
  const FACEDETECT_FACEINFO& l = OtInput;
  for (int i = 0; i < n; ++i) {
    ot->reset_overlap_offsets(static_cast<unsigned char>(i), side(l.pos_x0[i], l.pos_x1[i]),
                              side(l.pos_y0[i], l.pos_y1[i]));
  }
  // Each unordered pair i < j is visited once.
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      ot->update_overlap_offsets(static_cast<unsigned char>(i), static_cast<unsigned char>(j),
                                 px(l.pos_x0[i]), px(l.pos_y0[i]), px(l.pos_x1[i]), px(l.pos_y1[i]),
                                 px(l.pos_x0[j]), px(l.pos_y0[j]), px(l.pos_x1[j]), px(l.pos_y1[j]));
    }
  }
  for (int i = 0; i < n; ++i) {
    if (FDResult.tracked_frame_count[i] != 0) continue;
    // The result is stored as nonzero, the value the merge uses to drop weakly tracked faces
    // early.
    FDResult.nonzero[i] = ot->Compute_Target_Histogram_offset(
        CurOptions->OtImage, InitData.OTImageWidth, InitData.OTImageHeight, static_cast<unsigned char>(i),
        px(l.pos_x0[i]), px(l.pos_y0[i]), px(l.pos_x1[i]), px(l.pos_y1[i]), static_cast<int>(OTHistOffset),
        ot->get_h_type());
  }
}

// keep must hold at least face_num entries. Only faces marked exactly 1 survive; they move forward
// in order, together with their tracker histograms.
void AppFDFT_SW::PreserveOrderRemove4FDResult(const uint8_t* keep) {
  const int n = FdFaceCount(FDResult.face_num);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (keep[i] != 1) continue;
    if (kept != i) MoveFace(i, kept);
    ++kept;
  }
  FDResult.face_num = kept;
}
