// The conversions of sparse univariate polynomials to dense integer ones and
// the evaluation at an interval behind the entries of rur_eval.h.  Internal
// to the library.
#ifndef SARN_RUR_EVAL_IMPL_H
#define SARN_RUR_EVAL_IMPL_H

#include <limits.h>

#include "poly/bup.h"
#include "poly/dup.h"
#include "rur/rur_eval.h"

SARN_BEGIN_DECLS

/* The scale a polynomial without a nonzero coefficient leaves alone. */
#define RUR_EVAL_NO_SCALE LONG_MAX

/* out = p densified: coefficients summed per exponent (the term's first
 * exponent; a term without exponents is constant), normalised.  Raises -3
 * "a negative exponent %d" and -6 when the degree is too large for a dense
 * polynomial on the heap. */
void pol_to_dup(dup_bz *out, const pol_bz *p);
/* 1 when every coefficient of p is a point with a finite lower endpoint,
 * else 0; lowers *a to the 2-adic valuation of every nonzero coefficient. */
int pol_bfi_exact(long *a, const pol_bfi *p);
/* out = p / 2^a densified, every nonzero coefficient m 2^e taken from its
 * lower endpoint (exact when a is at most its valuation); raises as
 * pol_to_dup, and -6 "a coefficient of 2^%ld" when the scaled value cannot
 * be held on the heap. */
void pol_bfi_to_dup(dup_bz *out, const pol_bfi *p, long a);
/* Densifies the count numerators (from zs when not null, else from is scaled
 * by 2^-a) into the list out, which receives the nonzero ones in order;
 * map[i] is the index of numerator i in out, or -1 when it is zero. */
void numerators(bup_bz *out, int *map, const pol_bz *zs, const pol_bfi *is, long a, int count);
/* The root of f in the interval and its coordinates, from integer (fz, dz,
 * nz) or, when fz is null, interval input (fi, di, ni).  On success the
 * interval (on the heap) is set to the refined root interval and result to
 * the count coordinates; 1, else 0.  Runs under a heap mark and an error
 * frame of its own: raises do not pass. */
int rur_at(vec_bfi *result, const pol_bz *fz, const pol_bz *dz, const pol_bz *nz, const pol_bfi *fi, const pol_bfi *di,
           const pol_bfi *ni, int count, bfi *interval, int bits, int prec_flag);

SARN_END_DECLS

#endif
