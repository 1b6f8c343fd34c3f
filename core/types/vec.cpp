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

#define SARN_VEC_DEFINE(dom, Dom)                                                                     \
  void vec_##dom##_init(vec_##dom *v) { sarn::Vec<sarn::Dom>::init(v); }                              \
  void vec_##dom##_init2(vec_##dom *v, int n) { sarn::Vec<sarn::Dom>::init2(v, n); }                  \
  void vec_##dom##_init3(vec_##dom *v, int n, int prec) { sarn::Vec<sarn::Dom>::init3(v, n, prec); }  \
  vec_##dom *vec_##dom##_init_ptr(int n, int prec) { return sarn::Vec<sarn::Dom>::init_ptr(n, prec); } \
  void vec_##dom##_clear(vec_##dom *v) { sarn::Vec<sarn::Dom>::clear(v); }                            \
  void vec_##dom##_set_root(vec_##dom *v) { sarn::Vec<sarn::Dom>::set_root(v); }                      \
  void vec_##dom##_unset_root(vec_##dom *v) { sarn::Vec<sarn::Dom>::unset_root(v); }                  \
  void vec_##dom##_fit(vec_##dom *v, int n, int) { sarn::Vec<sarn::Dom>::fit(v, n); }                 \
  void vec_##dom##_resize(vec_##dom *v, int n, int prec) { sarn::Vec<sarn::Dom>::resize(v, n, prec); } \
  void vec_##dom##_reduce_dim(vec_##dom *v, int n) { sarn::Vec<sarn::Dom>::reduce_dim(v, n); }        \
  void vec_##dom##_shift(vec_##dom *v, int a, int b) { sarn::Vec<sarn::Dom>::shift(v, a, b); }        \
  void vec_##dom##_swap_els(vec_##dom *v, int i, int j) { sarn::Vec<sarn::Dom>::swap_els(v, i, j); }  \
  void vec_##dom##_swap(vec_##dom *a, vec_##dom *b) { sarn::Vec<sarn::Dom>::swap(a, b); }             \
  void vec_##dom##_init_copy(vec_##dom *d, const vec_##dom *s) { sarn::Vec<sarn::Dom>::init_copy(d, s); } \
  void vec_##dom##_set_el_c(vec_##dom *v, const dom *x, int i) { sarn::Vec<sarn::Dom>::set_el_c(v, x, i); } \
  void vec_##dom##_set(vec_##dom *d, const vec_##dom *s) { sarn::Vec<sarn::Dom>::set(d, s); }         \
  void vec_##dom##_zero(vec_##dom *v) { sarn::Vec<sarn::Dom>::zero(v); }                              \
  void vec_##dom##_set_zero(vec_##dom *v) { sarn::Vec<sarn::Dom>::set_zero(v); }                      \
  int vec_##dom##_is_zero(const vec_##dom *v) { return sarn::Vec<sarn::Dom>::is_zero(v); }            \
  int vec_##dom##_get_dim(const vec_##dom *v) { return v->dim; }                                      \
  dom *vec_##dom##_get_el(const vec_##dom *v, int i) { return &v->data[i]; }                          \
  void vec_##dom##_out(const vec_##dom *v) { sarn::Vec<sarn::Dom>::out(v); }

extern "C" {
SARN_VEC_DEFINE(bfr, DomBfr)
SARN_VEC_DEFINE(bfi, DomBfi)
SARN_VEC_DEFINE(dbl, DomDbl)
SARN_VEC_DEFINE(intgr, DomIntgr)
SARN_VEC_DEFINE(bz, DomBz)
SARN_VEC_DEFINE(zp64, DomZp64)
SARN_VEC_DEFINE(zp32, DomZp32)
SARN_VEC_DEFINE(fi64, DomFi64)
SARN_VEC_DEFINE(fi128, DomFi128)
}
