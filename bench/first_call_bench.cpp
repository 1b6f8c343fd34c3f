// The fixed cost of the first calls of F4 in a process: gb_f4c_zp32_modp at
// 1073741789 on one thread, called CALLS (16) times in a row in a fresh
// process.
// Every iteration starts this program again (posix_spawn of itself with
// --calls) so that each measured first call is really the first of its
// process; the child times each call and counts the page faults it took, and
// the parent reports, over the iterations, the median of:
//   call1, call2, call3   seconds of calls 1, 2 and 3 of the process;
//   later                 seconds of a call from the third on (the median of
//                         calls 3 ... CALLS of each process);
//   last                  seconds of the last call of a process;
//   faults1, faults2, faults_later, faults_last   minor page faults of
//                         those calls.
// The iteration time (manual) is the first call.
//
// first_call/<file>: the systems of bench/data, small ones (katsura-4/5,
// cyclic-5/6, 5 to 45 basis elements) and katsura-8.
//
// By hand: first_call_bench --calls FILE N prints one line per call, "seconds
// faults".
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_heap.h"
#include "types/polys.h"

extern char **environ;

namespace {

constexpr uint32_t PRIME = 1073741789u;  // the largest prime below 2^30
constexpr int CALLS = 16;
constexpr int PROCESSES = 7;  // fresh processes per repetition

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

long minor_faults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The child: n calls on the system of `path`, one line each on standard output.
int child(const char *path, int n) {
  sarn_init_once();
  sarn_threads_set_nb(1);
  memory_push();
  vemo_heap *heap = sarn_thread_heap(0);
  mark_heap(heap);
  gb_f4c_zp32 sys;
  if (gb_f4c_zp32_init_file(&sys, path, 0, nullptr) != 1) {
    fprintf(stderr, "%s\n", sarn_last_error_msg());
    return 1;
  }
  std::vector<double> seconds(n);
  std::vector<long> faults(n);
  for (int i = 0; i < n; i++) {
    polys_zp32 basis;
    mark_heap(heap);
    const long f0 = minor_faults();
    const double t0 = now();
    const int status = gb_f4c_zp32_modp(&basis, &sys, PRIME);
    seconds[i] = now() - t0;
    faults[i] = minor_faults() - f0;
    restore_heap(heap);
    unmark_heap(heap);
    if (status != 1) {
      fprintf(stderr, "%s\n", sarn_last_error_msg());
      return 1;
    }
  }
  for (int i = 0; i < n; i++) printf("%.9f %ld\n", seconds[i], faults[i]);
  gb_f4c_zp32_clear(&sys);
  restore_heap(heap);
  unmark_heap(heap);
  memory_pop();
  return 0;
}

struct Calls {
  std::vector<double> seconds;
  std::vector<long> faults;
};

// Runs a child on `path` and reads its lines; false when it failed.
bool spawn_child(const std::string &path, Calls *out) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd[1], 1);
  posix_spawn_file_actions_addclose(&fa, fd[0]);
  posix_spawn_file_actions_addclose(&fa, fd[1]);
  const std::string n = std::to_string(CALLS);
  char *argv[] = {(char *)"first_call_bench", (char *)"--calls", (char *)path.c_str(), (char *)n.c_str(), nullptr};
  pid_t pid;
  const int err = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fd[1]);
  if (err != 0) {
    close(fd[0]);
    return false;
  }
  FILE *in = fdopen(fd[0], "r");
  double s;
  long f;
  while (fscanf(in, "%lf %ld", &s, &f) == 2) {
    out->seconds.push_back(s);
    out->faults.push_back(f);
  }
  fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && (int)out->seconds.size() == CALLS;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void first_call(benchmark::State &state, const char *file) {
  const std::string path = std::string(SARN_DATA_DIR) + "/" + file;
  std::vector<double> c1, c2, c3, later, last;
  std::vector<double> f1, f2, flater, flast;
  for (auto _ : state) {
    Calls c;
    if (!spawn_child(path, &c)) {
      state.SkipWithError("the child process failed");
      return;
    }
    state.SetIterationTime(c.seconds[0]);
    c1.push_back(c.seconds[0]);
    c2.push_back(c.seconds[1]);
    c3.push_back(c.seconds[2]);
    later.push_back(median(std::vector<double>(c.seconds.begin() + 2, c.seconds.end())));
    last.push_back(c.seconds.back());
    f1.push_back((double)c.faults[0]);
    f2.push_back((double)c.faults[1]);
    flater.push_back(median(std::vector<double>(c.faults.begin() + 2, c.faults.end())));
    flast.push_back((double)c.faults.back());
  }
  state.counters["call1"] = median(c1);
  state.counters["call2"] = median(c2);
  state.counters["call3"] = median(c3);
  state.counters["later"] = median(later);
  state.counters["last"] = median(last);
  state.counters["faults1"] = median(f1);
  state.counters["faults2"] = median(f2);
  state.counters["faults_later"] = median(flater);
  state.counters["faults_last"] = median(flast);
}

void register_all() {
  for (const char *f : {"katsura4.kf", "katsura5.kf", "cyclic5.kf", "cyclic6.kf", "katsura8.kf"})
    benchmark::RegisterBenchmark((std::string("first_call/") + f).c_str(),
                                 [f](benchmark::State &s) { first_call(s, f); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(PROCESSES);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--calls") == 0) return child(argv[2], atoi(argv[3]));
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
