// One RUR modulo a prime for a candidate variable: the engine choice, the
// prune test, the table source, the parameterization and the Wiedemann
// route, with the entry that builds its own quotient and table.
#include "rur/rur_modp.h"

#include "rur/rur_modp_impl.h"

#include <setjmp.h>
#include <string.h>

#include "poly/dup_zp.h"
#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/wiedemann.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_zp_log_impl.h"
#include "rur/tuning.h"
#include "types/primes.h"

namespace {

constexpr char LEVEL_DEGREE[] =
    "characteristic polynomial: level %d of variable %d has %d rows, a polynomial of degree %d";
constexpr char CHAIN_CLOSES[] = "the chain of the minimal polynomial closes before its %d vectors";

// Adapts chiech_zp32_free to the clean-up signature, so a raise in rur_zp32_charpoly_from_chains
// still frees the echelon.
void release_chiech(void *ch) { chiech_zp32_free((chiech_zp32 *)ch); }

// The table instance of a source.  With multiplicities on and a minimal
// polynomial shorter than D, the levels keep their rows and a chain echelon
// seeded with the Krylov basis of t multiplies their factors into the
// characteristic polynomial as the coordinates are accepted; the chains over
// the rest of the space complete it when it is asked for.
struct table_src {
  table_zp32 *table;
  // Null only when D = 1, where the parameterization returns before any callback reads it.
  krylov_zp32 *krylov;
  int var;
  int prepared;         // the chain decision below has been taken
  // Raised by table_src_bivlex and lowered by table_src_accepted, so rows hold one variable's
  // levels at a time.
  int rows_kept;        // the last levels kept their rows
  chiech_zp32 *chiech;  // null when none
  bivrows_zp32 rows;
  dup_zp32 minpoly;  // monic
  dup_zp32 chi;      // the characteristic polynomial accumulated so far
};

// Takes the source, not the echelon, because the pointer is still null when the clean-up is
// pushed; the current value is read at release time. Resetting it keeps a stale pointer out of the
// source.
void release_chiech_of(void *user) {
  table_src *s = (table_src *)user;
  chiech_zp32_free(s->chiech);
  s->chiech = nullptr;
}

// Runs once per source, from whichever callback comes first: with no normal variable besides the
// candidate, charpoly is called without any bivlex before it. The Krylov minimal polynomial stores
// only its lower coefficients, so its dim is the degree. With D = 6 and degree 4 an echelon is
// made to find the missing factor of degree 2; with degree 6 chi is already complete.
void table_src_prepare(table_src *s) {
  if (s->prepared) return;
  s->prepared = 1;
  if (!rur_zp_multiplicities()) return;
  monic_from_low_zp32(&s->minpoly, &s->krylov->minpoly);
  vec_zp32_set(&s->chi, &s->minpoly);
  if (s->krylov->minpoly.dim < s->table->quotient->dim) s->chiech = krylov_zp32_chiech(s->krylov, s->table);
}

// Captures the level rows only when an echelon exists to consume them. Without one, either
// multiplicities are off or the minimal polynomial already has degree D.
void table_src_bivlex(void *user, bivlex_zp32 *out, int var, const int *, int) {
  table_src *s = (table_src *)user;
  table_src_prepare(s);
  if (s->chiech) {
    krylov_zp32_biv_lex_rows(out, &s->rows, s->table, s->krylov, var);
    s->rows_kept = 1;
  } else {
    krylov_zp32_biv_lex(out, s->table, s->krylov, var);
  }
}

// Multiplies the level factors into chi only for result 1; a refused or failed coordinate just
// drops its rows. Returning 0 leaves the bivlex with the caller, which then clears it.
int table_src_accepted(void *user, bivlex_zp32 *biv, int, int result) {
  table_src *s = (table_src *)user;
  if (!s->rows_kept) return 0;
  if (result == 1) rur_zp32_charpoly_levels(&s->chi, s->chiech, s->table, biv, &s->rows, &s->minpoly);
  bivrows_zp32_clear(&s->rows);
  s->rows_kept = 0;
  return 0;
}

// Without an echelon chi equals the minimal polynomial and is copied out. Otherwise the
// accumulated product is completed by chains over the part of the space that the levels did not
// reach.
void table_src_charpoly(void *user, dup_zp32 *chi) {
  table_src *s = (table_src *)user;
  table_src_prepare(s);
  if (!s->chiech)
    vec_zp32_set(chi, &s->chi);
  else
    krylov_zp32_charpoly_table(chi, s->chiech, s->table, s->var, &s->minpoly, &s->chi, nullptr);
}

inline bool steps_on() { return __atomic_load_n(&sarn_rur_steps_on, __ATOMIC_RELAXED) != 0; }

// Gives -1 for the zero polynomial, whose dim is 0.
int deg(const dup_zp32 *a) { return a->dim - 1; }

}  // namespace

