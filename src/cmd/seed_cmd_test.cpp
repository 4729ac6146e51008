#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "cmd/cmd.h"
#include "cmd/run_test_util.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::FakeTerminal;
using testing::Result;

class SeedCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vorlo-seed-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    env_ = {{"VORLO_SECRET_KEY", testing::kTestKey},
            {"VORLO_DATA_DIR", dir_.string()},
            {"VORLO_ADMIN_PASSWORD", kPassword}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result Run(std::vector<std::string> args) {
    return testing::RunCommand(args, env_, terminal_, "");
  }
  std::string Marker() {
    std::ifstream in(dir_ / "demo-organization");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  static constexpr const char* kPassword = "demo-password-1";
  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
  FakeTerminal terminal_;
};

// A creation run, then a completion run that adds nothing (the reset: seed_reset_cmd_test.cpp).
TEST_F(SeedCommandTest, CreatesAndCompletes) {
  Result r = Run({"seed", "demo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("demo organization \"Vorlo Demo\", marina \"Marina Demo\" (slug "
                               "demo)\n"));
  EXPECT_THAT(r.out, HasSubstr("users (one per role): owner@demo.vorlo.test, "
                               "director@demo.vorlo.test, office@demo.vorlo.test, "
                               "accounting@demo.vorlo.test, dock@demo.vorlo.test, "
                               "yard_mgr@demo.vorlo.test, yard@demo.vorlo.test, "
                               "rental@demo.vorlo.test, viewer@demo.vorlo.test\n"));
  EXPECT_THAT(r.out, HasSubstr("owner login: owner@demo.vorlo.test\n"));
  EXPECT_THAT(r.out, HasSubstr("harbour and registry: maps 4, berths "));
  EXPECT_THAT(r.out, HasSubstr("customers 250, vessels 260, documents 450, items 30, "
                               "price_lists 4, price_rules 122,"));
  EXPECT_THAT(r.out, HasSubstr(", charters 0,"));
  EXPECT_THAT(r.out, HasSubstr(", templates 1, generated_documents 0, communications 2,"));
  EXPECT_THAT(r.out, HasSubstr("yard, rental, online booking and sensors: yard_quotes 10,"));
  EXPECT_THAT(r.out, HasSubstr(", rental_units 10, rental_bookings 32,"));
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\nseed time: [0-9hms]+\n$"));
  EXPECT_THAT(r.out, Not(HasSubstr(kPassword)));
  EXPECT_THAT(r.out, Not(HasSubstr("generated password")));
  std::string marker = Marker();
  EXPECT_THAT(marker, MatchesRegex("[-0-9a-f]{36}\n"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "demo-organization").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  r = Run({"seed", "demo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("demo marina \"demo\" already exists ("));
  EXPECT_THAT(r.out, HasSubstr("added: maps 0, berths 0, customers 0, vessels 0, documents 0,"));
  EXPECT_EQ(Marker(), marker);
}

}  // namespace
}  // namespace vorlo::cmd
