// The fake Maple: a driver linked against the stand-in of maplec only (no
// GMP, no core library), which opens the real torvel_mpl.so by path with
// dlopen(RTLD_NOW | RTLD_LOCAL) as Maple's define_external does, calls
// vk_init, vk_set_z and vk_get_z through the stand-in's trampoline (Maple's
// convention, arguments 1-based) and the other exports with their C types.
// Core exports (sarn_printf, the text front end) are reached through the
// plug-in's own handle, as its dependencies.
//
// The table is process-wide: the tests run in the order of this file, the
// first on the fresh table, the last shutting the plug-in down.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>

#include "maplec_control.h"

namespace {

struct Plugin {
  void *lib = nullptr;
  maplec_entry vk_init, vk_set_z, vk_get_z;
  int (*vk_new_z)(), (*vk_new_vec)(), (*vk_new_veclist)(), (*vk_new_biv)(), (*vk_new_sys)(int), (*vk_new_iso)(int);
  int (*vk_vec_set)(int, int, int), (*vk_vec_len)(int), (*vk_vec_get)(int, int, int);
  int (*vk_veclist_push)(int, int), (*vk_veclist_len)(int);
  int (*vk_biv_push)(int, int, int, int), (*vk_biv_nterms)(int);
  int (*vk_sys_newpoly)(int), (*vk_sys_push)(int, int), (*vk_sys_exp)(int, int, int);
  int (*vk_iso_set)(int, int, int, int, int, int), (*vk_iso_nb)(int), (*vk_iso_bound)(int, int, int, int);
  int (*vk_free)(int), (*vk_free_all)(), (*vk_shutdown)();
  int (*vk_last_error_code)(), (*vk_nb_threads)(), (*vk_set_nb_threads)(int), (*vk_perf_cores)(), (*vk_has_f4c)();
  void (*vk_set_memory_budget)(double), (*vk_set_verbose)(int);
  double (*vk_memory_budget)();
  const char *(*vk_last_error_msg)(), *(*vk_backend)();
  // Core exports, through the plug-in's handle.
  void (*sarn_printf)(const char *, ...);
  char *(*vemo_isolate_string_opts)(const char *, int, int, int, int, int, int);
  void (*vemo_string_free)(char *);
  int *sarn_alg_verbose;
};

Plugin P;
MKernelVector kv = nullptr;

template <class F>
void bind(F &f, const char *name) {
  f = (F)dlsym(P.lib, name);
  if (!f) ADD_FAILURE() << "no symbol " << name;
}

class FakeMaple : public ::testing::Environment {
 public:
  void SetUp() override {
    kv = maplec_session_start();
    ASSERT_NE(kv, nullptr);
    P.lib = dlopen(SARN_MPL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(P.lib, nullptr) << dlerror();
#define B(n) bind(P.n, #n)
    B(vk_init), B(vk_set_z), B(vk_get_z), B(vk_new_z), B(vk_new_vec), B(vk_new_veclist), B(vk_new_biv);
    B(vk_new_sys), B(vk_new_iso), B(vk_vec_set), B(vk_vec_len), B(vk_vec_get), B(vk_veclist_push);
    B(vk_veclist_len), B(vk_biv_push), B(vk_biv_nterms), B(vk_sys_newpoly), B(vk_sys_push), B(vk_sys_exp);
    B(vk_iso_set), B(vk_iso_nb), B(vk_iso_bound), B(vk_free), B(vk_free_all), B(vk_shutdown);
    B(vk_last_error_code), B(vk_nb_threads), B(vk_set_nb_threads), B(vk_perf_cores), B(vk_has_f4c);
    B(vk_set_memory_budget), B(vk_set_verbose), B(vk_memory_budget), B(vk_last_error_msg), B(vk_backend);
    B(sarn_printf), B(vemo_isolate_string_opts), B(vemo_string_free), B(sarn_alg_verbose);
#undef B
  }
  void TearDown() override {
    P.vk_free_all();
    EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
    // The plug-in never wrote into an integer Maple handed it.
    EXPECT_EQ(maplec_session_end(kv), 0);
    // The plug-in stays loaded, as in Maple: the library's pool may run.
  }
};

::testing::Environment *const fake_maple = ::testing::AddGlobalTestEnvironment(new FakeMaple);

long calls_total() {
  long n = 0;
  for (int f = 0; f < MAPLEC_NB_FUNCTIONS; f++) n += maplec_calls(kv, f);
  return n;
}

// An external call of a Maple-convention entry; *outcome its outcome.
ALGEB call(maplec_entry fn, std::initializer_list<ALGEB> args, int *outcome = nullptr) {
  ALGEB r = nullptr;
  const int o = maplec_call(kv, fn, (int)args.size(), args.begin(), &r);
  if (outcome)
    *outcome = o;
  else
    EXPECT_EQ(o, MAPLEC_RETURNED) << maplec_error_message(kv);
  return r;
}

ALGEB I(const char *decimal) { return maplec_integer(kv, decimal); }
ALGEB I(long long v) { return maplec_integer(kv, std::to_string(v).c_str()); }

std::string text(ALGEB v) {
  const char *t = maplec_text(kv, v);
  return t ? t : "(not an integer)";
}

void init() { EXPECT_EQ(text(call(P.vk_init, {})), "1"); }

// Sets integer handle h to a decimal value through Maple.
void set(int h, const char *decimal) { EXPECT_EQ(text(call(P.vk_set_z, {I(h), I(decimal)})), "1"); }
std::string get(int h) { return text(call(P.vk_get_z, {I(h)})); }

TEST(MplTable, HandlesBeforeInitReuseTheLastFreed) {
  // Nothing here calls Maple: vk_init has not run.
  for (int h = 1; h <= 6; h++) EXPECT_EQ(P.vk_new_z(), h);
  EXPECT_EQ(P.vk_free(3), 3);
  EXPECT_EQ(P.vk_free(5), 5);
  EXPECT_EQ(P.vk_new_vec(), 5);
  EXPECT_EQ(P.vk_new_vec(), 3);
  EXPECT_EQ(P.vk_new_vec(), 7);
  // A double free returns the handle and changes nothing: the entry is not
  // put on the free list twice.
  EXPECT_EQ(P.vk_free(2), 2);
  EXPECT_EQ(P.vk_free(2), 2);
  EXPECT_EQ(P.vk_new_veclist(), 2);
  EXPECT_EQ(P.vk_new_veclist(), 8);
  for (int h : {0, -1, 9, 1000, INT32_MAX}) EXPECT_EQ(P.vk_free(h), h);
  EXPECT_EQ(P.vk_new_biv(), 9);
  EXPECT_EQ(P.vk_vec_len(1), -1);  // kind 1, not a vector
  EXPECT_EQ(P.vk_vec_len(5), 0);
  EXPECT_EQ(P.vk_veclist_len(2), 0);
  EXPECT_EQ(P.vk_biv_nterms(9), 0);
  P.sarn_printf("%s", "to standard error: no printer yet\n");
  EXPECT_EQ(P.vk_last_error_msg() != nullptr, true);
  EXPECT_EQ(P.vk_free_all(), 9);
  EXPECT_EQ(calls_total(), 0);
  EXPECT_EQ(maplec_transcript(kv), std::string());
}

TEST(MplTable, GrowthKeepsEveryLiveObject) {
  // 200 root sets of 0..199 roots with frees between, through the table's
  // growth from 64 to 128 and 256 entries.
  P.vk_free_all();
  int h[200];
  for (int i = 0; i < 200; i++) {
    h[i] = P.vk_new_iso(i);
    ASSERT_GT(h[i], 0);
    if (i % 3 == 2) {
      EXPECT_EQ(P.vk_free(h[i - 1]), h[i - 1]);
      h[i - 1] = 0;
    }
  }
  for (int i = 0; i < 200; i++)
    if (h[i]) EXPECT_EQ(P.vk_iso_nb(h[i]), i) << i;
  // Each freed entry was taken again by the next root set; the next one
  // goes past the end, then a freed entry comes back first.
  int top = 0;
  for (int i = 0; i < 200; i++) top = h[i] > top ? h[i] : top;
  EXPECT_EQ(P.vk_new_iso(7), top + 1);
  const int was = h[99];
  P.vk_free(was);
  EXPECT_EQ(P.vk_new_iso(7), was);
  EXPECT_EQ(P.vk_iso_nb(was), 7);
  for (int i = 0; i < 200; i++)
    if (h[i] && h[i] != was) EXPECT_EQ(P.vk_iso_nb(h[i]), i) << i;
  P.vk_free_all();
}

TEST(MplIntegers, SetGetRoundTrips) {
  init();
  const int z = P.vk_new_z();
  const char *values[] = {"0",
                          "1",
                          "-1",
                          "9223372036854775807",
                          "-9223372036854775807",
                          "-9223372036854775808",
                          "1606938044258990275541962092341162602522202993782792835301376",
                          "-1606938044258990275541962092341162602522202993782792835301376"};
  for (const char *v : values) {
    SCOPED_TRACE(v);
    set(z, v);
    EXPECT_EQ(get(z), v);
  }
  // 0 comes back as a small Maple integer.
  set(z, "0");
  const long small = maplec_calls(kv, MAPLEC_TO_MAPLE_INTEGER), big = maplec_calls(kv, MAPLEC_GMP_INTEGER_TO_MAPLE);
  EXPECT_EQ(get(z), "0");
  EXPECT_EQ(maplec_calls(kv, MAPLEC_TO_MAPLE_INTEGER), small + 1);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_GMP_INTEGER_TO_MAPLE), big);
  P.vk_free(z);
}

