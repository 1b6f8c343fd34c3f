// The FLINT-backed operations of the dense polynomials modulo a word-size
// prime, and the truncated products with delayed reduction.
//
// Each FLINT-backed call runs in a frame of six slots under one clean-up
// record: every FLINT polynomial that owns memory (a widened zp32 input, a
// result) is entered in the first free slot as soon as it is initialised, and
// taken out before it is cleared.  An error passing through the call (the
// heap polling an interrupt, or failing, while an output grows) runs
// outs_cleanup, which clears whatever the slots still hold.  zp64 inputs are
// read-only views of the caller's buffers and own nothing.  FLINT itself runs
// with the no-interrupt depth raised: its GMP scratch may come from the heap,
// whose polls must not unwind through FLINT's own buffers.
#include "poly/dup_zp.h"

#include <flint/nmod_poly.h>
#include <string.h>

#include "poly/dup_impl.h"
#include "runtime/sarn_state_impl.h"

namespace {

constexpr int SLOTS = 6;

// The clean-up of a kernel call: clears the FLINT polynomials still in its
// slots (data is the array of SLOTS pointers).
void outs_cleanup(void *data) {
  nmod_poly_struct **slot = (nmod_poly_struct **)data;
  for (int i = 0; i < SLOTS; i++) {
    nmod_poly_struct *f = slot[i];
    slot[i] = nullptr;
    if (f) nmod_poly_clear(f);
  }
}

// Runs f (a call into FLINT) with no interrupt taken.
template <class F>
inline void in_flint(F f) {
  sarn_thread_state *ts = &sarn_ts;
  ts->sarn_nointr_depth++;
  f();
  ts->sarn_nointr_depth--;
}

template <class W>
struct Zp;

// 64-bit residues are FLINT's own words: inputs are handed over as views.
template <>
struct Zp<zp64> {
  using V = dup_zp64;
  using Interp = dup_zp64_interp;
  static constexpr bool views = true;
  static nmod_t mod() { return sarn_ts.sarn_zp64_mod; }
};

// 32-bit residues are widened on the way in and narrowed on the way out.
template <>
struct Zp<zp32> {
  using V = dup_zp32;
  using Interp = dup_zp32_interp;
  static constexpr bool views = false;
  static nmod_t mod() { return sarn_ts.sarn_zp32_mod.mod; }
};

// Length of a without its zero top coefficients.
template <class V>
inline int length_of(const V *a) {
  int n = a->dim;
  while (n > 0 && a->data[n - 1] == 0) n--;
  return n;
}

// The frame of one kernel call.  A plain record: nothing in it needs a
// destructor, so an error may pass through the call.
template <class W>
struct Frame {
  using V = typename Zp<W>::V;
  using Store = sarn::Vec<W>;

  nmod_poly_struct *slot[SLOTS];
  nmod_poly_struct own[SLOTS];   // slot i, when set, is &own[i]
  nmod_poly_struct view[3];
  int nviews;
  nmod_t mod;
  sarn_cleanup rec;

  void open() {
    for (int i = 0; i < SLOTS; i++) slot[i] = nullptr;
    nviews = 0;
    mod = Zp<W>::mod();
    sarn_cleanup_push(&rec, outs_cleanup, slot);
  }

  // A new zero polynomial under the thread's modulus, in the first free slot.
  nmod_poly_struct *fresh() {
    int i = 0;
    while (slot[i]) i++;
    nmod_poly_struct *f = &own[i];
    in_flint([&] { nmod_poly_init_mod(f, mod); });
    slot[i] = f;
    return f;
  }

  // f out of its slot, then cleared.
  void drop(nmod_poly_struct *f) {
    for (int i = 0; i < SLOTS; i++)
      if (slot[i] == f) slot[i] = nullptr;
    in_flint([&] { nmod_poly_clear(f); });
  }

