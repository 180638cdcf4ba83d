#include "protect/name_rules.h"

#include <algorithm>
#include <string>

#include "common/aside_name.h"

namespace edp {

const std::vector<DefaultExclude> &default_excludes() {
    static const std::vector<DefaultExclude> list = {
        // Version-control metadata: an empty directory in it (refs/tags,
        // objects/info, branches) is part of the repository's layout, and
        // the tools report a broken repository when it is missing.
        {".git", "Git repository data"},
        {".hg", "Mercurial repository data"},
        {".svn", "Subversion working-copy data"},
        {".bzr", "Bazaar repository data"},
        {"_darcs", "Darcs repository data"},
        {"CVS", "CVS working-copy data"},
        {".jj", "Jujutsu repository data"},
        {".pijul", "Pijul repository data"},
        // Zero-byte files that mean something by existing.
        // An empty __init__.py makes its directory a Python package.
        {"__init__.py", "marks a Python package"},
        // The same for a package of type stubs.
        {"__init__.pyi", "marks a Python stub package"},
        // PEP 561: the package ships its own type hints.
        {"py.typed", "marks a typed Python package"},
        // In a .dist-info directory: the distribution was installed on
        // request, not as a dependency (pip reads it).
        {"REQUESTED", "marks a Python package installed on request"},
        // An empty declaration file still declares a typed module.
        {"*.d.ts", "TypeScript declarations"},
        // The same for a Python module: an empty stub declares it.
        {"*.pyi", "Python type stubs"},
        // Trees that a package manager fills and empties itself.
        {"node_modules", "managed by npm"},
        {"site-packages", "managed by pip"},
        {"dist-packages", "managed by pip or the system's packages"},
        // Sync, backup and indexing tools read these markers.
        {".stfolder", "marks a Syncthing folder"},
        {".stversions", "Syncthing's old versions"},
        {".nobackup", "keeps a directory out of backups"},
        {"CACHEDIR.TAG", "marks a cache that backups skip"},
        {".noindex", "keeps indexers out"},
        // Security tools: ControlPath sockets, key directories.
        {".ssh", "ssh's keys and sockets"},
        {".gnupg", "GnuPG's keys"},
        // Served to the web as they are: ACME challenges, security.txt.
        {".well-known", "served to web clients"},
        // Layers of container images.
        {"overlay2", "container storage"},
        // Login records: login programs write them only where the file exists.
        {"wtmp", "login records"},
        {"btmp", "failed-login records"},
        {"lastlog", "last-login records"},
        // Placeholders that keep an otherwise empty directory in a repository.
        {".gitkeep", "keeps a directory in Git"},
        {".keep", "keeps a directory in a repository"},
        // GitHub Pages serves the site as it is, without Jekyll.
        {".nojekyll", "turns off Jekyll on GitHub Pages"},
        // An empty .npmignore publishes every file, overriding .gitignore.
        {".npmignore", "npm publishes everything"},
        // Android media scanners skip a directory holding it.
        {".nomedia", "hides a folder from media scanners"},
        // macOS Spotlight skips a volume holding it.
        {".metadata_never_index", "keeps Spotlight out"},
        // Marks a project root for editors and tools (Emacs Projectile).
        {".projectile", "marks a project root"},
        // login(1) prints no message of the day when it exists.
        {".hushlogin", "silences the login message"},
        // fsck puts recovered files here; mklost+found preallocates it.
        {"lost+found", "file-system recovery directory"},
    };
    return list;
}

const std::vector<DefaultExclude> &standing_excludes() {
    // A file a removal set aside under this name is a user's own file.
    static const std::string aside = std::string(ed::kAsidePrefix) + "*";
    static const std::vector<DefaultExclude> list = {
        {aside.c_str(), "set aside by a stopped clean: see edclean restore"},
    };
    return list;
}

std::vector<std::string> exclusion_patterns(bool with_defaults, const std::vector<std::string> &user) {
    std::vector<std::string> out;
    auto add = [&out](const std::string &p) {
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    if (with_defaults) {
        for (const DefaultExclude &d : default_excludes()) add(d.pattern);
    }
    for (const DefaultExclude &d : standing_excludes()) add(d.pattern);
    for (const std::string &p : user) add(p);
    return out;
}

const DefaultExclude *pattern_rule(const std::string &pattern, const char **code) {
    for (const auto *list : {&default_excludes(), &standing_excludes()}) {
        for (const DefaultExclude &d : *list) {
            if (pattern != d.pattern) continue;
            if (code) *code = list == &default_excludes() ? kNameRuleCode : kSetAsideCode;
            return &d;
        }
    }
    return nullptr;
}

}  // namespace edp
