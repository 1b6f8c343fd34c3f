// The C names of the bivariate polynomials over the residues modulo 64- and
// 32-bit primes and over the integers: the vector template and the dense
// template instantiated over dense polynomials.
#include "poly/bup_impl.h"

using bup_zp64_impl = sarn::Dup<dup_zp64>;
using bup_zp32_impl = sarn::Dup<dup_zp32>;
using bup_bz_impl = sarn::Dup<dup_bz>;

#define SARN_BUP_DEFINE(dom, T)                                  \
  SARN_VEC_DEFINE_AS(bup_##dom, dup_##dom)                       \
  SARN_POLY_DEFINE(bup_##dom, dup_##dom, T)                      \
  SARN_POLY_DEFINE_GET_ADDR(bup_##dom, dup_##dom, T)             \
  SARN_POLY_DEFINE_MUL_ADD(bup_##dom, T, T::mul_school)

extern "C" {
SARN_BUP_DEFINE(zp64, bup_zp64_impl)
SARN_BUP_DEFINE(zp32, bup_zp32_impl)
SARN_BUP_DEFINE(bz, bup_bz_impl)
}
