/*
 * Checks how FlashAlgM turns an exposure level (exposure time times ISO) into an exposure and ISO
 * over two table forms: arrays of (ISO, exposure) nodes, and PLine tables whose 16-bit gain nodes
 * are scaled by a base ISO. The tables are installed with setPreflashPLine or setCapturePLine.
 * They are then read through lookupExpIso, lookUpPLineByIndex, the EV shifts EVExp and EVExpCap,
 * and the level-range getters. The same file also checks the strobe duty and step limits against a
 * profile, and the copy of the weight table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"

namespace {

using NS3A::FlashAlgM;

// Node levels are 100*10000 = 1e6 and 800*40000 = 3.2e7, and levels outside them give the end
// node. For 4e6, t = log(4)/log(32) = 0.4, so ISO is 100*8^0.4, about 229.7, giving 229. Exposure
// is 10000*4^0.4, about 17411. The results are truncated.
TEST(FlashPLine, NodeFormLookup) {
  FlashAlgM obj(0);
  FlashAlgPLineNode nodes[2] = {{100, 10000}, {800, 40000}};
  const struct {
    double level;
    int iso, exp;
  } cases[] = {
      {1e6, 100, 10000},    // level of node 0
      {5e5, 100, 10000},    // below the table
      {3.2e7, 800, 40000},  // level of the last node
      {1e9, 800, 40000},    // above the table
      {4e6, 229, 17411},    // interpolated in log space: t = 0.4
  };
  for (const auto& c : cases) {
    int iso = -1, exp = -1;
    // The node count comes second and the nodes third, and the call returns 0 even when the level
    // is clamped to an end of the table.
    EXPECT_EQ(obj.lookupExpIso(c.level, 2, nodes, &iso, &exp), 0);
    EXPECT_EQ(iso, c.iso) << c.level;
    EXPECT_EQ(exp, c.exp) << c.level;
  }
}

// With one node there is nothing to interpolate, so levels far below and far above its 1.2e7 all
// give the node itself.
TEST(FlashPLine, SingleNodeTableAlwaysGivesItsNode) {
  FlashAlgM obj(0);
  FlashAlgPLineNode node = {400, 30000};
  for (double level : {1.0, 1.2e7, 1e12}) {
    int iso = 0, exp = 0;
    obj.lookupExpIso(level, 1, &node, &iso, &exp);
    EXPECT_EQ(iso, 400);
    EXPECT_EQ(exp, 30000);
  }
}

// Each PLineNode16 holds an exposure and two gains where 1024 means 1x. At base ISO 100 the nodes
// read 10000 us at ISO 100, 20000 us at ISO 200 and 30000 us at ISO 400. The PLine holds the
// count, three extra words and a pointer into nodes_.
class FlashTableForm : public ::testing::Test {
 protected:
  FlashTableForm() {
    nodes_ = {{10000, 1024, 1024, 0}, {20000, 2048, 1024, 0}, {30000, 2048, 2048, 0}};
    table_ = {3, {1, 2, 3}, nodes_.data()};
  }
  std::vector<PLineNode16> nodes_;
  PLine table_;
  FlashAlgM obj_{0};
};

// A level equal to node 0 gives node 1, a level just below gives node 0, and a level past the end
// gives the last node. So the table form picks the first node whose level is strictly above the
// input.
TEST_F(FlashTableForm, LevelEqualToANodeSelectsTheNextNode) {
  int iso = 0, exp = 0;
  // Node 0: 10000 us at ISO 100 = level 1e6.
  obj_.lookupExpIso(1e6, &table_, 100, &iso, &exp);
  EXPECT_EQ(exp, 20000);
  EXPECT_EQ(iso, 200);
  obj_.lookupExpIso(9e5, &table_, 100, &iso, &exp);
  EXPECT_EQ(exp, 10000);
  EXPECT_EQ(iso, 100);
  obj_.lookupExpIso(1e10, &table_, 100, &iso, &exp);
  EXPECT_EQ(exp, 30000);
  EXPECT_EQ(iso, 400);
}

// The input 10000 us at ISO 50 is level 5e5, below node 0, and EV 0 leaves it unchanged. The
// result therefore reads 10000 us and not the 1 written into the caller's buffer, and the extra
// words are copied too.
TEST_F(FlashTableForm, CopyIsOwnedAndSurvivesTheCallersTable) {
  obj_.setPreflashPLine(&table_, 100);
  nodes_[0].exp = 1;  // the caller reuses its buffer
  FlashAlgExpPara in = {10000, 50, 0, 0, 0};
  FlashAlgExpPara out = in;
  obj_.EVExp(&in, 0, &out);
  EXPECT_EQ(out.exp, 10000);
  EXPECT_EQ(out.iso, 100);
  EXPECT_EQ(obj_.m_preflashPLine.reserved[2], 3);
}

// 65536/1024 = 64 per gain, so the ISO is 100*64*64 = 409600 and the top level is 10000*409600 =
// 4.096e9. Index 1 is past the single node, so the call returns -1.
TEST_F(FlashTableForm, ProductsBeyond32BitsAreComputedWide) {
  // 64x sensor gain times 64x ISP gain: 2^32 in 32 bits.
  PLineNode16 big = {10000, 65536, 65536, 0};
  PLine t = {1, {0, 0, 0}, &big};
  int exp = 0, iso = 0;
  ASSERT_EQ(obj_.lookUpPLineByIndex(&t, 0, 100, &exp, &iso), 0);
  EXPECT_EQ(iso, 409600);
  EXPECT_EQ(obj_.lookUpPLineByIndex(&t, 1, 100, &exp, &iso), -1);

  obj_.setCapturePLine(&t, 100);
  double lo = 0, hi = 0;
  obj_.getCapExpLevelRange(&lo, &hi);
  EXPECT_DOUBLE_EQ(hi, 4096000000.0);

  // An input level of 5e9 (exposure x ISO past 2^31) is above the table.
  FlashAlgPLineNode nodes[2] = {{100, 1000}, {3200, 500000}};
  // The node levels are 1e5 and 1.6e9. The input 100000*50000 = 5e9 lies past both and past
  // INT32_MAX, so it must land on the last node and must not wrap to a small or negative level.
  obj_.setPreflashPLine(2, nodes);
  FlashAlgExpPara in = {100000, 50000, 0, 0, 0};
  FlashAlgExpPara out{};
  obj_.EVExp(&in, 0, &out);
  EXPECT_EQ(out.exp, 500000);
  EXPECT_EQ(out.iso, 3200);
}

// Every pre-flash node is at ISO 100, so a +1 EV shift of level 1e6 can only double the time. The
// capture table raises its ISO toward 400, so a -1 EV shift there to 5e5 comes out above ISO 100.
TEST(FlashPLine, EvShiftUsesThePreflashTableAndKeepsStrobeFields) {
  FlashAlgM obj(0);
  FlashAlgPLineNode pf[2] = {{100, 100}, {100, 1000000}};
  FlashAlgPLineNode cap[2] = {{100, 100}, {400, 1000000}};
  obj.setPreflashPLine(2, pf);
  obj.setCapturePLine(2, cap);
  FlashAlgExpPara in = {10000, 100, 0, 0, 0};
  // Preset strobe fields show that EVExp writes only the exposure and ISO of out.
  FlashAlgExpPara out = {0, 0, 1, 5, 6};
  obj.EVExp(&in, 1, &out);
  EXPECT_NEAR(out.exp, 20000, 1);
  EXPECT_EQ(out.iso, 100);
  EXPECT_EQ(out.isFlash, 1);
  EXPECT_EQ(out.step, 5);
  EXPECT_EQ(out.duty, 6);
  obj.EVExpCap(&in, -1, &out);
  EXPECT_NEAR(static_cast<double>(out.exp) * out.iso, 5e5, 5e5 * 0.01);
  EXPECT_GT(out.iso, 100);
}

// The node form is used while its count is above zero, which is why ISO 800 wins over the table
// form. A count of 0 hands the look-up to the installed PLine, whose single node gives 33000 us at
// ISO 100.
TEST(FlashPLine, ZeroNodeCountFallsBackToTheTableForm) {
  FlashAlgM obj(0);
  FlashAlgPLineNode pf[1] = {{800, 1000}};
  obj.setPreflashPLine(1, pf);
  PLineNode16 n = {33000, 1024, 1024, 0};
  PLine t = {1, {0, 0, 0}, &n};
  obj.setPreflashPLine(&t, 100);
  FlashAlgExpPara in = {1000, 100, 0, 0, 0}, out{};
  obj.EVExp(&in, 0, &out);
  EXPECT_EQ(out.iso, 800);
  obj.setPreflashPLine(0, pf);
  obj.EVExp(&in, 0, &out);
  EXPECT_EQ(out.exp, 33000);
  EXPECT_EQ(out.iso, 100);
}

// Twelve nodes are cut to ten, so the top capture level is node 9: ISO 1000 times 10000 us. A
// negative count and a null array both leave zero nodes, and each of these three cases logs an
// error containing "bounded".
TEST(FlashPLine, NodeCountsAreBoundedByTheArray) {
  camtest::LogCapture log;
  FlashAlgM obj(0);
  std::vector<FlashAlgPLineNode> nodes(12);
  for (int i = 0; i < 12; ++i) nodes[static_cast<size_t>(i)] = {100 * (i + 1), 1000 * (i + 1)};
  obj.setCapturePLine(12, nodes.data());
  EXPECT_EQ(obj.m_capPLineNodeNum, 10);
  double lo = 0, hi = 0;
  obj.getCapExpLevelRange(&lo, &hi);
  EXPECT_DOUBLE_EQ(hi, 1000.0 * 10000);
  obj.setPreflashPLine(-3, nodes.data());
  EXPECT_EQ(obj.m_pfPLineNodeNum, 0);
  obj.setPreflashPLine(4, nullptr);
  EXPECT_EQ(obj.m_pfPLineNodeNum, 0);
  EXPECT_EQ(log.Count("bounded", 'E', "FlashAlgM"), 3u);
}

// After Reset both tables are empty. The EV shifts then return nonzero and copy the input exposure
// to out, and the range getters report 0 to 0.
TEST(FlashPLine, EmptyTableAfterResetIsNotRead) {
  camtest::LogCapture log;
  FlashAlgM obj(0);
  PLineNode16 n = {33000, 1024, 1024, 0};
  PLine t = {1, {0, 0, 0}, &n};
  obj.setPreflashPLine(&t, 100);
  obj.setCapturePLine(&t, 100);
  obj.Reset();
  EXPECT_EQ(obj.m_preflashPLine.nodes, nullptr);
  FlashAlgExpPara in = {1000, 100, 0, 0, 0}, out{};
  EXPECT_NE(obj.EVExp(&in, 1, &out), 0);
  EXPECT_EQ(out.exp, 1000);  // no table: the exposure stays
  EXPECT_EQ(out.iso, 100);
  EXPECT_NE(obj.EVExpCap(&in, 1, &out), 0);
  double lo = -1, hi = -1;
  obj.getPfExpLevelRange(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_TRUE(log.Contains("table form not set", 'E'));
  // A table without nodes is treated the same.
  PLine empty = {5, {0, 0, 0}, nullptr};
  // A PLine with a count but no node pointer takes the same path as an empty table.
  obj.setPreflashPLine(&empty, 100);
  EXPECT_NE(obj.EVExp(&in, 1, &out), 0);
}

// The profile stores only pointers into eng and ticks, so both vectors must outlive it. stepTick
// is static so that its pointer stays valid after the return.
FlashAlgStrobeProfile MakeProfile(std::vector<float>& eng, std::vector<int32_t>& ticks, float pfEng) {
  static int32_t stepTick[1] = {0};
  FlashAlgStrobeProfile p{};
  p.dutyNum = p.dutyTickNum = static_cast<int32_t>(eng.size());
  p.stepNum = p.stepTickNum = 1;
  p.dutyTick = ticks.data();
  p.stepTick = stepTick;
  p.engTab = eng.data();
  p.pfEng = pfEng;
  return p;
}

// Energies 50 to 400 are normalised so that the strongest reads 1000: 50*1000/400 = 125. Limits of
// 9 set before the profile are cut to the last duty, 3, and to step 0, and the minimums of 4
// become 0.
TEST(FlashStrobeLimits, ProfileSetsLimitsAndPreflashDuty) {
  std::vector<float> eng = {50, 100, 200, 400};
  std::vector<int32_t> ticks = {0, 1, 2, 3};
  FlashAlgM obj(0);
  obj.setStrobeMaxDutyStep(9, 9, 9, 9, 0, 0);
  obj.setStrobeMinDutyStep(0, 4, 4);
  FlashAlgStrobeProfile p = MakeProfile(eng, ticks, 150);
  obj.setFlashProfile(&p);
  EXPECT_EQ(obj.m_capMaxDuty, 3);
  EXPECT_EQ(obj.m_capMaxStep, 0);
  EXPECT_EQ(obj.m_capMinDuty, 0);
  EXPECT_EQ(obj.m_capMinStep, 0);
  EXPECT_EQ(obj.m_defaultPreStep, 0);
  EXPECT_EQ(obj.m_defaultPreDuty, 1);  // last duty whose energy is at most 150
  EXPECT_FLOAT_EQ(obj.calFlashEng(3, 0), 1000);
  EXPECT_FLOAT_EQ(obj.calFlashEng(0, 0), 125);

  FlashAlgStrobeProfile weak = MakeProfile(eng, ticks, 10);
  obj.setFlashProfile(&weak);
  EXPECT_EQ(obj.m_defaultPreDuty, 0);

  // Limits set after the profile land on the fields as passed. The capture maximum step is 1 here
  // although the profile has one step, and the pre-flash duty and step replace the ones derived
  // from pfEng.
  obj.setStrobeMaxDutyStep(2, 1, 3, 1, 77, 77);
  obj.setStrobeMinDutyStep(99, 1, 0);
  EXPECT_EQ(obj.m_defaultPreDuty, 2);
  EXPECT_EQ(obj.m_defaultPreStep, 1);
  EXPECT_EQ(obj.m_capMaxDuty, 3);
  EXPECT_EQ(obj.m_capMaxStep, 1);
  EXPECT_EQ(obj.m_capMinDuty, 1);
  EXPECT_EQ(obj.m_capMinStep, 0);
}

// The table is copied, so a later write to w[5] leaves the copy alone. A null pointer keeps the
// current table, and 30 by 30 or a negative size returns FLASH_ERR_BAD_INPUT without touching it.
// Reset frees the table and empties m_memList.
TEST(FlashWeights, TableIsCopiedAndKeptOnNull) {
  FlashAlgM obj(0);
  std::vector<short> w(16 * 12);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<short>(i);
  EXPECT_EQ(obj.setWTable256(16, 12, w.data()), 0);
  w[5] = -1;
  EXPECT_EQ(obj.m_wTab[5], 5);
  int16_t* before = obj.m_wTab;
  EXPECT_EQ(obj.setWTable256(16, 12, nullptr), 0);
  EXPECT_EQ(obj.m_wTab, before);
  EXPECT_EQ(obj.setWTable256(30, 30, w.data()), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj.setWTable256(-2, 3, w.data()), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj.m_wTab, before);
  obj.Reset();
  EXPECT_EQ(obj.m_wTab, nullptr);
  EXPECT_EQ(obj.m_memList.Count(), 0);
}

}  // namespace
