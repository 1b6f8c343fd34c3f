// Replays of an F4 trace: the image at the learning prime and at many other
// primes against fresh learning runs there, budgets that store every matrix
// or none, the statistics of a replay, the refusal statuses on crafted
// unlucky primes and mismatched inputs, the warm-up rule, the internal
// errors of an inconsistent trace, the arguments, and the report lines.
#include "groebner/f4_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/f4_trace.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using f4t::IntSys;
using f4t::Mon;

constexpr uint32_t P30 = 1073741789u;

f4_options traced(uint64_t budget = 2048, int lanes = 0, int signatures = 0) {
  f4_options o{};
  o.record_trace = 1;
  o.trace_budget = budget;
  o.lanes = lanes;
  o.row_signatures = signatures;
  o.keep_zero_terms = 1;
  return o;
}

// The k largest primes below p.
std::vector<uint32_t> primes_below(uint32_t p, int k) {
  std::vector<uint64_t> out(k);
  sarn_primes_draw(out.data(), k, p, nullptr);
  return std::vector<uint32_t>(out.begin(), out.end());
}

struct Sys {
  std::string name;
  int n;
  IntSys s;
  int block;
};

class Apply : public ::testing::Test {
 protected:
  struct Input {
    polys_bz sys;
    f4_input *in;
  };
  std::vector<Input> inputs;
  std::vector<f4_trace *> traces;

  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
  }
  void TearDown() override {
    for (f4_trace *t : traces) f4_trace_free_zp32(t);
    for (Input &i : inputs) {
      f4_input_free(i.in);
      polys_bz_clear(&i.sys);
    }
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  f4_input *input(int n, const IntSys &s, int block = 0) {
    Input i;
    f4t::make_bz(&i.sys, n, s);
    char msg[256];
    i.in = f4_input_new_order(&i.sys, block, msg, sizeof msg);
    EXPECT_NE(i.in, nullptr) << msg;
    inputs.push_back(i);
    return i.in;
  }
  // Learns with a trace; the basis's coefficients, output after output.
  f4_trace *learn(f4_input *in, uint32_t p, const f4_options &o, std::vector<uint32_t> *image = nullptr) {
    f4_trace *tr = nullptr;
    f4_gb *gb = f4_learn_zp32(in, p, &o, &tr, nullptr);
    traces.push_back(tr);
    if (image) {
      image->clear();
      for (uint32_t i = 0; i < gb->npolys; i++) image->insert(image->end(), gb->coeffs[i], gb->coeffs[i] + gb->terms[i]);
    }
    f4_gb_free_zp32(gb);
    return tr;
  }
};

uint64_t image_size(const f4_trace *tr) {
  uint64_t n = 0;
  for (uint32_t o = 0; o < tr->noutputs; o++) n += tr->terms[tr->outputs[o]];
  return n;
}

// Replays into a fresh image; the status, or -1 when the replay's result
// and status disagree.
int replay(const f4_trace *tr, const f4_input *in, uint32_t p, std::vector<uint32_t> *image,
           const f4_options *o = nullptr, f4_stats *st = nullptr) {
  image->assign(image_size(tr) + 1, 0xDEADBEEF);
  int status = -99;
  const int ok = f4_apply_flat_zp32(tr, in, p, image->data(), &status, o, st);
  EXPECT_EQ(image->back(), 0xDEADBEEF) << "written beyond the image";
  image->pop_back();
  return ok == (status == 0) ? status : -1;
}

// The learnt basis at q, laid on the trace's support: every term of the
// fresh basis must be a support monomial of its polynomial.
std::vector<uint32_t> on_support(const f4_trace *tr, const f4_gb *gb) {
  EXPECT_EQ(gb->npolys, tr->noutputs);
  std::vector<uint32_t> out;
  const int L = tr->table->row_len;
  for (uint32_t o = 0; o < tr->noutputs && o < gb->npolys; o++) {
    const uint32_t k = tr->outputs[o];
    uint32_t g = 0;
    for (uint32_t t = 0; t < tr->terms[k]; t++) {
      const f4_mon *m = tr->table->rows + (uint64_t)tr->mons[k][t] * L;
      const bool here = g < gb->terms[o] && memcmp(gb->rows[o] + (uint64_t)g * L, m, L * sizeof(f4_mon)) == 0;
      out.push_back(here ? gb->coeffs[o][g++] : 0);
    }
    EXPECT_EQ(g, gb->terms[o]) << "a term outside the support in polynomial " << o;
  }
  return out;
}

