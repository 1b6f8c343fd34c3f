// Kronecker packing, FLINT products of integer polynomials, the Taylor shift
// by 1 and the measurement that picks its route.
#include "poly/kron_impl.h"

#include <flint/fmpz_vec.h>
#include <gmp.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <atomic>

#include "poly/fmpz_section_impl.h"
#include "poly/tuning.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "types/vec.h"

using namespace sarn;

int sarn_kron_shift_threshold = KRON_SHIFT_THRESHOLD_DEFAULT;
int sarn_kron_shift_min = KRON_SHIFT_MIN_DEFAULT;
int sarn_kron_var_min = KRON_VAR_MIN_DEFAULT;
int sarn_kron_var_passes = KRON_VAR_PASSES_DEFAULT;

namespace {

template <class T>
T load(const T &x) {
  return std::atomic_ref<T>(const_cast<T &>(x)).load(std::memory_order_relaxed);
}
template <class T>
void store(T &x, T v) {
  std::atomic_ref<T>(x).store(v, std::memory_order_relaxed);
}
template <class T>
T add(T &x, T v) {
  return std::atomic_ref<T>(x).fetch_add(v, std::memory_order_relaxed) + v;
}

bool inside(const bz *x, const bz *c, int n) {
  return n > 0 && x >= c && x < c + n;
}

// ---- Packing ---------------------------------------------------------------

// The limb-copy packing for a width of k whole limbs: the magnitudes of the
// positive coefficients are laid out in Z's own limbs, those of the negative
// ones in a second limb array, and the difference is taken once.  False
// (nothing done) when a coefficient has more than k limbs or the result
// would not fit one integer.
bool pack_limbs(bz *Z, const bz *c, int n, size_t k) {
  bool neg = false;
  for (int i = 0; i < n; i++) {
    if (mpz_size(&c[i]) > k) return false;
    neg |= mpz_sgn(&c[i]) < 0;
  }
  if ((uint64_t)n * k > (uint64_t)INT_MAX / 2) return false;
  mp_size_t N = (mp_size_t)(n * k);
  mp_limb_t *zp = mpz_limbs_write(Z, N);
  memset(zp, 0, (size_t)N * sizeof(mp_limb_t));
  for (int i = 0; i < n; i++)
    if (mpz_sgn(&c[i]) > 0) memcpy(zp + i * k, mpz_limbs_read(&c[i]), mpz_size(&c[i]) * sizeof(mp_limb_t));
  if (!neg) {
    mpz_limbs_finish(Z, N);
    return true;
  }
  mpz_t M;
  mpz_init(M);
  mp_limb_t *mp = mpz_limbs_write(M, N);
  memset(mp, 0, (size_t)N * sizeof(mp_limb_t));
  for (int i = 0; i < n; i++)
    if (mpz_sgn(&c[i]) < 0) memcpy(mp + i * k, mpz_limbs_read(&c[i]), mpz_size(&c[i]) * sizeof(mp_limb_t));
  if (mpn_cmp(zp, mp, N) >= 0) {
    mpn_sub_n(zp, zp, mp, N);
    mpz_limbs_finish(Z, N);
  } else {
    mpn_sub_n(zp, mp, zp, N);
    mpz_limbs_finish(Z, -N);
  }
  mpz_clear(M);
  return true;
}

// Z = pack(c_0 .. c_{h-1}) + 2^(w h) pack(c_h .. c_{n-1}), h = n / 2.
void pack_halves(bz *Z, const bz *c, int n, unsigned w) {
  if (n < 1) return mpz_set_ui(Z, 0);
  if (n == 1) return mpz_set(Z, &c[0]);
  int h = n / 2;
  mpz_t hi;
  mpz_init(hi);
  pack_halves(hi, c + h, n - h, w);
  pack_halves(Z, c, h, w);
  mpz_mul_2exp(hi, hi, (mp_bitcnt_t)w * (mp_bitcnt_t)h);
  mpz_add(Z, Z, hi);
  mpz_clear(hi);
}

// ---- Unpacking -------------------------------------------------------------

// The limb-slot unpacking of Z >= 0 for a width of k whole limbs: a slot
// whose top bit is set (after the carry) is a negative digit and carries one
// into the next slot.
void unpack_limbs(bz *d, const bz *Z, int n, size_t k) {
  const mp_limb_t *zp = mpz_limbs_read(Z);
  size_t zs = mpz_size(Z);
  mp_limb_t carry = 0;
  for (int i = 0; i < n - 1; i++) {
    size_t off = (size_t)i * k;
    mp_limb_t *dp = mpz_limbs_write(&d[i], (mp_size_t)k);
    size_t have = off < zs ? (zs - off < k ? zs - off : k) : 0;
    if (have) memcpy(dp, zp + off, have * sizeof(mp_limb_t));
    if (have < k) memset(dp + have, 0, (k - have) * sizeof(mp_limb_t));
    if (carry && mpn_add_1(dp, dp, (mp_size_t)k, 1)) {
      mpz_limbs_finish(&d[i], 0);  // all ones plus the carry: 2^w
      carry = 1;
    } else if (dp[k - 1] >> (GMP_NUMB_BITS - 1)) {
      mpn_neg(dp, dp, (mp_size_t)k);
      mpz_limbs_finish(&d[i], -(mp_size_t)k);
      carry = 1;
    } else {
      mpz_limbs_finish(&d[i], (mp_size_t)k);
      carry = 0;
    }
  }
  size_t off = (size_t)(n - 1) * k;
  size_t rest = off < zs ? zs - off : 0;
  mp_limb_t *dp = mpz_limbs_write(&d[n - 1], (mp_size_t)rest + 1);
  if (rest) memcpy(dp, zp + off, rest * sizeof(mp_limb_t));
  dp[rest] = 0;
  if (carry) mpn_add_1(dp, dp, (mp_size_t)rest + 1, 1);
  mpz_limbs_finish(&d[n - 1], (mp_size_t)rest + 1);
}

// d[0] holds a value of m digits: d[0 .. m) receive its digits of w bits,
// each in [0, 2^w) but the top one, which takes what remains (floor
// division throughout).
void split_halves(bz *d, int m, unsigned w) {
  if (m <= 1) return;
  int h = m / 2;
  mp_bitcnt_t bits = (mp_bitcnt_t)w * (mp_bitcnt_t)h;
  mpz_fdiv_q_2exp(&d[h], &d[0], bits);
  mpz_fdiv_r_2exp(&d[0], &d[0], bits);
  split_halves(d, h, w);
  split_halves(d + h, m - h, w);
}

// Y = Z + sum_{i<n} 2^(w i + w - 1) has digits in [0, 2^w) below the top;
// they are split by halving and each is lowered by 2^(w-1).
void unpack_halves(bz *d, const bz *Z, int n, unsigned w) {
  mpz_t bias;
  mpz_init(bias);
  mpz_realloc2(bias, (mp_bitcnt_t)w * (mp_bitcnt_t)n);
  for (int i = 0; i < n; i++) mpz_setbit(bias, (mp_bitcnt_t)w * (mp_bitcnt_t)i + w - 1);
  mpz_add(&d[0], Z, bias);
  split_halves(d, n, w);
  mpz_set_ui(bias, 0);
  mpz_setbit(bias, w - 1);
  for (int i = 0; i < n; i++) mpz_sub(&d[i], &d[i], bias);
  mpz_clear(bias);
}

// ---- Taylor shift ----------------------------------------------------------

// c_0 .. c_{L-1} by P(x + 1) with L(L - 1)/2 additions in place.  Each pass
// at most doubles the largest magnitude, so the coefficients first get room
// for the largest input size plus L bits and no addition reallocates.
void shift_classical(bz *c, int L) {
  size_t bits = 0;
  for (int i = 0; i < L; i++) {
    size_t b = mpz_sizeinbase(&c[i], 2);
    if (b > bits) bits = b;
  }
  mp_bitcnt_t room = (mp_bitcnt_t)bits + (mp_bitcnt_t)L + 1;
  for (int i = 0; i < L; i++)
    if ((mp_bitcnt_t)c[i]._mp_alloc * GMP_NUMB_BITS < room) mpz_realloc2(&c[i], room);
  for (int i = 0; i + 1 < L; i++)
    for (int j = L - 2; j >= i; j--) mpz_add(&c[j], &c[j], &c[j + 1]);
}

// c_0 .. c_{L-1} by P(x + 1) with FLINT's divide-and-conquer shift.
void shift_flint(bz *c, int L) {
  fmpz_enter();
  fmpz *v = _fmpz_vec_init(L);
  for (int i = 0; i < L; i++) fmpz_set_mpz(v + i, &c[i]);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  _fmpz_poly_taylor_shift_divconquer(v, one, L);
  fmpz_to_heap();
  for (int i = 0; i < L; i++) fmpz_get_mpz(&c[i], v + i);
  fmpz_clearing();
  _fmpz_vec_clear(v, L);
  fmpz_leave();
}

// c = x^k Q(x + 1) on c_0 .. c_{L-1}, Q(x + 1) lying in c_k .. c_{L-1}:
// c becomes (1 + x)^k Q(x + 1).
void shift_power(bz *c, int L, int k) {
  fmpz_poly_t X, Q;
  fmpz_enter();
  fmpz_poly_init(X);
  fmpz_poly_init2(Q, L - k);
  fmpz_poly_from(Q, c + k, L - k);
  fmpz_poly_set_coeff_ui(X, 0, 1);
  fmpz_poly_set_coeff_ui(X, 1, 1);
  fmpz_poly_pow(X, X, (ulong)k);
  fmpz_poly_mul(X, X, Q);
  fmpz_to_heap();
  slong len = fmpz_poly_length(X);
  for (int i = 0; i < L; i++) {
    if (i < len)
      fmpz_get_mpz(&c[i], X->coeffs + i);
    else
      mpz_set_ui(&c[i], 0);
  }
  fmpz_clearing();
  fmpz_poly_clear(Q);
  fmpz_poly_clear(X);
  fmpz_leave();
}

// ---- Run state -------------------------------------------------------------

thread_local kron_run_state kron_own = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0, 0, PTHREAD_MUTEX_INITIALIZER, {}, nullptr};

