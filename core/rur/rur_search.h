/* The separating-element search of the RUR modulo the calling thread's
 * 32-bit prime: from a reduced DRL Groebner basis of a zero-dimensional
 * system, single variables first, then integer linear forms
 * c_1 x_1 + ... + c_n x_n adjoined as a new variable t (the polynomial
 * t - sum c_i x_i, t the extended system's variable 0), following one of ten
 * plans.  Candidates share a prune bound, so that an element whose
 * squarefree minimal polynomial is no longer than that of a refused one is
 * dropped before any coordinate.  Random coefficients come from a SplitMix64
 * generator seeded at 42 by every search, so a search is reproducible; the
 * two strategies that use the thread pool (incremental and adaptive, with
 * more than one search thread, rur/rur_zp_log.h) choose by item order and so
 * find the form the sequential search finds. */
#ifndef SARN_RUR_SEARCH_H
#define SARN_RUR_SEARCH_H

#include "quotient/quotient.h"
#include "quotient/table.h"
#include "runtime/sarn_export.h"
#include "rur/rur_zp.h"
#include "types/polys.h"

SARN_BEGIN_DECLS

/* A plan: its name, first phase (0 every free variable from the last, 1 the last variable when free, 2 none) and
 * strategy for forms (0 none, 1 sparse escalation, 2 incremental, 3 random rounds, 4 adaptive random batches, 5 and
 * 6 supports of growing size in increasing and decreasing variable order, 7 deterministic powers). */
typedef struct sep_plan {
  const char *name;
  int first_phase;
  int strategy;
} sep_plan;

enum { RUR_SEP_PLANS = 10 };

/* The ten plans, by index. */
SARN_EXPORT extern const sep_plan sarn_sep_plans[RUR_SEP_PLANS];
/* The coefficient bound of the random strategies (3, 5, 6), 100 by default. */
SARN_EXPORT extern int sarn_rur_bound;
/* The number of forms of the random rounds (strategy 3), 6 by default. */
SARN_EXPORT extern int sarn_rur_random_rounds;

/* The work record of one candidate form: a quotient with its table, and whether each is built. */
typedef struct rurwork_zp32 {
  quotient q;
  table_zp32 t;
  int q_built;
  int t_built;
} rurwork_zp32;

/* Clears the table, then the quotient, of a work record when built. */
SARN_EXPORT void rurwork_zp32_clear(rurwork_zp32 *work);
/* Finds a separating element and its RUR by plan: 1 found, 0 none, -3 for a plan outside 0..9, -1 or -2 from the
 * quotient, or the code of a raise; rur.D holds the quotient dimension once built. */
SARN_EXPORT int rur_zp32_search(rur_zp32 *rur, const polys_zp32 *basis, int plan);
/* The candidate status of one form (n coefficients) adjoined to the basis, with the prune bound best (or null). */
SARN_EXPORT int try_form(rurparam_zp32 *param, const polys_zp32 *basis, const int *form, rurwork_zp32 *work, int *best);
/* 2 when the form is primitive (or D = 1), else whether it separates x_var on every stratum (1 or 0). */
SARN_EXPORT int form_separates_var(const polys_zp32 *basis, const int *form, int var, rurwork_zp32 *work);
/* The plan index of a name, -1 for null or an unknown name. */
SARN_EXPORT int rur_sep_strategy_of_name(const char *name);
/* The name of plan 0..9, null outside. */
SARN_EXPORT const char *rur_sep_strategy_name(int index);

SARN_END_DECLS

#endif
