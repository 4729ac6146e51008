// The profile service on both engines: saving under versions with its audit entries and
// events, validation with and without lookups, publication, photos with their blobs, and the
// public reads with their caches.
#include "domain/profile/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/errors.h"
#include "domain/event/outbox.h"
#include "domain/event/testing_test.h"
#include "domain/profile/image.h"
#include "filestore/store.h"

namespace vorlo::profile {
namespace {

// Runs the service against a test database and a file store in a temporary directory, so a test
// can check answers, rows and blobs together. SetUp builds the store, the service and the owner
// anew for each test.
class ProfileServiceTest : public event::testing::DBTest {
 protected:
  void SetUp() override {
    DBTest::SetUp();
    // mkdtemp replaces the six X in place, so the path has to be in a writable string before the
    // call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    files_ = std::make_unique<filestore::Store>(filestore::Store::New(dir_, keys_));
    // The service gets no price list service, so `prices` stays null. The two slashes at the end
    // of the base URL are deliberate: the URLs expected below contain only the single slash before
    // "p".
    svc_ = std::make_unique<Service>(Deps{.db = &db(),
                                          .clock = &clock_,
                                          .audit = &audit_,
                                          .outbox = &outbox_,
                                          .files = files_.get(),
                                          .base_url = "https://porto.example//"});
    owner_ = auth::Principal{.kind = "user", .user_id = "",
                             .grants = {{org_id_, marina_.ID(), auth::Role::kOwner}}};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The query must yield a row, as COUNT(*) does even on an empty table, because the result is
  // dereferenced unchecked.
  int64_t Count(std::string_view sql) { return db().QueryRow(ctx_, sql)->Int(0); }
  // Counts regular files at any depth and skips directories, so the result does not depend on how
  // the store arranges its folders.
  int64_t Blobs() {
    int64_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }
  // A complete draft: position and phone.
  static Input Complete() {
    Input in;
    // Degrees times 10^7: latitude 44.3 and longitude 8.9. With these and a phone number, nothing
    // is reported missing.
    in.entrance_lat_e7 = 443000000;
    in.entrance_lon_e7 = 89000000;
    in.phone = "010 1";
    return in;
  }
  // Returns the new file's id. Just the exact string "image/jpeg" selects JPEG bytes; any other
  // type sends a PNG. The 64 bytes are 4 x 4 pixels of four bytes each.
  std::string Upload(std::string_view type = "image/png") {
    Image8 img{4, 4, std::vector<uint8_t>(64, 200)};
    std::istringstream body(type == "image/jpeg" ? encodeJPEG(img, 85) : encodePNG(img));
    return svc_->UploadPhoto(ctx_, owner_, marina_.ID(), type, body).file_id;
  }
  // Runs `f` and gives its field errors as "field code" in the order reported. An empty list means
  // that nothing was thrown; an error of another kind becomes a single "error: ..." entry, so the
  // comparison fails with a readable message.
  std::vector<std::string> Fields(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      const auto* v = errors::As<auth::ValidationError>(e);
      if (v == nullptr) return {std::string("error: ") + e.what()};
      std::vector<std::string> out;
      for (const auth::FieldError& fe : v->fields) out.push_back(fe.field + " " + fe.code);
      return out;
    }
    return {};
  }

  crypto::KeyRing keys_ = crypto::ParseKeyRing(crypto::GenerateKey());
  std::string dir_;
  std::unique_ptr<filestore::Store> files_;
  event::Outbox outbox_{clock_};
  audit::Writer audit_{clock_};
  // Declared after the store, the outbox and the audit writer: members are destroyed in reverse
  // order, so the service goes before the objects it points to.
  std::unique_ptr<Service> svc_;
  auth::Principal owner_;
};

// Version 0 stands for a profile never saved, so the first Put expects 0 and creates version 1.
// Expecting 0 again is then a conflict.
TEST_P(ProfileServiceTest, SavesUnderVersionsWithAuditAndEvents) {
  View v = svc_->Get(ctx_, owner_, marina_.ID());
  EXPECT_EQ(v.profile.version, 0);
  EXPECT_TRUE(v.profile.show_map);
  EXPECT_EQ(v.public_url, "https://porto.example/p/porto-uno");
  // A missing name would be listed third; the marina has one, so two entries remain.
  EXPECT_EQ(v.missing, (std::vector<std::string>{"position", "contact"}));

  View saved = svc_->Put(ctx_, owner_, marina_.ID(), 0, Complete());
  EXPECT_EQ(saved.profile.version, 1);
  EXPECT_TRUE(saved.missing.empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'profile.changed'"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log WHERE action = 'marina_profile.update'"), 1);
  try {
    // ADD_FAILURE is reached only if this call returns, so both a missing exception and a wrong
    // one fail the test.
    svc_->Put(ctx_, owner_, marina_.ID(), 0, Complete());
    ADD_FAILURE() << "a second first save";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
  }

