/* Krylov sequences on the multiplication table of a quotient modulo the
 * calling thread's prime p (quotient/table.h): for a variable t = x_v,
 * its minimal polynomial from the sequence 1, t, t^2, ... reduced against an
 * echelon of the earlier vectors; for a second variable y = x_w, the
 * lexicographic generators of the ideal restricted to t and y, one level of
 * y-degree after another; and the characteristic polynomial of t as the
 * product of the polynomials of the chains of a chain echelon
 * (quotient/chiech.h) whose first chain is the Krylov basis of 1.
 *
 * Vectors here have D + 1 residues: entry c + 1 holds coordinate c (column c,
 * the normal monomial at position c), entry 0 is unused and stays 0.
 *
 * The echelon keeps its transformation in its rows.  Every vector it handles
 * stands for a combination of sources: the Krylov vectors w_s (source s)
 * and, in the levels, the products t^a y^b (sources count, count + 1, ...).
 * Column 0 belongs to w_0 = 1 and never holds a pivot: a vector's column-0
 * entry is negated before it is reduced, and is then the coefficient of w_0.
 * Applying the row of pivot column c with multiplier m sets the vector's
 * entry at c to m and adds m times the row to the other entries; an
 * installed row is multiplied by the inverse of its pivot entry (kept in
 * pivinv).  When a vector of a new source reduces to zero on every column
 * without a row,
 *
 *   new + sum_s (entry at pivot_of[s]) pivinv[pivot_of[s]] source_s = 0
 *
 * over every source s of the echelon (pivot_of[0] = 0, pivinv[0] = 1).
 *
 * Records and vectors live on the calling thread's default heap and belong to
 * that thread.  While the step timers are on (quotient/rur_steps.h), the
 * minimal polynomials charge the minpoly slot, the levels the bivlex slot,
 * the characteristic polynomials the charpoly slot, and the reductions (and
 * the chain echelon's elimination) the elim slot. */
#ifndef SARN_KRYLOV_H
#define SARN_KRYLOV_H

#include <stdint.h>

#include "poly/bup_rgcd.h"
#include "quotient/chiech.h"
#include "quotient/mulop.h"
#include "quotient/table.h"
#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* The minimal polynomial of a variable and its echelon. */
typedef struct krylov_zp32 {
  int32_t dim;        /* D; 0 after clear or after giving up */
  vec_zp32 minpoly;   /* c_0 .. c_(d-1) of the monic t^d + c_(d-1) t^(d-1) + ... + c_0 */
  vec_zp32 *rows;     /* D + 1, by pivot column; an empty vector: no row there */
  vec_intgr pivot_of; /* D + 1: the pivot column of each source's row (initially the source) */
  vec_zp32 pivinv;    /* D + 1: per pivot column, the inverse of the row's pivot before normalisation */
  vec_zp32 *vectors;  /* D + 1: the Krylov vectors w_0, w_1, ... as computed */
  int32_t count;      /* Krylov vectors kept: the degree d once it is known */
  int32_t span;       /* one more than the largest pivot column ever installed */
} krylov_zp32;

/* The rows the bivariate levels install, captured for the characteristic
 * polynomial by levels. */
typedef struct bivrows_zp32 {
  int32_t count;       /* rows captured */
  uint32_t **rows;     /* D: each D + 1 residues, the installed row from its pivot on, entry 0 and the left part 0 */
  uint32_t **prefix;   /* D: for the k-th row of its level, k residues (one word when k = 0) */
  uint32_t *pivinv;    /* D: each row's pivot inverse */
  vec_intgr per_level; /* rows captured in each level, the last level included */
} bivrows_zp32;

/* Fills k (which need not be initialised) with the minimal polynomial of x_v;
 * the table must hold every row x_v m_j (full, or closed cyclically for v).
 * A constant x_v = a gives t - a with count 1.  Raises -5 "assembling the
 * operator on an incomplete table" when a row of x_v is missing. */
SARN_EXPORT void krylov_zp32_first_variable(krylov_zp32 *k, table_zp32 *t, int v);
/* The same with a work bound (bound <= 0: none): 1 when done, 0 when the
 * estimated cost passed floor(2 D entries / bound) (entries of the operator);
 * k is then empty (dim, count and span 0) and nothing stays allocated. */
SARN_EXPORT int krylov_zp32_first_variable_bounded(krylov_zp32 *k, table_zp32 *t, int v, int bound);
/* Frees the echelon, the vectors, pivot_of, pivinv and minpoly; dim, count and
 * span become 0. */
SARN_EXPORT void krylov_zp32_clear(krylov_zp32 *k);
/* The lexicographic generators of the ideal in (t, y = x_w), in increasing
 * y-degree, into out (initialised here, var = w); the echelon of k is restored
 * afterwards.  Raises -5 "bivariate basis: the table is missing a row
 * (variable %d)", the variable counted from 1, when a row x_w m_j the levels
 * reach is missing. */
SARN_EXPORT void krylov_zp32_biv_lex(bivlex_zp32 *out, table_zp32 *t, krylov_zp32 *k, int w);
/* krylov_zp32_biv_lex that keeps the rows the levels installed in the
 * echelon (span stays raised). */
SARN_EXPORT void krylov_zp32_biv_lex_keep(bivlex_zp32 *out, table_zp32 *t, krylov_zp32 *k, int w);
/* krylov_zp32_biv_lex that, when rows is not null, initialises rows
 * (capacity D) and captures every row the levels install. */
SARN_EXPORT void krylov_zp32_biv_lex_rows(bivlex_zp32 *out, bivrows_zp32 *rows, table_zp32 *t, krylov_zp32 *k, int w);
/* Frees the captured rows and prefixes and the three arrays; count 0, the
 * pointers null, per_level cleared. */
SARN_EXPORT void bivrows_zp32_clear(bivrows_zp32 *rows);
/* A new chain echelon of dimension D at the table's prime, seeded with the
 * Krylov basis of k as its first chain (free it with chiech_zp32_free). */
SARN_EXPORT chiech_zp32 *krylov_zp32_chiech(const krylov_zp32 *k, const table_zp32 *t);
/* out = the characteristic polynomial (D + 1 coefficients, constant first) of
 * the operator fn(ctx, out, in), over ch seeded with a first chain whose monic
 * minimal polynomial is first; start (or null) is the product already
 * accounted for (first when null); degrees (or null) receives the degree of
 * the starting product and that of every chain closed here.  t is not read.
 * Raises -5 "characteristic polynomial: degree %d in a quotient of dimension
 * %u" when the chains do not reach degree D. */
SARN_EXPORT void krylov_zp32_charpoly_by(vec_zp32 *out, chiech_zp32 *ch, const table_zp32 *t, zp32_product_fn fn,
                                         void *ctx, const vec_zp32 *first, const vec_zp32 *start, vec_intgr *degrees);
/* krylov_zp32_charpoly_by with the operator of x_v over the table. */
SARN_EXPORT void krylov_zp32_charpoly_table(vec_zp32 *out, chiech_zp32 *ch, table_zp32 *t, int v, const vec_zp32 *first,
                                            const vec_zp32 *start, vec_intgr *degrees);
/* The characteristic polynomial of x_v from the minimal polynomial in k: a
 * chain echelon seeded by krylov_zp32_chiech, then as
 * krylov_zp32_charpoly_table. */
SARN_EXPORT void krylov_zp32_charpoly(vec_zp32 *out, const krylov_zp32 *k, table_zp32 *t, int v, const vec_zp32 *start,
                                      vec_intgr *degrees);

SARN_END_DECLS

#endif
