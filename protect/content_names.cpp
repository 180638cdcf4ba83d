#include "protect/content_names.h"

#include <fnmatch.h>

#include <algorithm>
#include <string_view>

namespace edp {

namespace {

template <size_t N>
bool among(std::string_view s, const char *const (&list)[N]) {
    return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// Files that mean something by existing, wherever they lie.
const char *const kPlaceholders[] = {".keep",       ".gitkeep",     ".placeholder", ".empty", "py.typed",
                                     "__init__.py", "__init__.pyi", ".nojekyll",    ".keepme"};

// Extensions of the files data stores write, empty while they hold nothing:
// MyISAM and Aria tables, InnoDB tablespaces and table definitions, Redis's
// append-only and snapshot files, SQLite and other embedded databases,
// journals.
const char *const kStoreExtensions[] = {".MYD", ".MYI", ".MAD", ".MAI", ".ibd",    ".frm",     ".aof",
                                        ".rdb", ".db",  ".mdb", ".ldb", ".sqlite", ".sqlite3", ".journal"};

// Source code and markup: empty, still a module, a header, a page.
const char *const kSourceExtensions[] = {
    ".py",     ".pyi", ".c",     ".h",    ".cc",    ".cpp",  ".cxx",  ".hpp",   ".hh",   ".rs",   ".go",  ".js",
    ".mjs",    ".cjs", ".ts",    ".tsx",  ".jsx",   ".java", ".kt",   ".scala", ".rb",   ".php",  ".pl",  ".pm",
    ".sh",     ".lua", ".swift", ".cs",   ".fs",    ".r",    ".R",    ".jl",    ".ex",   ".exs",  ".erl", ".hrl",
    ".hs",     ".ml",  ".mli",   ".sql",  ".proto", ".css",  ".scss", ".sass",  ".less", ".html", ".htm", ".vue",
    ".svelte", ".md",  ".rst",   ".json", ".yaml",  ".yml",  ".toml", ".ini",   ".cfg",  ".conf", ".xml", ".cmake",
    ".mk",     ".m4",  ".am",    ".ac",   ".in",    ".po",   ".pot",  ".tex",   ".bib",
};

// A project's own documents and build files, by name.
const char *const kProjectNames[] = {"NEWS",     "AUTHORS", "ChangeLog", "COPYING",     "INSTALL",    "TODO",
                                     "THANKS",   "HACKING", "Makefile",  "GNUmakefile", "Dockerfile", "Doxyfile",
                                     "MANIFEST", "CHANGES", "CHANGELOG", "NOTICE"};
const char *const kProjectGlobs[] = {"README*", "LICENSE*", "LICENCE*", "COPYING*", "CONTRIBUTING*", "CHANGELOG*"};

std::string_view extension(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
}

bool is_project_name(const std::string &name) {
    return among(name, kProjectNames) || std::any_of(std::begin(kProjectGlobs), std::end(kProjectGlobs),
                                                     [&](const char *g) { return fnmatch(g, name.c_str(), 0) == 0; });
}

// True when dir holds a non-empty regular file with extension ext.
bool beside_non_empty(std::string_view ext, const DirView &dir) {
    return dir.any_non_empty(("*" + std::string(ext)).c_str());
}

}  // namespace

const char *content_name(const std::string &name, bool in_code, const DirView &dir) {
    if (among(name, kPlaceholders)) return "a placeholder";
    std::string_view ext = extension(name);
    if (!ext.empty() && among(ext, kStoreExtensions)) return "a data store's file";
    if (ext == ".CSV" && (dir.any("", "*.frm", 'f') || dir.kind("db.opt") == 'f')) return "a data store's file";
    bool source = !ext.empty() && among(ext, kSourceExtensions);
    if (in_code && source) return "source code";
    if (in_code && is_project_name(name)) return "a project's file";
    if (source && beside_non_empty(ext, dir)) return "source code";
    return nullptr;
}

}  // namespace edp
