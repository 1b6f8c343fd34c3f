// What the tests of the residue polynomials share: the record side of the two
// widths, FLINT polynomials of the test, and a fixture that computes inside a
// computation level of its own modulo the big prime of the width, with
// conversions to and from FLINT and the check of a result against FLINT's.
#ifndef SARN_TESTS_ZP_SUPPORT_H
#define SARN_TESTS_ZP_SUPPORT_H

#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "poly/dup.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

// The record side of one width: its element and polynomial, the records'
// life, and its big prime as the thread's modulus.
#define ZP_RECORDS(dom)                                                 \
  using W = dom;                                                        \
  using P = dup_##dom;                                                  \
  static constexpr const char *name = #dom;                             \
  static void init(P *p) { vec_##dom##_init(p); }                       \
  static void copy(P *d, const P *s) { vec_##dom##_init_copy(d, s); }   \
  static void resize(P *p, int n) { vec_##dom##_resize(p, n, 0); }

struct Zp64Records {
  ZP_RECORDS(zp64)
  static uint64_t big() { return sarn_prime_below(UINT64_C(1) << 63); }
  static void use(uint64_t p) { zp64_set_modulus(p); }
};

struct Zp32Records {
  ZP_RECORDS(zp32)
  static uint64_t big() { return sarn_prime_below(1u << 30); }
  static void use(uint64_t p) { zp32_set_modulus((unsigned)p); }
};

// A FLINT polynomial of the test.
struct Ref {
  nmod_poly_t f;
  explicit Ref(uint64_t n) { nmod_poly_init(f, n); }
  ~Ref() { nmod_poly_clear(f); }
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  operator nmod_poly_struct *() { return f; }
  operator const nmod_poly_struct *() const { return f; }
};

// Names the typed tests by the width.
struct WidthNames {
  template <class T>
  static std::string GetName(int) {
    return T::name;
  }
};

template <class T>
class ZpTest : public ::testing::Test {
 public:
  using P = typename T::P;
  using W = typename T::W;
  vemo_heap *h = nullptr;
  uint64_t p = 0;
  std::mt19937_64 rng{20240611};

  void SetUp() override {
    sarn_init_once();
    memory_push();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
    use(T::big());
  }
  void TearDown() override {
    restore_heap(h);
    unmark_heap(h);
    memory_pop();
  }
  // q becomes the thread's modulus and the prime of the fixture.
  void use(uint64_t q) {
    p = q;
    T::use(q);
  }

  // f := a random polynomial of length len (top coefficient non-zero) modulo
  // f's prime; with sparse, about half the other coefficients are zero.
  void random_ref(nmod_poly_struct *f, int len, bool sparse = false) {
    uint64_t n = f->mod.n;
    nmod_poly_zero(f);
    for (int i = 0; i < len; i++) nmod_poly_set_coeff_ui(f, i, sparse && rng() % 2 ? 0 : rng() % n);
    if (len > 0 && nmod_poly_length(f) < len) nmod_poly_set_coeff_ui(f, len - 1, 1 + rng() % (n - 1));
  }
  // d := f with zero_tops zero coefficients above its top (a record that is
  // not normalised).
  static void to_dup(P *d, const nmod_poly_struct *f, int zero_tops = 0) {
    int len = (int)nmod_poly_length(f);
    T::init(d);
    T::resize(d, len + zero_tops);
    for (int i = 0; i < len + zero_tops; i++) d->data[i] = (W)(i < len ? f->coeffs[i] : 0);
  }
  static void to_ref(nmod_poly_struct *f, const P *d) {
    nmod_poly_zero(f);
    for (int i = d->dim - 1; i >= 0; i--) nmod_poly_set_coeff_ui(f, i, d->data[i]);
  }
  void random(nmod_poly_struct *f, P *d, int len, int zero_tops = 0, bool sparse = false) {
    random_ref(f, len, sparse);
    to_dup(d, f, zero_tops);
  }
  // f := the polynomial with the given integer coefficients (constant first)
  // reduced modulo f's prime.
  static void poly(nmod_poly_struct *f, const std::vector<long> &c) {
    uint64_t n = f->mod.n;
    nmod_poly_zero(f);
    long i = 0;
    for (long v : c) {
      uint64_t r = (uint64_t)(v < 0 ? -v : v) % n;
      nmod_poly_set_coeff_ui(f, i++, v < 0 && r ? n - r : r);
    }
  }
  // r is normalised and equal to f.
  static testing::AssertionResult same(const P *r, const nmod_poly_struct *f) {
    long len = nmod_poly_length(f);
    if (r->dim != len) return testing::AssertionFailure() << T::name << ": length " << r->dim << ", expected " << len;
    for (long i = 0; i < len; i++)
      if ((uint64_t)r->data[i] != f->coeffs[i])
        return testing::AssertionFailure() << T::name << ": coefficient " << i << " is " << (uint64_t)r->data[i]
                                           << ", expected " << f->coeffs[i];
    return testing::AssertionSuccess();
  }
  // r holds the same record contents as before (len and coefficients).
  static testing::AssertionResult unchanged(const P *r, const P *before) {
    if (r->dim != before->dim) return testing::AssertionFailure() << "length " << r->dim << ", was " << before->dim;
    for (int i = 0; i < r->dim; i++)
      if (r->data[i] != before->data[i]) return testing::AssertionFailure() << "coefficient " << i << " changed";
    return testing::AssertionSuccess();
  }
  // An output record holding other data, longer than most results.
  void junk(P *r) {
    Ref f(p);
    random(f, r, 40);
  }
  int tops() { return (int)(rng() % 3); }

  // The output of a call on copies x of a and y of b: a fresh record r full
  // of other data (way 0), x itself (way 1) or y itself (way 2).
  P *output(int way, P *x, P *y, P *r, const P *a, const P *b) {
    T::copy(x, a);
    T::copy(y, b);
    junk(r);
    return way == 0 ? r : way == 1 ? x : y;
  }
};

#endif
