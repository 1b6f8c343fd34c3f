// Krylov sequences on the table and the Wiedemann RUR on the DRL bases modulo
// 1073741789 of katsura-8 to 11 and cyclic-7, t the last variable, beside
// FLINT's nmod_mat_minpoly and nmod_mat_charpoly of the dense operator and
// FLINT's nmod_berlekamp_massey on the same 2D scalars as the Wiedemann
// sequence.  The bases come from the F4 system object once and are cached in
// the build directory (bench/quotient_basis.h).
// bench/singular_fglm.sh times Singular's fglm from dp to lp on the same
// systems.
//
// minpoly/<system>: krylov_zp32_first_variable of the last variable on a full
//   table; counters D, degree, entries of the operator.
// minpoly_bounded32/<system>: the same with the work bound 32; counter done
//   (1 when it did not give up).
// levels/<system>: krylov_zp32_biv_lex of every other variable on the
//   record of minpoly; counter generators (all variables).
// change_of_order/<system>: the table route from the basis: table init, fill
//   and full, the minimal polynomial and the levels of every other variable.
// charpoly/<system>: krylov_zp32_charpoly from the record of minpoly.
// wiedemann/<system>: wiedemann_zp32_rur; counters concluded, products and
//   bm_ms (the milliseconds of its Berlekamp-Massey steps per call).
// flint_minpoly/<system>, flint_charpoly/<system>: FLINT on the dense D x D
//   operator (building the matrix is not timed).
// bm/<system>: the engine's 2D Berlekamp-Massey steps (wiedemann_bm_step) on
//   2D scalars u(t^i), u drawn as the engine draws its first form.
// flint_bm/<system>: nmod_berlekamp_massey_add_points and _reduce on the same
//   scalars.
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "computation.h"
#include "quotient_basis.h"
#include "groebner/gb_f4c.h"
#include "quotient/krylov.h"
#include "quotient/mulop.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "quotient/wiedemann.h"
#include "quotient/wiedemann_impl.h"
#include "runtime/sarn_error.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura8", "katsura9", "katsura10", "katsura11", "cyclic7"};

// A system's basis, quotient and full table for one benchmark.
struct Setup {
  Computation c;
  polys_zp32 basis;
  vec_intgr lead;
  quotient q;
  table_zp32 t;
  int v = 0;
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
    table_zp32_init(&t, &q);
    table_zp32_fill(&t, &basis);
    table_zp32_full(&t);
    v = q.nvars - 1;
    ok = true;
    state.counters["D"] = q.dim;
  }
  void end(benchmark::State &state) { c.end(state); }
};

