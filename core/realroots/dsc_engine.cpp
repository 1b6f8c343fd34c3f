// The exact Descartes isolation engine: the worker and its step, the
// Newton-Descartes jump, pruning, the heap-collecting run, the drivers, and
// the scheduler instantiated for this engine.
#define SARN_DSC_ENGINE_INTERNALS 1
#include "realroots/dsc_engine.h"

#include <limits.h>
#include <mpfr.h>
#include <stdlib.h>
#include <string.h>

#include "poly/dup_bz.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"
#include "types/dyad.h"

namespace {

// Smallest b >= 1 with 2^b > d.
int bit_length(long d) {
  int b = 1;
  while (b < 62 && (1L << b) <= d) b++;
  return b;
}

// d (tau + 2 + b) + 64 in 64 bits, clamped to INT_MAX; 64 for d <= 0.
int default_depth_limit(const vec_bz *P) {
  long d = (long)P->dim - 1;
  if (d <= 0) return 64;
  long tau = dup_bz_max_bits(P);
  if (tau < 1) tau = 1;
  long v = d * (tau + 2 + bit_length(d)) + 64;
  return v > INT_MAX ? INT_MAX : (int)v;
}

int live_count(const dsc_stack *s) { return s->top - s->bottom; }

int bits_of(const bz *z) { return mpz_sgn(z) ? (int)mpz_sizeinbase(z, 2) : 0; }

// The worker's stack mutex, when it has one, guarded by a clean-up record
// (an interrupt taken at an allocation under it must not leave it locked).
void lock_stack(dsc_worker *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::lock_guarded(rec, w->mutex);
}
void unlock_stack(dsc_worker *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::unlock_guarded(rec, w->mutex);
}

// Every field but own_input, from P (which the worker does not own).
void init_common(dsc_worker *w, const vec_bz *P, const dsc_options *options, dsc_result *result) {
  dsc_options_default(&w->own_options);
  w->options = options ? options : &w->own_options;
  const dsc_options *o = w->options;
  w->input = P;
  w->result = result;
  dsc_live_publish(result);
  int n = P->dim, d = n - 1;
  w->max_roots = o->max_roots >= 1 ? o->max_roots : d;
  w->depth_limit = o->max_depth >= 1 ? o->max_depth : default_depth_limit(P);
  w->newton_streak = o->newton_streak >= 1 ? o->newton_streak : 3;
  dsc_stack_init(&w->stack, 64);
  dsc_node_init(&w->prev);
  dsc_node_init(&w->cur);
  dsc_node_init(&w->child);
  dsc_transform_init(&w->tr);
  vec_bz_init2(&w->work, n > 0 ? n : 0);
  vec_bz_init2(&w->scratch, n > 2 ? n : 2);
  mpz_init(&w->jump);
  w->jump_bits = 0;
  w->have_prev = 0;
  w->mutex = nullptr;
  w->input_src = nullptr;
  w->max_bits = 0;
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

// Drops the pending cells that the root-free current cell shows to hold no
// root: those at or right of its left end when `work` has no positive root,
// and (with order nonzero) those ending at or left of it when `work` has no
// negative root.
void prune(dsc_worker *w) {
  int J = dsc_bz_no_root_right(&w->work);
  int K = w->options->order ? dsc_bz_no_root_left(&w->work) : 0;
  if (!J && !K) return;
  dsc_node *cur = &w->cur;
  bz *end = &w->child.c;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack *S = &w->stack;
  int out = S->bottom;
  for (int i = S->bottom; i < S->top; i++) {
    dsc_node *nd = &S->nodes[i];
    int drop = J && dyad_cmp_z_2exp(&nd->c, -nd->k, &cur->c, -cur->k) >= 0;
    if (!drop && K) {
      mpz_add_ui(end, &nd->c, 1);
      drop = dyad_cmp_z_2exp(end, -nd->k, &cur->c, -cur->k) <= 0;
    }
    if (drop) {
      w->result->pruned++;
      continue;
    }
    if (out != i) {
      // Records move bitwise: each keeps an integer of its own.
      dsc_node t = S->nodes[out];
      S->nodes[out] = *nd;
      *nd = t;
    }
    out++;
  }
  S->top = out;
  unlock_stack(w, &rec);
}

// Pushes the two halves of the current cell (end signs undetermined), the
// half to process first on top.
void push_children(dsc_worker *w) {
  dsc_node *cur = &w->cur, *ch = &w->child;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  for (int pass = 0; pass < 2; pass++) {
    int right = (pass == 0) == (w->options->order == 0);
    if (right)
      dsc_node_child_right(ch, cur, 3);
    else
      dsc_node_child_left(ch, cur, 3);
    ch->parent_var = cur->var_hi;
    dsc_stack_push(&w->stack, ch);
  }
  if (w->stack.high > w->result->max_stack) w->result->max_stack = w->stack.high;
  unlock_stack(w, &rec);
}

// s == 2^(L-1), for s > 0.
bool is_half(const bz *s, long L) {
  return mpz_sgn(s) > 0 && (long)mpz_sizeinbase(s, 2) == L && (long)mpz_scan1(s, 0) == L - 1;
}

// s < 2^L, for s >= 0.
bool below_pow(const bz *s, long L) { return mpz_sgn(s) == 0 || (long)mpz_sizeinbase(s, 2) <= L; }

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

// The Newton-Descartes jump on the current cell's polynomial: 1 when the
// subcell (jump_bits, jump) of the cell provably holds every root of the
// cell, 0 when no target was found or a side holds a root, -1 when a side
// stayed undecided.
int newton_jump(dsc_worker *w) {
  const vec_bz *P = &w->work;
  dsc_node *cur = &w->cur;
  long L = (long)cur->newton_level - 1;
  w->jump_bits = (int)L;
  if (P->dim <= 2 || L <= 0) return 0;
  if ((long)cur->k + L > (long)w->depth_limit) {
    L = (long)w->depth_limit - cur->k;
    if (L <= 0) return 0;
  }
  w->jump_bits = (int)L;
  int d = P->dim - 1;
  mpfr_prec_t prec = (mpfr_prec_t)(L + 64);
  mpfr_t xi, p, dp, c, t[4], lam[6], a, b;
  mpfr_inits2(prec, xi, p, dp, c, a, b, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_init2(t[j], prec);
  for (int j = 0; j < 6; j++) mpfr_init2(lam[j], prec);
  int xs[4], nt = 0, nl = 0, result = 0;
  bz *s = &w->child.c;  // scratch integers: the child is free here
  bz *s1 = &w->tr.t;
  mpz_t top;
  mpz_init(top);
  vec_bz ref;  // P(1 - x), made when a right side is tested
  int have_ref = 0;

  // Newton corrections t = P/P' at 1/8, 3/8, 5/8, 7/8 with |t| <= 1.
  for (int j = 0; j < 4; j++) {
    mpfr_set_ui_2exp(xi, (unsigned long)(2 * j + 1), -3, MPFR_RNDN);
    mpfr_set_z(p, &P->data[d], MPFR_RNDN);
    mpfr_set_zero(dp, 1);
    for (int i = d - 1; i >= 0; i--) {
      mpfr_fma(dp, dp, xi, p, MPFR_RNDN);
      mpfr_set_z(c, &P->data[i], MPFR_RNDN);
      mpfr_fma(p, p, xi, c, MPFR_RNDN);
    }
    if (mpfr_zero_p(dp) || !mpfr_number_p(dp) || !mpfr_number_p(p)) continue;
    mpfr_div(t[nt], p, dp, MPFR_RNDN);
    if (!mpfr_number_p(t[nt]) || mpfr_cmpabs_ui(t[nt], 1) > 0) continue;
    xs[nt++] = 2 * j + 1;
  }
  if (nt < 2) goto done;

  // Where the secants through pairs of those points meet the axis.
  for (int i = 0; i < nt; i++)
    for (int j = i + 1; j < nt; j++) {
      if (mpfr_equal_p(t[i], t[j])) continue;
      // lambda = xi_i - (xi_i - xi_j) t_i / (t_i - t_j)
      mpfr_sub(b, t[i], t[j], MPFR_RNDN);
      mpfr_mul_si(a, t[i], xs[i] - xs[j], MPFR_RNDN);
      mpfr_div_2ui(a, a, 3, MPFR_RNDN);
      mpfr_div(a, a, b, MPFR_RNDN);
      mpfr_set_ui_2exp(xi, (unsigned long)xs[i], -3, MPFR_RNDN);
      mpfr_sub(lam[nl], xi, a, MPFR_RNDN);
      if (!mpfr_number_p(lam[nl]) || mpfr_sgn(lam[nl]) < 0 || mpfr_cmp_ui(lam[nl], 1) >= 0) continue;
      nl++;
    }
  if (nl == 0) goto done;

  {
    // u = 1/(8 d_in): estimates closer than u count as one cluster.
    long din = (long)w->input->dim - 1;
    if (din < 1) din = 1;
    mpfr_set_ui(c, 1, MPFR_RNDN);
    mpfr_div_ui(c, c, (unsigned long)(8 * din), MPFR_RNDN);
    int freel[6];
    for (int i = 0; i < nl; i++) freel[i] = 1;
    for (int at = 0;; at++) {
      int best = -1, most = 0;
      for (int i = 0; i < nl; i++) {
        if (!freel[i]) continue;
        int near = 0;
        for (int j = 0; j < nl; j++) {
          if (!freel[j]) continue;
          mpfr_sub(a, lam[j], lam[i], MPFR_RNDN);
          if (mpfr_cmpabs(a, c) <= 0) near++;
        }
        if (near > most) {
          best = i;
          most = near;
        }
      }
      if (best < 0) {
        result = 0;
        goto done;
      }
      // s = floor(lambda 2^(L+2)); an estimate in the outer quarter of its
      // cell of width 2^-L aims one level wider.
      mpfr_mul_2ui(a, lam[best], (unsigned long)(L + 2), MPFR_RNDN);
      mpfr_get_z(s, a, MPFR_RNDD);
      if (L > 1 && mpz_tstbit(s, 0) == mpz_tstbit(s, 1)) {
        L--;
        mpz_fdiv_q_2exp(s, s, 3);
      } else {
        mpz_fdiv_q_2exp(s, s, 2);
      }
      w->jump_bits = (int)L;
      for (int j = 0; j < nl; j++) {
        if (!freel[j]) continue;
        mpfr_sub(a, lam[j], lam[best], MPFR_RNDN);
        if (mpfr_cmpabs(a, c) <= 0) freel[j] = 0;
      }
      int tested = mpz_sgn(s) >= 0 && below_pow(s, L);
      if (tested) {
        result = 1;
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
          // The right side ((s+1)/2^L, 1), read as (0, (2^L - s - 1)/2^L)
          // on the frame of P(1 - x): the same sign variations, without a
          // shift by the long numerator s + 1.
          if (!have_ref) {
            vec_bz_init_copy(&ref, P);
            dsc_bz_shift_1(&ref);
            dsc_bz_negate_var(&ref);
            have_ref = 1;
          }
          mpz_set_ui(s1, 0);
          result = side_free(w, &ref, s1, top, L);
        }
        if (result == 1) {
          mpz_set(&w->jump, s);
          goto done;
        }
      } else {
        result = 0;
      }
      if (at < nl - 1 && (!tested || (at == 0 && result == 0))) continue;
      goto done;
    }
  }

done:
  if (have_ref) vec_bz_clear(&ref);
  mpz_clear(top);
  mpfr_clears(xi, p, dp, c, a, b, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_clear(t[j]);
  for (int j = 0; j < 6; j++) mpfr_clear(lam[j]);
  return result;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Workers

void dsc_bz_worker_init(dsc_worker *w, const vec_bz *P, const dsc_options *options, dsc_result *result) {
  init_common(w, P, options, result);
  vec_bz_init(&w->own_input);
}

void dsc_bz_worker_init_z(dsc_worker *w, const vec_bz *source, int prec, const dsc_options *options,
                          dsc_result *result) {
  vec_bz_init_copy(&w->own_input, source);
  init_common(w, &w->own_input, options, result);
  w->input_src = source;
  w->max_bits = dup_bz_max_bits(source);
}

void dsc_bz_worker_clear(dsc_worker *w) {
  dsc_live_withdraw(w->result);
  dsc_stack_clear(&w->stack);
  dsc_node_clear(&w->prev);
  dsc_node_clear(&w->cur);
  dsc_node_clear(&w->child);
  dsc_transform_clear(&w->tr);
  vec_bz_clear(&w->work);
  vec_bz_clear(&w->scratch);
  mpz_clear(&w->jump);
  vec_bz_clear(&w->own_input);
  w->input = nullptr;
  w->input_src = nullptr;
}

void dsc_bz_worker_seed_cell(dsc_worker *w, const bz *c, int k) {
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = w->start_prec;
  n.trunc_order = w->options->trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(&w->stack, &n);
  dsc_node_clear(&n);
}

void dsc_bz_worker_seed_root(dsc_worker *w) { dsc_bz_worker_seed_cell(w, nullptr, 0); }

void dsc_bz_worker_seed_node(dsc_worker *w, const dsc_node *node) {
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, node);
  unlock_stack(w, &rec);
  w->have_prev = 0;
}

int dsc_bz_worker_step(dsc_worker *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1, 2. Stop at the roots cap; take a cell.
  if (live_count(&R->isolated) >= w->max_roots) return 0;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  if (w->stack.top == w->stack.bottom) {
    unlock_stack(w, &rec);
    return 0;
  }
  dsc_stack_pop(cur, &w->stack);
  unlock_stack(w, &rec);
  int m = cur->mid_done;

  // 3. Statistics.
  R->nodes_done++;
  if (cur->prec > R->max_prec) R->max_prec = cur->prec;
  if (w->max_bits > R->max_bits) R->max_bits = w->max_bits;
  if (cur->k > R->deepest) R->deepest = cur->k;
  cur->trunc_off = cur->split_count = 0;

  // 4. The change of frame from the previous cell, or from the input.
  double t0 = sarn_clock();
  dsc_transform *tr = &w->tr;
  dsc_node_transform(tr, w->have_prev ? &w->prev : nullptr, cur);
  int up = w->have_prev && tr->e > 0;
  int fresh = 0;
  // Moving up, an undeflated working polynomial equals the input's frame of
  // the target cell; that frame is reached by a shift of at most k bits,
  // often far shorter than the upward shift after a deep descent.
  int shorter = up && w->work.dim == w->input->dim && (long)cur->k < (long)bits_of(&tr->t);
  if (!w->have_prev || (up && (o->recompute_up || shorter))) {
    vec_bz_set(&w->work, w->input);
    if (w->have_prev) dsc_node_transform(tr, nullptr, cur);
    R->fresh_frames++;
    fresh = 1;
  }
  int tb = bits_of(&tr->t);
  if (tb) R->shifted_frames++;
  R->scale_sum += tr->e < 0 ? -tr->e : tr->e;
  R->shift_bits += tb;
  if (up || fresh) R->fresh_shift_bits += tb;
  dsc_bz_change_frame(&w->work, tr->e, &tr->t, tr->scale_first);
  R->frames++;
  dsc_node_set(&w->prev, cur);
  w->have_prev = 1;
  double t1 = sarn_clock();
  R->t_frame += t1 - t0;

  // 5. The midpoint: a root there is recorded and divided out.
  int sigma = 3, D = 0;
  if (!m) {
    sigma = dsc_bz_sgn_at_2exp(&w->work, 1);
    while (sigma == 0 && dsc_bz_deflate_half(&w->work)) {
      if (!D) {
        dsc_node_child_right(&w->child, cur, 0);
        dsc_stack_push(&R->exact, &w->child);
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
  if (V.exit != 2 && V.lower == V.upper) {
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
    prune(w);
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
    if (s0 && s1 && sigma && sigma != 3) {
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
  if (o->quick_split && V.lower == 2 && V.upper == 2 && V.exit != 2 &&
      live_count(&R->isolated) + 1 < w->max_roots) {
    t1 = sarn_clock();
    int s0 = dsc_bz_sgn_at_0(&w->work), s1 = dsc_bz_sgn_at_1(&w->work);
    if (sigma == 3) sigma = dsc_bz_sgn_at_2exp(&w->work, 1);
    R->t_mid += sarn_clock() - t1;
    if (sigma == 0) {
      if (!m) {
        dsc_node_child_right(&w->child, cur, 0);
        dsc_stack_push(&R->exact, &w->child);
      }
    } else if (s0 && s1 && s0 * sigma < 0 && s1 * sigma < 0) {
      dsc_node_child_left(&w->child, cur, sigma);
      w->child.var_lo = w->child.var_hi = 1;
      dsc_stack_push(&R->isolated, &w->child);
      dsc_node_child_right(&w->child, cur, sigma);
      w->child.var_lo = w->child.var_hi = 1;
      dsc_stack_push(&R->isolated, &w->child);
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
        bz *s = &w->jump, *s1 = &w->tr.t;
        // Roots at the ends of the target are recorded here: the sides
        // were shown root-free only in their interiors.
        if (mpz_sgn(s) > 0 && !is_half(s, L) && dsc_bz_sgn_at_frac(&w->work, s, (int)L, &w->scratch) == 0) {
          dsc_node_descend(&w->child, cur, (int)L, s);
          dsc_stack_push(&R->exact, &w->child);
        }
        mpz_add_ui(s1, s, 1);
        if ((long)mpz_sizeinbase(s1, 2) <= L && !is_half(s1, L) &&
            dsc_bz_sgn_at_frac(&w->work, s1, (int)L, &w->scratch) == 0) {
          dsc_node_descend(&w->child, cur, (int)L, s1);
          dsc_stack_push(&R->exact, &w->child);
        }
        dsc_node_descend(&w->child, cur, (int)L, s);
        long lv = 2 * L + 2;
        w->child.newton_level = lv < (1L << 24) ? (int)lv : (1 << 24);
        w->child.newton_wait = 0;
        w->child.newton_backoff = 1;
        sarn_cleanup r2;
        lock_stack(w, &r2);
        dsc_stack_push(&w->stack, &w->child);
        if (w->stack.high > R->max_stack) R->max_stack = w->stack.high;
        unlock_stack(w, &r2);
        R->newton_jumps++;
        R->t_newton += sarn_clock() - t1;
        return 1;
      }
      R->t_newton += sarn_clock() - t1;
      cur->newton_level = L <= 6 ? 4 : (int)((L + 1) / 2);
      if (level <= 4) {
        int b = 2 * cur->newton_backoff;
        cur->newton_backoff = b < 64 ? b : 64;
        cur->newton_wait = cur->newton_backoff;
      } else {
        cur->newton_wait = cur->newton_backoff = 1;
      }
    }
  }

  // 13. Bisection.
  push_children(w);
  return 1;
}

void dsc_bz_worker_set_root(dsc_worker *w) {
  dsc_stack_set_root(&w->stack);
  dsc_node_set_root(&w->prev);
  dsc_node_set_root(&w->cur);
  dsc_node_set_root(&w->child);
  bz_set_root(&w->tr.t);
  vec_bz_set_root(&w->work);
  vec_bz_set_root(&w->scratch);
  bz_set_root(&w->jump);
  vec_bz_set_root(&w->own_input);
  dsc_result_set_root(w->result);
}

void dsc_bz_worker_run(dsc_worker *w) {
  vemo_heap *h = sarn_default_heap();
  for (;;) {
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    int more;
    do {
      more = dsc_bz_worker_step(w);
    } while (more && vemo_heap_bytes(h) <= limit);
    dsc_bz_worker_set_root(w);
    collecte_heap(h);
    unmark_heap(h);
    if (!more) return;
  }
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The scheduler for this engine

namespace {

dsc_steal_stats bz_stats = DSC_STEAL_STATS_INITIALIZER;

struct bz_engine {
  typedef dsc_worker worker;
  typedef vec_bz poly;
  typedef vec_bz source;
  static void init(worker *w, const poly *P, const dsc_options *o, dsc_result *r) { dsc_bz_worker_init(w, P, o, r); }
  static void init_z(worker *w, const source *Z, int prec, const dsc_options *o, dsc_result *r) {
    dsc_bz_worker_init_z(w, Z, prec, o, r);
  }
  static void clear(worker *w) { dsc_bz_worker_clear(w); }
  static void seed_root(worker *w) { dsc_bz_worker_seed_root(w); }
  static void seed_node(worker *w, const dsc_node *n) { dsc_bz_worker_seed_node(w, n); }
  static int step(worker *w) { return dsc_bz_worker_step(w); }
  static void set_root(worker *w) { dsc_bz_worker_set_root(w); }
  static void run(worker *w) { dsc_bz_worker_run(w); }
  static void isolate_01(dsc_result *r, const poly *P, const dsc_options *o) { dsc_bz_isolate_01(r, P, o); }
  static int poly_len(const poly *P) { return P->dim; }
  static int source_len(const source *Z) { return Z->dim; }
  static dsc_steal_stats *stats() { return &bz_stats; }
};

typedef dsc_sched<bz_engine> bz_sched;

// A stack holding the one cell (c, k) as seeded cells are made.
void one_cell_stack(dsc_stack *s, const bz *c, int k, const dsc_options *o) {
  dsc_stack_init(s, 1);
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = 0;
  n.trunc_order = o && o->trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

// One worker on the calling thread, from the root cell.
void run_root(dsc_result *result, const vec_bz *P, const dsc_options *options) {
  dsc_worker w;
  dsc_bz_worker_init(&w, P, options, result);
  dsc_bz_worker_seed_root(&w);
  dsc_bz_worker_run(&w);
  dsc_bz_worker_clear(&w);
}

// One half-line of Q (the negative one through x -> -x), scaled into (0, 1)
// by its root bound; 0 when Q has no root bound.
int half_line(dsc_result *result, const vec_bz *Q, int negative, const dsc_options *options) {
  vec_bz q;
  vec_bz_init_copy(&q, Q);
  if (negative) dsc_bz_negate_var(&q);
  int e = dsc_bz_root_bound_pos(&q);
  if (negative)
    result->bound_neg = e;
  else
    result->bound_pos = e;
  if (e == -1000000000) {
    vec_bz_clear(&q);
    return 0;
  }
  dsc_bz_scale_2exp(&q, e);
  dsc_result local;
  dsc_result_init(&local);
  if (options && options->threads > 1)
    dsc_bz_isolate_01_par(&local, &q, options, options->threads);
  else
    run_root(&local, &q, options);
  dsc_result_accumulate(result, &local, e, negative);
  dsc_result_clear(&local);
  vec_bz_clear(&q);
  return 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Drivers

void dsc_bz_isolate_01(dsc_result *result, const vec_bz *P, const dsc_options *options) {
  if (P->dim < 2) return;
  if (options && options->threads > 1) {
    dsc_bz_isolate_01_par(result, P, options, options->threads);
    return;
  }
  run_root(result, P, options);
}

void dsc_bz_mark_bounds(dsc_result *result, const vec_bz *P, const bz *c, int k) {
  vec_bz scratch;
  vec_bz_init_copy(&scratch, P);
  if (scratch.dim < 2) vec_bz_resize(&scratch, 2, 0);
  dsc_node n;
  dsc_node_init(&n);
  if (c) mpz_set(&n.c, c);
  for (int side = 0; side < 2; side++) {
    if (side) mpz_add_ui(&n.c, &n.c, 1);
    if (dsc_bz_sgn_at_frac(P, &n.c, k, &scratch) == 0) {
      n.k = k;
      dsc_stack_push(&result->exact, &n);
    }
  }
  dsc_node_clear(&n);
  vec_bz_clear(&scratch);
}

void dsc_bz_isolate_cell(dsc_result *result, const vec_bz *P, const bz *c, int k, const dsc_options *options) {
  if (P->dim < 2) return;
  dsc_bz_mark_bounds(result, P, c, k);
  if (options && options->threads > 1) {
    dsc_stack s;
    one_cell_stack(&s, c, k, options);
    dsc_bz_isolate_01_par_from(result, P, options, options->threads, &s);
    dsc_stack_clear(&s);
    return;
  }
  dsc_worker w;
  dsc_bz_worker_init(&w, P, options, result);
  dsc_bz_worker_seed_cell(&w, c, k);
  dsc_bz_worker_run(&w);
  dsc_bz_worker_clear(&w);
}

void dsc_bz_isolate_cell_par(dsc_result *result, const vec_bz *P, const bz *c, int k, const dsc_options *options,
                             int threads) {
  if (P->dim < 2) return;
  dsc_options o;
  if (options)
    o = *options;
  else
    dsc_options_default(&o);
  dsc_stack s;
  one_cell_stack(&s, c, k, &o);
  dsc_bz_isolate_01_par_from(result, P, &o, threads, &s);
  dsc_stack_clear(&s);
}

int dsc_bz_isolate(dsc_result *result, const vec_bz *P, const dsc_options *options) {
  if (P->dim < 2) return 1;
  vec_bz Q;
  vec_bz_init(&Q);
  int m = dsc_bz_deflate_zero(&Q, P);
  if (m > 0) {
    dsc_node n;
    dsc_node_init(&n);
    dsc_stack_push(&result->exact, &n);
    dsc_node_clear(&n);
  }
  int ok = 1;
  if (Q.dim > 1) {
    ok = half_line(result, &Q, 0, options);
    if (ok) ok = half_line(result, &Q, 1, options);
  }
  vec_bz_clear(&Q);
  return ok;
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

void dsc_bz_isolate_01_par_from_z(dsc_result *result, const vec_bz *source, int prec, const dsc_options *options,
                                  int threads, const dsc_stack *seeds) {
  bz_sched::par_from(result, nullptr, source, prec, options, threads, seeds);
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
