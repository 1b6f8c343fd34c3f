// The double-interval Descartes isolation engine: the worker and its step on
// full and truncated frames, the Newton-Descartes jump evaluated in doubles,
// the exclusion test, the drivers and the scheduler, on the templates shared
// by the three engines (dsc_engine_impl.h) instantiated here.  Compiled with
// the rounding-math flags, which so apply to those instantiations: the step
// computes under rounding toward +inf, which each entry point sets.
#include "realroots/dsc_fi64_engine.h"

#include <limits.h>
#include <math.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdlib.h>

#include <initializer_list>

#include "poly/dup_bz.h"
#include "poly/fi_round.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_engine_impl.h"
#include "realroots/dsc_fi64.h"
#include "realroots/dsc_fi64_engine_impl.h"
#include "realroots/dsc_sched_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_state_impl.h"

namespace {

using namespace sarn::dsc_engine;

typedef dsc_fi64_worker W;

// The maximum notional precision of an enclosure built from doubles.
constexpr int MAX_PREC = 53;

dsc_steal_stats fi64_stats = DSC_STEAL_STATS_INITIALIZER;

int mid_sign(W *w, const dup_fi64 *Q, bool counted);

// The engine traits of the scheduler and of the shared engine templates.
// Entries that compute set rounding toward +inf through the guard; the
// half-line driver runs under the caller's mode.
struct fi64_engine {
  typedef dsc_fi64_worker worker;
  typedef dup_fi64 poly;
  typedef dup_bz source;
  typedef fi_round_guard guard;
  static void enter(guard *g) { fi_round_up_enter(g); }
  static void leave(guard *g) { fi_round_leave(g); }
  // Seeding a node counts the stack's high mark in max_stack.
  static constexpr bool seed_counts_stack = true;
  SARN_DSC_ENGINE_FORWARD(fi64, vec_fi64)
  static dsc_steal_stats *stats() { return &fi64_stats; }
  static int max_prec(const poly *) { return MAX_PREC; }
  // Moving up, the frame is recomputed only when the option asks for it.
  static bool shorter(const worker *) { return false; }
  static int input_len(const worker *w) { return w->input->dim; }
  static const poly *deriv(const worker *w) { return &w->dinput; }
  static poly *deriv_frame(worker *w) { return &w->dframe; }
  static void fit_frame(worker *w, poly *v) { vec_fi64_resize(v, w->input->dim, 0); }
  static int trunc_mid_sign(worker *w, const poly *T) { return mid_sign(w, T, false); }
  static constexpr bool trunc_timed = false;
  static void bound_scratch(poly *s, const poly *P) { vec_fi64_init_copy(s, P); }
};

typedef dsc_sched<fi64_engine> fi64_sched;

// The largest ilogb(|w|) + 1 over the nonzero words of x; INT_MIN when both
// are zero or one is not finite.
int magnitude(fi64 x) {
  if (!isfinite(x.w1) || !isfinite(x.w2)) return INT_MIN;
  int e = INT_MIN;
  if (x.w1 != 0.0) e = ilogb(fabs(x.w1)) + 1;
  if (x.w2 != 0.0) {
    int f = ilogb(fabs(x.w2)) + 1;
    if (f > e) e = f;
  }
  return e;
}

// d (tau + 2 + b) + 64, tau the largest magnitude of a coefficient with
// finite words (at least 1); 64 for a constant, 61 for the empty polynomial.
int default_depth_limit(const dup_fi64 *p) {
  if (p->dim == 0) return 61;
  long d = (long)p->dim - 1;
  if (d <= 0) return 64;
  long tau = 1;
  for (int i = 0; i < p->dim; i++) {
    int e = magnitude(p->data[i]);
    if (e != INT_MIN && e > tau) tau = e;
  }
  return depth_limit_of(d, tau);
}

// The scratch polynomials made with the input's length.
void size_buffers(W *w) {
  int n = w->input->dim;
  vec_fi64_resize(&w->work, n, 0);
  vec_fi64_resize(&w->scratch, n > 2 ? n : 2, 0);
  vec_fi64_resize(&w->dframe, n, 0);
  vec_fi64_resize(&w->excl, n, 0);
  vec_fi64_resize(&w->tail, n, 0);
  vec_fi64_resize(&w->trunc, n, 0);
}

// Every field but own_input and input_src, from p; under upward rounding.
void init_common(W *w, const dup_fi64 *p, const dsc_options *options, dsc_result *result) {
  init_shared<fi64_engine>(w, p, options, result, default_depth_limit);
  int n = p->dim;
  w->start_prec = n > 0 ? MAX_PREC : 0;
  w->prec = n > 0 ? seed_prec(w->options->start_prec, MAX_PREC) : 0;
  for (dup_fi64 *x : {&w->work, &w->scratch, &w->dframe, &w->excl, &w->tail, &w->trunc}) vec_fi64_init(x);
  size_buffers(w);
  vec_fi64_init(&w->dinput);
  dup_fi64_derivative(&w->dinput, p);
  dsc_node_init(&w->trunc_node);
  w->trunc_valid = w->trunc_order = w->trunc_prec = w->trunc_reuse = 0;
}

// Decides the count method on P: the descending count for method 2, or for
// method 0 when the constant's magnitude is below the top coefficient's.
void count_full(W *w, dsc_var01_count *V) {
  const dup_fi64 *P = &w->work;
  int method = w->options->count_method;
  bool des = method == 2;
  if (method == 0 && P->dim >= 2) {
    int a = magnitude(P->data[0]), b = magnitude(P->data[P->dim - 1]);
    des = a != INT_MIN && b != INT_MIN && a < b;
  }
  if (des)
    dsc_fi64_var_01_des(V, P, 2u, &w->scratch);
  else
    dsc_fi64_var_01(V, P, 2, &w->scratch);
}

// The sign of Q at the midpoint of its frame; an undetermined sign decided
// exactly when the integer input is known.
int mid_sign(W *w, const dup_fi64 *Q, bool counted) {
  int s = dsc_fi64_sgn_at_2exp(Q, 1);
  if (s == DSC_SGN_UNSETTLED && w->input_src) {
    s = exact_mid_sign(w->input_src, &w->cur);
    if (counted) w->result->mid_exact++;
  }
  return s;
}

// Drops the pending cells that the root-free current cell shows to hold no
// root (an undetermined coefficient makes either test fail).
void prune_after(W *w) {
  prune(w, dsc_fi64_no_root_right(&w->work), w->options->order ? dsc_fi64_no_root_left(&w->work) : 0);
}

// 1 when [lo/2^L, hi/2^L] provably holds no root of the frame p, -1 when a
// coefficient of its frame stayed undetermined, 0 otherwise.
int no_root_in(W *w, const dup_fi64 *p, const bz *lo, const bz *hi, long L) {
  if (mpz_cmp(lo, hi) >= 0) return 1;
  dsc_var01_count V;
  if (w->options->exclusion && p->dim == w->input->dim) {
    vec_fi64_resize(&w->excl, w->input->dim, 0);
    if (dsc_fi64_frame_interval_trunc(&w->excl, p, lo, hi, (int)L, DSC_EXCLUSION_ORDER, &w->tail)) {
      dsc_fi64_var_01(&V, &w->excl, 1, nullptr);
      if (V.upper == 0) return 1;
    }
  }
  dup_fi64 F;
  dsc_fi64_frame_interval(&F, p, lo, hi, (int)L);
  dsc_fi64_var_01(&V, &F, 1, &w->scratch);
  vec_fi64_clear(&F);
  if (V.upper == 0) return 1;
  return V.unsettled > 0 ? -1 : 0;
}

// The midpoint of an interval.
inline double midpoint(fi64 x) {
  double a = -x.w1, b = x.w2;
  return a != b ? a * 0.5 + b * 0.5 : a;
}

// The Newton-Descartes jump on the frame Q of the current cell: p and p' by
// Horner in doubles on the coefficient midpoints, then set into MPFR; the
// sides of the target are tested closed by no_root_in.
int newton_jump(W *w, const dup_fi64 *Q) {
  auto eval = [Q](int j, mpfr_ptr, mpfr_ptr p, mpfr_ptr dp, mpfr_ptr) {
    int d = Q->dim - 1;
    double x = (double)(2 * j + 1) * 0.125;
    double pv = midpoint(Q->data[d]), dv = 0.0;
    for (int i = d - 1; i >= 0; i--) {
      dv = dv * x + pv;
      pv = pv * x + midpoint(Q->data[i]);
    }
    if (dv == 0.0 || !isfinite(pv) || !isfinite(dv)) return false;
    mpfr_set_d(p, pv, MPFR_RNDN);
    mpfr_set_d(dp, dv, MPFR_RNDN);
    return true;
  };
  auto sides = [w, Q](const bz *s, long L, bz *lo, bz *top) {
    return closed_sides(s, L, lo, top, [&](const bz *a, const bz *b) { return no_root_in(w, Q, a, b, L); });
  };
  return sarn::dsc_engine::newton_jump(w, Q->dim, (long)w->input->dim - 1, eval, sides);
}

void record_mid_root(W *w) {
  record_mid(w);
  w->result->mid_roots++;
}

// The full frame of cur in `work`.
void full_frame(W *w) {
  w->result->full_frames++;
  w->cur.trunc_off = w->cur.split_count = 0;
  move_frame<fi64_engine>(w);
}

// Step 2: the buffers made again when cur's precision differs from the one
// they were made for; with the integers known, the input is enclosed again
// first when it is empty or cur asks for more than doubles hold.
void fit_precision(W *w) {
  dsc_node *cur = &w->cur;
  if (cur->prec <= 0 || cur->prec == w->prec) return;
  if (w->input_src && (w->input->dim == 0 || cur->prec > MAX_PREC)) {
    dsc_fi64_set_z(&w->own_input, w->input_src->data, w->input_src->dim, cur->prec);
    dup_fi64_derivative(&w->dinput, &w->own_input);
  }
  size_buffers(w);
  w->prec = cur->prec;
  w->trunc_valid = 0;
  w->have_prev = 0;
}

// Step 4: cur's full frame in `work` and its count V; with truncation on and
// a count that may reach 2, the frame's truncation of order cur.trunc_order
// is made and cached for the descendants.
void full_count(W *w, dsc_var01_count *V) {
  dsc_result *R = w->result;
  full_frame(w);
  double t1 = sarn_clock();
  count_full(w, V);
  R->t_count += sarn_clock() - t1;
  R->counts++;
  int n = w->input->dim, d = n - 1;
  int m = w->cur.trunc_order;
  if (w->options->trunc_mode != 0 && m > 0 && m <= d / DSC_TRUNC_ORDER_DIV && V->upper >= 2) {
    w->trunc_valid = 0;
    vec_fi64_resize(&w->trunc, n, 0);
    if (dsc_fi64_trunc_frame(&w->trunc, &w->work, m)) trunc_record(w, m);
  }
}

// What the full count leaves to the step.
enum { COUNT_DONE, COUNT_NO_ROOT, COUNT_GO_ON };

// Step 5: the full count V read.  var_hi and the streak follow it; an exact
// count of 1 isolates cur; 0, or an upper bound of 0, shows no root; an exact
// 2 may split cur at once on the signs of `work` at its ends and midpoint
// (quick split), or find the midpoint a root, recorded unless mid_was, with
// *sm set to 1.  COUNT_DONE when cur is settled (the step returns 1).
int read_full_count(W *w, const dsc_var01_count *V, int mid_was, int *sm) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  if (V->exit == DSC_EXIT_OVER) {
    cur->var_hi = -1;
    cur->streak = 0;
    return COUNT_GO_ON;
  }
  if (V->lower != V->upper) {
    cur->var_hi = -1;
    cur->streak = 0;
    return V->upper == 0 ? COUNT_NO_ROOT : COUNT_GO_ON;
  }
  int v = V->lower;
  cur->var_hi = v;
  if (v <= 1) cur->streak = 0;
  if (v == 0) return COUNT_NO_ROOT;
  if (v == 1) {
    isolate_cur(w);
    return COUNT_DONE;
  }
  cur->streak = (cur->parent_var == -1 || cur->parent_var == v) ? cur->streak + 1 : 1;
  if (w->options->quick_split && v == 2 && dsc_stack_live(&R->isolated) < w->max_roots - 1) {
    const dup_fi64 *Q = &w->work;
    double t1 = sarn_clock();
    int s0 = dsc_fi64_sgn_at_0(Q), s1 = dsc_fi64_sgn_at_1(Q), m = dsc_fi64_sgn_at_2exp(Q, 1);
    R->t_mid += sarn_clock() - t1;
    if (m == 0) {
      if (!mid_was) record_mid_root(w);
      cur->mid_done = 1;
      *sm = 1;
    } else if (definite(s0) && definite(s1) && definite(m) && s0 == -m && s1 == -m) {
      isolate_halves(w, m);
      R->quick_splits++;
      return COUNT_DONE;
    }
  }
  return COUNT_GO_ON;
}

