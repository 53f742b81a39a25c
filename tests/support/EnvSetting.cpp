/*
 * Saves a variable's former value on construction and puts it back on destruction.
 */
#include "tests/support/EnvSetting.h"

#include <cstdlib>
#include <utility>

namespace padprobe::test {

namespace {

void Put(const std::string& Name, const char* Value) {
  if (Value != nullptr) {
    ::setenv(Name.c_str(), Value, 1);
  } else {
    ::unsetenv(Name.c_str());
  }
}

} // namespace

TEnvSetting::TEnvSetting(std::string Name, const char* Value) : Variable(std::move(Name)) {
  // Copied before Put runs, since setenv or unsetenv may invalidate the pointer getenv gave.
  if (const char* Old = std::getenv(Variable.c_str()))
    Saved = Old;
  Put(Variable, Value);
}

TEnvSetting::~TEnvSetting() {
  Put(Variable, Saved ? Saved->c_str() : nullptr);
}

} // namespace padprobe::test
