// FGLM runs modulo a prime and their symbolic set-up: the set-up against the
// quotient's own products and bounds (with its refusals, a symbolic closure,
// two builds giving the same record, a set-up shared by threads), the run's
// creation (monic in place, monic copies, refusals without leftovers), the
// window echelon's growth and copies, the wide column kernel, operators
// against the multiplication table and their crafted edge cases, and the
// minimal polynomial against FLINT's nmod_mat_minpoly; the bivariate pass
// against the Krylov levels on the table (every route, look-ahead, lane
// count and memory budget giving the same generators, chains and
// characteristic polynomial, the latter against nmod_mat_charpoly), its edge
// cases and exact counters, the report; in every build the processor has.
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "groebner/f4_alloc_impl.h"
#include "groebner/simd_level_impl.h"
#include "quotient/fglm.h"
#include "quotient/fglm_impl.h"
#include "quotient/krylov.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "quotient_fixtures.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using qfix::Fixture;
using qfix::Mon;
using qfix::P30;
using qfix::Vec;

// The entries and internal operations of one build.
struct Build {
  const char *name;
  decltype(&fglm_zp32_run_new) make;
  decltype(&fglm_zp32_run_free) release;
  decltype(&fglm_zp32_minpoly) minpoly;
  decltype(&fglm_zp32_minpoly_degree) degree;
  decltype(&fglm_zp32_minpoly_coeffs) coeffs;
  decltype(&fglm_zp32_power) power;
  decltype(&fglm_zp32_apply) apply;
  const fglm_unit_ops *ops;
};

std::vector<Build> builds() {
  std::vector<Build> out = {{"dispatch", fglm_zp32_run_new, fglm_zp32_run_free, fglm_zp32_minpoly,
                             fglm_zp32_minpoly_degree, fglm_zp32_minpoly_coeffs, fglm_zp32_power, fglm_zp32_apply,
                             fglm_zp32_units()}};
  const int level = sarn_simd_level_uncached();
  if (level >= 256)
    out.push_back({"avx2", fglm_zp32_run_new_avx2, fglm_zp32_run_free_avx2, fglm_zp32_minpoly_avx2,
                   fglm_zp32_minpoly_degree_avx2, fglm_zp32_minpoly_coeffs_avx2, fglm_zp32_power_avx2,
                   fglm_zp32_apply_avx2, fglm_zp32_units_avx2()});
  if (level >= 512)
    out.push_back({"avx512", fglm_zp32_run_new_avx512, fglm_zp32_run_free_avx512, fglm_zp32_minpoly_avx512,
                   fglm_zp32_minpoly_degree_avx512, fglm_zp32_minpoly_coeffs_avx512, fglm_zp32_power_avx512,
                   fglm_zp32_apply_avx512, fglm_zp32_units_avx512()});
  return out;
}

zp32_mod mod_of(uint32_t p) {
  zp32_mod m;
  zp32_mod_init(&m, p);
  return m;
}

// A basis in the flat form fglm_sym_new reads, with its normal set and
// coefficients.
struct Flat {
  int n = 0;
  std::vector<int32_t> nterms, exps, normal;
  std::vector<uint32_t> coeffs;
  uint32_t D = 0;
};

Flat flatten(const Fixture &f, const std::vector<Mon> &normal) {
  Flat x;
  x.n = f.n;
  for (const qfix::Poly &g : f.basis) {
    x.nterms.push_back((int32_t)g.terms.size());
    for (auto &t : g.terms) {
      x.exps.insert(x.exps.end(), t.first.begin(), t.first.end());
      x.coeffs.push_back(t.second);
    }
  }
  for (const Mon &m : normal) x.normal.insert(x.normal.end(), m.begin(), m.end());
  x.D = (uint32_t)normal.size();
  return x;
}

fglm_sym *sym_of(const Flat &x, std::string *msg = nullptr) {
  char buf[256] = "";
  fglm_sym *s = fglm_sym_new(x.n, (int32_t)x.nterms.size(), x.nterms.data(), x.exps.data(), x.normal.data(), x.D, buf,
                             sizeof buf);
  if (msg) *msg = buf;
  return s;
}

// The exponents of column c of a set-up.
Mon col_mon(const fglm_sym *s, uint32_t c) {
  const f4_mon *r = s->mons->rows + (uint64_t)s->col_mon[c] * s->rowlen;
  Mon m(s->nvars);
  for (int l = 0; l < s->nvars; l++) m[l] = r[s->nvars - l];
  return m;
}

// A fixture with its quotient, table (all rows) and set-up.
struct Case {
  Fixture f;
  qfix::Built b;
  Flat flat;
  fglm_sym *sym = nullptr;
  uint32_t D = 0;
  void make(const Fixture &fx) {
    f = fx;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    D = (uint32_t)b.q.dim;
    std::vector<Mon> normal;
    for (uint32_t j = 0; j < D; j++)
      normal.push_back(Mon(b.q.normal.data + (size_t)j * f.n, b.q.normal.data + (size_t)(j + 1) * f.n));
    // The set-up takes the normal set in any order: give it reversed.
    std::reverse(normal.begin(), normal.end());
    flat = flatten(f, normal);
    sym = sym_of(flat);
  }
  void release() {
    fglm_sym_free(sym);
    qfix::release(&b);
  }
  Vec mul(int v, const Vec &in) {
    Vec out(D);
    EXPECT_EQ(table_zp32_mul_var(&b.t, in.data(), (int)D, v, out.data()), 1);
    return out;
  }
};

std::vector<Fixture> all_fixtures() {
  std::vector<Fixture> out = qfix::matrix_fixtures();
  for (Fixture &f : qfix::kf_fixtures()) out.push_back(f);
  return out;
}

// A basis given by its terms (coefficients modulo P30), leading term first.
Fixture basis_of(const std::string &name, int n, const std::vector<std::vector<std::pair<Mon, uint32_t>>> &polys) {
  Fixture f;
  f.name = name;
  f.n = n;
  f.p = P30;
  for (auto &p : polys) f.basis.push_back({p});
  return f;
}

class FglmTest : public MarkedHeapTest {};

// ---------------------------------------------------------------------------
// The symbolic set-up.

TEST_F(FglmTest, SymOfOnePoint) {
  // x_i - a_i: the normal set {1}; R = n, column v is x_v, each tail column n.
  const int n = 3;
  Fixture f = basis_of("point", n,
                       {{{{1, 0, 0}, 1}, {{0, 0, 0}, P30 - 5}},
                        {{{0, 1, 0}, 1}, {{0, 0, 0}, P30 - 6}},
                        {{{0, 0, 1}, 1}, {{0, 0, 0}, P30 - 7}}});
  Flat x = flatten(f, {Mon(n, 0)});
  fglm_sym *s = sym_of(x);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fglm_sym_dimension(s), 1u);
  EXPECT_EQ(s->nrows, (uint32_t)n);
  EXPECT_EQ(s->ncols, (uint32_t)n + 1);
  EXPECT_EQ(s->rowlen, 8);
  for (int v = 0; v < n; v++) {
    Mon xv(n, 0);
    xv[v] = 1;
    EXPECT_EQ(col_mon(s, v), xv);
    EXPECT_EQ(s->row_elem[v], (uint32_t)v);
    ASSERT_EQ(s->tail_start[v + 1] - s->tail_start[v], 1u);
    EXPECT_EQ(s->tails[s->tail_start[v]], (uint32_t)n);
    EXPECT_EQ(s->prod_col[v], (uint32_t)v);
    EXPECT_EQ(s->prod_bound[v], 1u);
  }
  EXPECT_EQ(s->bytes, mht_bytes(s->mons) + mht_bytes(s->supp) + 8 * 3 + 4 * 3);
  fglm_sym_free(s);
}

TEST_F(FglmTest, SymRefusals) {
  const std::vector<Mon> normal = {{0, 0}, {0, 1}};
  struct Bad {
    const char *what;
    Fixture f;
    const char *msg;
  };
  const std::vector<Bad> cases = {
      {"empty basis", basis_of("empty", 2, {}), "fglm: empty basis"},
      {"increasing terms", basis_of("inc", 2, {{{{1, 0}, 1}, {{0, 0}, 3}, {{0, 1}, 2}}, {{{0, 2}, 1}}}),
       "fglm: the terms of an element are not sorted by decreasing DRL"},
      {"equal terms", basis_of("eq", 2, {{{{1, 0}, 1}}, {{{0, 2}, 1}, {{0, 1}, 2}, {{0, 1}, 2}}}),
       "fglm: the terms of an element are not sorted by decreasing DRL"},
      {"exponent 32768", basis_of("big", 2, {{{{32768, 0}, 1}}, {{{0, 2}, 1}}}),
       "fglm: invalid exponent or empty element"},
      {"degree 32768", basis_of("deg", 2, {{{{16384, 16384}, 1}}, {{{0, 2}, 1}}}),
       "fglm: invalid exponent or empty element"},
  };
  for (const Bad &c : cases) {
    Flat x = flatten(c.f, normal);
    const std::vector<void *> before = registered();
    const HeapState hs = HeapState::of(sarn_ts.vemo_default_heap);
    std::string msg;
    EXPECT_EQ(sym_of(x, &msg), nullptr) << c.what;
    EXPECT_EQ(msg, c.msg) << c.what;
    EXPECT_EQ(registered(), before) << c.what;
    EXPECT_EQ(HeapState::of(sarn_ts.vemo_default_heap), hs) << c.what;
    EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
  }
  // An element without terms, and the message buffer's size respected.
  Flat x = flatten(basis_of("t", 2, {{{{1, 0}, 1}}, {{{0, 2}, 1}}}), normal);
  x.nterms[1] = 0;
  char small[8] = "xxxxxxx";
  EXPECT_EQ(fglm_sym_new(2, 2, x.nterms.data(), x.exps.data(), x.normal.data(), 2, small, 6), nullptr);
  EXPECT_STREQ(small, "fglm:");
  EXPECT_EQ(fglm_sym_new(0, 2, x.nterms.data(), x.exps.data(), x.normal.data(), 2, nullptr, 0), nullptr);
}

TEST_F(FglmTest, SymRaisesForAWrongNormalSet) {
  // The normal set misses y: y x is reached, reduced by nothing.
  Fixture f = basis_of("g", 2, {{{{2, 0}, 1}}, {{{0, 2}, 1}}});
  Flat x = flatten(f, {{0, 0}, {1, 0}});
  std::string msg;
  const std::vector<void *> before = registered();
  EXPECT_EQ(catch_code([&] { sym_of(x); }, &msg), -5);
  EXPECT_EQ(msg, "fglm: internal error (monomial without reducer)");
  EXPECT_EQ(registered(), before);
}

// x^2 - y^2, y^3 - 1 (normal set 1, y, y^2, x, x y, x y^2): the row of x^2 y^2
// = y^2 (x^2 - y^2) has the term y^4, neither normal nor a border product,
// which gets a row of its own (y (y^3 - 1)).
Fixture closure_fixture() {
  return basis_of("closure", 2, {{{{2, 0}, 1}, {{0, 2}, P30 - 1}}, {{{0, 3}, 1}, {{0, 0}, P30 - 1}}});
}

