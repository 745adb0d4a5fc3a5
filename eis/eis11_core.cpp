/*
 * Estimates each frame's global motion from per-window local motion vectors and turns it into a
 * crop offset, with all motion in 1/256 pixel. Eis11CoreInit copies the tuning and builds the vote
 * zones. Each frame, Eis11CoreSetEisInfo loads the window statistics and margins. Eis11CoreMain
 * then runs runGMV, which does trust weighting, zone voting and masking, weight bonuses, a
 * weighted mean and temporal smoothing. runCMV follows, feeding that motion into a spring-pulled,
 * smoothed camera path clamped to the margin. With debug logging on and a ring set, each stage
 * also writes into the current log record.
 */
#include "eis11_core.h"

#include <string.h>

#include <new>

#include "eis_util.h"

using eis::SaturatingAdd;
using eis::SaturatingCast;
using eis::SaturatingMultiply;
using eis::SaturatingSub;

// Zone 0 is centred on zero. Odd zones then cover growing positive motion, and even zones the
// mirrored negative ranges. Neighbouring zones on one side overlap, so a vector can vote in two
// zones.
const int32_t Eis11Core::gAbsoluteVoteZone[33][2] = {
    {-90, 90},       {70, 270},       {-270, -70},     {170, 390},      {-390, -170},    {270, 570},
    {-570, -270},    {400, 770},      {-770, -400},    {570, 970},      {-970, -570},    {770, 1190},
    {-1190, -770},   {990, 1500},     {-1500, -990},   {1200, 1800},    {-1800, -1200},  {1500, 2100},
    {-2100, -1500},  {1800, 2400},    {-2400, -1800},  {2100, 2700},    {-2700, -2100},  {2400, 3000},
    {-3000, -2400},  {2700, 3300},    {-3300, -2700},  {3000, 3600},    {-3600, -3000},  {3300, 3900},
    {-3900, -3300},  {3600, 4200},    {-4200, -3600},
};

// These are the same ranges, but zone 0 is split into [0, 90] and [-90, 0], so here even zones are
// positive and odd ones negative. MaskWindows depends on this parity.
const int32_t Eis11Core::gSmoothVoteZone[34][2] = {
    {0, 90},         {-90, 0},        {70, 270},       {-270, -70},     {170, 390},      {-390, -170},
    {270, 570},      {-570, -270},    {400, 770},      {-770, -400},    {570, 970},      {-970, -570},
    {770, 1190},     {-1190, -770},   {990, 1500},     {-1500, -990},   {1200, 1800},    {-1800, -1200},
    {1500, 2100},    {-2100, -1500},  {1800, 2400},    {-2400, -1800},  {2100, 2700},    {-2700, -2100},
    {2400, 3000},    {-3000, -2400},  {2700, 3300},    {-3300, -2700},  {3000, 3600},    {-3600, -3000},
    {3300, 3900},    {-3900, -3300},  {3600, 4200},    {-4200, -3600},
};

