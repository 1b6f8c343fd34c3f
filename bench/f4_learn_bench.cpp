// The F4 learning run on katsura-8/9 and cyclic-6/7 (bench/data, written by
// tools/gen_systems.py) modulo 1073741789, with the two usual option sets:
// no trace with random combinations, and a trace (kept zero terms) whose
// self-check is skipped.  The counters give the run's phase times from its
// statistics (seconds per run).  The processor build of the row reduction
// is chosen once per process: run with SARN_SIMD=none, SARN_SIMD=avx2 and
// without the variable for the three builds.
#include <benchmark/benchmark.h>

#include <string>

#include "groebner/f4_input.h"
#include "groebner/f4_learn.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/polys_text.h"

namespace {

constexpr uint32_t PRIME = 1073741789u;

void run(benchmark::State &state, const char *file, int traced) {
  if (!sarn_default_heap()->first) set_vemo_gc();
  polys_bz sys;
  polys_names names;
  int characteristic = 0;
  char msg[256];
  const std::string path = std::string(SARN_DATA_DIR) + "/" + file;
  if (!polys_bz_read_kf(&sys, &names, &characteristic, path.c_str(), msg, sizeof msg)) {
    state.SkipWithError((path + ": " + msg).c_str());
    return;
  }
  f4_input *in = f4_input_new_order(&sys, 0, msg, sizeof msg);
  f4_options o{};
  o.trace_budget = 2048;
  o.record_trace = traced;
  o.keep_zero_terms = traced;
  o.skip_check = traced;
  o.random_combinations = !traced;
  f4_stats sum{};
  uint32_t npolys = 0;
  for (auto _ : state) {
    f4_stats st{};
    f4_trace *tr = nullptr;
    f4_gb *gb = f4_learn_zp32(in, PRIME, &o, traced ? &tr : nullptr, &st);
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
  f4_input_free(in);
  polys_bz_clear(&sys);
  polys_names_clear(&names);
}

void register_all() {
  for (const char *f : {"katsura8.kf", "katsura9.kf", "cyclic6.kf", "cyclic7.kf"})
    for (int traced : {0, 1})
      benchmark::RegisterBenchmark((std::string("learn/") + f + (traced ? "/trace" : "/random")).c_str(),
                                   [f, traced](benchmark::State &s) { run(s, f, traced); })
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