  // a as FLINT reads it: a view of its buffer (zp64) or a widened copy in a
  // slot (zp32); the length skips zero top coefficients.
  const nmod_poly_struct *in(const V *a) {
    int len = length_of(a);
    if constexpr (Zp<W>::views) {
      nmod_poly_struct *v = &view[nviews++];
      v->coeffs = (mp_ptr)a->data;
      v->alloc = a->alloc;
      v->length = len;
      v->mod = mod;
      return v;
    } else {
      nmod_poly_struct *f = fresh();
      in_flint([&] { nmod_poly_fit_length(f, a->dim); });
      for (int i = 0; i < len; i++) f->coeffs[i] = a->data[i];
      f->length = len;
      return f;
    }
  }

  // The second input: the first one again when it is the same record.
  const nmod_poly_struct *in(const V *b, const V *a, const nmod_poly_struct *fa) { return b == a ? fa : in(b); }

  // r := f (normalised, as FLINT's results are); then f is dropped.  Growing
  // r may raise: f is still in its slot then.
  void take(V *r, nmod_poly_struct *f) {
    int len = (int)f->length;
    Store::fit(r, len);
    if constexpr (Zp<W>::views) {
      if (len > 0) memcpy((void *)r->data, (const void *)f->coeffs, (size_t)len * sizeof(W));
    } else
      for (int i = 0; i < len; i++) r->data[i] = (W)f->coeffs[i];
    Store::reduce_dim(r, len);
    drop(f);
  }

  void close() {
    in_flint([&] { outs_cleanup(slot); });
    sarn_cleanup_pop(&rec);
  }

  [[noreturn]] void zero_divisor() {
    close();
    sarn_raise(SARN_EINPUT, "division by the zero polynomial");
  }
};

// Whether the n words at y share memory with r's buffer.
template <class W, class V>
inline bool overlaps(const W *y, int n, const V *r) {
  uintptr_t a = (uintptr_t)y, b = (uintptr_t)r->data;
  return r->data && a < b + (uintptr_t)r->alloc * sizeof(W) && b < a + (uintptr_t)n * sizeof(W);
}

// A buffer of n FLINT words (at least one), outside every slot: only held
// where nothing can raise.
inline mp_ptr words(int n) { return (mp_ptr)flint_malloc((size_t)(n > 0 ? n : 1) * sizeof(mp_limb_t)); }

// The interpolation precomputation held by a record's pre.
struct Pre {
  mp_ptr *tree;
  mp_ptr weights;
};

template <class W>
struct Kernels {
  using V = typename Zp<W>::V;
  using Interp = typename Zp<W>::Interp;
  using F = Frame<W>;
  using Store = sarn::Vec<W>;
  using T = sarn::Dup<W>;
  static constexpr bool views = Zp<W>::views;

  // r := op(R, A, B), a FLINT operation of two inputs into one result.
  template <class Op>
  static void binary(V *r, const V *a, const V *b, Op op) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *B = k.in(b, a, A);
    nmod_poly_struct *R = k.fresh();
    in_flint([&] { op(R, A, B); });
    k.take(r, R);
    k.close();
  }

  static void mul(V *r, const V *a, const V *b) {
    binary(r, a, b, [](nmod_poly_struct *R, const nmod_poly_struct *A, const nmod_poly_struct *B) {
      nmod_poly_mul(R, A, B);
    });
  }

  static void mul_trunc(V *r, const V *a, const V *b, int n) {
    if (n < 1) return Store::resize(r, 0, 0);
    binary(r, a, b, [n](nmod_poly_struct *R, const nmod_poly_struct *A, const nmod_poly_struct *B) {
      nmod_poly_mullow(R, A, B, n);
    });
  }

