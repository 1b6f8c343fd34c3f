// Integer polynomials beyond the dense template: sized products, exact
// division, contents, primitive parts, gcds, and the squarefree part with a
// modular test first.
#include "poly/dup_bz.h"

#include <flint/fmpz_poly.h>
#include <gmp.h>

#include "poly/dup_zp.h"
#include "poly/fmpz_section_impl.h"
#include "poly/kron.h"
#include "poly/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/primes.h"
#include "types/vec.h"

using namespace sarn;

namespace {

int degree(const bz *c, int n) {
  int i = n - 1;
  while (i >= 0 && mpz_sgn(&c[i]) == 0) i--;
  return i;
}

int floor_log2(uint64_t x) { return 63 - __builtin_clzll(x); }

// A heap level for the operations that leave temporaries behind: what is
// kept is collected down to the mark, the rest ends with it.
struct Level {
  vemo_heap *h;
  void open() {
    h = sarn_default_heap();
    mark_heap(h);
  }
  void keep(dup_bz *r) {
    vec_bz_set_root(r);
    collecte_heap(h);
    unmark_heap(h);
  }
  void drop() {
    restore_heap(h);
    unmark_heap(h);
  }
};

// r := t, whose contents were made since the level opened; r's old contents
// are released after the level.
void deliver(Level &lv, dup_bz *r, dup_bz *t) {
  vec_bz_swap(r, t);
  lv.keep(r);
  vec_bz_clear(t);
}

// Coefficient by coefficient: the top of the remainder must be divisible by
// the divisor's top coefficient at every step, and the remainder below the
// divisor's degree must vanish.  Q receives the quotient when exact.
bool div_school(dup_bz *Q, const dup_bz *a, int da, const dup_bz *b, int db) {
  int dq = da - db;
  dup_bz R;
  vec_bz_init(&R);
  vec_bz_resize(&R, da + 1, 0);
  for (int i = 0; i <= da; i++) mpz_set(&R.data[i], &a->data[i]);
  vec_bz_resize(Q, dq + 1, 0);
  const bz *lc = &b->data[db];
  for (int k = dq; k >= 0; k--) {
    bz *top = &R.data[db + k];
    if (mpz_sgn(top) == 0) continue;
    if (!mpz_divisible_p(top, lc)) return false;
    mpz_divexact(&Q->data[k], top, lc);
    for (int j = 0; j <= db; j++) mpz_submul(&R.data[k + j], &Q->data[k], &b->data[j]);
  }
  for (int i = 0; i < db; i++)
    if (mpz_sgn(&R.data[i]) != 0) return false;
  return true;
}

// One division of a(2^w) by b(2^w).  The slots are wide enough for a, for
// any exact quotient (its coefficients have at most o bits) and for the
// product of such a quotient with b; so when the division leaves no
// remainder and the digits of the quotient stay within o bits, the digits
// times b give a back coefficient by coefficient: the quotient is exact
// without a trial product.
bool div_packed(dup_bz *Q, const dup_bz *a, int da, const dup_bz *b, int db) {
  int dq = da - db;
  int64_t Ba = bz_array_max_bits(a->data, da + 1), Bb = bz_array_max_bits(b->data, db + 1);
  if (Ba < 1) Ba = 1;
  if (Bb < 1) Bb = 1;
  int64_t o = Ba + dq + 2 + floor_log2((uint64_t)da + 1) / 2;
  int64_t m = dq < db ? dq : db;
  int64_t w = o + Bb + floor_log2((uint64_t)m + 1) + 1;
  if (w < Ba) w = Ba;
  w += 2;
  mpz_t A, B, Z, rem;
  mpz_init(A);
  mpz_init(B);
  mpz_init(Z);
  mpz_init(rem);
  kron_bz_pack(A, a->data, da + 1, (unsigned)w);
  kron_bz_pack(B, b->data, db + 1, (unsigned)w);
  mpz_tdiv_qr(Z, rem, A, B);
  if (mpz_sgn(rem) != 0) return false;
  vec_bz_resize(Q, dq + 1, 0);
  kron_bz_unpack(Q->data, Z, dq + 1, (unsigned)w);
  for (int i = 0; i <= dq; i++)
    if (mpz_sgn(&Q->data[i]) != 0 && (int64_t)mpz_sizeinbase(&Q->data[i], 2) > o) return false;
  return true;
}

// 1 when b divides a in Z[x], and then q (when given) receives the quotient;
// 0 with q untouched otherwise.
int div_body(dup_bz *q, const dup_bz *a, const dup_bz *b) {
  int da = degree(a->data, a->dim), db = degree(b->data, b->dim);
  if (db < 0) sarn_raise(SARN_EINPUT, "division by the zero polynomial");
  if (db > da) {
    if (da >= 0) return 0;
    if (q) vec_bz_resize(q, 0, 0);
    return 1;
  }
  int dq = da - db;
  Level lv;
  lv.open();
  dup_bz Q;
  vec_bz_init(&Q);
  bool packed = dq >= DUP_BZ_FLINT_CROSSOVER && db >= DUP_BZ_FLINT_CROSSOVER;
  bool exact = packed ? div_packed(&Q, a, da, b, db) : div_school(&Q, a, da, b, db);
  if (!exact || !q) {
    lv.drop();
    return exact;
  }
  dup_bz_normalize(&Q);
  deliver(lv, q, &Q);
  return 1;
}

// r := c.  Via a copy, since r may be a or b.
void set_copy(dup_bz *r, const bz *c, int n) {
  dup_bz t;
  vec_bz_init(&t);
  vec_bz_resize(&t, n, 0);
  for (int i = 0; i < n; i++) mpz_set(&t.data[i], &c[i]);
  vec_bz_swap(r, &t);
  vec_bz_clear(&t);
}

// The thread's 64-bit modulus, put back at the end of a modular test, or by
// an error that unwinds through it.
struct SavedModulus {
  zp64_mod saved;
  sarn_cleanup rec;
};

void put_modulus_back(void *data) { sarn_ts.sarn_zp64_mod = ((SavedModulus *)data)->saved; }

// r := c_0 .. c_{n-1} modulo p, normalised.
void reduce_mod(dup_zp64 *r, const bz *c, int n, uint64_t p) {
  vec_zp64_resize(r, n, 0);
  for (int i = 0; i < n; i++) r->data[i] = bz_mod_ui(&c[i], p);
  dup_zp64_normalize(r);
}

// Whether a (n coefficients, the last one its top) and b (nb coefficients;
// null: the derivative of a) have a constant gcd modulo a prime just below
// 2^62 that does not divide a's top coefficient; then they have no common
// factor of positive degree over the integers either.
bool coprime_mod_p(const bz *a, int n, const bz *b, int nb) {
  SavedModulus s;
  s.saved = sarn_ts.sarn_zp64_mod;
  sarn_cleanup_push(&s.rec, put_modulus_back, &s);
  zp64_set_modulus(sarn_prime_not_dividing(&a[n - 1]));
  uint64_t p = sarn_ts.sarn_zp64_mod.n;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  dup_zp64 A, B, G;
  vec_zp64_init(&A);
  vec_zp64_init(&B);
  vec_zp64_init(&G);
  reduce_mod(&A, a, n, p);
  if (b)
    reduce_mod(&B, b, nb, p);
  else
    dup_zp64_derivative(&B, &A);
  dup_zp64_gcd(&G, &A, &B);
  bool one = G.dim == 1;
  restore_heap(h);
  unmark_heap(h);
  sarn_cleanup_pop(&s.rec);
  put_modulus_back(&s);
  return one;
}

}  // namespace

