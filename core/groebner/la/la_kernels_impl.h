// Arithmetic and lane kernels of the row reduction modulo one prime, for the
// build sources that include it (after la_build_impl.h, with SARN_LA_LEVEL set).
//
// Accumulators are 64-bit and always lie in [0, p^2): a subtraction of a
// product of two residues that goes negative gets p^2 added back.  A value
// below 2^(2c) (c the bit length of p) is reduced to [0, p) by the Barrett
// step with m = floor(2^(2c) / p): q = floor(floor(x / 2^(c-1)) * m / 2^(c+1))
// is at most two below floor(x / p), so r = x - q p needs at most two
// subtractions of p.
//
// Lanes: a row reduction of b lanes keeps, per column x, b adjacent
// accumulators acc[x b + l] (one per lane l), handled as vectors of W 64-bit
// words: W = 2 (SSE2) in the generic build, 4 (ymm) in the AVX2 build and 8
// (zmm) in the AVX-512 build, fewer when b is smaller.  Products are 32 x 32
// -> 64-bit multiplications of the low halves.
#ifndef SARN_LA_KERNELS_IMPL_H
#define SARN_LA_KERNELS_IMPL_H

#ifndef SARN_LA_LEVEL
#error "la_kernels_impl.h belongs to the build sources of the row reduction"
#endif

#include <string.h>

#if SARN_LA_LEVEL >= 256
// GCC 12 reports the deliberately undefined pass-through operand of some
// AVX-512 intrinsics (_mm512_mul_epu32, _mm512_srl_epi64) as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define LA_VW (SARN_LA_LEVEL / 64)
#else
#include <emmintrin.h>
#define LA_VW 2
#endif

