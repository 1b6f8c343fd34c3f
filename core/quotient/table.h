/* Lazy accumulators and the multiplication table of a quotient modulo the
 * calling thread's 32-bit prime p.
 *
 * Accumulators: uint64 sums of products of residues, reduced once at the end;
 * the caller keeps, per accumulator array, a counter of the products added
 * to each entry since the last fold and folds before it would pass the
 * bound of the modulus record (zp32_mod.acc_bound; see quotient/lanes_impl.h
 * for the rules).
 *
 * Table: one row per product x_v m_j of a quotient (quotient/quotient.h), in
 * product order: row_len 1 holds the normal position of a product that is a
 * normal monomial (when D >= 2), row_len >= 2 the first row_len coordinates
 * of the product in the normal basis, the rest 0, and row_len 0 a row not yet
 * known.  A stored coordinate row has length min(D, max(e, 2)), e one more
 * than its last non-zero position; when D = 1 every row is a coordinate row
 * of length 1.  A vector of the quotient is D residues in normal-set order.
 *
 * The table copies the thread's modulus record at init and computes with the
 * copy; it lives on the calling thread's default heap and belongs to that
 * thread.  While the step timers are on (quotient/rur_steps.h), fill, full
 * and cyclic charge the table slot, mul_var the products slot. */
#ifndef SARN_TABLE_H
#define SARN_TABLE_H

#include <stdint.h>

#include "quotient/quotient.h"
#include "runtime/sarn_export.h"
#include "runtime/zp_mod.h"
#include "types/polys.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct table_zp32 {
  struct quotient *quotient; /* borrowed; null after clear */
  zp32_mod mod;              /* the thread's modulus record at init */
  vec_zp32 values;           /* the stored rows, one after another */
  vec_intgr row_start;       /* L: start of each product's row in values */
  vec_intgr row_len;         /* L: 0 unknown, 1 a normal position (D >= 2), else coordinates */
  uint64_t *acc;             /* D accumulator words (one when D = 0) */
  vec_zp32 tmp;              /* D residues of scratch */
  int computed;              /* rows computed by the last full or cyclic */
  int cyclic;                /* 0 after full, 1 after cyclic */
} table_zp32;

/* Sets the n entries of acc to their residues modulo mod's p. */
SARN_EXPORT void zp32_acc_reduce(uint64_t *acc, int n, const zp32_mod *mod);
/* Writes the residues of the n entries of acc to out. */
SARN_EXPORT void zp32_acc_reduce_to(const uint64_t *acc, uint32_t *out, int n, const zp32_mod *mod);
/* acc[i] += c row[i] for start <= i < end, unreduced. */
SARN_EXPORT void zp32_acc_add_mul_from(uint64_t *acc, uint32_t c, const uint32_t *row, int start, int end);
/* acc[i] += c0 row0[i] + c1 row1[i] + c2 row2[i] + c3 row3[i] for start <= i < end, unreduced (mod is not
 * used). */
SARN_EXPORT void zp32_acc_add_mul_4(uint64_t *acc, const uint32_t *row0, const uint32_t *row1, const uint32_t *row2,
                                    const uint32_t *row3, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3,
                                    int start, int end, const zp32_mod *mod);

/* An empty table of the quotient at the thread's current prime. */
SARN_EXPORT void table_zp32_init(table_zp32 *t, struct quotient *q);
/* Frees the table's blocks; quotient becomes null. */
SARN_EXPORT void table_zp32_clear(table_zp32 *t);
/* Registers the table's blocks as roots of the thread's default heap. */
SARN_EXPORT void table_zp32_set_root(table_zp32 *t);
/* Stores the rows the basis gives: the reduced DRL basis modulo the table's
 * prime whose leading monomials built the quotient (monic, terms by
 * decreasing DRL, tails in the normal set).  Raises -3 "basis element %d:
 * terms must come by decreasing DRL, leading term first, tail in the
 * staircase" (also for a basis of other nvars or with too few elements,
 * naming element 0 or the first missing one). */
SARN_EXPORT void table_zp32_fill(table_zp32 *t, const polys_zp32 *basis);
/* out (D residues) = x_v times the vector whose first count coordinates are
 * vec, the rest 0; 1, or 0 when a needed row was missing (out then holds an
 * incomplete result).  out is written at the end only: it may be vec. */
SARN_EXPORT int table_zp32_mul_var(table_zp32 *t, const uint32_t *vec, int count, int v, uint32_t *out);
/* Computes every missing row; raises -5 "table: missing dependency, the
 * stack is not sorted" when one cannot be. */
SARN_EXPORT void table_zp32_full(table_zp32 *t);
/* Computes only the rows needed to multiply any vector by x_v, and those of
 * x_i 1 for i < n - 1; raises -5 "table closure: missing dependency". */
SARN_EXPORT void table_zp32_cyclic(table_zp32 *t, int v);
/* 1 + the normal position of x_v when it is a normal monomial, else 0 (always
 * 0 when D = 1). */
SARN_EXPORT int table_zp32_var_position(const table_zp32 *t, int v);
/* The stored row of x_v 1 and its length. */
SARN_EXPORT const uint32_t *table_zp32_var_row(const table_zp32 *t, int v, int *len);

SARN_END_DECLS

#endif
