// The F4 learning run under the two-block elimination order (DRL on the
// first k variables, ties by DRL on the others): cyclic-6 with a block of 4
// at 7 and 2^31 - 1, katsura-7 (8 unknowns) with blocks of 6 and 7, and
// smaller systems with blocks (bench/data, tools/gen_systems.py).  Two
// option sets as in f4_learn_bench: no trace with random combinations (the
// basis modulo one prime), and a trace with kept zero terms whose
// self-check is skipped (the learning of the system object).  Counters:
// steps, polys (basis size), maxdeg (the largest degree or sugar a step
// selected), and the run's phase times in seconds.  bench/singular_block.sh
// times a peer on the same cases.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "groebner/f4_input.h"
#include "groebner/f4_learn.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/polys_text.h"

namespace {

struct Case {
  const char *file;
  int block;
  uint32_t prime;
};

const Case CASES[] = {
    {"cyclic6.kf", 4, 7u},           {"cyclic6.kf", 4, 2147483647u}, {"katsura7.kf", 6, 2147483647u},
    {"katsura7.kf", 7, 2147483647u}, {"cyclic5.kf", 2, 1073741789u}, {"cyclic6.kf", 3, 1073741789u},
    {"katsura5.kf", 3, 1073741789u}, {"katsura5.kf", 5, 1073741789u},
};

// The largest degree printed on the step lines ("step %3u  deg %3u ...";
// the text reaches the hook as one "%s" argument).
int max_step_degree;
void step_lines(FILE *, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const char *text = va_arg(ap, const char *);
  va_end(ap);
  unsigned step, d;
  if (sscanf(text, "step %u deg %u", &step, &d) == 2 && (int)d > max_step_degree) max_step_degree = (int)d;
}

void run(benchmark::State &state, const Case &c, int traced) {
  if (!sarn_default_heap()->first) set_vemo_gc();
  polys_bz sys;
  polys_names names;
  int characteristic = 0;
  char msg[256];
  const std::string path = std::string(SARN_DATA_DIR) + "/" + c.file;
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path.c_str(), msg, sizeof msg)) {
    state.SkipWithError((path + ": " + msg).c_str());
    return;
  }
  f4_input *in = f4_input_new_order(&sys, c.block, msg, sizeof msg);
  f4_options o{};
  o.trace_budget = 2048;
  o.record_trace = traced;
  o.keep_zero_terms = traced;
  o.skip_check = traced;
  o.random_combinations = !traced;
  f4_stats sum{};
  uint32_t npolys = 0;
  max_step_degree = 0;
  for (auto _ : state) {
    f4_stats st{};
    f4_trace *tr = nullptr;
    // The step lines give the largest selected degree; they cost nothing
    // next to a step.
    o.verbosity = 2;
    sarn_set_output(step_lines);
    f4_gb *gb = f4_learn_zp32(in, c.prime, &o, traced ? &tr : nullptr, &st);
    sarn_set_output(nullptr);
    npolys = gb->npolys;
    f4_gb_free_zp32(gb);
    f4_trace_free_zp32(tr);
    sum.update += st.update;
    sum.selection += st.selection;
    sum.symbolic += st.symbolic;
    sum.matrix += st.matrix;
    sum.reduction += st.reduction;
    sum.after_reduction += st.after_reduction;
    sum.steps = st.steps;
  }
  const double n = (double)state.iterations();
  state.counters["update"] = sum.update / n;
  state.counters["select"] = sum.selection / n;
  state.counters["symbolic"] = sum.symbolic / n;
  state.counters["matrix"] = sum.matrix / n;
  state.counters["reduce"] = sum.reduction / n;
  state.counters["after"] = sum.after_reduction / n;
  state.counters["steps"] = sum.steps;
  state.counters["polys"] = npolys;
  state.counters["maxdeg"] = max_step_degree;
  f4_input_free(in);
  polys_bz_clear(&sys);
  polys_names_clear(&names);
}

void register_all() {
  for (const Case &c : CASES)
    for (int traced : {0, 1})
      benchmark::RegisterBenchmark((std::string("learn/") + c.file + "/block:" + std::to_string(c.block) +
                                    "/p:" + std::to_string(c.prime) + (traced ? "/trace" : "/random"))
                                       .c_str(),
                                   [&c, traced](benchmark::State &s) { run(s, c, traced); })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