namespace LA_NS {
namespace {

// ---------------------------------------------------------------------------
// Scalar arithmetic.

inline uint32_t barrett(const state_k1 *st, uint64_t x) {
  const uint32_t t = (uint32_t)(x >> st->shift1);
  const uint32_t q = (uint32_t)(((uint64_t)t * st->m) >> st->shift2);
  uint64_t r = x - (uint64_t)q * st->p;
  if (r >= st->p) r -= st->p;
  if (r >= st->p) r -= st->p;
  return (uint32_t)r;
}

// Whether column x is the lead column of a new row of the state.
inline bool is_new_lead(const state_k1 *st, uint32_t x) {
  const uint32_t d = x - st->npiv;
  return x >= st->npiv && (st->new_leads[d >> 6] >> (d & 63)) & 1;
}

// A copy of n words in the arena.
inline uint32_t *arena_copy(sarn_arena *arena, const uint32_t *a, size_t n) {
  uint32_t *c = (uint32_t *)sarn_arena_alloc(arena, n * 4);
  if (n) memcpy(c, a, n * 4);
  return c;
}

// Gives back to the arena the tail of its last allocation p of `size`
// bytes, of which only the first `used` words were written: a stream is
// allocated for its longest form (two words a column) and is mostly far
// shorter, and the tail would otherwise stay in the chunk until the next
// reset.  Does nothing unless p is the last allocation of the current chunk.
inline void arena_keep_words(sarn_arena *arena, const uint32_t *p, size_t size, size_t used) {
  const uint64_t g = 64;  // the arena's allocation granule (runtime/sarn_arena.h)
  auto rounded = [g](uint64_t n) { return n == 0 ? g : (n + g - 1) & ~(g - 1); };
  sarn_arena_chunk *c = arena->current;
  if (!c || (const char *)p < c->data) return;
  const uint64_t at = (uint64_t)((const char *)p - c->data);
  if (at + rounded(size) != c->used) return;
  c->used = at + rounded((uint64_t)used * 4);
}

// a - u v kept in [0, p^2), for a in [0, p^2) and residues u, v.
inline uint64_t mulsub(uint64_t a, uint32_t u, uint32_t v, uint64_t p2) {
  const int64_t r = (int64_t)(a - (uint64_t)u * v);
  return (uint64_t)(r + ((r >> 63) & (int64_t)p2));
}

// Walks a row's column stream with its coefficients: lit(x, a) for a column
// of a literal block, run(x0, coeffs, n) for a run of n columns from x0.
template <class Lit, class Run>
inline void walk_stream(const f4_row *row, Lit lit, Run run) {
  const uint32_t *s = row->stream, *end = row->stream + row->stream_len;
  const uint32_t *cf = row->coeffs;
  while (s < end) {
    const uint32_t h = *s++;
    const uint32_t n = h >> 1;
    if (h & 1) {
      run(*s++, cf, n);
    } else {
      for (uint32_t i = 0; i < n; i++) lit(s[i], cf[i]);
      s += n;
    }
    cf += n;
  }
}

// Which kind of piece for_pieces hands over: a chunk of a run or a literal
// block.
template <bool B>
struct Piece {
  static constexpr bool run = B;
};

// Walks a row's column stream in pieces for the kernels: fn(piece, base,
// off, cf, n) for n terms at the columns base + off[i], whose coefficients
// start at cf, S words per term.  A literal block is one piece (base 0, off
// its columns); a run is cut into chunks of at most LA_IOTA_LEN columns (base
// the chunk's first column, off the index table iota).
template <int S, class F>
inline void for_pieces(const f4_row *row, const uint32_t *iota, F fn) {
  const uint32_t *s = row->stream, *end = row->stream + row->stream_len;
  const uint32_t *cf = row->coeffs;
  while (s < end) {
    const uint32_t h = *s++;
    uint32_t n = h >> 1;
    if (h & 1) {
      uint32_t x0 = *s++;
      while (n) {
        const uint32_t k = n < LA_IOTA_LEN ? n : LA_IOTA_LEN;
        fn(Piece<true>(), x0, iota, cf, k);
        x0 += k;
        cf += (size_t)k * S;
        n -= k;
      }
    } else {
      fn(Piece<false>(), 0u, s, cf, n);
      s += n;
      cf += (size_t)n * S;
    }
  }
}

// fn(d) for every set bit d from d0 on of the new-lead bitmap (bits 0 to
// nnew), in increasing order: 64-bit words, the first masked below d0.
template <class F>
inline void for_new_leads(const uint64_t *bitmap, uint32_t nnew, uint32_t d0, F fn) {
  const uint32_t last = nnew >> 6;
  uint32_t wi = d0 >> 6;
  uint64_t bits = bitmap[wi] & (~(uint64_t)0 << (d0 & 63));
  for (;;) {
    while (bits) {
      const uint32_t d = (wi << 6) + (uint32_t)__builtin_ctzll(bits);
      bits &= bits - 1;
      fn(d);
    }
    if (++wi > last) break;
    bits = bitmap[wi];
  }
}

// fn(d) for every set bit d of the new-lead bitmap, in decreasing order.
template <class F>
inline void for_new_leads_down(const uint64_t *bitmap, uint32_t nnew, F fn) {
  for (int64_t wi = (int64_t)(nnew >> 6); wi >= 0; wi--)
    for (uint64_t bits = bitmap[wi]; bits;) {
      const uint32_t bit = 63 - (uint32_t)__builtin_clzll(bits);
      bits &= ~((uint64_t)1 << bit);
      fn(((uint32_t)wi << 6) + bit);
    }
}

// The first position in [i, lim) whose flag byte is non-zero, else lim:
// single bytes up to a multiple of 8, then 64-bit words of 8 flags, then
// single bytes below lim.
inline uint32_t next_flag(const uint8_t *f, uint32_t i, uint32_t lim) {
  while (i < lim && (i & 7)) {
    if (f[i]) return i;
    i++;
  }
  while ((uint64_t)i + 8 <= lim) {
    uint64_t w;
    memcpy(&w, f + i, 8);
    if (w) return i + (uint32_t)(__builtin_ctzll(w) >> 3);
    i += 8;
  }
  while (i < lim) {
    if (f[i]) return i;
    i++;
  }
  return lim;
}

// ---------------------------------------------------------------------------
// Output rows.

// The `first` of set_statuses that gives the status to every prime.
constexpr int ALL_PRIMES = -1;

// Statuses 0 to k - 1: `status` for the prime `first`, F4_STATUS_ERROR for
// the others (first ALL_PRIMES: `status` for every prime).
inline void set_statuses(la_params_zp32 *req, int k, int first, int status) {
  for (int i = 0; i < k; i++) req->statuses[i] = first == ALL_PRIMES || i == first ? status : F4_STATUS_ERROR;
}

// A copy of n words (at least `least`) under the allocation rule.
inline uint32_t *copy_words(const uint32_t *a, size_t n, size_t least) {
  uint32_t *c = (uint32_t *)f4_malloc((uint64_t)(n > least ? n : least) * 4);
  if (n)
    memcpy(c, a, n * 4);
  else
    memset(c, 0, least * 4);
  return c;
}

// Writes output row `pos` (lead column, t columns, K residues each) into
// the new-rows record: as it is, or laid on its expected support (every
// column of which gets K residues, 0 where the row has no term).  False
// when it fails the support: F4_STATUS_SUPPORT for the first prime with a
// non-zero residue outside it (F4_STATUS_ERROR for the others), else
// F4_STATUS_LEAD for every prime when the support is empty or begins
// elsewhere.
template <int K>
bool emit_row_k(la_params_zp32 *req, newrows_zp32 *nr, uint32_t pos, uint32_t lead, const uint32_t *cols,
                const uint32_t *vals, uint32_t t) {
  nr->leads[pos] = lead;
  if (nr->rows < pos + 1) nr->rows = pos + 1;
  const uint32_t *e = req->expected_supports ? req->expected_supports[pos] : nullptr;
  if (!e) {
    nr->terms[pos] = t;
    nr->columns[pos] = copy_words(cols, t, 1);
    nr->coeffs[pos] = copy_words(vals, (size_t)t * K, K);
    return true;
  }
  const uint32_t ne = req->expected_counts ? req->expected_counts[pos] : 0;
  uint32_t *out = (uint32_t *)f4_malloc((uint64_t)(ne ? ne : 1) * 4 * K);
  memset(out, 0, (size_t)(ne ? ne : 1) * 4 * K);
  nr->coeffs[pos] = out;
  nr->terms[pos] = ne;
  // Per prime, the non-zero residues of the row that find no place.
  uint32_t outside[K] = {};
  uint32_t i = 0;
  auto lost = [&](uint32_t term) {
    for (int p = 0; p < K; p++) outside[p] += vals[(size_t)term * K + p] != 0;
  };
  for (uint32_t l = 0; l < ne; l++) {
    for (; i < t && cols[i] < e[l]; i++) lost(i);
    if (i < t && cols[i] == e[l]) {
      memcpy(out + (size_t)l * K, vals + (size_t)i * K, 4 * K);
      i++;
    }
  }
  for (; i < t; i++) lost(i);
  for (int p = 0; p < K; p++)
    if (outside[p]) {
      set_statuses(req, K, p, F4_STATUS_SUPPORT);
      return false;
    }
  if (ne == 0 || e[0] != lead) {
    set_statuses(req, K, ALL_PRIMES, F4_STATUS_LEAD);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Vectors of W 64-bit words.

template <int W>
struct V;

template <>
struct V<2> {
  typedef __m128i T;
  static T load(const uint64_t *a) { return _mm_loadu_si128((const __m128i *)a); }
  static void store(uint64_t *a, T x) { _mm_storeu_si128((__m128i *)a, x); }
  static T zero() { return _mm_setzero_si128(); }
  static T set64(uint64_t v) { return _mm_set1_epi64x((long long)v); }
  static T set32(uint32_t v) { return _mm_set1_epi32((int)v); }
  static T widen(const uint32_t *u) { return _mm_unpacklo_epi32(_mm_loadl_epi64((const __m128i *)u), zero()); }
  static T mul(T a, T b) { return _mm_mul_epu32(a, b); }
  static T sub(T a, T b) { return _mm_sub_epi64(a, b); }
  static T bor(T a, T b) { return _mm_or_si128(a, b); }
  static T shr(T a, __m128i n) { return _mm_srl_epi64(a, n); }
  // x + y in the words where x is negative as a signed value, else x.
  static T add_if_neg(T x, T y) {
#if SARN_LA_LEVEL >= 256
    return _mm_castpd_si128(
        _mm_blendv_pd(_mm_castsi128_pd(x), _mm_castsi128_pd(_mm_add_epi64(x, y)), _mm_castsi128_pd(x)));
#else
    const T neg = _mm_shuffle_epi32(_mm_srai_epi32(x, 31), _MM_SHUFFLE(3, 3, 1, 1));
    return _mm_add_epi64(x, _mm_and_si128(neg, y));
#endif
  }
  // Bit i set when word i is non-zero.
  static unsigned nonzero(T x) {
#if SARN_LA_LEVEL >= 256
    return ~(unsigned)_mm_movemask_pd(_mm_castsi128_pd(_mm_cmpeq_epi64(x, zero()))) & 3u;
#else
    const unsigned z = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi32(x, zero()));
    return (unsigned)((z & 0xFFu) != 0xFFu) | ((unsigned)((z >> 8) != 0xFFu) << 1);
#endif
  }
};

#if SARN_LA_LEVEL >= 256
template <>
struct V<4> {
  typedef __m256i T;
  static T load(const uint64_t *a) { return _mm256_loadu_si256((const __m256i *)a); }
  static void store(uint64_t *a, T x) { _mm256_storeu_si256((__m256i *)a, x); }
  static T zero() { return _mm256_setzero_si256(); }
  static T set64(uint64_t v) { return _mm256_set1_epi64x((long long)v); }
  static T set32(uint32_t v) { return _mm256_set1_epi32((int)v); }
  static T widen(const uint32_t *u) { return _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)u)); }
  static T mul(T a, T b) { return _mm256_mul_epu32(a, b); }
  static T sub(T a, T b) { return _mm256_sub_epi64(a, b); }
  static T bor(T a, T b) { return _mm256_or_si256(a, b); }
  static T shr(T a, __m128i n) { return _mm256_srl_epi64(a, n); }
  static T add_if_neg(T x, T y) {
    return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(x), _mm256_castsi256_pd(_mm256_add_epi64(x, y)),
                                                 _mm256_castsi256_pd(x)));
  }
  static unsigned nonzero(T x) {
    return ~(unsigned)_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(x, zero()))) & 0xFu;
  }
};
#endif

