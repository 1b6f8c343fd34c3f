// The interval-coefficient Descartes isolation engine: the worker and its
// step with per-cell precision and truncated frames, the Newton-Descartes
// jump with its exclusion test, pruning, the heap-collecting run, the drivers,
// and the scheduler instantiated for this engine.
#define SARN_DSC_ENGINE_INTERNALS 1
#include "realroots/dsc_bfi_engine.h"

#include <limits.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdlib.h>

#include "poly/dup.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"
#include "types/dyad.h"

namespace {

typedef dsc_bfi_worker W;

// Uses of a truncated frame before it is rebuilt.
constexpr int TRUNC_REUSE_MAX = 48;
// Bisections in a row decided on truncated frames.
constexpr int SPLITS_MAX = 8;

int live_count(const dsc_stack *s) { return s->top - s->bottom; }

int bits_of(const bz *z) { return mpz_sgn(z) ? (int)mpz_sizeinbase(z, 2) : 0; }

// The precision of P: that of its first coefficient, 0 when empty.
int prec_of(const vec_bfi *P) { return P->dim > 0 ? (int)mpfi_get_prec(&P->data[0]) : 0; }

// Smallest b >= 1 with 2^b > d.
int bit_length(long d) {
  int b = 1;
  while (b < 62 && (1L << b) <= d) b++;
  return b;
}

// e with |x| < 2^e for every point of x (very large for an infinite or NaN
// endpoint, very small for an exact zero).
long upper_mag(const bfi *x) {
  long e = -1000000000L;
  for (int side = 0; side < 2; side++) {
    const __mpfr_struct *f = side ? &x->right : &x->left;
    long g;
    if (mpfr_zero_p(f))
      continue;
    else if (!mpfr_regular_p(f))
      g = 1L << 40;
    else
      g = (long)mpfr_get_exp(f);
    if (g > e) e = g;
  }
  return e;
}

// d (tau + 2 + b) + 64 in 64 bits, clamped to INT_MAX; 64 for d <= 0.  tau
// is the largest upper magnitude of a coefficient, at least 1.
int default_depth_limit(const vec_bfi *P) {
  long d = (long)P->dim - 1;
  if (d <= 0) return 64;
  long tau = 1;
  for (int i = 0; i < P->dim; i++) {
    long e = upper_mag(&P->data[i]);
    if (e > tau) tau = e;
  }
  long v = d * (tau + 2 + bit_length(d)) + 64;
  return v > INT_MAX ? INT_MAX : (int)v;
}

void lock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::lock_guarded(rec, w->mutex);
}
void unlock_stack(W *w, sarn_cleanup *rec) {
  if (w->mutex) dsc_sched_detail::unlock_guarded(rec, w->mutex);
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
  dsc_options_default(&w->own_options);
  w->options = options ? options : &w->own_options;
  const dsc_options *o = w->options;
  w->input = P;
  w->result = result;
  dsc_live_publish(result);
  int n = P->dim, d = n - 1;
  w->input_len = n;
  w->max_roots = o->max_roots >= 1 ? o->max_roots : d;
  w->depth_limit = o->max_depth >= 1 ? o->max_depth : default_depth_limit(P);
  w->newton_streak = o->newton_streak >= 1 ? o->newton_streak : 3;
  w->start_prec = prec_of(P);
  int M = w->start_prec;
  w->prec = o->start_prec <= 0 ? M : (o->start_prec < M ? o->start_prec : M);
  dsc_stack_init(&w->stack, 64);
  dsc_node_init(&w->prev);
  dsc_node_init(&w->cur);
  dsc_node_init(&w->child);
  dsc_node_init(&w->trunc_node);
  dsc_transform_init(&w->tr);
  vec_bfi *v[] = {&w->work, &w->scratch, &w->deriv_frame, &w->excl, &w->tail, &w->trunc};
  for (vec_bfi *x : v) vec_bfi_init(x);
  make_vectors(w, n, w->prec > 0 ? w->prec : (int)mpfr_get_default_prec());
  vec_bfi_init(&w->input_deriv);
  set_derivative(w);
  mpz_init(&w->jump);
  w->jump_bits = 0;
  w->trunc_valid = 0;
  w->trunc_order = 0;
  w->trunc_prec = 0;
  w->trunc_reuse = 0;
  w->have_prev = 0;
  w->mutex = nullptr;
  w->input_src = nullptr;
  w->max_bits = 0;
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
void prune(W *w) {
  int J = dsc_bfi_no_root_right(&w->work);
  int K = w->options->order ? dsc_bfi_no_root_left(&w->work) : 0;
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
// top; children inherit prec, trunc_order, trunc_doublings and split_count.
int bisect(W *w) {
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
  return 1;
}

// Pushes the current cell back on the worker's own stack.
int retry(W *w) {
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, &w->cur);
  if (w->stack.high > w->result->max_stack) w->result->max_stack = w->stack.high;
  unlock_stack(w, &rec);
  return 1;
}

int raise_cell(W *w) {
  dsc_node *cur = &w->cur;
  cur->var_lo = cur->var_hi = -1;
  long p = 2L * cur->prec;
  cur->prec = p < w->start_prec ? (int)p : w->start_prec;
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

// Records the current cell's midpoint as an exact root.
void record_mid(W *w) {
  dsc_node_child_right(&w->child, &w->cur, 0);
  dsc_stack_push(&w->result->exact, &w->child);
}

// The sign of the polynomial Q in use at the current cell's midpoint; an
// unsettled interval sign is settled from the integers when attached.
int mid_sign(W *w, const vec_bfi *Q) {
  int s = dsc_bfi_sgn_at_2exp(Q, 1);
  if (s == 2 && w->input_src) {
    bz *r = &w->child.c;
    mpz_mul_2exp(r, &w->cur.c, 1);
    mpz_add_ui(r, r, 1);
    vec_bz sc;
    vec_bz_init2(&sc, w->input_src->dim > 2 ? w->input_src->dim : 2);
    s = dsc_bz_sgn_at_frac(w->input_src, r, w->cur.k + 1, &sc);
    vec_bz_clear(&sc);
    w->result->mid_exact++;
  }
  return s;
}

inline bool definite(int s) { return s == 1 || s == -1; }

// s == 2^(L-1), for s > 0.
bool is_half(const bz *s, long L) {
  return mpz_sgn(s) > 0 && (long)mpz_sizeinbase(s, 2) == L && (long)mpz_scan1(s, 0) == L - 1;
}

// s < 2^L, for s >= 0.
bool below_pow(const bz *s, long L) { return mpz_sgn(s) == 0 || (long)mpz_sizeinbase(s, 2) <= L; }

// Whether P has no root in [lo/2^L, hi/2^L]: 1 none, 0 one may lie there,
// -1 cannot tell.  The order-4 truncated frame is tried first on a full
// frame when `exclusion` is set.
int no_root_in(W *w, const vec_bfi *P, const bz *lo, const bz *hi, long L) {
  if (mpz_cmp(lo, hi) >= 0) return 1;
  dsc_var01_count V;
  if (w->options->exclusion && P->dim == w->input_len) {
    vec_bfi_resize(&w->excl, w->input_len, w->prec);
    vec_bfi_resize(&w->tail, w->input_len, w->prec);
    if (dsc_bfi_frame_interval_trunc(&w->excl, P, lo, hi, (int)L, 4, &w->tail)) {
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

// The Newton-Descartes jump on the polynomial P in use: 1 when the subcell
// (jump_bits, jump) provably holds every root of the cell, 0 when no target
// was found or a flank may hold a root, -1 when a flank test could not tell.
// P and P' are evaluated on the midpoints of the coefficient intervals.
int newton_jump(W *w, const vec_bfi *P) {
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
  bz *s = &w->child.c;
  mpz_t lo, top;
  mpz_init(lo);
  mpz_init(top);

  for (int j = 0; j < 4; j++) {
    mpfr_set_ui_2exp(xi, (unsigned long)(2 * j + 1), -3, MPFR_RNDN);
    mpfi_mid(p, &P->data[d]);
    mpfr_set_zero(dp, 1);
    for (int i = d - 1; i >= 0; i--) {
      mpfr_fma(dp, dp, xi, p, MPFR_RNDN);
      mpfi_mid(c, &P->data[i]);
      mpfr_fma(p, p, xi, c, MPFR_RNDN);
    }
    if (mpfr_zero_p(dp) || !mpfr_number_p(dp) || !mpfr_number_p(p)) continue;
    mpfr_div(t[nt], p, dp, MPFR_RNDN);
    if (!mpfr_number_p(t[nt]) || mpfr_cmpabs_ui(t[nt], 1) > 0) continue;
    xs[nt++] = 2 * j + 1;
  }
  if (nt < 2) goto done;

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
    long din = (long)w->input_len - 1;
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
      int tested = mpz_sgn(s) >= 0 && below_pow(s, L);
      if (tested) {
        // The left flank [0, s/2^L], then the right one [(s+1)/2^L, 1].
        mpz_set_ui(lo, 0);
        result = no_root_in(w, P, lo, s, L);
        if (result == 1) {
          mpz_add_ui(lo, s, 1);
          mpz_set_ui(top, 0);
          mpz_setbit(top, (mp_bitcnt_t)L);
          result = no_root_in(w, P, lo, top, L);
        }
        if (result == 1) {
          mpz_set(&w->jump, s);
          goto done;
        }
        if (result == -1) goto done;
      } else {
        result = 0;
      }
      if (at < nl - 1 && (!tested || (at == 0 && result == 0))) continue;
      goto done;
    }
  }

done:
  mpz_clear(lo);
  mpz_clear(top);
  mpfr_clears(xi, p, dp, c, a, b, (mpfr_ptr)0);
  for (int j = 0; j < 4; j++) mpfr_clear(t[j]);
  for (int j = 0; j < 6; j++) mpfr_clear(lam[j]);
  return result;
}

// Step 3, the truncated examination.  Returns 1 when the step is over, 0 to
// go on to the full frame, 2 to go on to the midpoint with V from T.
int trunc_step(W *w, dsc_var01_count *V) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  int m = cur->trunc_order, q = cur->prec, k = cur->k;
  long d = (long)w->input_len - 1;
  if (m <= 0) {
    R->trunc_skip_order++;
    return 0;
  }
  if (cur->trunc_off || m > d / 4) {
    R->trunc_skip_off++;
    return 0;
  }
  // 3.1: reuse the cached frame or make it.
  dsc_node *tn = &w->trunc_node;
  int reuse = 0;
  if (!w->trunc_valid) {
    R->trunc_none++;
  } else if (w->trunc_order != m || w->trunc_prec != q) {
    R->trunc_mismatch++;
  } else if (w->trunc_reuse >= TRUNC_REUSE_MAX) {
    R->trunc_worn++;
  } else {
    int ancestor = tn->k <= k;
    if (ancestor) {
      bz *t = &w->child.c;
      mpz_fdiv_q_2exp(t, &cur->c, (mp_bitcnt_t)(k - tn->k));
      ancestor = mpz_cmp(t, &tn->c) == 0;
    }
    if (ancestor)
      reuse = 1;
    else
      R->trunc_outside++;
  }
  if (reuse) {
    dsc_node_transform(&w->tr, tn, cur);
    dsc_bfi_change_frame(&w->trunc, w->tr.e, &w->tr.t, w->tr.scale_first);
    dsc_node_set(tn, cur);
    w->trunc_reuse++;
  } else {
    w->trunc_valid = 0;
    int64_t Q = q > 0 ? q : w->start_prec;
    if (Q < 1) Q = 1;
    if (!(Q * (int64_t)(m + 2) * (m + 2) < 64 * (int64_t)d * d)) return 0;
    vec_bfi_resize(&w->trunc, w->input_len, w->prec);
    vec_bfi_resize(&w->tail, w->input_len, w->prec);
    if (!dsc_bfi_frame_trunc(&w->trunc, w->input, &cur->c, k, m, &w->tail)) return 0;
    w->trunc_valid = 1;
    w->trunc_reuse = 0;
    w->trunc_order = m;
    w->trunc_prec = q;
    dsc_node_set(tn, cur);
    R->trunc_built++;
  }
  // 3.2: the count on T.
  const vec_bfi *T = &w->trunc;
  R->trunc_counts++;
  double t0 = sarn_clock();
  dsc_bfi_var_01(V, T, 2, nullptr);
  R->t_count += sarn_clock() - t0;
  if (V->upper == 0) {
    R->trunc_decided++;
    return 1;
  }
  if (V->unsettled > 0) {
    R->trunc_doubled++;
    cur->trunc_doublings++;
    cur->trunc_order = cur->trunc_doublings > 2 ? 0 : 2 * cur->trunc_order;
    w->trunc_valid = 0;
    return 0;
  }
  if (V->upper >= 2) {
    if (o->quick_split && T->dim < w->input_len) {
      int s0 = dsc_bfi_sgn_at_0(T), s1 = dsc_bfi_sgn_at_1(T), sm = dsc_bfi_sgn_at_2exp(T, 1);
      if (definite(s0) && definite(s1) && definite(sm) && s0 == -sm && s1 == -sm &&
          cur->split_count < SPLITS_MAX) {
        R->mid_splits++;
        cur->split_count++;
        return bisect(w);
      }
    }
    R->trunc_decided++;
    R->counts++;
    cur->var_hi = -1;
    cur->streak = 0;
    return 2;
  }
  // upper = 1.
  int s0 = dsc_bfi_sgn_at_0(T), s1 = dsc_bfi_sgn_at_1(T);
  if (w->deriv_len >= 2 && definite(s0) && definite(s1) && s0 != s1) {
    vec_bfi_resize(&w->deriv_frame, w->input_len, w->prec);
    vec_bfi_resize(&w->tail, w->input_len, w->prec);
    if (dsc_bfi_frame_trunc(&w->deriv_frame, &w->input_deriv, &cur->c, k, m, &w->tail)) {
      dsc_var01_count D;
      dsc_bfi_var_01(&D, &w->deriv_frame, 2, nullptr);
      if (D.upper == 0 && D.unsettled == 0) {
        R->deriv_isolated++;
        return isolate(w);
      }
    }
  }
  if (cur->split_count < SPLITS_MAX) {
    double t1 = sarn_clock();
    int sm = mid_sign(w, T);
    R->t_mid += sarn_clock() - t1;
    if (definite(sm)) {
      R->mid_splits++;
      cur->split_count++;
      return bisect(w);
    }
  }
  R->trunc_inconclusive++;
  w->trunc_valid = 0;
  return 0;
}

// Step 4: the full frame of the current cell in `work`.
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
  // Moving up, the input's frame of the target is reached by a shift of at
  // most k bits, often far shorter than the upward shift (and its intervals
  // are narrower).
  int shorter = up && (long)cur->k < (long)bits_of(&tr->t);
  if (!w->have_prev || (up && (w->options->recompute_up || shorter))) {
    vec_bfi_set(&w->work, w->input);
    if (w->have_prev) dsc_node_transform(tr, nullptr, cur);
    R->fresh_frames++;
    fresh = 1;
  }
  int tb = bits_of(&tr->t);
  if (tb) R->shifted_frames++;
  R->scale_sum += tr->e < 0 ? -tr->e : tr->e;
  R->shift_bits += tb;
  if (up || fresh) R->fresh_shift_bits += tb;
  dsc_bfi_change_frame(&w->work, tr->e, &tr->t, tr->scale_first);
  R->frames++;
  dsc_node_set(&w->prev, cur);
  w->have_prev = 1;
  R->t_frame += sarn_clock() - t0;
}

// Step 10's successful jump: the ends of the target are checked on Q; with V
// from T an unsettled end sends the cell back to its full frame.
int take_jump(W *w, const vec_bfi *Q, int fromT) {
  dsc_result *R = w->result;
  dsc_node *cur = &w->cur;
  long L = w->jump_bits;
  bz *s = &w->jump;
  mpz_t s1;
  mpz_init(s1);
  mpz_add_ui(s1, s, 1);
  int sl = 1, sr = 1;
  if (mpz_sgn(s) > 0 && !is_half(s, L)) sl = dsc_bfi_sgn_at_frac(Q, s, (int)L, &w->scratch);
  if (below_pow(s1, L) && !is_half(s1, L)) sr = dsc_bfi_sgn_at_frac(Q, s1, (int)L, &w->scratch);
  if (fromT && (sl == 2 || sr == 2)) {
    mpz_clear(s1);
    R->newton_to_full++;
    cur->trunc_off = 1;
    w->trunc_valid = 0;
    return retry(w);
  }
  if (sl == 0) {
    dsc_node_descend(&w->child, cur, (int)L, s);
    dsc_stack_push(&R->exact, &w->child);
  }
  if (sr == 0) {
    dsc_node_descend(&w->child, cur, (int)L, s1);
    dsc_stack_push(&R->exact, &w->child);
  }
  mpz_clear(s1);
  dsc_node_descend(&w->child, cur, (int)L, s);
  long lv = 2 * L + 2;
  w->child.newton_level = lv < (1L << 24) ? (int)lv : (1 << 24);
  w->child.newton_wait = 0;
  w->child.newton_backoff = 1;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, &w->child);
  if (w->stack.high > R->max_stack) R->max_stack = w->stack.high;
  unlock_stack(w, &rec);
  R->newton_jumps++;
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

void dsc_bfi_worker_init_z(dsc_bfi_worker *w, const vec_bz *Z, int M, const dsc_options *options,
                           dsc_result *result) {
  dsc_options O;
  if (options)
    O = *options;
  else
    dsc_options_default(&O);
  int p = O.start_prec > 0 && O.start_prec < M ? O.start_prec : M;
  vec_bfi_init(&w->own_input);
  dsc_bfi_set_z(&w->own_input, Z->data, Z->dim, p);
  init_common(w, &w->own_input, options, result);
  w->start_prec = M;
  w->input_src = Z;
  w->max_bits = dup_bz_max_bits(Z);
}

void dsc_bfi_worker_clear(dsc_bfi_worker *w) {
  dsc_live_withdraw(w->result);
  dsc_stack_clear(&w->stack);
  dsc_node_clear(&w->prev);
  dsc_node_clear(&w->cur);
  dsc_node_clear(&w->child);
  dsc_node_clear(&w->trunc_node);
  dsc_transform_clear(&w->tr);
  vec_bfi *v[] = {&w->work, &w->scratch, &w->deriv_frame, &w->excl, &w->tail, &w->trunc};
  for (vec_bfi *x : v) vec_bfi_clear(x);
  vec_bfi_clear(&w->input_deriv);
  mpz_clear(&w->jump);
  vec_bfi_clear(&w->own_input);
  w->input = nullptr;
  w->input_src = nullptr;
}

void dsc_bfi_worker_seed_cell(dsc_bfi_worker *w, const bz *c, int k) {
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  int M = w->start_prec, sp = w->options->start_prec;
  n.prec = sp > 0 && sp < M ? sp : M;
  n.trunc_order = w->options->trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(&w->stack, &n);
  dsc_node_clear(&n);
}

void dsc_bfi_worker_seed_root(dsc_bfi_worker *w) { dsc_bfi_worker_seed_cell(w, nullptr, 0); }

void dsc_bfi_worker_seed_node(dsc_bfi_worker *w, const dsc_node *node) {
  sarn_cleanup rec;
  lock_stack(w, &rec);
  dsc_stack_push(&w->stack, node);
  unlock_stack(w, &rec);
  w->have_prev = 0;
}

int dsc_bfi_worker_step(dsc_bfi_worker *w) {
  dsc_result *R = w->result;
  const dsc_options *o = w->options;
  dsc_node *cur = &w->cur;
  // 1. Stop at the roots cap; take a cell.
  if (live_count(&R->isolated) >= w->max_roots) return 0;
  sarn_cleanup rec;
  lock_stack(w, &rec);
  if (w->stack.top == w->stack.bottom) {
    unlock_stack(w, &rec);
    return 0;
  }
  dsc_stack_pop(cur, &w->stack);
  unlock_stack(w, &rec);
  R->nodes_done++;
  if (cur->prec > R->max_prec) R->max_prec = cur->prec;
  if (w->max_bits > R->max_bits) R->max_bits = w->max_bits;
  if (cur->k > R->deepest) R->deepest = cur->k;
  int q = cur->prec, k = cur->k, M = w->start_prec;

  // 2. Working precision.
  if (q > 0 && q != w->prec) set_precision(w, q);

  // 3. Truncated count.
  dsc_var01_count V;
  int fromT = 0;
  if (o->trunc_mode) {
    int t = trunc_step(w, &V);
    if (t == 1) return 1;
    fromT = t == 2;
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
    if (o->trunc_mode && m > 0 && m <= d / 4 && V.upper >= 2) {
      w->trunc_valid = 0;
      if (dsc_bfi_trunc_frame(&w->trunc, &w->work, m)) {
        w->trunc_valid = 1;
        w->trunc_reuse = 0;
        w->trunc_order = m;
        w->trunc_prec = q;
        dsc_node_set(&w->trunc_node, cur);
      }
    }
    R->counts++;

    // 6. Evaluation of the count.
    if (V.exit != 2 && V.lower == V.upper) {
      int v = V.lower;
      cur->var_hi = v;
      if (v == 0) {
        cur->streak = 0;
        prune(w);
        return 1;
      }
      if (v == 1) {
        cur->streak = 0;
        return isolate(w);
      }
      cur->streak = (cur->parent_var == -1 || cur->parent_var == v) ? cur->streak + 1 : 1;
    } else {
      cur->var_hi = -1;
      cur->streak = 0;
    }
    if (o->quick_split && V.lower == 2 && V.upper == 2 && V.exit != 2 &&
        live_count(&R->isolated) < w->max_roots - 1) {
      double t1 = sarn_clock();
      int s0 = dsc_bfi_sgn_at_0(Q), s1 = dsc_bfi_sgn_at_1(Q), sm = dsc_bfi_sgn_at_2exp(Q, 1);
      R->t_mid += sarn_clock() - t1;
      if (sm == 0) {
        if (!mid_set) record_mid(w);
        cur->mid_done = mid_set = 1;
      } else if (definite(s0) && definite(s1) && definite(sm) && s0 == -sm && s1 == -sm) {
        for (int side = 0; side < 2; side++) {
          if (side)
            dsc_node_child_right(&w->child, cur, sm);
          else
            dsc_node_child_left(&w->child, cur, sm);
          w->child.var_lo = w->child.var_hi = 1;
          dsc_stack_push(&R->isolated, &w->child);
        }
        R->quick_splits++;
        return 1;
      }
    }
  }

  // 7. Midpoint sign.
  int sm = 3;
  if (!mid_set) {
    double t1 = sarn_clock();
    sm = mid_sign(w, Q);
    R->t_mid += sarn_clock() - t1;
    if (fromT && (sm == 0 || sm == 2)) {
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
  bool mid_unsettled = !mid_set && sm == 2 && !fromT && !w->input_src;
  auto record = [&] {
    if (!fromT && !mid_set && sm == 0) record_mid(w);
    cur->mid_done = 1;
  };
  if (q <= 0) {
    record();
  } else if (q >= M) {
    record();
    if (V.exit != 2 && (V.unsettled > 0 || k >= q)) return hand_over(w, &V);
  } else if (V.exit == 2 && !mid_unsettled) {
    record();
  } else if (V.unsettled > 0) {
    if (o->pellet) {
      R->pellet_tests++;
      int p = dsc_bfi_pellet_tight(&w->work, &w->scratch);
      if (p == 0) {
        R->pellet_none++;
        return 1;
      }
      int s0 = dsc_bfi_sgn_at_0(&w->work), s1 = dsc_bfi_sgn_at_1(&w->work);
      if (p == 1 && definite(s0) && definite(s1) && s0 != s1) {
        R->pellet_one++;
        return isolate(w);
      }
    }
    R->raise_coeffs++;
    return raise_cell(w);
  } else if (mid_unsettled) {
    R->raise_mid++;
    return raise_cell(w);
  } else if (k >= q) {
    R->raise_other++;
    return raise_cell(w);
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
  if (J == 1) return take_jump(w, Q, fromT);
  if (J == -1 && raisable && cur->newton_raises <= 1) {
    cur->newton_raises++;
    R->raise_newton++;
    return raise_cell(w);
  }
  long L = w->jump_bits;
  cur->newton_level = L <= 6 ? 4 : (int)((L + 1) / 2);
  if (level <= 4) {
    int b = 2 * cur->newton_backoff;
    cur->newton_backoff = b < 64 ? b : 64;
    cur->newton_wait = cur->newton_backoff;
  } else {
    cur->newton_wait = cur->newton_backoff = 1;
  }
  return bisect(w);
}

void dsc_bfi_worker_set_root(dsc_bfi_worker *w) {
  dsc_stack_set_root(&w->stack);
  dsc_node_set_root(&w->prev);
  dsc_node_set_root(&w->cur);
  dsc_node_set_root(&w->child);
  dsc_node_set_root(&w->trunc_node);
  bz_set_root(&w->tr.t);
  vec_bfi *v[] = {&w->work, &w->scratch, &w->deriv_frame, &w->excl, &w->tail, &w->trunc};
  for (vec_bfi *x : v) vec_bfi_set_root(x);
  vec_bfi_set_root(&w->input_deriv);
  vec_bfi_set_root(&w->own_input);
  bz_set_root(&w->jump);
  dsc_result_set_root(w->result);
}

void dsc_bfi_worker_run(dsc_bfi_worker *w) {
  vemo_heap *h = sarn_default_heap();
  for (;;) {
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    int more;
    do {
      more = dsc_bfi_worker_step(w);
    } while (more && vemo_heap_bytes(h) <= limit);
    dsc_bfi_worker_set_root(w);
    collecte_heap(h);
    unmark_heap(h);
    if (!more) return;
  }
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The scheduler for this engine

namespace {

dsc_steal_stats bfi_stats = DSC_STEAL_STATS_INITIALIZER;

struct bfi_engine {
  typedef dsc_bfi_worker worker;
  typedef vec_bfi poly;
  typedef vec_bz source;
  static void init(worker *w, const poly *P, const dsc_options *o, dsc_result *r) { dsc_bfi_worker_init(w, P, o, r); }
  static void init_z(worker *w, const source *Z, int prec, const dsc_options *o, dsc_result *r) {
    dsc_bfi_worker_init_z(w, Z, prec, o, r);
  }
  static void clear(worker *w) { dsc_bfi_worker_clear(w); }
  static void seed_root(worker *w) { dsc_bfi_worker_seed_root(w); }
  static void seed_node(worker *w, const dsc_node *n) { dsc_bfi_worker_seed_node(w, n); }
  static int step(worker *w) { return dsc_bfi_worker_step(w); }
  static void set_root(worker *w) { dsc_bfi_worker_set_root(w); }
  static void run(worker *w) { dsc_bfi_worker_run(w); }
  static void isolate_01(dsc_result *r, const poly *P, const dsc_options *o) { dsc_bfi_isolate_01(r, P, o); }
  static int poly_len(const poly *P) { return P->dim; }
  static int source_len(const source *Z) { return Z->dim; }
  static dsc_steal_stats *stats() { return &bfi_stats; }
};

typedef dsc_sched<bfi_engine> bfi_sched;

void run_root(dsc_result *result, const vec_bfi *P, const dsc_options *options) {
  dsc_bfi_worker w;
  dsc_bfi_worker_init(&w, P, options, result);
  dsc_bfi_worker_seed_root(&w);
  dsc_bfi_worker_run(&w);
  dsc_bfi_worker_clear(&w);
}

int half_line(dsc_result *result, const vec_bfi *Q, int negative, const dsc_options *options) {
  vec_bfi q;
  vec_bfi_init_copy(&q, Q);
  if (negative) dsc_bfi_negate_var(&q);
  int e = dsc_bfi_root_bound_pos(&q);
  if (negative)
    result->bound_neg = e;
  else
    result->bound_pos = e;
  if (e == -1000000000) {
    vec_bfi_clear(&q);
    return 0;
  }
  dsc_bfi_scale_2exp(&q, e);
  dsc_result local;
  dsc_result_init(&local);
  if (options && options->threads > 1)
    dsc_bfi_isolate_01_par(&local, &q, options, options->threads);
  else
    run_root(&local, &q, options);
  dsc_result_accumulate(result, &local, e, negative);
  dsc_result_clear(&local);
  vec_bfi_clear(&q);
  return 1;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Drivers

void dsc_bfi_isolate_01(dsc_result *result, const vec_bfi *P, const dsc_options *options) {
  if (P->dim < 2) return;
  if (options && options->threads > 1) {
    dsc_bfi_isolate_01_par(result, P, options, options->threads);
    return;
  }
  run_root(result, P, options);
}

void dsc_bfi_mark_bounds(dsc_result *result, const vec_bfi *P, const bz *c, int k) {
  vec_bfi scratch;
  vec_bfi_init_copy(&scratch, P);
  dsc_node n;
  dsc_node_init(&n);
  if (c) mpz_set(&n.c, c);
  for (int side = 0; side < 2; side++) {
    if (side) mpz_add_ui(&n.c, &n.c, 1);
    if (dsc_bfi_sgn_at_frac(P, &n.c, k, &scratch) == 0) {
      n.k = k;
      dsc_stack_push(&result->exact, &n);
    }
  }
  dsc_node_clear(&n);
  vec_bfi_clear(&scratch);
}

void dsc_bfi_isolate_cell(dsc_result *result, const vec_bfi *P, const bz *c, int k, const dsc_options *options) {
  if (P->dim < 2) return;
  dsc_bfi_mark_bounds(result, P, c, k);
  if (options && options->threads > 1) {
    dsc_bfi_isolate_cell_par(result, P, c, k, options, options->threads);
    return;
  }
  dsc_bfi_worker w;
  dsc_bfi_worker_init(&w, P, options, result);
  dsc_bfi_worker_seed_cell(&w, c, k);
  dsc_bfi_worker_run(&w);
  dsc_bfi_worker_clear(&w);
}

void dsc_bfi_isolate_cell_par(dsc_result *result, const vec_bfi *P, const bz *c, int k, const dsc_options *options,
                              int threads) {
  if (P->dim < 2) return;
  dsc_options o;
  if (options)
    o = *options;
  else
    dsc_options_default(&o);
  int M = prec_of(P);
  dsc_stack s;
  dsc_stack_init(&s, 1);
  dsc_node n;
  dsc_node_init_root(&n);
  if (c) mpz_set(&n.c, c);
  n.k = k;
  n.prec = o.start_prec > 0 && o.start_prec < M ? o.start_prec : M;
  n.trunc_order = o.trunc_mode == 1 ? 4 : 0;
  n.trunc_doublings = 0;
  dsc_stack_push(&s, &n);
  dsc_node_clear(&n);
  dsc_bfi_isolate_01_par_from(result, P, &o, threads, &s);
  dsc_stack_clear(&s);
}

int dsc_bfi_isolate(dsc_result *result, const vec_bfi *P, const dsc_options *options) {
  if (P->dim < 2) return 1;
  vec_bfi Q;
  vec_bfi_init(&Q);
  int m = dsc_bfi_deflate_zero(&Q, P);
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
  vec_bfi_clear(&Q);
  return ok;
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

void dsc_bfi_isolate_01_par_from_z(dsc_result *result, const vec_bz *Z, int M, const dsc_options *options,
                                   int threads, const dsc_stack *seeds) {
  bfi_sched::par_from(result, nullptr, Z, M, options, threads, seeds);
}

long dsc_bfi_steal_total(void) { return bfi_stats.steals.load(); }

void dsc_bfi_sched_forget(void) { dsc_steal_stats_forget(&bfi_stats); }

}  // extern "C"
