// The double-interval isolation engine: its decisions on small polynomials
// whose cells are known (exact roots, quick split, Newton jump, precision
// raises and hand-over, truncated frames), the whole-line driver's edge
// cases, the caller's rounding mode kept by every entry (also on pool
// threads and across an interrupt), and soundness on families up to degree
// 1000 with one and eight threads: every isolated cell shows an exact sign
// change, every exact root is a root, and the roots the exact engine finds
// inside the handed-over cells complete FLINT's count of real roots.
#include "realroots/dsc_fi64_engine.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dsc_support.h"
#include "poly/fi_round.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_fi64.h"
#include "realroots/dsc_sched_impl.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

using namespace dsc_support;

constexpr unsigned ROUNDING_BITS = 0x6000;

class DscFi64Engine : public InComputation {
 public:
  Rng rng{20261219};
  void SetUp() override {
    InComputation::SetUp();
    sarn_threads_set_nb(8);
  }
  void TearDown() override {
    unsetenv("DSC_SPAWN_MS");
    dsc_sched_step_hook = nullptr;
    InComputation::TearDown();
  }
};

// The enclosure of an integer polynomial, on the heap.
struct FiPoly {
  dup_fi64 v;
  explicit FiPoly(const vec_bz &p) {
    vec_fi64_init(&v);
    dsc_fi64_set_z(&v, p.data, p.dim, 53);
  }
  explicit FiPoly(std::initializer_list<std::pair<double, double>> c) {
    vec_fi64_init2(&v, (int)c.size());
    int i = 0;
    for (auto &x : c) v.data[i++] = fi64{-x.first, x.second};
  }
  ~FiPoly() { vec_fi64_clear(&v); }
  FiPoly(const FiPoly &) = delete;
  FiPoly &operator=(const FiPoly &) = delete;
};

