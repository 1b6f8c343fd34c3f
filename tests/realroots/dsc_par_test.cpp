// The work-stealing scheduler on the exact engine: runs on 1, 2, 4 and 8
// threads give the same exact roots and nested isolating cells, a run that
// ends in the head start is the sequential run, seeds and source arrays,
// steal widths, a run nested in a pool job, and failures: a raise on a pool
// worker reaches the caller's frame with every mutex released, and an
// interrupt during the head start leaves nothing behind.
#include "realroots/dsc_bz_engine.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dsc_support.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bz_engine_impl.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

using namespace dsc_support;

// Each test with a pool of 8 and DSC_SPAWN_MS as it sets it.
class DscPar : public InComputation {
 public:
  Rng rng{20261218};
  void SetUp() override {
    InComputation::SetUp();
    sarn_threads_set_nb(8);
    dsc_bz_sched_forget();
  }
  void TearDown() override {
    unsetenv("DSC_SPAWN_MS");
    unsetenv("DSC_STEAL_MIN_WIDTH");
    dsc_bz_sched_forget();
    dsc_sched_step_hook = nullptr;
    InComputation::TearDown();
  }
};


dsc_options with_threads(int t) {
  dsc_options o;
  dsc_options_default(&o);
  o.threads = t;
  return o;
}

// An exact root c/2^k in lowest terms, as text.
std::string root_text(const dsc_node &n) {
  mpz_t c;
  mpz_init_set(c, &n.c);
  int k = n.k;
  if (k < 0) {
    mpz_mul_2exp(c, c, (mp_bitcnt_t)-k);
    k = 0;
  }
  while (k > 0 && mpz_sgn(c) && mpz_even_p(c)) {
    mpz_fdiv_q_2exp(c, c, 1);
    k--;
  }
  if (mpz_sgn(c) == 0) k = 0;
  char *s = mpz_get_str(nullptr, 10, c);
  std::string out = std::string(s) + "/2^" + std::to_string(k);
  mpz_clear(c);
  return out;
}

std::vector<std::string> exact_roots(const dsc_result &r) {
  std::vector<std::string> out;
  for (int i = r.exact.bottom; i < r.exact.top; i++) out.push_back(root_text(r.exact.nodes[i]));
  std::sort(out.begin(), out.end());
  return out;
}

// Cell a inside cell b (both (c, k) with k >= 0 relative to a common scale).
bool inside(const dsc_node &a, const dsc_node &b) {
  if (a.k < b.k) return false;
  mpz_t t;
  mpz_init(t);
  mpz_fdiv_q_2exp(t, &a.c, (mp_bitcnt_t)(a.k - b.k));
  bool in = mpz_cmp(t, &b.c) == 0;
  mpz_clear(t);
  return in;
}

// r strictly inside the cell.
bool root_in(const dsc_node &r, const dsc_node &cell) {
  mpz_t lo, hi, x;
  mpz_inits(lo, hi, x, nullptr);
  int K = std::max(cell.k, r.k);
  mpz_mul_2exp(lo, &cell.c, (mp_bitcnt_t)(K - cell.k));
  mpz_add_ui(hi, &cell.c, 1);
  mpz_mul_2exp(hi, hi, (mp_bitcnt_t)(K - cell.k));
  mpz_mul_2exp(x, &r.c, (mp_bitcnt_t)(K - r.k));
  bool in = mpz_cmp(lo, x) < 0 && mpz_cmp(x, hi) < 0;
  mpz_clears(lo, hi, x, nullptr);
  return in;
}

// Every isolating cell of x is nested with exactly one cell of y, or holds
// an exact root of y (see same_roots).
testing::AssertionResult nested(const dsc_result &x, const dsc_result &y) {
  for (int i = x.isolated.bottom; i < x.isolated.top; i++) {
    const dsc_node &a = x.isolated.nodes[i];
    int n = 0;
    for (int j = y.isolated.bottom; j < y.isolated.top; j++) {
      const dsc_node &b = y.isolated.nodes[j];
      if (inside(a, b) || inside(b, a)) n++;
    }
    for (int j = y.exact.bottom; j < y.exact.top; j++)
      if (root_in(y.exact.nodes[j], a)) n++;
    if (n != 1)
      return testing::AssertionFailure() << "cell (" << mpz_get_si(&a.c) << ", " << a.k << ") is nested with " << n
                                         << " cells or roots of the other run";
  }
  return testing::AssertionSuccess();
}

