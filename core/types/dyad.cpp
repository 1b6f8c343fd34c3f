// Dyadic numbers, kept canonical so that equal values have equal records.
#include "types/dyad.h"

#include <limits.h>
#include <math.h>
#include <stdint.h>

namespace {

inline int sign(int c) { return (c > 0) - (c < 0); }

// |m| has b bits, so |m| * 2^e lies in [2^(b + e - 1), 2^(b + e)).
inline int64_t top(const bz *m, int e) { return (int64_t)mpz_sizeinbase(m, 2) + e; }

// Bits [hi - 64, hi) of |m| as one word; bits below 0 read as 0.
// Limbs are 64 bits on the 64-bit targets the library is built for.
inline uint64_t bits_below(const bz *m, int64_t hi) {
  static_assert(GMP_NUMB_BITS == 64, "64-bit limbs");
  if (hi <= 0) return 0;
  const int64_t lo = hi - 64;
  const size_t n = mpz_size(m);
  auto limb = [&](int64_t i) -> uint64_t {
    return i >= 0 && (size_t)i < n ? (uint64_t)mpz_getlimbn(m, (mp_size_t)i) : 0;
  };
  if (lo >= 0) {
    const int64_t i = lo / 64, r = lo % 64;
    return r == 0 ? limb(i) : (limb(i) >> r) | (limb(i + 1) << (64 - r));
  }
  // Only the low hi bits exist: shift them to the top of the word.
  return limb(0) << (64 - hi);
}

// t = a.m * 2^(a.e - e) op b.m * 2^(b.e - e) with e the smaller exponent.
void aligned(mpz_t t, int *e, const dyad *a, const dyad *b, bool subtract) {
  if (a->e < b->e) {
    mpz_mul_2exp(t, b->m, (mp_bitcnt_t)((int64_t)b->e - a->e));
    if (subtract)
      mpz_sub(t, a->m, t);
    else
      mpz_add(t, t, a->m);
    *e = a->e;
  } else {
    mpz_mul_2exp(t, a->m, (mp_bitcnt_t)((int64_t)a->e - b->e));
    if (subtract)
      mpz_sub(t, t, b->m);
    else
      mpz_add(t, t, b->m);
    *e = b->e;
  }
}

}  // namespace

