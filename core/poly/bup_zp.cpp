// Bivariate polynomials modulo a prime: evaluation in x, coefficient access,
// the shear, and the subresultant sweep by evaluation, lockstep chains and
// interpolation, written once over the residue width.
#include "poly/bup_zp.h"

#include <string.h>

#include <initializer_list>

#include "poly/bup_impl.h"
#include "poly/tuning.h"
#include "runtime/sarn_sys.h"

namespace sarn {
namespace {

using u128 = unsigned __int128;

inline int bit_length(uint64_t x) { return x ? 64 - __builtin_clzll(x) : 0; }

// ---- Arithmetic of one width ----------------------------------------------
//
// Each width gives: p, mul, add, sub, neg; Shoup's multiplication by a fixed
// factor w with its precomputed quotient; and dot products with delayed
// reduction.

template <class W>
struct Field;

// Modulo a prime below 2^63: products reduced by the pre-inverse; dot
// products in a 128-bit accumulator reduced before a block would put more
// than L = min(2^BUP_ZP_DOT_BLOCK_LOG2, 2^(127 - 2b)) unreduced products on a
// reduced value.
template <>
struct Field<uint64_t> {
  nmod_t mod;
  uint64_t p;
  uint64_t L;
  Field() {
    mod = sarn_ts.sarn_zp64_mod;
    p = mod.n;
    int e = 127 - 2 * bit_length(p);
    L = e >= BUP_ZP_DOT_BLOCK_LOG2 ? UINT64_C(1) << BUP_ZP_DOT_BLOCK_LOG2 : UINT64_C(1) << (e < 0 ? 0 : e);
  }
  uint64_t mul(uint64_t a, uint64_t b) const { return nmod_mul(a, b, mod); }
  uint64_t add(uint64_t a, uint64_t b) const { return nmod_add(a, b, mod); }
  uint64_t sub(uint64_t a, uint64_t b) const { return nmod_sub(a, b, mod); }
  uint64_t neg(uint64_t a) const { return a ? p - a : 0; }
  uint64_t shoup(uint64_t w) const { return (uint64_t)(((u128)w << 64) / p); }
  uint64_t mul_shoup(uint64_t w, uint64_t wq, uint64_t b) const {
    uint64_t q = (uint64_t)(((u128)wq * b) >> 64);
    uint64_t r = w * b - q * p;
    return r >= p ? r - p : r;
  }
  uint64_t reduce(u128 acc) const { return zp64_reduce_u128((uint64_t)(acc >> 64), (uint64_t)acc, &mod); }
  // sum over t < n of x[t] y[t * ys] (ys = 1 or -1).
  uint64_t dot(const uint64_t *x, const uint64_t *y, int ys, int n) const {
    u128 acc = 0;
    uint64_t cnt = 0;
    for (int t = 0; t < n; t++) {
      if (cnt == L) {
        acc = reduce(acc);
        cnt = 0;
      }
      acc += (u128)x[t] * y[(ptrdiff_t)t * ys];
      cnt++;
    }
    return reduce(acc);
  }
};

// Modulo a prime below 2^30: products reduced by Barrett's floor(2^64/p);
// dot products in one 64-bit word, folded to hi (2^32 mod p) + lo after each
// block of the modulus's accumulation bound.
template <>
struct Field<uint32_t> {
  zp32_mod m;
  uint32_t p;
  Field() {
    m = sarn_ts.sarn_zp32_mod;
    p = m.p;
  }
  uint32_t red(uint64_t x) const { return zp32_reduce_u64(x, &m); }
  uint32_t mul(uint32_t a, uint32_t b) const { return red((uint64_t)a * b); }
  uint32_t add(uint32_t a, uint32_t b) const {
    uint32_t s = a + b;
    return s >= p ? s - p : s;
  }
  uint32_t sub(uint32_t a, uint32_t b) const { return a >= b ? a - b : a + p - b; }
  uint32_t neg(uint32_t a) const { return a ? p - a : 0; }
  uint32_t shoup(uint32_t w) const { return (uint32_t)(((uint64_t)w << 32) / p); }
  uint32_t mul_shoup(uint32_t w, uint32_t wq, uint32_t b) const {
    uint32_t q = (uint32_t)(((uint64_t)wq * b) >> 32);
    uint32_t r = w * b - q * p;
    return r >= p ? r - p : r;
  }
  uint32_t dot(const uint32_t *x, const uint32_t *y, int ys, int n) const {
    uint64_t acc = 0, cnt = 0;
    for (int t = 0; t < n; t++) {
      if (cnt == m.acc_bound) {
        acc = (acc >> 32) * m.pow32 + (acc & 0xffffffffu);
        cnt = 0;
      }
      acc += (uint64_t)x[t] * y[(ptrdiff_t)t * ys];
      cnt++;
    }
    return red(acc);
  }
};

template <class W>
W power(const Field<W> &k, W a, uint64_t e) {
  W r = 1 % k.p, b = a;
  while (e) {
    if (e & 1) r = k.mul(r, b);
    e >>= 1;
    if (e) b = k.mul(b, b);
  }
  return r;
}

// Montgomery's simultaneous inversion: v[0 .. n-1] (all non-zero) replaced by
// their inverses with one inversion; w is scratch of n words.
template <class W>
void batch_invert(const Field<W> &k, W *v, W *w, int n) {
  if (n <= 0) return;
  w[0] = v[0];
  for (int i = 1; i < n; i++) w[i] = k.mul(w[i - 1], v[i]);
  W inv = (W)sarn_inv_mod_ui(w[n - 1], k.p);
  for (int i = n - 1; i >= 1; i--) {
    W old = v[i];
    v[i] = k.mul(inv, w[i - 1]);
    inv = k.mul(inv, old);
  }
  v[0] = inv;
}

// A heap block of n elements of X, its size checked by the caller.
template <class X>
X *words(uint64_t n) {
  return (X *)vemo_alloc((uint32_t)(n > 0 ? n * sizeof(X) : 1), heap());
}

// ---- The sweep ---------------------------------------------------------------

// The records and interpolation functions of one width.
template <class W>
struct SweepTypes;

#define SARN_SWEEP_TYPES(dom)                                        \
  template <>                                                        \
  struct SweepTypes<dom> {                                           \
    using B = bup_##dom;                                             \
    using P = dup_##dom;                                             \
    using T = bup_##dom##_sweep;                                     \
    static constexpr auto interp_init = dup_##dom##_interp_init;     \
    static constexpr auto interp_run = dup_##dom##_interp_run;       \
    static constexpr auto interp_clear = dup_##dom##_interp_clear;   \
  };

SARN_SWEEP_TYPES(zp64)
SARN_SWEEP_TYPES(zp32)

template <class W>
struct Sweep {
  using Ty = SweepTypes<W>;
  using B = typename Ty::B;
  using P = typename Ty::P;
  using T = typename Ty::T;
  using U = Dup<W>;

