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

#define SARN_VEC_DECLARE(dom)                                                 \
  typedef struct vec_##dom {                                                  \
    int dim;                                                                  \
    int alloc;                                                                \
    dom *data;                                                                \
  } vec_##dom;                                                                \
  SARN_EXPORT void vec_##dom##_init(vec_##dom *v);                            \
  SARN_EXPORT void vec_##dom##_init2(vec_##dom *v, int n);                    \
  SARN_EXPORT void vec_##dom##_init3(vec_##dom *v, int n, int prec);          \
  SARN_EXPORT vec_##dom *vec_##dom##_init_ptr(int n, int prec);               \
  SARN_EXPORT void vec_##dom##_clear(vec_##dom *v);                           \
  SARN_EXPORT void vec_##dom##_set_root(vec_##dom *v);                        \
  SARN_EXPORT void vec_##dom##_unset_root(vec_##dom *v);                      \
  SARN_EXPORT void vec_##dom##_fit(vec_##dom *v, int n, int prec);            \
  SARN_EXPORT void vec_##dom##_resize(vec_##dom *v, int n, int prec);         \
  SARN_EXPORT void vec_##dom##_reduce_dim(vec_##dom *v, int n);               \
  SARN_EXPORT void vec_##dom##_shift(vec_##dom *v, int a, int b);             \
  SARN_EXPORT void vec_##dom##_swap_els(vec_##dom *v, int i, int j);          \
  SARN_EXPORT void vec_##dom##_swap(vec_##dom *a, vec_##dom *b);              \
  SARN_EXPORT void vec_##dom##_init_copy(vec_##dom *dst, const vec_##dom *src); \
  SARN_EXPORT void vec_##dom##_set_el_c(vec_##dom *v, const dom *x, int i);   \
  SARN_EXPORT void vec_##dom##_set(vec_##dom *dst, const vec_##dom *src);     \
  SARN_EXPORT void vec_##dom##_zero(vec_##dom *v);                            \
  SARN_EXPORT void vec_##dom##_set_zero(vec_##dom *v);                        \
  SARN_EXPORT int vec_##dom##_is_zero(const vec_##dom *v);                    \
  SARN_EXPORT int vec_##dom##_get_dim(const vec_##dom *v);                    \
  SARN_EXPORT dom *vec_##dom##_get_el(const vec_##dom *v, int i);             \
  SARN_EXPORT void vec_##dom##_out(const vec_##dom *v);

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
