// Settings, candidate figures, the candidate log and its text, the form texts
// and the step totals of the RUR modulo a prime.
#include "rur/rur_zp_log_impl.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>

#include "quotient/mulop_impl.h"
#include "runtime/sarn_sort.h"

namespace {

int clock_reads = 0;
double counting_clock() {
  clock_reads++;
  return 1.0 * clock_reads;
}

std::string log_text() {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  rur_zp_write_candidates(f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Runs first in the process: the environment is read at the first call that
// finds no setting, and never again.
TEST(RurZpLog, EngineSettingOrder) {
  setenv("RUR_MODP_ENGINE", "FGLM", 1);  // the name is matched exactly: another case is engine 0
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_TABLE);
  setenv("RUR_MODP_ENGINE", "wiedemann", 1);
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_TABLE);  // read once
  EXPECT_EQ(rur_zp_set_engine(RUR_ENGINE_WIEDEMANN), 1);
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_WIEDEMANN);
  EXPECT_EQ(rur_zp_set_engine(3), 0);
  EXPECT_EQ(rur_zp_set_engine(-1), 0);
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_WIEDEMANN);
  rur_zp_set_thread_engine(RUR_ENGINE_FGLM);
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_FGLM);
  int other = -2;
  std::thread([&] { other = rur_zp_engine(); }).join();  // the override is the calling thread's
  EXPECT_EQ(other, RUR_ENGINE_WIEDEMANN);
  rur_zp_set_thread_engine(3);
  EXPECT_EQ(rur_zp_engine(), RUR_ENGINE_WIEDEMANN);
  EXPECT_EQ(rur_zp_has_engine(2), 1);
  EXPECT_EQ(rur_zp_has_engine(-1), 0);
  rur_zp_set_engine(RUR_ENGINE_TABLE);
  unsetenv("RUR_MODP_ENGINE");
}

TEST(RurZpLog, MultiplicitiesAndSearchThreads) {
  EXPECT_EQ(rur_zp_multiplicities(), 0);
  EXPECT_EQ(rur_zp_set_multiplicities(9), 1);
  EXPECT_EQ(rur_zp_multiplicities(), 1);
  EXPECT_EQ(rur_zp_set_thread_multiplicities(0), 0);
  EXPECT_EQ(rur_zp_multiplicities(), 0);
  EXPECT_EQ(rur_zp_set_thread_multiplicities(7), 1);
  EXPECT_EQ(rur_zp_set_thread_multiplicities(-5), -1);
  EXPECT_EQ(rur_zp_multiplicities(), 1);
  EXPECT_EQ(rur_zp_set_multiplicities(0), 0);
  EXPECT_EQ(rur_zp_search_threads(), 1);
  rur_zp_set_search_threads(4);
  EXPECT_EQ(rur_zp_search_threads(), 4);
  rur_zp_set_search_threads(0);
  EXPECT_EQ(rur_zp_search_threads(), 1);
}

TEST(RurZpLog, FormTexts) {
  const int c[] = {3, -17, 0, 100};
  char buf[300];
  memset(buf, 'x', sizeof buf);
  rur_zp_form_string(buf, 0, c, 4);
  EXPECT_EQ(buf[0], 'x');  // size 0 writes nothing
  rur_zp_form_string(buf, 8, c, 4);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(buf[1], 'x');
  memset(buf, 'x', sizeof buf);
  rur_zp_form_string(buf, 16, c, 4);
  EXPECT_STREQ(buf, "");  // stops at once: the text has reached size - 16
  rur_zp_form_string(buf, 300, c, 4);
  EXPECT_STREQ(buf, "3,-17,0,100");
  // Many coefficients: the text stops after the print that reaches 284
  // characters and never leaves the buffer.
  int many[200];
  for (int i = 0; i < 200; i++) many[i] = -1000000 - i;
  memset(buf, 'x', sizeof buf);
  rur_zp_form_string(buf, 300, many, 200);
  const size_t len = strlen(buf);
  EXPECT_GE(len, 284u);
  EXPECT_LT(len, 300u);
  EXPECT_EQ(len % 9, 8u);  // whole prints: "-1000000" then ",-1000001", ...
  // The pending form text of the log: cut after the print that passes 240.
  rur_zp_note_form(many, 200);
  EXPECT_EQ(sarn_have_next_form_t, 1);
  const size_t n = strlen(sarn_next_form_t);
  EXPECT_GE(n, 240u);
  EXPECT_LT(n, 240u + 9);
  sarn_have_next_form_t = 0;
}

