// The double-interval Descartes isolation engine: the worker and its step on
// full and truncated frames, the Newton-Descartes jump evaluated in doubles,
// the exclusion test, the drivers, and the scheduler instantiated for this
// engine.  Compiled with the rounding-math flags: the step computes under
// rounding toward +inf, which each entry point sets.
#define SARN_DSC_FI64_ENGINE_INTERNALS 1
#include "realroots/dsc_fi64_engine.h"

#include <limits.h>
#include <math.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdlib.h>

#include "poly/dup_bz.h"
#include "poly/fi_round.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_fi64.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"
#include "types/dyad.h"

namespace {

typedef dsc_fi64_worker W;

// The maximum notional precision of an enclosure built from doubles.
constexpr int MAX_PREC = 53;
// Moves of a truncated frame to a descendant before it is rebuilt.
constexpr int TRUNC_REUSE = 48;

int live_count(const dsc_stack *s) { return s->top - s->bottom; }

int bits_of(const bz *z) { return mpz_sgn(z) ? (int)mpz_sizeinbase(z, 2) : 0; }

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

// Smallest b >= 1 with 2^b > d.
int bit_length(long d) {
  int b = 1;
  while (b < 62 && (1L << b) <= d) b++;
  return b;
}

// d (tau + 2 + b) + 64 in 64 bits, clamped to INT_MAX, tau the largest
// magnitude of a coefficient with finite words (at least 1); 64 for a
// constant, 61 for the empty polynomial.
int default_depth_limit(const dup_fi64 *p) {
  if (p->dim == 0) return 61;
  long d = (long)p->dim - 1;
  if (d <= 0) return 64;
  long tau = 1;
  for (int i = 0; i < p->dim; i++) {
    int e = magnitude(p->data[i]);
    if (e != INT_MIN && e > tau) tau = e;
  }
  long v = d * (tau + 2 + bit_length(d)) + 64;
  return v > INT_MAX ? INT_MAX : (int)v;
}

// The prec of a seeded cell: the option clipped to the maximum, the maximum
// when the option is 0 or less.
int seed_prec(int option, int maxp) { return option <= 0 || option > maxp ? maxp : option; }

void lock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::lock_guarded(rec, w->mutex);
}
void unlock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::unlock_guarded(rec, w->mutex);
}

// Pushes a node on the worker's own stack under its mutex.
void push_own(W *w, const dsc_node *n) {
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, n);
  if (w->stack.high > w->result->max_stack) w->result->max_stack = w->stack.high;
  unlock_stack(w, &rec);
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
  dsc_options_default(&w->own_options);
  w->options = options ? options : &w->own_options;
  const dsc_options *o = w->options;
  w->input = p;
  w->result = result;
  dsc_live_publish(result);
  int n = p->dim, d = n - 1;
  w->max_roots = o->max_roots >= 1 ? o->max_roots : d;
  w->depth_limit = o->max_depth >= 1 ? o->max_depth : default_depth_limit(p);
  w->newton_streak = o->newton_streak >= 1 ? o->newton_streak : 3;
  w->start_prec = n > 0 ? MAX_PREC : 0;
  w->prec = n > 0 ? seed_prec(o->start_prec, MAX_PREC) : 0;
  dsc_stack_init(&w->stack, 64);
  dsc_node_init(&w->prev);
  dsc_node_init(&w->cur);
  dsc_node_init(&w->child);
  dsc_transform_init(&w->tr);
  mpz_init(&w->jump);
  w->jump_bits = 0;
  vec_fi64_init(&w->work);
  vec_fi64_init(&w->scratch);
  vec_fi64_init(&w->dframe);
  vec_fi64_init(&w->excl);
  vec_fi64_init(&w->tail);
  vec_fi64_init(&w->trunc);
  size_buffers(w);
  vec_fi64_init(&w->dinput);
  dup_fi64_derivative(&w->dinput, p);
  dsc_node_init(&w->trunc_node);
  w->trunc_valid = w->trunc_order = w->trunc_prec = w->trunc_reuse = 0;
  w->have_prev = 0;
  w->mutex = nullptr;
  w->input_src = nullptr;
  w->max_bits = 0;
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

// The exact sign of the integer input at the point a/2^L of cur's frame,
// that is at (c 2^L + a)/2^(k + L).
int exact_sign_at(W *w, const bz *a, int L) {
  mpz_t z;
  mpz_init(z);
  mpz_mul_2exp(z, &w->cur.c, (mp_bitcnt_t)L);
  mpz_add(z, z, a);
  vec_bz s;
  vec_bz_init_copy(&s, w->input_src);
  if (s.dim < 2) vec_bz_resize(&s, 2, 0);
  int r = dsc_bz_sgn_at_frac(w->input_src, z, w->cur.k + L, &s);
  vec_bz_clear(&s);
  mpz_clear(z);
  return r;
}

