// The multi-modular RUR driver on exact rational bases whose solutions are
// known: the vanishing ideals of integer point sets (and of a point set with
// a double point), whose reduced bases modulo each prime the callback
// computes from the points.  A component is checked against the points
// themselves (f vanishes at each point's t, and every numerator over f'
// gives the point's coordinate, all in exact integers), and runs are
// compared with one another in the text format.  Also: the settings, the
// engine choice and the worker controller, and the per-prime engine object
// against the RUR modulo a prime.
#include "rur/rur_drv.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../poly/dup_support.h"
#include "../quotient/quotient_fixtures.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_machine.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_modp.h"
#include "rur/rur_zp_log.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using qfix::Mat;
using qfix::Mon;
using qfix::P30;
using qfix::Vec;

using Pt = std::vector<int64_t>;

uint32_t md(int64_t v, uint32_t p) { return (uint32_t)(((v % (int64_t)p) + p) % p); }

// The source of the images: integer points, or integer commuting matrices with a cyclic vector.
struct Source {
  std::vector<Pt> pts;
  std::vector<std::vector<Pt>> mats;  // mats[v][i][j]
  Pt e;
  std::vector<std::vector<Mon>> terms;  // the shape: terms of each element, leading first
  std::atomic<int> calls{0};
  std::atomic<int> refuse{0};  // primes still to refuse (-1: every prime)
  int raise_code = 0;          // raise this from call raise_at (-1: every call but the first)
  int raise_at = -1;
  std::atomic<int> ncalls{0};
  std::atomic<uint32_t> asked[2] = {0, 0};  // the first primes asked for

  qfix::Fixture at(uint32_t p) const {
    if (mats.empty()) {
      std::vector<std::vector<uint32_t>> q;
      for (const Pt &x : pts) {
        std::vector<uint32_t> r;
        for (int64_t c : x) r.push_back(md(c, p));
        q.push_back(r);
      }
      return qfix::points("pts", q, p);
    }
    std::vector<Mat> M;
    for (const auto &m : mats) {
      Mat r(m.size(), Vec(m.size(), 0));
      for (size_t i = 0; i < m.size(); i++)
        for (size_t j = 0; j < m.size(); j++) r[i][j] = md(m[i][j], p);
      M.push_back(r);
    }
    Vec ev;
    for (int64_t c : e) ev.push_back(md(c, p));
    return qfix::from_matrices("mats", M, ev, p);
  }

  // The shape at P30.
  void shape(polys_zp32 *s) {
    qfix::Fixture f = at(P30);
    terms.clear();
    std::vector<int> counts;
    for (const qfix::Poly &g : f.basis) {
      std::vector<Mon> t;
      for (const auto &x : g.terms) t.push_back(x.first);
      terms.push_back(t);
      counts.push_back((int)t.size());
    }
    const int n = f.n;
    polys_zp32_init(s, n, (int)counts.size(), counts.data());
    int at = 0;
    for (const auto &t : terms)
      for (const Mon &m : t) {
        for (int v = 0; v < n; v++) s->exps.data[at * n + v] = m[v];
        s->coeffs.data[at++] = 0;
      }
  }

  // The image row at p, or false when the basis has another support.
  bool row(uint32_t p, uint32_t *out) const {
    qfix::Fixture f = at(p);
    if (f.basis.size() != terms.size()) return false;
    int at = 0;
    for (const auto &t : terms) {
      const qfix::Poly *g = nullptr;
      for (const qfix::Poly &h : f.basis)
        if (h.terms[0].first == t[0]) g = &h;
      if (!g) return false;
      std::map<Mon, uint32_t> c(g->terms.begin(), g->terms.end());
      for (const Mon &m : t) {
        auto it = c.find(m);
        out[at++] = it == c.end() ? 0 : it->second;
        if (it != c.end()) c.erase(it);
      }
      if (!c.empty()) return false;
    }
    return true;
  }
};

int image_cb(void *ctx, const uint32_t *primes, int k, uint32_t *values, int *status) {
  Source *s = (Source *)ctx;
  const int call = s->ncalls++;
  if (s->raise_code != 0 && (s->raise_at < 0 ? call > 0 : call == s->raise_at))
    sarn_raise(s->raise_code, "refused by the test");
  if (call < 2) s->asked[call] = primes[0];
  int C = 0;
  for (const auto &t : s->terms) C += (int)t.size();
  int ok = 0;
  for (int j = 0; j < k; j++) {
    s->calls++;
    int r = s->refuse.load();
    bool refused = false;
    while (r != 0) {
      if (r < 0) {
        refused = true;
        break;
      }
      if (s->refuse.compare_exchange_weak(r, r - 1)) {
        refused = true;
        break;
      }
    }
    status[j] = !refused && s->row(primes[j], values + (int64_t)j * C);
    ok += status[j];
  }
  return ok;
}

