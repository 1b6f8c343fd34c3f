// A host program that defines functions of its own named like the heap's
// mark and collection calls and links the shared library: the dynamic linker
// resolves those names to the host's functions, yet the library's own calls
// reach its own definitions, so computations that mark, collect and unmark
// inside the library stay right and the host's functions are never called.
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "realroots/dsc.h"
#include "realroots/dsc_hyb.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/vec.h"

namespace {
int host_calls = 0;
}

// The host's functions of those names: they only count their calls.
extern "C" {
vemo_mark *mark_heap(vemo_heap *) { return host_calls++, nullptr; }
void restore_heap(vemo_heap *) { host_calls++; }
vemo_mark *unmark_heap(vemo_heap *) { return host_calls++, nullptr; }
void collecte_heap(vemo_heap *) { host_calls++; }
}

namespace {

// The library's own definition of a name the host also defines.
template <typename F>
F library_fn(const char *name) {
  void *lib = dlopen(SARN_SHARED_LIB, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(lib, nullptr) << dlerror();
  F f = reinterpret_cast<F>(dlsym(lib, name));
  EXPECT_NE(f, nullptr) << name;
  dlclose(lib);
  return f;
}

TEST(HostNames, HeapCallsInsideTheLibraryStayTheLibrarys) {
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "mark_heap"), (void *)&mark_heap);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "collecte_heap"), (void *)&collecte_heap);
  auto lib_mark = library_fn<vemo_mark *(*)(vemo_heap *)>("mark_heap");
  auto lib_restore = library_fn<void (*)(vemo_heap *)>("restore_heap");
  auto lib_unmark = library_fn<vemo_mark *(*)(vemo_heap *)>("unmark_heap");
  ASSERT_NE(lib_mark, &mark_heap);

  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_thread_heap(0);
  lib_mark(h);
  // (x - 1)(x - 2)...(x - 12) on one and on four threads: the isolation
  // marks and collects its heaps as it goes.
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const int n = 12;
    vec_bz P;
    vec_bz_init2(&P, n + 1);
    mpz_set_ui(&P.data[0], 1);
    for (int i = 1; i <= n; i++) {
      // Multiply by (x - i), highest coefficient first.
      for (int j = i; j >= 1; j--) {
        mpz_mul_si(&P.data[j], &P.data[j], -i);
        mpz_add(&P.data[j], &P.data[j], &P.data[j - 1]);
      }
      mpz_mul_si(&P.data[0], &P.data[0], -i);
    }
    dsc_options options;
    dsc_options_default(&options);
    options.threads = threads;
    dsc_result R;
    dsc_result_init(&R);
    ASSERT_EQ(dsc_hyb_isolate(&R, &P, nullptr, &options, 0), 1);
    int count = (R.isolated.top - R.isolated.bottom) + (R.exact.top - R.exact.bottom);
    ASSERT_EQ(count, n);
    dsc_root roots[n];
    ASSERT_EQ(dsc_result_roots(roots, &R), n);
    qsort(roots, n, sizeof(dsc_root), dsc_root_cmp);
    // Root i lies in the i-th interval: lo <= i <= hi, with lo = hi when exact.
    for (int i = 0; i < n; i++) {
      dyad r;
      dyad_init(&r);
      dyad_set_si(&r, i + 1);
      EXPECT_LE(dyad_cmp(&roots[i].lo, &r), 0) << i;
      EXPECT_GE(dyad_cmp(&roots[i].hi, &r), 0) << i;
      dyad_clear(&r);
      dyad_clear(&roots[i].lo);
      dyad_clear(&roots[i].hi);
    }
    dsc_result_clear(&R);
    vec_bz_clear(&P);
  }
  lib_restore(h);
  lib_unmark(h);
  memory_pop();
  EXPECT_EQ(host_calls, 0);
}

}  // namespace
