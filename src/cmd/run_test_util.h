// Running commands in tests: a scripted terminal and one call of cmd::Run with a fixed
// environment and standard input, collecting the exit code and both output streams.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/context.h"
#include "cmd/cmd.h"

namespace vorlo::cmd::testing {

inline constexpr const char* kTestKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

// A terminal that answers password prompts from `lines`, then with empty lines.
class FakeTerminal final : public Terminal {
 public:
  bool terminal = false;
  std::vector<std::string> lines;
  bool IsTerminal() override { return terminal; }
  std::string ReadPassword() override {
    if (lines.empty()) return "";
    std::string line = lines.front();
    lines.erase(lines.begin());
    return line;
  }
};

struct Result {
  int code;
  std::string out;
  std::string err;
};

inline Result RunCommand(const std::vector<std::string>& args,
                         std::map<std::string, std::string> env, Terminal& terminal,
                         const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  IO io{in, out, err, terminal};
  int code = cmd::Run(Context(), args, io,
                      [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
                        auto it = env.find(std::string(name));
                        if (it == env.end()) return std::nullopt;
                        return it->second;
                      });
  return {code, out.str(), err.str()};
}

}  // namespace vorlo::cmd::testing
