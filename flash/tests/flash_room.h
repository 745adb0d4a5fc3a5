// Flash scenes of a dim room rendered per pixel (textured reflectance, ambient
// light, inverse-square flash, sensor clipping at 1023), run through a flash
// sequence that follows every requested exposure, and the capture measured.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "flash_alg_m.h"
#include "tests/flash_test_records.h"

namespace flashtest {

using NS3A::FlashAlgM;

constexpr int kRoomRows = 12;
constexpr int kRoomCols = 16;
constexpr int kBlockPx = 8;
constexpr int kRoomW = kRoomCols * kBlockPx;
constexpr int kRoomH = kRoomRows * kBlockPx;
constexpr double kSensorMax = 1023;
constexpr double kSatBlockY = 920;

// The room light: 18 % grey reaches kGreyY at 33 ms, ISO 1600.
constexpr double kGreyY = 188;
constexpr int kRoomExp = 33000;
constexpr int kRoomIso = 1600;
// The strobe profile's energies are the luminance of 18 % grey at 1 m,
// 30 ms, ISO 100.
constexpr double kCaliLevel = 30000.0 * 100;

enum class RoomKind { Portrait, DarkCoat, GreyJumper, WhiteShirt, Wall, FarRoom };

struct RoomPixel {
  float refl;
  float dist;
  bool subject;
};

// Smooth value noise in [-1, 1] with cells of `cell` pixels.
inline double RoomNoise(int x, int y, int cell, unsigned seed) {
  auto hash = [seed](int i, int j) {
    uint32_t h =
        static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xffff) / 32767.5 - 1.0;
  };
  const int i = x / cell, j = y / cell;
  const double fx = (x % cell) / static_cast<double>(cell), fy = (y % cell) / static_cast<double>(cell);
  const double a = hash(i, j) * (1 - fx) + hash(i + 1, j) * fx;
  const double b = hash(i, j + 1) * (1 - fx) + hash(i + 1, j + 1) * fx;
  return a * (1 - fy) + b * fy;
}

// Reflectance around `mean` with fine and coarse texture of relative depth `depth`.
inline float Textured(double mean, double depth, int x, int y, unsigned seed) {
  const double t = 0.6 * RoomNoise(x, y, 3, seed) + 0.4 * RoomNoise(x, y, 11, seed + 7);
  return static_cast<float>(std::min(0.95, std::max(0.01, mean * (1 + depth * t))));
}

inline const char* RoomName(RoomKind k) {
  switch (k) {
    case RoomKind::Portrait:
      return "portrait 1 m";
    case RoomKind::DarkCoat:
      return "dark coat 1 m";
    case RoomKind::GreyJumper:
      return "grey jumper 1 m";
    case RoomKind::WhiteShirt:
      return "white shirt 1 m";
    case RoomKind::Wall:
      return "wall 0.5 m";
    case RoomKind::FarRoom:
      return "far hall 8-12 m";
  }
  return "";
}

class Room {
 public:
  explicit Room(RoomKind kind) : m_kind(kind), m_px(static_cast<size_t>(kRoomW * kRoomH)) {
    for (int y = 0; y < kRoomH; ++y) {
      for (int x = 0; x < kRoomW; ++x) m_px[static_cast<size_t>(y * kRoomW + x)] = Make(x, y);
    }
  }

  RoomKind kind() const { return m_kind; }

  // Unclipped luminance of pixel p at exposure time x ISO `level` and
  // normalised strobe energy `eng`.
  double PixelY(size_t p, double level, double eng) const {
    const RoomPixel& q = m_px[p];
    const double grey = q.refl / 0.18;
    return grey * kGreyY * level / (static_cast<double>(kRoomExp) * kRoomIso) +
           grey * eng * level / kCaliLevel / (q.dist * q.dist);
  }

  // 10-bit block statistics: the mean of the clipped pixels of each block.
  std::vector<int16_t> Blocks(double level, double eng) const {
    std::vector<int16_t> v(static_cast<size_t>(kRoomRows * kRoomCols));
    for (int r = 0; r < kRoomRows; ++r) {
      for (int c = 0; c < kRoomCols; ++c) {
        double sum = 0;
        for (int y = r * kBlockPx; y < (r + 1) * kBlockPx; ++y) {
          for (int x = c * kBlockPx; x < (c + 1) * kBlockPx; ++x) {
            sum += std::min(kSensorMax, PixelY(static_cast<size_t>(y * kRoomW + x), level, eng));
          }
        }
        v[static_cast<size_t>(r * kRoomCols + c)] =
            static_cast<int16_t>(std::lround(sum / (kBlockPx * kBlockPx)));
      }
    }
    return v;
  }