// The exact roots of x and y agree, except that a dyadic root one run finds
// at the midpoint of a cell may lie inside an isolating cell of the other:
// a cell split off beside a midpoint root is isolated without looking at its
// own midpoint, and thieves start from undeflated frames, so whether a
// dyadic root is met as a midpoint depends on the path.
testing::AssertionResult same_roots(const dsc_result &x, const dsc_result &y) {
  for (int pass = 0; pass < 2; pass++) {
    const dsc_result &a = pass ? y : x, &b = pass ? x : y;
    std::vector<std::string> eb = exact_roots(b);
    for (int i = a.exact.bottom; i < a.exact.top; i++) {
      const dsc_node &n = a.exact.nodes[i];
      if (std::binary_search(eb.begin(), eb.end(), root_text(n))) continue;
      bool in_cell = false;
      for (int j = b.isolated.bottom; j < b.isolated.top && !in_cell; j++) in_cell = root_in(n, b.isolated.nodes[j]);
      if (!in_cell)
        return testing::AssertionFailure() << "the root " << root_text(n) << " of one run is not found by the other";
    }
  }
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Runs on several threads

TEST_F(DscPar, ThreadCountsGiveTheSameRoots) {
  setenv("DSC_SPAWN_MS", "0", 1);
  struct Case {
    std::string name;
    std::function<void(Ref &)> make;
    long roots;
  };
  std::vector<Case> cases = {
      {"Wilkinson 12", [](Ref &f) { wilkinson(f, 12); }, 12},
      {"Chebyshev 160", [](Ref &f) { chebyshev(f, 160); }, 160},
      {"dyadic roots 100", [this](Ref &f) { dyadic_roots(f, rng, 100, 16); }, 100},
      {"rational roots 120", [this](Ref &f) { rational_roots(f, rng, 120, 5000); }, 120},
      {"Mignotte 80, a = 12", [](Ref &f) { mignotte(f, 80, 12); }, -1},
  };
  long steals = dsc_bz_steal_total();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ref f;
    c.make(f);
    Poly p(f);
    Result one;
    dsc_options o1 = with_threads(1);
    ASSERT_EQ(dsc_bz_isolate(&one.r, &p.v, &o1), 1);
    ASSERT_TRUE(check_result(one.r, f, c.roots));
    for (int t : {2, 4, 8}) {
      SCOPED_TRACE(t);
      Result many;
      dsc_options o = with_threads(t);
      ASSERT_EQ(dsc_bz_isolate(&many.r, &p.v, &o), 1);
      EXPECT_TRUE(check_result(many.r, f, c.roots));
      EXPECT_TRUE(same_roots(many.r, one.r));
      EXPECT_TRUE(nested(many.r, one.r));
      EXPECT_TRUE(nested(one.r, many.r));
      EXPECT_EQ(many.r.bound_pos, one.r.bound_pos);
      EXPECT_EQ(many.r.bound_neg, one.r.bound_neg);
    }
  }
  EXPECT_GT(dsc_bz_steal_total(), steals) << "the workers stole cells";
  double nb, work, first;
  dsc_bz_steal_stats(&nb, &work, &first);
  EXPECT_GT(nb, 0);
}

// The victim's last cell goes too with width 1; the run still ends.
TEST_F(DscPar, StealWidthOne) {
  setenv("DSC_SPAWN_MS", "0", 1);
  setenv("DSC_STEAL_MIN_WIDTH", "1", 1);
  Ref f;
  rational_roots(f, rng, 60, 300);
  Poly p(f);
  long steals = dsc_bz_steal_total();
  for (int t : {2, 8}) {
    Result r;
    dsc_options o = with_threads(t);
    ASSERT_EQ(dsc_bz_isolate(&r.r, &p.v, &o), 1);
    EXPECT_TRUE(check_result(r.r, f, 60));
  }
  // Whether a worker gets to steal depends on the scheduler: on a loaded
  // machine the owner may finish alone.  Repeat the run until one steals
  // (each run checked), so the test asserts that stealing works, not timing.
  for (int round = 0; round < 50 && dsc_bz_steal_total() == steals; round++) {
    Result r;
    dsc_options o = with_threads(8);
    ASSERT_EQ(dsc_bz_isolate(&r.r, &p.v, &o), 1);
    EXPECT_TRUE(check_result(r.r, f, 60));
  }
  EXPECT_GT(dsc_bz_steal_total(), steals);
}

