// Static working memory of the detector: sized for the largest frame, so a
// frame allocates nothing.
#include "flicker_internal.h"

namespace flk {

// These arrays have static storage, so they start zeroed once and keep their contents from frame
// to frame. A routine must therefore write every part it later reads, and every call in the
// process shares the same memory.
int32_t cvector_prev_sel_working_memory[kSelMax];
int32_t cvector_current_sel_working_memory[kSelMax];
int32_t cvector_out_working_memory[kSelMax];
int32_t grad_current_working_memory[kHalfMax];
int32_t grad_prev_working_memory[kHalfMax];
int32_t cvector_current_full_working_memory[kWinMax];
int32_t cvector_prev_full_working_memory[kWinMax];
int32_t cvector_current_working_memory[kHalfMax];
int32_t cvector_prev_working_memory[kHalfMax];
int32_t convolve_analysis_working_memory_32[kPadMax];
int32_t avector_out_working_memory[kSelMax];
int32_t ovector_out_working_memory[kSelMax];
int32_t cvector_out1_working_memory[kWinMax];
int32_t ovector_out1_working_memory[kWinMax];
// exhaust_search_fine fills at most seven of these ten rows, since radiusExp is at most 2, and
// hands out pointers into them through testRows.
int32_t cvector_out_test_working_memory[10 * kHalfMax];
int32_t* cvector_out_test_ptr_array[10];
int32_t cvector_out_test_length_working_memory[10];
int32_t cvector_current_down_working_memory[kHalfMax];
int32_t cvector_prev_down_working_memory[kHalfMax];
// These 64-bit arrays are one window long. exhaust_search reuses l1 and l2 for its decimated peak
// masks.
int64_t flicker_despike_working_memory_h1[kWinMax];
int64_t flicker_despike_working_memory_h2[kWinMax];
int64_t flicker_despike_working_memory_h3[kWinMax];
int64_t flicker_despike_working_memory_input1[kWinMax];
int64_t flicker_despike_working_memory_l1[kWinMax];
int64_t flicker_despike_working_memory_l2[kWinMax];
int64_t flicker_despike_working_memory_l3[kWinMax];
int64_t flicker_despike_working_memory_h2r[kWinMax];
int64_t flicker_despike_working_memory_h3r[kWinMax];
int64_t flicker_despike_working_memory_l1r[kWinMax];
int64_t flicker_despike_working_memory_l2r[kWinMax];
int64_t flicker_despike_working_memory_l3r[kWinMax];
int32_t flicker_despike_working_memory_h_tmp[kWinMax];
int32_t flicker_despike_working_memory_h_mask[kWinMax];
// The analysis and synthesis buffers are kPadMax long, 100 entries more than a window.
int64_t convolve_analysis_working_memory_64[kPadMax];
int64_t convolve_synthesis_working_memory_64[kPadMax];
int32_t convolve_synthesis_working_memory_32[kPadMax];

}  // namespace flk