std::vector<Sys> systems() {
  return {{"katsura-4", 5, f4t::katsura(4), 0},
          {"cyclic-5", 5, f4t::cyclic(5), 0},
          {"dense-4 block 2", 4, f4t::random_dense(4, 3, 2, 9), 2},
          {"katsura-3 block 2", 4, f4t::katsura(3), 2}};
}

// The self-check warms the trace up; a replay at the learning prime then
// gives the learnt coefficients, for every lane choice and with the rows
// regrouped by signatures (whose leads the warm-up learns).
TEST_F(Apply, LearningPrimeGivesTheLearntBasis) {
  for (const Sys &c : systems()) {
    f4_input *in = input(c.n, c.s, c.block);
    for (int lanes : {0, 1, 8})
      for (int sigs : {0, 1}) {
        SCOPED_TRACE(c.name + " lanes " + std::to_string(lanes) + " signatures " + std::to_string(sigs));
        std::vector<uint32_t> learnt, image;
        const f4_options o = traced(2048, lanes, sigs);
        f4_trace *tr = learn(in, P30, o, &learnt);
        for (uint32_t s = 0; s < tr->nsteps; s++) {
          EXPECT_EQ(tr->steps[s].columns_recorded, 1u);
          EXPECT_EQ(tr->steps[s].leads_known, 1u);
          EXPECT_EQ(tr->steps[s].rows_stored, 1u);
        }
        EXPECT_EQ(replay(tr, in, P30, &image, &o), 0);
        EXPECT_EQ(image, learnt);
        EXPECT_EQ(replay(tr, in, P30, &image), 0);  // null options: lanes chosen per step
        EXPECT_EQ(image, learnt);
      }
  }
}

// At 100 other primes a replay gives what a learning run there gives, on the
// learnt support; traces that store every matrix or none agree.
TEST_F(Apply, OtherPrimesMatchLearningThere) {
  struct Case {
    Sys sys;
    int primes;
  };
  std::vector<Case> cases{{{"katsura-5", 6, f4t::katsura(5), 0}, 100},
                          {{"cyclic-5", 5, f4t::cyclic(5), 0}, 20},
                          {{"dense-4 block 2", 4, f4t::random_dense(4, 3, 2, 9), 2}, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sys.name);
    f4_input *in = input(c.sys.n, c.sys.s, c.sys.block);
    f4_trace *all = learn(in, P30, traced(2048));
    f4_trace *none = learn(in, P30, traced(0));
    EXPECT_EQ(none->stored_bytes, 0u);
    EXPECT_GT(all->stored_bytes, 0u);
    for (uint32_t s = 0; s < none->nsteps; s++) EXPECT_EQ(none->steps[s].rows_stored, 0u);
    for (uint32_t q : primes_below(P30, c.primes)) {
      SCOPED_TRACE(q);
      std::vector<uint32_t> a, b;
      ASSERT_EQ(replay(all, in, q, &a), 0);
      ASSERT_EQ(replay(none, in, q, &b), 0);
      EXPECT_EQ(a, b);
      f4_gb *gb = f4_learn_zp32(in, q, nullptr, nullptr, nullptr);
      EXPECT_EQ(a, on_support(all, gb));
      f4_gb_free_zp32(gb);
    }
  }
}

// A budget between none and all stores the steps that fit: a trace learnt
// without its self-check, warmed up here under a budget in bytes.
TEST_F(Apply, BudgetStoresWhatFits) {
  f4_input *in = input(6, f4t::katsura(5));
  const f4_trace *all = learn(in, P30, traced(2048));
  f4_options o = traced();
  o.skip_check = 1;
  f4_trace *part = nullptr;
  f4_gb *gb = f4_learn_zp32(in, P30, &o, &part, nullptr);
  traces.push_back(part);
  part->budget = all->stored_bytes / 2;
  f4_stats st{};
  sarn_ts._sarn_sysmem_depth++;
  sarn_sys_region_begin();
  f4_self_check(part, in, P30, gb, &o, &st);
  sarn_sys_region_end();
  sarn_ts._sarn_sysmem_depth--;
  f4_gb_free_zp32(gb);
  EXPECT_GT(st.self_check, 0.0);
  EXPECT_LE(part->stored_bytes, part->budget);
  uint32_t stored = 0;
  for (uint32_t s = 0; s < part->nsteps; s++) {
    stored += part->steps[s].rows_stored;
    EXPECT_EQ(part->steps[s].columns_recorded, 1u);
  }
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, part->nsteps);
  std::vector<uint32_t> a, b;
  for (uint32_t q : primes_below(P30 - 1000, 3)) {
    ASSERT_EQ(replay(all, in, q, &a), 0);
    ASSERT_EQ(replay(part, in, q, &b), 0);
    EXPECT_EQ(a, b);
  }
}

