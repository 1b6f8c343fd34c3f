// The vector template over its nine domains.
#include <gtest/gtest.h>
#include <math.h>

#include <string>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/vec.h"

namespace {

// The exported operations of one domain, with a way to write and read a
// small integer value k into an element.
#define VEC_OPS(dom)                                        \
  using V = vec_##dom;                                      \
  using E = dom;                                            \
  static constexpr const char *name = #dom;                 \
  static void init(V *v) { vec_##dom##_init(v); }           \
  static void init2(V *v, int n) { vec_##dom##_init2(v, n); } \
  static void init3(V *v, int n, int p) { vec_##dom##_init3(v, n, p); } \
  static V *init_ptr(int n, int p) { return vec_##dom##_init_ptr(n, p); } \
  static void clear(V *v) { vec_##dom##_clear(v); }         \
  static void set_root(V *v) { vec_##dom##_set_root(v); }   \
  static void unset_root(V *v) { vec_##dom##_unset_root(v); } \
  static void fit(V *v, int n) { vec_##dom##_fit(v, n, 0); } \
  static void resize(V *v, int n, int p) { vec_##dom##_resize(v, n, p); } \
  static void reduce_dim(V *v, int n) { vec_##dom##_reduce_dim(v, n); } \
  static void shift(V *v, int a, int b) { vec_##dom##_shift(v, a, b); } \
  static void swap_els(V *v, int i, int j) { vec_##dom##_swap_els(v, i, j); } \
  static void swap(V *a, V *b) { vec_##dom##_swap(a, b); }  \
  static void init_copy(V *d, const V *s) { vec_##dom##_init_copy(d, s); } \
  static void set_el_c(V *v, const E *x, int i) { vec_##dom##_set_el_c(v, x, i); } \
  static void set(V *d, const V *s) { vec_##dom##_set(d, s); } \
  static void zero(V *v) { vec_##dom##_zero(v); }           \
  static void set_zero(V *v) { vec_##dom##_set_zero(v); }   \
  static int is_zero(const V *v) { return vec_##dom##_is_zero(v); } \
  static int get_dim(const V *v) { return vec_##dom##_get_dim(v); } \
  static E *get_el(const V *v, int i) { return vec_##dom##_get_el(v, i); } \
  static void out(const V *v) { vec_##dom##_out(v); }

// Adapter for MPFR numbers. A test value k is stored as k * 2^300, far beyond machine integers;
// the scaling only moves the exponent, so it is exact.
struct Bfr {
  VEC_OPS(bfr)
  static void put(E *x, long k) { mpfr_set_si(x, k, MPFR_RNDN); mpfr_mul_2si(x, x, 300, MPFR_RNDN); }
  // The temporary has x's own precision, so undoing the scale loses nothing. It is cleared on each
  // read, which keeps reads from piling up storage.
  static long get(const E *x) { mpfr_t t; mpfr_init2(t, mpfr_get_prec(x)); mpfr_mul_2si(t, x, -300, MPFR_RNDN); long k = mpfr_get_si(t, MPFR_RNDN); mpfr_clear(t); return k; }
};
struct Bfi {
  VEC_OPS(bfi)
  static void put(E *x, long k) { mpfi_set_si(x, k); mpfi_mul_2si(x, x, 300); }
  // Reads the right endpoint only; put stores a point interval, so the left one agrees for small
  // k.
  static long get(const E *x) { mpfr_t t; mpfr_init2(t, mpfr_get_prec(&x->right)); mpfr_mul_2si(t, &x->right, -300, MPFR_RNDN); long k = mpfr_get_si(t, MPFR_RNDN); mpfr_clear(t); return k; }
};
// For k other than 0 the stored integer has more than 300 bits and spans several limbs, so copies
// and moves must carry limb data outside the element record.
struct Bz {
  VEC_OPS(bz)
  static void put(E *x, long k) { mpz_set_si(x, k); mpz_mul_2exp(x, x, 300); }
  static long get(const E *x) { mpz_t t; mpz_init(t); mpz_tdiv_q_2exp(t, x, 300); long k = mpz_get_si(t); mpz_clear(t); return k; }
};
struct Dbl {
  VEC_OPS(dbl)
  static void put(E *x, long k) { *x = (double)k; }
  static long get(const E *x) { return (long)*x; }
};
struct Intgr {
  VEC_OPS(intgr)
  static void put(E *x, long k) { *x = (int)k; }
  static long get(const E *x) { return *x; }
};
struct Zp64 {
  VEC_OPS(zp64)
  static void put(E *x, long k) { *x = (uint64_t)k; }
  static long get(const E *x) { return (long)*x; }
};
struct Zp32 {
  VEC_OPS(zp32)
  static void put(E *x, long k) { *x = (uint32_t)k; }
  static long get(const E *x) { return (long)*x; }
};
// w1 holds the negated lower endpoint and w2 the upper one, so the point k is stored as (-k, k).
struct Fi64 {
  VEC_OPS(fi64)
  static void put(E *x, long k) { x->w1 = -(double)k; x->w2 = (double)k; }
  static long get(const E *x) { return (long)x->w2; }
};
// Each endpoint is a sum of two doubles: w1 + w2 is the negated lower end and w3 + w4 the upper.
// Small k needs only the first of each pair.
struct Fi128 {
  VEC_OPS(fi128)
  static void put(E *x, long k) { x->w1 = -(double)k; x->w2 = 0; x->w3 = (double)k; x->w4 = 0; }
  static long get(const E *x) { return (long)x->w3; }
};

// Every test computes inside a computation level of its own: GMP, MPFR and
// MPFI allocate on the thread's heap, under a mark.
template <class T>
class VecAll : public HeapTest {
 protected:
  // A vector 0, 1, ..., n - 1 (times the domain's scale).
  void fill(typename T::V *v, int n) {
    // The vector is initialised here, so v needs no earlier init, and a buffer it already owned
    // would be forgotten. 128 bits hold the small test values exactly.
    T::init3(v, n, 128);
    for (int i = 0; i < n; i++) T::put(T::get_el(v, i), i);
  }
  // Goes by the dimension, not by the allocated slots, so spare capacity never shows up in a
  // comparison.
  std::vector<long> values(const typename T::V *v) {
    std::vector<long> out;
    for (int i = 0; i < T::get_dim(v); i++) out.push_back(T::get(T::get_el(v, i)));
    return out;
  }
};

using Domains = ::testing::Types<Bfr, Bfi, Bz, Dbl, Intgr, Zp64, Zp32, Fi64, Fi128>;
TYPED_TEST_SUITE(VecAll, Domains);

TYPED_TEST(VecAll, EmptyRecordsAndZeroLength) {
  using T = TypeParam;
  typename T::V v;
  T::init(&v);
  EXPECT_EQ(v.dim, 0);
  EXPECT_EQ(v.alloc, 0);
  EXPECT_EQ((void *)v.data, (void *)nullptr);
  // Clearing an empty record, even twice, leaves it empty, so callers need not track whether it
  // was cleared already.
  T::clear(&v);
  T::clear(&v);
  EXPECT_EQ((void *)v.data, (void *)nullptr);
  // Length zero made by init2 differs from a fresh record: alloc is 0 in both, but data is not
  // null here.
  T::init2(&v, 0);
  EXPECT_EQ(v.dim, 0);
  EXPECT_EQ(v.alloc, 0);
  EXPECT_NE((void *)v.data, (void *)nullptr);
  EXPECT_EQ(T::is_zero(&v), 1);
  T::clear(&v);
  EXPECT_EQ((void *)v.data, (void *)nullptr);
}

TYPED_TEST(VecAll, GrowthToTwiceTheRequestAndNewElementsZero) {
  using T = TypeParam;
  typename T::V v;
  this->fill(&v, 3);
  // The request for 4 exceeds the 3 slots, so twice the request, 8, is allocated.
  T::fit(&v, 4);
  EXPECT_EQ(v.alloc, 8);
  T::reduce_dim(&v, 3);
  typename T::V w;
  this->fill(&w, 3);
  T::fit(&w, 3);
  EXPECT_EQ(w.alloc, 3);  // no growth when it fits
  T::resize(&w, 5, 128);
  EXPECT_EQ(w.alloc, 10);
  EXPECT_EQ(w.dim, 5);
  // Doubles gained by growing are left unset, so their values cannot be compared; the other
  // domains start them at zero.
  if (!std::is_same_v<T, Dbl>) {
    EXPECT_EQ(this->values(&w), (std::vector<long>{0, 1, 2, 0, 0})) << T::name;
  }
  // Shrinking keeps the buffer of 10 slots, so growing again within it needs no new allocation.
  T::resize(&w, 2, 0);
  EXPECT_EQ(w.alloc, 10);
  EXPECT_EQ(this->values(&w), (std::vector<long>{0, 1}));
  T::resize(&w, 11, 128);
  EXPECT_EQ(w.alloc, 22);
  // set_zero makes the vector empty but keeps its capacity, whereas zero keeps the dimension and
  // clears the values.
  T::set_zero(&w);
  EXPECT_EQ(w.dim, 0);
  EXPECT_EQ(w.alloc, 22);
  T::clear(&w);
  T::clear(&v);
}

TYPED_TEST(VecAll, ShiftSwapSetAndCopy) {
  using T = TypeParam;
  typename T::V v, w, c;
  this->fill(&v, 5);
  // Moves elements 2 to 4, both ends included, to the front. The tail keeps its old values and the
  // dimension stays 5, so 0 1 2 3 4 becomes 2 3 4 3 4.
  T::shift(&v, 2, 4);
  EXPECT_EQ(this->values(&v), (std::vector<long>{2, 3, 4, 3, 4}));
  // A range whose end lies before its start moves nothing.
  T::shift(&v, 3, 2);
  EXPECT_EQ(this->values(&v), (std::vector<long>{2, 3, 4, 3, 4}));
  T::swap_els(&v, 0, 4);
  EXPECT_EQ(this->values(&v), (std::vector<long>{4, 3, 4, 3, 2}));
  this->fill(&w, 2);
  T::swap(&v, &w);
  EXPECT_EQ(v.dim, 2);
  EXPECT_EQ(w.dim, 5);
  // v came out of the swap with 2 elements and has to grow to take w's 5.
  T::set(&v, &w);
  EXPECT_EQ(this->values(&v), (std::vector<long>{4, 3, 4, 3, 2}));
  // Copying a vector onto itself must be accepted.
  T::set(&v, &v);
  T::init_copy(&c, &w);
  EXPECT_EQ(this->values(&c), this->values(&w));
  EXPECT_NE((void *)c.data, (void *)w.data);
  typename T::E x;
  // For the multiprecision domains this byte copy shares its limbs with w's element 1. It may only
  // be read, must not be cleared, and is valid only while w's element stays as it is.
  memcpy((void *)&x, (const void *)T::get_el(&w, 1), sizeof x);  // an element record to copy from
  T::set_el_c(&c, &x, 4);
  EXPECT_EQ(T::get(T::get_el(&c, 4)), 3);
  EXPECT_EQ(T::is_zero(&c), 0);
  T::zero(&c);
  EXPECT_EQ(T::is_zero(&c), 1);
  EXPECT_EQ(c.dim, 5);
  T::clear(&c);
  T::clear(&v);
  T::clear(&w);
}

TYPED_TEST(VecAll, SurvivesACollectionWithIdenticalValues) {
  using T = TypeParam;
  vemo_heap *h = this->h;
  typename T::V keep, junk;
  mark_heap(h);
  char *pos = h->top->pos;
  T::init(&keep);
  T::init2(&junk, 50);
  // The two vectors grow in turn, so keep's storage is interleaved with junk and with its own
  // outgrown buffers. keep's capacity goes 2, 6, 14, 30, 62 as the requests pass each limit.
  for (int i = 0; i < 40; i++) {
    T::resize(&keep, i + 1, 256);
    T::put(T::get_el(&keep, i), 1000 + i);
    T::resize(&junk, 50 + i, 256);
  }
  // Only keep is registered, so junk may be dropped. It has to happen before the collection, which
  // moves the buffer and must update keep.data.
  T::set_root(&keep);
  collecte_heap(h);
  char *end = h->current->cur;
  unmark_heap(h);
  // Everything kept lies packed above the mark; a plain vector is its buffer alone.
  EXPECT_EQ(h->current, h->top->page);
  // The block starts 8 bytes before the data pointer, so that address is what is compared with the
  // mark's position.
  EXPECT_GE((char *)keep.data - 8, pos);
  EXPECT_LT((char *)keep.data, end);
  // Multiprecision elements own limb storage besides the buffer, so exact positions are checked
  // for the plain domains only.
  constexpr bool multiprecision = std::is_same_v<T, Bz> || std::is_same_v<T, Bfr> || std::is_same_v<T, Bfi>;
  if (!multiprecision) {
    EXPECT_EQ((char *)keep.data - 8, pos);
    // Adding 15 and clearing the low three bits rounds the size up to a multiple of 8 and adds the
    // 8 bytes in front: 244 bytes become 248 + 8 = 256.
    EXPECT_EQ(end, pos + ((keep.alloc * sizeof(typename T::E) + 15) & ~(size_t)7));
  }
  EXPECT_EQ(keep.dim, 40);
  for (int i = 0; i < 40; i++) ASSERT_EQ(T::get(T::get_el(&keep, i)), 1000 + i) << T::name << " " << i;
  // After the collection the vector is ordinary: it grows and clears.
  T::resize(&keep, 100, 64);
  // 100 exceeds the capacity of 62, so the values must survive another move to a new buffer.
  EXPECT_EQ(T::get(T::get_el(&keep, 39)), 1039);
  T::clear(&keep);
}

TYPED_TEST(VecAll, UnsetRootDropsTheEntries) {
  using T = TypeParam;
  typename T::V v;
  mark_heap(this->h);
  this->fill(&v, 3);
  T::set_root(&v);
  // How many entries a vector registers depends on its domain, so only a lower bound is checked;
  // unset_root must remove all of them.
  EXPECT_GE(this->h->nb_objects, 1u);
  T::unset_root(&v);
  EXPECT_EQ(this->h->nb_objects, 0u);
  typename T::V e;
  T::init(&e);
  // An empty vector has no buffer to keep alive and registers nothing.
  T::set_root(&e);
  EXPECT_EQ(this->h->nb_objects, 0u);
  restore_heap(this->h);
  unmark_heap(this->h);
}

TYPED_TEST(VecAll, InitPtrMakesARecordOnTheHeap) {
  using T = TypeParam;
  typename T::V *v = T::init_ptr(4, 64);
  EXPECT_EQ(v->dim, 4);
  EXPECT_EQ(v->alloc, 4);
  T::clear(v);
  // Clearing frees the contents but leaves the record itself readable.
  EXPECT_EQ(v->dim, 0);
}

TYPED_TEST(VecAll, OutOfBoundsAndOversizedRequestsEndTheProcess) {
  using T = TypeParam;
  typename T::V v;
  this->fill(&v, 2);
  typename T::E x;
  memcpy((void *)&x, (const void *)T::get_el(&v, 0), sizeof x);
  // The call runs in a child process, so v is unchanged here for the calls that follow. With
  // dimension 2, index 2 is the first invalid one.
  EXPECT_EXIT(T::set_el_c(&v, &x, 2), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(T::set_el_c(&v, &x, -1), testing::ExitedWithCode(1), "");
  T::set_el_c(&v, &x, 1);
  EXPECT_EXIT(T::init2(&v, -1), testing::ExitedWithCode(1), "");
  // Even at four bytes an element, 2^30 elements come to 4 GiB, so the request is refused in the
  // smallest domains too.
  EXPECT_EXIT(T::resize(&v, 1 << 30, 0), testing::ExitedWithCode(1), "");
}

// Message texts, written to standard output.
class VecOut : public HeapTest {};

TEST_F(VecOut, FailureTextsAreExact) {
  vec_intgr v;
  vec_intgr_init2(&v, 1);
  // The texts go to standard output: check them in a child that redirects it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        vec_intgr_set_el_c(&v, v.data, 1);
      },
      testing::ExitedWithCode(1), "^Error\\. Index out of bounds\\.$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        vec_intgr_init2(&v, INT32_MAX);
      },
      testing::ExitedWithCode(1), "^Error\\. Memory allocation was unsuccessful\\. \n$");
}

// Growth asks for twice the request but never for more slots than one heap
// block holds: just past half that many the buffer gets the largest size,
// past the largest size the process ends.  (The doubles are left unset, so
// the 4 GiB buffer is hardly touched.)
TEST_F(VecOut, GrowthIsCappedAtTheLargestBuffer) {
  const int most = (int)(SARN_HEAP_MAX / sizeof(double));
  vec_dbl v;
  vec_dbl_init(&v);
  EXPECT_EXIT(vec_dbl_fit(&v, most + 1, 0), testing::ExitedWithCode(1), "");
  // Twice this request is most + 1 or most + 2, depending on whether most is odd or even, so the
  // doubling is cut back to exactly most.
  vec_dbl_resize(&v, most / 2 + 1, 0);
  EXPECT_EQ(v.alloc, most);
  v.data[most - 1] = 2.5;  // the whole buffer is there
  vec_dbl_fit(&v, most, 0);
  EXPECT_EQ(v.alloc, most);
  vec_dbl_clear(&v);
}

TEST_F(VecOut, PrintersWriteTheDomainsText) {
  struct Case { std::string got, want; };
  std::vector<Case> cases;
  auto capture = [](auto fn) {
    testing::internal::CaptureStdout();
    fn();
    // The printers' text may still sit in the stdio buffer, so it is flushed before the capture is
    // read.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  };
  vec_intgr vi;
  vec_intgr_init(&vi);
  cases.push_back({capture([&] { vec_intgr_out(&vi); }), "[  ]"});
  vec_intgr_init2(&vi, 3);
  // Element 1 is left alone: init2 sets integers to zero, and the printed text relies on it.
  vi.data[0] = -1; vi.data[2] = 7;
  cases.push_back({capture([&] { vec_intgr_out(&vi); }), "[ -1, 0, 7 ]"});
  vec_fi64 vf;
  vec_fi64_init2(&vf, 1);
  vf.data[0].w1 = 1;
  vf.data[0].w2 = 2;
  cases.push_back({capture([&] { vec_fi64_out(&vf); }), "[ [-1, 2] ]"});
  vec_fi128 vq;
  vec_fi128_init2(&vq, 1);
  // The lower end prints as -(1.5 + 0.25) = -1.75 and the upper as 2 + 0.5 = 2.5.
  vq.data[0] = {1.5, 0.25, 2, 0.5};
  cases.push_back({capture([&] { vec_fi128_out(&vq); }), "[ [-1.75, 2.5] ]"});
  vec_dbl vd;
  vec_dbl_init2(&vd, 2);
  vd.data[0] = 0.5; vd.data[1] = -2;
  cases.push_back({capture([&] { vec_dbl_out(&vd); }), "[ 0.500000, -2.000000 ]"});
  vec_zp64 vz;
  vec_zp64_init2(&vz, 1);
  vz.data[0] = 18446744073709551615ull;
  cases.push_back({capture([&] { vec_zp64_out(&vz); }), "[ 18446744073709551615 ]"});
  vec_zp32 v3;
  vec_zp32_init2(&v3, 2);
  v3.data[1] = 4294967295u;
  cases.push_back({capture([&] { vec_zp32_out(&v3); }), "[ 0, 4294967295 ]"});
  vec_bz vb;
  vec_bz_init2(&vb, 2);
  mpz_set_str(&vb.data[1], "-123456789012345678901234567890", 10);
  cases.push_back({capture([&] { vec_bz_out(&vb); }), "[ 0, -123456789012345678901234567890 ]"});
  vec_bfr vr;
  vec_bfr_init3(&vr, 1, 10);
  mpfr_set_d(vr.data, 0.75, MPFR_RNDN);
  cases.push_back({capture([&] { vec_bfr_out(&vr); }), "[ 7.5000e-1 ]"});
  vec_bfi vi2;
  vec_bfi_init3(&vi2, 1, 10);
  mpfi_interv_si(vi2.data, 1, 2);
  cases.push_back({capture([&] { vec_bfi_out(&vi2); }), "[ [1.0000e0,2.0000e0] ]"});
  for (auto &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(VecOut, PrecisionRulesOfTheFloatDomains) {
  int dflt = (int)mpfr_get_default_prec();
  vec_bfi i;
  vec_bfi_init(&i);
  vec_bfi_resize(&i, 1, 0);
  // Precision 0 stands for the default, and a precision given to resize applies only to the
  // elements it adds: element 0 keeps the default and element 1 gets 200 bits.
  vec_bfi_resize(&i, 2, 200);
  EXPECT_EQ(bfi_get_prec(&i.data[0]), dflt);
  EXPECT_EQ(bfi_get_prec(&i.data[1]), 200);
  vec_bfi j;
  vec_bfi_init2(&j, 1);
  EXPECT_EQ(bfi_get_prec(&j.data[0]), dflt);
  EXPECT_TRUE(mpfr_nan_p(&j.data[0].left));

  // _set into an empty vector takes the first element's precision for every
  // new element; the others are rounded to it.
  vec_bfr src, dst;
  vec_bfr_init(&src);
  // Growing in two steps gives element 0 a precision of 53 bits and elements 1 and 2 one of 200.
  vec_bfr_resize(&src, 1, 53);
  vec_bfr_resize(&src, 3, 200);
  for (int k = 0; k < 3; k++) {
    mpfr_set_ui(&src.data[k], 1, MPFR_RNDN);
    mpfr_div_ui(&src.data[k], &src.data[k], 3, MPFR_RNDN);
  }
  vec_bfr_init(&dst);
  vec_bfr_set(&dst, &src);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(mpfr_get_prec(&dst.data[k]), 53);
    EXPECT_EQ(mpfr_get_d(&dst.data[k], MPFR_RNDN), 1.0 / 3);
  }
  vec_bfr c;
  vec_bfr_init_copy(&c, &src);
  EXPECT_EQ(mpfr_get_prec(&c.data[2]), 53);
  // Elements that exist keep their own precision.
  vec_bfr_resize(&dst, 1, 0);
  // Element 0 stays at 53 bits while elements 1 and 2 are made anew at 300. The 200-bit source
  // value then fits element 2 exactly.
  vec_bfr_resize(&dst, 3, 300);
  vec_bfr_set(&dst, &src);
  EXPECT_EQ(mpfr_get_prec(&dst.data[0]), 53);
  EXPECT_EQ(mpfr_get_prec(&dst.data[2]), 300);
  EXPECT_EQ(mpfr_cmp(&dst.data[2], &src.data[2]), 0);
}

TEST_F(VecOut, ZeroTestsOfTheDomains) {
  vec_dbl d;
  vec_dbl_init2(&d, 2);
  d.data[0] = -0.0;
  d.data[1] = 0.0;
  EXPECT_EQ(vec_dbl_is_zero(&d), 1);
  d.data[0] = NAN;
  EXPECT_EQ(vec_dbl_is_zero(&d), 0);
  vec_bfr r;
  vec_bfr_init2(&r, 2);  // NaN elements compare as zero
  EXPECT_EQ(vec_bfr_is_zero(&r), 1);
  vec_bfi i;
  vec_bfi_init2(&i, 1);  // NaN endpoints are not zero
  EXPECT_EQ(vec_bfi_is_zero(&i), 0);
  mpfi_set_ui(&i.data[0], 0);
  // Turns the left endpoint into -0, which still has to count as zero.
  mpfr_neg(&i.data[0].left, &i.data[0].left, MPFR_RNDN);
  EXPECT_EQ(vec_bfi_is_zero(&i), 1);
  // Slots 2 and 3 are new and unset, and slot 0 holds NaN. Zeroing must leave +0.0 in all four,
  // which the sign bit shows.
  vec_dbl_resize(&d, 4, 0);
  vec_dbl_zero(&d);
  for (int k = 0; k < 4; k++) EXPECT_FALSE(signbit(d.data[k]));
}

TEST_F(VecOut, SwapThenClearReleasesEachBufferOnce) {
  vec_bz a, b;
  vec_bz_init2(&a, 3);
  vec_bz_init2(&b, 5);
  mpz_set_ui(&a.data[2], 9);
  // The swap exchanges the buffers, so b now owns the 3-element one that was allocated first.
  // Clearing b first therefore frees storage below the newest block.
  vec_bz_swap(&a, &b);
  EXPECT_EQ(mpz_get_ui(&b.data[2]), 9u);
  char *cur = h->current->cur;
  vec_bz_clear(&b);  // a freed block below the newest is a hole or nothing
  vec_bz_clear(&a);
  EXPECT_LE(h->current->cur, cur);
  // The first clear left a empty, so this one has nothing to release a second time.
  vec_bz_clear(&a);
}

}  // namespace
