#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/test_dir.h"
#include "cmd/cmd.h"
#include "cmd/run_test_util.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::FakeTerminal;
using testing::Result;

// An installation holding nothing but what a demo reset accepts: the one organisation
// "Vorlo Demo" with the marina "demo" and its owner, as a demo stopped after its first step
// leaves it.
class SeedResetCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlo::TestDir("vorlo-seed-reset");
    std::filesystem::remove_all(dir_);
    env_ = {{"VORLO_SECRET_KEY", testing::kTestKey},
            {"VORLO_DATA_DIR", dir_.string()},
            {"VORLO_ADMIN_PASSWORD", "demo-password-1"}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result Run(std::vector<std::string> args) {
    return testing::RunCommand(args, env_, terminal_, "");
  }
  std::string Marker() {
    std::ifstream in(dir_ / "demo-organization");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
  FakeTerminal terminal_;
};

// A reset needs the demo instance switch; then the demo is wiped and seeded again, here with
// an empty password line, which asks for a generated one, shown once.
TEST_F(SeedResetCommandTest, WipesAndSeedsAnew) {
  Result r = Run({"admin", "create", "--email", "owner@demo.vorlo.test", "--name", "Owner",
                  "--org", "Vorlo Demo", "--marina", "Marina Demo", "--slug", "demo"});
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t at = r.out.find("organization ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string organization = r.out.substr(at + 13, 36);

  r = Run({"seed", "demo", "--reset"});
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, HasSubstr("it runs only with VORLO_DEMO_INSTANCE=true"));
  env_["VORLO_DEMO_INSTANCE"] = "true";
  r = Run({"seed", "demo", "--reset", "--password-stdin"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("demo reset: database and files wiped\n"
                                           "demo organization \"Vorlo Demo\""));
  EXPECT_THAT(r.out, HasSubstr("customers 2"));
  // The generated password is the very last line.
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\nseed time: [0-9hms]+\n\nowner login: "
                                  "owner@demo.vorlo.test\ngenerated password \\(shown once\\): "
                                  "[-_A-Za-z0-9]{20}\n$"));
  // The organisation made before is gone: the demo's is a new one.
  const std::string marker = Marker();
  EXPECT_THAT(marker, MatchesRegex("[-0-9a-f]{36}\n"));
  EXPECT_NE(marker, organization + "\n");
  EXPECT_THAT(Run({"admin", "create", "--email", "owner@demo.vorlo.test", "--name", "Owner",
                   "--org", "Other", "--marina", "Porto", "--slug", "porto"})
                  .err,
              HasSubstr("a user with this email already exists"));
}

}  // namespace
}  // namespace vorlo::cmd
