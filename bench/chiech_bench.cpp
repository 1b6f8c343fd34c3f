// Characteristic polynomials by the chain echelon: the Krylov chain of e_0,
// then the fill (lanes 1, 4, 8) in each processor build, modulo 2^30 - 35, on
// - dense and sparse (four entries a row) random operators, D = 512 to 4096;
// - the multiplication operators of the last variable of katsura-9, 10, 11
//   and cyclic-7 (D = 512, 1024, 2048, 924), assembled from the full
//   multiplication table of the DRL basis (bench/quotient_basis.h).
// The peer is FLINT's nmod_mat_charpoly and nmod_mat_minpoly on the same
// matrices, dense.
//
// Names: chiech/<operator>/<D>/lanes:<fill lanes>/<build>, where build is
// generic, avx2 or avx512; flint_charpoly/<operator>/<D>, flint_minpoly/...
// The generic entries run the build SARN_SIMD selects, so the generic rows
// run only under SARN_SIMD=none (they are skipped otherwise); the suffixed
// builds run whenever the processor has them.
//
// Counters: chain_ms and fill_ms (the e_0 chain and the fill, per
// iteration), chains (started by the fill), wasted (vectors computed and
// never eliminated), apply_ms and elim_ms (the echelon's own clocks),
// batches and seq_batches (eliminations, and those done one vector at a
// time), to_seq and to_lanes (revisions that turned the one-vector switch on
// and off), all per iteration.
//
// Set-up, once per operator and not timed: the D + 1 Krylov vectors of e_0
// and the minimal polynomial (the e_0 chain's own polynomial when it has
// degree D, else Berlekamp-Massey on a random projection, checked on a
// random vector).  Every FLINT case from D = 2048 and every D = 4096 case
// runs one iteration.  The large cases are slow (CPU time on the 8-core
// development machine): the dense D = 4096 set-up a few minutes; FLINT's
// charpoly 45 s at D = 2048, its minpoly on the sparse operators 30 s at
// D = 1024 and 13 minutes at D = 2048 (about 1.7 hours expected at 4096).
// A run of reasonable length leaves them out:
//   --benchmark_filter='-(/4096|flint_minpoly/sparse/2048)'
#include <benchmark/benchmark.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/simd_level_impl.h"
#include "quotient/chiech.h"
#include "quotient/lanes_units_impl.h"
#include "quotient/mulop.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "quotient_basis.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;  // 2^30 - 35

// An operator in compressed rows, columns ascending in each row.
struct Op {
  uint32_t D = 0;
  std::vector<uint32_t> start{0}, col, val;
};

void op_apply(void *ctx, int lanes, const uint32_t *in, uint32_t *out) {
  const Op *op = (const Op *)ctx;
  for (uint32_t i = 0; i < op->D; i++) {
    uint64_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    for (uint32_t e = op->start[i]; e < op->start[i + 1]; e++) {
      const uint64_t a = op->val[e];
      const uint32_t *x = in + (size_t)op->col[e] * lanes;
      for (int k = 0; k < lanes; k++) acc[k] += a * x[k];
      if (++n == 15) {  // 15 products of residues below 2^30 fit with the reduced value
        for (int k = 0; k < lanes; k++) acc[k] %= P;
        n = 0;
      }
    }
    for (int k = 0; k < lanes; k++) out[(size_t)i * lanes + k] = (uint32_t)(acc[k] % P);
  }
}

void as_flint(const Op &op, nmod_mat_t m) {
  nmod_mat_init(m, op.D, op.D, P);
  for (uint32_t i = 0; i < op.D; i++)
    for (uint32_t e = op.start[i]; e < op.start[i + 1]; e++) nmod_mat_entry(m, i, op.col[e]) = op.val[e];
}

Op random_op(uint32_t D, bool dense) {
  std::mt19937_64 rng(D * 2 + dense);
  Op op;
  op.D = D;
  for (uint32_t i = 0; i < D; i++) {
    if (dense) {
      for (uint32_t j = 0; j < D; j++) {
        op.col.push_back(j);
        op.val.push_back((uint32_t)(rng() % P));
      }
    } else {
      std::vector<uint32_t> cols;
      for (int t = 0; t < 4; t++) cols.push_back((uint32_t)(rng() % D));
      std::sort(cols.begin(), cols.end());
      cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
      for (uint32_t c : cols) {
        op.col.push_back(c);
        op.val.push_back((uint32_t)(1 + rng() % (P - 1)));
      }
    }
    op.start.push_back((uint32_t)op.col.size());
  }
  return op;
}

