// The multi-modular lift on vectors shaped like the RUR of a mid-sized
// system (11 vectors of 1024 rationals of about 3000 bits, images modulo
// 30-bit primes), with the driver's schedule of image blocks, on 1 and 8
// threads, at the default thresholds and with parallel reconstruction from
// the first bit (ratrec_par_bits 0).  Two shapes of denominators: "shared",
// every entry over a divisor of one common denominator; "per vector", each
// vector over a denominator of its own (the least common multiple L of the
// settled denominators then grows with every vector).  Beside FLINT's textbook
// route: fmpz_multi_CRT_ui of all images of each entry, then
// fmpq_reconstruct_fmpz per entry, with as many primes as the lift used
// (the textbook route has no test of when to stop: it is given the count).
#include <benchmark/benchmark.h>
#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <gmp.h>

#include <cstring>
#include <thread>
#include <vector>

#include "computation.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "rur/mm_lift.h"
#include "types/primes.h"

namespace {

constexpr int NVEC = 11, LEN = 1024, NUM_BITS = 1600, DEN_BITS = 1400, MAX_PRIMES = 300;
constexpr int BATCH = 4;  // the driver's image batch

// The images of one shape, made once in host mode: conf at pc, then one row
// per prime.
struct Data {
  bool made = false;
  uint64_t pc;
  std::vector<uint64_t> primes;
  std::vector<uint32_t> rows;  // MAX_PRIMES x (NVEC x LEN)
  std::vector<uint64_t> conf;  // NVEC x LEN
  int used = 0;                // primes the lift needed
};
Data datas[2];

void make_data(int shape) {
  Data &data = datas[shape];
  if (data.made) return;
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, 2026);
  std::vector<__mpz_struct> num(NVEC * LEN), den(NVEC * LEN);
  mpz_t common, g;
  mpz_init(common);
  mpz_init(g);
  for (int i = 0; i < NVEC; i++) {
    if (i == 0 || shape == 1) {
      mpz_urandomb(common, st, DEN_BITS);
      mpz_setbit(common, DEN_BITS - 1);
    }
    for (int j = 0; j < LEN; j++) {
      __mpz_struct *n = &num[i * LEN + j], *d = &den[i * LEN + j];
      mpz_init(n);
      mpz_init(d);
      mpz_urandomb(n, st, NUM_BITS);
      if (j % 2) mpz_neg(n, n);
      // A divisor of the vector's denominator, as in a representation
      // whose polynomials each have one denominator.
      mpz_set(d, common);
      if (j % 10 == 7) mpz_mul_ui(n, n, 3 * 5 * 7);
      mpz_gcd(g, n, d);
      mpz_divexact(n, n, g);
      mpz_divexact(d, d, g);
    }
  }
  data.pc = sarn_prime_below(UINT64_C(1) << 30);
  uint64_t p = data.pc;
  for (int k = 0; k < MAX_PRIMES; k++) data.primes.push_back(p = sarn_prime_below(p));
  auto image = [&](int e, uint64_t q) {
    uint64_t dm = mpz_fdiv_ui(&den[e], q);
    return (uint64_t)((unsigned __int128)mpz_fdiv_ui(&num[e], q) * sarn_inv_mod_ui(dm, q) % q);
  };
  data.conf.resize(NVEC * LEN);
  for (int e = 0; e < NVEC * LEN; e++) data.conf[e] = image(e, data.pc);
  data.rows.resize((size_t)MAX_PRIMES * NVEC * LEN);
  for (int k = 0; k < MAX_PRIMES; k++)
    for (int e = 0; e < NVEC * LEN; e++) data.rows[(size_t)k * NVEC * LEN + e] = (uint32_t)image(e, data.primes[k]);
  for (auto &x : num) mpz_clear(&x);
  for (auto &x : den) mpz_clear(&x);
  mpz_clear(common);
  mpz_clear(g);
  gmp_randclear(st);
  data.made = true;
}

// One lift with the driver's schedule; the number of primes it used.
int run_lift(const Data &data, int workers, bup_zp64 *conf) {
  mm_lift l;
  mm_lift_init(&l, conf, NVEC, data.pc);
  int next = 0;
  for (;;) {
    int k = mm_next_block(l.nprimes, BATCH);
    if (next + k > MAX_PRIMES) break;
    for (int j = 0; j < k; j++, next++) {
      uint32_t *row = mm_lift_queue(&l, data.primes[next], next);
      memcpy(row, &data.rows[(size_t)next * NVEC * LEN], sizeof(uint32_t) * NVEC * LEN);
    }
    mm_lift_flush(&l, k, workers);
    if (mm_lift_try(&l, workers)) break;
  }
  int used = l.nprimes;
  bool done = true;
  for (int i = 0; i < NVEC; i++) done = done && l.open.data[i] == 0;
  mm_lift_clear(&l);
  return done ? used : -1;
}

