// Test helpers of the face-detection engine.
#include "fd_test_support.h"

#include <cstring>

namespace fdtest {

// Zeroing the whole model gives every classifier, box corner and type code the value 0. Tests then
// overwrite single classifiers with SetClassifier.
std::unique_ptr<FD_CASCADE_MODEL> NeutralCascade() {
  auto model = std::make_unique<FD_CASCADE_MODEL>();
  std::memset(model.get(), 0, sizeof(FD_CASCADE_MODEL));
  return model;
}

void SetClassifier(FD_CASCADE_MODEL& model, uint32_t i, const UTL_CASCADED_CLASSIFIERS_STRUCT& k,
                   const int16_t corners[4], uint8_t code) {
  // The model 0 shape fixes the section sizes. The tilted copy of classifier `i` sits
  // `upright_count` slots after the upright one.
  const FdCascadeShape shape = FdCascadeShapeOf(0);
  uint32_t offsets[13];
  FdCascadeFrameOffsets(shape.upright_count, shape.tilted_count, offsets);
  for (uint32_t slot : {i, shape.upright_count + i}) {
    model.classifiers[slot] = k;
    std::memcpy(model.corners[slot], corners, sizeof(int16_t) * 4);
  }
  // Only frames 1 to 12 get the code. offsets[0] is filled but not used here.
  for (uint32_t f = 1; f <= 12; ++f) model.type_codes[offsets[f] + i] = code;
}

UTL_CASCADED_CLASSIFIERS_STRUCT Classifier(uint16_t pass, int8_t bin_start, uint8_t bin_width) {
  UTL_CASCADED_CLASSIFIERS_STRUCT k{};
  // Bit b of `pass` picks bin b. For example, pass = (1 << 5) | (1 << 6) = 96 gives +10 in bins 5
  // and 6 and -10 in the other ten. Bits above 11 are ignored because there are only 12 bins.
  for (int b = 0; b < 12; ++b) k.lut[b] = ((pass >> b) & 1) != 0 ? 10 : -10;
  k.stage_offset = 0;
  k.bin_width = bin_width;
  k.bin_start = bin_start;
  return k;
}

std::unique_ptr<FD_CASCADE_MODEL> TwoClassifierCascade() {
  auto model = NeutralCascade();
  // Upper half rows 0..11 against lower half rows 12..23 over all columns.
  // Bins one feature unit wide from -127: only a ratio in [-126, -125)
  // (dark over bright, at contrast factor 1) falls into bin 1.
  const int16_t halves_v[4] = {-1, 23, -1, 11};
  // Classifier 0 gets type code 0 in every frame and classifier 1 gets type code 1. Both are
  // placed in the upright and the tilted section.
  SetClassifier(*model, 0, Classifier(1u << 1, -127, 12), halves_v, 0);
  // Left half against right half: bins of 255/12 from -128; a ratio near 0
  // falls into bins 5 and 6.
  const int16_t halves_h[4] = {-1, 11, -1, 23};
  SetClassifier(*model, 1, Classifier((1u << 5) | (1u << 6), -128, 255), halves_h, 1);
  return model;
}

void PaintFace(std::vector<uint8_t>& img, int w, int x, int y, int size) {
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      // The row offset is multiplied in size_t. With an odd size the middle row is bright: size 5
      // gives dark rows 0 and 1 and bright rows 2 to 4.
      img[static_cast<size_t>(y + r) * w + x + c] = r < size / 2 ? kDark : kBright;
    }
  }
}

namespace {
// The model points at this TestSvm's own arrays. It stays usable only while this object lives, and
// a copied TestSvm's model would still point at the source's arrays.
void Bind(TestSvm& t, uint8_t weak_num) {
  t.model = {t.linear.data(), t.quad.data(), t.block_x, t.block_y, t.polarity, t.bias, t.alpha,
             weak_num, 0, kFdSvmDim, 6, {0, 0, 0}};
}
}  // namespace

std::unique_ptr<TestSvm> VotingSvm(int vote, int32_t alpha, uint8_t weak_num) {
  auto t = std::make_unique<TestSvm>();
  // Every block is filled, but `weak_num` is passed on to the model as its count.
  for (int k = 0; k < kFdSvmBlocks; ++k) {
    t->polarity[k] = 1;
    t->bias[k] = vote > 0 ? -1 : 1;  // zero weights: L + Q - bias = -bias
    t->alpha[k] = alpha;
  }
  Bind(*t, weak_num);
  return t;
}

std::unique_ptr<TestSvm> TextureSvm() {
  auto t = std::make_unique<TestSvm>();
  // Only the first kFdSvmDim weights are set, which are those of block 0. Block 0 is also the only
  // block with a nonzero alpha, and the model gets weak_num 1.
  for (int j = 0; j < kFdSvmDim; ++j) t->linear[j] = 64;
  t->block_x[0] = 11;
  t->block_y[0] = 11;
  t->polarity[0] = 1;
  t->bias[0] = 1;
  t->alpha[0] = 1000;
  Bind(*t, 1);
  return t;
}