// The operator of the last variable on a system's quotient, in rows: column
// j of the operator is x_v m_j (a singleton or a dense column).
bool system_op(benchmark::State &state, const char *name, Op *out) {
  Computation c;
  polys_zp32 basis;
  if (!basis_of(state, name, &basis)) {
    c.end(state);
    return false;
  }
  zp32_set_modulus(P);
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, &basis);
  quotient q;
  if (quotient_build(&q, basis.nvars, &lead, basis.npolys) != QUOTIENT_BUILT) {
    state.SkipWithError("not zero-dimensional");
    c.end(state);
    return false;
  }
  table_zp32 t;
  table_zp32_init(&t, &q);
  table_zp32_fill(&t, &basis);
  table_zp32_full(&t);
  mulop_zp32 m;
  mulop_zp32_assemble(&m, &t, q.nvars - 1);
  const uint32_t D = (uint32_t)m.dim;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rows(D);
  for (int i = 0; i < m.nsingle; i++) rows[m.single_dst.data[i]].push_back({(uint32_t)m.single_src.data[i], 1});
  for (int d = 0; d < m.ndense; d++)
    for (int i = 0; i < m.dense_len.data[d]; i++) {
      const uint32_t v = m.block.data[(size_t)d * D + i];
      if (v) rows[i].push_back({(uint32_t)m.dense_col.data[d], v});
    }
  mulop_zp32_clear(&m);
  out->D = D;
  for (auto &r : rows) {
    std::sort(r.begin(), r.end());
    for (auto [j, v] : r) {
      out->col.push_back(j);
      out->val.push_back(v);
    }
    out->start.push_back((uint32_t)out->col.size());
  }
  c.end(state);
  return true;
}

struct Entries {
  int level;
  decltype(&chiech_zp32_new) make;
  decltype(&chiech_zp32_free) release;
  decltype(&chiech_zp32_chain) chain;
  decltype(&chiech_zp32_fill) fill;
};

const Entries kBuilds[] = {
    {0, chiech_zp32_new, chiech_zp32_free, chiech_zp32_chain, chiech_zp32_fill},
    {256, chiech_zp32_new_avx2, chiech_zp32_free_avx2, chiech_zp32_chain_avx2, chiech_zp32_fill_avx2},
    {512, chiech_zp32_new_avx512, chiech_zp32_free_avx512, chiech_zp32_chain_avx512, chiech_zp32_fill_avx512}};

// Why a build cannot run here, or null.
const char *build_missing(int level) {
  int detected = 0, avx2 = 0;
  sarn_simd_detect(&detected, &avx2);
  if (level == 512 && detected < 512) return "the processor lacks the AVX-512 build";
  if (level == 256 && avx2 < 256) return "the processor lacks the AVX2 build";
  if (level == 0 && chiech_zp32_build() != 0)
    return "the generic entries forward to a SIMD build: run with SARN_SIMD=none";
  return nullptr;
}

// One operator with its set-up.
struct Case {
  std::string key;
  Op op;
  std::vector<uint32_t> krylov;   // D + 1 vectors of D residues: A^t e_0
  std::vector<uint32_t> minpoly;  // constant first, monic
  std::string error;
};

int count_close(void *ctx, const uint32_t *, int k) {
  *(int *)ctx += k;
  return 0;
}

// f(A) w = 0?
bool annihilates(const Op &op, const std::vector<uint32_t> &f, const std::vector<uint32_t> &w) {
  const uint32_t D = op.D;
  std::vector<uint32_t> s(D, 0), t(D);
  for (size_t k = f.size(); k-- > 0;) {  // Horner: s = A s + f_k w
    op_apply((void *)&op, 1, s.data(), t.data());
    for (uint32_t i = 0; i < D; i++) s[i] = (uint32_t)(((uint64_t)f[k] * w[i] + t[i]) % P);
  }
  return std::all_of(s.begin(), s.end(), [](uint32_t x) { return x == 0; });
}

