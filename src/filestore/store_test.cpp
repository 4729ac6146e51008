/*
 * Runs the store against real directories and checks both what it returns and what it leaves on
 * disk. The fixture gives each test a temporary root and a newly generated key. Its helpers turn
 * strings into streams, list the regular files below the store, and reduce a thrown Error to its
 * message, so a test can compare a failure's text and then show that no stray file remains. Small
 * stream buffers stand in for endless and failing input.
 */
#include "filestore/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto/secret.h"

namespace vorlo::filestore {
namespace {

namespace fs = std::filesystem;

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change; root_ takes
    // the result afterwards.
    std::string tmpl = (fs::temp_directory_path() / "vorlo-filestore-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // "files" does not exist yet below the new root, so New has to create it, and the first test
    // can check its mode.
    store_ = std::make_unique<Store>(Store::New(root_ + "/files", crypto::ParseKeyRing(crypto::GenerateKey())));
  }
  void TearDown() override { fs::remove_all(root_); }

  Blob Put(std::string_view scope, std::string_view name, const std::string& body, int64_t limit = 1 << 20) {
    std::istringstream in(body);
    return store_->Put(ctx_, scope, name, in, limit);
  }
  // Every file below the store's root, temporaries included.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(store_->Dir())) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), store_->Dir()).string());
    }
    // Directory iteration has no fixed order; sorting allows comparison with a literal list.
    std::sort(out.begin(), out.end());
    return out;
  }
  // An empty result means that nothing was thrown. Exceptions other than Error pass through and
  // fail the test.
  static std::string ErrorOf(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.message();
    }
    return "";
  }

  Context ctx_;
  std::string root_;
  std::unique_ptr<Store> store_;
};

