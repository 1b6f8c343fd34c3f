// The fake Maple shared by the wrapper tests: the real torvel_mpl.so opened
// by path with dlopen(RTLD_NOW | RTLD_LOCAL) on the stand-in of maplec, its
// exports reached through dlsym, vk_init run once before the first test and
// vk_free_all with the session's end checks after the last.  Integers move
// in and out through vk_set_z and vk_get_z on the stand-in's trampoline.
//
// Each including test program gets its own copy (anonymous namespace): one
// plug-in handle and one session per program.
#ifndef SARN_TESTS_FAKE_MAPLE_H
#define SARN_TESTS_FAKE_MAPLE_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "maplec_control.h"
#include "torvel_mpl.h"

namespace {

void *lib = nullptr;
MKernelVector kv = nullptr;

template <class F>
F sym(const char *name) {
  F f = (F)dlsym(lib, name);
  if (!f) ADD_FAILURE() << "no symbol " << name;
  return f;
}
// An export of the plug-in, through its handle.
#define VK(name) sym<decltype(&name)>(#name)

class FakeMaple : public ::testing::Environment {
 public:
  void SetUp() override {
    kv = maplec_session_start();
    ASSERT_NE(kv, nullptr);
    lib = dlopen(SARN_MPL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ALGEB one = nullptr;
    ASSERT_EQ(maplec_call(kv, VK(vk_init), 0, nullptr, &one), MAPLEC_RETURNED);
    EXPECT_STREQ(maplec_text(kv, one), "1");
  }
  void TearDown() override {
    VK(vk_free_all)();
    EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
    EXPECT_EQ(maplec_session_end(kv), 0);
  }
};

::testing::Environment *const fake_maple = ::testing::AddGlobalTestEnvironment(new FakeMaple);

ALGEB I(const std::string &decimal) { return maplec_integer(kv, decimal.c_str()); }

ALGEB call(maplec_entry fn, std::initializer_list<ALGEB> args) {
  ALGEB r = nullptr;
  EXPECT_EQ(maplec_call(kv, fn, (int)args.size(), args.begin(), &r), MAPLEC_RETURNED) << maplec_error_message(kv);
  return r;
}

void set(int h, const std::string &decimal) {
  EXPECT_STREQ(maplec_text(kv, call(VK(vk_set_z), {I(std::to_string(h)), I(decimal)})), "1");
}

std::string get(int h) {
  const char *t = maplec_text(kv, call(VK(vk_get_z), {I(std::to_string(h))}));
  return t ? t : "(not an integer)";
}

// A new integer handle holding the value.
int Z(long v) {
  const int h = VK(vk_new_z)();
  set(h, std::to_string(v));
  return h;
}

}  // namespace

#endif
