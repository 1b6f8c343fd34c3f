// The three builds of the modular row reduction (internal to the library).
//
// Every source of this directory is compiled three times, with SARN_LA_LEVEL
// 0 (baseline x86-64), 256 (AVX2, FMA, BMI1, BMI2) and 512 (in addition
// AVX-512 F, DQ, CD, BW and VL).  Everything a build defines lives in its own
// namespace (LA_NS) or is an extern "C" entry whose name carries the build's
// suffix (LA_ENTRY).  Build sources use no templates and no inline functions
// with external linkage, of the standard library or of shared headers: the
// linker keeps one copy of such a definition for all three builds, and an
// AVX-512 copy could then run inside the generic build.  Helpers are static,
// and templates live in an unnamed namespace inside LA_NS, so that each
// build's instances are local symbols of its own objects.
//
// Inside a build, routines call their own build's routines (namespace LA_NS)
// directly, so a computation that began in one build stays in it.
#ifndef SARN_LA_BUILD_IMPL_H
#define SARN_LA_BUILD_IMPL_H

#include <pthread.h>
#include <stdint.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_la.h"
#include "groebner/simd_level_impl.h"
#include "groebner/tuning.h"

// Offsets of the lane kernels' chunks: f4_iota[i] = i, LA_IOTA_LEN entries
// (groebner/tuning.h).

// A new row found by a reduction: its columns increasing, its values monic,
// both arrays in the reduction's arena.
typedef struct la_newrow {
  uint32_t terms;
  uint32_t *cols;
  uint32_t *vals;
} la_newrow;

// The per-call state of a reduction modulo one prime (single-row and lane
// paths).  Column npiv + d of the matrix is slot d of the new rows.
typedef struct state_k1 {
  const f4_matrix *mat;
  la_params_zp32 *req;
  sarn_arena *arena;      // receives the new rows' copies and reducer forms
  uint32_t p;
  uint32_t m;             // floor(2^(2c) / p), c the bit length of p
  uint64_t p2;            // p^2: accumulators stay in [0, p^2)
  int shift1;             // c - 1
  int shift2;             // c + 1
  uint32_t ncols;
  uint32_t npiv;
  uint32_t nnew;          // ncols - npiv
  f4_row *new_reducers;   // nnew + 1: the reducer form of the new row of slot d
  la_newrow *new_rows;    // nnew + 1
  uint64_t *new_leads;    // bitmap, bit d set when slot d holds a new row
  uint32_t *col_scratch;  // nnew + 2: columns of the row being registered
  uint32_t *val_scratch;  // nnew + 2: its values
  uint32_t count;         // new rows registered
  int plain;              // 1: reducer forms by plain_reducer, else build_reducer_k1
} state_k1;

// What the registration of a reduced row gave (register_row_k1 and the
// batch's registration).
enum la_registered {
  LA_ROW_REFUSED = -1,   // refused: the request's statuses say why
  LA_ROW_ZERO = 0,       // the row vanished
  LA_ROW_REGISTERED = 1  // a new row
};

// The buffers of one lane reduction.
typedef struct lane_work {
  la_ws_zp32 local;       // the work space when the request carries none
  la_ws_zp32 *ws;         // the work space in use
  uint64_t *acc;          // ncols + 2 groups of b accumulators
  uint8_t *flags;         // ncols + 16 flag bytes
  uint64_t *vals;         // nnew + 1: raw values of an extracted lane
  uint32_t *list;         // nnew + 2: the columns gathered for extraction
} lane_work;

// What the random-combination reduction did block by block (for tests):
// per block its rows, its passes and the new rows it found.
typedef struct la_block_log {
  uint32_t cap;           // entries of the three arrays
  uint32_t n;             // blocks logged (counts on past cap)
  uint32_t *rows;
  uint32_t *passes;
  uint32_t *found;
} la_block_log;

// The moduli of a batch of k primes (k = 2, 4, 8, 16; the entries from k on
// are unused): per prime p_i, m_i = floor(2^(2c) / p_i) and p_i^2, with c the
// bit length shared by every prime of the batch.
typedef struct zp32_batch_mod {
  uint32_t p[16];
  uint32_t m[16];
  uint64_t p2[16];
  int shift1;             // c - 1
  int shift2;             // c + 1
} zp32_batch_mod;

typedef int (*la_reduce_fn)(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena);

#define SARN_LA_DECLARE_LANES(b)                                                                        \
  int lr_reduce_b##b(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena);    \
  int lr_reduce_random_b##b(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,                \
                            sarn_arena *arena);                                                         \
  void work_init_b##b(lane_work *w, state_k1 *st, const f4_matrix *mat, la_params_zp32 *req,            \
                      newrows_zp32 *nr, sarn_arena *arena);                                             \
  void axpy_row_b##b(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *mults,           \
                     uint64_t p2);                                                                      \
  uint32_t extract_lane_b##b(state_k1 *st, const uint64_t *acc, const uint32_t *list, uint32_t n,       \
                             uint64_t *vals, uint32_t lane);                                            \
  int work_finish_b##b(lane_work *w, state_k1 *st, la_params_zp32 *req, newrows_zp32 *nr, int ok,       \
                       double t0);

// Members of the batch of k primes: reduce_range_k reduces accumulator i of
// each of n columns of k accumulators modulo p_i in place; build_reducer_k
// makes the reducer form of a new row whose values hold k residues per term.
#define SARN_LA_DECLARE_BATCH(k)                                                                        \
  void reduce_range_k##k(uint64_t *acc, uint32_t n, const zp32_batch_mod *mod);                         \
  void build_reducer_k##k(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms,        \
                          sarn_arena *arena);

