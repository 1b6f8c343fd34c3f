/* The double-interval elements.  Both store negated lower bounds so that
 * every bound is an upper bound, computed with rounding toward +infinity. */
#ifndef SARN_FI_H
#define SARN_FI_H

/* [-w1, w2] */
typedef struct fi64 {
  double w1; /* -lower */
  double w2; /* upper */
} fi64;

/* [-(w1 + w2), w3 + w4] with double-double endpoints */
typedef struct fi128 {
  double w1; /* -lower, high part */
  double w2; /* -lower, low part */
  double w3; /* upper, high part */
  double w4; /* upper, low part */
} fi128;

#endif
