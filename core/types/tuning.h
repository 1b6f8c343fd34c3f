// The tuning values of the types layer, in one place: the growth of the
// buffers, the sizes of the hash tables, the primality test and the limits
// and thresholds of the text readers.
// One line each: the value, what it means, and in brackets where it comes
// from: "API" where a public header states it (changing it changes what the
// library promises), "format" where a text format's documented reading fixes
// it, else the benchmark that measures it, or "no benchmark".
// Internal to the library.
#ifndef SARN_TYPES_TUNING_H
#define SARN_TYPES_TUNING_H

#include <stdint.h>

namespace sarn {

// Buffers and tables (vec_impl.h, polys.cpp, polys_text.cpp).
constexpr int64_t VEC_GROWTH = 2;              // a buffer grows to this many times the request, up to its largest size [API: types/vec.h]
constexpr uint64_t POLYS_HASH_MIN_SLOTS = 16;  // slots of the smallest monset or kf name table; a table is at most half full [API: types/polys.h]

// Primes and moduli (primes.cpp).
constexpr int PRIME_TEST_REPS = 30;    // rounds of GMP's probable-prime test in sarn_is_prime and the prime searches [no benchmark]
constexpr int ZP32_ACC_LOG2_MAX = 30;  // a zp32 modulus's acc_bound is 2^min(63 - 2b, this) [API: runtime/zp_mod.h]

// The text readers (polys_text.cpp).
constexpr int POLYS_TOKEN_MAX = 63;        // characters kept of one token of the token format, the rest dropped [format]
constexpr int KF_EXP_MAX = (1 << 30) - 1;  // largest exponent the kf reader accepts, "exponent too large" above [format]
constexpr int KF_WHOLE_ROWS_MAX = 16;      // up to this many names every kf term keeps a whole exponent row [bench/polys_text_bench]

}  // namespace sarn

#endif
