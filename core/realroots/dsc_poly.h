/* An integer polynomial with cached cheaper images of itself (doubles, fi64
 * and fi128 coefficient vectors, and MPFI coefficient vectors at 64 * 2^i
 * bits), for certified evaluation on intervals and certified signs at
 * dyadic points, and the exact sign services around them: the exact sign at
 * a dyadic point, the sign just to the right of one, the position of a point
 * against an isolated root, a power-of-two bound on the real roots and the
 * MPFI interval of two dyadic ends.
 *
 * Building and clearing (dsc_poly_init, dsc_poly_clear) happen on one
 * thread: the double and fi64/fi128 images live on that thread's default
 * heap and stay valid while the heap mark current at the build is not
 * restored.  f is not owned: it must outlive the record and stay unchanged.
 * After the build any number of threads may evaluate and take signs on the
 * record at once.  The MPFI images are made on first demand by whichever
 * thread needs one, under the record's mutex, from the C library's malloc
 * (one interval array and one block for the limbs of all its endpoints), so
 * that they survive heap marks, collections and the release of worker heaps;
 * a slot is published only once complete and is built at most once.
 *
 * The fi64 images are built and evaluated with rounding toward +inf, the
 * fi128 images and the double Horner test with rounding to nearest; each
 * step sets the mode it needs and puts back the caller's.  Nothing here
 * raises an error of its own except SARN_ENOMEM (-6) when the C library
 * refuses the memory of an MPFI image; an error raised below (an interrupt)
 * unwinds through the caller's frame, the temporary record of
 * dsc_bz_sgn_dyad being freed by its clean-up record. */
#ifndef SARN_REALROOTS_DSC_POLY_H
#define SARN_REALROOTS_DSC_POLY_H

#include <pthread.h>

#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "types/dyad.h"

SARN_BEGIN_DECLS

#define DSC_POLY_SLOTS 40

typedef struct dsc_poly {
  const dup_bz *f;  /* the polynomial, n = f->dim coefficients (not owned) */
  dup_fi64 fi64;    /* n fi64 enclosures of the coefficients */
  dup_fi128 fi128;  /* n fi128 enclosures of the coefficients */
  double *dbl;      /* the coefficients truncated to doubles */
  double *dbl_mag;  /* |dbl[i]| (1 + 2^-52): bounds on |c_i| */
  int dbl_ok;       /* every |dbl[i]| < 10^300 */
  int fi64_ok;      /* every stored fi64 word finite */
  int fi128_ok;     /* the high words of both ends of every fi128 finite */
  bfi *mpfi[DSC_POLY_SLOTS];        /* slot i: n intervals at 64 * 2^i bits, or null */
  void *mpfi_limbs[DSC_POLY_SLOTS]; /* slot i: the block of its endpoints' limbs */
  pthread_mutex_t lock;             /* guards the creation of slots */
  int max_bits;                     /* largest coefficient bit length (0 for f = 0) */
} dsc_poly;

SARN_EXPORT void dsc_poly_init(dsc_poly *poly, const dup_bz *f);
SARN_EXPORT void dsc_poly_clear(dsc_poly *poly);

/* y encloses f(x) at y's precision p: the fi64 image when p <= 64, the
 * fi128 image when p <= 128 (or when the fi64 result overflowed), else (or
 * when the double-double result overflowed) the MPFI image for p.  Returns
 * 1 when y > 0, -1 when y < 0, else 0.  y may be x. */
SARN_EXPORT int dsc_poly_eval(bfi *y, const bfi *x, dsc_poly *poly);

/* The MPFI image of smallest precision 64 * 2^i >= prec (slot 0 for
 * prec <= 64), made on first demand: an array of n intervals. */
SARN_EXPORT bfi *dsc_poly_image(dsc_poly *poly, long prec);

/* The sign (-1, 0, 1) of f(x).  guard, when given, carries the guard bits
 * of the escalation from call to call: read when positive, written whenever
 * the double test did not decide. */
SARN_EXPORT int dsc_poly_sgn_dyad(dsc_poly *poly, const dyad *x, int *guard);

/* The sign of f(x) through a temporary record. */
SARN_EXPORT int dsc_bz_sgn_dyad(const dup_bz *f, const dyad *x);

/* The exact sign of f(x).  scratch (at least two integers are used; grown
 * when shorter) or null for a temporary one. */
SARN_EXPORT int dsc_bz_sgn_dyad_exact(const dup_bz *f, const dyad *x, vec_bz *scratch);

/* The sign of f on (x, x + eps) for all small eps > 0: the sign of the first
 * derivative of f that does not vanish at x.  0 for the zero polynomial. */
SARN_EXPORT int dsc_bz_sgn_after_dyad(const dup_bz *f, const dyad *x);

/* Where the root isolated by root lies against x: -1 below, 0 at x, 1
 * above.  A non-exact root (lo, hi) holding x inside is narrowed to (x, hi)
 * or (lo, x), or collapsed onto x (exact = 1) when x is the root.  poly is
 * the record of the polynomial whose simple root it is; guard as for
 * dsc_poly_sgn_dyad. */
SARN_EXPORT int dsc_root_vs(dsc_root *root, const dyad *x, dsc_poly *poly, int *guard);

/* e with every real root of f in (-2^e, 2^e); 1 for the zero polynomial. */
SARN_EXPORT int dsc_bz_root_bound_2exp(const dup_bz *f);

/* y = [lo, hi] exactly, at the precision max(prec, 2, the sizes of lo and
 * hi). */
SARN_EXPORT void dsc_bfi_from_dyads(bfi *y, const dyad *lo, const dyad *hi, int prec);

SARN_END_DECLS

#endif
