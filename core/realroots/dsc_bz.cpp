// Exact Descartes primitives over GMP integers: transforms, signs, bounds,
// Pellet's test and the three sign-variation counts.
#include "realroots/dsc_bz.h"

#include <gmp.h>
#include <limits.h>
#include <stdint.h>

#include "poly/dup_bz.h"
#include "poly/kron.h"
#include "poly/kron_impl.h"
#include "realroots/dsc_common_impl.h"
#include "realroots/tuning.h"
#include "types/vec.h"

namespace {

using sarn::dsc::bit_length;

int bits_of(const bz *z) { return mpz_sgn(z) ? (int)mpz_sizeinbase(z, 2) : 0; }

// Coefficients of the classical triangle get room for the largest input
// size plus one bit per pass up front (each pass at most doubles the largest
// magnitude), so that no addition reallocates; beyond DSC_ROOM_BYTES_MAX
// bytes in all they grow as they go.
void reserve(bz *c, int n, int extra) {
  int top = 0;
  for (int i = 0; i < n; i++) {
    int b = bits_of(&c[i]);
    if (b > top) top = b;
  }
  uint64_t room = (uint64_t)top + (uint64_t)extra + 1;
  if (room * (uint64_t)n / 8 > DSC_ROOM_BYTES_MAX) return;
  for (int i = 0; i < n; i++)
    if ((uint64_t)c[i]._mp_alloc * GMP_NUMB_BITS < room) mpz_realloc2(&c[i], (mp_bitcnt_t)room);
}

// The common sign of the nonzero c_from .. c_{to-1}: 1 or -1; 0 when all
// vanish; DSC_SGN_UNSETTLED when two of them differ.
int one_sign(const bz *c, int from, int to) {
  int s = 0;
  for (int i = from; i < to; i++) {
    int t = mpz_sgn(&c[i]);
    if (t == 0) continue;
    if (s == 0)
      s = t;
    else if (t != s)
      return DSC_SGN_UNSETTLED;
  }
  return s;
}

int one_sign_alternating(const bz *c, int n) {
  int s = 0;
  for (int i = 0; i < n; i++) {
    int t = mpz_sgn(&c[i]);
    if (t == 0) continue;
    if (i & 1) t = -t;
    if (s == 0)
      s = t;
    else if (t != s)
      return DSC_SGN_UNSETTLED;
  }
  return s;
}

// The classical Taylor triangle on c_0 .. c_{n-1}: for i < passes, for j
// from n - 1 down to i + 1, c_{j-1} += s c_j (s null: 1).
//
// By 1 the same additions run in tiles.  Addition (i, j), at the offset
// q = j - 1 - i, depends only on additions of the same or an earlier pass
// at the same or a greater offset: the new c_j of its own pass, the c_{j-1}
// of the pass before, and that pass's read of c_{j-1} ahead of this
// overwrite.  Tiles of T = DSC_SHIFT_TILE passes by T offsets, pass blocks
// ascending outside, offset blocks descending inside, passes ascending and
// offsets descending within a tile, keep every such order; the 2 T
// coefficients a tile touches stay in the first-level cache, so a
// coefficient is loaded once per tile rather than once per pass.  Each
// coefficient receives the same sums as in pass order.
void triangle(bz *c, int n, const bz *s, int passes) {
  int d = n - 1;
  if (passes > d) passes = d;
  if (passes < 1) return;
  reserve(c, n, s ? passes * (int)mpz_sizeinbase(s, 2) + passes : passes);
  if (s) {
    for (int i = 0; i < passes; i++)
      for (int j = d; j > i; j--) mpz_addmul(&c[j - 1], s, &c[j]);
    return;
  }
  for (int i0 = 0; i0 < passes; i0 += DSC_SHIFT_TILE) {
    int i1 = i0 + DSC_SHIFT_TILE < passes ? i0 + DSC_SHIFT_TILE : passes;
    // Pass i has the offsets d - 1 - i down to 0.
    for (int q1 = d - 1 - i0; q1 >= 0; q1 -= DSC_SHIFT_TILE) {
      int q0 = q1 - DSC_SHIFT_TILE + 1 > 0 ? q1 - DSC_SHIFT_TILE + 1 : 0;
      for (int i = i0; i < i1; i++) {
        int top = q1 < d - 1 - i ? q1 : d - 1 - i;
        for (int q = top; q >= q0; q--) mpz_add(&c[q + i], &c[q + i], &c[q + i + 1]);
      }
    }
  }
}

void negate_odd(vec_bz *P) {
  for (int i = 1; i < P->dim; i += 2) mpz_neg(&P->data[i], &P->data[i]);
}

// c_i <- c_i s^i (divide: c_i <- c_i / s^i exactly).
void scale_powers(vec_bz *P, const bz *s, bool divide) {
  if (P->dim < 2) return;
  mpz_t p;
  mpz_init_set(p, s);
  for (int i = 1; i < P->dim; i++) {
    if (divide)
      mpz_divexact(&P->data[i], &P->data[i], p);
    else
      mpz_mul(&P->data[i], &P->data[i], p);
    if (i + 1 < P->dim) mpz_mul(p, p, s);
  }
  mpz_clear(p);
}

// The working vector of a count: the caller's scratch or the count's own.
struct Work {
  vec_bz own;
  vec_bz *q;
  explicit Work(vec_bz *scratch) {
    vec_bz_init(&own);
    q = scratch ? scratch : &own;
  }
  void release() { vec_bz_clear(&own); }
};

// q = P reversed, each entry divided by 2^l with truncation toward zero.
void reversed(vec_bz *q, const vec_bz *P, int l) {
  int n = P->dim;
  vec_bz_resize(q, n, 0);
  for (int i = 0; i < n; i++) {
    if (l > 0)
      mpz_tdiv_q_2exp(&q->data[i], &P->data[n - 1 - i], (mp_bitcnt_t)l);
    else
      mpz_set(&q->data[i], &P->data[n - 1 - i]);
  }
}

// The additions of w classical passes against those of a full count.
void observe(int w, int n) {
  int64_t d = n - 1;
  kron_observe((int64_t)w * (2 * d - w + 1) / 2, (int64_t)n * d / 2);
}

// One more sign sigma (nonzero) in the sequence.
inline void step(int sigma, int &last, int &count) {
  if (last != 0 && sigma != last) count++;
  last = sigma;
}

inline int final_pair(int last, int s0) { return last != 0 && s0 != 0 && last != s0; }

void fill(dsc_var01_count *r, int count, int exit, int d) {
  r->lower = count;
  r->upper = exit == DSC_EXIT_OVER ? d : count;
  r->unsettled = 0;
  r->exit = exit;
}

void zero(dsc_var01_count *r) { r->lower = r->upper = r->unsettled = r->exit = 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Copies and simple tests

void dsc_bz_set_z(vec_bz *P, const bz *src, int n, int prec) {
  (void)prec;
  vec_bz_resize(P, n, 0);
  for (int i = 0; i < n; i++) mpz_set(&P->data[i], &src[i]);
}

int dsc_bz_deflate_zero(vec_bz *out, const vec_bz *P) {
  int n = P->dim, m = 0;
  while (m < n && mpz_sgn(&P->data[m]) == 0) m++;
  if (n < 2 || m == n) m = 0;
  if (out == P) {
    if (m > 0) {
      vec_bz *o = out;
      for (int i = 0; i + m < n; i++) mpz_swap(&o->data[i], &o->data[i + m]);
      vec_bz_resize(o, n - m, 0);
    }
    return m;
  }
  vec_bz_resize(out, n - m, 0);
  for (int i = 0; i + m < n; i++) mpz_set(&out->data[i], &P->data[i + m]);
  return m;
}

int dsc_bz_no_root_right(const vec_bz *P) {
  int s = one_sign(P->data, 0, P->dim);
  return s == 1 || s == -1;
}

int dsc_bz_no_root_left(const vec_bz *P) {
  int s = one_sign_alternating(P->data, P->dim);
  return s == 1 || s == -1;
}

void dsc_bz_negate_var(vec_bz *P) { negate_odd(P); }

// ---------------------------------------------------------------------------
// Shifts and scalings

void dsc_bz_shift_1(vec_bz *P) {
  int n = P->dim;
  if (n < 2) return;
  if (kron_shift1_fast(n)) {
    kron_bz_shift_1(P->data, n);
    return;
  }
  kron_calibrate *m = kron_calibrate_begin(P->data, n, &kron_state()->shift);
  triangle(P->data, n, nullptr, n - 1);
  kron_calibrate_end(m);
}

void dsc_bz_shift_m1(vec_bz *P) {
  negate_odd(P);
  dsc_bz_shift_1(P);
  negate_odd(P);
}

void dsc_bz_scale(vec_bz *P, const bz *s) { scale_powers(P, s, false); }

void dsc_bz_scale_div(vec_bz *P, const bz *s) { scale_powers(P, s, true); }

void dsc_bz_shift_scaled(vec_bz *P, const bz *s) {
  scale_powers(P, s, false);
  dsc_bz_shift_1(P);
  scale_powers(P, s, true);
}

void dsc_bz_shift_horner(vec_bz *P, const bz *s) { triangle(P->data, P->dim, s, P->dim - 1); }

void dsc_bz_shift_horner_trunc(vec_bz *P, const bz *s, int m) { triangle(P->data, P->dim, s, m); }

void dsc_bz_shift(vec_bz *P, const bz *t) {
  if (mpz_sgn(t) == 0 || P->dim < 2) return;
  if (mpz_cmp_ui(t, 1) == 0) return dsc_bz_shift_1(P);
  if (mpz_cmp_si(t, -1) == 0) return dsc_bz_shift_m1(P);
  if (mpz_sizeinbase(t, 2) > DSC_SMALL_SHIFT_BITS) return dsc_bz_shift_horner(P, t);
  dsc_bz_shift_scaled(P, t);
}

void dsc_bz_simplify_content(vec_bz *P) {
  mp_bitcnt_t low = ~(mp_bitcnt_t)0;
  for (int i = 0; i < P->dim; i++) {
    if (mpz_sgn(&P->data[i]) == 0) continue;
    mp_bitcnt_t z = mpz_scan1(&P->data[i], 0);
    if (z == 0) return;
    if (z < low) low = z;
  }
  if (low == ~(mp_bitcnt_t)0) return;
  for (int i = 0; i < P->dim; i++) mpz_tdiv_q_2exp(&P->data[i], &P->data[i], low);
}

void dsc_bz_scale_2exp(vec_bz *P, int e) {
  int n = P->dim;
  if (e == 0 || n < 2) return;
  int d = n - 1;
  for (int i = 0; i < n; i++) {
    uint64_t by = e > 0 ? (uint64_t)e * (uint64_t)i : (uint64_t)(-(int64_t)e) * (uint64_t)(d - i);
    if (by) mpz_mul_2exp(&P->data[i], &P->data[i], (mp_bitcnt_t)by);
  }
  dsc_bz_simplify_content(P);
}

void dsc_bz_change_frame(vec_bz *P, int e, const bz *t, int scale_first) {
  sarn::dsc::change_frame(P, e, t, scale_first, dsc_bz_scale_2exp, dsc_bz_shift);
  dsc_bz_simplify_content(P);
}

void dsc_bz_mobius_2exp(vec_bz *P, int e, const bz *t) { dsc_bz_change_frame(P, e, t, 1); }

// ---------------------------------------------------------------------------
// Signs and deflations

int dsc_bz_sgn_at_0(const vec_bz *P) { return P->dim ? mpz_sgn(&P->data[0]) : 0; }

int dsc_bz_sgn_at_1(const vec_bz *P) {
  mpz_t s;
  mpz_init(s);
  for (int i = 0; i < P->dim; i++) mpz_add(s, s, &P->data[i]);
  int r = mpz_sgn(s);
  mpz_clear(s);
  return r;
}

int dsc_bz_sgn_at_2exp(const vec_bz *P, int a) {
  int n = P->dim;
  if (n == 0) return 0;
  // a >= 0: c_0 2^(a d) + ... + c_d by Horner from c_0; a < 0: P(2^-a) by
  // Horner from c_d.
  mp_bitcnt_t by = a >= 0 ? (mp_bitcnt_t)a : (mp_bitcnt_t)(-(int64_t)a);
  mpz_t v;
  mpz_init_set(v, &P->data[a >= 0 ? 0 : n - 1]);
  for (int i = 1; i < n; i++) {
    mpz_mul_2exp(v, v, by);
    mpz_add(v, v, &P->data[a >= 0 ? i : n - 1 - i]);
  }
  int r = mpz_sgn(v);
  mpz_clear(v);
  return r;
}

int dsc_bz_deflate_half(vec_bz *P) {
  int n = P->dim;
  if (n < 2) return 0;
  int d = n - 1;
  // q_{d-1} = c_d / 2, q_{i-1} = (c_i + q_i) / 2, remainder c_0 + q_0.
  vec_bz q;
  vec_bz_init(&q);
  vec_bz_resize(&q, d, 0);
  mpz_fdiv_q_2exp(&q.data[d - 1], &P->data[d], 1);
  for (int i = d - 1; i >= 1; i--) {
    mpz_add(&q.data[i - 1], &P->data[i], &q.data[i]);
    mpz_fdiv_q_2exp(&q.data[i - 1], &q.data[i - 1], 1);
  }
  mpz_t r;
  mpz_init(r);
  mpz_add(r, &P->data[0], &q.data[0]);
  int ok = mpz_sgn(r) == 0;
  mpz_clear(r);
  if (ok) {
    for (int i = 0; i < d; i++) mpz_swap(&P->data[i], &q.data[i]);
    vec_bz_resize(P, d, 0);
  }
  vec_bz_clear(&q);
  return ok;
}

void dsc_bz_eval_frac(bz *out, const vec_bz *P, const bz *r, int a, vec_bz *scratch) {
  int n = P->dim;
  if (n == 0) {
    mpz_set_ui(out, 0);
    return;
  }
  if (scratch->dim < 1) vec_bz_resize(scratch, 1, 0);
  bz *t = &scratch->data[0];
  int d = n - 1;
  mpz_set(out, &P->data[d]);
  for (int i = d - 1; i >= 0; i--) {
    mpz_mul(out, out, r);
    mpz_mul_2exp(t, &P->data[i], (mp_bitcnt_t)((uint64_t)a * (uint64_t)(d - i)));
    mpz_add(out, out, t);
  }
}

int dsc_bz_sgn_at_frac(const vec_bz *P, const bz *r, int a, vec_bz *scratch) {
  if (scratch->dim < 2) vec_bz_resize(scratch, 2, 0);
  if (a >= 0) {
    dsc_bz_eval_frac(&scratch->data[1], P, r, a, scratch);
  } else {
    // r/2^a is the integer r 2^-a.
    mpz_t x;
    mpz_init(x);
    mpz_mul_2exp(x, r, (mp_bitcnt_t)(-(int64_t)a));
    dsc_bz_eval_frac(&scratch->data[1], P, x, 0, scratch);
    mpz_clear(x);
  }
  return mpz_sgn(&scratch->data[1]);
}

int dsc_bz_frame_trunc(vec_bz *, const vec_bz *, const bz *, int, int, vec_bz *) { return 0; }

int dsc_bz_trunc_frame(vec_bz *, const vec_bz *, int) { return 0; }

int dsc_bz_frame_interval_trunc(vec_bz *, const vec_bz *, const bz *, const bz *, int, int, vec_bz *) { return 0; }

// ---------------------------------------------------------------------------
// Pellet's test and the frame of a subinterval

int dsc_bz_pellet_unit(const vec_bz *P) {
  int n = P->dim;
  if (n <= 1) return -1;
  int top = -1, A = 0;
  for (int i = 0; i < n; i++) {
    int b = bits_of(&P->data[i]);
    if (b > A) {
      A = b;
      top = i;
    }
  }
  if (top < 0) return -1;
  // |c_top| >= 2^(A - 1); |c_j| < 2^(b_j) for the others.
  return sarn::dsc::pellet_dominant(n, top, (int64_t)A - 1, [P](int j, int64_t &b) {
    b = bits_of(&P->data[j]);
    return b != 0;
  });
}

int dsc_bz_pellet_tight(const vec_bz *P, vec_bz *scratch) {
  if (P->dim < 2) return -1;
  vec_bz_set(scratch, P);
  dsc_bz_scale_2exp(scratch, -1);
  dsc_bz_shift_1(scratch);
  return dsc_bz_pellet_unit(scratch);
}

void dsc_bz_frame_interval(vec_bz *out, const vec_bz *P, const bz *a, const bz *b, int k) {
  vec_bz_init_copy(out, P);
  if (k != 0) dsc_bz_scale_2exp(out, -k);
  if (mpz_sgn(a) != 0) dsc_bz_shift(out, a);
  mpz_t w;
  mpz_init(w);
  mpz_sub(w, b, a);
  if (mpz_cmp_ui(w, 1) != 0) dsc_bz_scale(out, w);
  mpz_clear(w);
  dsc_bz_simplify_content(out);
}

// ---------------------------------------------------------------------------
// Root bound

int dsc_bz_root_bound_pos(const vec_bz *P) {
  int n = P->dim, d = n - 1;
  const bz *c = P->data;
  if (n == 0 || mpz_sgn(&c[d]) == 0) return DSC_NO_ROOT_BOUND;
  if (d <= 0) return 1;
  // |c_d| >= 2^L; |c_{d-i}| < 2^(L + D_i).
  int64_t L = bits_of(&c[d]) - 1;
  int lead = mpz_sgn(&c[d]);
  return sarn::dsc::root_bound_exponent(d, [c, d, L, lead](int i, int64_t &D, bool &opposite) {
    const bz *x = &c[d - i];
    if (mpz_sgn(x) == 0) return false;
    D = bits_of(x) - L;
    opposite = mpz_sgn(x) != lead;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Sign-variation counts

namespace {

// Where a count of passes stands.
struct Passes {
  int last = 0;      // the last nonzero sign seen
  int count = 0;     // variations so far
  int exit = DSC_EXIT_COMPLETE;      // as in dsc_var01_count
  int w = 0;         // classical passes to report
  int done = 0;      // classical passes made
  bool fast = false; // the tail went through the fast shift
  bool flint = false;  // that shift takes FLINT's route whatever the threshold
};

// The passes of a count on v = the reversed polynomial (n entries): pass i
// of the Taylor shift by 1 makes entry i final.  At pass h the tail v_h ..
// v_d goes through one fast shift instead.  sign(t) is the sign to count for
// final entry t (0: none), tail(i) the common sign of every remaining
// coefficient when the entries v_i .. v_d prove it (0: not proved); s0 is
// the sign of the last coefficient, which no pass changes.
template <class Sign, class Tail>
void run_passes(Passes &r, bz *v, int n, int h, int bound, int s0, Sign sign, Tail tail) {
  int d = n - 1;
  bool room = false;
  for (int i = 0; i < d; i++) {
    if (i == h) {
      r.fast = true;
      if (r.flint)
        kron_bz_shift_1_flint(v + i, n - i);
      else
        kron_bz_shift_1(v + i, n - i);
      for (int t = i; t < d; t++) {
        int sigma = sign(t);
        if (sigma == 0) continue;
        step(sigma, r.last, r.count);
        if (bound >= 0 && r.count > bound) {
          r.exit = DSC_EXIT_OVER;
          return;
        }
      }
      r.count += final_pair(r.last, s0);
      if (bound >= 0 && r.count > bound) r.exit = DSC_EXIT_OVER;
      return;
    }
    int sigma = tail(i);
    if (sigma != 0) {
      if (r.last != 0 && r.last != sigma) r.count++;
      r.w = i;
      r.exit = DSC_EXIT_TAIL;
      return;
    }
    if (!room) {
      reserve(v, n, d);
      room = true;
    }
    for (int j = d; j > i; j--) mpz_add(&v[j - 1], &v[j - 1], &v[j]);
    r.done = i + 1;
    sigma = sign(i);
    if (sigma != 0) step(sigma, r.last, r.count);
    if (bound >= 0 && r.count + final_pair(r.last, s0) > bound) {
      r.count += final_pair(r.last, s0);
      r.w = i;
      r.exit = DSC_EXIT_OVER;
      return;
    }
  }
  r.count += final_pair(r.last, s0);
  r.w = d;
}

}  // namespace

void dsc_bz_var_01(dsc_var01_count *count, const vec_bz *P, int bound, vec_bz *scratch) {
  zero(count);
  int n = P->dim, d = n - 1;
  if (n < 2) return;
  if (one_sign(P->data, 0, n) != DSC_SGN_UNSETTLED) return;
  Work work(scratch);
  reversed(work.q, P, 0);
  bz *v = work.q->data;
  int h = kron_var01_passes(n, d, &kron_state()->shift);
  Passes r;
  run_passes(
      r, v, n, h, bound, mpz_sgn(&P->data[0]), [&](int t) { return mpz_sgn(&v[t]); },
      [&](int i) {
        int s = one_sign(v, i, n);
        return s == 1 || s == -1 ? s : 0;
      });
  // A count that took the fast tail has no classical work to report.
  if (!r.fast) observe(r.w, n);
  fill(count, r.count, r.exit, d);
  work.release();
}

void dsc_bz_var_01_des(dsc_var01_count *count, const vec_bz *P, unsigned bound, vec_bz *scratch) {
  zero(count);
  int n = P->dim, d = n - 1;
  if (n < 2) return;
  if (one_sign(P->data, 0, n) != DSC_SGN_UNSETTLED) return;
  Work work(scratch);
  vec_bz *wv = work.q;
  vec_bz_resize(wv, n, 0);
  bz *w = wv->data;
  const bz *c = P->data;
  for (int i = 0; i < n; i++) mpz_set(&w[i], &c[0]);
  reserve(w, n, d + bits_of(&c[0]) + 1);
  int last = mpz_sgn(&c[0]), cnt = 0, exit = DSC_EXIT_COMPLETE;
  for (int t = 1; t <= d; t++) {
    mpz_add(&w[0], &w[0], &c[t]);
    for (int j = 0; j < d - t; j++) mpz_add(&w[j + 1], &w[j + 1], &w[j]);
    int sigma = mpz_sgn(&w[d - t]);
    if (sigma != 0) step(sigma, last, cnt);
    if ((unsigned)cnt > bound) {
      exit = DSC_EXIT_OVER;
      break;
    }
  }
  fill(count, cnt, exit, d);
  work.release();
}

namespace {

// Whether a truncated entry is certain: nonzero, and of more bits than the
// error bound's exponent plus one.
inline bool certain(const bz *x, int64_t err_bits) { return mpz_sgn(x) != 0 && (int64_t)bits_of(x) > err_bits + 1; }

inline int64_t min3(int64_t a, int64_t b, int64_t c) {
  int64_t m = a < b ? a : b;
  return m < c ? m : c;
}

// Whether a certified count of degree d shifts its truncated entries on
// FLINT's divide-and-conquer route from the first pass: for degrees from
// DSC_CERT_FLINT_DEGREE to DSC_CERT_FLINT_DEGREE_MAX below the shift
// threshold (below it the measured crossover never takes the fast route),
// while the host leaves the fast counts to the library (the threshold on,
// the count settings at their measured defaults).  There one fast shift of
// the short truncated entries (about 2n bits) costs less than the passes
// the counts make, early exits included; at higher degrees the early exits
// of the counts on cells with many roots win.
bool cert_flint_from_start(int d) {
  const int T = sarn_kron_shift_threshold;
  return d >= DSC_CERT_FLINT_DEGREE && d <= DSC_CERT_FLINT_DEGREE_MAX && T > 0 && d + 1 <= T && sarn_kron_var_min < 0 &&
         sarn_kron_var_passes < 0;
}

}  // namespace

int dsc_bz_var_01_cert(dsc_var01_count *count, const vec_bz *P, int bits, int bound, vec_bz *scratch) {
  zero(count);
  int n = P->dim, d = n - 1;
  if (d <= 0) return -1;
  int64_t K = bits > 0 ? bits : 2 * (int64_t)n;
  int64_t M = bz_array_max_bits(P->data, n);
  int64_t l = M - K;
  if (l < K) return -1;
  if (one_sign(P->data, 0, n) != DSC_SGN_UNSETTLED) return 1;

  Work work(scratch);
  reversed(work.q, P, (int)l);
  bz *v = work.q->data;
  int s0 = mpz_sgn(&P->data[0]);
  int s1 = dsc_bz_sgn_at_1(P);
  int64_t Q = bit_length(d);
  kron_route *route = &kron_state()->count;
  int h = kron_var01_passes(n, d, route);
  int j = 0;
  while (j < n && mpz_sgn(&v[j]) == 0) j++;
  kron_calibrate *meas = nullptr;
  Passes r;
  if (cert_flint_from_start(d)) {
    h = 0;
    r.flint = true;
  } else if ((j < d ? j : d) >= n / 2 && d > DSC_CERT_FAST_DEGREE) {
    h = 0;
  } else if (h >= d) {
    meas = kron_calibrate_begin(v, n, route);
  }

  int unsettled = 0;
  run_passes(
      r, v, n, h, bound, s0,
      // Final entry t: the exact sign of P(1) at 0, else the truncated entry
      // when certain (one more unsettled entry otherwise).
      [&](int t) -> int {
        if (t == 0) return s1;
        if (certain(&v[t], min3(n, (t + 1) * Q, (int64_t)(d - t) * Q))) return mpz_sgn(&v[t]);
        unsettled++;
        return 0;
      },
      // After i passes: every remaining entry certain and of the sign of P(0).
      [&](int i) -> int {
        if (s0 == 0) return 0;
        for (int t = i; t <= d; t++)
          if (mpz_sgn(&v[t]) != s0 || !certain(&v[t], min3((int64_t)i * Q, n, (int64_t)(d - t) * Q))) return 0;
        return s0;
      });
  // Only counts that end classically report their work: the share of a full
  // count they did is what the crossover weighs.
  if (!r.fast) observe(r.w, n);
  if (!r.fast && r.done >= 3 * d / 4)
    kron_calibrate_end(meas);
  else
    kron_calibrate_abort(meas);
  work.release();
  if (unsettled > 0 && r.exit != DSC_EXIT_OVER) return 0;
  fill(count, r.count, r.exit, d);
  return 1;
}
