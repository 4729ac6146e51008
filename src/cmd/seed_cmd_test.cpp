/*
 * Runs the demo seeding command inside the test process on a SQLite database and compares its
 * report with what it stored. The first run creates the data, the marker file and the owner's
 * login; the second works on that result and must add nothing, which is why both belong to one
 * test. The data directory, environment and terminal are shared by the two runs through the
 * fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/test_dir.h"
#include "cmd/cmd.h"
#include "cmd/run_test_util.h"
#include "store/db/db.h"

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
    dir_ = vorlo::TestDir("vorlo-seed");
    // The directory is removed and not created again, so the command has to create its own data
    // directory.
    std::filesystem::remove_all(dir_);
    // The password comes from the environment, so the run has no reason to generate one; the test
    // checks that none is reported.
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
    // A missing file reads as an empty string, which the pattern in the test rejects.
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
  // The text stops before the number of berths, so that count is not fixed here, while the number
  // of maps is.
  EXPECT_THAT(r.out, HasSubstr("harbour and registry: maps 4, berths "));
  EXPECT_THAT(r.out, HasSubstr("documents and messages: templates 1, generated documents "));
  EXPECT_THAT(r.out, HasSubstr("yard, rental, online booking and sensors: yard quotes 10,"));
  EXPECT_THAT(r.out, HasSubstr(", rental boats 10, rental bookings 32,"));
  EXPECT_THAT(r.out, HasSubstr("\nonline booking: 79 berths and areas sold online, public page "
                               "/b/demo\n"));
  // No step's internal name, and the owner's login last, after the time.
  EXPECT_THAT(r.out, Not(HasSubstr("(M")));
  // MatchesRegex must match the whole output, so the leading group takes up everything before the
  // time, and nothing may follow the login line.
  EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\nseed time: [0-9hms]+\n\nowner login: "
                                  "owner@demo.vorlo.test\n$"));
  EXPECT_THAT(r.out, Not(HasSubstr(kPassword)));
  EXPECT_THAT(r.out, Not(HasSubstr("generated password")));
  std::string marker = Marker();
  // Thirty-six hexadecimal digits or hyphens, the length of a UUID in text form, and a final
  // newline.
  EXPECT_THAT(marker, MatchesRegex("[-0-9a-f]{36}\n"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "demo-organization").c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The counts are those of the stored rows: every charge and every generated document.
  {
    // The inner block destroys the database object before the second seeding run opens the same
    // file.
    store::DB db = store::DB::Open(Context(), "", (dir_ / "vorlo.db").string(), false);
    for (const auto& [label, table] :
         std::vector<std::pair<std::string, std::string>>{{"charges", "charges"},
                                                          {"generated documents", "generated_documents"},
                                                          {"customers", "customers"},
                                                          {"payments", "payments"}}) {
      int64_t rows = db.QueryRow(Context(), "SELECT COUNT(*) FROM " + table)->Int(0);
      EXPECT_GT(rows, 0) << table;
      // The space before the label and the comma after the number make the match exact: 12 rows
      // look for " charges 12,", which "charges 120," does not contain.
      EXPECT_THAT(r.out, HasSubstr(" " + label + " " + std::to_string(rows) + ","))
          << table << "\n" << r.out;
    }
  }

  // Kept because r is overwritten by the next run, and the creation report is still needed at the
  // end.
  const std::string created = r.out;
  r = Run({"seed", "demo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("demo marina \"demo\" already exists ("));
  EXPECT_THAT(r.out, HasSubstr("\nadded by this run: nothing\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("owner login")));
  // An unchanged marker shows that the second run kept the same organization.
  EXPECT_EQ(Marker(), marker);

  // The demo made here is the one the executable's walk (e2e/demo_test.cpp) and the browser
  // suite serve instead of seeding others: its data directory (with the key as the file a
  // development server reads), what the creation run printed, and the password.
  if (const char* shared = std::getenv("VORLO_TEST_DEMO_DIR"); shared != nullptr && *shared) {
    namespace fs = std::filesystem;
    const fs::path live = fs::path(shared) / "live";
    // Clears the result of an earlier run, including its "ready" file, since the copy below does
    // not overwrite existing files.
    fs::remove_all(live);
    fs::create_directories(live);
    fs::copy(dir_, live / "data", fs::copy_options::recursive);
    std::ofstream(live / "data" / "secret.key") << testing::kTestKey << "\n";
    std::ofstream(live / "seed.out") << created;
    std::ofstream(live / "password") << kPassword;
    // Written last: each stream above closes at the end of its statement, so once this file exists
    // the others are complete.
    std::ofstream(live / "ready") << "";
  }
}

}  // namespace
}  // namespace vorlo::cmd
