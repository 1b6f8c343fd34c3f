// The F4 system object: construction from arrays, a packed system or a kf
// file; learning with validation at the primes below; replays under a heap
// mark and an error frame of their own; the two image callbacks; the system
// shape; the accessors; and the error reporting through `fail`.
#include "groebner/gb_f4c.h"

#include <gmp.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include "groebner/f4_apply.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/gb_f4c_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/polys_text.h"
#include "types/primes.h"

extern "C" {
__thread f4_stats f4c_last_stats;
}

namespace {
// The calling thread's timings (f4c_thread_times).
__thread f4c_times thread_times;
}  // namespace

namespace {

const char *const NOT_LEARNT = "no trace could be validated; are the primes too small for this system?";

// A prime the object learns and replays at.
bool usable(uint64_t p) { return p >= 3 && p < F4_PRIME_BOUND && sarn_is_prime(p); }

// The text of a refusal status; an error inside a replay is shown by its
// message, which the replay left as the thread's last error.
const char *status_text(int status) {
  switch (status) {
    case F4_STATUS_ZERO_ROW: return "a row of the trace reduced to zero modulo this prime";
    case F4_STATUS_LEAD: return "unexpected leading monomial modulo this prime";
    case F4_STATUS_SUPPORT: return "coefficient outside the learnt support (unlucky learn prime ?)";
    case F4_STATUS_INPUT: return "the input does not match the one the trace was learnt on";
    case F4_STATUS_ERROR: return sarn_last_error_msg();
    case F4_STATUS_NOT_VANISHED:
      return "a row that reduced to zero modulo the learning prime does not vanish modulo this prime";
    default: return "error";
  }
}

char *heap_string(const char *s) {
  const size_t n = strlen(s) + 1;
  char *c = (char *)sarn_heap_alloc(n);
  memcpy(c, s, n);
  return c;
}

// Names "x1", ..., "xn" on the paged heap.  Counted as they are made: an
// interrupt polled by one of the allocations runs the object's clean-up,
// which frees only the names made so far.
void default_names(polys_names *names, int n) {
  names->names = (char **)sarn_heap_alloc((size_t)n * sizeof(char *));
  names->count = 0;
  for (int i = 0; i < n; i++) {
    char buf[16];
    snprintf(buf, sizeof buf, "x%d", i + 1);
    names->names[i] = heap_string(buf);
    names->count = i + 1;
  }
}

// Releases what the object owns and zeroes it.
void release(gb_f4c_zp32 *obj) {
  f4_trace_free_zp32(obj->trace);
  if (obj->input) f4_input_free(obj->input);
  polys_bz_clear(&obj->system);
  polys_names_clear(&obj->names);
  memset(obj, 0, sizeof *obj);
}

// The input of the object's system under the given block; 1, or -3 through
// fail with the builder's reason (the object zeroed).
int build_input(gb_f4c_zp32 *obj, int block) {
  char msg[256];
  obj->nvars = obj->system.nvars;
  obj->block = block > 0 && block < obj->nvars ? block : 0;
  obj->input = f4_input_new_order(&obj->system, obj->block, msg, sizeof msg);
  if (!obj->input) {
    release(obj);
    return fail(SARN_EINPUT, "system", msg);
  }
  int64_t size = 0;
  for (int i = 0; i < obj->input->npolys; i++) size += obj->input->nterms[i];
  obj->system_image_size = (int)size;
  return 1;
}

// The exponents of x1 ... xn of a packed row, into a row of a packed system.
void exps_of(int *out, const f4_mon *row, int n) {
  for (int i = 0; i < n; i++) out[i] = row[n - i];
}

// The learnt support into out; raises when the basis and the trace differ.
// Returns the number of terms.
int64_t write_support(polys_zp32 *out, const f4_trace *tr, const f4_gb *gb) {
  const uint32_t m = tr->noutputs;
  int *counts = (int *)sarn_heap_alloc((size_t)(m ? m : 1) * sizeof(int));
  for (uint32_t o = 0; o < m; o++) counts[o] = (int)tr->terms[tr->outputs[o]];
  const int n = (int)tr->nvars, L = tr->table->row_len;
  polys_zp32_init(out, n, (int)m, counts);
  vemo_free(counts, sarn_default_heap());
  if (gb->npolys != m) sarn_raise(SARN_EINTERNAL, "f4: support of the learnt basis");
  int64_t at = 0;
  for (uint32_t o = 0; o < m; o++) {
    const uint32_t k = tr->outputs[o];
    if (gb->terms[o] != tr->terms[k]) sarn_raise(SARN_EINTERNAL, "f4: support of the learnt basis");
    for (uint32_t t = 0; t < tr->terms[k]; t++, at++) {
      exps_of(out->exps.data + at * n, tr->table->rows + (uint64_t)tr->mons[k][t] * L, n);
      out->coeffs.data[at] = gb->coeffs[o][t];
    }
  }
  return at;
}

}  // namespace