namespace {
// Windows of the outer ring of a 4 x 4 grid.
const int kBorderWindows[] = {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15};

bool InRange(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

int32_t Margin(uint32_t image, uint32_t crop) {
  // Half the spare size rounded down to a whole pixel, in 1/256 pixel.
  const int64_t spare = static_cast<int64_t>(image) - static_cast<int64_t>(crop);
  // Example: an image of 1920 and a crop of 1727 leave a spare of 193. That gives 24704, and
  // clearing the half-pixel bit leaves 24576, which is 96 pixels.
  return SaturatingCast<int32_t>((spare * 128) & ~static_cast<int64_t>(0x80));
}
}  // namespace

Eis11Core* Eis11Core::getInstance() { return new (std::nothrow) Eis11Core(); }

void Eis11Core::destroyInstance(Eis11Core* obj) { delete obj; }

Eis11Core::Eis11Core()
    : m_u4DebugLogEnable(0),
      m_u4Reserved(0),
      m_pLogRing(nullptr),
      m_u4ImgW(0),
      m_u4ImgH(0),
      m_u4CropW(0),
      m_u4CropH(0),
      m_u4WinNum(0),
      m_i4StatScaleX(1),
      m_i4StatScaleY(1),
      m_i4MarginX(0),
      m_i4MarginY(0),
      m_i4ZoneNum(0),
      m_u4SumWeightX(0),
      m_u4SumWeightY(0),
      m_i4GmvX(0),
      m_i4GmvY(0),
      m_i4OriGmvX(0),
      m_i4OriGmvY(0),
      m_i4CmvX(0),
      m_i4CmvY(0),
      m_i4PanX(0),
      m_i4PanY(0),
      m_u4RingIdx(0),
      m_u4FrameCnt(0) {
  memset(&m_rTune, 0, sizeof(m_rTune));
  memset(m_u4PanWeightGmv, 0, sizeof(m_u4PanWeightGmv));
  memset(m_u4WeightGmv, 0, sizeof(m_u4WeightGmv));
  memset(m_u4PanWeightCmv, 0, sizeof(m_u4PanWeightCmv));
  memset(m_u4WeightCmv, 0, sizeof(m_u4WeightCmv));
  memset(&m_rStat, 0, sizeof(m_rStat));
  memset(m_i4Zone, 0, sizeof(m_i4Zone));
  memset(m_u4WeightX, 0, sizeof(m_u4WeightX));
  memset(m_u4WeightY, 0, sizeof(m_u4WeightY));
  memset(m_i4GmvHistX, 0, sizeof(m_i4GmvHistX));
  memset(m_i4GmvHistY, 0, sizeof(m_i4GmvHistY));
  memset(m_i4CmvHistX, 0, sizeof(m_i4CmvHistX));
  memset(m_i4CmvHistY, 0, sizeof(m_i4CmvHistY));
  // Vote histories start empty (zone 0) and are never cleared afterwards.
  memset(m_i4VoteHistX, 0, sizeof(m_i4VoteHistX));
  memset(m_i4VoteHistY, 0, sizeof(m_i4VoteHistY));
}

void Eis11Core::ClearPath() {
  m_i4PanX = m_i4PanY = 0;
  memset(m_i4GmvHistX, 0, sizeof(m_i4GmvHistX));
  memset(m_i4GmvHistY, 0, sizeof(m_i4GmvHistY));
  memset(m_i4CmvHistX, 0, sizeof(m_i4CmvHistX));
  memset(m_i4CmvHistY, 0, sizeof(m_i4CmvHistY));
  m_i4GmvX = m_i4GmvY = 0;
  m_i4CmvX = m_i4CmvY = 0;
  memset(&m_rStat, 0, sizeof(m_rStat));
  m_u4RingIdx = 0;
  m_u4FrameCnt = 0;
  m_i4StatScaleX = m_i4StatScaleY = 1;
}

void Eis11Core::Eis11CoreInit(const EIS_SET_ENV_INFO_STRUCT* env) {
  ClearPath();
  m_i4OriGmvX = m_i4OriGmvY = 0;
  m_i4MarginX = m_i4MarginY = 0;
  m_u4SumWeightX = m_u4SumWeightY = 0;
  // The tuning is copied by value, so later changes to the caller's environment have no effect
  // until the next init.
  m_rTune = env->eis_tuning_data;
  m_u4DebugLogEnable = env->debug_log_enable;
  memcpy(m_u4PanWeightGmv, m_rTune.gmv_pan_weight, sizeof(m_u4PanWeightGmv));
  memcpy(m_u4WeightGmv, m_rTune.gmv_weight, sizeof(m_u4WeightGmv));
  memcpy(m_u4PanWeightCmv, m_rTune.cmv_pan_weight, sizeof(m_u4PanWeightCmv));
  memcpy(m_u4WeightCmv, m_rTune.cmv_weight, sizeof(m_u4WeightCmv));
  // Set before EisAdjustVoteBox, and used as the zone count by voting, selection and masking. Any
  // vot_his_method other than 1 gives the 33 absolute zones.
  m_i4ZoneNum = m_rTune.vot_his_method == 1 ? 34 : 33;
  EisAdjustVoteBox();
  m_u4Reserved = env->reserved;
}

void Eis11Core::EisAdjustVoteBox() {
  if (m_rTune.vot_his_method == 1) {
    memcpy(m_i4Zone, gSmoothVoteZone, sizeof(gSmoothVoteZone));
    return;
  }
  memcpy(m_i4Zone, gAbsoluteVoteZone, sizeof(gAbsoluteVoteZone));
  // Only the absolute zones are widened, and each grows outward: the far bound of a positive zone
  // rises and that of a negative zone falls, while zone 0 is untouched. With votb_enlarge_size 10,
  // zone 1 becomes [70, 280] and zone 2 becomes [-280, -70].
  const int32_t grow = SaturatingCast<int32_t>(m_rTune.votb_enlarge_size);
  for (int k = 1; k < 33; ++k) {
    if (k & 1) {
      m_i4Zone[k][1] = SaturatingAdd(m_i4Zone[k][1], grow);
    } else {
      m_i4Zone[k][0] = SaturatingSub(m_i4Zone[k][0], grow);
    }
  }
}

void Eis11Core::Eis11CoreSetEisInfo(const EIS_SET_PROC_INFO_STRUCT* proc) {
  memcpy(&m_rStat, &proc->eis_state, sizeof(m_rStat));
  m_u4ImgW = proc->image_width;
  m_u4ImgH = proc->image_height;
  m_u4CropW = proc->crop_width;
  m_u4CropH = proc->crop_height;
  m_i4StatScaleX = proc->stat_scale_x;
  m_i4StatScaleY = proc->stat_scale_y;
  m_u4WinNum = proc->window_count;
  m_i4MarginX = Margin(m_u4ImgW, m_u4CropW);
  m_i4MarginY = Margin(m_u4ImgH, m_u4CropH);
}

void Eis11Core::Eis11CoreSetDebugInfo(const EIS_SET_LOG_BUFFER_STRUCT* buf) {
  // Only the pointer is kept. CurrentRecord indexes up to EIS_LOG_RECORD_NUM records of
  // EIS_LOG_RECORD_SIZE bytes, so the buffer needs that much room. buf itself must not be null,
  // while a null pBuffer just turns logging off.
  m_pLogRing = static_cast<uint8_t*>(buf->pBuffer);
}

// Margins, weight sums, the unsmoothed motion, zones and vote histories stay.
void Eis11Core::Eis11CoreReset() { ClearPath(); }

void Eis11Core::Eis11CoreGetOriGMV(EIS_GMV_INFO_STRUCT* out) const {
  out->i4GMVx = m_i4OriGmvX;
  out->i4GMVy = m_i4OriGmvY;
}

void Eis11Core::Eis11CoreGetPlusInfo(EIS_GET_PLUS_INFO_STRUCT* out) const {
  out->GMVx = static_cast<float>(m_i4OriGmvX) / 256.0f;
  out->GMVy = static_cast<float>(m_i4OriGmvY) / 256.0f;
  out->ConfX = m_u4SumWeightX;
  out->ConfY = m_u4SumWeightY;
}

uint8_t* Eis11Core::CurrentRecord() const {
  if (m_u4DebugLogEnable == 0 || m_pLogRing == nullptr) return nullptr;
  return m_pLogRing + static_cast<size_t>(m_u4RingIdx) * EIS_LOG_RECORD_SIZE;
}

void Eis11Core::Eis11CoreMain(EIS_RESULT_INFO_STRUCT* result) {
  uint8_t* rec = CurrentRecord();
  if (rec != nullptr) {
    eis::PutU32(rec, eis::kLogFrame, m_u4FrameCnt);
    memcpy(rec + eis::kLogStat, &m_rStat, sizeof(m_rStat));
  }
  // runGMV must run first, because it sets the smoothed motion and the pan flags that runCMV
  // reads.
  runGMV();
  runCMV();
  // Margin plus path. A zero path gives the centred offset. With a non-negative margin, the clamp
  // in runCMV keeps this value within [0, 2 * margin].
  int64_t out[2] = {static_cast<int64_t>(m_i4MarginX) + m_i4CmvX, static_cast<int64_t>(m_i4MarginY) + m_i4CmvY};
  if (m_u4DebugLogEnable != 0) {
    // The counter moves only while logging is on. Advancing it after both stages keeps all of this
    // frame's writes in one record.
    m_u4FrameCnt++;
    m_u4RingIdx = m_u4FrameCnt % EIS_LOG_RECORD_NUM;
  }
  // A fraction of at least 224/256 rounds up to the next whole pixel.
  for (int64_t& v : out) {
    // Other fractions are left as they are. Example: 24800 (96 px + 224/256) becomes 25056, which
    // masks to 24832, or 97 px. Since 2 * margin is a whole pixel, rounding never goes past it.
    if ((v & 0xE0) == 0xE0) v = (v + 256) & ~static_cast<int64_t>(0xFF);
  }
  result->i4CropOffsetX = SaturatingCast<int32_t>(out[0]);
  result->i4CropOffsetY = SaturatingCast<int32_t>(out[1]);
}

void Eis11Core::runGMV() {
  const uint32_t n = m_u4WinNum > EIS_MAX_WIN_NUM ? EIS_MAX_WIN_NUM : m_u4WinNum;
  const uint32_t tth = m_rTune.new_tru_th;
  for (uint32_t w = 0; w < n; ++w) {
    m_u4WeightX[w] = 1;
    m_u4WeightY[w] = 1;
    // Trust below new_tru_th drops the window. Above it, every 32 steps add one weight: threshold
    // 30 and trust 94 give 1 + 64/32 = 3.
    if (m_rStat.u4NewTrust_X[w] < tth) {
      m_u4WeightX[w] = 0;
    } else {
      m_u4WeightX[w] += (m_rStat.u4NewTrust_X[w] - tth) >> 5;
    }
    if (m_rStat.u4NewTrust_Y[w] < tth) {
      m_u4WeightY[w] = 0;
    } else {
      m_u4WeightY[w] += (m_rStat.u4NewTrust_Y[w] - tth) >> 5;
    }
  }
  // Unused slots are zeroed because later passes, the border bonus and the log, walk all
  // EIS_MAX_WIN_NUM slots.
  for (uint32_t w = n; w < EIS_MAX_WIN_NUM; ++w) m_u4WeightX[w] = m_u4WeightY[w] = 0;

  LMV_Cluster();
  LMV_Center();

  for (uint32_t w = 0; w < n; ++w) {
    if (m_u4WeightX[w] == 0 || m_u4WeightY[w] == 0) continue;
    const int64_t dx = static_cast<int64_t>(m_rStat.i4LMV_X[w] >> 8) - m_rStat.i4LMV_X2[w];
    const int64_t dy = static_cast<int64_t>(m_rStat.i4LMV_Y[w] >> 8) - m_rStat.i4LMV_Y2[w];
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
      m_u4WeightX[w]++;
      m_u4WeightY[w]++;
    }
  }