// The minimal polynomial of op from the sequence u A^i v (i < 2D) by
// Berlekamp-Massey (FLINT's V polynomial is the sequence's generator up to a
// unit), made monic and checked on a random vector w: times the least x^k
// (k <= 64) that annihilates w (k = 0 unless the projection lost a factor
// x).  False
// when no such k exists.
bool bm_minpoly(const Op &op, std::vector<uint32_t> *out) {
  const uint32_t D = op.D;
  std::mt19937_64 rng(7);
  std::vector<uint32_t> u(D), v(D), t(D), w(D);
  for (auto *x : {&u, &v, &w})
    for (auto &c : *x) c = (uint32_t)(rng() % P);
  nmod_berlekamp_massey_t B;
  nmod_berlekamp_massey_init(B, P);
  for (uint32_t i = 0; i < 2 * D; i++) {
    uint64_t s = 0;
    for (uint32_t j = 0; j < D; j++) s = (s + (uint64_t)u[j] * v[j]) % P;
    nmod_berlekamp_massey_add_point(B, s);
    op_apply((void *)&op, 1, v.data(), t.data());
    v.swap(t);
  }
  nmod_berlekamp_massey_reduce(B);
  const nmod_poly_struct *V = nmod_berlekamp_massey_V_poly(B);
  const slong dv = nmod_poly_degree(V);
  std::vector<uint32_t> g((size_t)dv + 1);
  const mp_limb_t inv = n_invmod(nmod_poly_get_coeff_ui(V, dv), P);
  for (slong i = 0; i <= dv; i++) g[(size_t)i] = (uint32_t)(nmod_poly_get_coeff_ui(V, i) * inv % P);
  nmod_berlekamp_massey_clear(B);
  for (uint32_t k = 0; k <= 64 && k + g.size() <= (size_t)D + 1; k++) {
    std::vector<uint32_t> f(k, 0);
    f.insert(f.end(), g.begin(), g.end());
    if (annihilates(op, f, w)) {
      *out = std::move(f);
      return true;
    }
  }
  return false;
}

// The cached case (one at a time: the cases run in registration order).
Case &case_of(benchmark::State &state, const std::string &kind, uint32_t D) {
  static std::unique_ptr<Case> cur;
  const std::string key = kind + "/" + std::to_string(D);
  if (cur && cur->key == key) return *cur;
  cur.reset();
  cur = std::make_unique<Case>();
  Case &c = *cur;
  c.key = key;
  if (kind == "dense" || kind == "sparse")
    c.op = random_op(D, kind == "dense");
  else if (!system_op(state, kind.c_str(), &c.op)) {
    c.error = "no operator";
    return c;
  }
  D = c.op.D;
  c.krylov.assign((size_t)(D + 1) * D, 0);
  c.krylov[0] = 1;
  for (uint32_t t = 1; t <= D; t++)
    op_apply((void *)&c.op, 1, &c.krylov[(size_t)(t - 1) * D], &c.krylov[(size_t)t * D]);
  // The e_0 chain's polynomial is the minimal polynomial when its degree is D.
  mark_heap(sarn_default_heap());
  zp32_mod m;
  zp32_mod_init(&m, P);
  chiech_zp32 *rec = chiech_zp32_new(D, &m, 8);
  std::vector<const uint32_t *> ptr;
  for (uint32_t t = 0; t <= D; t++) ptr.push_back(&c.krylov[(size_t)t * D]);
  uint32_t pos = 0;
  chiech_zp32_chain(rec, ptr.data(), D + 1, &pos);
  if (pos == D) c.minpoly.assign(rec->relation, rec->relation + D + 1);
  chiech_zp32_free(rec);
  restore_heap(sarn_default_heap());
  unmark_heap(sarn_default_heap());
  if (pos != D && !bm_minpoly(c.op, &c.minpoly)) c.error = "no minimal polynomial";
  return c;
}

