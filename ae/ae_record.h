// Typed access to the caller's tuning records, read in place by byte position.
#pragma once

#include <stdint.h>
#include <string.h>

#include "ae_algo.h"

namespace NS3A {
namespace aerec {

// Reads 32-bit words and bytes of a caller record of a known size.
template <size_t kBytes>
class RecordView {
 public:
  explicit RecordView(const uint8_t* p) : p_(p) {}
  bool valid() const { return p_ != nullptr; }
  // Word i (4-byte index) as signed 32-bit; 0 when there is no record.
  int32_t word(size_t i) const { return at<int32_t>(i * 4); }
  uint32_t uword(size_t i) const { return at<uint32_t>(i * 4); }
  uint8_t u8(size_t byteOff) const { return at<uint8_t>(byteOff); }
  int8_t s8(size_t byteOff) const { return at<int8_t>(byteOff); }
  template <typename T>
  T at(size_t byteOff) const {
    T v{};
    if (p_ != nullptr && byteOff + sizeof(T) <= kBytes) memcpy(&v, p_ + byteOff, sizeof(T));
    return v;
  }

 private:
  const uint8_t* p_;
};

using Tuning = RecordView<AE_TUNING_BYTES>;
using ExtTuning = RecordView<AE_EXT_TUNING_BYTES>;

inline Tuning tuning(const AE_TUNING_T* t) { return Tuning(t != nullptr ? t->raw : nullptr); }
inline ExtTuning ext(const AE_EXT_TUNING_T* t) { return ExtTuning(t != nullptr ? t->raw : nullptr); }

// Writes word i of the AE tuning record (face debug overrides only).
inline void setTuningWord(AE_TUNING_T* t, size_t i, int32_t v) {
  if (t != nullptr && i * 4 + 4 <= AE_TUNING_BYTES) memcpy(t->raw + i * 4, &v, 4);
}

// Byte and word positions of the AE tuning record.
namespace tw {
constexpr size_t kRotateEnByte = 8;
constexpr size_t kMeterSmoothEnByte = 60;
constexpr size_t kLumBitDepthByte = 84;
constexpr size_t kBlkXByte = 128;
constexpr size_t kBlkYByte = 129;
constexpr size_t kMinBVByte = 160;
constexpr size_t kNewVersion = 24;
constexpr size_t kLocalSizeCheck = 580;  // byte 2320
constexpr size_t kCWSmoothK = 947;
constexpr size_t kFDYHBound = 970;
constexpr size_t kFDYLBound = 971;
constexpr size_t kFDWinRatio = 973;
constexpr size_t kKeepMaxCnt = 975;  // byte 3900
constexpr size_t kLandmarkEn = 1034;
constexpr size_t kLandmarkCV = 1035;
constexpr size_t kLandmarkWeight = 1036;
constexpr size_t kSkyThdWord = 1080;
constexpr size_t kABLAbsDiffEn = 1087;
constexpr size_t kSceneGrid15 = 1195;
constexpr size_t kOwnMovingRatioByte = 4284;
static_assert(kSceneGrid15 * 4 + 4 <= AE_TUNING_BYTES, "tuning word in record");
static_assert(kOwnMovingRatioByte + 32 <= AE_TUNING_BYTES, "moving-ratio table in record");

// Face-AE words.
constexpr size_t crop_up = 977, crop_down = 978, crop_left = 979, crop_right = 980;
constexpr size_t in_to_out_thd_cnt = 981, side_face_lock = 986, face_change_re_ae = 989;
constexpr size_t motion_lock_rat = 990, impulse_lock_cnt = 991, impulse_upper_thd = 992;
constexpr size_t impulse_lower_thd = 993, rop_trust_cnt = 994, size_change_re_ae = 995;
constexpr size_t pos_change_re_ae = 996, bv_change_re_ae = 997, af_done_re_ae = 998;
constexpr size_t portrait_keep_en = 1000, portrait_hold_off = 1001, portrait_keep_max_cnt = 1003;
constexpr size_t mult_weight_en = 1015, mult_weight_prior = 1016, mult_weight0 = 1017;
constexpr size_t landmark_wt_pcent = 1046;
}  // namespace tw

// Word positions of the second tuning record.
namespace xw {
constexpr size_t kLceFaceDefault = 36;
constexpr size_t kCentralFaceWeight = 178;
constexpr size_t kType2AsTracked = 1367;
constexpr size_t kHighest = 2762;
static_assert(kHighest * 4 + 4 <= AE_EXT_TUNING_BYTES, "second tuning record too small");
}  // namespace xw

}  // namespace aerec
}  // namespace NS3A