// Statistics that the sequential engine and a run finished in the head start
// both produce (timers excepted).
void expect_same_statistics(const dsc_result &a, const dsc_result &b) {
  EXPECT_EQ(memcmp(&a.nodes_done, &b.nodes_done, (size_t)((char *)(&a.cert_na + 1) - (char *)&a.nodes_done)), 0);
  EXPECT_EQ(a.max_prec, b.max_prec);
  EXPECT_EQ(a.max_bits, b.max_bits);
  EXPECT_EQ(memcmp(&a.fallback_cells, &b.fallback_cells, 6 * sizeof(int)), 0);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.deepest, b.deepest);
  EXPECT_EQ(a.max_stack, b.max_stack);
  EXPECT_EQ(a.nodes_done, b.nodes_done);
  EXPECT_EQ(a.counts, b.counts);
}

std::vector<std::pair<long, int>> cells_in_order(const dsc_stack &s) {
  std::vector<std::pair<long, int>> out;
  for (int i = s.bottom; i < s.top; i++) out.push_back({mpz_get_si(&s.nodes[i].c), s.nodes[i].k});
  return out;
}

TEST_F(DscPar, RunEndingInTheHeadStartIsTheSequentialRun) {
  setenv("DSC_SPAWN_MS", "5000", 1);
  Ref f;
  rational_roots(f, rng, 40, 200);
  Poly p(f);
  Result seq, par;
  dsc_options o = with_threads(1);
  dsc_bz_isolate_01(&seq.r, &p.v, &o);
  long steals = dsc_bz_steal_total();
  dsc_bz_isolate_01_par(&par.r, &p.v, nullptr, 4);
  EXPECT_EQ(dsc_bz_steal_total(), steals);
  EXPECT_EQ(cells_in_order(par.r.isolated), cells_in_order(seq.r.isolated));
  EXPECT_EQ(cells_in_order(par.r.exact), cells_in_order(seq.r.exact));
  expect_same_statistics(par.r, seq.r);
  EXPECT_GT(seq.r.nodes_done, 10);
}

TEST_F(DscPar, SeedsAndSourceArrays) {
  setenv("DSC_SPAWN_MS", "0", 1);
  // Roots in (0, 1) away from 1/4 and 1/2, and one outside.
  Ref f;
  product(f, {{1, 3}, {1, 5}, {2, 5}, {3, 7}, {5, 7}, {6, 7}, {7, 9}, {8, 9}, {9, 11}, {10, 11}, {13, 11}, {-1, 3}});
  Poly p(f);
  dsc_stack seeds;
  dsc_stack_init(&seeds, 4);
  dsc_node n;
  dsc_node_init(&n);
  for (auto ck : {std::pair<long, int>{0, 2}, {1, 2}, {1, 1}}) {
    mpz_set_si(&n.c, ck.first);
    n.k = ck.second;
    dsc_stack_push(&seeds, &n);
  }
  dsc_node_clear(&n);
  Result one;
  dsc_bz_isolate_01_par_from(&one.r, &p.v, nullptr, 1, &seeds);
  EXPECT_TRUE(check_result(one.r, f, 10));
  for (int t : {1, 3, 8}) {
    SCOPED_TRACE(t);
    Result a, b;
    dsc_bz_isolate_01_par_from(&a.r, &p.v, nullptr, t, &seeds);
    dsc_bz_isolate_01_par_from_z(&b.r, &p.v, 0, nullptr, t, &seeds);
    for (const Result *r : {&a, &b}) {
      EXPECT_TRUE(check_result(r->r, f, 10));
      EXPECT_TRUE(nested(r->r, one.r));
      EXPECT_TRUE(same_roots(r->r, one.r));
    }
    EXPECT_EQ(a.r.max_bits, 0);
    EXPECT_EQ(b.r.max_bits, dup_bz_max_bits(&p.v)) << "workers built from the source array";
  }
  // An empty seed stack: nothing to do, no thread starts.
  seeds.top = seeds.bottom = 0;
  long steals = dsc_bz_steal_total();
  Result e;
  dsc_bz_isolate_01_par_from(&e.r, &p.v, nullptr, 2, &seeds);
  EXPECT_EQ(e.r.nodes_done, 0);
  EXPECT_EQ(e.r.isolated.top, 0);
  EXPECT_EQ(dsc_bz_steal_total(), steals);
  dsc_stack_clear(&seeds);
}