// Exact check of a component against the points: f(t) = 0 at each point's t, deg f = the number of distinct t,
// and G_k(t) dF = x_v F'(t) dG_k for every non-separating variable v.
void expect_points(const rur_qq &q, const std::vector<Pt> &pts) {
  ASSERT_EQ(q.polys.dim, q.nvars + (q.sep < 0));
  mpz_t t, F, Fp, G, l, r, pw;
  mpz_inits(t, F, Fp, G, l, r, pw, nullptr);
  auto eval = [&](mpz_t out, const dup_bz &P, bool deriv) {
    mpz_set_ui(out, 0);
    for (int j = P.dim - 1; j >= (deriv ? 1 : 0); j--) {
      mpz_mul(out, out, t);
      if (deriv)
        mpz_addmul_ui(out, &P.data[j], (unsigned long)j);
      else
        mpz_add(out, out, &P.data[j]);
    }
  };
  std::vector<std::string> ts;
  for (const Pt &x : pts) {
    mpz_set_ui(t, 0);
    for (int v = 0; v < q.nvars; v++) {
      mpz_set_si(pw, x[v] * (int64_t)q.form.data[v]);
      mpz_add(t, t, pw);
    }
    ts.push_back(mpz_get_str(nullptr, 10, t));
    eval(F, q.polys.data[0], false);
    EXPECT_EQ(mpz_sgn(F), 0) << "f does not vanish at t = " << ts.back();
    eval(Fp, q.polys.data[0], true);
    for (int v = 0, k = 1; v < q.nvars; v++) {
      if (v == q.sep) continue;
      eval(G, q.polys.data[k], false);
      mpz_mul(l, G, &q.dens.data[0]);
      mpz_mul(r, Fp, &q.dens.data[k]);
      mpz_mul_si(r, r, x[v]);
      EXPECT_EQ(mpz_cmp(l, r), 0) << "variable " << v << " at t = " << ts.back();
      k++;
    }
  }
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  EXPECT_EQ(q.polys.data[0].dim - 1, (int)ts.size());
  mpz_clears(t, F, Fp, G, l, r, pw, nullptr);
}

std::string text(const rur_qq &q) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *s = open_memstream(&buf, &len);
  rur_qq_write(s, &q);
  fclose(s);
  std::string out(buf, len);
  free(buf);
  return out;
}

// The four points of two variables, and the same with w = 2x - y + 3 in front (a linear variable).
const std::vector<Pt> PTS2 = {{1, 2}, {3, -1}, {-2, 5}, {4, 7}};
std::vector<Pt> with_linear() {
  std::vector<Pt> out;
  for (const Pt &x : PTS2) out.push_back({2 * x[0] - x[1] + 3, x[0], x[1]});
  return out;
}

// Six points with large coordinates: their basis needs several 12-bit primes.
const std::vector<Pt> BIG = {{123457, -98765, 31},    {-77777, 424242, -5}, {99991, 12345, 271828},
                             {-31415, -27182, 16180}, {55555, 1, -100003},  {7, 300001, 2}};

class RurDrv : public InComputation {
 public:
  rur_qq out;
  polys_zp32 shape;
  Source src;
  void SetUp() override {
    InComputation::SetUp();
    rur_qq_init(&out);
    sarn_threads_set_nb(4);
    set_verbose(0);
    rur_qq_set_image_batch(4);
    rur_qq_set_images_in_workers(0);
    rur_qq_set_prefetch_images(1);
    rur_qq_set_eliminate_linear(1);
    rur_qq_set_mult_from_witness(1);
    rur_qq_set_engine_choice(0);
    rur_zp_set_multiplicities(0);
    rur_qq_test_fail_hensel(0);
  }
  void TearDown() override {
    set_verbose(1);
    sarn_set_output(nullptr);
    rur_zp_set_multiplicities(0);
    rur_qq_set_image_batch(4);
    rur_qq_test_fail_hensel(0);
    InComputation::TearDown();
  }
  void use(const std::vector<Pt> &pts) {
    src.pts = pts;
    src.shape(&shape);
  }
  int solve(int sep, int workers = 1, int bits = 30, int max_primes = 1000, int mode = 0) {
    rur_qq_clear(&out);
    return rur_qq_zp32_solve_ex(&out, &shape, image_cb, &src, nullptr, nullptr, nullptr, sep, bits, max_primes, workers,
                                mode);
  }
};

