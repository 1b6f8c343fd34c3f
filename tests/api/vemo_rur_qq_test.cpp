// The RUR-over-the-rationals host entries: katsura-4 solved by
// vemo_rur_qq_f4c at 1 and 4 workers (one component, the same at both) with
// its 12 real solutions from vemo_real_solve, each box making every input
// polynomial contain 0 in interval arithmetic; {x^2 - 2, y^2 - 3} with its
// four boxes around (+-sqrt 2, +-sqrt 3); {x^2 + 1, y - 1} with no real
// solution; vemo_rur_qq fed the F4 object's two image callbacks against
// vemo_rur_qq_f4c on the same separating variable; driver results other than
// 1; a table of bad input per entry with its messages; every failing copy
// and interrupts.
#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"

namespace {

// A polynomial as (coefficient, exponents) terms.
using Terms = std::vector<std::pair<long, std::vector<int>>>;

// A system as the host gives it: term counts, exponent rows, coefficient
// pointers (host integers).
struct System {
  int nvars;
  std::vector<Terms> polys;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  System(int n, const std::vector<Terms> &P) : nvars(n), polys(P) {
    size_t T = 0;
    for (const Terms &f : P) T += f.size();
    z.resize(T);
    size_t t = 0;
    for (const Terms &f : P) {
      nterms.push_back((int)f.size());
      for (const auto &term : f) {
        mpz_init_set_si(&z[t], term.first);
        p.push_back(&z[t++]);
        exps.insert(exps.end(), term.second.begin(), term.second.end());
      }
    }
  }
  System(const System &) = delete;
  ~System() {
    for (auto &x : z) mpz_clear(&x);
  }
  int npolys() const { return (int)polys.size(); }
  vemo_rur_qq_t *f4c(int sepvar, int workers, int *st, int bits = 28) const {
    return vemo_rur_qq_f4c(nvars, npolys(), nterms.data(), exps.data(), p.data(), sepvar, 0, bits, 200000, workers, st);
  }
};

std::vector<int> e(int n, std::vector<std::pair<int, int>> powers) {
  std::vector<int> v((size_t)n, 0);
  for (auto &vp : powers) v[(size_t)vp.first] = vp.second;
  return v;
}

const System &katsura4() {
  auto m = [](std::vector<std::pair<int, int>> pw) { return e(5, pw); };
  static const System k(
      5, {{{1, m({{0, 2}})}, {2, m({{1, 2}})}, {2, m({{2, 2}})}, {2, m({{3, 2}})}, {2, m({{4, 2}})}, {-1, m({{0, 1}})}},
          {{2, m({{0, 1}, {1, 1}})},
           {2, m({{1, 1}, {2, 1}})},
           {2, m({{2, 1}, {3, 1}})},
           {2, m({{3, 1}, {4, 1}})},
           {-1, m({{1, 1}})}},
          {{2, m({{0, 1}, {2, 1}})},
           {1, m({{1, 2}})},
           {2, m({{1, 1}, {3, 1}})},
           {2, m({{2, 1}, {4, 1}})},
           {-1, m({{2, 1}})}},
          {{2, m({{0, 1}, {3, 1}})}, {2, m({{1, 1}, {2, 1}})}, {2, m({{1, 1}, {4, 1}})}, {-1, m({{3, 1}})}},
          {{1, m({{0, 1}})},
           {2, m({{1, 1}})},
           {2, m({{2, 1}})},
           {2, m({{3, 1}})},
           {2, m({{4, 1}})},
           {-1, {0, 0, 0, 0, 0}}}});
  return k;
}

// x^2 - 2, y^2 - 3, z - x - y: z, the last variable, separates the four
// points.
const System &sqrt23z() {
  static const System s(3, {{{1, {2, 0, 0}}, {-2, {0, 0, 0}}},
                            {{1, {0, 2, 0}}, {-3, {0, 0, 0}}},
                            {{1, {0, 0, 1}}, {-1, {1, 0, 0}}, {-1, {0, 1, 0}}}});
  return s;
}

// x^2 - 2, y^2 - 3.
const System &sqrt23() {
  static const System s(2, {{{1, {2, 0}}, {-2, {0, 0}}}, {{1, {0, 2}}, {-3, {0, 0}}}});
  return s;
}

// Every polynomial of the system evaluated at a box in interval arithmetic
// contains 0.
bool box_solves(const System &S, const __mpfi_struct *box) {
  mpfi_t sum, term, pw;
  mpfi_init2(sum, 256);
  mpfi_init2(term, 256);
  mpfi_init2(pw, 256);
  bool ok = true;
  for (const Terms &f : S.polys) {
    mpfi_set_ui(sum, 0);
    for (const auto &t : f) {
      mpfi_set_si(term, t.first);
      for (int v = 0; v < S.nvars; v++)
        for (int k = 0; k < t.second[(size_t)v]; k++) mpfi_mul(term, term, &box[v]);
      mpfi_add(sum, sum, term);
    }
    ok = ok && mpfi_has_zero(sum);
  }
  mpfi_clear(sum);
  mpfi_clear(term);
  mpfi_clear(pw);
  return ok;
}

// An integer in decimal (in a buffer of ours: GMP's allocator may be the
// library's heap here).
std::string dec(mpz_srcptr z) {
  std::vector<char> buf(mpz_sizeinbase(z, 10) + 2);
  return std::string(mpz_get_str(buf.data(), 10, z));
}

// The component's coefficients and denominators as text.
std::string text_of(vemo_rur_qq_t *h) {
  std::string s = std::to_string(vemo_rur_qq_flag(h)) + "/" + std::to_string(vemo_rur_qq_ncomps(h));
  if (vemo_rur_qq_ncomps(h) == 0) return s;
  s += " sep " + std::to_string(vemo_rur_qq_sepvar(h, 0));
  for (int j = 0; j < vemo_rur_qq_nvecs(h, 0); j++) {
    s += " [";
    for (int k = 0; k < vemo_rur_qq_veclen(h, 0, j); k++) s += dec(vemo_rur_qq_num_ptr(h, 0, j, k)) + ",";
    s += "]/" + dec(vemo_rur_qq_den_ptr(h, 0, j));
  }
  return s;
}

class VemoRurQq : public ::testing::Test {
 protected:
  void SetUp() override {
    // The one-time set-up keeps a base mark on the heap: done before any
    // test counts the heap's marks, whichever test runs first.
    sarn_init_once();
    vemo_set_verbose(0);
  }
};

TEST_F(VemoRurQq, Katsura4MainRoad) {
  const System &K = katsura4();
  std::string first;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    int st = 0;
    vemo_rur_qq_t *h = K.f4c(0, workers, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, 1);
    ASSERT_EQ(vemo_rur_qq_ncomps(h), 1);
    EXPECT_EQ(h->converted, 1);
    EXPECT_EQ(vemo_rur_qq_veclen(h, 0, 0), 17);  // 16 complex solutions
    EXPECT_GT(vemo_rur_qq_nprimes(h), 0);
    const std::string t = text_of(h);
    if (first.empty())
      first = t;
    else
      EXPECT_EQ(t, first);
    int rs = 0;
    vemo_real_t *r = vemo_real_solve(h, 0, 64, workers, &rs);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rs, 1);
    ASSERT_EQ(r->nsols, 12);
    ASSERT_EQ(r->nvars, 5);
    for (int s = 0; s < r->nsols; s++) {
      EXPECT_TRUE(box_solves(K, &r->coords[s * 5])) << s;
      for (int u = 0; u < s; u++) {
        bool apart = false;
        for (int v = 0; v < 5; v++)
          apart = apart || mpfr_less_p(&r->coords[u * 5 + v].right, &r->coords[s * 5 + v].left) ||
                  mpfr_less_p(&r->coords[s * 5 + v].right, &r->coords[u * 5 + v].left);
        EXPECT_TRUE(apart) << u << " " << s;
      }
    }
    vemo_real_free(r);
    vemo_rur_qq_free(h);
  }
}