#if SARN_LA_LEVEL >= 512
template <>
struct V<8> {
  typedef __m512i T;
  static T load(const uint64_t *a) { return _mm512_loadu_si512((const void *)a); }
  static void store(uint64_t *a, T x) { _mm512_storeu_si512((void *)a, x); }
  static T zero() { return _mm512_setzero_si512(); }
  static T set64(uint64_t v) { return _mm512_set1_epi64((long long)v); }
  static T set32(uint32_t v) { return _mm512_set1_epi32((int)v); }
  static T widen(const uint32_t *u) { return _mm512_cvtepu32_epi64(_mm256_loadu_si256((const __m256i *)u)); }
  static T mul(T a, T b) { return _mm512_mul_epu32(a, b); }
  static T sub(T a, T b) { return _mm512_sub_epi64(a, b); }
  static T bor(T a, T b) { return _mm512_or_si512(a, b); }
  static T shr(T a, __m128i n) { return _mm512_srl_epi64(a, n); }
  // Here x lies in (-2^62, 2^62) and y in [0, 2^62): as unsigned words a
  // negative x is the larger of x and x + y, a non-negative one the smaller.
  static T add_if_neg(T x, T y) { return _mm512_min_epu64(x, _mm512_add_epi64(x, y)); }
  static unsigned nonzero(T x) { return (unsigned)_mm512_test_epi64_mask(x, x); }
};
#endif