TEST(MplIntegers, BadHandlesGiveZeroAndChangeNothing) {
  init();
  P.vk_free_all();
  const int z1 = P.vk_new_z(), v = P.vk_new_vec();
  set(z1, "42");
  // A vector handle, a freed handle, 0, negative and past-the-end handles.
  const int freed = P.vk_new_z();
  P.vk_free(freed);
  for (long long h : {(long long)v, (long long)freed, 0LL, -1LL, 1000000LL}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(text(call(P.vk_set_z, {I(h), I("7")})), "0");
    EXPECT_EQ(text(call(P.vk_get_z, {I(h)})), "0");
  }
  // A handle argument beyond an int is no handle, whatever its low bits.
  const long long wide = (1LL << 32) + z1;
  EXPECT_EQ(text(call(P.vk_set_z, {I(wide), I("7")})), "0");
  EXPECT_EQ(text(call(P.vk_get_z, {I(wide)})), "0");
  // A handle beyond M_INT, or not an integer: Maple's error leaves the call.
  int outcome;
  call(P.vk_set_z, {I("18446744073709551617"), I("7")}, &outcome);
  EXPECT_EQ(outcome, MAPLEC_ERROR);
  call(P.vk_get_z, {maplec_name(kv, "x")}, &outcome);
  EXPECT_EQ(outcome, MAPLEC_ERROR);
  call(P.vk_set_z, {I(z1), maplec_name(kv, "x")}, &outcome);
  EXPECT_EQ(outcome, MAPLEC_ERROR);
  // A bad handle is answered before the value is looked at.
  EXPECT_EQ(text(call(P.vk_set_z, {I(v), maplec_name(kv, "x")})), "0");
  EXPECT_EQ(get(z1), "42");
  P.vk_free_all();
}