  static void divrem(V *q, V *r, const V *a, const V *b) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *B = k.in(b, a, A);
    if (B->length == 0) k.zero_divisor();
    nmod_poly_struct *Q = k.fresh(), *R = k.fresh();
    in_flint([&] { nmod_poly_divrem(Q, R, A, B); });
    if (q) k.take(q, Q);
    if (r) k.take(r, R);
    k.close();
  }

  static void gcd(V *g, const V *a, const V *b) {
    binary(g, a, b, [](nmod_poly_struct *G, const nmod_poly_struct *A, const nmod_poly_struct *B) {
      nmod_poly_gcd(G, A, B);
    });
  }

  static void xgcd(V *g, V *s, V *t, const V *a, const V *b) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *B = k.in(b, a, A);
    nmod_poly_struct *G = k.fresh(), *S = k.fresh(), *U = k.fresh();
    in_flint([&] { nmod_poly_xgcd(G, S, U, A, B); });
    k.take(g, G);
    if (s) k.take(s, S);
    if (t) k.take(t, U);
    k.close();
  }

  static int invmod(V *r, const V *a, const V *m) {
    F k;
    k.open();
    const nmod_poly_struct *M = k.in(m);
    if (M->length == 0) {
      k.close();
      return 0;
    }
    const nmod_poly_struct *A = k.in(a, m, M);
    nmod_poly_struct *C = k.fresh();
    in_flint([&] { nmod_poly_rem(C, A, M); });
    if (C->length == 0) {
      k.close();
      return 0;
    }
    nmod_poly_struct *G = k.fresh(), *S = k.fresh(), *U = k.fresh();
    in_flint([&] { nmod_poly_xgcd(G, S, U, C, M); });
    if (G->length != 1) {
      k.close();
      return 0;
    }
    // C is free again: it receives s mod m.
    in_flint([&] { nmod_poly_rem(C, S, M); });
    k.take(r, C);
    k.close();
    return 1;
  }

  static void mulmod(V *r, const V *a, const V *b, const V *m) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *B = k.in(b, a, A);
    const nmod_poly_struct *M = m == a ? A : k.in(m, b, B);
    if (M->length == 0) k.zero_divisor();
    nmod_poly_struct *R = k.fresh();
    in_flint([&] { nmod_poly_mulmod(R, A, B, M); });
    k.take(r, R);
    k.close();
  }

  static void powmod(V *r, const V *a, unsigned e, const V *m) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *M = k.in(m, a, A);
    if (M->length == 0) k.zero_divisor();
    nmod_poly_struct *R = k.fresh();
    in_flint([&] { nmod_poly_powmod_ui_binexp(R, A, e, M); });
    k.take(r, R);
    k.close();
  }

  static W resultant(const V *a, const V *b) {
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a), *B = k.in(b, a, A);
    mp_limb_t res = 0;
    in_flint([&] { res = nmod_poly_resultant(A, B); });
    k.close();
    return (W)res;
  }

  static void eval_multi(W *y, const V *a, const W *x, int n) {
    if (n < 0) n = 0;
    F k;
    k.open();
    const nmod_poly_struct *A = k.in(a);
    if constexpr (views) {
      in_flint([&] { nmod_poly_evaluate_nmod_vec((mp_ptr)y, A, (mp_srcptr)x, n); });
    } else {
      in_flint([&] {
        mp_ptr xs = words(n), ys = words(n);
        for (int i = 0; i < n; i++) xs[i] = x[i];
        nmod_poly_evaluate_nmod_vec(ys, A, xs, n);
        for (int i = 0; i < n; i++) y[i] = (W)ys[i];
        flint_free(ys);
        flint_free(xs);
      });
    }
    k.close();
  }

  static void interpolate(V *r, const W *x, const W *y, int n) {
    if (n < 0) n = 0;
    mp_ptr xs = (mp_ptr)x, ys = (mp_ptr)y;
    if constexpr (!views) {
      xs = words(n);
      ys = words(n);
      for (int i = 0; i < n; i++) {
        xs[i] = x[i];
        ys[i] = y[i];
      }
    }
    F k;
    k.open();
    nmod_poly_struct *R = k.fresh();
    in_flint([&] {
      nmod_poly_interpolate_nmod_vec(R, xs, ys, n);
      if constexpr (!views) {
        flint_free(ys);
        flint_free(xs);
      }
    });
    k.take(r, R);
    k.close();
  }

  static void interp_init(Interp *rec, const W *x, int n) {
    rec->npoints = n;
    rec->pre = nullptr;
    rec->reserved = nullptr;
    if (n < 1) return;
    nmod_t mod = Zp<W>::mod();
    Pre *pre = nullptr;
    in_flint([&] {
      mp_ptr xs = (mp_ptr)x;
      if constexpr (!views) {
        xs = words(n);
        for (int i = 0; i < n; i++) xs[i] = x[i];
      }
      pre = (Pre *)flint_malloc(sizeof(Pre));
      pre->tree = _nmod_poly_tree_alloc(n);
      _nmod_poly_tree_build(pre->tree, xs, n, mod);
      pre->weights = words(n);
      _nmod_poly_interpolation_weights(pre->weights, pre->tree, n, mod);
      if constexpr (!views) flint_free(xs);
    });
    rec->pre = pre;
  }

  static void interp_run(V *r, const Interp *rec, const W *y) {
    int n = rec->npoints;
    if (n < 1 || !rec->pre) return Store::resize(r, 0, 0);
    const Pre *pre = (const Pre *)rec->pre;
    vemo_heap *h = sarn::heap();
    // Values that lie in r's buffer are read from a copy: r moves when it
    // grows.  The copy is on the heap, whose mark reclaims it on an error.
    W *copy = nullptr;
    if (overlaps(y, n, r)) {
      copy = (W *)vemo_alloc(Store::bytes(n), h);
      memcpy((void *)copy, (const void *)y, (size_t)n * sizeof(W));
      y = copy;
    }
    Store::fit(r, n);
    nmod_t mod = Zp<W>::mod();
    in_flint([&] {
      if constexpr (views) {
        _nmod_poly_interpolate_nmod_vec_fast_precomp((mp_ptr)r->data, (mp_srcptr)y, pre->tree, pre->weights, n, mod);
      } else {
        mp_ptr ys = words(n), out = words(n);
        for (int i = 0; i < n; i++) ys[i] = y[i];
        _nmod_poly_interpolate_nmod_vec_fast_precomp(out, ys, pre->tree, pre->weights, n, mod);
        for (int i = 0; i < n; i++) r->data[i] = (W)out[i];
        flint_free(out);
        flint_free(ys);
      }
    });
    Store::reduce_dim(r, n);
    T::normalize(r);
    if (copy) vemo_free(copy, h);
  }

  static void interp_clear(Interp *rec) {
    Pre *pre = (Pre *)rec->pre;
    if (pre) {
      int n = rec->npoints;
      in_flint([&] {
        _nmod_poly_tree_free(pre->tree, n);
        flint_free(pre->weights);
        flint_free(pre);
      });
    }
    rec->npoints = 0;
    rec->pre = nullptr;
    rec->reserved = nullptr;
  }
};

