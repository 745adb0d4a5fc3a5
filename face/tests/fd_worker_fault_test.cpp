// Workers that cannot be started: the dispatch goes on with the others.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "camera_test_support.h"
#include "fd_test_support.h"
#include "fd_worker_fault_hooks.h"

namespace fdfault {
namespace {
// Bit i of the mask makes the i-th ThreadStart call since the last Arm fail.
unsigned g_mask = 0;
unsigned g_calls = 0;
}  // namespace

// Every call advances the counter, so index 0 is the first start after Arm. Calls from index 32 on
// always reach pthread_create, because the shift is only done below 32.
int ThreadStart(pthread_t* t, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
  const unsigned index = g_calls++;
  // A failed start returns EAGAIN without writing *t or running fn.
  if (index < 32 && ((g_mask >> index) & 1u) != 0) return EAGAIN;
  return pthread_create(t, attr, fn, arg);
}

void Arm(unsigned mask) {
  g_mask = mask;
  g_calls = 0;
}
}  // namespace fdfault

namespace {

using fdtest::Candidate;

std::vector<Candidate> Detect(uint32_t threads, unsigned fail_mask, const FD_CASCADE_MODEL* cascade,
                              camtest::LogCapture* log = nullptr) {
  // Arming before MakeEngine means the mask indexes the thread starts made while the engine is
  // built. Arm(0) right after leaves later starts unaffected.
  fdfault::Arm(fail_mask);
  fdtest::EngineSetup setup;
  setup.widths = {96, 64, 48};
  setup.heights = {72, 48, 36};
  setup.threads = threads;
  auto e = fdtest::MakeEngine(setup);
  fdfault::Arm(0);
  e->core->cal.cascade = cascade;
  std::vector<uint8_t> img(96 * 72, fdtest::kGrey);
  fdtest::PaintFace(img, 96, 5, 5, 24);
  fdtest::PaintFace(img, 96, 40, 20, 48);
  std::memcpy(e->image(), img.data(), img.size());
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 3);
  fdtest::FirstPhase(*e, proc);
  if (log != nullptr) {
    // Each failed start must log one error, so the count equals the number of set bits in the
    // mask.
    EXPECT_EQ(log->Count("could not be started", 'E', "FD_CORE"), static_cast<size_t>(__builtin_popcount(fail_mask)));
  }
  return fdtest::Candidates(e->core->cal, e->core->detect_count);
}

TEST(WorkerStartFailure, RemainingWorkersShareTheLevels) {
  auto cascade = fdtest::TwoClassifierCascade();
  // One thread and no failures give the reference candidates.
  const std::vector<Candidate> reference = Detect(1, 0, cascade.get());
  ASSERT_FALSE(reference.empty());
  camtest::LogCapture log;
  // With four threads, failing only the second start (bit 1) must still give the same candidates.
  EXPECT_EQ(Detect(4, 1u << 1, cascade.get(), &log), reference);
  camtest::LogCapture log2;
  EXPECT_EQ(Detect(4, (1u << 0) | (1u << 3), cascade.get(), &log2), reference);
}

TEST(WorkerStartFailure, NoStartedWorkerMeansNoWaiting) {
  auto cascade = fdtest::TwoClassifierCascade();
  camtest::LogCapture log;
  // Mask 0xF fails all four starts. The result is expected to be empty.
  EXPECT_TRUE(Detect(4, 0xF, cascade.get(), &log).empty());
}

}  // namespace
