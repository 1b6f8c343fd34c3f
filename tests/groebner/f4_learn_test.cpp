// The F4 learning run: reduced bases against a reference Buchberger, the
// same basis under every option set, Buchberger's criterion on larger
// systems, the two-block order against a peer's bases, the trace (replayed
// here in reference arithmetic), the edge cases, the report lines and the
// release of everything on a raise.
#include "groebner/f4_learn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/f4_sym.h"
#include "groebner/f4_trace.h"
#include "test_support.h"
#include "types/polys_text.h"

namespace {

using f4t::IntSys;
using f4t::Mon;
using f4t::RPoly;

constexpr uint32_t P30 = 1073741789u;

f4_options opts(int lanes = 0, int random = 0) {
  f4_options o{};
  o.trace_budget = 2048;
  o.lanes = lanes;
  o.random_combinations = random;
  return o;
}

class Learn : public ::testing::Test {
 protected:
  polys_bz sys{};
  bool made = false;
  f4_input *in = nullptr;
  int saved_policy = 0;

  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
    saved_policy = sarn_f4_reducer_policy;
  }
  void TearDown() override {
    sarn_f4_reducer_policy = saved_policy;
    drop();
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  void drop() {
    if (in) f4_input_free(in);
    in = nullptr;
    if (made) polys_bz_clear(&sys);
    made = false;
  }
  void input(int n, const IntSys &s, int block = 0) {
    drop();
    f4t::make_bz(&sys, n, s);
    made = true;
    char msg[256];
    in = f4_input_new_order(&sys, block, msg, sizeof msg);
    ASSERT_NE(in, nullptr) << msg;
  }
  // Learns and returns the basis as reference polynomials.
  std::vector<RPoly> learn(uint32_t p, const f4_options &o, f4_trace **tr = nullptr, f4_stats *st = nullptr) {
    f4_gb *gb = f4_learn_zp32(in, p, &o, tr, st);
    EXPECT_EQ(gb->prime, p);
    EXPECT_EQ(gb->nvars, in->nvars);
    std::vector<RPoly> out = f4t::from_gb(gb);
    f4_gb_free_zp32(gb);
    return out;
  }
};

std::string show(const std::vector<RPoly> &G) {
  std::string s;
  for (const RPoly &g : G) s += f4t::show(g) + "\n";
  return s;
}

// Monic, increasing leads, no term of an element divisible by another lead.
void expect_reduced(const f4t::Order &o, const std::vector<RPoly> &G) {
  for (size_t i = 0; i < G.size(); i++) {
    ASSERT_FALSE(G[i].empty());
    EXPECT_EQ(G[i][0].c, 1u);
    if (i) EXPECT_LT(f4t::cmp(o, G[i - 1][0].m, G[i][0].m), 0);
    for (size_t t = 1; t < G[i].size(); t++) EXPECT_LT(f4t::cmp(o, G[i][t].m, G[i][t - 1].m), 0);
    for (size_t j = 0; j < G.size(); j++)
      for (size_t t = (i == j); t < G[i].size(); t++)
        EXPECT_FALSE(f4t::divides(G[j][0].m, G[i][t].m)) << i << " " << j << " " << t;
  }
}

struct Sys {
  std::string name;
  int n;
  IntSys s;
  int block;
};

std::vector<Sys> small_systems() {
  std::vector<Sys> v{{"cyclic-4", 4, f4t::cyclic(4), 0}, {"cyclic-5", 5, f4t::cyclic(5), 0},
                     {"katsura-3", 4, f4t::katsura(3), 0}, {"katsura-4", 5, f4t::katsura(4), 0}};
  for (int n = 2; n <= 5; n++)
    v.push_back({"dense-" + std::to_string(n), n, f4t::random_dense(n, n, n <= 3 ? 3 : 2, 100 + n), 0});
  // Two-block orders on inhomogeneous input (the basis may keep redundant
  // leads until the final reduction).
  v.push_back({"katsura-3 block 2", 4, f4t::katsura(3), 2});
  v.push_back({"cyclic-4 block 1", 4, f4t::cyclic(4), 1});
  v.push_back({"dense-3 block 1", 3, f4t::random_dense(3, 3, 2, 7), 1});
  v.push_back({"dense-4 block 2", 4, f4t::random_dense(4, 3, 2, 9), 2});
  return v;
}

TEST_F(Learn, EqualsReferenceBuchberger) {
  for (const Sys &c : small_systems()) {
    for (uint32_t p : {P30, 65521u}) {
      SCOPED_TRACE(c.name + " p " + std::to_string(p));
      input(c.n, c.s, c.block);
      const f4t::Order o{c.n, c.block};
      const std::vector<RPoly> ref = f4t::buchberger(o, f4t::to_ref(o, c.s, p), p);
      const std::vector<RPoly> got = learn(p, opts());
      EXPECT_TRUE(f4t::same(got, ref)) << "got\n" << show(got) << "reference\n" << show(ref);
    }
  }
}

// Lanes, random combinations, reducer policies, recycling and a recorded
// trace change the steps but not the reduced basis.
TEST_F(Learn, EveryOptionSetGivesTheSameBasis) {
  for (const Sys &c : {Sys{"katsura-4", 5, f4t::katsura(4), 0}, Sys{"cyclic-5", 5, f4t::cyclic(5), 0},
                       Sys{"dense-4 block 2", 4, f4t::random_dense(4, 3, 2, 9), 2}}) {
    SCOPED_TRACE(c.name);
    input(c.n, c.s, c.block);
    f4_gb *base = f4_learn_zp32(in, P30, nullptr, nullptr, nullptr);
    struct Opt {
      int lanes, random, policy, norecycle, trace;
    };
    std::vector<Opt> sets;
    for (int lanes : {1, 8, 16, 0})
      for (int random : {0, 1}) sets.push_back({lanes, random, 0, 0, 0});
    for (int policy : {0, 1, 2})
      for (int norecycle : {0, 1}) sets.push_back({8, 0, policy, norecycle, 0});
    for (int lanes : {1, 8, 16, 0}) sets.push_back({lanes, 0, 1, 0, 1});
    sets.push_back({0, 1, 2, 1, 0});
    for (const Opt &s : sets) {
      SCOPED_TRACE(testing::Message() << "lanes " << s.lanes << " random " << s.random << " policy " << s.policy
                                      << " no recycling " << s.norecycle << " trace " << s.trace);
      sarn_f4_reducer_policy = s.policy;
      f4_options o = opts(s.lanes, s.random);
      o.no_recycling = s.norecycle;
      // A trace (with row signatures) as well: the reduction then keeps
      // what it used and never combines rows at random, and the self-check
      // replays it.
      o.record_trace = s.trace;
      o.row_signatures = s.trace;
      f4_trace *tr = nullptr;
      f4_gb *gb = f4_learn_zp32(in, P30, &o, s.trace ? &tr : nullptr, nullptr);
      EXPECT_TRUE(f4_gb_equal_zp32(gb, base));
      EXPECT_EQ(tr != nullptr, s.trace != 0);
      f4_trace_free_zp32(tr);
      f4_gb_free_zp32(gb);
    }
    sarn_f4_reducer_policy = 0;
    f4_gb_free_zp32(base);
  }
}

// Larger systems: every input and every S-pair that Buchberger's criterion
// needs reduce to 0 by the learnt basis, which is reduced.
TEST_F(Learn, BuchbergerCriterionOnLargerSystems) {
  std::vector<Sys> systems{{"katsura-6", 7, f4t::katsura(6), 0}, {"cyclic-6", 6, f4t::cyclic(6), 0}};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The reference arithmetic is slow under the sanitizers.
  systems.push_back({"katsura-7", 8, f4t::katsura(7), 0});
#endif
  for (const Sys &c : systems) {
    SCOPED_TRACE(c.name);
    input(c.n, c.s, c.block);
    const f4t::Order o{c.n, 0};
    const std::vector<RPoly> G = learn(P30, opts(0, 1));
    ASSERT_FALSE(G.empty());
    expect_reduced(o, G);
    for (const RPoly &f : f4t::to_ref(o, c.s, P30)) EXPECT_TRUE(f4t::normal_form(o, f, G, P30).empty());
    for (auto [i, j] : f4t::needed_pairs(G))
      ASSERT_TRUE(f4t::normal_form(o, f4t::spoly(o, G[i], G[j], P30), G, P30).empty()) << i << " " << j;
  }
}

// ---- the two-block order against a peer's bases ----

// A basis in the format of tests/groebner/data (bench/singular_block.sh):
// after a comment line, one polynomial per line, terms "c:e1,...,en".
std::vector<RPoly> read_basis(const std::string &file, int n) {
  const std::string path = std::string(SARN_TEST_DATA) + "/../groebner/data/" + file;
  FILE *f = fopen(path.c_str(), "r");
  EXPECT_NE(f, nullptr) << path;
  std::vector<RPoly> out;
  if (!f) return out;
  std::string line;
  for (int ch; (ch = fgetc(f)) != EOF || !line.empty();) {
    if (ch != '\n' && ch != EOF) {
      line += (char)ch;
      continue;
    }
    if (!line.empty() && line[0] != '#') {
      RPoly g;
      const char *s = line.c_str();
      while (*s) {
        char *end;
        f4t::RTerm t{Mon(n), strtoull(s, &end, 10)};
        s = end + 1;  // ':'
        for (int v = 0; v < n; v++) {
          t.m[v] = (int)strtol(s, &end, 10);
          s = *end ? end + 1 : end;  // ',' or ' '
        }
        g.push_back(t);
      }
      out.push_back(g);
    }
    line.clear();
    if (ch == EOF) break;
  }
  fclose(f);
  return out;
}

// The reduced bases under the two-block order equal those of a peer
// (Singular's std with redSB under (dp(k),dp(n-k)), kept in
// tests/groebner/data), without and with a trace (whose self-check replays
// it): the block-order systems of the tests above, cyclic-6 with a block of
// 4 at 7 and 2^31 - 1, katsura-7 with blocks of 6 and 7, and systems whose
// second block is one variable.  By degree alone the cyclic-6 and katsura-7
// cases ran for minutes without an end.
TEST_F(Learn, TwoBlockOrderEqualsPeer) {
  struct Case {
    std::string file;
    int n;
    IntSys s;
    int block;
    uint32_t p;
  };
  std::vector<Case> cases{{"cyclic6_block4_p7.txt", 6, f4t::cyclic(6), 4, 7},
                          {"cyclic6_block4_p2147483647.txt", 6, f4t::cyclic(6), 4, 2147483647u},
                          {"katsura7_block6_p2147483647.txt", 8, f4t::katsura(7), 6, 2147483647u},
                          {"katsura7_block7_p2147483647.txt", 8, f4t::katsura(7), 7, 2147483647u},
                          {"cyclic5_block2_p1073741789.txt", 5, f4t::cyclic(5), 2, P30},
                          {"katsura5_block5_p1073741789.txt", 6, f4t::katsura(5), 5, P30}};
  for (uint32_t p : {P30, 65521u}) {
    const std::string at = "_p" + std::to_string(p) + ".txt";
    cases.push_back({"katsura3_block2" + at, 4, f4t::katsura(3), 2, p});
    cases.push_back({"cyclic4_block1" + at, 4, f4t::cyclic(4), 1, p});
    cases.push_back({"dense3_seed7_block1" + at, 3, f4t::random_dense(3, 3, 2, 7), 1, p});
    cases.push_back({"dense4_seed9_block2" + at, 4, f4t::random_dense(4, 3, 2, 9), 2, p});
  }
  for (const Case &c : cases) {
    const f4t::Order o{c.n, c.block};
    std::vector<RPoly> want = read_basis(c.file, c.n);
    ASSERT_FALSE(want.empty()) << c.file;
    std::sort(want.begin(), want.end(), [&](const RPoly &a, const RPoly &b) { return f4t::cmp(o, a[0].m, b[0].m) < 0; });
    input(c.n, c.s, c.block);
    for (int traced : {0, 1}) {
      SCOPED_TRACE(c.file + (traced ? " with a trace" : ""));
      f4_options opt = opts();
      opt.record_trace = traced;
      f4_trace *tr = nullptr;
      const std::vector<RPoly> got = learn(c.p, opt, traced ? &tr : nullptr);
      EXPECT_TRUE(f4t::same(got, want)) << "got\n" << show(got) << "peer\n" << show(want);
      f4_trace_free_zp32(tr);
    }
  }
}

// ---- the trace, replayed in reference arithmetic ----

RPoly poly_of(const f4_trace *tr, uint32_t k, const std::vector<uint64_t> &coeffs) {
  RPoly f;
  for (uint32_t t = 0; t < tr->terms[k]; t++)
    f.push_back({f4t::unpack(tr->table->rows + (uint64_t)tr->mons[k][t] * tr->table->row_len, (int)tr->nvars),
                 coeffs[t]});
  return f;
}

Mon mon_of(const f4_trace *tr, uint32_t idx) {
  return f4t::unpack(tr->table->rows + (uint64_t)idx * tr->table->row_len, (int)tr->nvars);
}

RPoly times(const f4t::Order &o, const Mon &m, const RPoly &f, uint64_t p) {
  return f4t::sub_mul(o, {}, p - 1, m, f, p);
}

// f without any term at a lead of `by` (terms taken in decreasing order).
RPoly at_leads(const f4t::Order &o, RPoly r, const std::vector<RPoly> &by, uint64_t p) {
  RPoly done;
  while (!r.empty()) {
    const RPoly *d = nullptr;
    for (const RPoly &g : by)
      if (g[0].m == r[0].m) d = &g;
    if (!d) {
      done.push_back(r[0]);
      r.erase(r.begin());
      continue;
    }
    r = f4t::sub_mul(o, r, r[0].c * f4t::inv_mod((*d)[0].c, p) % p, Mon(r[0].m.size(), 0), *d, p);
  }
  return done;
}

// Redoes every step of the trace from its records alone: the recorded rows,
// reduced by the recorded reducers and by each other, give the step's new
// polynomials with the recorded monomials.  Returns the output basis.
std::vector<RPoly> replay(const f4t::Order &o, const f4_trace *tr, const f4_input *in, uint64_t p) {
  std::vector<RPoly> run(tr->npolys);
  for (uint32_t k = 0; k < tr->nparticipating; k++) {
    const uint32_t i = tr->input_of[k];
    std::vector<uint64_t> c;
    for (uint32_t j = 0; j < tr->kept_counts[i]; j++)
      c.push_back(in_coeff_mod_zp32(in, (int)i, (int)tr->kept_positions[i][j], (uint32_t)p));
    run[k] = poly_of(tr, k, c);
    f4t::make_monic(run[k], p);
  }
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    const f4_trace_step &st = tr->steps[s];
    std::vector<RPoly> red;
    for (uint32_t i = 0; i < st.nred; i++) red.push_back(times(o, mon_of(tr, st.red_mults[i]), run[st.red_sources[i]], p));
    std::vector<RPoly> rows;
    for (uint32_t i = 0; i < st.nlow; i++) {
      // Reduced only where a reducer or an earlier new row has its lead.
      std::vector<RPoly> by = red;
      by.insert(by.end(), rows.begin(), rows.end());
      RPoly done = at_leads(o, times(o, mon_of(tr, st.row_mults[i]), run[st.row_sources[i]], p), by, p);
      EXPECT_FALSE(done.empty()) << "a recorded row vanished at step " << s + 1;
      if (done.empty()) return {};
      f4t::make_monic(done, p);
      if (st.leads_known) EXPECT_EQ(done[0].m, mon_of(tr, st.new_leads[i]));
      rows.push_back(done);
    }
    // Reduced echelon form of the new rows, increasing leads: each row's
    // tail reduced by the final rows of smaller leads.
    std::vector<RPoly> echelon = rows;
    std::sort(echelon.begin(), echelon.end(), [&](const RPoly &a, const RPoly &b) { return f4t::cmp(o, a[0].m, b[0].m) < 0; });
    for (size_t i = 0; i < echelon.size(); i++) {
      const RPoly tail = at_leads(o, RPoly(echelon[i].begin() + 1, echelon[i].end()),
                                  std::vector<RPoly>(echelon.begin(), echelon.begin() + i), p);
      echelon[i].resize(1);
      echelon[i].insert(echelon[i].end(), tail.begin(), tail.end());
    }
    EXPECT_EQ(echelon.size(), st.nnew) << "step " << s + 1;
    if (echelon.size() != st.nnew) return {};
    for (uint32_t i = 0; i < st.nnew; i++) {
      const uint32_t k = st.first_new + i;
      std::vector<uint64_t> c;
      for (const f4t::RTerm &t : echelon[i]) c.push_back(t.c);
      EXPECT_EQ(tr->terms[k], echelon[i].size());
      if (tr->terms[k] != echelon[i].size()) return {};
      run[k] = poly_of(tr, k, c);
      for (size_t t = 0; t < echelon[i].size(); t++) EXPECT_EQ(run[k][t].m, echelon[i][t].m);
    }
  }
  std::vector<RPoly> out;
  for (uint32_t i = 0; i < tr->noutputs; i++) out.push_back(run[tr->outputs[i]]);
  return out;
}

