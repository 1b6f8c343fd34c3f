/* Opens the core library of an installed tree the way a host does, computes
 * with it, and lists the objects the process then has mapped.  Linked
 * against the C library only: a program linked against GMP would bring the
 * system's GMP into the process before the tree is opened.
 *
 *     package_test LIBDIR [text]
 *     package_test LIBDIR maple MAPLEC
 *
 * LIBDIR is the tree's lib/ directory.  With "text" the text front end of
 * univariate isolation must be exported: the roots of x^2 - 2 are isolated
 * from the text "2 -2 0 1" and checked against sign changes of x^2 - 2.
 * Without it, the text front end is used when exported, and otherwise a
 * prime search on GMP stands in for it.  Then every library file of LIBDIR
 * (lib*.so*) must be mapped from LIBDIR, no GMP, MPFR, MPFI, FLINT, NTL or
 * gf2x may be mapped from anywhere else, and every other mapped object must
 * be the C or C++ runtime.  Prints what it found; exit status 0 when every
 * check holds, 1 otherwise.
 *
 * With "maple" the checker plays Maple instead: it loads MAPLEC, the
 * stand-in of Maple's maplec library (Maple has its own in the process),
 * then LIBDIR/torvel_mpl.so, runs vk_init, carries a big integer through
 * integer and vector handles, isolates the roots of x^2 - 2 through the
 * library the plug-in loaded, and checks the mapped objects as above, the
 * stand-in excepted. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void fail(const char *what, const char *name) {
  printf("FAIL: %s%s%s\n", what, name ? ": " : "", name ? name : "");
  failures++;
}

/* ---- The computation ---- */

typedef char *(*isolate_string_fn)(const char *text, int bits, const void *options);
typedef void (*string_free_fn)(char *text);
typedef void (*init_once_fn)(void);
typedef uint64_t (*prime_above_fn)(uint64_t n);

/* The sign of (a / 2^k)^2 - 2, that is of a^2 - 2^(2k + 1). */
static int sign_at(long long a, long k) {
  __int128 sq = (__int128)a * a, two = (__int128)1 << (2 * k + 1);
  return sq > two ? 1 : sq < two ? -1 : 0;
}

/* Reads "a/2^k b/2^l\n"; the numbers must be small (they are, for x^2 - 2
 * without refinement). */
static int read_root(const char **p, long long *a, long *k, long long *b, long *l) {
  int used = 0;
  if (sscanf(*p, "%lld/2^%ld %lld/2^%ld%n", a, k, b, l, &used) != 4 || (*p)[used] != '\n') return 0;
  if (*k < 0 || *k > 60 || *l < 0 || *l > 60) return 0;
  *p += used + 1;
  return 1;
}

static void check_text_roots(const char *text) {
  const char *p = text;
  long long a[2], b[2];
  long k[2], l[2];
  for (int i = 0; i < 2; i++) {
    if (!read_root(&p, &a[i], &k[i], &b[i], &l[i])) {
      fail("not two root lines", text);
      return;
    }
    /* An isolating interval of a root of x^2 - 2: the ends differ (the roots
     * are irrational) and the polynomial changes sign between them. */
    if (sign_at(a[i], k[i]) * sign_at(b[i], l[i]) != -1) fail("no sign change in a root line", text);
  }
  if (*p != '\0') fail("more than two root lines", text);
  /* Two disjoint open intervals in increasing order: -sqrt(2), then sqrt(2).
   * The first upper end b0 / 2^l0 is at most the second lower end a1 / 2^k1
   * (they may share an end, which is no root). */
  if ((__int128)b[0] * ((__int128)1 << k[1]) > (__int128)a[1] * ((__int128)1 << l[0]))
    fail("root intervals not disjoint and increasing", text);
}

static void compute(void *lib, int text_required) {
  isolate_string_fn isolate = (isolate_string_fn)dlsym(lib, "vemo_isolate_string");
  string_free_fn string_free = (string_free_fn)dlsym(lib, "vemo_string_free");
  if (isolate && string_free) {
    char *text = isolate("2 -2 0 1", 0, NULL);
    if (!text) {
      fail("vemo_isolate_string returned null", NULL);
      return;
    }
    printf("vemo_isolate_string(\"2 -2 0 1\"):\n%s", text);
    check_text_roots(text);
    string_free(text);
    return;
  }
  if (text_required) {
    fail("the text front end is not exported", "vemo_isolate_string");
    return;
  }
  /* The text front end is not in this build: a computation on GMP instead. */
  init_once_fn init_once = (init_once_fn)dlsym(lib, "sarn_init_once");
  prime_above_fn prime_above = (prime_above_fn)dlsym(lib, "sarn_prime_above");
  if (!init_once || !prime_above) {
    fail("sarn_init_once or sarn_prime_above not exported", NULL);
    return;
  }
  init_once();
  const uint64_t p = prime_above(1000000);
  printf("no text front end; sarn_prime_above(1000000) = %llu\n", (unsigned long long)p);
  if (p != 1000003) fail("wrong prime above 10^6", NULL);
}