// Step 7: below the largest precision, with the count not over its bound, an
// unsettled count goes to Pellet's test or a raise, and an unsettled
// midpoint sign or a depth of at least the precision to a raise; otherwise
// the same cases, or a precision of at most the depth, hand cur over.  The
// step's return value when that ended it, else 0.
int raise_or_hand_over(W *w, const dsc_var01_count *V, int sm) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  int q = cur->prec;
  if (q > 0 && q < w->start_prec && V->exit != DSC_EXIT_OVER) {
    if (V->unsettled > 0) {
      return pellet_or_raise<fi64_engine>(w);
    }
    if (sm == DSC_SGN_UNSETTLED) {
      R->raise_mid++;
      return raise_prec(w);
    }
    if (cur->k >= q) {
      R->raise_other++;
      return raise_prec(w);
    }
  } else if (V->unsettled > 0 || sm == DSC_SGN_UNSETTLED || q <= cur->k) {
    return hand_over(w, V);
  }
  return 0;
}

// Step 9: a Newton-Descartes attempt on Q.  A target found has the signs at
// its ends taken on Q: from a truncated frame an open one sends cur back to
// its full frame, otherwise it is decided on the integers, and without them
// the jump is not taken.  An attempt that could not tell raises the
// precision (twice at most); any other failure backs off and bisects.  The
// step's return value.
int newton_step(W *w, const dup_fi64 *Q, bool from_T) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  int q = cur->prec;
  R->newton_tries++;
  int level = cur->newton_level;
  double t1 = sarn_clock();
  int J = newton_jump(w, Q);
  long L = w->jump_bits;
  int sl = 1, sh = 1;  // signs at the ends of the target
  if (J == 1) {
    bz *s = &w->jump, *s1 = &w->tr.t;
    mpz_add_ui(s1, s, 1);
    bool test_lo, test_hi;
    jump_ends(s, s1, L, &test_lo, &test_hi);
    if (test_lo) sl = dsc_fi64_sgn_at_frac(Q, s, (int)L, &w->scratch);
    if (test_hi) sh = dsc_fi64_sgn_at_frac(Q, s1, (int)L, &w->scratch);
    if (from_T && (sl == DSC_SGN_UNSETTLED || sh == DSC_SGN_UNSETTLED)) {
      R->t_newton += sarn_clock() - t1;
      R->newton_to_full++;
      cur->trunc_off = 1;
      w->trunc_valid = 0;
      return retry(w);
    }
    // An end sign the full frame leaves open is decided on the integers;
    // without them the jump is not taken.
    if (sl == DSC_SGN_UNSETTLED && w->input_src) sl = exact_sign_at(w->input_src, cur, s, (int)L);
    if (sh == DSC_SGN_UNSETTLED && w->input_src) sh = exact_sign_at(w->input_src, cur, s1, (int)L);
    if (sl == DSC_SGN_UNSETTLED || sh == DSC_SGN_UNSETTLED) J = 0;
  }
  if (J == 1) {
    take_jump(w, sl, sh);
    R->t_newton += sarn_clock() - t1;
    return 1;
  }
  R->t_newton += sarn_clock() - t1;
  if (J == -1 && q > 0 && q < w->start_prec && cur->newton_raises <= 1) {
    cur->newton_raises++;
    R->raise_newton++;
    return raise_prec(w);
  }
  newton_backoff(cur, level, L);
  push_children(w);
  return 1;
}

