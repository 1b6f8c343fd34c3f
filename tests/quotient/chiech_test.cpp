// The block echelon of Krylov chains and its fill: characteristic
// polynomials against FLINT's nmod_mat_charpoly (with nmod_mat_minpoly for
// the fill's degree), the edge cases of the echelon and of the fill, the
// lane paths against each other row for row, the switch rule on crafted
// batches, the work memory after a stop and after a raising callback, and
// the three builds against each other.
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "groebner/simd_level_impl.h"
#include "quotient/chiech.h"
#include "quotient/lanes_units_impl.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

constexpr uint32_t PMAX = (1u << 30) - 35;
using Vec = std::vector<uint32_t>;

zp32_mod mod_of(uint32_t p) {
  zp32_mod m;
  zp32_mod_init(&m, p);
  return m;
}

// The entries of one build.
struct Build {
  const char *name;
  int level;
  decltype(&chiech_zp32_new) make;
  decltype(&chiech_zp32_free) release;
  decltype(&chiech_zp32_set_rows) set_rows;
  decltype(&chiech_zp32_chain) chain;
  decltype(&chiech_zp32_fill) fill;
};

// The generic entries (through the cache), then each suffixed build the
// processor has.
std::vector<Build> builds() {
  std::vector<Build> out = {{"dispatch", -1, chiech_zp32_new, chiech_zp32_free, chiech_zp32_set_rows,
                             chiech_zp32_chain, chiech_zp32_fill}};
  const int level = sarn_simd_level_uncached();
  if (level >= 256)
    out.push_back({"avx2", 256, chiech_zp32_new_avx2, chiech_zp32_free_avx2, chiech_zp32_set_rows_avx2,
                   chiech_zp32_chain_avx2, chiech_zp32_fill_avx2});
  if (level >= 512)
    out.push_back({"avx512", 512, chiech_zp32_new_avx512, chiech_zp32_free_avx512, chiech_zp32_set_rows_avx512,
                   chiech_zp32_chain_avx512, chiech_zp32_fill_avx512});
  return out;
}

// A dense D x D operator (row-major), and its products on lane blocks.
struct Op {
  uint32_t D, p;
  std::vector<uint32_t> a;
  int calls = 0;
  std::vector<int> lanes_seen;
  Vec mul(const Vec &v) const {
    Vec out(D);
    for (uint32_t i = 0; i < D; i++) {
      unsigned __int128 s = 0;
      for (uint32_t j = 0; j < D; j++) s += (uint64_t)a[(size_t)i * D + j] * v[j];
      out[i] = (uint32_t)(s % p);
    }
    return out;
  }
};

void op_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  Op *op = (Op *)ctx;
  op->calls++;
  op->lanes_seen.push_back(lanes);
  const uint32_t D = op->D;
  for (uint32_t i = 0; i < D; i++)
    for (int k = 0; k < lanes; k++) {
      unsigned __int128 s = 0;
      for (uint32_t j = 0; j < D; j++) s += (uint64_t)op->a[(size_t)i * D + j] * in[(size_t)j * lanes + k];
      out[(size_t)i * lanes + k] = (uint32_t)(s % op->p);
    }
}

enum Kind { DENSE, SPARSE, BLOCKS };

Op random_op(uint32_t D, uint32_t p, Kind kind, uint64_t seed) {
  std::mt19937_64 rng(seed);
  Op op{D, p, std::vector<uint32_t>((size_t)D * D, 0)};
  if (kind == DENSE) {
    for (auto &x : op.a) x = rng() % p;
  } else if (kind == SPARSE) {
    for (uint32_t i = 0; i < D; i++)
      for (int t = 0; t < 3; t++) op.a[(size_t)i * D + rng() % D] = rng() % p;
  } else {
    // Repeated blocks: a few blocks of size b along the diagonal, each one of
    // two matrices, so that the minimal polynomial is far below D.
    const uint32_t b = 5;
    std::vector<uint32_t> blk[2];
    for (auto &m : blk) {
      m.resize(b * b);
      for (auto &x : m) x = rng() % p;
    }
    for (uint32_t s = 0; s + b <= D; s += b) {
      const auto &m = blk[(s / b) % 2];
      for (uint32_t i = 0; i < b; i++)
        for (uint32_t j = 0; j < b; j++) op.a[(size_t)(s + i) * D + s + j] = m[i * b + j];
    }
    for (uint32_t s = D - D % b; s < D; s++) op.a[(size_t)s * D + s] = 7 % p;
  }
  return op;
}

