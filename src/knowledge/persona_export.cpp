/*
 * Writes a persona into a project: a context folder, the persona's Markdown file in it, and a
 * reference line in the project's AI rules files. Planning checks the project and builds a list of
 * actions with their paths, writing nothing; the preview hands out that list, and the export runs
 * the same planner again before it acts. The order of the list matters, as the context folder
 * comes before the file inside it. The first step that fails ends the export, and the steps before
 * it stay done.
 */
#include "knowledge/persona_export.hpp"

#include <algorithm>
#include <system_error>

#include "base/lines.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "knowledge/path_text.hpp"
#include "knowledge/persona_disk.hpp"
#include "knowledge/persona_files.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

// Also a marker: carry_out tells the folder step from a file step by comparing the description
// with this text, so planner and executor must share the constant.
constexpr std::string_view kContextFolderStep = "フォルダ「context/」を作る";
constexpr std::size_t kPreviewChars = 200;

// The plan with the paths it acts on, one per action, and the backup
// folder's name when one is needed.
struct ExportPlan {
    PersonaExportPreview preview;
    // `paths[i]` is where `preview.actions[i]` acts. The action itself holds display text, in
    // which ill-formed bytes are replaced, so it could not be turned back into the path.
    std::vector<fs::path> paths;
    std::optional<std::string> backup_name;
};

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ["A", "B"]
std::string bracketed(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

std::string body_preview(std::string_view body) {
    return base::truncate_with_ellipsis(body, kPreviewChars);
}

// The whole trimmed line must match: "  @context/persona.md " counts, "see @context/persona.md"
// does not.
bool has_reference_line(std::string_view text, std::string_view reference) {
    for (auto line : base::split_lines(text))
        if (base::trim_unicode(line) == reference) return true;
    return false;
}

// Whether writing `target` stays inside the project: `target` itself is
// no link, and the nearest folder above it that exists resolves to the
// project or a folder inside it.
bool stays_inside(const fs::path& project_real, const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) return false;
    // With no context folder yet, the climb from project/context/persona.md stops at the project.
    // Comparing a path with its own parent ends the loop at the root, which is its own parent.
    fs::path above = target.parent_path();
    while (!above.empty() && !persona_path_exists(above) && above != above.parent_path()) above = above.parent_path();
    const fs::path real = fs::canonical(above, ec);
    if (ec) return false;
    // Compared part by part: against /p, the folder /p/context gives "context" and /p itself gives
    // ".", while /p2 gives "../p2" and is refused. A plain text prefix test would take /p2 for a
    // folder inside /p.
    const fs::path rel = real.lexically_relative(project_real);
    return !rel.empty() && *rel.begin() != "..";
}

std::expected<fs::path, PersonaError> checked_project(const fs::path& project,
                                                      const std::optional<std::vector<std::string>>& targets) {
    // One name outside the fixed list refuses the whole request before the disk is looked at. A
    // known name that the project lacks passes here and is dropped later, when plan_export chooses
    // among the detected files.
    if (targets)
        for (const auto& name : *targets)
            if (!is_rule_file_name(name)) return std::unexpected(PersonaError{PersonaError::Kind::InvalidName, name});
    if (auto refused = project_folder_refusal(project)) return std::unexpected(std::move(*refused));
    std::error_code ec;
    if (!fs::exists(project, ec)) return std::unexpected(PersonaError{PersonaError::Kind::NotFound, path_text(project)});
    if (!fs::is_directory(project, ec)) return std::unexpected(persona_message("フォルダではありません：" + path_text(project)));
    // Links are resolved here because stays_inside compares with resolved folders; a project
    // reached through a link would otherwise seem to lie outside itself.
    fs::path real = fs::canonical(project, ec);
    if (ec) return std::unexpected(persona_io_error(ec.message()));
    return real;
}

// Pushes to both lists together, which keeps an action and its path at the same index.
void add(ExportPlan& plan, std::string kind, const fs::path& path, std::string description,
         std::optional<std::string> preview) {
    plan.preview.actions.push_back({std::move(kind), path_text(path), std::move(description), std::move(preview)});
    plan.paths.push_back(path);
}