// A replay reduces the recorded rows only: no zero reduction, no other row.
TEST_F(Apply, StatisticsShowOnlyTheTraceRows) {
  f4_input *in = input(5, f4t::cyclic(5));
  f4_stats learnt{};
  f4_trace *tr = nullptr;
  const f4_options o = traced(0);
  f4_gb_free_zp32(f4_learn_zp32(in, P30, &o, &tr, &learnt));
  traces.push_back(tr);
  EXPECT_GT(learnt.zero_rows, 0u);
  EXPECT_GT(learnt.self_check, 0.0);
  uint64_t nred = 0, nlow = 0, ncols = 0;
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    nred += tr->steps[s].nred;
    nlow += tr->steps[s].nlow;
    ncols += tr->steps[s].ncols;
  }
  for (uint64_t budget : {0, 2048}) {
    SCOPED_TRACE(budget);
    f4_trace *t = budget ? learn(in, P30, traced(budget)) : tr;
    f4_stats st;
    memset(&st, 0xFF, sizeof st);
    std::vector<uint32_t> image;
    ASSERT_EQ(replay(t, in, 1000003, &image, nullptr, &st), 0);
    EXPECT_EQ(st.steps, tr->nsteps);
    EXPECT_EQ(st.rows_to_reduce, nlow);
    EXPECT_EQ(st.reducer_rows, nred);
    EXPECT_EQ(st.columns, ncols);
    EXPECT_EQ(st.zero_rows, 0u);
    EXPECT_LT(st.rows_to_reduce, learnt.rows_to_reduce);
    EXPECT_EQ(st.update + st.selection + st.after_reduction + st.self_check, 0.0);
    EXPECT_GT(st.total, 0.0);
    EXPECT_GE(st.total, st.symbolic + st.matrix + st.reduction);
    // Only a rebuilding replay converts rows into streams.
    EXPECT_EQ(st.run_columns + st.literal_columns > 0, budget == 0);
  }
}

