// What the double and double-double interval operations need of the
// compiler and of the floating-point unit.
//
// Every bound is an upper bound rounded by the processor's rounding mode,
// which the caller sets (fi_round.h); the operations never read or change it.
// The compiler must therefore treat the mode as unknown: no constant folding
// under rounding to nearest, no rewriting of (-a)*b as -(a*b), no fused
// multiply-add.  Translation units that include these headers are compiled
// with -frounding-math -ffp-contract=off (the CMake function
// sarn_rounding_math, which also defines SARN_ROUNDING_MATH).
#ifndef SARN_FI_ENV_IMPL_H
#define SARN_FI_ENV_IMPL_H

#ifndef SARN_ROUNDING_MATH
#error "interval arithmetic must be compiled with -frounding-math -ffp-contract=off (sarn_rounding_math in CMake)"
#endif
#ifdef __FAST_MATH__
#error "interval arithmetic cannot be compiled with -ffast-math"
#endif
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error "interval arithmetic needs double operations rounded to double (SSE), not extended precision"
#endif

#include <float.h>
#include <math.h>

#include "types/fi.h"

constexpr double fi_inf = __builtin_inf();
constexpr double fi_dmax = DBL_MAX;

// 1 + 2^-60 is 1 + 2^-52 under rounding toward +inf and 1 under rounding to
// nearest, so this is 0 under upward rounding and 1 under rounding to nearest.
// It lets a bound add, under rounding to nearest only, the margin that covers
// the roundings that upward rounding makes one-sided anyway.  The empty asm
// hides the 1 from the optimiser, so that the sum is made where it stands,
// at every call, and never shared with a call under another mode.
inline double fi_nearest_indicator() {
  double one = 1.0;
  __asm__ volatile("" : "+x"(one));
  double t = one + 0x1p-60;
  return 1.0 - (t - 1.0) * 0x1p52;
}

#endif