// FLINT's characteristic and minimal polynomials, coefficients constant first.
void oracle(const Op &op, Vec *charpoly, Vec *minpoly) {
  nmod_mat_t m;
  nmod_mat_init(m, op.D, op.D, op.p);
  for (uint32_t i = 0; i < op.D; i++)
    for (uint32_t j = 0; j < op.D; j++) nmod_mat_entry(m, i, j) = op.a[(size_t)i * op.D + j];
  nmod_poly_t c;
  nmod_poly_init(c, op.p);
  nmod_mat_charpoly(c, m);
  charpoly->assign(nmod_poly_degree(c) + 1, 0);
  for (size_t i = 0; i < charpoly->size(); i++) (*charpoly)[i] = nmod_poly_get_coeff_ui(c, i);
  nmod_mat_minpoly(c, m);
  minpoly->assign(nmod_poly_degree(c) + 1, 0);
  for (size_t i = 0; i < minpoly->size(); i++) (*minpoly)[i] = nmod_poly_get_coeff_ui(c, i);
  nmod_poly_clear(c);
  nmod_mat_clear(m);
}

Vec poly_mul(const Vec &a, const Vec &b, uint32_t p) {
  Vec out(a.size() + b.size() - 1, 0);
  for (size_t i = 0; i < a.size(); i++)
    for (size_t j = 0; j < b.size(); j++) out[i + j] = (uint32_t)((out[i + j] + (uint64_t)a[i] * b[j]) % p);
  return out;
}

// The closed chains of a fill.
struct Closed {
  std::vector<Vec> polys;
  int stop_after = -1;  // return non-zero at this close
  static int cb(void *ctx, const uint32_t *c, int k) {
    Closed *s = (Closed *)ctx;
    s->polys.emplace_back(c, c + k + 1);
    return (int)s->polys.size() == s->stop_after ? 1 : 0;
  }
};

// The Krylov chain of e_0 through the echelon (D + 1 vectors at most): the
// first factor.
Vec seed_chain(const Build &b, chiech_zp32 *rec, const Op &op) {
  std::vector<Vec> vs;
  Vec v(op.D, 0);
  v[0] = 1;
  for (uint32_t t = 0; t <= op.D; t++) {
    vs.push_back(v);
    v = op.mul(v);
  }
  std::vector<const uint32_t *> ptr;
  for (auto &x : vs) ptr.push_back(x.data());
  uint32_t pos = 0;
  EXPECT_EQ(b.chain(rec, ptr.data(), (uint32_t)ptr.size(), &pos), 1);
  return Vec(rec->relation, rec->relation + pos + 1);
}

// The whole characteristic polynomial: first factor, then the fill.
struct Result {
  Vec product;
  std::vector<Vec> factors;
  uint32_t rows_on_entry;
  int status;
};

Result charpoly_by_fill(const Build &b, const Op &op, const Vec &minpoly, int lanes, int echelon_lanes = 8) {
  const zp32_mod m = mod_of(op.p);
  chiech_zp32 *rec = b.make(op.D, &m, echelon_lanes);
  Result r;
  r.factors.push_back(seed_chain(b, rec, op));
  r.rows_on_entry = rec->rows;
  Closed cl;
  Op mop = op;
  r.status = b.fill(rec, (int)minpoly.size() - 1, minpoly.data(), lanes, op_apply, &mop, Closed::cb, &cl);
  EXPECT_EQ(rec->rows, op.D);
  r.product = r.factors[0];
  for (auto &f : cl.polys) {
    r.factors.push_back(f);
    r.product = poly_mul(r.product, f, op.p);
  }
  b.release(rec);
  return r;
}

class ChiechTest : public MarkedHeapTest {};

TEST_F(ChiechTest, CharpolyAgainstFlint) {
  struct Case {
    uint32_t D, p;
    Kind kind;
  } cases[] = {{12, 3, DENSE},       {40, 5, SPARSE},    {60, 65521, DENSE},  {90, PMAX, BLOCKS},
               {130, PMAX, SPARSE},  {64, 3, BLOCKS},    {200, PMAX, DENSE},  {150, 1000003, BLOCKS},
               {257, PMAX, SPARSE}};
  int seed = 1;
  for (const Case &c : cases) {
    const Op op = random_op(c.D, c.p, c.kind, seed++);
    Vec cp, mp;
    oracle(op, &cp, &mp);
    for (const Build &b : builds())
      for (int lanes : {1, 4, 8}) {
        const Result r = charpoly_by_fill(b, op, mp, lanes);
        ASSERT_EQ(r.status, 0) << b.name << " D " << c.D << " lanes " << lanes;
        EXPECT_EQ(r.product, cp) << b.name << " D " << c.D << " p " << c.p << " lanes " << lanes;
        size_t deg = 0;
        for (size_t i = 1; i < r.factors.size(); i++) {
          deg += r.factors[i].size() - 1;
          EXPECT_EQ(r.factors[i].back(), 1u);
        }
        EXPECT_EQ(deg, c.D - r.rows_on_entry);
      }
  }
}

