/* The hybrid isolation cascade: the real roots of an integer polynomial,
 * found by running the three Descartes engines in turn on each cell,
 * cheapest first, and handing to the next engine only the cells the previous
 * one left undecided.
 *
 * On a cell [c/2^k, (c+1)/2^k] the passes are: the double-interval engine
 * (when no coefficient exceeds 999 bits), the exact engine down to depth
 * k + D, the interval-coefficient (bitstream) engine at B bits at most, and
 * the exact engine again with its own depth limit on what is still left.
 * Every pass appends to the one caller's dsc_result: isolated cells and exact
 * roots stay where the pass that found them put them, only the `undecided`
 * stack moves on.  Each root is reported once: an exact root met again (an
 * end two adjacent cells share) is not recorded twice, and an isolated cell
 * whose open interval holds a recorded exact root (a midpoint root handed
 * over with its cell) is dropped.  Cells handed to the bitstream pass start
 * at `start_prec` bits, or at B when that is lower.
 *
 * D, the exact-pass depth (argument `D`; 0 or less: computed on the whole
 * line and interval paths): 0 when 32·d < τ, else max(16, ⌊16·τ/d⌋), with d
 * the degree and τ the largest coefficient bit size after removal of the
 * zero roots.  B, the bitstream precision: `bits_prec` when positive, else
 * dsc_hyb_default_prec of the polynomial as given.
 *
 * With `sarn_alg_verbose` above 1 each cell's cascade writes one report line
 * per pass (node counts so far) through sarn_printf.
 *
 * Failures (allocation, interrupts) leave through the caller's error frame;
 * local stacks and results are left to the heap's mark. */
#ifndef SARN_DSC_HYB_H
#define SARN_DSC_HYB_H

#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "types/scalar.h"
#include "types/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All real roots of P, appended to R (initialised by the caller).  Unless
 * `squarefree` is set in the options, P is first replaced by its squarefree
 * part; Q (an interval image of P, or null) is then dropped when P was not
 * squarefree.  The root 0 comes from removing P's zero roots, the rest from
 * the two half-lines scaled into (0, 1) by the positive-root bound.  Returns
 * 1 when every cell was decided (also at once for fewer than 2
 * coefficients), 0 when a half-line had no root bound or cells remain on R's
 * `undecided` stack.  P must be normalised: with a zero top coefficient (and
 * for the zero polynomial) there is no root bound, and the call returns 0
 * with nothing isolated and nothing undecided.  With `max_roots` positive and one thread the bitstream
 * pass stops once that many roots precede the next pending cell; cells left
 * then were left by request and the result is 1. */
SARN_EXPORT int dsc_hyb_isolate(dsc_result *R, const vec_bz *P, const vec_bfi *Q, const dsc_options *options,
                                int D);

/* The real roots of P in [lo/2^k, hi/2^k], on at most two dyadic cells per
 * side of 0; roots just outside the interval, inside those cells, are
 * reported too.  Returns 1 when R's `undecided` stack is empty at the end
 * (also at once for fewer than 2 coefficients or lo > hi), else 0.  P is
 * taken as given, not replaced by its squarefree part: the caller passes a
 * squarefree P.  Around a multiple root that is not a dyadic number the
 * cells never decide: the call then returns 0 with them left on R's
 * `undecided` stack, which can take long for high multiplicities. */
SARN_EXPORT int dsc_hyb_isolate_interval(dsc_result *R, const vec_bz *P, const bz *lo, const bz *hi, int k,
                                         const dsc_options *options, int D);

/* The cascade on the single cell [c/2^k, (c+1)/2^k] of P as given (c null:
 * 0), with D used as given: no zero-root removal, no root bound.  It also
 * takes over every cell already on R's `undecided` stack in its bitstream
 * and fallback passes, so R's stack must be empty or hold cells of the same
 * P. */
SARN_EXPORT void dsc_hyb_isolate_cell(dsc_result *R, const vec_bz *P, const vec_bfi *Q, const bz *c, int k,
                                      const dsc_options *options, int D);

/* The default bitstream precision of the polynomial with the d + 1
 * coefficients `coeffs`: max(4096, d·(τ + 2 + b) + 64), τ the largest bit
 * size of a non-zero coefficient (at least 1), b the bit length of d (left
 * out for d = 0); 4096 for d < 0. */
SARN_EXPORT int dsc_hyb_default_prec(const bz *coeffs, int d);

#ifdef __cplusplus
}
#endif

#endif