TEST(MplBuilders, VectorsListsAndBivariates) {
  init();
  const int v = P.vk_new_vec(), z = P.vk_new_z(), w = P.vk_new_z();
  set(z, "-123456789012345678901234567890");
  EXPECT_EQ(P.vk_vec_set(v, 20, z), 1);
  EXPECT_EQ(P.vk_vec_len(v), 21);
  for (int i = 0; i < 20; i++) {
    set(w, "5");
    EXPECT_EQ(P.vk_vec_get(w, v, i), 1);
    EXPECT_EQ(get(w), "0") << i;
  }
  EXPECT_EQ(P.vk_vec_get(w, v, 20), 1);
  EXPECT_EQ(get(w), "-123456789012345678901234567890");
  // Outside the length: 0.
  for (int i : {21, -1, 1000}) {
    set(w, "5");
    EXPECT_EQ(P.vk_vec_get(w, v, i), 1);
    EXPECT_EQ(get(w), "0");
  }
  // Refusals change nothing.
  EXPECT_EQ(P.vk_vec_set(v, -1, z), 0);
  EXPECT_EQ(P.vk_vec_set(v, 3, v), 0);
  EXPECT_EQ(P.vk_vec_set(z, 3, z), 0);
  EXPECT_EQ(P.vk_vec_len(v), 21);

  const int l = P.vk_new_veclist();
  EXPECT_EQ(P.vk_veclist_push(l, v), 1);
  EXPECT_EQ(P.vk_veclist_push(l, z), 0);  // not a vector
  EXPECT_EQ(P.vk_veclist_push(l, 0), 0);
  for (int i = 0; i < 20; i++) EXPECT_EQ(P.vk_veclist_push(l, v), 1);
  EXPECT_EQ(P.vk_veclist_len(l), 21);

  const int b = P.vk_new_biv();
  for (int i = 0; i < 70; i++) EXPECT_EQ(P.vk_biv_push(b, i, 70 - i, z), 1);
  EXPECT_EQ(P.vk_biv_push(b, 1, 1, v), 0);
  EXPECT_EQ(P.vk_biv_nterms(b), 70);
  EXPECT_EQ(P.vk_biv_nterms(v), -1);
  P.vk_free_all();
}