void chiech_case(benchmark::State &st, const std::string &kind, uint32_t D0, int lanes, int level) {
  const Entries &e = kBuilds[level == 512 ? 2 : level == 256 ? 1 : 0];
  if (const char *why = build_missing(level)) {
    st.SkipWithError(why);
    return;
  }
  sarn_init_once();
  Case &c = case_of(st, kind, D0);
  if (!c.error.empty()) {
    st.SkipWithError(c.error.c_str());
    return;
  }
  const uint32_t D = c.op.D;
  std::vector<const uint32_t *> ptr;
  for (uint32_t t = 0; t <= D; t++) ptr.push_back(&c.krylov[(size_t)t * D]);
  vemo_heap *h = sarn_default_heap();
  zp32_mod m;
  zp32_mod_init(&m, P);
  double chain_s = 0, fill_s = 0, chains = 0, wasted = 0, apply_s = 0, elim_s = 0;
  chiech_switch_counts sw;
  chiech_switch_counts_take(&sw);
  for (auto _ : st) {
    mark_heap(h);
    chiech_zp32 *rec = e.make(D, &m, 8);
    uint32_t pos;
    const double t0 = sarn_clock();
    e.chain(rec, ptr.data(), D + 1, &pos);
    const double t1 = sarn_clock();
    int degree = (int)pos;
    e.fill(rec, (int)c.minpoly.size() - 1, c.minpoly.data(), lanes, op_apply, (void *)&c.op, count_close, &degree);
    const double t2 = sarn_clock();
    if (degree != (int)D) st.SkipWithError("degrees do not add up to D");
    chain_s += t1 - t0;
    fill_s += t2 - t1;
    chains += (double)rec->chains_started;
    wasted += (double)rec->wasted;
    apply_s += rec->apply_seconds;
    elim_s += rec->elim_seconds;
    e.release(rec);
    restore_heap(h);
    unmark_heap(h);
  }
  chiech_switch_counts_take(&sw);
  const auto avg = [&](double v) { return benchmark::Counter(v, benchmark::Counter::kAvgIterations); };
  st.counters["D"] = D;
  st.counters["chain_ms"] = avg(1e3 * chain_s);
  st.counters["fill_ms"] = avg(1e3 * fill_s);
  st.counters["apply_ms"] = avg(1e3 * apply_s);
  st.counters["elim_ms"] = avg(1e3 * elim_s);
  st.counters["chains"] = avg(chains);
  st.counters["wasted"] = avg(wasted);
  st.counters["batches"] = avg((double)sw.batches);
  st.counters["seq_batches"] = avg((double)sw.sequential);
  st.counters["to_seq"] = avg((double)sw.to_sequential);
  st.counters["to_lanes"] = avg((double)sw.to_lanes);
}

void flint_case(benchmark::State &st, const std::string &kind, uint32_t D0, bool charpoly) {
  sarn_init_once();
  Case &c = case_of(st, kind, D0);
  if (!c.error.empty()) {
    st.SkipWithError(c.error.c_str());
    return;
  }
  nmod_mat_t m;
  as_flint(c.op, m);
  nmod_poly_t f;
  nmod_poly_init(f, P);
  for (auto _ : st) {
    if (charpoly)
      nmod_mat_charpoly(f, m);
    else
      nmod_mat_minpoly(f, m);
  }
  if (!charpoly && nmod_poly_degree(f) + 1 != (slong)c.minpoly.size()) st.SkipWithError("minimal polynomials differ");
  st.counters["D"] = c.op.D;
  nmod_poly_clear(f);
  nmod_mat_clear(m);
}

const char *build_name(int level) { return level == 512 ? "avx512" : level == 256 ? "avx2" : "generic"; }

void register_case(const std::string &kind, uint32_t D) {
  const std::string tail = kind + "/" + std::to_string(D);
  // A call takes seconds from here: one iteration.
  const bool big = D >= 4096 || (D >= 2048 && kind == "dense");
  for (int lanes : {1, 4, 8})
    for (int level : {0, 256, 512}) {
      auto *b = benchmark::RegisterBenchmark(
          ("chiech/" + tail + "/lanes:" + std::to_string(lanes) + "/" + build_name(level)).c_str(),
          [=](benchmark::State &st) { chiech_case(st, kind, D, lanes, level); });
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (D >= 4096) b->Iterations(1);
    }
  for (bool charpoly : {true, false}) {
    auto *b = benchmark::RegisterBenchmark(((charpoly ? "flint_charpoly/" : "flint_minpoly/") + tail).c_str(),
                                           [=](benchmark::State &st) { flint_case(st, kind, D, charpoly); });
    b->Unit(benchmark::kMillisecond)->UseRealTime();
    if (big || D >= 2048) b->Iterations(1);
  }
}

const int registered = [] {
  for (uint32_t D : {512u, 1024u, 2048u, 4096u})
    for (const char *kind : {"dense", "sparse"}) register_case(kind, D);
  // The systems' D is known only once their basis is; the name carries the
  // system's nominal dimension.
  register_case("katsura9", 512);
  register_case("katsura10", 1024);
  register_case("katsura11", 2048);
  register_case("cyclic7", 924);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
