// The ordered sentinel table of the error map: the first row whose sentinel an error is gives
// its slug. Every row is listed in its place; a row names its sentinel once the package that
// declares it exists, and until then it holds no sentinel and matches nothing. A package that
// lands binds its rows here, where they stand, so the order never changes.
#include "http/respond/errormap.h"

#include "csvimport/errors.h"
#include "domain/booking/errors.h"
#include "domain/collect/errors.h"
#include "domain/apikey/errors.h"
#include "domain/device/errors.h"
#include "domain/document/errors.h"
#include "domain/portal/errors.h"
#include "domain/docs/errors.h"
#include "domain/fiscal/errors.h"
#include "domain/customer/errors.h"
#include "domain/deadline/errors.h"
#include "domain/webhook/errors.h"
#include "domain/auth/errors.h"
#include "domain/cash/errors.h"
#include "domain/catalog/errors.h"
#include "domain/charge/errors.h"
#include "domain/contract/errors.h"
#include "domain/presence/errors.h"
#include "domain/pricelist/errors.h"
#include "domain/rights/errors.h"
#include "domain/sensor/errors.h"
#include "domain/sensor/watch/errors.h"
#include "domain/profile/errors.h"
#include "domain/report/errors.h"
#include "domain/rental/fleet/errors.h"
#include "domain/rental/handover/errors.h"
#include "domain/rental/reservation/errors.h"
#include "domain/rental/price/price.h"
#include "domain/channel/errors.h"
#include "domain/signature/errors.h"
#include "pricing/chargeplan.h"
#include "pricing/errors.h"
#include "domain/harbor/errors.h"
#include "domain/magiclink/errors.h"
#include "domain/maintenance/errors.h"
#include "domain/optimizer/optimizer.h"
#include "domain/storage/errors.h"
#include "domain/marina/errors.h"
#include "domain/occupancy/errors.h"
#include "domain/payment/errors.h"
#include "domain/team/errors.h"
#include "domain/utility/errors.h"
#include "domain/vessel/errors.h"
#include "domain/workorder/errors.h"
#include "domain/yardplan/errors.h"
#include "domain/lifting/errors.h"
#include "domain/yardquote/errors.h"
#include "domain/onlineconf/errors.h"
#include "ext/desktop_errors.h"
#include "ext/errors.h"
#include "http/respond/respond.h"
#include "store/db/errors.h"