extern "C" {

// The raise does not return, so a negative result has no return value. The message counts
// variables from 1, var from 0.
int level_accepted(int result, int var) {
  if (result >= 0) return result;
  sarn_raise(SARN_EINTERNAL, "the bivariate levels do not exhaust the minimal polynomial (variable %d)", var + 1);
}

// Walks the levels in rising degree of x_w, with first as the offset of the level's rows and gen
// as the cursor in the generators. The order matters: each chain is reduced against those
// installed before it, and a level without its own generator inherits the previous leading
// coefficient. chi is updated in place and must hold the product of the earlier factors on entry.
void rur_zp32_charpoly_levels(dup_zp32 *chi, chiech_zp32 *chiech, const table_zp32 *table, const bivlex_zp32 *bivlex,
                              const bivrows_zp32 *bivrows, const dup_zp32 *minpoly) {
  rur_step step = rur_step_begin();
  const double elim0 = chiech->elim_seconds;
  const uint32_t p = table->mod.p;
  const int w = bivlex->var;
  vec_zp32 factor, tmp;
  vec_zp32_init(&factor);
  vec_zp32_init(&tmp);
  const dup_zp32 *lc = minpoly;  // the previous level's polynomial
  // At least one slot is requested, as there may be no rows.
  const uint32_t **vectors = (const uint32_t **)vemo_alloc(
      (uint32_t)((size_t)(bivrows->count > 0 ? bivrows->count : 1) * sizeof(uint32_t *)), sarn_default_heap());
  int first = 0, gen = 0;
  // Level 0 is absent from per_level: its factor is the minimal polynomial that chi starts from.
  // Entry l - 1 therefore belongs to level l.
  for (int l = 1; l <= bivrows->per_level.dim; l++) {
    const int c = bivrows->per_level.data[l - 1];
    while (gen < bivlex->ngens && bivlex->gens[gen].dim - 1 < l) gen++;
    // data[l] is the coefficient of x_w^l, a polynomial in t. With generators of degree 1 and 3 in
    // x_w, level 1 takes the first one's, level 2 keeps it, and level 3 switches to the second
    // one's.
    if (gen < bivlex->ngens && bivlex->gens[gen].dim - 1 == l) lc = &bivlex->gens[gen].data[l];
    uint32_t pos = (uint32_t)c;
    int dependent = 0;
    if (c > 0) {
      // The + 1 steps over the word in front of each row's residues.
      for (int j = 0; j < c; j++) vectors[j] = bivrows->rows[first + j] + 1;
      dependent = chiech_zp32_chain(chiech, vectors, (uint32_t)c, &pos);
    }
    if (dependent) {
      // The relation r of the installed rows, r_d = 1 at the dependent row d,
      // rewritten on the level's products y^l t^j: row m is v_m (y^l t^m +
      // sum_{j < m} prefix_m[j] y^l t^j) plus earlier vectors.
      const int d = (int)pos;
      const uint32_t *r = chiech->relation, *v = bivrows->pivinv + first;
      // At j = d the sum is just v[d], so multiplying by its inverse makes the factor monic.
      const uint32_t pi = (uint32_t)sarn_inv_mod_ui(v[d], p);
      // The factor's degree is the index of the dependent row, which may be less than c; the
      // level's later rows add nothing to it.
      vec_zp32_fit(&factor, d + 1, 0);
      factor.dim = d + 1;
      for (int j = 0; j <= d; j++) {
        // Each sum stays below p^2 before it is reduced, so it fits 64 bits for a 32-bit p. With p
        // = 7, r = (3, 1), v = (2, 4) and prefix_1[0] = 5, j = 0 gives 6, then 6 + 6 = 12 = 5; the
        // inverse of 4 is 2, so the constant term is 10 = 3 and the factor is t + 3.
        uint64_t x = (uint64_t)r[j] * v[j] % p;
        for (int m = j + 1; m <= d; m++) {
          const uint32_t rm = r[m];
          if (rm) x = (x + (uint64_t)bivrows->prefix[first + m][j] * v[m] % p * rm) % p;
        }
        factor.data[j] = (uint32_t)(x * pi % p);
      }
      // The product goes to tmp and is swapped in, so chi's old storage serves the next
      // multiplication.
      dup_zp32_mul(&tmp, chi, &factor);
      vec_zp32_swap(&tmp, chi);
    } else {
      // With every row independent the level adds c dimensions, so its factor must have degree c.
      // An empty level must have a constant leading coefficient, and then chi needs no
      // multiplication.
      if (lc->dim - 1 != c) sarn_raise(SARN_EINTERNAL, LEVEL_DEGREE, l, w + 1, c, lc->dim - 1);
      if (c > 0) {
        dup_zp32_mul(&tmp, chi, lc);
        vec_zp32_swap(&tmp, chi);
      }
    }
    // Skips the whole level, including rows after a dependent one.
    first += c;
  }
  vemo_free(vectors, sarn_default_heap());
  vec_zp32_clear(&tmp);
  vec_zp32_clear(&factor);
  if (step.on) sarn_rur_steps[RUR_STEP_ELIM] += chiech->elim_seconds - elim0;
  rur_step_end(&step, RUR_STEP_CHARPOLY);
}

// The product callback of the chains over the rest of the space.
struct chains_apply {
  rur_apply_fn apply;
  void *user;
};

static void chains_product(void *ctx, uint32_t *out, const uint32_t *in) {
  const chains_apply *a = (const chains_apply *)ctx;
  a->apply(a->user, in, out);
}

// Builds the echelon in three stages that must keep this order: the powers of t, the kept levels,
// then chains over what remains. Each later stage yields only the factor that is new relative to
// the rows already installed.
void rur_zp32_charpoly_from_chains(dup_zp32 *chi, table_zp32 *table, const vec_zp32 *minpoly, const bivlex_zp32 *bivlex,
                                   int count, rur_power_fn power, rur_rows_fn rows, rur_apply_fn apply, void *user) {
  const int D = table->quotient->dim, d = minpoly->dim;
  dup_zp32 m;
  vec_zp32_init(&m);
  monic_from_low_zp32(&m, minpoly);
  // The minimal polynomial divides the characteristic one and both are monic, so equal degrees
  // make them equal and no echelon is needed.
  if (d == D) {
    vec_zp32_swap(chi, &m);
    vec_zp32_clear(&m);
    return;
  }
  vemo_heap *h = sarn_default_heap();
  chiech_zp32 *ch = chiech_zp32_new((uint32_t)D, &table->mod, 0);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, release_chiech, ch);
  // The chain 1, t, ..., t^(d-1), in batches.
  const int batch = d < sarn::RUR_POWER_BATCH ? d : sarn::RUR_POWER_BATCH;
  // Each vector takes D + 1 words, the header word and the D residues.
  uint32_t *block = (uint32_t *)vemo_alloc((uint32_t)((size_t)batch * (D + 1) * sizeof(uint32_t)), h);
  const uint32_t **vectors = (const uint32_t **)vemo_alloc((uint32_t)((size_t)batch * sizeof(uint32_t *)), h);
  // Installs the powers in order, a batch at a time, so only one block is held. If the batch were
  // 32 and d = 70, the runs would be 0 to 31, 32 to 63 and 64 to 69, the last with n = 6.
  for (int k0 = 0; k0 < d; k0 += batch) {
    const int n = d - k0 < batch ? d - k0 : batch;
    for (int i = 0; i < n; i++) {
      uint32_t *x = block + (size_t)i * (D + 1);
      const int k = k0 + i;
      // The element 1 is the first basis monomial, so its vector is written directly: x[0] is the
      // header and x[1] the coordinate of 1. The power callback is thus asked only for k >= 1.
      if (k == 0) {
        memset(x, 0, (size_t)(D + 1) * sizeof(uint32_t));
        x[1] = 1;
      } else {
        power(user, x, k);
      }
      vectors[i] = x + 1;
    }
    uint32_t pos = 0;
    // Powers below the degree of the minimal polynomial are independent, so a dependency here
    // contradicts the given degree.
    if (chiech_zp32_chain(ch, vectors, (uint32_t)n, &pos)) sarn_raise(SARN_EINTERNAL, CHAIN_CLOSES, d);
  }
  vemo_free(vectors, h);
  vemo_free(block, h);
  vec_zp32 acc;
  // A copy, because m itself is still needed as the starting leading coefficient of each
  // variable's levels and for the final chains.
  vec_zp32_init_copy(&acc, &m);
  for (int i = 0; i < count; i++) {
    bivrows_zp32 r;
    rows(user, &r, bivlex[i].var);
    rur_zp32_charpoly_levels(&acc, ch, table, &bivlex[i], &r, &m);
    bivrows_zp32_clear(&r);
  }
  chains_apply ca = {apply, user};
  krylov_zp32_charpoly_by(chi, ch, table, chains_product, &ca, &m, &acc, nullptr);
  sarn_cleanup_pop(&cl);
  chiech_zp32_free(ch);
  vec_zp32_clear(&acc);
  vec_zp32_clear(&m);
}