// One step under upward rounding.
int worker_step(W *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1. Stop at the roots cap; take a cell; statistics.
  if (!take_cell(w)) return 0;
  int mid_was = cur->mid_done;

  // 2. Buffers made again for another precision.
  fit_precision(w);

  // 3. The truncated count.
  dsc_var01_count V;
  int from_T = 0;
  if (o->trunc_mode != 0) {
    int t = truncated<fi64_engine>(w, &V);
    if (t == TRUNC_DONE) return 1;
    from_T = t == TRUNC_MID;
  }

  // 4, 5. The full frame, its count and what the count settles; no root:
  // prune what the frame shows to be root-free.
  int sm = DSC_SGN_UNKNOWN;  // midpoint sign, until taken
  if (!from_T) {
    full_count(w, &V);
    int c = read_full_count(w, &V, mid_was, &sm);
    if (c == COUNT_DONE) return 1;
    if (c == COUNT_NO_ROOT) {
      prune_after(w);
      return 1;
    }
  }
  const dup_fi64 *Q = from_T ? &w->trunc : &w->work;

  // 6. The midpoint sign.
  if (sm == DSC_SGN_UNKNOWN) {
    double t1 = sarn_clock();
    sm = mid_was ? 1 : mid_sign(w, Q, true);
    R->t_mid += sarn_clock() - t1;
    if (from_T && (sm == 0 || sm == DSC_SGN_UNSETTLED)) {
      R->trunc_to_full++;
      w->trunc_valid = 0;
      cur->trunc_off = 1;
      return retry(w);
    }
  }

  // 7. Precision raise or hand-over.
  if (int r = raise_or_hand_over(w, &V, sm)) return r;

  // 8. Split: midpoint root, depth limit, Newton or bisection.
  if (sm == 0 && !mid_was) record_mid_root(w);
  cur->mid_done = 1;
  if (cur->k >= w->depth_limit) return hand_over(w, &V);
  if (!o->newton || cur->newton_wait > 0) {
    if (o->newton) cur->newton_wait--;
    push_children(w);
    return 1;
  }

  // 9. Newton-Descartes jump.
  return newton_step(w, Q, from_T);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Workers

void dsc_fi64_worker_init(dsc_fi64_worker *w, const dup_fi64 *P, const dsc_options *options, dsc_result *result) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  init_common(w, P, options, result);
  vec_fi64_init(&w->own_input);
  fi_round_leave(&g);
}

