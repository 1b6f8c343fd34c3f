/* What the F4 engine and its modular row reduction exchange: matrix rows
 * with their column streams, the matrix of a step, the reduction request and
 * its statistics, the new rows a reduction finds, and the reusable work
 * space of the lane reduction.
 *
 * Columns of a step's matrix: the pivot columns (leading monomials of the
 * reducer rows) in decreasing monomial order take 0 ... npiv - 1, all other
 * monomials, sorted the same way, npiv ... ncols - 1.
 *
 * Column stream of a row: 32-bit words in blocks, in term order.  A header h
 * even starts a literal block: the next h/2 words are the columns of the next
 * h/2 terms.  A header h odd is a run: the next h >> 1 terms have the columns
 * c, c + 1, ..., and the single word after the header is c.  A run holds at
 * least max(runmin, 2) columns; an empty row has an empty stream.
 *
 * The row reduction exists in three builds of one source, which compute
 * identical results: generic, AVX2 and AVX-512.  The entries without suffix
 * ask the processor level at every call and forward to the `_avx2` or
 * `_avx512` entry; those never forward.  Call a suffixed entry only on a
 * processor that has its build's features. */
#ifndef SARN_F4_LA_H
#define SARN_F4_LA_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_arena.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Why a prime is refused: the status of each prime of a reduction request
 * (la_params_zp32.statuses), of a replay of a trace (f4_apply_flat_zp32)
 * and of a guarded replay (gb_f4c_zp32_apply_trace).  The values are part of
 * the interface. */
typedef enum f4_status {
  F4_STATUS_NONE = 0,      /* not refused */
  F4_STATUS_ZERO_ROW = 1,  /* a row of the trace reduced to zero modulo this prime */
  F4_STATUS_LEAD = 2,      /* unexpected leading monomial: a leading coefficient vanished, or a new
                              row's lead differs from the learnt one */
  F4_STATUS_SUPPORT = 3,   /* a coefficient outside the learnt support of a new row */
  F4_STATUS_INPUT = 4,     /* the input does not match the one the trace was learnt on (or no trace,
                              or a prime outside 3 ... 2^31) */
  F4_STATUS_ERROR = 5      /* an error was raised inside the replay; in a batch of primes, every
                              prime but the first one that diverged */
} f4_status;

/* What became of a row to reduce (la_params_zp32.row_outcomes). */
typedef enum f4_row_outcome {
  F4_ROW_VANISHED = 0,     /* it reduced to zero (or was not registered) */
  F4_ROW_NEW = 1           /* it became a new row */
} f4_row_outcome;

/* One row of a step's matrix: a reducer row or a row to reduce. */
typedef struct f4_row {
  uint32_t terms;        /* number of terms */
  uint32_t stream_len;   /* words of the column stream */
  uint32_t *stream;      /* the column stream, in the caller's arena */
  uint32_t *coeffs;      /* one residue per term: the source polynomial's array itself */
  uint32_t lead;         /* column of the first term */
  uint32_t start;        /* min(npiv, smallest column of the row) */
  uint32_t source;       /* index of the source polynomial in the run's table */
  uint32_t mult;         /* index of the multiplier monomial, or 0 */
} f4_row;

/* The matrix of one step, in the caller's arena. */
typedef struct f4_matrix {
  uint32_t ncols;
  uint32_t npiv;
  uint32_t nred;         /* reducer rows, equal to npiv */
  uint32_t nlow;         /* rows to reduce */
  f4_row *reducers;      /* npiv + 1 entries; entry j has lead column j; monic */
  f4_row *rows;          /* rows to reduce, in decreasing order of lead column */
} f4_matrix;

/* The rows that became new pivots.  The four arrays have rows + 1
 * zero-filled entries; a caller that takes over a row's array stores null in
 * its entry. */
typedef struct newrows_zp32 {
  uint32_t rows;
  uint32_t *terms;
  uint32_t **columns;    /* per row, its columns */
  uint32_t **coeffs;     /* per row, its residues; the first is 1 */
  uint32_t *leads;       /* per row, its lead column */
} newrows_zp32;

/* Work space of the lane reduction.  Between two reductions both buffers
 * are zero throughout unless `dirty` is set.  The buffers are 64-byte
 * aligned system blocks at system-memory depth >= 1, but paged-heap blocks
 * aligned to 8 bytes only at depth 0: kernels load them unaligned. */
typedef struct la_ws_zp32 {
  uint64_t *acc;         /* dense 64-bit accumulators */
  uint64_t acc_bytes;    /* capacity of acc in bytes */
  uint8_t *flags;        /* per-column flag bytes */
  uint64_t flag_bytes;   /* capacity of flags in bytes */
  int dirty;             /* a reduction failed: the buffers may hold leftovers */
} la_ws_zp32;

/* Per-row record of the lane reduction: 16 minima of column hashes. */
typedef struct f4_row_sig {
  uint32_t h[16];
} f4_row_sig;