// A listed variable's table row writes it as a constant plus a combination of variables that are
// normal monomials. The coordinates of those variables must already be in coords, which is why
// callers do the normal variables first.
void linear_coords(dup_zp32 *coords, const table_zp32 *table, const dup_zp32 *f, const int *vars, int count, int sep) {
  const int n = table->quotient->nvars;
  int *nv = (int *)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(int)), sarn_default_heap());
  uint32_t *cf = (uint32_t *)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(uint32_t)), sarn_default_heap());
  for (int i = 0; i < count; i++) {
    const int v = vars[i];
    int len = 0;
    const uint32_t *row = table_zp32_var_row(table, v, &len);
    const uint32_t c0 = len > 0 ? row[0] : 0;
    int m = 0;
    for (int j = 0; j < n; j++) {
      // Positions count from 1 and row indices from 0; a variable that is no normal monomial has
      // position 0, giving k = -1, and is skipped. For the row (5, 0, 3) and a variable at
      // position 3, k = 2 picks the coefficient 3 and c0 is 5.
      const int k = table_zp32_var_position(table, j) - 1;
      if (k >= 1 && k < len && row[k] != 0) {
        nv[m] = j;
        cf[m++] = row[k];
      }
    }
    rur_zp32_linear_coord(&coords[v], f, c0, nv, cf, m, sep, coords);
  }
  vemo_free(cf, sarn_default_heap());
  vemo_free(nv, sarn_default_heap());
}