// The component of a point set is found whatever the separating variable, the workers, where the images are
// computed and the prefetch; the runs agree in text and in primes used.
TEST_F(RurDrv, PointsAgreeAcrossWorkersImagesAndPrefetch) {
  struct Case {
    int workers, in_workers, prefetch;
  } cases[] = {{1, 0, 1}, {4, 0, 1}, {4, 0, 0}, {1, 1, 1}, {4, 1, 1}, {3, 0, 1}};
  for (int sep : {0, 1}) {
    use(PTS2);
    std::string first;
    for (const Case &c : cases) {
      rur_qq_set_images_in_workers(c.in_workers);
      rur_qq_set_prefetch_images(c.prefetch);
      ASSERT_EQ(solve(sep, c.workers), 1) << sarn_last_error_msg();
      EXPECT_EQ(out.sep, sep);
      expect_points(out, PTS2);
      rur_qq_times tm;
      rur_qq_last_times(&tm);
      EXPECT_EQ(tm.dim, 4);
      EXPECT_EQ(tm.deg_f, 4);
      EXPECT_EQ(tm.nprimes, out.nprimes);
      EXPECT_EQ(tm.images_in_workers, c.in_workers);
      if (first.empty())
        first = text(out);
      else
        EXPECT_EQ(text(out), first) << "workers " << c.workers << " in workers " << c.in_workers;
    }
  }
  // Large coordinates and 12-bit primes one at a time: many turns, prefetched halves and a growing target.
  const std::vector<Pt> &big = BIG;
  use(big);
  rur_qq_set_image_batch(1);
  std::string first;
  int nprimes = -1;
  for (const Case &c : cases) {
    rur_qq_set_images_in_workers(c.in_workers);
    rur_qq_set_prefetch_images(c.prefetch);
    ASSERT_EQ(solve(2, c.workers, 12), 1) << sarn_last_error_msg();
    expect_points(out, big);
    if (first.empty()) {
      first = text(out);
      nprimes = out.nprimes;
      EXPECT_GT(nprimes, 6);
    } else {
      EXPECT_EQ(text(out), first) << "workers " << c.workers << " in workers " << c.in_workers;
      EXPECT_EQ(out.nprimes, nprimes) << "workers " << c.workers << " in workers " << c.in_workers;
    }
  }
}

// bits outside 8..30 return -3 without a raise; 8 and 30 work (the small primes need many more of them).
TEST_F(RurDrv, BitsRange) {
  use(PTS2);
  for (int bits : {7, 31}) {
    catch_code([] { sarn_raise(SARN_EINTERNAL, "marker"); });
    EXPECT_EQ(solve(1, 1, bits), SARN_EINPUT);
    EXPECT_STREQ(sarn_last_error_msg(), "marker");
    EXPECT_EQ(out.polys.dim, 0);
  }
  for (int bits : {8, 30}) {
    ASSERT_EQ(solve(1, 2, bits), 1) << bits << ": " << sarn_last_error_msg();
    expect_points(out, PTS2);
  }
}

// Witness refusals: every prime refused gives -4 naming the fourth witness; only the first refused gives the
// component with the second prime as witness.
TEST_F(RurDrv, WitnessRefusals) {
  use(PTS2);
  rur_qq_set_images_in_workers(1);
  src.refuse = -1;
  EXPECT_EQ(solve(1), SARN_EPRIME);
  uint64_t p = sarn_prime_below(UINT64_C(1) << 30);
  for (int i = 0; i < 3; i++) p = sarn_prime_next(p, nullptr, nullptr);
  EXPECT_EQ(std::string(sarn_last_error_msg()),
            "the witness prime " + std::to_string(p) + " was refused by the caller");
  EXPECT_EQ(src.calls.load(), 4);
  src.refuse = 1;
  src.calls = 0;
  src.ncalls = 0;
  ASSERT_EQ(solve(1), 1);
  expect_points(out, PTS2);
  EXPECT_EQ(src.asked[0].load(), sarn_prime_below(UINT64_C(1) << 30));
  EXPECT_EQ(src.asked[1].load(), sarn_prime_next(src.asked[0], nullptr, nullptr));
}

