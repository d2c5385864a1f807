// A small test runner for the C++ checks: TEST(name) { ... } registers a case, CHECK(cond)
// and CHECK_EQ(a, b) record a failure with the file and line and carry on, and
// run_all(argc, argv) runs every case (or those whose names contain argv[1]) and returns
// the process status: 0 when nothing failed.
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace check {

struct Case {
  const char* name;
  void (*body)();
};

inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

inline int& failures() {
  static int n = 0;
  return n;
}

struct Register {
  Register(const char* name, void (*body)()) { cases().push_back({name, body}); }
};

inline void fail(const char* file, int line, const std::string& what) {
  ++failures();
  std::fprintf(stderr, "%s:%d: %s\n", file, line, what.c_str());
}

template <class T>
std::string show(const T& v) {
  if constexpr (requires(std::ostream& o) { o << v; }) {
    std::ostringstream o;
    if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, signed char>) o << int(v);
    else o << v;
    return o.str();
  } else {
    return "(value)";
  }
}

inline int run_all(int argc, char** argv) {
  const std::string_view only = argc > 1 ? argv[1] : "";
  int ran = 0;
  for (const Case& c : cases()) {
    if (!only.empty() && std::string_view(c.name).find(only) == std::string_view::npos) continue;
    const int before = failures();
    c.body();
    ++ran;
    if (failures() != before) std::fprintf(stderr, "FAILED %s\n", c.name);
  }
  std::printf("%d cases, %d failed checks\n", ran, failures());
  return failures() == 0 ? 0 : 1;
}

}  // namespace check

#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
#define TEST(name)                                                         \
  static void name();                                                      \
  static const ::check::Register CHECK_CONCAT(register_, name){#name, name}; \
  static void name()
#define CHECK(cond) \
  ((cond) ? (void)0 : ::check::fail(__FILE__, __LINE__, "CHECK(" #cond ") failed"))
#define CHECK_EQ(a, b)                                                                              \
  do {                                                                                              \
    const auto& check_a_ = (a);                                                                     \
    const auto& check_b_ = (b);                                                                     \
    if (!(check_a_ == check_b_))                                                                    \
      ::check::fail(__FILE__, __LINE__,                                                             \
                    "CHECK_EQ(" #a ", " #b ") failed: " + ::check::show(check_a_) + " vs " +       \
                        ::check::show(check_b_));                                                   \
  } while (0)
