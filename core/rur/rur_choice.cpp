// The settings of the rational RUR, the automatic choice of the engine
// modulo a prime and the adaptive worker count of the multi-modular driver.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_machine.h"
#include "runtime/vemo_heap.h"
#include "rur/mm_lift.h"
#include "rur/rur_drv.h"
#include "rur/rur_drv_impl.h"
#include "rur/rur_zp_log.h"

namespace {

// Process-wide settings: -1 until a setter ran or the environment was read.
int g_engine_choice = -1;
// The lazy reads below fill a setting at its first query and keep the value, so a later change of
// the environment has no effect until the settings are reset.
int g_choice_parallel = -1;
int g_mult_witness = -1;
int g_prefetch = -1;
int g_workers_fixed = -1;
int g_eliminate_linear = 1;

__thread int t_image_batch = 0;  // the thread's override (0: none)
__thread int t_images_in_workers = 0;
__thread rur_qq_times t_last_times;
__thread rur_qq_choice_info t_last_choice;

int flag01(int f) { return f != 0; }

// An unset variable matches nothing, so each getter's result for no match is also its default.
bool env_is(const char *name, const char *value) {
  const char *s = getenv(name);
  return s != nullptr && strcmp(s, value) == 0;
}

const char *engine_name(int e) {
  return e == RUR_ENGINE_FGLM ? "fglm" : e == RUR_ENGINE_WIEDEMANN ? "wiedemann" : "table";
}

// ceil(b / 4)
int quarter_up(int b) { return (b + 3) / 4; }

}  // namespace

