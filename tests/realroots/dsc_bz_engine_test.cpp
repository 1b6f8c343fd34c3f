// The exact isolation engine: its decisions on small polynomials whose cells
// are known (isolation, quick split, roots cap, midpoint roots, depth limit,
// pruning), the whole-line and cell drivers, Newton-Descartes jumps on
// clusters, and the results on families of polynomials up to degree 500
// checked against FLINT under every count method and option that changes the
// walk.
#include "realroots/dsc_bz_engine.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dsc_support.h"
#include "poly/kron.h"
#include "realroots/dsc_bz.h"

namespace {

using namespace dsc_support;

class DscEngine : public InComputation {
 public:
  // GoogleTest builds a new fixture for each test, so the sequence restarts from this fixed seed
  // in every test. Within one test the draws depend on their order: adding a draw changes the
  // random polynomials made after it.
  Rng rng{20261217};
};

// ---------------------------------------------------------------------------
// Decisions on small polynomials

TEST_F(DscEngine, UnitIntervalEdgeCases) {
  // A pair {c, k} stands for the cell [c/2^k, (c+1)/2^k] in isolated and undecided, and for the
  // point c/2^k in exact. So {1, 1} is the half [1/2, 1] in one list and the root 1/2 in the
  // other.
  struct Case {
    const char *name;
    std::vector<long> coeffs;
    std::function<void(dsc_options &)> opt;
    Cells isolated, exact, undecided;
    int nodes_done, quick_splits, mid_roots;
  };
  auto none = [](dsc_options &) {};
  // The node counts can be traced by hand. 9x^2 - 9x + 2 has roots 1/3 and 2/3: without the quick
  // split the walk visits [0, 1] and both halves, 3 nodes. With one root wanted it stops after [0,
  // 1/2], 2 nodes. The roots 1/3 and 3/8 both lie in [0, 1/2], which cannot be split again at
  // depth limit 1 and ends undecided.
  std::vector<Case> cases = {
      {"2x - 1: the root 1/2 at the midpoint", {-1, 2}, none, {}, {{1, 1}}, {}, 1, 0, 1},
      {"9x^2 - 9x + 2: quick split", {2, -9, 9}, none, {{0, 1}, {1, 1}}, {}, {}, 1, 1, 0},
      {"9x^2 - 9x + 2 without quick split",
       {2, -9, 9},
       [](dsc_options &o) { o.quick_split = 0; },
       {{0, 1}, {1, 1}},
       {},
       {},
       3,
       0,
       0},
      {"9x^2 - 9x + 2, one root wanted",
       {2, -9, 9},
       [](dsc_options &o) {
         // Switched off so that the cap itself is what ends the walk. The next case leaves the
         // quick split on and expects the same counts, since a split that yields two roots at once
         // would exceed the cap of one.
         o.quick_split = 0;
         o.max_roots = 1;
       },
       {{0, 1}},
       {},
       {},
       2,
       0,
       0},
      {"quick split needs room for two roots",
       {2, -9, 9},
       [](dsc_options &o) { o.max_roots = 1; },
       {{0, 1}},
       {},
       {},
       2,
       0,
       0},
      {"x^2 + 1: no root", {1, 0, 1}, none, {}, {}, {}, 1, 0, 0},
      {"roots 1/3 and 3/8 at depth limit 1",
       {3, -17, 24},
       [](dsc_options &o) { o.max_depth = 1; },
       {},
       {},
       {{0, 1}},
       3,
       0,
       0},
      {"(2x - 1)(4x - 1): midpoint root, then the other half", {1, -6, 8}, none, {{0, 1}}, {{1, 1}}, {}, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vec_bz p;
    vec_bz_init2(&p, (int)c.coeffs.size());
    // Coefficients are listed from the constant term up, so {-1, 2} is 2x - 1.
    for (size_t i = 0; i < c.coeffs.size(); i++) mpz_set_si(&p.data[i], c.coeffs[i]);
    dsc_options o = defaults();
    c.opt(o);
    Result r;
    dsc_bz_isolate_01(&r.r, &p, &o);
    EXPECT_EQ(cells(r.r.isolated), c.isolated);
    EXPECT_EQ(cells(r.r.exact), c.exact);
    EXPECT_EQ(cells(r.r.undecided), c.undecided);
    EXPECT_EQ(r.r.nodes_done, c.nodes_done);
    EXPECT_EQ(r.r.quick_splits, c.quick_splits);
    EXPECT_EQ(r.r.mid_roots, c.mid_roots);
    EXPECT_EQ(r.r.pruned, 0);
    // The entries in use are those from bottom up to but not including top. Just the depth limit
    // case gets into this loop; its cell [0, 1/2] holds two roots, and the lower and upper counts
    // agree on 2.
    for (int i = r.r.undecided.bottom; i < r.r.undecided.top; i++) {
      EXPECT_EQ(r.r.undecided.nodes[i].var_lo, 2);
      EXPECT_EQ(r.r.undecided.nodes[i].var_hi, 2);
    }
    for (int i = r.r.isolated.bottom; i < r.r.isolated.top; i++) EXPECT_EQ(r.r.isolated.nodes[i].var_hi, 1);
    vec_bz_clear(&p);
  }
}

// A root-free cell shows that nothing lies to its right: the cells still
// pending there are dropped (left-first walk), or to its left with the
// right-first walk.
TEST_F(DscEngine, PruningAfterARootFreeCell) {
  // Roots 1/16 and 1/8 only: after [0, 1/4] is split off, every cell right of
  // a root-free cell holds nothing.
  Ref f;
  product(f, {{1, 16}, {1, 8}});
  Poly p(f);
  for (int order = 0; order < 2; order++) {
    SCOPED_TRACE(order);
    dsc_options o = defaults();
    o.order = order;
    // Without jumps and quick splits the walk goes on by bisection, so it reaches the root-free
    // cells that this test depends on.
    o.newton = 0;
    o.quick_split = 0;
    Result r;
    dsc_bz_isolate_01(&r.r, &p.v, &o);
    EXPECT_TRUE(check_result(r.r, f, 2));
    // Pruning is demanded of the left-first walk alone: the empty cells lie to the right of both
    // roots, where that walk still has cells pending. For the right-first walk just the roots are
    // checked.
    if (order == 0) EXPECT_GT(r.r.pruned, 0);
  }
  // Roots 7/8 and 15/16 with the right half first: cells left of a root-free
  // cell are dropped.
  Ref g;
  // The mirror image of f: both roots are near 1, so the walk that starts on the right meets them
  // first and leaves the empty cells pending on the left.
  product(g, {{7, 8}, {15, 16}});
  Poly q(g);
  dsc_options o = defaults();
  o.order = 1;
  o.newton = 0;
  o.quick_split = 0;
  Result r;
  dsc_bz_isolate_01(&r.r, &q.v, &o);
  EXPECT_TRUE(check_result(r.r, g, 2));
  EXPECT_GT(r.r.pruned, 0);
}

TEST_F(DscEngine, StepOnAnEmptyStackChangesNothing) {
  Poly p({2, -9, 9});
  Result r;
  dsc_worker w;
  dsc_bz_worker_init(&w, &p.v, nullptr, &r.r);
  // Taken after the worker's initialisation, so changes made by that call do not count. It is a
  // plain struct copy: it is compared byte by byte and not cleared, as r stays responsible for the
  // result.
  dsc_result before = r.r;
  EXPECT_EQ(dsc_bz_worker_step(&w), 0);
  EXPECT_EQ(memcmp(&before, &r.r, sizeof before), 0);
  EXPECT_EQ(w.have_prev, 0);
  dsc_bz_worker_clear(&w);
}

TEST_F(DscEngine, WorkerFieldsFromOptionsAndSource) {
  Poly p({-3000, 5, 0, 1});  // d = 3, tau = 12 bits, b = 2
  Result r;
  dsc_worker w;
  dsc_bz_worker_init(&w, &p.v, nullptr, &r.r);
  EXPECT_EQ(w.max_roots, 3);
  // This is 3 * 16 + 64 = 112. The 12 is the bit length of the largest coefficient, as 2048 <=
  // 3000 < 4096.
  EXPECT_EQ(w.depth_limit, 3 * (12 + 2 + 2) + 64);
  EXPECT_EQ(w.newton_streak, 3);
  // With null options the worker points at a field inside itself. Copying a worker by assignment
  // would leave the copy pointing into the old struct.
  EXPECT_EQ(w.options, &w.own_options);
  EXPECT_EQ(w.max_bits, 0);
  EXPECT_EQ(w.input_src, nullptr);
  // The same variable is initialised again below, so what the first initialisation set up has to
  // be released before that.
  dsc_bz_worker_clear(&w);

  dsc_options o = defaults();
  o.max_roots = 2;
  o.max_depth = 9;
  o.newton_streak = 5;
  dsc_bz_worker_init_z(&w, &p.v, 128, &o, &r.r);
  EXPECT_EQ(w.max_roots, 2);
  EXPECT_EQ(w.depth_limit, 9);
  EXPECT_EQ(w.newton_streak, 5);
  EXPECT_EQ(w.max_bits, 12);
  // The worker remembers the caller's polynomial by address but works on its own input, whose data
  // is separate storage.
  EXPECT_EQ(w.input_src, &p.v);
  EXPECT_EQ(w.input, &w.own_input);
  EXPECT_NE((void *)w.own_input.data, (void *)p.v.data);
  // Seeding must come before the run: with an empty stack a step returns 0 and does nothing, as
  // the test above shows.
  dsc_bz_worker_seed_root(&w);
  dsc_bz_worker_run(&w);
  EXPECT_EQ(r.r.max_bits, 12);
  dsc_bz_worker_clear(&w);
}

TEST_F(DscEngine, LiveResultFollowsTheWorker) {
  Poly p({2, -9, 9});
  Result r;
  // Set before the worker is initialised, because that is the call expected to publish the
  // result's address. It is a global, so it is put back to 0 at the end to keep later tests
  // unaffected.
  sarn_dsc_live_wanted = 1;
  dsc_worker w;
  dsc_bz_worker_init(&w, &p.v, nullptr, &r.r);
  EXPECT_EQ(sarn_dsc_live_result, &r.r);
  dsc_bz_worker_clear(&w);
  EXPECT_EQ(sarn_dsc_live_result, nullptr);
  sarn_dsc_live_wanted = 0;
}

// ---------------------------------------------------------------------------
// Drivers

TEST_F(DscEngine, WholeLine) {
  {
    SCOPED_TRACE("x^3 - x");
    Poly p({0, -1, 0, 1});
    Result r;
    EXPECT_EQ(dsc_bz_isolate(&r.r, &p.v, nullptr), 1);
    EXPECT_EQ(cells(r.r.exact), (Cells{{-1, 0}, {0, 0}, {1, 0}}));
    EXPECT_EQ(cells(r.r.isolated), Cells{});
    // The bounds are exponents: 2^1 = 2 exceeds the largest root on either side. The roots 1 and
    // -1 are thus the midpoints of [0, 2] and [-2, 0], which fits their being exact and not
    // isolated.
    EXPECT_EQ(r.r.bound_pos, 1);
    EXPECT_EQ(r.r.bound_neg, 1);
  }
  {
    SCOPED_TRACE("zero top coefficient");
    Poly p({1, -3, 0});
    Result r;
    // A zero leading coefficient is refused, though the lower ones give 1 - 3x with the root 1/3.
    // The bound then holds a marker for no bound, distinct from the -1 expected for 7x^2 below.
    EXPECT_EQ(dsc_bz_isolate(&r.r, &p.v, nullptr), 0);
    EXPECT_EQ(r.r.bound_pos, -1000000000);
  }
  {
    SCOPED_TRACE("constants");
    Poly p({5}), x2({0, 0, 7});
    Result r;
    EXPECT_EQ(dsc_bz_isolate(&r.r, &p.v, nullptr), 1);
    EXPECT_EQ(dsc_bz_isolate(&r.r, &x2.v, nullptr), 1);
    // 7x^2 has 0 as a double root, and the point is listed once.
    EXPECT_EQ(cells(r.r.exact), (Cells{{0, 0}}));
    EXPECT_EQ(r.r.bound_pos, -1);
  }
  {
    SCOPED_TRACE("roots on both sides, scaled by the bounds");
    Ref f;
    // Pairs are numerator and denominator. The roots reach 129 on the right and 1000/3 on the
    // left, so the two half-lines need different powers of two, and 0 belongs to neither.
    product(f, {{-1000, 3}, {-1, 7}, {5, 2}, {129, 1}, {0, 1}});
    Poly p(f);
    Result r;
    EXPECT_EQ(dsc_bz_isolate(&r.r, &p.v, nullptr), 1);
    EXPECT_TRUE(check_result(r.r, f));
    EXPECT_GE(r.r.bound_pos, 8);  // 129 >= 2^7
    EXPECT_GE(r.r.bound_neg, 9);  // 1000/3 >= 2^8
  }
}

TEST_F(DscEngine, CellDriversMarkTheEndsOnce) {
  // Roots 1/2, 2/3 and 3/4: the cell [1/2, 1] has 1/2 at its end and 3/4 at
  // its midpoint; [0, 1/2] has 1/2 at its end.
  Ref f;
  product(f, {{1, 2}, {2, 3}, {3, 4}});
  Poly p(f);
  struct Case {
    long c;
    int k;
    // exact is what the first driver reports, roots at the cell's ends included; interior_exact is
    // what the parallel one reports, without them.
    Cells exact, interior_exact;
    size_t isolated;
  };
  // In [1/2, 1] the root 1/2 is an end, 3/4 the midpoint and 2/3 is isolated. In [0, 1/2] the sole
  // root is an end, so the interior list is empty. In [0, 1] the root 1/2 is itself the midpoint,
  // so both lists agree.
  for (const Case &c : {Case{1, 1, {{1, 1}, {3, 2}}, {{3, 2}}, 1}, Case{0, 1, {{1, 1}}, {}, 0},
                        Case{0, 0, {{1, 1}, {3, 2}}, {{1, 1}, {3, 2}}, 1}}) {
    SCOPED_TRACE(c.c);
    for (int threads : {1, 2}) {
      SCOPED_TRACE(threads);
      dsc_options o = defaults();
      o.threads = threads;
      mpz_t cz;
      mpz_init_set_si(cz, c.c);
      Result r;
      dsc_bz_isolate_cell(&r.r, &p.v, cz, c.k, &o);
      EXPECT_EQ(cells(r.r.exact), c.exact);
      EXPECT_EQ(cells(r.r.isolated).size(), c.isolated);
      EXPECT_TRUE(check_result(r.r, f, (long)(c.exact.size() + c.isolated)));
      Result in;
      dsc_bz_isolate_cell_par(&in.r, &p.v, cz, c.k, &o, threads);
      EXPECT_EQ(cells(in.r.exact), c.interior_exact);
      EXPECT_EQ(cells(in.r.isolated).size(), c.isolated);
      mpz_clear(cz);
    }
  }
  Result r;
  // With a null position and k = 1 the outcome is that of the cell [0, 1/2]: 0 is no root, 1/2 is.
  dsc_bz_mark_bounds(&r.r, &p.v, nullptr, 1);
  EXPECT_EQ(cells(r.r.exact), (Cells{{1, 1}}));
}

// ---------------------------------------------------------------------------
// Clusters and families

TEST_F(DscEngine, NewtonJumpsIntoClusters) {
  struct Case {
    const char *name;
    int d;
    long a;
  };
  // Two roots lie very close to 1/a. For d = 20 and a = 100 they are about 1/100 ± 7e-23, so
  // bisection needs some 70 levels to part them, which is the chain a jump should shorten.
  for (const Case &c : {Case{"x^20 - 2(100x - 1)^2", 20, 100}, Case{"x^64 - 2(1000x - 1)^2", 64, 1000}}) {
    SCOPED_TRACE(c.name);
    Ref f;
    mignotte(f, c.d, c.a);
    Poly p(f);
    Result on, off;
    EXPECT_EQ(dsc_bz_isolate(&on.r, &p.v, nullptr), 1);
    EXPECT_TRUE(check_result(on.r, f));
    EXPECT_GT(on.r.newton_jumps, 0);
    EXPECT_GE(on.r.newton_tries, on.r.newton_jumps);
    dsc_options o = defaults();
    o.newton = 0;
    EXPECT_EQ(dsc_bz_isolate(&off.r, &p.v, &o), 1);
    EXPECT_TRUE(check_result(off.r, f));
    EXPECT_EQ(off.r.newton_tries, 0);
    EXPECT_LT(on.r.nodes_done, off.r.nodes_done) << "jumps replace chains of bisections";
    // Without midpoint roots the working polynomial is always the input's
    // frame: recomputing it on every upward move changes no decision.
    Result up;
    // Starting again from the defaults turns Newton back on; with the setting left from the run
    // above, the comparison with the first result would fail.
    o = defaults();
    o.recompute_up = 1;
    EXPECT_EQ(dsc_bz_isolate(&up.r, &p.v, &o), 1);
    EXPECT_EQ(cells(up.r.isolated), cells(on.r.isolated));
    EXPECT_EQ(up.r.nodes_done, on.r.nodes_done);
    EXPECT_EQ(up.r.newton_jumps, on.r.newton_jumps);
    EXPECT_GE(up.r.fresh_frames, on.r.fresh_frames);
    EXPECT_GT(on.r.fresh_frames, 2) << "the long way up after a jump starts from the input";
  }
}

// Up to degree 500, with the Taylor shifts calibrated as in a computation.
// FLINT counts the real roots wherever its count is quick; products of
// linear factors and T_n have their degree as count.
TEST_F(DscEngine, FamiliesAgainstFlint) {
  struct Case {
    std::string name;
    std::function<void(Ref &)> make;
    long roots;  // -1: FLINT's count
  };
  // The random cases share the fixture's generator and draw from it in table order, so inserting
  // or moving one changes the polynomials of those after it.
  std::vector<Case> cases = {
      {"Chebyshev 9", [](Ref &f) { chebyshev(f, 9); }, -1},
      {"Chebyshev 120", [](Ref &f) { chebyshev(f, 120); }, -1},
      {"Chebyshev 500", [](Ref &f) { chebyshev(f, 500); }, 500},
      {"Wilkinson 20", [](Ref &f) { wilkinson(f, 20); }, -1},
      {"Wilkinson 300", [](Ref &f) { wilkinson(f, 300); }, 300},
      {"shifted Legendre 200", [](Ref &f) { legendre_01(f, 200); }, 200},
      {"Laguerre 150", [](Ref &f) { laguerre(f, 150); }, 150},
      {"close rationals 150", [](Ref &f) { close_rationals(f, 150); }, 150},
      {"Mignotte 31, a = 3", [](Ref &f) { mignotte(f, 31, 3); }, -1},
      {"Mignotte 300, a = 40", [](Ref &f) { mignotte(f, 300, 40); }, -1},
      {"Mignotte 500, a = 2^20", [](Ref &f) { mignotte(f, 500, 1L << 20); }, -1},
      {"random 50 x 64 bits", [this](Ref &f) { random_squarefree(f, rng, 50, 64); }, -1},
      {"random 150 x 20 bits", [this](Ref &f) { random_squarefree(f, rng, 150, 20); }, -1},
      {"random 40 x 1000 bits", [this](Ref &f) { random_squarefree(f, rng, 40, 1000); }, -1},
      {"dyadic roots 40", [this](Ref &f) { dyadic_roots(f, rng, 40, 12); }, -1},
      {"dyadic roots 300", [this](Ref &f) { dyadic_roots(f, rng, 300, 30); }, 300},
      {"rational roots 40", [this](Ref &f) { rational_roots(f, rng, 40, 1000); }, -1},
      {"rational roots 200", [this](Ref &f) { rational_roots(f, rng, 200, 100000); }, 200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ref f;
    c.make(f);
    Poly p(f);
    Result r;
    kron_forget();
    ASSERT_EQ(dsc_bz_isolate(&r.r, &p.v, nullptr), 1);
    EXPECT_TRUE(check_result(r.r, f, c.roots));
    EXPECT_GE(r.r.fresh_frames, 2) << "one fresh frame per half-line at least";
  }
}

// Options that change the walk but not the roots.
TEST_F(DscEngine, OptionsThatChangeTheWalk) {
  Ref f;
  {
    Ref a, b;
    rational_roots(a, rng, 30, 50);
    mignotte(b, 12, 10);
    // Declared last in this block, so host mode covers the FLINT product and ends before the
    // engine runs.
    Host h;
    fmpz_poly_mul(f.f, a.f, b.f);
  }
  Ref g;
  random_squarefree(g, rng, 120, 300);  // long coefficients: certified counts apply
  struct Case {
    const char *name;
    std::function<void(dsc_options &)> opt;
  };
  // Each row after the first changes one field of the defaults, so a failing row points to one
  // option.
  std::vector<Case> cases = {
      {"defaults", [](dsc_options &) {}},
      {"descending count", [](dsc_options &o) { o.count_method = 2; }},
      {"count by sizes", [](dsc_options &o) { o.count_method = 0; }},
      {"no certified count", [](dsc_options &o) { o.cert_bits = 0; }},
      {"certified count on 16 bits", [](dsc_options &o) { o.cert_bits = 16; }},
      {"recompute when moving up", [](dsc_options &o) { o.recompute_up = 1; }},
      {"right half first", [](dsc_options &o) { o.order = 1; }},
      {"no Newton", [](dsc_options &o) { o.newton = 0; }},
      {"Newton at every streak", [](dsc_options &o) { o.newton_streak = 1; }},
      {"no quick split", [](dsc_options &o) { o.quick_split = 0; }},
  };
  for (const Ref *poly : {&f, &g}) {
    Poly p(*poly);
    // Counted once per polynomial, as the options must not change it.
    long expected = real_root_count(*poly);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      dsc_options o = defaults();
      c.opt(o);
      Result r;
      ASSERT_EQ(dsc_bz_isolate(&r.r, &p.v, &o), 1);
      EXPECT_TRUE(check_result(r.r, *poly, expected));
      // Demanded of g alone, whose long coefficients make certified counts worthwhile; the row
      // that sets cert_bits to 0 is exempt.
      if (poly == &g && o.cert_bits != 0) EXPECT_GT(r.r.cert_ok, 0);
      // Two fresh frames can come from the two half-lines alone, so more than two shows that
      // moving up recomputed some.
      if (o.recompute_up) EXPECT_GT(r.r.fresh_frames, 2);
    }
  }
}

}  // namespace