// Lift limits, a wrong check system and job errors.
TEST_F(RurDrv, Failures) {
  use(PTS2);
  rur_qq_set_image_batch(1);
  EXPECT_EQ(solve(1, 1, 30, 0), SARN_EINTERNAL);
  EXPECT_STREQ(sarn_last_error_msg(), "no reconstruction after 0 primes");
  rur_qq_set_image_batch(4);
  // The check system: other points.
  Source other;
  other.pts = {{1, 2}, {3, -1}, {-2, 5}, {4, 8}};
  polys_zp32 cshape;
  other.shape(&cshape);
  rur_qq_clear(&out);
  EXPECT_EQ(rur_qq_zp32_solve(&out, &shape, image_cb, &src, &cshape, image_cb, &other, 1, 30, 1000, 2), SARN_EINTERNAL);
  EXPECT_NE(std::string(sarn_last_error_msg()).find("does not satisfy the system modulo the check prime"),
            std::string::npos);
  EXPECT_EQ(out.polys.dim, 0);
  // A job error at every prime but the witness ends the run early with its code.
  rur_qq_set_images_in_workers(1);
  src.raise_code = SARN_EPRIME;
  EXPECT_EQ(solve(1, 2), SARN_EPRIME);
  EXPECT_STREQ(sarn_last_error_msg(), "refused by the test");
  EXPECT_LT(src.ncalls.load(), 20);
  // An isolated raise skips its prime; an isolated -6 ends the run.
  for (int code : {SARN_EPRIME, SARN_ENOMEM}) {
    src.raise_code = code;
    src.raise_at = 2;
    src.ncalls = 0;
    EXPECT_EQ(solve(1, 2), code == SARN_EPRIME ? 1 : SARN_ENOMEM) << sarn_last_error_msg();
  }
  src.raise_code = 0;
}

// The linear variable is dropped only with the switch, which prints its line; the component is the same.
TEST_F(RurDrv, EliminateLinear) {
  const std::vector<Pt> pts = with_linear();
  use(pts);
  set_verbose(1);
  sarn_set_output(capture_output);
  std::string first;
  for (int flag : {1, 0}) {
    EXPECT_EQ(rur_qq_set_eliminate_linear(flag ? 7 : 0), flag);
    captured_output.clear();
    ASSERT_EQ(solve(2), 1) << sarn_last_error_msg();
    EXPECT_EQ(captured_output.find("(1 linear variables dropped) ") != std::string::npos, flag == 1) << captured_output;
    expect_points(out, pts);
    if (flag)
      first = text(out);
    else
      EXPECT_EQ(text(out), first);
  }
  rur_qq_set_eliminate_linear(1);
}

// A double point: the factors lifted from the witness equal those lifted from every prime; a Hensel failure reruns.
TEST_F(RurDrv, Multiplicities) {
  // x = 3 + J, y = 4 + 2J on a block of size 2; simple points (1, -1) and (-2, 5).
  src.mats = {{{3, 1, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, -2}},
              {{4, 2, 0, 0}, {0, 4, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 5}}};
  src.e = {0, 1, 1, 1};
  src.shape(&shape);
  rur_zp_set_multiplicities(1);
  std::string witness;
  for (int from_witness : {1, 0, 2}) {
    rur_qq_set_mult_from_witness(from_witness != 0);
    rur_qq_test_fail_hensel(from_witness == 2);
    set_verbose(from_witness == 2 ? 1 : 0);
    sarn_set_output(capture_output);
    captured_output.clear();
    ASSERT_EQ(solve(1, 2), 1) << sarn_last_error_msg();
    expect_points(out, {{3, 4}, {1, -1}, {-2, 5}});
    ASSERT_EQ(out.mfac.dim, 2);
    EXPECT_EQ(out.mfac_exps.data[0] + out.mfac_exps.data[1], 3);
    rur_qq_times tm;
    rur_qq_last_times(&tm);
    EXPECT_EQ(tm.mult_from_witness, from_witness == 1);
    if (from_witness == 2)
      EXPECT_NE(captured_output.find("do not lift to Q: again, from every prime"), std::string::npos);
    if (from_witness == 1)
      witness = text(out);
    else
      EXPECT_EQ(text(out), witness);
  }
}