Engine::~Engine() {
  // An Engine without a core does nothing here. Otherwise the core is reset while its instance
  // still exists, and only then destroyed.
  if (core != nullptr) {
    core->FdCoreReset();
    core->destroyInstance();
  }
}

std::unique_ptr<Engine> MakeEngine(const EngineSetup& s) {
  auto e = std::make_unique<Engine>();
  e->widths = s.widths;
  e->heights = s.heights;
  e->core = FdCore::getInstance(s.drv);
  FD_CORE_PARAM& p = e->param;
  // The base size comes from widths[0] and heights[0], so both lists must be non-empty.
  p.ImageSrcWidth = static_cast<uint16_t>(s.widths[0]);
  p.ImageSrcHeight = static_cast<uint16_t>(s.heights[0]);
  p.fd_width = static_cast<uint16_t>(s.widths[0]);
  p.fd_height = static_cast<uint16_t>(s.heights[0]);
  p.integral_mode = s.integral_mode;
  p.internal_pyramid = s.internal_pyramid;
  p.run_integral = 1;
  // The scale lists point into the Engine's own vectors, so `param` is valid only as long as the
  // Engine lives.
  p.scale_widths = e->widths.data();
  p.scale_heights = e->heights.data();
  p.scale_num = static_cast<uint32_t>(s.widths.size());
  p.merge_tuning[0] = 3;
  p.merge_tuning[4] = 250;
  p.merge_tuning[8] = 30;
  p.FDThreadNum = s.threads;
  p.fd_model = s.fd_model;
  p.fd_version = s.fd_version;
  FD_SET_INFO_STRUCT info{&p, 0, 0};
  e->core->FdCoreSetInfo(&info);
  // WorkingBufSize is read after FdCoreSetInfo, which sets it. Rounding up to whole words keeps
  // every byte: 1001 bytes give 251 words, or 1004 bytes.
  e->work.assign((e->core->WorkingBufSize + 3) / 4, 0);
  return e;
}

FD_SET_PROC_INFO_STRUCT DetectionFrame(Engine& e, uint16_t start, uint16_t end, uint8_t pose, uint8_t step,
                                       uint8_t offset) {
  FD_SET_PROC_INFO_STRUCT proc{};
  proc.operation = 0;
  proc.image = e.image();
  // The size given is the whole working buffer, not only the image.
  proc.image_size = e.core->WorkingBufSize;
  proc.level_start = start;
  proc.level_end = end;
  proc.roi_top = 0;
  proc.roi_left = 0;
  proc.roi_bottom = static_cast<uint16_t>(e.heights[0]);
  proc.roi_right = static_cast<uint16_t>(e.widths[0]);
  // Every pyramid level gets the same step and offset, including levels outside [start, end).
  for (int i = 0; i < FD_PYRAMID_LEVELS; ++i) {
    proc.level_step[i] = step;
    proc.level_offset[i] = offset;
  }
  proc.pose = pose;
  return proc;
}

void FirstPhase(Engine& e, FD_SET_PROC_INFO_STRUCT proc) {
  e.core->FdCoreSetProcInfo(&proc);
  uint32_t skip = 0;
  e.core->FdCoreMain(&skip, nullptr);
}

bool Candidate::operator==(const Candidate& o) const {
  return valid == o.valid && cv == o.cv && track_type == o.track_type && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 &&
         y2 == o.y2 && level == o.level && featureidx == o.featureidx;
}

// The first `n` slots are copied whether valid or not, so `n` must not exceed the table's slot
// count.
std::vector<Candidate> Candidates(const fd_cal_struct& cal, uint32_t n) {
  std::vector<Candidate> out;
  for (uint32_t i = 0; i < n; ++i) {
    out.push_back({cal.valid[i], cal.cv[i], cal.track_type[i], cal.x1[i], cal.y1[i], cal.x2[i], cal.y2[i],
                   cal.level[i], cal.featureidx[i]});
  }
  return out;
}

void WriteCandidate(fd_cal_struct* cal, int slot, const FdBox& box, int32_t cv, uint8_t rip, uint8_t rop) {
  cal->valid[slot] = 1;
  FdSetBox(cal, slot, box);
  cal->cv[slot] = cv;
  cal->rip[slot] = rip;
  cal->rop[slot] = rop;
  cal->model_idx[slot] = 0;
  cal->track_type[slot] = 0;
  // `featureidx` is not written, so the slot keeps whatever frame it held before.
  cal->level[slot] = 0;
}

}  // namespace fdtest