// ---- Truncated products with delayed reduction ----------------------------

// The rows of a (its non-zero coefficients, in increasing index) are added
// into accumulators acc[j + k] += a[j]*b[k] for j + k < n; before a row that
// would put more than `bound` unreduced rows on an accumulator, the
// accumulators touched since the last reduction, [lo, hi), are reduced by
// red(lo, hi).  At the end the last such window is reduced too, so that every
// accumulator ends reduced.
template <class W, class Add, class Red>
void lazy_rows(const W *a, int la, int lb, int n, uint64_t bound, Add add, Red red) {
  uint64_t count = 0;
  int lo = -1, hi = 0;
  int top = la < n ? la : n;
  for (int j = 0; j < top; j++) {
    if (a[j] == 0) continue;
    if (++count > bound) {
      red(lo, hi);
      count = 1;
      lo = -1;
    }
    if (lo < 0) lo = j;
    int kn = n - j < lb ? n - j : lb;
    add(j, a[j], kn);
    hi = j + kn;
  }
  if (lo >= 0) red(lo, hi);
}

// The lengths of a product truncated to n: 0 when nothing is left.
template <class V>
inline int lazy_length(const V *a, const V *b, int n, int *la, int *lb) {
  *la = length_of(a);
  *lb = length_of(b);
  if (*la == 0 || *lb == 0 || n <= 0) return 0;
  int64_t full = (int64_t)*la + *lb - 1;
  return full < n ? (int)full : n;
}

