// The tuning values of the plane-curve layer, in one place.  One line each:
// the value, what it means, and in brackets where it comes from: "API" where
// a public header states it, "format" where the method fixes it, else the
// benchmark that measures it, or "no benchmark".  Internal to the library.
#ifndef SARN_BIVARIATE_TUNING_H
#define SARN_BIVARIATE_TUNING_H

#include <stdint.h>

namespace sarn {

// Curve slices (tci.cpp).
constexpr int TCI_ABSCISSA_PREC = 64;  // precision of the abscissa enclosures [API: bivariate/tci.h]
constexpr int TCI_MIN_ORD_PREC = 64;   // least precision of the ordinate intervals [format]

// Box validation (trk_box.cpp).
constexpr int TRK_BAND_SHIFT = 6;      // the tolerance band is mig(P_y) diam(Y) / 2^6 [format]

// Arc tracking (trk.cpp).
constexpr int TRK_FIRST_CAPACITY = 256;   // room of the point arrays at the first point, then doubling [API: bivariate/trk.h]
constexpr int TRK_DEFAULT_LIMIT = 20000;  // step limit when none is given [API: bivariate/trk.h]
constexpr int TRK_MAX_FAIL_RUN = 16;      // cap of the failure run in the step controller [format]
constexpr int TRK_RETURN_AFTER = 32;      // successes before the precision returns to 64 bits [format]
constexpr int64_t TRK_UNDERFLOW = 200;    // an arc gives up when its exponents fall this far [format]
constexpr int TRK_START_PREC = 64;        // working precision at the start of an arc [format]

}  // namespace sarn

#endif