// The Barrett step on every word of x (each below 2^(2c)), with the prime
// and its constant of each word in p and m: the residues.
template <int W>
inline typename V<W>::T barrett_v(typename V<W>::T x, typename V<W>::T p, typename V<W>::T m, __m128i s1,
                                  __m128i s2) {
  typedef V<W> v;
  const typename v::T q = v::shr(v::mul(v::shr(x, s1), m), s2);
  typename v::T y = v::sub(x, v::mul(q, p));
  y = v::add_if_neg(v::sub(y, p), p);
  return v::add_if_neg(v::sub(y, p), p);
}

// ---------------------------------------------------------------------------
// Groups of N accumulators of one column: R vectors of W words.  A lane
// reduction keeps a group of one accumulator per lane (N = b lanes, one
// prime: Mod); a batch keeps one of one accumulator per prime (N = k primes,
// word i for prime i: BatchMod).  Each member says which of the two uses it.

template <int N>
struct Grp {
  static constexpr int W = N < LA_VW ? N : LA_VW;
  static constexpr int R = N / W;
  typedef V<W> v;
  typedef typename V<W>::T T;

  // One prime for every word: its constants broadcast to the vectors.
  struct Mod {
    T p, m, p2;
    __m128i s1, s2;
    explicit Mod(const state_k1 *st)
        : p(v::set64(st->p)),
          m(v::set64(st->m)),
          p2(v::set64(st->p2)),
          s1(_mm_cvtsi32_si128(st->shift1)),
          s2(_mm_cvtsi32_si128(st->shift2)) {}
    T prime(int) const { return p; }
    T barrett_m(int) const { return m; }
  };

