/*
 * Calls the desktop handlers directly, without the router, against a FakeRuntime and checks
 * status, headers and JSON. Serve covers the methods with the common signature; the restore by id
 * and the gzip upload build their own requests. GoogleTest makes a new fixture for each test, so
 * changes to the fake carry from step to step inside a test but not into the next one, and the
 * steps within a test depend on their order.
 */
#include "http/desktop/handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "domain/auth/principal.h"
#include "http/device/fake_runtime_test.h"
#include "http/server/recorder.h"
#include "http/server/request.h"

namespace vorlo::http::desktop {
namespace {

using json = nlohmann::json;
using Call = void (Handler::*)(const Context&, server::Request&, server::ResponseWriter&) const;

// An empty marina makes the grant organisation-wide; a marina id limits it to that marina.
auth::Principal Person(std::string marina, auth::Role role) {
  return auth::Principal{.kind = "user", .user_id = "u",
                         .grants = {{"org", std::move(marina), role}}};
}

class DesktopHandlerTest : public ::testing::Test {
 protected:
  // Method and path are fixed because no routing takes place. A non-empty body is labelled as
  // JSON, replacing any Content-Type in headers, which is why the gzip upload does not go through
  // here.
  server::ResponseRecorder Serve(const Handler& h, Call call, const Context& ctx,
                                 std::string body = "", server::Headers headers = {}) {
    if (!body.empty()) headers.Set("Content-Type", "application/json");
    auto req = server::Request::ForTest("POST", "/api/desktop/v1/x", std::move(headers),
                                        std::move(body));
    server::ResponseRecorder w;
    (h.*call)(ctx, *req, w);
    return w;
  }
  // With exceptions turned off, text that is not JSON gives a discarded value. Since contains is
  // false on it, Type then returns an empty string and does not throw.
  static json Body(const server::ResponseRecorder& w) {
    return json::parse(w.body(), nullptr, false);
  }
  static std::string Type(const server::ResponseRecorder& w) {
    json j = Body(w);
    return j.contains("type") ? j["type"].get<std::string>() : "";
  }

