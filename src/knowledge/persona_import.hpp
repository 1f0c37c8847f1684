// Copying the Markdown files of an AI tool's project folder into the
// persona folder: the context folder's files, the project's own, then its
// rules files. A persona of the same name is never overwritten.
#pragma once

#include <expected>
#include <filesystem>

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

// Refused names, clashes and failed copies are `skipped` entries; only a
// missing project folder, an uncreatable persona folder or a failed
// listing fail the import.
std::expected<PersonaImportResult, PersonaError> import_persona_dir(const std::filesystem::path& project,
                                                                    const std::filesystem::path& persona_dir);

}  // namespace knowledge