// For one look-ahead the factors do not depend on the echelon's lane count,
// the budget or the build (a wider look-ahead may start chains at other
// columns: then only their product is fixed).
TEST_F(ChiechTest, FactorsIndependentOfLanesBudgetAndBuild) {
  const Op op = random_op(70, PMAX, BLOCKS, 99);
  Vec cp, mp;
  oracle(op, &cp, &mp);
  for (int lanes : {1, 4, 8}) {
    const Result ref = charpoly_by_fill(builds()[0], op, mp, lanes, 4);
    EXPECT_EQ(ref.product, cp);
    EXPECT_GT(ref.factors.size(), 3u);
    for (const char *budget : {"1", "0", (const char *)nullptr})
      for (const Build &b : builds())
        for (int el : {4, 8}) {
          set_env_or_unset("F4C_FGLM_MEM_MB", budget);
          const Result r = charpoly_by_fill(b, op, mp, lanes, el);
          EXPECT_EQ(r.factors, ref.factors) << b.name << " " << lanes << " " << el;
        }
  }
  unsetenv("F4C_FGLM_MEM_MB");
}

// A chain of given vectors through chiech_zp32_chain.
int chain_of(const Build &b, chiech_zp32 *rec, const std::vector<Vec> &vs, uint32_t *pos) {
  std::vector<const uint32_t *> ptr;
  for (auto &x : vs) ptr.push_back(x.data());
  return b.chain(rec, ptr.data(), (uint32_t)ptr.size(), pos);
}