  [[noreturn]] static void bad_index(int kmax, int dF, int dG) {
    sarn_raise(SARN_EINPUT, "subresultants of index up to %d of polynomials of degrees %d and %d", kmax, dF, dG);
  }

  static void cleanup(void *data) { Ty::interp_clear(&((T *)data)->interp); }

  // The largest x-degree (length - 1) over the y-coefficients, clamped at 0,
  // and the largest j + length(P_j) - 1 over the non-empty ones (0 if none).
  static int64_t degx0(const B *F) {
    int d = BupTools<W>::degx(F);
    return d < 0 ? 0 : d;
  }
  static int64_t tdeg(const B *F) {
    int64_t t = 0;
    for (int j = 0; j < F->dim; j++)
      if (F->data[j].dim > 0 && j + F->data[j].dim - 1 > t) t = j + F->data[j].dim - 1;
    return t;
  }

  // The values of every y-coefficient of F at every point, point-major
  // (tab[k * F->dim + j]); pw is scratch of degx0(F) + 1 words.
  static void eval_table(const Field<W> &k, W *tab, const B *F, const W *pts, int N, W *pw) {
    int D = (int)degx0(F), ny = F->dim;
    for (int q = 0; q < N; q++) {
      W xi = pts[q], xq = k.shoup(xi);
      pw[0] = 1 % k.p;
      for (int t = 1; t <= D; t++) pw[t] = k.mul_shoup(xi, xq, pw[t - 1]);
      W *row = tab + (size_t)q * ny;
      for (int j = 0; j < ny; j++) row[j] = F->data[j].dim ? k.dot(F->data[j].data, pw, 1, F->data[j].dim) : 0;
    }
  }