  // Prime i of a batch in word i: vector r holds the constants of the primes
  // of its words.
  struct BatchMod {
    T p[R], m[R], p2[R];
    __m128i s1, s2;
    explicit BatchMod(const zp32_batch_mod *b)
        : s1(_mm_cvtsi32_si128(b->shift1)), s2(_mm_cvtsi32_si128(b->shift2)) {
      for (int r = 0; r < R; r++) {
        p[r] = v::widen(b->p + r * W);
        m[r] = v::widen(b->m + r * W);
        p2[r] = v::load(b->p2 + r * W);
      }
    }
    T prime(int r) const { return p[r]; }
    T barrett_m(int r) const { return m[r]; }
  };

  // p^2 of vector r: the same for every vector (a lane reduction passes it by
  // value) or one per vector (a batch passes its array).
  static T square(T p2, int) { return p2; }
  static T square(const T *p2, int r) { return p2[r]; }

  static void zero(uint64_t *g) {
    for (int r = 0; r < R; r++) v::store(g + r * W, v::zero());
  }

  // Whether some value of the group is non-zero (batch).
  static bool any(const uint64_t *g) {
    T x = v::load(g);
    for (int r = 1; r < R; r++) x = v::bor(x, v::load(g + r * W));
    return v::nonzero(x) != 0;
  }

  // u = the group's values reduced modulo their primes (multipliers in the
  // low halves); returns the mask of the non-zero ones.
  template <class M>
  static unsigned reduce(const uint64_t *g, T *u, const M &k) {
    unsigned mask = 0;
    for (int r = 0; r < R; r++) {
      u[r] = barrett_v<W>(v::load(g + r * W), k.prime(r), k.barrett_m(r), k.s1, k.s2);
      mask |= v::nonzero(u[r]) << (r * W);
    }
    return mask;
  }

  // u as reduce does; whether one of the residues is non-zero (batch: one
  // test of the whole group).
  static bool reduce_any(const uint64_t *g, T *u, const BatchMod &k) {
    T a = v::zero();
    for (int r = 0; r < R; r++) {
      u[r] = barrett_v<W>(v::load(g + r * W), k.p[r], k.m[r], k.s1, k.s2);
      a = v::bor(a, u[r]);
    }
    return v::nonzero(a) != 0;
  }

  // Replaces the group's values by their residues; returns the mask of the
  // non-zero ones.
  template <class M>
  static unsigned normalize(uint64_t *g, const M &k) {
    T u[R];
    const unsigned mask = reduce(g, u, k);
    for (int r = 0; r < R; r++) v::store(g + r * W, u[r]);
    return mask;
  }

  // The multipliers of the lanes above `lane` only: those of the lanes up
  // to it become 0 (lanes).
  static void keep_above(T *u, uint32_t lane) {
    uint64_t tmp[N];
    for (int r = 0; r < R; r++) v::store(tmp + r * W, u[r]);
    for (uint32_t l = 0; l <= lane; l++) tmp[l] = 0;
    for (int r = 0; r < R; r++) u[r] = v::load(tmp + r * W);
  }

  // N 32-bit words as the multipliers of the group.
  static void widen(const uint32_t *a, T *u) {
    for (int r = 0; r < R; r++) u[r] = v::widen(a + r * W);
  }