TEST_F(ChiechTest, EdgeCasesOfTheEchelon) {
  const uint32_t p = 101;
  const zp32_mod m = mod_of(p);
  for (const Build &b : builds()) {
    uint32_t pos = 99;
    // D = 1: e_0, A e_0 = 5 e_0 gives x - 5.
    chiech_zp32 *rec = b.make(1, &m, 8);
    EXPECT_EQ(chain_of(b, rec, {{1}, {5}}, &pos), 1);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(rec->relation[0], p - 5);
    EXPECT_EQ(rec->relation[1], 1u);
    // With rows = D every vector is dependent: the first one at once.
    EXPECT_EQ(chain_of(b, rec, {{7}}, &pos), 1);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(rec->relation[0], 1u);
    b.release(rec);

    rec = b.make(6, &m, 4);
    // n = 0.
    EXPECT_EQ(b.chain(rec, nullptr, 0, &pos), 0);
    EXPECT_EQ(pos, 0u);
    // A zero vector after two: the polynomial x^2.
    EXPECT_EQ(chain_of(b, rec, {{1, 2, 0, 0, 0, 0}, {0, 1, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}, &pos), 1);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(Vec(rec->relation, rec->relation + 3), (Vec{0, 0, 1}));
    EXPECT_EQ(rec->rows, 2u);
    // A first vector in the span: pos 0, relation [1].
    EXPECT_EQ(chain_of(b, rec, {{2, 5, 3, 0, 0, 0}}, &pos), 1);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(rec->relation[0], 1u);
    // A relation on the chain's own vectors: u2 = 3 u0 + 4 u1 modulo the
    // earlier rows gives x^2 - 4x - 3.
    const Vec u0 = {0, 0, 0, 1, 7, 0}, u1 = {0, 0, 0, 2, 0, 9};
    Vec u2(6);
    for (int i = 0; i < 6; i++) u2[i] = (3 * u0[i] + 4 * u1[i] + (i == 0 ? 11 : 0) + (i == 1 ? 22 : 0)) % p;
    EXPECT_EQ(chain_of(b, rec, {u0, u1, u2, {1, 1, 1, 1, 1, 1}}, &pos), 1);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(Vec(rec->relation, rec->relation + 3), (Vec{p - 3, p - 4, 1}));
    EXPECT_EQ(rec->rows, 4u);
    // Every stored row starts with its pivot 1, and perm/iperm are inverse.
    for (uint32_t t = 0; t < rec->rows; t++) EXPECT_EQ(rec->row[t][0], 1u);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(rec->iperm[rec->perm[i]], i);
    b.release(rec);
  }
}

// In the four-lane path a dependency in the first sub-batch leaves the
// second one uneliminated; the eight-lane path installs the same rows.
TEST_F(ChiechTest, FourLaneDependencyStopsTheBatch) {
  const zp32_mod m = mod_of(PMAX);
  std::mt19937_64 rng(5);
  std::vector<Vec> vs(8, Vec(20));
  for (auto &v : vs)
    for (auto &x : v) x = rng() % PMAX;
  for (uint32_t i = 0; i < 20; i++) vs[2][i] = (uint32_t)(((uint64_t)vs[0][i] * 3 + vs[1][i]) % PMAX);
  for (const Build &b : builds())
    for (int lanes : {4, 8}) {
      chiech_zp32 *rec = b.make(20, &m, lanes);
      uint32_t pos;
      EXPECT_EQ(chain_of(b, rec, vs, &pos), 1);
      EXPECT_EQ(pos, 2u);
      EXPECT_EQ(rec->rows, 2u);
      EXPECT_EQ(Vec(rec->relation, rec->relation + 3), (Vec{PMAX - 3, PMAX - 1, 1}));
      b.release(rec);
    }
}

// A snapshot of the echelon: rows, permutation, relation.
struct Snapshot {
  std::vector<Vec> rows;
  Vec perm, relation;
  bool operator==(const Snapshot &) const = default;
  static Snapshot of(const chiech_zp32 *rec) {
    Snapshot s;
    for (uint32_t t = 0; t < rec->rows; t++) s.rows.emplace_back(rec->row[t], rec->row[t] + rec->dim - t);
    s.perm.assign(rec->perm, rec->perm + rec->dim);
    s.relation.assign(rec->relation, rec->relation + rec->dim + 1);
    return s;
  }
};

TEST_F(ChiechTest, LanePathsInstallTheSameRows) {
  const uint32_t D = 45;
  for (uint32_t p : {PMAX, 3u, 65521u}) {
    const zp32_mod m = mod_of(p);
    const Op op = random_op(D, p, SPARSE, p);
    for (const Build &b : builds()) {
      std::vector<Snapshot> snaps;
      for (int path = 0; path < 3; path++) {
        chiech_zp32 *rec = b.make(D, &m, path == 0 ? 4 : 8);
        // Chains from several unit vectors, in batches of 8 or fewer.
        for (uint32_t s = 0; s < D && rec->rows < D; s += 3) {
          std::vector<Vec> vs;
          Vec v(D, 0);
          v[s] = 1;
          for (int t = 0; t < 8; t++) {
            vs.push_back(v);
            v = op.mul(v);
          }
          rec->sequential = path == 2;
          uint32_t pos;
          chain_of(b, rec, vs, &pos);
          snaps.push_back(Snapshot::of(rec));
        }
        b.release(rec);
      }
      const size_t n = snaps.size() / 3;
      for (size_t i = 0; i < n; i++) {
        EXPECT_TRUE(snaps[i] == snaps[n + i]) << b.name << " p " << p << " step " << i;
        EXPECT_TRUE(snaps[i] == snaps[2 * n + i]) << b.name << " p " << p << " step " << i;
      }
    }
  }
}

// Unit rows e_0 .. e_{R-1} as given rows.
void seed_unit_rows(const Build &b, chiech_zp32 *rec, uint32_t R) {
  const uint32_t D = rec->dim;
  std::vector<uint32_t *> rows(R);
  Vec perm(D);
  for (uint32_t i = 0; i < D; i++) perm[i] = i;
  for (uint32_t t = 0; t < R; t++) {
    rows[t] = (uint32_t *)sarn_heap_alloc((uint64_t)(D - t) * 4);
    for (uint32_t i = 0; i < D - t; i++) rows[t][i] = i == 0;
  }
  b.set_rows(rec, R, perm.data(), rows.data());
}

TEST_F(ChiechTest, SwitchRule) {
  const uint32_t D = 128, R = 64;
  const zp32_mod m = mod_of(PMAX);
  // Sparse: vector k touches rows 2k, 2k + 1 only (16 rows, 16 uses); dense:
  // every vector every one of the first 32 rows.  Each adds a new direction.
  uint32_t next = R;
  auto batch = [&](int w, bool dense, uint32_t first_row) {
    std::vector<Vec> vs;
    for (int k = 0; k < w; k++) {
      Vec v(D, 0);
      if (dense)
        for (uint32_t i = 0; i < 32; i++) v[i] = i + k + 1;
      else
        v[first_row + 2 * k] = v[first_row + 2 * k + 1] = 1;
      v[next++] = 1;
      vs.push_back(v);
    }
    return vs;
  };
  for (const Build &b : builds())
    for (int lanes : {4, 8}) {
      chiech_zp32 *rec = b.make(D, &m, lanes);
      seed_unit_rows(b, rec, R);
      next = R;
      uint32_t pos;
      struct Step {
        int w;
        bool dense;
        uint32_t first_row;
        int flag;
      } steps[] = {{7, false, 0, 0},  {8, false, 0, 1},  {8, true, 0, 0}, {8, false, 16, 1},
                   {7, true, 0, 1},   {8, true, 0, 0}};
      for (const Step &s : steps) {
        EXPECT_EQ(chain_of(b, rec, batch(s.w, s.dense, s.first_row), &pos), 0);
        EXPECT_EQ(rec->sequential, s.flag) << b.name << " lanes " << lanes << " w " << s.w;
      }
      // Fewer than 16 rows: vectors touching one row each never change it.
      rec->sequential = 1;
      std::vector<Vec> vs;
      for (int k = 0; k < 8; k++) {
        Vec v(D, 0);
        v[k] = 5;
        v[next++] = 1;
        vs.push_back(v);
      }
      EXPECT_EQ(chain_of(b, rec, vs, &pos), 0);
      EXPECT_EQ(rec->stat_rows, 8u);
      EXPECT_EQ(rec->sequential, 1);
      rec->sequential = 0;
      vs.clear();
      for (int k = 0; k < 8; k++) {
        Vec v(D, 0);
        v[k] = 5;
        v[next++] = 1;
        vs.push_back(v);
      }
      EXPECT_EQ(chain_of(b, rec, vs, &pos), 0);
      EXPECT_EQ(rec->sequential, 0);
      b.release(rec);
    }
}

// A shift operator: cheap products for large dimensions.
struct Shift {
  uint32_t D;
  std::vector<int> lanes_seen;
};
void shift_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  Shift *s = (Shift *)ctx;
  s->lanes_seen.push_back(lanes);
  for (uint32_t k = 0; k < (uint32_t)lanes; k++) {
    out[k] = 0;
    for (uint32_t i = 1; i < s->D; i++) out[(size_t)i * lanes + k] = in[(size_t)(i - 1) * lanes + k];
  }
  sarn_raise(-5, "stop");
}
int never_close(void *, const uint32_t *, int) { return 0; }

