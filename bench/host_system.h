// A kf system of bench/data as a host holds it: term counts, exponents and
// malloc'd integers, read through the library's reader inside a computing
// frame (SARN_DATA_DIR names the folder).
#ifndef SARN_BENCH_HOST_SYSTEM_H
#define SARN_BENCH_HOST_SYSTEM_H

#include <gmp.h>

#include <string>
#include <vector>

#include "computation.h"
#include "types/polys.h"
#include "types/polys_text.h"

namespace {

struct HostSystem {
  int nvars = 0, npolys = 0;
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  std::string error;
  explicit HostSystem(const char *file) {
    Computation c;
    polys_bz sys;
    polys_names names;
    int ch = -1;
    char msg[256] = "";
    if (!polys_bz_read_kf(&sys, &names, &ch, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), msg, sizeof msg)) {
      error = msg;
    } else {
      nvars = sys.nvars;
      npolys = sys.npolys;
      const int T = sys.offsets.data[npolys];
      for (int i = 0; i < npolys; i++) nterms.push_back(sys.offsets.data[i + 1] - sys.offsets.data[i]);
      exps.assign(sys.exps.data, sys.exps.data + (size_t)T * (size_t)nvars);
      z.resize((size_t)T);
      p.resize((size_t)T);
      memory_suspend();
      for (int t = 0; t < T; t++) {
        mpz_init_set(&z[(size_t)t], &sys.coeffs.data[t]);
        p[(size_t)t] = &z[(size_t)t];
      }
      memory_resume();
    }
    restore_heap(c.h);
    unmark_heap(c.h);
    memory_pop();
  }
  ~HostSystem() {
    for (auto &x : z) mpz_clear(&x);
  }
};

}  // namespace

#endif