TEST_F(FglmTest, SymSymbolicClosure) {
  Case c;
  c.make(closure_fixture());
  const fglm_sym *s = c.sym;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dim, 6u);
  EXPECT_EQ(s->nrows, 6u);  // x^2, x^2 y, x^2 y^2, y^3, x y^3 and y^4
  int y4 = -1, x2y2 = -1;
  for (uint32_t col = 0; col < s->nrows; col++) {
    if (col_mon(s, col) == Mon{0, 4}) y4 = (int)col;
    if (col_mon(s, col) == Mon{2, 2}) x2y2 = (int)col;
  }
  ASSERT_GE(y4, 0);
  ASSERT_GE(x2y2, 0);
  EXPECT_EQ(s->row_elem[y4], 1u);
  EXPECT_EQ(s->row_elem[x2y2], 0u);
  EXPECT_EQ(s->tails[s->tail_start[x2y2]], (uint32_t)y4);
  EXPECT_EQ(col_mon(s, s->tails[s->tail_start[y4]]), (Mon{0, 1}));
  // And the products through it are right.
  for (const Build &b : builds()) {
    fglm_zp32_run *run = b.make(s, P30, c.flat.coeffs.data());
    for (int v = 0; v < 2; v++)
      for (uint32_t j = 0; j < c.D; j++) {
        Vec e(c.D, 0), out(c.D);
        e[j] = 1;
        ASSERT_EQ(b.apply(run, v, e.data(), out.data()), 0);
        EXPECT_EQ(out, c.mul(v, e)) << b.name << " v " << v << " j " << j;
      }
    b.release(run);
  }
  c.release();
}

TEST_F(FglmTest, SymAgreesWithTheQuotient) {
  for (const Fixture &f : all_fixtures()) {
    Case c;
    c.make(f);
    const fglm_sym *s = c.sym;
    ASSERT_NE(s, nullptr) << f.name;
    const uint32_t R = s->nrows, D = c.D;
    ASSERT_EQ(s->dim, D);
    ASSERT_EQ(s->ncols, R + D);
    std::vector<Mon> normal;
    for (uint32_t j = 0; j < D; j++) {
      normal.push_back(Mon(c.b.q.normal.data + (size_t)j * f.n, c.b.q.normal.data + (size_t)(j + 1) * f.n));
      ASSERT_EQ(col_mon(s, R + j), normal[j]) << f.name;
    }
    for (uint32_t col = 0; col + 1 < R; col++)
      EXPECT_TRUE(qfix::drl_less(col_mon(s, col + 1), col_mon(s, col))) << f.name;
    for (uint32_t col = 0; col < R; col++) {
      // The row is the element's leading monomial times a multiplier that
      // gives the column's monomial; every tail column lies right of it.
      const uint32_t g = s->row_elem[col];
      ASSERT_EQ(s->tail_start[col + 1] - s->tail_start[col], s->nterms[g] - 1);
      const Mon lead = f.basis[g].terms[0].first, m = col_mon(s, col);
      ASSERT_TRUE(qfix::divides(lead, m)) << f.name;
      for (uint32_t t = 1; t < s->nterms[g]; t++) {
        const uint32_t tc = s->tails[s->tail_start[col] + t - 1];
        EXPECT_GT(tc, col) << f.name;
        Mon want = f.basis[g].terms[t].first;
        for (int l = 0; l < f.n; l++) want[l] += m[l] - lead[l];
        EXPECT_EQ(col_mon(s, tc), want) << f.name;
      }
    }
    for (int v = 0; v < f.n; v++)
      for (uint32_t j = 0; j < D; j++) {
        Mon prod = normal[j];
        prod[v]++;
        const uint32_t pc = s->prod_col[(size_t)v * D + j];
        EXPECT_EQ(col_mon(s, pc), prod) << f.name;
        const int k = c.b.q.table.data[(size_t)v * D + j];
        if (c.b.q.kind.data[k] == QUOTIENT_NORMAL)
          EXPECT_EQ(pc, R + (uint32_t)c.b.q.index.data[k]) << f.name;
        else
          EXPECT_LT(pc, R) << f.name;
        uint32_t below = 0;
        for (const Mon &m : normal) below += qfix::drl_less(m, prod);
        EXPECT_EQ(s->prod_bound[(size_t)v * D + j], below) << f.name;
      }
    c.release();
  }
}

TEST_F(FglmTest, SymTwoBuildsAreEqual) {
  for (const Fixture &f : qfix::kf_fixtures()) {
    Case c;
    c.make(f);
    fglm_sym *t = sym_of(c.flat);
    const fglm_sym *s = c.sym;
    ASSERT_EQ(s->nrows, t->nrows);
    ASSERT_EQ(s->mons->count, t->mons->count);
    EXPECT_EQ(s->bytes, t->bytes);
    EXPECT_EQ(s->total_terms, t->total_terms);
    auto same = [](const void *a, const void *b, size_t bytes) { return memcmp(a, b, bytes) == 0; };
    const size_t nD = (size_t)s->nvars * s->dim;
    EXPECT_TRUE(same(s->col_mon, t->col_mon, (size_t)s->ncols * 4));
    EXPECT_TRUE(same(s->row_elem, t->row_elem, (size_t)s->nrows * 4));
    EXPECT_TRUE(same(s->tail_start, t->tail_start, ((size_t)s->nrows + 1) * 8));
    EXPECT_TRUE(same(s->tails, t->tails, s->tail_start[s->nrows] * 4));
    EXPECT_TRUE(same(s->prod_col, t->prod_col, nD * 4));
    EXPECT_TRUE(same(s->prod_bound, t->prod_bound, nD * 4));
    EXPECT_TRUE(same(s->mons->rows, t->mons->rows, (size_t)s->mons->count * s->rowlen * 2));
    EXPECT_TRUE(same(s->mons->marks, t->mons->marks, (size_t)s->mons->count * 4));
    EXPECT_FALSE(same(s->mons->mults, t->mons->mults, (size_t)s->rowlen * 4));
    fglm_sym_free(t);
    c.release();
  }
}

// A set-up built at depth 0 is made of system blocks: it survives a restore
// of the heap and is read by eight threads at once.
TEST_F(FglmTest, SymSharedByThreads) {
  Fixture f = qfix::kf_fixtures()[0];
  Case c;
  c.make(f);
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  fglm_sym *s = sym_of(c.flat);
  EXPECT_FALSE(in_heap(h, s));
  EXPECT_FALSE(in_heap(h, s->tails));
  restore_heap(h);
  unmark_heap(h);
  // The reference: the last variable's minimal polynomial in this thread.
  fglm_zp32_run *run = fglm_zp32_run_new(s, P30, c.flat.coeffs.data());
  const int v = f.n - 1;
  ASSERT_EQ(fglm_zp32_minpoly(run, v), 0);
  const Vec want(fglm_zp32_minpoly_coeffs(run), fglm_zp32_minpoly_coeffs(run) + fglm_zp32_minpoly_degree(run) + 1);
  fglm_zp32_run_free(run);
  std::vector<Vec> got(8);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++)
    ts.emplace_back([&, i] {
      fglm_zp32_run *r = fglm_zp32_run_new(s, P30, c.flat.coeffs.data());
      if (fglm_zp32_minpoly(r, v) == 0)
        got[i].assign(fglm_zp32_minpoly_coeffs(r), fglm_zp32_minpoly_coeffs(r) + fglm_zp32_minpoly_degree(r) + 1);
      fglm_zp32_run_free(r);
    });
  for (auto &t : ts) t.join();
  for (int i = 0; i < 8; i++) EXPECT_EQ(got[i], want) << i;
  fglm_sym_free(s);
  c.release();
}

// ---------------------------------------------------------------------------
// Creating a run.

TEST_F(FglmTest, RunCoefficients) {
  Case c;
  c.make(closure_fixture());
  for (const Build &b : builds()) {
    // Monic: the caller's array in place.
    fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
    EXPECT_EQ(run->coeffs, c.flat.coeffs.data());
    EXPECT_EQ(run->own_coeffs, nullptr);
    EXPECT_EQ(run->var, -1);
    b.release(run);
    // Leading coefficients 2 and 3: a monic copy.
    Vec scaled = c.flat.coeffs;
    for (int i = 0; i < 2; i++) scaled[i] = qfix::mulm(scaled[i], 2, P30);
    for (int i = 2; i < 4; i++) scaled[i] = qfix::mulm(scaled[i], 3, P30);
    run = b.make(c.sym, P30, scaled.data());
    ASSERT_NE(run->own_coeffs, nullptr);
    EXPECT_EQ(run->coeffs, run->own_coeffs);
    EXPECT_EQ(Vec(run->coeffs, run->coeffs + 4), c.flat.coeffs);
    b.release(run);
    // A small prime: the copy reduces every coefficient.
    run = b.make(c.sym, 7, scaled.data());
    const uint32_t i2 = 4, i3 = 5;  // inverses of 2 and 3 modulo 7
    EXPECT_EQ(Vec(run->coeffs, run->coeffs + 4),
              (Vec{1, (uint32_t)(i2 * (scaled[1] % 7) % 7), 1, (uint32_t)(i3 * (scaled[3] % 7) % 7)}));
    b.release(run);
    // A vanishing leading coefficient and a prime out of range leave nothing.
    for (int system : {0, 1}) {
      if (system) sarn_sysmem_begin();
      const std::vector<void *> before = registered();
      const HeapState hs = HeapState::of(sarn_ts.vemo_default_heap);
      Vec zero = scaled;
      zero[2] = 0;
      EXPECT_EQ(b.make(c.sym, P30, zero.data()), nullptr);
      std::string msg;
      EXPECT_EQ(catch_code([&] { b.make(c.sym, 1u << 30, scaled.data()); }, &msg), -3);
      EXPECT_EQ(catch_code([&] { b.make(c.sym, 1, scaled.data()); }), -3);
      EXPECT_EQ(registered(), before);
      EXPECT_EQ(HeapState::of(sarn_ts.vemo_default_heap), hs);
      if (system) sarn_sysmem_end();
    }
  }
  c.release();
}

