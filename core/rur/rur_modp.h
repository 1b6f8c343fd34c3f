/* One RUR modulo the calling thread's 32-bit prime for a candidate
 * separating variable of a reduced DRL Groebner basis (a packed polys_zp32):
 * the per-candidate engine and the parameterization that turns an engine's
 * minimal polynomial, bivariate lexicographic levels and characteristic
 * polynomial into a rurparam_zp32 (rur/rur_zp.h).
 *
 * The engine in force (rur/rur_zp_log.h) chooses how a candidate is computed:
 * 0 the multiplication table with Krylov chains, 1 an FGLM run on the
 * symbolic FGLM set-up cached on the quotient (built once for every prime
 * and thread), 2 Wiedemann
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
/* Multiplies into chi the characteristic-polynomial factors of the levels of one variable: each level's rows (bivrows,
 * captured with the levels bivlex) are installed as one chain of chiech, whose rows already span the Krylov basis of
 * t and every earlier chain; a dependent row gives the factor from the chain's relation, else the level's leading
 * coefficient in x_w is the factor (for the first level without a generator, the monic minimal polynomial minpoly of
 * t).  Raises -5 "characteristic polynomial: level %d of variable %d has %d rows, a polynomial of degree %d" when that
 * coefficient's degree is not the level's number of rows. */
SARN_EXPORT void rur_zp32_charpoly_levels(dup_zp32 *chi, chiech_zp32 *chiech, const table_zp32 *table,
                                          const bivlex_zp32 *bivlex, const bivrows_zp32 *bivrows,
                                          const dup_zp32 *minpoly);

/* Writes t^k into out: a zero header word, then the D residues. */
typedef void (*rur_power_fn)(void *user, uint32_t *out, int k);
/* Initialises rows and fills it with the level rows of variable w. */
typedef void (*rur_rows_fn)(void *user, bivrows_zp32 *rows, int w);
/* out = t in (D residues each, distinct arrays). */
typedef void (*rur_apply_fn)(void *user, const uint32_t *in, uint32_t *out);
/* The characteristic polynomial of t (D + 1 coefficients into chi) from its minimal polynomial (lower coefficients),
 * the kept levels bivlex[0 .. count - 1] with their rows from rows(), and the products by t from apply(): the minimal
 * polynomial's chain 1, t, ... from power(), the levels' factors (rur_zp32_charpoly_levels), then chains over the rest
 * of the space.  A minimal polynomial of degree D is the result at once.  Raises -5 "the chain of the minimal
 * polynomial closes before its %d vectors" when the powers are dependent. */
SARN_EXPORT void rur_zp32_charpoly_from_chains(dup_zp32 *chi, table_zp32 *table, const vec_zp32 *minpoly,
                                               const bivlex_zp32 *bivlex, int count, rur_power_fn power,
                                               rur_rows_fn rows, rur_apply_fn apply, void *user);

/* The candidate by an FGLM run, with the arguments and statuses of rur_zp32_candidate (the table filled): the set-up
 * cached on the table's quotient bound to the table's prime.  Raises -6 "out of memory", -4 "a leading coefficient of
 * the basis vanishes modulo %u", -3 with the set-up's refusal, and -5 "fglm: ..." when the run fails; a raise frees the
 * candidate's run and leaves the cached set-up in place.  With F4C_FGLM_VERBOSE set the run's report goes to standard
 * error when the candidate ends. */
SARN_EXPORT int rur_zp32_fglm_candidate(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var,
                                        int want_degree, int test, int *best);
/* Builds the FGLM set-up cached on a quotient (once for every thread) under an error frame of its own: 0, or the code
 * of the error raised while building. */
SARN_EXPORT int rur_zp32_fglm_prepare(quotient *q, const polys_zp32 *basis);
/* The route of the FGLM characteristic polynomial with multiplicities on: 1 (flag non-zero) from the chains the
 * bivariate pass keeps, by rur_zp32_charpoly_from_chains, else 0 from the run; returns the value set.  Unset, the route
 * is read once from RUR_FGLM_CHI (1 for "krylov"). */
SARN_EXPORT int rur_zp32_fglm_set_charpoly_krylov(int flag);
/* The FGLM run statistics (the record of the FGLM run's report). */
struct fglm_run_stats;
/* The calling thread's last FGLM candidate's run statistics (zeroed when there is none) and degrees (-1 when none:
 * the squarefree degree is deg f for a kept candidate); each pointer may be null. */
SARN_EXPORT void rur_zp32_fglm_last_stats(struct fglm_run_stats *stats, int *deg_minpoly, int *deg_squarefree);
/* The FGLM totals of the calling thread: seconds of the set-ups built, minimal polynomials and bivariate passes, and
 * the candidates started. */
SARN_EXPORT void rur_zp32_fglm_times(double *t_sym, double *t_min, double *t_biv, int *n_cand);
/* The FGLM characteristic-polynomial seconds of the calling thread. */
SARN_EXPORT double rur_zp32_fglm_charpoly_time(void);
/* The last FGLM candidate's shares: wall, set-up, minimal polynomial, bivariate passes, characteristic polynomial. */
SARN_EXPORT void rur_zp32_fglm_last_times(double *l_wall, double *l_sym, double *l_min, double *l_biv, double *l_chi);
/* The FGLM candidates' wall seconds and the number that reached the parameterization. */
SARN_EXPORT double rur_zp32_fglm_candidates_time(int *n_param);
/* The FGLM operation seconds, total and last: four doubles each (operator, products, elimination, level starts). */
SARN_EXPORT void rur_zp32_fglm_operation_times(double *total, double *last);
/* Zeroes the FGLM figures and empties the candidate log. */
SARN_EXPORT void rur_zp32_fglm_times_reset(void);

SARN_END_DECLS

#endif
