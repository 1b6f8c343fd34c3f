// The tuning values of the polynomial layer, in one place: the crossovers
// between the routes of an operation, the limits of the measured decisions,
// and the few values of the number formats that the routes test against.
// One line each: the value, what it means, and in brackets where it comes
// from: "API" where a public header states it (changing it changes what the
// library promises), "format" where the number format fixes it, else the
// benchmark that measures the routes it chooses between, or "no benchmark".
// Internal to the library.
#ifndef SARN_POLY_TUNING_H
#define SARN_POLY_TUNING_H

#include <stdint.h>

namespace sarn {

// Integer products and exact division (dup_bz.cpp).
constexpr int DUP_BZ_FLINT_CROSSOVER = 23;  // FLINT's product above this many coefficients, packed division from this degree [API: poly/dup_bz.h; bench/dup_bench, bench/kron_bench BM_bz_mul]

// The Taylor shift by 1 and the measurement that picks its route (kron.cpp).
constexpr int KRON_SHIFT_THRESHOLD_DEFAULT = 1024;  // sarn_kron_shift_threshold's default [API: poly/kron.h; bench/kron_bench BM_shift]
constexpr int KRON_SHIFT_MIN_DEFAULT = -1;          // sarn_kron_shift_min's default: the shift's route measured [API: poly/kron.h]
constexpr int KRON_VAR_MIN_DEFAULT = -1;            // sarn_kron_var_min's default: the counts' route measured [API: poly/kron.h]
constexpr int KRON_VAR_PASSES_DEFAULT = -1;         // sarn_kron_var_passes's default: passes by the measured ratio [API: poly/kron.h]
constexpr int KRON_MEASURE_MIN = 512;               // fewest coefficients for a measured decision or a measurement [bench/kron_bench BM_shift]
constexpr double KRON_RATIO_MIN = 1.05;             // a measured classical/fast ratio above this takes the fast route [bench/kron_bench BM_shift]
constexpr int64_t KRON_GEOMETRIC_SAMPLES = 3;       // samples averaged geometrically before the running average [bench/kron_bench BM_shift]
constexpr int64_t KRON_DUE_EVERY = 64;              // then a measurement falls due every this many decisions [bench/kron_bench BM_shift]
constexpr int KRON_POWER_MIN = 31;                  // x^k Q shifted as (1 + x)^k Q(x + 1) when k exceeds this and L/4 [no benchmark]

// The subresultant sweep modulo a prime (bup_zp.cpp).
constexpr unsigned BUP_ZP_FIRST_POINT = 17;  // the first evaluation point tried, then upward modulo p [API: poly/bup_zp.h]
constexpr int BUP_ZP_DOT_BLOCK_LOG2 = 30;    // 2^this products at most between two reductions of a 64-bit-modulus dot product [no benchmark]

// The double and double-double intervals (fi64_ops_impl.h, fi128_ops_impl.h, fi128.cpp).
constexpr int FI_DOUBLE_BITS = 53;         // integers of at most this many bits are exact doubles [format: IEEE double]
constexpr int FI128_EXACT_BITS = 106;      // integers of at most this many bits are exact double-doubles [format]
constexpr double FI128_FLOOR = 0x1p-1071;  // absolute term of every fi128 sum, product and quotient bound [API: poly/dup.h]

}  // namespace sarn

#endif