TEST_F(FileStoreTest, PutOpenReplaceRemove) {
  struct stat st {};
  ASSERT_EQ(::stat(store_->Dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Blob b = Put("marina-1", "doc-1", "hello");
  EXPECT_EQ(b.storage_key, "marina-1/doc-1.bin");
  EXPECT_EQ(b.size, 5);
  EXPECT_EQ(b.sha256, crypto::SHA256Hex("hello"));
  EXPECT_EQ(store_->Open(ctx_, "marina-1", "doc-1", b.storage_key), "hello");

  // On disk: sealed text, not the plain bytes; scope 0700, file 0600.
  std::ifstream f(store_->Dir() + "/marina-1/doc-1.bin");
  std::string disk((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(disk.rfind("v1.", 0), 0u);
  EXPECT_EQ(disk.find("hello"), std::string::npos);
  ASSERT_EQ(::stat((store_->Dir() + "/marina-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((store_->Dir() + "/marina-1/doc-1.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Put("marina-1", "doc-1", "second");
  EXPECT_EQ(store_->Open(ctx_, "marina-1", "doc-1", b.storage_key), "second");
  // One entry shows that the second Put replaced the file and left no temporary beside it.
  EXPECT_EQ(Files(), std::vector<std::string>{"marina-1/doc-1.bin"});

  // A trailing line break added by hand does not matter.
  {
    std::ofstream app(store_->Dir() + "/marina-1/doc-1.bin", std::ios::app);
    app << "\n";
  }
  EXPECT_EQ(store_->Open(ctx_, "marina-1", "doc-1", b.storage_key), "second");

  // Empty content is sealed and stored like any other, so Open finds a file and returns an empty
  // string instead of throwing.
  EXPECT_EQ(Put("marina-1", "empty", "").size, 0);
  EXPECT_EQ(store_->Open(ctx_, "marina-1", "empty", "marina-1/empty.bin"), "");

  store_->Remove(b.storage_key);
  store_->Remove(b.storage_key);  // already gone: fine
  // The colon and space at the end of the prefix belong to the form with a cause, used when the
  // file cannot be read; failed decryption gives the bare text.
  EXPECT_EQ(ErrorOf([&] { store_->Open(ctx_, "marina-1", "doc-1", b.storage_key); })
                .rfind("filestore: blob corrupt or missing: ", 0),
            0u);
  EXPECT_TRUE(fs::is_directory(store_->Dir() + "/marina-1"));
}

TEST_F(FileStoreTest, KeysThatCouldEscapeAreRefused) {
  // 64 is the longest part accepted and 65 the shortest refused for its length.
  const std::string ok64(64, 'a');
  const std::string too_long(65, 'a');
  struct Case {
    std::string scope, name;
    bool ok;
  };
  // The explicit length 3 keeps the NUL inside the string; without it the literal would end at
  // "a", which is a valid scope.
  const Case cases[] = {
      {ok64, ok64, true},  {"A-z-0", "x", true},        {too_long, "x", false}, {"x", too_long, false},
      {"a_b", "x", false}, {"x", "a.b", false},         {"..", "x", false},     {"x", "..", false},
      {"a/b", "x", false}, {"x", "a/b", false},         {"%2e", "x", false},    {"", "x", false},
      {"x", "", false},    {std::string("a\0b", 3), "x", false}, {"x", "é", false},
  };
  for (const Case& c : cases) {
    std::string err = ErrorOf([&] { Put(c.scope, c.name, "data"); });
    EXPECT_EQ(err, c.ok ? "" : "filestore: invalid key") << c.scope << " / " << c.name;
  }
  // These go straight to Path's parsing. "a/.bin" has an empty name, "/a.bin" an empty scope, and
  // "a/b/c.bin" keeps a slash in its name after the split.
  for (std::string_view key : {"nokey", "../x.bin", "a/../b.bin", "a/b", "a/b.txt", "a/.bin", "/a.bin",
                               "a/b/c.bin", "a/%2e.bin", "a//b.bin"}) {
    EXPECT_EQ(ErrorOf([&] { store_->Remove(key); }), "filestore: invalid key") << key;
    EXPECT_EQ(ErrorOf([&] { store_->Path(key); }), "filestore: invalid key") << key;
  }
  // Just the two accepted cases left files. Upper case sorts before lower case in ASCII, hence the
  // order.
  EXPECT_EQ(Files(), std::vector<std::string>({"A-z-0/x.bin", ok64 + "/" + ok64 + ".bin"}));
}

TEST_F(FileStoreTest, SizeLimitReadsAtMostOneByteMore) {
  EXPECT_EQ(Put("s", "a", std::string(100, 'x'), 100).size, 100);
  EXPECT_EQ(ErrorOf([&] { Put("s", "b", std::string(101, 'x'), 100); }), "filestore: file too large");

  // A stream that counts what is taken from it.
  struct Counting : std::streambuf {
    int64_t given = 0;
    char c = 'x';
    // Hands out one character per call, so `given` counts exactly what the reader took. The stream
    // has no end, and only the cap in Put stops the reading.
    int_type underflow() override {
      setg(&c, &c, &c + 1);
      ++given;
      return traits_type::to_int_type(c);
    }
  } endless;
  std::istream in(&endless);
  EXPECT_EQ(ErrorOf([&] { store_->Put(ctx_, "s", "c", in, 1000); }), "filestore: file too large");
  // With limit 1000 the cap is 1001, the one extra byte that proves the excess.
  EXPECT_LE(endless.given, 1001);
  EXPECT_EQ(Files(), std::vector<std::string>{"s/a.bin"});
}

TEST_F(FileStoreTest, OpenChecksKeyAndContext) {
  Blob a = Put("scope", "a", "alpha");
  Blob b = Put("scope", "b", "beta");
  // The key of b is well formed and its file exists; it is refused because it does not match the
  // name "a".
  EXPECT_EQ(ErrorOf([&] { store_->Open(ctx_, "scope", "a", b.storage_key); }), "filestore: invalid key");
  // A file copied under another name does not open.
  fs::copy_file(store_->Dir() + "/scope/a.bin", store_->Dir() + "/scope/b.bin",
                fs::copy_options::overwrite_existing);
  try {
    // The file of b now holds text sealed under "file:scope:a", while Open decrypts with
    // "file:scope:b".
    store_->Open(ctx_, "scope", "b", b.storage_key);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "filestore: blob corrupt or missing");
    EXPECT_TRUE(errors::Is(e, kErrCorrupt));
  }
  try {
    store_->Open(ctx_, "scope", "zz", "scope/zz.bin");
    FAIL();
  } catch (const Error& e) {
    // Checked by sentinel because the message of a missing file also carries the system's cause.
    EXPECT_TRUE(errors::Is(e, kErrCorrupt)) << e.message();
  }
  // Another key ring cannot open it either.
  Store other(store_->Dir(), crypto::ParseKeyRing(crypto::GenerateKey()));
  // Same directory and same key string, so the key ring is the sole difference.
  EXPECT_EQ(ErrorOf([&] { other.Open(ctx_, "scope", "a", a.storage_key); }), "filestore: blob corrupt or missing");
}

TEST_F(FileStoreTest, FailedPutLeavesNothing) {
  auto [cctx, cancel] = ctx_.WithCancel();
  cancel();
  std::istringstream in("data");
  // The four bytes are read without trouble; the context is checked after that and before any
  // directory or file is made.
  EXPECT_EQ(ErrorOf([&] { store_->Put(cctx, "s", "a", in, 100); }), "context canceled");
  EXPECT_TRUE(Files().empty());

  // A reader that fails midway.
  struct Failing : std::streambuf {
    int calls = 0;
    char buf[4] = {'a', 'b', 'c', 'd'};
    // The first call delivers four bytes and the second throws, so the failure comes when part of
    // the content has already been read.
    int_type underflow() override {
      if (++calls > 1) throw std::ios_base::failure("disk gone");
      setg(buf, buf, buf + 4);
      return traits_type::to_int_type(buf[0]);
    }
  } failing;
  std::istream bad(&failing);
  // Without badbit in the mask the stream would swallow the exception and only set its state. With
  // it the failure is rethrown, and Put has to turn it into an Error.
  bad.exceptions(std::ios::badbit);
  std::string err = ErrorOf([&] { store_->Put(ctx_, "s", "b", bad, 100); });
  EXPECT_EQ(err.rfind("filestore: read: ", 0), 0u) << err;
  EXPECT_TRUE(Files().empty());

  // The final name is taken by a directory: the rename fails, the temporary goes.
  Put("s", "c", "old");
  fs::remove(store_->Dir() + "/s/c.bin");
  fs::create_directory(store_->Dir() + "/s/c.bin");
  fs::create_directory(store_->Dir() + "/s/c.bin/keep");
  // The rename is the last step, so a complete temporary file exists when it fails; the empty list
  // below shows that it was removed.
  err = ErrorOf([&] { Put("s", "c", "new"); });
  EXPECT_EQ(err.rfind("filestore: rename: ", 0), 0u) << err;
  EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace vorlo::filestore