TEST_F(FglmTest, RunEnvironment) {
  Case c;
  c.make(closure_fixture());
  struct Env {
    const char *mode, *ahead, *lanes, *chi;
    int m, no_ahead, l, cl;
  };
  const std::vector<Env> cases = {{nullptr, nullptr, nullptr, nullptr, 0, 0, 4, 4},
                                  {"along", "0", "8", nullptr, 1, 1, 8, 8},
                                  {"across", "00", "8", "4", 2, 0, 8, 4},
                                  {"Along", "1", "6", "8", 0, 0, 4, 8},
                                  {"x", "", "4", "7", 0, 0, 4, 4}};
  for (const Env &e : cases) {
    set_env_or_unset("F4C_FGLM_MODE", e.mode);
    set_env_or_unset("F4C_FGLM_AHEAD", e.ahead);
    set_env_or_unset("F4C_FGLM_LANES", e.lanes);
    set_env_or_unset("F4C_FGLM_CHI_LANES", e.chi);
    fglm_zp32_run *run = fglm_zp32_run_new(c.sym, P30, c.flat.coeffs.data());
    EXPECT_EQ(run->mode, e.m);
    EXPECT_EQ(run->no_ahead, e.no_ahead);
    EXPECT_EQ(run->lanes, e.l);
    EXPECT_EQ(run->chain_lanes, e.cl);
    fglm_zp32_run_free(run);
  }
  for (const char *name : {"F4C_FGLM_MODE", "F4C_FGLM_AHEAD", "F4C_FGLM_LANES", "F4C_FGLM_CHI_LANES"})
    set_env_or_unset(name, nullptr);
  c.release();
}

// ---------------------------------------------------------------------------
// The window echelon.

// An empty echelon of dimension D on the current allocation rule.
void ech_empty(fglm_echelon *E, uint32_t D) {
  memset(E, 0, sizeof *E);
  E->dim = D;
  E->coord_win = (uint32_t *)f4_malloc((uint64_t)D * 4);
  for (uint32_t i = 0; i < D; i++) E->coord_win[i] = FGLM_NO_POSITION;
}

TEST_F(FglmTest, WindowCapacity) {
  const zp32_mod m = mod_of(P30);
  struct Grow {
    uint32_t D, first, second, cap1, cap2;
  };
  // (first columns, then second columns) and the capacities after each.
  const std::vector<Grow> cases = {{1000, 10, 0, 256, 256}, {100, 10, 0, 112, 112},    {1000, 300, 0, 512, 512},
                                   {300, 300, 0, 304, 304}, {1000, 250, 6, 256, 256},  {1000, 250, 7, 256, 512},
                                   {400, 250, 7, 256, 400}, {2000, 600, 0, 1024, 1024}};
  for (const Build &b : builds())
    for (const Grow &g : cases) {
      fglm_echelon E;
      ech_empty(&E, g.D);
      uint64_t stats[FGLM_NCOUNTERS] = {};
      std::vector<uint32_t> coords(g.first + g.second);
      for (uint32_t i = 0; i < coords.size(); i++) coords[i] = (i * 7 + 3) % g.D;
      b.ops->ech_add_columns(&E, &m, coords.data(), g.first, stats);
      EXPECT_EQ(E.width_cap, g.cap1) << b.name << " D " << g.D;
      if (g.second) b.ops->ech_add_columns(&E, &m, coords.data() + g.first, g.second, stats);
      EXPECT_EQ(E.width_cap, g.cap2) << b.name << " D " << g.D;
      EXPECT_EQ(E.width, g.first + g.second);
      EXPECT_EQ(stats[FGLM_N_WINDOW_COLUMNS], g.first + g.second);
      for (uint32_t i = 0; i < E.width; i++) EXPECT_EQ(E.coord_win[E.win_coord[i]], i);
      b.ops->ech_clear(&E);
    }
}

// Checks the invariants of an echelon against its full vectors: row i =
// scale_i (v_i + sum coefs_i[l] row_l) on the window, unit upper triangular.
void check_echelon(const fglm_echelon &E, uint32_t p) {
  for (uint32_t i = 0; i < E.nrows; i++) {
    for (uint32_t q = 0; q < E.width; q++) {
      uint64_t s = E.full[i][E.win_coord[q]];
      for (uint32_t l = 0; l < i; l++) s = (s + (uint64_t)E.coefs[i][l] * E.rows[l][q]) % p;
      ASSERT_EQ(E.rows[i][q], s * E.scale[i] % p) << i << " " << q;
      if (q < E.nrows) ASSERT_EQ(E.rows[i][q], q == i ? 1u : q < i ? 0u : E.rows[i][q]);
    }
    for (uint32_t q = E.width; q < E.width_cap; q++) ASSERT_EQ(E.rows[i][q], 0u);
  }
}

TEST_F(FglmTest, WindowChecks) {
  const zp32_mod m = mod_of(P30);
  for (const Build &b : builds())
    for (int lanes : {4, 8}) {
      auto elim = lanes == 4 ? b.ops->eliminate_l4 : b.ops->eliminate_l8;
      // The vector of 1 into an empty echelon: coordinate 0 joins the window.
      {
        const uint32_t D = 5;
        fglm_echelon E;
        ech_empty(&E, D);
        std::vector<uint64_t> area((size_t)D * 8);
        Vec one(D, 0), rel(D);
        one[0] = 1;
        uint64_t stats[FGLM_NCOUNTERS] = {};
        const uint32_t *vecs[1] = {one.data()};
        EXPECT_EQ(elim(&E, vecs, 1, area.data(), &m, rel.data(), stats), 1u);
        EXPECT_EQ(E.width, 1u);
        EXPECT_EQ(E.win_coord[0], 0u);
        EXPECT_EQ(E.nrows, 1u);
        EXPECT_EQ(E.rows[0][0], 1u);
        EXPECT_EQ(stats[FGLM_N_FULL_CHECKS], 1u);
        b.ops->ech_clear(&E);
      }
      // 300 non-zero coordinates: the first check adds the first 128; a
      // vector equal to the first on them adds the next 128.
      {
        const uint32_t D = 300;
        fglm_echelon E;
        ech_empty(&E, D);
        std::vector<uint64_t> area((size_t)D * 8);
        Vec v1(D), v2(D), rel(D);
        for (uint32_t i = 0; i < D; i++) {
          v1[i] = i + 1;
          v2[i] = i < 128 ? i + 1 : 5 * i + 2;
        }
        uint64_t stats[FGLM_NCOUNTERS] = {};
        const uint32_t *vecs[2] = {v1.data(), v2.data()};
        EXPECT_EQ(elim(&E, vecs, 1, area.data(), &m, rel.data(), stats), 1u);
        ASSERT_EQ(E.width, 128u);
        for (uint32_t q = 0; q < 128; q++) EXPECT_EQ(E.win_coord[q], q);
        EXPECT_EQ(elim(&E, vecs + 1, 1, area.data(), &m, rel.data(), stats), 1u);
        EXPECT_EQ(E.width, 256u);
        std::vector<uint32_t> win(E.win_coord, E.win_coord + 256);
        std::sort(win.begin(), win.end());
        for (uint32_t q = 0; q < 256; q++) EXPECT_EQ(win[q], q);
        EXPECT_EQ(stats[FGLM_N_FULL_CHECKS], 2u);
        EXPECT_EQ(stats[FGLM_N_WINDOW_COLUMNS], 256u);
        check_echelon(E, P30);
        // v1 + v2 depends on them: relation -1, -1.
        Vec v3(D);
        for (uint32_t i = 0; i < D; i++) v3[i] = qfix::addm(v1[i], v2[i], P30);
        const uint32_t *vecs3[1] = {v3.data()};
        EXPECT_EQ(elim(&E, vecs3, 1, area.data(), &m, rel.data(), stats), 0u);
        EXPECT_EQ(rel[0], P30 - 1);
        EXPECT_EQ(rel[1], P30 - 1);
        b.ops->ech_clear(&E);
      }
    }
}

// Random vectors, eliminated into an echelon; a copy swapped, extended and
// cleared leaves the source as it was.
TEST_F(FglmTest, WindowCopies) {
  const zp32_mod m = mod_of(P30);
  const uint32_t D = 40;
  std::mt19937_64 rng(11);
  for (const Build &b : builds()) {
    fglm_echelon S;
    ech_empty(&S, D);
    std::vector<Vec> vs(6, Vec(D));
    for (auto &v : vs)
      for (auto &x : v) x = rng() % 3 == 0 ? (uint32_t)(rng() % P30) : 0;
    std::vector<uint64_t> area((size_t)D * 8);
    Vec rel(D);
    uint64_t stats[FGLM_NCOUNTERS] = {};
    const uint32_t *vecs[5] = {vs[0].data(), vs[1].data(), vs[2].data(), vs[3].data(), vs[4].data()};
    ASSERT_EQ(b.ops->eliminate_l4(&S, vecs, 4, area.data(), &m, rel.data(), stats), 4u);
    check_echelon(S, P30);
    std::vector<Vec> rows, coefs, full;
    for (uint32_t i = 0; i < S.nrows; i++) {
      rows.push_back(Vec(S.rows[i], S.rows[i] + S.width_cap));
      coefs.push_back(Vec(S.coefs[i], S.coefs[i] + i));
      full.push_back(Vec(S.full[i], S.full[i] + D));
    }
    const Vec win(S.win_coord, S.win_coord + S.width);
    for (int variant = 0; variant < 2; variant++) {
      fglm_echelon C;
      b.ops->ech_init_from(&C, &S);
      EXPECT_EQ(C.rows_shared, 1u);
      EXPECT_EQ(C.shared_rows, 4u);
      EXPECT_EQ(C.rows_cap, 4u + 64);
      if (variant == 0) {
        ASSERT_GT(C.width, 6u);
        const uint32_t last = C.width - 1;
        b.ops->ech_swap(&C, 4, last);
        EXPECT_EQ(C.rows_shared, 0u);
        EXPECT_EQ(C.rows[1][4], rows[1][last]);
        EXPECT_EQ(C.rows[1][last], rows[1][4]);
        EXPECT_EQ(C.win_coord[4], win[last]);
        EXPECT_EQ(C.coord_win[win[last]], 4u);
      }
      // A fifth vector into the copy.
      const uint32_t *v5[1] = {vs[4].data()};
      EXPECT_EQ(b.ops->eliminate_l8(&C, v5, 1, area.data(), &m, rel.data(), stats), 1u);
      EXPECT_EQ(C.nrows, 5u);
      check_echelon(C, P30);
      b.ops->ech_clear(&C);
      for (uint32_t i = 0; i < S.nrows; i++) {
        EXPECT_EQ(Vec(S.rows[i], S.rows[i] + S.width_cap), rows[i]);
        EXPECT_EQ(Vec(S.coefs[i], S.coefs[i] + i), coefs[i]);
        EXPECT_EQ(Vec(S.full[i], S.full[i] + D), full[i]);
      }
      EXPECT_EQ(Vec(S.win_coord, S.win_coord + S.width), win);
    }
    // Relations against the full vectors: v + sum coefs row = v + sum out v_k.
    Vec cf(S.nrows), out(S.nrows);
    for (auto &x : cf) x = (uint32_t)(rng() % P30);
    b.ops->ech_relation(&S, &m, cf.data(), out.data());
    for (uint32_t q = 0; q < S.width; q++) {
      uint64_t l = 0, r = 0;
      for (uint32_t k = 0; k < S.nrows; k++) {
        l = (l + (uint64_t)cf[k] * S.rows[k][q]) % P30;
        r = (r + (uint64_t)out[k] * S.full[k][S.win_coord[q]]) % P30;
      }
      EXPECT_EQ(l, r);
    }
    b.ops->ech_clear(&S);
  }
}

