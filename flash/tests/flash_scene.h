// Synthetic flash scenes for the tests: block luminance is ambient light
// plus flash energy over distance squared, fed through a flash sequence the
// way the camera service does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "flash_alg_m.h"
#include "tests/flash_test_records.h"

namespace flashtest {

using NS3A::FlashAlgM;

// Level (exposure time x ISO) at which the scene's luminances are given.
constexpr double kRefLevel = 3e6;

struct SceneSpec {
  int rows = 12;
  int cols = 16;
  // Foreground rectangle, inclusive block rows and columns.
  int fgRow0 = 4, fgRow1 = 7, fgCol0 = 5, fgCol1 = 10;
  // Ambient luminance of every block at kRefLevel.
  double ambientY = 20;
  // Flash luminance of the foreground at kRefLevel and the pre-flash energy.
  double fgFlashY = 200;
  // Distance of the background relative to the foreground.
  double bgDistance = 4;
  // First ambient exposure.
  int ambientExp = 30000;
  int ambientIso = 100;
};

class Scene {
 public:
  Scene(FlashAlgM* obj, const SceneSpec& spec, bool withGains = false) : m_obj(obj), m_spec(spec), m_profile(withGains) {
    Configure();
  }

  void Configure() {
    FlashAlgM& o = *m_obj;
    o.setDefaultPreferences();
    o.preferences[NS3A::kPrefCfgFlashPolicy] = 0;
    o.m_enablePreflashAE = 0;
    o.setFlashProfile(&m_profile.rec);
    o.setStrobeMaxDutyStep(7, 0, kDuties - 1, 0, 0, 0);
    o.setStrobeMinDutyStep(0, 0, 0);
    // ISO 100 from 100 us to 10 s on both tables.
    FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 10000000}};
    o.setPreflashPLine(2, nodes);
    o.setCapturePLine(2, nodes);
    o.ResetIntermediate();
  }

  int Blocks() const { return m_spec.rows * m_spec.cols; }
  bool Foreground(int i) const {
    const int r = i / m_spec.cols, c = i % m_spec.cols;
    return r >= m_spec.fgRow0 && r <= m_spec.fgRow1 && c >= m_spec.fgCol0 && c <= m_spec.fgCol1;
  }
  // Ambient luminance per unit level.
  double AmbientCoef(int) const { return m_spec.ambientY / kRefLevel; }
  // Flash luminance per unit level and unit normalised energy.
  double FlashCoef(int i) const {
    // Background blocks lie at slightly different distances.
    const double d = Foreground(i) ? 1.0 : m_spec.bgDistance * (1 + 0.1 * std::sin(i * 0.7));
    return m_spec.fgFlashY / (kRefLevel * PreflashEnergy()) / (d * d);
  }
  double PreflashEnergy() const { return 400.0; }
  // True (unclipped) luminance of block i.
  double TrueY(int i, double exp, double iso, double eng) const {
    return exp * iso * (AmbientCoef(i) + FlashCoef(i) * eng);
  }
  // Mean true luminance of the foreground blocks.
  double ForegroundY(double exp, double iso, double eng) const {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < Blocks(); ++i) {
      if (!Foreground(i)) continue;
      sum += TrueY(i, exp, iso, eng);
      ++n;
    }
    return sum / n;
  }
  std::vector<int16_t> Frame(const FlashAlgExpPara& e) const {
    std::vector<int16_t> v(static_cast<size_t>(Blocks()));
    const double eng = e.isFlash ? PreflashEnergy() : 0;
    for (int i = 0; i < Blocks(); ++i) {
      const double y = std::lround(TrueY(i, e.exp, e.iso, eng));
      v[static_cast<size_t>(i)] = static_cast<int16_t>(std::min(1023.0, std::max(0.0, y)));
    }
    return v;
  }

  // Runs the statistics frames until the object reports the series
  // complete; returns the number of frames taken.
  int RunSequence() {
    FlashAlgM& o = *m_obj;
    FlashAlgExpPara ambient = {m_spec.ambientExp, m_spec.ambientIso, 0, -1, -1};
    FlashAlgExpPara next{};
    EXPECT_EQ(o.CalFirstEquAEPara(&ambient, &next), 0);
    int frames = 0;
    int more = 1;
    while (more == 1 && frames < 16) {
      std::vector<int16_t> data = Frame(next);
      FlashAlgStaData sta = {m_spec.rows, m_spec.cols, 0, 0, data.data(), 1.0, 10};
      FlashAlgExpPara e = next;
      EXPECT_EQ(o.AddStaData10(&sta, &e, &more, &next, false), 0);
      ++frames;
    }
    EXPECT_EQ(more, 0);
    return frames;
  }

  const Profile& profile() const { return m_profile; }
  const SceneSpec& spec() const { return m_spec; }

 private:
  FlashAlgM* m_obj;
  SceneSpec m_spec;
  Profile m_profile;
};

}  // namespace flashtest
