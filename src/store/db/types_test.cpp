/*
 * Checks ids, limits, cursors, pages, JSON and string-list columns and stored times by calling the
 * functions directly and comparing text or counts; no test here opens a database. Fixed tables
 * cover the edge cases, while ids and cursors are also tested on freshly made values. Two id tests
 * go beyond one thread, one with several threads and one with a forked process, because NewID
 * keeps state for the process and for the thread.
 */
#include "store/db/types.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "store/db/errors.h"
#include "store/db/value.h"

namespace vorlo::store {
namespace {

// Ids made in a tight loop can share a millisecond, so strict order here rests on the sequence
// bits and on the step past the last stamp, not on the clock alone.
TEST(NewID, FormVersionAndOrder) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(NewID());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string& id = ids[i];
    ASSERT_TRUE(ValidID(id)) << id;
    // Character 14 opens the third group and holds the version; character 19 opens the fourth,
    // where the variant bits leave only 8, 9, a and b.
    EXPECT_EQ(id[14], '7') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    // ValidID accepts either case, so the lower-case form needs a check of its own.
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    if (i > 0) {
      ASSERT_LT(ids[i - 1], id) << "ids must sort in creation order";
    }
  }
}

TEST(NewID, UniqueAcrossThreads) {
  // Sized before the threads start, so the references they capture stay valid. A thread writes to
  // its own vector, which leaves NewID as the state they share.
  std::vector<std::vector<std::string>> per(4);
  std::vector<std::thread> threads;
  for (auto& out : per) {
    threads.emplace_back([&out] {
      for (int i = 0; i < 5000; ++i) out.push_back(NewID());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& out : per) all.insert(out.begin(), out.end());
  // 4 threads with 5000 ids make 20000; a duplicate would shrink the set.
  EXPECT_EQ(all.size(), 20000u);
}

// A forked child draws random words of its own: the ids a parent and its child make next share
// no random word, though both hold the same words the parent had drawn before the fork.
TEST(NewID, ForkedChildDrawsItsOwnRandomWords) {
  // Registers the fork handler and fills this thread's pool before the fork. Without it, a run of
  // this test alone would fork with an empty pool, and the child would have no inherited words to
  // discard.
  NewID();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child reports through the pipe and its exit status, and leaves with _exit so that it runs
  // neither the remaining tests nor the parent's exit handlers.
  if (pid == 0) {
    std::string tails;
    // From character 20 on, an id has 16 characters, all random but for one hyphen; the stamp and
    // the variant digit are left out. 40 ids use up more than one pool of 32 words, so a refill is
    // covered too.
    for (int i = 0; i < 40; ++i) tails += NewID().substr(20);
    const ssize_t n = ::write(fds[1], tails.data(), tails.size());
    ::_exit(n == static_cast<ssize_t>(tails.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string child(40 * 16, '\0');
  size_t got = 0;
  // A read from a pipe may return less than asked. The parent has closed its own write end, so a
  // child that dies early ends the loop with 0 and the length check below fails.
  while (got < child.size()) {
    const ssize_t n = ::read(fds[0], child.data() + got, child.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(got, child.size());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Both sides' tails go into one set: 40 from the child and 40 from the parent stay 80 only if no
  // random word was used twice.
  std::set<std::string> tails;
  for (size_t i = 0; i < child.size(); i += 16) tails.insert(child.substr(i, 16));
  for (int i = 0; i < 40; ++i) tails.insert(NewID().substr(20));
  EXPECT_EQ(tails.size(), 80u);
}

TEST(ValidID, Table) {
  struct Case {
    std::string_view id;
    bool want;
  };
  // The all-zero id passes because the version is not checked. The row lacking its first hyphen
  // has an extra 0 at the end to reach 36 characters, so the hyphen test refuses it and not the
  // length.
  const Case cases[] = {
      {"0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b", true},
      {"0190A4B2-7C3D-7E8F-9A0B-1C2D3E4F5A6B", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6", false},
      {"0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b0", false},
      {"0190a4b27c3d-7e8f-9a0b-1c2d3e4f5a6b0", false},
      {"0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6g", false},
      {"abc", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidID(c.id), c.want) << c.id;
  EXPECT_EQ(ValidIDs({"abc", "0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b", ""}),
            std::vector<std::string>{"0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b"});
}

TEST(ClampLimit, Table) {
  // The last case does not fit in an int: its low 32 bits are zero, so narrowing before clamping
  // would give 50 instead of 200.
  const std::pair<int64_t, int> cases[] = {{0, 50}, {-5, 50}, {1, 1}, {200, 200}, {201, 200},
                                           {int64_t{1} << 40, 200}};
  for (auto [in, want] : cases) EXPECT_EQ(ClampLimit(in), want) << in;
}

TEST(Cursor, RoundTripAndRefusals) {
  for (int i = 0; i < 50; ++i) {
    std::string id = NewID();
    std::string c = EncodeCursor(id);
    EXPECT_EQ(c.size(), 52u);
    EXPECT_EQ(c.find('='), std::string::npos);
    EXPECT_EQ(DecodeCursor(c), id);
  }
  EXPECT_EQ(DecodeCursor(""), "");
  // Upper case comes back as it was given: a cursor keeps the spelling of its id.
  std::string upper = "0190A4B2-7C3D-7E8F-9A0B-1C2D3E4F5A6B";
  EXPECT_EQ(DecodeCursor(EncodeCursor(upper)), upper);

  std::string good = EncodeCursor("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b");
  // The cases break different rules: characters or padding outside the unpadded URL form, a wrong
  // prefix of the right length, an id one character short, one too long, and one with a digit that
  // is not hex. The prefix "c1:" encodes as YzE6; with YT in front it becomes YTE6, which is
  // "a1:".
  const std::string bad[] = {
      "not base64!",
      good + "==",
      good.substr(0, 51) + "+",
      EncodeCursor("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6b").replace(0, 2, "YT"),  // "a1:"
      EncodeCursor("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6"),
      EncodeCursor("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6bb"),
      EncodeCursor("0190a4b2-7c3d-7e8f-9a0b-1c2d3e4f5a6x"),
  };
  for (const std::string& c : bad) {
    try {
      DecodeCursor(c);
      ADD_FAILURE() << "accepted " << c;
    } catch (const Error& e) {
      // The kind of error is checked, not just that something was thrown, since callers tell a bad
      // cursor by it.
      EXPECT_TRUE(errors::Is(e, kErrInvalidCursor)) << c << ": " << e.what();
    }
  }
}

TEST(PageOf, CutsAtLimitAndNamesTheLastRowKept) {
  struct R {
    std::string id;
  };
  std::vector<R> rows;
  for (int i = 0; i < 4; ++i) rows.push_back({NewID()});

  // Exactly `limit` rows means the extra row fetched to look ahead did not come, so there is no
  // next page.
  Page<R> full = PageOf(std::vector<R>(rows.begin(), rows.begin() + 3), 3, &R::id);
  EXPECT_EQ(full.items.size(), 3u);
  EXPECT_EQ(full.next_cursor, "");

  // A fourth row came, so it is dropped and the cursor names rows[2], the last one kept; the next
  // page can then start with the dropped row.
  Page<R> cut = PageOf(rows, 3, &R::id);
  ASSERT_EQ(cut.items.size(), 3u);
  EXPECT_EQ(DecodeCursor(cut.next_cursor), rows[2].id);

  Page<R> none = PageOf(std::vector<R>{}, 3, &R::id);
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.next_cursor, "");
}

TEST(JSONColumn, CompactMarshalAndMustJSON) {
  EXPECT_EQ(JSON(" { \"a\" : [1, 2],\n \"b\": \"x y\\\" z\" } ").Compact().bytes(),
            "{\"a\":[1,2],\"b\":\"x y\\\" z\"}");
  EXPECT_EQ(JSON("{not json").Compact().bytes(), "{not json");
  EXPECT_TRUE(JSON().Compact().empty());
  // Whitespace goes only from valid JSON and only outside strings, whether or not the text
  // has any elsewhere; a string's escaped quote or backslash does not end it.
  struct Case {
    std::string in, want;
  };
  // Broken text is covered on both paths: {"a":1 has no whitespace outside strings and returns
  // before parsing, while {"a": 1 is returned after its parse fails.
  for (const Case& c : std::vector<Case>{
           {R"({"a":[1,2],"b":"x y"})", R"({"a":[1,2],"b":"x y"})"},
           {R"({"a":"\" ","b":1})", R"({"a":"\" ","b":1})"},
           {R"({"a":"\\", "b":1})", R"({"a":"\\","b":1})"},
           {R"({"a":"\" ", "b":1})", R"({"a":"\" ","b":1})"},
           {R"({"a":"\", "b":1})", R"({"a":"\", "b":1})"},
           {"[1,\t2,\r\n3]", "[1,2,3]"},
           {R"({"a":1)", R"({"a":1)"},
           {R"({"a": 1)", R"({"a": 1)"},
           {R"({"a":"x)", R"({"a":"x)"},
           {R"("x\)", R"("x\)"},
           {"7", "7"},
           {" 7 ", "7"},
       }) {
    EXPECT_EQ(JSON(c.in).Compact().bytes(), c.want) << c.in;
  }
  EXPECT_EQ(JSON().MarshalJSON(), "null");
  // A literal null is a document of four bytes, unlike the empty JSON, which becomes SQL NULL
  // below.
  EXPECT_EQ(JSON::UnmarshalJSON("null").bytes(), "null");
  EXPECT_TRUE(Value(JSON()).IsNull());

  // An ordered_json keeps insertion order, so giving "z" first shows that the encoder sorts the
  // keys.
  nlohmann::ordered_json v = {{"z", 1}, {"a", "<&>"}};
  EXPECT_EQ(MustJSON(v).bytes(), "{\"a\":\"\\u003c\\u0026\\u003e\",\"z\":1}");
}

TEST(StringsColumn, EncodeDecode) {
  EXPECT_EQ(Strings().Encode(), "[]");
  EXPECT_EQ(Value(Strings()).text(), "[]");
  EXPECT_EQ((Strings{"a", "b\"c"}).Encode(), "[\"a\",\"b\\\"c\"]");
  EXPECT_EQ(Strings::Decode(std::nullopt), Strings());
  EXPECT_EQ(Strings::Decode("null"), Strings());
  EXPECT_EQ(Strings::Decode("[\"x\",\"y\"]"), (Strings{"x", "y"}));
  // An object, an element that is not a string, an array cut short, and no text at all. The empty
  // text is an error although nullopt gives the empty list.
  for (std::string bad : {"{}", "[1]", "[\"a\"", ""}) {
    try {
      Strings::Decode(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const Error& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with("store: scan Strings: ")) << e.what();
    }
  }
}

TEST(StoredTime, FormatParseAndTruncate) {
  using namespace std::chrono;
  // 12:00:00.1234567 two hours east of UTC is 10:00:00.1234567 UTC, stored to the microsecond.
  auto local = sys_days(2024y / 3 / 1) + 12h + nanoseconds(123456700);
  vorlo::Time t = UTC(local - 2h);
  EXPECT_EQ(FormatTime(t), "2024-03-01 10:00:00.123456+00:00");
  // The epoch counts as the zero time.
  EXPECT_TRUE(IsZero(UTC(sys_time<nanoseconds>{})));
  EXPECT_EQ(FormatTime(vorlo::Time{}), "1970-01-01 00:00:00.000000+00:00");
  // Every field at its widest and narrowest, and the years outside four digits.
  EXPECT_EQ(FormatTime(UTC(sys_days(9999y / 12 / 31) + 23h + 59min + 59s + 999999us)),
            "9999-12-31 23:59:59.999999+00:00");
  EXPECT_EQ(FormatTime(UTC(sys_days(1y / 1 / 1) + 1us)), "0001-01-01 00:00:00.000001+00:00");
  EXPECT_EQ(FormatTime(UTC(sys_days(0y / 1 / 1))), "0000-01-01 00:00:00.000000+00:00");
  // Five digits do not fit the fixed layout, so this year takes FormatTime's other branch.
  EXPECT_EQ(FormatTime(UTC(sys_days(10000y / 1 / 1))), "10000-01-01 00:00:00.000000+00:00");
  EXPECT_EQ(FormatTime(UTC(sys_days(2026y / 12 / 30) + 9h + 5min + 7s + 40us)),
            "2026-12-30 09:05:07.000040+00:00");

  struct Case {
    std::string_view text;
    std::string_view want;  // the stored form
  };
  // Digits past the sixth are cut, not rounded, and a missing offset means UTC. The offset is
  // subtracted: 12:30 at +02:30 is 10:00, and 23:00 at -01 is midnight of the next day, here also
  // the next year.
  const Case cases[] = {
      {"2024-03-01 10:00:00.123456+00:00", "2024-03-01 10:00:00.123456+00:00"},
      {"2024-03-01 10:00:00.5+00", "2024-03-01 10:00:00.500000+00:00"},
      {"2024-03-01 10:00:00+00", "2024-03-01 10:00:00.000000+00:00"},
      {"2024-03-01T10:00:00Z", "2024-03-01 10:00:00.000000+00:00"},
      {"2024-03-01 12:30:00.1234569+02:30", "2024-03-01 10:00:00.123456+00:00"},
      {"2024-03-01 10:00:00", "2024-03-01 10:00:00.000000+00:00"},
      {"1999-12-31 23:00:00-01", "2000-01-01 00:00:00.000000+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTime(ParseTime(c.text)), c.want) << c.text;
  // Refused in turn: no text, a date without a time, month 13, a point without digits, an offset
  // of one digit, and trailing text.
  for (std::string_view bad : {"", "2024-03-01", "2024-13-01 10:00:00", "2024-03-01 10:00:00.",
                               "2024-03-01 10:00:00+0", "2024-03-01 10:00:00 BC"}) {
    EXPECT_THROW(ParseTime(bad), Error) << bad;
  }
  // Text order is time order.
  EXPECT_LT(FormatTime(ParseTime("2024-03-01 09:59:59.999999+00")),
            FormatTime(ParseTime("2024-03-01 10:00:00+00")));
}

}  // namespace
}  // namespace vorlo::store