TEST(RurZpLog, StepsOffMakeNoEntryAndReadNoClock) {
  rur_steps_clock = counting_clock;
  rur_steps_enable(0);
  rur_zp32_search_times_reset();
  clock_reads = 0;
  const int c[] = {1, 2};
  rur_zp_note_form(c, 2);
  rur_cand_start s;
  cand_begin(&s);
  cand_note_degrees(4, 3, 5);
  cand_end(&s, 1);
  cand_log(RUR_CAND_KEPT, 0, -1, 0.0);
  EXPECT_EQ(sarn_have_next_form_t, 0);  // each candidate still drops the form text
  EXPECT_EQ(tlog_n, 0);
  EXPECT_EQ(rur_zp_cand_log(0, 1, -1, 1, 1, 0, 0, 0, 0, 0, 0, "x"), nullptr);
  EXPECT_EQ(clock_reads, 0);
  rur_zp_times t;
  rur_zp_search_times(&t);
  EXPECT_EQ(t.candidates, 1);
  EXPECT_EQ(t.computed, 1);
  EXPECT_EQ(t.wall, 0.0);
  for (int i = 0; i < RUR_STEP_SLOTS; i++) EXPECT_EQ(t.steps[i], 0.0);
  int dm, ds, D;
  rur_zp_last_degrees(&dm, &ds, &D);
  EXPECT_EQ(dm, 4);
  EXPECT_EQ(ds, 3);
  EXPECT_EQ(D, 5);
  rur_zp_last_degrees(nullptr, nullptr, nullptr);
  rur_steps_clock = sarn_clock;
}