// z in decimal, in a buffer of our own (GMP's allocator is the library's).
std::string text(const bz *z) {
  std::vector<char> b(mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(b.data(), 10, z);
  return b.data();
}

// The number of roots of f in the open cell (c, k) (k may be negative),
// counted by the exact engine; exact roots inside are appended to `dyads` as
// (numerator, depth) pairs at their own depth.
long exact_roots_in_cell(const vec_bz &f, const dsc_node &n, std::vector<std::pair<std::string, int>> *dyads) {
  Result r;
  dsc_bz_isolate_cell(&r.r, &f, &n.c, n.k, nullptr);
  long count = r.r.isolated.top - r.r.isolated.bottom;
  EXPECT_EQ(r.r.undecided.top, r.r.undecided.bottom);
  for (int i = r.r.exact.bottom; i < r.r.exact.top; i++) {
    const dsc_node &e = r.r.exact.nodes[i];
    dyads->push_back({text(&e.c), e.k});
  }
  return count;
}

// c/2^k in lowest terms.
std::pair<std::string, int> reduced(const bz *c, int k) {
  mpz_t z;
  mpz_init_set(z, c);
  while (k > 0 && mpz_sgn(z) && mpz_even_p(z)) {
    mpz_fdiv_q_2exp(z, z, 1);
    k--;
  }
  if (mpz_sgn(z) == 0) k = 0;
  std::pair<std::string, int> out{text(z), k};
  mpz_clear(z);
  return out;
}

// The result of a run on f checked exactly: each isolated cell has a strict
// sign change of f, each exact root is a root, the undecided cells carry
// an upper count bound at least their number of roots, and isolated cells, the
// distinct exact roots and the roots inside undecided cells add up to
// `expected`.
testing::AssertionResult sound(const dsc_result &r, const Ref &f, const vec_bz &p, long expected) {
  for (int i = r.isolated.bottom; i < r.isolated.top; i++) {
    const dsc_node &n = r.isolated.nodes[i];
    int a = sign_inside(f.f, &n.c, 0, n.k, 1), b = sign_inside(f.f, &n.c, 1, n.k, -1);
    if (a * b >= 0)
      return testing::AssertionFailure() << "no sign change on the cell (" << text(&n.c) << ", "
                                         << n.k << ")";
  }
  std::vector<std::pair<std::string, int>> dyads;
  for (int i = r.exact.bottom; i < r.exact.top; i++) {
    const dsc_node &n = r.exact.nodes[i];
    if (sign_at(f.f, &n.c, 0, n.k) != 0)
      return testing::AssertionFailure() << "(" << text(&n.c) << ", " << n.k
                                         << ") is not a root";
    dyads.push_back(reduced(&n.c, n.k));
  }
  long inside = 0;
  for (int i = r.undecided.bottom; i < r.undecided.top; i++) {
    const dsc_node &n = r.undecided.nodes[i];
    std::vector<std::pair<std::string, int>> ex;
    long in = exact_roots_in_cell(p, n, &ex);
    long interior = in;
    auto lo = reduced(&n.c, n.k);
    mpz_t c1;
    mpz_init_set(c1, &n.c);
    mpz_add_ui(c1, c1, 1);
    auto hi = reduced(c1, n.k);
    mpz_clear(c1);
    for (auto &e : ex) {
      mpz_t z;
      mpz_init_set_str(z, e.first.c_str(), 10);
      auto red = reduced(z, e.second);
      mpz_clear(z);
      // A root at an end of the cell is not inside it: the engine must have
      // reported it itself.
      if (red != lo && red != hi) {
        dyads.push_back(red);
        interior++;
      }
    }
    if (n.var_hi < interior)
      return testing::AssertionFailure() << "undecided cell (" << text(&n.c) << ", " << n.k
                                         << ") holds " << interior << " roots, more than its bound " << n.var_hi;
    inside += in;
  }
  std::sort(dyads.begin(), dyads.end());
  dyads.erase(std::unique(dyads.begin(), dyads.end()), dyads.end());
  long total = (long)(r.isolated.top - r.isolated.bottom) + (long)dyads.size() + inside;
  if (total != expected)
    return testing::AssertionFailure() << total << " roots (" << (r.isolated.top - r.isolated.bottom)
                                       << " isolated, " << dyads.size() << " exact, " << inside
                                       << " in undecided cells), expected " << expected;
  return testing::AssertionSuccess();
}

// The number of real roots by the exact engine.
long exact_count(const vec_bz &p) {
  Result r;
  EXPECT_EQ(dsc_bz_isolate(&r.r, &p, nullptr), 1);
  EXPECT_EQ(r.r.undecided.top, r.r.undecided.bottom);
  return (long)(r.r.isolated.top - r.r.isolated.bottom) + (r.r.exact.top - r.r.exact.bottom);
}

unsigned rounding_bits() { return _mm_getcsr() & ROUNDING_BITS; }

// ---------------------------------------------------------------------------
// Decisions on small polynomials

TEST_F(DscFi64Engine, UnitIntervalEdgeCases) {
  struct Case {
    const char *name;
    std::vector<long> coeffs;
    std::function<void(dsc_options &)> opt;
    Cells isolated, exact;
    int quick_splits, newton_jumps;
  };
  auto none = [](dsc_options &) {};
  std::vector<Case> cases = {
      // Count exactly 2, the sign at 1/2 exactly 0; the jump aims at
      // [1/4, 1/2] and records 1/4; that cell is then root-free.
      {"8x^2 - 6x + 1", {1, -6, 8}, none, {}, {{1, 1}, {1, 2}}, 0, 1},
      {"8x^2 - 6x + 1 without Newton", {1, -6, 8}, [](dsc_options &o) { o.newton = 0; }, {{0, 1}}, {{1, 1}}, 0, 0},
      {"100x^2 - 100x + 21: quick split", {21, -100, 100}, none, {{0, 1}, {1, 1}}, {}, 1, 0},
      {"2x - 1: one variation isolates the root cell", {-1, 2}, none, {{0, 0}}, {}, 0, 0},
      {"x^2 + 1: nothing", {1, 0, 1}, none, {}, {}, 0, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Poly p({0});
    vec_bz_resize(&p.v, (int)c.coeffs.size(), 0);
    for (size_t i = 0; i < c.coeffs.size(); i++) mpz_set_si(&p.v.data[i], c.coeffs[i]);
    FiPoly P(p.v);
    dsc_options o = defaults();
    c.opt(o);
    Result r;
    unsigned before = _mm_getcsr();
    dsc_fi64_isolate_01(&r.r, &P.v, &o);
    EXPECT_EQ(_mm_getcsr(), before);
    EXPECT_EQ(cells(r.r.isolated), c.isolated);
    EXPECT_EQ(cells(r.r.exact), c.exact);
    EXPECT_EQ(cells(r.r.undecided), Cells{});
    EXPECT_EQ(r.r.quick_splits, c.quick_splits);
    EXPECT_EQ(r.r.newton_jumps, c.newton_jumps);
    EXPECT_EQ(r.r.raises, 0);
  }
}

// A constant coefficient [-0.01, 0.01] leaves the count of
// x^2 - x + [-0.01, 0.01] unsettled at every precision: cells are raised from their start precision
// to 53 and then handed over; with the default start (64, clipped to 53) and
// on a cell of precision 0 nothing is raised.
TEST_F(DscFi64Engine, PrecisionRaisesAndHandOver) {
  FiPoly P({{-0.01, 0.01}, {-1, -1}, {1, 1}});
  struct Case {
    const char *name;
    int start_prec;
    bool seed_prec0;
    int raises;
  };
  for (Case c : {Case{"start 8", 8, false, 3}, Case{"defaults", 64, false, 0}, Case{"start 40", 40, false, 1},
                 Case{"a cell of prec 0", 8, true, 0}}) {
    SCOPED_TRACE(c.name);
    dsc_options o = defaults();
    o.start_prec = c.start_prec;
    o.quick_split = 0;
    Result r;
    dsc_fi64_worker w;
    dsc_fi64_worker_init(&w, &P.v, &o, &r.r);
    if (c.seed_prec0) {
      dsc_node n;
      dsc_node_init_root(&n);
      n.prec = 0;
      dsc_fi64_worker_seed_node(&w, &n);
      dsc_node_clear(&n);
    } else {
      dsc_fi64_worker_seed_root(&w);
    }
    dsc_fi64_worker_run(&w);
    dsc_fi64_worker_clear(&w);
    EXPECT_EQ(r.r.raises, c.raises);
    EXPECT_EQ(r.r.raise_coeffs, c.raises);
    ASSERT_EQ(cells(r.r.undecided), (Cells{{0, 0}}));
    const dsc_node &u = r.r.undecided.nodes[r.r.undecided.bottom];
    EXPECT_EQ(u.prec, c.seed_prec0 ? 0 : 53);
    // Coefficients [c], [2c - 1], [c] of the count: c unsettled twice.
    EXPECT_EQ(u.var_lo, 0);
    EXPECT_EQ(u.var_hi, 2);
    EXPECT_EQ(cells(r.r.isolated), Cells{});
  }
}

// An undetermined sign at a midpoint is decided on the integers when the
// worker was built from them.
TEST_F(DscFi64Engine, MidpointSignFromTheIntegers) {
  // (2x - 1)(4x - 1)(x^2 + 1) times 2^60 + 1: its enclosure is not exact,
  // so the value at 1/2 is undetermined in doubles, and 0 exactly.
  Ref f;
  product(f, {{1, 2}, {1, 4}});
  {
    Host h;
    fmpz_poly_t g;
    fmpz_poly_init(g);
    fmpz_poly_set_coeff_si(g, 2, 1);
    fmpz_poly_set_coeff_si(g, 0, 1);
    fmpz_poly_mul(f.f, f.f, g);
    fmpz_t K;
    fmpz_init(K);
    fmpz_one(K);
    fmpz_mul_2exp(K, K, 60);
    fmpz_add_ui(K, K, 1);
    fmpz_poly_scalar_mul_fmpz(f.f, f.f, K);
    fmpz_clear(K);
    fmpz_poly_clear(g);
  }
  Poly p(f);
  Result r;
  dsc_fi64_worker w;
  dsc_fi64_worker_init_z(&w, &p.v, 53, nullptr, &r.r);
  EXPECT_EQ(w.max_bits, 64);
  dsc_fi64_worker_seed_root(&w);
  dsc_fi64_worker_run(&w);
  dsc_fi64_worker_clear(&w);
  EXPECT_TRUE(sound(r.r, f, p.v, 2));
  EXPECT_GE(r.r.mid_exact, 1);
  bool half = false;
  for (int i = r.r.exact.bottom; i < r.r.exact.top; i++)
    half |= reduced(&r.r.exact.nodes[i].c, r.r.exact.nodes[i].k) == std::make_pair(std::string("1"), 1);
  EXPECT_TRUE(half);
}

// trunc_mode 1 seeds order 4 and makes truncated frames on a long
// polynomial; the default mode 2 seeds order 0 and makes none; a short one
// (order 4 above d/4) makes none either.
TEST_F(DscFi64Engine, TruncatedFrames) {
  Ref f;
  random_squarefree(f, rng, 201, 20);
  Poly p(f);
  FiPoly P(p.v);
  Ref g;
  chebyshev(g, 12);
  Poly q(g);
  FiPoly Q(q.v);
  struct Case {
    int mode;
    const FiPoly *P;
    bool built;
  };
  for (Case c : {Case{1, &P, true}, Case{2, &P, false}, Case{1, &Q, false}}) {
    SCOPED_TRACE(c.mode);
    dsc_options o = defaults();
    o.trunc_mode = c.mode;
    Result r;
    dsc_fi64_isolate(&r.r, &c.P->v, &o);
    EXPECT_EQ(r.r.trunc_built > 0, c.built);
    EXPECT_EQ(r.r.trunc_counts > 0, c.built);
    if (c.P == &P)
      EXPECT_TRUE(sound(r.r, f, p.v, real_root_count(f)));
    else
      EXPECT_TRUE(sound(r.r, g, q.v, 12));
  }
}

// With trunc_mode 1 a cell starts at order 4; each unsettled truncated
// count doubles the order on its path, to 8 and 16, and the third sets it to
// 0 (truncation off below that cell); the result stays sound.  Each step is
// checked on the cell it took: its order agrees with its doublings, and
// trunc_doubled grows by the doublings the step added.
TEST_F(DscFi64Engine, TruncationOrdersDouble) {
  // Seventy roots i/2^13 crowded near 0: degree 70, so order 16 is at most
  // d/4, and the truncated counts of the cells over the crowd stay unsettled
  // through all three doublings.
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= 70; i++) roots.push_back({i, 8192});
  Ref f;
  product(f, roots);
  Poly p(f);
  FiPoly P(p.v);
  dsc_options o = defaults();
  o.trunc_mode = 1;
  Result r;
  dsc_fi64_worker w;
  dsc_fi64_worker_init(&w, &P.v, &o, &r.r);
  dsc_fi64_worker_seed_root(&w);
  std::vector<int> orders_seen;  // of the cells taken and of what they became
  int most = 0;
  for (;;) {
    // The step takes the top of the stack.
    if (w.stack.top == w.stack.bottom) break;
    const dsc_node &next = w.stack.nodes[w.stack.top - 1];
    int before = next.trunc_doublings;
    orders_seen.push_back(next.trunc_order);
    int doubled = r.r.trunc_doubled;
    if (!dsc_fi64_worker_step(&w)) break;
    const dsc_node &c = w.cur;
    SCOPED_TRACE("cell (" + text(&c.c) + ", " + std::to_string(c.k) + ")");
    int want = c.trunc_doublings == 0 ? 4 : c.trunc_doublings == 1 ? 8 : c.trunc_doublings == 2 ? 16 : 0;
    EXPECT_EQ(c.trunc_order, want) << "after " << c.trunc_doublings << " doublings";
    EXPECT_LE(c.trunc_doublings, 3);
    EXPECT_EQ(r.r.trunc_doubled - doubled, c.trunc_doublings - before);
    orders_seen.push_back(c.trunc_order);
    most = std::max(most, c.trunc_doublings);
  }
  dsc_fi64_worker_clear(&w);
  EXPECT_EQ(most, 3);
  std::sort(orders_seen.begin(), orders_seen.end());
  orders_seen.erase(std::unique(orders_seen.begin(), orders_seen.end()), orders_seen.end());
  EXPECT_EQ(orders_seen, (std::vector<int>{0, 4, 8, 16}));
  // Every doubling follows a truncated count.
  EXPECT_GE(r.r.trunc_counts, r.r.trunc_doubled);
  EXPECT_GT(r.r.trunc_built, 0);
  EXPECT_TRUE(sound(r.r, f, p.v, 70));
}

TEST_F(DscFi64Engine, WholeLineEdgeCases) {
  // x^3 - x: the root 0 from the zero constant term, and 1 and -1.
  Poly p({0, -1, 0, 1});
  Ref f;
  fmpz_ref::from_array(f, p.v.data, p.v.dim);
  FiPoly P(p.v);
  Result r;
  EXPECT_EQ(dsc_fi64_isolate(&r.r, &P.v, nullptr), 1);
  EXPECT_TRUE(sound(r.r, f, p.v, 3));
  bool zero = false;
  for (int i = r.r.exact.bottom; i < r.r.exact.top; i++) zero |= mpz_sgn(&r.r.exact.nodes[i].c) == 0;
  EXPECT_TRUE(zero);
  EXPECT_EQ(r.r.bound_pos, r.r.bound_neg);

  // A top coefficient [-1, 1] has no root bound.
  FiPoly B({{1, 1}, {-3, -3}, {-1, 1}});
  Result rb;
  EXPECT_EQ(dsc_fi64_isolate(&rb.r, &B.v, nullptr), 0);
  EXPECT_EQ(rb.r.bound_pos, -1000000000);

  // T_1000 has coefficients beyond the double range: no root bound.
  Ref t;
  chebyshev(t, 1000);
  Poly pt(t);
  FiPoly T(pt.v);
  Result rt;
  EXPECT_EQ(dsc_fi64_isolate(&rt.r, &T.v, nullptr), 0);
  EXPECT_EQ(rt.r.bound_pos, -1000000000);
  EXPECT_EQ(rt.r.nodes_done, 0);

  // Constants: nothing, success.
  FiPoly C({{2, 2}});
  Result rc;
  EXPECT_EQ(dsc_fi64_isolate(&rc.r, &C.v, nullptr), 1);
  EXPECT_EQ(rc.r.nodes_done, 0);
}

// Cell drivers: the ends of the cell marked when exactly zero, the interior
// isolated, sequentially and on the scheduler.
TEST_F(DscFi64Engine, CellDrivers) {
  // Roots 1/4, 3/8 and 5/16 (inside [1/4, 1/2]) and 3/4 outside it.
  Ref f;
  product(f, {{1, 4}, {3, 8}, {5, 16}, {3, 4}});
  Poly p(f);
  FiPoly P(p.v);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    dsc_options o = defaults();
    o.threads = threads;
    Result r;
    bz c;
    mpz_init_set_ui(&c, 1);
    dsc_fi64_isolate_cell(&r.r, &P.v, &c, 2, &o);
    mpz_clear(&c);
    EXPECT_TRUE(sound(r.r, f, p.v, 3));
    bool quarter = false;
    for (int i = r.r.exact.bottom; i < r.r.exact.top; i++)
      quarter |= reduced(&r.r.exact.nodes[i].c, r.r.exact.nodes[i].k) == std::make_pair(std::string("1"), 2);
    EXPECT_TRUE(quarter);
  }
}

