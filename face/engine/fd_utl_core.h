// Cascade kernel: integral image, rectangle features under the twelve
// search frames and the weak-classifier confidence look-up.
#pragma once

#include <cstdint>

#include "facedetect.h"  // UTL_CASCADED_CLASSIFIERS_STRUCT

// Argument of the integral image.
struct UTL_CAL_INTEGRAL_IMAGE_STRUCT {
  uint32_t src_format;  // 1: 16-bit RGB565 pixels; other: 8-bit luma
  const void* src;      // row stride = width pixels
  uint32_t* dst;        // width x height entries, row stride = width
  uint16_t width;
  uint16_t height;
};

// In/out record of one feature evaluation.
struct UTL_FEATURE_CAL_STRUCT {
  int32_t win_x;
  int32_t win_y;
  uint16_t ii_stride;
  uint16_t ii_height;  // carried, not read
  uint8_t feature_type;
  int32_t numerator;
  int32_t denominator;
  const uint32_t* integral;
  int32_t win_size;  // mirrored coordinates use win_size - 2
  uint32_t frame;    // 1..12
};

// Tone curve applied to every luma value before summation.
extern const uint8_t kFdToneCurve[256];

// Stateless; one instance may serve any number of threads at once.
class FdUtlCore {
 public:
  static FdUtlCore* getInstance();
  virtual void destroyInstance();
  virtual ~FdUtlCore() = default;

  void UtlCalIntegralImage(const UTL_CAL_INTEGRAL_IMAGE_STRUCT* image);
  // xs = {x0, x1}, ys = {y0, y1} of one stored corner entry.  Writes
  // numerator and denominator into `cal` and returns the denominator.
  int32_t UtlCalFeatureValueShrink(const int16_t* xs, const int16_t* ys, UTL_FEATURE_CAL_STRUCT* cal);
  int32_t UtlCalConfidenceValue(int32_t numerator, int32_t denominator,
                                const UTL_CASCADED_CLASSIFIERS_STRUCT* classifier);
};

// Whether every integral-image corner the feature of layout `code` with
// stored corners {x0, x1, y0, y1} reads under `frame` lies in lo..hi
// (relative to the window origin).  A frame outside 1..12 or a code above 7
// reads nothing and fits.
bool UtlFeatureFits(const int16_t corners[4], uint8_t code, uint32_t frame, int32_t win_size, int32_t lo,
                    int32_t hi);
