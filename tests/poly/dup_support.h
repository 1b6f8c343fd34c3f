// What the tests of the dense univariate polynomials share: the C names of
// one domain as members of a test's domain record, host mode for FLINT and
// FLINT objects living in it, a fixture computing on the thread's heap, the
// subresultant sequence by its determinant definition, the names of typed
// tests, and the ways a binary operation's output can share its record.
#ifndef SARN_TEST_DUP_SUPPORT_H
#define SARN_TEST_DUP_SUPPORT_H

#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "poly/dup.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

// Host mode inside the computation: FLINT's integers use malloc.
struct Host {
  Host() { memory_suspend(); }
  ~Host() { memory_resume(); }
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;
};

// A FLINT object made and cleared in host mode.
template <class X, void (*Init)(X *), void (*Clear)(X *)>
struct HostObject {
  X v[1];
  HostObject() {
    Host h;
    Init(v);
  }
  ~HostObject() {
    Host h;
    Clear(v);
  }
  HostObject(const HostObject &) = delete;
  HostObject &operator=(const HostObject &) = delete;
};

// A fixture whose every test runs inside a computation level with a heap
// mark of its own (h, the thread's default heap).
class InComputation : public ::testing::Test {
 public:
  vemo_heap *h = nullptr;
  void SetUp() override {
    sarn_init_once();
    memory_push();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
  }
  void TearDown() override {
    restore_heap(h);
    unmark_heap(h);
    memory_pop();
  }
};

