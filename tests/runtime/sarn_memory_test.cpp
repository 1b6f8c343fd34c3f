// Routing of GMP's allocation: the three modes, the process-wide swap and its
// hooks, the installers for other hosts and the alternative start.
#include "runtime/sarn_memory_impl.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

// A refused request must reach the code under test as a null pointer, also
// under the sanitizers, whose allocators abort on it by default.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

struct gmp_funcs {
  void *(*a)(size_t);
  void *(*r)(void *, size_t, size_t);
  void (*f)(void *, size_t);
};

gmp_funcs current() {
  gmp_funcs g;
  mp_get_memory_functions(&g.a, &g.r, &g.f);
  return g;
}

bool in_any_global_heap(const void *p) {
  for (int i = 0; i < VEMO_NB_GLOBAL_HEAPS; i++)
    if (in_heap(&_vemo_global_heaps[i], p)) return true;
  return false;
}

// A number with a few hundred limbs.
void make_big(mpz_t z, unsigned seed) {
  mpz_init(z);
  mpz_ui_pow_ui(z, 3 + seed, 20000);
}

// Runs fn under a frame; returns the caught code (0 when nothing was raised).
class Routing : public ::testing::Test {
 protected:
  gmp_funcs before;
  void SetUp() override {
    sarn_init_once();
    before = current();
    ASSERT_FALSE(gmp_routed());
    ASSERT_EQ(memory_depth(), 0);
  }
  void TearDown() override {
    sarn_set_gmp_alloc_hooks(nullptr, nullptr);
    EXPECT_EQ(memory_depth(), 0);
    EXPECT_EQ(sarn_memory_users(), 0);
    gmp_funcs now = current();
    EXPECT_TRUE(now.a == before.a && now.r == before.r && now.f == before.f) << "GMP's functions not restored";
  }
};

TEST_F(Routing, LimbsFollowTheThreadsMode) {
  vemo_heap *h = sarn_ts.vemo_default_heap;
  EXPECT_EQ(memory_suspended(), 1);
  mpz_t outside;
  make_big(outside, 0);
  EXPECT_FALSE(in_any_global_heap(outside->_mp_d));

  memory_push();
  EXPECT_TRUE(gmp_routed());
  EXPECT_EQ(memory_depth(), 1);
  EXPECT_EQ(memory_suspended(), 0);
  mark_heap(h);
  mpz_t a;
  make_big(a, 1);
  EXPECT_TRUE(in_heap(h, a->_mp_d));
  mpz_mul(a, a, a);  // grows on the heap
  EXPECT_TRUE(in_heap(h, a->_mp_d));

  EXPECT_EQ(memory_suspend(), 1);
  EXPECT_EQ(memory_suspended(), 1);
  mpz_t host;
  make_big(host, 2);
  EXPECT_FALSE(in_any_global_heap(host->_mp_d));
  mpz_mul(host, host, host);
  EXPECT_FALSE(in_any_global_heap(host->_mp_d));
  mpz_clear(host);  // host mode: back to malloc's free
  memory_resume();
  EXPECT_EQ(memory_suspended(), 0);

  mpz_clear(a);
  restore_heap(h);
  unmark_heap(h);
  EXPECT_EQ(memory_pop(), 0);
  EXPECT_EQ(memory_suspended(), 1);
  mpz_clear(outside);
}

TEST_F(Routing, SuspendAndResumeNestAndDoNothingOutsideAComputation) {
  EXPECT_EQ(memory_suspend(), 0);  // outside a computation
  EXPECT_EQ(sarn_ts._sarn_host_depth, 0);
  memory_resume();
  EXPECT_EQ(sarn_ts._sarn_host_depth, 0);
  memory_push();
  EXPECT_EQ(memory_suspend(), 1);
  EXPECT_EQ(memory_suspend(), 2);
  memory_resume();
  EXPECT_EQ(memory_suspended(), 1);
  memory_resume();
  EXPECT_EQ(memory_suspended(), 0);
  memory_resume();  // below its level
  EXPECT_EQ(sarn_ts._sarn_host_depth, 0);
  memory_pop();
  EXPECT_EQ(memory_pop(), 0);  // below its level
}

TEST_F(Routing, NestedPushesInstallOnceAndTheLastPopRestores) {
  memory_push();
  memory_push();
  EXPECT_EQ(memory_depth(), 2);
  EXPECT_EQ(sarn_memory_users(), 1);  // a thread counts once
  EXPECT_TRUE(gmp_routed());
  EXPECT_EQ(memory_pop(), 1);
  EXPECT_TRUE(gmp_routed());
  EXPECT_EQ(memory_pop(), 0);
  EXPECT_FALSE(gmp_routed());
}

