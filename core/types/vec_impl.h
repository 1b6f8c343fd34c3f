// Element rules of the nine vector domains and the vector template written
// once over them.  The C names (vec_<dom>_<op>) are generated in vec.cpp.
#ifndef SARN_VEC_IMPL_H
#define SARN_VEC_IMPL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"
#include <mpfi_io.h>

#include "types/vec.h"

namespace sarn {

// Ends the process: a buffer the heap cannot give.
[[noreturn]] void vec_alloc_error();
// Ends the process: an index outside the vector.
[[noreturn]] void vec_index_error();

inline vemo_heap *heap() { return sarn_default_heap(); }

// A double truncated toward zero to a 32-bit int, saturating outside the
// int range (NaN gives 0), so that the conversion is always defined.
inline int trunc_int(double d) {
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return (int)d;
}

// Wrapping 32-bit arithmetic, computed in unsigned words.
inline int wrap_add(int a, int b) { return (int)((unsigned)a + (unsigned)b); }
inline int wrap_sub(int a, int b) { return (int)((unsigned)a - (unsigned)b); }
inline int wrap_mul(int a, int b) { return (int)((unsigned)a * (unsigned)b); }

// ---------------------------------------------------------------------------
// Element rules.  `plain` domains are copied, filled and compared bytewise;
// the multiprecision ones call their number library per element.

struct DomBfr {
  using E = bfr;
  using V = vec_bfr;
  static constexpr bool plain = false;
  static void init_default(E *x) { mpfr_init(x); }
  static void init_prec(E *x, int prec) { mpfr_init2(x, prec); }
  static void clear(E *x) { mpfr_clear(x); }
  static void copy(E *d, const E *s) { mpfr_set(d, s, mpfr_get_default_rounding_mode()); }
  static void zero(E *x) { mpfr_set_uj(x, 0, MPFR_RNDN); }
  static bool is_zero(const E *x) { return mpfr_cmp_si(x, 0) == 0; }
  static void out(const E *x) { mpfr_out_str(stdout, 10, 0, x, mpfr_get_default_rounding_mode()); }
  static void set_root(E *x) { bfr_set_root(x); }
  static void unset_root(E *x) { bfr_unset_root(x); }
  static int prec_of(const E *x) { return (int)mpfr_get_prec(x); }
};

struct DomBfi {
  using E = bfi;
  using V = vec_bfi;
  static constexpr bool plain = false;
  static void init_default(E *x) { mpfi_init(x); }
  static void init_prec(E *x, int prec) {
    if (prec <= 0)
      mpfi_init(x);
    else
      mpfi_init2(x, prec);
  }
  static void clear(E *x) { mpfi_clear(x); }
  static void copy(E *d, const E *s) { mpfi_set(d, s); }
  static void zero(E *x) { mpfi_set_ui(x, 0); }
  static bool is_zero(const E *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }
  static void out(const E *x) { mpfi_out_str(stdout, 10, 0, const_cast<E *>(x)); }
  static void set_root(E *x) { bfi_set_root(x); }
  static void unset_root(E *x) { bfi_unset_root(x); }
  static int prec_of(const E *x) { return bfi_get_prec(x); }
};

struct DomBz {
  using E = bz;
  using V = vec_bz;
  static constexpr bool plain = false;
  static void init_default(E *x) { mpz_init(x); }
  static void init_prec(E *x, int) { mpz_init(x); }
  static void clear(E *x) { mpz_clear(x); }
  static void copy(E *d, const E *s) { mpz_set(d, s); }
  static void zero(E *x) { mpz_set_ui(x, 0); }
  static bool is_zero(const E *x) { return mpz_sgn(x) == 0; }
  static void out(const E *x) { mpz_out_str(stdout, 10, x); }
  static void set_root(E *x) { bz_set_root(x); }
  static void unset_root(E *x) { bz_unset_root(x); }
  static int prec_of(const E *) { return 0; }
};

// The plain domains: new elements are all-zero bits (except dbl, left
// unset), no release, only the buffer is a root.
template <class T, class Vec, bool InitNew>
struct DomPlain {
  using E = T;
  using V = Vec;
  static constexpr bool plain = true;
  static constexpr bool init_new = InitNew;
  static void clear(E *) {}
  static void copy(E *d, const E *s) { *d = *s; }
  static void zero(E *x) { memset((void *)x, 0, sizeof *x); }
  static void set_root(E *) {}
  static void unset_root(E *) {}
  static int prec_of(const E *) { return 0; }
};

struct DomDbl : DomPlain<dbl, vec_dbl, false> {
  static bool is_zero(const E *x) { return *x == 0.0; }
  static void out(const E *x) { printf("%f", *x); }
};
struct DomIntgr : DomPlain<intgr, vec_intgr, true> {
  static bool is_zero(const E *x) { return *x == 0; }
  static void out(const E *x) { printf("%d", *x); }
};
struct DomZp64 : DomPlain<zp64, vec_zp64, true> {
  static bool is_zero(const E *x) { return *x == 0; }
  static void out(const E *x) { printf("%llu", (unsigned long long)*x); }
};
struct DomZp32 : DomPlain<zp32, vec_zp32, true> {
  static bool is_zero(const E *x) { return *x == 0; }
  static void out(const E *x) { printf("%u", *x); }
};
struct DomFi64 : DomPlain<fi64, vec_fi64, true> {
  static bool is_zero(const E *x) { return x->w1 == 0.0 && x->w2 == 0.0; }
  static void out(const E *x) { printf("[%.17g, %.17g]", -x->w1, x->w2); }
};
struct DomFi128 : DomPlain<fi128, vec_fi128, true> {
  static bool is_zero(const E *x) { return x->w1 == 0.0 && x->w2 == 0.0 && x->w3 == 0.0 && x->w4 == 0.0; }
  static void out(const E *x) {
    double lo = (-x->w1) - x->w2, hi = x->w3 + x->w4;
    printf("[%.17g, %.17g]", lo, hi);
  }
};

// ---------------------------------------------------------------------------
// The template.

template <class D>
struct Vec {
  using E = typename D::E;
  using V = typename D::V;

