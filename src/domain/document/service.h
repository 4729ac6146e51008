// Identity and vessel documents of the registry: papers of a customer or of a vessel with
// their encrypted number, issuer, dates, notes, verification mark and one scanned file. An
// expiry becomes a registry deadline in the same transaction. Files are handed out only
// through five-minute links signed for the marina, the document, the party that asked and
// the expiry. Every operation authorises first; missing documents, documents of another
// marina and malformed ids read as auth::kErrNotFound. The service holds no mutable state and
// is shared by every thread.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/log.h"
#include "base/time.h"
#include "calendar/date.h"
#include "clock/clock.h"
#include "crypto/keyring.h"
#include "domain/audit/audit.h"
#include "domain/auth/principal.h"
#include "domain/customer/service.h"
#include "domain/document/errors.h"
#include "domain/event/outbox.h"
#include "filestore/sniff.h"
#include "filestore/store.h"
#include "store/db/db.h"
#include "store/registry_documents.h"

namespace vorlo::document {

using Principal = auth::Principal;

inline constexpr int64_t kMaxFileBytes = 15 * 1024 * 1024;
inline constexpr int64_t kLinkSeconds = 300;

// What every read and write answers.
struct Document {
  store::Document row;
  std::string number;  // decrypted; empty when none
  bool has_file = false;
  std::string content_type;  // of the live stored file
  int64_t size_bytes = 0;
};

struct Input {
  std::string owner_type;  // "customer" or "vessel"
  std::string customer_id;
  std::string vessel_id;
  std::string type;
  std::string number;
  std::string issuer;
  std::string notes;
  calendar::Date issued_on;
  calendar::Date expires_on;
};

// An absent field stays; a present empty text or zero date clears the value.
struct Patch {
  std::optional<std::string> type;
  std::optional<std::string> number;
  std::optional<std::string> issuer;
  std::optional<std::string> notes;
  std::optional<calendar::Date> issued_on;
  std::optional<calendar::Date> expires_on;
};

struct Verification {
  std::string document_id;
  bool verified = false;
  Time verified_at{};
  std::optional<customer::UserRef> verified_by;
};

struct Page {
  std::vector<Document> items;
  std::string next_cursor;
};

struct FileURL {
  std::string url;  // path and query, without scheme and host
  Time expires_at{};
};

struct File {
  std::string content;
  std::string content_type;
  std::string file_name;
};

// A scanned file read, checked by content and stored as a blob, waiting to become a document's
// file inside a transaction of the caller (Service::UploadFileTx). The blob is removed when the
// stage is destroyed unless Keep() was called after that transaction committed.
class StagedFile {
 public:
  StagedFile(StagedFile&&) = default;
  StagedFile& operator=(StagedFile&&) = delete;
  void Keep() { guard_->Commit(); }

 private:
  friend class Service;
  StagedFile() = default;
  std::string file_id_;
  std::string name_;
  filestore::Sniffed sniffed_;
  filestore::Blob blob_;
  std::unique_ptr<filestore::BlobGuard> guard_;
};

struct Deps {
  store::DB* db = nullptr;
  const clock::Clock* clock = nullptr;
  std::optional<crypto::KeyRing> keys;  // required: seals numbers, derives the link key
  const audit::Writer* audit = nullptr;
  const event::Outbox* outbox = nullptr;
  const filestore::Store* files = nullptr;
  log::Logger log;
};

// The key-ring context of a document's sealed number: bound to the row.
std::string NumberContext(std::string_view document_id);
// The last path element of an uploaded file's name, without control characters and the
// characters / \ : * ? " < > |, trimmed and cut to 120 characters; empty when nothing is left.
std::string SanitizeFileName(std::string_view name);

class Service {
 public:
  explicit Service(Deps deps);