void minpoly(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  krylov_zp32 k;
  for (auto _ : state) {
    mark_heap(s.c.h);
    krylov_zp32_first_variable(&k, &s.t, s.v);
    state.counters["degree"] = k.count;
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  mulop_zp32 op;
  mulop_zp32_assemble(&op, &s.t, s.v);
  mulop_shape shape;
  mulop_zp32_shape(&shape, &op);
  state.counters["entries"] = shape.entries;
  s.end(state);
}

void minpoly_bounded(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  krylov_zp32 k;
  for (auto _ : state) {
    mark_heap(s.c.h);
    state.counters["done"] = krylov_zp32_first_variable_bounded(&k, &s.t, s.v, 32);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

int all_levels(table_zp32 *t, krylov_zp32 *k, int nvars, int v) {
  int gens = 0;
  for (int w = 0; w < nvars; w++) {
    if (w == v) continue;
    bivlex_zp32 out;
    krylov_zp32_biv_lex(&out, t, k, w);
    gens += out.ngens;
    bivlex_zp32_clear(&out);
  }
  return gens;
}

void levels(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &s.t, s.v);
  for (auto _ : state) {
    mark_heap(s.c.h);
    state.counters["generators"] = all_levels(&s.t, &k, s.q.nvars, s.v);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

void change_of_order(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  for (auto _ : state) {
    mark_heap(s.c.h);
    table_zp32 t;
    table_zp32_init(&t, &s.q);
    table_zp32_fill(&t, &s.basis);
    table_zp32_full(&t);
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &t, s.v);
    state.counters["generators"] = all_levels(&t, &k, s.q.nvars, s.v);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

void charpoly(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &s.t, s.v);
  for (auto _ : state) {
    mark_heap(s.c.h);
    vec_zp32 out;
    vec_zp32_init(&out);
    krylov_zp32_charpoly(&out, &k, &s.t, s.v, nullptr, nullptr);
    benchmark::DoNotOptimize(out.data);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

void wiedemann(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int n = s.q.nvars;
  std::vector<int> positions(n);
  for (int j = 0; j < n; j++) positions[j] = table_zp32_var_position(&s.t, j);
  wiedemann_zp32_stats_reset();
  int calls = 0;
  for (auto _ : state) {
    mark_heap(s.c.h);
    dup_zp32 elim, mp;
    vec_zp32_init(&elim);
    vec_zp32_init(&mp);
    std::vector<dup_zp32> coords(n);
    for (auto &c : coords) vec_zp32_init(&c);
    state.counters["concluded"] = wiedemann_zp32_rur(&elim, &mp, coords.data(), positions.data(), n, &s.t, s.v);
    calls++;
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  wiedemann_stats st;
  wiedemann_zp32_stats(&st);
  state.counters["products"] = calls ? st.products / calls : 0;
  state.counters["bm_ms"] = calls ? 1000.0 * st.t_bm / calls : 0;
  s.end(state);
}

// The dense operator of the last variable: column j is x_v m_j.
void dense_operator(nmod_mat_t a, Setup &s) {
  const int D = s.q.dim;
  mulop_zp32 op;
  mulop_zp32_assemble(&op, &s.t, s.v);
  nmod_mat_init(a, D, D, P);
  for (int i = 0; i < op.nsingle; i++) nmod_mat_entry(a, op.single_dst.data[i], op.single_src.data[i]) = 1;
  for (int d = 0; d < op.ndense; d++)
    for (int i = 0; i < op.dense_len.data[d]; i++)
      nmod_mat_entry(a, i, op.dense_col.data[d]) = op.block.data[(size_t)d * D + i];
  mulop_zp32_clear(&op);
}

void flint_minpoly(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  nmod_mat_t a, b;
  dense_operator(a, s);
  nmod_mat_init(b, s.q.dim, s.q.dim, P);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  for (auto _ : state) {
    nmod_mat_set(b, a);  // nmod_mat_minpoly leaves its matrix as it was, this keeps both peers alike
    nmod_mat_minpoly(f, b);
    state.counters["degree"] = (double)nmod_poly_degree(f);
  }
  nmod_poly_clear(f);
  nmod_mat_clear(b);
  nmod_mat_clear(a);
  s.end(state);
}

void flint_charpoly(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  nmod_mat_t a, b;
  dense_operator(a, s);
  nmod_mat_init(b, s.q.dim, s.q.dim, P);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  for (auto _ : state) {
    nmod_mat_set(b, a);
    nmod_mat_charpoly(f, b);
    benchmark::DoNotOptimize(f->coeffs);
  }
  nmod_poly_clear(f);
  nmod_mat_clear(b);
  nmod_mat_clear(a);
  s.end(state);
}

// The 2D scalars u . M^i e_0 of the engine's first form.
std::vector<uint32_t> scalars(Setup &s) {
  const int D = s.q.dim;
  std::vector<uint32_t> u(D), x(D, 0), y(D), a(2 * (size_t)D);
  uint64_t st = UINT64_C(0x9e3779b97f4a7c15);
  for (auto &c : u) {
    uint64_t z = (st += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    c = (uint32_t)((z ^ (z >> 31)) % P);
  }
  mulop_zp32 op;
  mulop_zp32_assemble(&op, &s.t, s.v);
  x[0] = 1;
  for (int i = 0; i < 2 * D; i++) {
    unsigned __int128 acc = 0;
    for (int j = 0; j < D; j++) acc += (uint64_t)u[j] * x[j];
    a[i] = (uint32_t)(acc % P);
    mulop_zp32_apply(y.data(), &op, x.data(), &s.t);
    x.swap(y);
  }
  mulop_zp32_clear(&op);
  return a;
}

void bm(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int D = s.q.dim;
  const std::vector<uint32_t> a = scalars(s);
  std::vector<uint32_t> C(D + 2), B(D + 2), T(D + 2);
  for (auto _ : state) {
    wiedemann_bm w{C.data(), B.data(), T.data(), 0, 0, 0, 0};
    wiedemann_bm_start(&w, D);
    for (int i = 0; i < 2 * D; i++)
      if (wiedemann_bm_step(&w, a.data(), i, D, &s.t.mod) == WIEDEMANN_BM_GAVE_UP) break;
    state.counters["degree"] = w.L;
  }
  s.end(state);
}

void flint_bm(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int D = s.q.dim;
  const std::vector<uint32_t> a32 = scalars(s);
  const std::vector<mp_limb_t> a(a32.begin(), a32.end());
  for (auto _ : state) {
    nmod_berlekamp_massey_t B;
    nmod_berlekamp_massey_init(B, P);
    nmod_berlekamp_massey_add_points(B, a.data(), 2 * D);
    nmod_berlekamp_massey_reduce(B);
    state.counters["degree"] = (double)nmod_poly_degree(nmod_berlekamp_massey_V_poly(B));
    nmod_berlekamp_massey_clear(B);
  }
  s.end(state);
}

const int registered = [] {
  using fn_t = void (*)(benchmark::State &, const char *);
  const std::pair<const char *, fn_t> all[] = {{"minpoly/", minpoly},
                                               {"minpoly_bounded32/", minpoly_bounded},
                                               {"levels/", levels},
                                               {"change_of_order/", change_of_order},
                                               {"charpoly/", charpoly},
                                               {"wiedemann/", wiedemann},
                                               {"flint_minpoly/", flint_minpoly},
                                               {"flint_charpoly/", flint_charpoly},
                                               {"bm/", bm},
                                               {"flint_bm/", flint_bm}};
  for (const char *name : SYSTEMS)
    for (auto [label, fn] : all)
      benchmark::RegisterBenchmark((label + std::string(name)).c_str(), [name, fn = fn](benchmark::State &s) {
        fn(s, name);
      })->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
