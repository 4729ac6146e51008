// The demo reset: wipes a public demo instance back to an empty, freshly migrated database with
// empty file and mail directories, before the driver seeds it again. Because it destroys
// everything it first checks that the database holds nothing but the demo.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace vorlo::app {
class App;
}  // namespace vorlo::app

namespace vorlo::demo {

inline constexpr Sentinel kErrNotDemoDatabase{"seed: the database is not a demo database"};

// Throws kErrNotDemoDatabase wrapped with the reason unless the database of `a` holds only the
// demo: with a marker, no organisation but the marker's; in every case no marina but the one
// with slug "demo" of the demo organisation and no user outside that organisation. Database and
// marker read errors are thrown unchanged.
void CheckDemoReset(const Context& ctx, app::App& a);

// CheckDemoReset, then every migration rolled back and applied again, the marker removed and
// the directories "files" of the data directory and the mail directory emptied. The
// application's services were wired on the old schema: build a new application before seeding.
void ResetDemo(const Context& ctx, app::App& a);

// Removes everything inside `dir` (links themselves, never their targets); the directory
// stays, and a missing one is no error. Refuses the root, a link, and `data_dir` or one of its
// ancestors.
void resetFilesDir(std::string_view dir, std::string_view data_dir);

}  // namespace vorlo::demo