extern "C" {

int fail(int code, const char *what, const char *message) {
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    sarn_raise(code, "f4: %s: %s", what, message);
  }
  return code;
}

f4c_times *f4c_thread_times(void) { return &thread_times; }

double f4c_trace_mib(const f4_trace *tr) {
  uint64_t bytes = tr->stored_bytes + mht_bytes(tr->table);
  for (uint32_t k = 0; k < tr->npolys; k++) bytes += 4 * (uint64_t)tr->terms[k];
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    const f4_trace_step *st = tr->steps + s;
    bytes += 4 * (2 * (uint64_t)st->nred + 3 * (uint64_t)st->nlow + st->ncols);
  }
  return (double)bytes / (double)(1 << 20);
}

void learnt_cleanup(void *data) {
  f4c_learnt *l = (f4c_learnt *)data;
  f4_gb_free_zp32(l->basis);
  f4_trace_free_zp32(l->trace);
  l->basis = nullptr;
  l->trace = nullptr;
}

f4_gb *guarded_learn(const f4_input *in, uint32_t p, const f4_options *options, f4_trace **trace, const uint32_t *e,
                     int ne, int *status, uint32_t *at) {
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    f4_gb *gb = ne ? f4_learn_validated_zp32(in, p, e, ne, options, trace, status, at, &thread_times.validation,
                                             &f4c_last_stats)
                   : f4_learn_zp32(in, p, options, trace, &f4c_last_stats);
    sarn_error_clear(&f);
    return gb;
  }
  return nullptr;
}

// ---- construction and release ----

SARN_EXPORT int gb_f4c_zp32_init(gb_f4c_zp32 *obj, int n, int m, const int *terms, const int *exps,
                                 const bz *const *coeffs) {
  memset(obj, 0, sizeof *obj);
  if (n <= 0 || m <= 0 || !terms || !exps || !coeffs) return SARN_EINPUT;
  int64_t total = 0;
  for (int i = 0; i < m; i++) {
    if (terms[i] < 0) return fail(SARN_EINPUT, "system", "negative number of terms");
    total += terms[i];
  }
  for (int64_t t = 0; t < total; t++)
    if (!coeffs[t]) return SARN_EINPUT;
  polys_bz_init(&obj->system, n, m, terms);
  memcpy(obj->system.exps.data, exps, (size_t)(total * n) * sizeof(int));
  for (int64_t t = 0; t < total; t++) mpz_set(&obj->system.coeffs.data[t], coeffs[t]);
  default_names(&obj->names, n);
  return build_input(obj, 0);
}

SARN_EXPORT int gb_f4c_zp32_init_order(gb_f4c_zp32 *obj, const polys_bz *sys, int block) {
  memset(obj, 0, sizeof *obj);
  if (!sys || sys->nvars <= 0 || sys->npolys <= 0) return SARN_EINPUT;
  const int n = sys->nvars, m = sys->npolys;
  int *sel = (int *)sarn_heap_alloc((size_t)(m > n ? m : n) * sizeof(int));
  int *vars = (int *)sarn_heap_alloc((size_t)n * sizeof(int));
  for (int i = 0; i < m; i++) sel[i] = i;
  for (int v = 0; v < n; v++) vars[v] = v;
  polys_bz_project(&obj->system, sys, sel, m, vars, n);
  vemo_free(vars, sarn_default_heap());
  vemo_free(sel, sarn_default_heap());
  default_names(&obj->names, n);
  return build_input(obj, block);
}