  const uint32_t sth = m_rTune.min_s_th;
  const uint32_t quarter = sth >> 2;
  for (uint32_t w = 0; w < n; ++w) {
    if (m_u4WeightX[w] == 0 || m_u4WeightY[w] == 0) continue;
    // Lower SAD earns more: the bonus is (min_s_th - SAD) / (min_s_th / 4). For example, 40 and 10
    // give 3, and SAD 0 gives 4. A threshold below 4 makes the quarter zero and gives no bonus.
    if (m_rStat.u4SAD[w] < sth && quarter != 0) {
      const uint32_t bonus = (sth - m_rStat.u4SAD[w]) / quarter;
      m_u4WeightX[w] += bonus;
      m_u4WeightY[w] += bonus;
    }
  }

  uint64_t sumX = 0, sumY = 0;
  int64_t accX = 0, accY = 0;
  for (uint32_t w = 0; w < n; ++w) {
    sumX += m_u4WeightX[w];
    sumY += m_u4WeightY[w];
    accX = SaturatingAdd<int64_t>(accX, SaturatingMultiply<int64_t>(m_u4WeightX[w], m_rStat.i4LMV_X[w]));
    accY = SaturatingAdd<int64_t>(accY, SaturatingMultiply<int64_t>(m_u4WeightY[w], m_rStat.i4LMV_Y[w]));
  }
  const int64_t meanX = sumX == 0 ? 0 : accX / static_cast<int64_t>(sumX);
  const int64_t meanY = sumY == 0 ? 0 : accY / static_cast<int64_t>(sumY);
  m_u4SumWeightX = SaturatingCast<uint32_t>(sumX);
  m_u4SumWeightY = SaturatingCast<uint32_t>(sumY);