  // The N residues a (32-bit) into the group (batch).
  static void put(uint64_t *g, const uint32_t *a) {
    for (int r = 0; r < R; r++) v::store(g + r * W, v::widen(a + r * W));
  }

  // The group's values (residues) as 32-bit words (batch).
  static void narrow(const uint64_t *g, uint32_t *out) {
    for (int i = 0; i < N; i++) out[i] = (uint32_t)g[i];
  }

  // Residue i of each of n terms (N residues each) times w_i, modulo p_i
  // (batch).
  static void scale(uint32_t *vals, uint32_t n, const T *w, const BatchMod &k) {
    uint64_t tmp[N];
    for (uint32_t t = 0; t < n; t++) {
      uint32_t *a = vals + (size_t)t * N;
      for (int r = 0; r < R; r++)
        v::store(tmp + r * W, barrett_v<W>(v::mul(v::widen(a + r * W), w[r]), k.p[r], k.m[r], k.s1, k.s2));
      narrow(tmp, a);
    }
  }

  // Stores the row's coefficients (N residues per term) into the
  // accumulators of its columns (zero there) and flags them (batch).
  static void scatter(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *iota) {
    for_pieces<N>(row, iota, [&](auto piece, uint32_t base, const uint32_t *off, const uint32_t *cf, uint32_t n) {
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t x = base + off[i];
        put(acc + (size_t)x * N, cf + (size_t)i * N);
        if (!decltype(piece)::run) flags[x] = 1;
      }
      if (decltype(piece)::run) memset(flags + base, 1, n);
    });
  }

  // Word j of the group of each of n terms -= u_j times the term's
  // coefficient, kept in [0, p_j^2), at the columns base + off[i] (a literal
  // block: base 0 and the stream's columns; a chunk of a run: its first
  // column and the index table).  S words per term: S = 1, one coefficient
  // for every word (lanes); S = N, one per word (batch).  The flags of a
  // run's chunk are set at once.
  template <int S, bool Run, class P2>
  static void axpy_terms(uint64_t *acc, uint8_t *flags, uint32_t base, const uint32_t *off, const uint32_t *cf,
                         uint32_t n, const T *u, P2 p2) {
    static_assert(S == 1 || S == N, "one coefficient per term or one per word");
#pragma GCC unroll 2
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t x = base + off[i];
      uint64_t *g = acc + (size_t)x * N;
      if constexpr (S == 1) {
        const T a = v::set32(cf[i]);
        for (int r = 0; r < R; r++) {
          const T y = v::sub(v::load(g + r * W), v::mul(u[r], a));
          v::store(g + r * W, v::add_if_neg(y, square(p2, r)));
        }
      } else {
        const uint32_t *a = cf + (size_t)i * N;
        for (int r = 0; r < R; r++) {
          const T y = v::sub(v::load(g + r * W), v::mul(u[r], v::widen(a + r * W)));
          v::store(g + r * W, v::add_if_neg(y, square(p2, r)));
        }
      }
      if (!Run) flags[x] = 1;
    }
    if (Run) memset(flags + base, 1, n);
  }

  // Word j of every column of the row -= u_j times the term's coefficient
  // (S words per term, as axpy_terms); flags every column of the row.  Runs
  // go in chunks of at most LA_IOTA_LEN columns.
  template <int S, class P2>
  static void axpy_row(uint64_t *acc, uint8_t *flags, const f4_row *row, const T *u, P2 p2, const uint32_t *iota) {
    for_pieces<S>(row, iota, [&](auto piece, uint32_t base, const uint32_t *off, const uint32_t *cf, uint32_t n) {
      axpy_terms<S, decltype(piece)::run>(acc, flags, base, off, cf, n, u, p2);
    });
  }
};

// ---------------------------------------------------------------------------
// Steps of a lane reduction shared by the plain and the random-combination
// reductions.

// Bookkeeping of the reducer rows a block used (keep used): per pivot column
// the lanes it was subtracted from, the list of those columns, and the
// row signatures.
struct used_book {
  uint32_t *masks;     // npiv + 1, zero between blocks
  uint32_t *list;      // npiv + 1
  uint32_t n;
  f4_row_sig *sigs;    // or null
  uint32_t first_row;  // the block's first row
};