void route_reset(kron_route *b) {
  store(b->ratio, 0.0);
  store(b->samples, (int64_t)0);
  b->log_sum = 0;
  store(b->calls, (int64_t)0);
  store(b->due, 0);
}

// Counts one more decision of the route for n coefficients and sets its due
// flag when a measurement is wanted: after the geometric samples at every
// KRON_DUE_EVERY-th call, before them once the counts' full work reaches
// n^2, 4n^2, 16n^2.
void measure_due(kron_run_state *R, kron_route *b, int n) {
  int64_t N = add(b->calls, (int64_t)1);
  int64_t s = load(b->samples);
  if (s >= KRON_GEOMETRIC_SAMPLES) {
    if (N % KRON_DUE_EVERY == 0) store(b->due, 1);
    return;
  }
  __int128 need = (__int128)n * n << (2 * s);
  if ((__int128)load(R->full_work) >= need) store(b->due, 1);
}

// Runs when an error unwinds through a measurement: it is due again and the
// lock is free.
void calibrate_unwind(void *data) {
  kron_run_state *R = (kron_run_state *)data;
  store(R->measured->due, 1);
  pthread_mutex_unlock(&R->lock);
}

// Frees the measurement (integers, array, record) and releases the lock.
void calibrate_release(kron_calibrate *m) {
  kron_run_state *R = m->state;
  vemo_heap *h = sarn_default_heap();
  for (int i = m->n - 1; i >= 0; i--) mpz_clear(&m->copy[i]);
  vemo_free(m->copy, h);
  vemo_free(m, h);
  sarn_cleanup_pop(&R->guard);
  pthread_mutex_unlock(&R->lock);
}