// Mode 1: x_1^2 - 1, x_2^2 - 4 needs a shear; the separating element is the form s x_1 + x_2.
TEST_F(RurDrv, SubresultantEngineShear) {
  src.pts = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}};
  const int counts[] = {2, 2};
  polys_zp32_init(&shape, 2, 2, counts);
  const int ex[] = {2, 0, 0, 0, 0, 2, 0, 0};
  memcpy(shape.exps.data, ex, sizeof ex);
  src.terms = {{{2, 0}, {0, 0}}, {{0, 2}, {0, 0}}};
  struct Ctx {
    static int cb(void *, const uint32_t *primes, int k, uint32_t *values, int *status) {
      for (int j = 0; j < k; j++) {
        uint32_t *r = values + 4 * j;
        r[0] = 1, r[1] = primes[j] - 1, r[2] = 1, r[3] = primes[j] - 4;
        status[j] = 1;
      }
      return k;
    }
  };
  rur_qq_clear(&out);
  ASSERT_EQ(rur_qq_zp32_solve_ex(&out, &shape, Ctx::cb, nullptr, nullptr, nullptr, nullptr, -1, 30, 100, 2, 1), 1)
      << sarn_last_error_msg();
  EXPECT_EQ(out.sep, -1);
  EXPECT_EQ(out.nvars, 2);
  EXPECT_NE(out.form.data[0], 0);
  EXPECT_EQ(out.form.data[1], 1);
  expect_points(out, src.pts);
  // x_1 - x_2 - 3, x_2^2 - 2: x_2 separates, with or without the search: f = t^2 - 2 and x_1 = (6t + 4) / f'.
  struct Ctx2 {
    static int cb(void *, const uint32_t *primes, int k, uint32_t *values, int *status) {
      for (int j = 0; j < k; j++) {
        uint32_t *r = values + 5 * j;
        r[0] = 1, r[1] = primes[j] - 1, r[2] = primes[j] - 3, r[3] = 1, r[4] = primes[j] - 2;
        status[j] = 1;
      }
      return k;
    }
  };
  const int counts2[] = {3, 2};
  polys_zp32 sh2;
  polys_zp32_init(&sh2, 2, 2, counts2);
  const int ex2[] = {1, 0, 0, 1, 0, 0, 0, 2, 0, 0};
  memcpy(sh2.exps.data, ex2, sizeof ex2);
  for (int sep : {-1, 1}) {
    rur_qq_clear(&out);
    ASSERT_EQ(rur_qq_zp32_solve_ex(&out, &sh2, Ctx2::cb, nullptr, nullptr, nullptr, nullptr, sep, 30, 100, 2, 1), 1)
        << sarn_last_error_msg();
    EXPECT_EQ(out.sep, 1);
    ASSERT_EQ(out.polys.dim, 2);
    EXPECT_EQ(text(out), "sep 2\nf 3 den 1 -2 0 1\nnum 1 2 den 1 4 6\n");
  }
  // Three variables are refused.
  Source s3;
  s3.pts = {{1, 2, 3}, {2, 3, 4}};
  polys_zp32 sh3;
  s3.shape(&sh3);
  rur_qq_clear(&out);
  EXPECT_EQ(rur_qq_zp32_solve_ex(&out, &sh3, image_cb, &s3, nullptr, nullptr, nullptr, -1, 30, 100, 1, 1), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "the subresultant engine takes two polynomials in two variables");
}

// Engine probing, sequential and parallel: both engines are probed (each with a prime and a time), one of them is
// chosen and the component is the one without probing.
TEST_F(RurDrv, EngineProbing) {
  use(BIG);
  ASSERT_EQ(solve(2, 2, 12), 1);
  const std::string plain = text(out);
  rur_qq_choice_info info;
  rur_qq_last_choice(&info);
  EXPECT_EQ(info.count, 0);
  EXPECT_EQ(info.chosen, -1);
  rur_qq_set_engine_choice(1);
  rur_qq_set_image_batch(2);
  for (int parallel : {0, 1}) {
    rur_qq_set_choice_parallel(parallel);
    ASSERT_EQ(solve(2, 2, 12), 1) << sarn_last_error_msg();
    EXPECT_EQ(text(out), plain);
    rur_qq_last_choice(&info);
    ASSERT_EQ(info.count, 2) << "parallel " << parallel;
    EXPECT_EQ(info.engine[1], RUR_ENGINE_FGLM);
    EXPECT_TRUE(info.chosen == info.engine[0] || info.chosen == RUR_ENGINE_FGLM) << info.chosen;
    for (int k = 0; k < 2; k++) {
      EXPECT_GT(info.prime[k], 0) << k;
      EXPECT_GE(info.time[k], 0.0) << k;
    }
  }
  rur_qq_set_engine_choice(0);
  rur_qq_set_choice_parallel(1);
}