  // The Euclidean remainder of A (length la) by B (length m + 1) at one
  // point, u = 1/lc(B); the quotient digits land in C[m ..], the remainder in
  // C[0 .. m-1].  Returns the remainder's length after trimming.
  static int remainder(const Field<W> &k, W *C, const W *A, int la, const W *Bv, int m, W u) {
    memcpy((void *)C, (const void *)A, (size_t)la * sizeof(W));
    int nq = la - m;  // number of quotient digits
    W uq = k.shoup(u);
    // Digits from the top; each updates only the positions >= m that later
    // digits read.
    for (int t = nq - 1; t >= 0; t--) {
      W q = k.mul_shoup(u, uq, C[t + m]);
      C[t + m] = q;
      if (q == 0) continue;
      W qq = k.shoup(q);
      int lo = m - t > 0 ? m - t : 0;
      for (int l = m - 1; l >= lo; l--) C[t + l] = k.sub(C[t + l], k.mul_shoup(q, qq, Bv[l]));
    }
    const W *q = C + m;
    if (nq <= 2) {
      W q0 = q[0], q0q = k.shoup(q0);
      W q1 = nq == 2 ? q[1] : 0, q1q = k.shoup(q1);
      for (int i = 0; i < m; i++) {
        W r = k.sub(C[i], k.mul_shoup(q0, q0q, Bv[i]));
        if (nq == 2 && i >= 1) r = k.sub(r, k.mul_shoup(q1, q1q, Bv[i - 1]));
        C[i] = r;
      }
    } else {
      // R_i = A_i - sum over t of q_t B_(i-t), t from max(0, i - m + 1) to
      // min(i, nq - 1).
      for (int i = 0; i < m; i++) {
        int t0 = i - m + 1 > 0 ? i - m + 1 : 0, t1 = i < nq - 1 ? i : nq - 1;
        W s = t1 >= t0 ? k.dot(q + t0, Bv + (i - t0), -1, t1 - t0 + 1) : 0;
        C[i] = k.sub(C[i], s);
      }
    }
    int lr = m;
    while (lr > 0 && C[lr - 1] == 0) lr--;
    return lr;
  }

  // What a sweep computes with: the operands in order (F has at least as many
  // y-coefficients as G), their degrees in y, the levels kept (0 .. kmax, a
  // level's values in a block of stride x stride x N words), the number of
  // points and the length of the powers of a point.
  struct Plan {
    const B *F, *G;
    int dF, dG;
    int kmax, stride;
    int N;
    uint64_t npw;
  };

