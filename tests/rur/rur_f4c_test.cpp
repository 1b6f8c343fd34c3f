// The RUR over Q of whole systems from their F4 object: the separating
// element found as the last variable (no second learning), as another
// variable (moved back: numerators in variable order), or as a linear form
// (the caller's coefficients), each checked at the known rational solutions
// and against the driver run directly on the chosen variable; the results of
// a unit ideal, a non-separating variable and bad arguments; the process-wide
// image batch untouched while a run lowers its own; and the agreement with
// the peers' figures (tests/rur/data/solve_agreement.txt) on small systems: the eliminant's
// degree is the quotient's dimension, and the real solutions are as many
// disjoint boxes as the peers count real roots, each box making every input
// polynomial contain 0.
#include "rur/rur_f4c.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "groebner/gb_f4c.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_drv.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_real.h"
#include "rur/rur_search.h"
#include "rur/rur_zp.h"
#include "test_support.h"
#include "types/pol.h"
#include "types/primes.h"

namespace {

constexpr int BITS = 28;
constexpr int MAXP = 2000;

// A polynomial as (coefficient, exponents) terms.
using Terms = std::vector<std::pair<long, std::vector<int>>>;

// The object of a system of polynomials in n variables.
int make_object(gb_f4c_zp32 *obj, int n, const std::vector<Terms> &polys) {
  std::vector<int> counts, exps;
  std::vector<mpz_t> c;
  for (const Terms &p : polys) {
    counts.push_back((int)p.size());
    for (const auto &t : p) exps.insert(exps.end(), t.second.begin(), t.second.end());
  }
  std::vector<__mpz_struct> coeffs(exps.size() / (size_t)n);
  std::vector<const bz *> ptrs;
  size_t at = 0;
  for (const Terms &p : polys)
    for (const auto &t : p) {
      mpz_init_set_si(&coeffs[at], t.first);
      ptrs.push_back(&coeffs[at++]);
    }
  const int r = gb_f4c_zp32_init(obj, n, (int)polys.size(), counts.data(), exps.data(), ptrs.data());
  for (auto &z : coeffs) mpz_clear(&z);
  return r;
}

// The unit vector of variable v among 3.
std::vector<int> e3(int v, int k = 1) {
  std::vector<int> e(3, 0);
  e[v] = k;
  return e;
}

// Five points with distinct coordinate a, while b and c take only the values
// 0 and 1: (a, b, c) = (1, 0, 0), (5, 0, 0), (2, 0, 1), (3, 1, 0), (4, 1, 1).
// The ideal: b^2 - b, c^2 - c and
//   (1 - b)(1 - c)(a - 1)(a - 5) + (1 - b) c (a - 2) + b (1 - c)(a - 3) + b c (a - 4),
// expanded.  No linear form vanishes on the points, so a is no linear
// combination of b and c modulo the ideal.
std::vector<Terms> five_points(int a, int b, int c) {
  auto m = [&](int ea, int eb, int ec) {
    std::vector<int> e(3, 0);
    e[a] = ea;
    e[b] = eb;
    e[c] = ec;
    return e;
  };
  // (1 - b - c + bc)(a^2 - 6a + 5) + (c - bc)(a - 2) + (b - bc)(a - 3) + bc (a - 4)
  Terms p = {{1, m(2, 0, 0)},  {-6, m(1, 0, 0)}, {5, m(0, 0, 0)},  {-1, m(2, 1, 0)}, {6, m(1, 1, 0)},  {-5, m(0, 1, 0)},
             {-1, m(2, 0, 1)}, {6, m(1, 0, 1)},  {-5, m(0, 0, 1)}, {1, m(2, 1, 1)},  {-6, m(1, 1, 1)}, {5, m(0, 1, 1)},
             {1, m(1, 0, 1)},  {-2, m(0, 0, 1)}, {-1, m(1, 1, 1)}, {2, m(0, 1, 1)},  {1, m(1, 1, 0)},  {-3, m(0, 1, 0)},
             {-1, m(1, 1, 1)}, {3, m(0, 1, 1)},  {1, m(1, 1, 1)},  {-4, m(0, 1, 1)}};
  return {{{1, m(0, 2, 0)}, {-1, m(0, 1, 0)}}, {{1, m(0, 0, 2)}, {-1, m(0, 0, 1)}}, p};
}

// The points of five_points as (a, b, c) placed at their variables.
std::vector<std::vector<long>> five_points_at(int a, int b, int c) {
  std::vector<std::vector<long>> out;
  for (const auto &q : std::vector<std::vector<long>>{{1, 0, 0}, {5, 0, 0}, {2, 0, 1}, {3, 1, 0}, {4, 1, 1}}) {
    std::vector<long> x(3);
    x[a] = q[0];
    x[b] = q[1];
    x[c] = q[2];
    out.push_back(x);
  }
  return out;
}

// The integer polynomial p at the integer t, into v.
void eval_at(mpz_t v, const dup_bz *p, const mpz_t t) {
  mpz_set_ui(v, 0);
  for (int i = p->dim - 1; i >= 0; i--) {
    mpz_mul(v, v, t);
    mpz_add(v, v, &p->data[i]);
  }
}

// The component describes exactly the given integer points: deg f is their
// count, f vanishes at each t = form . x, and every coordinate is
// num(t) / (den f'(t)) there (f' of f over its denominator).
void expect_points(const rur_qq *q, const std::vector<std::vector<long>> &pts) {
  const int n = q->nvars;
  ASSERT_EQ(q->form.dim, n);
  ASSERT_EQ(q->polys.dim, q->sep >= 0 ? n : n + 1);
  ASSERT_EQ(q->dens.dim, q->polys.dim);
  const dup_bz *f = &q->polys.data[0];
  EXPECT_EQ(f->dim - 1, (int)pts.size());
  dup_bz df;
  vec_bz_init(&df);
  dup_bz_derivative(&df, f);
  mpz_t t, v, w, x;
  mpz_inits(t, v, w, x, nullptr);
  for (const auto &pt : pts) {
    long tv = 0;
    for (int j = 0; j < n; j++) tv += q->form.data[j] * pt[j];
    mpz_set_si(t, tv);
    eval_at(v, f, t);
    EXPECT_EQ(mpz_sgn(v), 0) << "t = " << tv;
    int e = 1;
    for (int j = 0; j < n; j++) {
      if (j == q->sep) continue;
      // num(t) * den_f == x_j * den_j * f'(t)
      eval_at(v, &q->polys.data[e], t);
      mpz_mul(v, v, &q->dens.data[0]);
      eval_at(w, &df, t);
      mpz_mul(w, w, &q->dens.data[e]);
      mpz_mul_si(w, w, pt[j]);
      EXPECT_EQ(mpz_cmp(v, w), 0) << "variable " << j << " at t = " << tv;
      e++;
    }
  }
  mpz_clears(t, v, w, x, nullptr);
  vec_bz_clear(&df);
}

// Two components are the same: separating element, polynomials and
// denominators.
void expect_same(const rur_qq *a, const rur_qq *b) {
  ASSERT_EQ(a->nvars, b->nvars);
  EXPECT_EQ(a->sep, b->sep);
  ASSERT_EQ(a->form.dim, b->form.dim);
  for (int j = 0; j < a->form.dim; j++) EXPECT_EQ(a->form.data[j], b->form.data[j]);
  ASSERT_EQ(a->polys.dim, b->polys.dim);
  for (int i = 0; i < a->polys.dim; i++) {
    ASSERT_EQ(a->polys.data[i].dim, b->polys.data[i].dim) << i;
    for (int k = 0; k < a->polys.data[i].dim; k++)
      EXPECT_EQ(mpz_cmp(&a->polys.data[i].data[k], &b->polys.data[i].data[k]), 0) << i << " " << k;
    EXPECT_EQ(mpz_cmp(&a->dens.data[i], &b->dens.data[i]), 0) << i;
  }
}

class RurF4c : public InComputation {
 public:
  gb_f4c_zp32 obj;
  rur_qq out;
  int plan = 0;  // "sparse"
  void SetUp() override {
    InComputation::SetUp();
    set_verbose(0);
    memset(&obj, 0, sizeof obj);
    rur_qq_init(&out);
    plan = rur_sep_strategy_of_name("sparse");
  }
  void TearDown() override {
    gb_f4c_zp32_clear(&obj);
    InComputation::TearDown();
  }
};

// The search keeps the last variable when it separates: sep is it, the
// object keeps its trace (nothing learnt again), and the component holds
// the points; at one and at two workers.
TEST_F(RurF4c, LastVariableNeedsNoSecondLearning) {
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    ASSERT_EQ(make_object(&obj, 3, five_points(2, 0, 1)), 1);
    ASSERT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, MAXP, workers), 1);
    EXPECT_EQ(out.sep, 2);
    EXPECT_NE(obj.trace, nullptr);
    EXPECT_EQ(obj.learn_prime, sarn_prime_below(1u << BITS));
    expect_points(&out, five_points_at(2, 0, 1));
    double learn = -1, search = -1;
    gb_f4c_zp32_system_times(&learn, &search);
    EXPECT_GT(learn, 0);
    EXPECT_GT(search, 0);
    gb_f4c_zp32_clear(&obj);
  }
}

