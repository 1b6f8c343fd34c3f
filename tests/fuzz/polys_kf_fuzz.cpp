// Fuzz target of the kf reader.  Any bytes are written to a scratch file and
// read.  A refusal must leave the outputs of a failure and a message of the
// reader's list on a plausible line; an accepted text must give a consistent
// system over its names.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "types/polys.h"
#include "types/polys_text.h"

namespace {

// Empty until the first input; afterwards every run in this process rewrites the same file.
char path[4096];

void require(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "polys_kf_fuzz: %s\n", what);
    abort();
  }
}

void remove_scratch() { unlink(path); }

void write_scratch(const uint8_t *data, size_t size) {
  // The name is built and the removal registered once per process, and the pid keeps concurrent
  // fuzz processes off each other's file. A failed check calls abort, which skips atexit handlers,
  // so the failing text stays on disk.
  if (!path[0]) {
    const char *dir = getenv("TMPDIR");
    snprintf(path, sizeof path, "%s/polys_kf_fuzz_%d.kf", dir && dir[0] ? dir : "/tmp", (int)getpid());
    atexit(remove_scratch);
  }
  // Truncation matters because the file is reused: a shorter input must not keep the tail of the
  // previous one.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  require(fd >= 0, "scratch file");
  // A write may take fewer bytes than asked, hence the loop; an empty input skips it and leaves an
  // empty file.
  for (size_t done = 0; done < size;) {
    ssize_t w = write(fd, data + done, size - done);
    require(w > 0, "scratch write");
    done += (size_t)w;
  }
  close(fd);
}

bool is_name(const char *s) {
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (const char *p = s + 1; *p; p++)
    if (!alpha(*p) && !(*p >= '0' && *p <= '9')) return false;
  return true;
}

// Compared whole with the text after the "line N: " prefix, so a message reworded or added in the
// reader must be changed here too.
const char *const messages[] = {"cannot read the file", "no characteristic line", "bad variable name",
                                "no variable", "bad characteristic", "unexpected character", "unknown variable",
                                "bad exponent", "exponent too large", "dangling sign", "dangling product",
                                "no polynomial", "system too large"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  write_scratch(data, size);

  // Lines of the text (up to its first NUL): an error is reported on one.
  size_t len = 0;
  int lines = 1;
  while (len < size && data[len]) lines += data[len++] == '\n';

  polys_bz sys;
  polys_names names;
  int characteristic = -1;
  char msg[160];
  int ok = polys_bz_read_kf(&sys, &names, &characteristic, path, msg, sizeof msg);
  if (ok) {
    require(names.count >= 1 && names.count == sys.nvars, "names and variables");
    for (int i = 0; i < names.count; i++) require(is_name(names.names[i]), "a name");
    require(characteristic >= 0, "characteristic");
    // Polynomial i owns the terms from offsets[i] up to offsets[i + 1]. Offsets 0, 2, 5 with 3
    // variables mean two polynomials, 5 coefficients and 15 exponents.
    require(sys.npolys >= 1 && sys.offsets.dim == sys.npolys + 1 && sys.offsets.data[0] == 0, "offsets");
    for (int i = 0; i < sys.npolys; i++) require(sys.offsets.data[i] < sys.offsets.data[i + 1], "empty polynomial");
    int terms = sys.offsets.data[sys.npolys];
    require(sys.coeffs.dim == terms && sys.exps.dim == terms * sys.nvars, "term storage");
    for (int i = 0; i < sys.exps.dim; i++)
      require(sys.exps.data[i] >= 0 && sys.exps.data[i] <= (1 << 30) - 1, "exponent range");
    polys_names_clear(&names);
  } else {
    require(names.count == 0 && names.names == nullptr, "names after a failure");
    require(sys.nvars == 1 && sys.npolys == 0 && sys.offsets.dim == 1 && sys.exps.dim == 0 && sys.coeffs.dim == 0,
            "system after a failure");
    int line = -1, at = -1;
    require(sscanf(msg, "line %d: %n", &line, &at) == 1 && at > 0, "message format");
    bool known = false;
    for (const char *m : messages) known = known || strcmp(msg + at, m) == 0;
    require(known, "unknown message");
    require(line >= 1 && line <= lines + 1, "line out of the text");
  }
  polys_bz_clear(&sys);
  restore_heap(h);
  unmark_heap(h);
  return 0;
}