TEST_F(Routing, TwoThreadsShareTheRoutingUntilTheLastPop) {
  memory_push();
  OtherComputingThread b;
  EXPECT_EQ(sarn_memory_users(), 2);
  memory_pop();
  EXPECT_TRUE(gmp_routed());  // b still computes
  b.finish();
  EXPECT_FALSE(gmp_routed());
}

std::atomic<int> pushes, pops;
gmp_funcs pushed;
void count_push(sarn_gmp_alloc_fn a, sarn_gmp_realloc_fn r, sarn_gmp_free_fn f) {
  pushes++;
  pushed = {a, r, f};
}
void count_pop() { pops++; }

TEST_F(Routing, HostHooksTakeOverTheSwap) {
  pushes = pops = 0;
  sarn_set_gmp_alloc_hooks(count_push, count_pop);
  memory_push();
  memory_push();
  EXPECT_FALSE(gmp_routed());  // the hook installs, not the library
  EXPECT_EQ(pushed.a, VEMO_gmpalloc);
  EXPECT_EQ(pushed.r, VEMO_gmprealloc);
  EXPECT_EQ(pushed.f, VEMO_gmpfree);
  OtherComputingThread b;
  memory_pop();
  memory_pop();
  EXPECT_EQ(pops.load(), 0);
  b.finish();
  EXPECT_EQ(pushes.load(), 1);
  EXPECT_EQ(pops.load(), 1);
  // Null hooks bring the library's own swap back.
  sarn_set_gmp_alloc_hooks(nullptr, nullptr);
  memory_push();
  EXPECT_TRUE(gmp_routed());
  memory_pop();
  EXPECT_EQ(pushes.load(), 1);
}

TEST_F(Routing, OtherThreadsOutsideAComputationUseGmpsOwnFunctions) {
  // While the main thread computes, a thread outside any computation gets
  // GMP's saved functions, so its numbers outlive the routing.
  memory_push();
  mpz_t z;
  std::thread b([&] { make_big(z, 4); });
  b.join();
  EXPECT_FALSE(in_any_global_heap(z->_mp_d));
  memory_pop();
  mpz_t ref;
  make_big(ref, 4);
  EXPECT_EQ(mpz_cmp(z, ref), 0);
  mpz_clear(z);  // GMP's own free, after the routing is gone
  mpz_clear(ref);
}

TEST_F(Routing, ANumberMadeInHostModeIsNotFreedInComputationMode) {
  vemo_heap *h = sarn_ts.vemo_default_heap;
  memory_push();
  memory_suspend();
  mpz_t z;
  make_big(z, 5);
  memory_resume();
  mp_limb_t *limbs = z->_mp_d;
  mp_limb_t first = limbs[0];
  size_t n = mpz_size(z);
  char *cur = h->current->cur;
  int holes = h->nb_holes;
  mpz_clear(z);  // computation mode: the heap leaves the foreign block alone
  EXPECT_EQ(h->current->cur, cur);
  EXPECT_EQ(h->nb_holes, holes);
  EXPECT_EQ(limbs[0], first);  // still allocated (a sanitizer would object otherwise)
  EXPECT_EQ(limbs[n - 1] != 0, true);
  memory_pop();
  free(limbs);
}

TEST_F(Routing, RequestsBeyondAHeapBlockRaise) {
  memory_push();
  struct { size_t old_size, new_size; bool realloc; } table[] = {
      {0, 4294967232u, false}, {0, (size_t)1 << 40, false}, {16, 4294967232u, true}, {16, (size_t)1 << 33, true}};
  for (auto &c : table) {
    std::string msg;
    int code = catch_code(
        [&] {
          if (c.realloc) {
            void *p = VEMO_gmpalloc(16);
            VEMO_gmprealloc(p, c.old_size, c.new_size);
          } else {
            VEMO_gmpalloc(c.new_size);
          }
        },
        &msg);
    EXPECT_EQ(code, SARN_ENOMEM) << c.new_size;
    EXPECT_EQ(msg, "a block of " + std::to_string(c.new_size) + " bytes in the heap");
  }
  // Through GMP: 2^35 bits are 2^32 bytes of limbs.
  mpz_t z;
  mpz_init(z);
  std::string msg;
  EXPECT_EQ(catch_code([&] { mpz_realloc2(z, (mp_bitcnt_t)1 << 35); }, &msg), SARN_ENOMEM);
  EXPECT_EQ(msg, "a block of 4294967296 bytes in the heap");
  mpz_clear(z);
  // Below the limit the routing serves heap blocks (a null block is a new one).
  void *p = nullptr;
  EXPECT_EQ(catch_code([&] { p = VEMO_gmprealloc(nullptr, 0, 1000); }), 0);
  EXPECT_TRUE(in_heap(sarn_ts.vemo_default_heap, p));
  memory_pop();
}

