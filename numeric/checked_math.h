// Sine, cosine, square root and natural logarithm with the mathematics library's
// error conditions made explicit. A domain or singularity error (sin or cos of an
// infinite value or NaN, sqrt of a negative number, log of zero or of a negative
// number) throws MathError, which ends the run with "sqrt: DOMAIN error" and exit 3.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>

namespace welkap {

class MathError : public std::runtime_error {
 public:
  MathError(const char* function, const char* kind)
      : std::runtime_error(std::string(function) + ": " + kind + " error") {}
};

inline double checked_sin(double x) {
  if (!std::isfinite(x)) throw MathError("sin", "DOMAIN");
  return std::sin(x);
}

inline double checked_cos(double x) {
  if (!std::isfinite(x)) throw MathError("cos", "DOMAIN");
  return std::cos(x);
}

inline double checked_sqrt(double x) {
  if (x < 0.0) throw MathError("sqrt", "DOMAIN");
  return std::sqrt(x);
}

inline double checked_log(double x) {
  if (x == 0.0) throw MathError("log", "SING");
  if (x < 0.0) throw MathError("log", "DOMAIN");
  return std::log(x);
}

}  // namespace welkap