  // True flash coefficient of each block (luminance per unit level and unit
  // normalised energy, unclipped) and whether the block lies wholly on the subject.
  double BlockFlashCoef(int b, bool* wholeSubject) const {
    const int r = b / kRoomCols, c = b % kRoomCols;
    double sum = 0;
    bool whole = true;
    for (int y = r * kBlockPx; y < (r + 1) * kBlockPx; ++y) {
      for (int x = c * kBlockPx; x < (c + 1) * kBlockPx; ++x) {
        const size_t p = static_cast<size_t>(y * kRoomW + x);
        sum += PixelY(p, 1, 1) - PixelY(p, 1, 0);
        whole = whole && m_px[p].subject;
      }
    }
    *wholeSubject = whole;
    return sum / (kBlockPx * kBlockPx);
  }

  // Mean clipped and unclipped luminance of the subject and its clipped share.
  void Subject(double level, double eng, double* clippedMean, double* trueMean, double* clippedShare) const {
    double sc = 0, st = 0;
    int n = 0, clipped = 0;
    for (size_t p = 0; p < m_px.size(); ++p) {
      if (!m_px[p].subject) continue;
      const double y = PixelY(p, level, eng);
      st += y;
      sc += std::min(kSensorMax, y);
      if (y >= kSensorMax) ++clipped;
      ++n;
    }
    *clippedMean = sc / n;
    *trueMean = st / n;
    *clippedShare = static_cast<double>(clipped) / n;
  }

 private:
  RoomPixel Make(int x, int y) const {
    // Background: a textured room wall at an angle, 3 m on the left to 4 m on the right.
    RoomPixel bg{Textured(0.22, 0.8, x, y, 11), static_cast<float>(3.0 + x / static_cast<double>(kRoomW)),
                 false};
    // Person: head and shoulders from the bottom edge, at 1 m.
    const double hx = (x - 64) / 13.0, hy = (y - 34) / 16.0;
    const bool head = hx * hx + hy * hy <= 1;
    const bool torso = y >= 50 && std::abs(x - 64) <= 30 - std::max(0, 62 - y);
    const bool person = head || torso;
    switch (m_kind) {
      case RoomKind::Wall:
        // Painted wall with a darker poster, filling the frame at 0.5 m.
        return {(x > 70 && x < 110 && y > 20 && y < 70) ? Textured(0.12, 0.9, x, y, 5)
                                                        : Textured(0.45, 0.3, x, y, 3),
                0.5f, true};
      case RoomKind::FarRoom:
        // Nothing near: a hall, 12 m at the top of the frame to 8 m at the bottom.
        return {Textured(0.2, 0.8, x, y, 17), static_cast<float>(12.0 - 4.0 * y / kRoomH), true};
      default:
        break;
    }
    if (!person) return bg;
    RoomPixel s{0, 1.0f, true};
    if (head) {
      // Face; the portrait has dark hair on top.
      const bool hair = m_kind == RoomKind::Portrait && (hy < -0.35 || (hy < 0 && std::abs(hx) > 0.8));
      s.refl = hair ? Textured(0.05, 0.5, x, y, 23)
                    : Textured(m_kind == RoomKind::Portrait ? 0.32 : 0.3, 0.25, x, y, 29);
      s.dist = 0.97f;
      return s;
    }
    switch (m_kind) {
      case RoomKind::Portrait:
        s.refl = Textured(0.25, 0.9, x, y, 31);
        break;
      case RoomKind::DarkCoat:
        s.refl = Textured(0.06, 0.6, x, y, 37);
        break;
      case RoomKind::GreyJumper:
        s.refl = Textured(0.18, 0.6, x, y, 41);
        break;
      default:
        s.refl = Textured(0.8, 0.15, x, y, 43);
        break;  // white shirt
    }
    return s;
  }

  RoomKind m_kind;
  std::vector<RoomPixel> m_px;
};

// Exposure tables offered to the object.
enum class RoomTable {
  Iso100,  // ISO 100 from 100 us to 10 s, as the unit tests use
  Phone,   // time up to 33 ms at ISO 100, then ISO up to 6400
};

// Preference sets of a run.
enum class RoomPrefs {
  Stepping,        // as the unit tests set them: cfgFlashPolicy 0, no repeat frame
  Defaults,        // setDefaultPreferences alone: cfgFlashPolicy 5, repeat frame on
  SteppingRepeat,  // cfgFlashPolicy 0 with the repeat frame on
  NoFiveEv,        // cfgFlashPolicy 1: stepping without the 5 EV step, repeat frame on
};

struct RoomShot {
  int aeFrames = 0, pureFrames = 0;
  int firstPureSat = 0;  // blocks of the first pre-flash frame at or above 920
  FlashAlgExpPara cap{};
  int lowRef = -1;
  int estState = 0;
  double target = 0;          // the object's foreground target
  double errEv = 0;           // subject (clipped pixels) against the target
  double trueErrEv = 0;       // subject before clipping against the target
  double predictedErrEv = 0;  // the object's own prediction against the target
  double clippedShare = 0;    // subject pixels at 1023
  // pureCoef against the true flash coefficient over the blocks wholly on
  // the subject: sum over sum, lowest and highest block.
  double coefRatio = 0, coefRatioMin = 0, coefRatioMax = 0;
};

