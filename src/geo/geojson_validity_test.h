// Test-only: a second opinion on exported GeoJSON from the python `geojson` package, which checks
// what readers of the format rely on (closed rings of at least four positions, LineStrings of
// at least two, two-number positions).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::geo::testing {

// "" when the text is valid GeoJSON, the package's complaints otherwise; nullopt when python3 or
// its geojson package is missing. `scratch` is a file the check may write.
inline std::optional<std::string> GeoJSONComplaints(std::string_view text,
                                                    const std::filesystem::path& scratch) {
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::path script = scratch;
  script += ".py";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << "import sys\n"
           "try:\n"
           "    import geojson\n"
           "except ImportError:\n"
           "    sys.exit(3)\n"
           "o = geojson.loads(open(sys.argv[1]).read())\n"
           "print('' if o.is_valid else o.errors())\n";
  }
  // Debian's interpreter: the package comes from Debian, whatever else is first on the PATH.
  std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + scratch.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  int status = ::pclose(p);
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (rc == 3 || rc == 127) return std::nullopt;  // no geojson package, no python3
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (rc != 0) return "check failed: " + output;
  return output;
}

}  // namespace vorlo::geo::testing
