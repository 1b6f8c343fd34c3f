// Chinese remaindering against word-size primes, symmetric representatives,
// conversions to and from the 64-bit prime field and rational reconstruction.
#include "rur/crt.h"

#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "poly/fmpz_section_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "rur/crt_impl.h"
#include "rur/tuning.h"
#include "types/elem_impl.h"
#include "types/primes.h"
#include "types/scalar.h"

namespace {

// Combines residues modulo word-size primes into big integers by adding multiples of the modulus M
// to each value, which keeps the old congruence and gains the new one. bz_crt_block picks a
// prime-by-prime loop or a product tree, and both multiply M in place, while the single-prime
// functions leave M to the caller. The tree path lets FLINT work in host mode and returns to the
// caller's allocator just to write the values and M. crt_slice runs the same block code on a range
// of values with a private modulus. The other functions turn accumulated values into signed
// integers, residues or fractions.
[[noreturn]] void raise_in_modulus(uint64_t p) {
  sarn_raise(SARN_EPRIME, "prime %llu already in the modulus", (unsigned long long)p);
}

// c^-1 for c = M mod p; raises -4 when p divides M.
uint64_t inverse_of_modulus(const bz *M, uint64_t p) {
  uint64_t c = bz_mod_ui(M, p);
  // With p prime, M mod p is 0 exactly when p divides M; then no inverse exists and the
  // combination is refused.
  if (c == 0) raise_in_modulus(p);
  return sarn_inv_mod_ui(c, p);
}

// The correction t with x + M t = r (mod p), given c^-1 = (M mod p)^-1.
inline uint64_t correction(const bz *x, uint64_t r, uint64_t cinv, const zp64_mod &mod) {
  // r may be any word, but nmod_sub expects operands below the modulus. Example: x = 2, M = 3, p =
  // 5, r = 4 gives cinv = 2 and t = (4 - 2) * 2 = 4; x + 3 * 4 = 14 is 4 mod 5 and still 2 mod 3.
  uint64_t rr = sarn::zp64_reduce_u64(r, &mod);
  uint64_t xm = bz_mod_ui(x, mod.n);
  return nmod_mul(nmod_sub(rr, xm, mod), cinv, mod);
}

// Prime by prime over the block.
void crt_word_loop(bz **x, int E, bz *M, const uint64_t *primes, const uint64_t *const *rows, int k) {
  for (int j = 0; j < k; j++) {
    uint64_t p = primes[j];
    zp64_mod mod;
    nmod_init(&mod, p);
    // M already holds the earlier primes of the block, so a prime repeated within the block is
    // caught here too.
    uint64_t cinv = inverse_of_modulus(M, p);
    const uint64_t *row = rows[j];
    for (int i = 0; i < E; i++) {
      uint64_t t = correction(x[i], row[i], cinv, mod);
      // t is at most p - 1, so x < M gives x + M t < M p and the value stays in its range.
      if (t != 0) mpz_addmul_ui(x[i], M, t);
    }
    // M grows after the last value is corrected, since each correction is a multiple of the old M.
    mpz_mul_ui(M, M, p);
  }
}

// The product tree of one block and what it works with, all in host mode.
struct crt_tree {
  fmpz_comb_t comb;
  fmpz_comb_temp_t temp;
  fmpz_t m, v, T;
  // Set one by one as the FLINT members come to life, so that the clean-up after an error clears
  // just what was initialised.
  int comb_live, temp_live, ints_live;
  uint64_t *inv;  // (M mod p_j)^-1
  uint64_t *res;  // residues of one value, then its corrections
  zp64_mod *mods; // the primes' pre-inverted records
};

// Raises -4 when the block repeats a prime (the tree would silently merge
// the two).
void check_distinct(const uint64_t *primes, int k) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  uint64_t *s = (uint64_t *)vemo_alloc((uint32_t)(sizeof(uint64_t) * (size_t)k), h);
  memcpy(s, primes, sizeof(uint64_t) * (size_t)k);
  qsort(s, (size_t)k, sizeof *s, [](const void *a, const void *b) {
    uint64_t u = *(const uint64_t *)a, w = *(const uint64_t *)b;
    return u < w ? -1 : u > w ? 1 : 0;
  });
  for (int j = 1; j < k; j++)
    if (s[j] == s[j - 1]) raise_in_modulus(s[j]);
  // Both calls are needed: restoring frees the sorted copy but keeps the mark, and unmarking pops
  // the mark but frees nothing.
  restore_heap(h);
  unmark_heap(h);
}

