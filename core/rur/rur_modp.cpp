// One RUR modulo a prime for a candidate variable: the engine choice, the
// prune test, the table source, the parameterization and the Wiedemann
// route, with the entry that builds its own quotient and table.
#include "rur/rur_modp.h"

#include "rur/rur_modp_impl.h"

#include <setjmp.h>

#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/wiedemann.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_zp_log_impl.h"
#include "rur/tuning.h"

namespace {

// The table instance of a source: the table, the Krylov record of t and the
// characteristic polynomial's inputs.
struct table_src {
  table_zp32 *table;
  krylov_zp32 *krylov;
  int var;
};

void table_src_bivlex(void *user, bivlex_zp32 *out, int var, const int *, int) {
  table_src *s = (table_src *)user;
  krylov_zp32_biv_lex(out, s->table, s->krylov, var);
}

// The characteristic polynomial of t: the monic minimal polynomial when it
// has degree D, else the chains of the table's operator over the rest of the
// space, seeded with the Krylov basis of t.
void table_src_charpoly(void *user, dup_zp32 *chi) {
  table_src *s = (table_src *)user;
  const int D = s->table->quotient->dim;
  if (s->krylov->minpoly.dim == D)
    monic_from_low_zp32(chi, &s->krylov->minpoly);
  else
    krylov_zp32_charpoly(chi, s->krylov, s->table, s->var, nullptr, nullptr);
}

inline bool steps_on() { return __atomic_load_n(&sarn_rur_steps_on, __ATOMIC_RELAXED) != 0; }

int deg(const dup_zp32 *a) { return a->dim - 1; }

}  // namespace

extern "C" {

int level_accepted(int result, int var) {
  if (result >= 0) return result;
  sarn_raise(SARN_EINTERNAL, "the bivariate levels do not exhaust the minimal polynomial (variable %d)", var + 1);
}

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
        uint32_t one = 1, mc = c ? table->mod.p - c : 0;
        dup_zp32_set_coeff(&param->polys.data[0], 0, &mc);
        dup_zp32_set_coeff(&param->polys.data[0], 1, &one);
        dup_zp32_normalize(&param->polys.data[0]);
      } else {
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
    src->bivlex(src->user, &biv, w, normal + i, nn - i);
    const int r = rur_zp32_coord_from_bivlex(&coords[w], f, &biv, test);
    const int kept = src->accepted ? src->accepted(src->user, &biv, w, r) : 0;
    if (!kept) bivlex_zp32_clear(&biv);
    if (level_accepted(r, w) == 0) {
      param->fail_var = w;
      coords_clear_zp32(coords, n);
      return RUR_CAND_REFUSED;
    }
  }
  linear_coords(coords, table, f, linear, nl, var);
  pack_coords_zp32(param, coords, n, var);
  coords_clear_zp32(coords, n);
  vemo_free(linear, sarn_default_heap());
  vemo_free(normal, sarn_default_heap());
  if (rur_zp_multiplicities()) {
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

int rur_zp32_parameterization(rurparam_zp32 *param, table_zp32 *table, krylov_zp32 *krylov, int want_degree, int test,
                              int var) {
  const int D = table->quotient->dim;
  krylov_zp32 own;
  krylov_zp32 *k = krylov;
  if (!k && D >= 2) {
    krylov_zp32_first_variable(&own, table, var);
    k = &own;
  }
  table_src ts = {table, k, var};
  rur_src src = {k ? &k->minpoly : nullptr, table_src_bivlex, nullptr, table_src_charpoly, &ts};
  const int st = rur_zp32_parameterization_src(param, table, &src, want_degree, test, var);
  if (k && k != krylov) krylov_zp32_clear(&own);
  return st;
}

int parameterization_wiedemann(rurparam_zp32 *param, table_zp32 *table, int want_degree, int var) {
  const int n = table->quotient->nvars, D = table->quotient->dim;
  int *pos = (int *)vemo_alloc((uint32_t)((size_t)n * sizeof(int)), sarn_default_heap());
  for (int i = 0; i < n; i++) pos[i] = table_zp32_var_position(table, i);
  dup_zp32 *coords = coords_init_zp32(n);
  dup_zp32 elim, minpoly;
  vec_zp32_init(&elim);
  vec_zp32_init(&minpoly);
  wiedemann_stats before, after;
  wiedemann_zp32_stats(&before);
  const int done = wiedemann_zp32_rur(&elim, &minpoly, coords, pos, n, table, var);
  wiedemann_zp32_stats(&after);
  sarn_cur_w_degree = after.degree;
  sarn_cur_w_certified = after.full - before.full;
  sarn_cur_w_products = (long)after.products - before.products;
  if (steps_on()) {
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
  int st = RUR_CAND_UNDECIDED;
  krylov_zp32 kr;
  bool have = false;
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
      if (dm < D) table_zp32_full(table);
      if (best) {
        dup_zp32 sq;
        vec_zp32_init(&sq);
        rur_zp32_squarefree_minpoly(&sq, &kr.minpoly);
        const int u = deg(&sq);
        vec_zp32_clear(&sq);
        cand_note_degrees(dm, u, D);
        if (*best >= u) {
          rurparam_zp32_init(param);
          param->sep = var;
          krylov_zp32_clear(&kr);
          cand_end(&cs, 0);
          cand_log(RUR_CAND_PRUNED, var, -1, sarn_search_times.last_wall);
          return RUR_CAND_PRUNED;
        }
        st = rur_zp32_parameterization(param, table, &kr, want_degree, test, var);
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
    rurparam_zp32_set_root(param);
    collecte_heap(h);
    unmark_heap(h);
    return st;
  }
  restore_heap(h);
  unmark_heap(h);
  rurparam_zp32_init(param);
  param->D = dim;
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

int rur_zp32_modp(rurparam_zp32 *param, const polys_zp32 *basis, int var) {
  const int v = var < 0 ? basis->nvars - 1 : var;
  return modp_framed(param, basis, &v);
}

// The FGLM source is not built yet: its candidates fail and its figures are 0.
int rur_zp32_fglm_candidate(rurparam_zp32 *, const polys_zp32 *, table_zp32 *, int, int, int, int *) {
  sarn_raise(SARN_EINTERNAL, "fglm engine not built");
}

int rur_zp32_fglm_prepare(quotient *, const polys_zp32 *) { return SARN_EINTERNAL; }

void rur_zp32_fglm_times(double *t_sym, double *t_min, double *t_biv, int *n_cand) {
  if (t_sym) *t_sym = 0;
  if (t_min) *t_min = 0;
  if (t_biv) *t_biv = 0;
  if (n_cand) *n_cand = 0;
}

double rur_zp32_fglm_charpoly_time(void) { return 0.0; }

void rur_zp32_fglm_last_times(double *l_wall, double *l_sym, double *l_min, double *l_biv, double *l_chi) {
  double *all[] = {l_wall, l_sym, l_min, l_biv, l_chi};
  for (double *x : all)
    if (x) *x = 0;
}

double rur_zp32_fglm_candidates_time(int *n_param) {
  if (n_param) *n_param = 0;
  return 0.0;
}

void rur_zp32_fglm_operation_times(double *total, double *last) {
  if (total) *total = 0;
  if (last) *last = 0;
}

void rur_zp32_fglm_times_reset(void) { rur_zp_cand_reset(); }

}  // extern "C"
