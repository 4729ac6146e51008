// The internal steps of Backup and Restore that tests drive one by one.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "backup/backup.h"

namespace vorlo::backup {

// Writes the archive of `m`: the manifest, the table files staged in `tmp`, then the stored
// files beneath `files_dir`, each of which must still have the size and digest `m` lists.
void WriteArchive(std::ostream& out, const Manifest& m, const std::string& tmp,
                  const std::string& files_dir);

// Reads and checks the whole archive from `in` into `dir` (tables as "<name>.jsonl", stored
// files beneath "files/") and returns its manifest.
Manifest Extract(std::istream& in, const std::string& dir);

}  // namespace vorlo::backup