// ---------------------------------------------------------------------------
// Soundness on families

TEST_F(DscFi64Engine, SoundOnFamilies) {
  struct Family {
    std::string name;
    std::function<void(Ref &)> make;
    long roots;  // -1: counted by FLINT (short ones) or by the exact engine
  };
  std::vector<Family> fams = {
      {"Chebyshev 100", [](Ref &f) { chebyshev(f, 100); }, 100},
      {"Chebyshev 500", [](Ref &f) { chebyshev(f, 500); }, 500},
      {"random 64-bit, degree 300", [this](Ref &f) { random_squarefree(f, rng, 301, 64); }, -1},
      {"random 8-bit, degree 1000", [this](Ref &f) { random_squarefree(f, rng, 1001, 8); }, -1},
      {"Mignotte-like, a = 16, degree 40", [](Ref &f) { mignotte(f, 40, 16); }, -1},
      {"Wilkinson 30", [](Ref &f) { wilkinson(f, 30); }, 30},
      {"shifted Legendre 100", [](Ref &f) { legendre_01(f, 100); }, 100},
      {"Laguerre 60", [](Ref &f) { laguerre(f, 60); }, 60},
      {"close rationals 40", [](Ref &f) { close_rationals(f, 40); }, 40},
      {"dyadic roots", [this](Ref &f) { dyadic_roots(f, rng, 12, 6); }, 12},
      {"close rationals", [this](Ref &f) { rational_roots(f, rng, 10, 1000); }, 10},
      {"random 16-bit, degree 60", [this](Ref &f) { random_squarefree(f, rng, 61, 16); }, -1},
  };
  for (auto &fam : fams) {
    Ref f;
    fam.make(f);
    Poly p(f);
    FiPoly P(p.v);
    long expected = fam.roots >= 0 ? fam.roots : p.v.dim <= 100 ? real_root_count(f) : exact_count(p.v);
    for (int threads : {1, 8}) {
      SCOPED_TRACE(fam.name + ", threads " + std::to_string(threads));
      dsc_options o = defaults();
      o.threads = threads;
      Result r;
      unsigned before = _mm_getcsr();
      EXPECT_EQ(dsc_fi64_isolate(&r.r, &P.v, &o), 1);
      EXPECT_EQ(_mm_getcsr(), before);
      EXPECT_TRUE(sound(r.r, f, p.v, expected));
    }
  }
}