// Folds pivot column c into a row signature: entry k - 1 keeps the minimum
// of itself and h_k(c).
inline void sig_fold(f4_row_sig *sig, uint32_t c) {
  for (uint32_t k = 1; k <= 16; k++) {
    uint32_t h = c + k * 0x9E3779B9u;
    h *= 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    if (h < sig->h[k - 1]) sig->h[k - 1] = h;
  }
}

// The bounds of the rows [s, s + y): c0, the first pivot column any of them
// can be non-zero in, and w0, the first non-pivot column.
inline void block_bounds(const f4_matrix *mat, uint32_t s, uint32_t y, uint32_t *c0, uint32_t *w0) {
  uint32_t c = mat->npiv, w = mat->ncols;
  for (uint32_t i = s; i < s + y; i++) {
    const f4_row *r = &mat->rows[i];
    if (r->start < c) c = r->start;
    const uint32_t l = r->lead > mat->npiv ? r->lead : mat->npiv;
    if (l < w) w = l;
  }
  *c0 = c;
  *w0 = w;
}

// Stores the row's coefficients into lane `lane` (the lane is zero there).
template <int B>
void load_row(uint64_t *acc, uint8_t *flags, const f4_row *row, uint32_t lane) {
  walk_stream(
      row,
      [&](uint32_t x, uint32_t a) {
        acc[(size_t)x * B + lane] = a;
        flags[x] = 1;
      },
      [&](uint32_t x0, const uint32_t *cf, uint32_t n) {
        for (uint32_t i = 0; i < n; i++) acc[(size_t)(x0 + i) * B + lane] = cf[i];
        memset(flags + x0, 1, n);
      });
}

// Eliminates the flagged pivot columns from c0 on, in increasing order, with
// their reducer rows; each eliminated column's accumulators and flag become 0.
template <int B>
void eliminate_pivots(const f4_matrix *mat, uint64_t *acc, uint8_t *flags, uint32_t c0,
                      const typename Grp<B>::Mod &k, const uint32_t *iota, used_book *ub) {
  typedef Grp<B> G;
  const uint32_t npiv = mat->npiv;
  typename G::T u[G::R];
  for (uint32_t c = next_flag(flags, c0, npiv); c < npiv; c = next_flag(flags, c + 1, npiv)) {
    uint64_t *g = acc + (size_t)c * B;
    const unsigned mask = G::reduce(g, u, k);
    if (mask) {
      G::template axpy_row<1>(acc, flags, &mat->reducers[c], u, k.p2, iota);
      if (ub) {
        ub->masks[c] = mask;
        ub->list[ub->n++] = c;
        if (ub->sigs)
          for (unsigned m = mask; m; m &= m - 1) sig_fold(&ub->sigs[ub->first_row + __builtin_ctz(m)], c);
      }
    }
    G::zero(g);
    flags[c] = 0;
  }
}

// Subtracts the new rows found so far at their flagged lead columns from w0
// on, walking the new-lead bitmap a word at a time; the accumulators of each
// such column become 0, its flag stays.
template <int B>
void eliminate_new(const state_k1 *st, uint64_t *acc, uint8_t *flags, uint32_t w0, const typename Grp<B>::Mod &k,
                   const uint32_t *iota) {
  typedef Grp<B> G;
  if (w0 >= st->ncols) return;
  typename G::T u[G::R];
  for_new_leads(st->new_leads, st->nnew, w0 - st->npiv, [&](uint32_t d) {
    const uint32_t x = st->npiv + d;
    if (!flags[x]) return;
    uint64_t *g = acc + (size_t)x * B;
    if (G::reduce(g, u, k)) G::template axpy_row<1>(acc, flags, &st->new_reducers[d], u, k.p2, iota);
    G::zero(g);
  });
}

// The flagged columns of [from, ncols), increasing, into list; returns their
// number.
inline uint32_t collect_flagged(const uint8_t *flags, uint32_t from, uint32_t ncols, uint32_t *list) {
  uint32_t n = 0;
  for (uint32_t x = next_flag(flags, from, ncols); x < ncols; x = next_flag(flags, x + 1, ncols)) list[n++] = x;
  return n;
}

