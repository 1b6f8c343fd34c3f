// The elimination host entry: the twisted cubic {x - t^2, y - t^3}
// eliminated to x^3 - y^2 (mode 0, and mode 2 with g = 1 and g = x, whose
// saturation changes nothing for this prime ideal), an empty system, the
// mode and bad-input refusals with their messages, the reduction switch,
// every failing copy, interrupts and two host threads at once.
#include <gmp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

// LeakSanitizer's call, present only in its builds.
extern "C" void __lsan_ignore_object(const void *p) __attribute__((weak));

namespace {

// A host thread that registered system blocks keeps its registry of them
// for the process (runtime/sarn_sys.h); the leak checker is told so before
// the thread ends.
void keep_thread_registry() {
  if (__lsan_ignore_object && sarn_ts.sys_reg) __lsan_ignore_object(sarn_ts.sys_reg);
}

// A system as the host gives it: per polynomial its terms (coefficient,
// exponent row).
struct Sys {
  int nvars;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  Sys(int n, const std::vector<std::vector<std::pair<long, std::vector<int>>>> &polys) : nvars(n) {
    size_t T = 0;
    for (auto &q : polys) T += q.size();
    z.resize(T);
    p.resize(T);
    size_t t = 0;
    for (auto &q : polys) {
      nterms.push_back((int)q.size());
      for (auto &term : q) {
        mpz_init_set_si(&z[t], term.first);
        p[t] = &z[t];
        t++;
        exps.insert(exps.end(), term.second.begin(), term.second.end());
      }
    }
  }
  Sys(const Sys &) = delete;
  ~Sys() {
    for (auto &x : z) mpz_clear(&x);
  }
  int npolys() const { return (int)nterms.size(); }
};

// x - t^2, y - t^3 in (t, x, y).
const Sys &cubic() {
  static const Sys s(3, {{{1, {0, 1, 0}}, {-1, {2, 0, 0}}}, {{1, {0, 0, 1}}, {-1, {3, 0, 0}}}});
  return s;
}

vemo_dv_t *eliminate(const Sys &s, int mode, const Sys *g, int k, int threads, int *st) {
  return vemo_dv_qq(mode, s.nvars, s.npolys(), s.nterms.data(), s.exps.data(), s.p.data(), g ? g->nterms[0] : 0,
                    g ? g->exps.data() : nullptr, g ? g->p.data() : nullptr, k, threads, st);
}

// The ideals of a handle as text: per ideal its polynomials, each term
// "coefficient*[exponents]", in the handle's order.
std::string text_of(vemo_dv_t *h) {
  std::string s = "zerodim " + std::to_string(vemo_dv_zerodim(h)) + " nvars " + std::to_string(vemo_dv_nvars(h));
  const int n = vemo_dv_nvars(h);
  for (int i = 0; i < vemo_dv_nideals(h); i++) {
    const int np = vemo_dv_npolys(h, i), T = vemo_dv_nterms_total(h, i);
    std::vector<int> nt((size_t)np + 1), ex((size_t)T * (size_t)n + 1);
    vemo_dv_get(h, i, nt.data(), ex.data());
    s += " | ideal";
    for (int j = 0, t = 0; j < np; j++) {
      s += " ;";
      for (int u = 0; u < nt[(size_t)j]; u++, t++) {
        char *c = mpz_get_str(nullptr, 10, vemo_dv_coeff_ptr(h, i, t));
        s += std::string(" ") + c + "*[";
        free(c);
        for (int v = 0; v < n; v++) s += (v ? "," : "") + std::to_string(ex[(size_t)t * (size_t)n + (size_t)v]);
        s += "]";
      }
    }
  }
  return s;
}

// The one ideal of a handle is {x^3 - y^2} up to sign, with the exponents in
// (x, y).
void expect_x3_y2(vemo_dv_t *h) {
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(vemo_dv_nvars(h), 2);
  ASSERT_EQ(vemo_dv_nideals(h), 1);
  EXPECT_EQ(vemo_dv_zerodim(h), 1);
  EXPECT_GE(vemo_dv_nprimes(h), 1);
  ASSERT_EQ(vemo_dv_npolys(h, 0), 1);
  ASSERT_EQ(vemo_dv_nterms_total(h, 0), 2);
  int nt[2] = {0, 0}, ex[4];
  vemo_dv_get(h, 0, nt, ex);
  EXPECT_EQ(nt[0], 2);
  // Leading coefficient positive: x^3 and y^2 with opposite signs 1, -1.
  int seen = 0;
  for (int t = 0; t < 2; t++) {
    const long c = mpz_get_si(vemo_dv_coeff_ptr(h, 0, t));
    EXPECT_EQ(c * c, 1);
    if (ex[2 * t] == 3 && ex[2 * t + 1] == 0) seen |= 1;
    if (ex[2 * t] == 0 && ex[2 * t + 1] == 2) seen |= 2;
  }
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(mpz_sgn(vemo_dv_coeff_ptr(h, 0, 0)), 1);
  EXPECT_EQ(mpz_sgn(vemo_dv_coeff_ptr(h, 0, 0)) + mpz_sgn(vemo_dv_coeff_ptr(h, 0, 1)), 0);
}

class VemoDv : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

TEST_F(VemoDv, TwistedCubic) {
  int st = 0;
  vemo_dv_t *h = eliminate(cubic(), 0, nullptr, 1, 2, &st);
  EXPECT_EQ(st, 1);
  expect_x3_y2(h);
  vemo_dv_free(h);
  // Saturation by 1 and by x: the same prime ideal.
  const Sys one(3, {{{1, {0, 0, 0}}}}), x(3, {{{1, {0, 1, 0}}}});
  for (const Sys *g : {&one, &x}) {
    vemo_dv_t *h = eliminate(cubic(), 2, g, 1, 1, &st);
    EXPECT_EQ(st, 1);
    expect_x3_y2(h);
    vemo_dv_free(h);
  }
  // Nothing eliminated (k = 0): the ideal itself in all three variables.
  h = eliminate(cubic(), 0, nullptr, 0, 1, &st);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(vemo_dv_nvars(h), 3);
  EXPECT_GE(vemo_dv_npolys(h, 0), 2);
  vemo_dv_free(h);
  vemo_dv_free(nullptr);
  EXPECT_EQ(vemo_dv_nideals(nullptr), 0);
  EXPECT_EQ(vemo_dv_nprimes(nullptr), 0);
}

TEST_F(VemoDv, EmptySystemAndSwitch) {
  int st = 0;
  vemo_dv_t *h = vemo_dv_qq(0, 3, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 1, 1, &st);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(h->ok, 1);
  ASSERT_EQ(vemo_dv_nideals(h), 1);
  EXPECT_EQ(vemo_dv_npolys(h, 0), 0);
  EXPECT_EQ(vemo_dv_nterms_total(h, 0), 0);
  EXPECT_TRUE(h->ideals[0].nterms && h->ideals[0].exps && h->ideals[0].coeffs);
  int untouched = 7;
  vemo_dv_get(h, 0, &untouched, &untouched);
  EXPECT_EQ(untouched, 7);
  vemo_dv_free(h);
  // Not reduced: the kept basis element is already x^3 - y^2.
  EXPECT_EQ(vemo_dv_set_reduce(0), 0);
  EXPECT_EQ(vemo_dv_reduce(), 0);
  h = eliminate(cubic(), 0, nullptr, 1, 1, &st);
  EXPECT_EQ(st, 1);
  expect_x3_y2(h);
  vemo_dv_free(h);
  EXPECT_EQ(vemo_dv_set_reduce(5), 1);
  EXPECT_EQ(vemo_dv_reduce(), 1);
}

TEST_F(VemoDv, RefusalsWithTheirMessages) {
  const Sys &s = cubic();
  const int neg[2] = {2, -1};
  const std::vector<mpz_srcptr> nullc(4, nullptr);
  const int gneg = -1;
  struct Case {
    const char *msg;
    std::function<vemo_dv_t *(int *)> call;
  };
  const Case cases[] = {
      {"dv: mode 3", [&](int *st) { return eliminate(s, 3, nullptr, 1, 1, st); }},
      {"dv: mode -1", [&](int *st) { return eliminate(s, -1, nullptr, 1, 1, st); }},
      // The system is checked before the mode.
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(9, 0, 2, s.nterms.data(), s.exps.data(), s.p.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(0, 3, -1, s.nterms.data(), s.exps.data(), s.p.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(0, 3, 2, nullptr, s.exps.data(), s.p.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(0, 3, 2, s.nterms.data(), nullptr, s.p.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(0, 3, 2, s.nterms.data(), s.exps.data(), nullptr, 0, 0, 0, 1, 1, st); }},
      {"dv: system",
       [&](int *st) { return vemo_dv_qq(0, 3, 2, s.nterms.data(), s.exps.data(), nullc.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: negative number of terms",
       [&](int *st) { return vemo_dv_qq(0, 3, 2, neg, s.exps.data(), s.p.data(), 0, 0, 0, 1, 1, st); }},
      {"dv: g",
       [&](int *st) { return vemo_dv_qq(2, 3, 2, s.nterms.data(), s.exps.data(), s.p.data(), gneg, 0, 0, 1, 1, st); }},
      {"dv: g",
       [&](int *st) {
         return vemo_dv_qq(2, 3, 2, s.nterms.data(), s.exps.data(), s.p.data(), 1, nullptr, s.p.data(), 1, 1, st);
       }},
      {"dv: 3 variables to eliminate out of 3", [&](int *st) { return eliminate(s, 0, nullptr, 3, 1, st); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.msg);
    int st = 0;
    vemo_dv_t *h = c.call(&st);
    EXPECT_TRUE(h == nullptr);
    EXPECT_EQ(st, VEMO_BADINPUT);
    EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
    EXPECT_STREQ(vemo_last_error_msg(), c.msg);
    EXPECT_EQ(memory_depth(), 0);
  }
}

// Every host allocation fails in turn until the call succeeds: null with -6
// each time (the leak checker sees the rest).
TEST_F(VemoDv, EveryCopyMayFail) {
  int k = 1;
  for (;; k++) {
    vemo_test_fail_alloc(k);
    int st = 0;
    vemo_dv_t *h = eliminate(cubic(), 0, nullptr, 1, 1, &st);
    const int allocs = vemo_test_fail_alloc(0);
    if (st == 1) {
      expect_x3_y2(h);
      EXPECT_LT(allocs, k);
      vemo_dv_free(h);
      break;
    }
    EXPECT_TRUE(h == nullptr);
    EXPECT_EQ(st, VEMO_NOMEM) << k;
    EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
    EXPECT_EQ(memory_depth(), 0);
    ASSERT_LT(k, 50);
  }
  EXPECT_GE(k, 5);
}

int polls_left = 0;
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoDv, Interrupts) {
  vemo_heap *hp = sarn_default_heap();
  const int marks = hp->nb_marks;
  int interrupted = 0;
  for (int n : {1, 3, 13, 200}) {
    SCOPED_TRACE(n);
    polls_left = n;
    sarn_set_check_interrupt(interrupt_after);
    int st = 0;
    vemo_dv_t *h = eliminate(cubic(), 0, nullptr, 1, 1, &st);
    sarn_set_check_interrupt(nullptr);
    if (st == VEMO_INTERRUPTED) {
      interrupted++;
      EXPECT_TRUE(h == nullptr);
      EXPECT_STREQ(vemo_last_error_msg(), "interrupted by the host");
    } else {
      EXPECT_EQ(st, 1);
      expect_x3_y2(h);
    }
    vemo_dv_free(h);
    EXPECT_EQ(hp->nb_marks, marks);
    EXPECT_EQ(memory_depth(), 0);
  }
  EXPECT_GE(interrupted, 1);
}

// Two host threads eliminate different systems at once, each many times:
// their results equal the serial ones.
TEST_F(VemoDv, TwoHostThreads) {
  // x^2 + y^2 - 1, x - y in (x, y): y eliminated from the first variable.
  const Sys circle(2, {{{1, {2, 0}}, {1, {0, 2}}, {-1, {0, 0}}}, {{1, {1, 0}}, {-1, {0, 1}}}});
  auto run = [](const Sys &s, int threads) {
    int st = 0;
    vemo_dv_t *h = eliminate(s, 0, nullptr, 1, threads, &st);
    std::string r = std::to_string(st) + ":" + (h ? text_of(h) : std::string(vemo_last_error_msg()));
    vemo_dv_free(h);
    return r;
  };
  const std::string sa = run(cubic(), 2), sb = run(circle, 1);
  EXPECT_EQ(sb, "1:zerodim 1 nvars 1 | ideal ; 2*[2] -1*[0]");
  std::atomic<int> mismatches{0};
  std::thread t1([&] {
    for (int i = 0; i < 3; i++)
      if (run(cubic(), 2) != sa) mismatches++;
    keep_thread_registry();
  });
  std::thread t2([&] {
    for (int i = 0; i < 3; i++)
      if (run(circle, 1) != sb) mismatches++;
    keep_thread_registry();
  });
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