// Takes f as the squarefree part of the minimal polynomial, then one coordinate per other
// variable, and stops at the first refusal. On a refusal fail_var names the variable that caused
// it: the candidate itself when the degree of f is wrong, otherwise the one whose coordinate
// failed. It becomes -1 only on success.
int rur_zp32_parameterization_src(rurparam_zp32 *param, table_zp32 *table, const rur_src *src, int want_degree,
                                  int test, int var) {
  rurparam_zp32_init(param);
  param->sep = var;
  param->fail_var = var;
  const int n = table->quotient->nvars, D = table->quotient->dim;
  if (D == 1) {
    // Every variable is a constant c_i: f = t - c_var, numerators c_i (f' = 1).
    bup_zp32_resize(&param->polys, n, 0);
    int next = 1;
    for (int i = 0; i < n; i++) {
      int len = 0;
      const uint32_t *row = table_zp32_var_row(table, i, &len);
      uint32_t c = len > 0 ? row[0] : 0;
      if (i == var) {
        // A zero constant stays 0, since p - 0 = p is not a reduced residue. With p = 7 and c = 3,
        // f is t + 4.
        uint32_t one = 1, mc = c ? table->mod.p - c : 0;
        dup_zp32_set_coeff(&param->polys.data[0], 0, &mc);
        dup_zp32_set_coeff(&param->polys.data[0], 1, &one);
        dup_zp32_normalize(&param->polys.data[0]);
      } else {
        // Numerators follow f in variable order with the candidate left out; a zero constant
        // leaves the numerator as the zero polynomial.
        dup_zp32 *g = &param->polys.data[next++];
        if (c) dup_zp32_set_coeff(g, 0, &c);
      }
    }
    if (rur_zp_multiplicities())
      multiplicities_of_zp32(&param->mfac, &param->mfac_exps, &param->polys.data[0], &param->polys.data[0]);
    param->fail_var = -1;
    param->ok = 1;
    return RUR_CAND_KEPT;
  }
  bup_zp32_resize(&param->polys, 1, 0);
  dup_zp32 *f = &param->polys.data[0];
  rur_zp32_squarefree_minpoly(f, src->minpoly);
  sarn_cur_deg_squarefree = deg(f);
  if (want_degree >= 0 && deg(f) != want_degree) return RUR_CAND_REFUSED;
  // The other variables: normal monomials first (by their levels), then the
  // linear ones (from their table rows).
  int *normal = (int *)vemo_alloc((uint32_t)((size_t)n * sizeof(int)), sarn_default_heap());
  int *linear = (int *)vemo_alloc((uint32_t)((size_t)n * sizeof(int)), sarn_default_heap());
  int nn = 0, nl = 0;
  for (int i = 0; i < n; i++) {
    if (i == var) continue;
    if (table_zp32_var_position(table, i) != 0)
      normal[nn++] = i;
    else
      linear[nl++] = i;
  }
  dup_zp32 *coords = coords_init_zp32(n);
  for (int i = 0; i < nn; i++) {
    const int w = normal[i];
    bivlex_zp32 biv;
    // Passes the whole tail of normal variables, so a source may compute several in one pass and
    // answer the later calls from it.
    src->bivlex(src->user, &biv, w, normal + i, nn - i);
    const int r = rur_zp32_coord_from_bivlex(&coords[w], f, &biv, test);
    // The source is told the result before it is acted on, so it can release or keep its data even
    // if the next step refuses or raises. When it returns non-zero the bivlex belongs to it and
    // must not be cleared here.
    const int kept = src->accepted ? src->accepted(src->user, &biv, w, r) : 0;
    if (!kept) bivlex_zp32_clear(&biv);
    if (level_accepted(r, w) == 0) {
      param->fail_var = w;
      coords_clear_zp32(coords, n);
      return RUR_CAND_REFUSED;
    }
  }
  // Must follow the loop above, whose coordinates these combinations read.
  linear_coords(coords, table, f, linear, nl, var);
  pack_coords_zp32(param, coords, n, var);
  coords_clear_zp32(coords, n);
  vemo_free(linear, sarn_default_heap());
  vemo_free(normal, sarn_default_heap());
  if (rur_zp_multiplicities()) {
    // The switch is read once, so the start and end of the timing agree even if it changes in
    // between.
    const bool on = steps_on();
    const double t0 = on ? rur_steps_clock() : 0.0;
    dup_zp32 chi;
    vec_zp32_init(&chi);
    src->charpoly(src->user, &chi);
    multiplicities_of_chi_zp32(param, &chi, &param->polys.data[0], D);
    vec_zp32_clear(&chi);
    if (on) sarn_t_src_mult += rur_steps_clock() - t0;
  }
  param->fail_var = -1;
  param->ok = 1;
  return RUR_CAND_KEPT;
}

