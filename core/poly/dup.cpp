// The C names of the dense univariate template over the residues modulo 64-
// and 32-bit primes, GMP integers, MPFI intervals and 32-bit ints.
#include "poly/dup_bz.h"
#include "poly/dup_impl.h"
#include "poly/dup_zp.h"

using dup_zp64_impl = sarn::Dup<zp64>;
using dup_zp32_impl = sarn::Dup<zp32>;
using dup_bz_impl = sarn::Dup<bz>;
using dup_bfi_impl = sarn::Dup<bfi>;
using dup_intgr_impl = sarn::Dup<intgr>;

extern "C" {
SARN_DUP_DEFINE(zp64, dup_zp64_impl)
SARN_DUP_DEFINE(zp32, dup_zp32_impl)
SARN_DUP_DEFINE(bz, dup_bz_impl)
SARN_DUP_DEFINE(bfi, dup_bfi_impl)
SARN_DUP_DEFINE(intgr, dup_intgr_impl)
SARN_DUP_DEFINE_GET_VALUE(zp64, dup_zp64_impl)
SARN_DUP_DEFINE_GET_VALUE(zp32, dup_zp32_impl)
SARN_DUP_DEFINE_GET_ADDR(bz, dup_bz_impl)
SARN_DUP_DEFINE_GET_ADDR(bfi, dup_bfi_impl)
SARN_DUP_DEFINE_GET_VALUE(intgr, dup_intgr_impl)
// The residues form the product of mul_add by FLINT's product, the integers
// by dup_bz_mul (FLINT's product above its crossover), the other domains by
// the schoolbook product.
SARN_DUP_DEFINE_MUL_ADD(zp64, dup_zp64_impl, dup_zp64_mul)
SARN_DUP_DEFINE_MUL_ADD(zp32, dup_zp32_impl, dup_zp32_mul)
SARN_DUP_DEFINE_MUL_ADD(bz, dup_bz_impl, dup_bz_mul)
SARN_DUP_DEFINE_MUL_ADD(bfi, dup_bfi_impl, dup_bfi_impl::mul_school)
SARN_DUP_DEFINE_MUL_ADD(intgr, dup_intgr_impl, dup_intgr_impl::mul_school)
}
