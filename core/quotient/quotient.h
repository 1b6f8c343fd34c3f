/* The skeleton of the quotient algebra K[x_0, ..., x_{n-1}]/I of a
 * zero-dimensional ideal, from the leading monomials of its reduced basis for
 * the degree reverse lexicographic order (DRL): the normal set in ascending
 * DRL (position 0 is the monomial 1), the products x_v m_j of every variable
 * with every normal monomial, numbered in ascending DRL and classified, and
 * the table of product numbers.  It depends on the leading monomials only,
 * not on the prime.  Also: the variables that are no linear leading monomial,
 * and the split of a basis into its linear elements and the rest.
 *
 * The input `lead` is a vec_intgr of npolys rows of nvars exponents, row r the
 * leading exponent vector of basis element r (as polys_zp32_leading writes
 * it); the leading monomials are pairwise distinct.  Every vector lives on
 * the calling thread's default paged heap. */
#ifndef SARN_QUOTIENT_H
#define SARN_QUOTIENT_H

#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* Kinds of a product x_v m_j (quotient.kind). */
enum quotient_kind {
  QUOTIENT_NORMAL = 0,  /* a normal monomial: index is its position */
  QUOTIENT_LEADING = 1, /* the leading monomial of a basis element: index is the element */
  QUOTIENT_BORDER = 2   /* any other monomial: index is its predecessor's product number, var the variable */
};

/* What quotient_build returns. */
enum quotient_status {
  QUOTIENT_BUILT = 0,         /* the record holds the quotient */
  QUOTIENT_WHOLE_RING = -1,   /* the ideal is the whole ring */
  QUOTIENT_NOT_ZERO_DIM = -2  /* some variable has no pure power among the leading monomials */
};

/* Destructor of the data attached to a quotient. */
typedef void (*quotient_aux_free_fn)(void *aux);

typedef struct quotient {
  int nvars;                 /* n */
  int dim;                   /* D, the number of normal monomials */
  vec_intgr normal;          /* D rows of n exponents, ascending DRL */
  int nprod;                 /* L, the number of distinct products */
  vec_intgr kind;            /* L quotient_kind values */
  vec_intgr index;           /* L: the position, the element or the predecessor (see the kinds) */
  vec_intgr var;             /* L: the variable of a border product, -1 for the other kinds */
  vec_intgr table;           /* n D: entry v D + j is the product number of x_v m_j */
  void *aux;                 /* data attached by the caller, null when none */
  quotient_aux_free_fn aux_free; /* its destructor, null when none */
} quotient;

/* The variables that are the linear leading monomial of some element (in
 * basis order of those elements) with those elements, and the other elements
 * and variables, ascending. */
typedef struct linsplit {
  vec_intgr lin_vars;
  vec_intgr lin_elems;
  vec_intgr other_elems;
  vec_intgr other_vars;
} linsplit;

/* Initialises every field of q (aux and aux_free null) and builds the quotient
 * of the leading monomials: QUOTIENT_BUILT, QUOTIENT_WHOLE_RING (one element
 * whose leading monomial is 1, or one element and nvars < 1) or
 * QUOTIENT_NOT_ZERO_DIM (the empty basis included); the record is cleared with
 * quotient_clear in every case.  Raises -3 "no predecessor for a border
 * monomial: the leading monomials are not those of a reduced Groebner basis". */
SARN_EXPORT int quotient_build(quotient *q, int nvars, const vec_intgr *lead, int npolys);
/* Calls aux_free(aux) first when both are set, then frees the vectors; dim
 * and nprod become 0, nvars stays. */
SARN_EXPORT void quotient_clear(quotient *q);
/* Sets flags[i] (nvars ints) to 0 for every variable that is the leading
 * monomial of degree 1 of some element, to 1 for the others; returns the
 * number of 1s. */
SARN_EXPORT int quotient_free_variables(int *flags, int nvars, const vec_intgr *lead, int npolys);
/* Initialises and fills the four lists of s from the leading monomials. */
SARN_EXPORT void linsplit_build(linsplit *s, int nvars, const vec_intgr *lead, int npolys);
/* Frees the four lists. */
SARN_EXPORT void linsplit_clear(linsplit *s);

SARN_END_DECLS

#endif