void zp64_lazy(dup_zp64 *r, const dup_zp64 *a, const dup_zp64 *b, int n, const zp64_mod *m) {
  using Store = sarn::Vec<zp64>;
  int la, lb;
  n = lazy_length(a, b, n, &la, &lb);
  if (n == 0) return Store::resize(r, 0, 0);
  const nmod_t mod = *m;
  const zp64 *bd = b->data;
  if (mod.norm >= 32) {
    // Products below 2^(2(64 - norm)): 2^(2 norm - 64) of them on top of a
    // residue stay below 2^64.  The accumulators are the result's own words;
    // an output that is an input gets a record of its own first.
    dup_zp64 tmp, *out = r == a || r == b ? &tmp : r;
    if (out == &tmp) Store::init(&tmp);
    Store::fit(out, n);
    uint64_t *acc = out->data;
    memset((void *)acc, 0, (size_t)n * sizeof(uint64_t));
    lazy_rows<zp64>(
        a->data, la, lb, n, UINT64_C(1) << (2 * mod.norm - 64),
        [&](int j, uint64_t aj, int kn) {
          uint64_t *t = acc + j;
          for (int k = 0; k < kn; k++) t[k] += aj * bd[k];
        },
        [&](int lo, int hi) {
          for (int i = lo; i < hi; i++) acc[i] = sarn::zp64_reduce_u64(acc[i], &mod);
        });
    Store::reduce_dim(out, n);
    sarn::Dup<zp64>::normalize(out);
    if (out == &tmp) {
      Store::swap(r, &tmp);
      Store::clear(&tmp);
    }
    return;
  }
  // Wider primes: two-word accumulators on the heap (low word first);
  // 2^(2 norm) products below 2^(128 - 2 norm) on top of a residue fit.
  vemo_heap *h = sarn::heap();
  uint64_t *acc = (uint64_t *)vemo_alloc(Store::bytes(2 * (int64_t)n), h);
  memset((void *)acc, 0, (size_t)n * 2 * sizeof(uint64_t));
  lazy_rows<zp64>(
      a->data, la, lb, n, UINT64_C(1) << (2 * mod.norm),
      [&](int j, uint64_t aj, int kn) {
        uint64_t *t = acc + 2 * (size_t)j;
        for (int k = 0; k < kn; k++) {
          unsigned __int128 p = (unsigned __int128)aj * bd[k];
          uint64_t plo = (uint64_t)p, phi = (uint64_t)(p >> 64);
          uint64_t lo = t[2 * k] + plo;
          t[2 * k + 1] += phi + (lo < plo);
          t[2 * k] = lo;
        }
      },
      [&](int lo, int hi) {
        for (int i = lo; i < hi; i++) {
          acc[2 * i] = sarn::zp64_reduce_u128(acc[2 * i + 1], acc[2 * i], &mod);
          acc[2 * i + 1] = 0;
        }
      });
  Store::fit(r, n);
  for (int i = 0; i < n; i++) r->data[i] = acc[2 * i];
  Store::reduce_dim(r, n);
  sarn::Dup<zp64>::normalize(r);
  vemo_free(acc, h);
}

