// A small test runner for the C++ checks: TEST(name) { ... } registers a case, CHECK(cond)
// and CHECK_EQ(a, b) record a failure with the file and line and carry on, and
// run_all(argc, argv) runs every case (or those whose names contain argv[1]) and returns
// the process status: 0 when nothing failed. MANUAL_TEST(name) registers a case that runs
// only when argv[1] names it exactly; argument(i) reads the words after that name.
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
  // Run only when named exactly on the command line (benchmark-sized runs by hand).
  bool manual = false;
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
  Register(const char* name, void (*body)(), bool manual = false) { cases().push_back({name, body, manual}); }
};

// The command line after the case filter: argument(0) is the word after the name part.
inline std::vector<std::string>& arguments() {
  static std::vector<std::string> all;
  return all;
}
inline std::string argument(std::size_t i, std::string fallback = {}) {
  return i < arguments().size() ? arguments()[i] : fallback;
}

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
  for (int i = 2; i < argc; ++i) arguments().emplace_back(argv[i]);
  int ran = 0;
  for (const Case& c : cases()) {
    if (c.manual ? only != c.name : !only.empty() && std::string_view(c.name).find(only) == std::string_view::npos)
      continue;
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
// A case `make test` leaves out: it runs only as `varo_facts_check name [arguments]`.
#define MANUAL_TEST(name)                                                         \
  static void name();                                                             \
  static const ::check::Register CHECK_CONCAT(register_, name){#name, name, true}; \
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
