// The C names of the vector arithmetic of the five numeric domains.
#include "types/vec_arith_impl.h"

namespace sarn {

// Declared noreturn in vec_arith_impl.h, and its callers rely on that: Arith::check and
// scalar_prod have no return path after the call and go straight on to loops that index the
// vectors without bounds checks. With x of dimension 3 and y of dimension 2, a return from here
// would let the loop read y->data[2].
void vec_dim_error() {
  printf("Error. Vector dimension mismatch. \n");
  // exit, unlike abort, flushes the standard output buffer, so the message above still appears
  // when output goes to a pipe or file.
  exit(1);
}

}  // namespace sarn

// Stamps out the C entry points of one domain. The argument must be a bare type name, since it is
// pasted into the function names and also used as the element type and the template argument. The
// wrappers pass their arguments on unchanged and add no checks, so every precondition is that of
// the Arith method behind them. For example, dbl_pow with c = 2 and k = 4 fills v with 2, 4, 8,
// 16, and k = 0 still writes v[0].
#define SARN_VEC_ARITH_DEFINE(dom)                                                                               \
  void vec_##dom##_add(vec_##dom *d, const vec_##dom *x, const vec_##dom *y) { sarn::Arith<dom>::add(d, x, y); } \
  void vec_##dom##_scalar_mul(vec_##dom *d, const vec_##dom *x, const dom *c) {                                  \
    sarn::Arith<dom>::scalar_mul(d, x, c);                                                                       \
  }                                                                                                              \
  void vec_##dom##_scalar_mul_d(vec_##dom *d, const vec_##dom *x, double c) {                                    \
    sarn::Arith<dom>::scalar_mul_d(d, x, c);                                                                     \
  }                                                                                                              \
  void vec_##dom##_scalar_prod(dom *r, const vec_##dom *x, const vec_##dom *y) {                                 \
    sarn::Arith<dom>::scalar_prod(r, x, y);                                                                      \
  }                                                                                                              \
  void vec_##dom##_scalar_mul_add(vec_##dom *d, const vec_##dom *x, const vec_##dom *y, const dom *c) {          \
    sarn::Arith<dom>::scalar_mul_add(d, x, y, c);                                                                \
  }                                                                                                              \
  void vec_##dom##_scalar_mul_add_d(vec_##dom *d, const vec_##dom *x, const vec_##dom *y, double c) {            \
    sarn::Arith<dom>::scalar_mul_add_d(d, x, y, c);                                                              \
  }                                                                                                              \
  void vec_##dom##_sub_at(vec_##dom *d, const vec_##dom *x, const dom *c, int i) {                               \
    sarn::Arith<dom>::sub_at(d, x, c, i);                                                                        \
  }                                                                                                              \
  void vec_##dom##_set_intgr(vec_##dom *v, const int *a) { sarn::Arith<dom>::set_intgr(v, a); }                  \
  void vec_##dom##_set_d(vec_##dom *v, const double *a) { sarn::Arith<dom>::set_d(v, a); }                       \
  void vec_##dom##_set_str(vec_##dom *v, const char *const *s) { sarn::Arith<dom>::set_str(v, s); }              \
  void vec_##dom##_set_el(vec_##dom *v, double d, int i) { sarn::Arith<dom>::set_el(v, d, i); }                  \
  void vec_##dom##_get_all_max(vec_##dom *d, const vec_##dom *x, const vec_##dom *y) {                           \
    sarn::Arith<dom>::get_all_max(d, x, y);                                                                      \
  }                                                                                                              \
  void vec_##dom##_get_max_el(dom *r, const vec_##dom *x) { sarn::Arith<dom>::get_max_el(r, x); }                \
  int vec_##dom##_equal(const vec_##dom *x, const vec_##dom *y) { return sarn::Arith<dom>::equal(x, y); }        \
  void dom##_pow_eval(vec_##dom *v, const dom *arg, dom##_set_fn set, int k) {                                   \
    sarn::Arith<dom>::pow_eval(v, arg, set, k);                                                                  \
  }                                                                                                              \
  void dom##_pow(vec_##dom *v, const dom *c, int k) { sarn::Arith<dom>::pow(v, c, k); }

extern "C" {
// The expansions sit inside extern "C" so that the pasted names, such as vec_bfr_add and bfr_pow,
// link unmangled. A further domain needs its SARN_VEC_ARITH_DECLARE line in vec_arith.h first,
// because the pow_eval wrapper takes the dom_set_fn type that line defines.
SARN_VEC_ARITH_DEFINE(bfr)
SARN_VEC_ARITH_DEFINE(bfi)
SARN_VEC_ARITH_DEFINE(dbl)
SARN_VEC_ARITH_DEFINE(intgr)
SARN_VEC_ARITH_DEFINE(bz)
}
