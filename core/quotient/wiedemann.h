/* The Wiedemann RUR modulo the calling thread's prime p: a rational
 * univariate representation of the quotient (quotient/table.h) in the
 * separating variable t = x_v, computed from scalar sequences without an
 * echelon.  With a pseudo-random linear form u on the quotient and the
 * operator M of t, the sequence a_i = u(M^i 1) (i < 2D) gives by
 * Berlekamp-Massey the minimal polynomial f of t, and the sequences
 * u(x_j M^i 1) give the numerators of the coordinates x_j.  The engine only
 * concludes when f has degree D.
 *
 * The form u is drawn from a fixed stream, so that two calls on the same table
 * and variable give the same result.  Per-thread counters and times of the
 * engine accumulate until wiedemann_zp32_stats_reset; the engine charges no
 * step timer itself (its caller charges the slots from these times, so that
 * no phase is counted twice).  Every buffer lives on
 * the calling thread's default heap; the thread's modulus must be the
 * table's. */
#ifndef SARN_WIEDEMANN_H
#define SARN_WIEDEMANN_H

#include <stdint.h>

#include "poly/dup.h"
#include "quotient/table.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The statistics of the engine on one thread. */
typedef struct wiedemann_stats {
  int32_t calls;      /* calls of wiedemann_zp32_rur */
  int32_t full;       /* sequences whose minimal polynomial reached degree D */
  int32_t products;   /* transposed operator products computed */
  int32_t degree;     /* degree of the last sequence's generator (0 at the start of a call) */
  int32_t dim;        /* D of the last call */
  double t_assemble;  /* seconds assembling the operator and its transposed copy */
  double t_products;  /* seconds in products */
  double t_bm;        /* seconds in the Berlekamp-Massey steps */
  double t_rur;       /* seconds building the representation after a full-degree sequence */
  int32_t singletons; /* singleton columns of the last operator */
  int32_t dense;      /* dense columns of the last operator */
  int32_t entries;    /* entries of the last operator */
} wiedemann_stats;

/* The RUR of the quotient in t = x_v; the table holds every row x_v m_j.
 * positions[j] (nvars entries) is 1 + the normal position of x_j when it is
 * a normal monomial, else 0 (table_zp32_var_position); coords has nvars
 * initialised records.  Returns 1 when it concluded: elim = the squarefree
 * part f_sq of the minimal polynomial f of t, minpoly (or null) = f (degree D,
 * monic), and coords[j] = r_j with x_j = r_j(t) / f_sq'(t) at the roots of
 * f_sq, for every j != v with positions[j] > 0 (the other records untouched).
 * Returns 0, writing none of them, when it cannot conclude: D < 2, a sequence
 * whose generator has degree below D, or three unlucky forms.  Raises -5
 * "assembling the operator on an incomplete table" when a row of x_v is
 * missing. */
SARN_EXPORT int wiedemann_zp32_rur(dup_zp32 *elim, dup_zp32 *minpoly, dup_zp32 *coords, const int *positions, int nvars,
                                   table_zp32 *t, int v);
/* Copies the calling thread's statistics into out; null is ignored. */
SARN_EXPORT void wiedemann_zp32_stats(wiedemann_stats *out);
/* Zeroes the calling thread's statistics. */
SARN_EXPORT void wiedemann_zp32_stats_reset(void);

SARN_END_DECLS

#endif
