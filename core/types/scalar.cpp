// Scalar helpers over GMP, MPFR and MPFI: multiply-adds that leave nothing
// behind on the heap, collector roots for a number's limbs, numbers made on
// the heap, and a few interval queries.
#include "types/scalar.h"

#include <stdio.h>
#include <mpfi_io.h>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

// MPFR keeps a number's limbs in one block that starts one word before them;
// that word holds the number of limbs allocated, as an mp_size_t.
static_assert(sizeof(mp_size_t) == 8 && sizeof(mp_limb_t) == 8, "64-bit limbs and limb counts expected");
static constexpr int MPFR_SHIFT = (int)sizeof(mp_size_t);

static inline vemo_heap *default_heap(void) { return sarn_default_heap(); }

static inline uint32_t mpfr_alloc_bytes(const bfr *f) {
  return (uint32_t)(((const mp_size_t *)f->_mpfr_d)[-1] * (mp_size_t)sizeof(mp_limb_t));
}

// Keeps r's limbs, if they were (re)allocated since the mark, and drops every
// other block made since it.
static void keep_bfr(vemo_heap *h, bfr *r) {
  set_object(h, (void **)&r->_mpfr_d, mpfr_alloc_bytes(r), MPFR_SHIFT);
  collecte_heap(h);
  unmark_heap(h);
}

static void keep_bfi(vemo_heap *h, bfi *r) {
  set_object(h, (void **)&r->left._mpfr_d, mpfr_alloc_bytes(&r->left), MPFR_SHIFT);
  set_object(h, (void **)&r->right._mpfr_d, mpfr_alloc_bytes(&r->right), MPFR_SHIFT);
  collecte_heap(h);
  unmark_heap(h);
}

// r = a + t, where mul(t) writes the product into a temporary at r's
// precision; everything MPFI or MPFR made meanwhile goes with the mark.
template <class Mul>
static void bfi_add_product(bfi *r, const bfi *a, Mul mul) {
  vemo_heap *h = default_heap();
  mark_heap(h);
  mpfi_t t;
  mpfi_init2(t, mpfi_get_prec(r));
  mul(t);
  mpfi_add(r, a, t);
  mpfi_clear(t);
  keep_bfi(h, r);
}

template <class Mul>
static void bfr_add_product(bfr *r, const bfr *a, Mul mul) {
  vemo_heap *h = default_heap();
  mpfr_rnd_t rnd = mpfr_get_default_rounding_mode();
  mark_heap(h);
  mpfr_t t;
  mpfr_init2(t, mpfr_get_prec(r));
  mul(t, rnd);
  mpfr_add(r, a, t, rnd);
  mpfr_clear(t);
  keep_bfr(h, r);
}

