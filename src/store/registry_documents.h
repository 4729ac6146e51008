// Identity and vessel documents of the registry: papers that belong to one customer or one
// vessel of a marina, with issue and expiry dates, an optional scanned file, an encrypted
// number and a verification mark. The caller seals and opens the number; these functions only
// carry its ciphertext, inside the caller's transaction. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "calendar/date.h"
#include "store/db/runner.h"
#include "store/db/types.h"

namespace vorlo::store {

// A row of "documents". The verification fields stand before version here, while the table
// keeps them as its last two columns. Empty text, the zero date and the zero time are NULL.
struct Document {
  std::string id;
  std::string marina_id;
  std::string owner_type;   // "customer" or "vessel"
  std::string customer_id;  // empty is NULL
  std::string vessel_id;    // empty is NULL
  std::string type;
  std::string number_enc;  // sealed by the caller; empty is NULL
  std::string issuer;      // empty is NULL
  calendar::Date issued_on;
  calendar::Date expires_on;
  std::string file_id;    // empty is NULL
  std::string file_name;  // sanitised; empty is NULL
  std::string notes;
  calendar::Date retention_until;  // written only by the insert
  Time verified_at{};
  std::string verified_by_user_id;  // empty is NULL
  int64_t version = 1;
  Time created_at{};
  Time updated_at{};
};

// The columns of documents in table order and the scan of such a row, for the reads of the other
// store files.
extern const Columns kDocumentRecordColumns;
Document ScanDocument(const Row& r);

// The filter of ListDocuments; empty fields add no condition.
struct DocumentFilter {
  std::string customer_id;  // the customer's own documents (not its vessels')
  std::string vessel_id;
  std::string type;
  calendar::Date expires_before;  // expiring on or before this date; zero: no bound
};

// Inserts all 19 columns from the record; database errors pass unchanged.
void InsertDocument(const Context& ctx, Runner& runner, const Document& d);
// The document `id` of the scope's marina; kErrNotFound when none (or the id is malformed).
Document GetDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                     std::string_view id);
// Writes type, number, issuer, dates, file, notes and updated_at when the row is at
// `expected_version` (0 or less: the record's own version) and raises the version, which the
// record then carries. kErrNotFound for a missing row, kErrVersionMismatch for a stale one.
void UpdateDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, Document& d);
// Deletes the document when it is at `expected_version`, or whatever its version when that is
// 0 or less. kErrNotFound for a missing row, kErrVersionMismatch for a stale one.
void DeleteDocument(const Context& ctx, Runner& runner, const MarinaScope& scope,
                    int64_t expected_version, std::string_view id);
// One page of the marina's documents, newest first; a customer or vessel filter that is not
// a UUID gives an empty page. kErrInvalidCursor for a malformed cursor.
Page<Document> ListDocuments(const Context& ctx, Runner& runner, const MarinaScope& scope,
                             const DocumentFilter& filter, int64_t limit,
                             std::string_view cursor);
// Every document of the customer (or vessel), newest first; a malformed id gives none.
std::vector<Document> DocumentsOfCustomer(const Context& ctx, Runner& runner,
                                          const MarinaScope& scope, std::string_view customer_id);
std::vector<Document> DocumentsOfVessel(const Context& ctx, Runner& runner,
                                        const MarinaScope& scope, std::string_view vessel_id);
// The type of each document of the marina among `ids`; unknown ids have no entry.
std::map<std::string, std::string> DocumentTypesByIDs(const Context& ctx, Runner& runner,
                                                      const MarinaScope& scope,
                                                      const std::vector<std::string>& ids);
// Marks the document verified at `now` by `user_id` (NULL unless a UUID), or clears the mark,
// and raises the version without testing it. kErrNotFound when no row matched.
void SetDocumentVerified(const Context& ctx, Runner& runner, const MarinaScope& scope,
                         bool verified, std::string_view id, std::string_view user_id, Time now);

}  // namespace vorlo::store