// Workers built from the integers, on the scheduler from a seed stack: the
// roots in (0, 1) of a polynomial scaled into it, against the exact engine's
// count there.
TEST_F(DscFi64Engine, SoundFromIntegersOnTheScheduler) {
  setenv("DSC_SPAWN_MS", "0", 1);
  for (int deg : {60, 250}) {
    Ref f;
    chebyshev(f, deg);
    Poly p(f);
    dsc_bz_scale_2exp(&p.v, 1);  // roots in (-1/2, 1/2): half of them in (0, 1)
    Ref g;
    fmpz_ref::from_array(g, p.v.data, p.v.dim);
    dsc_stack seeds;
    dsc_stack_init(&seeds, 4);
    dsc_node n;
    dsc_node_init_root(&n);
    n.prec = 53;
    n.k = 1;
    dsc_stack_push(&seeds, &n);  // [0, 1/2]
    mpz_set_ui(&n.c, 1);
    dsc_stack_push(&seeds, &n);  // [1/2, 1]
    dsc_node_clear(&n);
    for (int threads : {1, 8}) {
      SCOPED_TRACE(std::to_string(deg) + " threads " + std::to_string(threads));
      Result r;
      dsc_fi64_isolate_01_par_from_z(&r.r, &p.v, 53, nullptr, threads, &seeds);
      EXPECT_TRUE(sound(r.r, g, p.v, deg / 2));
    }
    dsc_stack_clear(&seeds);
  }
}

