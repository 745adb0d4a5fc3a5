// A lens as the autofocus tests drive it: where it stands, what it reports
// (a few codes off, quantised, frames late, noisy) and how fast it gets where
// it is sent, if it moves at all.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace aftest {

struct Lens {
  int32_t offset;  // added to the report
  int32_t late;    // frames the report lags the lens
  bool noisy;      // one code either way, a fixed sequence
  int32_t speed;   // codes a frame; 0: at once
  int32_t quant = 0;   // 2: rounded to even; 4: floored to a multiple of 4
  bool stuck = false;  // the actuator never moves
};

// One lens over a run: Report() once a frame before the object answers,
// Send() with its answer, which moves the lens before the next frame.
class LensModel {
 public:
  void Start(const Lens& l, int32_t at) {
    lens_ = l;
    at_ = at;
    history_.assign(1, at);
    noise_ = 12345u;
  }

  int32_t At() const { return at_; }
  // Where the lens stood `back` frames before the last Send (1: in the frame
  // that Send answered).
  int32_t Stood(size_t back) const {
    return history_[history_.size() - 1 - std::min(back, history_.size() - 1)];
  }

  int32_t Report() {
    const size_t back = std::min<size_t>(history_.size() - 1, static_cast<size_t>(std::max(lens_.late, 0)));
    int32_t r = history_[history_.size() - 1 - back] + lens_.offset;
    if (lens_.quant == 4) r = r / 4 * 4;
    if (lens_.quant == 2) r = (r + 1) / 2 * 2;
    if (lens_.noisy) {
      noise_ = noise_ * 1103515245u + 12345u;
      r += static_cast<int32_t>((noise_ >> 16) % 3) - 1;
    }
    return std::min(1023, std::max(0, r));
  }

  void Send(int32_t target) {
    if (lens_.stuck) {
    } else if (lens_.speed == 0) {
      at_ = target;
    } else if (at_ < target) {
      at_ = std::min(target, at_ + lens_.speed);
    } else {
      at_ = std::max(target, at_ - lens_.speed);
    }
    history_.push_back(at_);
  }

  // A position seen in the lens's reports: where phase detection, which
  // measures against the report, places a subject standing at pos.
  int32_t InReport(int32_t pos, int32_t report) const { return pos + report - at_; }

 private:
  Lens lens_{};
  int32_t at_ = 0;
  std::vector<int32_t> history_;
  uint32_t noise_ = 12345u;
};

}  // namespace aftest