// A variable that does not separate gives 0 and an empty component.
TEST_F(RurDrv, NotSeparating) {
  use({{1, 2}, {3, 2}, {0, 5}});
  EXPECT_EQ(solve(1), 0);
  EXPECT_EQ(out.polys.dim, 0);
  ASSERT_EQ(solve(0), 1);
  expect_points(out, src.pts);
}

// Images from a learnt F4 trace of katsura-4 (16 solutions), checked against the input system: by the driver's own
// check callback, and here again at a prime of our own; 1 and 4 workers agree.
TEST_F(RurDrv, Katsura4FromTrace) {
  gb_f4c_zp32 obj;
  memset(&obj, 0, sizeof obj);
  ASSERT_EQ(gb_f4c_zp32_init_file(&obj, (std::string(SARN_SYSTEMS_DIR) + "/katsura4.kf").c_str(), 0, nullptr), 1);
  polys_zp32 learnt, sys;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &learnt, 28), 1);
  gb_f4c_zp32_system_shape(&sys, &obj);
  std::string first;
  for (int workers : {1, 4}) {
    rur_qq_clear(&out);
    ASSERT_EQ(rur_qq_zp32_solve(&out, &learnt, gb_f4c_zp32_image, &obj, &sys, gb_f4c_zp32_system_image, &obj, -1, 28,
                                10000, workers),
              1)
        << sarn_last_error_msg();
    EXPECT_EQ(out.sep, 4);
    EXPECT_EQ(out.polys.data[0].dim, 17);
    if (first.empty())
      first = text(out);
    else
      EXPECT_EQ(text(out), first);
  }
  // The system vanishes at the representation modulo a prime the driver never drew.
  const uint32_t q = 1000003;
  std::vector<uint32_t> row(sys.offsets.data[sys.npolys]);
  int st = 0;
  gb_f4c_zp32_system_image(&obj, &q, 1, row.data(), &st);
  ASSERT_EQ(st, 1);
  zp32_set_modulus(q);
  bup_zp32 polys;
  bup_zp32_init(&polys);
  bup_zp32_resize(&polys, out.polys.dim, 0);
  for (int i = 0; i < out.polys.dim; i++) {
    const uint64_t di = sarn_inv_mod_ui(mpz_fdiv_ui(&out.dens.data[i], q), q);
    vec_zp32_resize(&polys.data[i], out.polys.data[i].dim, 0);
    for (int j = 0; j < out.polys.data[i].dim; j++)
      polys.data[i].data[j] = (uint32_t)(mpz_fdiv_ui(&out.polys.data[i].data[j], q) * di % q);
  }
  polys_zp32 v = sys;
  v.coeffs.data = row.data();
  EXPECT_EQ(check_res(&v, &polys, out.sep), 1);
  polys.data[1].data[0] = (polys.data[1].data[0] + 1) % q;  // a wrong numerator is seen
  EXPECT_EQ(check_res(&v, &polys, out.sep), 0);
  gb_f4c_zp32_clear(&obj);
}

// ---- settings, engine choice and workers ----

TEST(RurDrvSettings, EnvironmentAndSetters) {
  struct Case {
    const char *value;
    int on;
  } cases[] = {{"0", 0}, {"off", 0}, {"00", 1}, {"", 1}, {"on", 1}};
  for (const Case &c : cases) {
    setenv("RUR_QQ_PREFETCH", c.value, 1);
    rur_qq_settings_reset();
    EXPECT_EQ(rur_qq_prefetch_images(), c.on) << "'" << c.value << "'";
  }
  unsetenv("RUR_QQ_PREFETCH");
  setenv("RUR_QQ_ENGINE", "auto", 1);
  setenv("RUR_QQ_CHOICE", "seq", 1);
  setenv("RUR_QQ_MULT", "all", 1);
  setenv("RUR_QQ_WORKERS", "fixed", 1);
  rur_qq_settings_reset();
  EXPECT_EQ(rur_qq_engine_choice(), 1);
  EXPECT_EQ(rur_qq_choice_parallel(), 0);
  EXPECT_EQ(rur_qq_mult_from_witness(), 0);
  EXPECT_EQ(rur_qq_workers_fixed(), 1);
  // A setter that ran first wins over the environment.
  rur_qq_settings_reset();
  EXPECT_EQ(rur_qq_set_engine_choice(0), 0);
  EXPECT_EQ(rur_qq_engine_choice(), 0);
  for (const char *v : {"RUR_QQ_ENGINE", "RUR_QQ_CHOICE", "RUR_QQ_MULT", "RUR_QQ_WORKERS"}) unsetenv(v);
  rur_qq_settings_reset();
  EXPECT_EQ(rur_qq_engine_choice(), 0);
  EXPECT_EQ(rur_qq_choice_parallel(), 1);
  EXPECT_EQ(rur_qq_mult_from_witness(), 1);
  EXPECT_EQ(rur_qq_workers_fixed(), 0);
  for (auto bc : std::vector<std::pair<int, int>>{{0, 4}, {65, 4}, {64, 64}, {1, 1}, {-3, 4}})
    EXPECT_EQ(rur_qq_set_image_batch(bc.first), bc.second);
  // The thread's override is seen by this thread only.
  EXPECT_EQ(rur_qq_set_thread_image_batch(1), 0);
  EXPECT_EQ(rur_qq_image_batch(), 1);
  int other = 0;
  std::thread([&] { other = rur_qq_image_batch(); }).join();
  EXPECT_EQ(other, 4);
  EXPECT_EQ(sarn_image_batch, 4);
  EXPECT_EQ(rur_qq_set_thread_image_batch(0), 1);
  EXPECT_EQ(rur_qq_image_batch(), 4);
}