// The wide column kernel of the SIMD builds against the generic column
// extension: 100 columns give one block of 64 (AVX2) and the rest by the
// four-row kernel, with the same residues.
TEST_F(FglmTest, WideColumns) {
  const std::vector<Build> bs = builds();
  if (bs.size() < 2) GTEST_SKIP() << "no AVX2";
  const zp32_mod m = mod_of(P30);
  std::mt19937_64 rng(5);
  const uint32_t nrows = 37, off = 3, n = 100;
  std::vector<Vec> rows(nrows, Vec(off + n));
  std::vector<uint32_t *> ptr;
  for (auto &r : rows) {
    for (auto &x : r) x = P30 - 1 - (uint32_t)(rng() % 4);
    ptr.push_back(r.data());
  }
  Vec mult(nrows), list;
  for (uint32_t i = 0; i < nrows; i++) {
    mult[i] = i % 5 == 0 ? 0 : P30 - 1 - (uint32_t)(rng() % 3);
    if (mult[i]) list.push_back(i);
  }
  std::vector<uint64_t> acc(n);
  for (uint32_t c = 0; c < n; c++) acc[c] = P30 - 1;
  for (size_t k = 1; k < bs.size(); k++) {
    std::vector<uint64_t> a = acc;
    const uint32_t done =
        bs[k].ops->addcols(a.data(), ptr.data(), off, mult.data(), list.data(), (uint32_t)list.size(), n, &m);
    EXPECT_EQ(done, std::string(bs[k].name) == "avx2" ? 64u : 0u) << bs[k].name;
    for (uint32_t c = 0; c < done; c++) {
      unsigned __int128 s = acc[c];
      for (uint32_t r : list) s += (unsigned __int128)mult[r] * rows[r][off + c];
      EXPECT_EQ(a[c] % P30, (uint64_t)(s % P30)) << c;
    }
    for (uint32_t c = done; c < n; c++) EXPECT_EQ(a[c], acc[c]);
  }
  // The column extension of every build gives the generic rows.
  const uint32_t D = 600;
  std::vector<Vec> vs(20, Vec(D));
  for (auto &v : vs)
    for (auto &x : v) x = (uint32_t)(rng() % P30);
  std::vector<std::vector<Vec>> got;
  for (const Build &b : bs) {
    fglm_echelon E;
    ech_empty(&E, D);
    std::vector<uint64_t> area((size_t)D * 8);
    Vec rel(D);
    uint64_t stats[FGLM_NCOUNTERS] = {};
    std::vector<const uint32_t *> vecs;
    for (auto &v : vs) vecs.push_back(v.data());
    // 20 rows, then 100 and 200 columns at once.
    ASSERT_EQ(b.ops->eliminate_l8(&E, vecs.data(), 8, area.data(), &m, rel.data(), stats), 8u);
    ASSERT_EQ(b.ops->eliminate_l8(&E, vecs.data() + 8, 8, area.data(), &m, rel.data(), stats), 8u);
    ASSERT_EQ(b.ops->eliminate_l4(&E, vecs.data() + 16, 4, area.data(), &m, rel.data(), stats), 4u);
    std::vector<uint32_t> cols;
    for (uint32_t c = 0; c < D && cols.size() < 300; c++)
      if (E.coord_win[c] == FGLM_NO_POSITION) cols.push_back(c);
    ASSERT_EQ(cols.size(), 300u);
    b.ops->ech_add_columns(&E, &m, cols.data(), 100, stats);
    b.ops->ech_add_columns(&E, &m, cols.data() + 100, 200, stats);
    check_echelon(E, P30);
    std::vector<Vec> rs;
    for (uint32_t i = 0; i < E.nrows; i++) rs.push_back(Vec(E.rows[i], E.rows[i] + E.width));
    got.push_back(rs);
    b.ops->ech_clear(&E);
  }
  for (size_t k = 1; k < got.size(); k++) EXPECT_EQ(got[k], got[0]) << bs[k].name;
}

// ---------------------------------------------------------------------------
// Operators.

TEST_F(FglmTest, ProductsAgreeWithTheTable) {
  std::mt19937_64 rng(3);
  for (const Fixture &f : all_fixtures()) {
    Case c;
    c.make(f);
    for (const Build &b : builds()) {
      fglm_zp32_run *run = b.make(c.sym, f.p, c.flat.coeffs.data());
      for (int v = 0; v < f.n; v++) {
        Vec in(c.D), out(c.D);
        for (uint32_t j = 0; j < c.D; j++) {
          std::fill(in.begin(), in.end(), 0);
          in[j] = 1;
          ASSERT_EQ(b.apply(run, v, in.data(), out.data()), 0);
          ASSERT_EQ(out, c.mul(v, in)) << f.name << " " << b.name << " v " << v << " j " << j;
        }
        for (auto &x : in) x = (uint32_t)(rng() % f.p);
        ASSERT_EQ(b.apply(run, v, in.data(), out.data()), 0);
        EXPECT_EQ(out, c.mul(v, in)) << f.name << " " << b.name;
        EXPECT_EQ(run->var, v);
        // Every lane count gives the one-lane product in each lane.
        for (int k : {2, 4, 8}) {
          Vec blk((size_t)c.D * k), res((size_t)c.D * k);
          std::vector<Vec> lane(k, Vec(c.D));
          for (int l = 0; l < k; l++)
            for (uint32_t i = 0; i < c.D; i++)
              blk[(size_t)i * k + l] = lane[l][i] = (l == 1 ? 0 : (uint32_t)(rng() % f.p));
          std::vector<uint64_t> acc((size_t)c.D * k);
          b.ops->mul_apply(run, &run->op, k, blk.data(), res.data(), acc.data());
          for (int l = 0; l < k; l++) {
            Vec one(c.D);
            for (uint32_t i = 0; i < c.D; i++) one[i] = res[(size_t)i * k + l];
            EXPECT_EQ(one, c.mul(v, lane[l])) << f.name << " lanes " << k;
          }
        }
      }
      // The reducer's scratch is zero after use.
      for (uint64_t i = 0; i < (uint64_t)c.sym->ncols * 8; i++) ASSERT_EQ(run->reduce_scratch[i], 0u);
      b.release(run);
    }
    c.release();
  }
}

// A crafted set-up: R border columns with given reducer rows over D normal
// columns, variable 0's products at the border columns for basis indices
// 0 .. R - 1 (bound D) and at normal columns elsewhere.
struct Crafted {
  fglm_sym s{};
  std::vector<uint32_t> nterms, row_elem, tails, prod_col, prod_bound, coeffs;
  std::vector<uint64_t> term_start, tail_start;
  // elems[g]: tail coefficients with their columns; rows[i]: element of row i
  // and its tail columns.
  void make(uint32_t D, const std::vector<std::vector<uint32_t>> &elem_coeffs,
            const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> &rows) {
    const uint32_t R = (uint32_t)rows.size();
    uint64_t t = 0;
    for (auto &e : elem_coeffs) {
      nterms.push_back((uint32_t)e.size() + 1);
      term_start.push_back(t);
      coeffs.push_back(1);
      coeffs.insert(coeffs.end(), e.begin(), e.end());
      t += e.size() + 1;
    }
    term_start.push_back(t);
    for (auto &r : rows) {
      row_elem.push_back(r.first);
      tail_start.push_back(tails.size());
      tails.insert(tails.end(), r.second.begin(), r.second.end());
    }
    tail_start.push_back(tails.size());
    for (uint32_t i = 0; i < D; i++) {
      prod_col.push_back(i < R ? i : R + (i + 1) % D);
      prod_bound.push_back(D);
    }
    s.nvars = 1;
    s.npolys = (int32_t)elem_coeffs.size();
    s.nterms = nterms.data();
    s.term_start = term_start.data();
    s.total_terms = t;
    s.dim = D;
    s.nrows = R;
    s.ncols = R + D;
    s.row_elem = row_elem.data();
    s.tail_start = tail_start.data();
    s.tails = tails.data();
    s.prod_col = prod_col.data();
    s.prod_bound = prod_bound.data();
  }
};

std::vector<uint32_t> range_cols(uint32_t R, uint32_t from, uint32_t to) {
  std::vector<uint32_t> out;
  for (uint32_t j = from; j < to; j++) out.push_back(R + j);
  return out;
}

