// The interactive terminal behind standard input, for the password prompt. main hands the
// commands a Terminal over its standard input; tests hand in their own.
#pragma once

#include <string>

namespace vorlo::cmd {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // True when standard input is an interactive terminal.
  virtual bool IsTerminal() = 0;
  // Reads one line with the echo switched off (restored afterwards, also on failure), without
  // its line break. Throws "read password: <cause>" when the terminal cannot be read.
  virtual std::string ReadPassword() = 0;
};

// The terminal on file descriptor `fd` (0 for standard input).
class FdTerminal final : public Terminal {
 public:
  explicit FdTerminal(int fd) : fd_(fd) {}
  bool IsTerminal() override;
  std::string ReadPassword() override;

 private:
  int fd_;
};

}  // namespace vorlo::cmd