extern "C" {

void dbl_swap(double *a, double *b) {
  double t = *a;
  *a = *b;
  *b = t;
}

void intgr_swap(int *a, int *b) {
  int t = *a;
  *a = *b;
  *b = t;
}

void bfi_init_copy(bfi *r, const bfi *x) {
  mpfi_init2(r, mpfi_get_prec(x));
  mpfi_set(r, x);
}

void bfi_mul_add(bfi *r, const bfi *a, const bfi *b, const bfi *c) {
  bfi_add_product(r, a, [&](mpfi_ptr t) { mpfi_mul(t, b, c); });
}

void bfi_mul_add_d(bfi *r, const bfi *a, const bfi *b, double d) {
  bfi_add_product(r, a, [&](mpfi_ptr t) { mpfi_mul_d(t, b, d); });
}

void bfi_mul_add_fr(bfi *r, const bfi *a, const bfi *b, const bfr *f) {
  bfi_add_product(r, a, [&](mpfi_ptr t) { mpfi_mul_fr(t, b, f); });
}

void bfi_mul_bz_add_bfi(bfi *r, const bfi *a, const bz *z, const bfi *b) {
  bfi_add_product(r, a, [&](mpfi_ptr t) { mpfi_mul_z(t, b, z); });
}

void bfr_mul_add(bfr *r, const bfr *a, const bfr *b, const bfr *c) {
  bfr_add_product(r, a, [&](mpfr_ptr t, mpfr_rnd_t rnd) { mpfr_mul(t, b, c, rnd); });
}

void bfr_mul_add_d(bfr *r, const bfr *a, const bfr *b, double d) {
  bfr_add_product(r, a, [&](mpfr_ptr t, mpfr_rnd_t rnd) { mpfr_mul_d(t, b, d, rnd); });
}

// r = a + b*c, exact.  When r is one of the factors the product goes to a
// temporary first; otherwise the product is added into r in place.
void bz_mul_add(bz *r, const bz *a, const bz *b, const bz *c) {
  if (r == b || r == c) {
    mpz_t t;
    mpz_init(t);
    mpz_mul(t, b, c);
    mpz_add(r, a, t);
    mpz_clear(t);
  } else {
    if (r != a) mpz_set(r, a);
    mpz_addmul(r, b, c);
  }
}

uint64_t bz_mod_ui(const bz *z, uint64_t m) {
  // mpn_mod_1 does not check its divisor: let GMP report the division by zero.
  if (m == 0) return mpz_fdiv_ui(z, 0);
  int size = z->_mp_size;
  if (size == 0) return 0;
  mp_limb_t rho = mpn_mod_1(z->_mp_d, size < 0 ? -size : size, m);
  if (size < 0 && rho != 0) return m - rho;
  return rho;
}

int bfi_true_prec(const bfi *x) {
  mpfr_prec_t p = mpfi_get_prec(x);
  // s is made first and cleared last: the two blocks go back in order.
  mpfr_t s, w;
  mpfr_init2(s, p);
  mpfr_init2(w, p);
  int result;
  mpfr_sub(w, &x->right, &x->left, MPFR_RNDU);
  if (mpfr_sgn(w) == 0) {
    result = (int)p;
  } else {
    int sl = mpfr_sgn(&x->left), sr = mpfr_sgn(&x->right);
    if (sl == sr && sl != 0) {
      // Same sign: the half-width relative to the midpoint.
      mpfr_add(s, &x->right, &x->left, MPFR_RNDD);
      mpfr_div(w, w, s, MPFR_RNDU);
    }
    if (mpfr_sgn(w) < 0) mpfr_neg(w, w, MPFR_RNDU);
    result = (int)-mpfr_get_exp(w);
  }
  mpfr_clear(w);
  mpfr_clear(s);
  return result;
}

int true_prec_mpfi(const bfi *x) { return bfi_true_prec(x); }

int bfi_sign(const bfi *x) {
  int sl = mpfr_sgn(&x->left), sr = mpfr_sgn(&x->right);
  if (sl == sr) return sl;
  mpfi_set_error(1);
  return BFI_SIGN_UNDECIDED;
}

int bfi_cmpabs(const bfi *a, const bfi *b) {
  vemo_heap *h = default_heap();
  mark_heap(h);
  mpfi_t x, y;
  mpfi_init(x);
  mpfi_init(y);
  mpfi_abs(x, a);
  mpfi_abs(y, b);
  int c = mpfi_cmp(x, y);
  mpfi_clear(y);
  mpfi_clear(x);
  restore_heap(h);
  unmark_heap(h);
  return c;
}

int bfi_get_prec(const bfi *x) { return (int)mpfi_get_prec(x); }

bfr *bfi_get_left_p2(bfi *x) { return &x->left; }

bfr *bfi_get_right_p2(bfi *x) { return &x->right; }

void bfi_out_str(const bfi *x) { mpfi_out_str(stdout, 10, 0, x); }

bfi *bfi_init_ptr(void) {
  bfi *x = (bfi *)sarn_heap_alloc(sizeof(bfi));
  mpfi_init(x);
  return x;
}

bfi *bfi_init2_ptr(int prec) {
  bfi *x = (bfi *)sarn_heap_alloc(sizeof(bfi));
  mpfi_init2(x, prec > 0 ? (mpfr_prec_t)prec : mpfr_get_default_prec());
  return x;
}

bz *bz_init_ptr(void) {
  bz *z = (bz *)sarn_heap_alloc(sizeof(bz));
  mpz_init(z);
  return z;
}

void bfr_set_default_prec(int prec) { mpfr_set_default_prec(prec); }

void sarn_import_bz_gmp(bz *dst, const bz *src) { mpz_set(dst, src); }

void bz_set_root(bz *z) {
  set_object(default_heap(), (void **)&z->_mp_d, (uint32_t)z->_mp_alloc * (uint32_t)sizeof(mp_limb_t), 0);
}

void bfr_set_root(bfr *f) { set_object(default_heap(), (void **)&f->_mpfr_d, mpfr_alloc_bytes(f), MPFR_SHIFT); }

void bfi_set_root(bfi *x) {
  bfr_set_root(&x->left);
  bfr_set_root(&x->right);
}

void bz_unset_root(bz *z) { unset_object(default_heap(), z->_mp_d); }

void bfr_unset_root(bfr *f) { unset_object(default_heap(), f->_mpfr_d); }

void bfi_unset_root(bfi *x) {
  unset_object(default_heap(), x->left._mpfr_d);
  unset_object(default_heap(), x->right._mpfr_d);
}

}  // extern "C"
