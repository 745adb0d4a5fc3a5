// Table routines with uneven breakpoints.
#include "awb_algo_obj.h"

// Finds the indices that bracket a value in the ascending breakpoints bp[0..last]. For example, bp
// {0, 10, 20} with value 15 gives 1 and 2. Values at either end give a single index twice, a null
// table gives 0 and 0, and the return value is 0 in every case.
int AwbAlgo::getLutIndexEx(int value, int& lower, int& upper, const int* bp, int last) {
  if (bp == nullptr || last < 0) {
    lower = upper = 0;
    return 0;
  }
  if (value < bp[0]) {
    lower = upper = 0;
  } else if (value >= bp[last]) {
    lower = upper = last;
  } else {
    int i = 1;
    while (i < last && bp[i] <= value) ++i;
    lower = i - 1 < 0 ? 0 : i - 1;
    upper = i > last ? last : i;
  }
  return 0;
}

int AwbAlgo::get2LutValue(int value, const int* bp, const int* values, int last) {
  int lower = 0;
  int upper = 0;
  getLutIndexEx(value, lower, upper, bp, last);
  return INTERPOLATE(value, bp[lower], bp[upper], values[lower], values[upper]);
}

int AwbAlgo::getLutIndex_ext(int value, int& lower, int& upper, int last, int unit) {
  // A zero unit is refused with −1, and lower and upper are left unwritten.
  if (unit == 0) {
    AWB_LOG("getLutValue_ext : IndexUnit zero !!!");
    return -1;
  }
  return getLutIndex(value, lower, upper, last, unit);
}
