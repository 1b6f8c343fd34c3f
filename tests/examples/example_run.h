// Runs an example program as a user does: its standard output, standard
// error and exit status.
#ifndef SARN_TESTS_EXAMPLE_RUN_H
#define SARN_TESTS_EXAMPLE_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

struct Outcome {
  int status;
  std::string out, err;
};

inline std::string text_of(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program SARN_EXAMPLE with the arguments (words of a shell command line).
inline Outcome run(const std::string &args) {
  const std::string err_file = ::testing::TempDir() + "example_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string cmd = std::string(SARN_EXAMPLE) + " " + args + " 2>" + err_file;
  Outcome r;
  FILE *p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = p ? pclose(p) : -1;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = text_of(err_file);
  return r;
}

#endif