// ---------------------------------------------------------------------------
// The caller's rounding mode

std::atomic<long> hook_bad, hook_calls;
void check_rounding_on_worker(int, long) {
  hook_calls++;
  if (rounding_bits() != 0) hook_bad++;
}

TEST_F(DscFi64Engine, RoundingModeKeptOnPoolThreads) {
  setenv("DSC_SPAWN_MS", "0", 1);
  Ref f;
  // Roots i/13, i = 1 .. 12, in (0, 1).
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= 12; i++) roots.push_back({i, 13});
  product(f, roots);
  Poly p(f);
  FiPoly P(p.v);
  hook_bad = hook_calls = 0;
  dsc_sched_step_hook = check_rounding_on_worker;
  Result r;
  dsc_fi64_isolate_01_par(&r.r, &P.v, nullptr, 8);
  dsc_sched_step_hook = nullptr;
  EXPECT_GT(hook_calls.load(), 0);
  EXPECT_EQ(hook_bad.load(), 0);
  EXPECT_EQ(rounding_bits(), 0u);
  Ref g;
  fmpz_ref::from_array(g, p.v.data, p.v.dim);
  Result e;
  dsc_bz_isolate_01(&e.r, &p.v, nullptr);
  EXPECT_TRUE(sound(r.r, g, p.v, (e.r.isolated.top - e.r.isolated.bottom) + (e.r.exact.top - e.r.exact.bottom)));
  EXPECT_GT((r.r.isolated.top - r.r.isolated.bottom) + (r.r.exact.top - r.r.exact.bottom), 0);
}

int polls_left;
void interrupt_after_polls() {
  if (polls_left > 0 && --polls_left == 0) sarn_raise(SARN_EINTR, "interrupted");
}

TEST_F(DscFi64Engine, RoundingModeKeptAcrossAnInterrupt) {
  Ref f;
  chebyshev(f, 300);
  Poly p(f);
  FiPoly P(p.v);
  static FiPoly *pp;
  pp = &P;
  for (unsigned mode : {0x0000u, 0x2000u, 0x6000u}) {
    for (int polls : {1, 2}) {
      SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(polls));
      unsigned saved = _mm_getcsr();
      _mm_setcsr((saved & ~ROUNDING_BITS) | mode);
      polls_left = polls;
      sarn_set_check_interrupt(interrupt_after_polls);
      static Result *rr;
      rr = new Result;
      int code = catch_code([] { dsc_fi64_isolate_01(&rr->r, &pp->v, nullptr); });
      delete rr;
      sarn_set_check_interrupt(nullptr);
      unsigned after = _mm_getcsr();
      _mm_setcsr(saved);
      EXPECT_EQ(code, SARN_EINTR);
      EXPECT_EQ(after & ROUNDING_BITS, mode);
    }
  }
}

}  // namespace