// A run started inside a pool job finds the pool busy: every index runs in
// turn on the calling thread, index 0 doing all the work.
TEST_F(DscPar, RunInsideAPoolJobIsSerial) {
  setenv("DSC_SPAWN_MS", "0", 1);
  static Ref f;
  chebyshev(f, 60);
  static Poly *p;
  p = new Poly(f);
  static Result *r;
  r = new Result;
  sarn_threads_run(
      2,
      [](int t, void *) {
        if (t == 0) dsc_bz_isolate_01_par(&r->r, &p->v, nullptr, 4);
      },
      nullptr);
  EXPECT_TRUE(check_result(r->r, f, 30));
  delete r;
  delete p;
}

// ---------------------------------------------------------------------------
// Failures

// A parallel run of p on 4 threads that must fail: its code and message,
// after checking that it left no clean-up record and no heap mark behind.
int failing_run(const Poly &p, vemo_heap *h, std::string *msg = nullptr) {
  int marks = h->nb_marks;
  sarn_cleanup *cleanups = sarn_ts.cleanups;
  static Result *r;
  static const Poly *pp;
  r = new Result;
  pp = &p;
  int code = catch_code([] { dsc_bz_isolate_01_par(&r->r, &pp->v, nullptr, 4); }, msg);
  delete r;
  EXPECT_EQ(sarn_ts.cleanups, cleanups);
  EXPECT_EQ(h->nb_marks, marks);
  return code;
}

struct Injection {
  int index;
  long step;
};
Injection injection;
void raise_on_worker(int index, long steps) {
  if (index == injection.index && steps == injection.step)
    sarn_raise(SARN_EINPUT, "injected on worker %d at step %ld", index, steps);
}

TEST_F(DscPar, RaiseOnAWorkerReachesTheCaller) {
  setenv("DSC_SPAWN_MS", "0", 1);
  Ref f;
  chebyshev(f, 120);
  Poly p(f);
  for (Injection in : {Injection{1, 1}, Injection{3, 2}, Injection{0, 4}}) {
    SCOPED_TRACE(in.index);
    injection = in;
    long busy = dsc_sched_busy_mutexes.load();
    std::string msg;
    dsc_sched_step_hook = raise_on_worker;
    // A pool worker may find no work before the others finish when the
    // machine is loaded: such a run ends normally and is tried again.
    int code = 0;
    for (int attempt = 0; attempt < 20 && code == 0; attempt++) code = failing_run(p, h, &msg);
    EXPECT_EQ(code, SARN_EINPUT);
    dsc_sched_step_hook = nullptr;
    EXPECT_EQ(msg, "injected on worker " + std::to_string(in.index) + " at step " + std::to_string(in.step));
    EXPECT_EQ(dsc_sched_busy_mutexes.load(), busy) << "a mutex was still locked";
    // The pool and the engine work on.
    Result ok;
    dsc_bz_isolate_01_par(&ok.r, &p.v, nullptr, 4);
    EXPECT_TRUE(check_result(ok.r, f, 60));
  }
}

int polls_left;
void interrupt_after_polls() {
  if (polls_left > 0 && --polls_left == 0) sarn_raise(SARN_EINTR, "interrupted");
}

TEST_F(DscPar, InterruptDuringTheHeadStart) {
  setenv("DSC_SPAWN_MS", "600000", 1);
  Ref f;
  chebyshev(f, 200);
  Poly p(f);
  for (int polls : {1, 3, 12}) {
    SCOPED_TRACE(polls);
    polls_left = polls;
    sarn_set_check_interrupt(interrupt_after_polls);
    EXPECT_EQ(failing_run(p, h), SARN_EINTR);
    sarn_set_check_interrupt(nullptr);
    EXPECT_EQ(polls_left, 0);
  }
  Result ok;
  dsc_bz_isolate_01_par(&ok.r, &p.v, nullptr, 4);
  EXPECT_TRUE(check_result(ok.r, f, 100));
}

}  // namespace
