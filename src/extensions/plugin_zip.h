// Reading a plugin package's files out of a ZIP archive (libzip) into
// memory, with the package limits applied while reading. Private to the
// package install.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "extensions/plugin_names.h"
#include "extensions/plugin_package.h"

namespace corvane::extensions {

// The package's file entries in archive order, with normalised names.
// Entries come from the central directory: more than kMaxPackageEntries is
// refused before any entry is opened. Directory entries (names ending in "/"
// or "\") are skipped unchecked. A name must pass is_safe_relative_path and
// differ from every earlier file's. The names are also read raw from the
// archive's bytes (libzip reads a NUL in a name as a space): a file name
// holding a control byte, or whose local header names something else than the
// central directory, is refused as unsafe (shown with \xNN for each control
// byte). An entry declaring more than kMaxPackageEntryBytes (or more than
// the package total left) is refused with the size text before it is
// inflated; with these caps no ratio rule is needed. Each entry is read in chunks and never past
// kMaxPackageEntryBytes + 1 bytes, so neither a lying size in the directory
// nor a decompression bomb makes the process read more. Errors are
// the pipeline's texts from "cannot open plugin package" to "cannot extract
// plugin ZIP entry" (plugin_package.h).
std::expected<std::vector<PackageEntry>, std::string> read_package_entries(const PackageSource& package);

}  // namespace corvane::extensions