TEST_F(VemoRurQq, SmallSystems) {
  int st = 0;
  vemo_rur_qq_t *h = sqrt23().f4c(0, 1, &st);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(vemo_rur_qq_ncomps(h), 1);
  // Neither x nor y alone separates the four points: a linear form does.
  EXPECT_EQ(vemo_rur_qq_sepvar(h, 0), 0);
  EXPECT_EQ(vemo_rur_qq_nvars(h, 0), 2);
  vemo_real_t *r = vemo_real_solve(h, 0, 64, 1, &st);
  ASSERT_EQ(r->nsols, 4);
  std::set<std::pair<int, int>> signs;
  for (int s = 0; s < 4; s++) {
    const __mpfi_struct *box = &r->coords[s * 2];
    EXPECT_TRUE(box_solves(sqrt23(), box));
    // Neither coordinate interval holds 0, so x^2 - 2 and y^2 - 3 vanishing
    // on it pin +-sqrt 2 and +-sqrt 3 inside.
    EXPECT_FALSE(mpfi_has_zero(&box[0]));
    EXPECT_FALSE(mpfi_has_zero(&box[1]));
    signs.insert({mpfi_is_pos(&box[0]) ? 1 : -1, mpfi_is_pos(&box[1]) ? 1 : -1});
    mpfr_t w;
    mpfr_init2(w, 64);
    for (int v = 0; v < 2; v++) {
      mpfi_diam_abs(w, &box[v]);
      EXPECT_LE(mpfr_cmp_d(w, ldexp(1.0, -60)), 0);
    }
    mpfr_clear(w);
  }
  EXPECT_EQ(signs.size(), 4u);
  vemo_real_free(r);
  vemo_rur_qq_free(h);

  // x^2 + 1, y - 1: solved, no real point.
  const System c(2, {{{1, {2, 0}}, {1, {0, 0}}}, {{1, {0, 1}}, {-1, {0, 0}}}});
  h = c.f4c(0, 1, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 1);
  ASSERT_EQ(vemo_rur_qq_ncomps(h), 1);
  r = vemo_real_solve(h, 0, 64, 1, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(r->nsols, 0);
  vemo_real_free(r);
  // A component index equal to the count is refused.
  r = vemo_real_solve(h, 1, 64, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  vemo_real_free(r);
  vemo_rur_qq_free(h);
}

// Two host threads solve different systems at once, each on two workers of
// the pool: each gets its serial result.
TEST_F(VemoRurQq, TwoHostThreadsGetTheirSerialResults) {
  const System *systems[2] = {&katsura4(), &sqrt23z()};
  std::string serial[2], parallel[2];
  for (int i = 0; i < 2; i++) {
    int st = 0;
    vemo_rur_qq_t *h = systems[i]->f4c(0, 2, &st);
    EXPECT_EQ(st, 1);
    serial[i] = text_of(h);
    vemo_rur_qq_free(h);
  }
  std::thread hosts[2];
  for (int i = 0; i < 2; i++)
    hosts[i] = std::thread([&, i] {
      vemo_set_verbose(0);
      for (int round = 0; round < 2; round++) {
        int st = 0;
        vemo_rur_qq_t *h = systems[i]->f4c(0, 2, &st);
        parallel[i] = st == 1 ? text_of(h) : "status " + std::to_string(st);
        vemo_rur_qq_free(h);
      }
    });
  for (auto &t : hosts) t.join();
  for (int i = 0; i < 2; i++) EXPECT_EQ(parallel[i], serial[i]) << "system " << i;
}

// Driver results other than 1: a handle with no component and that status.
TEST_F(VemoRurQq, ResultsWithoutComponent) {
  struct Case {
    const char *name;
    int nvars;
    std::vector<Terms> polys;
    int sepvar, status;
  };
  const std::vector<Case> cases = {
      {"unit ideal", 2, {{{1, {1, 0}}}, {{1, {1, 0}}, {-1, {0, 0}}}}, 0, VEMO_NOSOL},
      {"curve", 2, {{{1, {1, 1}}, {-1, {0, 0}}}}, 0, VEMO_NOTZERODIM},
      // y takes two values on four points: no parameterization by y.
      {"y does not separate", 2, {{{1, {2, 0}}, {-2, {0, 0}}}, {{1, {0, 2}}, {-3, {0, 0}}}}, 2, VEMO_NOTHING},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const System S(c.nvars, c.polys);
    int st = 7;
    vemo_rur_qq_t *h = S.f4c(c.sepvar, 1, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(vemo_rur_qq_flag(h), c.status);
    EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
    EXPECT_EQ(vemo_rur_qq_nprimes(h), 0);
    EXPECT_TRUE(h->components == nullptr);
    int rs = 0;
    vemo_real_t *r = vemo_real_solve(h, 0, 64, 1, &rs);
    EXPECT_EQ(rs, VEMO_BADINPUT);
    vemo_real_free(r);
    vemo_rur_qq_free(h);
  }
  EXPECT_EQ(memory_depth(), 0);
}

// The driver fed the F4 object's basis and system images gives the
// component of vemo_rur_qq_f4c on the same separating variable.
TEST_F(VemoRurQq, HostImagesGiveTheSameComponent) {
  const System &K = sqrt23z();
  int st = 0;
  vemo_rur_qq_t *ref = K.f4c(3, 1, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_rur_qq_veclen(ref, 0, 0), 5);
  const std::string expected = text_of(ref);
  vemo_rur_qq_free(ref);

  sarn_init_once();
  memory_push();
  vemo_heap *hp = sarn_default_heap();
  mark_heap(hp);
  gb_f4c_zp32 obj;
  ASSERT_EQ(gb_f4c_zp32_init(&obj, K.nvars, K.npolys(), K.nterms.data(), K.exps.data(), K.p.data()), 1);
  polys_zp32 basis, shape;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &basis, 28), 1);
  gb_f4c_zp32_system_shape(&shape, &obj);
  // The supports as a host holds them.
  auto counts = [](const polys_zp32 &P) {
    std::vector<int> c;
    for (int i = 0; i < P.npolys; i++) c.push_back(P.offsets.data[i + 1] - P.offsets.data[i]);
    return c;
  };
  const std::vector<int> bn = counts(basis), sn = counts(shape);
  const std::vector<int> be(basis.exps.data, basis.exps.data + basis.exps.dim);
  const std::vector<int> se(shape.exps.data, shape.exps.data + shape.exps.dim);
  for (int with_check : {1, 0}) {
    SCOPED_TRACE(with_check);
    vemo_rur_qq_t *h =
        vemo_rur_qq(3, basis.npolys, bn.data(), be.data(), with_check ? shape.npolys : 0, sn.data(), se.data(), 3, 28,
                    200000, 2, gb_f4c_zp32_image, &obj, with_check ? gb_f4c_zp32_system_image : nullptr, &obj, &st);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(text_of(h), expected);
    vemo_rur_qq_free(h);
  }
  gb_f4c_zp32_clear(&obj);
  restore_heap(hp);
  unmark_heap(hp);
  memory_pop();
}

int refuse_all(void *, const uint32_t *, int k, uint32_t *, int *status) {
  for (int i = 0; i < k; i++) status[i] = 0;
  return 0;
}

TEST_F(VemoRurQq, BadInput) {
  const System &S = sqrt23();
  const int neg[2] = {2, -1};
  const int zero_rows[2] = {0, 0};
  std::vector<mpz_srcptr> holes = S.p;
  holes[3] = nullptr;
  struct Case {
    const char *name;
    int nvars, npolys;
    const int *nterms, *exps;
    mpz_srcptr const *coeffs;
    int sepvar, bits;
    const char *msg;
  };
  const std::vector<Case> cases = {
      {"negative terms", 2, 2, neg, S.exps.data(), S.p.data(), 0, 28, "f4: system: negative number of terms"},
      {"no variable", 0, 2, S.nterms.data(), S.exps.data(), S.p.data(), 0, 28, "vemo_rur_qq_f4c: 0 variables"},
      {"no polynomial", 2, 0, S.nterms.data(), S.exps.data(), S.p.data(), 0, 28,
       "vemo_rur_qq_f4c: 0 polynomials in the system"},
      {"null counts", 2, 2, nullptr, S.exps.data(), S.p.data(), 0, 28, "vemo_rur_qq_f4c: null array of the system"},
      {"null rows", 2, 2, S.nterms.data(), nullptr, S.p.data(), 0, 28, "vemo_rur_qq_f4c: null array of the system"},
      {"null coefficients", 2, 2, S.nterms.data(), S.exps.data(), nullptr, 0, 28,
       "vemo_rur_qq_f4c: null array of the system"},
      {"null coefficient", 2, 2, S.nterms.data(), S.exps.data(), holes.data(), 0, 28,
       "vemo_rur_qq_f4c: null coefficient of the system"},
      {"bits 31", 2, 2, S.nterms.data(), S.exps.data(), S.p.data(), 0, 31,
       "vemo_rur_qq_f4c: prime bits 31 outside 8..30"},
      {"bits 7", 2, 2, S.nterms.data(), S.exps.data(), S.p.data(), 0, 7, "vemo_rur_qq_f4c: prime bits 7 outside 8..30"},
      {"sepvar 3", 2, 2, S.nterms.data(), S.exps.data(), S.p.data(), 3, 28,
       "vemo_rur_qq_f4c: separating variable 3 outside 1..2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int st = 0;
    EXPECT_EQ(vemo_rur_qq_f4c(c.nvars, c.npolys, c.nterms, c.exps, c.coeffs, c.sepvar, 0, c.bits, 1000, 1, &st),
              nullptr);
    EXPECT_EQ(st, VEMO_BADINPUT);
    EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
    EXPECT_STREQ(vemo_last_error_msg(), c.msg);
    // The same shapes given to the host-image entry (coefficients play no
    // part there).
    if (c.coeffs == S.p.data() && strncmp(c.msg, "f4:", 3) != 0) {
      EXPECT_EQ(vemo_rur_qq(c.nvars, c.npolys, c.nterms, c.exps, 0, nullptr, nullptr, c.sepvar, c.bits, 1000, 1,
                            refuse_all, nullptr, nullptr, nullptr, &st),
                nullptr);
      EXPECT_EQ(st, VEMO_BADINPUT);
      EXPECT_EQ(std::string(vemo_last_error_msg()).substr(0, 13), "vemo_rur_qq: ");
    }
  }
  int st = 0;
  EXPECT_EQ(vemo_rur_qq(2, 2, neg, S.exps.data(), 0, nullptr, nullptr, 0, 28, 1000, 1, refuse_all, nullptr, nullptr,
                        nullptr, &st),
            nullptr);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_qq: negative number of terms in the support");
  EXPECT_EQ(vemo_rur_qq(2, 2, S.nterms.data(), S.exps.data(), 2, neg, S.exps.data(), 0, 28, 1000, 1, refuse_all,
                        nullptr, refuse_all, nullptr, &st),
            nullptr);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_qq: negative number of terms in the check support");
  EXPECT_EQ(vemo_rur_qq(2, 2, S.nterms.data(), S.exps.data(), 0, nullptr, nullptr, 0, 28, 1000, 1, nullptr, nullptr,
                        nullptr, nullptr, &st),
            nullptr);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_qq: null image callback");
  std::vector<int> negexp = S.exps;
  negexp[2] = -1;
  EXPECT_EQ(vemo_rur_qq(2, 2, S.nterms.data(), negexp.data(), 0, nullptr, nullptr, 0, 28, 1000, 1, refuse_all, nullptr,
                        nullptr, nullptr, &st),
            nullptr);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_qq: negative exponent in the support");
  // A callback that refuses every prime: a handle without component.
  vemo_rur_qq_t *h = vemo_rur_qq(2, 2, zero_rows, S.exps.data(), 0, nullptr, nullptr, 0, 28, 50, 1, refuse_all, nullptr,
                                 nullptr, nullptr, &st);
  if (h) {
    EXPECT_NE(st, 1);
    EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
    EXPECT_EQ(vemo_rur_qq_flag(h), st);
  } else {
    EXPECT_LT(st, 0);
  }
  vemo_rur_qq_free(h);
  // A null status pointer changes nothing else.
  h = sqrt23().f4c(0, 1, nullptr);
  EXPECT_EQ(vemo_rur_qq_ncomps(h), 1);
  vemo_rur_qq_free(h);
  vemo_rur_qq_free(nullptr);
  EXPECT_EQ(memory_depth(), 0);
}

// Every host allocation fails in turn until the call succeeds: null with
// -6, nothing left behind.
TEST_F(VemoRurQq, EveryCopyMayFail) {
  const System sqrt2(1, {{{1, {2}}, {-2, {0}}}});
  vemo_heap *hp = sarn_default_heap();
  const int marks = hp->nb_marks;
  int k = 1;
  for (;; k++) {
    vemo_test_fail_alloc(k);
    int st = 0;
    // x^2 - 2 in one variable: the cheapest solve, every copy still made.
    vemo_rur_qq_t *h = sqrt2.f4c(1, 1, &st);
    vemo_test_fail_alloc(0);
    if (st == 1) {
      EXPECT_EQ(vemo_rur_qq_ncomps(h), 1);
      vemo_rur_qq_free(h);
      break;
    }
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(st, VEMO_NOMEM) << k;
    EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
    EXPECT_EQ(memory_depth(), 0);
    EXPECT_EQ(hp->nb_marks, marks);
    ASSERT_LT(k, 200);
  }
  EXPECT_GE(k, 5);
}

std::atomic<int> polls_left{0};
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoRurQq, Interrupts) {
  const System &K = katsura4();
  vemo_heap *hp = sarn_default_heap();
  const int marks = hp->nb_marks;
  int interrupted = 0;
  for (int n : {1, 5, 100, 10000}) {
    SCOPED_TRACE(n);
    polls_left = n;
    sarn_set_check_interrupt(interrupt_after);
    int st = 0;
    vemo_rur_qq_t *h = K.f4c(0, 2, &st);
    sarn_set_check_interrupt(nullptr);
    if (st == VEMO_INTERRUPTED) {
      interrupted++;
      // Raised in the entry: no handle; stopped inside the driver, which
      // returns its codes: a handle without component carrying -7.
      if (h) {
        EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
        EXPECT_EQ(vemo_rur_qq_flag(h), VEMO_INTERRUPTED);
      }
      EXPECT_NE(std::string(vemo_last_error_msg()).find("interrupted by the host"), std::string::npos);
    } else {
      EXPECT_EQ(st, 1);
      EXPECT_EQ(vemo_rur_qq_ncomps(h), 1);
    }
    vemo_rur_qq_free(h);
    EXPECT_EQ(hp->nb_marks, marks);
    EXPECT_EQ(memory_depth(), 0);
  }
  EXPECT_GE(interrupted, 1);
}

// The heap polls at every allocation and the host interrupts at the k-th
// poll, k = 1 .. 64 (a run that ends before must succeed): each
// interrupted run unwinds whatever the entry had made so far (the learning
// object's variable names, near k = 31, were freed before all were made)
// and leaves the heap as it found it.
TEST_F(VemoRurQq, InterruptAtEveryPollOfTheEntry) {
  const System &K = katsura4();
  vemo_heap *hp = sarn_default_heap();
  const int marks = hp->nb_marks, old_every = hp->poll_every;
  hp->poll_every = -1;
  int k = 1;
  for (;; k++) {
    polls_left = k;
    sarn_set_check_interrupt(interrupt_after);
    int st = 0;
    vemo_rur_qq_t *h = K.f4c(0, 1, &st);
    sarn_set_check_interrupt(nullptr);
    vemo_rur_qq_free(h);
    EXPECT_EQ(hp->nb_marks, marks) << k;
    EXPECT_EQ(memory_depth(), 0) << k;
    if (st != VEMO_INTERRUPTED) {
      EXPECT_EQ(st, 1) << k;
      break;
    }
    if (k == 64) break;  // past the copy of the system and the names of its variables
  }
  hp->poll_every = old_every;
  EXPECT_GE(k, 20);
}

}  // namespace