  // Byte length of n slots, or the allocation-failure path when it does not
  // fit the heap's 32-bit lengths.
  static uint32_t bytes(int64_t n) {
    if (n < 0 || (uint64_t)n * sizeof(E) > (uint64_t)SARN_HEAP_MAX) vec_alloc_error();
    return (uint32_t)((uint64_t)n * sizeof(E));
  }

  static void init_elems(V *v, int from, int to, int prec, bool dflt) {
    if constexpr (D::plain) {
      if constexpr (D::init_new)
        if (to > from) memset((void *)(v->data + from), 0, (size_t)(to - from) * sizeof(E));
    } else {
      for (int i = from; i < to; i++) {
        if (dflt)
          D::init_default(&v->data[i]);
        else
          D::init_prec(&v->data[i], prec);
      }
    }
  }

  static void clear_elems(V *v, int from, int to) {
    if constexpr (!D::plain)
      for (int i = from; i < to; i++) D::clear(&v->data[i]);
  }

  static void init(V *v) {
    v->dim = v->alloc = 0;
    v->data = nullptr;
  }

  static void init_n(V *v, int n, int prec, bool dflt) {
    uint32_t b = bytes(n);
    v->data = (E *)vemo_alloc(b, heap());
    if (!v->data) vec_alloc_error();
    v->dim = v->alloc = n;
    init_elems(v, 0, n, prec, dflt);
  }

  static void init2(V *v, int n) { init_n(v, n, 0, true); }
  static void init3(V *v, int n, int prec) { init_n(v, n, prec, false); }

  static V *init_ptr(int n, int prec) {
    V *v = (V *)vemo_alloc(sizeof(V), heap());
    if (!v) vec_alloc_error();
    init3(v, n, prec);
    return v;
  }

