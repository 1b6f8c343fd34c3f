/* The rational univariate representation (RUR) modulo a prime: its two
 * records and the pieces the engines assemble it from.
 *
 * A RUR of a zero-dimensional ideal modulo p is a monic squarefree eliminant
 * f(t) of a separating element t (a variable, or an integer linear form
 * adjoined as a new variable) with one numerator g_i(t) per variable, every
 * solution being x_i = g_i(t) / f'(t) at a root of f, and optionally the
 * multiplicity factors: the squarefree factors f_j of the characteristic
 * polynomial of t with their exponents m_j (chi = prod f_j^m_j, f = prod f_j).
 *
 * rurparam_<dom> is an engine's parameterization in the variables of the
 * system it was computed from: polys[0] = f, then the numerators of the
 * variables other than sep in increasing order.  rur_<dom> is the result of
 * the separating-element search in the input variables: nvars + 1
 * polynomials, f and the numerator of every variable in order (t f' for a
 * variable that is itself the separating element), with the form's
 * coefficients.
 *
 * Everything computes modulo the calling thread's current prime: zp32 (the
 * 32-bit modulus) or zp64 (the 64-bit one); the caller sets it first.
 * Outputs are caller-initialised records on the thread's default heap and
 * may not alias inputs.  The pieces raise through sarn_raise and install no
 * error frame; not separating is no error (0 or -1).  While the step timers
 * are on (quotient/rur_steps.h) the squarefree eliminant charges the minpoly
 * slot, the coordinates the coord slot and the multiplicities the charpoly
 * slot.
 *
 * Text: a polynomial is written as a blank and its length, then a blank and
 * each residue (unsigned decimal), constant term first. */
#ifndef SARN_RUR_ZP_H
#define SARN_RUR_ZP_H

#include <stdio.h>

#include "poly/bup.h"
#include "poly/bup_rgcd.h"
#include "runtime/sarn_export.h"
#include "types/polys.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* An engine's parameterization modulo a 32-bit prime. */
typedef struct rurparam_zp32 {
  bup_zp32 polys;      /* f, then the numerators of the variables other than sep, in order */
  bup_zp32 mfac;       /* multiplicity factors (empty unless asked for) */
  vec_intgr mfac_exps; /* their exponents */
  int sep;             /* the separating variable, -1 when unset */
  int fail_var;        /* the variable that showed the element does not separate, -1 otherwise */
  int ok;              /* 1 when complete */
  int D;               /* dimension of the quotient, -1 until set */
} rurparam_zp32;

/* The same modulo a 64-bit prime. */
typedef struct rurparam_zp64 {
  bup_zp64 polys;
  bup_zp64 mfac;
  vec_intgr mfac_exps;
  int sep;
  int fail_var;
  int ok;
  int D;
} rurparam_zp64;

/* A RUR in the variables of the input system modulo a 32-bit prime. */
typedef struct rur_zp32 {
  int nvars;           /* variables of the input system */
  vec_intgr form;      /* the nvars coefficients of the separating form (a unit vector for a variable) */
  int sep_var;         /* the separating variable, -1 when the separating element is the form */
  bup_zp32 polys;      /* f, then the numerator of each variable in order */
  bup_zp32 mfac;       /* multiplicity factors */
  vec_intgr mfac_exps; /* their exponents */
  int D;               /* dimension of the quotient */
} rur_zp32;

/* The same modulo a 64-bit prime. */
typedef struct rur_zp64 {
  int nvars;
  vec_intgr form;
  int sep_var;
  bup_zp64 polys;
  bup_zp64 mfac;
  vec_intgr mfac_exps;
  int D;
} rur_zp64;