TEST_F(Learn, TraceReplaysToTheBasis) {
  for (const Sys &c : {Sys{"katsura-4", 5, f4t::katsura(4), 0}, Sys{"cyclic-5", 5, f4t::cyclic(5), 0},
                       Sys{"dense-4 block 2", 4, f4t::random_dense(4, 3, 2, 9), 2}}) {
    for (int sigs : {0, 1}) {
      SCOPED_TRACE(c.name + (sigs ? " with signatures" : ""));
      input(c.n, c.s, c.block);
      f4_options o = opts();
      o.record_trace = 1;
      o.skip_check = 1;
      o.row_signatures = sigs;
      f4_trace *tr = nullptr;
      f4_stats st{};
      const std::vector<RPoly> G = learn(P30, o, &tr, &st);
      ASSERT_NE(tr, nullptr);
      const f4t::Order ord{c.n, c.block};
      EXPECT_EQ(tr->nvars, (uint32_t)c.n);
      EXPECT_EQ(tr->prime, P30);
      EXPECT_EQ(tr->budget, (uint64_t)2048 << 20);
      EXPECT_EQ(tr->ninputs, (uint32_t)c.s.size());
      EXPECT_EQ(tr->nsteps, st.steps + 1);  // the final reduction is the last step
      for (uint32_t s = 0; s < tr->nsteps; s++) {
        EXPECT_EQ(tr->steps[s].columns_recorded, 0u);
        EXPECT_EQ(tr->steps[s].rows_stored, 0u);
        EXPECT_EQ(tr->steps[s].leads_known, sigs ? 0u : 1u);
      }
      // Last use: the last step naming a polynomial; the outputs never end.
      std::vector<uint32_t> last(tr->npolys, 0);
      for (uint32_t s = 0; s < tr->nsteps; s++) {
        for (uint32_t i = 0; i < tr->steps[s].nred; i++) last[tr->steps[s].red_sources[i]] = s + 1;
        for (uint32_t i = 0; i < tr->steps[s].nlow; i++) last[tr->steps[s].row_sources[i]] = s + 1;
      }
      for (uint32_t i = 0; i < tr->noutputs; i++) last[tr->outputs[i]] = 0xFFFFFFFFu;
      EXPECT_EQ(std::vector<uint32_t>(tr->last_use, tr->last_use + tr->npolys), last);
      const f4_trace_step &fin = tr->steps[tr->nsteps - 1];
      EXPECT_EQ(fin.nnew, tr->noutputs);
      EXPECT_EQ(fin.first_new + fin.nnew, tr->npolys);
      EXPECT_TRUE(f4t::same(replay(ord, tr, in, P30), G));
      f4_trace_free_zp32(tr);
    }
  }
}