namespace vorlo::http::respond {

// Builds the table on the first call and hands every caller the same const vector, so a lookup
// walks rows that no longer change. Each row pairs a package name and an error text with the slug
// to answer and the address of the sentinel, or null where none is bound, so code reading that
// pointer must allow for null. Slugs are not unique: auth::kErrForbidden and
// occupancy::kErrRepriceForbidden both give "forbidden", so a slug cannot be traced back to one
// sentinel. Packages recur in separate groups because position decides precedence; gathering a
// package's rows together would change the order.
const std::vector<SentinelRow>& SentinelTable() {
  static const std::vector<SentinelRow> kRows = {
      // auth
      {"auth", "auth: invalid credentials", "invalid_credentials", &auth::kErrInvalidCredentials},
      {"auth", "auth: totp code required", "totp_required", &auth::kErrTOTPRequired},
      {"auth", "auth: invalid totp code", "invalid_totp", &auth::kErrInvalidTOTP},
      {"auth", "auth: totp already enabled", "totp_already_enabled", &auth::kErrTOTPAlreadyEnabled},
      {"auth", "auth: totp not enrolled", "totp_not_enrolled", &auth::kErrTOTPNotEnrolled},
      {"auth", "auth: totp required by policy", "totp_required_by_policy", &auth::kErrTOTPRequiredByPolicy},
      {"auth", "auth: totp enrolment required", "totp_enrolment_required", &auth::kErrTOTPEnrolmentRequired},
      {"auth", "auth: unauthenticated", "unauthorized", &auth::kErrUnauthenticated},
      {"auth", "auth: forbidden", "forbidden", &auth::kErrForbidden},
      {"auth", "auth: not found", "not_found", &auth::kErrNotFound},
      {"auth", "auth: rate limited", "rate_limited", &auth::kErrRateLimited},
      {"auth", "auth: weak password", "weak_password", &auth::kErrWeakPassword},
      {"auth", "auth: user exists", "already_member", &auth::kErrUserExists},
      {"auth", "auth: invalid reset token", "invalid_reset_token", &auth::kErrInvalidResetToken},
      // team
      {"team", "team: already a member", "already_member", &team::kErrAlreadyMember},
      {"team", "team: the organization would have no owner left", "last_owner",
       &team::kErrLastOwner},
      // marina
      {"marina", "marina: slug taken", "slug_taken", &marina::kErrSlugTaken},
      {"marina", "marina: version mismatch", "version_conflict", &marina::kErrVersionMismatch},
      {"marina", "marina: already archived", "conflict", &marina::kErrAlreadyArchived},
      // apikey
      {"apikey", "apikey: invalid scope", "invalid_scope", &apikey::kErrInvalidScope},
      // device
      {"device", "device: pairing code invalid, used or expired", "pairing_code_invalid",
       &device::kErrPairingCodeInvalid},
      // webhook
      {"webhook", "webhook: invalid endpoint URL", "invalid_webhook_url", &webhook::kErrInvalidURL},
      {"webhook", "webhook: unknown event type", "unknown_event_type", &webhook::kErrUnknownEventType},
      {"webhook", "webhook: endpoint disabled", "endpoint_disabled", &webhook::kErrEndpointDisabled},
      {"webhook", "webhook: version mismatch", "version_conflict", &webhook::kErrVersionMismatch},
      // harbor
      {"harbor", "harbor: map not empty", "map_not_empty", &harbor::kErrMapNotEmpty},
      {"harbor", "harbor: map not georeferenced", "map_not_georeferenced", &harbor::kErrMapNotGeoreferenced},
      {"harbor", "harbor: version mismatch", "version_conflict", &harbor::kErrVersionMismatch},
      {"harbor", "harbor: csv invalid", "csv_invalid", &harbor::kErrCSVInvalid},
      {"harbor", "harbor: invalid file", "invalid_file", &harbor::kErrInvalidFile},
      {"harbor", "harbor: file too large", "file_too_large", &harbor::kErrFileTooLarge},
      {"harbor", "harbor: unsupported media type", "unsupported_media_type", &harbor::kErrUnsupportedMediaType},
      {"harbor", "harbor: map invalid", "map_invalid", &harbor::kErrMapInvalid},
      // customer
      {"customer", "customer: anonymized", "customer_anonymized", &customer::kErrAnonymized},
      {"customer", "customer: merged", "customer_merged", &customer::kErrMerged},
      {"customer", "customer: version mismatch", "version_conflict", &customer::kErrVersionMismatch},
      // vessel
      {"vessel", "vessel: version mismatch", "version_conflict", &vessel::kErrVersionMismatch},
      // document
      {"document", "document: invalid file", "invalid_file", &document::kErrInvalidFile},
      {"document", "document: file too large", "file_too_large", &document::kErrFileTooLarge},
      {"document", "document: unsupported media type", "unsupported_media_type",
       &document::kErrUnsupportedMediaType},
      {"document", "document: download link expired or invalid", "download_link_expired",
       &document::kErrLinkInvalid},
      {"document", "document: version mismatch", "version_conflict", &document::kErrVersionMismatch},
      // deadline
      {"deadline", "deadline: version mismatch", "version_conflict", &deadline::kErrVersionMismatch},
      // pricing
      {"pricing", "pricing: no price", "no_price", &pricing::kErrNoPrice},
      {"pricing", "pricing: promo code not applicable", "promo_not_applicable",
       &pricing::kErrPromoNotApplicable},
      {"pricing", "pricing: invalid input", "validation_failed", &pricing::kErrInvalidInput},
      {"pricing", "pricing: amount overflow", "validation_failed", &pricing::kErrAmountOverflow},
      // catalog
      {"catalog", "catalog: in use", "in_use", &catalog::kErrInUse},
      {"catalog", "catalog: version mismatch", "version_conflict", &catalog::kErrVersionMismatch},
      // pricelist
      {"pricelist", "pricelist: price list immutable", "price_list_immutable",
       &pricelist::kErrPriceListImmutable},
      {"pricelist", "pricelist: price list overlap", "price_list_overlap",
       &pricelist::kErrPriceListOverlap},
      {"pricelist", "pricelist: price list invalid", "price_list_invalid",
       &pricelist::kErrPriceListInvalid},
      {"pricelist", "pricelist: version mismatch", "version_conflict",
       &pricelist::kErrVersionMismatch},
      // occupancy
      {"occupancy", "occupancy: resource taken", "resource_taken", &occupancy::kErrResourceTaken},
      {"occupancy", "occupancy: fit blocked", "fit_blocked", &occupancy::kErrFitBlocked},
      {"occupancy", "occupancy: fit override forbidden", "forbidden", &occupancy::kErrFitOverrideForbidden},
      {"occupancy", "occupancy: reprice forbidden", "forbidden", &occupancy::kErrRepriceForbidden},
      {"occupancy", "occupancy: fit override reason required", "validation_failed", &occupancy::kErrFitOverrideReason},
      {"occupancy", "occupancy: placement invalid", "placement_invalid", &occupancy::kErrPlacementInvalid},
      {"occupancy", "occupancy: closed for arrivals", "closure_active", &occupancy::kErrClosedForArrivals},
      {"occupancy", "occupancy: hold expired", "hold_expired", &occupancy::kErrHoldExpired},
      {"occupancy", "occupancy: allocation not active", "conflict", &occupancy::kErrAllocationNotActive},
      {"occupancy", "occupancy: version mismatch", "version_conflict", &occupancy::kErrVersionMismatch},
      {"occupancy", "occupancy: undo unavailable", "undo_unavailable", &occupancy::kErrUndoUnavailable},
      {"occupancy", "occupancy: release invalid", "release_invalid", &occupancy::kErrReleaseInvalid},
      // harbor
      {"harbor", "harbor: element in use", "in_use", &harbor::kErrElementInUse},
      // contract
      {"contract", "contract: invalid transition", "invalid_transition",
       &contract::kErrInvalidTransition},
      {"contract", "contract: quote expired", "quote_expired", &contract::kErrQuoteExpired},
      {"contract", "contract: customer required", "customer_required",
       &contract::kErrCustomerRequired},
      {"contract", "contract: price list changed", "conflict", &contract::kErrPriceListChanged},
      {"contract", "contract: reprice refused", "conflict", &contract::kErrRepriceRefused},
      {"contract", "contract: version mismatch", "version_conflict",
       &contract::kErrVersionMismatch},
      // presence
      {"presence", "presence: invalid transition", "invalid_transition",
       &presence::kErrInvalidTransition},
      // store
      {"store", "store: immutable", "price_list_immutable", &store::kErrImmutable},
      {"store", "store: invalid cursor", "bad_request", &store::kErrInvalidCursor},
      {"store", "store: not found", "not_found", &store::kErrNotFound},
      {"store", "store: version mismatch", "version_conflict", &store::kErrVersionMismatch},
      {"store", "store: conflict", "conflict", &store::kErrConflict},
      // contract
      {"contract", "contract: renewal exists", "renewal_exists", &contract::kErrRenewalExists},
      {"contract", "contract: proposal closed", "proposal_closed", &contract::kErrProposalClosed},
      {"contract", "contract: customer email missing", "customer_email_missing",
       &contract::kErrCustomerEmailMissing},
      {"contract", "contract: paper scan required", "paper_scan_required",
       &contract::kErrPaperScanRequired},
      {"contract", "contract: vessel in another fleet", "vessel_in_other_fleet",
       &contract::kErrVesselInAnotherFleet},
      {"contract", "contract: vessel not in fleet", "vessel_not_in_fleet",
       &contract::kErrVesselNotInFleet},
      // rights
      {"rights", "rights: millesimal table is active", "table_active", &rights::kErrTableActive},
      {"rights", "rights: mandate overlap", "mandate_overlap", &rights::kErrMandateOverlap},
      {"rights", "rights: invalid transition", "invalid_transition", &rights::kErrInvalidTransition},
      {"rights", "rights: version mismatch", "version_conflict", &rights::kErrVersionMismatch},
      // docs
      {"docs", "docs: template limits exceeded", "template_limits", &docs::kErrTemplateLimits},
      {"docs", "docs: document not ready", "not_ready", &docs::kErrDocumentNotReady},
      {"docs", "docs: template code taken", "code_taken", &docs::kErrTemplateCodeTaken},
      {"docs", "docs: kind not publishable yet", "validation_failed", &docs::kErrKindNotPublishable},
      {"docs", "docs: immutable", "conflict", &docs::kErrImmutable},
      // signature
      {"signature", "signature: otp locked", "otp_locked", &signature::kErrOTPLocked},
      {"signature", "signature: otp rate limited", "otp_rate_limited",
       &signature::kErrOTPRateLimited},
      {"signature", "signature: request already open", "signature_open",
       &signature::kErrRequestAlreadyOpen},
      {"signature", "signature: invalid webhook signature", "invalid_signature",
       &signature::kErrInvalidWebhookSignature},
      {"signature", "signature: provider unknown", "provider_unknown",
       &signature::kErrProviderUnknown},
      {"signature", "signature: paper scan required", "paper_scan_required",
       &signature::kErrPaperScanRequired},
      // magiclink
      {"magiclink", "magiclink: invalid link", "link_invalid", &magiclink::kErrInvalidLink},
      // csvimport
      {"csvimport", "csvimport: invalid csv", "csv_invalid", &csvimport::kErrInvalidCSV},
      {"csvimport", "csvimport: import not undoable", "import_not_undoable",
       &csvimport::kErrNotUndoable},
      {"csvimport", "csvimport: unknown entity", "validation_failed", &csvimport::kErrUnknownEntity},
      // charge
      {"charge", "charge: immutable", "charge_immutable", &charge::kErrImmutable},
      {"charge", "charge: cancelled", "charge_cancelled", &charge::kErrCancelled},
      {"charge", "charge: edit in place instead", "use_edit", &charge::kErrUseEdit},
      {"charge", "charge: nothing to export", "export_empty", &charge::kErrNothingToExport},
      {"charge", "charge: origin already charged", "charge_exists",
       &charge::kErrOriginAlreadyCharged},
      {"charge", "charge: no termination amount", "no_termination_amount",
       &charge::kErrNoTerminationAmount},
      {"charge", "charge: not exported", "not_exported", &charge::kErrNotExported},
      {"charge", "charge: billing item missing", "billing_item_missing",
       &charge::kErrBillingItemMissing},
      // chargeplan
      {"chargeplan", "chargeplan: target does not match the contract total", "conflict",
       &pricing::chargeplan::kErrTargetMismatch},
      // charge
      {"charge", "charge: customer required", "customer_required", &charge::kErrCustomerRequired},
      {"charge", "charge: exporter unknown", "provider_unknown", &charge::kErrExporterUnknown},
      {"charge", "charge: import not undoable", "import_not_undoable",
       &charge::kErrImportNotUndoable},
      {"charge", "charge: version mismatch", "version_conflict", &charge::kErrVersionMismatch},
      // desktopport
      {"desktopport", "desktop: first-run token invalid", "first_run_token_invalid", &ext::kErrFirstRunTokenInvalid},
      {"desktopport", "desktop: first run already completed", "first_run_done", &ext::kErrFirstRunDone},
      {"desktopport", "desktop: local network port unavailable", "lan_port_unavailable", &ext::kErrLANPortUnavailable},
      {"desktopport", "desktop: no local network address", "lan_no_address", &ext::kErrLANNoAddress},
      {"desktopport", "desktop: backup in progress", "backup_in_progress", &ext::kErrBackupInProgress},
      {"desktopport", "desktop: backup made by a newer version", "restore_backup_newer", &ext::kErrBackupNewer},
      {"desktopport", "desktop: restore failed", "restore_failed", &ext::kErrRestoreFailed},
      {"desktopport", "desktop: invalid settings", "validation_failed", &ext::kErrInvalidSettings},
      {"desktopport", "desktop: instance token invalid", "unauthorized", &ext::kErrInstanceTokenInvalid},
      {"desktopport", "desktop: not found", "not_found", &ext::kErrDesktopNotFound},
      {"desktopport", "desktop: remote instance unreachable", "remote_unreachable", &ext::kErrRemoteUnreachable},
      {"desktopport", "desktop: remote certificate does not match the pin", "remote_pin_mismatch", &ext::kErrPinMismatch},
      {"desktopport", "desktop: app PIN invalid", "app_pin_invalid", &ext::kErrAppPINInvalid},
      {"desktopport", "desktop: peripheral unavailable", "peripheral_unavailable", &ext::kErrPeripheralUnavailable},
      {"desktopport", "desktop: not available in this mode", "not_found", &ext::kErrNotInThisMode},
      {"desktopport", "desktop: already paired", "first_run_done", &ext::kErrAlreadyPaired},
      // presence
      {"presence", "presence: allocation changed", "allocation_changed",
       &presence::kErrAllocationChanged},
      {"presence", "presence: not allowed offline", "offline_not_allowed",
       &presence::kErrNotAllowedOffline},
      {"presence", "presence: idempotency key reused with a different input",
       "idempotency_key_reused", &presence::kErrIdempotencyKeyReused},
      // payment
      {"payment", "payment: not allowed offline", "offline_not_allowed", &payment::kErrNotAllowedOffline},
      // fiscal
      {"fiscal", "fiscal: bridge claim expired", "claim_expired", &fiscal::kErrClaimExpired},
      {"fiscal", "fiscal: not the bridge device", "forbidden", &fiscal::kErrNotBridgeDevice},
      // payment
      {"payment", "payment: refund exceeds the unallocated amount", "refund_exceeds", &payment::kErrRefundExceeds},
      {"payment", "payment: match already reversed", "already_reversed", &payment::kErrMatchReversed},
      {"payment", "payment: credit insufficient", "credit_insufficient", &payment::kErrCreditInsufficient},
      {"payment", "payment: not a deposit", "not_deposit", &payment::kErrNotDeposit},
      {"payment", "payment: nothing to settle", "nothing_to_settle", &payment::kErrNothingToSettle},
      {"payment", "payment: idempotency key reused with a different input", "idempotency_key_reused", &payment::kErrIdempotencyReused},
      {"payment", "payment: release not resold", "release_not_resold", &payment::kErrReleaseNotResold},
      {"payment", "payment: provider refund unsupported", "provider_refund_unsupported", &payment::kErrProviderRefundUnsupported},
      {"payment", "payment: version mismatch", "version_conflict", &payment::kErrVersionMismatch},
      {"payment", "payment: not implemented", "not_implemented", &payment::kErrNotImplemented},
      // cash
      {"cash", "cash: open session required", "cash_session_required", &cash::kErrSessionRequired},
      {"cash", "cash: session already open", "cash_session_open", &cash::kErrSessionOpen},
      {"cash", "cash: session closed", "cash_session_closed", &cash::kErrSessionClosed},
      {"cash", "cash: insufficient cash", "cash_insufficient", &cash::kErrInsufficientCash},
      {"cash", "cash: register in use", "register_in_use", &cash::kErrRegisterInUse},
      {"cash", "cash: code taken", "code_taken", &cash::kErrCodeTaken},
      {"cash", "cash: version mismatch", "version_conflict", &cash::kErrVersionMismatch},
      {"cash", "cash: not implemented", "not_implemented", &cash::kErrNotImplemented},
      // fiscal
      {"fiscal", "fiscal: driver unknown", "validation_failed", &fiscal::kErrDriverUnknown},
      {"fiscal", "fiscal: not implemented", "not_implemented", &fiscal::kErrNotImplemented},
      // collect
      {"collect", "collect: provider disabled", "provider_disabled", &collect::kErrProviderDisabled},
      {"collect", "collect: provider refund unsupported", "provider_refund_unsupported", &collect::kErrProviderRefundUnsupported},
      {"collect", "collect: provider unknown", "provider_unknown", &collect::kErrProviderUnknown},
      {"collect", "collect: charges not open", "charges_not_open", &collect::kErrChargesNotOpen},
      {"collect", "collect: invalid webhook signature", "invalid_signature", &collect::kErrInvalidWebhookSignature},
      {"collect", "collect: link invalid", "link_invalid", &collect::kErrLinkInvalid},
      {"collect", "collect: retry later", "not_ready", &collect::kErrRetryLater},
      {"collect", "collect: version mismatch", "version_conflict", &collect::kErrVersionMismatch},
      {"collect", "collect: not implemented", "not_implemented", &collect::kErrNotImplemented},
      // contract
      {"contract", "contract: not implemented", "not_implemented", nullptr, true},
      // docs
      {"docs", "docs: not implemented", "not_implemented", &docs::kErrNotImplemented},
      // report
      {"report", "report: invalid period", "invalid_period", &report::kErrInvalidPeriod},
      {"report", "report: invalid filter", "invalid_report_filter", &report::kErrInvalidFilter},
      {"report", "report: too many records to export", "report_too_large", &report::kErrTooManyRecords},
      {"report", "report: unknown indicator", "unknown_indicator", &report::kErrUnknownIndicator},
      {"report", "report: not implemented", "not_implemented", &report::kErrNotImplemented},
      // booking
      {"booking", "booking: link invalid", "link_invalid", &booking::kErrLinkInvalid},
      // portal
      {"portal", "portal: link invalid", "link_invalid", &portal::kErrPortalLinkInvalid},
      // occupancy
      {"occupancy", "occupancy: online quota exhausted", "booking_unavailable",
       &occupancy::kErrOnlineQuotaExhausted},
      // booking
      {"booking", "booking: consent required", "consent_required",
       &booking::kErrConsentRequired},
      // onlineconf
      {"onlineconf", "onlineconf: text outdated", "text_outdated",
       &onlineconf::kErrTextOutdated},
      // booking
      {"booking", "booking: refund changed", "refund_changed", &booking::kErrRefundChanged},
      {"booking", "booking: price changed", "price_changed", &booking::kErrPriceChanged},
      {"booking", "booking: cancellation not allowed", "cancellation_not_allowed",
       &booking::kErrCancellationNotAllowed},
      {"booking", "booking: nothing due", "nothing_due", &booking::kErrNothingDue},
      {"booking", "booking: idempotency mismatch", "idempotency_mismatch",
       &booking::kErrIdempotencyMismatch},
      // channel
      {"channel", "channel: unknown channel", "not_found", &channel::kErrUnknownChannel},
      {"channel", "channel: no connection", "not_found", &channel::kErrNoConnection},
      {"channel", "channel: version mismatch", "version_conflict",
       &channel::kErrVersionMismatch},
      {"channel", "channel: sync running", "conflict", &channel::kErrSyncRunning},
      // ext
      {"ext", "ext: invalid webhook signature", "invalid_signature",
       &ext::kErrInvalidWebhookSignature},
      // booking
      {"booking", "booking: not implemented", "not_implemented", &booking::kErrNotImplemented},
      // portal
      {"portal", "portal: not implemented", "not_implemented", &portal::kErrPortalNotImplemented},
      // channel
      {"channel", "channel: not implemented", "not_implemented",
       &channel::kErrChannelNotImplemented},
      // onlineconf
      {"onlineconf", "onlineconf: not implemented", "not_implemented", nullptr},
      // contract
      {"contract", "contract: not implemented", "not_implemented", nullptr, true},
      // occupancy
      {"occupancy", "occupancy: not implemented", "not_implemented", nullptr, true},
      // storage
      {"storage", "storage: target invalid", "storage_target_invalid",
       &storage::kErrTargetInvalid},
      {"storage", "storage: no space", "storage_no_space",
       &storage::kErrNoSpace},
      {"storage", "storage: area exits invalid", "area_exits_invalid",
       &storage::kErrAreaExitsInvalid},
      // optimizer
      {"optimizer", "optimizer: exit gates invalid", "area_exits_invalid",
       &optimizer::kErrExitGatesInvalid},
      // storage
      {"storage", "storage: pinned item invalid", "pinned_invalid",
       &storage::kErrPinnedItemInvalid},
      // optimizer
      {"optimizer", "optimizer: pinned item invalid", "pinned_invalid",
       &optimizer::kErrPinnedItemInvalid},
      // storage
      {"storage", "storage: too many items", "too_many_items",
       &storage::kErrTooManyItems},
      // optimizer
      {"optimizer", "optimizer: too many items", "too_many_items",
       &optimizer::kErrTooManyItems},
      // storage
      {"storage", "storage: scenario window invalid", "scenario_window_invalid",
       &storage::kErrScenarioWindowInvalid},
      {"storage", "storage: scenario not draft", "scenario_not_draft",
       &storage::kErrScenarioNotDraft},
      {"storage", "storage: movement not pending", "movement_not_pending",
       &storage::kErrMovementNotPending},
      {"storage", "storage: version mismatch", "version_conflict",
       &storage::kErrVersionMismatch},
      // maintenance
      {"maintenance", "maintenance: invalid transition", "invalid_transition",
       &maintenance::kErrInvalidTransition},
      {"maintenance", "maintenance: element invalid", "element_invalid",
       &maintenance::kErrElementInvalid},
      {"maintenance", "maintenance: task already done", "task_already_done",
       &maintenance::kErrTaskAlreadyDone},
      {"maintenance", "maintenance: version mismatch", "version_conflict",
       &maintenance::kErrVersionMismatch},
      {"maintenance", "maintenance: code taken", "code_taken",
       &maintenance::kErrCodeTaken},
      // utility
      {"utility", "utility: reading charged", "reading_charged",
       &utility::kErrReadingCharged},
      {"utility", "utility: consumption frozen", "consumption_frozen",
       &utility::kErrConsumptionFrozen},
      {"utility", "utility: code taken", "code_taken",
       &utility::kErrCodeTaken},
      {"utility", "utility: element invalid", "element_invalid",
       &utility::kErrElementInvalid},
      {"utility", "utility: version mismatch", "version_conflict",
       &utility::kErrVersionMismatch},
      {"utility", "utility: invalid transition", "invalid_transition",
       &utility::kErrInvalidTransition},
      // storage
      {"storage", "storage: not implemented", "not_implemented", nullptr},
      // maintenance
      {"maintenance", "maintenance: not implemented", "not_implemented", nullptr},
      // utility
      {"utility", "utility: not implemented", "not_implemented", nullptr},
      // contract
      {"contract", "contract: not implemented", "not_implemented", nullptr, true},
      // yardquote
      {"yardquote", "yardquote: version mismatch", "version_conflict", &yardquote::kErrVersionMismatch},
      {"yardquote", "yardquote: invalid transition", "invalid_transition", &yardquote::kErrInvalidTransition},
      {"yardquote", "yardquote: quote expired", "quote_expired", &yardquote::kErrQuoteExpired},
      {"yardquote", "yardquote: code taken", "code_taken", &yardquote::kErrCodeTaken},
      {"yardquote", "yardquote: in use", "conflict", &yardquote::kErrInUse},
      {"yardquote", "yardquote: customer email missing", "customer_email_missing", &yardquote::kErrCustomerEmailMissing},
      {"yardquote", "yardquote: no price", "no_price", &yardquote::kErrNoPrice},
      {"yardquote", "yardquote: formula invalid", "formula_invalid", &yardquote::kErrFormulaInvalid},
      // workorder
      {"workorder", "workorder: version mismatch", "version_conflict",
       &workorder::kErrVersionMismatch},
      {"workorder", "workorder: invalid transition", "invalid_transition",
       &workorder::kErrInvalidTransition},
      {"workorder", "workorder: work order closed", "work_order_closed",
       &workorder::kErrOrderClosed},
      {"workorder", "workorder: work order has charges", "work_order_has_charges",
       &workorder::kErrOrderHasCharges},
      {"workorder", "workorder: task has time entries", "conflict",
       &workorder::kErrTaskHasTimeEntries},
      {"workorder", "workorder: dependency violation", "dependency_violation",
       &workorder::kErrDependencyViolation},
      {"workorder", "workorder: duration too long", "duration_too_long",
       &workorder::kErrDurationTooLong},
      {"workorder", "workorder: offline time out of range", "offline_time_out_of_range",
       &workorder::kErrOfflineTimeOutOfRange},
      {"workorder", "workorder: timer already running", "timer_already_running",
       &workorder::kErrTimerAlreadyRunning},
      {"workorder", "workorder: caller has no employee", "forbidden", &workorder::kErrNoEmployee},
      {"workorder", "workorder: return exceeds issued", "return_exceeds_issued",
       &workorder::kErrReturnExceedsIssued},
      {"workorder", "workorder: nothing to bill", "nothing_to_bill", &workorder::kErrNothingToBill},
      {"workorder", "workorder: no price", "no_price", &workorder::kErrNoPrice},
      // yardplan
      {"yardplan", "yardplan: version mismatch", "version_conflict",
       &yardplan::kErrVersionMismatch},
      {"yardplan", "yardplan: code taken", "code_taken", &yardplan::kErrCodeTaken},
      {"yardplan", "yardplan: qualification mismatch", "qualification_mismatch",
       &yardplan::kErrQualificationMismatch},
      {"yardplan", "yardplan: dependency violation", "dependency_violation",
       &yardplan::kErrDependencyViolation},
      {"yardplan", "yardplan: capacity exceeded", "capacity_exceeded",
       &yardplan::kErrCapacityExceeded},
      {"yardplan", "yardplan: task or order closed", "work_order_closed",
       &yardplan::kErrTaskClosed},
      // lifting
      {"lifting", "lifting: version mismatch", "version_conflict", &lifting::kErrVersionMismatch},
      {"lifting", "lifting: invalid transition", "invalid_transition",
       &lifting::kErrInvalidTransition},
      {"lifting", "lifting: equipment slot taken", "equipment_slot_taken", &lifting::kErrSlotTaken},
      {"lifting", "lifting: operator busy", "operator_busy", &lifting::kErrOperatorBusy},
      {"lifting", "lifting: equipment out of service", "equipment_out_of_service",
       &lifting::kErrOutOfService},
      {"lifting", "lifting: equipment capacity exceeded", "equipment_capacity_exceeded",
       &lifting::kErrCapacityExceeded},
      {"lifting", "lifting: operator not enabled", "operator_not_enabled",
       &lifting::kErrOperatorNotEnabled},
      {"lifting", "lifting: outside lift window", "outside_lift_window",
       &lifting::kErrOutsideWindow},
      {"lifting", "lifting: work order closed", "work_order_closed",
       &lifting::kErrWorkOrderClosed},
      // yardquote
      {"yardquote", "yardquote: not implemented", "not_implemented", &yardquote::kErrNotImplemented},
      // workorder
      {"workorder", "workorder: not implemented", "not_implemented",
       &workorder::kErrNotImplemented},
      // yardplan
      {"yardplan", "yardplan: not implemented", "not_implemented", nullptr},
      // lifting
      {"lifting", "lifting: not implemented", "not_implemented", nullptr},
      // fleet
      {"fleet", "rental fleet: version mismatch", "version_conflict",
       &rental::fleet::kErrVersionMismatch},
      {"fleet", "rental fleet: code taken", "code_taken", &rental::fleet::kErrCodeTaken},
      {"fleet", "rental fleet: band gap lower than the buffer", "band_gap_lt_buffer",
       &rental::fleet::kErrBandGap},
      {"fleet", "rental fleet: no price", "no_price", &rental::fleet::kErrNoPrice},
      // reservation
      {"reservation", "rental reservation: version mismatch", "version_conflict",
       &rental::reservation::kErrVersionMismatch},
      {"reservation", "rental reservation: invalid transition", "invalid_transition",
       &rental::reservation::kErrInvalidTransition},
      {"reservation", "rental reservation: rental slot taken", "rental_slot_taken",
       &rental::reservation::kErrSlotTaken},
      {"reservation", "rental reservation: skipper busy", "skipper_busy",
       &rental::reservation::kErrSkipperBusy},
      {"reservation", "rental reservation: hold expired", "rental_hold_expired",
       &rental::reservation::kErrHoldExpired},
      {"reservation", "rental reservation: unit not bookable", "unit_not_bookable",
       &rental::reservation::kErrUnitNotBookable},
      {"reservation", "rental reservation: skipper required", "skipper_required",
       &rental::reservation::kErrSkipperRequired},
      {"reservation", "rental reservation: skipper unavailable", "skipper_unavailable",
       &rental::reservation::kErrSkipperUnavailable},
      {"reservation", "rental reservation: skipper licence expired", "skipper_licence_expired",
       &rental::reservation::kErrSkipperLicenceExpired},
      {"reservation", "rental reservation: customer required", "customer_required",
       &rental::reservation::kErrCustomerRequired},
      // handover
      {"handover", "rental handover: version mismatch", "version_conflict",
       &rental::handover::kErrVersionMismatch},
      {"handover", "rental handover: invalid transition", "invalid_transition",
       &rental::handover::kErrInvalidTransition},
      {"handover", "rental handover: handover incomplete", "handover_incomplete",
       &rental::handover::kErrIncomplete},
      {"handover", "rental handover: handover locked", "handover_locked",
       &rental::handover::kErrLocked},
      {"handover", "rental handover: engine hours decreasing", "engine_hours_decreasing",
       &rental::handover::kErrEngineHoursDecreasing},
      {"handover", "rental handover: licence required", "licence_required",
       &rental::handover::kErrLicenceRequired},
      {"handover", "rental handover: licence expired", "licence_expired",
       &rental::handover::kErrLicenceExpired},
      {"handover", "rental handover: pre-authorisation unavailable", "preauth_unavailable",
       &rental::handover::kErrPreauthUnavailable},
      {"handover", "rental handover: retention exceeds the deposit", "deposit_exceeds",
       &rental::handover::kErrRetentionExceedsDeposit},
      {"handover", "rental handover: nothing to collect", "nothing_to_collect",
       &rental::handover::kErrNothingToCollect},
      {"handover", "rental handover: customer required", "customer_required",
       &rental::handover::kErrCustomerRequired},
      {"handover", "rental handover: offline time out of range", "offline_time_out_of_range",
       &rental::handover::kErrOfflineTimeOutOfRange},
      // price
      {"price", "rental price: retention exceeds the deposit", "deposit_exceeds",
       &rental::price::kErrRetentionExceedsDeposit},
      // fleet
      {"fleet", "rental fleet: not implemented", "not_implemented", nullptr},
      // reservation
      {"reservation", "rental reservation: not implemented", "not_implemented", nullptr},
      // handover
      {"handover", "rental handover: not implemented", "not_implemented", nullptr},
      // price
      {"price", "rental price: not implemented", "not_implemented", nullptr},
      // slots
      {"slots", "slots: not implemented", "not_implemented", nullptr},
      // pricing
      {"pricing", "pricing: rental quote not implemented", "not_implemented",
       &pricing::kErrRentalQuoteNotImplemented},
      // signature
      {"signature", "signature: screen driver not implemented", "not_implemented",
       &signature::kErrScreenNotImplemented},
      // sensor
      {"sensor", "sensor: version mismatch", "version_conflict", &sensor::kErrVersionMismatch},
      {"sensor", "sensor: code taken", "code_taken", &sensor::kErrCodeTaken},
      {"sensor", "sensor: segment overlap", "segment_overlap", &sensor::kErrSegmentOverlap},
      {"sensor", "sensor: resource has an active sensor", "resource_has_sensor", &sensor::kErrResourceHasSensor},
      {"sensor", "sensor: invalid sensor resource", "invalid_sensor_resource", &sensor::kErrInvalidResource},
      {"sensor", "sensor: source busy", "conflict", &sensor::kErrSourceBusy},
      {"sensor", "sensor: ingest unauthorized", "ingest_unauthorized", &sensor::kErrIngestUnauthorized},
      {"sensor", "sensor: invalid payload", "invalid_payload", &sensor::kErrInvalidPayload},
      {"sensor", "sensor: database busy", "not_ready", &sensor::kErrDatabaseBusy},
      // watch
      {"watch", "sensor watch: version mismatch", "version_conflict",
       &sensor::watch::kErrVersionMismatch},
      {"watch", "sensor watch: alert stale", "alert_stale", &sensor::watch::kErrAlertStale},
      {"watch", "sensor watch: action not allowed", "alert_action_not_allowed",
       &sensor::watch::kErrActionNotAllowed},
      {"watch", "sensor watch: consent required", "consent_required",
       &sensor::watch::kErrConsentRequired},
      // profile
      {"profile", "profile: version mismatch", "version_conflict", &profile::kErrVersionMismatch},
      {"profile", "profile: photo invalid", "photo_invalid", &profile::kErrPhotoInvalid},
      {"profile", "profile: unsupported media type", "unsupported_media_type",
       &profile::kErrUnsupportedMediaType},
      {"profile", "profile: not published", "not_found", &profile::kErrNotPublished},
      // pricelist
      {"pricelist", "pricelist: no public transit matrix", "not_found",
       &pricelist::kErrNoPublicTransitMatrix},
      // sensor
      {"sensor", "sensor: not implemented", "not_implemented", nullptr},
      // watch
      {"watch", "sensor watch: not implemented", "not_implemented", nullptr},
      // profile
      {"profile", "profile: not implemented", "not_implemented", nullptr},
      // respond
      {"respond", "respond: malformed JSON body", "bad_request", &kErrMalformedJSON},
      {"respond", "respond: unsupported media type", "unsupported_media_type", &kErrUnsupportedMediaType},
  };
  // Returns a reference to the function's static vector, so no call copies the rows and references
  // to them stay valid until static destruction at program exit. The language makes the first
  // initialization run once even when several threads call at the same time; later calls only
  // reach this return. Because the vector is const, a row can be added or bound only in the
  // initializer above, at its place in the order, and not at run time.
  return kRows;
}

}  // namespace vorlo::http::respond
