// Detection object, join phase: the caller-run gender and pose networks'
// outputs pooled and merged into the faces they were cut from, and the
// final update of a frame.
#include <cstdlib>

#include "app/app_fdft_sw.h"

namespace {

// Values per network channel, channels of the two networks.
constexpr int kNetChannelValues = 64;
constexpr int kGenderChannels = 6;
constexpr int kPoseChannels = 10;

// Index of the first largest of v[0..n-1].
int FirstLargest(const short* v, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (v[i] > v[best]) best = i;
  }
  return best;
}

// Pose group of an in-plane direction 0..12 and each group's base
// direction; the pose network's class r turns the base by kPoseTurn[r].
constexpr int kPoseGroup[13] = {0, 0, 1, 1, 1, 3, 3, 3, 2, 2, 2, 0, 0};
constexpr int kPoseBase[4] = {0, 3, 9, 6};
constexpr int kPoseTurn[7] = {0, -1, 1, -2, 2, -3, 3};

}  // namespace

void AppFDFT_SW::FDVTMainJoinPhase(unsigned char* slotState, short (*netOut)[1024], int netKind) {
  if (netKind == -1) {
    FDPostUpdateandDump();
    return;
  }
  const bool pose = netKind == 1;
  if (slotState == nullptr || netOut == nullptr) {
    APP_LOGE("[%s] missing slot states or network outputs: nothing joined\n", __func__);
    return;
  }
  const int channels = pose ? kPoseChannels : kGenderChannels;
  for (int s = 0; s < FD_CROP_SLOTS; ++s) {
    if (slotState[s] != 2) continue;
    short pooled[kPoseChannels];
    MaxPooling(netOut[s], channels, kNetChannelValues, pooled);
    int face = -1;
    for (int f = 0; f < FdFaceCount(FDResult.face_num) && face < 0; ++f) {
      if (FDResult.id[f] == CropSlotFaceId[s]) face = f;
    }
    if (face >= 0) {
      if (pose) {
        MergePose2FDResult(pooled, channels, face);
      } else {
        MergeGender2FDResult(pooled, channels, face);
      }
    } else {
      APP_LOGD("[%s] slot %d: face %d has left the list, its result is dropped\n", __func__, s, CropSlotFaceId[s]);
    }
    slotState[s] = 0;
  }
}

void AppFDFT_SW::MaxPooling(short* in, int count, int step, short* out) {
  if (in == nullptr || out == nullptr || count < 0 || step < 1 ||
      static_cast<int64_t>(count) * step > FD_NET_OUT_VALUES) {
    APP_LOGE("[%s] %d channels of %d values do not fit one output row of %d: nothing pooled\n", __func__, count,
             step, FD_NET_OUT_VALUES);
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = in[i * step + FirstLargest(in + i * step, step)];
}

void AppFDFT_SW::MergeGender2FDResult(short* p, int count, int face) {
  if (p == nullptr || count < kGenderChannels || face < 0 || face >= FdFaceCount(FDResult.face_num)) {
    APP_LOGE("[%s] %d gender channels for face %d of %d: not merged\n", __func__, count, face, FDResult.face_num);
    return;
  }
  FACEDETECT_FACEINFO& F = FDResult;
  if (p[0] > p[1]) F.NetGenderLabel[face] = 1;
  if (p[1] > p[0]) F.NetGenderLabel[face] = 2;
  const int a = p[0] >> 4, b = p[1] >> 4;
  int conf = std::abs(a - b);
  if ((a > b ? a : b) < 1) conf /= 2;
  F.NetGenderConf[face] = static_cast<uint8_t>(conf > 255 ? 255 : conf);
  for (int j = 0; j < 4; ++j) {
    const int v = p[2 + j] < 0 ? 0 : p[2 + j] >> 6;
    F.NetAttrScore[face][j] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  F.NetAttrClass[face] = static_cast<uint8_t>(FirstLargest(p + 2, 4));
}

void AppFDFT_SW::MergePose2FDResult(short* p, int count, int face) {
  if (p == nullptr || count < kPoseChannels || face < 0 || face >= FdFaceCount(FDResult.face_num)) {
    APP_LOGE("[%s] %d pose channels for face %d of %d: not merged\n", __func__, count, face, FDResult.face_num);
    return;
  }
  FACEDETECT_FACEINFO& F = FDResult;
  int d = F.rip_dir[face];
  if (d < 0 || d > 12) {
    // No known direction (the engine's -1, or a stray value): refined
    // around upright.
    APP_LOGD("[%s] face %d has direction %d: taken as upright\n", __func__, face, d);
    d = 0;
  }
  const int turned = kPoseBase[kPoseGroup[d]] + kPoseTurn[FirstLargest(p, 7)];
  F.rip_dir[face] = (turned + 12) % 12;
  F.rop_dir[face] = FirstLargest(p + 7, 3);
}
