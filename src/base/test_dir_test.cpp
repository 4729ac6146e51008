#include "base/test_dir.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vorlo {
namespace {

// A parameterised test's directory sits right in the temporary directory, so that removing it
// leaves nothing behind.
class TestDirTest : public ::testing::TestWithParam<std::string> {};

TEST_P(TestDirTest, SitsRightInTheTemporaryDirectory) {
  std::filesystem::path dir = TestDir("vorlo-testdir");
  EXPECT_EQ(dir.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_EQ(dir.filename().string().find('/'), std::string::npos);
  EXPECT_NE(dir.filename().string().find("SitsRightInTheTemporaryDirectory-" + GetParam()),
            std::string::npos)
      << dir;
  std::filesystem::create_directories(dir / "data");
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(std::filesystem::exists(dir));
}

INSTANTIATE_TEST_SUITE_P(Engines, TestDirTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace vorlo
