// The rental handover views: drafts, photos, deposits, damages and the check-in preview as API
// records. Pure conversions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/rental/handover/service.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::RentalHandover RentalHandover(const rental::handover::View& v);
api::RentalHandoverFile RentalHandoverFile(const rental::handover::FileView& f);
std::vector<api::RentalHandoverFile> RentalHandoverFiles(
    const std::vector<rental::handover::FileView>& files);
api::RentalDeposit RentalHandoverDeposit(const rental::handover::DepositView& v);
api::RentalDamage RentalDamage(const rental::handover::DamageView& v);
api::RentalCheckInPreview RentalCheckInPreview(const rental::handover::CheckInPreview& p);
api::RentalSignature RentalSignature(const rental::handover::SignatureView& v);
api::RentalQuickCashResult RentalQuickCashResult(const rental::handover::QuickCashResult& r);
// The QR code (SVG) of a link the renter opens on their phone; none for no link or one the
// encoder cannot hold.
std::optional<std::string> QROf(std::string_view text);

}  // namespace vorlo::http::view