// Finds one correction T modulo the product P of the block's primes for each value, then adds M T
// once, instead of one addition per prime.
void crt_tree_run(bz **x, int E, bz *M, const uint64_t *primes, const uint64_t *const *rows, int k) {
  check_distinct(primes, k);
  vemo_heap *h = sarn_default_heap();
  crt_tree t;
  // Zeroed flags and pointers let crt_tree_cleanup tell what exists, whatever point an error
  // interrupts.
  memset(&t, 0, sizeof t);
  t.inv = (uint64_t *)vemo_alloc((uint32_t)(sizeof(uint64_t) * (size_t)k), h);
  t.res = (uint64_t *)vemo_alloc((uint32_t)(sizeof(uint64_t) * (size_t)k), h);
  t.mods = (zp64_mod *)vemo_alloc((uint32_t)(sizeof(zp64_mod) * (size_t)k), h);
  for (int j = 0; j < k; j++) nmod_init(&t.mods[j], primes[j]);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, crt_tree_cleanup, &t);
  sarn::fmpz_enter();
  fmpz_comb_init(t.comb, (mp_srcptr)primes, k);
  t.comb_live = 1;
  fmpz_comb_temp_init(t.temp, t.comb);
  t.temp_live = 1;
  fmpz_init(t.m);
  fmpz_init(t.v);
  fmpz_init(t.T);
  t.ints_live = 1;
  // P = the product of the block's primes.
  mpz_t P;
  mpz_init_set_ui(P, 1);
  for (int j = 0; j < k; j++) mpz_mul_ui(P, P, primes[j]);
  fmpz_set_mpz(t.m, M);
  fmpz_multi_mod_ui(t.res, t.m, t.comb, t.temp);
  for (int j = 0; j < k; j++) {
    if (t.res[j] == 0) {
      // P is not part of the record that the clean-up knows, so it is cleared by hand before
      // raising.
      mpz_clear(P);
      raise_in_modulus(primes[j]);
    }
    t.inv[j] = sarn_inv_mod_ui(t.res[j], primes[j]);
  }
  for (int i = 0; i < E; i++) {
    fmpz_set_mpz(t.v, x[i]);
    fmpz_multi_mod_ui(t.res, t.v, t.comb, t.temp);
    int any = 0;
    for (int j = 0; j < k; j++) {
      const zp64_mod &mod = t.mods[j];
      uint64_t rr = sarn::zp64_reduce_u64(rows[j][i], &mod);
      // The same formula as correction(), with the residue of x taken from the tree. For x = 1, M
      // = 7, primes 2 and 3 and residues 0 and 2, the corrections are 1 and 1, so T = 1 and x
      // becomes 8.
      uint64_t c = nmod_mul(nmod_sub(rr, t.res[j], mod), t.inv[j], mod);
      t.res[j] = c;
      any |= c != 0;
    }
    // With all corrections 0 the value already has the right residues and T would be 0.
    if (!any) continue;
    // The last argument 0 asks for T in [0, P), which keeps x + M T in [0, M P); a symmetric T
    // could make x negative.
    fmpz_multi_CRT_ui(t.T, t.res, t.comb, t.temp, 0);
    mpz_t Tv;
    flint_mpz_init_set_readonly(Tv, t.T);
    // The value keeps the caller's allocator.
    memory_resume();
    mpz_addmul(x[i], M, Tv);
    memory_suspend();
    flint_mpz_clear_readonly(Tv);
  }
  // M belongs to the caller like the values, so its growth also uses the caller's allocator, and
  // it waits until every value has used the old M.
  memory_resume();
  mpz_mul(M, M, P);
  memory_suspend();
  mpz_clear(P);
  sarn::fmpz_leave();
  sarn_cleanup_pop(&cl);
  crt_tree_cleanup(&t);
}

}  // namespace

void crt_tree_cleanup(void *data) {
  crt_tree *t = (crt_tree *)data;
  // The FLINT objects were made in host mode and have to be released in it; the work arrays below
  // come from the heap and are freed after routing resumes.
  memory_suspend();
  if (t->ints_live) {
    fmpz_clear(t->m);
    fmpz_clear(t->v);
    fmpz_clear(t->T);
    t->ints_live = 0;
  }
  if (t->temp_live) fmpz_comb_temp_clear(t->temp);
  if (t->comb_live) fmpz_comb_clear(t->comb);
  t->temp_live = t->comb_live = 0;
  memory_resume();
  vemo_heap *h = sarn_default_heap();
  if (t->res) vemo_free(t->res, h);
  if (t->inv) vemo_free(t->inv, h);
  if (t->mods) vemo_free(t->mods, h);
  // Cleared pointers and flags make a second call do nothing.
  t->res = t->inv = nullptr;
  t->mods = nullptr;
}