  Document Create(const Context& ctx, const Principal& p, std::string_view marina_id,
                  const Input& in) const;
  // Create inside the caller's transaction, for a caller that authorised "customers.write" in
  // the scope's marina.
  Document CreateTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                    const Principal& p, const Input& in) const;
  Document Get(const Context& ctx, const Principal& p, std::string_view marina_id,
               std::string_view id) const;
  Page List(const Context& ctx, const Principal& p, std::string_view marina_id,
            std::string_view cursor, int64_t limit, const store::DocumentFilter& filter) const;
  std::vector<Document> OfCustomer(const Context& ctx, const Principal& p,
                                   std::string_view marina_id,
                                   std::string_view customer_id) const;
  std::vector<Document> OfVessel(const Context& ctx, const Principal& p,
                                 std::string_view marina_id, std::string_view vessel_id) const;
  Document Update(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id, int64_t expected_version, const Patch& patch) const;
  void Delete(const Context& ctx, const Principal& p, std::string_view marina_id,
              std::string_view id, int64_t expected_version) const;
  Verification Verify(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, bool verified) const;

  // Stores one scanned file (PDF, PNG or JPEG, at most 15 MiB, checked by content) as the
  // document's file, replacing an earlier one. The new blob is removed again unless the
  // transaction commits; the replaced blob goes once it has.
  Document UploadFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id, std::string_view declared_type,
                      std::string_view file_name, std::istream& content) const;
  // The checks of UploadFile on the content, then its blob stored; no database statement.
  StagedFile StageFile(const Context& ctx, const store::MarinaScope& scope,
                       std::string_view declared_type, std::string_view file_name,
                       std::istream& content) const;
  // The staged file becomes the document's file inside the caller's transaction (who
  // authorised "customers.write"); the caller keeps the stage once that commits.
  Document UploadFileTx(const Context& ctx, store::Runner& tx, const store::MarinaScope& scope,
                        const Principal& p, std::string_view id, const StagedFile& file) const;
  void DeleteFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                  std::string_view id) const;
  // A five-minute link to the document's file, bound to the calling principal.
  FileURL MakeFileURL(const Context& ctx, const Principal& p, std::string_view marina_id,
                      std::string_view id) const;
  // The file behind a link made by MakeFileURL for the same principal; kErrLinkInvalid for a
  // wrong signature or from the expiry second on.
  File OpenFile(const Context& ctx, const Principal& p, std::string_view marina_id,
                std::string_view id, int64_t expires_unix, std::string_view signature) const;

  // A five-minute link for the customer portal to one of the customer's own documents (or a
  // document of one of the customer's vessels), bound to the customer; the caller resolved the
  // customer's session. auth::kErrNotFound when the document is not the customer's or has no
  // file.
  FileURL CustomerFileURL(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                          std::string_view slug, std::string_view customer_id,
                          std::string_view id) const;
  // The file behind a CustomerFileURL link: the signature is the credential. kErrLinkInvalid
  // for a wrong signature, another customer or from the expiry second on; auth::kErrNotFound
  // when the customer may no longer see the document.
  File OpenCustomerFile(const Context& ctx, const store::MarinaScope& scope,
                        std::string_view customer_id, std::string_view id, int64_t expires_unix,
                        std::string_view signature) const;

  std::vector<Document> Views(const Context& ctx, store::Runner& r,
                              const store::MarinaScope& scope,
                              const std::vector<store::Document>& rows) const;

 private:
  Time Now() const;
  std::vector<std::string> SetFields(store::Document& row, const Patch& patch) const;
  void CheckOwner(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                  const store::Document& row) const;
  void DropFile(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
                std::string_view file_id, Time now) const;
  void Record(const Context& ctx, store::Runner& r, const store::MarinaScope& scope,
              const Principal& p, std::string_view action, const store::Document& row,
              std::string diff, std::string_view change) const;
  std::string Signature(std::string_view marina_id, std::string_view document_id,
                        std::string_view subject, int64_t expires_unix) const;
  store::Document LoadWithFile(const Context& ctx, store::Runner& r,
                               const store::MarinaScope& scope, std::string_view id) const;
  store::Document CustomerDocumentWithFile(const Context& ctx, store::Runner& r,
                                           const store::MarinaScope& scope,
                                           std::string_view customer_id,
                                           std::string_view id) const;
  // The signed file of `row` for `subject`: the signature checked, then the blob opened.
  File OpenSigned(const Context& ctx, const store::MarinaScope& scope, const store::Document& row,
                  std::string_view subject, int64_t expires_unix,
                  std::string_view signature) const;

  Deps d_;
};

}  // namespace vorlo::document