TEST_F(ChiechTest, FillWidthFromTheBudget) {
  const uint32_t D = 10000;
  const zp32_mod m = mod_of(PMAX);
  Vec coeffs(101, 0);
  coeffs[100] = 1;
  struct Case {
    const char *budget;
    int width;
  } cases[] = {{nullptr, 8}, {"1", 1}, {"0", 8}, {"-3", 8}, {"abc", 8}};
  for (const Case &c : cases) {
    set_env_or_unset("F4C_FGLM_MEM_MB", c.budget);
    chiech_zp32 *rec = chiech_zp32_new(D, &m, 8);
    seed_unit_rows(builds()[0], rec, 100);
    Shift sh{D, {}};
    EXPECT_EQ(catch_code([&] { chiech_zp32_fill(rec, 100, coeffs.data(), 8, shift_apply, &sh, never_close, nullptr); }),
              -5);
    ASSERT_EQ(sh.lanes_seen.size(), 1u);
    EXPECT_EQ(sh.lanes_seen[0], c.width) << (c.budget ? c.budget : "unset");
    chiech_zp32_free(rec);
  }
  unsetenv("F4C_FGLM_MEM_MB");
}

TEST_F(ChiechTest, FillEdgeCases) {
  const uint32_t p = PMAX;
  const zp32_mod m = mod_of(p);
  for (const Build &b : builds()) {
    // rows = D on entry: nothing is called.
    {
      chiech_zp32 *rec = b.make(6, &m, 8);
      seed_unit_rows(b, rec, 6);
      Op op = random_op(6, p, DENSE, 3);
      Closed cl;
      EXPECT_EQ(b.fill(rec, 1, Vec{0, 1}.data(), 8, op_apply, &op, Closed::cb, &cl), 0);
      EXPECT_EQ(op.calls, 0);
      EXPECT_TRUE(cl.polys.empty());
      b.release(rec);
    }
    // No minimal polynomial degree: refused without a call.
    {
      chiech_zp32 *rec = b.make(6, &m, 8);
      Op op = random_op(6, p, DENSE, 3);
      Closed cl;
      EXPECT_EQ(b.fill(rec, 0, Vec{1}.data(), 8, op_apply, &op, Closed::cb, &cl), -1);
      EXPECT_EQ(op.calls, 0);
      b.release(rec);
    }
    // d = D - rows on entry: one close with the minimal polynomial.
    {
      const Op op = random_op(30, p, DENSE, 4);
      Vec cp, mp;
      oracle(op, &cp, &mp);
      ASSERT_EQ(mp.size(), 31u);  // a random dense operator is cyclic
      chiech_zp32 *rec = b.make(30, &m, 8);
      Closed cl;
      Op o = op;
      EXPECT_EQ(b.fill(rec, 30, mp.data(), 8, op_apply, &o, Closed::cb, &cl), 0);
      ASSERT_EQ(cl.polys.size(), 1u);
      EXPECT_EQ(cl.polys[0], mp);
      EXPECT_EQ(rec->rows, 30u);
      EXPECT_EQ(rec->chains_started, 1u);
      b.release(rec);
    }
    // A start column that became a pivot column before its chain's turn:
    // the cyclic shift A e_i = e_{i+1 mod 8} with d = 2 (a limit of two
    // vectors per chain; the close receives the given coefficients) starts
    // four chains at e_0 .. e_3 together; the chain of e_0 installs e_0, e_1,
    // so the chain of e_1 closes at once with the polynomial 1.
    {
      const uint32_t D = 8;
      Op op{D, p, std::vector<uint32_t>((size_t)D * D, 0)};
      for (uint32_t i = 0; i < D; i++) op.a[(size_t)((i + 1) % D) * D + i] = 1;
      Vec fake = {0, 0, 1};
      Closed cl;
      chiech_zp32 *rec = b.make(D, &m, 8);
      EXPECT_EQ(b.fill(rec, 2, fake.data(), 4, op_apply, &op, Closed::cb, &cl), 0);
      const std::vector<Vec> want = {{0, 0, 1}, {1}, {0, 0, 1}, {1}, {0, 0, 1}, {1}, {0, 0, 1}};
      EXPECT_EQ(cl.polys, want);
      EXPECT_EQ(op.lanes_seen[0], 4);
      EXPECT_GT(rec->wasted, 0u);
      b.release(rec);
    }
  }
}

