// The tuning values of the layer over the rationals, in one place.  One line
// each: the value, what it means, and in brackets where it comes from: "API"
// where a public header states it, "format" where a number or text format
// fixes it, else the benchmark that measures it, or "no benchmark".
// Internal to the library.
#ifndef SARN_RUR_TUNING_H
#define SARN_RUR_TUNING_H

#include <stdint.h>

namespace sarn {

// Chinese remaindering (crt.cpp).
constexpr int CRT_TREE_MIN = 8;  // blocks of this many primes or more go through the product tree [API: rur/crt.h; bench/mm_lift_bench]

// The multi-modular lift (mm_lift.cpp).
constexpr int RATREC_PAR_BITS_DEFAULT = 4000;  // parallel reconstruction once M has this many bits [API: rur/mm_lift.h; bench/mm_lift_bench]
constexpr int CRT_PAR_MIN_DEFAULT = 64;        // parallel remaindering with this many open entries per thread [API: rur/mm_lift.h; bench/mm_lift_bench]
constexpr int LIFT_QUEUE_START = 16;           // first capacity of the queue of images, in rows; doubles [no benchmark]
constexpr int LIFT_EXTEND_PER_WORKER = 4;      // a wave with retries settles up to this many entries per worker sequentially [no benchmark]
constexpr int LIFT_ROOT_POW_FRAC_BITS = 30;    // fractional bits of the power in the reconstruction bounds [format]

// The real solutions (rur_real.cpp).
constexpr int RUR_REAL_MAX_ROUNDS = 201;        // refinement steps before a value is declared unreachable [API: rur/rur_real.h]
constexpr int RUR_REAL_MAX_BITS = 1 << 20;      // working bits beyond which doubling gives up [API: rur/rur_real.h]
constexpr int RUR_REAL_START_PREC = 64;         // precision of fresh intervals; precisions are multiples of it [format]
constexpr int RUR_REAL_NEWTON_STEPS =
    64;  // Newton steps in MPFR that propose a root's bracket before the signs check it [no benchmark]
constexpr long RUR_REAL_NEWTON_MIN_CANCEL =
    64;  // bits f's magnitudes must cancel by against f' near a root before Newton's iteration narrows it (else the
         // signs alone) [bench/rur_real_bench: T_256 cancels ~450, random degree 1024 ~0-10]
constexpr int RUR_REAL_NEWTON_HALVINGS =
    16;  // halvings of a Newton step that would leave the root's interval, then the signs alone refine [no benchmark]
constexpr long RUR_REAL_BALL_MIN_PREC = 128;  // values at more bits are balls around a point of the root's interval,
                                              // at most through the double-double images [bench/rur_eval_bench: T_256
                                              // at 1000 bits, refine_kept 3.18G -> 2.08G instructions; 128 itself not
                                              // varied]
constexpr long RUR_REAL_BALL_PROBE_PREC = 128;    // bits of the sum that measures a value's cancellation before the sum
                                                  // at the bits the target asks [bench/rur_eval_bench: T_256 at 1000
                                                  // bits, the probes 0.16G of the balls' 1.08G instructions]
constexpr int RUR_REAL_NEWTON_ALWAYS_BITS = 128;  // above this many working bits a certified root is narrowed by
                                                  // Newton's iteration whatever f's cancellation [bench/rur_eval_bench:
                                                  // T_256 at 1000 bits, the denominator's values 1.08G -> 0.32G
                                                  // instructions; below, the double-double values need no narrowing]
constexpr long RUR_REAL_AT_PREC = 256;  // first MPFI precision of the Descartes count of a caller's interval, then 4x,
                                        // then exact [bench/rur_eval_bench BM_eval_at]

// The signs at real solutions (rur_signs.cpp).
constexpr int SIGNS_GUARD_BITS = 64;            // bits added to an enclosure's precision beyond the root's and the coefficients' [no benchmark]
constexpr int SIGNS_NO_SIGN_BITS = 65536;       // a skipped polynomial still undecided at a root narrower than 2^-this has no sign there [API: rur/rur_signs.h]
constexpr int SIGNS_FAST_MIN_GAIN = 8;          // fast refinement: width 2^-max(this - w, -2w) from width 2^w [no benchmark]
constexpr int SIGNS_SLOW_GAIN = 4;              // slow refinement (blocked cells): width 2^-(this - w) [no benchmark]

// The elimination over the rationals (dv_qq.cpp).
constexpr int DV_LEARN_BITS = 31;          // first learn prime: largest fitting one below 2^this [format: F4]
constexpr int DV_LEARN_ATTEMPTS = 3;       // learnings of one run before -4 [API: rur/dv_qq.h]
constexpr int DV_REFUSALS_IN_ROW = 15;     // more primes refused in a row give a learning up [no benchmark]
constexpr int DV_TARGET_CAP = 100000;      // a lift target above this many primes: -4 [API: rur/dv_qq.h]

// The RUR modulo a prime (rur_modp.cpp, rur_search.cpp).
constexpr uint64_t RUR_SEARCH_SEED =
    42;  // the random state every separating-element search starts from [API: rur/rur_search.h]
constexpr int RUR_KRYLOV_WORK_BOUND = 32;  // the Wiedemann engine first tries Krylov under floor(2 D entries / this)
                                           // [fixed design value; no benchmark yet]
constexpr int RUR_POWER_BATCH = 32;        // powers of t given to the chain echelon per call when the characteristic
                                     // polynomial is built from kept chains [fixed design value; no benchmark yet]

}  // namespace sarn

#endif
