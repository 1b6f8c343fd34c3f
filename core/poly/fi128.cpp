// The double-double interval operations that are functions of their own:
// the multiply-accumulate and the conversion of a GMP integer.
#include "poly/fi128_ops_impl.h"

static_assert(GMP_NUMB_BITS == 64, "limbs of 64 bits");

void fi128_mul_acc(fi128 *out, const fi128 *x, const fi128 *y, dd_pair acc_lower, dd_pair acc_upper) {
  fi128_mul_acc_inline(out, x, y, acc_lower, acc_upper);
}

namespace {

// |z| mod 2^k (k >= 1) truncated toward zero to 53 significant bits, read
// from the limbs without making the remainder.
double low_bits_truncated(const __mpz_struct *z, mp_bitcnt_t k) {
  const mp_limb_t *d = mpz_limbs_read(z);
  mp_size_t i = (mp_size_t)((k - 1) / 64);
  mp_limb_t top = d[i];
  if (k % 64) top &= ((mp_limb_t)1 << (k % 64)) - 1;
  while (top == 0) {
    if (i == 0) return 0.0;
    top = d[--i];
  }
  int lz = __builtin_clzll(top);
  // 64 bits from the leading one down; below the lowest limb they are zeros.
  mp_limb_t window = top << lz;
  if (lz && i > 0) window |= d[i - 1] >> (64 - lz);
  long lead = (long)i * 64 + (63 - lz);
  return ldexp((double)(window >> 11), (int)(lead - 52));
}

}  // namespace

// hi is z truncated toward zero to a double and lo the rest z - hi, also
// truncated; (s, l) is their renormalised sum.  Up to 106 bits lo is the
// exact rest and the point (s, l) is z.  From 107 bits both truncations lie
// toward zero, so the endpoint away from zero is widened by |s|*2^-104 +
// 2^-1071; for a positive z the lower endpoint is widened by the same term
// too, since under upward rounding s + l may exceed hi + lo.  An integer
// beyond the largest double gives [largest double, +inf] (or its negation).
fi128 fi128_set_z(const __mpz_struct *z) {
  int n = z->_mp_size;
  size_t bits = mpz_sizeinbase(z, 2);
  if (n >= -1 && n <= 1 && bits <= (size_t)sarn::FI_DOUBLE_BITS) {
    double v = mpz_get_d(z);
    return fi128{-v, 0.0, v, 0.0};
  }
  double hi = mpz_get_d(z);
  if (hi == fi_inf) return fi128{-fi_dmax, 0.0, fi_inf, 0.0};
  if (hi == -fi_inf) return fi128{fi_inf, 0.0, -fi_dmax, 0.0};
  double lo = low_bits_truncated(z, bits - sarn::FI_DOUBLE_BITS);
  if (n < 0) lo = -lo;
  double s = hi + lo;
  // hi + lo within an ulp of 2^1024 in magnitude may round to infinity.
  if (s > fi_dmax) return fi128{-fi_dmax, 0.0, fi_inf, 0.0};
  if (s < -fi_dmax) return fi128{fi_inf, 0.0, -fi_dmax, 0.0};
  double l = lo - (s - hi);
  if (bits <= (size_t)sarn::FI128_EXACT_BITS) return fi128{-s, -l, s, l};
  double w = fabs(s) * fi128_rel_now().sum + fi128_floor;
  dd_pair lower = dd_renorm(-s, w - l);
  if (n < 0) return fi128_of(lower, dd_pair{s, l});
  return fi128_of(lower, dd_renorm(s, l + w));
}