/* Statistics of one learning run or replay. */
typedef struct f4_stats {
  double total;
  double update;
  double selection;
  double symbolic;
  double matrix;
  double reduction;
  double after_reduction;
  double self_check;
  double la_seconds[2];      /* row phase, final phase of the row reduction */
  uint64_t reducer_terms;
  uint64_t row_terms;
  uint64_t reducer_rows;
  uint64_t rows_to_reduce;
  uint64_t columns;
  uint64_t zero_rows;
  uint64_t run_columns;      /* columns placed in runs of column streams */
  uint64_t literal_columns;  /* columns placed in literal blocks */
  uint32_t steps;
} f4_stats;

/* A reduction request, zero-filled by its owner before the fields it uses
 * are set. */
typedef struct la_params_zp32 {
  int k;                          /* primes in the batch: 1, 2, 4, 8 or 16 */
  int lanes;                      /* 2, 4, 8 or 16: a lane path; else one row at a time */
  uint32_t primes[16];            /* odd primes below 2^31 */
  int keep_used;
  int random_allowed;
  int strict;                     /* a row reducing to zero refuses the reduction */
  uint8_t *used_reducers;         /* npiv + 1 entries, or null */
  uint8_t *row_outcomes;          /* per row to reduce (f4_row_outcome, with keep_used), or null */
  uint32_t *row_leads;            /* per row to reduce, or null */
  f4_row_sig *row_sigs;           /* per row to reduce, or null */
  uint32_t *expected_leads;       /* per row to reduce, or null */
  uint32_t **expected_supports;   /* per new row, or null */
  uint32_t *expected_counts;      /* with expected_supports */
  int statuses[16];               /* out: refusal status per prime (f4_status) */
  f4_stats *stats;                /* or null */
  la_ws_zp32 *ws;                 /* or null */
} la_params_zp32;

/* Writes the column stream of the n columns (in term order) to dst, which
 * holds at least 2n + 2 words, with runs of at least max(runmin, 2) columns;
 * returns its length in words.  Adds the columns placed in runs to *runs and
 * those placed in literal blocks to *literals (either may be null). */
SARN_EXPORT uint32_t stream_build_zp32(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,
                                       uint64_t *runs, uint64_t *literals);
SARN_EXPORT uint32_t stream_build_zp32_avx2(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,
                                            uint64_t *runs, uint64_t *literals);
SARN_EXPORT uint32_t stream_build_zp32_avx512(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,
                                              uint64_t *runs, uint64_t *literals);

/* The shortest run of the rows of a reduction of k primes with b lanes: 2
 * when k > 1, else 4 when b < 2, else 16. */
SARN_EXPORT uint32_t la_runmin_zp32(int k, int b);
SARN_EXPORT uint32_t la_runmin_zp32_avx2(int k, int b);
SARN_EXPORT uint32_t la_runmin_zp32_avx512(int k, int b);

/* Makes both buffers at least acc_bytes and flag_bytes large and entirely
 * zero; a buffer that grows gets a quarter more than asked. */
SARN_EXPORT void la_ws_reserve_zp32(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes);
SARN_EXPORT void la_ws_reserve_zp32_avx2(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes);
SARN_EXPORT void la_ws_reserve_zp32_avx512(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes);
/* Releases both buffers and zeroes the record. */
SARN_EXPORT void la_ws_free_zp32(la_ws_zp32 *ws);
SARN_EXPORT void la_ws_free_zp32_avx2(la_ws_zp32 *ws);
SARN_EXPORT void la_ws_free_zp32_avx512(la_ws_zp32 *ws);

/* Releases the new rows' arrays and zeroes the record; null is ignored. */
SARN_EXPORT void newrows_free_zp32(newrows_zp32 *nr);
SARN_EXPORT void newrows_free_zp32_avx2(newrows_zp32 *nr);
SARN_EXPORT void newrows_free_zp32_avx512(newrows_zp32 *nr);

/* Reduces the matrix of one F4 step modulo the request's prime: every row to
 * reduce is reduced by the reducer rows and by the new rows found before it,
 * every row that does not vanish becomes a new monic row, and the new rows
 * are interreduced and written to nr (zeroed first) in decreasing order of
 * lead column, with no term in a pivot column or in another new row's lead.
 * Returns 1 on success; 0 when refused, with the reason in the statuses and
 * nr released.  The new rows' column streams and copies made during the call
 * live in the arena; the matrix and its coefficient arrays are only read.
 * Raises SARN_EINPUT (-3) "unsupported batch size %d" for a batch size other
 * than 1, 2, 4, 8 or 16, SARN_EINPUT "unsupported prime %u" for a prime
 * that is even, below 3 or not below 2^31, and SARN_EINPUT "primes of
 * different bit lengths in one batch". */
SARN_EXPORT int la_reduce_zp32(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena);
SARN_EXPORT int la_reduce_zp32_avx2(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,
                                    sarn_arena *arena);
SARN_EXPORT int la_reduce_zp32_avx512(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,
                                      sarn_arena *arena);

SARN_END_DECLS

#endif
