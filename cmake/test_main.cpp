// The main of every grouped test executable. One executable holds the tests of several
// packages; ctest runs it once per package with VORLO_TEST_PACKAGE_DIR set to the package's
// directory ("src/http/server"), and only the tests defined in that directory's files run (not those of its
// subdirectories, which are packages of their own); VORLO_TEST_FILE narrows that to one file of the
// directory ("harbor_test.cpp") and VORLO_TEST_KIND to one engine's share of it ("sqlite",
// "postgres"). Without the variables every test runs.
#include <cstdlib>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

std::string_view parent_dir(std::string_view file) {
  auto slash = file.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : file.substr(0, slash);
}

std::string_view base_name(std::string_view file) {
  auto slash = file.rfind('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

// Whether a test runs in the share of engine `kind` ("sqlite", "postgres"; empty: every test).
// A test of both engines is named after its engine; the tests of neither run with SQLite's.
bool of_kind(std::string_view name, std::string_view kind) {
  if (kind.empty()) return true;
  auto slash = name.rfind('/');
  std::string_view engine = slash == std::string_view::npos ? "" : name.substr(slash + 1);
  if (engine == "sqlite" || engine == "postgres") return engine == kind;
  return kind == "sqlite";
}

// Narrows the filter to the tests whose source file lies directly in `dir` and, when `file` is
// not empty, is that file, and when `kind` is not empty, of that engine's share.
void select_package(std::string_view dir, std::string_view file, std::string_view kind) {
  std::string selected;
  auto* unit = testing::UnitTest::GetInstance();
  for (int i = 0; i < unit->total_test_suite_count(); ++i) {
    const auto* suite = unit->GetTestSuite(i);
    for (int j = 0; j < suite->total_test_count(); ++j) {
      const auto* test = suite->GetTestInfo(j);
      auto parent = parent_dir(test->file());
      // The compiler may see the file by an absolute path or, through ccache, a relative one.
      bool in_package = parent == dir || (parent.size() > dir.size() && parent.ends_with(dir) &&
                                          parent[parent.size() - dir.size() - 1] == '/');
      if (!in_package || (!file.empty() && base_name(test->file()) != file) ||
          !of_kind(test->name(), kind)) {
        continue;
      }
      if (!selected.empty()) {
        selected += ':';
      }
      selected += suite->name();
      selected += '.';
      selected += test->name();
    }
  }
  if (selected.empty()) {
    selected = "-*";
  }
  GTEST_FLAG_SET(filter, selected);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // A filter given by hand (--gtest_filter, GTEST_FILTER) wins over the package selection.
  const char* dir = std::getenv("VORLO_TEST_PACKAGE_DIR");
  const char* file = std::getenv("VORLO_TEST_FILE");
  const char* kind = std::getenv("VORLO_TEST_KIND");
  if (dir != nullptr && *dir != '\0' && GTEST_FLAG_GET(filter) == "*") {
    select_package(dir, file != nullptr ? file : "", kind != nullptr ? kind : "");
  }
  return RUN_ALL_TESTS();
}