/* ---- Maple's side: the stand-in's control functions, the plug-in's exports ---- */

typedef void *maple_value;
typedef maple_value (*maple_entry)(void *kv, maple_value *args);

static void maple(void *maplec, void *plugin) {
  void *(*session_start)(void) = (void *(*)(void))dlsym(maplec, "maplec_session_start");
  maple_value (*integer)(void *, const char *) = (maple_value(*)(void *, const char *))dlsym(maplec, "maplec_integer");
  const char *(*text)(void *, maple_value) = (const char *(*)(void *, maple_value))dlsym(maplec, "maplec_text");
  int (*call)(void *, maple_entry, int, const maple_value *, maple_value *) =
      (int (*)(void *, maple_entry, int, const maple_value *, maple_value *))dlsym(maplec, "maplec_call");
  maple_entry vk_init = (maple_entry)dlsym(plugin, "vk_init"), vk_set_z = (maple_entry)dlsym(plugin, "vk_set_z"),
              vk_get_z = (maple_entry)dlsym(plugin, "vk_get_z");
  int (*vk_new_z)(void) = (int (*)(void))dlsym(plugin, "vk_new_z");
  int (*vk_new_vec)(void) = (int (*)(void))dlsym(plugin, "vk_new_vec");
  int (*vk_vec_set)(int, int, int) = (int (*)(int, int, int))dlsym(plugin, "vk_vec_set");
  int (*vk_vec_get)(int, int, int) = (int (*)(int, int, int))dlsym(plugin, "vk_vec_get");
  int (*vk_vec_len)(int) = (int (*)(int))dlsym(plugin, "vk_vec_len");
  int (*vk_free_all)(void) = (int (*)(void))dlsym(plugin, "vk_free_all");
  if (!session_start || !integer || !text || !call || !vk_init || !vk_set_z || !vk_get_z || !vk_new_z || !vk_new_vec ||
      !vk_vec_set || !vk_vec_get || !vk_vec_len || !vk_free_all) {
    fail("a function of the stand-in or of the plug-in is missing", NULL);
    return;
  }
  void *kv = session_start();
  maple_value r = NULL;
  if (call(kv, vk_init, 0, NULL, &r) != 0 || strcmp(text(kv, r), "1") != 0) {
    fail("vk_init", NULL);
    return;
  }
  /* -(2^100 + 1) into integer handle z, element 3 of vector v, back into w. */
  const char *big = "-1267650600228229401496703205377";
  const int z = vk_new_z(), v = vk_new_vec(), w = vk_new_z();
  char num[32];
  snprintf(num, sizeof num, "%d", z);
  maple_value args[2] = {integer(kv, num), integer(kv, big)};
  if (call(kv, vk_set_z, 2, args, &r) != 0 || strcmp(text(kv, r), "1") != 0) fail("vk_set_z", NULL);
  if (vk_vec_set(v, 3, z) != 1 || vk_vec_len(v) != 4 || vk_vec_get(w, v, 3) != 1) fail("the vector handle", NULL);
  snprintf(num, sizeof num, "%d", w);
  args[0] = integer(kv, num);
  if (call(kv, vk_get_z, 1, args, &r) != 0 || strcmp(text(kv, r), big) != 0)
    fail("the integer through the handles", text(kv, r));
  else
    printf("through the plug-in's handles: %s\n", big);
  vk_free_all();
  /* A computation of the library the plug-in loaded. */
  compute(plugin, 1);
}

/* ---- The mapped objects ---- */

#define MAX_OBJECTS 256

static char mapped[MAX_OBJECTS][PATH_MAX];
static int n_mapped = 0;

static int collect(struct dl_phdr_info *info, size_t size, void *data) {
  (void)size;
  (void)data;
  if (n_mapped < MAX_OBJECTS) {
    snprintf(mapped[n_mapped], PATH_MAX, "%s", info->dlpi_name ? info->dlpi_name : "");
    n_mapped++;
  }
  return 0;
}

static const char *base_name(const char *path) {
  const char *s = strrchr(path, '/');
  return s ? s + 1 : path;
}

static int starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

/* The directory of a path, resolved ("" when it cannot be). */
static void real_dir(const char *path, char *out) {
  char dir[PATH_MAX];
  snprintf(dir, sizeof dir, "%s", path);
  char *s = strrchr(dir, '/');
  if (s) *s = '\0';
  if (!realpath(s ? dir : ".", out)) out[0] = '\0';
}