extern "C" {

void dyad_init(dyad *d) {
  mpz_init(d->m);
  d->e = 0;
}

void dyad_clear(dyad *d) { mpz_clear(d->m); }

void dyad_set(dyad *r, const dyad *a) {
  if (r == a) return;
  mpz_set(r->m, a->m);
  r->e = a->e;
}

void dyad_init_copy(dyad *r, const dyad *a) {
  mpz_init_set(r->m, a->m);
  r->e = a->e;
}

void dyad_swap(dyad *a, dyad *b) {
  mpz_swap(a->m, b->m);
  int t = a->e;
  a->e = b->e;
  b->e = t;
}

void dyad_set_root(dyad *d) { bz_set_root(d->m); }

void dyad_canonicalize(dyad *d) {
  if (mpz_sgn(d->m) == 0) {
    d->e = 0;
    return;
  }
  mp_bitcnt_t k = mpz_scan1(d->m, 0);
  if (k > 0) {
    mpz_tdiv_q_2exp(d->m, d->m, k);
    d->e += (int)k;
  }
}

int dyad_is_canonical(const dyad *d) {
  if (mpz_sgn(d->m) == 0) return d->e == 0;
  return mpz_tstbit(d->m, 0) ? 1 : 0;  // the low bit of |m| and of m agree
}

void dyad_set_z_2exp(dyad *d, const bz *z, int e) {
  mpz_set(d->m, z);
  d->e = e;
  dyad_canonicalize(d);
}

void dyad_set_si_2exp(dyad *d, int s, int e) {
  mpz_set_si(d->m, s);
  d->e = e;
  dyad_canonicalize(d);
}

void dyad_set_si(dyad *d, int s) { dyad_set_si_2exp(d, s, 0); }

void dyad_set_zero(dyad *d) {
  mpz_set_ui(d->m, 0);
  d->e = 0;
}

int dyad_is_zero(const dyad *d) { return mpz_sgn(d->m) == 0; }

int dyad_cmp_z_2exp(const bz *m1, int e1, const bz *m2, int e2) {
  int s1 = mpz_sgn(m1), s2 = mpz_sgn(m2);
  if (s1 < 0 && s2 >= 0) return -1;
  if (s2 < 0 && s1 >= 0) return 1;
  if (s1 == 0 || s2 == 0) return s1 != 0 ? 1 : (s2 != 0 ? -1 : 0);
  int64_t t1 = top(m1, e1), t2 = top(m2, e2);
  if (t1 != t2) return (t1 > t2) == (s1 > 0) ? 1 : -1;
  // Same sign and size: compare the magnitudes word by word from their common
  // top bit down, each word read in place from the limbs.  Nothing is
  // allocated, so the comparison never polls for an interrupt and never
  // raises: it may serve as a comparator of the C library's qsort.
  const int64_t b1 = t1 - e1, b2 = t2 - e2;  // the bit lengths
  const int64_t len = b1 > b2 ? b1 : b2;
  for (int64_t hi = len; hi > 0; hi -= 64) {
    // Bits [hi - 64, hi) of the longer magnitude against the same bits of
    // the other one aligned at the top.
    const uint64_t w1 = bits_below(m1, hi - (len - b1)), w2 = bits_below(m2, hi - (len - b2));
    if (w1 != w2) return (w1 > w2) == (s1 > 0) ? 1 : -1;
  }
  return 0;
}

int dyad_cmp(const dyad *a, const dyad *b) { return dyad_cmp_z_2exp(a->m, a->e, b->m, b->e); }

// r = a + b or a - b, both non-zero: exact on the smaller exponent, the
// temporary swapped into r (so r may be a or b), then canonical.
static void add_nonzero(dyad *r, const dyad *a, const dyad *b, bool subtract) {
  mpz_t t;
  mpz_init(t);
  int e;
  aligned(t, &e, a, b, subtract);
  mpz_swap(r->m, t);
  mpz_clear(t);
  r->e = e;
  dyad_canonicalize(r);
}

void dyad_add(dyad *r, const dyad *a, const dyad *b) {
  if (mpz_sgn(a->m) == 0)
    dyad_set(r, b);
  else if (mpz_sgn(b->m) == 0)
    dyad_set(r, a);
  else
    add_nonzero(r, a, b, false);
}

void dyad_sub(dyad *r, const dyad *a, const dyad *b) {
  if (mpz_sgn(a->m) == 0)
    dyad_neg(r, b);
  else if (mpz_sgn(b->m) == 0)
    dyad_set(r, a);
  else
    add_nonzero(r, a, b, true);
}

void dyad_neg(dyad *r, const dyad *a) {
  dyad_set(r, a);
  mpz_neg(r->m, r->m);
}

void dyad_mul_2exp(dyad *r, const dyad *a, int k) {
  dyad_set(r, a);
  if (mpz_sgn(r->m) != 0) r->e += k;
}

void dyad_midpoint(dyad *r, const dyad *a, const dyad *b) {
  dyad_add(r, a, b);
  if (mpz_sgn(r->m) != 0) r->e -= 1;
}

int dyad_prec_needed(const dyad *d) { return (int)mpz_sizeinbase(d->m, 2); }

int dyad_get_mpfr(bfr *f, const dyad *d, mpfr_rnd_t rnd) {
  if (mpz_sgn(d->m) == 0) {
    mpfr_set_zero(f, 1);
    return 0;
  }
  int t = mpfr_set_z(f, d->m, rnd);
  mpfr_mul_2si(f, f, d->e, rnd);
  return t;
}

void dyad_set_mpfr(dyad *d, const bfr *f) {
  if (mpfr_zero_p(f)) {
    dyad_set_zero(d);
    return;
  }
  d->e = (int)mpfr_get_z_2exp(d->m, f);
  dyad_canonicalize(d);
}

// The mantissa's leading bits (truncated as a double holds them) scaled by
// its own exponent plus e, so a representable value comes back finite
// whatever the length of the mantissa.
double dyad_get_d(const dyad *d) {
  if (mpz_sgn(d->m) == 0) return 0.0;
  long exp;
  double x = mpz_get_d_2exp(&exp, d->m);
  int64_t s = (int64_t)exp + d->e;
  if (s > INT_MAX) s = INT_MAX;
  if (s < INT_MIN) s = INT_MIN;
  return ldexp(x, (int)s);
}

void dyad_out(FILE *stream, const dyad *d) {
  if (mpz_sgn(d->m) == 0) {
    fputc('0', stream);
    return;
  }
  mpz_out_str(stream, 10, d->m);
  if (d->e != 0) fprintf(stream, "*2^%ld", (long)d->e);
}

}  // extern "C"
