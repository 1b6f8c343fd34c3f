/* Packed polynomial systems, the variable names of a system read from text,
 * and monomial sets.
 *
 * A packed system keeps all its polynomials in three flat vectors: the term
 * offsets (prefix sums of the term counts, one more entry than polynomials),
 * one exponent row of `nvars` entries per term, and one coefficient per term.
 * The terms of a polynomial stay in the order they were stored, and the first
 * one is taken as its leading term.  A `polys_zp32` holds residues modulo the
 * calling thread's current 32-bit prime (the prime is not stored).
 *
 * A monset is a hash set of exponent vectors of a fixed length that keeps its
 * vectors in insertion order; a vector's index is its position there and
 * never changes.
 *
 * Every buffer lives on the calling thread's default paged heap.  Init,
 * project and adjoin overwrite their output record without reading it. */
#ifndef SARN_POLYS_H
#define SARN_POLYS_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct polys_zp32 {
  int nvars;            /* n */
  int npolys;           /* m */
  vec_intgr offsets;    /* m + 1 entries, offsets[0] = 0, offsets[m] = T */
  vec_intgr exps;       /* n * T entries: the row of term t at t * n */
  vec_zp32 coeffs;      /* T residues in [0, p) */
} polys_zp32;

typedef struct polys_bz {
  int nvars;
  int npolys;
  vec_intgr offsets;
  vec_intgr exps;
  vec_bz coeffs;        /* T integers */
} polys_bz;

/* Variable names: `count` NUL-terminated strings, each a block of the
 * default heap, as is the array. */
typedef struct polys_names {
  int count;
  char **names;
} polys_names;

/* What monset_find returns for a vector that is not in the set. */
enum { MONSET_ABSENT = -1 };

typedef struct monset {
  int nvars;            /* entries per vector, at least 1 */
  vec_intgr rows;       /* the vectors in insertion order */
  uint32_t *slots;      /* 0: empty, else index + 1 */
  uint64_t mask;        /* number of slots - 1 (a power of two, at least 16) */
  int count;            /* vectors added by monset_intern */
} monset;

/* Notes on single operations (<k> is zp32 or bz):
 * polys_<k>_init: counts holds npolys term counts; a negative count or a
 *   system larger than a vector holds ends the process.
 * polys_<k>_clear: leaves the system empty (0 variables, 0 polynomials).
 * polys_<k>_leading: out is an initialised vector; every polynomial has a
 *   term.
 * polys_<k>_project, _adjoin_form: out must not be in; the selections are not
 *   validated and may repeat; c holds nvars ints.  The zp32 form stores -c_i
 *   modulo the calling thread's current prime.
 * monset_find: v's index, MONSET_ABSENT when v is not in the set.
 * monset_intern: may grow the slot table and rows first, so pointers into
 *   rows are stale after it; added may be null.
 * mons_push: v may be a row of rows itself.
 * mons_sort_drl: idx holds len indices of rows; stable. */

/* Packed systems modulo the current prime. */
SARN_EXPORT void polys_zp32_init(polys_zp32 *sys, int nvars, int npolys, const int *counts);
SARN_EXPORT void polys_zp32_clear(polys_zp32 *sys);
SARN_EXPORT void polys_zp32_leading(vec_intgr *out, const polys_zp32 *sys);
SARN_EXPORT void polys_zp32_project(polys_zp32 *out, const polys_zp32 *in, const int *sel, int k,
                                    const int *vars, int nv);
SARN_EXPORT void polys_zp32_adjoin_form(polys_zp32 *out, const polys_zp32 *in, const int *c);

/* Packed systems over the integers. */
SARN_EXPORT void polys_bz_init(polys_bz *sys, int nvars, int npolys, const int *counts);
SARN_EXPORT void polys_bz_clear(polys_bz *sys);
SARN_EXPORT void polys_bz_leading(vec_intgr *out, const polys_bz *sys);
SARN_EXPORT void polys_bz_project(polys_bz *out, const polys_bz *in, const int *sel, int k, const int *vars,
                                  int nv);
SARN_EXPORT void polys_bz_adjoin_form(polys_bz *out, const polys_bz *in, const int *c);

SARN_EXPORT void polys_names_clear(polys_names *names);

/* Monomial sets and row lists. */
SARN_EXPORT void monset_init(monset *set, int nvars, int expected);
SARN_EXPORT void monset_clear(monset *set);
SARN_EXPORT int monset_find(const monset *set, const int *v);
SARN_EXPORT int monset_intern(monset *set, const int *v, int *added);
SARN_EXPORT int mons_push(vec_intgr *rows, int n, const int *v);
SARN_EXPORT void mons_sort_drl(const vec_intgr *rows, int n, uint32_t *idx, size_t len);

SARN_END_DECLS

#endif