TEST(MplBuilders, SystemsAndRootSetsRefuse) {
  init();
  const int z = P.vk_new_z(), a = P.vk_new_z(), b = P.vk_new_z();
  set(z, "3");
  EXPECT_EQ(P.vk_new_sys(0), -1);
  EXPECT_EQ(P.vk_new_sys(-2), -1);
  const int s = P.vk_new_sys(3);
  ASSERT_GT(s, 0);
  // No open polynomial: no term, no exponent.
  EXPECT_EQ(P.vk_sys_push(s, z), 0);
  EXPECT_EQ(P.vk_sys_exp(s, 0, 1), 0);
  EXPECT_EQ(P.vk_sys_newpoly(s), 0);
  EXPECT_EQ(P.vk_sys_exp(s, 0, 1), 0);  // the open polynomial has no term
  EXPECT_EQ(P.vk_sys_push(s, z), 1);
  EXPECT_EQ(P.vk_sys_exp(s, 2, 5), 1);
  EXPECT_EQ(P.vk_sys_exp(s, 0, -1), 0);
  EXPECT_EQ(P.vk_sys_exp(s, 3, 1), 0);
  EXPECT_EQ(P.vk_sys_exp(s, -1, 1), 0);
  EXPECT_EQ(P.vk_sys_push(s, s), 0);
  for (int i = 1; i < 20; i++) EXPECT_EQ(P.vk_sys_newpoly(s), i);
  EXPECT_EQ(P.vk_sys_newpoly(z), -1);

  EXPECT_EQ(P.vk_new_iso(-1), -1);
  const int r = P.vk_new_iso(2), w = P.vk_new_z();
  set(a, "-5");
  set(b, "7");
  EXPECT_EQ(P.vk_iso_set(r, 1, a, 3, b, 4), 1);
  for (int i : {2, -1}) EXPECT_EQ(P.vk_iso_set(r, i, a, 3, b, 4), 0);
  EXPECT_EQ(P.vk_iso_set(r, 0, a, 3, r, 4), 0);
  EXPECT_EQ(P.vk_iso_set(s, 0, a, 3, b, 4), 0);
  EXPECT_EQ(P.vk_iso_nb(r), 2);
  EXPECT_EQ(P.vk_iso_bound(w, r, 1, 0), 3);
  EXPECT_EQ(get(w), "-5");
  EXPECT_EQ(P.vk_iso_bound(w, r, 1, 1), 4);
  EXPECT_EQ(get(w), "7");
  EXPECT_EQ(P.vk_iso_bound(w, r, 0, 1), 0);  // untouched: [0, 0]
  EXPECT_EQ(get(w), "0");
  for (int i : {2, -1}) EXPECT_EQ(P.vk_iso_bound(w, r, i, 0), -1);
  EXPECT_EQ(P.vk_iso_bound(r, r, 0, 0), -1);
  EXPECT_EQ(P.vk_iso_nb(s), -1);
  P.vk_free_all();
}