SARN_EXPORT int gb_f4c_zp32_init_file(gb_f4c_zp32 *obj, const char *path, int k, const char *const *names) {
  memset(obj, 0, sizeof *obj);
  if (!path) return SARN_EINPUT;
  char msg[256];
  int characteristic = -1;
  if (!polys_bz_read_kf(&obj->system, &obj->names, &characteristic, path, msg, sizeof msg)) {
    release(obj);
    return fail(SARN_EINPUT, path, msg);
  }
  if (characteristic != 0) {
    release(obj);
    return fail(SARN_EINPUT, path, "the characteristic is not 0");
  }
  if (names) {
    // Each given name one of the file's, each file variable named once.
    const int n = obj->system.nvars, m = obj->system.npolys;
    bool ok = k == n && obj->names.count == n;
    int *pos = (int *)sarn_heap_alloc((size_t)(n > 0 ? n : 1) * sizeof(int));
    for (int j = 0; j < k && ok; j++) {
      pos[j] = -1;
      for (int v = 0; v < n && names[j] && pos[j] < 0; v++)
        if (strcmp(names[j], obj->names.names[v]) == 0) pos[j] = v;
      for (int i = 0; i < j && pos[j] >= 0; i++)
        if (pos[i] == pos[j]) pos[j] = -1;
      ok = pos[j] >= 0;
    }
    if (!ok) {
      vemo_free(pos, sarn_default_heap());
      release(obj);
      return fail(SARN_EINPUT, path, "the variables given are not those of the file");
    }
    polys_bz moved;
    int *sel = (int *)sarn_heap_alloc((size_t)m * sizeof(int));
    for (int i = 0; i < m; i++) sel[i] = i;
    polys_bz_project(&moved, &obj->system, sel, m, pos, n);
    vemo_free(sel, sarn_default_heap());
    vemo_free(pos, sarn_default_heap());
    polys_bz_clear(&obj->system);
    obj->system = moved;
    polys_names_clear(&obj->names);
    obj->names.names = (char **)sarn_heap_alloc((size_t)n * sizeof(char *));
    obj->names.count = 0;  // counted as made, as in default_names
    for (int j = 0; j < n; j++) {
      obj->names.names[j] = heap_string(names[j]);
      obj->names.count = j + 1;
    }
  }
  return build_input(obj, 0);
}

SARN_EXPORT void gb_f4c_zp32_clear(gb_f4c_zp32 *obj) { release(obj); }

// ---- learning ----

SARN_EXPORT int gb_f4c_zp32_learn_at(gb_f4c_zp32 *obj, polys_zp32 *out, uint32_t p) {
  thread_times.learn_last = 0;
  thread_times.validation = 0;
  const double t0 = sarn_clock();
  if (!obj->input || !usable(p)) return SARN_EINPUT;
  f4_trace_free_zp32(obj->trace);
  obj->trace = nullptr;
  f4c_learnt held = {nullptr, nullptr};
  sarn_cleanup rec;
  sarn_cleanup_push(&rec, learnt_cleanup, &held);
  f4_options opt;
  gb_f4c_zp32_options(&opt, 1);
  uint32_t q = p;
  for (int attempt = 0; attempt < F4C_LEARN_ATTEMPTS; attempt++) {
    // The validation prime; at q = 3 it is 2, at which nothing is accepted.
    // The learning run reduces each of its matrices at e too, the rows that
    // vanish at q included: a replay, which skips those rows, would not see
    // them give new basis elements at the other primes when q is unlucky.
    // Below F4C_TWO_VALIDATIONS_BELOW two primes in a row that are unlucky
    // alike are no longer rare, and the prime below e validates as well.
    uint32_t e[F4_VALIDATIONS_MAX] = {(uint32_t)sarn_prime_below(q), 0};
    int ne = usable(e[0]) ? 1 : 0;
    if (ne && q < F4C_TWO_VALIDATIONS_BELOW) {
      e[1] = (uint32_t)sarn_prime_below(e[0]);
      ne += usable(e[1]);
    }
    int status = F4_STATUS_INPUT;
    uint32_t at = e[0];
    held.basis = guarded_learn(obj->input, q, &opt, &held.trace, e, ne, &status, &at);
    if (!held.basis) {
      sarn_cleanup_pop(&rec);
      return sarn_last_error_code();
    }
    if (status == F4_STATUS_NONE) {
      const int64_t terms = write_support(out, held.trace, held.basis);
      obj->learn_prime = q;
      obj->basis_image_size = (int)terms;
      obj->trace = held.trace;
      held.trace = nullptr;
      f4_gb_free_zp32(held.basis);
      held.basis = nullptr;
      sarn_cleanup_pop(&rec);
      thread_times.learn_last = sarn_clock() - t0;
      if (sarn_alg_verbose > 1)
        sarn_printf("f4: basis learnt modulo %u: %d polynomials, %d terms, trace of %.1f MB\n", q,
                    (int)obj->trace->noutputs, obj->basis_image_size, f4c_trace_mib(obj->trace));
      return 1;
    }
    if (sarn_alg_verbose > 0)
      sarn_printf("f4: the trace learnt modulo %u is not followed modulo %u (%s): learning again\n", q, at,
                  status_text(status));
    learnt_cleanup(&held);
    if (!usable(e[0])) break;
    q = e[0];
  }
  sarn_cleanup_pop(&rec);
  return fail(SARN_EPRIME, "learn", NOT_LEARNT);
}