const char *dup_bz_backend(void) { return "native"; }

void dup_bz_mul(dup_bz *r, const dup_bz *a, const dup_bz *b) {
  int m = a->dim < b->dim ? a->dim : b->dim;
  if (m > DUP_BZ_FLINT_CROSSOVER)
    kron_bz_mul(r, a, b);
  else
    dup_bz_mul_school(r, a, b);
}

void dup_bz_sqr(dup_bz *r, const dup_bz *a) {
  if (a->dim > DUP_BZ_FLINT_CROSSOVER)
    kron_bz_mul(r, a, a);
  else
    dup_bz_mul_school(r, a, a);
}

void dup_bz_div(dup_bz *q, const dup_bz *a, const dup_bz *b) {
  if (!div_body(q, a, b)) sarn_raise(SARN_EINPUT, "inexact polynomial division");
}

int dup_bz_divides(const dup_bz *a, const dup_bz *b) { return div_body(nullptr, a, b); }

int bz_array_degree(const bz *c, int n) { return degree(c, n); }

void bz_array_content(bz *z, const bz *c, int n) {
  mpz_t g;
  mpz_init(g);
  for (int i = 0; i < n && mpz_cmp_ui(g, 1) != 0; i++) mpz_gcd(g, g, &c[i]);
  mpz_swap(z, g);
  mpz_clear(g);
}

int bz_array_max_bits(const bz *c, int n) {
  size_t m = 0;
  for (int i = 0; i < n; i++) {
    if (mpz_sgn(&c[i]) == 0) continue;
    size_t b = mpz_sizeinbase(&c[i], 2);
    if (b > m) m = b;
  }
  return (int)m;
}

void dup_bz_content(bz *z, const dup_bz *a) { bz_array_content(z, a->data, a->dim); }

