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

// ---- chain echelon ----
#define CHIECH_ROWS_FIRST 64        // first capacity of the row array and of the chain arrays [fixed: chiech.h]
#define CHIECH_SWITCH_MIN_ROWS 16   // a full batch revises the one-vector switch only past this many rows [fixed: chiech.h]
#define CHIECH_SWITCH_USES 3        // lanes go on while a row is used by this many of 8 vectors on average [fixed: chiech.h]
#define CHIECH_AHEAD 8              // products per pass of the fill, and vectors per batch [fixed: chiech.h]
#define CHIECH_STORE_FIRST 16       // first capacity of a chain's vector storage in the fill [fixed: chiech.h]
#define CHIECH_BUDGET_DEFAULT 1073741824.0 // fill's memory budget in bytes without F4C_FGLM_MEM_MB [fixed: chiech.h]
#define CHIECH_BUDGET_SHARE 0.25    // share of F4C_FGLM_MEM_MB MiB the fill takes [fixed: chiech.h]

// ---- Wiedemann RUR ----
#define WIEDEMANN_STREAM UINT64_C(0x9e3779b97f4a7c15) // start and increment of the form's stream [fixed: wiedemann.h]
#define WIEDEMANN_ATTEMPTS 3        // linear forms tried before giving up [fixed: wiedemann.h]
#define WIEDEMANN_STALL 47          // stop once i - 2L passes this (generator stalled) [fixed: wiedemann.h]
#define WIEDEMANN_TILE 64           // rows and columns per tile filling the transposed copy [fixed: wiedemann.h]
// ---- FGLM ----
#define FGLM_TABLE_FIRST 4096      // first capacity of the set-up's two monomial tables [fixed: fglm_sym.h]
#define FGLM_MAX_DIM (1u << 27)    // largest quotient dimension of a set-up [fixed: fglm_sym.h]
#define FGLM_STACK_ROW 64          // packed rows up to this length are built on the stack (n < 64) [fixed: fglm_sym.h]
#define FGLM_ROWS_FIRST 64         // first capacity of the window echelon's per-row arrays [fixed: fglm.h]
#define FGLM_WIN_FIRST 256         // first window capacity when the first columns fit in it [fixed: fglm.h]
#define FGLM_WIN_FIRST_BIG 512     // first window capacity otherwise, doubled until they fit [fixed: fglm.h]
#define FGLM_WIN_ALIGN 16          // window rows are a multiple of this many entries [fixed: fglm.h]
#define FGLM_COPY_ROWS_EXTRA 64    // room for rows beyond the source's in an echelon copy [fixed: fglm.h]
#define FGLM_CHECK_BLOCK 2048      // coordinates per block of a full check of a relation [fixed: fglm.h]
#define FGLM_CHECK_MAX 128         // most coordinates a full check adds to the window [fixed: fglm.h]
#define FGLM_BATCH 8               // operator columns per sweep of the normal-form reducer [fixed: fglm.h]
#define FGLM_DENSE_MIN 16          // a column is dense from this length on, when a quarter is non-zero [fixed: fglm.h]
#define FGLM_REGROUP_EXTRA 16      // regroup when a quarter of the grouped columns plus this many wait [fixed: fglm.h]
#define FGLM_OP_CAP_FIRST 64       // first capacity of the dense and sparse column lists [fixed: fglm.h]
#define FGLM_ROW_BLOCK_WORDS 2048  // accumulator words per row block of the operator product (16 KiB) [fixed: fglm.h]
#define FGLM_BLOCK_VECTORS 8       // Krylov vectors per block of the minimal polynomial [fixed: fglm.h]
#define FGLM_CHAIN_CAP_FIRST 256   // first capacity of a pass variable's chain bookkeeping, doubled [fixed: fglm.h]
#define FGLM_BUFFER_FIRST 64       // first capacity of a look-ahead buffer in vectors, doubled [fixed: fglm.h]
#define FGLM_AHEAD_MIN_BOUND 15    // a look-ahead chain starts only for a level bound above this [fixed: fglm.h]
#define FGLM_MEM_DEFAULT 4294967296.0  // pass budget in bytes without a positive F4C_FGLM_MEM_MB [fixed: fglm.h]
#define FGLM_COST_PASSES 3         // most passes of the route cost model [fixed: fglm.h]
#define FGLM_COST_WEIGHT 1.3       // along stays when 1.3 (400 + 2d) N >= the along cost [fixed: fglm.h]
#define FGLM_COST_BASE 400.0       // see above [fixed: fglm.h]
#define FGLM_MEM_WEIGHT 1.3        // a batch of n variables needs n 1.3 4 D min(D, 4d) bytes [fixed: fglm.h]

#endif
