// The parts of the three Descartes isolation engines (exact, double
// interval, MPFI interval) that are the same over their worker records:
// stack locking and the pushes of children, jump targets and retried cells,
// pruning, taking a cell, the change of frame from the previous cell, the
// target choice of the Newton-Descartes jump, the interval engines' cell
// outcomes and cached truncated frame, the seeds, the heap-collecting run
// and the drivers.  Written once as templates over the worker record W or
// over the engine traits E of the scheduler (dsc_sched_impl.h), and
// instantiated by each engine in its own source, so that the compile flags
// of the double-interval engine (rounding-math, no contraction) apply to
// every instantiation that computes on its numbers.
//
// Internal: nothing here is exported.  Plain records only: nothing with a
// destructor lives in these frames, which a raise may cross.
//
// Beyond the scheduler's, the engine traits E supply (most of them forwarded
// by SARN_DSC_ENGINE_FORWARD):
//   guard, enter(guard *), leave(guard *)   set up and restore the
//                                           floating-point state an entry
//                                           that computes needs (empty for
//                                           the exact and MPFI engines)
//   seed_cell(w, c, k)                      the engine's exported seed
//   par(result, P, options, threads)        its unit-interval scheduler entry
//   par_from(result, P, options, threads, seeds)
//   max_prec(P)                             the largest cell precision for P
//   shorter(w)                              moving up, whether recomputing
//                                           from the input is the shorter way
//   poly_init, poly_init_copy, poly_clear, poly_set, poly_set_root
//   change_frame(P, e, t, scale_first)
//   negate_var(P), root_bound_pos(P), scale_2exp(P, e), deflate_zero(Q, P)
//   sgn_at_frac(P, r, k, scratch), bound_scratch(scratch, P)
//   seed_counts_stack                       seeding a node raises max_stack
//   sgn_at_0, sgn_at_1, sgn_at_2exp, var_01, frame_trunc, pellet_tight
// and, for the truncated examination of the interval engines:
//   input_len(w)                            the input's length
//   deriv(w), deriv_frame(w)                the input's derivative and the
//                                           buffer of its truncated frame
//   fit_frame(w, v)                         v (and the tail scratch, when
//                                           the engine's frames need it) to
//                                           the input's length
//   trunc_mid_sign(w, T)                    the midpoint sign on T
//   trunc_timed                             the count and the midpoint sign
//                                           on T go to t_count and t_mid
// and the worker records share the fields of the exact engine's dsc_worker
// (stack, prev, cur, child, tr, work, scratch, jump, jump_bits, have_prev,
// prec, start_prec, max_bits, result, input, input_src, options,
// own_options, max_roots, depth_limit, newton_streak, mutex).
#ifndef SARN_DSC_ENGINE_IMPL_H
#define SARN_DSC_ENGINE_IMPL_H

#include <limits.h>
#include <mpfr.h>
#include <stdint.h>

#include "realroots/dsc.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_common_impl.h"
#include "realroots/dsc_impl.h"
#include "realroots/dsc_sched_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/dyad.h"
#include "types/scalar.h"
#include "types/vec.h"

