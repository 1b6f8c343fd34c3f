/* The vector record over the nine element domains, and its 23 operations
 * per domain (vec_<domain>_<operation>).  Buffers live on the calling
 * thread's default paged heap; misuse and failed allocations end the process
 * with status 1 after a message on standard output. */
#ifndef SARN_VEC_H
#define SARN_VEC_H

#include <stdint.h>

#include "runtime/sarn_export.h"
#include "types/fi.h"
#include "types/scalar.h"

SARN_BEGIN_DECLS

typedef double dbl;
typedef int intgr;
typedef uint64_t zp64;
typedef uint32_t zp32;

/* The record V over elements E and its operations, named V_<operation>. */
#define SARN_VEC_DECLARE_AS(V, E)                                             \
  typedef struct V {                                                          \
    int dim;                                                                  \
    int alloc;                                                                \
    E *data;                                                                  \
  } V;                                                                        \
  SARN_EXPORT void V##_init(V *v);                                            \
  SARN_EXPORT void V##_init2(V *v, int n);                                    \
  SARN_EXPORT void V##_init3(V *v, int n, int prec);                          \
  SARN_EXPORT V *V##_init_ptr(int n, int prec);                               \
  SARN_EXPORT void V##_clear(V *v);                                           \
  SARN_EXPORT void V##_set_root(V *v);                                        \
  SARN_EXPORT void V##_unset_root(V *v);                                      \
  SARN_EXPORT void V##_fit(V *v, int n, int prec);                            \
  SARN_EXPORT void V##_resize(V *v, int n, int prec);                         \
  SARN_EXPORT void V##_reduce_dim(V *v, int n);                               \
  SARN_EXPORT void V##_shift(V *v, int a, int b);                             \
  SARN_EXPORT void V##_swap_els(V *v, int i, int j);                          \
  SARN_EXPORT void V##_swap(V *a, V *b);                                      \
  SARN_EXPORT void V##_init_copy(V *dst, const V *src);                       \
  SARN_EXPORT void V##_set_el_c(V *v, const E *x, int i);                     \
  SARN_EXPORT void V##_set(V *dst, const V *src);                             \
  SARN_EXPORT void V##_zero(V *v);                                            \
  SARN_EXPORT void V##_set_zero(V *v);                                        \
  SARN_EXPORT int V##_is_zero(const V *v);                                    \
  SARN_EXPORT int V##_get_dim(const V *v);                                    \
  SARN_EXPORT E *V##_get_el(const V *v, int i);                               \
  SARN_EXPORT void V##_out(const V *v);
#define SARN_VEC_DECLARE(dom) SARN_VEC_DECLARE_AS(vec_##dom, dom)

/* Notes on single operations (failures print a message on standard output
 * and end the process with status 1):
 * vec_<dom>_init2, _init3: overwrite v without reading it; n < 0 or more
 *   elements than one heap block holds ends the process.
 * vec_<dom>_init_ptr: the record itself is a heap block that _clear does not
 *   free; it vanishes with its heap region.
 * vec_<dom>_clear: releases the elements below dim and the buffer and leaves
 *   v empty, so a second clear is harmless.
 * vec_<dom>_set_root: after the last growth and before collecte_heap; the
 *   record must stay where it is until the collection rewrites its data.
 * vec_<dom>_fit, _resize: grow to twice the request, or to the largest
 *   buffer when twice does not fit one heap block (a request beyond it ends
 *   the process); element addresses taken before a growth are stale after.
 *   The new slots of _fit are uninitialised.
 * vec_<dom>_reduce_dim: sets dim only (n <= alloc): no element is
 *   initialised or released.
 * vec_<dom>_shift: copies elements a..b to the front in increasing order
 *   (overlap is safe); dim unchanged; 0 <= a and b < dim are not checked.
 * vec_<dom>_swap_els: exchanges the element records, limbs included; the
 *   indices are not checked.
 * vec_<dom>_init_copy: dst is uninitialised or cleared, and not src.
 * vec_<dom>_set_el_c: x may be an element of v; an index outside 0..dim-1
 *   ends the process.
 * vec_<dom>_set: dst may be src; elements dst already had keep their
 *   precision (bfr, bfi) and receive rounded copies.
 * vec_<dom>_set_zero: dim = 0, the buffer is kept.
 * vec_<dom>_get_el: no bounds check; the address holds until the buffer is
 *   grown, released or moved by a collection.
 * vec_<dom>_out: writes to standard output directly, not through the output
 *   hook. */

SARN_VEC_DECLARE(bfr)
SARN_VEC_DECLARE(bfi)
SARN_VEC_DECLARE(dbl)
SARN_VEC_DECLARE(intgr)
SARN_VEC_DECLARE(bz)
SARN_VEC_DECLARE(zp64)
SARN_VEC_DECLARE(zp32)
SARN_VEC_DECLARE(fi64)
SARN_VEC_DECLARE(fi128)

SARN_END_DECLS

#endif