// Wraps the table and Krylov data as a rur_src and runs the general parameterization on it. A
// basis passed in stays the caller's; one computed here is cleared here.
int rur_zp32_parameterization(rurparam_zp32 *param, table_zp32 *table, krylov_zp32 *krylov, int want_degree, int test,
                              int var) {
  const int D = table->quotient->dim;
  krylov_zp32 own;
  krylov_zp32 *k = krylov;
  if (!k && D >= 2) {
    krylov_zp32_first_variable(&own, table, var);
    k = &own;
  }
  table_src ts;
  // Zeroing gives the states the callbacks rely on: no echelon, not prepared, no rows kept.
  memset(&ts, 0, sizeof ts);
  ts.table = table;
  ts.krylov = k;
  ts.var = var;
  vec_zp32_init(&ts.minpoly);
  vec_zp32_init(&ts.chi);
  // The chain echelon is made by the first levels, if at all; a raise frees
  // it through the clean-up.
  sarn_cleanup cl;
  // Registered before the echelon exists, since the callbacks create it somewhere inside the next
  // call.
  sarn_cleanup_push(&cl, release_chiech_of, &ts);
  rur_src src = {k ? &k->minpoly : nullptr, table_src_bivlex, table_src_accepted, table_src_charpoly, &ts};
  const int st = rur_zp32_parameterization_src(param, table, &src, want_degree, test, var);
  sarn_cleanup_pop(&cl);
  release_chiech_of(&ts);
  if (ts.rows_kept) bivrows_zp32_clear(&ts.rows);
  vec_zp32_clear(&ts.chi);
  vec_zp32_clear(&ts.minpoly);
  if (k && k != krylov) krylov_zp32_clear(&own);
  return st;
}