  // Field errors are all reported, nothing is saved and no lookup runs while a static rule
  // fails: the unknown photo only shows once the rest is clean.
  Input bad = Complete();
  // Three faults at once: a channel out of range, plus a photo and a map whose fresh ids match no
  // row.
  bad.vhf_channels = {0};
  bad.photos = {{store::NewID(), {}, 0}};
  bad.map_id = store::NewID();
  EXPECT_EQ(Fields([&] { svc_->Put(ctx_, owner_, marina_.ID(), 1, bad); }),
            (std::vector<std::string>{"vhf_channels range"}));
  // Channel 16 passes the static rules, so the lookups run and report both unknown ids, photos
  // before the map.
  bad.vhf_channels = {16};
  EXPECT_EQ(Fields([&] { svc_->Put(ctx_, owner_, marina_.ID(), 1, bad); }),
            (std::vector<std::string>{"photos[0].file_id unknown", "map_id unknown"}));
  // The stale save and the two invalid ones must leave no trace: still version 1 and one event.
  EXPECT_EQ(svc_->Get(ctx_, owner_, marina_.ID()).profile.version, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM outbox_events WHERE type = 'profile.changed'"), 1);
}

// Follows the version through each step: the save makes 1, publishing 2, the refused save leaves
// 2, publishing again makes 3, and unpublishing expects 3.
TEST_P(ProfileServiceTest, PublicationNeedsACompleteProfile) {
  try {
    svc_->Publish(ctx_, owner_, marina_.ID(), 0);
    ADD_FAILURE() << "published without a position";
  } catch (const Error& e) {
    const auto* inc = errors::As<IncompleteError>(e);
    ASSERT_NE(inc, nullptr) << e.what();
    EXPECT_EQ(inc->missing, (std::vector<std::string>{"position", "contact"}));
  }
  svc_->Put(ctx_, owner_, marina_.ID(), 0, Complete());
  View pub = svc_->Publish(ctx_, owner_, marina_.ID(), 1);
  EXPECT_TRUE(pub.profile.published);
  EXPECT_EQ(pub.profile.version, 2);
  // Emptying the contacts of a published profile is refused and changes nothing.
  Input no_contact = Complete();
  // A lone space is trimmed away, so it counts as no phone. The position is still there, which is
  // why only "contact" is missing.
  no_contact.phone = " ";
  try {
    svc_->Put(ctx_, owner_, marina_.ID(), 2, no_contact);
    ADD_FAILURE() << "a published profile lost its contacts";
  } catch (const Error& e) {
    const auto* inc = errors::As<IncompleteError>(e);
    ASSERT_NE(inc, nullptr) << e.what();
    EXPECT_EQ(inc->missing, (std::vector<std::string>{"contact"}));
  }
  // Publishing a published profile is allowed and renews its time. Moving the clock first lets the
  // strict comparison of the two times succeed.
  clock_.Advance(std::chrono::minutes(1));
  View again = svc_->Publish(ctx_, owner_, marina_.ID(), 2);
  EXPECT_EQ(again.profile.version, 3);
  EXPECT_GT(*again.profile.published_at, *pub.profile.published_at);
  EXPECT_TRUE(svc_->Published(ctx_, "porto-uno"));
  // Unpublishing clears the publication time, and Published then answers false instead of
  // throwing.
  View off = svc_->Unpublish(ctx_, owner_, marina_.ID(), 3);
  EXPECT_FALSE(off.profile.published_at.has_value());
  EXPECT_FALSE(svc_->Published(ctx_, "porto-uno"));
}

TEST_P(ProfileServiceTest, PhotosAndTheirBlobs) {
  // Expects the upload to fail with exactly the error `want`; the body is wrapped in a stream
  // because UploadPhoto reads from one.
  auto refused = [&](std::string_view type, std::string body, const Sentinel& want) {
    std::istringstream in(body);
    try {
      svc_->UploadPhoto(ctx_, owner_, marina_.ID(), type, in);
      ADD_FAILURE() << type;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, want)) << type << ": " << e.what();
    }
  };
  refused("image/gif", "GIF89a", kErrUnsupportedMediaType);
  // Valid PNG bytes declared as JPEG: the content has to match the declared type.
  refused("image/jpeg", encodePNG(Image8{2, 2, std::vector<uint8_t>(16, 9)}), kErrPhotoInvalid);
  // 8388609 is 8 x 1024 x 1024 + 1, one byte over 8 MiB. The bytes are no PNG either, so this also
  // fixes that the size error wins over the invalid photo error.
  refused("image/png", std::string(8388609, 'x'), kErrPhotoTooLarge);
  // A refused upload leaves neither a blob, nor a file row, nor an audit entry.
  EXPECT_EQ(Blobs(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stored_files"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_log"), 0);