  // Must stay declared before h_, which takes the raw pointer during initialisation; members are
  // initialised in declaration order.
  std::shared_ptr<ext::testing::FakeRuntime> rt_ = std::make_shared<ext::testing::FakeRuntime>();
  Handler h_{.runtime = rt_.get()};
  // The owner's grant covers the organisation, while the staff context holds an office role in
  // marina m1 and serves as the caller to be refused.
  Context owner_ = auth::WithPrincipal(Context{}, Person("", auth::Role::kOwner));
  Context staff_ = auth::WithPrincipal(Context{}, Person("m1", auth::Role::kOffice));
};

TEST_F(DesktopHandlerTest, WithoutRuntimeEverythingIsNotFoundBeforeTheBody) {
  Handler none;
  for (Call c : {&Handler::GetDesktopStatus, &Handler::DesktopFirstRun,
                 &Handler::UploadDesktopRestore, &Handler::SetDesktopLan,
                 &Handler::ActivateDesktop}) {
    // The body is broken on purpose: 404 and not 400 shows that the runtime check comes before
    // decoding.
    EXPECT_EQ(Serve(none, c, owner_, "{not json").status(), 404);
  }
}

TEST_F(DesktopHandlerTest, StatusFirstRunAndSettings) {
  json status = Body(Serve(h_, &Handler::GetDesktopStatus, Context{}));
  EXPECT_EQ(status["mode"], "local");
  EXPECT_EQ(status["secret_store"], "keyring");
  // An absent update is encoded as an explicit null, whereas an absent remote leaves its key out
  // altogether.
  EXPECT_TRUE(status["update"].is_null());
  EXPECT_FALSE(status.contains("remote"));
  EXPECT_EQ(status["first_run_pending"], true);

  // The session travels only in cookies.
  server::ResponseRecorder bad = Serve(
      h_, &Handler::DesktopFirstRun, Context{},
      R"({"token":"nope","organization":"O","name":"N","email":"a@b.it","password":"12345678"})");
  EXPECT_EQ(bad.status(), 400);
  server::ResponseRecorder first = Serve(
      h_, &Handler::DesktopFirstRun, Context{},
      R"({"token":"first-run-token","organization":"O","name":"N","email":"a@b.it",)"
      R"("password":"12345678"})");
  EXPECT_EQ(first.status(), 201) << first.body();
  // Comparing the whole object, and not just one key, proves that no session token slipped into
  // the body.
  EXPECT_EQ(Body(first), (json{{"user_id", "user-1"}}));
  std::string cookies;
  // Cookies arrive as separate Set-Cookie headers, so they are joined before searching.
  for (std::string_view value : first.sent_headers().Values("Set-Cookie")) {
    cookies += std::string(value) + "\n";
  }
  EXPECT_NE(cookies.find("vorlo_session=session-token-1"), std::string::npos) << cookies;
  // The fixture leaves secure_cookies false and the request is not over TLS, so neither condition
  // for the Secure attribute holds.
  EXPECT_EQ(cookies.find("Secure"), std::string::npos);

  json settings = Body(Serve(h_, &Handler::GetDesktopSettings, owner_));
  EXPECT_EQ(settings["backup_dir"], "/backups");
  EXPECT_FALSE(settings.contains("data_dir"));
  EXPECT_EQ(Serve(h_, &Handler::GetDesktopSettings, staff_).status(), 403);
  json patched =
      Body(Serve(h_, &Handler::UpdateDesktopSettings, owner_, R"({"backup_keep_daily":3})"));
  EXPECT_EQ(patched["backup_keep_daily"], 3);
  // The patch named only backup_keep_daily, so this field still shows the fake's own value.
  EXPECT_EQ(patched["backup_keep_exit"], 3);
  // Zero is a present value, not a missing one, so it reaches the check and is refused with the
  // field's name in the answer.
  server::ResponseRecorder refused =
      Serve(h_, &Handler::UpdateDesktopSettings, owner_, R"({"backup_keep_daily":0})");
  EXPECT_EQ(refused.status(), 400);
  EXPECT_NE(refused.body().find("backup_keep_daily"), std::string::npos);
}

TEST_F(DesktopHandlerTest, LanIsGatedByTheOwnerRuleWhateverTheController) {
  // With the controller's own owner check switched off, a 403 can come only from the settings read
  // in Handler::LAN. This would catch a handler that reached the controller without that read.
  rt_->lan.forget_owner_rule = true;
  EXPECT_EQ(Serve(h_, &Handler::SetDesktopLan, staff_, R"({"enabled":true})").status(), 403);
  EXPECT_EQ(Serve(h_, &Handler::RotateLanCertificate, staff_).status(), 403);
  EXPECT_EQ(Serve(h_, &Handler::GetDesktopLan, staff_).status(), 403);

  json off = Body(Serve(h_, &Handler::GetDesktopLan, owner_));
  // No addresses means an empty array and not null, so clients can loop over it without a test.
  EXPECT_EQ(off["addresses"], json::array());
  EXPECT_TRUE(off["cert_expires_at"].is_null());
  EXPECT_TRUE(off["error"].is_null());
  json on = Body(Serve(h_, &Handler::SetDesktopLan, owner_, R"({"enabled":true,"port":9443})"));
  EXPECT_EQ(on["port"], 9443);
  EXPECT_EQ(on["listening"], true);
  EXPECT_EQ(Serve(h_, &Handler::SetDesktopLan, owner_, R"({"enabled":true,"port":1})").status(),
            409);
  // Sent without a body, which this operation accepts. The refused staff call above must not have
  // rotated anything, so the count is exactly 1.
  json rotated = Body(Serve(h_, &Handler::RotateLanCertificate, owner_));
  EXPECT_EQ(rotated["fingerprint"], "leaf-2");
  EXPECT_EQ(rt_->lan.rotations, 1);
  // An empty body is allowed, but one that is present and malformed is still refused.
  EXPECT_EQ(Serve(h_, &Handler::RotateLanCertificate, owner_, "nope").status(), 400);
  json disabled = Body(Serve(h_, &Handler::SetDesktopLan, owner_, R"({"enabled":false})"));
  EXPECT_EQ(disabled["listening"], false);

  // The owner passes the settings read, so these 404s come from the missing controller.
  rt_->with_lan = false;
  EXPECT_EQ(Serve(h_, &Handler::GetDesktopLan, owner_).status(), 404);
  EXPECT_EQ(Serve(h_, &Handler::SetDesktopLan, owner_, R"({"enabled":false})").status(), 404);
}

TEST_F(DesktopHandlerTest, BackupsRestoresSecretAndActivation) {
  json list = Body(Serve(h_, &Handler::ListDesktopBackups, owner_));
  EXPECT_EQ(list["status"]["dir"], "/backups");
  EXPECT_TRUE(list["status"]["last_error"].is_null());
  server::ResponseRecorder made = Serve(h_, &Handler::CreateDesktopBackup, owner_);
  EXPECT_EQ(made.status(), 201);
  EXPECT_EQ(Body(made)["kind"], "manual");

  // Restores: a principal is required; the upload reaches the runtime as the body stream.
  auto restore = [&](const Context& ctx, std::string id) {
    auto req = server::Request::ForTest("POST", "/x", {}, "");
    server::ResponseRecorder w;
    h_.RestoreDesktopBackup(ctx, *req, w, id);
    return w.status();
  };
  // Taken from the list because the fake restores only ids that it lists; "../x" below is not
  // among them and gets 404.
  const std::string listed = list["items"].at(0)["id"];
  EXPECT_EQ(restore(Context{}, listed), 401);
  EXPECT_EQ(restore(owner_, listed), 202);
  EXPECT_EQ(restore(owner_, "../x"), 404);
  server::Headers gz;
  gz.Set("Content-Type", "application/gzip");
  auto upload = server::Request::ForTest("POST", "/x", std::move(gz), std::string(4096, 'z'));
  server::ResponseRecorder uploaded;
  h_.UploadDesktopRestore(owner_, *upload, uploaded);
  EXPECT_EQ(uploaded.status(), 202);
  // The count matches the 4096 bytes sent, so the fake read the entire body through the stream.
  EXPECT_EQ(rt_->restored.back(), "upload:4096");

  server::ResponseRecorder wrong =
      Serve(h_, &Handler::RevealDesktopSecretKey, owner_, R"({"password":"nope"})");
  EXPECT_EQ(wrong.status(), 400);
  EXPECT_NE(Type(wrong).find("invalid_credentials"), std::string::npos) << wrong.body();
  server::ResponseRecorder key =
      Serve(h_, &Handler::RevealDesktopSecretKey, owner_, R"({"password":"correct horse"})");
  EXPECT_EQ(key.status(), 200);
  EXPECT_EQ(key.sent_headers().Get("Cache-Control"), "no-store");
  EXPECT_EQ(Body(key)["secret_key"], "secret-key-0123");

  // The target is well-formed JSON but not an accepted folder, hence 400.
  EXPECT_EQ(Serve(h_, &Handler::OpenDesktopFolder, owner_, R"({"target":"elsewhere"})").status(),
            400);
  // The context has no principal in either activation call, so the token header alone makes the
  // difference between 401 and 204.
  EXPECT_EQ(Serve(h_, &Handler::ActivateDesktop, Context{}).status(), 401);
  server::Headers token;
  token.Set("Vorlo-Instance-Token", "instance-token");
  EXPECT_EQ(Serve(h_, &Handler::ActivateDesktop, Context{}, "", token).status(), 204);
  // The refused call did not count as an activation.
  EXPECT_EQ(rt_->activations, 1);
}

}  // namespace
}  // namespace vorlo::http::desktop
