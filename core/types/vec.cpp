// The C names of the vector template, one set per element domain.
#include "types/vec_impl.h"

namespace sarn {

void vec_alloc_error() {
  printf("Error. Memory allocation was unsuccessful. \n");
  exit(1);
}

void vec_index_error() {
  printf("Error. Index out of bounds.");
  exit(1);
}

}  // namespace sarn

extern "C" {
SARN_VEC_DEFINE(bfr)
SARN_VEC_DEFINE(bfi)
SARN_VEC_DEFINE(dbl)
SARN_VEC_DEFINE(intgr)
SARN_VEC_DEFINE(bz)
SARN_VEC_DEFINE(zp64)
SARN_VEC_DEFINE(zp32)
SARN_VEC_DEFINE(fi64)
SARN_VEC_DEFINE(fi128)
}
