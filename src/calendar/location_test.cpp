/*
 * Checks zones from three sides: names resolved through the process-wide source, TZif files built
 * in memory and handed straight to the parser, and separate ZoneSource objects that tell the host
 * directory from the embedded copy. Expected instants come from UtcAt, which itself goes through
 * FromCivil of the UTC zone, so an error there would shift the expectations too. Abbreviations are
 * views into a Location, so the zone has to stay alive while they are compared.
 */
#include "calendar/location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/quote.h"
#include "calendar/date.h"

namespace vorlo::calendar {
namespace {

using std::chrono::seconds;

vorlo::Time UtcAt(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  return Location::UTC().FromCivil({y, m, d, hh, mm, ss, 0});
}

TEST(LoadLocation, Refusals) {
  // Two kinds of refusal meet here. Names such as "Europe//Rome" or "Europe/Rome " fail the check
  // on characters and components, while "Europe" and "zone.tab" pass it and fail later, because a
  // directory is no regular file and a text table is no TZif data.
  const std::string_view names[] = {
      "", "Local", "localtime", "Mars/Olympus_Mons", "Europe", "Europe/",
      "../../etc/passwd", "/etc/passwd", "Europe/../Europe/Rome", "./UTC", "Europe//Rome",
      "Europe/Rome\n", "Europe/Rome ", "Europe\\Rome", "zone.tab", "iso3166.tab", "tzdata.zi",
      "Europe/Rome/..",
  };
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    try {
      LoadLocation(name);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidLocation));
      EXPECT_EQ(e.what(), "calendar: invalid location: " + Quote(name));
    }
  }
}

TEST(LoadLocation, KnownZones) {
  for (std::string_view name : {"UTC", "Europe/Rome", "America/Argentina/Buenos_Aires",
                                "Etc/GMT+5", "America/Port-au-Prince", "EST5EDT"}) {
    const auto loc = LoadLocation(name);
    ASSERT_NE(loc, nullptr) << name;
    EXPECT_EQ(loc->Name(), name);
  }
  // Comparing shared pointers compares addresses, so this holds only when the second call returns
  // the cached object.
  EXPECT_EQ(LoadLocation("Europe/Rome"), LoadLocation("Europe/Rome"));  // loaded once
}

TEST(Location, OffsetsAndAbbreviations) {
  struct Case {
    std::string_view zone;
    vorlo::Time t;
    int offset;
    std::string_view abbreviation;
    bool dst;
  };
  // Pairs one second apart pin down the change: the new offset already holds at the instant of the
  // change itself. For Jerusalem in 2100, 26:00 on Thursday 25 March is 02:00 on the 26th at
  // UTC+2, hence 00:00 UTC, the first second of daylight time.
  const Case cases[] = {
      {"Europe/Rome", UtcAt(2024, 1, 15, 12), 3600, "CET", false},
      {"Europe/Rome", UtcAt(2024, 7, 15, 12), 7200, "CEST", true},
      {"Europe/Rome", UtcAt(2024, 3, 31, 0, 59, 59), 3600, "CET", false},
      {"Europe/Rome", UtcAt(2024, 3, 31, 1), 7200, "CEST", true},
      {"Europe/Rome", UtcAt(2024, 10, 27, 0, 59, 59), 7200, "CEST", true},
      {"Europe/Rome", UtcAt(2024, 10, 27, 1), 3600, "CET", false},
      {"Europe/Rome", UtcAt(1850, 1, 1), 2996, "LMT", false},  // before the first transition
      {"Europe/Rome", UtcAt(1890, 1, 1), 2996, "RMT", false},
      // Past the table: the rule of the file's footer.
      {"Europe/Rome", UtcAt(2100, 3, 28, 0, 59, 59), 3600, "CET", false},
      {"Europe/Rome", UtcAt(2100, 3, 28, 1), 7200, "CEST", true},
      {"Europe/Rome", UtcAt(2100, 10, 31, 0, 59, 59), 7200, "CEST", true},
      {"Europe/Rome", UtcAt(2100, 10, 31, 1), 3600, "CET", false},
      {"America/New_York", UtcAt(2100, 3, 14, 6, 59, 59), -18000, "EST", false},
      {"America/New_York", UtcAt(2100, 3, 14, 7), -14400, "EDT", true},
      {"Australia/Sydney", UtcAt(2100, 1, 1), 39600, "AEDT", true},  // southern summer
      {"Australia/Sydney", UtcAt(2100, 6, 1), 36000, "AEST", false},
      {"America/Nuuk", UtcAt(2100, 7, 1), -3600, "-01", true},  // negative change times
      {"America/Nuuk", UtcAt(2100, 1, 1), -7200, "-02", false},
      {"Asia/Jerusalem", UtcAt(2100, 3, 26), 10800, "IDT", true},  // change at 26:00
      {"Pacific/Chatham", UtcAt(2100, 1, 1), 49500, "+1345", true},
      {"Asia/Kolkata", UtcAt(2100, 1, 1), 19800, "IST", false},
      {"America/Sao_Paulo", UtcAt(2100, 1, 1), -10800, "-03", false},
      {"UTC", UtcAt(2100, 1, 1), 0, "UTC", false},
  };
  for (const Case& c : cases) {
    const auto loc = LoadLocation(c.zone);
    const ZoneOffset got = loc->Lookup(c.t);
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.t.time_since_epoch().count()));
    EXPECT_EQ(got.offset_seconds, c.offset);
    EXPECT_EQ(got.abbreviation, c.abbreviation);
    EXPECT_EQ(got.is_dst, c.dst);
  }
}

