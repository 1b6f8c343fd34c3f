// The host interface's set-up, settings and last error: the thread count and
// memory budget conversions, the routing depth a host opens, the last error
// surviving later successes, and entries run inside a host's level.
#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <string>
#include <thread>

#include "api/vemo.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_machine.h"
#include "runtime/sarn_memory.h"

namespace {

TEST(VemoSettings, ThreadCount) {
  const int cores = vemo_perf_cores();
  ASSERT_GE(cores, 1);
  EXPECT_EQ(cores, sarn_perf_cores());
  // Set after the one-time initialisation, which would replace it.
  EXPECT_EQ(vemo_set_nb_threads(1000), 64);
  EXPECT_EQ(vemo_nb_threads(), 64);
  EXPECT_EQ(vemo_set_nb_threads(0), cores < 64 ? cores : 64);
  EXPECT_EQ(vemo_nb_threads(), cores < 64 ? cores : 64);
  EXPECT_EQ(vemo_set_nb_threads(-5), vemo_nb_threads());
  EXPECT_EQ(vemo_set_nb_threads(3), 3);
  EXPECT_EQ(vemo_nb_threads(), 3);
  EXPECT_EQ(vemo_set_nb_threads(1), 1);
}

TEST(VemoSettings, MemoryBudget) {
  struct Case {
    double mib;
    uint64_t bytes;
    double back;
  };
  const Case cases[] = {
      {1.5, 1572864, 1.5},
      {-2, 0, 0},
      {0, 0, 0},
      {NAN, 0, 0},
      {1.0 / 1048576 / 4, 0, 0},         // a quarter byte truncates to none
      {1e300, UINT64_MAX, 0x1p44},       // beyond 64 bits
      {INFINITY, UINT64_MAX, 0x1p44},
      {3.0 / 1048576, 3, 3.0 / 1048576},  // three bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mib);
    vemo_set_memory_budget(c.mib);
    EXPECT_EQ(sarn_memory_budget(), c.bytes);
    EXPECT_EQ(vemo_memory_budget(), c.back);
  }
  vemo_set_memory_budget(0);
}

TEST(VemoSettings, ConstantsAndVerbosity) {
  EXPECT_STREQ(vemo_backend(), "flint");
  EXPECT_EQ(vemo_has_f4c(), 1);
  EXPECT_EQ(vemo_init(), 0);
  vemo_set_verbose(0);
  EXPECT_EQ(sarn_alg_verbose, 0);
  vemo_set_verbose(2);
  EXPECT_EQ(sarn_alg_verbose, 2);
  vemo_set_verbose(0);
}

TEST(VemoFrame, LastErrorOutlivesSuccesses) {
  mpz_t a[2];
  mpz_init_set_si(a[0], -1);
  mpz_init_set_si(a[1], 1);
  mpz_ptr out = nullptr;
  int deg = 7;
  EXPECT_EQ(vemo_zx(6, &out, &deg, a[0], 1, a[0], 1), VEMO_BADINPUT);
  EXPECT_TRUE(out == nullptr);
  EXPECT_EQ(deg, -1);
  EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
  EXPECT_STREQ(vemo_last_error_msg(), "unknown operation");
  // A success on the same thread leaves the pair as it was.
  EXPECT_EQ(vemo_zx(2, &out, &deg, a[0], 1, a[0], 1), VEMO_OK);
  EXPECT_EQ(deg, 2);
  vemo_roots_clear_coeffs(out, deg);
  vemo_root_t *roots = nullptr;
  EXPECT_EQ(vemo_isolate(&roots, a[0], 1, nullptr), 1);
  vemo_roots_clear(roots, 1);
  EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
  EXPECT_STREQ(vemo_last_error_msg(), "unknown operation");
  // Another thread has its own pair.
  int other = 1;
  std::thread([&] { other = vemo_last_error_code(); }).join();
  EXPECT_EQ(other, 0);
  mpz_clear(a[0]);
  mpz_clear(a[1]);
}

TEST(VemoFrame, HostLevels) {
  mpz_t c[3];
  mpz_init_set_si(c[0], -2);
  mpz_init_set_si(c[1], 0);
  mpz_init_set_si(c[2], 1);
  EXPECT_EQ(vemo_gmp_alloc_depth(), 0);
  EXPECT_EQ(vemo_gmp_alloc_push(), 1);
  EXPECT_EQ(vemo_gmp_alloc_depth(), 1);
  EXPECT_EQ(memory_suspended(), 0);  // GMP allocates on the heap now
  // An entry inside the host's level leaves it as it was, and its result
  // lives in host memory: it survives the pop.
  vemo_root_t *roots = nullptr;
  EXPECT_EQ(vemo_isolate(&roots, c[0], 2, nullptr), 2);
  EXPECT_EQ(vemo_gmp_alloc_depth(), 1);
  EXPECT_EQ(memory_suspended(), 0);
  EXPECT_EQ(vemo_gmp_alloc_pop(), 0);
  EXPECT_EQ(vemo_gmp_alloc_pop(), 0);  // nothing below depth 1
  mpz_clears(c[0], c[1], c[2], nullptr);
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(mpz_sgn(roots[0].a), -1);
  EXPECT_EQ(mpz_sgn(roots[1].b), 1);
  vemo_roots_clear(roots, 2);
}

// Host hooks that install the library's GMP functions themselves: called
// once when the thread starts computing and once when it stops.
int pushes = 0, pops = 0;
void *(*saved_alloc)(size_t);
void *(*saved_realloc)(void *, size_t, size_t);
void (*saved_free)(void *, size_t);
void host_push(vemo_gmp_alloc_fn a, vemo_gmp_realloc_fn r, vemo_gmp_free_fn f) {
  pushes++;
  mp_get_memory_functions(&saved_alloc, &saved_realloc, &saved_free);
  mp_set_memory_functions(a, r, f);
}
void host_pop(void) {
  pops++;
  mp_set_memory_functions(saved_alloc, saved_realloc, saved_free);
}

TEST(VemoFrame, HostAllocationHooks) {
  mpz_t c[3];
  mpz_init_set_si(c[0], -2);
  mpz_init_set_si(c[1], 0);
  mpz_init_set_si(c[2], 1);
  vemo_set_gmp_alloc_hooks(host_push, host_pop);
  vemo_root_t *roots = nullptr;
  EXPECT_EQ(vemo_isolate(&roots, c[0], 2, nullptr), 2);
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(pops, 1);
  vemo_gmp_alloc_push();
  char *text = vemo_isolate_string_opts("2 -2 0 1", 0, 1, 0, 1, 1, 0);
  EXPECT_TRUE(text != nullptr);
  vemo_string_free(text);
  EXPECT_EQ(pushes, 2);
  EXPECT_EQ(pops, 1);  // the host's level is still open
  vemo_gmp_alloc_pop();
  EXPECT_EQ(pops, 2);
  vemo_set_gmp_alloc_hooks(nullptr, nullptr);
  vemo_roots_clear(roots, 2);
  mpz_clears(c[0], c[1], c[2], nullptr);
}

// Last: vemo_thread_init installs the routing for the rest of the process.
TEST(VemoFrame, ThreadInitInstallsTheRouting) {
  vemo_thread_init();
  void *(*a)(size_t);
  mp_get_memory_functions(&a, nullptr, nullptr);
  EXPECT_TRUE(a == VEMO_gmpalloc);
  // Outside a computation the routing allocates with malloc: host numbers
  // and entries work as before.
  mpz_t c[2];
  mpz_init_set_si(c[0], -3);
  mpz_init_set_si(c[1], 1);
  vemo_root_t *roots = nullptr;
  EXPECT_EQ(vemo_isolate(&roots, c[0], 1, nullptr), 1);
  // The interval holds 3: a <= 3 2^k and b >= 3 2^l.
  mpz_t t;
  mpz_init_set_si(t, 3);
  mpz_mul_2exp(t, t, (mp_bitcnt_t)roots[0].k);
  EXPECT_LE(mpz_cmp(roots[0].a, t), 0);
  mpz_set_si(t, 3);
  mpz_mul_2exp(t, t, (mp_bitcnt_t)roots[0].l);
  EXPECT_GE(mpz_cmp(roots[0].b, t), 0);
  mpz_clear(t);
  vemo_roots_clear(roots, 1);
  mpz_clears(c[0], c[1], nullptr);
}

}  // namespace
