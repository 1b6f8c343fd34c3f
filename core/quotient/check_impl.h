// Debug checks of the quotient layer (internal to the library): arguments the
// callers guarantee (variable indices in range), checked in debug builds and
// in the sanitizer builds, compiled out otherwise.
#ifndef SARN_QUOTIENT_CHECK_IMPL_H
#define SARN_QUOTIENT_CHECK_IMPL_H

#include <stdio.h>
#include <stdlib.h>

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUOTIENT_CHECKS 1
#define QUOTIENT_CHECK(cond)                                                                       \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)
#else
#define QUOTIENT_CHECKS 0
#define QUOTIENT_CHECK(cond) \
  do {                       \
  } while (0)
#endif

#endif