TEST(Location, CivilConversions) {
  const auto rome = LoadLocation("Europe/Rome");
  struct Case {
    CivilTime local;
    vorlo::Time want;
  };
  const Case cases[] = {
      {{2024, 1, 15, 13, 0, 0, 0}, UtcAt(2024, 1, 15, 12)},
      {{2024, 7, 15, 14, 0, 0, 0}, UtcAt(2024, 7, 15, 12)},
      // 02:30 on 31 March 2024 never happened; read with CET it lands at 03:30 CEST.
      {{2024, 3, 31, 2, 30, 0, 0}, UtcAt(2024, 3, 31, 1, 30)},
      // 02:30 on 27 October 2024 happened twice; the first (CEST) is taken.
      {{2024, 10, 27, 2, 30, 0, 0}, UtcAt(2024, 10, 27, 0, 30)},
      {{2100, 10, 31, 2, 30, 0, 0}, UtcAt(2100, 10, 31, 0, 30)},
      {{2024, 12, 31, 24, 0, 0, 0}, UtcAt(2024, 12, 31, 23)},  // rolls over into 1 January
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rome->FromCivil(c.local), c.want) << c.local.year << "-" << c.local.month;
  }
  const vorlo::Time t = UtcAt(2024, 7, 15, 12, 34, 56) + std::chrono::microseconds(789);
  EXPECT_EQ(rome->ToCivil(t), (CivilTime{2024, 7, 15, 14, 34, 56, 789}));
  EXPECT_EQ(rome->FromCivil(rome->ToCivil(t)), t);
  // This instant lies 999999 microseconds before the epoch. Rounding toward zero would put it in
  // second 0 of 1970, so the split into seconds and microseconds has to round down.
  const vorlo::Time before_epoch = UtcAt(1969, 12, 31, 23, 59, 59) + std::chrono::microseconds(1);
  EXPECT_EQ(Location::UTC().ToCivil(before_epoch), (CivilTime{1969, 12, 31, 23, 59, 59, 1}));
}

// Builds a version 2 TZif file with one local time type and no transitions, so that the footer
// rule decides every instant.
std::string TZifWithFooter(std::string_view footer) {
  auto u32 = [](std::string& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // A header takes 44 bytes: magic and version (5), reserved zeros (15) and six big-endian counts
  // of four bytes each. The counts give the size of the block that follows, so they must match
  // what block writes.
  auto header = [&](std::string& out) {
    out += "TZif2";
    out.append(15, '\0');
    for (uint32_t v : {0u, 0u, 0u, 0u, 1u, 4u}) u32(out, v);  // one type, "AAA\0"
  };
  // One block is 10 bytes: the offset, the daylight flag, the index into the abbreviation text,
  // and that text. Length 4 takes in the terminating zero of the literal.
  auto block = [&](std::string& out) {
    u32(out, 3600);
    out += '\0';
    out += '\0';
    out.append("AAA", 4);
  };
  // Version 2 files carry the data twice, first with 32-bit and then with 64-bit transition times.
  // Without transitions both copies have the same bytes, so the same helpers serve for both.
  std::string out;
  header(out);
  block(out);
  header(out);
  block(out);
  out += '\n';
  out += footer;
  out += '\n';
  return out;
}

TEST(Location, FooterRuleForms) {
  struct Case {
    std::string_view footer;
    vorlo::Time t;
    std::string_view abbreviation;
  };
  // In the all-year case, daylight time of 2030 ends at 25:00 on 31 December in UTC-4, which is
  // 05:00 UTC on 1 January 2031; that of 2031 starts at 00:00 in UTC-5, the same instant. The
  // table's only type is AAA, so BBB and -03 can come only from the footer.
  const Case cases[] = {
      // Jn never counts 29 February: J60 is 1 March also in leap years.
      {"AAA-1BBB,J60,J300", UtcAt(2024, 3, 1, 0, 59, 59), "AAA"},
      {"AAA-1BBB,J60,J300", UtcAt(2024, 3, 1, 1), "BBB"},
      // Plain n counts from zero and does count 29 February.
      {"AAA-1BBB,59,300", UtcAt(2024, 2, 29, 0, 59, 59), "AAA"},
      {"AAA-1BBB,59,300", UtcAt(2024, 2, 29, 1), "BBB"},
      {"AAA-1BBB,59,300", UtcAt(2023, 3, 1, 1), "BBB"},
      {"AAA-1BBB,59,300", UtcAt(2023, 2, 28, 23), "AAA"},
      // Daylight time all year long: the end at 25:00 of the last day meets next year's start.
      {"AAA5BBB,0/0,J365/25", UtcAt(2031, 1, 1, 5), "BBB"},
      {"AAA5BBB,0/0,J365/25", UtcAt(2031, 7, 1), "BBB"},
      {"AAA5BBB,0/0,J365/25", UtcAt(2031, 12, 31, 23), "BBB"},
      // No rule given: the US rules of 2007.
      {"AAA5BBB", UtcAt(2030, 3, 10, 6, 59), "AAA"},
      {"AAA5BBB", UtcAt(2030, 3, 10, 7), "BBB"},
      {"<-03>3", UtcAt(2030, 3, 10), "-03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.footer));
    const auto loc = Location::FromTZif("Test/Zone", TZifWithFooter(c.footer));
    EXPECT_EQ(loc->Lookup(c.t).abbreviation, c.abbreviation);
  }
}

TEST(Location, MalformedFiles) {
  const std::string good = TZifWithFooter("AAA-1");
  ASSERT_NO_THROW(Location::FromTZif("Test/Zone", good));
  // The cut at 60 bytes leaves the first header and block (54 bytes) whole and ends inside the
  // second header. The bad footers have month 13, a one-letter name and a missing second change.
  const std::string cases[] = {
      "",
      "TZif",
      "XZif" + good.substr(4),
      good.substr(0, good.size() - 1),          // footer not closed
      good.substr(0, 60),                       // truncated data
      TZifWithFooter("AAA-1BBB,M13.1.0,M10.5.0"),
      TZifWithFooter("A-1"),
      TZifWithFooter("AAA-1BBB,M3.5.0"),
  };
  for (const std::string& data : cases) {
    try {
      Location::FromTZif("Test/Zone", data);
      ADD_FAILURE() << "accepted " << data.size() << " bytes";
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrInvalidLocation));
      EXPECT_EQ(e.what(), std::string(R"(calendar: invalid location: "Test/Zone")"));
    }
  }
}

