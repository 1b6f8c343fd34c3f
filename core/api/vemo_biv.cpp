// The host entries of bivariate pairs: the decomposition over the integers
// (with or without the signed principal subresultant coefficients), modulo
// one prime, the coefficients alone and the resultant, with their handles,
// accessors and the certification switch, and the RUR over the rationals of
// a pair.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "api/vemo_impl.h"
#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "bivariate/biv_rur.h"
#include "poly/bup_bz.h"

namespace {

// Bounds of the prime bits of the decomposition over the integers.
enum { BIV_BITS_MIN = 8, BIV_BITS_MAX = 63 };

// What a decomposition entry asks for.
enum { ASK_LEVELS = 0, ASK_PSC = 1, ASK_MODP = 2 };

// P and Q lie one after the other in the same host arrays, which this record only borrows: two
// exponents and one coefficient pointer per term. With nterms = {3, 2}, Q's exponents start at
// exps[6] and its coefficients at coeffs[3].
struct pair_input {
  const int *nterms;
  const int *exps;
  mpz_srcptr const *coeffs;
};

// P and Q from the host's arrays (checked by check_pair).
void load_pair(bup_bz *P, bup_bz *Q, const pair_input *in) {
  vemo_load_biv(P, in->nterms[0], in->exps, in->coeffs);
  vemo_load_biv(Q, in->nterms[1], in->exps + 2 * (size_t)in->nterms[0], in->coeffs + in->nterms[0]);
}

// Gives the code of the first refusal, so a bad P hides any error in Q.
int check_pair(const char *entry, const pair_input *in) {
  if (!in->nterms) return vemo_refuse(VEMO_BADINPUT, entry, "null array of term counts");
  int st = vemo_check_biv(entry, in->nterms[0], in->exps, in->coeffs);
  // Q's position is computed from nterms[0], so P must have passed first: a negative count cast to
  // size_t would become a huge offset. A Q without terms is checked with null arrays, which
  // vemo_check_biv accepts for a count of 0.
  if (st == VEMO_OK)
    st = vemo_check_biv(entry, in->nterms[1], in->nterms[1] > 0 ? in->exps + 2 * (size_t)in->nterms[0] : nullptr,
                        in->nterms[1] > 0 ? in->coeffs + in->nterms[0] : nullptr);
  return st;
}

// ----- host copies

void zpoly_free(vemo_zpoly_t *z) {
  vemo_bz_array_free(z->data, z->length);
  // The zeroed record has a null array, so freeing it again does nothing.
  memset(z, 0, sizeof *z);
}

// Also fits a list filled only in part: its later records are still zero from the calloc and are
// skipped by the integer frees.
void zpolys_free(vemo_zpolys_t *L) {
  if (L->data)
    for (int j = 0; j < L->length; j++) zpoly_free(&L->data[j]);
  free(L->data);
  memset(L, 0, sizeof *L);
}

// The integers are copied in host mode, so the handle shares nothing with the computation. A zero
// polynomial becomes a null array of length 0. A raise in the hand-out comes before the lengths
// are set.
void zpoly_out(vemo_zpoly_t *z, const vec_bz *v) {
  z->data = v->dim > 0 ? vemo_bz_hand_out(v->data, v->dim) : nullptr;
  z->length = z->capacity = v->dim;
}

// An empty source leaves L untouched, so L must come in zeroed.
void zpolys_out(vemo_zpolys_t *L, const bup_bz *src) {
  if (src->dim == 0) return;
  L->data = (vemo_zpoly_t *)vemo_calloc((size_t)src->dim, sizeof(vemo_zpoly_t));
  if (!L->data) vemo_out_of_memory();
  // The length is set before the elements are filled: if a later copy raises, zpolys_free then
  // reaches those already made.
  L->length = L->capacity = src->dim;
  for (int j = 0; j < src->dim; j++) zpoly_out(&L->data[j], &src->data[j]);
}

// Frees whatever the handle holds (null arrays skipped) and empties it.
void dec_contents_free(vemo_biv_dec_t *h) {
  zpoly_free(&h->res);
  zpoly_free(&h->asym);
  for (int k = 0; k < h->nlevels; k++) {
    zpoly_free(&h->generic[k]);
    zpoly_free(&h->nongeneric[k]);
    zpolys_free(&h->blocks[k]);
  }
  free(h->generic);
  free(h->nongeneric);
  free(h->blocks);
  h->generic = h->nongeneric = nullptr;
  h->blocks = nullptr;
  h->nlevels = 0;
  zpolys_free(&h->psc);
}

// Ties the handle to the cleanup stack while it is filled. The record is a local of dec_copy_out,
// so it has to be popped before that function returns.
struct dec_guard {
  vemo_biv_dec_t *h;
  sarn_cleanup guard;
};

void dec_release(void *data) { dec_contents_free(((dec_guard *)data)->h); }

// The elements are zeroed, which lets dec_contents_free run over levels not yet filled. Failure
// raises instead of giving null, so callers need an error frame around them.
template <class T>
T *level_array(int n) {
  T *a = (T *)vemo_calloc((size_t)(n > 0 ? n : 1), sizeof(T));
  if (!a) vemo_out_of_memory();
  return a;
}

// The decomposition copied into the empty handle (host mode); a raise leaves
// it empty.
void dec_copy_out(vemo_biv_dec_t *h, const biv_dec *d) {
  dec_guard g;
  g.h = h;
  sarn_cleanup_push(&g.guard, dec_release, &g);
  h->nprimes = d->nprimes;
  zpoly_out(&h->res, &d->res);
  zpoly_out(&h->asym, &d->asym);
  // One element each when there is no level, so that none is null.
  h->generic = level_array<vemo_zpoly_t>(d->nlevels);
  h->nongeneric = level_array<vemo_zpoly_t>(d->nlevels);
  h->blocks = level_array<vemo_zpolys_t>(d->nlevels);
  // Set only once the three arrays exist, since dec_contents_free indexes all of them up to
  // nlevels. If the second allocation raises, the count is still 0 and the first array is freed
  // without a look at its elements.
  h->nlevels = d->nlevels;
  for (int k = 0; k < d->nlevels; k++) {
    // The lists of generic and nongeneric parts may be shorter than nlevels. With 3 levels and
    // generic.dim = 2, the third level keeps its zeroed record and reads as length 0.
    if (k < d->generic.dim) zpoly_out(&h->generic[k], &d->generic.data[k]);
    if (k < d->nongeneric.dim) zpoly_out(&h->nongeneric[k], &d->nongeneric.data[k]);
    zpolys_out(&h->blocks[k], &d->blocks[k]);
  }
  zpolys_out(&h->psc, &d->psc);
  sarn_cleanup_pop(&g.guard);
}

// The bits and threads are read only over the integers, and p only for ASK_MODP.
struct dec_input {
  pair_input pair;
  int ask;
  int bits, threads, coefficients;
  uint64_t p;
};

// Failure leaves in two ways: a result other than VEMO_OK is returned, while a raise jumps to the
// frame in dec_entry. In both cases the handle holds no arrays.
int dec_body(vemo_biv_dec_t *h, const dec_input *in) {
  bup_bz P, Q;
  load_pair(&P, &Q, &in->pair);
  biv_dec d;
  biv_dec_init(&d);
  int r;
  if (in->ask == ASK_MODP) {
    // No prime is refused as the prime 1.
    r = bup_bz_decomposition_modp(&d, &P, &Q, in->p ? in->p : 1, in->coefficients);
  } else {
    // ASK_PSC wins over the coefficients flag, which only decides whether the levels come with the
    // coefficients.
    const unsigned type = in->ask == ASK_PSC ? BIV_DEC_PSC : in->coefficients ? BIV_DEC_LEVELS_PSC : BIV_DEC_LEVELS;
    r = bup_bz_decomposition(&d, &P, &Q, type, in->bits, in->threads);
  }
  // The copy reads the arrays of d, so it has to come before the clear.
  if (r == VEMO_OK) dec_copy_out(h, &d);
  biv_dec_clear(&d);
  return r;
}

// The host gets a handle to free even when the input is refused or the computation fails; null
// comes back only when the handle itself cannot be allocated. The handle is made outside the
// frame, so a raise cannot lose it.
vemo_biv_dec_t *dec_entry(const char *entry, const dec_input *in, int *status) {
  sarn_init_once();
  vemo_biv_dec_t *h = (vemo_biv_dec_t *)vemo_calloc(1, sizeof(vemo_biv_dec_t));
  if (!h) {
    vemo_refuse(VEMO_NOMEM, entry, "out of memory");
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  int st = check_pair(entry, &in->pair);
  // The entry modulo one prime passes bits = 0, which this range would refuse, hence the
  // exception.
  if (st == VEMO_OK && in->ask != ASK_MODP && (in->bits < BIV_BITS_MIN || in->bits > BIV_BITS_MAX))
    st = vemo_refuse(VEMO_BADINPUT, entry, "prime bits %d outside %d..%d", in->bits, BIV_BITS_MIN, BIV_BITS_MAX);
  if (st == VEMO_OK) {
    // Volatile because errors come back through setjmp: a plain local changed after it would have
    // no defined value after the jump.
    volatile int rc;
    VEMO_FRAME(rc, dec_body(h, in), code);
    st = rc;
  }
  h->status = st;
  if (status) *status = st;
  return h;
}

void vec_contents_free(vemo_vec_t *h) {
  vemo_bz_array_free(h->data, h->length);
  h->data = nullptr;
  h->length = h->capacity = 0;
}

struct vec_guard {
  vemo_vec_t *h;
  sarn_cleanup guard;
};

void vec_release(void *data) { vec_contents_free(((vec_guard *)data)->h); }

// Failure shows only as a raise, caught by the frame of vemo_biv_resultant.
int resultant_body(vemo_vec_t *h, const pair_input *in, int threads) {
  bup_bz P, Q;
  load_pair(&P, &Q, in);
  vec_bz R;
  vec_bz_init(&R);
  // The count reaches this computation only: nothing global changes.
  bup_bz_resultant_threads(&R, &P, &Q, threads >= 1 ? threads : 0);
  vec_guard g;
  g.h = h;
  sarn_cleanup_push(&g.guard, vec_release, &g);
  h->data = R.dim > 0 ? vemo_bz_hand_out(R.data, R.dim) : nullptr;
  h->length = h->capacity = R.dim;
  sarn_cleanup_pop(&g.guard);
  return VEMO_OK;
}

// Host mode 2 keeps the pair unsheared; any other mode searches a shear.
enum { RUR_BIV_NO_SHEAR_MODE = 2 };

// The RUR components of the pair in a handle (status 1), or an empty handle
// carrying the driver's result.
vemo_rur_qq_t *rur_biv_body(const pair_input *in, int mode, int bits, int threads) {
  bup_bz P, Q;
  load_pair(&P, &Q, in);
  rur_qq *comps = nullptr;
  int n = 0;
  const int r =
      rur_biv_qq(&comps, &n, &P, &Q, mode == RUR_BIV_NO_SHEAR_MODE ? BIV_NO_SHEAR : BIV_SHEAR_SEARCH, bits, threads);
  // On failure comps and n are not used: the handle is made from no components and the code r.
  if (r != VEMO_OK) return vemo_rur_qq_adopt(nullptr, 0, r);
  return vemo_rur_qq_adopt(comps, n, VEMO_OK);
}

}  // namespace

extern "C" {

// Here the body makes the handle itself, so a refused input or a raise leaves none, and an empty
// one is made afterwards to carry the status.
vemo_rur_qq_t *vemo_rur_biv(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int mode, int bits,
                            int threads, int *status) {
  static const char entry[] = "vemo_rur_biv";
  sarn_init_once();
  const pair_input in = {nterms, exps, coeffs};
  int st = check_pair(entry, &in);
  if (st == VEMO_OK && (bits < BIV_BITS_MIN || bits > BIV_BITS_MAX))
    st = vemo_refuse(VEMO_BADINPUT, entry, "prime bits %d outside %d..%d", bits, BIV_BITS_MIN, BIV_BITS_MAX);
  vemo_rur_qq_t *volatile h = nullptr;
  volatile int caught = VEMO_OK;
  if (st == VEMO_OK) {
    // On a raise the last argument stores the code in caught and yields a null handle, so the next
    // line can tell a raise from a driver result kept in h->status.
    VEMO_FRAME(h, rur_biv_body(&in, mode, bits, threads), (caught = code, (vemo_rur_qq_t *)nullptr));
    st = h ? h->status : caught;
  }
  if (!h) {
    h = (vemo_rur_qq_t *)vemo_calloc(1, sizeof(vemo_rur_qq_t));
    if (!h) {
      vemo_refuse(VEMO_NOMEM, entry, "out of memory");
      if (status) *status = VEMO_NOMEM;
      return nullptr;
    }
    h->status = st;
    h->converted = 1;
  }
  if (status) *status = st;
  return h;
}

vemo_biv_dec_t *vemo_biv_decomposition(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int bits,
                                       int threads, int coefficients, int *status) {
  const dec_input in = {{nterms, exps, coeffs}, ASK_LEVELS, bits, threads, coefficients, 0};
  return dec_entry("vemo_biv_decomposition", &in, status);
}

vemo_biv_dec_t *vemo_biv_decomposition_modp(const int *nterms, const int *exps, mpz_srcptr const *coeffs,
                                            unsigned long long p, int coefficients, int *status) {
  const dec_input in = {{nterms, exps, coeffs}, ASK_MODP, 0, 0, coefficients, (uint64_t)p};
  return dec_entry("vemo_biv_decomposition_modp", &in, status);
}

vemo_biv_dec_t *vemo_biv_psc(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int bits, int threads,
                             int *status) {
  // The coefficients flag is not read for ASK_PSC.
  const dec_input in = {{nterms, exps, coeffs}, ASK_PSC, bits, threads, 1, 0};
  return dec_entry("vemo_biv_psc", &in, status);
}

vemo_vec_t *vemo_biv_resultant(const int *nterms, const int *exps, mpz_srcptr const *coeffs, int threads, int *status) {
  static const char entry[] = "vemo_biv_resultant";
  sarn_init_once();
  vemo_vec_t *h = (vemo_vec_t *)vemo_calloc(1, sizeof(vemo_vec_t));
  if (!h) {
    vemo_refuse(VEMO_NOMEM, entry, "out of memory");
    if (status) *status = VEMO_NOMEM;
    return nullptr;
  }
  const pair_input in = {nterms, exps, coeffs};
  int st = check_pair(entry, &in);
  if (st == VEMO_OK) {
    volatile int rc;
    VEMO_FRAME(rc, resultant_body(h, &in, threads), code);
    st = rc;
  }
  h->status = st;
  if (status) *status = st;
  return h;
}

int vemo_biv_dec_nlevels(const vemo_biv_dec_t *h) { return h->nlevels; }

int vemo_biv_dec_nprimes(const vemo_biv_dec_t *h) { return h->nprimes; }

int vemo_biv_dec_res_len(const vemo_biv_dec_t *h) { return h->res.length; }

// The pointer leads into the handle and dies with it. The index is not checked and must lie in
// 0..length-1.
mpz_ptr vemo_biv_dec_res_ptr(vemo_biv_dec_t *h, int i) { return &h->res.data[i]; }

int vemo_biv_dec_asymp_len(const vemo_biv_dec_t *h) { return h->asym.length; }

mpz_ptr vemo_biv_dec_asymp_ptr(vemo_biv_dec_t *h, int i) { return &h->asym.data[i]; }

// Levels count from 1 to nlevels, so k = 1 reads generic[0] and k = 0 would read before the array.
int vemo_biv_dec_gen_len(const vemo_biv_dec_t *h, int k) { return h->generic[k - 1].length; }

mpz_ptr vemo_biv_dec_gen_ptr(vemo_biv_dec_t *h, int k, int i) { return &h->generic[k - 1].data[i]; }

int vemo_biv_dec_nongen_len(const vemo_biv_dec_t *h, int k) { return h->nongeneric[k - 1].length; }

mpz_ptr vemo_biv_dec_nongen_ptr(vemo_biv_dec_t *h, int k, int i) { return &h->nongeneric[k - 1].data[i]; }

int vemo_biv_dec_sk_nb(const vemo_biv_dec_t *h, int k) { return h->blocks[k - 1].length; }

int vemo_biv_dec_sk_len(const vemo_biv_dec_t *h, int k, int j) { return h->blocks[k - 1].data[j].length; }

// Only the level k counts from 1: (k, j, i) = (2, 0, 3) reads blocks[1].data[0].data[3].
mpz_ptr vemo_biv_dec_sk_ptr(vemo_biv_dec_t *h, int k, int j, int i) { return &h->blocks[k - 1].data[j].data[i]; }

int vemo_biv_dec_psc_nb(const vemo_biv_dec_t *h) { return h->psc.length; }

// Unlike a level, j counts from 0 here.
int vemo_biv_dec_psc_len(const vemo_biv_dec_t *h, int j) { return h->psc.data[j].length; }

mpz_ptr vemo_biv_dec_psc_ptr(vemo_biv_dec_t *h, int j, int i) { return &h->psc.data[j].data[i]; }

void vemo_biv_dec_free(vemo_biv_dec_t *h) {
  sarn_init_once();
  memory_push();
  // With any other status the handle owns no arrays, as it was never filled or the cleanup emptied
  // it, so only the record is freed.
  if (h->status == VEMO_OK) dec_contents_free(h);
  free(h);
  memory_pop();
}

int vemo_vec_len(const vemo_vec_t *h) { return h->length; }

// A zero resultant has a null array, so the length must be read first.
mpz_ptr vemo_vec_ptr(vemo_vec_t *h, int k) { return &h->data[k]; }

void vemo_vec_free(vemo_vec_t *h) {
  sarn_init_once();
  // The integer frees suspend and resume the computation mode around mpz_clear, so the mode is
  // entered here and left at the end.
  memory_push();
  if (h->status == VEMO_OK) vec_contents_free(h);
  free(h);
  memory_pop();
}

int vemo_biv_set_certify(int flag) { return biv_set_certify(flag); }

int vemo_biv_certify(void) { return biv_get_certify(); }

}  // extern "C"
