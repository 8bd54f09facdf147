// Sine, cosine, square root and natural logarithm with the mathematics library's
// error conditions made explicit. A domain or singularity error (sin or cos of an
// infinite value or NaN, sqrt of a negative number, log of zero or of a negative
// number) is a MathFault: thrown as MathError, which the dialogue turns into
// "sqrt: DOMAIN error" and exit 3. Built without exceptions (WebAssembly), the
// first fault is recorded instead and the result is NaN. trap_math_fault runs a
// call and gives its fault, the same way in both builds.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#if defined(__cpp_exceptions)
#include <stdexcept>
#endif

namespace welkap {

struct MathFault {
  const char* function;  // "sin", "cos", "sqrt", "log"
  const char* kind;      // "DOMAIN" or "SING"
  std::string message() const { return std::string(function) + ": " + kind + " error"; }
};

#if defined(__cpp_exceptions)

class MathError : public std::runtime_error {
 public:
  MathError(const char* function, const char* kind)
      : std::runtime_error(MathFault{function, kind}.message()), fault_{function, kind} {}
  const MathFault& fault() const { return fault_; }

 private:
  MathFault fault_;
};

[[noreturn]] inline double math_fault(const char* function, const char* kind) {
  throw MathError(function, kind);
}

// Runs call; the fault that ended it, if any.
template <class Call>
std::optional<MathFault> trap_math_fault(Call&& call) {
  try {
    call();
  } catch (const MathError& error) {
    return error.fault();
  }
  return std::nullopt;
}

#else

namespace detail {
inline thread_local std::optional<MathFault> first_math_fault;
}  // namespace detail

inline double math_fault(const char* function, const char* kind) {
  if (!detail::first_math_fault) detail::first_math_fault = MathFault{function, kind};
  return std::numeric_limits<double>::quiet_NaN();
}

// Runs call to its end (a fault gives NaN and the call goes on); its first fault.
template <class Call>
std::optional<MathFault> trap_math_fault(Call&& call) {
  detail::first_math_fault.reset();
  call();
  auto fault = detail::first_math_fault;
  detail::first_math_fault.reset();
  return fault;
}

#endif

inline double checked_sin(double x) {
  if (!std::isfinite(x)) return math_fault("sin", "DOMAIN");
  return std::sin(x);
}

inline double checked_cos(double x) {
  if (!std::isfinite(x)) return math_fault("cos", "DOMAIN");
  return std::cos(x);
}

inline double checked_sqrt(double x) {
  if (x < 0.0) return math_fault("sqrt", "DOMAIN");
  return std::sqrt(x);
}

inline double checked_log(double x) {
  if (x == 0.0) return math_fault("log", "SING");
  if (x < 0.0) return math_fault("log", "DOMAIN");
  return std::log(x);
}

}  // namespace welkap