// ---- edge cases ----

TEST_F(Learn, EveryCoefficientVanishing) {
  input(2, {{{3, {1, 0}}, {6, {0, 1}}}, {{9, {0, 0}}}});
  f4_options o = opts();
  o.record_trace = 1;
  o.skip_check = 1;
  f4_trace *tr = nullptr;
  f4_gb *gb = f4_learn_zp32(in, 3, &o, &tr, nullptr);
  EXPECT_EQ(gb->npolys, 0u);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(tr->nparticipating, 0u);
  EXPECT_EQ(tr->kept_counts[0], 0u);
  EXPECT_EQ(tr->kept_counts[1], 0u);
  ASSERT_EQ(tr->nsteps, 1u);
  EXPECT_EQ(tr->steps[0].nred, 0u);
  EXPECT_EQ(tr->steps[0].nlow, 0u);
  EXPECT_EQ(tr->steps[0].nnew, 0u);
  EXPECT_EQ(tr->noutputs, 0u);
  f4_trace_free_zp32(tr);
  f4_gb_free_zp32(gb);
}

TEST_F(Learn, SmallInputs) {
  struct Case {
    std::string name;
    int n;
    IntSys s;
    std::vector<std::vector<std::pair<Mon, uint64_t>>> want;
  };
  const uint32_t p = 101;
  const std::vector<Case> cases{
      // One polynomial: made monic (3 x y - 2 -> x y + 33).
      {"one", 2, {{{3, {1, 1}}, {-2, {0, 0}}}}, {{{{1, 1}, 1}, {{0, 0}, 33}}}},
      // x^2 + 1 and x: x enters first, x^2 + 1 reduces to 1.
      {"unit", 1, {{{1, {2}}, {1, {0}}}, {{1, {1}}}}, {{{{0}, 1}}}},
      // A term that vanishes modulo p is dropped: 101 x^2 + 2 y + 4 -> y + 2.
      {"vanishing", 2, {{{101, {2, 0}}, {2, {0, 1}}, {4, {0, 0}}}}, {{{{0, 1}, 1}, {{0, 0}, 2}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    input(c.n, c.s);
    f4_gb *gb = f4_learn_zp32(in, p, nullptr, nullptr, nullptr);
    const std::vector<RPoly> got = f4t::from_gb(gb);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) {
      ASSERT_EQ(got[i].size(), c.want[i].size());
      for (size_t t = 0; t < got[i].size(); t++) {
        EXPECT_EQ(got[i][t].m, c.want[i][t].first);
        EXPECT_EQ(got[i][t].c, c.want[i][t].second);
      }
    }
    f4_gb_free_zp32(gb);
  }
}

TEST_F(Learn, PrimesOutsideTheRangeAreRefused) {
  input(1, {{{1, {1}}, {1, {0}}}});
  for (uint32_t p : {0u, 1u, 2u, 4u, 1024u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
    std::string msg;
    EXPECT_EQ(catch_code([&] { f4_learn_zp32(in, p, nullptr, nullptr, nullptr); }, &msg), SARN_EINPUT) << p;
    EXPECT_EQ(msg, "not an odd prime below 2^31");
  }
  EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
  for (uint32_t p : {3u, 0x7FFFFFFFu}) {
    f4_gb *gb = f4_learn_zp32(in, p, nullptr, nullptr, nullptr);
    EXPECT_EQ(gb->npolys, 1u);
    f4_gb_free_zp32(gb);
  }
}

// Record trace without a trace pointer is a run without trace; a pointer
// without record trace receives null.
TEST_F(Learn, TraceOnlyWithItsPointer) {
  input(5, f4t::katsura(4));
  f4_options o = opts(8, 1);
  o.record_trace = 1;
  f4_stats st{};
  f4_gb *a = f4_learn_zp32(in, P30, &o, nullptr, &st);
  EXPECT_GT(st.zero_rows + st.steps, 0u);
  o.record_trace = 0;
  f4_trace *tr = (f4_trace *)&o;
  f4_gb *b = f4_learn_zp32(in, P30, &o, &tr, nullptr);
  EXPECT_EQ(tr, nullptr);
  EXPECT_TRUE(f4_gb_equal_zp32(a, b));
  f4_gb_free_zp32(a);
  f4_gb_free_zp32(b);
}

// The self-check replays the fresh trace at the learning prime and
// completes it: every step's columns and leads (also those of rows regrouped
// by signatures), the matrices within the budget.  The basis is the one
// learnt without a trace.
TEST_F(Learn, SelfCheckCompletesTheTrace) {
  input(5, f4t::cyclic(5));
  f4_gb *plain = f4_learn_zp32(in, P30, nullptr, nullptr, nullptr);
  for (uint64_t budget : {0, 2048})
    for (int sigs : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << " signatures " << sigs);
      f4_options o = opts();
      o.trace_budget = budget;
      o.record_trace = 1;
      o.row_signatures = sigs;
      f4_trace *tr = nullptr;
      f4_stats st{};
      f4_gb *gb = f4_learn_zp32(in, P30, &o, &tr, &st);
      EXPECT_TRUE(f4_gb_equal_zp32(gb, plain));
      EXPECT_GT(st.self_check, 0.0);
      EXPECT_EQ(tr->budget, budget << 20);
      EXPECT_EQ(tr->stored_bytes > 0, budget > 0);
      for (uint32_t s = 0; s < tr->nsteps; s++) {
        const f4_trace_step &ts = tr->steps[s];
        EXPECT_EQ(ts.columns_recorded, 1u);
        EXPECT_EQ(ts.leads_known, 1u);
        EXPECT_EQ(ts.rows_stored, budget ? 1u : 0u);
        EXPECT_EQ(ts.npiv, ts.nred);
        EXPECT_LE(ts.nnew, ts.ncols - ts.npiv);
        for (uint32_t i = 0; i < ts.nlow; i++) EXPECT_NE(ts.new_leads[i], 0u);
      }
      f4_trace_free_zp32(tr);
      f4_gb_free_zp32(gb);
    }
  f4_gb_free_zp32(plain);
}

// A replay that does not rebuild the learnt basis fails the check with the
// replay's status, and the raise leaves no system block behind.
TEST_F(Learn, SelfCheckFailure) {
  // x + y + 1 and y + (1 + p): at p the constant term of x vanishes, so the
  // trace is refused with status 3 at any other prime.
  const long p = 1000003;
  input(2, {{{1, {1, 0}}, {1, {0, 1}}, {1, {0, 0}}}, {{1, {0, 1}}, {1 + p, {0, 0}}}});
  f4_options o = opts();
  o.record_trace = 1;
  o.skip_check = 1;
  struct Case {
    uint32_t prime;
    uint32_t flip;  // xor into the last coefficient of the learnt basis
    const char *msg;
  };
  for (const Case &c : {Case{(uint32_t)p, 1, "internal error, the trace does not reproduce the basis (status 0)"},
                        Case{65521, 0, "internal error, the trace does not reproduce the basis (status 3)"}}) {
    SCOPED_TRACE(c.msg);
    std::string msg;
    sarn_sys_region_begin();
    EXPECT_EQ(catch_code(
                  [&] {
                    sarn_ts._sarn_sysmem_depth++;
                    f4_trace *tr = nullptr;
                    f4_gb *gb = f4_learn_zp32(in, (uint32_t)p, &o, &tr, nullptr);
                    ASSERT_EQ(gb->npolys, 2u);
                    gb->coeffs[1][gb->terms[1] - 1] ^= c.flip;
                    f4_stats st{};
                    f4_self_check(tr, in, c.prime, gb, &o, &st);
                  },
                  &msg),
              SARN_EINTERNAL);
    EXPECT_TRUE(registered().empty());
    sarn_sys_region_end();
    EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
    EXPECT_EQ(msg, c.msg);
  }
}

TEST_F(Learn, BasisComparison) {
  input(4, f4t::katsura(3));
  f4_gb *a = f4_learn_zp32(in, P30, nullptr, nullptr, nullptr);
  f4_gb *b = f4_learn_zp32(in, P30, nullptr, nullptr, nullptr);
  f4_gb *c = f4_learn_zp32(in, 65521, nullptr, nullptr, nullptr);
  EXPECT_TRUE(f4_gb_equal_zp32(a, b));
  ASSERT_GT(a->npolys, 0u);
  ASSERT_GT(a->terms[a->npolys - 1], 1u);
  EXPECT_FALSE(f4_gb_equal_zp32(a, c));  // other residues
  b->coeffs[b->npolys - 1][1] ^= 1;
  EXPECT_FALSE(f4_gb_equal_zp32(a, b));
  b->coeffs[b->npolys - 1][1] ^= 1;
  b->rows[0][1] ^= 1;
  EXPECT_FALSE(f4_gb_equal_zp32(a, b));
  b->rows[0][1] ^= 1;
  b->npolys--;
  EXPECT_FALSE(f4_gb_equal_zp32(a, b));
  b->npolys++;
  f4_gb e1{}, e2{};
  EXPECT_TRUE(f4_gb_equal_zp32(&e1, &e2));
  f4_gb_free_zp32(nullptr);
  f4_trace_free_zp32(nullptr);
  f4_gb_free_zp32(a);
  f4_gb_free_zp32(b);
  f4_gb_free_zp32(c);
}

// Every block of a result is a system block owned by the caller.
TEST_F(Learn, ResultsAreSystemBlocks) {
  input(4, f4t::katsura(3));
  f4_options o = opts();
  o.record_trace = 1;
  o.skip_check = 1;
  f4_trace *tr = nullptr;
  sarn_sys_region_begin();
  f4_gb *gb = f4_learn_zp32(in, P30, &o, &tr, nullptr);
  const uint32_t npolys = gb->npolys;
  // The basis: record, three arrays, two arrays per polynomial.
  const std::vector<void *> after_learn = registered();
  f4_gb_free_zp32(gb);
  EXPECT_EQ(after_learn.size() - registered().size(), 4u + 2 * npolys);
  f4_trace_free_zp32(tr);
  EXPECT_TRUE(registered().empty());
  sarn_sys_region_end();
  EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
}

// The benchmark systems of bench/data (tools/gen_systems.py) are the
// systems of the generators here.
TEST_F(Learn, DataFilesHoldTheSystems) {
  struct Case {
    const char *file;
    int n;
    IntSys s;
  };
  for (const Case &c : {Case{"katsura8.kf", 9, f4t::katsura(8)}, Case{"katsura9.kf", 10, f4t::katsura(9)},
                        Case{"cyclic6.kf", 6, f4t::cyclic(6)}, Case{"cyclic7.kf", 7, f4t::cyclic(7)}}) {
    SCOPED_TRACE(c.file);
    polys_bz file;
    polys_names names;
    int ch = -1;
    char msg[256];
    ASSERT_TRUE(polys_bz_read_kf(&file, &names, &ch, (std::string(SARN_SYSTEMS_DIR) + "/" + c.file).c_str(), msg,
                                 sizeof msg))
        << msg;
    EXPECT_EQ(ch, 0);
    ASSERT_EQ(file.nvars, c.n);
    f4_input *a = f4_input_new_order(&file, 0, nullptr, 0);
    input(c.n, c.s);
    ASSERT_EQ(a->npolys, in->npolys);
    for (int i = 0; i < a->npolys; i++) {
      ASSERT_EQ(a->nterms[i], in->nterms[i]);
      for (int t = 0; t < a->nterms[i]; t++) {
        EXPECT_EQ(0, memcmp(a->rows[i][t], in->rows[i][t], a->row_len * sizeof(f4_mon)));
        EXPECT_EQ(in_coeff_mod_zp32(a, i, t, P30), in_coeff_mod_zp32(in, i, t, P30));
      }
    }
    f4_input_free(a);
    polys_bz_clear(&file);
    polys_names_clear(&names);
  }
}

// ---- report lines ----

using f4t::capture;
using f4t::captured;

TEST_F(Learn, ReportLines) {
  input(1, {{{1, {2}}, {1, {0}}}, {{1, {1}}}});
  sarn_set_output(capture);
  for (int verbosity : {0, 1, 2}) {
    captured.clear();
    f4_options o = opts(1);
    o.verbosity = verbosity;
    f4_gb *gb = f4_learn_zp32(in, 101, &o, nullptr, nullptr);
    f4_gb_free_zp32(gb);
    if (verbosity < 2) {
      EXPECT_EQ(captured, "");
      continue;
    }
    EXPECT_EQ(captured,
              "step   1  deg   2  pairs      1/1      "
              "   matrix       2 x 2        up       1  low      1  new      1  zero      0\n"
              "final reduction              "
              "   matrix       1 x 1        up       0  low      1  new      1  zero      0\n"
              "recycled rows: 0% of the non-zeros of the reducers\n");
  }
  // A homogeneous input has no recycling line.
  input(2, {{{1, {2, 0}}, {1, {0, 2}}}, {{1, {1, 1}}}});
  captured.clear();
  f4_options o = opts(1);
  o.verbosity = 2;
  f4_gb_free_zp32(f4_learn_zp32(in, 101, &o, nullptr, nullptr));
  EXPECT_EQ(captured.find("recycled"), std::string::npos);
  EXPECT_NE(captured.find("final reduction"), std::string::npos);
  sarn_set_output(nullptr);
}

// Under the two-block order the step line prints the sugar of the step.
// x + y^3 (sugar 3) and x y - 1 with x > y^k: their pair has the lcm x y of
// degree 2 and the sugar 4, the sugar of y (x + y^3) - (x y - 1).
TEST_F(Learn, ReportLinesPrintTheSugarUnderTheTwoBlockOrder) {
  input(2, {{{1, {1, 0}}, {1, {0, 3}}}, {{1, {1, 1}}, {-1, {0, 0}}}}, 1);
  sarn_set_output(capture);
  captured.clear();
  f4_options o = opts(1);
  o.verbosity = 2;
  const std::vector<RPoly> G = learn(101, o);
  sarn_set_output(nullptr);
  EXPECT_EQ(captured.substr(0, captured.find('\n') + 1),
            "step   1  deg   4  pairs      1/1      "
            "   matrix       2 x 3        up       1  low      1  new      1  zero      0\n");
  // The basis {y^4 + 1, x + y^3}.
  ASSERT_EQ(G.size(), 2u);
  EXPECT_EQ(f4t::show(G[0]), "1*x2^4 + 1");
  EXPECT_EQ(f4t::show(G[1]), "1*x1 + 1*x2^3");
}

// ---- a raise inside the run ----

// Memory that runs out inside the run raises -6 and leaves no system block:
// in a child process whose address space is limited.
TEST_F(Learn, OutOfMemoryLeavesNoSystemBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#endif
  input(6, f4t::katsura(5));
  // Room for the tables, not for the first 16 MiB chunk of the arena.
  const int status = in_limited_child((uint64_t)12 << 20, [&] {
    std::string msg;
    int code = catch_code([&] { f4_learn_zp32(in, P30, nullptr, nullptr, nullptr); }, &msg);
    if (code != SARN_ENOMEM) return 12;
    if (!registered().empty() || sarn_sys_region_depth() != 0 || sarn_ts._sarn_sysmem_depth != 0) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
