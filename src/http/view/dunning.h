// The answers of the reminder runs, reminder items and dunning exclusions. Customer names come
// from the caller's map, which holds names only for callers allowed to read customers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "calendar/date.h"
#include "domain/collect/service.h"
#include "http/api/records.h"
#include "store/reminders.h"

namespace vorlo::http::view {

using CustomerNameMap = std::map<std::string, std::string>;

// The stored counts decoded into whole numbers; {} when they do not decode.
api::ReminderRun ReminderRun(const store::ReminderRun& r);
api::ReminderRunPage ReminderRunPage(const store::Page<store::ReminderRun>& page);
// With the charge's number and residual when the charge was read.
api::ReminderItem ReminderItem(const CustomerNameMap& names, const collect::ItemView& v);
api::ReminderRunDetail ReminderRunDetail(const store::ReminderRun& run,
                                         const store::Page<collect::ItemView>& items,
                                         const CustomerNameMap& names);
// `active` against `day`, the marina's today.
api::DunningExclusion DunningExclusion(const store::DunningExclusion& x, calendar::Date day,
                                       const CustomerNameMap& names);
api::DunningExclusionPage DunningExclusionPage(const store::Page<store::DunningExclusion>& page,
                                               calendar::Date day, const CustomerNameMap& names);

// A mandate as the office sees it: never the sealed provider references.
api::SepaMandate SepaMandate(const store::SEPAMandate& m);
std::vector<api::SepaMandate> SepaMandates(const std::vector<store::SEPAMandate>& ms);

}  // namespace vorlo::http::view
