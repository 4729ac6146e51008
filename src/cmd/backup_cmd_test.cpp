/*
 * Drives the backup and restore commands end to end on real files. Each data directory under one
 * temporary root stands for a separate installation: "a" is backed up, "b" receives the restore,
 * and "c" is offered input that is no archive.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/cmd.h"
#include "cmd/run_test_util.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using testing::Result;

class BackupCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("vorlo-backup-cmd-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Only the data directory differs between runs, so a later call with the same name finds the
  // database and files of the earlier one.
  Result Run(const std::string& data_dir, std::vector<std::string> args, std::string input = "") {
    testing::FakeTerminal terminal;
    return testing::RunCommand(
        args, {{"VORLO_SECRET_KEY", testing::kTestKey}, {"VORLO_DATA_DIR", (root_ / data_dir).string()}},
        terminal, input);
  }

  std::filesystem::path root_;
};

TEST_F(BackupCommandTest, FileAndStreamRoundTrip) {
  // Creates the schema without any data, which is why the summaries below count 0 rows.
  ASSERT_EQ(Run("a", {"migrate", "up"}).code, 0);
  std::filesystem::create_directories(root_ / "a/files/m1");
  std::ofstream(root_ / "a/files/m1/doc.bin") << "sealed";
  std::string archive = (root_ / "a.tar.gz").string();

  Result made = Run("a", {"backup", "--out", archive});
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_THAT(made.err, MatchesRegex("backup: [0-9]+ tables, 0 rows, 1 files, schema [0-9]+, "
                                     "dialect sqlite\n"));
  // An existing file is never overwritten.
  std::ofstream(root_ / "taken") << "keep";
  Result taken = Run("a", {"backup", "--out", (root_ / "taken").string()});
  EXPECT_EQ(taken.code, 1);
  EXPECT_THAT(taken.err, HasSubstr("File exists"));
  std::ifstream kept(root_ / "taken");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");

  Result streamed = Run("a", {"backup", "--out", "-"});
  ASSERT_EQ(streamed.code, 0);
  // The two bytes that open a gzip stream, so nothing else was printed ahead of the archive.
  EXPECT_EQ(streamed.out.substr(0, 2), "\x1f\x8b");

  // "b" has not been used before, so the restore needs no --force.
  Result restored = Run("b", {"restore", "--in", "-"}, streamed.out);
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_THAT(restored.err, MatchesRegex(".*restore: [0-9]+ tables, 0 rows from sqlite backup of "
                                         "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}Z\n"));
  std::ifstream doc(root_ / "b/files/m1/doc.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(doc), {}), "sealed");

  Result broken = Run("c", {"restore", "--in", "-"}, "not an archive");
  EXPECT_EQ(broken.code, 1);
  EXPECT_THAT(broken.err, HasSubstr("vorlo: backup: not a Vorlo backup\n"));
  // The database now holds the first restore, and --force replaces it, this time from the archive
  // file.
  EXPECT_EQ(Run("b", {"restore", "--in", archive, "--force"}).code, 0);
}

}  // namespace
}  // namespace vorlo::cmd
