// Detection object, results: the 280-byte face records, the platform face
// metadata, the smile flag, the candidate table and the coordinate helpers.
#include <algorithm>
#include <cstring>

#include "app/app_fdft_sw.h"

namespace {

// Turns the face list into output. FDVTGetResult writes one fixed-size record per shown face into
// a caller's buffer. It takes boxes and points out of the letterbox padding when there is any, and
// marks the filled entries in FacePresent and FaceScoreValid. FDVTGetICSResult reads such records
// back and scales them with v·250/size − 1000, which maps 0..8·size onto -1000..1000. It relies on
// the flags set by FDVTGetResult for the same records. List coordinates are eighth pixels of the
// detection image; the helpers map them to and from the source image and clamp them into range.
inline int32_t Clamp(int64_t v, int64_t hi) {
  return static_cast<int32_t>(v < 0 ? 0 : (v > hi ? (hi < 0 ? 0 : hi) : v));
}

// Written into every eye, mouth and landmark field that has no data.
constexpr int32_t kIcsAbsent = -2000;

}  // namespace

void* AppFDFT_SW::FDGetCalData() { return FdMain->SWFDGetCalData(); }

int AppFDFT_SW::FDVTGetResultSize() { return 0; }

unsigned char AppFDFT_SW::FDVTGetSDResult(unsigned int) { return SmileInfo.IsSmile; }

// Converts eighth pixels of the detection image to source pixels. For example, with FDWidth 320
// and source width 1280, 800 becomes 400. A zero FDWidth gives 0.
int32_t AppFDFT_SW::ListToSource(int32_t v) const {
  const int64_t den = 8 * static_cast<int64_t>(InitData.FDWidth);
  return den == 0 ? 0 : WrappingCast<int32_t>(static_cast<int64_t>(v) * InitData.ImageSrcWidth / den);
}

// Inverse of ListToSource; a zero source width gives 0.
int32_t AppFDFT_SW::SourceToList(int32_t v) const {
  const int64_t den = InitData.ImageSrcWidth;
  return den == 0 ? 0 : WrappingCast<int32_t>(static_cast<int64_t>(v) * 8 * InitData.FDWidth / den);
}

// Padding counts only when it is non-zero and below half the source width, which keeps source −
// 2·pad positive for Unpad.
bool AppFDFT_SW::PaddedX() const {
  return CurOptions->PadX != 0 && InitData.ImageSrcWidth > 2u * CurOptions->PadX;
}

bool AppFDFT_SW::PaddedY() const {
  return CurOptions->PadY != 0 && InitData.ImageSrcHeight > 2u * CurOptions->PadY;
}

// Subtracts the pad, converted to eighth pixels of the detection image, then stretches by
// source/(source − 2·pad). For example, with pad 160, source 1280 and FDWidth 320, the offset is
// 320, and 1600 becomes 1280·1280/960 = 1706.
int32_t AppFDFT_SW::Unpad(int32_t v, uint32_t pad, uint32_t source, uint32_t fd) const {
  const int64_t offset = (static_cast<int64_t>(pad) * 8 * fd) / source;
  return WrappingCast<int32_t>(((static_cast<int64_t>(v) - offset) * source) /
                               (static_cast<int64_t>(source) - 2 * pad));
}

// Returns a value in 0..8·FDWidth−1; the unpad step itself runs only when PaddedX holds.
int AppFDFT_SW::Convert2UnpaddedXBnd(int x) {
  const int64_t hi = 8 * static_cast<int64_t>(InitData.FDWidth) - 1;
  if (!PaddedX()) return Clamp(x, hi);
  return Clamp(Unpad(x, CurOptions->PadX, InitData.ImageSrcWidth, InitData.FDWidth), hi);
}

int AppFDFT_SW::Convert2UnpaddedYBnd(int y) {
  const int64_t hi = 8 * static_cast<int64_t>(InitData.FDHeight) - 1;
  if (!PaddedY()) return Clamp(y, hi);
  return Clamp(Unpad(y, CurOptions->PadY, InitData.ImageSrcHeight, InitData.FDHeight), hi);
}

// Shrinks the longer side to the length of the shorter one about its centre, with an odd
// difference trimming the extra unit from the far edge. For example, w 10 and h 7 move x0 by +1
// and x1 by −2.
void AppFDFT_SW::Convert2Square(int& x0, int& y0, int& x1, int& y1) {
  const int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  const int64_t d = w > h ? w - h : h - w;
  if (w > h) {
    x0 = WrappingCast<int32_t>(x0 + d / 2);
    x1 = WrappingCast<int32_t>(x1 - (d - d / 2));
  } else {
    y0 = WrappingCast<int32_t>(y0 + d / 2);
    y1 = WrappingCast<int32_t>(y1 - (d - d / 2));
  }
}