std::expected<ExportPlan, PersonaError> plan_export(std::string_view name, std::string_view body, const fs::path& project,
                                                    const std::optional<std::vector<std::string>>& targets) {
    auto project_real = checked_project(project, targets);
    if (!project_real) return std::unexpected(project_real.error());
    ExportPlan plan;
    plan.preview.source_persona = std::string(name);
    plan.preview.target_dir = path_text(project);

    const fs::path context = project / "context";
    if (!persona_path_exists(context)) add(plan, "create", context, std::string(kContextFolderStep), std::nullopt);

    // An existing persona.md is never overwritten.
    std::string persona_name = "persona.md";
    if (persona_path_exists(context / persona_name)) {
        // The stamp is taken while planning, so an export that runs after its preview can write
        // under a later stamp than the preview showed.
        persona_name = "persona." + persona_stamp() + ".md";
        plan.preview.warnings.push_back("既に context/persona.md があります。上書きせず、別名で書きます：" + persona_name);
    }
    add(plan, "create", context / persona_name,
        "ペルソナ「" + std::string(name) + "」の中身（" + std::to_string(base::char_count(body)) + " 文字）を書く",
        body_preview(body));
    // Built after the name is settled, so on a clash the rules files refer to the newly written
    // file and not to the older persona.md.
    const std::string reference = "@context/" + persona_name;

    const std::vector<std::string> detected = detect_rule_files(project);
    std::vector<std::string> chosen;
    // An empty list chooses like a missing one: all detected files are taken. Only the missing
    // list brings the warning about several files below.
    if (targets && !targets->empty()) {
        for (const auto& t : *targets)
            if (holds(detected, t)) chosen.push_back(t);
    } else {
        chosen = detected;
    }
    for (const auto& rule : chosen) {
        const fs::path file = project / rule;
        // carry_out reads the file again before appending, so a read error that is passed over
        // here still stops the export there.
        const std::string text = read_persona_text(file).value_or("");  // unreadable: planned as empty
        if (has_reference_line(text, reference))
            add(plan, "skip", file, rule + " に既に「" + reference + "」の行があります。追記しません", std::nullopt);
        else
            add(plan, "append", file, rule + " の末尾に参照の 1 行を足す", reference);
    }
    if (!targets && detected.size() > 1)
        plan.preview.warnings.push_back("使っている AI の規約ファイルが複数見つかりました（" + bracketed(detected) +
                                        "）。全部に参照の 1 行を足します。1 本だけに絞りたい場合は、下の一覧から外してください");
    if (chosen.empty()) {
        add(plan, "create", project / "CLAUDE.md",
            "使っている AI の規約ファイルが見当たらないので、既定として CLAUDE.md を作り、参照の 1 行を書く", reference);
        if (!detected.empty())
            plan.preview.warnings.push_back("指定された規約ファイル " + bracketed(targets.value_or(std::vector<std::string>{})) +
                                            " は見つかりませんでした。実在するのは " + bracketed(detected) + " です");
    }

    bool needs_backup = false;
    // The complete list is tested before anything is written, so one path that leads outside
    // refuses the whole plan, the preview included. Skipped steps write nothing and are not
    // tested.
    for (std::size_t i = 0; i < plan.paths.size(); ++i) {
        const auto& action = plan.preview.actions[i];
        if (action.kind == "skip") continue;
        if (!stays_inside(*project_real, plan.paths[i]))
            return std::unexpected(persona_message("作業フォルダの外を指すリンクには書き込みません：" + action.path));
        // An append rewrites the file whole, so it calls for a backup even though the old text is
        // kept.
        if (action.kind == "append" || persona_path_exists(plan.paths[i])) needs_backup = true;
    }
    if (needs_backup) {
        plan.backup_name = persona_stamp() + "_persona_export_" + std::string(name) + "_控え";
        // Shown for the preview; export_persona joins the same name to the trash folder it is
        // given and reports that path.
        plan.preview.backup_dir = path_text(desktop_trash_dir() / *plan.backup_name);
    }
    return plan;
}