int dup_bz_scalar_divexact(dup_bz *r, const dup_bz *a, const bz *c) {
  mpz_t k;
  mpz_init_set(k, c);
  int n = a->dim;
  if (r != a) vec_bz_resize(r, n, 0);
  for (int i = 0; i < n; i++) mpz_divexact(&r->data[i], &a->data[i], k);
  mpz_clear(k);
  return dup_bz_normalize(r);
}

void dup_bz_primitive_part(dup_bz *r, const dup_bz *a) {
  mpz_t c;
  mpz_init(c);
  dup_bz_content(c, a);
  if (mpz_sgn(c) == 0) {
    mpz_clear(c);
    return vec_bz_resize(r, 0, 0);
  }
  if (mpz_sgn(&a->data[degree(a->data, a->dim)]) < 0) mpz_neg(c, c);
  dup_bz_scalar_divexact(r, a, c);
  mpz_clear(c);
}

int dup_bz_max_bits(const dup_bz *a) { return bz_array_max_bits(a->data, a->dim); }

void dup_bz_gcd(dup_bz *g, const dup_bz *a, const dup_bz *b) {
  int da = degree(a->data, a->dim), db = degree(b->data, b->dim);
  if (da < 0 || db < 0) {
    // gcd(x, 0) = x with a positive top coefficient.
    const dup_bz *x = da < 0 ? b : a;
    int d = da < 0 ? db : da;
    set_copy(g, x->data, d + 1);
    if (d >= 0 && mpz_sgn(&g->data[d]) < 0) dup_bz_neg(g, g);
    return;
  }
  Level lv;
  lv.open();
  dup_bz A, B, t;
  vec_bz_init(&A);
  vec_bz_init(&B);
  vec_bz_init(&t);
  mpz_t c, cb;
  mpz_init(c);
  mpz_init(cb);
  bz_array_content(c, a->data, da + 1);
  bz_array_content(cb, b->data, db + 1);
  mpz_gcd(c, c, cb);
  set_copy(&A, a->data, da + 1);
  set_copy(&B, b->data, db + 1);
  dup_bz_primitive_part(&A, &A);
  dup_bz_primitive_part(&B, &B);

  fmpz_poly_t FA, FB, G;
  fmpz_enter();
  fmpz_poly_init2(FA, A.dim);
  fmpz_poly_from(FA, A.data, A.dim);
  fmpz_poly_init2(FB, B.dim);
  fmpz_poly_from(FB, B.data, B.dim);
  fmpz_poly_init(G);
  fmpz_poly_gcd(G, FA, FB);
  fmpz_to_heap();
  fmpz_poly_to(&t, G);
  fmpz_clearing();
  fmpz_poly_clear(G);
  fmpz_poly_clear(FB);
  fmpz_poly_clear(FA);
  fmpz_leave();

  if (mpz_cmp_ui(c, 1) != 0) dup_bz_scalar_mul(&t, &t, c);
  deliver(lv, g, &t);
}

int dup_bz_coprime_mod_p(const dup_bz *a, const dup_bz *b) {
  if (a->dim == 0 || (b && b->dim == 0)) return 0;
  return coprime_mod_p(a->data, a->dim, b ? b->data : nullptr, b ? b->dim : 0);
}

int dup_bz_squarefree_part(dup_bz *r, const dup_bz *a) {
  Level lv;
  lv.open();
  dup_bz A;
  vec_bz_init(&A);
  dup_bz_primitive_part(&A, a);
  if (A.dim <= 2 || coprime_mod_p(A.data, A.dim, nullptr, 0)) {
    deliver(lv, r, &A);
    return 1;
  }
  // Over the integers: A / gcd(A, A').
  fmpz_poly_t F, D, G;
  fmpz_enter();
  fmpz_poly_init2(F, A.dim);
  fmpz_poly_from(F, A.data, A.dim);
  fmpz_poly_init(D);
  fmpz_poly_init(G);
  fmpz_poly_derivative(D, F);
  fmpz_poly_gcd(G, F, D);
  int squarefree = fmpz_poly_length(G) <= 1;
  if (!squarefree) fmpz_poly_div(F, F, G);
  fmpz_to_heap();
  if (!squarefree) fmpz_poly_to(&A, F);
  fmpz_clearing();
  fmpz_poly_clear(G);
  fmpz_poly_clear(D);
  fmpz_poly_clear(F);
  fmpz_leave();
  deliver(lv, r, &A);
  return squarefree;
}

void dup_bz_make_squarefree(dup_bz *a) {
  dup_bz t;
  vec_bz_init(&t);
  if (dup_bz_squarefree_part(&t, a) == 0) vec_bz_swap(a, &t);
  vec_bz_clear(&t);
}