SARN_EXPORT int gb_f4c_zp32_learn(gb_f4c_zp32 *obj, polys_zp32 *out, int bits) {
  if (!obj->input || bits < 8 || bits > 30) return SARN_EINPUT;
  return gb_f4c_zp32_learn_at(obj, out, (uint32_t)sarn_prime_below((uint64_t)1 << bits));
}

SARN_EXPORT int gb_f4c_zp32_modp(polys_zp32 *out, const gb_f4c_zp32 *obj, uint32_t p) {
  if (!obj->input) return SARN_EINPUT;
  if (!usable(p)) return fail(SARN_EPRIME, "groebner", "not an odd prime below 2^31");
  f4_options opt;
  gb_f4c_zp32_options(&opt, 0);
  // The basis goes straight from the run into out: no basis record beside it.
  sarn_error_frame f;
  if (setjmp(f.jb) != 0) return sarn_last_error_code();
  sarn_error_install(&f);
  f4_learn_flat_zp32(obj->input, p, &opt, out, &f4c_last_stats);
  sarn_error_clear(&f);
  if (p < (1u << 30)) zp32_set_modulus(p);
  return 1;
}

// ---- replays and images ----

SARN_EXPORT int gb_f4c_zp32_apply_trace(const f4_trace *trace, const f4_input *in, uint32_t p, uint32_t *out,
                                        const f4_options *options) {
  if (!trace || !in) return F4_STATUS_INPUT;
  vemo_heap *const h = sarn_default_heap();
  mark_heap(h);
  sarn_error_frame f;
  volatile int status = F4_STATUS_ERROR;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    int s = F4_STATUS_ERROR;
    f4_apply_flat_zp32(trace, in, p, out, &s, options, nullptr);
    sarn_error_clear(&f);
    status = s;
  } else {
    status = F4_STATUS_ERROR;
    if (f.code == SARN_EINTR) {
      restore_heap(h);
      unmark_heap(h);
      sarn_raise(SARN_EINTR, "%s", f.msg);
    }
  }
  restore_heap(h);
  unmark_heap(h);
  return status;
}

SARN_EXPORT int gb_f4c_zp32_apply(const gb_f4c_zp32 *obj, uint32_t p, uint32_t *out) {
  if (!obj->trace || !usable(p)) return F4_STATUS_INPUT;
  f4_options opt;
  gb_f4c_zp32_options(&opt, 1);
  return gb_f4c_zp32_apply_trace(obj->trace, obj->input, p, out, &opt);
}

