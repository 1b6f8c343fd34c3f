// The public headers compile as C, and a C caller can use heap and errors.
#include <gtest/gtest.h>

#include "test_support.h"

// Runs the checks of tests/c_api.c, declared here by hand with C linkage, so a signature changed
// there must change here too. Each returns 0 on success, otherwise a number telling which check
// failed.
extern "C" int c_api_smoke(vemo_heap *h);
extern "C" int c_api_arena_sort_scalar(void);
extern "C" int c_api_f4(void);
extern "C" int c_api_dup(void);
extern "C" int c_api_dup_fi(void);
extern "C" int c_api_newton(void);
extern "C" int c_api_dsc_poly(void);

TEST(CApi, CallerWrittenInC) {
  OwnHeap own;
  EXPECT_EQ(c_api_smoke(own.h), 0);
}

TEST(CApi, ArenaSortAndScalarsFromC) {
  // The C function works on the thread's default heap, so that heap has to exist before the call.
  ensure_thread_heaps();
  EXPECT_EQ(c_api_arena_sort_scalar(), 0);
}

TEST(CApi, MonomialTableAndStreamFromC) {
  ensure_thread_heaps();
  EXPECT_EQ(c_api_f4(), 0);
}

TEST(CApi, IntegerPolynomialsFromC) {
  ensure_thread_heaps();
  EXPECT_EQ(c_api_dup(), 0);
}

TEST(CApi, IntervalPolynomialsFromC) {
  ensure_thread_heaps();
  EXPECT_EQ(c_api_dup_fi(), 0);
}

TEST(CApi, IntervalNewtonFromC) {
  ensure_thread_heaps();
  EXPECT_EQ(c_api_newton(), 0);
}

TEST(CApi, SignsAtDyadicPointsFromC) {
  ensure_thread_heaps();
  EXPECT_EQ(c_api_dsc_poly(), 0);
}
