// Docstrings whose text signature is written out from a parameter list at compile time, so
// a method's parameters are declared once (args.hpp) and the interpreter's
// "name($self, a, *, b=None)\n--\n\n" first line can never disagree with what parse()
// accepts.
//
//   constexpr Params<2> play_params{"play", {"mv", {"variant", "None"}}, 1, 1};
//   doc<play_params, Receiver::Self, "The position after `mv`.">
// is "play($self, mv, *, variant=None)\n--\n\nThe position after `mv`.".
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "python/args.hpp"

namespace varo::py {

// A string literal usable as a template argument.
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// What the interpreter passes before the parameters: the object for a method, the class
// for a class method, nothing for a static method, a module function or a constructor.
enum class Receiver { None, Self, Class };

namespace signature_detail {

// Appends to `out` from `at` (when `out` is non-null) and returns the new end; run once
// without a buffer to size it, once with one to fill it.
constexpr std::size_t put(char* out, std::size_t at, std::string_view s) {
  if (out) std::copy(s.begin(), s.end(), out + at);
  return at + s.size();
}

template <std::size_t N>
constexpr std::size_t write(char* out, const Params<N>& p, Receiver r, std::string_view description) {
  std::size_t at = put(out, 0, p.function);
  at = put(out, at, "(");
  bool first = true;
  auto separate = [&] {
    if (!first) at = put(out, at, ", ");
    first = false;
  };
  if (r != Receiver::None) {
    separate();
    at = put(out, at, r == Receiver::Self ? "$self" : "$cls");
  }
  for (int i = 0; i < int(N); ++i) {
    if (i == p.positional) {
      separate();
      at = put(out, at, "*");
    }
    separate();
    at = put(out, at, p.params[i].name);
    if (p.params[i].fallback) {
      at = put(out, at, "=");
      at = put(out, at, p.params[i].fallback);
    }
  }
  at = put(out, at, ")\n--\n\n");
  return put(out, at, description);
}

template <const auto& P, Receiver R, Literal D>
constexpr auto build() {
  static_assert(P.well_formed(), "every optional parameter, and only those, names its default");
  constexpr std::size_t size = write(nullptr, P, R, D.view());
  std::array<char, size + 1> text{};
  write(text.data(), P, R, D.view());
  return text;
}

template <const auto& P, Receiver R, Literal D>
inline constexpr auto text = build<P, R, D>();

}  // namespace signature_detail

// The docstring: the text signature of P as received by R, then the description D.
template <const auto& P, Receiver R, Literal D>
inline constexpr const char* doc = signature_detail::text<P, R, D>.data();

// Methods and functions without parameters share one empty list per name.
template <Literal Name>
inline constexpr Params<0> no_params{Name.text, {}};

}  // namespace varo::py