// The shift by 1 of kron_bz_shift_1; with `flint` set, the divide-and-conquer
// route whatever the threshold.
void shift_1(bz *c, int n, bool flint) {
  int L = n;
  while (L > 0 && mpz_sgn(&c[L - 1]) == 0) L--;
  if (L == 0) return;
  int k = 0;
  while (mpz_sgn(&c[k]) == 0) k++;
  if (k >= L / 4 && k > KRON_POWER_MIN) {
    shift_1(c + k, L - k, flint);
    return shift_power(c, L, k);
  }
  if (L == 1) return;
  int T = sarn_kron_shift_threshold;
  if (!flint && (T <= 0 || T >= L))
    shift_classical(c, L);
  else
    shift_flint(c, L);
}

}  // namespace

// ---- Exports ---------------------------------------------------------------

void kron_bz_pack(bz *Z, const bz *c, int n, unsigned w) {
  if (n < 1) return mpz_set_ui(Z, 0);
  if (inside(Z, c, n)) {
    mpz_t t;
    mpz_init(t);
    kron_bz_pack(t, c, n, w);
    mpz_swap(Z, t);
    mpz_clear(t);
    return;
  }
  if (w % GMP_NUMB_BITS == 0 && w > 0 && pack_limbs(Z, c, n, w / GMP_NUMB_BITS)) return;
  pack_halves(Z, c, n, w);
}

