/* A C translation unit using the public headers the way a C host does. */
#include <setjmp.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

static int cleaned = 0;
static void on_cleanup(void *data) { cleaned += *(int *)data; }

/* Returns 0 when every step behaved. */
int c_api_smoke(vemo_heap *h) {
  sarn_error_frame f;
  sarn_cleanup c;
  static int weight = 3;
  volatile int stage = 0;
  void *kept;

  mark_heap(h);
  vemo_alloc(500, h);
  kept = vemo_alloc(16, h);
  memcpy(kept, "from C", 7);
  set_object(h, &kept, 16, 0);
  collecte_heap(h);
  unmark_heap(h);
  if (strcmp((char *)kept, "from C") != 0) return 1;

  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    sarn_cleanup_push(&c, on_cleanup, &weight);
    stage = 1;
    sarn_raise(SARN_EINPUT, "bad %s", "input");
  }
  if (stage != 1 || f.code != -3 || strcmp(f.msg, "bad input") != 0) return 2;
  if (cleaned != 3 || sarn_last_error_code() != -3) return 3;
  if (strcmp(sarn_error_name(-6), "out of memory") != 0) return 4;
  return 0;
}