// Crafted inputs, learnt at P30 and replayed at a prime q that is unlucky
// for them.  Variables x, y, z (DRL, x > y > z).
TEST_F(Apply, RefusalsOnUnluckyPrimes) {
  const long q = 1000003, P = P30;
  struct Case {
    std::string name;
    IntSys s;
    int status;
    bool only_q;  // refused at q only, not at every prime but P30
  };
  const Mon x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, one{0, 0, 0}, xy{1, 1, 0}, x2{2, 0, 0}, y2{0, 2, 0};
  const std::vector<Case> cases{
      // x + y and x + (1 + q) y: the row of the second vanishes modulo q.
      {"row vanishes", {{{1, x}, {1, y}}, {{1, x}, {1 + q, y}}}, 1, true},
      // A leading coefficient divisible by q.
      {"leading coefficient", {{{q, x2}, {1, y2}, {1, one}}, {{1, xy}, {1, z}}}, 2, true},
      // The row of x + (1 + q) y + z + 1 by x + y has lead y at P30, z at q.
      {"another lead", {{{1, x}, {1, y}}, {{1, x}, {1 + q, y}, {1, z}, {1, one}}}, 2, true},
      // x + y + 1 reduced by y + (1 + P30) has no constant term at P30 only.
      {"outside the support", {{{1, x}, {1, y}, {1, one}}, {{1, y}, {1 + P, one}}}, 3, false},
      // A term that vanished at P30.
      {"vanished term", {{{1, x2}, {P, xy}, {1, y2}}, {{1, y}, {1, z}}}, 4, false},
      // Two x y terms whose sum vanished at P30.
      {"cancelling terms", {{{1, x2}, {2, xy}, {P - 2, xy}, {1, y2}}, {{1, y}, {1, z}}}, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f4_input *in = input(3, c.s);
    const f4_options o = traced();
    f4_trace *tr = learn(in, P30, o);
    std::vector<uint32_t> image;
    EXPECT_EQ(replay(tr, in, P30, &image), 0);
    EXPECT_EQ(replay(tr, in, 1000033, &image), c.only_q ? 0 : c.status);
    image.assign(image_size(tr), 7);
    int status = -99;
    EXPECT_EQ(f4_apply_flat_zp32(tr, in, (uint32_t)q, image.data(), &status, &o, nullptr), 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(image, std::vector<uint32_t>(image_size(tr), 7)) << "a refusal leaves the output alone";
    // The budget does not change the verdict.
    f4_trace *rebuilt = learn(in, P30, traced(0));
    EXPECT_EQ(f4_apply_flat_zp32(rebuilt, in, (uint32_t)q, nullptr, &status, &o, nullptr), 0);
    EXPECT_EQ(status, c.status);
  }
}

// Inputs other than the one learnt on, of the same polynomial count.
TEST_F(Apply, MismatchedInputs) {
  f4_input *base = input(4, f4t::cyclic(4));
  const f4_trace *tr = learn(base, P30, traced());
  IntSys fewer = f4t::cyclic(4);
  fewer[2].pop_back();  // a term fewer in one polynomial
  IntSys wider = f4t::cyclic(4);
  for (f4t::IntPoly &f : wider)
    for (f4t::Term &t : f) t.exps.push_back(0);
  struct Case {
    std::string name;
    f4_input *in;
  };
  const std::vector<Case> cases{
      {"other system", input(4, f4t::katsura(3))},
      {"fewer terms", input(4, fewer)},
      {"other order", input(4, f4t::cyclic(4), 2)},
      {"more variables", input(5, wider)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.in->npolys, base->npolys);
    std::vector<uint32_t> image;
    EXPECT_EQ(replay(tr, c.in, 65521, &image), 4);
  }
}

// A trace whose learning skipped the self-check is never warmed up.
TEST_F(Apply, TraceWithoutWarmUp) {
  f4_input *in = input(5, f4t::katsura(4));
  f4_options o = traced();
  o.skip_check = 1;
  const f4_trace *tr = learn(in, P30, o);
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    EXPECT_EQ(tr->steps[s].columns_recorded, 0u);
    EXPECT_EQ(tr->steps[s].rows_stored, 0u);
  }
  for (uint32_t p : {P30, 65521u}) {
    int status = 77;
    std::string msg;
    EXPECT_EQ(catch_code([&] { f4_apply_flat_zp32(tr, in, p, nullptr, &status, nullptr, nullptr); }, &msg),
              SARN_EINTERNAL);
    EXPECT_EQ(msg, "trace used before its warm-up");
    EXPECT_EQ(status, 77) << "the status is written only on return";
  }
}

// An inconsistent trace raises instead of reducing a wrong matrix.
TEST_F(Apply, InconsistentTraceRaises) {
  f4_input *in = input(5, f4t::katsura(4));
  f4_trace *tr = learn(in, P30, traced(0));
  uint32_t s = 0;
  while (s < tr->nsteps && tr->steps[s].nred == 0) s++;
  ASSERT_LT(s, tr->nsteps);
  f4_trace_step *st = tr->steps + s;
  struct Case {
    const char *msg;
    uint32_t *field;
  };
  for (const Case &c : {Case{"internal error (columns)", &st->ncols}, Case{"internal error (pivots)", &st->npiv}}) {
    SCOPED_TRACE(c.msg);
    (*c.field)++;
    std::string msg;
    EXPECT_EQ(catch_code([&] { f4_apply_flat_zp32(tr, in, 65521, nullptr, nullptr, nullptr, nullptr); }, &msg),
              SARN_EINTERNAL);
    EXPECT_EQ(msg, c.msg);
    (*c.field)--;
  }
  EXPECT_EQ(f4_apply_flat_zp32(tr, in, 65521, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(Apply, PrimeOutsideTheRange) {
  f4_input *in = input(5, f4t::katsura(4));
  const f4_trace *tr = learn(in, P30, traced());
  for (uint32_t p : {0u, 1u, 2u, 4u, 65520u, 0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
    int status = 77;
    std::string msg;
    EXPECT_EQ(catch_code([&] { f4_apply_flat_zp32(tr, in, p, nullptr, &status, nullptr, nullptr); }, &msg),
              SARN_EINPUT)
        << p;
    EXPECT_EQ(msg, "not an odd prime below 2^31");
    EXPECT_EQ(status, 77);
  }
  std::vector<uint32_t> image;
  EXPECT_EQ(replay(tr, in, 0x7FFFFFFFu, &image), 0);
  const int status = replay(tr, in, 3, &image);
  EXPECT_TRUE(status >= 0 && status <= 4) << status;
}

using f4t::capture;
using f4t::captured;

TEST_F(Apply, StepLinesAboveVerbosityTwo) {
  f4_input *in = input(1, {{{1, {2}}, {1, {0}}}, {{1, {1}}}});
  const f4_trace *tr = learn(in, 101, traced());
  sarn_set_output(capture);
  for (int verbosity : {2, 3}) {
    captured.clear();
    f4_options o = traced();
    o.verbosity = verbosity;
    EXPECT_EQ(f4_apply_flat_zp32(tr, in, 103, nullptr, nullptr, &o, nullptr), 1);
    EXPECT_EQ(captured, verbosity < 3 ? "" : "   apply step   1:       2 x 2      \n   apply step   2:       1 x 1      \n");
  }
  sarn_set_output(nullptr);
}

}  // namespace