  // The statistic scale is applied after averaging, in float, and then truncated: mean 300 with
  // scale 2 gives 600.
  m_i4GmvX = eis::SaturatingTruncate<int32_t>(
      static_cast<double>(static_cast<float>(meanX) * static_cast<float>(m_i4StatScaleX)));
  m_i4GmvY = eis::SaturatingTruncate<int32_t>(
      static_cast<double>(static_cast<float>(meanY) * static_cast<float>(m_i4StatScaleY)));
  m_i4OriGmvX = m_i4GmvX;
  m_i4OriGmvY = m_i4GmvY;

  uint8_t* rec = CurrentRecord();
  if (rec != nullptr) {
    for (int w = 0; w < EIS_MAX_WIN_NUM; ++w) {
      eis::PutI32(rec, eis::kLogWeightX + 4 * w, static_cast<int32_t>(m_u4WeightX[w]));
      eis::PutI32(rec, eis::kLogWeightY + 4 * w, static_cast<int32_t>(m_u4WeightY[w]));
    }
    eis::PutI32(rec, eis::kLogGmvX, m_i4GmvX);
    eis::PutI32(rec, eis::kLogGmvY, m_i4GmvY);
  }

  m_i4GmvX = SmoothGmv(m_i4GmvX, m_i4GmvHistX, m_i4PanX);
  m_i4GmvY = SmoothGmv(m_i4GmvY, m_i4GmvHistY, m_i4PanY);
  if (rec != nullptr) {
    eis::PutI32(rec, eis::kLogSmoothGmvX, m_i4GmvX);
    eis::PutI32(rec, eis::kLogSmoothGmvY, m_i4GmvY);
  }
}

