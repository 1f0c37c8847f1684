/*
 * Parses the update JSON into a Manifest and refuses it when a field it reads has the wrong kind.
 * optional_text keeps an absent text apart from a wrong one, installer_in builds a url and
 * signature pair on it, and read_manifest looks for that pair in the platform's entry and then at
 * the top level.
 */
#include "updater/manifest.hpp"

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "shell/app_config.hpp"

namespace updater {

namespace {

// A text member; none when absent or null, an error when of another kind.
std::expected<std::optional<std::string>, std::string> optional_text(const base::Json& object, std::string_view key) {
    const base::Json* v = object.find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return std::unexpected(std::string(kInvalidManifest));
    return v->as_string();
}

// `url` and `signature` of one object: both texts, or no installer there.
std::expected<std::optional<Installer>, std::string> installer_in(const base::Json& object) {
    auto url = optional_text(object, "url");
    auto signature = optional_text(object, "signature");
    if (!url || !signature) return std::unexpected(std::string(kInvalidManifest));
    // Half a pair, such as a url without a signature, counts as no installer and not as an error.
    if (!*url || !*signature) return std::nullopt;
    return Installer{std::move(**url), std::move(**signature)};
}

}  // namespace

std::string not_a_version_text(std::string_view offered) {
    return std::string(kInvalidManifest) + " (the offered version \"" + base::truncate_with_ellipsis(offered, 50) +
           "\" is not a version)";
}

std::expected<Manifest, std::string> read_manifest(std::string_view json) {
    auto parsed = base::parse_json_value(json);
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string(kInvalidManifest));
    const base::Json& doc = *parsed;
    auto version = optional_text(doc, "version");
    auto notes = optional_text(doc, "notes");
    // Missing notes become an empty text further down, but a missing or null version makes the
    // whole manifest invalid.
    if (!version || !notes || !*version) return std::unexpected(std::string(kInvalidManifest));
    if (!shell::parse_semver(**version)) return std::unexpected(not_a_version_text(**version));
    Manifest m{std::move(**version), notes->value_or(""), std::nullopt};

    // The platform's own entry first, then the top-level pair.
    if (const base::Json* platforms = doc.find("platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object()) return std::unexpected(std::string(kInvalidManifest));
        // Only this build's entry is looked at, so a malformed entry for another platform does no
        // harm.
        if (const base::Json* entry = platforms->find(kPlatformKey)) {
            if (!entry->is_object()) return std::unexpected(std::string(kInvalidManifest));
            auto own = installer_in(*entry);
            if (!own) return std::unexpected(own.error());
            m.installer = std::move(*own);
        }
    }
    // Also reached when the platform's entry lacks one of the two texts. The pair then comes whole
    // from the top level, so a url is never joined with the signature of another object. Finding
    // none here either is no error.
    if (!m.installer) {
        auto top = installer_in(doc);
        if (!top) return std::unexpected(top.error());
        m.installer = std::move(*top);
    }
    return m;
}

}  // namespace updater