TEST_F(FglmTest, OperatorColumnsDenseAndSparse) {
  const uint32_t D = 64;
  Crafted x;
  // Element 0: 16 tail terms at normal 0 .. 15 (dense, G = 16); element 1: 15
  // at 0 .. 13 and 63 (sparse: 4 x 15 < 64); element 2: one term (a zero
  // normal form).
  std::vector<uint32_t> c0(16), c1(15);
  for (uint32_t i = 0; i < 16; i++) c0[i] = 100 + i;
  for (uint32_t i = 0; i < 15; i++) c1[i] = 200 + i;
  std::vector<uint32_t> t1 = range_cols(3, 0, 14);
  t1.push_back(3 + 63);
  x.make(D, {c0, c1, {}}, {{0, range_cols(3, 0, 16)}, {1, t1}, {2, {}}});
  for (const Build &b : builds()) {
    fglm_zp32_run *run = b.make(&x.s, P30, x.coeffs.data());
    fglm_operator op;
    b.ops->op_init(&op, &x.s, 0);
    EXPECT_EQ(op.nstored, 3u);
    EXPECT_EQ(op.nsingle, D - 3);
    EXPECT_EQ(op.bound_total, 3u * D);
    // A singleton index computes nothing.
    Vec in(D, 0);
    in[10] = 1;
    b.ops->op_need(run, &op, in.data(), 1);
    EXPECT_EQ(op.ncomputed, 0);
    EXPECT_EQ(run->counters[FGLM_N_OPERATOR_COLUMNS], 0u);
    in[0] = in[1] = in[2] = 1;
    b.ops->op_need(run, &op, in.data(), 1);
    EXPECT_EQ(op.ncomputed, 3);
    ASSERT_EQ(op.ndense, 1u);
    EXPECT_EQ(op.dense[0][0], 0u);
    EXPECT_EQ(op.dense[0][1], 16u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(op.dense[0][2 + i], P30 - c0[i]);
    ASSERT_EQ(op.nsparse, 2u);
    EXPECT_EQ(op.sparse_col[0], 1u);
    EXPECT_EQ(op.sparse_nnz[0], 15u);
    EXPECT_EQ(op.sparse_pos[0][14], 63u);
    EXPECT_EQ(op.sparse_val[0][14], P30 - c1[14]);
    EXPECT_EQ(op.sparse_col[1], 2u);
    EXPECT_EQ(op.sparse_nnz[1], 0u);
    // Complete: regrouped, entries = 15 sparse + one group of 4 x 16.
    EXPECT_EQ(op.ngrouped, 1u);
    EXPECT_EQ(op.group_len[0], 16u);
    EXPECT_EQ(op.entries, 15u + 64);
    EXPECT_EQ(run->counters[FGLM_N_OPERATOR_COLUMNS], 3u);
    // The reducer from column R does nothing.
    std::vector<uint64_t> scratch((size_t)x.s.ncols * 8, 0);
    scratch[(size_t)5 * 8 + 2] = 7;
    uint64_t counter = 0;
    const std::vector<uint64_t> before = scratch;
    b.ops->nf_reduce_l8(&x.s, x.coeffs.data(), &run->mod, scratch.data(), x.s.nrows, &counter);
    EXPECT_EQ(scratch, before);
    EXPECT_EQ(counter, 0u);
    b.ops->op_clear(&op);
    b.release(run);
  }
}

TEST_F(FglmTest, OperatorOfSingletons) {
  // No border column: every product is a normal monomial, nothing is stored
  // and the a priori bound is 0; the product permutes the coordinates.
  const uint32_t D = 12;
  Crafted x;
  x.make(D, {{}}, {});
  for (const Build &b : builds()) {
    fglm_zp32_run *run = b.make(&x.s, P30, x.coeffs.data());
    fglm_operator op;
    b.ops->op_init(&op, &x.s, 0);
    EXPECT_EQ(op.nstored, 0u);
    EXPECT_EQ(op.nsingle, D);
    EXPECT_EQ(op.bound_total, 0u);
    Vec in(D), out(D);
    for (uint32_t i = 0; i < D; i++) in[i] = i + 1;
    std::vector<uint64_t> acc(D);
    b.ops->mul_apply(run, &op, 1, in.data(), out.data(), acc.data());
    EXPECT_EQ(op.ncomputed, 0);
    EXPECT_EQ(run->counters[FGLM_N_OPERATOR_COLUMNS], 0u);
    EXPECT_EQ(run->counters[FGLM_N_PRODUCTS], 1u);
    for (uint32_t i = 0; i < D; i++) EXPECT_EQ(out[(i + 1) % D], in[i]);
    b.ops->op_clear(&op);
    b.release(run);
  }
}

TEST_F(FglmTest, OperatorBatches) {
  // Nine border rows, row i's tail at border column i + 1 and normal 0: nine
  // needed columns in two sweeps (8, then 1) count 9 + 1 non-zero rows.
  const uint32_t D = 20, R = 9;
  Crafted x;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> rows;
  for (uint32_t i = 0; i < R; i++)
    rows.push_back({i + 1 < R ? 0u : 1u, i + 1 < R ? std::vector<uint32_t>{i + 1, R} : std::vector<uint32_t>{R}});
  x.make(D, {{3, 4}, {5}}, rows);
  for (const Build &b : builds()) {
    fglm_zp32_run *run = b.make(&x.s, P30, x.coeffs.data());
    fglm_operator op;
    b.ops->op_init(&op, &x.s, 0);
    Vec in(D, 1);
    b.ops->op_need(run, &op, in.data(), 1);
    EXPECT_EQ(op.ncomputed, 9);
    EXPECT_EQ(run->counters[FGLM_N_OPERATOR_COLUMNS], 9u);
    EXPECT_EQ(run->counters[FGLM_N_SPARSE_ROWS], 10u);
    b.ops->op_clear(&op);
    b.release(run);
  }
}

TEST_F(FglmTest, OperatorRegrouping) {
  // 40 dense columns: 15 grouped, then regrouping waits for 34.
  const uint32_t D = 64, R = 40;
  Crafted x;
  std::vector<uint32_t> c(16, 9);
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> rows(R, {0u, range_cols(R, 0, 16)});
  x.make(D, {c}, rows);
  for (const Build &b : builds()) {
    fglm_zp32_run *run = b.make(&x.s, P30, x.coeffs.data());
    fglm_operator op;
    b.ops->op_init(&op, &x.s, 0);
    auto need = [&](uint32_t from, uint32_t to) {
      Vec in(D, 0);
      for (uint32_t i = from; i < to; i++) in[i] = 1;
      b.ops->op_need(run, &op, in.data(), 1);
    };
    need(0, 15);
    EXPECT_EQ(op.ndense, 15u);
    EXPECT_EQ(op.ngrouped, 0u);  // 15 < 0 + 16
    b.ops->op_regroup(&op);
    EXPECT_EQ(op.ngrouped, 15u);
    EXPECT_EQ(op.ngroups, 4u);
    EXPECT_EQ(op.group_cols[15], FGLM_EMPTY_SLOT);
    need(15, 33);
    EXPECT_EQ(op.ngrouped, 15u);  // 18 < 3 + 16
    need(33, 34);
    EXPECT_EQ(op.ngrouped, 34u);
    need(34, 35);
    EXPECT_EQ(op.ngrouped, 34u);
    need(35, 40);  // complete
    EXPECT_EQ(op.ngrouped, 40u);
    for (uint32_t g = 0; g < op.ngroups * 4 && g < 40; g++) EXPECT_EQ(op.group_cols[g], g);
    b.ops->op_clear(&op);
    b.release(run);
  }
}

// ---------------------------------------------------------------------------
// The minimal polynomial.

// FLINT's minimal polynomial of the operator of x_v (columns from the table).
Vec flint_minpoly(Case &c, int v) {
  nmod_mat_t M;
  nmod_mat_init(M, c.D, c.D, c.f.p);
  for (uint32_t j = 0; j < c.D; j++) {
    Vec e(c.D, 0);
    e[j] = 1;
    const Vec col = c.mul(v, e);
    for (uint32_t i = 0; i < c.D; i++) nmod_mat_entry(M, i, j) = col[i];
  }
  nmod_poly_t mp;
  nmod_poly_init(mp, c.f.p);
  nmod_mat_minpoly(mp, M);
  Vec out(nmod_poly_length(mp));
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)nmod_poly_get_coeff_ui(mp, i);
  nmod_poly_clear(mp);
  nmod_mat_clear(M);
  return out;
}

TEST_F(FglmTest, MinimalPolynomials) {
  for (const Fixture &f : all_fixtures()) {
    Case c;
    c.make(f);
    std::vector<Vec> want;
    for (int v = 0; v < f.n; v++) want.push_back(flint_minpoly(c, v));
    for (const Build &b : builds())
      for (const char *lanes : {"4", "8"}) {
        setenv("F4C_FGLM_LANES", lanes, 1);
        fglm_zp32_run *run = b.make(c.sym, f.p, c.flat.coeffs.data());
        unsetenv("F4C_FGLM_LANES");
        EXPECT_EQ(b.coeffs(run), nullptr);
        EXPECT_EQ(b.power(run, 0), nullptr);
        for (int v = f.n - 1; v >= 0; v--) {
          ASSERT_EQ(b.minpoly(run, v), 0);
          const uint32_t d = (uint32_t)b.degree(run);
          ASSERT_EQ(Vec(b.coeffs(run), b.coeffs(run) + d + 1), want[v]) << f.name << " " << b.name << " v " << v;
          // The powers: t^0 = 1, t^(i + 1) = t t^i.
          Vec one(c.D, 0);
          one[0] = 1;
          EXPECT_EQ(Vec(b.power(run, 0), b.power(run, 0) + c.D), one);
          for (uint32_t i = 0; i + 1 < d; i++)
            ASSERT_EQ(Vec(b.power(run, i + 1), b.power(run, i + 1) + c.D),
                      c.mul(v, Vec(b.power(run, i), b.power(run, i) + c.D)));
          EXPECT_EQ(b.power(run, d), nullptr);
          check_echelon(run->ech, f.p);
          if (d == c.D) EXPECT_EQ(run->ech.width, c.D) << f.name;
        }
        b.release(run);
      }
    c.release();
  }
}

TEST_F(FglmTest, MinimalPolynomialEdges) {
  // Degree 1 (a point, D = 1): dependency at block index 1, 6 vectors for
  // nothing; degree 8 (eight points on a line): index 0 of the second block,
  // 7 for nothing.
  Fixture pt = basis_of("point", 2, {{{{1, 0}, 1}, {{0, 0}, 5}}, {{{0, 1}, 1}, {{0, 0}, 9}}});
  Fixture line = qfix::random_points("8 points", 1, 8, P30, 9);
  for (const Build &b : builds()) {
    Case c;
    c.make(pt);
    fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
    ASSERT_EQ(b.minpoly(run, 1), 0);
    EXPECT_EQ(b.degree(run), 1);
    EXPECT_EQ(Vec(b.coeffs(run), b.coeffs(run) + 2), (Vec{9, 1}));
    EXPECT_EQ(run->counters[FGLM_N_WASTED], 6u);
    EXPECT_EQ(run->ech.width, 1u);
    // A bad variable: -1 and nothing changes.
    const uint32_t *mp = b.coeffs(run);
    EXPECT_EQ(b.minpoly(run, 2), FGLM_BAD_VARIABLE);
    EXPECT_EQ(b.minpoly(run, -1), FGLM_BAD_VARIABLE);
    Vec in(1, 1), out(1);
    EXPECT_EQ(b.apply(run, 5, in.data(), out.data()), FGLM_BAD_VARIABLE);
    EXPECT_EQ(run->var, 1);
    EXPECT_EQ(b.coeffs(run), mp);
    // The same variable again computes nothing.
    const uint64_t products = run->counters[FGLM_N_PRODUCTS];
    EXPECT_EQ(b.minpoly(run, 1), 0);
    EXPECT_EQ(run->counters[FGLM_N_PRODUCTS], products);
    // Apply on the other variable switches.
    ASSERT_EQ(b.apply(run, 0, in.data(), out.data()), 0);
    EXPECT_EQ(out[0], P30 - 5);
    EXPECT_EQ(run->var, 0);
    EXPECT_EQ(Vec(b.coeffs(run), b.coeffs(run) + 2), (Vec{5, 1}));
    EXPECT_EQ(run->counters[FGLM_N_WASTED], 12u);
    b.release(run);
    c.release();

    c.make(line);
    run = b.make(c.sym, P30, c.flat.coeffs.data());
    ASSERT_EQ(b.minpoly(run, 0), 0);
    EXPECT_EQ(b.degree(run), 8);
    EXPECT_EQ(run->counters[FGLM_N_WASTED], 7u);
    EXPECT_EQ(run->counters[FGLM_N_PRODUCTS], 15u);
    EXPECT_EQ(run->ech.width, 8u);
    b.release(run);
    c.release();
  }
}