// Runs the Wiedemann route from the table alone, without a Krylov basis. An undecided run returns
// before param is initialised, so the caller can go on to the table route with the same param.
int parameterization_wiedemann(rurparam_zp32 *param, table_zp32 *table, int want_degree, int var) {
  const int n = table->quotient->nvars, D = table->quotient->dim;
  int *pos = (int *)vemo_alloc((uint32_t)((size_t)n * sizeof(int)), sarn_default_heap());
  for (int i = 0; i < n; i++) pos[i] = table_zp32_var_position(table, i);
  dup_zp32 *coords = coords_init_zp32(n);
  dup_zp32 elim, minpoly;
  vec_zp32_init(&elim);
  vec_zp32_init(&minpoly);
  wiedemann_stats before, after;
  // The counters are running totals, so this call's share is the difference between the two
  // readings.
  wiedemann_zp32_stats(&before);
  const int done = wiedemann_zp32_rur(&elim, &minpoly, coords, pos, n, table, var);
  wiedemann_zp32_stats(&after);
  sarn_cur_w_degree = after.degree;
  sarn_cur_w_certified = after.full - before.full;
  sarn_cur_w_products = (long)after.products - before.products;
  if (steps_on()) {
    // Product seconds count both in the minimal-polynomial step and in their own entry, so the
    // steps overlap and do not add up to the wall time.
    const double tp = after.t_products - before.t_products;
    sarn_rur_steps[RUR_STEP_SYM] += after.t_assemble - before.t_assemble;
    sarn_rur_steps[RUR_STEP_MINPOLY] += (after.t_bm - before.t_bm) + tp;
    sarn_rur_steps[RUR_STEP_PRODUCTS] += tp;
    sarn_rur_steps[RUR_STEP_COORD] += after.t_rur - before.t_rur;
  }
  if (!done) {
    coords_clear_zp32(coords, n);
    return RUR_CAND_UNDECIDED;
  }
  cand_note_degrees(after.degree, deg(&elim), D);
  rurparam_zp32_init(param);
  param->sep = var;
  param->fail_var = var;
  bup_zp32_resize(&param->polys, 1, 0);
  vec_zp32_swap(&param->polys.data[0], &elim);
  const dup_zp32 *f = &param->polys.data[0];
  if (want_degree >= 0 && deg(f) != want_degree) {
    coords_clear_zp32(coords, n);
    return RUR_CAND_REFUSED;
  }
  // Overwriting pos is possible because the loop asks the table for each position again.
  int *linear = pos;  // reused: the variables that are no normal monomial
  int nl = 0;
  for (int i = 0; i < n; i++)
    if (i != var && table_zp32_var_position(table, i) == 0) linear[nl++] = i;
  linear_coords(coords, table, f, linear, nl, var);
  pack_coords_zp32(param, coords, n, var);
  coords_clear_zp32(coords, n);
  if (rur_zp_multiplicities()) multiplicities_of_zp32(&param->mfac, &param->mfac_exps, &minpoly, &param->polys.data[0]);
  param->fail_var = -1;
  param->ok = 1;
  return RUR_CAND_KEPT;
}

int rur_zp32_candidate(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var, int want_degree,
                       int test, int *best) {
  return candidate_steps(param, basis, table, var, want_degree, test, best, 1);
}

