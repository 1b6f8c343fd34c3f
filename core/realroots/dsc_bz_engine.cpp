// The exact Descartes isolation engine: the worker and its step, the
// Newton-Descartes jump's evaluation and side tests, the drivers and the
// scheduler, on the templates shared by the three engines
// (dsc_engine_impl.h) instantiated for integer polynomials.
#include "realroots/dsc_bz_engine.h"

#include <limits.h>
#include <mpfr.h>
#include <stdlib.h>
#include <string.h>

#include "poly/dup_bz.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_bz_engine_impl.h"
#include "realroots/dsc_engine_impl.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_state_impl.h"

namespace {

using namespace sarn::dsc_engine;

dsc_steal_stats bz_stats = DSC_STEAL_STATS_INITIALIZER;

// The engine traits of the scheduler and of the shared engine templates.
struct bz_engine : no_fp_setup {
  typedef dsc_worker worker;
  typedef vec_bz poly;
  typedef vec_bz source;
  static constexpr bool seed_counts_stack = false;
  SARN_DSC_ENGINE_FORWARD(bz, vec_bz)
  static dsc_steal_stats *stats() { return &bz_stats; }
  // Cells of this engine carry no precision.
  static int max_prec(const poly *) { return 0; }
  // Moving up, an undeflated working polynomial equals the input's frame of
  // the target cell; that frame is reached by a shift of at most k bits,
  // often far shorter than the upward shift after a deep descent.
  static bool shorter(const worker *w) {
    return w->work.dim == w->input->dim && (long)w->cur.k < (long)bits_of(&w->tr.t);
  }
  static void bound_scratch(poly *s, const poly *P) {
    vec_bz_init_copy(s, P);
    if (s->dim < 2) vec_bz_resize(s, 2, 0);
  }
};

typedef dsc_sched<bz_engine> bz_sched;

// d (tau + 2 + b) + 64, tau the largest coefficient size (at least 1); 64
// for d <= 0.
int default_depth_limit(const vec_bz *P) {
  long d = (long)P->dim - 1;
  if (d <= 0) return 64;
  long tau = dup_bz_max_bits(P);
  return depth_limit_of(d, tau < 1 ? 1 : tau);
}

// Every field but own_input, from P (which the worker does not own).
void init_common(dsc_worker *w, const vec_bz *P, const dsc_options *options, dsc_result *result) {
  init_shared<bz_engine>(w, P, options, result, default_depth_limit);
  int n = P->dim;
  vec_bz_init2(&w->work, n > 0 ? n : 0);
  vec_bz_init2(&w->scratch, n > 2 ? n : 2);
  w->prec = w->start_prec = 0;
}

// A sign-variation count of Q with the given bound: certified on truncated
// coefficients first when cert_bits is nonzero (bits doubled while signs stay
// unsettled), else, or when that does not apply, exactly (the incremental
// count unless `method` picks another).
void count(dsc_worker *w, const vec_bz *Q, int bound, int method, dsc_var01_count *V) {
  dsc_result *R = w->result;
  int K = w->options->cert_bits;
  if (K != 0) {
    if (K < 0) K = 2 * Q->dim;
    for (;;) {
      int c = dsc_bz_var_01_cert(V, Q, K, bound, &w->scratch);
      if (c == 1) {
        R->cert_ok++;
        return;
      }
      if (c == -1) {
        R->cert_na++;
        break;
      }
      R->cert_undecided++;
      if (K > INT_MAX / 2) break;
      K *= 2;
    }
  }
  bool des = method == 2;
  if (method == 0 && Q->dim >= 2) {
    const bz *c0 = &Q->data[0], *cd = &Q->data[Q->dim - 1];
    des = mpz_sgn(c0) && mpz_sgn(cd) && mpz_sizeinbase(c0, 2) < mpz_sizeinbase(cd, 2);
  }
  if (des) {
    dsc_bz_var_01_des(V, Q, (unsigned)bound, &w->scratch);
    return;
  }
  dsc_bz_var_01(V, Q, bound, &w->scratch);
}

// Whether the open subinterval (a/2^L, b/2^L) of the frame of Q holds no
// root: 1 yes, 0 no, -1 undecided.
int side_free(dsc_worker *w, const vec_bz *Q, const bz *a, const bz *b, long L) {
  vec_bz side;
  dsc_bz_frame_interval(&side, Q, a, b, (int)L);
  dsc_var01_count V;
  count(w, &side, 1, 1, &V);
  vec_bz_clear(&side);
  if (V.upper == 0) return 1;
  return V.unsettled > 0 ? -1 : 0;
}

// The Newton-Descartes jump on the current cell's polynomial, evaluated
// exactly rounded in MPFR; the sides of the target are the open intervals
// (0, s/2^L) and ((s+1)/2^L, 1).
int newton_jump(dsc_worker *w) {
  const vec_bz *P = &w->work;
  vec_bz ref;  // P(1 - x), made when a right side is tested
  int have_ref = 0;
  auto eval = [P](int, mpfr_ptr xi, mpfr_ptr p, mpfr_ptr dp, mpfr_ptr c) {
    horner_fma(P->dim, xi, p, dp, c, [P](int i, mpfr_ptr x) { mpfr_set_z(x, &P->data[i], MPFR_RNDN); });
    return true;
  };
  auto sides = [&](const bz *s, long L, bz *s1, bz *top) {
    int result = 1;
    if (mpz_sgn(s) > 0) {
      // The left side (0, s/2^L).
      mpz_set_ui(s1, 0);
      result = side_free(w, P, s1, s, L);
    }
    mpz_set_ui(top, 0);
    mpz_setbit(top, (mp_bitcnt_t)L);
    mpz_sub(top, top, s);
    mpz_sub_ui(top, top, 1);
    if (result == 1 && mpz_sgn(top) > 0) {
      // The right side ((s+1)/2^L, 1), read as (0, (2^L - s - 1)/2^L) on
      // the frame of P(1 - x): the same sign variations, without a shift by
      // the long numerator s + 1.
      if (!have_ref) {
        vec_bz_init_copy(&ref, P);
        dsc_bz_shift_1(&ref);
        dsc_bz_negate_var(&ref);
        have_ref = 1;
      }
      mpz_set_ui(s1, 0);
      result = side_free(w, &ref, s1, top, L);
    }
    return result;
  };
  int J = sarn::dsc_engine::newton_jump(w, P->dim, (long)w->input->dim - 1, eval, sides);
  if (have_ref) vec_bz_clear(&ref);
  return J;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Workers

void dsc_bz_worker_init(dsc_worker *w, const vec_bz *P, const dsc_options *options, dsc_result *result) {
  init_common(w, P, options, result);
  vec_bz_init(&w->own_input);
}

void dsc_bz_worker_init_z(dsc_worker *w, const vec_bz *Z, int prec, const dsc_options *options, dsc_result *result) {
  vec_bz_init_copy(&w->own_input, Z);
  init_common(w, &w->own_input, options, result);
  w->input_src = Z;
  w->max_bits = dup_bz_max_bits(Z);
}

void dsc_bz_worker_clear(dsc_worker *w) {
  clear_shared<bz_engine>(w);
  vec_bz_clear(&w->own_input);
}

void dsc_bz_worker_seed_cell(dsc_worker *w, const bz *c, int k) { seed_cell<bz_engine>(w, c, k); }

void dsc_bz_worker_seed_root(dsc_worker *w) { dsc_bz_worker_seed_cell(w, nullptr, 0); }

void dsc_bz_worker_seed_node(dsc_worker *w, const dsc_node *node) { seed_node<bz_engine>(w, node); }

int dsc_bz_worker_step(dsc_worker *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1, 2, 3. Stop at the roots cap; take a cell; statistics.
  if (!take_cell(w)) return 0;
  int m = cur->mid_done;
  cur->trunc_off = cur->split_count = 0;

  // 4. The change of frame from the previous cell, or from the input.
  double t0, t1 = move_frame<bz_engine>(w);

  // 5. The midpoint: a root there is recorded and divided out.
  int sigma = DSC_SGN_UNKNOWN, D = 0;
  if (!m) {
    sigma = dsc_bz_sgn_at_2exp(&w->work, 1);
    while (sigma == 0 && dsc_bz_deflate_half(&w->work)) {
      if (!D) {
        record_mid(w);
        cur->mid_done = 1;
        R->mid_roots++;
      }
      D = 1;
      sigma = dsc_bz_sgn_at_2exp(&w->work, 1);
    }
    m = D;
    t0 = sarn_clock();
    R->t_mid += t0 - t1;
    t1 = t0;
  }

  // 6. The count, with bound 2.
  dsc_var01_count V;
  count(w, &w->work, 2, o->count_method, &V);
  t0 = sarn_clock();
  R->t_count += t0 - t1;
  R->counts++;

  // 7. Bookkeeping.
  if (V.exit != DSC_EXIT_OVER && V.lower == V.upper) {
    int v = V.lower;
    cur->var_hi = v;
    if (v >= 2)
      cur->streak = (cur->parent_var == -1 || cur->parent_var == v) ? cur->streak + 1 : 1;
    else
      cur->streak = 0;
  } else {
    cur->var_hi = -1;
    cur->streak = 0;
  }

  // 8. No root.
  if (V.upper == 0) {
    prune(w, dsc_bz_no_root_right(&w->work), o->order ? dsc_bz_no_root_left(&w->work) : 0);
    return 1;
  }

  // 9. One root.
  if (V.lower == 1 && V.upper == 1) {
    if (!D) {
      cur->var_lo = cur->var_hi = 1;
      dsc_stack_push(&R->isolated, cur);
      return 1;
    }
    // The midpoint root was divided out: the root lies in one half.
    int s0 = dsc_bz_sgn_at_0(&w->work), s1 = dsc_bz_sgn_at_1(&w->work);
    if (s0 && s1 && sigma && sigma != DSC_SGN_UNKNOWN) {
      if (s0 * sigma < 0)
        dsc_node_child_left(&w->child, cur, sigma);
      else
        dsc_node_child_right(&w->child, cur, sigma);
      w->child.var_lo = w->child.var_hi = 1;
      dsc_stack_push(&R->isolated, &w->child);
      return 1;
    }
    push_children(w);
    return 1;
  }

  // 10. Two roots split on signs.
  if (o->quick_split && V.lower == 2 && V.upper == 2 && V.exit != DSC_EXIT_OVER &&
      dsc_stack_live(&R->isolated) + 1 < w->max_roots) {
    t1 = sarn_clock();
    int s0 = dsc_bz_sgn_at_0(&w->work), s1 = dsc_bz_sgn_at_1(&w->work);
    if (sigma == DSC_SGN_UNKNOWN) sigma = dsc_bz_sgn_at_2exp(&w->work, 1);
    R->t_mid += sarn_clock() - t1;
    if (sigma == 0) {
      if (!m) record_mid(w);
    } else if (s0 && s1 && s0 * sigma < 0 && s1 * sigma < 0) {
      isolate_halves(w, sigma);
      R->quick_splits++;
      return 1;
    }
  }

  // 11. Depth limit.
  cur->mid_done = 1;
  if (cur->k >= w->depth_limit) {
    cur->var_lo = V.lower;
    cur->var_hi = V.upper;
    dsc_stack_push(&R->undecided, cur);
    return 1;
  }

  // 12. Newton-Descartes jump, once the count has stayed the same long enough.
  if (o->newton && cur->streak >= w->newton_streak) {
    if (cur->newton_wait > 0) {
      cur->newton_wait--;
    } else {
      R->newton_tries++;
      int level = cur->newton_level;
      t1 = sarn_clock();
      int J = newton_jump(w);
      long L = w->jump_bits;
      if (J == 1) {
        // Roots at the ends of the target are recorded here: the sides
        // were shown root-free only in their interiors.
        bz *s = &w->jump, *s1 = &w->tr.t;
        mpz_add_ui(s1, s, 1);
        bool lo, hi;
        jump_ends(s, s1, L, &lo, &hi);
        int sl = lo ? dsc_bz_sgn_at_frac(&w->work, s, (int)L, &w->scratch) : 1;
        int sh = hi ? dsc_bz_sgn_at_frac(&w->work, s1, (int)L, &w->scratch) : 1;
        take_jump(w, sl, sh);
        R->t_newton += sarn_clock() - t1;
        return 1;
      }
      R->t_newton += sarn_clock() - t1;
      newton_backoff(cur, level, L);
    }
  }

  // 13. Bisection.
  push_children(w);
  return 1;
}

void dsc_bz_worker_set_root(dsc_worker *w) {
  set_root_shared<bz_engine>(w);
  vec_bz_set_root(&w->own_input);
}

void dsc_bz_worker_run(dsc_worker *w) { run<bz_engine>(w); }

// ---------------------------------------------------------------------------
// Drivers

void dsc_bz_isolate_01(dsc_result *result, const vec_bz *P, const dsc_options *options) {
  isolate_01<bz_engine>(result, P, options);
}

void dsc_bz_mark_bounds(dsc_result *result, const vec_bz *P, const bz *c, int k) {
  mark_bounds<bz_engine>(result, P, c, k);
}

void dsc_bz_isolate_cell(dsc_result *result, const vec_bz *P, const bz *c, int k, const dsc_options *options) {
  isolate_cell<bz_engine>(result, P, c, k, options);
}

void dsc_bz_isolate_cell_par(dsc_result *result, const vec_bz *P, const bz *c, int k, const dsc_options *options,
                             int threads) {
  isolate_cell_par<bz_engine>(result, P, c, k, options, threads);
}

int dsc_bz_isolate(dsc_result *result, const vec_bz *P, const dsc_options *options) {
  return isolate<bz_engine>(result, P, options);
}

// ---------------------------------------------------------------------------
// Parallel entries

void dsc_bz_isolate_01_par(dsc_result *result, const vec_bz *P, const dsc_options *options, int threads) {
  bz_sched::par_from(result, P, nullptr, 0, options, threads, nullptr);
}

void dsc_bz_isolate_01_par_from(dsc_result *result, const vec_bz *P, const dsc_options *options, int threads,
                                const dsc_stack *seeds) {
  bz_sched::par_from(result, P, nullptr, 0, options, threads, seeds);
}

void dsc_bz_isolate_01_par_from_z(dsc_result *result, const vec_bz *Z, int prec, const dsc_options *options,
                                  int threads, const dsc_stack *seeds) {
  bz_sched::par_from(result, nullptr, Z, prec, options, threads, seeds);
}

long dsc_bz_steal_total(void) { return bz_stats.steals.load(); }

void dsc_bz_steal_stats(double *nb, double *work, double *first) {
  pthread_mutex_lock(&bz_stats.lock);
  *nb = bz_stats.steal_nb;
  *work = bz_stats.steal_work;
  *first = bz_stats.steal_first;
  pthread_mutex_unlock(&bz_stats.lock);
}

void dsc_bz_sched_forget(void) { dsc_steal_stats_forget(&bz_stats); }

}  // extern "C"
