// The interval-coefficient Descartes isolation engine: the worker and its
// step with per-cell precision and truncated frames, the Newton-Descartes
// jump's evaluation and exclusion test, the drivers and the scheduler, on
// the templates shared by the three engines (dsc_engine_impl.h)
// instantiated for MPFI interval polynomials.
#include "realroots/dsc_bfi_engine.h"

#include <limits.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdlib.h>

#include "poly/dup.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bfi_engine_impl.h"
#include "realroots/dsc_bfi_impl.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_engine_impl.h"
#include "realroots/dsc_sched_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_state_impl.h"

namespace {

using namespace sarn::dsc_engine;

typedef dsc_bfi_worker W;

dsc_steal_stats bfi_stats = DSC_STEAL_STATS_INITIALIZER;

// The precision of P: that of its first coefficient, 0 when empty.
int prec_of(const vec_bfi *P) { return P->dim > 0 ? (int)mpfi_get_prec(&P->data[0]) : 0; }

int mid_sign(W *w, const vec_bfi *Q);

// The engine traits of the scheduler and of the shared engine templates.
struct bfi_engine : no_fp_setup {
  typedef dsc_bfi_worker worker;
  typedef vec_bfi poly;
  typedef vec_bz source;
  static constexpr bool seed_counts_stack = false;
  SARN_DSC_ENGINE_FORWARD(bfi, vec_bfi)
  static dsc_steal_stats *stats() { return &bfi_stats; }
  static int max_prec(const poly *P) { return prec_of(P); }
  // Moving up, the input's frame of the target is reached by a shift of at
  // most k bits, often far shorter than the upward shift (and its intervals
  // are narrower).
  static bool shorter(const worker *w) { return (long)w->cur.k < (long)bits_of(&w->tr.t); }
  static int input_len(const worker *w) { return w->input_len; }
  static const poly *deriv(const worker *w) { return &w->input_deriv; }
  static poly *deriv_frame(worker *w) { return &w->deriv_frame; }
  // The truncated frames want their tail scratch at the input's length too.
  static void fit_frame(worker *w, poly *v) {
    vec_bfi_resize(v, w->input_len, w->prec);
    vec_bfi_resize(&w->tail, w->input_len, w->prec);
  }
  static int trunc_mid_sign(worker *w, const poly *T) { return mid_sign(w, T); }
  static constexpr bool trunc_timed = true;
  static void bound_scratch(poly *s, const poly *P) { vec_bfi_init_copy(s, P); }
};

typedef dsc_sched<bfi_engine> bfi_sched;

// e with |x| < 2^e for every point of x (HUGE_EXP for an infinite or NaN
// endpoint), never below ZERO_EXP, which an exact zero gives.
long upper_mag(const bfi *x) {
  long e = sarn::dsc_bfi::ZERO_EXP;
  for (int side = 0; side < 2; side++) {
    const __mpfr_struct *f = side ? &x->right : &x->left;
    long g;
    if (mpfr_zero_p(f))
      continue;
    else if (!mpfr_regular_p(f))
      g = sarn::dsc_bfi::HUGE_EXP;
    else
      g = (long)mpfr_get_exp(f);
    if (g > e) e = g;
  }
  return e;
}

// d (tau + 2 + b) + 64, tau the largest upper magnitude of a coefficient
// (at least 1); 64 for d <= 0.
int default_depth_limit(const vec_bfi *P) {
  long d = (long)P->dim - 1;
  if (d <= 0) return 64;
  long tau = 1;
  for (int i = 0; i < P->dim; i++) {
    long e = upper_mag(&P->data[i]);
    if (e > tau) tau = e;
  }
  return depth_limit_of(d, tau);
}

// The work vectors, n elements at precision prec (made anew).
void make_vectors(W *w, int n, int prec) {
  vec_bfi *v[] = {&w->work, &w->scratch, &w->deriv_frame, &w->excl, &w->tail, &w->trunc};
  for (vec_bfi *x : v) {
    vec_bfi_clear(x);
    vec_bfi_init3(x, n, prec);
  }
}

void set_derivative(W *w) {
  vec_bfi_clear(&w->input_deriv);
  vec_bfi_init(&w->input_deriv);
  if (w->input->dim >= 2) dup_bfi_derivative(&w->input_deriv, w->input);
  w->deriv_len = w->input_deriv.dim;
}

// Every field but own_input, from P.
void init_common(W *w, const vec_bfi *P, const dsc_options *options, dsc_result *result) {
  init_shared<bfi_engine>(w, P, options, result, default_depth_limit);
  const dsc_options *o = w->options;
  int n = P->dim;
  w->input_len = n;
  w->start_prec = prec_of(P);
  int M = w->start_prec;
  w->prec = o->start_prec <= 0 ? M : (o->start_prec < M ? o->start_prec : M);
  dsc_node_init(&w->trunc_node);
  vec_bfi *v[] = {&w->work, &w->scratch, &w->deriv_frame, &w->excl, &w->tail, &w->trunc};
  for (vec_bfi *x : v) vec_bfi_init(x);
  make_vectors(w, n, w->prec > 0 ? w->prec : (int)mpfr_get_default_prec());
  vec_bfi_init(&w->input_deriv);
  set_derivative(w);
  w->trunc_valid = 0;
  w->trunc_order = 0;
  w->trunc_prec = 0;
  w->trunc_reuse = 0;
}

// Step 2: the work vectors (and, with integers attached, the rounded copy
// when it holds fewer bits) at precision q.
void set_precision(W *w, int q) {
  if (w->input_src && (w->own_input.dim == 0 || prec_of(&w->own_input) < q)) {
    dsc_bfi_set_z(&w->own_input, w->input_src->data, w->input_src->dim, q);
    set_derivative(w);
  }
  make_vectors(w, w->input_len, q);
  w->prec = q;
  w->trunc_valid = 0;
  w->have_prev = 0;
}

// A count of Q with bound 2 by the method the options choose.
void count_full(W *w, const vec_bfi *Q, dsc_var01_count *V) {
  int method = w->options->count_method;
  bool des = method == 2;
  if (method == 0 && Q->dim >= 2) {
    const bfi *c0 = &Q->data[0], *cd = &Q->data[Q->dim - 1];
    auto zero = [](const bfi *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); };
    des = !zero(c0) && !zero(cd) && upper_mag(c0) < upper_mag(cd);
  }
  if (des)
    dsc_bfi_var_01_des(V, Q, 2u, &w->scratch);
  else
    dsc_bfi_var_01(V, Q, 2, &w->scratch);
}

