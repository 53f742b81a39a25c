#pragma once
// An environment variable set for a scope, for the programs a test runs.

#include <optional>
#include <string>

namespace padprobe::test {

// Sets Name to Value (a null Value unsets it) and gives it back its former value, or unsets it,
// when the scope ends, so that no test sees another's setting.
class TEnvSetting {
public:
  TEnvSetting(std::string Name, const char* Value);
  ~TEnvSetting();
  TEnvSetting(const TEnvSetting&) = delete;
  TEnvSetting& operator=(const TEnvSetting&) = delete;

private:
  std::string Variable;
  std::optional<std::string> Saved;
};

} // namespace padprobe::test
