// Run-time choice between a baseline build and an AVX2 build of a kernel.
#pragma once

#if defined(__GNUC__)
#define CPU_INLINE inline __attribute__((always_inline))
#else
#define CPU_INLINE inline
#endif

#if defined(__GNUC__) && defined(__x86_64__)
inline bool CpuHasAvx2() {
  static const bool v = __builtin_cpu_supports("avx2");
  return v;
}
// Defines `void name params` built once for the baseline from the
// always-inline `baseBody args` and once with AVX2 from `wideBody args`
// (which may use AVX2 intrinsics), and runs the AVX2 build when `wide`
// holds. Both bodies must give the same results: integer work only.
#define CPU_DISPATCH2_IF(wide, name, baseBody, wideBody, params, args) \
  CPU_DISPATCH2_TARGET_IF("avx2", wide, name, baseBody, wideBody, params, args)
// The same with the wide build's target features spelled out (a superset
// of "avx2" that every AVX2 processor runs).
#define CPU_DISPATCH2_TARGET_IF(features, wide, name, baseBody, wideBody, params, args) \
  void name##Base params { baseBody args; }                                           \
  __attribute__((target(features))) void name##Avx2 params { wideBody args; }          \
  void name params {                                                                  \
    if (wide) {                                                                       \
      name##Avx2 args;                                                                \
    } else {                                                                          \
      name##Base args;                                                                \
    }                                                                                 \
  }
// Marks an always-inline helper that uses AVX2 intrinsics.
#define CPU_INLINE_AVX2 CPU_INLINE __attribute__((target("avx2")))
#define CPU_HAVE_AVX2_BUILD 1
#else
inline bool CpuHasAvx2() { return false; }
#define CPU_DISPATCH2_IF(wide, name, baseBody, wideBody, params, args) \
  void name params { baseBody args; }
#define CPU_DISPATCH2_TARGET_IF(features, wide, name, baseBody, wideBody, params, args) \
  void name params { baseBody args; }
#define CPU_HAVE_AVX2_BUILD 0
#endif

// One always-inline body built both ways.
#define CPU_DISPATCH_IF(wide, name, body, params, args) CPU_DISPATCH2_IF(wide, name, body, body, params, args)
// The same, choosing the AVX2 build wherever the processor has it.
#define CPU_DISPATCH(name, body, params, args) CPU_DISPATCH_IF(CpuHasAvx2(), name, body, params, args)
