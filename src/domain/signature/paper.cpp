// Paper signing at the desk: the scan of the signed paper and the confirmation of signers.
#include <algorithm>

#include "base/utf8.h"
#include "domain/auth/errors.h"
#include "domain/docs/service.h"
#include "domain/document/errors.h"
#include "domain/signature/internal.h"
#include "domain/signature/service.h"
#include "filestore/sniff.h"
#include "store/contract_settings.h"
#include "store/files.h"

namespace vorlo::signature {

using internal::NotFoundAsAuth;

namespace {

// Takes in the scan of a signed paper and records desk confirmations. An upload is authorised,
// measured, checked by declared and sniffed type, stored, and answered with a file id. A later
// confirmation may name that id, and it goes into the evidence of each signer it marks signed.
// Confirming runs in one transaction that also completes the request once the last signer is done.
// Files written outside the database are discarded when the transaction beside them fails.
constexpr std::string_view kScanTypes[] = {"image/png", "image/jpeg", "image/svg+xml",
                                           "application/pdf"};

// The media type without parameters, trimmed and in lower case.
std::string ScanMediaType(std::string_view declared) {
  // Without a semicolon find gives npos and the whole text is kept, so " Image/PNG; q=1" and
  // "image/png" both end as "image/png".
  std::string_view t = TrimSpace(declared.substr(0, declared.find(';')));
  std::string out(t);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The right depends on what is being signed, so callers must load the request first. Authorize has
// by then only asked for kMarinaRead.
void RequirePaperRight(const Principal& p, const store::MarinaScope& scope,
                       std::string_view subject_type) {
  auth::Permission need = subject_type == "right_transfer" ? auth::Permission::kRightsManage
                                                           : auth::Permission::kContractsWrite;
  if (!p.Can(scope.OrgID(), scope.ID(), need)) throw Error(auth::kErrForbidden);
}

}  // namespace

std::string Service::UploadPaperScan(const Context& ctx, const Principal& p,
                                     std::string_view marina, std::string_view id,
                                     std::string_view declared_type, std::istream& body) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kMarinaRead);
  store::SignatureRequest r =
      NotFoundAsAuth([&] { return store::GetSignatureRequest(ctx, *d_.db, scope, id); });
  RequirePaperRight(p, scope, r.subject_type);

  std::string bytes;
  // One byte beyond the limit is asked for, so a body of exactly kMaxScanBytes passes while a
  // longer one shows itself without being read to its end.
  bytes.resize(static_cast<size_t>(kMaxScanBytes) + 1);
  body.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short body sets eof and fail on the stream, which is normal here; only bad means that
  // reading itself broke.
  if (body.bad()) throw Error(document::kErrInvalidFile);
  bytes.resize(static_cast<size_t>(body.gcount()));
  if (bytes.empty()) throw Error(document::kErrInvalidFile);
  if (static_cast<int64_t>(bytes.size()) > kMaxScanBytes) throw Error(document::kErrFileTooLarge);

  std::string type = ScanMediaType(declared_type);
  if (std::find(std::begin(kScanTypes), std::end(kScanTypes), type) == std::end(kScanTypes)) {
    throw Error(document::kErrUnsupportedMediaType);
  }
  filestore::Sniffed sniffed;
  try {
    // The declared type is only a claim, so the bytes are examined too, and the sniffed type is
    // the one stored.
    sniffed = filestore::Sniff(bytes, type);
  } catch (const Error& e) {
    if (errors::Is(e, filestore::kErrUnsupportedType)) {
      throw Error(document::kErrUnsupportedMediaType);
    }
    throw Error(document::kErrInvalidFile);
  }
  // SVG is in the accepted list above but is turned away here, after sniffing, as an unsupported
  // type.
  if (sniffed.content_type == "image/svg+xml") throw Error(document::kErrUnsupportedMediaType);

