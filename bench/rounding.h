// Rounding toward +inf, or to nearest, for the whole of one benchmark: the
// guard of the interval computations, left when the benchmark ends.
#ifndef SARN_BENCH_ROUNDING_H
#define SARN_BENCH_ROUNDING_H

#include "poly/fi_round.h"

struct Rounding {
  fi_round_guard g;
  explicit Rounding(bool up) {
    if (up)
      fi_round_up_enter(&g);
    else
      fi_round_near_enter(&g);
  }
  ~Rounding() { fi_round_leave(&g); }
  Rounding(const Rounding &) = delete;
  Rounding &operator=(const Rounding &) = delete;
};

#endif
