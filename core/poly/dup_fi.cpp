// The C names of the dense univariate template over the double and
// double-double intervals.  Compiled with sarn_rounding_math: every bound is
// rounded by the caller's rounding mode.
#include "poly/dup_fi_impl.h"
#include "poly/dup_impl.h"

using dup_fi64_impl = sarn::Dup<fi64, sarn::Fi64Rule>;
using dup_fi128_impl = sarn::Dup<fi128, sarn::Fi128Rule>;

namespace {

template <class T, class D>
void scalar_div(typename T::V *r, const typename T::V *a, const typename D::E *c) {
  typename D::E v = *c;
  T::copy_low(r, a, a->dim);
  D::divide_by(r->data, r->dim, &v);
  T::normalize(r);
}

}  // namespace

void dup_fi64_scalar_div(dup_fi64 *r, const dup_fi64 *a, const fi64 *c) {
  scalar_div<dup_fi64_impl, sarn::Fi64Rule>(r, a, c);
}

void dup_fi128_scalar_div(dup_fi128 *r, const dup_fi128 *a, const fi128 *c) {
  scalar_div<dup_fi128_impl, sarn::Fi128Rule>(r, a, c);
}

extern "C" {
SARN_DUP_DEFINE(fi64, dup_fi64_impl)
SARN_DUP_DEFINE(fi128, dup_fi128_impl)
SARN_DUP_DEFINE_GET_ADDR(fi64, dup_fi64_impl)
SARN_DUP_DEFINE_GET_ADDR(fi128, dup_fi128_impl)
// The interval domains form the product of mul_add by the schoolbook product.
SARN_DUP_DEFINE_MUL_ADD(fi64, dup_fi64_impl, dup_fi64_impl::mul_school)
SARN_DUP_DEFINE_MUL_ADD(fi128, dup_fi128_impl, dup_fi128_impl::mul_school)
}
