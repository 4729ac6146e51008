// The desktop launcher API under /api/desktop/v1: the edition's status, the first run (or a
// restore in its place), the desktop settings, the local-network listener and its
// certificate, local backups and restores, a one-time view of the secret key, opening a folder
// and bringing the window to the front. The handlers are thin: one call to the desktop runtime
// each, which holds every rule; the loopback guard in front answers these paths only on the
// loopback listener, and without a runtime every one of them is not_found.
#pragma once

#include <memory>

#include "base/context.h"
#include "ext/desktop.h"
#include "http/router/router.h"
#include "http/server/request.h"
#include "http/server/response.h"

namespace vorlo::http::desktop {

struct Handler {
  ext::DesktopRuntime* runtime = nullptr;  // absent in the server executable
  bool secure_cookies = false;

  void GetDesktopStatus(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void DesktopFirstRun(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void DesktopFirstRunRestore(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const;
  void GetDesktopSettings(const Context& ctx, server::Request& req,
                          server::ResponseWriter& w) const;
  void UpdateDesktopSettings(const Context& ctx, server::Request& req,
                             server::ResponseWriter& w) const;
  void GetDesktopLan(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void SetDesktopLan(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  void RotateLanCertificate(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
  void ListDesktopBackups(const Context& ctx, server::Request& req,
                          server::ResponseWriter& w) const;
  void CreateDesktopBackup(const Context& ctx, server::Request& req,
                           server::ResponseWriter& w) const;
  void RestoreDesktopBackup(const Context& ctx, server::Request& req, server::ResponseWriter& w,
                            std::string_view backup_id) const;
  void UploadDesktopRestore(const Context& ctx, server::Request& req,
                            server::ResponseWriter& w) const;
  void RevealDesktopSecretKey(const Context& ctx, server::Request& req,
                              server::ResponseWriter& w) const;
  void OpenDesktopFolder(const Context& ctx, server::Request& req,
                         server::ResponseWriter& w) const;
  void ActivateDesktop(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;

 private:
  // False, with not_found answered, when there is no runtime.
  bool HasRuntime(const Context& ctx, server::Request& req, server::ResponseWriter& w) const;
  // The LAN controller, gated by the settings read of the caller (the controller takes no
  // principal); a runtime without one is "desktop: not found".
  ext::LANController& LAN(const Context& ctx) const;
};

std::shared_ptr<const router::AreaHandler> NewArea(Handler handler);

}  // namespace vorlo::http::desktop
