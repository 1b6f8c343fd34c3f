// The multiplication table and the operators on the DRL bases modulo
// 1073741789 of katsura-8 to 11 (D = 256 to 2048) and cyclic-7 (D = 924),
// beside FLINT's nmod_mat_mul of the dense operator matrix by D x 1 and D x 8
// blocks.  The bases come from the F4 system object once and are cached in
// the build directory (bench/quotient_basis.h).
// bench/singular_kbase.sh times a peer on the same systems.
//
// fill_full/<system>: one iteration is table_zp32_init + _fill + _full (all
//   multiplication matrices); counters: D, products (L), computed rows,
//   stored values.
// cyclic_last/<system>: init + fill + _cyclic of the last variable;
//   counter: computed rows.
// apply/<system>/<k>: k products (1 or 8) of a vector by the last variable's
//   operator (mulop_zp32_apply); counters: D, entries and nonzeros of the
//   operator.
// mul_var/<system>/<k>: the same products through table_zp32_mul_var.
// flint_mul/<system>/<k>: nmod_mat_mul of the dense D x D operator by a
//   D x k block (FLINT has no matrix-vector product in 2.9).
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "quotient/mulop.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "quotient_basis.h"
#include "runtime/sarn_error.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura8", "katsura9", "katsura10", "katsura11", "cyclic7"};

// A system's basis and quotient for one benchmark.
struct Setup {
  Computation c;
  polys_zp32 basis;
  vec_intgr lead;
  quotient q;
  bool ok = false;
  Setup(benchmark::State &state, const char *name) {
    if (!basis_of(state, name, &basis)) return;
    zp32_set_modulus(P);
    vec_intgr_init(&lead);
    polys_zp32_leading(&lead, &basis);
    if (quotient_build(&q, basis.nvars, &lead, basis.npolys) != QUOTIENT_BUILT) {
      state.SkipWithError("not zero-dimensional");
      return;
    }
    ok = true;
    state.counters["D"] = q.dim;
  }
  void end(benchmark::State &state) { c.end(state); }
};

void fill_full(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  table_zp32 t;
  for (auto _ : state) {
    mark_heap(s.c.h);
    table_zp32_init(&t, &s.q);
    table_zp32_fill(&t, &s.basis);
    table_zp32_full(&t);
    benchmark::DoNotOptimize(t.values.data);
    state.counters["computed"] = t.computed;
    state.counters["values"] = t.values.dim;
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  state.counters["products"] = s.q.nprod;
  s.end(state);
}

void cyclic_last(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  table_zp32 t;
  for (auto _ : state) {
    mark_heap(s.c.h);
    table_zp32_init(&t, &s.q);
    table_zp32_fill(&t, &s.basis);
    table_zp32_cyclic(&t, s.q.nvars - 1);
    state.counters["computed"] = t.computed;
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

// The full table and the operator of the last variable.
struct Operator {
  table_zp32 t;
  mulop_zp32 op;
  std::vector<uint32_t> x;
  void make(Setup &s, benchmark::State &state, int k) {
    table_zp32_init(&t, &s.q);
    table_zp32_fill(&t, &s.basis);
    table_zp32_full(&t);
    mulop_zp32_assemble(&op, &t, s.q.nvars - 1);
    mulop_shape shape;
    mulop_zp32_shape(&shape, &op);
    state.counters["entries"] = shape.entries;
    state.counters["nonzeros"] = shape.nonzeros;
    std::mt19937_64 rng(1);
    x.resize((size_t)s.q.dim * k);
    for (auto &c : x) c = (uint32_t)(rng() % P);
  }
};

void apply(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int k = (int)state.range(0), D = s.q.dim;
  Operator o;
  o.make(s, state, k);
  std::vector<uint32_t> out((size_t)D);
  for (auto _ : state)
    for (int i = 0; i < k; i++) {
      mulop_zp32_apply(out.data(), &o.op, o.x.data() + (size_t)i * D, &o.t);
      benchmark::DoNotOptimize(out.data());
    }
  s.end(state);
}

void mul_var(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int k = (int)state.range(0), D = s.q.dim;
  Operator o;
  o.make(s, state, k);
  std::vector<uint32_t> out((size_t)D);
  for (auto _ : state)
    for (int i = 0; i < k; i++) {
      table_zp32_mul_var(&o.t, o.x.data() + (size_t)i * D, D, s.q.nvars - 1, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  s.end(state);
}

void flint_mul(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int k = (int)state.range(0), D = s.q.dim;
  Operator o;
  o.make(s, state, k);
  // The operator as a dense matrix: column j is x_v m_j.
  nmod_mat_t a, b, c;
  nmod_mat_init(a, D, D, P);
  nmod_mat_init(b, D, k, P);
  nmod_mat_init(c, D, k, P);
  for (int i = 0; i < o.op.nsingle; i++)
    nmod_mat_entry(a, o.op.single_dst.data[i], o.op.single_src.data[i]) = 1;
  for (int d = 0; d < o.op.ndense; d++)
    for (int i = 0; i < o.op.dense_len.data[d]; i++)
      nmod_mat_entry(a, i, o.op.dense_col.data[d]) = o.op.block.data[(size_t)d * D + i];
  for (int i = 0; i < D; i++)
    for (int j = 0; j < k; j++) nmod_mat_entry(b, i, j) = o.x[(size_t)j * D + i];
  for (auto _ : state) {
    nmod_mat_mul(c, a, b);
    benchmark::DoNotOptimize(c->entries);
  }
  nmod_mat_clear(a);
  nmod_mat_clear(b);
  nmod_mat_clear(c);
  s.end(state);
}

const int registered = [] {
  for (const char *name : SYSTEMS) {
    std::string n = name;
    benchmark::RegisterBenchmark(("fill_full/" + n).c_str(), [name](benchmark::State &s) { fill_full(s, name); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("cyclic_last/" + n).c_str(), [name](benchmark::State &s) { cyclic_last(s, name); })
        ->Unit(benchmark::kMillisecond);
    for (auto [label, fn] : {std::pair<const char *, void (*)(benchmark::State &, const char *)>{"apply/", apply},
                             {"mul_var/", mul_var}, {"flint_mul/", flint_mul}})
      benchmark::RegisterBenchmark((label + n).c_str(), [name, fn = fn](benchmark::State &s) { fn(s, name); })
          ->Arg(1)
          ->Arg(8)
          ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
