/* One component of a rational univariate representation over the rationals,
 * and its text format.
 *
 * A separating element t (variable number sep, or the integer linear form
 * sum form_i x_i when sep is -1), the squarefree eliminant f(t), and each
 * coordinate as x_i = g_i(t) / D(t), D = f' unless a denominator polynomial
 * is stored.  Every polynomial is an integer polynomial (constant term
 * first, normalised) over a positive integer denominator.  The lists live on
 * the calling thread's default heap.
 *
 * Text format, one line per item, integers in decimal, fields separated by
 * single blanks:
 *   "sep_lin c_1 ... c_n"       the form, only when sep is -1;
 *   "sep k"                     k = sep + 1 (0: a linear form);
 *   "mult m" and "den n c_0 ... c_{n-1}"   the multiplicity and the
 *                               denominator polynomial, only when one is stored;
 *   "f n den d c_0 ... c_{n-1}"  the eliminant, then per coordinate
 *   "num k n den d c_0 ..."     for variable k (1-based, the separating
 *                               variable skipped);
 *   "mfac e n den d c_0 ..."    a multiplicity factor with its exponent.
 * For example t^2 - 2 gives "f 3 den 1 -2 0 1". */
#ifndef SARN_RUR_QQ_H
#define SARN_RUR_QQ_H

#include <stdio.h>

#include "poly/bup.h"
#include "poly/dup.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* A component of a rational univariate representation. */
typedef struct rur_qq {
  int nvars;           /* number of variables */
  int sep;             /* 0-based separating variable; -1 for a linear form */
  vec_intgr form;      /* nvars coefficients of t (a unit vector when sep >= 0) */
  bup_bz polys;        /* f, then one numerator per variable other than sep */
  vec_bz dens;         /* one positive denominator per entry of polys */
  dup_bz den_poly;     /* D(t); empty means D = f' */
  int mult;            /* multiplicity of every solution (1 unless set) */
  int nprimes;         /* primes the lift used (0 when not recorded) */
  bup_bz mfac;         /* multiplicity factors: squarefree factors of f */
  vec_bz mfac_dens;    /* one denominator per factor */
  vec_intgr mfac_exps; /* one exponent per factor */
} rur_qq;

/* nvars 0, sep -1, mult 1, nprimes 0, every list empty. */
SARN_EXPORT void rur_qq_init(rur_qq *q);
/* Frees every list; nvars 0, sep -1, nprimes 0 (mult unchanged). */
SARN_EXPORT void rur_qq_clear(rur_qq *q);
/* Registers every list with the calling thread's heap collector. */
SARN_EXPORT void rur_qq_set_root(rur_qq *q);
/* form = n zeros, then entry sep = 1 when sep >= 0, else entries 0 and 1 =
 * s and 1 (the form s x_1 + x_2; n >= 2). */
SARN_EXPORT void set_form(vec_intgr *form, int n, int sep, int s);
/* Writes q in the text format; stream errors are not reported. */
SARN_EXPORT void rur_qq_write(FILE *stream, const rur_qq *q);
/* Reads a component into the initialised q (its lists emptied first, mult 1,
 * sep 0); 1 on success, 0 on any malformed input (q then holds what was read
 * so far).  Never raises.  Counts are not trusted: numbers are read one at a
 * time; a negative count, exponent or variable number, a variable number
 * above 2^20, a form coefficient outside int or a missing "den" gives 0. */
SARN_EXPORT int rur_qq_read(rur_qq *q, FILE *stream);

SARN_END_DECLS

#endif
