/*
 * Reads a password byte by byte with the terminal's echo off, putting the saved settings back
 * before it returns or reports a read error.
 */
#include "cmd/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace vorlo::cmd {

bool FdTerminal::IsTerminal() { return ::isatty(fd_) == 1; }

std::string FdTerminal::ReadPassword() {
  termios saved{};
  if (::tcgetattr(fd_, &saved) != 0) {
    throw Error(std::string("read password: ") + std::strerror(errno));
  }
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Line editing, signal keys and the mapping of carriage return to newline are forced on, so
  // Enter ends the loop below.
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd_, TCSANOW, &quiet) != 0) {
    throw Error(std::string("read password: ") + std::strerror(errno));
  }
  std::string line;
  // Kept aside because restoring the settings can overwrite errno.
  int err = 0;
  for (;;) {
    char c;
    ssize_t n = ::read(fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0 || c == '\n') break;
    line.push_back(c);
  }
  ::tcsetattr(fd_, TCSANOW, &saved);
  if (err != 0) throw Error(std::string("read password: ") + std::strerror(err));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vorlo::cmd