/* The mapped objects; `allowed` (a resolved path, or null) may be mapped from
 * outside the tree. */
static void check_mapped(const char *libdir_real, const char *allowed) {
  static const char *const forbidden[] = {"libgmp", "libmpfr", "libmpfi", "libflint", "libntl", "libgf2x"};
  static const char *const runtime[] = {"libc.so", "libm.so", "libmvec.so", "libstdc++.so", "libgcc_s.so",
                                        "libpthread.so", "libdl.so", "librt.so", "ld-linux"};
  n_mapped = 0;
  dl_iterate_phdr(collect, NULL);
  printf("mapped objects:\n");
  for (int i = 0; i < n_mapped; i++) {
    const char *path = mapped[i];
    printf("  %s\n", path[0] ? path : "(the program)");
    /* The program itself and the kernel's virtual object have no file name
     * or a bare one. */
    if (path[0] == '\0' || strchr(path, '/') == NULL) continue;
    char resolved[PATH_MAX];
    if (allowed && realpath(path, resolved) && strcmp(resolved, allowed) == 0) continue;
    char dir[PATH_MAX];
    real_dir(path, dir);
    if (strcmp(dir, libdir_real) == 0) continue;
    const char *name = base_name(path);
    int is_forbidden = 0, is_runtime = 0;
    for (size_t j = 0; j < sizeof forbidden / sizeof *forbidden; j++) is_forbidden |= starts_with(name, forbidden[j]);
    for (size_t j = 0; j < sizeof runtime / sizeof *runtime; j++) is_runtime |= starts_with(name, runtime[j]);
    if (is_forbidden)
      fail("a library of the tree mapped from the system", path);
    else if (!is_runtime)
      fail("mapped from outside the tree", path);
  }

  /* Every library file of the tree is mapped from it. */
  DIR *d = opendir(libdir_real);
  if (!d) {
    fail("cannot list the tree's lib directory", libdir_real);
    return;
  }
  int files = 0;
  for (struct dirent *e; (e = readdir(d)) != NULL;) {
    if (!starts_with(e->d_name, "lib") || !strstr(e->d_name, ".so")) continue;
    files++;
    int found = 0;
    for (int i = 0; i < n_mapped && !found; i++) {
      char dir[PATH_MAX];
      if (strcmp(base_name(mapped[i]), e->d_name) != 0) continue;
      real_dir(mapped[i], dir);
      found = strcmp(dir, libdir_real) == 0;
    }
    if (!found) fail("a library of the tree is not mapped from it", e->d_name);
  }
  closedir(d);
  printf("%d library files in the tree\n", files);
  if (files == 0) fail("no library file in the tree", libdir_real);
}

int main(int argc, char **argv) {
  const int as_maple = argc == 4 && strcmp(argv[2], "maple") == 0;
  if (!as_maple && (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "text") != 0))) {
    fprintf(stderr, "usage: %s LIBDIR [text]\n       %s LIBDIR maple MAPLEC\n", argv[0], argv[0]);
    return 2;
  }
  char libdir_real[PATH_MAX], path[PATH_MAX + 32];
  if (!realpath(argv[1], libdir_real)) {
    fprintf(stderr, "%s: no such directory\n", argv[1]);
    return 2;
  }
  if (as_maple) {
    char maplec_real[PATH_MAX];
    if (!realpath(argv[3], maplec_real)) {
      fprintf(stderr, "%s: no such file\n", argv[3]);
      return 2;
    }
    void *maplec = dlopen(maplec_real, RTLD_NOW | RTLD_GLOBAL);
    if (!maplec) {
      printf("FAIL: dlopen: %s\n", dlerror());
      return 1;
    }
    snprintf(path, sizeof path, "%s/torvel_mpl.so", libdir_real);
    /* As Maple's define_external opens it. */
    void *plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
      printf("FAIL: dlopen: %s\n", dlerror());
      return 1;
    }
    maple(maplec, plugin);
    check_mapped(libdir_real, maplec_real);
    printf(failures ? "%d failure(s)\n" : "all checks hold\n", failures);
    return failures ? 1 : 0;
  }
  if (snprintf(path, sizeof path, "%s/libtorvel-sarn.so", libdir_real) >= (int)sizeof path) {
    fprintf(stderr, "%s: path too long\n", argv[1]);
    return 2;
  }
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    printf("FAIL: dlopen: %s\n", dlerror());
    return 1;
  }
  compute(lib, argc == 3);
  check_mapped(libdir_real, NULL);
  printf(failures ? "%d failure(s)\n" : "all checks hold\n", failures);
  return failures ? 1 : 0;
}
