// The C names of the matrix template for intervals and floating-point
// numbers.
#include "types/mat_impl.h"

// Generates the C entry points for one element type, each a plain forward to a static member of
// sarn::Mat, so the algorithms stay in the template and results such as the 0 or 1 of the
// eliminations pass through unchanged. The argument is both pasted into names and used as the
// template's type: bfi yields max_bfi_pivot_row_indx, which calls sarn::Mat<bfi>::pivot. Names and
// signatures must stay in step with SARN_MAT_DECLARE. The backslashes join the body into one line,
// so a // comment inside it would swallow the rest.
#define SARN_MAT_DEFINE(dom)                                                                         \
  void mat_##dom##_init(mat_##dom *m, int nrows, int ncols, int prec) {                              \
    sarn::Mat<dom>::init(m, nrows, ncols, prec);                                                     \
  }                                                                                                  \
  void mat_##dom##_clear(mat_##dom *m) { sarn::Mat<dom>::clear(m); }                                 \
  void mat_##dom##_set_root(mat_##dom *m) { sarn::Mat<dom>::set_root(m); }                           \
  void mat_##dom##_set(mat_##dom *out, const mat_##dom *in) { sarn::Mat<dom>::set(out, in); }        \
  void mat_##dom##_swap(mat_##dom *m, int i, int j) { sarn::Mat<dom>::swap(m, i, j); }               \
  void mat_##dom##_out(const mat_##dom *m) { sarn::Mat<dom>::out(m); }                               \
  void mat_##dom##_vec_mul(vec_##dom *out, const mat_##dom *a, const vec_##dom *v) {                 \
    sarn::Mat<dom>::vec_mul(out, a, v);                                                              \
  }                                                                                                  \
  void mat_##dom##_mul(mat_##dom *c, const mat_##dom *a, const mat_##dom *b) {                       \
    sarn::Mat<dom>::mul(c, a, b);                                                                    \
  }                                                                                                  \
  int max_##dom##_pivot_row_indx(const mat_##dom *m, int k) { return sarn::Mat<dom>::pivot(m, k); }  \
  int gred_##dom##_v2(mat_##dom *a, vec_##dom *b) { return sarn::Mat<dom>::gred(a, b); }             \
  void mat_##dom##_back_subs(const mat_##dom *u, const vec_##dom *b, vec_##dom *x) {                 \
    sarn::Mat<dom>::back_subs(u, b, x);                                                              \
  }                                                                                                  \
  int gred_##dom##_get_inv_v2(mat_##dom *a, mat_##dom *b, mat_##dom *x) {                            \
    return sarn::Mat<dom>::inverse(a, b, x);                                                         \
  }                                                                                                  \
  void vec_##dom##_pow(mat_##dom *p, const vec_##dom *v, const vec_intgr *k) {                       \
    sarn::Mat<dom>::pow(p, v, k);                                                                    \
  }                                                                                                  \
  void vec_##dom##_pow_eval(mat_##dom *p, const vec_##dom *v, const dom##_set_fn *f, const int *k) { \
    sarn::Mat<dom>::pow_eval(p, v, f, k);                                                            \
  }

extern "C" {
// Each expansion is a run of complete function definitions, so no semicolon follows. The block
// gives them unmangled names; the template header is included before it because templates cannot
// have C linkage. The two sets differ in behaviour through the element rules: a pivot of [-1, 2]
// is unusable for bfi since it holds 0, while for bfr a pivot of 0.5 passes and an exact 0 does
// not.
SARN_MAT_DEFINE(bfi)
SARN_MAT_DEFINE(bfr)
}
