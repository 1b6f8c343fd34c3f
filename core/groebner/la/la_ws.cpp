// The work space of the lane reduction, the release of new rows and the
// index table of the lane kernels.
#include <string.h>

#include "groebner/la/la_build_impl.h"

namespace LA_NS {

uint32_t f4_iota[LA_IOTA_LEN];
pthread_once_t f4_iota_once = PTHREAD_ONCE_INIT;

void iota_fill(void) {
  for (uint32_t i = 0; i < LA_IOTA_LEN; i++) f4_iota[i] = i;
}

const uint32_t *iota_ready(void) {
  pthread_once(&f4_iota_once, iota_fill);
  return f4_iota;
}

// Makes *buf a zero-filled buffer of at least `need` bytes; a new buffer
// gets a quarter more than asked.  Old contents are not kept.
static void grow_zeroed(void **buf, uint64_t *cap, uint64_t need) {
  if (*cap >= need) return;
  f4_free(*buf);
  *buf = nullptr;
  *cap = 0;
  uint64_t size = need + need / LA_WS_GROWTH_DIV;
  if (size < need) size = need;
  void *p = f4_alloc_aligned(size);
  memset(p, 0, size);
  *buf = p;
  *cap = size;
}

void ws_reserve(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes) {
  if (ws->dirty) {
    if (ws->acc) memset(ws->acc, 0, ws->acc_bytes);
    if (ws->flags) memset(ws->flags, 0, ws->flag_bytes);
    ws->dirty = 0;
  }
  grow_zeroed((void **)&ws->acc, &ws->acc_bytes, acc_bytes);
  grow_zeroed((void **)&ws->flags, &ws->flag_bytes, flag_bytes);
}

void ws_free(la_ws_zp32 *ws) {
  f4_free(ws->acc);
  f4_free(ws->flags);
  memset(ws, 0, sizeof *ws);
}

void newrows_free(newrows_zp32 *nr) {
  if (!nr) return;
  for (uint32_t i = 0; i < nr->rows; i++) {
    if (nr->columns) f4_free(nr->columns[i]);
    if (nr->coeffs) f4_free(nr->coeffs[i]);
  }
  f4_free(nr->terms);
  f4_free(nr->columns);
  f4_free(nr->coeffs);
  f4_free(nr->leads);
  memset(nr, 0, sizeof *nr);
}

}  // namespace LA_NS

extern "C" {

void LA_ENTRY(la_ws_reserve_zp32)(la_ws_zp32 *ws, uint64_t acc_bytes, uint64_t flag_bytes) {
  LA_FORWARD(la_ws_reserve_zp32, ws, acc_bytes, flag_bytes);
  LA_NS::ws_reserve(ws, acc_bytes, flag_bytes);
}

void LA_ENTRY(la_ws_free_zp32)(la_ws_zp32 *ws) {
  LA_FORWARD(la_ws_free_zp32, ws);
  LA_NS::ws_free(ws);
}

void LA_ENTRY(newrows_free_zp32)(newrows_zp32 *nr) {
  LA_FORWARD(newrows_free_zp32, nr);
  LA_NS::newrows_free(nr);
}

}  // extern "C"
