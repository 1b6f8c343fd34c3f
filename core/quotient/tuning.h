// Tuning values and fixed limits of the quotient layer (internal to the
// library), one line each: the value, what it means, and where it comes from.
//
//   [fixed: ...]  a value of the data format or of the documented interface
//                 (the header named); changing it changes what is promised.
//   [bench: ...]  a speed or memory trade-off, measured by the benchmark
//                 named: change it only with before/after figures from there.
//
// Plain macros: the sources of the chain echelon and of the FGLM run are
// compiled three times, and nothing here may give a definition that the
// linker would share between those builds.
#ifndef SARN_QUOTIENT_TUNING_H
#define SARN_QUOTIENT_TUNING_H

// ---- quotient ----
#define QUOTIENT_SET_EXTRA 64      // the search's monomial set expects 8 npolys + this many [fixed: quotient.h]

// ---- multiplication table ----
#define TABLE_VALUES_PER_PRODUCT 4 // first capacity of the stored rows: 4 L + TABLE_VALUES_EXTRA [fixed: table.h]
#define TABLE_VALUES_EXTRA 64      // see above [fixed: table.h]
#define TABLE_MIN_ROW 2            // shortest stored coordinate row when D >= 2 [fixed: table.h]
#define ACC_GROUP 4                // rows added per pass over an accumulator [fixed: table.h]

#endif