  // Orders the operands, checks the arguments, counts the points and sizes
  // every block; raises before anything is allocated.
  static Plan make_plan(const B *A, const B *Bp, int kmax, int want_res) {
    // 1. Order.
    const B *F = A, *G = Bp;
    if (Bp->dim > A->dim) {
      F = Bp;
      G = A;
    }
    int dF = F->dim - 1, dG = G->dim - 1;
    // 2. Arguments.
    if (want_res && kmax < 0) {
      if (G->dim == 0) bad_index(0, dF, dG);
      kmax = 0;
    } else if (G->dim == 0 || kmax < 0 || (kmax > 0 && kmax >= dG)) {
      bad_index(kmax, dF, dG);
    }
    int stride = kmax + 1;
    // A zero leading coefficient in y (an operand that is not normalised)
    // would leave no point to choose: refused before the search.
    if (BupTools<W>::U::degree(&F->data[dF]) < 0 || BupTools<W>::U::degree(&G->data[dG]) < 0)
      sarn_raise(SARN_EINPUT, "a leading coefficient in y is zero");
    // 3. The point count.
    int64_t s = want_res ? 0 : 1;
    __int128 B1 = (__int128)degx0(F) * (dG - s) + (__int128)degx0(G) * (dF - s);
    __int128 B2 = (__int128)tdeg(F) * (dG - s) + (__int128)tdeg(G) * (dF - s) + 2 * s - (__int128)dF * dG;
    if (B2 < 0) B2 = 0;
    __int128 Nw = 1 + (B1 < B2 ? B1 : B2);
    if (Nw <= 0) bad_index(kmax, dF, dG);
    // Every block is sized before anything is allocated.
    u128 n = (u128)Nw, lf = (u128)dF + 1, lg = (u128)dG + 1, st = (u128)stride;
    u128 dmax = (u128)(degx0(F) > degx0(G) ? degx0(F) : degx0(G)) + 1;
    u128 sizes[] = {n, st * st * n, n * lf, n * lg, 3 * n * lf, 2 * n, dmax};
    for (u128 z : sizes)
      if (z * sizeof(W) > (u128)SARN_HEAP_MAX)
        sarn_raise(SARN_ENOMEM, "sweep table of %llu bytes exceeds the largest heap block",
                   (unsigned long long)(z * sizeof(W) > (u128)UINT64_MAX ? UINT64_MAX : (uint64_t)(z * sizeof(W))));
    return Plan{F, G, dF, dG, kmax, stride, (int)Nw, (uint64_t)dmax};
  }

  // 4. The N points, upward from BUP_ZP_FIRST_POINT modulo p, at which
  // neither leading coefficient in y vanishes, in a heap block; raises when p
  // has fewer.
  static W *find_points(const Field<W> &k, const Plan &pl) {
    int N = pl.N;
    const P *lf_ = &pl.F->data[pl.dF], *lg_ = &pl.G->data[pl.dG];
    W *pts = words<W>((uint64_t)N);
    int got = 0;
    W cand = (W)(BUP_ZP_FIRST_POINT % k.p);
    for (uint64_t tried = 0; tried < k.p && got < N; tried++) {
      W vf, vg;
      U::eval(&vf, lf_, &cand);
      if (vf) {
        U::eval(&vg, lg_, &cand);
        if (vg) pts[got++] = cand;
      }
      cand = cand + 1 == k.p ? 0 : cand + 1;
    }
    if (got < N) sarn_raise(SARN_EPRIME, "not enough evaluation points modulo %llu", (unsigned long long)k.p);
    return pts;
  }

  // The subresultant chains of F(xi, y) and G(xi, y) at all N points in
  // lockstep: three rotating rows of dF + 1 words per point (the two last
  // remainders and the next one), their lengths, and the scalars of the
  // recurrence with their inverses, so that a pass makes one modular
  // inversion for all points together.  The levels S_0 .. S_kmax land in
  // vals.  A plain record of heap blocks: release frees them, an error
  // leaves them to the heap mark of the frame that catches it.
  struct Chains {
    const Field<W> &k;
    const Plan &pl;
    W *vals;
    W one;
    size_t lenb;
    W *buf = nullptr;
    int *la = nullptr, *lb = nullptr, *dl = nullptr, *rot = nullptr, *act = nullptr, *e0 = nullptr;
    W *tau = nullptr, *taui = nullptr, *sig = nullptr, *sigi = nullptr, *psi = nullptr, *psii = nullptr;
    W *u = nullptr, *lfi = nullptr, *inv = nullptr, *scr = nullptr;
    int nact = 0;

    void alloc() {
      int N = pl.N;
      buf = words<W>((uint64_t)3 * N * lenb);
      la = words<int>(N), lb = words<int>(N), dl = words<int>(N), rot = words<int>(N);
      act = words<int>(N), e0 = words<int>(N);
      tau = words<W>(N), taui = words<W>(N), sig = words<W>(N), sigi = words<W>(N);
      psi = words<W>(N), psii = words<W>(N), u = words<W>(N), lfi = words<W>(N);
      inv = words<W>(2 * (uint64_t)N), scr = words<W>(2 * (uint64_t)N);
    }