namespace {
// (h0*w0 + h1*w1 + h2*w2 + v*w3) / (w0 + w1 + w2 + w3), truncating.
int32_t WeightedMean(const int32_t* h, int32_t v, const uint32_t* w) {
  // h[2] is the newest history value. All weights 1 with h = {0, 0, 256} and v = 512 give 768 / 4
  // = 192. A total weight of zero returns v unchanged.
  int64_t num = 0;
  for (int i = 0; i < 3; ++i) num = SaturatingAdd<int64_t>(num, SaturatingMultiply<int64_t>(h[i], w[i]));
  num = SaturatingAdd<int64_t>(num, SaturatingMultiply<int64_t>(v, w[3]));
  int64_t den = 0;
  for (int i = 0; i < 4; ++i) den += w[i];
  return den == 0 ? v : SaturatingCast<int32_t>(num / den);
}

void PushHistory(int32_t* h, int32_t v) {
  h[0] = h[1];
  h[1] = h[2];
  h[2] = v;
}
}  // namespace

int32_t Eis11Core::SmoothGmv(int32_t g, int32_t* h, int32_t pan) const {
  int64_t s;
  // Panning uses its own weights at sensitivity 2, and otherwise a fixed 1:2:5 mix in eighths.
  // Without pan, sensitivity 1 with history 0, 256 and current 512 gives (0 + 256 + 1024) / 4 =
  // 320.
  if (pan == 1) {
    if (m_rTune.sensitivity == 2) {
      s = WeightedMean(h, g, m_u4PanWeightGmv);
    } else {
      s = (static_cast<int64_t>(h[1]) + 2 * static_cast<int64_t>(h[2]) + 5 * static_cast<int64_t>(g)) / 8;
    }
  } else if (m_rTune.sensitivity == 2) {
    s = WeightedMean(h, g, m_u4WeightGmv);
  } else if (m_rTune.sensitivity == 1) {
    s = (static_cast<int64_t>(h[1]) + h[2] + 2 * static_cast<int64_t>(g)) / 4;
  } else {
    s = (static_cast<int64_t>(h[2]) + 3 * static_cast<int64_t>(g)) / 4;
  }
  const int32_t r = SaturatingCast<int32_t>(s);
  // The smoothed result, not the input, enters the history, so each frame's filter builds on its
  // own past outputs.
  PushHistory(h, r);
  return r;
}