// Only variable 0 of 3 separates: the component has sep 0 and the numerators
// of x2 and x3 in that order (checked at the points), and it equals the
// driver's run on variable 0 without any exchange of columns.
TEST_F(RurF4c, FirstVariableMovesBack) {
  ASSERT_EQ(make_object(&obj, 3, five_points(0, 1, 2)), 1);
  ASSERT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, MAXP, 2), 1);
  EXPECT_EQ(out.sep, 0);
  EXPECT_EQ(out.nvars, 3);
  EXPECT_EQ(out.form.data[0], 1);
  EXPECT_EQ(out.form.data[1], 0);
  EXPECT_EQ(out.form.data[2], 0);
  EXPECT_EQ(obj.trace, nullptr);  // freed: the second object was learnt
  expect_points(&out, five_points_at(0, 1, 2));

  rur_qq direct;
  gb_f4c_zp32 again;
  ASSERT_EQ(make_object(&again, 3, five_points(0, 1, 2)), 1);
  ASSERT_EQ(rur_qq_zp32_solve_f4c(&direct, &again, 0, BITS, MAXP, 1), 1);
  expect_same(&out, &direct);
  gb_f4c_zp32_clear(&again);
}

// No variable of {0, 1}^3 separates: a linear form does.  The component has
// sep -1, the caller's three variables and the form the search finds modulo
// the learn prime on the caller's system; every point checks.
TEST_F(RurF4c, LinearFormInTheCallersVariables) {
  std::vector<Terms> cube;
  for (int v = 0; v < 3; v++) cube.push_back({{1, e3(v, 2)}, {-1, e3(v)}});
  ASSERT_EQ(make_object(&obj, 3, cube), 1);
  ASSERT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, MAXP, 2), 1);
  EXPECT_EQ(out.sep, -1);
  EXPECT_EQ(out.nvars, 3);
  std::vector<std::vector<long>> pts;
  for (int i = 0; i < 8; i++) pts.push_back({i & 1, (i >> 1) & 1, (i >> 2) & 1});
  expect_points(&out, pts);

  // The same form from the search on a fresh learning.
  gb_f4c_zp32 fresh;
  polys_zp32 basis;
  ASSERT_EQ(make_object(&fresh, 3, cube), 1);
  ASSERT_EQ(gb_f4c_zp32_learn(&fresh, &basis, BITS), 1);
  zp32_set_modulus(fresh.learn_prime);
  rur_zp32 found;
  ASSERT_EQ(rur_zp32_search(&found, &basis, plan), 1);
  EXPECT_EQ(found.sep_var, -1);
  for (int j = 0; j < 3; j++) EXPECT_EQ(out.form.data[j], found.form.data[j]) << j;
  rur_zp32_clear(&found);
  gb_f4c_zp32_clear(&fresh);
}

