// The plug-in as the wrapper benchmarks open it: torvel_mpl.so loaded by
// path with dlopen(RTLD_NOW | RTLD_LOCAL) on the stand-in of maplec, vk_init
// run once, its exports reached through dlsym (FN(name) makes p_name).
// Each benchmark program gets its own copy (anonymous namespace).
#ifndef SARN_BENCH_MPL_PLUGIN_H
#define SARN_BENCH_MPL_PLUGIN_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "maplec_control.h"
#include "torvel_mpl.h"

namespace {

void *lib = nullptr;
MKernelVector kv = nullptr;

template <class F>
F sym(const char *name) {
  F f = (F)dlsym(lib, name);
  if (!f) {
    fprintf(stderr, "no symbol %s\n", name);
    abort();
  }
  return f;
}
#define FN(name) static const auto p_##name = sym<decltype(&name)>(#name)

void open_plugin() {
  if (lib) return;
  kv = maplec_session_start();
  lib = dlopen(SARN_MPL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    abort();
  }
  FN(vk_init);
  ALGEB r = nullptr;
  maplec_call(kv, p_vk_init, 0, nullptr, &r);
}

}  // namespace

#endif