// The operations of the domain dom, as static members of the record that
// expands this.
#define DUP_OPS(dom)                                                    \
  using P = dup_##dom;                                                  \
  using E = dom;                                                        \
  static constexpr auto normalize = dup_##dom##_normalize;              \
  static constexpr auto one = dup_##dom##_one;                          \
  static constexpr auto set_ui = dup_##dom##_set_ui;                    \
  static constexpr auto set_si = dup_##dom##_set_si;                    \
  static constexpr auto set_si_array = dup_##dom##_set_si_array;        \
  static constexpr auto get_coeff = dup_##dom##_get_coeff;              \
  static constexpr auto set_coeff = dup_##dom##_set_coeff;              \
  static constexpr auto set_coeff_si = dup_##dom##_set_coeff_si;        \
  static constexpr auto is_one = dup_##dom##_is_one;                    \
  static constexpr auto equal = dup_##dom##_equal;                      \
  static constexpr auto add = dup_##dom##_add;                          \
  static constexpr auto sub = dup_##dom##_sub;                          \
  static constexpr auto neg = dup_##dom##_neg;                          \
  static constexpr auto scalar_mul = dup_##dom##_scalar_mul;            \
  static constexpr auto scalar_mul_add = dup_##dom##_scalar_mul_add;    \
  static constexpr auto shift_left = dup_##dom##_shift_left;            \
  static constexpr auto shift_right = dup_##dom##_shift_right;          \
  static constexpr auto truncate = dup_##dom##_truncate;                \
  static constexpr auto reverse = dup_##dom##_reverse;                  \
  static constexpr auto derivative = dup_##dom##_derivative;            \
  static constexpr auto eval = dup_##dom##_eval;                        \
  static constexpr auto mul_trunc_school = dup_##dom##_mul_trunc_school; \
  static constexpr auto mul_school = dup_##dom##_mul_school;            \
  static constexpr auto pseudo_divrem = dup_##dom##_pseudo_divrem;      \
  static constexpr auto pseudo_rem = dup_##dom##_pseudo_rem;            \
  static constexpr auto subresultants = dup_##dom##_subresultants;      \
  static constexpr auto mul_add = dup_##dom##_mul_add;                  \
  static void init(P *p) { vec_##dom##_init(p); }                       \
  static void copy(P *d, const P *s) { vec_##dom##_init_copy(d, s); }

// The subresultants S_0 .. S_(p-1) of a and b (p = deg a > deg b = q >= 0)
// by their determinant definition: S_(p-1) = b, S_q = lc(b)^(p-q-1) b, zero
// in between, and for j < q the coefficient of x^i is the determinant of the
// rows x^(q-j-1) a, ..., a, x^(p-j-1) b, ..., b (coefficients from the top
// power down) cut to their first p+q-2j-1 columns and the column of x^i.
struct DetSequence {
  int p = 0;
  fmpz_poly_struct *S = nullptr;
  DetSequence(const fmpz_poly_struct *a, const fmpz_poly_struct *b) {
    Host host;
    p = (int)fmpz_poly_degree(a);
    int q = (int)fmpz_poly_degree(b);
    S = new fmpz_poly_struct[p];
    for (int j = 0; j < p; j++) fmpz_poly_init(&S[j]);
    fmpz_poly_set(&S[p - 1], b);
    fmpz_t c;
    fmpz_init(c);
    fmpz_pow_ui(c, fmpz_poly_lead(b), (ulong)(p - q - 1));
    fmpz_poly_scalar_mul_fmpz(&S[q], b, c);
    for (int j = 0; j < q; j++) {
      int n = p + q - 2 * j;
      fmpz_mat_t M;
      fmpz_mat_init(M, n, n);
      for (int i = 0; i <= j; i++) {
        for (int row = 0; row < n; row++) {
          // Row `row` is x^m f with f = a for the first q - j rows.
          bool of_a = row < q - j;
          const fmpz_poly_struct *f = of_a ? a : b;
          int m = of_a ? q - j - 1 - row : p - j - 1 - (row - (q - j));
          for (int col = 0; col < n; col++) {
            int pw = col < n - 1 ? p + q - j - 1 - col : i;
            if (pw >= m)
              fmpz_poly_get_coeff_fmpz(fmpz_mat_entry(M, row, col), f, pw - m);
            else
              fmpz_zero(fmpz_mat_entry(M, row, col));
          }
        }
        fmpz_mat_det(c, M);
        fmpz_poly_set_coeff_fmpz(&S[j], i, c);
      }
      fmpz_mat_clear(M);
    }
    fmpz_clear(c);
  }
  // No leading coefficient of S_0 .. S_(q-1) vanishes (no degree gap
  // beyond the first).
  bool normal() const {
    Host host;
    for (int j = 0; j + 1 < p; j++)
      if (fmpz_poly_degree(&S[j]) >= 0 && fmpz_poly_degree(&S[j]) != j) return false;
    for (int j = 0; j + 1 < p; j++)
      if (fmpz_poly_degree(&S[j]) < 0 && j < fmpz_poly_degree(&S[p - 1])) return false;
    return true;
  }
  ~DetSequence() {
    Host host;
    for (int j = 0; j < p; j++) fmpz_poly_clear(&S[j]);
    delete[] S;
  }
  DetSequence(const DetSequence &) = delete;
  DetSequence &operator=(const DetSequence &) = delete;
};

// Pairs a, b with their subresultants S_0, S_1, ... (coefficients from the
// constant term up; S_j for j below deg a, the zero polynomial where none is
// given).
struct KnownSubresultants {
  std::initializer_list<long> a, b;
  std::initializer_list<long> S[6];
};
inline const KnownSubresultants known_subresultants[] = {
    {{1, 0, 0, 1}, {0, 2}, {{-8}, {0, 4}, {0, 2}}},
    {{1, 0, 0, 0, 1}, {0, 0, 2}, {{16}, {-8}, {0, 0, 4}, {0, 0, 2}}},
    {{1, 1, 0, 0, 0, 1}, {1, 0, 0, 1}, {{4}, {2, 2}, {-1, -1, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}}},
    {{0, 0, 0, 1}, {5}, {{125}, {}, {5}}},
    {{-6, 11, -6, 1}, {2, -3, 1}, {{}, {}, {2, -3, 1}}},
    {{1, 1, 1}, {1, 2}, {{3}, {1, 2}}},
    // Zero top coefficients are ignored.
    {{1, 1, 1, 0, 0}, {1, 2, 0}, {{3}, {1, 2}}},
};

// Names the typed tests by the domain record's name.
struct DomainNames {
  template <class T>
  static std::string GetName(int) {
    return T::name;
  }
};

// The ways an output of a binary operation can share its record: fresh (and
// full of other data), the first input, the second input, and one record
// for both inputs with a fresh output.
enum Share { FRESH, INTO_A, INTO_B, SAME_INPUTS };
constexpr Share SHARES[] = {FRESH, INTO_A, INTO_B, SAME_INPUTS};

// Runs op(out, x, y) on copies of a and b in the given sharing and returns
// the output record; same_inputs tells the reference to use (a, a).
template <class T, class Fix, class Op>
typename T::P *run_binary(Fix *fx, Share s, Op op, const typename T::P *a, const typename T::P *b, typename T::P *store) {
  typename T::P *x = &store[0], *y = &store[1], *r = &store[2];
  T::copy(x, a);
  T::copy(y, s == SAME_INPUTS ? a : b);
  fx->junk(r);
  switch (s) {
    case FRESH:
      op(r, x, y);
      return r;
    case INTO_A:
      op(x, x, y);
      return x;
    case INTO_B:
      op(y, x, y);
      return y;
    case SAME_INPUTS:
      op(r, x, x);
      return r;
  }
  return nullptr;
}

#endif