// The failures: bits outside 8..30 and an object without input (nothing
// learnt), the unit ideal {x, x - 1}, and a variable that does not separate
// given to the driver; out is empty each time.
TEST_F(RurF4c, Failures) {
  ASSERT_EQ(make_object(&obj, 3, five_points(0, 1, 2)), 1);
  for (int bits : {7, 31}) {
    EXPECT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, bits, MAXP, 1), SARN_EINPUT) << bits;
    EXPECT_EQ(rur_qq_zp32_solve_f4c(&out, &obj, 0, bits, MAXP, 1), SARN_EINPUT) << bits;
    EXPECT_EQ(obj.trace, nullptr);
    EXPECT_EQ(out.nvars, 0);
    EXPECT_EQ(out.polys.dim, 0);
  }
  // x3 takes two values on five points: the witness gives no parameterization.
  EXPECT_EQ(rur_qq_zp32_solve_f4c(&out, &obj, 2, BITS, MAXP, 1), RUR_QQ_NOT_SEPARATING);
  EXPECT_EQ(out.polys.dim, 0);
  gb_f4c_zp32_clear(&obj);

  gb_f4c_zp32 none;
  memset(&none, 0, sizeof none);
  EXPECT_EQ(rur_qq_zp32_system_f4c(&out, &none, plan, BITS, MAXP, 1), SARN_EINPUT);
  EXPECT_EQ(rur_qq_zp32_solve_f4c(&out, &none, -1, BITS, MAXP, 1), SARN_EINPUT);

  ASSERT_EQ(make_object(&obj, 1, {{{1, {1}}}, {{1, {1}}, {-1, {0}}}}), 1);
  EXPECT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, MAXP, 1), SARN_ENOSOL);
  EXPECT_EQ(out.polys.dim, 0);
  EXPECT_EQ(rur_qq_zp32_solve_f4c(&out, &obj, -1, BITS, MAXP, 1), SARN_ENOSOL);
  EXPECT_EQ(out.polys.dim, 0);
}

