// Pre-flash policies on rendered dim-room scenes: the figures the README's
// tuning notes quote, held within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "flash_room.h"

namespace {

using namespace NS3A;
using namespace flashtest;

const RoomTable kTables[] = {RoomTable::Iso100, RoomTable::Phone};

struct Shot {
  std::unique_ptr<FlashAlgM> obj;
  RoomShot r;
};

Shot Shoot(RoomKind kind, RoomTable table, RoomPrefs prefs, bool preflashFires = true) {
  Shot s;
  s.obj = std::make_unique<FlashAlgM>(0);
  Profile profile;
  ConfigureRoom(s.obj.get(), profile, table, prefs);
  Room room(kind);
  EXPECT_TRUE(ShootRoom(s.obj.get(), room, profile, &s.r, preflashFires)) << RoomName(kind);
  return s;
}

std::string Trace(RoomKind kind, RoomTable table, RoomPrefs prefs) {
  return std::string(RoomName(kind)) + (table == RoomTable::Iso100 ? ", ISO 100 table" : ", phone table") +
         ", prefs " + std::to_string(static_cast<int>(prefs));
}

TEST(FlashPolicy, SteppedPreflashPutsTheSubjectOnTarget) {
  // Subject error in EV (clipped pixels) against the object's target.
  const struct {
    RoomKind kind;
    double lo, hi;
    bool fullDuty;
  } cases[] = {
      {RoomKind::Portrait, 0.02, 0.12, false},   {RoomKind::DarkCoat, 0.07, 0.17, false},
      {RoomKind::GreyJumper, 0.09, 0.19, false}, {RoomKind::WhiteShirt, 0.03, 0.13, false},
      {RoomKind::Wall, -0.06, 0.04, false},      {RoomKind::FarRoom, -0.10, 0.00, true},
  };
  // The repeat frame and the 5 EV step change nothing in these scenes.
  for (RoomPrefs prefs : {RoomPrefs::Stepping, RoomPrefs::SteppingRepeat, RoomPrefs::NoFiveEv}) {
    for (RoomTable table : kTables) {
      for (const auto& c : cases) {
        SCOPED_TRACE(Trace(c.kind, table, prefs));
        const Shot s = Shoot(c.kind, table, prefs);
        EXPECT_EQ(s.r.lowRef, 0);
        EXPECT_GE(s.r.errEv, c.lo);
        EXPECT_LE(s.r.errEv, c.hi);
        EXPECT_LT(s.r.clippedShare, 0.001);
        // Targets follow the ambient-lit foreground from yTarget up to 600.
        EXPECT_GE(s.r.target, 188);
        EXPECT_LE(s.r.target, 600);
        if (c.kind == RoomKind::WhiteShirt) {
          EXPECT_EQ(s.r.target, 600);
        }
        // The pre-flash frames measure the flash: the coefficients match the scene.
        EXPECT_GT(s.r.coefRatio, 0.95);
        EXPECT_LT(s.r.coefRatio, 1.05);
        if (c.fullDuty) {
          EXPECT_EQ(s.r.cap.duty, kDuties - 1);
          EXPECT_GE(s.r.estState, 5);
        } else {
          EXPECT_GE(s.r.pureFrames, 3);
          EXPECT_EQ(s.r.cap.duty, 0);
        }
      }
    }
  }
}

TEST(FlashPolicy, SinglePreflashAtTheAmbientExposureOverexposesNearSubjects) {
  const struct {
    RoomKind kind;
    int satLo, satHi;       // blocks of the pre-flash frame at or above 920
    double lo, hi;          // subject error in EV
    double clipLo;          // least clipped share of the subject
    double coefLo, coefHi;  // pureCoef over the true coefficient, subject blocks
  } cases[] = {
      {RoomKind::Portrait, 110, 125, 2.05, 2.17, 0.80, 0.05, 0.12},
      {RoomKind::DarkCoat, 110, 125, 1.45, 1.55, 0.15, 0.18, 0.30},
      {RoomKind::GreyJumper, 110, 125, 2.10, 2.20, 0.90, 0.07, 0.13},
      {RoomKind::WhiteShirt, 110, 125, 2.05, 2.15, 0.99, 0.005, 0.03},
      {RoomKind::Wall, 192, 192, 2.40, 2.45, 0.999, 0.005, 0.03},
  };
  for (RoomTable table : kTables) {
    for (const auto& c : cases) {
      SCOPED_TRACE(Trace(c.kind, table, RoomPrefs::Defaults));
      const Shot s = Shoot(c.kind, table, RoomPrefs::Defaults);
      EXPECT_EQ(s.obj->preferences[kPrefCfgFlashPolicy], 5);
      EXPECT_EQ(s.r.aeFrames, 1);
      EXPECT_EQ(s.r.pureFrames, 1);
      EXPECT_GE(s.r.firstPureSat, c.satLo);
      EXPECT_LE(s.r.firstPureSat, c.satHi);
      EXPECT_GE(s.r.coefRatio, c.coefLo);
      EXPECT_LE(s.r.coefRatio, c.coefHi);
      EXPECT_GE(s.r.errEv, c.lo);
      EXPECT_LE(s.r.errEv, c.hi);
      EXPECT_GE(s.r.clippedShare, c.clipLo);
      // The object predicts its capture on target and reports an ordinary shot.
      EXPECT_LE(std::abs(s.r.predictedErrEv), 0.12);
      EXPECT_EQ(s.r.lowRef, 0);
      EXPECT_GE(s.r.estState, 2);
      EXPECT_LE(s.r.estState, 4);
    }
    // Nothing near: the single frame does not saturate and the capture is as stepped.
    const Shot far = Shoot(RoomKind::FarRoom, table, RoomPrefs::Defaults);
    const Shot stepped = Shoot(RoomKind::FarRoom, table, RoomPrefs::Stepping);
    EXPECT_EQ(far.r.firstPureSat, 0);
    EXPECT_EQ(far.r.cap.exp, stepped.r.cap.exp);
    EXPECT_EQ(far.r.cap.iso, stepped.r.cap.iso);
    EXPECT_EQ(far.r.cap.duty, kDuties - 1);
  }
}

TEST(FlashPolicy, PreflashThatDidNotFireFlagsLowReflectance) {
  const struct {
    RoomKind kind;
    double clipLo, trueLo, trueHi;  // firing the result anyway
  } cases[] = {
      {RoomKind::Portrait, 0.999, 6.9, 7.1},
      {RoomKind::GreyJumper, 0.999, 6.7, 6.9},
      {RoomKind::Wall, 0.999, 9.6, 9.8},
      {RoomKind::FarRoom, 0.0, 1.0, 1.2},
  };
  for (RoomPrefs prefs : {RoomPrefs::Stepping, RoomPrefs::Defaults}) {
    for (RoomTable table : kTables) {
      for (const auto& c : cases) {
        SCOPED_TRACE(Trace(c.kind, table, prefs));
        const Shot s = Shoot(c.kind, table, prefs, false);
        EXPECT_EQ(s.r.lowRef, 1);
        EXPECT_EQ(s.r.estState, 0);
        EXPECT_EQ(s.r.cap.duty, kDuties - 1);
        // The ambient exposure, as the first ambient frame was taken (the
        // capture table's look-up truncates the ISO).
        const FlashAlgExpPara& amb = s.obj->m_aeFrame[0].exp;
        EXPECT_EQ(s.r.cap.exp, amb.exp);
        EXPECT_NEAR(s.r.cap.iso, amb.iso, 1);
        EXPECT_GE(s.r.clippedShare, c.clipLo);
        EXPECT_GE(s.r.trueErrEv, c.trueLo);
        EXPECT_LE(s.r.trueErrEv, c.trueHi);
      }
    }
  }
}

TEST(FlashPolicy, SafetyLevelBoundsTimeTimesIsoNotTheTime) {
  const double safety = 33322.0 * 680;
  const struct {
    RoomKind kind;
    RoomPrefs prefs;
    int expLo, expHi;  // capture time on the ISO 100 table, microseconds
  } cases[] = {
      {RoomKind::Portrait, RoomPrefs::Stepping, 90000, 110000},
      {RoomKind::DarkCoat, RoomPrefs::Stepping, 150000, 170000},
      {RoomKind::WhiteShirt, RoomPrefs::Stepping, 75000, 85000},
      {RoomKind::Wall, RoomPrefs::Stepping, 25000, 29000},
      {RoomKind::FarRoom, RoomPrefs::Stepping, 290000, 310000},
      {RoomKind::Portrait, RoomPrefs::Defaults, 220000, 235000},
      {RoomKind::GreyJumper, RoomPrefs::Defaults, 235000, 250000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.kind, RoomTable::Iso100, c.prefs));
    const Shot iso100 = Shoot(c.kind, RoomTable::Iso100, c.prefs);
    EXPECT_EQ(iso100.obj->preferences[kPrefSafetyExp], 33322);
    EXPECT_EQ(iso100.obj->preferences[kPrefMaxUsableISO], 680);
    EXPECT_EQ(iso100.r.cap.iso, 100);
    EXPECT_GE(iso100.r.cap.exp, c.expLo);
    EXPECT_LE(iso100.r.cap.exp, c.expHi);
    // A table that holds the time at 33 ms and raises the ISO gives the
    // same level within a node's rounding.
    const Shot phone = Shoot(c.kind, RoomTable::Phone, c.prefs);
    EXPECT_LE(phone.r.cap.exp, 33333);
    const double a = static_cast<double>(iso100.r.cap.exp) * iso100.r.cap.iso;
    const double b = static_cast<double>(phone.r.cap.exp) * phone.r.cap.iso;
    EXPECT_NEAR(b / a, 1.0, 0.03);
  }
  // The safety level is where the search starts, not a cap: the far hall
  // goes past it at full duty.
  const Shot far = Shoot(RoomKind::FarRoom, RoomTable::Iso100, RoomPrefs::Stepping);
  EXPECT_EQ(far.obj->m_safetyEVx10, far.obj->m_baseEVx10);
  const double over = std::log2(static_cast<double>(far.r.cap.exp) * far.r.cap.iso / safety);
  EXPECT_GT(over, 0.35);
  EXPECT_LT(over, 0.45);
}

}  // namespace