// Resizes box b about its centre. Its shorter side becomes b's width s, and its sides take the w:h
// ratio of the first box. For example, w 40, h 20 and s 30 give 60 by 30. The products saturate
// instead of overflowing. A zero short side is only logged, and s·w and s·h are then used
// unscaled.
void AppFDFT_SW::restoreAspectRatio(int x0, int x1, int y0, int y1, int& bx0, int& bx1, int& by0, int& by1) {
  const int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  const int64_t m = std::min(w, h), s = static_cast<int64_t>(bx1) - bx0;
  int64_t nw = SaturatingMultiply<int64_t>(s, w), nh = SaturatingMultiply<int64_t>(s, h);
  if (m == 0) {
    APP_LOGI("DIV 0\n");
  } else {
    nw /= m;
    nh /= m;
  }
  const int64_t sx = static_cast<int64_t>(bx0) + bx1, sy = static_cast<int64_t>(by0) + by1;
  const int64_t xmax = 8 * static_cast<int64_t>(InitData.FDWidth) - 1;
  const int64_t ymax = 8 * static_cast<int64_t>(InitData.FDHeight) - 1;
  // Halving the sum of the centre sum and ±size gives each edge, and each edge is clamped into the
  // detection image.
  bx0 = Clamp(SaturatingAdd<int64_t>(sx, -nw) / 2, xmax);
  bx1 = Clamp(SaturatingAdd<int64_t>(sx, nw) / 2, xmax);
  by0 = Clamp(SaturatingAdd<int64_t>(sy, -nh) / 2, ymax);
  by1 = Clamp(SaturatingAdd<int64_t>(sy, nh) / 2, ymax);
}

// The box is copied in list coordinates. When padded, it is unpadded, clamped and squared.
// Landmark and lid points always pass through the clamping converters, which unpad only the axes
// that have padding.
void AppFDFT_SW::FillRecord(const FACEDETECT_FACEINFO& s, int j, bool padded, FACEDETECT_RESULT_RECORD* r) {
  auto px = [&](int32_t x) { return Convert2UnpaddedXBnd(x); };
  auto py = [&](int32_t y) { return Convert2UnpaddedYBnd(y); };
  auto point = [&](const FACEDETECT_POINT& p) { return FACEDETECT_POINT{px(p.x), py(p.y)}; };
  r->id = s.id[j];
  r->is_face = 1;
  r->index = j;
  r->type = s.type[j];
  r->x0 = s.pos_x0[j];
  r->y0 = s.pos_y0[j];
  r->x1 = s.pos_x1[j];
  r->y1 = s.pos_y1[j];
  if (padded) {
    r->x0 = px(r->x0);
    r->y0 = py(r->y0);
    r->x1 = px(r->x1);
    r->y1 = py(r->y1);
    Convert2Square(r->x0, r->y0, r->x1, r->y1);
  }
  r->cv = s.cv[j];
  const bool hardware = DriverType == DRVFDObject_HW;
  // Hardware results report rip_dir when padded or from version 40; all other cases report dir.
  r->direction = (hardware && (padded || FDVersion >= 40)) ? s.rip_dir[j] : s.dir[j];
  r->rop_dir = s.rop_dir[j];
  r->det_attr = s.det_attr[j];
  r->motion[0] = s.motion[j][0];
  r->motion[1] = s.motion[j][1];
  const FACEDETECT_POINT dl[7] = {s.dl_leftEye[0][j],  s.dl_leftEye[1][j], s.dl_rightEye[0][j],
                                  s.dl_rightEye[1][j], s.dl_nose[j],       s.dl_mouth[0][j],
                                  s.dl_mouth[1][j]};
  const FACEDETECT_POINT fld[7] = {s.leftEye[0][j], s.leftEye[1][j], s.rightEye[0][j], s.rightEye[1][j],
                                   s.nose[j],       s.mouth[0][j],   s.mouth[1][j]};
  for (int p = 0; p < 7; ++p) {
    r->dl_points[p] = point(dl[p]);
    r->points[p] = point(fld[p]);
  }
  r->dlfld_bbox_flag = s.dlfld_bbox_flag[j];
  r->rop_from_dlfld = s.rop_from_dlfld[j];
  r->fld_cv = s.fld_cv[j];
  r->fld_rip = s.fld_rip[j];
  r->fld_rop = s.fld_rop[j];
  std::memcpy(r->color_stat, s.color_stat[j], sizeof(r->color_stat));
  const FACEDETECT_POINT lids[4] = {s.leftEyeUD[0][j], s.leftEyeUD[1][j], s.rightEyeUD[0][j],
                                    s.rightEyeUD[1][j]};
  for (int p = 0; p < 4; ++p) r->lids[p] = point(lids[p]);
  r->oGenderLabel = s.oGenderLabel[j];
  r->GenderLabel = s.GenderLabel[j];
  r->oGenderScore = s.oGenderScore[j];
  r->GenderInfo = s.GenderInfo[j];
  r->NetGenderLabel = s.NetGenderLabel[j];
  r->NetGenderConf = s.NetGenderConf[j];
  r->NetAttrClass = s.NetAttrClass[j];
  std::memcpy(r->NetAttrScore, s.NetAttrScore[j], sizeof(r->NetAttrScore));
}

