// The vector template, written once over the element rules of elem_impl.h,
// and the growth policy of every buffer of elements.  The C names
// (vec_<dom>_<op>) are generated in vec.cpp.
#ifndef SARN_VEC_IMPL_H
#define SARN_VEC_IMPL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "types/elem_impl.h"
#include "types/tuning.h"
#include "types/vec.h"

namespace sarn {

// Ends the process: a buffer the heap cannot give.
[[noreturn]] void vec_alloc_error();
// Ends the process: an index outside the vector.
[[noreturn]] void vec_index_error();

// The largest number of elements of type E that one heap block holds and an
// int counts.
template <class E>
constexpr int64_t max_slots() {
  return (int64_t)(SARN_HEAP_MAX / sizeof(E)) < INT32_MAX ? (int64_t)(SARN_HEAP_MAX / sizeof(E)) : INT32_MAX;
}

// The growth policy: room for `need` elements is made with VEC_GROWTH (two)
// times that many slots, but never more than `most`, the largest count the
// buffer may have; a need beyond `most` is the allocation failure.
inline int64_t grown_capacity(int64_t need, int64_t most) {
  if (need < 0 || need > most) vec_alloc_error();
  return need > most / VEC_GROWTH ? most : VEC_GROWTH * need;
}

// Grows v's buffer (a vector record or any record with its dim, alloc and
// data fields) to grown_capacity(need, most) slots when fewer than `need`
// are there.  The first `alloc` slots are kept; the new ones are neither
// initialised nor counted.
template <class V>
void vec_grow(V *v, int64_t need, int64_t most) {
  using E = std::remove_pointer_t<decltype(v->data)>;
  if (v->alloc >= need) return;
  int64_t cap = grown_capacity(need, most);
  v->data = (E *)vemo_realloc(v->data, (uint32_t)((uint64_t)v->alloc * sizeof(E)), (uint32_t)((uint64_t)cap * sizeof(E)),
                              heap());
  v->alloc = (int)cap;
}

// ---------------------------------------------------------------------------
// The template.

template <class E>
struct Vec {
  using D = Elem<E>;
  using V = typename D::V;

  // Byte length of n slots, or the allocation-failure path when no buffer
  // can hold them.
  static uint32_t bytes(int64_t n) {
    if (n < 0 || n > max_slots<E>()) vec_alloc_error();
    return (uint32_t)((uint64_t)n * sizeof(E));
  }

  static void init_elems(V *v, int from, int to, int prec, bool dflt) {
    if constexpr (D::plain) {
      if constexpr (D::zero_new)
        if (to > from) memset((void *)(v->data + from), 0, (size_t)(to - from) * sizeof(E));
    } else {
      for (int i = from; i < to; i++) {
        if (dflt)
          D::init(&v->data[i]);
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
    v->data = (E *)vemo_alloc(bytes(n), heap());
    v->dim = v->alloc = n;
    init_elems(v, 0, n, prec, dflt);
  }

  static void init2(V *v, int n) { init_n(v, n, 0, true); }
  static void init3(V *v, int n, int prec) { init_n(v, n, prec, false); }

  static V *init_ptr(int n, int prec) {
    V *v = (V *)vemo_alloc(sizeof(V), heap());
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

  static void fit(V *v, int n) { vec_grow(v, n, max_slots<E>()); }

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

  static int first_prec(const V *v) { return v->dim > 0 ? D::prec(&v->data[0]) : 0; }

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

// The C names of the vector template over the elements E, for the record V
// (its operations named V_<operation>).
#define SARN_VEC_DEFINE_AS(V, E)                                                                              \
  void V##_init(V *v) { sarn::Vec<E>::init(v); }                                                              \
  void V##_init2(V *v, int n) { sarn::Vec<E>::init2(v, n); }                                                  \
  void V##_init3(V *v, int n, int prec) { sarn::Vec<E>::init3(v, n, prec); }                                  \
  V *V##_init_ptr(int n, int prec) { return sarn::Vec<E>::init_ptr(n, prec); }                                \
  void V##_clear(V *v) { sarn::Vec<E>::clear(v); }                                                            \
  void V##_set_root(V *v) { sarn::Vec<E>::set_root(v); }                                                      \
  void V##_unset_root(V *v) { sarn::Vec<E>::unset_root(v); }                                                  \
  void V##_fit(V *v, int n, int) { sarn::Vec<E>::fit(v, n); }                                                 \
  void V##_resize(V *v, int n, int prec) { sarn::Vec<E>::resize(v, n, prec); }                                \
  void V##_reduce_dim(V *v, int n) { sarn::Vec<E>::reduce_dim(v, n); }                                        \
  void V##_shift(V *v, int a, int b) { sarn::Vec<E>::shift(v, a, b); }                                        \
  void V##_swap_els(V *v, int i, int j) { sarn::Vec<E>::swap_els(v, i, j); }                                  \
  void V##_swap(V *a, V *b) { sarn::Vec<E>::swap(a, b); }                                                     \
  void V##_init_copy(V *d, const V *s) { sarn::Vec<E>::init_copy(d, s); }                                     \
  void V##_set_el_c(V *v, const E *x, int i) { sarn::Vec<E>::set_el_c(v, x, i); }                             \
  void V##_set(V *d, const V *s) { sarn::Vec<E>::set(d, s); }                                                 \
  void V##_zero(V *v) { sarn::Vec<E>::zero(v); }                                                              \
  void V##_set_zero(V *v) { sarn::Vec<E>::set_zero(v); }                                                      \
  int V##_is_zero(const V *v) { return sarn::Vec<E>::is_zero(v); }                                            \
  int V##_get_dim(const V *v) { return v->dim; }                                                              \
  E *V##_get_el(const V *v, int i) { return &v->data[i]; }                                                    \
  void V##_out(const V *v) { sarn::Vec<E>::out(v); }

#define SARN_VEC_DEFINE(dom) SARN_VEC_DEFINE_AS(vec_##dom, dom)

#endif