void BM_mm_lift(benchmark::State &state) {
  int workers = (int)state.range(0), shape = (int)state.range(1);
  Data &data = datas[shape];
  Computation c;
  {
    memory_suspend();
    make_data(shape);
    memory_resume();
  }
  mm_set_lift_thresholds((int)state.range(2), -1);
  sarn_threads_set_nb((unsigned)workers);
  bup_zp64 conf;
  bup_zp64_init(&conf);
  bup_zp64_resize(&conf, NVEC, 0);
  for (int i = 0; i < NVEC; i++) {
    vec_zp64_resize(&conf.data[i], LEN, 0);
    memcpy(conf.data[i].data, &data.conf[(size_t)i * LEN], sizeof(uint64_t) * LEN);
  }
  int used = 0;
  for (auto _ : state) used = run_lift(data, workers, &conf);
  if (used < 0) state.SkipWithError("the lift did not complete");
  data.used = used;
  state.counters["primes"] = used;
  sarn_threads_set_nb(1);
  mm_set_lift_thresholds(-1, -1);
  c.end(state);
}

// FLINT's route on entries [lo, hi): remaindering of all images, then one
// balanced reconstruction per entry.
void textbook_range(const Data *data_, int lo, int hi, int P, const fmpz_comb_struct *comb, const fmpz *M, long *ok) {
  const Data &data = *data_;
  fmpz_comb_temp_t temp;
  fmpz_comb_temp_init(temp, comb);
  std::vector<mp_limb_t> res(P);
  fmpz_t x;
  fmpz_init(x);
  fmpq_t q;
  fmpq_init(q);
  long good = 0;
  for (int e = lo; e < hi; e++) {
    for (int k = 0; k < P; k++) res[k] = data.rows[(size_t)k * NVEC * LEN + e];
    fmpz_multi_CRT_ui(x, res.data(), comb, temp, 0);
    good += fmpq_reconstruct_fmpz(q, x, M);
  }
  fmpq_clear(q);
  fmpz_clear(x);
  fmpz_comb_temp_clear(temp);
  *ok = good;
}

void BM_flint_textbook(benchmark::State &state) {
  int threads = (int)state.range(0), shape = (int)state.range(1);
  Data &data = datas[shape];
  Computation c;
  memory_suspend();
  make_data(shape);
  bup_zp64 conf;
  if (data.used == 0) {
    // The lift's prime count, from one run.
    memory_resume();
    bup_zp64_init(&conf);
    bup_zp64_resize(&conf, NVEC, 0);
    for (int i = 0; i < NVEC; i++) {
      vec_zp64_resize(&conf.data[i], LEN, 0);
      memcpy(conf.data[i].data, &data.conf[(size_t)i * LEN], sizeof(uint64_t) * LEN);
    }
    data.used = run_lift(data, 1, &conf);
    memory_suspend();
  }
  int P = data.used;
  long good = 0;
  for (auto _ : state) {
    fmpz_comb_t comb;
    fmpz_comb_init(comb, data.primes.data(), P);
    fmpz_t M;
    fmpz_init_set_ui(M, 1);
    for (int k = 0; k < P; k++) fmpz_mul_ui(M, M, data.primes[k]);
    int E = NVEC * LEN;
    std::vector<long> oks(threads, 0);
    if (threads == 1) {
      textbook_range(&data, 0, E, P, comb, M, &oks[0]);
    } else {
      std::vector<std::thread> ts;
      for (int t = 0; t < threads; t++)
        ts.emplace_back(textbook_range, &data, E * t / threads, E * (t + 1) / threads, P, (const fmpz_comb_struct *)comb,
                        (const fmpz *)M, &oks[t]);
      for (auto &t : ts) t.join();
    }
    good = 0;
    for (long o : oks) good += o;
    fmpz_clear(M);
    fmpz_comb_clear(comb);
  }
  memory_resume();
  if (good != NVEC * LEN) state.SkipWithError("the textbook route missed entries");
  state.counters["primes"] = P;
  c.end(state);
}

}  // namespace

// Arguments: threads, shape (0 shared, 1 per vector), ratrec_par_bits.
BENCHMARK(BM_mm_lift)
    ->ArgNames({"threads", "shape", "par_bits"})
    ->Args({1, 0, 4000})
    ->Args({8, 0, 4000})
    ->Args({8, 0, 0})
    ->Args({1, 1, 4000})
    ->Args({8, 1, 4000})
    ->Args({8, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_flint_textbook)
    ->ArgNames({"threads", "shape"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