/* The pieces of the RUR modulo a prime, over dom (zp32 or zp64). */
#define SARN_RUR_ZP_DECLARE(dom)                                                                                      \
  /* Empties the three lists; sep and fail_var -1, ok 0, D -1. */                                                     \
  SARN_EXPORT void rurparam_##dom##_init(rurparam_##dom *param);                                                      \
  /* Frees the three lists; sep and fail_var -1, ok 0, D kept. */                                                     \
  SARN_EXPORT void rurparam_##dom##_clear(rurparam_##dom *param);                                                     \
  /* Registers the three lists as roots of the thread's heap. */                                                      \
  SARN_EXPORT void rurparam_##dom##_set_root(rurparam_##dom *param);                                                  \
  /* Frees the four lists of a RUR; nvars 0, sep_var -1. */                                                           \
  SARN_EXPORT void rur_##dom##_clear(rur_##dom *rur);                                                                 \
  /* Registers the four lists of a RUR as roots of the thread's heap. */                                              \
  SARN_EXPORT void rur_##dom##_set_root(rur_##dom *rur);                                                              \
  /* out = low + t^len(low): the monic polynomial whose lower coefficients are low. */                                \
  SARN_EXPORT void monic_from_low_##dom(dup_##dom *out, const vec_##dom *low);                                        \
  /* out = the monic squarefree part of the monic polynomial with lower coefficients low. */                          \
  SARN_EXPORT void rur_##dom##_squarefree_minpoly(dup_##dom *out, const vec_##dom *low);                              \
  /* 1 when S (x-degree k, coefficients in t) is lc (x - a(t))^k modulo the stratum factor fk, else 0. */             \
  SARN_EXPORT int rur_##dom##_separated(const bup_##dom *S, const dup_##dom *fk);                                     \
  /* g = the numerator of the bivlex's variable from its generators and strata (null: derived); 1, 0 or -1. */        \
  SARN_EXPORT int rur_##dom##_coord_from_strata(dup_##dom *g, const dup_##dom *f, const bivlex_##dom *biv,            \
                                                const bup_##dom *strata, int test);                                   \
  /* rur_<dom>_coord_from_strata with the strata derived from the generators. */                                      \
  SARN_EXPORT int rur_##dom##_coord_from_bivlex(dup_##dom *g, const dup_##dom *f, const bivlex_##dom *biv, int test); \
  /* g = the numerator of c0 + sum coefs[i] x_vars[i] from the numerators in coords (t f' for sep). */                \
  SARN_EXPORT void rur_##dom##_linear_coord(dup_##dom *g, const dup_##dom *f, dom c0, const int *vars,                \
                                            const dom *coefs, int count, int sep, const dup_##dom *coords);           \
  /* The multiplicity factors of chi relative to the eliminant f, with their exponents. */                            \
  SARN_EXPORT void multiplicities_of_##dom(bup_##dom *mfac, vec_intgr *mult, const dup_##dom *chi,                    \
                                           const dup_##dom *f);                                                       \
  /* Checks deg chi = D, then multiplicities_of_<dom> into the parameterization. */                                   \
  SARN_EXPORT void multiplicities_of_chi_##dom(rurparam_##dom *param, const dup_##dom *chi, const dup_##dom *f,       \
                                               int D);                                                                \
  /* An array of n empty polynomials on the thread's heap, indexed by variable. */                                    \
  SARN_EXPORT dup_##dom *coords_init_##dom(int n);                                                                    \
  /* Clears the n polynomials of a coordinate array and frees it. */                                                  \
  SARN_EXPORT void coords_clear_##dom(dup_##dom *coords, int n);                                                      \
  /* Keeps polys[0] and moves the n - 1 coordinates other than sep into polys[1 .. n - 1]. */                         \
  SARN_EXPORT void pack_coords_##dom(rurparam_##dom *param, dup_##dom *coords, int n, int sep);                       \
  /* rur.polys = f and the numerator of each of the n variables (t f' for sep); copies the multiplicities. */         \
  SARN_EXPORT void assemble_result_##dom(rur_##dom *rur, const rurparam_##dom *param, int n, int sep);                \
  /* Writes a parameterization of n variables as text ("sep", "f", "num" and "mfac" lines). */                        \
  SARN_EXPORT void rurparam_##dom##_write(FILE *stream, const rurparam_##dom *param, int n);                          \
  /* Writes a RUR as text ("sep_lin", "sep_var", "f", "num" and "mfac" lines). */                                     \
  SARN_EXPORT void rur_##dom##_write(FILE *stream, const rur_##dom *rur);

SARN_RUR_ZP_DECLARE(zp32)
SARN_RUR_ZP_DECLARE(zp64)

/* 1 when every polynomial of sys vanishes at the representation (f and the numerators in rurparam order, t f' for
 * variable sep; sep -1: every variable has its numerator), else 0. */
SARN_EXPORT int check_res(const polys_zp32 *sys, const bup_zp32 *polys, int sep);
/* check_res of a complete parameterization with one entry per variable of sys, else 0. */
SARN_EXPORT int rur_zp32_check(const polys_zp32 *sys, const rurparam_zp32 *param);
/* check_res of a RUR whose nvars and polynomial count match sys, else 0. */
SARN_EXPORT int rur_zp32_check_rur(const polys_zp32 *sys, const rur_zp32 *rur);

SARN_END_DECLS

#endif