void kron_bz_unpack(bz *d, const bz *Z, int n, unsigned w) {
  if (n < 1) return;
  if (inside(Z, d, n)) {
    mpz_t t;
    mpz_init_set(t, Z);
    kron_bz_unpack(d, t, n, w);
    mpz_clear(t);
    return;
  }
  if (w % GMP_NUMB_BITS == 0 && w > 0 && mpz_sgn(Z) >= 0)
    unpack_limbs(d, Z, n, w / GMP_NUMB_BITS);
  else
    unpack_halves(d, Z, n, w);
}

void kron_bz_mul(dup_bz *r, const dup_bz *a, const dup_bz *b) {
  int la = a->dim, lb = b->dim;
  if (la == 0 || lb == 0) return vec_bz_resize(r, 0, 0);
  fmpz_poly_t A, B, P;
  fmpz_enter();
  fmpz_poly_init2(A, la);
  fmpz_poly_from(A, a->data, la);
  fmpz_poly_init2(B, b == a ? 0 : lb);
  if (b != a) fmpz_poly_from(B, b->data, lb);
  fmpz_poly_init(P);
  fmpz_poly_mul(P, A, b == a ? A : B);
  fmpz_to_heap();
  dup_bz t;
  vec_bz_init(&t);
  vec_bz_resize(&t, la + lb - 1, 0);
  slong len = fmpz_poly_length(P);
  for (slong i = 0; i < len; i++) fmpz_get_mpz(&t.data[i], P->coeffs + i);
  fmpz_clearing();
  fmpz_poly_clear(P);
  fmpz_poly_clear(B);
  fmpz_poly_clear(A);
  fmpz_leave();
  dup_bz_normalize(&t);
  vec_bz_swap(r, &t);
  vec_bz_clear(&t);
}

void kron_bz_shift_1(bz *c, int n) { shift_1(c, n, false); }

void kron_bz_shift_1_flint(bz *c, int n) { shift_1(c, n, true); }

kron_run_state *kron_state(void) {
  void *ctx = sarn_threads_run_context();
  return ctx ? (kron_run_state *)ctx : &kron_own;
}

void kron_forget(void) {
  if (sarn_threads_in_run()) return;
  kron_run_state *R = &kron_own;
  sarn_threads_set_run_context(R);
  route_reset(&R->shift);
  route_reset(&R->count);
  store(R->done_work, (int64_t)0);
  store(R->full_work, (int64_t)0);
  store(R->enabled, 1);
}

void kron_observe(int64_t done, int64_t full) {
  kron_run_state *R = kron_state();
  add(R->done_work, done);
  add(R->full_work, full);
}