SARN_EXPORT int gb_f4c_zp32_image(void *context, const uint32_t *primes, int k, uint32_t *values, int *status) {
  if (k <= 0) return 0;
  gb_f4c_zp32 *obj = (gb_f4c_zp32 *)context;
  for (int i = 0; i < k; i++) status[i] = GB_F4C_IMAGE_REFUSED;
  if (!obj->trace) return 0;
  f4_options opt;
  gb_f4c_zp32_options(&opt, 1);
  int accepted = 0;
  for (int i = 0; i < k; i++) {
    const uint32_t p = primes[i];
    const int s = usable(p) ? gb_f4c_zp32_apply_trace(obj->trace, obj->input, p,
                                                      values + (size_t)i * (size_t)obj->basis_image_size, &opt)
                            : F4_STATUS_INPUT;
    if (s == F4_STATUS_NONE) {
      status[i] = GB_F4C_IMAGE_WRITTEN;
      accepted++;
      continue;
    }
    __atomic_fetch_add(&obj->refused_primes, 1, __ATOMIC_RELAXED);
    if (sarn_alg_verbose > 0) sarn_printf("f4: prime %u refused (%s)\n", p, status_text(s));
  }
  return accepted;
}

SARN_EXPORT int gb_f4c_zp32_system_image(void *context, const uint32_t *primes, int k, uint32_t *values,
                                         int *status) {
  if (k <= 0) return k;
  const gb_f4c_zp32 *obj = (const gb_f4c_zp32 *)context;
  const f4_input *in = obj->input;
  int written = 0;
  for (int i = 0; i < k; i++) {
    const uint32_t p = primes[i];
    status[i] = GB_F4C_IMAGE_REFUSED;
    // p = 0 would divide by zero; an even p is no modulus of the images.
    if (!in || p < 3 || (p & 1) == 0 || p >= F4_PRIME_BOUND) continue;
    uint32_t *row = values + (size_t)i * (size_t)obj->system_image_size;
    for (int r = 0; r < in->npolys; r++)
      for (int t = 0; t < in->nterms[r]; t++) *row++ = in_coeff_mod_zp32(in, r, t, p);
    status[i] = GB_F4C_IMAGE_WRITTEN;
    written++;
  }
  return written;
}

SARN_EXPORT void gb_f4c_zp32_system_shape(polys_zp32 *out, const gb_f4c_zp32 *obj) {
  const f4_input *in = obj->input;
  polys_zp32_init(out, obj->nvars, in->npolys, in->nterms);
  int64_t at = 0;
  for (int r = 0; r < in->npolys; r++)
    for (int t = 0; t < in->nterms[r]; t++, at++) exps_of(out->exps.data + at * obj->nvars, in->rows[r][t], obj->nvars);
}

// ---- accessors ----

SARN_EXPORT int gb_f4c_zp32_options(f4_options *options, int flag) {
  memset(options, 0, sizeof *options);
  options->trace_budget = F4C_TRACE_BUDGET_MIB;
  options->record_trace = flag;
  options->keep_zero_terms = flag;
  options->random_combinations = !flag;
  return !flag;
}

SARN_EXPORT const char *gb_f4c_zp32_varname(const gb_f4c_zp32 *obj, int index) {
  if (index < 0 || index >= obj->names.count) return nullptr;
  return obj->names.names[index];
}

SARN_EXPORT void gb_f4c_zp32_put_exps(int *out, const f4_mon *row, int n) { exps_of(out, row, n); }

SARN_EXPORT int gb_f4c_zp32_flatten(const f4_gb *gb, int *exps, uint32_t *coeffs) {
  const int n = gb->nvars, L = gb->row_len;
  int64_t at = 0;
  for (uint32_t i = 0; i < gb->npolys; i++)
    for (uint32_t t = 0; t < gb->terms[i]; t++, at++) {
      exps_of(exps + at * n, gb->rows[i] + (uint64_t)t * L, n);
      coeffs[at] = gb->coeffs[i][t];
    }
  return (int)gb->npolys;
}

SARN_EXPORT void gb_f4c_zp32_last_stats(f4_stats *out) { *out = f4c_last_stats; }

SARN_EXPORT double gb_f4c_zp32_learn_seconds(void) { return thread_times.learn_last; }

SARN_EXPORT void gb_f4c_zp32_system_times(double *learn, double *search) {
  *learn = thread_times.sys_learn;
  *search = thread_times.sys_search;
}

}  // extern "C"