// Lanes 4 and 8 give the same rows; every build the same run; the memory of
// a run in system blocks and on the heap goes with it.
TEST_F(FglmTest, LanesBuildsAndMemory) {
  Fixture f = qfix::kf_fixtures()[1];
  Case c;
  c.make(f);
  const int v = f.n - 1;
  std::vector<std::vector<Vec>> rows;
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (const Build &b : builds())
    for (const char *lanes : {"4", "8"})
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
        setenv("F4C_FGLM_LANES", lanes, 1);
        fglm_zp32_run *run = b.make(c.sym, f.p, c.flat.coeffs.data());
        unsetenv("F4C_FGLM_LANES");
        ASSERT_EQ(b.minpoly(run, v), 0);
        EXPECT_EQ(in_heap(h, run->ech.full[0]), !system);
        std::vector<Vec> rs;
        for (uint32_t i = 0; i < run->ech.nrows; i++) {
          rs.push_back(Vec(run->ech.rows[i], run->ech.rows[i] + run->ech.width));
          rs.push_back(Vec(run->ech.win_coord, run->ech.win_coord + run->ech.width));
        }
        rows.push_back(rs);
        Vec in(c.D, 1), out(c.D);
        ASSERT_EQ(b.apply(run, 0, in.data(), out.data()), 0);
        b.release(run);
        if (system) {
          EXPECT_EQ(registered(), blocks) << b.name;
          sarn_sysmem_end();
        } else {
          EXPECT_EQ(registered(), blocks) << b.name;
          restore_heap(h);
          EXPECT_EQ(HeapState::of(h), at_mark) << b.name;
          unmark_heap(h);
        }
      }
  for (size_t k = 1; k < rows.size(); k++) EXPECT_EQ(rows[k], rows[0]) << k;
  c.release();
}

// ---------------------------------------------------------------------------
// The bivariate pass, kept chains, the characteristic polynomial and the
// report.

// The pass entries of one build.
struct Pass {
  const char *name;
  decltype(&fglm_zp32_run_new) make;
  decltype(&fglm_zp32_run_free) release;
  decltype(&fglm_zp32_minpoly) minpoly;
  decltype(&fglm_zp32_bivariate) bivariate;
  decltype(&fglm_zp32_biv_clear) clear;
  decltype(&fglm_zp32_keep_chains) keep;
  decltype(&fglm_zp32_chain) chain;
  decltype(&fglm_zp32_drop_chain) drop;
  decltype(&fglm_zp32_want_charpoly) want;
  decltype(&fglm_zp32_charpoly) charpoly;
  decltype(&fglm_zp32_charpoly_degree) cp_degree;
  decltype(&fglm_zp32_charpoly_coeffs) cp_coeffs;
  decltype(&fglm_zp32_run_report) report;
};

std::vector<Pass> passes() {
  std::vector<Pass> out = {{"dispatch", fglm_zp32_run_new, fglm_zp32_run_free, fglm_zp32_minpoly, fglm_zp32_bivariate,
                            fglm_zp32_biv_clear, fglm_zp32_keep_chains, fglm_zp32_chain, fglm_zp32_drop_chain,
                            fglm_zp32_want_charpoly, fglm_zp32_charpoly, fglm_zp32_charpoly_degree,
                            fglm_zp32_charpoly_coeffs, fglm_zp32_run_report}};
  const int level = sarn_simd_level_uncached();
  if (level >= 256)
    out.push_back({"avx2", fglm_zp32_run_new_avx2, fglm_zp32_run_free_avx2, fglm_zp32_minpoly_avx2,
                   fglm_zp32_bivariate_avx2, fglm_zp32_biv_clear_avx2, fglm_zp32_keep_chains_avx2, fglm_zp32_chain_avx2,
                   fglm_zp32_drop_chain_avx2, fglm_zp32_want_charpoly_avx2, fglm_zp32_charpoly_avx2,
                   fglm_zp32_charpoly_degree_avx2, fglm_zp32_charpoly_coeffs_avx2, fglm_zp32_run_report_avx2});
  if (level >= 512)
    out.push_back({"avx512", fglm_zp32_run_new_avx512, fglm_zp32_run_free_avx512, fglm_zp32_minpoly_avx512,
                   fglm_zp32_bivariate_avx512, fglm_zp32_biv_clear_avx512, fglm_zp32_keep_chains_avx512,
                   fglm_zp32_chain_avx512, fglm_zp32_drop_chain_avx512, fglm_zp32_want_charpoly_avx512,
                   fglm_zp32_charpoly_avx512, fglm_zp32_charpoly_degree_avx512, fglm_zp32_charpoly_coeffs_avx512,
                   fglm_zp32_run_report_avx512});
  return out;
}

// A generator as {(x_w-degree, t-degree) -> coefficient}, zero terms left out.
using Gen = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

std::vector<Gen> gens_of(const fglm_zp32_biv &b) {
  std::vector<Gen> out;
  for (uint32_t g = 0; g < b.ngens; g++) {
    const fglm_biv_gen &x = b.gens[g];
    Gen m;
    for (uint32_t t = 0; t < x.nterms; t++) {
      EXPECT_NE(x.coeffs[t], 0u);
      m[{x.w_degrees[t], x.t_degrees[t]}] = x.coeffs[t];
    }
    // The leading term comes last, with coefficient 1.
    EXPECT_EQ(x.w_degrees[x.nterms - 1], x.lead_w);
    EXPECT_EQ(x.t_degrees[x.nterms - 1], x.lead_t);
    EXPECT_EQ(x.coeffs[x.nterms - 1], 1u);
    out.push_back(m);
  }
  return out;
}

std::vector<Gen> gens_of(const bivlex_zp32 &b) {
  std::vector<Gen> out;
  for (int g = 0; g < b.ngens; g++) {
    Gen m;
    for (int j = 0; j < b.gens[g].dim; j++)
      for (int a = 0; a < b.gens[g].data[j].dim; a++)
        if (b.gens[g].data[j].data[a]) m[{(uint32_t)j, (uint32_t)a}] = b.gens[g].data[j].data[a];
    out.push_back(m);
  }
  return out;
}

// FLINT's characteristic polynomial of the operator of x_v.
Vec flint_charpoly(Case &c, int v) {
  nmod_mat_t M;
  nmod_mat_init(M, c.D, c.D, c.f.p);
  for (uint32_t j = 0; j < c.D; j++) {
    Vec e(c.D, 0);
    e[j] = 1;
    const Vec col = c.mul(v, e);
    for (uint32_t i = 0; i < c.D; i++) nmod_mat_entry(M, i, j) = col[i];
  }
  nmod_poly_t cp;
  nmod_poly_init(cp, c.f.p);
  nmod_mat_charpoly(cp, M);
  Vec out(nmod_poly_length(cp));
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)nmod_poly_get_coeff_ui(cp, i);
  nmod_poly_clear(cp);
  nmod_mat_clear(M);
  return out;
}

// The settings a run reads at its creation and the pass at every call.
struct Setting {
  const char *mode, *ahead, *lanes, *mem_mb;
};
void apply_setting(const Setting &s) {
  auto set = [](const char *name, const char *v) {
    if (v)
      setenv(name, v, 1);
    else
      unsetenv(name);
  };
  set("F4C_FGLM_MODE", s.mode);
  set("F4C_FGLM_AHEAD", s.ahead);
  set("F4C_FGLM_LANES", s.lanes);
  set("F4C_FGLM_MEM_MB", s.mem_mb);
}
void clear_settings() { apply_setting({nullptr, nullptr, nullptr, nullptr}); }

// What one pass gives, apart from counters and times.
struct Outcome {
  std::vector<std::vector<Gen>> gens;
  std::vector<std::vector<Vec>> chains;  // per w: the lengths, then the vectors
  Vec charpoly;
  bool operator==(const Outcome &o) const { return gens == o.gens && chains == o.chains && charpoly == o.charpoly; }
};

Outcome run_pass(const Pass &b, Case &c, int t, const std::vector<int32_t> &ws, const Setting &s,
                 fglm_zp32_run **keep = nullptr) {
  apply_setting(s);
  fglm_zp32_run *run = b.make(c.sym, c.f.p, c.flat.coeffs.data());
  b.keep(run, 1);
  b.want(run, 1);
  std::vector<fglm_zp32_biv> bivs(ws.size());
  Outcome out;
  EXPECT_EQ(b.bivariate(run, t, (int32_t)ws.size(), ws.data(), bivs.data()), 0);
  clear_settings();
  for (size_t i = 0; i < ws.size(); i++) {
    EXPECT_EQ(bivs[i].variable, (uint32_t)ws[i]);
    out.gens.push_back(gens_of(bivs[i]));
    b.clear(&bivs[i]);
    EXPECT_EQ(bivs[i].gens, nullptr);
    uint32_t *lengths = nullptr;
    uint32_t **vectors = nullptr;
    const int32_t nc = b.chain(run, ws[i], &lengths, &vectors);
    EXPECT_GE(nc, 0);
    std::vector<Vec> ch{Vec(lengths, lengths + nc + 1)};
    uint32_t nvec = 0;
    for (int32_t k = 0; k < nc; k++) nvec += lengths[k];
    for (uint32_t k = 0; k < nvec; k++) ch.push_back(Vec(vectors[k], vectors[k] + c.D));
    out.chains.push_back(ch);
  }
  EXPECT_EQ(b.charpoly(run, t), 0);
  const int32_t deg = b.cp_degree(run);
  EXPECT_EQ((uint32_t)deg, c.D);
  out.charpoly = Vec(b.cp_coeffs(run), b.cp_coeffs(run) + deg + 1);
  if (keep)
    *keep = run;
  else
    b.release(run);
  return out;
}

// Points over 20 values of x0 whose levels in x1 have 17, 12 and 5 vectors
// (bounds above 15: look-ahead chains, promotions and replays), x2 to x6
// with other staircases (six variables share eight lanes, then fewer).
Fixture staircase_points() {
  std::vector<std::vector<uint32_t>> pts;
  std::mt19937_64 rng(21);
  for (uint32_t i = 1; i <= 20; i++) {
    const uint32_t a = 1000 + 37 * i;
    std::vector<uint32_t> w1 = {0};
    if (i <= 17) w1.push_back(3);
    if (i <= 12) w1.push_back(1);
    if (i <= 5) w1.push_back(2);
    for (uint32_t y : w1)
      pts.push_back({a, y, (i * y) % 4, (uint32_t)(rng() % 5), (y * y + i) % 3, (uint32_t)(rng() % 2), (i + y) % 5});
  }
  return qfix::points("staircase points", pts, P30);
}