// buffer must hold FD_RESULT_BUFFER_SIZE bytes and is cleared first. Faces below 8·FDMINSZ, and
// padded boxes that collapse to zero width or height, are skipped. Records are therefore packed
// without gaps, and the returned count can be smaller than face_num.
int AppFDFT_SW::FDVTGetResult(unsigned char* buffer, FACEDETECT_TRACKING_RESULT_TYPE_ENUM which) {
  if (buffer == nullptr) {
    APP_LOGE("[%s] null buffer\n", __func__);
    return 0;
  }
  std::memset(buffer, 0, FD_RESULT_BUFFER_SIZE);
  // FACEDETECT_TRACKING_DISPLAY reads the smoothed FDResult; any other value reads
  // PublishedResult, whose boxes are the detected ones.
  const FACEDETECT_FACEINFO& src = which == FACEDETECT_TRACKING_DISPLAY ? FDResult : PublishedResult;
  APP_LOGD("selected_result->face_num = %d\n", src.face_num);
  // Letterbox padding applies on each axis that has it.
  const bool padded = PaddedX() || PaddedY();
  const uint64_t min_size = 8ull * FDMINSZ;
  int n = 0;
  for (int j = 0; j < FACEDETECT_MAX_FACE_NUM; ++j) {
    if (j >= src.face_num || static_cast<uint32_t>(src.face_size[j]) < min_size) continue;
    FACEDETECT_RESULT_RECORD r{};
    FillRecord(src, j, padded, &r);
    if (padded && (r.x1 <= r.x0 || r.y1 <= r.y0)) continue;
    std::memcpy(buffer + static_cast<size_t>(n) * FD_RESULT_RECORD_SIZE, &r, sizeof(r));
    ++n;
  }
  // face_count is written into each filled record only once the total is known. The flags mark the
  // first n entries for FDVTGetICSResult.
  for (int q = 0; q < FACEDETECT_MAX_FACE_NUM; ++q) {
    FacePresent[q] = FaceScoreValid[q] = q < n ? 1 : 0;
    if (q < n) {
      const int32_t count = n;
      std::memcpy(buffer + static_cast<size_t>(q) * FD_RESULT_RECORD_SIZE +
                      offsetof(FACEDETECT_RESULT_RECORD, face_count),
                  &count, sizeof(count));
    }
  }
  return n;
}