// While a run lowers its own image batch to 1, another thread reading the
// process-wide batch sees 4 all along; the calling thread's switches are
// back afterwards.
TEST_F(RurF4c, ImageBatchOfOtherThreadsUntouched) {
  ASSERT_EQ(rur_qq_set_image_batch(4), 4);
  rur_qq_set_images_in_workers(0);
  std::atomic<bool> done{false};
  std::atomic<int> seen_other{0}, reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (__atomic_load_n(&sarn_image_batch, __ATOMIC_RELAXED) != 4) seen_other = 1;
      reads++;
    }
  });
  ASSERT_EQ(make_object(&obj, 3, five_points(0, 1, 2)), 1);
  while (reads.load() == 0) std::this_thread::yield();
  const int before = reads.load();
  const int r = rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, MAXP, 2);
  const int during = reads.load() - before;
  done = true;
  reader.join();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen_other.load(), 0);
  EXPECT_GT(during, 0);
  EXPECT_EQ(rur_qq_image_batch(), 4);
  EXPECT_EQ(rur_qq_images_in_workers(), 0);
}

// One line of the peers' figures.
struct Peer {
  std::string name;
  int D, deg, sqf, real;
};

std::vector<Peer> peer_figures() {
  std::ifstream in(std::string(SARN_TEST_DATA) + "/../rur/data/solve_agreement.txt");
  EXPECT_TRUE(in.good());
  std::vector<Peer> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ss(line);
    Peer p;
    ss >> p.name >> p.D >> p.deg >> p.sqf >> p.real;
    out.push_back(p);
  }
  return out;
}

// The small systems of the peers' figures: deg f = D, as many real solutions
// as the peers count, their boxes pairwise disjoint, and every input
// polynomial containing 0 on each box.
TEST_F(RurF4c, AgreesWithThePeers) {
  const std::vector<Peer> peers = peer_figures();
  int checked = 0;
  for (const char *name : {"katsura4", "cyclic5", "eco6", "noon3", "noon4"}) {
    SCOPED_TRACE(name);
    const Peer *peer = nullptr;
    for (const Peer &p : peers)
      if (p.name == name) peer = &p;
    ASSERT_NE(peer, nullptr);
    const std::string path = std::string(SARN_SYSTEMS_DIR) + "/" + name + ".kf";
    ASSERT_EQ(gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr), 1) << sarn_last_error_msg();
    ASSERT_EQ(rur_qq_zp32_system_f4c(&out, &obj, plan, BITS, 200000, 2), 1) << sarn_last_error_msg();
    EXPECT_EQ(out.polys.data[0].dim - 1, peer->D);
    EXPECT_EQ(peer->sqf, peer->D);  // radical systems: the form's eliminant is squarefree

    rur_real real;
    rur_real_init(&real);
    dsc_options opts;
    dsc_options_default(&opts);
    opts.squarefree = 1;
    ASSERT_EQ(rur_real_solve_rur(&real, &out, 53, &opts, 2), 1) << sarn_last_error_msg();
    EXPECT_EQ(real.nsols, peer->real);
    const int n = obj.nvars;
    ASSERT_EQ(real.nvars, n);
    // Pairwise disjoint: some coordinate separates any two boxes.
    for (int a = 0; a < real.nsols; a++)
      for (int b = a + 1; b < real.nsols; b++) {
        bool apart = false;
        for (int j = 0; j < n && !apart; j++)
          apart = mpfr_cmp(&real.coordinates.data[a * n + j].right, &real.coordinates.data[b * n + j].left) < 0 ||
                  mpfr_cmp(&real.coordinates.data[b * n + j].right, &real.coordinates.data[a * n + j].left) < 0;
        EXPECT_TRUE(apart) << a << " " << b;
      }
    // Every input polynomial contains 0 on every box.
    const polys_bz *sys = &obj.system;
    for (int i = 0; i < sys->npolys; i++) {
      const int t0 = sys->offsets.data[i], nt = sys->offsets.data[i + 1] - t0;
      std::vector<double> co(nt);
      for (int t = 0; t < nt; t++) co[t] = mpz_get_d(&sys->coeffs.data[t0 + t]);
      pol_bfi p;
      pol_bfi_set_init_d(&p, n, 0, nt, co.data(), sys->exps.data + (size_t)t0 * n, 128);
      for (int s = 0; s < real.nsols; s++) {
        vec_bfi box;
        vec_bfi_init3(&box, n, 128);
        for (int j = 0; j < n; j++) mpfi_set(&box.data[j], &real.coordinates.data[s * n + j]);
        bfi v;
        mpfi_init2(&v, 128);
        pol_bfi_eval(&p, &box, &v);
        EXPECT_TRUE(mpfi_has_zero(&v)) << "polynomial " << i << " at solution " << s;
        mpfi_clear(&v);
        vec_bfi_clear(&box);
      }
      pol_bfi_clear(&p);
    }
    rur_real_clear(&real);
    gb_f4c_zp32_clear(&obj);
    checked++;
  }
  EXPECT_EQ(checked, 5);
}

}  // namespace
