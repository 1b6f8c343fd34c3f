/* The signs (-1, 0 or 1) of a list of integer polynomials p_0 ... p_{m-1}
 * at the real roots of an integer polynomial f given as isolating intervals
 * (distinct roots, as dsc_root records).  A zero is proved exactly through
 * gcd(f, p_k), computed once per polynomial and reusable across calls
 * through the gcds list; a nonzero sign is proved by an interval enclosure,
 * the roots being refined until every sign is decided.  Enclosures and
 * refinements run on the thread pool.
 *
 * skip (m flags or null): a nonzero entry skips the exact zero test of that
 * polynomial, whose sign is then decided numerically only; such a
 * polynomial must not vanish at a root (-5 "polynomial %d has no sign at
 * root %d" once that root is a point or narrower than 2^-65536).  With
 * sequence set, an undecided sign whose two neighbours in the list are
 * decided with opposite signs becomes 0.  threads < 1 means SARN_NB_THREADS.
 * gcds (m entries or null): a non-empty entry is taken as gcd(f, p_k); an
 * empty one receives the gcd when one is computed.  check runs the
 * isolating-interval check on the roots first.
 *
 * Result in out: nsols = n, nvars = m, bits = 0, the refined root
 * intervals, n denominator values [1, 1] and n rows of m point intervals
 * holding the signs.  Returns 1, or the negative code of a raise with the
 * thread's last error message (-3 "f is constant", -3 "a negative number of
 * roots", -3 "interval %d: ...", -3 "the gcds list does not have one entry
 * per polynomial"); out is then freshly initialised and every gcds entry
 * that was empty on input is empty again. */
#ifndef SARN_RUR_SIGNS_H
#define SARN_RUR_SIGNS_H

#include "poly/bup.h"
#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "rur/rur_real.h"

SARN_BEGIN_DECLS

/* The signs of the polynomials at the n roots of f. */
SARN_EXPORT int rur_signs_at(rur_real *out, const dsc_root *roots, int n, const dup_bz *f, const bup_bz *polys,
                             const int *skip, int sequence, int threads, bup_bz *gcds, int check);

SARN_END_DECLS

#endif