  // Capitals and a parameter in the media type are accepted; GetPhoto later reports the plain
  // "image/png".
  std::string a = Upload("image/PNG; charset=x"), b = Upload("image/jpeg");
  EXPECT_EQ(Blobs(), 2);
  Input in = Complete();
  in.photos = {{a, {}, 0}, {b, {}, 0}};
  // The same file may be in both lists; only a repeat within one list is refused, reported at the
  // index of the later entry, here 2.
  in.access_images = {{a, {}, 0}};
  EXPECT_EQ(Fields([&] {
              Input dup = in;
              dup.photos.push_back({a, {}, 0});
              svc_->Put(ctx_, owner_, marina_.ID(), 0, dup);
            }),
            (std::vector<std::string>{"photos[2].file_id duplicate"}));
  // Still expects version 0, since uploading photos does not touch the profile.
  svc_->Put(ctx_, owner_, marina_.ID(), 0, in);
  EXPECT_EQ(svc_->GetPhoto(ctx_, owner_, marina_.ID(), a).content_type, "image/png");
  // Deleting takes the photo out of both lists, saves the profile once and removes the blob. The
  // remaining photo moves up from second place, so its `sort` becomes 1.
  View after = svc_->DeletePhoto(ctx_, owner_, marina_.ID(), a, 1);
  EXPECT_EQ(after.profile.version, 2);
  ASSERT_EQ(photosOf(after.profile.photos).size(), 1u);
  EXPECT_EQ(photosOf(after.profile.photos)[0].sort, 1);
  EXPECT_TRUE(photosOf(after.profile.access_images).empty());
  EXPECT_EQ(Blobs(), 1);
  try {
    // The version is current here, so the failure can come only from the photo being gone.
    svc_->DeletePhoto(ctx_, owner_, marina_.ID(), a, 2);
    ADD_FAILURE() << "deleted twice";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, auth::kErrNotFound)) << e.what();
  }
  // An upload that no draft names still needs the current version to go.
  std::string c = Upload();
  try {
    svc_->DeletePhoto(ctx_, owner_, marina_.ID(), c, 1);
    ADD_FAILURE() << "a stale version";
  } catch (const Error& e) {
    EXPECT_TRUE(errors::Is(e, kErrVersionMismatch)) << e.what();
  }
  // With the right version the upload goes, but the profile stays at 2 because neither of its
  // lists changed.
  EXPECT_EQ(svc_->DeletePhoto(ctx_, owner_, marina_.ID(), c, 2).profile.version, 2);
}