// The exact sign of the integer input at the midpoint of cur.
int exact_mid_sign(W *w) {
  bz one;
  mpz_init_set_ui(&one, 1);
  int r = exact_sign_at(w, &one, 1);
  mpz_clear(&one);
  return r;
}

// The sign of Q at the midpoint of its frame; an undetermined sign decided
// exactly when the integer input is known.
int mid_sign(W *w, const dup_fi64 *Q, bool counted) {
  int s = dsc_fi64_sgn_at_2exp(Q, 1);
  if (s == 2 && w->input_src) {
    s = exact_mid_sign(w);
    if (counted) w->result->mid_exact++;
  }
  return s;
}

// Drops the pending cells that the root-free current cell shows to hold no
// root (an undetermined coefficient makes either test fail).
void prune(W *w) {
  int J = dsc_fi64_no_root_right(&w->work);
  int K = w->options->order ? dsc_fi64_no_root_left(&w->work) : 0;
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
      dsc_node t = S->nodes[out];
      S->nodes[out] = *nd;
      *nd = t;
    }
    out++;
  }
  S->top = out;
  unlock_stack(w, &rec);
}

// Pushes the two halves of the current cell, the half to process first on
// top.
void push_children(W *w) {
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

// 1 when [lo/2^L, hi/2^L] provably holds no root of the frame p, -1 when a
// coefficient of its frame stayed undetermined, 0 otherwise.
int no_root_in(W *w, const dup_fi64 *p, const bz *lo, const bz *hi, long L) {
  if (mpz_cmp(lo, hi) >= 0) return 1;
  dsc_var01_count V;
  if (w->options->exclusion && p->dim == w->input->dim) {
    vec_fi64_resize(&w->excl, w->input->dim, 0);
    if (dsc_fi64_frame_interval_trunc(&w->excl, p, lo, hi, (int)L, 4, &w->tail)) {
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

// The Newton-Descartes jump on the frame Q of the current cell: 1 when the
// subcell (jump_bits, jump) provably holds every root of the cell, 0 when no
// target was found or a side holds a root, -1 when a side stayed undecided.
int newton_jump(W *w, const dup_fi64 *Q) {
  dsc_node *cur = &w->cur;
  long L = (long)cur->newton_level - 1;
  w->jump_bits = (int)L;
  if (Q->dim <= 2 || L <= 0) return 0;
  if ((long)cur->k + L > (long)w->depth_limit) {
    L = (long)w->depth_limit - cur->k;
    if (L <= 0) return 0;
  }
  w->jump_bits = (int)L;
  int d = Q->dim - 1;
  mpfr_prec_t prec = (mpfr_prec_t)(L + 64);
  mpfr_t xi, c, t[4], lam[6], a, b, pm, dpm;
  mpfr_inits2(prec, xi, c, a, b, pm, dpm, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_init2(t[j], prec);
  for (int j = 0; j < 6; j++) mpfr_init2(lam[j], prec);
  int xs[4], nt = 0, nl = 0, result = 0;
  bz *s = &w->child.c;  // scratch integers: the child is free here
  bz *s1 = &w->tr.t;
  mpz_t top;
  mpz_init(top);

  // Newton corrections t = p/p' at 1/8, 3/8, 5/8, 7/8 with |t| <= 1; p and
  // p' by Horner in doubles on the coefficient midpoints.
  for (int j = 0; j < 4; j++) {
    double x = (double)(2 * j + 1) * 0.125;
    double p = midpoint(Q->data[d]), dp = 0.0;
    for (int i = d - 1; i >= 0; i--) {
      dp = dp * x + p;
      p = p * x + midpoint(Q->data[i]);
    }
    if (dp == 0.0 || !isfinite(p) || !isfinite(dp)) continue;
    mpfr_set_d(pm, p, MPFR_RNDN);
    mpfr_set_d(dpm, dp, MPFR_RNDN);
    mpfr_div(t[nt], pm, dpm, MPFR_RNDN);
    if (!mpfr_number_p(t[nt]) || mpfr_cmpabs_ui(t[nt], 1) > 0) continue;
    xs[nt++] = 2 * j + 1;
  }
  if (nt < 2) goto done;

  // Where the secants through pairs of those points meet the axis.
  for (int i = 0; i < nt; i++)
    for (int j = i + 1; j < nt; j++) {
      if (mpfr_equal_p(t[i], t[j])) continue;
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
      mpz_set_ui(top, 0);
      mpz_setbit(top, (mp_bitcnt_t)L);
      int tested = mpz_sgn(s) >= 0 && mpz_cmp(s, top) < 0;
      if (tested) {
        // The left side [0, s/2^L], then the right side [(s+1)/2^L, 1].
        mpz_set_ui(s1, 0);
        result = no_root_in(w, Q, s1, s, L);
        if (result == 1) {
          mpz_add_ui(s1, s, 1);
          result = no_root_in(w, Q, s1, top, L);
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
  mpz_clear(top);
  mpfr_clears(xi, c, a, b, pm, dpm, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_clear(t[j]);
  for (int j = 0; j < 6; j++) mpfr_clear(lam[j]);
  return result;
}

// T may be moved to cur: valid, of order m and this prec, not worn out, and
// made for cur or an ancestor.  Otherwise counts the first failing reason.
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
  if (w->trunc_reuse >= TRUNC_REUSE) {
    R->trunc_worn++;
    return false;
  }
  bool inside = tn->k <= cur->k;
  if (inside) {
    mpz_t q;
    mpz_init(q);
    mpz_fdiv_q_2exp(q, &cur->c, (mp_bitcnt_t)(cur->k - tn->k));
    inside = mpz_cmp(q, &tn->c) == 0;
    mpz_clear(q);
  }
  if (!inside) {
    R->trunc_outside++;
    return false;
  }
  return true;
}

void trunc_record(W *w, int m) {
  dsc_node_set(&w->trunc_node, &w->cur);
  w->trunc_valid = 1;
  w->trunc_reuse = 0;
  w->trunc_order = m;
  w->trunc_prec = w->cur.prec;
}

// Outcomes of the parts of a step.
enum { GO_ON = -1 };

// Pushes cur back on the own stack (it is examined again).
int retry(W *w) {
  push_own(w, &w->cur);
  return 1;
}

// Examines cur again at twice its precision.
int raise_prec(W *w) {
  dsc_node *cur = &w->cur;
  cur->var_lo = cur->var_hi = -1;
  long p = 2L * cur->prec;
  cur->prec = p > w->start_prec ? w->start_prec : (int)p;
  w->result->raises++;
  return retry(w);
}

int hand_over(W *w, const dsc_var01_count *V) {
  w->cur.var_lo = V->lower;
  w->cur.var_hi = V->upper;
  dsc_stack_push(&w->result->undecided, &w->cur);
  return 1;
}

int isolate(W *w) {
  w->cur.var_lo = w->cur.var_hi = 1;
  dsc_stack_push(&w->result->isolated, &w->cur);
  return 1;
}

void record_mid_root(W *w) {
  dsc_node_child_right(&w->child, &w->cur, 0);
  dsc_stack_push(&w->result->exact, &w->child);
  w->result->mid_roots++;
}

inline bool pm1(int s) { return s == 1 || s == -1; }

// The truncated examination of cur with order m: a decision (return value
// 0 or 1 of the step), or GO_ON with from_T set when the count on T goes on
// to the midpoint sign, or GO_ON with from_T clear for the full frame.
int truncated(W *w, int m, dsc_var01_count *V, int *from_T) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  int n = w->input->dim, d = n - 1;
  *from_T = 0;
  if (trunc_reusable(w, m)) {
    dsc_node_transform(&w->tr, &w->trunc_node, cur);
    dsc_fi64_change_frame(&w->trunc, w->tr.e, &w->tr.t, w->tr.scale_first);
    dsc_node_set(&w->trunc_node, cur);
    w->trunc_reuse++;
  } else {
    w->trunc_valid = 0;
    int64_t q = cur->prec <= 0 ? w->start_prec : cur->prec;
    if (q < 1) q = 1;
    if (q * (int64_t)(m + 2) * (m + 2) >= 64 * (int64_t)d * d) return GO_ON;
    vec_fi64_resize(&w->trunc, n, 0);
    if (!dsc_fi64_frame_trunc(&w->trunc, w->input, &cur->c, cur->k, m, &w->tail)) return GO_ON;
    trunc_record(w, m);
    R->trunc_built++;
  }
  const dup_fi64 *T = &w->trunc;
  R->trunc_counts++;
  dsc_fi64_var_01(V, T, 2, nullptr);
  if (V->upper == 0) {
    R->trunc_decided++;
    return 1;
  }
  if (V->upper == 1 && V->unsettled == 0) {
    int s0 = dsc_fi64_sgn_at_0(T), s1 = dsc_fi64_sgn_at_1(T);
    if (m > 0 && w->dinput.dim >= 2 && pm1(s0) && pm1(s1) && s0 != s1) {
      vec_fi64_resize(&w->dframe, n, 0);
      if (dsc_fi64_frame_trunc(&w->dframe, &w->dinput, &cur->c, cur->k, m, &w->tail)) {
        dsc_var01_count D;
        dsc_fi64_var_01(&D, &w->dframe, 2, nullptr);
        if (D.upper == 0 && D.unsettled == 0) {
          R->deriv_isolated++;
          return isolate(w);
        }
      }
    }
    if (cur->split_count <= 7) {
      int sm = mid_sign(w, T, false);
      if (pm1(sm)) {
        R->mid_splits++;
        cur->split_count++;
        push_children(w);
        return 1;
      }
    }
    R->trunc_inconclusive++;
    w->trunc_valid = 0;
    return GO_ON;
  }
  if (V->unsettled > 0) {
    R->trunc_doubled++;
    cur->trunc_doublings++;
    cur->trunc_order = cur->trunc_doublings > 2 ? 0 : 2 * cur->trunc_order;
    w->trunc_valid = 0;
    return GO_ON;
  }
  // upper >= 2, every coefficient settled.
  if (o->quick_split && T->dim < n) {
    int s0 = dsc_fi64_sgn_at_0(T), s1 = dsc_fi64_sgn_at_1(T), sm = dsc_fi64_sgn_at_2exp(T, 1);
    if (pm1(s0) && pm1(s1) && pm1(sm) && s0 == -sm && s1 == -sm && cur->split_count <= 7) {
      R->mid_splits++;
      cur->split_count++;
      push_children(w);
      return 1;
    }
  }
  R->trunc_decided++;
  R->counts++;
  cur->var_hi = -1;
  cur->streak = 0;
  *from_T = 1;
  return GO_ON;
}

// The full frame of cur in `work`.
void full_frame(W *w) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  R->full_frames++;
  cur->trunc_off = cur->split_count = 0;
  double t0 = sarn_clock();
  dsc_transform *tr = &w->tr;
  dsc_node_transform(tr, w->have_prev ? &w->prev : nullptr, cur);
  int up = w->have_prev && tr->e > 0;
  int fresh = 0;
  if (!w->have_prev || (up && w->options->recompute_up)) {
    vec_fi64_set(&w->work, w->input);
    if (w->have_prev) dsc_node_transform(tr, nullptr, cur);
    R->fresh_frames++;
    fresh = 1;
  }
  int tb = bits_of(&tr->t);
  if (tb) R->shifted_frames++;
  R->scale_sum += tr->e < 0 ? -tr->e : tr->e;
  R->shift_bits += tb;
  if (up || fresh) R->fresh_shift_bits += tb;
  dsc_fi64_change_frame(&w->work, tr->e, &tr->t, tr->scale_first);
  R->frames++;
  dsc_node_set(&w->prev, cur);
  w->have_prev = 1;
  R->t_frame += sarn_clock() - t0;
}

// One step under upward rounding.
int worker_step(W *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1. Stop at the roots cap; take a cell; statistics.
  if (live_count(&R->isolated) >= w->max_roots) return 0;
  {
    sarn_cleanup rec;
    lock_stack(w, &rec);
    if (w->stack.top == w->stack.bottom) {
      unlock_stack(w, &rec);
      return 0;
    }
    dsc_stack_pop(cur, &w->stack);
    unlock_stack(w, &rec);
  }
  int mid_was = cur->mid_done;
  R->nodes_done++;
  if (cur->prec > R->max_prec) R->max_prec = cur->prec;
  if (w->max_bits > R->max_bits) R->max_bits = w->max_bits;
  if (cur->k > R->deepest) R->deepest = cur->k;
  int maxp = w->start_prec;
  int n = w->input->dim, d = n - 1;

  // 2. Buffers made again for another precision.
  if (cur->prec > 0 && cur->prec != w->prec) {
    if (w->input_src && (w->input->dim == 0 || cur->prec > MAX_PREC)) {
      dsc_fi64_set_z(&w->own_input, w->input_src->data, w->input_src->dim, cur->prec);
      dup_fi64_derivative(&w->dinput, &w->own_input);
      n = w->input->dim;
      d = n - 1;
    }
    size_buffers(w);
    w->prec = cur->prec;
    w->trunc_valid = 0;
    w->have_prev = 0;
  }

  // 3. The truncated count.
  dsc_var01_count V;
  int from_T = 0;
  if (o->trunc_mode != 0) {
    int m = cur->trunc_order;
    bool skip = true;
    if (cur->trunc_off || m <= 0) {
      if (m <= 0)
        R->trunc_skip_order++;
      else
        R->trunc_skip_off++;
    } else if (m > d / 4) {
      R->trunc_skip_off++;
    } else {
      skip = false;
    }
    if (!skip) {
      int r = truncated(w, m, &V, &from_T);
      if (r != GO_ON) return r;
    }
  }

  // 4. The full frame and its count.
  double t1;
  if (!from_T) {
    full_frame(w);
    t1 = sarn_clock();
    count_full(w, &V);
    R->t_count += sarn_clock() - t1;
    R->counts++;
    int m = cur->trunc_order;
    if (o->trunc_mode != 0 && m > 0 && m <= d / 4 && V.upper >= 2) {
      w->trunc_valid = 0;
      vec_fi64_resize(&w->trunc, n, 0);
      if (dsc_fi64_trunc_frame(&w->trunc, &w->work, m)) trunc_record(w, m);
    }
  }
  const dup_fi64 *Q = from_T ? &w->trunc : &w->work;

  // 5. The count on the full frame.
  int sm = 3;  // midpoint sign, 3 until taken
  bool no_root = false;
  if (!from_T) {
    if (V.exit == 2) {
      cur->var_hi = -1;
      cur->streak = 0;
    } else if (V.lower == V.upper) {
      int v = V.lower;
      cur->var_hi = v;
      if (v <= 1) cur->streak = 0;
      if (v == 0) {
        no_root = true;
      } else if (v == 1) {
        return isolate(w);
      } else {
        cur->streak = (cur->parent_var == -1 || cur->parent_var == v) ? cur->streak + 1 : 1;
        if (o->quick_split && v == 2 && live_count(&R->isolated) < w->max_roots - 1) {
          t1 = sarn_clock();
          int s0 = dsc_fi64_sgn_at_0(Q), s1 = dsc_fi64_sgn_at_1(Q), m = dsc_fi64_sgn_at_2exp(Q, 1);
          R->t_mid += sarn_clock() - t1;
          if (m == 0) {
            if (!mid_was) record_mid_root(w);
            cur->mid_done = 1;
            sm = 1;
          } else if (pm1(s0) && pm1(s1) && pm1(m) && s0 == -m && s1 == -m) {
            dsc_node_child_left(&w->child, cur, m);
            w->child.var_lo = w->child.var_hi = 1;
            dsc_stack_push(&R->isolated, &w->child);
            dsc_node_child_right(&w->child, cur, m);
            w->child.var_lo = w->child.var_hi = 1;
            dsc_stack_push(&R->isolated, &w->child);
            R->quick_splits++;
            return 1;
          }
        }
      }
    } else {
      cur->var_hi = -1;
      cur->streak = 0;
      if (V.upper == 0) no_root = true;
    }
  }

  // 8. No root: prune what the frame shows to be root-free.
  if (no_root) {
    prune(w);
    return 1;
  }

  // 6. The midpoint sign.
  if (sm == 3) {
    t1 = sarn_clock();
    sm = mid_was ? 1 : mid_sign(w, Q, true);
    R->t_mid += sarn_clock() - t1;
    if (from_T && (sm == 0 || sm == 2)) {
      R->trunc_to_full++;
      w->trunc_valid = 0;
      cur->trunc_off = 1;
      return retry(w);
    }
  }

  // 7. Precision raise or hand-over.
  int q = cur->prec;
  if (q > 0 && q < maxp && V.exit != 2) {
    if (V.unsettled > 0) {
      if (o->pellet) {
        R->pellet_tests++;
        int r = dsc_fi64_pellet_tight(&w->work, &w->scratch);
        if (r == 0) {
          R->pellet_none++;
          return 1;
        }
        int s0 = dsc_fi64_sgn_at_0(&w->work), s1 = dsc_fi64_sgn_at_1(&w->work);
        if (r == 1 && pm1(s0) && pm1(s1) && s0 != s1) {
          R->pellet_one++;
          return isolate(w);
        }
      }
      R->raise_coeffs++;
      return raise_prec(w);
    }
    if (sm == 2) {
      R->raise_mid++;
      return raise_prec(w);
    }
    if (cur->k >= q) {
      R->raise_other++;
      return raise_prec(w);
    }
  } else if (V.unsettled > 0 || sm == 2 || q <= cur->k) {
    return hand_over(w, &V);
  }

  // 9. Split: midpoint root, depth limit, Newton or bisection.
  if (sm == 0 && !mid_was) record_mid_root(w);
  cur->mid_done = 1;
  if (cur->k >= w->depth_limit) return hand_over(w, &V);
  if (!o->newton || cur->newton_wait > 0) {
    if (o->newton) cur->newton_wait--;
    push_children(w);
    return 1;
  }

  // 10. Newton-Descartes jump.
  R->newton_tries++;
  int level = cur->newton_level;
  t1 = sarn_clock();
  int J = newton_jump(w, Q);
  long L = w->jump_bits;
  int sl = 1, sh = 1;  // signs at the ends of the target
  if (J == 1) {
    bz *s = &w->jump, *s1 = &w->tr.t;
    mpz_add_ui(s1, s, 1);
    // s1 <= 2^L here; ends at 0, 1/2 or 1 are not this jump's to record.
    bool test_lo = mpz_sgn(s) > 0 && !(mpz_scan1(s, 0) == (mp_bitcnt_t)(L - 1) && bits_of(s) == L);
    bool test_hi = bits_of(s1) <= L && !(mpz_scan1(s1, 0) == (mp_bitcnt_t)(L - 1) && bits_of(s1) == L);
    if (test_lo) sl = dsc_fi64_sgn_at_frac(Q, s, (int)L, &w->scratch);
    if (test_hi) sh = dsc_fi64_sgn_at_frac(Q, s1, (int)L, &w->scratch);
    if (from_T && (sl == 2 || sh == 2)) {
      R->t_newton += sarn_clock() - t1;
      R->newton_to_full++;
      cur->trunc_off = 1;
      w->trunc_valid = 0;
      return retry(w);
    }
    // The sides were shown root-free only in their interiors: a root at an
    // end of the target is lost unless it is recorded here.  An end sign the
    // full frame leaves open is decided on the integers; without them the
    // jump is not taken.
    if (sl == 2 && w->input_src) sl = exact_sign_at(w, s, (int)L);
    if (sh == 2 && w->input_src) sh = exact_sign_at(w, s1, (int)L);
    if (sl == 2 || sh == 2) J = 0;
  }
  if (J == 1) {
    bz *s = &w->jump, *s1 = &w->tr.t;
    if (sl == 0) {
      dsc_node_descend(&w->child, cur, (int)L, s);
      dsc_stack_push(&R->exact, &w->child);
    }
    if (sh == 0) {
      dsc_node_descend(&w->child, cur, (int)L, s1);
      dsc_stack_push(&R->exact, &w->child);
    }
    dsc_node_descend(&w->child, cur, (int)L, s);
    long lv = 2 * L + 2;
    w->child.newton_level = lv < (1L << 24) ? (int)lv : (1 << 24);
    w->child.newton_wait = 0;
    w->child.newton_backoff = 1;
    push_own(w, &w->child);
    R->newton_jumps++;
    R->t_newton += sarn_clock() - t1;
    return 1;
  }
  R->t_newton += sarn_clock() - t1;
  if (J == -1 && q > 0 && q < maxp && cur->newton_raises <= 1) {
    cur->newton_raises++;
    R->raise_newton++;
    return raise_prec(w);
  }
  cur->newton_level = L < 7 ? 4 : (int)((L + 1) / 2);
  if (level < 5) {
    int b = 2 * cur->newton_backoff;
    cur->newton_backoff = b < 64 ? b : 64;
    cur->newton_wait = cur->newton_backoff;
  } else {
    cur->newton_wait = cur->newton_backoff = 1;
  }
  push_children(w);
  return 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Workers

void dsc_fi64_worker_init(dsc_fi64_worker *w, const dup_fi64 *p, const dsc_options *options, dsc_result *result) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  init_common(w, p, options, result);
  vec_fi64_init(&w->own_input);
  fi_round_leave(&g);
}

void dsc_fi64_worker_init_z(dsc_fi64_worker *w, const dup_bz *z, int prec, const dsc_options *options,
                            dsc_result *result) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  vec_fi64_init(&w->own_input);
  dsc_fi64_set_z(&w->own_input, z->data, z->dim, prec);
  init_common(w, &w->own_input, options, result);
  w->start_prec = prec;
  w->input_src = z;
  w->max_bits = dup_bz_max_bits(z);
  fi_round_leave(&g);
}

void dsc_fi64_worker_clear(dsc_fi64_worker *w) {
  dsc_live_withdraw(w->result);
  dsc_stack_clear(&w->stack);
  dsc_node_clear(&w->prev);
  dsc_node_clear(&w->cur);
  dsc_node_clear(&w->child);
  dsc_node_clear(&w->trunc_node);
  dsc_transform_clear(&w->tr);
  mpz_clear(&w->jump);
  vec_fi64_clear(&w->work);
  vec_fi64_clear(&w->scratch);
  vec_fi64_clear(&w->dframe);
  vec_fi64_clear(&w->excl);
  vec_fi64_clear(&w->tail);
  vec_fi64_clear(&w->trunc);
  vec_fi64_clear(&w->dinput);
  vec_fi64_clear(&w->own_input);
  w->input = nullptr;
  w->input_src = nullptr;
}

void dsc_fi64_worker_seed_cell(dsc_fi64_worker *w, const bz *c, int k) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = seed_prec(w->options->start_prec, w->start_prec);
  n.trunc_order = w->options->trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(&w->stack, &n);
  dsc_node_clear(&n);
  fi_round_leave(&g);
}

void dsc_fi64_worker_seed_root(dsc_fi64_worker *w) { dsc_fi64_worker_seed_cell(w, nullptr, 0); }

void dsc_fi64_worker_seed_node(dsc_fi64_worker *w, const dsc_node *node) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  push_own(w, node);
  w->have_prev = 0;
  fi_round_leave(&g);
}

int dsc_fi64_worker_step(dsc_fi64_worker *w) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  int r = worker_step(w);
  fi_round_leave(&g);
  return r;
}

void dsc_fi64_worker_set_root(dsc_fi64_worker *w) {
  dsc_stack_set_root(&w->stack);
  dsc_node_set_root(&w->prev);
  dsc_node_set_root(&w->cur);
  dsc_node_set_root(&w->child);
  dsc_node_set_root(&w->trunc_node);
  bz_set_root(&w->tr.t);
  vec_fi64_set_root(&w->work);
  vec_fi64_set_root(&w->scratch);
  vec_fi64_set_root(&w->dframe);
  vec_fi64_set_root(&w->excl);
  vec_fi64_set_root(&w->tail);
  vec_fi64_set_root(&w->trunc);
  vec_fi64_set_root(&w->dinput);
  if (w->input_src) vec_fi64_set_root(&w->own_input);
  bz_set_root(&w->jump);
  dsc_result_set_root(w->result);
}

void dsc_fi64_worker_run(dsc_fi64_worker *w) {
  vemo_heap *h = sarn_default_heap();
  for (;;) {
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    int more;
    do {
      more = dsc_fi64_worker_step(w);
    } while (more && vemo_heap_bytes(h) <= limit);
    dsc_fi64_worker_set_root(w);
    collecte_heap(h);
    unmark_heap(h);
    if (!more) return;
  }
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The scheduler for this engine

namespace {

dsc_steal_stats fi64_stats = DSC_STEAL_STATS_INITIALIZER;

struct fi64_engine {
  typedef dsc_fi64_worker worker;
  typedef dup_fi64 poly;
  typedef dup_bz source;
  static void init(worker *w, const poly *P, const dsc_options *o, dsc_result *r) {
    dsc_fi64_worker_init(w, P, o, r);
  }
  static void init_z(worker *w, const source *Z, int prec, const dsc_options *o, dsc_result *r) {
    dsc_fi64_worker_init_z(w, Z, prec, o, r);
  }
  static void clear(worker *w) { dsc_fi64_worker_clear(w); }
  static void seed_root(worker *w) { dsc_fi64_worker_seed_root(w); }
  static void seed_node(worker *w, const dsc_node *n) { dsc_fi64_worker_seed_node(w, n); }
  static int step(worker *w) { return dsc_fi64_worker_step(w); }
  static void set_root(worker *w) { dsc_fi64_worker_set_root(w); }
  static void run(worker *w) { dsc_fi64_worker_run(w); }
  static void isolate_01(dsc_result *r, const poly *P, const dsc_options *o) { dsc_fi64_isolate_01(r, P, o); }
  static int poly_len(const poly *P) { return P->dim; }
  static int source_len(const source *Z) { return Z->dim; }
  static dsc_steal_stats *stats() { return &fi64_stats; }
};

typedef dsc_sched<fi64_engine> fi64_sched;

void run_root(dsc_result *result, const dup_fi64 *p, const dsc_options *options) {
  dsc_fi64_worker w;
  dsc_fi64_worker_init(&w, p, options, result);
  dsc_fi64_worker_seed_root(&w);
  dsc_fi64_worker_run(&w);
  dsc_fi64_worker_clear(&w);
}

// One half-line of q (the negative one through x -> -x), scaled into (0, 1)
// by its root bound; 0 when q has no root bound.  The sign flip, the bound
// and the scaling by a power of two are exact (up to the repaired ends of
// the double range) under any rounding mode.
int fi64_half(dsc_result *result, const dup_fi64 *q, int negate, int *slot, const dsc_options *options) {
  dup_fi64 c;
  vec_fi64_init_copy(&c, q);
  if (negate) dsc_fi64_negate_var(&c);
  int e = dsc_fi64_root_bound_pos(&c);
  *slot = e;
  if (e == -1000000000) {
    vec_fi64_clear(&c);
    return 0;
  }
  dsc_fi64_scale_2exp(&c, e);
  if (c.dim >= 2) {
    dsc_result local;
    dsc_result_init(&local);
    if (options && options->threads > 1)
      dsc_fi64_isolate_01_par(&local, &c, options, options->threads);
    else
      run_root(&local, &c, options);
    dsc_result_accumulate(result, &local, e, negate);
    dsc_result_clear(&local);
  }
  vec_fi64_clear(&c);
  return 1;
}

// A stack holding the one cell (c, k) as a seeded cell.
void one_cell_stack(dsc_stack *s, const bz *c, int k, const dsc_options *o) {
  dsc_stack_init(s, 1);
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = seed_prec(o->start_prec, MAX_PREC);
  n.trunc_order = o->trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(s, &n);
  dsc_node_clear(&n);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Drivers

void dsc_fi64_isolate_01(dsc_result *result, const dup_fi64 *p, const dsc_options *options) {
  if (p->dim < 2) return;
  if (options && options->threads > 1) {
    dsc_fi64_isolate_01_par(result, p, options, options->threads);
    return;
  }
  run_root(result, p, options);
}

void dsc_fi64_mark_bounds(dsc_result *result, const dup_fi64 *p, const bz *c, int k) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  dup_fi64 scratch;
  vec_fi64_init_copy(&scratch, p);
  dsc_node n;
  dsc_node_init(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  for (int side = 0; side < 2; side++) {
    if (side) mpz_add_ui(&n.c, &n.c, 1);
    if (dsc_fi64_sgn_at_frac(p, &n.c, k, &scratch) == 0) dsc_stack_push(&result->exact, &n);
  }
  dsc_node_clear(&n);
  vec_fi64_clear(&scratch);
  fi_round_leave(&g);
}

void dsc_fi64_isolate_cell(dsc_result *result, const dup_fi64 *p, const bz *c, int k, const dsc_options *options) {
  if (p->dim < 2) return;
  dsc_fi64_mark_bounds(result, p, c, k);
  if (options && options->threads > 1) {
    dsc_fi64_isolate_cell_par(result, p, c, k, options, options->threads);
    return;
  }
  dsc_fi64_worker w;
  dsc_fi64_worker_init(&w, p, options, result);
  dsc_fi64_worker_seed_cell(&w, c, k);
  dsc_fi64_worker_run(&w);
  dsc_fi64_worker_clear(&w);
}

void dsc_fi64_isolate_cell_par(dsc_result *result, const dup_fi64 *p, const bz *c, int k,
                               const dsc_options *options, int threads) {
  if (p->dim < 2) return;
  dsc_options o;
  if (options)
    o = *options;
  else
    dsc_options_default(&o);
  dsc_stack s;
  one_cell_stack(&s, c, k, &o);
  dsc_fi64_isolate_01_par_from(result, p, &o, threads, &s);
  dsc_stack_clear(&s);
}

int dsc_fi64_isolate(dsc_result *result, const dup_fi64 *p, const dsc_options *options) {
  if (p->dim < 2) return 1;
  dup_fi64 q;
  vec_fi64_init(&q);
  if (dsc_fi64_deflate_zero(&q, p) > 0) {
    dsc_node n;
    dsc_node_init(&n);
    dsc_stack_push(&result->exact, &n);
    dsc_node_clear(&n);
  }
  int ok = 1;
  if (q.dim >= 2) {
    ok = fi64_half(result, &q, 0, &result->bound_pos, options);
    if (ok) ok = fi64_half(result, &q, 1, &result->bound_neg, options);
  }
  vec_fi64_clear(&q);
  return ok;
}

// ---------------------------------------------------------------------------
// Parallel entries

void dsc_fi64_isolate_01_par(dsc_result *result, const dup_fi64 *p, const dsc_options *options, int threads) {
  fi64_sched::par_from(result, p, nullptr, 0, options, threads, nullptr);
}

void dsc_fi64_isolate_01_par_from(dsc_result *result, const dup_fi64 *p, const dsc_options *options, int threads,
                                  const dsc_stack *seeds) {
  fi64_sched::par_from(result, p, nullptr, 0, options, threads, seeds);
}

void dsc_fi64_isolate_01_par_from_z(dsc_result *result, const dup_bz *z, int prec, const dsc_options *options,
                                    int threads, const dsc_stack *seeds) {
  fi64_sched::par_from(result, nullptr, z, prec, options, threads, seeds);
}

long dsc_fi64_steal_total(void) { return fi64_stats.steals.load(); }

void dsc_fi64_sched_forget(void) { dsc_steal_stats_forget(&fi64_stats); }

}  // extern "C"