    // In the reverse order of alloc.
    void release(vemo_heap *h) {
      for (void *blk : {(void *)scr, (void *)inv, (void *)lfi, (void *)u, (void *)psii, (void *)psi, (void *)sigi,
                        (void *)sig, (void *)taui, (void *)tau, (void *)e0, (void *)act, (void *)rot, (void *)dl,
                        (void *)lb, (void *)la, (void *)buf})
        vemo_free(blk, h);
    }

    // Row `role` of point q: 0 the dividend, 1 the divisor, 2 the remainder.
    W *bufp(int q, int role) const { return buf + ((size_t)q * 3 + (size_t)((rot[q] + role) % 3)) * lenb; }

    // Level j at point q := scale times the len coefficients v, when kept.
    void store(int j, int q, const W *v, int len, W scale) const {
      if (j > pl.kmax) return;
      W *dst = vals + (size_t)j * pl.stride * pl.N + q;
      for (int i = 0; i < len; i++) dst[(size_t)i * pl.N] = k.mul(scale, v[i]);
    }

    // 6. Start the chains from the values tf of F and tg of G: the chain runs
    // on F and G, or on F and lc(F) G - lc(G) F when the degrees are equal.
    void start(const W *tf, const W *tg) {
      const int N = pl.N, dF = pl.dF, dG = pl.dG;
      for (int q = 0; q < N; q++) {
        rot[q] = 0;
        W *a = bufp(q, 0), *b = bufp(q, 1);
        const W *fv = tf + (size_t)q * (dF + 1), *gv = tg + (size_t)q * (dG + 1);
        memcpy((void *)a, (const void *)fv, lenb * sizeof(W));
        la[q] = dF + 1;
        int n = dG + 1;
        if (dG < dF) {
          memcpy((void *)b, (const void *)gv, (size_t)n * sizeof(W));
        } else {
          W cf = fv[dF], cg = gv[dG];
          for (int i = 0; i < n; i++) b[i] = k.sub(k.mul(cf, gv[i]), k.mul(cg, fv[i]));
        }
        while (n > 0 && b[n - 1] == 0) n--;
        lb[q] = n;
        e0[q] = n - 1;
        dl[q] = dF - 1;
        tau[q] = taui[q] = sig[q] = sigi[q] = psi[q] = psii[q] = one;
        inv[2 * q] = fv[dF];
        inv[2 * q + 1] = n > 0 ? b[n - 1] : one;
      }
      batch_invert(k, inv, scr, 2 * N);
      nact = 0;
      for (int q = 0; q < N; q++) {
        lfi[q] = inv[2 * q];
        if (lb[q] == 0) continue;
        store(dl[q], q, bufp(q, 1), lb[q], one);
        u[q] = inv[2 * q + 1];
        act[nact++] = q;
      }
    }

    // 7. The passes: one remainder per active point, until every chain ends.
    void passes() {
      const int kmax = pl.kmax;
      while (nact > 0) {
        int w = 0;
        for (int ai = 0; ai < nact; ai++) {
          int q = act[ai];
          W *a = bufp(q, 0), *b = bufp(q, 1), *c = bufp(q, 2);
          int m = lb[q] - 1, delta = dl[q] - m;
          W cc = k.mul(sig[q], b[m]), rho = k.mul(cc, psii[q]);
          W rd = power(k, rho, (uint64_t)delta);
          if (delta > 0 && m <= kmax) store(m, q, b, m + 1, k.mul(sig[q], rd));
          if (m == 0) continue;
          int lr = remainder(k, c, a, la[q], b, m, u[q]);
          if (lr == 0) continue;
          // f = (-1)^delta c^(deg A - m + 1) tau psi^-(delta + 2), and its
          // inverse from the inverses held.
          W ci = k.mul(sigi[q], u[q]);
          W f = k.mul(k.mul(power(k, cc, (uint64_t)(la[q] - m)), tau[q]), power(k, psii[q], (uint64_t)delta + 2));
          W fi = k.mul(k.mul(power(k, ci, (uint64_t)(la[q] - m)), taui[q]), power(k, psi[q], (uint64_t)delta + 2));
          if (delta & 1) {
            f = k.neg(f);
            fi = k.neg(fi);
          }
          if (m - 1 <= kmax) store(m - 1, q, c, lr, f);
          W rdi = power(k, k.mul(ci, psi[q]), (uint64_t)delta);
          tau[q] = k.mul(sig[q], rd);
          taui[q] = k.mul(sigi[q], rdi);
          psi[q] = k.mul(cc, rd);
          psii[q] = k.mul(ci, rdi);
          sig[q] = f;
          sigi[q] = fi;
          la[q] = lb[q];
          lb[q] = lr;
          dl[q] = m - 1;
          rot[q] = (rot[q] + 1) % 3;
          inv[w] = c[lr - 1];
          act[w++] = q;
        }
        nact = w;
        batch_invert(k, inv, scr, nact);
        for (int ai = 0; ai < nact; ai++) u[act[ai]] = inv[ai];
      }
    }

