// End-to-end tests of the built executable: exit codes, output, migrations on both engines,
// and a server that answers its probes and ends cleanly on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "app/testing.h"
#include "base/test_dir.h"
#include "cmd/e2e/harness.h"
#include "migrations/runner.h"
#include "store/db/testdb.h"

namespace vorlo::cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr const char* kE2EKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

using e2e::Process;
using e2e::ReadFile;

// Gives each test an empty data directory and its own environment map. A child gets the
// environment as it stands when it is started, so a test that changes env_ affects only the
// commands it starts afterwards.
class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vorlo::TestDir("vorlo-e2e");
    // A run that was killed never reached TearDown, so leftovers are cleared first; an old
    // database would make the migration counts wrong.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    env_ = {{"VORLO_SECRET_KEY", kE2EKey}, {"VORLO_DATA_DIR", (dir_ / "data").string()}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Ran {
    int code;
    std::string out, err;
  };
  Ran Run(std::vector<std::string> args) {
    Process p(dir_, std::move(args), env_);
    // The exit is awaited before the streams are read, so that the strings hold everything the
    // command wrote.
    int code = p.Wait();
    return {code, p.Out(), p.Err()};
  }

  std::filesystem::path dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(ExecutableTest, VersionAndUsage) {
  Ran v = Run({"version"});
  EXPECT_EQ(v.code, 0);
  // rfind with position 0 can match only at the start, which makes this a prefix check; the text
  // inside the parentheses is left open.
  EXPECT_EQ(v.out.rfind("vorlo v1.0.0 (", 0), 0u) << v.out;
  EXPECT_THAT(v.out, HasSubstr(", schema " + std::to_string(migrations::Latest("sqlite")) + ")\n"));

  Ran none = Run({});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, StartsWith("vorlo: missing command\n\nusage:\n  vorlo serve\n"));

  Ran unknown = Run({"serve", "now"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_THAT(unknown.err, StartsWith("vorlo: serve: unexpected argument \"now\"\n\nusage:"));
}

class ExecutableDBTest : public ExecutableTest,
                         public ::testing::WithParamInterface<store::Kind> {};

TEST_P(ExecutableDBTest, MigrateUpAndStatus) {
  // PostgreSQL: an empty schema of its own on the test server.
  std::unique_ptr<store::TestDB> pg;
  // The holder is declared outside this branch so that it lives until the test ends, past each
  // command that uses its URL.
  if (GetParam() == store::Kind::kPostgres) {
    pg = std::make_unique<store::TestDB>(store::Kind::kPostgres);
    env_["DATABASE_URL"] = e2e::ExecutableDatabaseURL(*pg);
  }
  int64_t latest = migrations::Latest(store::KindName(GetParam()));
  // With --check, pending migrations turn into exit code 1 while the table still goes to standard
  // output. The same command must return 0 after the upgrade below.
  Ran pending = Run({"migrate", "status", "--check"});
  EXPECT_EQ(pending.code, 1) << pending.err;
  EXPECT_THAT(pending.out, StartsWith("VERSION  NAME"));
  EXPECT_EQ(pending.err, "vorlo: " + std::to_string(latest) + " migration(s) pending\n");

  Ran up = Run({"migrate", "up"});
  EXPECT_EQ(up.code, 0) << up.err;
  // On an empty database the number applied equals the latest version, so both places expect the
  // same figure: with a latest version of 12, "applied 12 migration(s); schema version 12".
  EXPECT_EQ(up.out, "applied " + std::to_string(latest) + " migration(s); schema version " +
                        std::to_string(latest) + "\n");

  Ran status = Run({"migrate", "status", "--check"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_THAT(status.out, ::testing::Not(HasSubstr("false")));
  // Compares two booleans: the file must exist on SQLite and must be absent on PostgreSQL, where
  // creating it would mean the URL was ignored.
  EXPECT_EQ(std::filesystem::exists(dir_ / "data" / "vorlo.db"),
            GetParam() == store::Kind::kSQLite);
}

INSTANTIATE_TEST_SUITE_P(Engines, ExecutableDBTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

using e2e::ListeningAddress;

TEST_F(ExecutableTest, ServeAnswersProbesAndEndsOnSigterm) {
  // Port 0 lets the kernel pick a free port, so parallel runs do not collide; the real address has
  // to be learnt from the server's output.
  env_["VORLO_ADDR"] = "127.0.0.1:0";
  env_["VORLO_LOG_FORMAT"] = "json";
  // Taken before the process is created, so the printed time includes loading the executable and
  // not just its initialisation.
  auto started = std::chrono::steady_clock::now();
  Process server(dir_, {"serve"}, env_);
  std::string addr = ListeningAddress(server, 60s);
  ASSERT_FALSE(addr.empty()) << server.Err();
  app::testing::Response health = app::testing::Get(addr, "/healthz");
  auto answered = std::chrono::steady_clock::now();
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, R"({"status":"ok"})");
  std::cout << "start-up to the first answered /healthz on an empty SQLite database: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(answered - started).count()
            << " ms\n";
  // The PostgreSQL client and curl (with Kerberos, LDAP, GnuTLS behind them) open on first use:
  // a server on SQLite that has sent nothing out has not mapped them.
  std::string maps = ReadFile("/proc/" + std::to_string(server.Pid()) + "/maps");
  // An empty read would let both negative checks below pass without proving anything.
  ASSERT_FALSE(maps.empty());
  EXPECT_THAT(maps, ::testing::Not(HasSubstr("libpq.so")));
  EXPECT_THAT(maps, ::testing::Not(HasSubstr("libcurl")));

  app::testing::Response ready = app::testing::Get(addr, "/readyz");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"schema_version":)" + std::to_string(migrations::Latest("sqlite")) +
                            R"(,"status":"ok"})");

  server.Signal(SIGTERM);
  // Exit code 0 shows that the server handled the signal and returned by itself. Its log belongs
  // on standard error, and standard output stays empty.
  EXPECT_EQ(server.Wait(60s), 0) << server.Err();
  EXPECT_THAT(server.Err(), HasSubstr(R"("msg":"shutting down")"));
  EXPECT_EQ(server.Out(), "");
}

// A backup killed part-way leaves nothing under the archive's name, and the next backup to that
// name cleans up after it. The child is made to die by a file size limit (SIGXFSZ) once its
// archive has grown past a few blocks, so the kill lands mid-write every time.
TEST_F(ExecutableTest, KilledBackupLeavesNoArchive) {
  ASSERT_EQ(Run({"migrate", "up"}).code, 0);
  std::filesystem::create_directories(dir_ / "data/files/m1");
  {
    // Random bytes hardly compress. The 4 MiB file therefore pushes the archive past the 512 KiB
    // limit set in the child, where 4 MiB of zeros would shrink below it and the backup would
    // finish. The fixed seed makes each run write the same bytes.
    std::mt19937_64 rng(56);
    std::string noise(4 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the backup starts.
    std::ofstream(dir_ / "data/files/m1/big.bin", std::ios::binary) << noise;
  }
  std::filesystem::create_directories(dir_ / "out");
  const std::filesystem::path archive = dir_ / "out/a.tar.gz";

  std::vector<std::string> args = {e2e::Executable(), "backup", "--out", archive.string()};
  std::vector<std::string> envs = e2e::ChildEnvironment(env_);
  // These arrays point into the strings of args and envs, which must not change until exec. They
  // are built before the fork because allocating memory in the child could deadlock on a lock held
  // by another thread. Both end in the null pointer that execve requires.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string err_path = (dir_ / "stderr").string();

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    rlimit fsize{512 << 10, 512 << 10};
    // The default action of SIGXFSZ dumps core; a zero limit keeps that file from being written.
    rlimit core{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    ::setrlimit(RLIMIT_CORE, &core);
    // If the open fails, the child keeps the inherited standard error and the test goes on.
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  auto until = std::chrono::steady_clock::now() + 120s;
  // With WNOHANG, waitpid returns 0 while the child still runs, which allows a deadline. On
  // timeout the child is killed and then reaped, so no process outlives the test.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "backup did not end";
    }
    std::this_thread::sleep_for(10ms);
  }
  // A failed exec ends here too, as a normal exit with 127 and not as a signal.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << ReadFile(err_path);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  EXPECT_FALSE(std::filesystem::exists(archive));
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);  // the partial file, cut off mid-write
  // Exec keeps the process id, so the id returned by fork is the one the backup put into its file
  // names.
  EXPECT_TRUE(left[0].filename().string().starts_with(".a.tar.gz.partial-" + std::to_string(pid) + "-"));
  EXPECT_GT(std::filesystem::file_size(left[0]), 0u);
  // The temporary directory is shared with other processes, so only names with this child's id
  // count. The closing hyphen keeps id 12 from matching 123.
  const std::string staged = "vorlo-backup-" + std::to_string(pid) + "-";
  auto staging_left = [&] {
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      if (e.path().filename().string().starts_with(staged)) return true;
    }
    return false;
  };
  EXPECT_TRUE(staging_left());

  // The next backup to the same name runs, and removes what the killed one left behind.
  Ran again = Run({"backup", "--out", archive.string()});
  ASSERT_EQ(again.code, 0) << again.err;
  // The noise alone is 4194304 bytes and does not shrink, so a larger archive must contain it in
  // full.
  EXPECT_GT(std::filesystem::file_size(archive), 4u << 20);
  left.clear();
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) left.push_back(e.path());
  // Comparing the whole list proves both that the archive is there and that nothing else is.
  EXPECT_EQ(left, std::vector<std::filesystem::path>{archive});
  EXPECT_FALSE(staging_left());

  // A finished archive is never replaced.
  Ran taken = Run({"backup", "--out", archive.string()});
  EXPECT_EQ(taken.code, 1);
  EXPECT_THAT(taken.err, HasSubstr("File exists"));
}

}  // namespace
}  // namespace vorlo::cmd