void dsc_fi64_worker_init_z(dsc_fi64_worker *w, const vec_bz *Z, int prec, const dsc_options *options,
                            dsc_result *result) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  vec_fi64_init(&w->own_input);
  dsc_fi64_set_z(&w->own_input, Z->data, Z->dim, prec);
  init_common(w, &w->own_input, options, result);
  w->start_prec = prec;
  w->input_src = Z;
  w->max_bits = dup_bz_max_bits(Z);
  fi_round_leave(&g);
}

void dsc_fi64_worker_clear(dsc_fi64_worker *w) {
  clear_shared<fi64_engine>(w);
  dsc_node_clear(&w->trunc_node);
  for (dup_fi64 *x : {&w->dframe, &w->excl, &w->tail, &w->trunc, &w->dinput, &w->own_input}) vec_fi64_clear(x);
}

void dsc_fi64_worker_seed_cell(dsc_fi64_worker *w, const bz *c, int k) { seed_cell<fi64_engine>(w, c, k); }

void dsc_fi64_worker_seed_root(dsc_fi64_worker *w) { dsc_fi64_worker_seed_cell(w, nullptr, 0); }

void dsc_fi64_worker_seed_node(dsc_fi64_worker *w, const dsc_node *node) { seed_node<fi64_engine>(w, node); }