TEST(MplBridges, OutputReachesMaplesPrinterUnchanged) {
  init();
  maplec_transcript_clear(kv);
  P.sarn_printf("%s", "a%d%s%n");
  EXPECT_EQ(std::string(maplec_transcript(kv)), "a%d%s%n");
  maplec_transcript_clear(kv);
}

TEST(MplBridges, PassThroughs) {
  init();
  EXPECT_STREQ(P.vk_backend(), "flint");
  EXPECT_EQ(P.vk_has_f4c(), 1);
  EXPECT_GE(P.vk_perf_cores(), 1);
  EXPECT_EQ(P.vk_set_nb_threads(1000), 64);
  EXPECT_EQ(P.vk_nb_threads(), 64);
  EXPECT_EQ(P.vk_set_nb_threads(2), 2);
  P.vk_set_memory_budget(1.5);
  EXPECT_EQ(P.vk_memory_budget(), 1.5);
  P.vk_set_memory_budget(-2);
  EXPECT_EQ(P.vk_memory_budget(), 0);
}

// x^300 - 2(1000003 x - 1)^2 as the text front end reads it: 4 real roots.
std::string mignotte_text() {
  std::string t = "300 -2 4000012 -2000012000018";
  for (int i = 3; i < 300; i++) t += " 0";
  return t + " 1";
}

TEST(MplBridges, MaplesInterruptStopsAComputation) {
  init();
  const std::string t = mignotte_text();
  const long polls0 = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE);
  char *out = P.vemo_isolate_string_opts(t.c_str(), 0, 1, 0, 1, 1, 0);
  ASSERT_NE(out, nullptr);
  int lines = 0;
  for (const char *c = out; *c; c++) lines += *c == '\n';
  EXPECT_EQ(lines, 4);
  P.vemo_string_free(out);
  // The bridge polls Maple while the library computes.
  const long polls = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE) - polls0;
  ASSERT_GT(polls, 1);
  for (long n : {1L, 2L, polls / 2}) {
    SCOPED_TRACE(n);
    maplec_interrupt(kv, (int)n);
    EXPECT_EQ(P.vemo_isolate_string_opts(t.c_str(), 0, 1, 0, 1, 1, 0), nullptr);
    EXPECT_EQ(P.vk_last_error_code(), -7);
    EXPECT_STREQ(P.vk_last_error_msg(), "interrupted by Maple");
    // Left to Maple: still pending, Maple's own interrupt not called.
    EXPECT_EQ(maplec_interrupt_pending(kv), 1);
    EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), 0);
    maplec_interrupt(kv, 0);
  }
  out = P.vemo_isolate_string_opts(t.c_str(), 0, 1, 0, 1, 1, 0);
  EXPECT_NE(out, nullptr);
  P.vemo_string_free(out);
}

TEST(MplBridges, ParallelRunsCallMapleFromItsThreadOnly) {
  init();
  const std::string t = mignotte_text();
  *P.sarn_alg_verbose = 3;  // the pool's jobs may print
  for (int threads : {4, 8}) {
    char *out = P.vemo_isolate_string_opts(t.c_str(), 200, threads, 0, 1, 1, 0);
    EXPECT_NE(out, nullptr);
    P.vemo_string_free(out);
  }
  P.vk_set_verbose(0);
  EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
}

TEST(MplLifecycle, SecondInitKeepsSettingsAndSecondShutdownDoesNothing) {
  init();
  P.vk_set_verbose(2);
  init();  // a later vk_init only refreshes the kernel vector
  EXPECT_EQ(*P.sarn_alg_verbose, 2);
  P.vk_set_verbose(0);
  const int z = P.vk_new_z(), v = P.vk_new_vec();
  set(z, "11");
  EXPECT_EQ(P.vk_vec_set(v, 2, z), 1);
  EXPECT_EQ(P.vk_shutdown(), 1);
  EXPECT_EQ(P.vk_vec_len(v), -1);
  EXPECT_EQ(get(z), "0");
  // The table is reused after the shutdown, and a second one frees nothing.
  const int z2 = P.vk_new_z();
  EXPECT_TRUE(z2 == z || z2 == v) << z2;
  set(z2, "12");
  EXPECT_EQ(P.vk_shutdown(), 0);
  EXPECT_EQ(get(z2), "12");
}

}  // namespace