TEST_F(Routing, ARefusedSystemBlockRaises) {
  memory_push();
  memory_suspend();
  size_t huge = SIZE_MAX / 2;
  std::string msg;
  EXPECT_EQ(catch_code([&] { VEMO_gmpalloc(huge); }, &msg), SARN_ENOMEM);
  EXPECT_EQ(msg, "a block of " + std::to_string(huge) + " bytes from the system");
  void *p = malloc(16);
  EXPECT_EQ(catch_code([&] { VEMO_gmprealloc(p, 16, huge); }), SARN_ENOMEM);
  free(p);  // realloc left it as it was
  memory_resume();
  memory_pop();
}

void power_job(int t, void *d) {
  mpz_t *z = (mpz_t *)d;
  make_big(z[t], (unsigned)t);
}

TEST_F(Routing, WorkersAllocateOnTheirOwnHeaps) {
  memory_push();
  mpz_t z[4];
  sarn_threads_run(4, power_job, z);
  for (int t = 0; t < 4; t++) {
    vemo_heap *h = t == 0 ? sarn_ts.vemo_default_heap : &_vemo_global_heaps[t + 1];
    EXPECT_TRUE(in_heap(h, z[t]->_mp_d)) << t;
    mpz_t ref;
    make_big(ref, (unsigned)t);
    EXPECT_EQ(mpz_cmp(z[t], ref), 0) << t;
    mpz_clear(ref);
  }
  mpz_clear(z[0]);
  sarn_threads_release_heaps();
  memory_pop();
}

TEST_F(Routing, InstallersForOtherHosts) {
  set_vemo_gmp_alloc();
  EXPECT_TRUE(gmp_routed());
  set_vemo_gmp_alloc();  // already installed: the saved functions stay GMP's
  // A computation that finds the routing installed saves nothing and leaves it.
  memory_push();
  memory_pop();
  EXPECT_TRUE(gmp_routed());
  // Outside a computation the routing gives malloc'd blocks.
  mpz_t z;
  make_big(z, 6);
  EXPECT_FALSE(in_any_global_heap(z->_mp_d));
  mpz_clear(z);
  restore_gmp_alloc();
  EXPECT_FALSE(gmp_routed());

  memory_init();
  gmp_funcs checked = current();
  EXPECT_NE(checked.a, before.a);
  make_big(z, 7);
  mpz_mul(z, z, z);
  mpz_clear(z);
  memory_restore();
}

TEST_F(Routing, PrintMemFuncs) {
  testing::internal::CaptureStdout();
  print_mem_funcs();
  std::string out = testing::internal::GetCapturedStdout();
  char expect[256];
  snprintf(expect, sizeof expect, "allocate functions BEFORE  %p %p %p \n", (void *)before.a, (void *)before.r,
           (void *)before.f);
  EXPECT_EQ(out, expect);
}

TEST(RoutingDeath, FailureTestingAllocatorsEndTheProcess) {
  fresh_children();
  size_t huge = SIZE_MAX / 2;
  EXPECT_EXIT(
      {
        memory_init();
        current().a(huge);
      },
      ::testing::ExitedWithCode(1), "TORVEL: malloc\\(" + std::to_string(huge) + "\\) failed\n");
  EXPECT_EXIT(
      {
        memory_init();
        gmp_funcs g = current();
        g.r(g.a(16), 16, huge);
      },
      ::testing::ExitedWithCode(1), "TORVEL: realloc\\(16 -> " + std::to_string(huge) + "\\) failed\n");
}

TEST(RoutingStart, JuliaThreadInitOnAFreshProcess) {
  fresh_children();
  EXPECT_EXIT(
      {
        vemo_heap *h = julia_thread_init();
        bool ok = h == sarn_ts.vemo_default_heap && h->first != nullptr && h->nb_marks == 1 && gmp_routed() &&
                  SARN_NB_THREADS >= 1;
        memory_push();
        memory_pop();
        ok = ok && gmp_routed();  // nothing was saved: the routing stays
        // Another thread gets a heap of its own, also initialised.
        std::thread b([&] {
          vemo_heap *p = julia_thread_init();
          ok = ok && p != h && p == sarn_ts.vemo_default_heap && p->first && p->nb_marks == 1;
        });
        b.join();
        fprintf(stderr, "ok=%d", ok);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "ok=1");
}

}  // namespace