void bz_crt(bz *x, const bz *M, uint64_t p, uint64_t r) {
  zp64_mod mod;
  nmod_init(&mod, p);
  uint64_t cinv = inverse_of_modulus(M, p);
  uint64_t t = correction(x, r, cinv, mod);
  if (t != 0) mpz_addmul_ui(x, M, t);
}

void dup_bz_crt(dup_bz *P, const bz *M, uint64_t p, const dup_zp64 *image) {
  zp64_mod mod;
  nmod_init(&mod, p);
  uint64_t cinv = inverse_of_modulus(M, p);
  int n = P->dim > image->dim ? P->dim : image->dim;
  vec_bz_resize(P, n, 0);
  for (int i = 0; i < n; i++) {
    // A missing image coefficient is a residue 0, not a coefficient to skip: P's own value may be
    // nonzero mod p and still needs its correction.
    uint64_t r = i < image->dim ? image->data[i] : 0;
    uint64_t t = correction(&P->data[i], r, cinv, mod);
    if (t != 0) mpz_addmul_ui(&P->data[i], M, t);
  }
  dup_bz_normalize(P);
}

void bz_crt_block(bz **x, int E, bz *M, const uint64_t *primes, const uint64_t *const *rows, int k) {
  if (k <= 0) return;
  // Polled before x or M is touched, so an interrupt here leaves both as they were.
  vemo_poll_interrupt();
  if (k < sarn::CRT_TREE_MIN)
    crt_word_loop(x, E, M, primes, rows, k);
  else
    crt_tree_run(x, E, M, primes, rows, k);
}

void dup_bz_crt_multi(dup_bz *P, bz *M, const dup_zp64 *const *images, const uint64_t *primes, int k) {
  mpz_set_ui(M, 1);
  if (k < 1) {
    vec_bz_resize(P, 0, 0);
    return;
  }
  int n = 0;
  for (int j = 0; j < k; j++)
    if (images[j]->dim > n) n = images[j]->dim;
  // Accumulation starts from 0 with M = 1, so the old coefficients of P must not survive; passing
  // through length 0 drops them.
  vec_bz_resize(P, 0, 0);
  vec_bz_resize(P, n, 0);
  // Padded rows and value pointers; the coefficients grow during the
  // remaindering, so no heap mark can end this level: the arrays are freed.
  vemo_heap *h = sarn_default_heap();
  uint64_t **rows = (uint64_t **)vemo_alloc((uint32_t)(sizeof(uint64_t *) * (size_t)k), h);
  for (int j = 0; j < k; j++) {
    rows[j] = (uint64_t *)vemo_alloc((uint32_t)(sizeof(uint64_t) * (size_t)(n ? n : 1)), h);
    for (int i = 0; i < n; i++) rows[j][i] = i < images[j]->dim ? images[j]->data[i] : 0;
  }
  bz **x = (bz **)vemo_alloc((uint32_t)(sizeof(bz *) * (size_t)(n ? n : 1)), h);
  // These pointers stay valid because P is not resized until the block is done.
  for (int i = 0; i < n; i++) x[i] = &P->data[i];
  bz_crt_block(x, n, M, primes, (const uint64_t *const *)rows, k);
  vemo_free(x, h);
  for (int j = k - 1; j >= 0; j--) vemo_free(rows[j], h);
  vemo_free(rows, h);
  dup_bz_normalize(P);
}

void bz_symmetric(bz *x, const bz *M) {
  mpz_t h;
  mpz_init(h);
  // For M = 7 the half is 3: 3 stays and 4 becomes -3. For M = 6, 3 stays and 4 becomes -2. One
  // subtraction is enough because x lies in [0, M).
  mpz_fdiv_q_2exp(h, M, 1);
  if (mpz_cmp(x, h) > 0) mpz_sub(x, x, M);
  mpz_clear(h);
}

void dup_bz_symmetric(dup_bz *P, const bz *M) {
  mpz_t h;
  mpz_init(h);
  mpz_fdiv_q_2exp(h, M, 1);
  for (int i = 0; i < P->dim; i++)
    if (mpz_cmp(&P->data[i], h) > 0) mpz_sub(&P->data[i], &P->data[i], M);
  mpz_clear(h);
  dup_bz_normalize(P);
}

