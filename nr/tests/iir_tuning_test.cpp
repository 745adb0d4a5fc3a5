// What the chroma engine's tuning gives on textured frames with chroma noise
// of sigma 6: the PSNR gain of the tests' tuning and of strong tunings, and
// the streaks that strong tunings leave along strong chroma edges.
#include <gtest/gtest.h>

#include "camera_test_support.h"
#include "nr_scenes.h"

namespace {

using nrtest::IirWith;
using nrtest::NrScore;
using nrtest::SceneKind;

NrScore Score(int strength, int blend_w, SceneKind kind) {
  return nrtest::ScoreIir(IirWith(strength, blend_w), kind, 640, 480);
}

class IirTuning : public ::testing::Test {
 protected:
  camtest::LogCapture log_;  // keeps the engine's lines off the test output
};

TEST_F(IirTuning, TestsTuningRemovesLittleNoise) {
  for (SceneKind kind : {SceneKind::kDiscs, SceneKind::kFineTexture, SceneKind::kEdges}) {
    const NrScore s = Score(30, 32, kind);
    EXPECT_GT(s.gain_u, 0.1) << static_cast<int>(kind);
    EXPECT_LT(s.gain_u, 0.6) << static_cast<int>(kind);
    EXPECT_GT(s.gain_v, 0.1) << static_cast<int>(kind);
    EXPECT_LT(s.gain_v, 0.6) << static_cast<int>(kind);
  }
}

// Strength 120 to 300 without blending gains 6 dB and more on smooth colour
// with edges, but smears fine colour texture: there the gain falls with the
// strength and turns negative at 300.
TEST_F(IirTuning, StrongTuningsGainOnSmoothColourAndLoseFineTexture) {
  for (SceneKind kind : {SceneKind::kDiscs, SceneKind::kEdges}) {
    for (int strength : {120, 200, 300}) {
      const NrScore s = Score(strength, 64, kind);
      EXPECT_GT(s.gain_u, 5.5) << static_cast<int>(kind) << " strength " << strength;
      EXPECT_GT(s.gain_v, 5.5) << static_cast<int>(kind) << " strength " << strength;
      EXPECT_LT(s.gain_u, 12.5) << static_cast<int>(kind) << " strength " << strength;
    }
  }
  const NrScore t120 = Score(120, 64, SceneKind::kFineTexture);
  const NrScore t200 = Score(200, 64, SceneKind::kFineTexture);
  const NrScore t300 = Score(300, 64, SceneKind::kFineTexture);
  EXPECT_GT(t120.gain_u, 2.0);
  EXPECT_LT(t120.gain_u, 3.5);
  EXPECT_LT(t200.gain_u, t120.gain_u - 1.0);
  EXPECT_LT(t300.gain_u, 0.0);
}

// Edge streaks (nr_scenes.h): few at strength 120 and 150, several times
// more from 200, more than the noisy input has from 250 and many at 300.
// A blend weight of 32 or a K of 30 keeps them down at a lower gain.
TEST_F(IirTuning, StreaksAlongStrongChromaEdgesGrowFromStrength200) {
  for (SceneKind kind : {SceneKind::kDiscs, SceneKind::kEdges}) {
    const NrScore s150 = Score(150, 64, kind), s200 = Score(200, 64, kind);
    const NrScore s250 = Score(250, 64, kind), s300 = Score(300, 64, kind);
    const double input = s150.noisy_streaks;
    EXPECT_GT(input, 1.0) << static_cast<int>(kind);
    EXPECT_LT(s150.streaks, 0.5) << static_cast<int>(kind);
    EXPECT_GT(s200.streaks, 2.5 * s150.streaks) << static_cast<int>(kind);
    EXPECT_GT(s250.streaks, input) << static_cast<int>(kind);
    EXPECT_GT(s300.streaks, 4.0 * input) << static_cast<int>(kind);

    const NrScore b300 = Score(300, 32, kind);
    EXPECT_LT(b300.streaks, 0.25 * s300.streaks) << static_cast<int>(kind);
    EXPECT_LT(b300.gain_u, 6.0) << static_cast<int>(kind);

    NRIirTuning k30 = IirWith(200, 64);
    k30.ANR_FASTSWNR_K = 30;
    const NrScore k = nrtest::ScoreIir(k30, kind, 640, 480);
    EXPECT_LT(k.streaks, 0.5 * s200.streaks) << static_cast<int>(kind);
    EXPECT_GT(k.gain_u, 8.0) << static_cast<int>(kind);
  }
}

}  // namespace