    // 8. Equal degrees: the chain ran on F and Z = lc(F) G - lc(G) F, whose
    // levels e = deg Z and up are already those of F and G; the levels below
    // e are those of F and G times lc(F)^(e - j).  Two constants in y have
    // the resultant 1.
    void equal_degrees() {
      const int N = pl.N, dF = pl.dF, kmax = pl.kmax, stride = pl.stride;
      for (int q = 0; q < N; q++) {
        if (dF == 0) {
          vals[q] = one;
          continue;
        }
        int e = e0[q];
        if (e <= 0) continue;
        W li = lfi[q], pj = li;  // lambda^(e - j) for j = e - 1 down
        for (int j = e - 1; j >= 0; j--, pj = k.mul(pj, li)) {
          if (j > kmax) continue;
          W *dst = vals + (size_t)j * stride * N + q;
          for (int i = 0; i <= j; i++) dst[(size_t)i * N] = k.mul(pj, dst[(size_t)i * N]);
        }
      }
    }
  };

  static void init(T *sw, const B *A, const B *Bp, int kmax, int want_res) {
    const Plan pl = make_plan(A, Bp, kmax, want_res);
    const int N = pl.N;
    Field<W> k;
    W *pts = find_points(k, pl);
    // 5. The table and the values of every y-coefficient at every point.
    size_t nvals = (size_t)pl.stride * pl.stride * N;
    W *vals = words<W>(nvals);
    memset((void *)vals, 0, nvals * sizeof(W));
    W *pw = words<W>(pl.npw);
    W *tf = words<W>((uint64_t)N * (pl.dF + 1)), *tg = words<W>((uint64_t)N * (pl.dG + 1));
    eval_table(k, tf, pl.F, pts, N, pw);
    eval_table(k, tg, pl.G, pts, N, pw);
    // 6 - 8. The chains.
    Chains c{k, pl, vals, (W)(1 % k.p), (size_t)pl.dF + 1};
    c.alloc();
    c.start(tf, tg);
    c.passes();
    if (pl.dF == pl.dG) c.equal_degrees();
    // 9. Work arrays out, the precomputation in, the clean-up pushed last.
    vemo_heap *h = heap();
    c.release(h);
    for (void *blk : {(void *)tg, (void *)tf, (void *)pw}) vemo_free(blk, h);
    sw->npoints = N;
    sw->kmax = pl.kmax;
    sw->stride = pl.stride;
    sw->points = pts;
    sw->values = vals;
    Ty::interp_init(&sw->interp, pts, N);
    sarn_cleanup_push(&sw->node, cleanup, sw);
  }

  static void run(P *r, const T *sw, int j, int i) {
    Ty::interp_run(r, &sw->interp, sw->values + ((size_t)j * sw->stride + i) * sw->npoints);
  }

  static int level(B *out, const T *sw, int j) {
    Vec<P>::resize(out, j + 1, 0);
    for (int i = 0; i <= j; i++) run(&out->data[i], sw, j, i);
    return Dup<P>::normalize(out);
  }