// Every route, look-ahead, lane count, memory budget and build gives the
// generators of the Krylov levels on the table, the same kept chains (each
// vector x_w^o t^i of the table) and FLINT's characteristic polynomial.
TEST_F(FglmTest, BivariateAgainstKrylov) {
  const std::vector<Setting> settings = {
      {nullptr, nullptr, nullptr, nullptr}, {"along", nullptr, nullptr, nullptr}, {"across", nullptr, "8", nullptr},
      {"along", "0", "8", nullptr},         {"along", nullptr, "8", nullptr},     {nullptr, "0", nullptr, "0.001"},
      {"across", "0", nullptr, nullptr},    {"along", nullptr, nullptr, "0.001"},
  };
  std::vector<Fixture> fixtures = all_fixtures();
  fixtures.push_back(staircase_points());
  for (const Fixture &f : fixtures) {
    if (f.n < 2) continue;
    Case c;
    c.make(f);
    for (int t : {f.n - 1, 0}) {
      std::vector<int32_t> ws;
      for (int w = 0; w < f.n; w++)
        if (w != t) ws.push_back(w);
      // The oracle.
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &c.b.t, t);
      std::vector<std::vector<Gen>> want;
      for (int32_t w : ws) {
        bivlex_zp32 out;
        krylov_zp32_biv_lex(&out, &c.b.t, &k, w);
        want.push_back(gens_of(out));
        bivlex_zp32_clear(&out);
      }
      krylov_zp32_clear(&k);
      const Vec cp = flint_charpoly(c, t);
      Outcome first;
      bool have = false;
      for (const Pass &b : passes())
        for (const Setting &s : settings) {
          const Outcome got = run_pass(b, c, t, ws, s);
          const std::string at = f.name + " t=x" + std::to_string(t) + " " + b.name + " mode " +
                                 (s.mode ? s.mode : "-") + " ahead " + (s.ahead ? s.ahead : "-") + " lanes " +
                                 (s.lanes ? s.lanes : "-") + " mem " + (s.mem_mb ? s.mem_mb : "-");
          ASSERT_EQ(got.gens, want) << at;
          EXPECT_EQ(got.charpoly, cp) << at;
          if (!have) {
            first = got;
            have = true;
            // Kept vector k of level o is x_w^o t^i on the table.
            for (size_t i = 0; i < ws.size(); i++) {
              const std::vector<Vec> &ch = got.chains[i];
              const Vec &len = ch[0];
              EXPECT_EQ(len.back(), 0u);
              size_t at_vec = 1;
              Vec lvl(c.D, 0);
              lvl[0] = 1;
              for (size_t o = 0; o + 1 < len.size(); o++) {
                lvl = c.mul(ws[i], lvl);
                Vec x = lvl;
                for (uint32_t a = 0; a < len[o]; a++, x = c.mul(t, x)) ASSERT_EQ(ch[at_vec++], x) << at;
              }
              EXPECT_EQ(at_vec, ch.size());
            }
          }
          EXPECT_TRUE(got == first) << at;
        }
    }
    c.release();
  }
}

TEST_F(FglmTest, BivariateEdgeCases) {
  const Pass b = passes()[0];
  // d = D: one generator per variable, x_w minus a polynomial in t, on
  // either route.
  {
    Case c;
    c.make(qfix::random_points("points 3x30", 3, 30, P30, 9));
    for (const char *mode : {"along", "across"}) {
      apply_setting({mode, nullptr, nullptr, nullptr});
      fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
      clear_settings();
      fglm_zp32_biv bivs[2];
      const int32_t ws[2] = {2, 1};
      ASSERT_EQ(b.bivariate(run, 0, 2, ws, bivs), 0);
      ASSERT_EQ(run->mp_degree, c.D);
      for (fglm_zp32_biv &x : bivs) {
        ASSERT_EQ(x.ngens, 1u) << mode;
        const fglm_biv_gen &g = x.gens[0];
        EXPECT_EQ(g.lead_w, 1u);
        EXPECT_EQ(g.lead_t, 0u);
        for (uint32_t k = 0; k + 1 < g.nterms; k++) EXPECT_EQ(g.w_degrees[k], 0u);
        b.clear(&x);
      }
      EXPECT_EQ(run->counters[FGLM_N_ACROSS], strcmp(mode, "across") == 0 ? 2u : 0u);
      b.release(run);
    }
    c.release();
  }
  // Refusals: bivs written up to the bad entry, the run unchanged.
  {
    Case c;
    c.make(qfix::random_points("points 3x12", 3, 12, P30, 3));
    fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
    ASSERT_EQ(b.minpoly(run, 1), 0);
    const uint64_t products = run->counters[FGLM_N_PRODUCTS];
    struct Bad {
      int32_t t;
      std::vector<int32_t> ws;
      uint32_t written;
    };
    for (const Bad &bad :
         std::vector<Bad>{{0, {1, 0, 2}, 1}, {0, {2, 3}, 1}, {2, {-1}, 0}, {3, {1}, 0}, {-1, {1}, 0}}) {
      std::vector<fglm_zp32_biv> bivs(bad.ws.size(), fglm_zp32_biv{77, 77, nullptr});
      EXPECT_EQ(b.bivariate(run, bad.t, (int32_t)bad.ws.size(), bad.ws.data(), bivs.data()), FGLM_BAD_VARIABLE);
      for (uint32_t i = 0; i < bivs.size(); i++) {
        EXPECT_EQ(bivs[i].variable, i < bad.written ? (uint32_t)bad.ws[i] : 77u);
        EXPECT_EQ(bivs[i].ngens, i < bad.written ? 0u : 77u);
      }
      EXPECT_EQ(run->var, 1);
      EXPECT_EQ(run->counters[FGLM_N_PRODUCTS], products);
    }
    // Chains never kept, out of range, then dropped.
    EXPECT_EQ(b.chain(run, 0, nullptr, nullptr), -1);
    b.keep(run, 1);
    fglm_zp32_biv x;
    const int32_t w = 2;
    ASSERT_EQ(b.bivariate(run, 1, 1, &w, &x), 0);
    b.clear(&x);
    EXPECT_GE(b.chain(run, 2, nullptr, nullptr), 0);
    EXPECT_EQ(b.chain(run, 0, nullptr, nullptr), -1);
    EXPECT_EQ(b.chain(run, 3, nullptr, nullptr), -1);
    EXPECT_EQ(b.chain(run, -1, nullptr, nullptr), -1);
    b.drop(run, 2);
    EXPECT_EQ(b.chain(run, 2, nullptr, nullptr), -1);
    b.drop(run, 7);
    // After a failed fold every pass answers -1, with its generators made.
    run->chi_failed = 1;
    ASSERT_EQ(b.bivariate(run, 1, 1, &w, &x), FGLM_BAD_VARIABLE);
    EXPECT_EQ(fglm_zp32_chi_failed(run), 1);
    EXPECT_GE(x.ngens, 1u);
    b.clear(&x);
    b.release(run);
    c.release();
  }
  // A level that reaches its bound: f(x0) of degree 3, g(x1) of degree 2.
  // Level 1 (x1, x1 t, x1 t^2) has no generator, level 2 keeps the bound and
  // x1^2 ends it; across, mode with one variable, builds the operator of x1.
  {
    Case c;
    c.make(qfix::tensor("tensor 3x2", {qfix::from_roots({1, 2, 3}, P30), qfix::from_roots({5, 6}, P30)}, P30));
    for (const char *mode : {"along", "across"}) {
      apply_setting({mode, nullptr, nullptr, nullptr});
      fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
      clear_settings();
      b.keep(run, 1);
      fglm_zp32_biv x;
      const int32_t w = 1;
      ASSERT_EQ(b.bivariate(run, 0, 1, &w, &x), 0);
      ASSERT_EQ(x.ngens, 1u) << mode;
      EXPECT_EQ(x.gens[0].lead_w, 2u);
      EXPECT_EQ(x.gens[0].lead_t, 0u);
      b.clear(&x);
      uint32_t *lengths;
      ASSERT_EQ(b.chain(run, 1, &lengths, nullptr), 1);
      EXPECT_EQ(Vec(lengths, lengths + 2), (Vec{3, 0}));
      EXPECT_EQ(run->counters[FGLM_N_ACROSS], strcmp(mode, "across") == 0 ? 1u : 0u);
      b.release(run);
    }
    c.release();
  }
}

TEST_F(FglmTest, CharacteristicPolynomialEdges) {
  for (const Pass &b : passes()) {
    // mp_degree = D: complete at once, no chain echelon.
    {
      Case c;
      c.make(qfix::random_points("points 2x10", 2, 10, P30, 7));
      fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
      ASSERT_EQ(b.charpoly(run, 0), 0);
      EXPECT_EQ(run->chiech, nullptr);
      EXPECT_EQ(Vec(b.cp_coeffs(run), b.cp_coeffs(run) + 11), flint_charpoly(c, 0));
      EXPECT_EQ(b.charpoly(run, 5), FGLM_BAD_VARIABLE);
      b.release(run);
      c.release();
    }
    // The levels of x1 span the quotient: complete after the folds, and the
    // fill starts no chain.
    {
      Case c;
      c.make(qfix::tensor("tensor 3x2", {qfix::from_roots({1, 2, 3}, P30), qfix::from_roots({5, 5}, P30)}, P30));
      fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
      b.want(run, 1);
      fglm_zp32_biv x;
      const int32_t w = 1;
      ASSERT_EQ(b.bivariate(run, 0, 1, &w, &x), 0);
      b.clear(&x);
      EXPECT_EQ(run->cp_degree, c.D);
      EXPECT_EQ(run->counters[FGLM_N_FOLDED], 1u);
      const uint64_t chains = run->counters[FGLM_N_CHAINS];
      ASSERT_EQ(b.charpoly(run, 0), 0);
      EXPECT_EQ(run->counters[FGLM_N_CHAINS], chains);
      EXPECT_EQ(Vec(b.cp_coeffs(run), b.cp_coeffs(run) + c.D + 1), flint_charpoly(c, 0));
      b.release(run);
      c.release();
    }
    // x3 acts as x1: its level lies in the span of x1's and folds a factor of
    // degree 0; the fill completes the rest.
    {
      Fixture t3 = qfix::tensor(
          "tensor 2x2x2", {qfix::from_roots({1, 2}, P30), qfix::from_roots({3, 3}, P30), qfix::from_roots({4, 6}, P30)},
          P30);
      Case c;
      c.make(qfix::from_matrices("x3 = x1", {t3.M[0], t3.M[1], t3.M[2], t3.M[1]}, t3.e, P30));
      fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
      b.want(run, 1);
      fglm_zp32_biv x[2];
      const int32_t ws[2] = {1, 3};
      ASSERT_EQ(b.bivariate(run, 0, 2, ws, x), 0);
      b.clear(&x[0]);
      b.clear(&x[1]);
      EXPECT_EQ(run->cp_degree, 4u);
      EXPECT_EQ(run->counters[FGLM_N_FOLDED], 2u);
      EXPECT_EQ(b.cp_degree(run), 0);
      EXPECT_EQ(b.cp_coeffs(run), nullptr);
      ASSERT_EQ(b.charpoly(run, 0), 0);
      EXPECT_EQ(b.cp_degree(run), (int32_t)c.D);
      EXPECT_EQ(Vec(b.cp_coeffs(run), b.cp_coeffs(run) + c.D + 1), flint_charpoly(c, 0));
      b.release(run);
      c.release();
    }
  }
}