int dsc_fi64_worker_step(dsc_fi64_worker *w) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  int r = worker_step(w);
  fi_round_leave(&g);
  return r;
}

void dsc_fi64_worker_set_root(dsc_fi64_worker *w) {
  set_root_shared<fi64_engine>(w);
  dsc_node_set_root(&w->trunc_node);
  for (dup_fi64 *x : {&w->dframe, &w->excl, &w->tail, &w->trunc, &w->dinput}) vec_fi64_set_root(x);
  if (w->input_src) vec_fi64_set_root(&w->own_input);
}

void dsc_fi64_worker_run(dsc_fi64_worker *w) { run<fi64_engine>(w); }

// ---------------------------------------------------------------------------
// Drivers

void dsc_fi64_isolate_01(dsc_result *result, const dup_fi64 *P, const dsc_options *options) {
  isolate_01<fi64_engine>(result, P, options);
}

void dsc_fi64_mark_bounds(dsc_result *result, const dup_fi64 *P, const bz *c, int k) {
  mark_bounds<fi64_engine>(result, P, c, k);
}

void dsc_fi64_isolate_cell(dsc_result *result, const dup_fi64 *P, const bz *c, int k, const dsc_options *options) {
  isolate_cell<fi64_engine>(result, P, c, k, options);
}