extern "C" {

SARN_EXPORT int sarn_image_batch = 4;

// A size outside 1 to 64 selects 4 instead of the nearest bound: both 0 and 100 give 4.
SARN_EXPORT int rur_qq_set_image_batch(int batch) {
  sarn_image_batch = (batch >= 1 && batch <= 64) ? batch : 4;
  return sarn_image_batch;
}

SARN_EXPORT int rur_qq_image_batch(void) { return t_image_batch > 0 ? t_image_batch : sarn_image_batch; }

// Returns the previous override, so that a caller can put it back afterwards; 0 or a negative
// value removes it and the process-wide size applies again.
int rur_qq_set_thread_image_batch(int batch) {
  const int old = t_image_batch;
  t_image_batch = batch > 0 ? batch : 0;
  return old;
}

SARN_EXPORT int rur_qq_set_engine_choice(int flag) { return g_engine_choice = flag01(flag); }

// Probing is off unless the variable says auto, unlike the parallel choice, the witness
// multiplicities and the prefetch, which are on by default.
SARN_EXPORT int rur_qq_engine_choice(void) {
  if (g_engine_choice < 0) g_engine_choice = env_is("RUR_QQ_ENGINE", "auto") ? 1 : 0;
  return g_engine_choice;
}

SARN_EXPORT int rur_qq_set_choice_parallel(int flag) { return g_choice_parallel = flag01(flag); }

SARN_EXPORT int rur_qq_choice_parallel(void) {
  if (g_choice_parallel < 0) g_choice_parallel = env_is("RUR_QQ_CHOICE", "seq") ? 0 : 1;
  return g_choice_parallel;
}

SARN_EXPORT int rur_qq_set_mult_from_witness(int flag) { return g_mult_witness = flag01(flag); }

SARN_EXPORT int rur_qq_mult_from_witness(void) {
  if (g_mult_witness < 0) g_mult_witness = env_is("RUR_QQ_MULT", "all") ? 0 : 1;
  return g_mult_witness;
}

SARN_EXPORT int rur_qq_set_prefetch_images(int flag) { return g_prefetch = flag01(flag); }

SARN_EXPORT int rur_qq_prefetch_images(void) {
  if (g_prefetch < 0) g_prefetch = (env_is("RUR_QQ_PREFETCH", "off") || env_is("RUR_QQ_PREFETCH", "0")) ? 0 : 1;
  return g_prefetch;
}

SARN_EXPORT int rur_qq_set_workers_policy(int policy) {
  g_workers_fixed = policy == 1 ? 1 : 0;
  return g_workers_fixed;
}

int rur_qq_workers_fixed(void) {
  if (g_workers_fixed < 0) g_workers_fixed = env_is("RUR_QQ_WORKERS", "fixed") ? 1 : 0;
  return g_workers_fixed;
}

SARN_EXPORT int rur_qq_set_images_in_workers(int flag) { return t_images_in_workers = flag01(flag); }

SARN_EXPORT int rur_qq_images_in_workers(void) { return t_images_in_workers; }

SARN_EXPORT int rur_qq_set_lift_thresholds(int ratrec_bits, int crt_per_thread) {
  return mm_set_lift_thresholds(ratrec_bits, crt_per_thread);
}

SARN_EXPORT int rur_qq_set_eliminate_linear(int flag) { return g_eliminate_linear = flag01(flag); }

int rur_qq_eliminate_linear(void) { return g_eliminate_linear; }

// The next query of each of these reads the environment again. The linear elimination flag has no
// variable behind it and keeps its value, as do the batch sizes.
void rur_qq_settings_reset(void) {
  g_engine_choice = g_choice_parallel = g_mult_witness = g_prefetch = g_workers_fixed = -1;
}

rur_qq_times *qq_thread_times(void) { return &t_last_times; }
rur_qq_choice_info *qq_thread_choice(void) { return &t_last_choice; }

SARN_EXPORT void rur_qq_last_choice(rur_qq_choice_info *out) {
  if (out != nullptr) *out = t_last_choice;
}

SARN_EXPORT void rur_qq_last_times(rur_qq_times *out) {
  if (out != nullptr) *out = t_last_times;
}

// All parallel arrays shift together to keep index k the same candidate in each. When next stands
// on the removed entry it stays, and so points at the candidate that moved into its place.
void choice_remove(qq_choice *c, int i) {
  if (i < 0 || i >= c->count) return;
  for (int j = i; j + 1 < c->count; j++) {
    c->engine[j] = c->engine[j + 1];
    c->time[j] = c->time[j + 1];
    c->prime[j] = c->prime[j + 1];
    c->ok[j] = c->ok[j + 1];
    c->bad[j] = c->bad[j + 1];
    c->sum[j] = c->sum[j + 1];
  }
  c->count--;
  if (c->next > i) c->next--;
}

int choice_decide(qq_choice *c) {
  int k = 0;
  // Picks the smallest time, and the earlier candidate on a tie, since the comparisons are strict.
  // Times 0.5, 0.3, 0.4 give k = 1.
  if (c->count >= 2 && c->time[1] < c->time[0]) k = 1;
  if (c->count >= 3 && c->time[2] < (c->time[0] < c->time[1] ? c->time[0] : c->time[1])) k = 2;
  c->chosen = c->count > 0 ? c->engine[k] : -1;
  if (sarn_alg_verbose > 0 && c->count > 0) {
    sarn_printf("(engine modulo p%s:", c->parallel ? ", in parallel" : "");
    for (int i = 0; i < c->count; i++)
      sarn_printf("%s %s %.4fs", i == 0 ? "" : ",", engine_name(c->engine[i]), c->time[i]);
    sarn_printf(" -> %s) ", engine_name(c->chosen));
  }
  rur_qq_choice_info *out = &t_last_choice;
  out->count = c->count;
  out->chosen = c->chosen;
  for (int i = 0; i < 3; i++) {
    out->engine[i] = i < c->count ? c->engine[i] : 0;
    out->time[i] = i < c->count ? c->time[i] : 0;
    out->prime[i] = i < c->count ? c->prime[i] : 0;
  }
  return c->chosen;
}

// An unknown footprint, a single worker or a headroom of 0 leaves the request as it is. Otherwise
// a worker is charged its bytes plus a quarter plus the page cache: with 800 MB, no cache and 3500
// MB of headroom, B is 1000 MB and 8 requested workers become 3. The result does not fall below 1
// for a positive request.
int workers_cap_for(int requested, uint64_t bytes) {
  int cap = requested;
  if (bytes == 0 || requested <= 1) return cap;
  const uint64_t H = sarn_memory_headroom();
  if (H == 0) return cap;
  const uint64_t B = bytes + bytes / 4 + vemogc_page_cache();
  if (B != 0 && H / B < (uint64_t)requested) cap = H < B ? 1 : (int)(H / B);
  return cap;
}

void workers_init(qq_workers *w, int requested, uint64_t bytes) {
  memset(w, 0, sizeof *w);
  w->requested = requested;
  w->bytes = bytes;
  w->cap = workers_cap_for(requested, bytes);
  w->next = w->best = w->cap;
  w->throughput = 0;
  w->trial = 0;
  w->patience = 4;
  w->adaptive = rur_qq_workers_fixed() ? 0 : 1;
  w->trials = 0;
}

void workers_after_turn(qq_workers *w, int jobs, double seconds, uint64_t footprint) {
  // 1. A larger footprint per prime lowers the memory cap.
  if (footprint > w->bytes) {
    w->bytes = footprint;
    w->cap = workers_cap_for(w->requested, w->bytes);
    // The stored throughput was measured with more workers than now fit, so it is dropped and
    // measured afresh.
    if (w->cap < w->best) {
      w->best = w->cap;
      w->throughput = 0;
      w->turns = 0;
    }
  }
  // 2.
  if (w->next > w->cap) w->next = w->cap;
  if (!w->adaptive || w->cap < 2) {
    w->next = w->cap;
    w->trial = 0;
    return;
  }
  // 3. Too short a turn measures nothing.
  if (jobs <= 0 || seconds < 0.05) {
    if (w->trial != 0) {
      w->trial = 0;
      w->next = w->best;
    }
    return;
  }
  const double x = jobs / seconds;
  // 4. The outcome of a pending trial.
  if (w->trial != 0) {
    // Fewer workers are accepted at a loss of up to 8 percent, more only for a gain of at least 8
    // percent. From 10 jobs per second, a trial downwards needs 9.2 and one upwards 10.8.
    const double need = w->throughput * (w->trial < 0 ? 0.92 : 1.08);
    if (x < need) {
      // After a failed step down the next trial goes up, after a failed step up it goes down.
      // Doubling the patience, from 4 up to 64 turns, makes trials rarer once the count has
      // settled.
      w->failed_down = w->trial < 0 ? 1 : 0;
      w->next = w->best;
      if (w->patience < 64) w->patience *= 2;
    } else {
      w->throughput = x;
      w->best = w->next;
      w->patience = 4;
      w->failed_down = 0;
    }
    w->trial = 0;
    w->turns = 0;
    return;
  }
  // 5. Smooth the throughput and start a trial when patience runs out.
  w->throughput = w->throughput == 0 ? x : 0.3 * x + 0.7 * w->throughput;
  w->turns++;
  if (w->turns < w->patience) return;
  const int b = w->best;
  if (!w->failed_down && b > 2) {
    w->trial = -1;
    // A step is a quarter rounded up: 8 workers go to 6, and 3 go to 2.
    w->next = b - quarter_up(b) > 1 ? b - quarter_up(b) : 1;
  } else if (b < w->cap) {
    w->trial = 1;
    w->next = b + quarter_up(b) < w->cap ? b + quarter_up(b) : w->cap;
  } else {
    // At the cap after a failed step down, another round of patience passes before going down is
    // tried again. With 2 workers at the cap there is no step left to take.
    if (b != 2) {
      w->turns = 0;
      w->failed_down = 0;
    }
    return;
  }
  w->trials++;
  if (sarn_alg_verbose > 1) sarn_printf("[%d workers for a turn] ", w->next);
}

}  // extern "C"