TEST_P(ProfileServiceTest, PublicReadsAndCaches) {
  // Unknown, unsaved, unpublished and hidden all have to give the same error, so a caller cannot
  // tell them apart.
  auto notPublished = [&](const std::function<void()>& f, const char* what) {
    try {
      f();
      ADD_FAILURE() << what;
    } catch (const Error& e) {
      EXPECT_TRUE(errors::Is(e, kErrNotPublished)) << what << ": " << e.what();
    }
  };
  notPublished([&] { svc_->PublicProfile(ctx_, "porto-uno", "it"); }, "never saved");
  notPublished([&] { svc_->PublicProfile(ctx_, "Porto-Uno", "it"); }, "capitals");
  notPublished([&] { svc_->PublicProfile(ctx_, "nessuno", "it"); }, "unknown");
  Input in = Complete();
  in.description = {{"it", "Porto sicuro"}};
  in.show_occupancy = true;
  db().Exec(ctx_,
            "INSERT INTO berth_categories (id, marina_id, code, name, applies_to, created_at, "
            "updated_at) VALUES (?, ?, 'T1', '{\"it\":\"\",\"en\":\"\"}', '[\"berth\"]', ?, ?)",
            {store::NewID(), marina_.ID(), now_, now_});
  // One known and one unknown code: the error names the whole field, without an index.
  in.occupancy_categories = {"T1", "T9"};
  EXPECT_EQ(Fields([&] { svc_->Put(ctx_, owner_, marina_.ID(), 0, in); }),
            (std::vector<std::string>{"occupancy_categories unknown"}));
  in.occupancy_categories = {"T1"};
  svc_->Put(ctx_, owner_, marina_.ID(), 0, in);
  notPublished([&] { svc_->PublicProfile(ctx_, "porto-uno", "it"); }, "not published");
  svc_->Publish(ctx_, owner_, marina_.ID(), 1);

  Public pub = svc_->PublicProfile(ctx_, "porto-uno", "en");
  EXPECT_EQ(pub.lang, "it");  // the marina has no English
  EXPECT_EQ(pub.data["description"], "Porto sicuro");
  EXPECT_EQ(pub.data["page_url"], "https://porto.example/p/porto-uno");
  EXPECT_EQ(pub.etag.size(), 19u);
  // The tag depends on the language served, not the one requested: "en" fell back to "it", so both
  // requests share it.
  EXPECT_EQ(svc_->PublicProfile(ctx_, "porto-uno", "it").etag, pub.etag);
  // Put replaces every field, so the false `show_map` of the input has overwritten the default of
  // true.
  notPublished([&] { svc_->PublicMap(ctx_, "porto-uno"); }, "no map");
  notPublished([&] { svc_->PublicPrices(ctx_, "porto-uno", "it"); }, "no price lists");

  Tagged occ = svc_->PublicOccupancy(ctx_, "porto-uno");
  ASSERT_EQ(occ.data["categories"].size(), 1u);
  EXPECT_EQ(occ.data["categories"][0]["name"], (nlohmann::ordered_json{{"it", "T1"}}));
  EXPECT_EQ(occ.data["as_of"], "2025-06-15T10:20:00Z");
  // Comparing pointers tells a cached head from a rebuilt one. Holding `head` keeps the old object
  // alive, so a new one cannot reuse its address and pass for it.
  std::shared_ptr<const Head> head = svc_->PageHead(ctx_, "porto-uno", "it");
  EXPECT_NE(head->html.find("<meta name=\"description\" content=\"Porto sicuro\">"),
            std::string::npos);
  // Within the minute both answers come from the caches; a save drops them.
  clock_.Advance(std::chrono::seconds(30));
  EXPECT_EQ(svc_->PageHead(ctx_, "porto-uno", "it").get(), head.get());
  // Plain SQL bypasses the service, so no cache is dropped and the old tag must still be served.
  // Once forget has run, the new name shows up as a different tag.
  db().Exec(ctx_, "UPDATE berth_categories SET name = '{\"it\":\"Transito\"}'");
  EXPECT_EQ(svc_->PublicOccupancy(ctx_, "porto-uno").etag, occ.etag);
  // Forgetting another marina must leave this one's entries alone.
  svc_->forget(other_.ID());
  EXPECT_EQ(svc_->PageHead(ctx_, "porto-uno", "it").get(), head.get());
  svc_->forget(marina_.ID());
  EXPECT_NE(svc_->PageHead(ctx_, "porto-uno", "it").get(), head.get());
  EXPECT_NE(svc_->PublicOccupancy(ctx_, "porto-uno").etag, occ.etag);
}