TEST(RurDrvSettings, ChoiceDecide) {
  struct Case {
    int count;
    double t[3];
    int chosen;
  } cases[] = {{1, {5, 0, 0}, 0}, {2, {1, 1, 0}, 0}, {2, {2, 1, 0}, 1}, {3, {2, 3, 1.5}, 2}, {3, {2, 3, 2}, 0}};
  set_verbose(0);
  for (const Case &c : cases) {
    qq_choice ch;
    memset(&ch, 0, sizeof ch);
    ch.count = c.count;
    ch.chosen = -1;
    const int ids[3] = {RUR_ENGINE_TABLE, RUR_ENGINE_FGLM, RUR_ENGINE_WIEDEMANN};
    for (int i = 0; i < 3; i++) {
      ch.engine[i] = ids[i];
      ch.time[i] = c.t[i];
      ch.prime[i] = 100 + i;
    }
    EXPECT_EQ(choice_decide(&ch), ids[c.chosen]);
    rur_qq_choice_info info;
    rur_qq_last_choice(&info);
    EXPECT_EQ(info.count, c.count);
    EXPECT_EQ(info.chosen, ids[c.chosen]);
    EXPECT_EQ(info.prime[c.count - 1], 100 + c.count - 1);
  }
  set_verbose(1);
}

// The controller: a downward trial after the patience, its failure and the upward trial; short turns; the fixed
// policy.
TEST(RurDrvSettings, WorkerController) {
  set_verbose(0);
  rur_qq_set_workers_policy(0);
  qq_workers w;
  workers_init(&w, 8, 0);
  EXPECT_EQ(w.cap, 8);
  EXPECT_EQ(w.next, 8);
  for (int i = 0; i < 4; i++) workers_after_turn(&w, 8, 1.0, 0);
  EXPECT_EQ(w.trial, -1);
  EXPECT_EQ(w.next, 6);
  EXPECT_DOUBLE_EQ(w.throughput, 8.0);
  // A short turn abandons the trial and leaves the throughput; the turn count goes on.
  workers_after_turn(&w, 6, 0.01, 0);
  EXPECT_EQ(w.trial, 0);
  EXPECT_EQ(w.next, 8);
  EXPECT_DOUBLE_EQ(w.throughput, 8.0);
  workers_after_turn(&w, 8, 1.0, 0);
  ASSERT_EQ(w.trial, -1);
  workers_after_turn(&w, 6, 1.0, 0);  // 6 primes/s < 0.92 x 8: the downward trial failed
  EXPECT_EQ(w.failed_down, 1);
  EXPECT_EQ(w.next, 8);
  EXPECT_EQ(w.best, 8);
  EXPECT_EQ(w.patience, 8);
  // At the cap after a failed downward trial no trial starts, and the failure mark clears.
  for (int i = 0; i < 8; i++) workers_after_turn(&w, 8, 1.0, 0);
  EXPECT_EQ(w.trial, 0);
  EXPECT_EQ(w.failed_down, 0);
  EXPECT_EQ(w.trials, 2);
  for (int i = 0; i < 8; i++) workers_after_turn(&w, 8, 1.0, 0);
  ASSERT_EQ(w.trial, -1);
  // A successful downward trial makes its count the best.
  workers_after_turn(&w, 8, 1.0, 0);
  EXPECT_EQ(w.best, 6);
  EXPECT_EQ(w.next, 6);
  EXPECT_EQ(w.patience, 4);
  // A footprint above the memory headroom caps the workers at 1, and the best count with them.
  const uint64_t H = sarn_memory_headroom();
  if (H != 0) {
    workers_after_turn(&w, 8, 1.0, H);
    EXPECT_EQ(w.cap, 1);
    EXPECT_EQ(w.best, 1);
    EXPECT_EQ(w.next, 1);
    EXPECT_EQ(w.bytes, H);
  }
  // The fixed policy never rises above the cap.
  rur_qq_set_workers_policy(1);
  workers_init(&w, 4, 0);
  for (int i = 0; i < 20; i++) {
    workers_after_turn(&w, 4, 1.0, 0);
    EXPECT_EQ(w.next, 4);
  }
  rur_qq_set_workers_policy(0);
  set_verbose(1);
}