int32_t Eis11Core::SmoothCmv(int32_t c, int32_t* h, int32_t pan) const {
  int64_t s;
  if (pan == 1) {
    if (m_rTune.sensitivity == 2) {
      s = WeightedMean(h, c, m_u4PanWeightCmv);
    } else {
      s = (static_cast<int64_t>(h[1]) + h[2] + 6 * static_cast<int64_t>(c)) / 8;
    }
  } else if (m_rTune.sensitivity == 2) {
    s = WeightedMean(h, c, m_u4WeightCmv);
  } else if (m_rTune.sensitivity == 1) {
    s = (static_cast<int64_t>(h[2]) + 3 * static_cast<int64_t>(c)) / 4;
  } else {
    // Sensitivity 0 without pan passes the value through, but it is still pushed into the history.
    s = c;
  }
  const int32_t r = SaturatingCast<int32_t>(s);
  PushHistory(h, r);
  return r;
}

int32_t Eis11Core::SelectZone(const uint32_t* votes) const {
  const int32_t Z = m_i4ZoneNum;
  // Zones grow in motion size with their index, so the scan returns the smallest zone with more
  // than vot_th votes. The last min(vec_th, 16) zones are skipped: with 33 zones and vec_th 4,
  // only zones 0 to 28 are searched. If no zone passes, the result is zone 0.
  if (m_rTune.vot_his_method == 0) {
    const int32_t last = Z - static_cast<int32_t>(m_rTune.vec_th > 16 ? 16 : m_rTune.vec_th);
    int32_t z = 0;
    bool found = false;
    for (int32_t k = 0; k < last; ++k) {
      if (votes[k] > m_rTune.vot_th) {
        z = k;
        found = true;
        break;
      }
    }
    // Takes one step outward on the same side (same parity) when that zone has more votes.
    if (found && z != 0 && z < Z - 2 && votes[z + 2] > votes[z]) z += 2;
    return z;
  }
  // Each zone's count sums smooth_his_step zones on its side: step 3 gives r = 4, which sums zones
  // z, z + 2 and z + 4. A step of 0, or a range past the table, selects zone 0.
  const int32_t r = 2 * static_cast<int32_t>(m_rTune.smooth_his_step) - 2;
  if (r < 0 || r >= Z) return 0;
  auto smoothed = [&](int32_t z) {
    uint32_t s = 0;
    for (int32_t k = z; k <= z + r; k += 2) s += votes[k];
    return s;
  };
  for (int32_t z = 0; z < Z - r; ++z) {
    // Unlike the absolute method, the threshold is inclusive here. The search also keeps moving
    // outward while the next same-side count is at least as large.
    if (smoothed(z) >= m_rTune.vot_th) {
      while (z + 2 < Z - r && smoothed(z + 2) >= smoothed(z)) z += 2;
      return z;
    }
  }
  return 0;
}