double kron_fraction_observed(void) {
  kron_run_state *R = kron_state();
  int64_t full = load(R->full_work);
  if (full <= 0) return 0;
  return (double)load(R->done_work) / (double)full;
}

int kron_shift1_fast(int n) {
  int T = sarn_kron_shift_threshold, least = sarn_kron_shift_min;
  if (least == 0) return 0;
  if (least > 0) return n >= least && T > 0 && T < n;
  if (n < KRON_MEASURE_MIN || T <= 0 || T >= n) return 0;
  kron_run_state *R = kron_state();
  measure_due(R, &R->shift, n);
  if (load(R->shift.due)) return 0;
  return load(R->shift.ratio) > KRON_RATIO_MIN;
}

int kron_var01_passes(int n, int b, kron_route *block) {
  int V = sarn_kron_var_min, T = sarn_kron_shift_threshold, p = sarn_kron_var_passes;
  if (V == 0 || V > (n > 0 ? n : 0) || n <= T || T <= 0) return b;
  if (p >= 0) {
    int64_t pb = (int64_t)p * b;
    int64_t c = pb <= 0 ? 0 : pb / 100;
    return c < b && (int64_t)b - c >= T ? (int)c : b;
  }
  kron_run_state *R = kron_state();
  if (V < 0) {
    if (n < KRON_MEASURE_MIN) return b;
    measure_due(R, block, n);
    if (load(block->due) || load(block->ratio) <= KRON_RATIO_MIN) return b;
  }
  double ratio = load(block->ratio);
  return (double)load(R->done_work) * ratio > (double)load(R->full_work) ? 0 : b;
}

kron_calibrate *kron_calibrate_begin(const bz *c, int n, kron_route *block) {
  kron_run_state *R = kron_state();
  if (!load(R->enabled)) return nullptr;
  if (sarn_kron_shift_min >= 0 && sarn_kron_var_min >= 0) return nullptr;
  int T = sarn_kron_shift_threshold;
  if (!(n >= KRON_MEASURE_MIN && T > 0 && T < n)) return nullptr;
  if (!load(block->due)) return nullptr;
  if ((uint64_t)n * sizeof(bz) > SARN_HEAP_MAX - 64) return nullptr;
  if (pthread_mutex_trylock(&R->lock) != 0) return nullptr;
  store(block->due, 0);
  R->measured = block;
  sarn_cleanup_push(&R->guard, calibrate_unwind, R);
  vemo_heap *h = sarn_default_heap();
  kron_calibrate *m = (kron_calibrate *)vemo_alloc(sizeof *m, h);
  m->copy = (bz *)vemo_alloc((uint32_t)((uint64_t)n * sizeof(bz)), h);
  m->n = 0;
  m->block = block;
  m->state = R;
  for (int i = 0; i < n; i++) {
    mpz_init_set(&m->copy[i], &c[i]);
    m->n = i + 1;
  }
  m->start = sarn_clock();
  return m;
}

void kron_calibrate_end(kron_calibrate *m) {
  if (!m) return;
  double t1 = sarn_clock();
  double f0 = sarn_clock();
  kron_bz_shift_1(m->copy, m->n);
  double f1 = sarn_clock();
  kron_fold_sample(m->block, kron_sample(t1 - m->start, f1 - f0));
  calibrate_release(m);
}

void kron_calibrate_abort(kron_calibrate *m) {
  if (!m) return;
  store(m->block->due, 1);
  calibrate_release(m);
}

// ---- Internal --------------------------------------------------------------

double kron_sample(double classical, double fast) { return classical > 0 && fast > 0 ? classical / fast : 1.0; }

void kron_fold_sample(kron_route *b, double e) {
  int64_t s = load(b->samples);
  double le = log(e);
  if (s < KRON_GEOMETRIC_SAMPLES) {
    b->log_sum += le;
    store(b->ratio, exp(b->log_sum / (double)(s + 1)));
    add(b->samples, (int64_t)1);
  } else {
    add(b->samples, (int64_t)1);
    store(b->ratio, exp((3.0 * log(load(b->ratio)) + le) * 0.25));
  }
}