  docs::PendingFile file = d_.docs->PutFile(ctx, scope, sniffed.content_type, bytes);
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      d_.docs->InsertFileTx(c, tx, scope, file, p.user_id);
    });
  } catch (...) {
    // The content was put away before the transaction, so a failed insert must remove it or it
    // would stay without a row.
    d_.docs->DiscardFile(&file);
    throw;
  }
  return file.id;
}

// An empty signer_ids means every signer still open, and expected 0 skips the version check. The
// call fails when nobody could be confirmed.
Request Service::ConfirmPaper(const Context& ctx, const Principal& p, std::string_view marina,
                              std::string_view id, int64_t expected,
                              const std::vector<std::string>& signer_ids,
                              std::string_view scan_file_id) const {
  store::MarinaScope scope = p.Authorize(ctx, *d_.db, marina, auth::Permission::kMarinaRead);
  std::string request_id;
  std::optional<docs::PendingFile> file;
  auto discard = [&] {
    if (file) d_.docs->DiscardFile(&*file);
    file.reset();
  };
  try {
    d_.db->RunInTx(ctx, [&](const Context& c, store::Tx& tx) {
      // Should the body run again, a file from the earlier run is dropped before a new one can
      // take its place.
      discard();
      bool all_signed = false;
      store::SignatureRequest r =
          NotFoundAsAuth([&] { return store::GetSignatureRequest(c, tx, scope, id); });
      request_id = r.id;
      RequirePaperRight(p, scope, r.subject_type);
      if (expected != 0 && expected != r.version) throw Error(store::kErrVersionMismatch);
      if (!internal::IsSending(r.status)) throw SignerCannotAct();
      store::ContractSettings settings = store::GetContractSettings(c, tx, scope, Now());
      // A named scan must exist in this marina even where the settings do not demand one; the
      // settings matter only when none is named.
      if (!scan_file_id.empty()) {
        NotFoundAsAuth([&] { return store::GetStoredFile(c, tx, scope, scan_file_id); });
      } else if (settings.require_paper_scan) {
        throw Error(kErrPaperScanRequired);
      }
      std::vector<store::SignatureSigner> signers = store::SignersOf(c, tx, scope, {r.id});
      int confirmed = 0;
      for (store::SignatureSigner& s : signers) {
        if (s.status == "signed") continue;
        if (!signer_ids.empty() &&
            std::find(signer_ids.begin(), signer_ids.end(), s.id) == signer_ids.end()) {
          continue;
        }
        // Outside the driver "paper", desk confirmation is open only to the role "marina". With
        // the driver "otp" and two unsigned signers, one of them "marina", an empty signer_ids
        // confirms just that one.
        if (r.driver != "paper" && s.role != "marina") continue;
        Evidence e;
        e.method = "paper";
        e.confirmed_by = p.user_id;
        e.scan_file_id = scan_file_id;
        try {
          e.document_sha256 = store::GetGeneratedDocument(c, tx, scope, r.document_id).sha256;
        } catch (const Error& err) {
          // A missing document leaves the hash empty in the evidence; other read errors abort the
          // confirmation.
          if (!errors::Is(err, store::kErrNotFound)) throw;
        }
        // Each pass overwrites the flag, so the answer after the last confirmed signer decides
        // about completion.
        all_signed =
            SignerSignedTx(c, tx, scope, r, s, e, p.Actor(), internal::kWaitingOrInvited);
        ++confirmed;
      }
      if (confirmed == 0) throw SignerCannotAct();
      // The last confirmation stands only together with the request's completion.
      if (all_signed) CompleteTx(c, tx, scope, r.id, nullptr, file);
    });
  } catch (...) {
    discard();
    throw;
  }
  // Read again after the commit, so the caller sees the versions and statuses that completion left
  // behind.
  return d_.db->ReadTx(ctx, [&](const Context& c, store::Tx& tx) {
    return Reread(c, tx, scope, &p, request_id);
  });
}

}  // namespace vorlo::signature
