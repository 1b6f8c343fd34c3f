/* The prime-independent part of FGLM on a reduced DRL Groebner basis: from the
 * support of the basis (the monomials of its terms) and its normal set, the
 * reducer rows that take every product x_v m_j of a variable with a normal
 * monomial to its normal form in one left-to-right sweep, and where every
 * product lands.  Built once per support and shared by the runs of every
 * prime (quotient/fglm.h).
 *
 * Columns 0 .. R - 1 are the border monomials (every monomial reached that is
 * not normal) by decreasing DRL, each with a reducer row: a multiplier
 * monomial times a basis element, whose tail terms are columns right of the
 * row's own.  Columns R .. R + D - 1 are the normal monomials by increasing
 * DRL (column R is the monomial 1), so normal index j is column R + j.
 *
 * Every block of the record is a system block (it survives the heap marks of
 * the thread that built it).  A finished record is read-only and may be read
 * by any number of threads at once; building and freeing belong to one
 * thread, which must have no system-block region open around the build. */
#ifndef SARN_FGLM_SYM_H
#define SARN_FGLM_SYM_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_mon.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

typedef struct fglm_sym {
  int32_t nvars;        /* n */
  int32_t rowlen;       /* length of the packed monomial rows (n + 1 raised to a multiple of 8) */
  mht *mons;            /* every monomial of the set-up; after the build its mark is 1 + the column */
  mht *supp;            /* the support of the basis, with divisibility masks, sharing mons' multipliers */
  int32_t npolys;       /* number of basis elements */
  uint32_t *nterms;     /* npolys: terms per element */
  uint64_t *term_start; /* npolys + 1: first term of each element in the flat term order; last = total */
  uint64_t total_terms; /* total number of terms */
  uint32_t dim;         /* D, the number of normal monomials */
  uint32_t nrows;       /* R, the number of border columns (reducer rows) */
  uint32_t ncols;       /* R + D */
  uint32_t *col_mon;    /* R + D: the monomial (index in mons) of each column */
  uint32_t *row_elem;   /* R: the basis element of each reducer row */
  uint64_t *tail_start; /* R + 1: start of each row's tail in tails; last = total */
  uint32_t *tails;      /* per row, nterms - 1 columns: the element's tail times the row's multiplier */
  uint32_t *prod_col;   /* n D: entry v D + j is the column of x_v m_j */
  uint32_t *prod_bound; /* n D: entry v D + j is the number of normal monomials below x_v m_j */
  uint64_t bytes;       /* memory estimate: both tables + 8 n D + 4 (tail entries) */
} fglm_sym;

/* The set-up of a reduced DRL basis: npolys elements of nterms[k] terms, the
 * exponent rows exps (nvars ints per term, variable 0 first, element after
 * element, each element's terms by strictly decreasing DRL with the leading
 * term first), and the normal set normal (D rows of nvars ints, any order).
 * A malformed input gives null and, when msg is not null and msgsize is not
 * 0, the message in msg: "fglm: empty basis", "fglm: invalid exponent or empty
 * element", "fglm: the terms of an element are not sorted by decreasing DRL".
 * Raises -3 "fglm: quotient of dimension above 2^27" and -5 "fglm: internal
 * error (...)" for a support that is not that of a reduced basis with this
 * normal set; a raise frees what was made. */
SARN_EXPORT fglm_sym *fglm_sym_new(int32_t nvars, int32_t npolys, const int32_t *nterms, const int32_t *exps,
                                   const int32_t *normal, uint32_t D, char *msg, size_t msgsize);
/* Frees the record and everything it holds; null is accepted. */
SARN_EXPORT void fglm_sym_free(fglm_sym *sym);
/* D. */
SARN_EXPORT uint32_t fglm_sym_dimension(const fglm_sym *sym);

SARN_END_DECLS

#endif