// ---- the per-prime engine object ----

class RurEng : public RurDrv {};

TEST_F(RurEng, EqualsRurModpAndKeepsTheHeap) {
  use(with_linear());
  const uint32_t p = 1000003;
  std::vector<uint32_t> row(shape.offsets.data[shape.npolys]);
  ASSERT_TRUE(src.row(p, row.data()));
  for (int split : {0, 1}) {
    rur_eng_zp32 e;
    ASSERT_EQ(rur_eng_zp32_init(&e, &shape, -1, split), 1);
    EXPECT_EQ(rur_eng_zp32_dim(&e), 4);
    EXPECT_EQ(rur_eng_zp32_nvecs(&e), 3);
    const int S = rur_eng_zp32_stride(&e);
    EXPECT_EQ(S, 5);
    std::vector<uint32_t> vals(3 * S);
    int lens[3];
    ASSERT_EQ(rur_eng_zp32_apply(&e, p, row.data(), -1, vals.data(), lens), 1);
    // The RUR modulo p of the basis with its own quotient.
    zp32_set_modulus(p);
    polys_zp32 b = shape;
    b.coeffs.data = row.data();
    rurparam_zp32 ref;
    rurparam_zp32_init(&ref);
    ASSERT_EQ(rur_zp32_modp(&ref, &b, -1), 1);
    ASSERT_EQ(ref.polys.dim, 3);
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(lens[i], ref.polys.data[i].dim) << i;
      for (int j = 0; j < lens[i]; j++) EXPECT_EQ(vals[i * S + j], ref.polys.data[i].data[j]);
    }
    // A wanted degree that f does not have, and a prime out of range.
    EXPECT_EQ(rur_eng_zp32_apply(&e, p, row.data(), 3, vals.data(), lens), 0);
    EXPECT_EQ(lens[0], 0);
    EXPECT_EQ(rur_eng_zp32_apply(&e, 0, row.data(), -1, vals.data(), lens), SARN_EINPUT);
    const uint64_t before = vemo_heap_bytes(sarn_ts.vemo_default_heap);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(rur_eng_zp32_apply(&e, p, row.data(), 4, vals.data(), lens), 1);
    EXPECT_EQ(vemo_heap_bytes(sarn_ts.vemo_default_heap), before);
    rur_eng_zp32_clear(&e);
    EXPECT_EQ(rur_eng_zp32_dim(&e), 0);
  }
}

TEST_F(RurEng, UnitIdealAndNotSeparating) {
  const int one[] = {1};
  polys_zp32 unit;
  polys_zp32_init(&unit, 2, 1, one);
  unit.exps.data[0] = unit.exps.data[1] = 0;
  rur_eng_zp32 e;
  EXPECT_EQ(rur_eng_zp32_init(&e, &unit, -1, 1), QUOTIENT_WHOLE_RING);
  EXPECT_EQ(rur_eng_zp32_dim(&e), 0);
  use({{1, 2}, {3, 2}, {0, 5}});
  const uint32_t p = 1000003;
  std::vector<uint32_t> row(shape.offsets.data[shape.npolys]);
  ASSERT_TRUE(src.row(p, row.data()));
  ASSERT_EQ(rur_eng_zp32_init(&e, &shape, 1, 1), 1);
  std::vector<uint32_t> vals(2 * rur_eng_zp32_stride(&e));
  int lens[2] = {7, 7};
  EXPECT_EQ(rur_eng_zp32_apply(&e, p, row.data(), -1, vals.data(), lens), 0);
  EXPECT_EQ(lens[0], 0);
  EXPECT_EQ(lens[1], 0);
  rur_eng_zp32_clear(&e);
}

}  // namespace