void Eis11Core::MaskWindows(int32_t z, const int32_t* lmv, uint32_t* weight) const {
  int32_t lo, hi;
  if (m_rTune.vot_his_method == 0) {
    lo = m_i4Zone[z][0];
    hi = m_i4Zone[z][1];
  } else {
    // With step 3 and z = 2, the kept range runs from zone 2's 70 to zone 6's 570. Near the end of
    // the table, r falls back to 0.
    int32_t r = 2 * static_cast<int32_t>(m_rTune.smooth_his_step) - 2;
    if (r < 0 || z + r >= m_i4ZoneNum) r = 0;
    // Positive zones reach up to zone z + r, negative ones down to it; the
    // selected zone itself is always part of the range.
    if ((z & 1) == 0) {
      lo = m_i4Zone[z][0];
      hi = m_i4Zone[z + r][1];
    } else {
      lo = m_i4Zone[z + r][0];
      hi = m_i4Zone[z][1];
    }
  }
  const uint32_t n = m_u4WinNum > EIS_MAX_WIN_NUM ? EIS_MAX_WIN_NUM : m_u4WinNum;
  for (uint32_t w = 0; w < n; ++w) {
    if (weight[w] != 0 && !InRange(lmv[w], lo, hi)) weight[w] = 0;
  }
}

void Eis11Core::LMV_Cluster() {
  uint32_t votesX[34] = {0};
  uint32_t votesY[34] = {0};
  const uint32_t n = m_u4WinNum > EIS_MAX_WIN_NUM ? EIS_MAX_WIN_NUM : m_u4WinNum;
  const bool dropSmall = m_rTune.filter_small_motion != 0 && m_rTune.vot_his_method == 0;
  for (uint32_t w = 0; w < n; ++w) {
    if (m_u4WeightX[w] != 0) {
      const int32_t v = m_rStat.i4LMV_X[w];
      for (int32_t z = 0; z < m_i4ZoneNum; ++z)
        if (InRange(v, m_i4Zone[z][0], m_i4Zone[z][1])) votesX[z]++;
      // A window in zone 0 still counts in the votes before it is dropped.
      if (dropSmall && InRange(v, m_i4Zone[0][0], m_i4Zone[0][1])) m_u4WeightX[w] = 0;
    }
    if (m_u4WeightY[w] != 0) {
      const int32_t v = m_rStat.i4LMV_Y[w];
      for (int32_t z = 0; z < m_i4ZoneNum; ++z)
        if (InRange(v, m_i4Zone[z][0], m_i4Zone[z][1])) votesY[z]++;
      if (dropSmall && InRange(v, m_i4Zone[0][0], m_i4Zone[0][1])) m_u4WeightY[w] = 0;
    }
  }
  const int32_t zoneX = SelectZone(votesX);
  const int32_t zoneY = SelectZone(votesY);
  // The pan flags are set here, before runGMV smooths, because SmoothGmv reads them.
  PanDetect(zoneX, zoneY);
  uint8_t* rec = CurrentRecord();
  if (rec != nullptr) {
    eis::PutU16(rec, eis::kLogVoteX, static_cast<uint16_t>(zoneX));
    eis::PutU16(rec, eis::kLogVoteY, static_cast<uint16_t>(zoneY));
  }
  MaskWindows(zoneX, m_rStat.i4LMV_X, m_u4WeightX);
  MaskWindows(zoneY, m_rStat.i4LMV_Y, m_u4WeightY);
}

void Eis11Core::LMV_Center() {
  for (int w : kBorderWindows) {
    if (m_u4WeightX[w] != 0) m_u4WeightX[w]++;
    if (m_u4WeightY[w] != 0) m_u4WeightY[w]++;
  }
}