// Both sources must serve every zone, and serve it the same way.
TEST(ZoneSource, HostAndEmbeddedCopiesAgree) {
  const char* const kHost = "/usr/share/zoneinfo";
  if (!std::filesystem::exists(std::filesystem::path(kHost) / "Europe/Rome")) {
    GTEST_SKIP() << "no zoneinfo on this host";
  }
  const ZoneSource host(kHost, false);
  const ZoneSource embedded("", true);
  int zones = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kHost)) {
    const std::string rel = std::filesystem::relative(entry.path(), kHost).string();
    if (!entry.is_regular_file() || rel.starts_with("posix/") || rel.starts_with("right/")) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    char magic[4] = {};
    // Tables such as zone.tab lack the magic and drop out here. The file localtime can carry it,
    // but Load refuses that name.
    if (!in.read(magic, 4) || std::string_view(magic, 4) != "TZif" || rel == "localtime" ||
        rel == "posixrules") {
      continue;
    }
    SCOPED_TRACE(rel);
    // Load throws instead of returning null, so a zone missing from either copy fails the test
    // here.
    const auto a = host.Load(rel);
    const auto b = embedded.Load(rel);
    ++zones;
    // Steps of 61 days give about six samples a year, enough to meet both summer and winter time,
    // and running to 2110 covers the footer rules as well as the tables.
    for (vorlo::Time t = UtcAt(1900, 1, 1); t < UtcAt(2110, 1, 1); t += std::chrono::days(61)) {
      const ZoneOffset x = a->Lookup(t);
      const ZoneOffset y = b->Lookup(t);
      ASSERT_EQ(x.offset_seconds, y.offset_seconds);
      ASSERT_EQ(x.abbreviation, y.abbreviation);
    }
  }
  EXPECT_GT(zones, 300);
}

TEST(ZoneSource, EmbeddedCopyServesWithoutAHostDirectory) {
  const ZoneSource embedded("/nonexistent/zoneinfo", true);
  const auto rome = embedded.Load("Europe/Rome");
  EXPECT_EQ(rome->Lookup(UtcAt(2024, 7, 15)).abbreviation, "CEST");
  // The zone skipped midnight on this date: 00:00 at UTC-3 became 01:00, so the day starts at
  // 03:00 UTC.
  EXPECT_EQ(Parse("2018-11-04").Time(embedded.Load("America/Sao_Paulo").get()),
            UtcAt(2018, 11, 4, 3));
  EXPECT_THROW(embedded.Load("../zoneinfo/Europe/Rome"), Error);
  const ZoneSource nothing("/nonexistent/zoneinfo", false);
  EXPECT_THROW(nothing.Load("Europe/Rome"), Error);
}

}  // namespace
}  // namespace vorlo::calendar