// faces is read as records laid out by FDVTGetResult. out must point at a result whose IcsFaces
// and IcsPoseInfo arrays are set. The four trailing size arguments are ignored.
void AppFDFT_SW::FDVTGetICSResult(unsigned char* out_bytes, unsigned char* faces, unsigned int width,
                                  unsigned int height, unsigned int, unsigned int, unsigned int,
                                  unsigned int) {
  auto* out = reinterpret_cast<FACEDETECT_ICS_RESULT*>(out_bytes);
  if (out == nullptr || faces == nullptr || out->IcsFaces == nullptr || out->IcsPoseInfo == nullptr) {
    APP_LOGE("[%s] null result record, face buffer or platform arrays\n", __func__);
    return;
  }
  if (width == 0 || height == 0) {
    APP_LOGE("[%s] image size %ux%u has a zero side: no platform faces\n", __func__, width, height);
    return;
  }
  const int64_t W = width, H = height;
  auto sx = [W](int64_t v) { return WrappingCast<int32_t>(v * 250 / W - 1000); };
  auto sy = [H](int64_t v) { return WrappingCast<int32_t>(v * 250 / H - 1000); };
  int q = 0;
  for (int k = 0; k < FACEDETECT_MAX_FACE_NUM; ++k) {
    if (FacePresent[k] == 0) continue;
    FACEDETECT_RESULT_RECORD r;
    std::memcpy(&r, faces + static_cast<size_t>(k) * FD_RESULT_RECORD_SIZE, sizeof(r));
    FACEDETECT_ICS_FACE& f = out->IcsFaces[q];
    if (W >= H) {
      f.Box[0] = sx(r.x0);
      f.Box[1] = sy(r.y0);
      f.Box[2] = sx(r.x1);
      f.Box[3] = sy(r.y1);
    } else {
      // Portrait: turned a quarter, the detection x axis running upwards.
      f.Box[0] = sx(r.y0);
      f.Box[2] = sx(r.y1);
      // 8·H − x makes the detection x axis run upward. x1 and x0 swap places so that Box[1] stays
      // ≤ Box[3].
      f.Box[1] = sy(8 * H - r.x1);
      f.Box[3] = sy(8 * H - r.x0);
    }
    int32_t score = 0;
    if (FaceScoreValid[k] != 0) {
      // For example, cv 2400 gives 2400/8 + 50 = 350, clamped to 100, before version 40, and
      // max(0, 50) = 50 from version 40 on.
      score = FDVersion < 40 ? r.cv / 8 + 50 : std::max(r.cv / 16 - 150, 50);
      // A face's platform score is 1..100 (0 marks an unused record).
      score = std::clamp(score, 1, 100);
    }
    f.Score = score;
    f.Id = r.id;
    f.LeftEye[0] = f.LeftEye[1] = f.RightEye[0] = f.RightEye[1] = f.Mouth[0] = f.Mouth[1] = kIcsAbsent;
    const FACEDETECT_POINT pts[11] = {r.points[0], r.points[1], r.points[2], r.points[3],
                                      r.points[4], r.points[5], r.points[6], r.lids[0],
                                      r.lids[1],   r.lids[2],   r.lids[3]};
    // Landmarks are kept only for the first LandmarkFaceNum output faces, counted by q. Later
    // faces get kIcsAbsent and zero landmark scores.
    const bool marks = q < LandmarkFaceNum;
    for (int p = 0; p < 11; ++p) {
      out->IcsLandmarks[2 * p][q] = marks ? sx(pts[p].x) : kIcsAbsent;
      out->IcsLandmarks[2 * p + 1][q] = marks ? sy(pts[p].y) : kIcsAbsent;
    }
    out->fld_cv[q] = marks ? r.fld_cv : 0;
    out->fld_rip[q] = marks ? r.fld_rip : 0;
    out->fld_rop[q] = marks ? r.fld_rop : 0;
    out->GenderLabel[q] = marks ? r.GenderLabel : 0;
    out->GenderInfo[q] = marks ? r.GenderInfo : 0;
    out->IcsPoseInfo[q] = {r.rop_dir, r.direction};
    out->IcsFaceType[q] = r.type;
    // Motion is scaled by 125/width and 125/height.
    out->IcsMotion[q][0] = WrappingCast<int32_t>(static_cast<int64_t>(r.motion[0]) * 125 / W);
    out->IcsMotion[q][1] = WrappingCast<int32_t>(static_cast<int64_t>(r.motion[1]) * 125 / H);
    std::memcpy(out->color_stat[q], r.color_stat, sizeof(r.color_stat));
    out->NetGenderLabel[q] = r.NetGenderLabel;
    out->NetGenderConf[q] = r.NetGenderConf;
    out->NetAttrClass[q] = r.NetAttrClass;
    std::memcpy(out->NetAttrScore[q], r.NetAttrScore, sizeof(r.NetAttrScore));
    ++q;
  }
  out->IcsFaceCount = q;
  // Entries from IcsFaceCount on are reset to empty values with absent landmarks, so faces from an
  // earlier call do not linger.
  for (int e = q; e < FACEDETECT_MAX_FACE_NUM; ++e) {
    FACEDETECT_ICS_FACE& f = out->IcsFaces[e];
    std::memset(&f, 0, sizeof(f));
    f.LeftEye[0] = f.LeftEye[1] = f.RightEye[0] = f.RightEye[1] = f.Mouth[0] = f.Mouth[1] = kIcsAbsent;
    for (int a = 0; a < FD_ICS_LANDMARKS; ++a) out->IcsLandmarks[a][e] = kIcsAbsent;
    out->IcsPoseInfo[e] = {0, 0};
    out->IcsFaceType[e] = 0;
    out->IcsMotion[e][0] = out->IcsMotion[e][1] = 0;
    out->fld_cv[e] = out->fld_rip[e] = out->fld_rop[e] = 0;
    std::memset(out->color_stat[e], 0, sizeof(out->color_stat[e]));
    out->GenderLabel[e] = 0;
    out->GenderInfo[e] = 0;
    out->NetGenderLabel[e] = out->NetGenderConf[e] = out->NetAttrClass[e] = 0;
    std::memset(out->NetAttrScore[e], 0, sizeof(out->NetAttrScore[e]));
  }
}