void dsc_fi64_isolate_cell_par(dsc_result *result, const dup_fi64 *P, const bz *c, int k,
                               const dsc_options *options, int threads) {
  isolate_cell_par<fi64_engine>(result, P, c, k, options, threads);
}

// The sign flip, the bound and the scaling by a power of two of the
// half-lines are exact (up to the repaired ends of the double range) under
// any rounding mode: they run under the caller's.
int dsc_fi64_isolate(dsc_result *result, const dup_fi64 *P, const dsc_options *options) {
  return isolate<fi64_engine>(result, P, options);
}

// ---------------------------------------------------------------------------
// Parallel entries

void dsc_fi64_isolate_01_par(dsc_result *result, const dup_fi64 *P, const dsc_options *options, int threads) {
  fi64_sched::par_from(result, P, nullptr, 0, options, threads, nullptr);
}

void dsc_fi64_isolate_01_par_from(dsc_result *result, const dup_fi64 *P, const dsc_options *options, int threads,
                                  const dsc_stack *seeds) {
  fi64_sched::par_from(result, P, nullptr, 0, options, threads, seeds);
}

void dsc_fi64_isolate_01_par_from_z(dsc_result *result, const vec_bz *Z, int prec, const dsc_options *options,
                                    int threads, const dsc_stack *seeds) {
  fi64_sched::par_from(result, nullptr, Z, prec, options, threads, seeds);
}

long dsc_fi64_steal_total(void) { return fi64_stats.steals.load(); }

void dsc_fi64_sched_forget(void) { dsc_steal_stats_forget(&fi64_stats); }

}  // extern "C"