// Checks how far a closure reaches: a structure closure covers berths on that structure and on its
// direct children, but not two levels down.
TEST_P(ProfileServiceTest, ClosuresOfTodayHoldBerths) {
  std::string map = store::NewID();
  db().Exec(ctx_,
            "INSERT INTO maps (id, marina_id, kind, name, width_cm, height_cm, created_at, "
            "updated_at) VALUES (?, ?, 'water', '\"Molo\"', 10000, 10000, ?, ?)",
            {map, marina_.ID(), now_, now_});
  auto structure = [&](std::string code, std::string parent) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO harbor_structures (id, marina_id, map_id, kind, code, geometry, "
              "parent_id, created_at, updated_at) VALUES (?, ?, ?, 'pier', ?, '{}', ?, ?, ?)",
              {id, marina_.ID(), map, code, store::Value::OrNull(parent), now_, now_});
    return id;
  };
  // A chain G > P > S, created from the top because each row needs its parent's id. Berth A1 is on
  // S, A2 on none of them.
  std::string grand = structure("G", ""), parent = structure("P", grand),
              child = structure("S", parent);
  auto berth = [&](std::string code, std::string on) {
    std::string id = store::NewID();
    db().Exec(ctx_,
              "INSERT INTO berths (id, marina_id, map_id, structure_id, code, anchor_x_cm, "
              "anchor_y_cm, rotation_dd, width_cm, length_cm, max_loa_cm, max_beam_cm, "
              "mooring_type, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 400, 1200, "
              "1200, 400, 'finger', ?, ?)",
              {id, marina_.ID(), map, store::Value::OrNull(on), code, now_, now_});
    return id;
  };
  std::string on_child = berth("A1", child), loose = berth("A2", "");
  calendar::Date today = calendar::Date::FromCivil(2025, 6, 15);
  // `from` and `to` are both inclusive: 0, 0 closes just today, while -3, -1 is already over. A
  // resource closure has to match in type as well as id.
  struct Case {
    const char* name;
    std::string scope_type, scope_id, resource_type;
    int from, to;  // days from today
    std::set<std::string> want;
  } cases[] = {
      {"the structure's parent", "structure", parent, "", 0, 0, {on_child}},
      {"the parent's parent", "structure", grand, "", -1, 1, {}},
      {"the structure", "structure", child, "", 0, 3, {on_child}},
      {"a land resource with the berth's id", "resource", loose, "land_resource", 0, 0, {}},
      {"the berth", "resource", loose, "berth", 0, 0, {loose}},
      {"ended yesterday", "marina", "", "", -3, -1, {}},
      {"the whole marina", "marina", "", "", 0, 0, {on_child, loose}},
      {"the map", "map", map, "", 0, 0, {on_child, loose}},
  };
  for (const Case& c : cases) {
    // Leaves exactly one closure in the table for each case, so no result carries over.
    db().Exec(ctx_, "DELETE FROM closures");
    db().Exec(ctx_,
              "INSERT INTO closures (id, marina_id, scope_type, scope_id, resource_type, "
              "from_date, to_date, reason, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
              "'Lavori', ?, ?)",
              {store::NewID(), marina_.ID(), c.scope_type, store::Value::OrNull(c.scope_id),
               store::Value::OrNull(c.resource_type), today.AddDays(c.from), today.AddDays(c.to),
               now_, now_});
    std::vector<store::PublicBerthRow> rows = store::PublicActiveBerths(ctx_, db(), marina_);
    EXPECT_EQ(closedBerths(ctx_, db(), marina_, today, rows), c.want) << c.name;
  }
}

// Runs each test above once per database kind; without it the parameterised tests would have no
// engine to run on.
INSTANTIATE_TEST_SUITE_P(Engines, ProfileServiceTest, ::testing::ValuesIn(store::TestKinds()),
                         store::KindNamer());

}  // namespace
}  // namespace vorlo::profile
