// Fuzz target of the reader of a component over the rationals.  Any bytes
// are read from a memory stream.  The reader must never raise and never size
// anything by a count it read; an accepted text must give a consistent
// record, whose text reads back, to the same text when the record is well
// formed.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "rur/rur_qq.h"

namespace {

void require(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "rur_qq_fuzz: %s\n", what);
    abort();
  }
}

// The record's text, malloc'd.
char *text_of(const rur_qq *q, size_t *len) {
  char *buf = nullptr;
  FILE *s = open_memstream(&buf, len);
  require(s != nullptr, "memory stream");
  rur_qq_write(s, q);
  fclose(s);
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  rur_qq q;
  rur_qq_init(&q);
  FILE *s = size ? fmemopen((void *)data, size, "r") : fopen("/dev/null", "r");
  require(s != nullptr, "input stream");
  int ok = rur_qq_read(&q, s);
  fclose(s);
  require(ok == 0 || ok == 1, "result");
  if (ok) {
    require(q.polys.dim >= 1 && q.dens.dim == q.polys.dim, "entries and denominators");
    require(q.mfac.dim == q.mfac_dens.dim && q.mfac.dim == q.mfac_exps.dim, "factors");
    require(q.nvars >= 0 && q.nvars <= (1 << 26) && q.form.dim == q.nvars, "form");
    require(q.sep == -1 || (q.sep >= 0 && q.sep < q.nvars), "separating variable");
    for (int i = 0; i < q.dens.dim; i++) require(mpz_sgn(&q.dens.data[i]) != 0, "zero denominator");
    // Written and read back: the same text, when the record is well formed
    // (one numerator per variable other than the separating one; the
    // writer numbers the numerators by their places).
    size_t n1 = 0, n2 = 0;
    bool well_formed = q.polys.dim == q.nvars + (q.sep < 0 ? 1 : 0);
    char *t1 = text_of(&q, &n1);
    rur_qq r;
    rur_qq_init(&r);
    FILE *s2 = fmemopen(t1, n1, "r");
    int ok2 = rur_qq_read(&r, s2);
    fclose(s2);
    require(ok2 == 1, "written text read back");
    if (well_formed) {
      char *t2 = text_of(&r, &n2);
      require(n1 == n2 && memcmp(t1, t2, n1) == 0, "round trip");
      free(t2);
    }
    free(t1);
    rur_qq_clear(&r);
  }
  rur_qq_clear(&q);
  restore_heap(h);
  unmark_heap(h);
  return 0;
}