void zp32_lazy(dup_zp32 *r, const dup_zp32 *a, const dup_zp32 *b, int n, const zp32_mod *m) {
  using Store = sarn::Vec<zp32>;
  int la, lb;
  n = lazy_length(a, b, n, &la, &lb);
  if (n == 0) return Store::resize(r, 0, 0);
  // One word per accumulator on the heap; products below p^2.
  const zp32_mod mod = *m;
  const zp32 *bd = b->data;
  vemo_heap *h = sarn::heap();
  uint64_t *acc = (uint64_t *)vemo_alloc(sarn::Vec<zp64>::bytes(n), h);
  memset((void *)acc, 0, (size_t)n * sizeof(uint64_t));
  lazy_rows<zp32>(
      a->data, la, lb, n, (~UINT64_C(0) - mod.p) / mod.p2,
      [&](int j, uint64_t aj, int kn) {
        uint64_t *t = acc + j;
        for (int k = 0; k < kn; k++) t[k] += aj * bd[k];
      },
      [&](int lo, int hi) {
        for (int i = lo; i < hi; i++) acc[i] = sarn::zp32_reduce_u64(acc[i], &mod);
      });
  Store::fit(r, n);
  for (int i = 0; i < n; i++) r->data[i] = (zp32)acc[i];
  Store::reduce_dim(r, n);
  sarn::Dup<zp32>::normalize(r);
  vemo_free(acc, h);
}

}  // namespace

#define SARN_DUP_ZP_DEFINE(dom)                                                                                     \
  const char *dup_##dom##_backend(void) { return "flint"; }                                                        \
  void dup_##dom##_mul(dup_##dom *r, const dup_##dom *a, const dup_##dom *b) { Kernels<dom>::mul(r, a, b); }       \
  void dup_##dom##_mul_trunc(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, int n) {                        \
    Kernels<dom>::mul_trunc(r, a, b, n);                                                                           \
  }                                                                                                                \
  void dup_##dom##_divrem(dup_##dom *q, dup_##dom *r, const dup_##dom *a, const dup_##dom *b) {                    \
    Kernels<dom>::divrem(q, r, a, b);                                                                              \
  }                                                                                                                \
  void dup_##dom##_gcd(dup_##dom *g, const dup_##dom *a, const dup_##dom *b) { Kernels<dom>::gcd(g, a, b); }       \
  void dup_##dom##_xgcd(dup_##dom *g, dup_##dom *s, dup_##dom *t, const dup_##dom *a, const dup_##dom *b) {        \
    Kernels<dom>::xgcd(g, s, t, a, b);                                                                             \
  }                                                                                                                \
  int dup_##dom##_invmod(dup_##dom *r, const dup_##dom *a, const dup_##dom *m) {                                   \
    return Kernels<dom>::invmod(r, a, m);                                                                          \
  }                                                                                                                \
  void dup_##dom##_mulmod(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, const dup_##dom *m) {              \
    Kernels<dom>::mulmod(r, a, b, m);                                                                              \
  }                                                                                                                \
  void dup_##dom##_powmod(dup_##dom *r, const dup_##dom *a, unsigned e, const dup_##dom *m) {                      \
    Kernels<dom>::powmod(r, a, e, m);                                                                              \
  }                                                                                                                \
  dom dup_##dom##_resultant(const dup_##dom *a, const dup_##dom *b) { return Kernels<dom>::resultant(a, b); }      \
  void dup_##dom##_eval_multi(dom *y, const dup_##dom *a, const dom *x, int n) {                                   \
    Kernels<dom>::eval_multi(y, a, x, n);                                                                          \
  }                                                                                                                \
  void dup_##dom##_interpolate(dup_##dom *r, const dom *x, const dom *y, int n) {                                  \
    Kernels<dom>::interpolate(r, x, y, n);                                                                         \
  }                                                                                                                \
  void dup_##dom##_interp_init(dup_##dom##_interp *rec, const dom *x, int n) { Kernels<dom>::interp_init(rec, x, n); } \
  void dup_##dom##_interp_run(dup_##dom *r, const dup_##dom##_interp *rec, const dom *y) {                         \
    Kernels<dom>::interp_run(r, rec, y);                                                                           \
  }                                                                                                                \
  void dup_##dom##_interp_clear(dup_##dom##_interp *rec) { Kernels<dom>::interp_clear(rec); }                      \
  void dup_##dom##_mul_trunc_lazy(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, int n,                     \
                                  const dom##_mod *m) {                                                            \
    dom##_lazy(r, a, b, n, m);                                                                                     \
  }

extern "C" {
SARN_DUP_ZP_DEFINE(zp64)
SARN_DUP_ZP_DEFINE(zp32)
}
