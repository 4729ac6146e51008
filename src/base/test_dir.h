// A directory of the running test's own, for tests that write files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorlo {

// "<tmp>/<prefix>-<pid>-<test>". A parameterised test's name ("MigrateUpAndStatus/sqlite") has
// its slash made a dash: with the slash the directory would sit inside one that removing it
// leaves behind.
inline std::filesystem::path TestDir(std::string_view prefix) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '-');
  return std::filesystem::temp_directory_path() /
         (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + test);
}

}  // namespace vorlo
