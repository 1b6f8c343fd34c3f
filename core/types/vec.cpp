// The C names of the vector template, one set per element domain.
#include "types/vec_impl.h"

namespace sarn {

void vec_alloc_error() {
  printf("Error. Memory allocation was unsuccessful. \n");
  exit(1);
}

void vec_index_error() {
  printf("Error. Index out of bounds.");
  exit(1);
}

}  // namespace sarn

#define SARN_VEC_DEFINE(dom)                                                                          \
  void vec_##dom##_init(vec_##dom *v) { sarn::Vec<dom>::init(v); }                                    \
  void vec_##dom##_init2(vec_##dom *v, int n) { sarn::Vec<dom>::init2(v, n); }                        \
  void vec_##dom##_init3(vec_##dom *v, int n, int prec) { sarn::Vec<dom>::init3(v, n, prec); }        \
  vec_##dom *vec_##dom##_init_ptr(int n, int prec) { return sarn::Vec<dom>::init_ptr(n, prec); }      \
  void vec_##dom##_clear(vec_##dom *v) { sarn::Vec<dom>::clear(v); }                                  \
  void vec_##dom##_set_root(vec_##dom *v) { sarn::Vec<dom>::set_root(v); }                            \
  void vec_##dom##_unset_root(vec_##dom *v) { sarn::Vec<dom>::unset_root(v); }                        \
  void vec_##dom##_fit(vec_##dom *v, int n, int) { sarn::Vec<dom>::fit(v, n); }                       \
  void vec_##dom##_resize(vec_##dom *v, int n, int prec) { sarn::Vec<dom>::resize(v, n, prec); }      \
  void vec_##dom##_reduce_dim(vec_##dom *v, int n) { sarn::Vec<dom>::reduce_dim(v, n); }              \
  void vec_##dom##_shift(vec_##dom *v, int a, int b) { sarn::Vec<dom>::shift(v, a, b); }              \
  void vec_##dom##_swap_els(vec_##dom *v, int i, int j) { sarn::Vec<dom>::swap_els(v, i, j); }        \
  void vec_##dom##_swap(vec_##dom *a, vec_##dom *b) { sarn::Vec<dom>::swap(a, b); }                   \
  void vec_##dom##_init_copy(vec_##dom *d, const vec_##dom *s) { sarn::Vec<dom>::init_copy(d, s); }   \
  void vec_##dom##_set_el_c(vec_##dom *v, const dom *x, int i) { sarn::Vec<dom>::set_el_c(v, x, i); } \
  void vec_##dom##_set(vec_##dom *d, const vec_##dom *s) { sarn::Vec<dom>::set(d, s); }               \
  void vec_##dom##_zero(vec_##dom *v) { sarn::Vec<dom>::zero(v); }                                    \
  void vec_##dom##_set_zero(vec_##dom *v) { sarn::Vec<dom>::set_zero(v); }                            \
  int vec_##dom##_is_zero(const vec_##dom *v) { return sarn::Vec<dom>::is_zero(v); }                  \
  int vec_##dom##_get_dim(const vec_##dom *v) { return v->dim; }                                      \
  dom *vec_##dom##_get_el(const vec_##dom *v, int i) { return &v->data[i]; }                          \
  void vec_##dom##_out(const vec_##dom *v) { sarn::Vec<dom>::out(v); }

extern "C" {
SARN_VEC_DEFINE(bfr)
SARN_VEC_DEFINE(bfi)
SARN_VEC_DEFINE(dbl)
SARN_VEC_DEFINE(intgr)
SARN_VEC_DEFINE(bz)
SARN_VEC_DEFINE(zp64)
SARN_VEC_DEFINE(zp32)
SARN_VEC_DEFINE(fi64)
SARN_VEC_DEFINE(fi128)
}