// What each build defines, declared for the three of them (tests reach the
// builds their processor runs).
#define SARN_LA_DECLARE(ns)                                                                 \
  namespace ns {                                                                            \
  extern uint32_t f4_iota[LA_IOTA_LEN];                                                     \
  extern pthread_once_t f4_iota_once;                                                       \
  void iota_fill(void);                                                                     \
  /* Fills the build's f4_iota once per process and returns it. */                         \
  const uint32_t *iota_ready(void);                                                         \
  uint32_t stream_build(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,   \
                        uint64_t *runs, uint64_t *literals);                                \
  uint32_t runmin(int k, int b);                                                            \
  void ws_reserve(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes);                 \
  void ws_free(la_ws_zp32 *ws);                                                             \
  void newrows_free(newrows_zp32 *nr);                                                      \
  /* The four arrays of a new-rows record of n rows, n + 1 zeroed entries. */ \
  void newrows_alloc(newrows_zp32 *nr, uint32_t n);                                         \
  /* The reduction entry after the dispatch to this build. */                              \
  int la_reduce(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena); \
  void state_init_k1(state_k1 *st, const f4_matrix *mat, la_params_zp32 *req, sarn_arena *arena); \
  /* Releases the state's arrays (the arena keeps its contents). */                        \
  void state_free_k1(state_k1 *st);                                                         \
  /* An la_registered value. */                                                            \
  int register_row_k1(state_k1 *st, uint32_t row, uint32_t terms);                          \
  void build_reducer_k1(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms, \
                        sarn_arena *arena);                                                 \
  /* The reducer form of a new row whose values hold k words per term: runs */ \
  /* from 4 columns, the values copied into the arena. */                     \
  void reducer_form(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms,  \
                    uint32_t k, sarn_arena *arena);                                         \
  uint32_t plain_reducer(f4_row *r, const uint32_t *cols, uint32_t *vals, uint32_t terms,   \
                         sarn_arena *arena);                                                \
  int la_reduce_zp32_k1(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,        \
                        sarn_arena *arena);                                                 \
  SARN_LA_DECLARE_LANES(2)                                                                  \
  SARN_LA_DECLARE_LANES(4)                                                                  \
  SARN_LA_DECLARE_LANES(8)                                                                  \
  SARN_LA_DECLARE_LANES(16)                                                                 \
  /* Batches of k primes: the entry's part for k > 1 (k = 2 and 4 run in */  \
  /* it, 8 and 16 in their members), after the checks of the request. */     \
  int la_reduce_batch(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,          \
                      sarn_arena *arena);                                                   \
  int la_reduce_zp32_k8(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,        \
                        sarn_arena *arena);                                                 \
  int la_reduce_zp32_k16(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,       \
                         sarn_arena *arena);                                                \
  SARN_LA_DECLARE_BATCH(2)                                                                  \
  SARN_LA_DECLARE_BATCH(4)                                                                  \
  SARN_LA_DECLARE_BATCH(8)                                                                  \
  SARN_LA_DECLARE_BATCH(16)                                                                 \
  /* Subtracts u_i times residue i of every term of the row from accumulator */ \
  /* i of its column (i = 0, 1) and flags the row's columns. */                \
  void axpy_row_k2(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *mults,  \
                   const zp32_batch_mod *mod);                                              \
  uint32_t next_touched_b2(const uint8_t *flags, uint32_t first, uint32_t limit);           \
  uint32_t next_touched_b8(const uint8_t *flags, uint32_t first, uint32_t limit);           \
  bool emit_row_b2(la_params_zp32 *req, newrows_zp32 *nr, uint32_t pos, uint32_t lead,      \
                   const uint32_t *cols, const uint32_t *vals, uint32_t terms);             \
  /* The random-combination reduction of b lanes (2, 4, 8, 16), logging its  */            \
  /* blocks when log is not null. */                                                        \
  int lr_reduce_random_logged(int b, const f4_matrix *mat, la_params_zp32 *req,             \
                              newrows_zp32 *nr, sarn_arena *arena, la_block_log *log);      \
  /* The calling thread's generator state of this build. */                                \
  uint64_t rand_state(void);                                                                \
  /* The vanishing threshold of the random combinations modulo p. */                       \
  int rand_threshold(uint32_t p);                                                           \
  /* One draw: advances *state and returns a multiplier in [1, p - 1]. */                  \
  uint32_t rand_draw(uint64_t *state, uint32_t p);                                          \
  }

SARN_LA_DECLARE(la_generic)
SARN_LA_DECLARE(la_avx2)
SARN_LA_DECLARE(la_avx512)

#ifdef SARN_LA_LEVEL
#if SARN_LA_LEVEL == 512
#define LA_NS la_avx512
#define LA_ENTRY(name) name##_avx512
#elif SARN_LA_LEVEL == 256
#define LA_NS la_avx2
#define LA_ENTRY(name) name##_avx2
#elif SARN_LA_LEVEL == 0
#define LA_NS la_generic
#define LA_ENTRY(name) name
#else
#error "SARN_LA_LEVEL is 0, 256 or 512"
#endif

// In the generic build an entry first asks the processor level and forwards
// all its arguments to the entry of the AVX2 or AVX-512 build; the suffixed
// entries never forward.
#if SARN_LA_LEVEL == 0
#define LA_FORWARD(name, ...)                                  \
  do {                                                         \
    const int level_ = sarn_simd_level();                      \
    if (level_ == 512) return name##_avx512(__VA_ARGS__);      \
    if (level_ == 256) return name##_avx2(__VA_ARGS__);        \
  } while (0)
#else
#define LA_FORWARD(name, ...) \
  do {                        \
  } while (0)
#endif
#endif  // SARN_LA_LEVEL

#endif