// Replaces the values of the listed columns by their residues, so that a
// lane reduced to zero holds zeros, and counts the non-zero residues of each
// lane in live[0 .. B).
template <int B>
void normalize_listed(uint64_t *acc, const uint32_t *list, uint32_t n, const typename Grp<B>::Mod &k,
                      uint32_t *live) {
  for (int l = 0; l < B; l++) live[l] = 0;
  for (uint32_t i = 0; i < n; i++)
    for (unsigned m = Grp<B>::normalize(acc + (size_t)list[i] * B, k); m; m &= m - 1) live[__builtin_ctz(m)]++;
}

// After lane `lane` became the new row `row` (lead column x, columns in the
// list), with the listed columns holding residues: the lanes above it are
// reduced by the row at x, their changed values reduced to residues again
// (column x becomes 0) and their counts of non-zero residues kept.
template <int B>
void reduce_lanes_counted(uint64_t *acc, const la_newrow *row, uint32_t lane, const typename Grp<B>::Mod &k,
                          uint32_t *live) {
  typedef Grp<B> G;
  typedef typename G::v v;
  typename G::T u[G::R];
  if (!(G::reduce(acc + (size_t)row->cols[0] * B, u, k) & ~((2u << lane) - 1))) {
    for (unsigned m = G::normalize(acc + (size_t)row->cols[0] * B, k); m; m &= m - 1) live[__builtin_ctz(m)]--;
    G::zero(acc + (size_t)row->cols[0] * B);
    return;
  }
  G::keep_above(u, lane);
  for (uint32_t i = 0; i < row->terms; i++) {
    uint64_t *g = acc + (size_t)row->cols[i] * B;
    const typename G::T a = v::set32(row->vals[i]);
    unsigned before = 0;
    for (int r = 0; r < G::R; r++) {
      const typename G::T x = v::load(g + r * G::W);
      before |= v::nonzero(x) << (r * G::W);
      v::store(g + r * G::W, v::add_if_neg(v::sub(x, v::mul(u[r], a)), k.p2));
    }
    const unsigned after = G::normalize(g, k);
    for (unsigned m = before & ~after; m; m &= m - 1) live[__builtin_ctz(m)]--;
    for (unsigned m = after & ~before; m; m &= m - 1) live[__builtin_ctz(m)]++;
  }
}

// Lane `lane` over the listed columns into the state's scratch: the columns
// with a non-zero residue, increasing, and the residues; returns their number.
// The non-zero raw values go through the value buffer; those below p are
// residues already.
template <int B>
uint32_t extract(state_k1 *st, const uint64_t *acc, const uint32_t *list, uint32_t n, uint64_t *vals,
                 uint32_t lane) {
  uint32_t *cs = st->col_scratch, *vs = st->val_scratch;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t x = list[i];
    const uint64_t a = acc[(size_t)x * B + lane];
    cs[kept] = x;
    vals[kept] = a;
    kept += a != 0;
  }
  uint32_t t = 0;
  for (uint32_t i = 0; i < kept; i++) {
    const uint64_t a = vals[i];
    const uint32_t r = a < st->p ? (uint32_t)a : barrett(st, a);
    cs[t] = cs[i];
    vs[t] = r;
    t += r != 0;
  }
  return t;
}

// After lane `lane` became the new row `form` with lead column x: the lanes
// above it are reduced by it at x; the accumulators of column x become 0.
template <int B>
void reduce_lanes_after(uint64_t *acc, uint8_t *flags, uint32_t x, uint32_t lane, const f4_row *form,
                        const typename Grp<B>::Mod &k, const uint32_t *iota) {
  typedef Grp<B> G;
  uint64_t *g = acc + (size_t)x * B;
  typename G::T u[G::R];
  const unsigned above = ~((2u << lane) - 1);
  if (G::reduce(g, u, k) & above) {
    G::keep_above(u, lane);
    G::template axpy_row<1>(acc, flags, form, u, k.p2, iota);
  }
  G::zero(g);
}

// Zeroes the accumulators and flags of the listed columns.
template <int B>
void clean_listed(uint64_t *acc, uint8_t *flags, const uint32_t *list, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    Grp<B>::zero(acc + (size_t)list[i] * B);
    flags[list[i]] = 0;
  }
}

}  // namespace
}  // namespace LA_NS

#endif