void Eis11Core::PanDetect(int32_t zoneX, int32_t zoneY) {
  // Keeps the last five zones, the newest in hist[4]. A pan needs the new zone to be 3 or more,
  // and each neighbouring pair to differ by at most 2. So {3, 5, 5, 7, 7} counts as a pan, while
  // {0, 0, 0, 0, 5} does not.
  auto update = [](int32_t* hist, int32_t zone) {
    for (int i = 0; i < 4; ++i) hist[i] = hist[i + 1];
    hist[4] = zone;
    if (zone < 3) return 0;
    for (int i = 0; i < 4; ++i) {
      const int32_t d = hist[i + 1] - hist[i];
      if (d > 2 || d < -2) return 0;
    }
    return 1;
  };
  m_i4PanX = update(m_i4VoteHistX, zoneX);
  m_i4PanY = update(m_i4VoteHistY, zoneY);
}

int32_t Eis11Core::VirtualSpring(int32_t c, int32_t margin) const {
  // m is half the margin and S is the spring threshold, both in 1/256 pixel. Inside ±S nothing
  // changes. Up to m, the path loses (v - S) * k1 / 128, and past m the pull continues with slope
  // k2. With spring_th 10 and k1 16, v = 5120 loses 320. With margin 24576 and k2 32, v = 14336
  // loses (9728 * 16 + 2048 * 32) >> 7 = 1728.
  const int64_t m = margin >> 1;
  const int64_t S = static_cast<int64_t>(m_rTune.spring_th) * 256;
  const int64_t k1 = m_rTune.spring_k1;
  const int64_t k2 = m_rTune.spring_k2;
  int64_t v = c;
  if (v > m) {
    v -= SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(m - S, k1),
                                SaturatingMultiply<int64_t>(v - m, k2)) >>
         7;
  } else if (v > S) {
    v -= SaturatingMultiply<int64_t>(v - S, k1) / 128;
  } else if (v < -m) {
    v -= SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(S - m, k1),
                                SaturatingMultiply<int64_t>(v + m, k2)) >>
         7;
  } else if (v < -S) {
    v -= SaturatingMultiply<int64_t>(v + S, k1) / 128;
  }
  return SaturatingCast<int32_t>(v);
}

void Eis11Core::runCMV() {
  // The spring acts on the previous frame's path, and then this frame's smoothed motion is added,
  // so the path accumulates motion over frames.
  int64_t cx = static_cast<int64_t>(VirtualSpring(m_i4CmvX, m_i4MarginX)) + m_i4GmvX;
  int64_t cy = static_cast<int64_t>(VirtualSpring(m_i4CmvY, m_i4MarginY)) + m_i4GmvY;
  m_i4CmvX = SaturatingCast<int32_t>(cx);
  m_i4CmvY = SaturatingCast<int32_t>(cy);
  uint8_t* rec = CurrentRecord();
  if (rec != nullptr) {
    eis::PutI32(rec, eis::kLogCmvX, m_i4CmvX);
    eis::PutI32(rec, eis::kLogCmvY, m_i4CmvY);
  }
  // The history receives the value before the clamp, so it can hold values beyond the margin.
  m_i4CmvX = SmoothCmv(m_i4CmvX, m_i4CmvHistX, m_i4PanX);
  m_i4CmvY = SmoothCmv(m_i4CmvY, m_i4CmvHistY, m_i4PanY);
  m_i4CmvX = eis::Clamp(m_i4CmvX, -m_i4MarginX, m_i4MarginX);
  m_i4CmvY = eis::Clamp(m_i4CmvY, -m_i4MarginY, m_i4MarginY);
  if (rec != nullptr) {
    eis::PutI32(rec, eis::kLogSmoothCmvX, m_i4CmvX);
    eis::PutI32(rec, eis::kLogSmoothCmvY, m_i4CmvY);
  }
}
