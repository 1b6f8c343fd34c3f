// A host program that defines functions named like the engine's exported
// generic routines (update, the comparators, the sym_ routines) and links
// the shared library.  The engine calls those exported names itself; the
// library binds its own calls at link time (-Bsymbolic-functions), so they
// still reach its own definitions, and the learnt basis is right.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_input.h"
#include "groebner/f4_learn.h"
#include "groebner/f4_pairs.h"
#include "groebner/f4_sym.h"
#include "runtime/sarn_init.h"
#include "runtime/vemo_heap.h"

namespace {
int host_calls = 0;
}

// The host's own functions of those names: they only count their calls.
extern "C" {
void update(f4_polys *, f4_pairs *, mht *, f4_update_ws *, uint32_t) { host_calls++; }
int lead_asc_cmp(void *, uint32_t, uint32_t) { return host_calls++, 0; }
int pair_lcm_desc_cmp(void *, uint32_t, uint32_t) { return host_calls++, 0; }
int u32_asc_cmp(void *, uint32_t, uint32_t) { return host_calls++, 0; }
void symbolic_preprocessing(f4_sym *, const f4_polys *) { host_calls++; }
int sym_reset(f4_sym *) { return host_calls++, 0; }
}

namespace {

TEST(HostNames, LibraryKeepsItsOwnDefinitions) {
  // The dynamic linker resolves the names to the host's functions.
  void *self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "update"), (void *)&update);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "sym_reset"), (void *)&sym_reset);
  dlclose(self);

  sarn_init_once();
  for (int k : {3, 4}) {
    SCOPED_TRACE(k);
    const int n = k + 1;
    polys_bz sys;
    f4t::make_bz(&sys, n, f4t::katsura(k));
    char msg[256];
    f4_input *in = f4_input_new_order(&sys, 0, msg, sizeof msg);
    ASSERT_NE(in, nullptr) << msg;
    const uint32_t p = 65521;
    f4_gb *gb = f4_learn_zp32(in, p, nullptr, nullptr, nullptr);
    const f4t::Order o{n, 0};
    EXPECT_TRUE(f4t::same(f4t::from_gb(gb), f4t::buchberger(o, f4t::to_ref(o, f4t::katsura(k), p), p)));
    f4_gb_free_zp32(gb);
    f4_input_free(in);
    polys_bz_clear(&sys);
  }
  EXPECT_EQ(host_calls, 0);
}

}  // namespace