// Runs one candidate through the engine in force. fill = 0 is for a table whose given rows are
// already filled. A quotient of dimension 1 takes the table route whatever the engine.
int candidate_steps(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var, int want_degree,
                    int test, int *best, int fill) {
  rur_cand_start cs;
  cand_begin(&cs);
  const int D = table->quotient->dim;
  if (fill) table_zp32_fill(table, basis);
  const int engine = rur_zp_engine();
  if (engine == RUR_ENGINE_FGLM && D > 1)
    return rur_zp32_fglm_candidate(param, basis, table, var, want_degree, test, best);
  table_zp32_cyclic(table, var);
  // Doubles as the marker that no engine has decided yet, which sends control to the table route
  // below.
  int st = RUR_CAND_UNDECIDED;
  krylov_zp32 kr;
  bool have = false;
  // Three outcomes: a bounded chain of full degree D goes to Wiedemann; a finished but shorter
  // chain skips it and is reused by the table route; an attempt that hits the bound tries
  // Wiedemann, and if that is undecided the chain is computed in full below.
  if (engine == RUR_ENGINE_WIEDEMANN && D > 1) {
    if (krylov_zp32_first_variable_bounded(&kr, table, var, sarn::RUR_KRYLOV_WORK_BOUND)) {
      have = true;
      if (kr.minpoly.dim == D) st = parameterization_wiedemann(param, table, want_degree, var);
    } else {
      st = parameterization_wiedemann(param, table, want_degree, var);
    }
  }
  if (st == RUR_CAND_UNDECIDED) {
    if (D > 1) {
      if (!have) krylov_zp32_first_variable(&kr, table, var);
      have = true;
      const int dm = kr.minpoly.dim;
      cand_note_degrees(dm, -1, D);
      // When dm = D the powers of t already span the quotient, so the remaining rows are not
      // needed.
      if (dm < D) table_zp32_full(table);
      if (best) {
        dup_zp32 sq;
        vec_zp32_init(&sq);
        rur_zp32_squarefree_minpoly(&sq, &kr.minpoly);
        const int u = deg(&sq);
        vec_zp32_clear(&sq);
        cand_note_degrees(dm, u, D);
        // A separating element's squarefree degree equals the number of solutions. If an element
        // of degree 5 failed to separate, there are more than 5 solutions, so with best = 5 a
        // candidate with u = 5 is dropped and one with u = 6 is tried.
        if (*best >= u) {
          // param is initialised even for a pruned candidate, which returns before the
          // parameterization would do it.
          rurparam_zp32_init(param);
          param->sep = var;
          krylov_zp32_clear(&kr);
          cand_end(&cs, 0);
          cand_log(RUR_CAND_PRUNED, var, -1, sarn_search_times.last_wall);
          return RUR_CAND_PRUNED;
        }
        st = rur_zp32_parameterization(param, table, &kr, want_degree, test, var);
        // Only a refusal raises the bound; a kept candidate leaves it as it was.
        if (st == RUR_CAND_REFUSED && *best < u) *best = u;
      } else {
        st = rur_zp32_parameterization(param, table, &kr, want_degree, test, var);
      }
    } else {
      st = rur_zp32_parameterization(param, table, nullptr, want_degree, test, var);
      if (best && st == RUR_CAND_REFUSED && *best < -1) *best = -1;
    }
  }
  if (have) krylov_zp32_clear(&kr);
  cand_end(&cs, 1);
  cand_log(st, var, st == RUR_CAND_REFUSED ? param->fail_var : -1, sarn_search_times.last_wall);
  return st;
}

int rur_zp32_modp_on(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var, int want_degree,
                     int test) {
  return rur_zp32_candidate(param, basis, table, var, want_degree, test, nullptr);
}

// rur_zp32_modp for the variable v, between a heap mark and an error frame.
static int modp_framed(rurparam_zp32 *param, const polys_zp32 *basis, const int *var) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  // Volatile because it changes after setjmp and is read after a jump back; an ordinary local
  // would then be indeterminate. It stays -1 if the raise comes before the quotient is built.
  volatile int dim = -1;
  const int n = basis->nvars;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    vec_intgr lead;
    vec_intgr_init(&lead);
    polys_zp32_leading(&lead, basis);
    quotient q;
    const int qs = quotient_build(&q, n, &lead, basis->npolys);
    if (qs != QUOTIENT_BUILT) {
      quotient_clear(&q);
      sarn_error_clear(&fr);
      restore_heap(h);
      unmark_heap(h);
      rurparam_zp32_init(param);
      return qs;
    }
    table_zp32 t;
    table_zp32_init(&t, &q);
    dim = q.dim;
    const int st = rur_zp32_candidate(param, basis, &t, *var, -1, 1, nullptr);
    param->D = q.dim;
    table_zp32_clear(&t);
    quotient_clear(&q);
    sarn_error_clear(&fr);
    // The result must be made a root before the collection on the next line, which would otherwise
    // be free to reclaim its arrays.
    rurparam_zp32_set_root(param);
    collecte_heap(h);
    unmark_heap(h);
    return st;
  }
  restore_heap(h);
  unmark_heap(h);
  rurparam_zp32_init(param);
  param->D = dim;
  // A non-negative code is replaced, so that an error cannot be read as the status 0 or 1.
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

int rur_zp32_modp(rurparam_zp32 *param, const polys_zp32 *basis, int var) {
  const int v = var < 0 ? basis->nvars - 1 : var;
  return modp_framed(param, basis, &v);
}

}  // extern "C"
