// Test helpers of the face-detection engine: synthetic cascades, patterns
// and an engine configured over a caller's pyramid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/fd_cascade_model.h"
#include "engine/fd_core.h"

namespace fdtest {

// A cascade of the fd model 0 shape (515 upright, 465 tilted) whose
// classifiers all keep the running sums unchanged (zero confidence, zero
// stage offset, an empty box).
std::unique_ptr<FD_CASCADE_MODEL> NeutralCascade();

// Puts a classifier at section index `i` of both sections, with the same
// feature-type code in every search frame.
void SetClassifier(FD_CASCADE_MODEL& model, uint32_t i, const UTL_CASCADED_CLASSIFIERS_STRUCT& k,
                   const int16_t corners[4], uint8_t code);

// Classifier of confidence +10 in the bins of `pass` (bit per bin) and -10
// elsewhere.
UTL_CASCADED_CLASSIFIERS_STRUCT Classifier(uint16_t pass, int8_t bin_start, uint8_t bin_width);

// The two-classifier test cascade: classifier 0 compares the upper and the
// lower half of the window and passes only an all-dark upper half over an
// all-bright lower half; classifier 1 compares the left and the right half
// and passes only halves of about equal brightness.  Every other classifier
// is neutral.  A window holding the face pattern scores 20.
std::unique_ptr<FD_CASCADE_MODEL> TwoClassifierCascade();

// Luma levels of the patterns and the background.
constexpr uint8_t kDark = 0;
constexpr uint8_t kBright = 255;
constexpr uint8_t kGrey = 128;

// Paints the face pattern (upper half dark, lower half bright) of edge
// `size` at (x, y) into a luma image of width `w`.
void PaintFace(std::vector<uint8_t>& img, int w, int x, int y, int size);

// An engine over a caller-chosen pyramid.
struct Engine {
  FdCore* core = nullptr;
  FD_CORE_PARAM param{};
  std::vector<uint32_t> widths;
  std::vector<uint32_t> heights;
  std::vector<uint32_t> work;  // working buffer (32-bit words keep it aligned)
  ~Engine();
  uint8_t* image() { return reinterpret_cast<uint8_t*>(work.data()); }
};

struct EngineSetup {
  FdCoreDrv drv = kFdDrvSoftware;
  std::vector<uint32_t> widths{64};
  std::vector<uint32_t> heights{48};
  uint32_t threads = 1;
  uint32_t integral_mode = 13;
  uint32_t internal_pyramid = 1;
  uint8_t fd_version = 30;
  uint32_t fd_model = 0;
};

// Creates and configures an engine; the working buffer has WorkingBufSize bytes.
std::unique_ptr<Engine> MakeEngine(const EngineSetup& setup);

// A detection-frame record over the engine's buffer: levels [start, end),
// the whole base image as region, column step `step`, offset `offset`.
FD_SET_PROC_INFO_STRUCT DetectionFrame(Engine& e, uint16_t start, uint16_t end, uint8_t pose = 1, uint8_t step = 1,
                                       uint8_t offset = 0);

// A verification model whose arrays the test owns.
struct TestSvm {
  std::vector<int32_t> linear = std::vector<int32_t>(kFdSvmBlocks * kFdSvmDim, 0);
  std::vector<int32_t> quad = std::vector<int32_t>(kFdSvmBlocks * kFdSvmDim * kFdSvmDim, 0);
  uint8_t block_x[kFdSvmBlocks] = {};
  uint8_t block_y[kFdSvmBlocks] = {};
  int8_t polarity[kFdSvmBlocks] = {};
  int32_t bias[kFdSvmBlocks] = {};
  int32_t alpha[kFdSvmBlocks] = {};
  fd_ensemble_svm_model_int model{};
};

// `weak_num` weak SVMs that all vote `vote` (+1 or -1): score vote * weak_num * alpha.
std::unique_ptr<TestSvm> VotingSvm(int vote, int32_t alpha = 100, uint8_t weak_num = kFdSvmBlocks);
// One weak SVM on a block at the patch centre: +1000 for a patch with
// gradients, -1000 for a flat one.
std::unique_ptr<TestSvm> TextureSvm();

// Sets the frame record and runs the first phase (skip word 0).
void FirstPhase(Engine& e, FD_SET_PROC_INFO_STRUCT proc);

// Writes a caller-supplied candidate into slot `slot` of the engine's
// table (the hardware-assisted road): valid, box (level-0 pixels), cv,
// in-plane and out-of-plane codes, track type 0, the plain detector.
void WriteCandidate(fd_cal_struct* cal, int slot, const FdBox& box, int32_t cv, uint8_t rip = 1, uint8_t rop = 0);

// Candidate of the table, for comparisons.
struct Candidate {
  int32_t valid, cv, track_type, x1, y1, x2, y2;
  uint8_t level, featureidx;
  bool operator==(const Candidate& o) const;
};
std::vector<Candidate> Candidates(const fd_cal_struct& cal, uint32_t n);

}  // namespace fdtest