  static void clear(T *sw) {
    if (!sw->points && !sw->values) return;
    sarn_cleanup_pop(&sw->node);
    Ty::interp_clear(&sw->interp);
    vemo_heap *h = heap();
    vemo_free(sw->values, h);
    vemo_free(sw->points, h);
    sw->npoints = 0;
    sw->points = nullptr;
    sw->values = nullptr;
  }

  static void subres(P *res, B *S, int kmax, const B *A, const B *Bp) {
    T sw;
    init(&sw, A, Bp, kmax, res != nullptr);
    if (res) run(res, &sw, 0, 0);
    for (int j = 1; j <= kmax; j++) {
      Vec<P>::init(&S[j - 1]);
      level(&S[j - 1], &sw, j);
    }
    clear(&sw);
  }

  static void resultant(P *r, const B *A, const B *Bp) {
    if (A->dim == 0 || Bp->dim == 0) return Vec<W>::resize(r, 0, 0);
    subres(r, nullptr, 0, A, Bp);
  }

  static int eval_x(P *out, const B *F, W xi) {
    int n = F->dim;
    Vec<W>::resize(out, n, 0);
    for (int j = 0; j < n; j++) U::eval(&out->data[j], &F->data[j], &xi);
    return U::normalize(out);
  }
};

}  // namespace
}  // namespace sarn

#define SARN_BUP_ZP_DEFINE(dom)                                                                                     \
  int bup_##dom##_eval_x(dup_##dom *out, const bup_##dom *F, dom xi) { return sarn::Sweep<dom>::eval_x(out, F, xi); } \
  dom bup_##dom##_get_coeff_xy(const bup_##dom *F, int i, int j) {                                                  \
    const dom *c = sarn::BupTools<dom>::coeff_xy(F, i, j);                                                          \
    return c ? *c : 0;                                                                                              \
  }                                                                                                                 \
  void bup_##dom##_set_coeff_xy(bup_##dom *F, int i, int j, dom c) { sarn::BupTools<dom>::set_coeff_xy(F, i, j, &c); } \
  int bup_##dom##_degx(const bup_##dom *F) { return sarn::BupTools<dom>::degx(F); }                                 \
  void bup_##dom##_shear(bup_##dom *out, const bup_##dom *F, dom a) {                                               \
    dom p = (dom)sarn::Elem<dom>::prime(), t = a % p ? p - a % p : 0;                                               \
    sarn::BupTools<dom>::shear(out, F, &t);                                                                         \
  }                                                                                                                 \
  void bup_##dom##_sweep_init(bup_##dom##_sweep *sw, const bup_##dom *A, const bup_##dom *B, int kmax,              \
                              int want_res) {                                                                       \
    sarn::Sweep<dom>::init(sw, A, B, kmax, want_res);                                                               \
  }                                                                                                                 \
  void bup_##dom##_sweep_res(dup_##dom *r, const bup_##dom##_sweep *sw) { sarn::Sweep<dom>::run(r, sw, 0, 0); }     \
  void bup_##dom##_sweep_lc(dup_##dom *r, const bup_##dom##_sweep *sw, int j) { sarn::Sweep<dom>::run(r, sw, j, j); } \
  int bup_##dom##_sweep_level(bup_##dom *out, const bup_##dom##_sweep *sw, int j) {                                 \
    return sarn::Sweep<dom>::level(out, sw, j);                                                                     \
  }                                                                                                                 \
  void bup_##dom##_sweep_clear(bup_##dom##_sweep *sw) { sarn::Sweep<dom>::clear(sw); }                              \
  void bup_##dom##_subres_sweep(dup_##dom *res, bup_##dom *S, int kmax, const bup_##dom *A, const bup_##dom *B) {   \
    sarn::Sweep<dom>::subres(res, S, kmax, A, B);                                                                   \
  }                                                                                                                 \
  void bup_##dom##_resultant(dup_##dom *r, const bup_##dom *A, const bup_##dom *B) {                                \
    sarn::Sweep<dom>::resultant(r, A, B);                                                                           \
  }

extern "C" {
SARN_BUP_ZP_DEFINE(zp64)
SARN_BUP_ZP_DEFINE(zp32)
}
