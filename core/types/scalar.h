/* Scalar domains over GMP, MPFR and MPFI, and the helpers the containers and
 * numeric code share: garbage-free multiply-adds, root registration of a
 * number's limbs, construction on the paged heap, interval queries. */
#ifndef SARN_SCALAR_H
#define SARN_SCALAR_H

#include <stdint.h>
#include <gmp.h>
#include <mpfr.h>
#include <mpfi.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

typedef __mpz_struct bz;    /* GMP integer */
typedef __mpfr_struct bfr;  /* MPFR number */
typedef __mpfi_struct bfi;  /* MPFI interval: left endpoint, then right */

/* bfi_sign of an interval whose endpoints differ in sign (-1, 0 and 1 are
 * the sign of both endpoints). */
enum { BFI_SIGN_UNDECIDED = 2 };

/* Notes on single operations:
 * bfi_init_copy: r is uninitialised; it gets x's precision.
 * bfi_mul_add and its siblings, bfr_mul_add, bfr_mul_add_d: any argument may
 *   be r; the product is rounded at r's precision first; they run under a
 *   heap mark of their own, so nothing made during the call stays on the heap.
 * bz_mul_add: exact; any argument may be r; no heap mark.
 * bz_mod_ui: m = 0 is GMP's division by zero.
 * bfi_sign: BFI_SIGN_UNDECIDED (2) also sets MPFI's error flag.
 * bfi_cmpabs: under a heap mark of its own; overlapping magnitudes give 0.
 * bfi_get_left_p2, bfi_get_right_p2: pointers into x, not copies.
 * bfi_init_ptr, bfi_init2_ptr, bz_init_ptr: the record is a heap block that
 *   vanishes with its heap region; clearing the number does not free it.
 * bz_set_root, bfr_set_root, bfi_set_root: only limbs above the heap's top
 *   mark are registered; the number must stay where it is until the
 *   collection rewrites its limb pointer. */

SARN_EXPORT void dbl_swap(double *a, double *b);
SARN_EXPORT void intgr_swap(int *a, int *b);

SARN_EXPORT void bfi_init_copy(bfi *r, const bfi *x);
SARN_EXPORT void bfi_mul_add(bfi *r, const bfi *a, const bfi *b, const bfi *c);
SARN_EXPORT void bfi_mul_add_d(bfi *r, const bfi *a, const bfi *b, double d);
SARN_EXPORT void bfi_mul_add_fr(bfi *r, const bfi *a, const bfi *b, const bfr *f);
SARN_EXPORT void bfi_mul_bz_add_bfi(bfi *r, const bfi *a, const bz *z, const bfi *b);
SARN_EXPORT void bfr_mul_add(bfr *r, const bfr *a, const bfr *b, const bfr *c);
SARN_EXPORT void bfr_mul_add_d(bfr *r, const bfr *a, const bfr *b, double d);
SARN_EXPORT void bz_mul_add(bz *r, const bz *a, const bz *b, const bz *c);
SARN_EXPORT uint64_t bz_mod_ui(const bz *z, uint64_t m);

SARN_EXPORT int bfi_true_prec(const bfi *x);
SARN_EXPORT int true_prec_mpfi(const bfi *x);
SARN_EXPORT int bfi_sign(const bfi *x);
SARN_EXPORT int bfi_cmpabs(const bfi *a, const bfi *b);
SARN_EXPORT int bfi_get_prec(const bfi *x);
SARN_EXPORT bfr *bfi_get_left_p2(bfi *x);
SARN_EXPORT bfr *bfi_get_right_p2(bfi *x);
SARN_EXPORT void bfi_out_str(const bfi *x);

SARN_EXPORT bfi *bfi_init_ptr(void);
SARN_EXPORT bfi *bfi_init2_ptr(int prec);
SARN_EXPORT bz *bz_init_ptr(void);
SARN_EXPORT void bfr_set_default_prec(int prec);
SARN_EXPORT void sarn_import_bz_gmp(bz *dst, const bz *src);

SARN_EXPORT void bz_set_root(bz *z);
SARN_EXPORT void bfr_set_root(bfr *f);
SARN_EXPORT void bfi_set_root(bfi *x);
SARN_EXPORT void bz_unset_root(bz *z);
SARN_EXPORT void bfr_unset_root(bfr *f);
SARN_EXPORT void bfi_unset_root(bfi *x);

SARN_END_DECLS

#endif