// The report with its times masked.
std::string report_of(const Pass &b, const fglm_zp32_run *run) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  b.report(run, f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A time: digits, a point, three digits, then 's'.
    size_t j = i;
    while (j < s.size() && isdigit((unsigned char)s[j])) j++;
    if (j > i && j + 4 < s.size() && s[j] == '.' && isdigit((unsigned char)s[j + 1]) && s[j + 4] == 's' &&
        (i == 0 || !isdigit((unsigned char)s[i - 1]))) {
      out += "T";
      i = j + 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

TEST_F(FglmTest, RunReport) {
  Case c;
  c.make(qfix::tensor("tensor 3x2", {qfix::from_roots({1, 2, 3}, P30), qfix::from_roots({5, 6}, P30)}, P30));
  for (const Pass &b : passes()) {
    apply_setting({"across", "0", "4", nullptr});
    fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
    clear_settings();
    EXPECT_EQ(report_of(b, run),
              "fglm: D=6 ncols=" + std::to_string(c.sym->ncols) +
                  "  minpoly Ts  bivariate Ts\n"
                  "      operator Ts (0 columns)  products Ts (0)  elimination Ts (0 row updates)  level starts Ts "
                  "(0)\n"
                  "      sparse rows applied 0, vectors computed for nothing 0, full checks 0, window columns 0, "
                  "variables run across 0\n");
    b.want(run, 1);
    fglm_zp32_biv x;
    const int32_t w = 1;
    ASSERT_EQ(b.bivariate(run, 0, 1, &w, &x), 0);
    b.clear(&x);
    fglm_run_stats st;
    ASSERT_EQ(fglm_zp32_run_stats_fill(run, &st), 1);
    fglm_op_times ot;
    EXPECT_EQ(fglm_zp32_operation_seconds(run, &ot), st.t_level_starts);
    EXPECT_EQ(ot.t_products, st.t_products);
    EXPECT_EQ(st.op_var, 0);
    EXPECT_EQ(st.cp_degree, 6u);
    EXPECT_EQ(st.n_across, 1u);
    char line[5][400];
    snprintf(line[0], sizeof line[0], "fglm: D=6 ncols=%u  minpoly Ts  bivariate Ts\n", st.ncols);
    snprintf(line[1], sizeof line[1],
             "      operator Ts (%llu columns)  products Ts (%llu)  elimination Ts (%llu row updates)  level starts "
             "Ts (0)\n",
             (unsigned long long)st.n_operator_columns, (unsigned long long)st.n_products,
             (unsigned long long)st.n_row_updates);
    snprintf(line[2], sizeof line[2],
             "      operator of x1: %u singletons, %u dense and %u sparse columns, %llu entries (a priori bound "
             "%llu)\n",
             st.op_singletons, st.op_dense, st.op_sparse, (unsigned long long)st.op_entries,
             (unsigned long long)st.op_bound);
    snprintf(line[3], sizeof line[3],
             "      characteristic polynomial Ts: degree 6, 1 levels folded, %llu chains started, %llu row updates\n",
             (unsigned long long)st.n_chains, (unsigned long long)st.n_chi_row_updates);
    snprintf(line[4], sizeof line[4],
             "      sparse rows applied %llu, vectors computed for nothing %llu, full checks %llu, window columns "
             "%llu, variables run across 1\n",
             (unsigned long long)st.n_sparse_rows, (unsigned long long)st.n_wasted,
             (unsigned long long)st.n_full_checks, (unsigned long long)st.n_window_columns);
    EXPECT_EQ(report_of(b, run), std::string(line[0]) + line[1] + line[2] + line[3] + line[4]);
    // The products: 7 for the minimal polynomial, then two levels of three
    // vectors by the operator of x2 on 4 lanes, only the used lanes counted;
    // 4 + 2 vectors for nothing.
    EXPECT_EQ(st.n_products, 7u + 3u + 3u);
    EXPECT_EQ(st.n_wasted, 4u + 2u);
    b.release(run);
  }
  c.release();
}

// The along route's lanes, level starts, look-ahead and waste, counted on
// inputs whose every step is known.
TEST_F(FglmTest, AlongRouteCounters) {
  // d = D = 20 on nine coordinates: every level start x_w is a polynomial in
  // t; each variable computes a first block of 8 vectors (7 products on L
  // lanes, 7 wasted) and is done.  L follows the number of variables, and
  // 2 with one variable whose bound passes 15 when the look-ahead is on.
  {
    Case c;
    c.make(qfix::random_points("points 9x20", 9, 20, P30, 11));
    struct Row {
      const char *lanes, *ahead, *mem;
      int nw;
      uint64_t products;
    };
    const std::vector<Row> rows = {
        {"8", "0", nullptr, 1, 7},  {"8", "0", nullptr, 2, 14},     {"8", "0", nullptr, 3, 28},
        {"8", "0", nullptr, 4, 28}, {"8", "0", nullptr, 5, 56},     {"8", "0", nullptr, 8, 56},
        {"4", "0", nullptr, 5, 35}, {"8", nullptr, nullptr, 1, 14}, {"8", "0", "0.0001", 3, 28},
    };
    for (const Pass &b : passes())
      for (const Row &r : rows) {
        apply_setting({nullptr, r.ahead, r.lanes, r.mem});
        fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
        ASSERT_EQ(b.minpoly(run, 0), 0);
        const uint64_t p0 = run->counters[FGLM_N_PRODUCTS], w0 = run->counters[FGLM_N_WASTED];
        std::vector<int32_t> ws;
        for (int w = 1; w <= r.nw; w++) ws.push_back(w);
        std::vector<fglm_zp32_biv> x(ws.size());
        ASSERT_EQ(b.bivariate(run, 0, r.nw, ws.data(), x.data()), 0);
        clear_settings();
        for (auto &y : x) b.clear(&y);
        EXPECT_EQ(run->counters[FGLM_N_PRODUCTS] - p0, r.products) << b.name << " " << r.lanes << " " << r.nw;
        EXPECT_EQ(run->counters[FGLM_N_WASTED] - w0, 7u * r.nw);
        EXPECT_EQ(run->counters[FGLM_N_LEVEL_STARTS], (uint64_t)r.nw);
        b.release(run);
      }
    c.release();
  }
  // f(x0) of degree 20, (x1 - 5)(x1 - 6): level 1 has 20 vectors and no
  // generator, x1^2 ends the variable.  Without look-ahead: 26 products on
  // one lane, 7 vectors for nothing.  With it: 2 lanes, and the look-ahead
  // level computed 16 vectors of which the first depends: 15 for nothing.
  {
    std::vector<uint32_t> roots;
    for (uint32_t r = 1; r <= 20; r++) roots.push_back(r * 7);
    Case c;
    c.make(qfix::tensor("tensor 20x2", {qfix::from_roots(roots, P30), qfix::from_roots({5, 6}, P30)}, P30));
    struct Row {
      const char *ahead;
      uint64_t products, wasted;
    };
    for (const Pass &b : passes())
      for (const Row &r : std::vector<Row>{{"0", 26, 7}, {nullptr, 46, 15}}) {
        apply_setting({"along", r.ahead, nullptr, nullptr});
        fglm_zp32_run *run = b.make(c.sym, P30, c.flat.coeffs.data());
        clear_settings();
        ASSERT_EQ(b.minpoly(run, 0), 0);
        const uint64_t p0 = run->counters[FGLM_N_PRODUCTS], w0 = run->counters[FGLM_N_WASTED];
        fglm_zp32_biv x;
        const int32_t w = 1;
        ASSERT_EQ(b.bivariate(run, 0, 1, &w, &x), 0);
        ASSERT_EQ(x.ngens, 1u);
        EXPECT_EQ(x.gens[0].lead_w, 2u);
        b.clear(&x);
        EXPECT_EQ(run->counters[FGLM_N_PRODUCTS] - p0, r.products) << (r.ahead ? r.ahead : "-");
        EXPECT_EQ(run->counters[FGLM_N_WASTED] - w0, r.wasted) << (r.ahead ? r.ahead : "-");
        EXPECT_EQ(run->counters[FGLM_N_LEVEL_STARTS], 2u);
        b.release(run);
      }
    c.release();
  }
  // Bounds of 15 and less start no look-ahead: every counter is the same
  // with it on and off (f(x0) of degree 15: level 1 has 15 vectors).
  {
    std::vector<uint32_t> roots;
    for (uint32_t r = 1; r <= 15; r++) roots.push_back(r * 11);
    Case c;
    c.make(qfix::tensor("tensor 15x2x2",
                        {qfix::from_roots(roots, P30), qfix::from_roots({5, 6}, P30), qfix::from_roots({2, 2}, P30)},
                        P30));
    std::vector<std::vector<uint64_t>> counters;
    for (const char *ahead : {"0", (const char *)nullptr}) {
      apply_setting({"along", ahead, nullptr, nullptr});
      fglm_zp32_run *run = passes()[0].make(c.sym, P30, c.flat.coeffs.data());
      clear_settings();
      std::vector<fglm_zp32_biv> x(2);
      const int32_t ws2[2] = {1, 2};
      ASSERT_EQ(fglm_zp32_bivariate(run, 0, 2, ws2, x.data()), 0);
      ASSERT_EQ(run->mp_degree, 15u);
      for (auto &y : x) fglm_zp32_biv_clear(&y);
      counters.push_back(std::vector<uint64_t>(run->counters, run->counters + FGLM_NCOUNTERS));
      fglm_zp32_run_free(run);
    }
    EXPECT_EQ(counters[0], counters[1]);
    c.release();
  }
}

// A run with passes on both routes, kept chains and a characteristic
// polynomial leaves nothing behind, on the heap and in system blocks.
TEST_F(FglmTest, PassMemory) {
  Case c;
  c.make(qfix::kf_fixtures()[1]);
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (int system : {0, 1}) {
    std::vector<void *> blocks;
    HeapState at_mark{};
    if (system) {
      sarn_sysmem_begin();
      blocks = registered();
    } else {
      mark_heap(h);
      at_mark = HeapState::of(h);
      blocks = registered();
    }
    fglm_zp32_run *run = fglm_zp32_run_new(c.sym, P30, c.flat.coeffs.data());
    fglm_zp32_keep_chains(run, 1);
    fglm_zp32_want_charpoly(run, 1);
    const int32_t ws[2] = {0, 1};
    for (const char *mode : {"along", "across"}) {
      run->mode = strcmp(mode, "along") == 0 ? 1 : 2;
      fglm_zp32_biv x[2];
      ASSERT_EQ(fglm_zp32_bivariate(run, 4, 2, ws, x), 0);
      fglm_zp32_biv_clear(&x[0]);
      fglm_zp32_biv_clear(&x[1]);
    }
    fglm_zp32_drop_chain(run, 0);
    ASSERT_EQ(fglm_zp32_charpoly(run, 4), 0);
    ASSERT_EQ(fglm_zp32_charpoly(run, 3), 0);
    fglm_zp32_run_free(run);
    EXPECT_EQ(registered(), blocks);
    if (system) {
      sarn_sysmem_end();
    } else {
      restore_heap(h);
      EXPECT_EQ(HeapState::of(h), at_mark);
      unmark_heap(h);
    }
  }
  c.release();
}

}  // namespace