// The members of an engine's traits that forward to its exported functions
// dsc_<P>_... and to the functions <V>_... of its polynomial vectors.  The
// traits define worker, poly, source, guard, enter, leave,
// seed_counts_stack, stats, max_prec, shorter and bound_scratch themselves.
#define SARN_DSC_ENGINE_FORWARD(P, V)                                                                           \
  static void init(worker *w, const poly *p, const dsc_options *o, dsc_result *r) {                             \
    dsc_##P##_worker_init(w, p, o, r);                                                                          \
  }                                                                                                             \
  static void init_z(worker *w, const source *z, int prec, const dsc_options *o, dsc_result *r) {               \
    dsc_##P##_worker_init_z(w, z, prec, o, r);                                                                  \
  }                                                                                                             \
  static void clear(worker *w) { dsc_##P##_worker_clear(w); }                                                   \
  static void seed_root(worker *w) { dsc_##P##_worker_seed_root(w); }                                           \
  static void seed_cell(worker *w, const bz *c, int k) { dsc_##P##_worker_seed_cell(w, c, k); }                 \
  static void seed_node(worker *w, const dsc_node *n) { dsc_##P##_worker_seed_node(w, n); }                     \
  static int step(worker *w) { return dsc_##P##_worker_step(w); }                                               \
  static void set_root(worker *w) { dsc_##P##_worker_set_root(w); }                                             \
  static void run(worker *w) { dsc_##P##_worker_run(w); }                                                       \
  static void isolate_01(dsc_result *r, const poly *p, const dsc_options *o) { dsc_##P##_isolate_01(r, p, o); } \
  static void par(dsc_result *r, const poly *p, const dsc_options *o, int threads) {                            \
    dsc_##P##_isolate_01_par(r, p, o, threads);                                                                 \
  }                                                                                                             \
  static void par_from(dsc_result *r, const poly *p, const dsc_options *o, int threads, const dsc_stack *s) {   \
    dsc_##P##_isolate_01_par_from(r, p, o, threads, s);                                                         \
  }                                                                                                             \
  static int poly_len(const poly *p) { return p->dim; }                                                         \
  static int source_len(const source *z) { return z->dim; }                                                     \
  static void poly_init(poly *p) { V##_init(p); }                                                               \
  static void poly_init_copy(poly *p, const poly *q) { V##_init_copy(p, q); }                                   \
  static void poly_clear(poly *p) { V##_clear(p); }                                                             \
  static void poly_set(poly *p, const poly *q) { V##_set(p, q); }                                               \
  static void poly_set_root(poly *p) { V##_set_root(p); }                                                       \
  static void change_frame(poly *p, int e, const bz *t, int scale_first) {                                      \
    dsc_##P##_change_frame(p, e, t, scale_first);                                                               \
  }                                                                                                             \
  static void negate_var(poly *p) { dsc_##P##_negate_var(p); }                                                  \
  static int root_bound_pos(const poly *p) { return dsc_##P##_root_bound_pos(p); }                              \
  static void scale_2exp(poly *p, int e) { dsc_##P##_scale_2exp(p, e); }                                        \
  static int deflate_zero(poly *q, const poly *p) { return dsc_##P##_deflate_zero(q, p); }                      \
  static int sgn_at_frac(const poly *p, const bz *r, int k, poly *scratch) {                                    \
    return dsc_##P##_sgn_at_frac(p, r, k, scratch);                                                             \
  }                                                                                                             \
  static int sgn_at_0(const poly *p) { return dsc_##P##_sgn_at_0(p); }                                          \
  static int sgn_at_1(const poly *p) { return dsc_##P##_sgn_at_1(p); }                                          \
  static int sgn_at_2exp(const poly *p, int e) { return dsc_##P##_sgn_at_2exp(p, e); }                          \
  static void var_01(dsc_var01_count *v, const poly *p, int bound, poly *scratch) {                             \
    dsc_##P##_var_01(v, p, bound, scratch);                                                                     \
  }                                                                                                             \
  static int frame_trunc(poly *t, const poly *p, const bz *c, int k, int m, poly *scratch) {                    \
    return dsc_##P##_frame_trunc(t, p, c, k, m, scratch);                                                       \
  }                                                                                                             \
  static int pellet_tight(const poly *p, poly *scratch) { return dsc_##P##_pellet_tight(p, scratch); }

namespace sarn::dsc_engine {

using sarn::dsc::bit_length;

// The guard part of the traits of an engine whose entries need no
// floating-point set-up.
struct no_fp_setup {
  struct guard {};
  static void enter(guard *) {}
  static void leave(guard *) {}
};

inline int bits_of(const bz *z) { return mpz_sgn(z) ? (int)mpz_sizeinbase(z, 2) : 0; }

// d (tau + 2 + b) + 64 in 64 bits, clamped to INT_MAX, for the degree d >= 1
// and the coefficient size tau; b is the bit length of d.
inline int depth_limit_of(long d, long tau) {
  long v = d * (tau + 2 + bit_length((int)d)) + 64;
  return v > INT_MAX ? INT_MAX : (int)v;
}

// The prec of a seeded cell: the option clipped to the maximum, the maximum
// when the option is 0 or less.
inline int seed_prec(int option, int maxp) { return option <= 0 || option > maxp ? maxp : option; }

// s == 2^(L-1), for s > 0.
inline bool is_half(const bz *s, long L) {
  return mpz_sgn(s) > 0 && (long)mpz_sizeinbase(s, 2) == L && (long)mpz_scan1(s, 0) == L - 1;
}

// s < 2^L, for s >= 0.
inline bool below_pow(const bz *s, long L) { return mpz_sgn(s) == 0 || (long)mpz_sizeinbase(s, 2) <= L; }

inline bool definite(int s) { return s == 1 || s == -1; }

// The sign of the integer polynomial Z at (c 2^L + a)/2^(k + L), the point
// a/2^L of the frame of the cell (c, k).
inline int exact_sign_at(const vec_bz *Z, const dsc_node *cell, const bz *a, int L) {
  mpz_t z;
  mpz_init(z);
  mpz_mul_2exp(z, &cell->c, (mp_bitcnt_t)L);
  mpz_add(z, z, a);
  vec_bz s;  // the two integers the sign needs
  vec_bz_init2(&s, 2);
  int r = dsc_bz_sgn_at_frac(Z, z, cell->k + L, &s);
  vec_bz_clear(&s);
  mpz_clear(z);
  return r;
}

// The exact sign of the integer polynomial Z at the midpoint of the cell.
inline int exact_mid_sign(const vec_bz *Z, const dsc_node *cell) {
  bz one;
  mpz_init_set_ui(&one, 1);
  int r = exact_sign_at(Z, cell, &one, 1);
  mpz_clear(&one);
  return r;
}

// ---------------------------------------------------------------------------
// The stack

// The worker's stack mutex, when it has one, guarded by a clean-up record
// (an interrupt taken at an allocation under it must not leave it locked).
template <class W>
void lock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::lock_guarded(rec, w->mutex);
}
template <class W>
void unlock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::unlock_guarded(rec, w->mutex);
}

// Pushes a node on the worker's own stack under its mutex; the result's
// max_stack follows the stack's high mark.
template <class W>
void push_own(W *w, const dsc_node *n) {
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, n);
  if (w->stack.high > w->result->max_stack) w->result->max_stack = w->stack.high;
  unlock_stack(w, &rec);
}

// Pushes the two halves of the current cell (end signs undetermined), the
// half to process first on top; children inherit the cell's fields.
template <class W>
void push_children(W *w) {
  dsc_node *cur = &w->cur, *ch = &w->child;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  for (int pass = 0; pass < 2; pass++) {
    int right = (pass == 0) == (w->options->order == 0);
    if (right)
      dsc_node_child_right(ch, cur, DSC_SGN_UNKNOWN);
    else
      dsc_node_child_left(ch, cur, DSC_SGN_UNKNOWN);
    ch->parent_var = cur->var_hi;
    dsc_stack_push(&w->stack, ch);
  }
  if (w->stack.high > w->result->max_stack) w->result->max_stack = w->stack.high;
  unlock_stack(w, &rec);
}

// Drops the pending cells that the root-free current cell shows to hold no
// root: with J (its polynomial has no positive root) those at or right of
// its left end, with K (no negative root) those ending at or left of it.
template <class W>
void prune(W *w, int J, int K) {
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

// Steps 1 to 3 of a step: false at the roots cap or on an empty stack;
// otherwise the popped cell is in cur and the statistics count it.
template <class W>
bool take_cell(W *w) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  if (dsc_stack_live(&R->isolated) >= w->max_roots) return false;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  if (w->stack.top == w->stack.bottom) {
    unlock_stack(w, &rec);
    return false;
  }
  dsc_stack_pop(cur, &w->stack);
  unlock_stack(w, &rec);
  R->nodes_done++;
  if (cur->prec > R->max_prec) R->max_prec = cur->prec;
  if (w->max_bits > R->max_bits) R->max_bits = w->max_bits;
  if (cur->k > R->deepest) R->deepest = cur->k;
  return true;
}

// ---------------------------------------------------------------------------
// The change of frame

// Moves `work` from the frame of prev (or of the input) to the frame of cur
// and counts the move; recomputes from the input when there is no previous
// frame, or moving up when the option recompute_up or E::shorter asks for
// it.  Returns the clock at the end (the frame's time goes to t_frame).
template <class E>
double move_frame(typename E::worker *w) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  double t0 = sarn_clock();
  dsc_transform *tr = &w->tr;
  dsc_node_transform(tr, w->have_prev ? &w->prev : nullptr, cur);
  int up = w->have_prev && tr->e > 0;
  int fresh = 0;
  if (!w->have_prev || (up && (w->options->recompute_up || E::shorter(w)))) {
    E::poly_set(&w->work, w->input);
    if (w->have_prev) dsc_node_transform(tr, nullptr, cur);
    R->fresh_frames++;
    fresh = 1;
  }
  int tb = bits_of(&tr->t);
  if (tb) R->shifted_frames++;
  R->scale_sum += tr->e < 0 ? -tr->e : tr->e;
  R->shift_bits += tb;
  if (up || fresh) R->fresh_shift_bits += tb;
  E::change_frame(&w->work, tr->e, &tr->t, tr->scale_first);
  R->frames++;
  dsc_node_set(&w->prev, cur);
  w->have_prev = 1;
  double t1 = sarn_clock();
  R->t_frame += t1 - t0;
  return t1;
}

// ---------------------------------------------------------------------------
// The Newton-Descartes jump

// p and p' of the polynomial with the n coefficients coeff(i, c) at xi, by
// Horner with fused multiply-adds at the precision of p, dp and c.
template <class Coeff>
void horner_fma(int n, mpfr_ptr xi, mpfr_ptr p, mpfr_ptr dp, mpfr_ptr c, Coeff coeff) {
  int d = n - 1;
  coeff(d, p);
  mpfr_set_zero(dp, 1);
  for (int i = d - 1; i >= 0; i--) {
    mpfr_fma(dp, dp, xi, p, MPFR_RNDN);
    coeff(i, c);
    mpfr_fma(p, p, xi, c, MPFR_RNDN);
  }
}

// The Newton-Descartes jump on the cell polynomial of n coefficients, din
// the degree of the input: 1 when the subcell (jump_bits, jump) of cur
// provably holds every root of the cell, 0 when no target was found or a
// side may hold a root, -1 when a side test could not tell.
//
// eval(j, xi, p, dp, c) sets p and dp to the polynomial and its derivative
// at xi = (2j + 1)/8, or returns false to pass the point over (c is
// scratch).  sides(s, L, s1, top) tests the two sides of the target s/2^L in
// the cell (1 both root-free, 0, -1 as above), s1 and top scratch integers.
// The arithmetic is MPFR at L + 64 bits, rounding to nearest; `child.c`
// holds the target numerator and `tr.t` is scratch meanwhile.
template <class W, class Eval, class Sides>
int newton_jump(W *w, int n, long din, Eval eval, Sides sides) {
  dsc_node *cur = &w->cur;
  long L = (long)cur->newton_level - 1;
  w->jump_bits = (int)L;
  if (n <= 2 || L <= 0) return 0;
  if ((long)cur->k + L > (long)w->depth_limit) {
    L = (long)w->depth_limit - cur->k;
    if (L <= 0) return 0;
  }
  w->jump_bits = (int)L;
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

  // Newton corrections t = p/p' at 1/8, 3/8, 5/8, 7/8 with |t| <= 1.
  for (int j = 0; j < 4; j++) {
    mpfr_set_ui_2exp(xi, (unsigned long)(2 * j + 1), -3, MPFR_RNDN);
    if (!eval(j, xi, p, dp, c)) continue;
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
        result = sides(s, L, s1, top);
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
  mpz_clear(top);
  mpfr_clears(xi, p, dp, c, a, b, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_clear(t[j]);
  for (int j = 0; j < 6; j++) mpfr_clear(lam[j]);
  return result;
}

// The sides test of the interval engines: the closed sides [0, s/2^L] and
// [(s+1)/2^L, 1] of the target, each by no_root_in(lo, hi) (1 root-free,
// 0 not, -1 cannot tell); lo and top are scratch.
template <class NoRootIn>
int closed_sides(const bz *s, long L, bz *lo, bz *top, NoRootIn no_root_in) {
  mpz_set_ui(lo, 0);
  int r = no_root_in(lo, s);
  if (r == 1) {
    mpz_add_ui(lo, s, 1);
    mpz_set_ui(top, 0);
    mpz_setbit(top, (mp_bitcnt_t)L);
    r = no_root_in(lo, top);
  }
  return r;
}

// Which ends of the target (s/2^L, (s+1)/2^L) want their sign looked at:
// the sides were shown root-free only in their interiors, so a root at an
// end is recorded by the step; ends at 0, 1/2 and 1 are not the jump's to
// record.  s1 = s + 1 <= 2^L.
inline void jump_ends(const bz *s, const bz *s1, long L, bool *lo, bool *hi) {
  *lo = mpz_sgn(s) > 0 && !is_half(s, L);
  *hi = below_pow(s1, L) && !is_half(s1, L);
}

// A successful jump to (jump_bits, jump), with sl and sh the signs at its
// ends jump and tr.t = jump + 1: the ends of sign 0 go to the exact roots,
// and the target, with a fresh Newton level, no wait and backoff 1, to the
// worker's stack.
template <class W>
void take_jump(W *w, int sl, int sh) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  int L = w->jump_bits;
  bz *s = &w->jump, *s1 = &w->tr.t;
  if (sl == 0) {
    dsc_node_descend(&w->child, cur, L, s);
    dsc_stack_push(&R->exact, &w->child);
  }
  if (sh == 0) {
    dsc_node_descend(&w->child, cur, L, s1);
    dsc_stack_push(&R->exact, &w->child);
  }
  dsc_node_descend(&w->child, cur, L, s);
  long lv = 2L * L + 2;
  w->child.newton_level = lv < (1L << 24) ? (int)lv : (1 << 24);
  w->child.newton_wait = 0;
  w->child.newton_backoff = 1;
  push_own(w, &w->child);
  R->newton_jumps++;
}

// After a failed attempt made at `level` that ended with jump_bits L: the
// level of the next attempt, and the opportunities to skip before it
// (doubled up to 64 at the lowest level).
inline void newton_backoff(dsc_node *cur, int level, long L) {
  cur->newton_level = L <= 6 ? 4 : (int)((L + 1) / 2);
  if (level <= 4) {
    int b = 2 * cur->newton_backoff;
    cur->newton_backoff = b < DSC_NEWTON_BACKOFF_MAX ? b : DSC_NEWTON_BACKOFF_MAX;
    cur->newton_wait = cur->newton_backoff;
  } else {
    cur->newton_wait = cur->newton_backoff = 1;
  }
}

// ---------------------------------------------------------------------------
// Outcomes of a cell

// Pushes the two halves of cur onto the isolated cells, each holding one
// root, sigma the sign at the midpoint.
template <class W>
void isolate_halves(W *w, int sigma) {
  for (int side = 0; side < 2; side++) {
    if (side)
      dsc_node_child_right(&w->child, &w->cur, sigma);
    else
      dsc_node_child_left(&w->child, &w->cur, sigma);
    w->child.var_lo = w->child.var_hi = 1;
    dsc_stack_push(&w->result->isolated, &w->child);
  }
}

// Records cur's midpoint as an exact root.
template <class W>
void record_mid(W *w) {
  dsc_node_child_right(&w->child, &w->cur, 0);
  dsc_stack_push(&w->result->exact, &w->child);
}

// The interval engines' outcomes, each the return value 1 of the step: cur
// isolated; handed over with the count bounds of V; pushed back to be
// examined again; pushed back at twice its precision (at most the maximum).
template <class W>
int isolate_cur(W *w) {
  w->cur.var_lo = w->cur.var_hi = 1;
  dsc_stack_push(&w->result->isolated, &w->cur);
  return 1;
}

template <class W>
int hand_over(W *w, const dsc_var01_count *V) {
  w->cur.var_lo = V->lower;
  w->cur.var_hi = V->upper;
  dsc_stack_push(&w->result->undecided, &w->cur);
  return 1;
}

template <class W>
int retry(W *w) {
  push_own(w, &w->cur);
  return 1;
}

template <class W>
int raise_prec(W *w) {
  dsc_node *cur = &w->cur;
  cur->var_lo = cur->var_hi = -1;
  long p = 2L * cur->prec;
  cur->prec = p > w->start_prec ? w->start_prec : (int)p;
  w->result->raises++;
  return retry(w);
}

// An interval engine's cell whose full count left coefficients unsettled
// below the maximum precision: with the option pellet, Pellet's test on the
// full frame drops it (no root) or isolates it (one root, opposite signs at
// the ends); otherwise it is raised.  The return value of the step.
template <class E>
int pellet_or_raise(typename E::worker *w) {
  dsc_result *R = w->result;
  if (w->options->pellet) {
    R->pellet_tests++;
    int r = E::pellet_tight(&w->work, &w->scratch);
    if (r == 0) {
      R->pellet_none++;
      return 1;
    }
    int s0 = E::sgn_at_0(&w->work), s1 = E::sgn_at_1(&w->work);
    if (r == 1 && definite(s0) && definite(s1) && s0 != s1) {
      R->pellet_one++;
      return isolate_cur(w);
    }
  }
  R->raise_coeffs++;
  return raise_prec(w);
}

// The cached truncated frame T may be moved to cur: valid, of order m and
// cur's precision, not worn out, and made for cur or an ancestor.  Otherwise
// counts the first failing reason.
template <class W>
bool trunc_reusable(W *w, int m) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur, *tn = &w->trunc_node;
  if (!w->trunc_valid) {
    R->trunc_none++;
    return false;
  }
  if (w->trunc_order != m || w->trunc_prec != cur->prec) {
    R->trunc_mismatch++;
    return false;
  }
  if (w->trunc_reuse >= DSC_TRUNC_REUSE) {
    R->trunc_worn++;
    return false;
  }
  bool inside = tn->k <= cur->k;
  if (inside) {
    bz *q = &w->child.c;
    mpz_fdiv_q_2exp(q, &cur->c, (mp_bitcnt_t)(cur->k - tn->k));
    inside = mpz_cmp(q, &tn->c) == 0;
  }
  if (!inside) {
    R->trunc_outside++;
    return false;
  }
  return true;
}

// T was made for cur with order m.
template <class W>
void trunc_record(W *w, int m) {
  dsc_node_set(&w->trunc_node, &w->cur);
  w->trunc_valid = 1;
  w->trunc_reuse = 0;
  w->trunc_order = m;
  w->trunc_prec = w->cur.prec;
}

// Outcomes of the truncated examination.
enum { TRUNC_FULL = 0, TRUNC_DONE = 1, TRUNC_MID = 2 };

// The interval engines' examination of cur on its truncated frame T of
// order m = cur.trunc_order: TRUNC_DONE when the step is over (its return
// value 1), TRUNC_FULL to go on to the full frame, TRUNC_MID to go on to
// the midpoint sign with the count V made on T.  Skipped (TRUNC_FULL) for
// m <= 0, for a cell marked trunc_off and for m above a quarter of the
// degree.  T is moved down from the cached frame when that is reusable, else
// made from the input when the size test q (m + 2)^2 < 64 d^2 (in 64 bits,
// q the cell's precision or the maximum) allows.
template <class E>
int truncated(typename E::worker *w, dsc_var01_count *V) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  int m = cur->trunc_order, n = E::input_len(w);
  long d = (long)n - 1;
  if (m <= 0) {
    R->trunc_skip_order++;
    return TRUNC_FULL;
  }
  if (cur->trunc_off || m > d / DSC_TRUNC_ORDER_DIV) {
    R->trunc_skip_off++;
    return TRUNC_FULL;
  }
  if (trunc_reusable(w, m)) {
    dsc_node_transform(&w->tr, &w->trunc_node, cur);
    E::change_frame(&w->trunc, w->tr.e, &w->tr.t, w->tr.scale_first);
    dsc_node_set(&w->trunc_node, cur);
    w->trunc_reuse++;
  } else {
    w->trunc_valid = 0;
    int64_t q = cur->prec > 0 ? cur->prec : w->start_prec;
    if (q < 1) q = 1;
    if (q * (int64_t)(m + 2) * (m + 2) >= DSC_TRUNC_SIZE_RATIO * (int64_t)d * d) return TRUNC_FULL;
    E::fit_frame(w, &w->trunc);
    if (!E::frame_trunc(&w->trunc, w->input, &cur->c, cur->k, m, &w->tail)) return TRUNC_FULL;
    trunc_record(w, m);
    R->trunc_built++;
  }
  const typename E::poly *T = &w->trunc;
  R->trunc_counts++;
  double t0 = E::trunc_timed ? sarn_clock() : 0.0;
  E::var_01(V, T, 2, nullptr);
  if (E::trunc_timed) R->t_count += sarn_clock() - t0;
  if (V->upper == 0) {
    R->trunc_decided++;
    return TRUNC_DONE;
  }
  if (V->unsettled > 0) {
    R->trunc_doubled++;
    cur->trunc_doublings++;
    cur->trunc_order = cur->trunc_doublings > DSC_TRUNC_DOUBLINGS_MAX ? 0 : 2 * cur->trunc_order;
    w->trunc_valid = 0;
    return TRUNC_FULL;
  }
  if (V->upper >= 2) {
    if (o->quick_split && T->dim < n) {
      int s0 = E::sgn_at_0(T), s1 = E::sgn_at_1(T), sm = E::sgn_at_2exp(T, 1);
      if (definite(s0) && definite(s1) && definite(sm) && s0 == -sm && s1 == -sm && cur->split_count < DSC_SPLITS_MAX) {
        R->mid_splits++;
        cur->split_count++;
        push_children(w);
        return TRUNC_DONE;
      }
    }
    R->trunc_decided++;
    R->counts++;
    cur->var_hi = -1;
    cur->streak = 0;
    return TRUNC_MID;
  }
  // One variation, every coefficient settled: a derivative without sign
  // variation on the cell isolates it; else a definite midpoint sign splits.
  int s0 = E::sgn_at_0(T), s1 = E::sgn_at_1(T);
  const typename E::poly *dP = E::deriv(w);
  if (dP->dim >= 2 && definite(s0) && definite(s1) && s0 != s1) {
    typename E::poly *F = E::deriv_frame(w);
    E::fit_frame(w, F);
    if (E::frame_trunc(F, dP, &cur->c, cur->k, m, &w->tail)) {
      dsc_var01_count D;
      E::var_01(&D, F, 2, nullptr);
      if (D.upper == 0 && D.unsettled == 0) {
        R->deriv_isolated++;
        return isolate_cur(w);
      }
    }
  }
  if (cur->split_count < DSC_SPLITS_MAX) {
    t0 = E::trunc_timed ? sarn_clock() : 0.0;
    int sm = E::trunc_mid_sign(w, T);
    if (E::trunc_timed) R->t_mid += sarn_clock() - t0;
    if (definite(sm)) {
      R->mid_splits++;
      cur->split_count++;
      push_children(w);
      return TRUNC_DONE;
    }
  }
  R->trunc_inconclusive++;
  w->trunc_valid = 0;
  return TRUNC_FULL;
}

// ---------------------------------------------------------------------------
// Workers

// The fields every worker has, from P (not owned) with depth the default
// depth limit; buffers, prec, start_prec and own_input are the engine's.
template <class E, class Depth>
void init_shared(typename E::worker *w, const typename E::poly *P, const dsc_options *options, dsc_result *result,
                 Depth depth) {
  dsc_options_default(&w->own_options);
  w->options = options ? options : &w->own_options;
  const dsc_options *o = w->options;
  w->input = P;
  w->result = result;
  dsc_live_publish(result);
  int d = P->dim - 1;
  w->max_roots = o->max_roots >= 1 ? o->max_roots : d;
  w->depth_limit = o->max_depth >= 1 ? o->max_depth : depth(P);
  w->newton_streak = o->newton_streak >= 1 ? o->newton_streak : DSC_NEWTON_STREAK;
  dsc_stack_init(&w->stack, 64);
  dsc_node_init(&w->prev);
  dsc_node_init(&w->cur);
  dsc_node_init(&w->child);
  dsc_transform_init(&w->tr);
  mpz_init(&w->jump);
  w->jump_bits = 0;
  w->have_prev = 0;
  w->mutex = nullptr;
  w->input_src = nullptr;
  w->max_bits = 0;
}

// Clears what init_shared made, and the engine's work and scratch.
template <class E>
void clear_shared(typename E::worker *w) {
  dsc_live_withdraw(w->result);
  dsc_stack_clear(&w->stack);
  dsc_node_clear(&w->prev);
  dsc_node_clear(&w->cur);
  dsc_node_clear(&w->child);
  dsc_transform_clear(&w->tr);
  E::poly_clear(&w->work);
  E::poly_clear(&w->scratch);
  mpz_clear(&w->jump);
  w->input = nullptr;
  w->input_src = nullptr;
}

// Registers the shared fields and the result with the collector.
template <class E>
void set_root_shared(typename E::worker *w) {
  dsc_stack_set_root(&w->stack);
  dsc_node_set_root(&w->prev);
  dsc_node_set_root(&w->cur);
  dsc_node_set_root(&w->child);
  bz_set_root(&w->tr.t);
  E::poly_set_root(&w->work);
  E::poly_set_root(&w->scratch);
  bz_set_root(&w->jump);
  dsc_result_set_root(w->result);
}

// Pushes the cell (c, k) (c null: 0) with precision prec, the starting
// truncation order of the option trunc_mode and no doublings onto s.
inline void push_cell(dsc_stack *s, const bz *c, int k, int prec, int trunc_mode) {
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = prec;
  n.trunc_order = trunc_mode == 1 ? DSC_TRUNC_SEED_ORDER : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

// Seeds the cell (c, k), without locking.
template <class E>
void seed_cell(typename E::worker *w, const bz *c, int k) {
  typename E::guard g;
  E::enter(&g);
  push_cell(&w->stack, c, k, seed_prec(w->options->start_prec, w->start_prec), w->options->trunc_mode);
  E::leave(&g);
}

// Seeds a copy of the node under the mutex; the next step starts from the
// input.
template <class E>
void seed_node(typename E::worker *w, const dsc_node *node) {
  typename E::guard g;
  E::enter(&g);
  if (E::seed_counts_stack) {
    push_own(w, node);
  } else {
    sarn_cleanup rec;
    lock_stack(w, &rec);
    dsc_stack_push(&w->stack, node);
    unlock_stack(w, &rec);
  }
  w->have_prev = 0;
  E::leave(&g);
}

// Steps until a step returns 0, collecting the heap whenever it has grown
// past the limit since the mark.
template <class E>
void run(typename E::worker *w) {
  vemo_heap *h = sarn_default_heap();
  for (;;) {
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    int more;
    do {
      more = E::step(w);
    } while (more && vemo_heap_bytes(h) <= limit);
    E::set_root(w);
    collecte_heap(h);
    unmark_heap(h);
    if (!more) return;
  }
}

// ---------------------------------------------------------------------------
// Drivers

// One worker on the calling thread, seeded with the cell (c, k) (the root
// cell when root is set).
template <class E>
void run_cell(dsc_result *result, const typename E::poly *P, const dsc_options *options, const bz *c, int k,
              bool root) {
  typename E::worker w;
  E::init(&w, P, options, result);
  if (root)
    E::seed_root(&w);
  else
    E::seed_cell(&w, c, k);
  E::run(&w);
  E::clear(&w);
}

template <class E>
void isolate_01(dsc_result *result, const typename E::poly *P, const dsc_options *options) {
  if (P->dim < 2) return;
  if (options && options->threads > 1) {
    E::par(result, P, options, options->threads);
    return;
  }
  run_cell<E>(result, P, options, nullptr, 0, true);
}

template <class E>
void mark_bounds(dsc_result *result, const typename E::poly *P, const bz *c, int k) {
  typename E::guard g;
  E::enter(&g);
  typename E::poly scratch;
  E::bound_scratch(&scratch, P);
  dsc_node n;
  dsc_node_init(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  for (int side = 0; side < 2; side++) {
    if (side) mpz_add_ui(&n.c, &n.c, 1);
    if (E::sgn_at_frac(P, &n.c, k, &scratch) == 0) dsc_stack_push(&result->exact, &n);
  }
  dsc_node_clear(&n);
  E::poly_clear(&scratch);
  E::leave(&g);
}

template <class E>
void isolate_cell_par(dsc_result *result, const typename E::poly *P, const bz *c, int k, const dsc_options *options,
                      int threads) {
  if (P->dim < 2) return;
  dsc_options o;
  if (options)
    o = *options;
  else
    dsc_options_default(&o);
  dsc_stack s;
  dsc_stack_init(&s, 1);
  push_cell(&s, c, k, seed_prec(o.start_prec, E::max_prec(P)), o.trunc_mode);
  E::par_from(result, P, &o, threads, &s);
  dsc_stack_clear(&s);
}

template <class E>
void isolate_cell(dsc_result *result, const typename E::poly *P, const bz *c, int k, const dsc_options *options) {
  if (P->dim < 2) return;
  mark_bounds<E>(result, P, c, k);
  if (options && options->threads > 1) {
    isolate_cell_par<E>(result, P, c, k, options, options->threads);
    return;
  }
  run_cell<E>(result, P, options, c, k, false);
}

// One half-line of Q (the negative one through x -> -x), scaled into (0, 1)
// by its root bound, whose exponent goes to bound_pos or bound_neg; 0 when
// Q has no root bound.  Runs under the caller's floating-point state.
template <class E>
int half_line(dsc_result *result, const typename E::poly *Q, int negative, const dsc_options *options) {
  typename E::poly q;
  E::poly_init_copy(&q, Q);
  if (negative) E::negate_var(&q);
  int e = E::root_bound_pos(&q);
  if (negative)
    result->bound_neg = e;
  else
    result->bound_pos = e;
  if (e == DSC_NO_ROOT_BOUND) {
    E::poly_clear(&q);
    return 0;
  }
  E::scale_2exp(&q, e);
  dsc_result local;
  dsc_result_init(&local);
  if (options && options->threads > 1)
    E::par(&local, &q, options, options->threads);
  else
    run_cell<E>(&local, &q, options, nullptr, 0, true);
  dsc_result_accumulate(result, &local, e, negative);
  dsc_result_clear(&local);
  E::poly_clear(&q);
  return 1;
}

// Every real root: 0 first, then the two half-lines.
template <class E>
int isolate(dsc_result *result, const typename E::poly *P, const dsc_options *options) {
  if (P->dim < 2) return 1;
  typename E::poly Q;
  E::poly_init(&Q);
  if (E::deflate_zero(&Q, P) > 0) {
    dsc_node n;
    dsc_node_init(&n);
    dsc_stack_push(&result->exact, &n);
    dsc_node_clear(&n);
  }
  int ok = 1;
  if (Q.dim > 1) {
    ok = half_line<E>(result, &Q, 0, options);
    if (ok) ok = half_line<E>(result, &Q, 1, options);
  }
  E::poly_clear(&Q);
  return ok;
}

}  // namespace sarn::dsc_engine

#endif
