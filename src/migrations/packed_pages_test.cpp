#include "migrations/packed_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace vorlo::migrations {
namespace {

std::string Unpacked(std::string_view packed) {
  uint64_t length = 0;
  std::string out;
  for (const PackedRun& run : PackedRuns(packed, &length)) {
    out.append(run.zeros, '\0');
    out.append(run.literal);
  }
  EXPECT_EQ(out.size(), length);
  return out;
}

TEST(PackedPages, RoundTrip) {
  std::string page(4096, '\0');
  page[0] = 13;
  page[5] = 16;
  page.replace(4000, 5, "cells");
  std::string short_gaps = "a" + std::string(15, '\0') + "b" + std::string(16, '\0') + "c";
  std::string count_of_two_bytes(300, 'x');  // a literal longer than one count byte holds
  struct Case {
    std::string name;
    std::string pages;
  };
  const Case cases[] = {
      {"empty", ""},
      {"only zeros", std::string(70000, '\0')},
      {"no zeros", "SQLite format 3"},
      {"a page with a header and cells", page + page},
      {"zero runs just below and at the threshold", short_gaps},
      {"zeros at both ends", std::string(3, '\0') + "x" + std::string(20, '\0')},
      {"long literal", count_of_two_bytes},
  };
  for (const Case& c : cases) {
    std::string packed = PackPages(c.pages);
    EXPECT_EQ(Unpacked(packed), c.pages) << c.name;
  }
  // Long zero runs are what makes the form small.
  EXPECT_LT(PackPages(page + page).size(), 64u);
}

TEST(PackedPages, RefusesBrokenText) {
  std::string good = PackPages(std::string(100, '\0') + "data");
  std::string longer = good;
  longer[0] = static_cast<char>(longer[0] + 1);  // says one byte more than the runs cover
  std::string shorter = good;
  shorter[0] = static_cast<char>(shorter[0] - 1);  // the runs go past the length
  const std::string cases[] = {
      good.substr(0, 5),                   // no length
      good.substr(0, good.size() - 1),     // literal cut short
      longer,
      shorter,
      good + std::string(1, '\x80'),       // a count without its last byte
      good.substr(0, 8) + std::string(11, '\xff'),  // a count past 64 bits
  };
  for (const std::string& packed : cases) {
    uint64_t length = 0;
    EXPECT_THROW(PackedRuns(packed, &length), Panic) << testing::PrintToString(packed);
  }
}

}  // namespace
}  // namespace vorlo::migrations