  static void clear(V *v) {
    clear_elems(v, 0, v->dim);
    vemo_free_sized(v->data, (uint32_t)((uint64_t)v->alloc * sizeof(E)), heap());
    init(v);
  }

  static void set_root(V *v) {
    if (!v->data) return;
    vemo_heap *h = heap();
    set_object(h, (void **)&v->data, (uint32_t)((uint64_t)v->alloc * sizeof(E)), 0);
    if constexpr (!D::plain)
      for (int i = 0; i < v->dim; i++) D::set_root(&v->data[i]);
  }

  static void unset_root(V *v) {
    if (!v->data) return;
    unset_object(heap(), v->data);
    if constexpr (!D::plain)
      for (int i = 0; i < v->dim; i++) D::unset_root(&v->data[i]);
  }

  static void fit(V *v, int n) {
    if (v->alloc >= n) return;
    int64_t cap = 2 * (int64_t)n;
    if (cap > INT32_MAX) vec_alloc_error();
    uint32_t nb = bytes(cap);
    E *d = (E *)vemo_realloc(v->data, (uint32_t)((uint64_t)v->alloc * sizeof(E)), nb, heap());
    if (!d) vec_alloc_error();
    v->data = d;
    v->alloc = (int)cap;
  }

  static void resize(V *v, int n, int prec) {
    fit(v, n);
    if (n > v->dim) init_elems(v, v->dim, n, prec, false);
    if (n < v->dim) clear_elems(v, n, v->dim);
    v->dim = n;
  }

  static void reduce_dim(V *v, int n) { v->dim = n; }

  // Moves elements a..b to the front, in increasing index order.
  static void shift(V *v, int a, int b) {
    if (b < a || a == 0) return;
    if constexpr (D::plain) {
      memmove((void *)v->data, (const void *)(v->data + a), (size_t)(b - a + 1) * sizeof(E));
    } else {
      for (int i = a; i <= b; i++) D::copy(&v->data[i - a], &v->data[i]);
    }
  }

  static void swap_els(V *v, int i, int j) {
    if (i == j) return;
    E t;
    memcpy((void *)&t, (const void *)&v->data[i], sizeof(E));
    memcpy((void *)&v->data[i], (const void *)&v->data[j], sizeof(E));
    memcpy((void *)&v->data[j], (const void *)&t, sizeof(E));
  }

  static void swap(V *a, V *b) {
    V t = *a;
    *a = *b;
    *b = t;
  }

  static int first_prec(const V *v) { return v->dim > 0 ? D::prec_of(&v->data[0]) : 0; }

  static void set(V *dst, const V *src) {
    if (dst == src) return;
    if (dst->dim != src->dim) resize(dst, src->dim, first_prec(src));
    if constexpr (D::plain) {
      if (src->dim > 0) memcpy((void *)dst->data, (const void *)src->data, (size_t)src->dim * sizeof(E));
    } else {
      for (int i = 0; i < src->dim; i++) D::copy(&dst->data[i], &src->data[i]);
    }
  }

  static void init_copy(V *dst, const V *src) {
    init3(dst, src->dim, first_prec(src));
    set(dst, src);
  }

  static void set_el_c(V *v, const E *x, int i) {
    if (i < 0 || i >= v->dim) vec_index_error();
    D::copy(&v->data[i], x);
  }

  static void zero(V *v) {
    if constexpr (D::plain) {
      if (v->dim > 0) memset((void *)v->data, 0, (size_t)v->dim * sizeof(E));
    } else {
      for (int i = 0; i < v->dim; i++) D::zero(&v->data[i]);
    }
  }

  static void set_zero(V *v) { resize(v, 0, 0); }

  static int is_zero(const V *v) {
    for (int i = v->dim - 1; i >= 0; i--)
      if (!D::is_zero(&v->data[i])) return 0;
    return 1;
  }

  static void out(const V *v) {
    printf("[ ");
    for (int i = 0; i < v->dim; i++) {
      if (i) printf(", ");
      D::out(&v->data[i]);
    }
    printf(" ]");
  }
};

}  // namespace sarn

#endif