inline void ConfigureRoom(FlashAlgM* o, const Profile& profile, RoomTable table, RoomPrefs prefs) {
  o->setDefaultPreferences();
  if (prefs == RoomPrefs::Stepping) {
    o->preferences[NS3A::kPrefCfgFlashPolicy] = 0;
    o->m_enablePreflashAE = 0;
  } else if (prefs == RoomPrefs::SteppingRepeat) {
    o->preferences[NS3A::kPrefCfgFlashPolicy] = 0;
  } else if (prefs == RoomPrefs::NoFiveEv) {
    o->preferences[NS3A::kPrefCfgFlashPolicy] = 1;
  }
  FlashAlgStrobeProfile rec = profile.rec;
  o->setFlashProfile(&rec);
  o->setStrobeMaxDutyStep(7, 0, kDuties - 1, 0, 0, 0);
  o->setStrobeMinDutyStep(0, 0, 0);
  if (table == RoomTable::Iso100) {
    FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 10000000}};
    o->setPreflashPLine(2, nodes);
    o->setCapturePLine(2, nodes);
  } else {
    FlashAlgPLineNode nodes[3] = {{100, 100}, {100, 33333}, {6400, 33333}};
    o->setPreflashPLine(3, nodes);
    o->setCapturePLine(3, nodes);
  }
  o->ResetIntermediate();
}

// Energy the strobe of `profile` emits at a duty tick (ticks equal indices).
inline double StrobeEnergy(const Profile& profile, int duty) {
  return profile.eng[std::min(kDuties - 1, std::max(0, duty))];
}

// Runs one flash sequence on the room, following every exposure and duty the
// object asks for; `preflashFires` false renders pre-flash frames without the
// strobe. Returns false when the object did not complete the series.
inline bool ShootRoom(FlashAlgM* o, const Room& room, const Profile& profile, RoomShot* shot,
                      bool preflashFires = true) {
  FlashAlgExpPara ambient = {kRoomExp, kRoomIso, 0, -1, -1};
  FlashAlgExpPara next{};
  o->CalFirstEquAEPara(&ambient, &next);
  int more = 1, frames = 0;
  while (more == 1 && frames < 16) {
    const double level = static_cast<double>(next.exp) * next.iso;
    const double eng = (next.isFlash != 0 && preflashFires) ? StrobeEnergy(profile, next.duty) : 0;
    std::vector<int16_t> data = room.Blocks(level, eng);
    if (next.isFlash != 0 && shot->pureFrames == 0) {
      shot->firstPureSat = static_cast<int>(
          std::count_if(data.begin(), data.end(), [](int16_t v) { return v >= kSatBlockY; }));
    }
    (next.isFlash != 0 ? shot->pureFrames : shot->aeFrames) += 1;
    FlashAlgStaData sta = {kRoomRows, kRoomCols, 0, 0, data.data(), 1.0, 10};
    FlashAlgExpPara e = next;
    if (o->AddStaData10(&sta, &e, &more, &next, false) != 0) return false;
    ++frames;
  }
  if (more != 0) return false;
  o->Estimate(&shot->cap, nullptr, &shot->lowRef);
  shot->estState = o->m_estState;
  shot->target = o->m_fgTargetY;
  const double capEng = StrobeEnergy(profile, shot->cap.duty);
  double clippedMean = 0, trueMean = 0;
  room.Subject(static_cast<double>(shot->cap.exp) * shot->cap.iso, capEng, &clippedMean, &trueMean,
               &shot->clippedShare);
  shot->errEv = std::log2(clippedMean / shot->target);
  shot->trueErrEv = std::log2(trueMean / shot->target);
  shot->predictedErrEv = o->m_estFgY > 0 ? std::log2(o->m_estFgY / shot->target) : -99;
  shot->coefRatioMin = 1e9;
  shot->coefRatioMax = 0;
  double sumCoef = 0, sumTruth = 0;
  for (int b = 0; b < kRoomRows * kRoomCols; ++b) {
    bool whole = false;
    const double truth = room.BlockFlashCoef(b, &whole);
    if (!whole || truth <= 0) continue;
    const double r = o->pureCoef[b] / truth;
    sumCoef += o->pureCoef[b];
    sumTruth += truth;
    shot->coefRatioMin = std::min(shot->coefRatioMin, r);
    shot->coefRatioMax = std::max(shot->coefRatioMax, r);
  }
  shot->coefRatio = sumTruth > 0 ? sumCoef / sumTruth : 0;
  return true;
}

}  // namespace flashtest
