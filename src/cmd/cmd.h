// The commands of the vorlo executable. main hands them everything they take from the
// process: a context cancelled by the interrupt and terminate signals, the standard streams,
// the terminal behind standard input and the environment lookup. Nothing below main reads the
// environment, the streams or the signals directly, so tests run the commands on in-memory
// streams and a map of variables.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "cmd/terminal.h"
#include "config/config.h"

namespace vorlo::cmd {

// The version text of the build.
inline constexpr std::string_view kVersion = "v1.0.0";

// The compiler release the executable was built with ("g++ 12.2.0").
std::string ToolchainVersion();

// The usage text, "usage:" and one indented line per command.
std::string_view UsageText();

struct IO {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Terminal& terminal;  // the terminal behind `in`, when it is one
};

// Runs the command named by args[0] with the rest of `args` and returns the exit code: 0 for
// success, 2 for a usage error ("vorlo: <message>", a blank line and the usage text on the
// error stream), 1 for any other failure ("vorlo: <error>" on the error stream).
int Run(const Context& ctx, std::span<const std::string> args, const IO& io,
        const config::LookupFunc& lookup);

}  // namespace vorlo::cmd