// A stop by the close callback and a raise out of the product callback
// leave no work memory, on the paged heap and in system blocks.
int stop_at_once(void *, const uint32_t *, int) { return 1; }
void raising_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  op_apply(ctx, lanes, in, out);
  if (((Op *)ctx)->calls == 3) sarn_raise(-6, "out of memory in a product");
}

TEST_F(ChiechTest, WorkMemoryOnStopAndRaise) {
  const Op op = random_op(40, PMAX, BLOCKS, 8);
  Vec cp, mp;
  oracle(op, &cp, &mp);
  const zp32_mod m = mod_of(PMAX);
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (const Build &b : builds())
    for (int system : {0, 1}) {
      std::vector<void *> blocks;
      HeapState at_mark{};
      if (system) {
        sarn_sysmem_begin();
        blocks = registered();
      } else {
        mark_heap(h);
        at_mark = HeapState::of(h);
      }
      chiech_zp32 *rec = b.make(40, &m, 8);
      seed_chain(b, rec, op);
      Op o = op;
      EXPECT_EQ(b.fill(rec, (int)mp.size() - 1, mp.data(), 8, op_apply, &o, stop_at_once, nullptr), -1);
      Op o2 = op;
      EXPECT_EQ(catch_code([&] {
                  b.fill(rec, (int)mp.size() - 1, mp.data(), 8, raising_apply, &o2, never_close, nullptr);
                }),
                -6);
      EXPECT_EQ(o2.calls, 3);
      b.release(rec);
      if (system) {
        // Every block the record and the two fills made is gone.
        EXPECT_EQ(registered(), blocks) << b.name;
        sarn_sysmem_end();
      } else {
        restore_heap(h);
        EXPECT_EQ(HeapState::of(h), at_mark) << b.name;
        unmark_heap(h);
      }
    }
}

}  // namespace