// Drops the pending cells that the root-free current cell shows to hold no
// root (as the exact engine; an unsettled coefficient fails either test).
void prune_after(W *w) {
  prune(w, dsc_bfi_no_root_right(&w->work), w->options->order ? dsc_bfi_no_root_left(&w->work) : 0);
}

int bisect(W *w) {
  push_children(w);
  return 1;
}

// The sign of the polynomial Q in use at the current cell's midpoint; an
// unsettled interval sign is settled from the integers when attached.  (The
// two integers the exact sign needs are a temporary: the worker record has
// no integer vector, and its fields are fixed.)
int mid_sign(W *w, const vec_bfi *Q) {
  int s = dsc_bfi_sgn_at_2exp(Q, 1);
  if (s == DSC_SGN_UNSETTLED && w->input_src) {
    s = exact_mid_sign(w->input_src, &w->cur);
    w->result->mid_exact++;
  }
  return s;
}

// Whether P has no root in [lo/2^L, hi/2^L]: 1 none, 0 one may lie there,
// -1 cannot tell.  The order-4 truncated frame is tried first on a full
// frame when `exclusion` is set.
int no_root_in(W *w, const vec_bfi *P, const bz *lo, const bz *hi, long L) {
  if (mpz_cmp(lo, hi) >= 0) return 1;
  dsc_var01_count V;
  if (w->options->exclusion && P->dim == w->input_len) {
    vec_bfi_resize(&w->excl, w->input_len, w->prec);
    vec_bfi_resize(&w->tail, w->input_len, w->prec);
    if (dsc_bfi_frame_interval_trunc(&w->excl, P, lo, hi, (int)L, DSC_EXCLUSION_ORDER, &w->tail)) {
      dsc_bfi_var_01(&V, &w->excl, 1, nullptr);
      if (V.upper == 0) return 1;
    }
  }
  vec_bfi side;
  dsc_bfi_frame_interval(&side, P, lo, hi, (int)L);
  dsc_bfi_var_01(&V, &side, 1, &w->scratch);
  vec_bfi_clear(&side);
  if (V.upper == 0) return 1;
  return V.unsettled > 0 ? -1 : 0;
}