void dup_zp64_set_bz(dup_zp64 *R, const dup_bz *P) {
  uint64_t p = sarn_ts.sarn_zp64_mod.n;
  int n = P->dim;
  vec_zp64_resize(R, n, 0);
  for (int i = 0; i < n; i++) R->data[i] = bz_mod_ui(&P->data[i], p);
  // A leading coefficient divisible by p has become 0, so the length may shrink.
  dup_zp64_normalize(R);
}

void dup_bz_set_zp64(dup_bz *P, const dup_zp64 *R) {
  int n = R->dim;
  vec_bz_resize(P, n, 0);
  for (int i = 0; i < n; i++) mpz_set_ui(&P->data[i], R->data[i]);
  dup_bz_normalize(P);
}

void bup_zp64_set_bz(bup_zp64 *R, const bup_bz *P) {
  int n = P->dim;
  bup_zp64_resize(R, n, 0);
  for (int j = 0; j < n; j++) dup_zp64_set_bz(&R->data[j], &P->data[j]);
  bup_zp64_normalize(R);
}

int bz_ratrec(bz *n, bz *d, const bz *a, const bz *m, const bz *N, const bz *D) {
  fmpz_t fa, fm, fN, fD, fn, fd;
  // Read-only views (no copy of the inputs' limbs), made in host mode too:
  // a view borrows one of FLINT's cached integers, which must keep
  // malloc'd limbs.
  sarn::fmpz_enter();
  fmpz_init_set_readonly(fa, a);
  fmpz_init_set_readonly(fm, m);
  fmpz_init_set_readonly(fN, N);
  fmpz_init_set_readonly(fD, D);
  fmpz_init(fn);
  fmpz_init(fd);
  // For a = 5, m = 7, N = 1, D = 3 the result is 1/3, since 3 * 5 = 15 is 1 mod 7.
  int ok = _fmpq_reconstruct_fmpz_2(fn, fd, fa, fm, fN, fD);
  // n and d are the caller's, so they are written after leaving host mode, and only on success.
  sarn::fmpz_to_heap();
  if (ok) {
    fmpz_get_mpz(n, fn);
    fmpz_get_mpz(d, fd);
  }
  sarn::fmpz_clearing();
  fmpz_clear(fn);
  fmpz_clear(fd);
  fmpz_clear_readonly(fa);
  fmpz_clear_readonly(fm);
  fmpz_clear_readonly(fN);
  fmpz_clear_readonly(fD);
  sarn::fmpz_leave();
  return ok;
}

const char *bz_ratrec_backend(void) { return "flint"; }

void crt_slice(int i, void *data) {
  crt_slice_job *job = (crt_slice_job *)data;
  // The 64-bit product cannot overflow, and neighbouring slices share their bound: E = 10 in 4
  // slices gives 0-2, 2-5, 5-7 and 7-10, upper ends excluded.
  int lo = (int)((int64_t)job->E * i / job->n);
  int hi = (int)((int64_t)job->E * (i + 1) / job->n);
  if (lo >= hi) return;
  sarn_thread_state *ts = &sarn_ts;
  // Depth before this slice suspends routing. A raise may leave nested suspensions behind, so
  // recovery returns to this depth and suspends once more, to match the single resume at the end.
  volatile int own_host = ts->_sarn_host_depth;
  // The whole slice runs with routing suspended: values that grow get
  // malloc'd limbs, which outlive the worker heaps.
  memory_suspend();
  const uint64_t **rows = (const uint64_t **)malloc(sizeof(uint64_t *) * (size_t)job->k);
  mpz_t Mc;
  // bz_crt_block multiplies its modulus in place, while job->M is shared by the slices.
  mpz_init_set(Mc, job->M);
  if (!rows) {
    __atomic_store_n(&job->code, (int)SARN_ENOMEM, __ATOMIC_RELEASE);
  } else {
    // Shifted by lo so that entry i of a row still belongs to value i of the shifted x.
    for (int j = 0; j < job->k; j++) rows[j] = job->rows[j] + lo;
    sarn_error_frame f;
    if (setjmp(f.jb) == 0) {
      sarn_error_install(&f);
      bz_crt_block(job->x + lo, hi - lo, Mc, job->primes, rows, job->k);
      sarn_error_clear(&f);
    } else {
      ts->_sarn_host_depth = own_host;
      memory_suspend();
      int code = f.code < 0 ? f.code : (int)SARN_EINTERNAL;
      __atomic_store_n(&job->code, code, __ATOMIC_RELEASE);
    }
  }
  mpz_clear(Mc);
  free(rows);
  memory_resume();
}
