/* One RUR modulo the calling thread's 32-bit prime for a candidate
 * separating variable of a reduced DRL Groebner basis (a packed polys_zp32):
 * the per-candidate engine and the parameterization that turns an engine's
 * minimal polynomial, bivariate lexicographic levels and characteristic
 * polynomial into a rurparam_zp32 (rur/rur_zp.h).
 *
 * The engine in force (rur/rur_zp_log.h) chooses how a candidate is computed:
 * 0 the multiplication table with Krylov chains, 1 an FGLM run (not built
 * yet: its candidates raise -5 "fglm engine not built"), 2 Wiedemann
 * sequences, tried after a bounded Krylov attempt, with the table route as
 * the fallback.  The table is filled only with the rows the basis gives and
 * those the powers of the candidate need; the remaining rows are computed
 * only when the minimal polynomial is shorter than D.
 *
 * Candidate statuses: 1 kept, 0 refused (a coordinate showed that the
 * element does not separate, or f has another degree than asked), -1000
 * pruned (only with a prune bound).  Errors are raised (rur_zp32_candidate
 * installs no frame) or, for rur_zp32_modp, returned. */
#ifndef SARN_RUR_MODP_H
#define SARN_RUR_MODP_H

#include "poly/bup_rgcd.h"
#include "quotient/krylov.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "runtime/sarn_export.h"
#include "rur/rur_zp.h"
#include "types/polys.h"

SARN_BEGIN_DECLS

/* What the parameterization reads of an engine. */
typedef struct rur_src {
  /* The minimal polynomial of t by its lower coefficients (null when D = 1). */
  const vec_zp32 *minpoly;
  /* The lexicographic generators of the ideal in (t, x_var); vars/count: the variables still to do, var first. */
  void (*bivlex)(void *user, bivlex_zp32 *out, int var, const int *vars, int count);
  /* Told the coordinate's result (1, 0 or -1); non-zero when it keeps the bivlex (may be null). */
  int (*accepted)(void *user, bivlex_zp32 *biv, int var, int result);
  /* The characteristic polynomial of t (monic, degree D). */
  void (*charpoly)(void *user, dup_zp32 *chi);
  void *user;
} rur_src;

/* The RUR of a candidate variable on a table bound to the basis's quotient and the thread's prime: status 1, 0 or
 * -1000 (with the prune bound best, in and out; null for none); want_degree >= 0 requires deg f = want_degree. */
SARN_EXPORT int rur_zp32_candidate(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var,
                                   int want_degree, int test, int *best);
/* rur_zp32_candidate without a prune bound. */
SARN_EXPORT int rur_zp32_modp_on(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var,
                                 int want_degree, int test);
/* The RUR of variable var (< 0: the last) of a basis, with its own quotient, table and error frame: the candidate
 * status, -1 or -2 from the quotient, or the code of a raise (param then initialised). */
SARN_EXPORT int rur_zp32_modp(rurparam_zp32 *param, const polys_zp32 *basis, int var);
/* The parameterization of the table source (krylov null: computed here when D >= 2): 1 or 0. */
SARN_EXPORT int rur_zp32_parameterization(rurparam_zp32 *param, table_zp32 *table, krylov_zp32 *krylov, int want_degree,
                                          int test, int var);
/* The parameterization from any source: 1 or 0. */
SARN_EXPORT int rur_zp32_parameterization_src(rurparam_zp32 *param, table_zp32 *table, const rur_src *src,
                                              int want_degree, int test, int var);
/* The parameterization by the Wiedemann RUR: 1, 0, or -2000 when it cannot conclude. */
SARN_EXPORT int parameterization_wiedemann(rurparam_zp32 *param, table_zp32 *table, int want_degree, int var);
/* The numerators of the listed variables (leading monomials of degree 1) from their table rows. */
SARN_EXPORT void linear_coords(dup_zp32 *coords, const table_zp32 *table, const dup_zp32 *f, const int *vars, int count,
                               int sep);
/* result when it is >= 0; raises -5 "the bivariate levels do not exhaust the minimal polynomial (variable %d)". */
SARN_EXPORT int level_accepted(int result, int var);

/* The FGLM candidate (not built yet: raises -5 "fglm engine not built"). */
SARN_EXPORT int rur_zp32_fglm_candidate(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var,
                                        int want_degree, int test, int *best);
/* Builds the FGLM part cached on a quotient (not built yet: returns -5). */
SARN_EXPORT int rur_zp32_fglm_prepare(quotient *q, const polys_zp32 *basis);
/* The FGLM totals of the calling thread (all 0 until the FGLM source is built). */
SARN_EXPORT void rur_zp32_fglm_times(double *t_sym, double *t_min, double *t_biv, int *n_cand);
/* The FGLM characteristic-polynomial seconds of the calling thread (0 until built). */
SARN_EXPORT double rur_zp32_fglm_charpoly_time(void);
/* The last FGLM candidate's shares (all 0 until built). */
SARN_EXPORT void rur_zp32_fglm_last_times(double *l_wall, double *l_sym, double *l_min, double *l_biv, double *l_chi);
/* The FGLM candidates' wall seconds and count (0 until built). */
SARN_EXPORT double rur_zp32_fglm_candidates_time(int *n_param);
/* The FGLM operation seconds, total and last (0 until built). */
SARN_EXPORT void rur_zp32_fglm_operation_times(double *total, double *last);
/* Zeroes the FGLM figures and empties the candidate log. */
SARN_EXPORT void rur_zp32_fglm_times_reset(void);

SARN_END_DECLS

#endif
