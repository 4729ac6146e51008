// The instalment calendar's rows and pages.
#pragma once

#include <string>
#include <vector>

#include "domain/contract/installment_list.h"
#include "http/api/records.h"

namespace vorlo::http::view {

api::Installment Installment(const contract::InstallmentRow& r);
// The page with its totals: the sum of the page's amounts and its row count.
api::InstallmentPage InstallmentPage(const std::vector<contract::InstallmentRow>& rows,
                                     const std::string& next_cursor);

}  // namespace vorlo::http::view