TEST(RurZpLog, CandidateLogAndItsText) {
  rur_steps_clock = counting_clock;
  rur_steps_enable(1);
  rur_zp32_search_times_reset();
  clock_reads = 0;
  // A candidate: clock 1 at its start, 2 at its end; slots 3 and 6 grow.
  rur_cand_start s;
  cand_begin(&s);
  sarn_rur_steps[RUR_STEP_COORD] += 0.25;
  sarn_rur_steps[RUR_STEP_ELIM] += 0.5;
  cand_note_degrees(6, 4, 6);
  sarn_mulop_last_shape.singletons = 3;
  sarn_mulop_last_shape.dense = 2;
  sarn_mulop_last_shape.entries = 9;
  sarn_mulop_last_shape.nonzeros = 8;
  EXPECT_DOUBLE_EQ(cand_end(&s, 1), 0.5);
  const int form[] = {1, -2, 3};
  rur_zp_note_form(form, 3);
  cand_log(RUR_CAND_REFUSED, 2, 1, 1.0);
  ASSERT_EQ(tlog_n, 1);
  // A pruned candidate of variable 0 and an error outcome, given directly.
  rur_zp_cand_log(0, RUR_CAND_PRUNED, -1, 5, 2, 0.5, 0, 0, 0, 0, -1.0, nullptr);
  rur_zp_cand_log(1, -4, -1, -1, -1, 0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(tlog[1].coord, 0.0);  // a negative coord time is stored as 0
  const std::string text = log_text();
  EXPECT_EQ(text,
            "cand: i=1 of=3 kind=form sep=3 form=1,-2,3 outcome=refused fail_var=2 deg_minpoly=6 deg_squarefree=4 "
            "wall=1.000 sym=0.000 minpoly=0.000 bivlex=0.000 charpoly=0.000 coord=0.250 products=0.000 elim=0.500 "
            "op_single=3 op_dense=2 op_entries=9 op_nnz=8 D=6 w_products=0 w_certified=0 w_degree=-1\n"
            "cand: i=2 of=3 kind=var sep=1 form=- outcome=pruned fail_var=0 deg_minpoly=5 deg_squarefree=2 "
            "wall=0.500 sym=0.000 minpoly=0.000 bivlex=0.000 charpoly=0.000 coord=0.000 \n"
            "cand: i=3 of=3 kind=var sep=2 form=- outcome=error fail_var=0 deg_minpoly=-1 deg_squarefree=-1 "
            "wall=0.000 sym=0.000 minpoly=0.000 bivlex=0.000 charpoly=0.000 coord=0.000 \n");
  rur_zp_times t;
  rur_zp_search_times(&t);
  EXPECT_EQ(t.candidates, 1);
  EXPECT_DOUBLE_EQ(t.wall, 1.0);
  EXPECT_DOUBLE_EQ(t.last[RUR_STEP_COORD], 0.25);
  EXPECT_DOUBLE_EQ(t.steps[RUR_STEP_ELIM], 0.5);
  // The 17th entry grows the log from 16 to 32 entries.
  rur_zp_cand_reset();
  EXPECT_EQ(tlog_n, 0);
  EXPECT_EQ(tlog_cap, 16);
  for (int i = 0; i < 16; i++) rur_zp_cand_log(i, 1, -1, 1, 1, 0, 0, 0, 0, 0, 0, "e");
  EXPECT_EQ(tlog_cap, 16);
  rur_zp_cand_log(16, 1, -1, 1, 1, 0, 0, 0, 0, 0, 0, "e");
  EXPECT_EQ(tlog_cap, 32);
  EXPECT_EQ(tlog_n, 17);
  EXPECT_STREQ(tlog[16].extra, "e");
  EXPECT_EQ(tlog[0].var, 0);
  rur_zp_cand_reset();
  rur_steps_enable(0);
  rur_steps_clock = sarn_clock;
}

TEST(RurZpLog, OutcomeNames) {
  EXPECT_STREQ(rur_zp_outcome_name(1), "kept");
  EXPECT_STREQ(rur_zp_outcome_name(-1000), "pruned");
  EXPECT_STREQ(rur_zp_outcome_name(0), "refused");
  EXPECT_STREQ(rur_zp_outcome_name(-2000), "error");
  EXPECT_STREQ(rur_zp_outcome_name(-3), "error");
}

TEST(RurZpLog, FlushAddsToTotalsOnlyWhileOn) {
  rur_zp_steps_global_reset();
  rur_zp32_search_times_reset();
  sarn_rur_steps[RUR_STEP_SYM] = 1.5;
  sarn_search_times.candidates = 3;
  rur_zp_steps_flush();  // steps off: nothing moves
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_SYM], 1.5);
  rur_steps_enable(1);
  // Two threads flush their own figures into the totals.
  std::thread other([] {
    sarn_rur_steps[RUR_STEP_SYM] = 0.5;
    sarn_search_times.candidates = 2;
    sarn_search_times.computed = 1;
    sarn_search_times.wall = 2.0;
    rur_zp_steps_flush();
  });
  sarn_search_times.computed = 2;
  sarn_search_times.wall = 1.0;
  rur_zp_steps_flush();
  other.join();
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_SYM], 0.0);
  EXPECT_EQ(sarn_search_times.candidates, 0);
  double steps[7];
  int cands = 0, computed = 0;
  double wall = 0;
  rur_zp_steps_global(steps, &cands, &computed, &wall);
  EXPECT_DOUBLE_EQ(steps[RUR_STEP_SYM], 2.0);
  EXPECT_EQ(cands, 5);
  EXPECT_EQ(computed, 3);
  EXPECT_DOUBLE_EQ(wall, 3.0);
  rur_zp_steps_global_reset();
  rur_zp_steps_global(steps, &cands, nullptr, nullptr);
  EXPECT_EQ(cands, 0);
  EXPECT_EQ(steps[RUR_STEP_SYM], 0.0);
  rur_steps_enable(0);
}

}  // namespace
