// Integer bivariate polynomials: coefficient access, degree in x, bit sizes,
// the shear and the coefficient bounds of subresultants.
#include "poly/bup_bz_impl.h"

#include "poly/bup_impl.h"

using Tools = sarn::BupTools<bz>;

extern "C" {

int bup_bz_max_bits(const bup_bz *F) {
  int m = 0;
  for (int j = 0; j < F->dim; j++) {
    int b = dup_bz_max_bits(&F->data[j]);
    if (b > m) m = b;
  }
  return m;
}

void bup_bz_get_coeff_xy(bz *z, const bup_bz *F, int i, int j) {
  const bz *c = Tools::coeff_xy(F, i, j);
  if (c)
    mpz_set(z, c);
  else
    mpz_set_ui(z, 0);
}

void bup_bz_set_coeff_xy(bup_bz *F, int i, int j, const bz *c) { Tools::set_coeff_xy(F, i, j, c); }

int bup_bz_degx(const bup_bz *F) { return Tools::degx(F); }

void bup_bz_shear(bup_bz *G, const bup_bz *F, int a) {
  mpz_t c;
  mpz_init_set_si(c, a);
  // Tools::shear substitutes x + c y, so c must be -a; negating the GMP integer rather than the
  // int keeps a = INT_MIN from overflowing.
  mpz_neg(c, c);
  Tools::shear(G, F, c);
  mpz_clear(c);
}

void bup_bz_row_square(bz *z, const bup_bz *F) {
  mpz_t s, acc;
  mpz_init(s);
  mpz_init(acc);
  for (int j = 0; j < F->dim; j++) {
    mpz_set_ui(s, 0);
    const dup_bz *f = &F->data[j];
    for (int i = 0; i < f->dim; i++) {
      // Subtracting a negative coefficient adds its absolute value without a temporary.
      if (mpz_sgn(&f->data[i]) >= 0)
        mpz_add(s, s, &f->data[i]);
      else
        mpz_sub(s, s, &f->data[i]);
    }
    mpz_addmul(acc, s, s);
  }
  mpz_swap(z, acc);
  mpz_clear(acc);
  mpz_clear(s);
}

int bup_bz_subres_bound_bits(const bup_bz *P, const bup_bz *Q, int k) {
  // Each exponent comes from the other polynomial's length, as Hadamard's bound counts eP rows of
  // P and eQ of Q: lengths 4 and 3 with k = 0 give eP = 2, eQ = 3.
  int eP = Q->dim - 1 - k, eQ = P->dim - 1 - k;
  // A negative count would turn into a huge exponent in the casts to unsigned long.
  if (eP < 0) eP = 0;
  if (eQ < 0) eQ = 0;
  mpz_t m, t;
  mpz_init(m);
  mpz_init(t);
  bup_bz_row_square(m, P);
  mpz_pow_ui(m, m, (unsigned long)eP);
  bup_bz_row_square(t, Q);
  mpz_pow_ui(t, t, (unsigned long)eQ);
  mpz_mul(m, m, t);
  // M bounds a squared coefficient, so half its bits suffice, rounded up: M = 100 has 7 bits and
  // gives 4. Zero is split off because mpz_sizeinbase returns 1 for it.
  int bits = mpz_sgn(m) == 0 ? 0 : (int)((mpz_sizeinbase(m, 2) + 1) / 2);
  mpz_clear(t);
  mpz_clear(m);
  return bits;
}

int bup_bz_resultant_bound_bits(const bup_bz *P, const bup_bz *Q) { return bup_bz_subres_bound_bits(P, Q, 0); }

}  // extern "C"