// The Newton-Descartes jump on the polynomial P in use, P and P' evaluated
// on the midpoints of the coefficient intervals; the flanks of the target
// are tested closed by no_root_in.
int newton_jump(W *w, const vec_bfi *P) {
  auto eval = [P](int, mpfr_ptr xi, mpfr_ptr p, mpfr_ptr dp, mpfr_ptr c) {
    horner_fma(P->dim, xi, p, dp, c, [P](int i, mpfr_ptr x) { mpfi_mid(x, &P->data[i]); });
    return true;
  };
  auto sides = [w, P](const bz *s, long L, bz *lo, bz *top) {
    return closed_sides(s, L, lo, top, [&](const bz *a, const bz *b) { return no_root_in(w, P, a, b, L); });
  };
  return sarn::dsc_engine::newton_jump(w, P->dim, (long)w->input_len - 1, eval, sides);
}

// Step 4: the full frame of the current cell in `work`.
void full_frame(W *w) {
  w->result->full_frames++;
  w->cur.trunc_off = w->cur.split_count = 0;
  move_frame<bfi_engine>(w);
}

// Step 10's successful jump: the ends of the target are checked on Q; with V
// from T an unsettled end sends the cell back to its full frame.
int jump_to_target(W *w, const vec_bfi *Q, int fromT) {
  long L = w->jump_bits;
  bz *s = &w->jump, *s1 = &w->tr.t;
  mpz_add_ui(s1, s, 1);
  bool lo, hi;
  jump_ends(s, s1, L, &lo, &hi);
  int sl = lo ? dsc_bfi_sgn_at_frac(Q, s, (int)L, &w->scratch) : 1;
  int sr = hi ? dsc_bfi_sgn_at_frac(Q, s1, (int)L, &w->scratch) : 1;
  if (fromT && (sl == DSC_SGN_UNSETTLED || sr == DSC_SGN_UNSETTLED)) {
    w->result->newton_to_full++;
    w->cur.trunc_off = 1;
    w->trunc_valid = 0;
    return retry(w);
  }
  take_jump(w, sl, sr);
  return 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Workers

void dsc_bfi_worker_init(dsc_bfi_worker *w, const vec_bfi *P, const dsc_options *options, dsc_result *result) {
  vec_bfi_init(&w->own_input);
  init_common(w, P, options, result);
}

void dsc_bfi_worker_init_z(dsc_bfi_worker *w, const vec_bz *Z, int prec, const dsc_options *options,
                           dsc_result *result) {
  dsc_options O;
  if (options)
    O = *options;
  else
    dsc_options_default(&O);
  int p = O.start_prec > 0 && O.start_prec < prec ? O.start_prec : prec;
  vec_bfi_init(&w->own_input);
  dsc_bfi_set_z(&w->own_input, Z->data, Z->dim, p);
  init_common(w, &w->own_input, options, result);
  w->start_prec = prec;
  w->input_src = Z;
  w->max_bits = dup_bz_max_bits(Z);
}

void dsc_bfi_worker_clear(dsc_bfi_worker *w) {
  clear_shared<bfi_engine>(w);
  dsc_node_clear(&w->trunc_node);
  vec_bfi *v[] = {&w->deriv_frame, &w->excl, &w->tail, &w->trunc, &w->input_deriv, &w->own_input};
  for (vec_bfi *x : v) vec_bfi_clear(x);
}

void dsc_bfi_worker_seed_cell(dsc_bfi_worker *w, const bz *c, int k) { seed_cell<bfi_engine>(w, c, k); }

void dsc_bfi_worker_seed_root(dsc_bfi_worker *w) { dsc_bfi_worker_seed_cell(w, nullptr, 0); }

void dsc_bfi_worker_seed_node(dsc_bfi_worker *w, const dsc_node *node) { seed_node<bfi_engine>(w, node); }

int dsc_bfi_worker_step(dsc_bfi_worker *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1. Stop at the roots cap; take a cell.
  if (!take_cell(w)) return 0;
  int q = cur->prec, k = cur->k, M = w->start_prec;

  // 2. Working precision.
  if (q > 0 && q != w->prec) set_precision(w, q);

  // 3. Truncated count.
  dsc_var01_count V;
  int fromT = 0;
  if (o->trunc_mode) {
    int t = truncated<bfi_engine>(w, &V);
    if (t == TRUNC_DONE) return 1;
    fromT = t == TRUNC_MID;
  }

  const vec_bfi *Q = fromT ? &w->trunc : &w->work;
  int mid_set = cur->mid_done;
  if (!fromT) {
    // 4. Full frame; 5. full count.
    full_frame(w);
    double t0 = sarn_clock();
    count_full(w, &w->work, &V);
    R->t_count += sarn_clock() - t0;
    int m = cur->trunc_order;
    long d = (long)w->input_len - 1;
    if (o->trunc_mode && m > 0 && m <= d / DSC_TRUNC_ORDER_DIV && V.upper >= 2) {
      w->trunc_valid = 0;
      if (dsc_bfi_trunc_frame(&w->trunc, &w->work, m)) trunc_record(w, m);
    }
    R->counts++;

    // 6. Evaluation of the count.
    if (V.exit != DSC_EXIT_OVER && V.lower == V.upper) {
      int v = V.lower;
      cur->var_hi = v;
      if (v == 0) {
        cur->streak = 0;
        prune_after(w);
        return 1;
      }
      if (v == 1) {
        cur->streak = 0;
        return isolate_cur(w);
      }
      cur->streak = (cur->parent_var == -1 || cur->parent_var == v) ? cur->streak + 1 : 1;
    } else {
      cur->var_hi = -1;
      cur->streak = 0;
    }
    if (o->quick_split && V.lower == 2 && V.upper == 2 && V.exit != DSC_EXIT_OVER &&
        dsc_stack_live(&R->isolated) < w->max_roots - 1) {
      double t1 = sarn_clock();
      int s0 = dsc_bfi_sgn_at_0(Q), s1 = dsc_bfi_sgn_at_1(Q), sm = dsc_bfi_sgn_at_2exp(Q, 1);
      R->t_mid += sarn_clock() - t1;
      if (sm == 0) {
        if (!mid_set) record_mid(w);
        cur->mid_done = mid_set = 1;
      } else if (definite(s0) && definite(s1) && definite(sm) && s0 == -sm && s1 == -sm) {
        isolate_halves(w, sm);
        R->quick_splits++;
        return 1;
      }
    }
  }

  // 7. Midpoint sign.
  int sm = DSC_SGN_UNKNOWN;
  if (!mid_set) {
    double t1 = sarn_clock();
    sm = mid_sign(w, Q);
    R->t_mid += sarn_clock() - t1;
    if (fromT && (sm == 0 || sm == DSC_SGN_UNSETTLED)) {
      R->trunc_to_full++;
      w->trunc_valid = 0;
      cur->trunc_off = 1;
      return retry(w);
    }
  }

  // 8. Precision and hand-over.
  int raisable = q > 0 && q < M;
  // An unsettled midpoint sign below M is raised for even when the count
  // went over its bound: once mid_done is set, a root there is never seen.
  bool mid_unsettled = !mid_set && sm == DSC_SGN_UNSETTLED && !fromT && !w->input_src;
  auto record = [&] {
    if (!fromT && !mid_set && sm == 0) record_mid(w);
    cur->mid_done = 1;
  };
  if (q <= 0) {
    record();
  } else if (q >= M) {
    record();
    if (V.exit != DSC_EXIT_OVER && (V.unsettled > 0 || k >= q)) return hand_over(w, &V);
  } else if (V.exit == DSC_EXIT_OVER && !mid_unsettled) {
    record();
  } else if (V.unsettled > 0) {
    return pellet_or_raise<bfi_engine>(w);
  } else if (mid_unsettled) {
    R->raise_mid++;
    return raise_prec(w);
  } else if (k >= q) {
    R->raise_other++;
    return raise_prec(w);
  } else {
    record();
  }

  // 9. Depth and search.
  if (k >= w->depth_limit) return hand_over(w, &V);
  if (!o->newton) return bisect(w);
  if (cur->newton_wait > 0) {
    cur->newton_wait--;
    return bisect(w);
  }

  // 10. Newton-Descartes jump.
  R->newton_tries++;
  int level = cur->newton_level;
  double t1 = sarn_clock();
  int J = newton_jump(w, Q);
  R->t_newton += sarn_clock() - t1;
  if (J == 1) return jump_to_target(w, Q, fromT);
  if (J == -1 && raisable && cur->newton_raises <= 1) {
    cur->newton_raises++;
    R->raise_newton++;
    return raise_prec(w);
  }
  long L = w->jump_bits;
  newton_backoff(cur, level, L);
  return bisect(w);
}

void dsc_bfi_worker_set_root(dsc_bfi_worker *w) {
  set_root_shared<bfi_engine>(w);
  dsc_node_set_root(&w->trunc_node);
  vec_bfi *v[] = {&w->deriv_frame, &w->excl, &w->tail, &w->trunc, &w->input_deriv, &w->own_input};
  for (vec_bfi *x : v) vec_bfi_set_root(x);
}

void dsc_bfi_worker_run(dsc_bfi_worker *w) { run<bfi_engine>(w); }

// ---------------------------------------------------------------------------
// Drivers

void dsc_bfi_isolate_01(dsc_result *result, const vec_bfi *P, const dsc_options *options) {
  isolate_01<bfi_engine>(result, P, options);
}

void dsc_bfi_mark_bounds(dsc_result *result, const vec_bfi *P, const bz *c, int k) {
  mark_bounds<bfi_engine>(result, P, c, k);
}

void dsc_bfi_isolate_cell(dsc_result *result, const vec_bfi *P, const bz *c, int k, const dsc_options *options) {
  isolate_cell<bfi_engine>(result, P, c, k, options);
}

void dsc_bfi_isolate_cell_par(dsc_result *result, const vec_bfi *P, const bz *c, int k, const dsc_options *options,
                              int threads) {
  isolate_cell_par<bfi_engine>(result, P, c, k, options, threads);
}

int dsc_bfi_isolate(dsc_result *result, const vec_bfi *P, const dsc_options *options) {
  return isolate<bfi_engine>(result, P, options);
}

// ---------------------------------------------------------------------------
// Parallel entries

void dsc_bfi_isolate_01_par(dsc_result *result, const vec_bfi *P, const dsc_options *options, int threads) {
  bfi_sched::par_from(result, P, nullptr, 0, options, threads, nullptr);
}

void dsc_bfi_isolate_01_par_from(dsc_result *result, const vec_bfi *P, const dsc_options *options, int threads,
                                 const dsc_stack *seeds) {
  bfi_sched::par_from(result, P, nullptr, 0, options, threads, seeds);
}

void dsc_bfi_isolate_01_par_from_z(dsc_result *result, const vec_bz *Z, int prec, const dsc_options *options,
                                   int threads, const dsc_stack *seeds) {
  bfi_sched::par_from(result, nullptr, Z, prec, options, threads, seeds);
}

long dsc_bfi_steal_total(void) { return bfi_stats.steals.load(); }

void dsc_bfi_sched_forget(void) { dsc_steal_stats_forget(&bfi_stats); }

}  // extern "C"