std::expected<void, PersonaError> carry_out(const PersonaExportAction& action, const fs::path& path,
                                            std::string_view body, const std::optional<fs::path>& backup) {
    if (action.kind == "skip") return {};
    // The copy is made before the file is touched, and a failed copy ends the step with the file
    // unchanged. A folder or a path where nothing exists yet has nothing to copy.
    if (backup && persona_is_regular_file(path))
        if (auto copied = backup_copy(path, *backup); !copied) return std::unexpected(copied.error());
    if (action.kind == "create" && action.description == kContextFolderStep) return make_persona_folders(path);
    std::string text;
    if (action.kind == "create") {
        // A create step is told apart by its file name: a rules file gets the reference held in
        // content_preview, the persona file gets the body itself, because its content_preview may
        // be cut at 200 characters.
        const bool rule_file = is_rule_file_name(path.filename().string());
        text = rule_file ? action.content_preview.value_or("") + "\n" : std::string(body);
        if (auto made = make_persona_folders(path.parent_path()); !made) return std::unexpected(made.error());
    } else {
        if (persona_path_exists(path)) {
            auto old = read_persona_text(path);
            if (!old) return std::unexpected(old.error());
            text = std::move(*old);
        }
        // Keeps the reference on a line of its own: "a" becomes "a\n@context/persona.md\n". Empty
        // text gets no leading line feed.
        if (!text.empty() && !text.ends_with('\n')) text += '\n';
        text += action.content_preview.value_or("") + "\n";
    }
    return write_persona_text(path, text);
}

}  // namespace

bool is_rule_file_name(std::string_view name) {
    return std::find(kRuleFileNames.begin(), kRuleFileNames.end(), name) != kRuleFileNames.end();
}

std::optional<PersonaError> project_folder_refusal(const fs::path& project) {
    // The C calls end a path at the first zero byte, so a longer name would quietly stand for a
    // shorter one.
    if (project.native().find('\0') != std::string::npos) return persona_message("フォルダの名前に使えない文字があります");
    if (!project.is_absolute())
        return persona_message("作業フォルダは絶対パスで指定してください：" + path_text(project));
    return std::nullopt;
}

// The result follows the order of kRuleFileNames, and a link to a regular file counts. A refused
// path or a missing folder gives an empty list, not an error.
std::vector<std::string> detect_rule_files(const fs::path& project) {
    std::vector<std::string> out;
    if (project_folder_refusal(project)) return out;
    for (auto name : kRuleFileNames) {
        std::error_code ec;
        if (fs::is_regular_file(project / name, ec)) out.emplace_back(name);
    }
    return out;
}

std::expected<PersonaExportPreview, PersonaError> plan_persona_export(
    std::string_view name, std::string_view body, const fs::path& project,
    const std::optional<std::vector<std::string>>& targets) {
    auto plan = plan_export(name, body, project, targets);
    if (!plan) return std::unexpected(plan.error());
    return std::move(plan->preview);
}

std::expected<PersonaExportResult, PersonaError> export_persona(std::string_view name, std::string_view body,
                                                                const fs::path& project, const fs::path& trash_dir,
                                                                const std::optional<std::vector<std::string>>& targets) {
    // Planned anew: the folder may have changed since the preview.
    auto plan = plan_export(name, body, project, targets);
    if (!plan) return std::unexpected(plan.error());
    PersonaExportResult result{std::string(name), plan->preview.target_dir, {}, std::nullopt};
    std::optional<fs::path> backup;
    if (plan->backup_name) {
        // The backup folder is made before the loop, as the steps copy into it.
        backup = trash_dir / *plan->backup_name;
        if (auto made = make_persona_folders(*backup); !made) return std::unexpected(made.error());
        result.backup_dir = path_text(*backup);
    }
    for (std::size_t i = 0; i < plan->paths.size(); ++i) {
        const auto& action = plan->preview.actions[i];
        if (auto done = carry_out(action, plan->paths[i], body, backup); !done) return std::unexpected(done.error());
        // Recorded after the step succeeded; skipped steps are listed too.
        result.performed_actions.push_back(action);
    }
    return result;
}

std::expected<fs::path, PersonaError> backup_copy(const fs::path& file, const fs::path& backup_dir) {
    const std::string own = file.filename().string();
    const std::string name = base::is_valid_utf8(own) && !own.empty() ? own : "unknown";
    fs::path target = backup_dir / name;
    // copy_persona_file refuses to replace a file, so a free name is sought first: CLAUDE.md, then
    // CLAUDE.md.1, then CLAUDE.md.2.
    for (int n = 1; persona_path_exists(target); ++n) target = backup_dir / (name + "." + std::to_string(n));
    if (auto copied = copy_persona_file(file, target); !copied) return std::unexpected(copied.error());
    return target;
}

}  // namespace knowledge
