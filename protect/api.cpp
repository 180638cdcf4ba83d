// The C entry points of libedclean-protect: each checks its handle, clears
// the calling thread's slot, and turns a failure, running out of memory
// included, into NULL with one message; no exception leaves.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/json_doc.h"
#include "edclean.h"
#include "edclean_protect.h"
#include "protect/json_read.h"
#include "protect/mount_rules.h"
#include "protect/name_rules.h"
#include "protect/remove_doc.h"
#include "protect/scan_doc.h"
#include "protect/system_areas.h"

namespace {

thread_local char t_error[512];

void set_error(const char *fmt, const char *arg = nullptr) { std::snprintf(t_error, sizeof t_error, fmt, arg); }

void clear_error() { t_error[0] = '\0'; }

constexpr const char *kOutOfMemory = "out of memory";

// edclean's journal directory by its rule: $XDG_STATE_HOME/edclean, else
// $HOME/.local/state/edclean; "" when neither is absolute.
std::string default_journal_dir() {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/edclean";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/edclean";
    return "";
}

std::string canonical_or_as_is(const std::string &path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

// Reads the options into a new handle; nullptr after setting the message.
edclean_protect *opened(const char *options_json) {
    const char *text = options_json && *options_json ? options_json : "{}";
    ed::JsonDoc doc(edp::read_json(text));
    if (!doc) {
        set_error("invalid options_json");
        return nullptr;
    }
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(root)) {
        set_error("options_json must be object");
        return nullptr;
    }
    yyjson_val *anchors = yyjson_obj_get(root, "anchors");
    std::optional<edp::Paths> given = anchors ? edp::string_array(anchors) : edp::Paths{};
    if (!given) {
        set_error("anchors must be an array of strings");
        return nullptr;
    }
    yyjson_val *journals = yyjson_obj_get(root, "journal_dir");
    if (journals && !yyjson_is_str(journals)) {
        set_error("journal_dir must be a string");
        return nullptr;
    }
    auto p = std::make_unique<edclean_protect>();
    p->default_names = edp::flag_value(yyjson_obj_get(root, "default_names"), true);
    p->enter_remote = edp::flag_value(yyjson_obj_get(root, "enter_remote"), false);
    edp::RunFacts &f = p->facts;
    f.default_names = p->default_names;
    f.service_data = !edp::flag_value(yyjson_obj_get(root, "include_service_data"), false);
    f.in_source_trees = edp::flag_value(yyjson_obj_get(root, "in_source_trees"), false);
    if (p->default_names) {
        for (const edp::DefaultExclude &d : edp::default_excludes())
            f.names.push_back({d.pattern, {edp::kNameRuleCode, d.reason}});
    }
    for (const edp::DefaultExclude &d : edp::standing_excludes())
        f.names.push_back({d.pattern, {edp::kSetAsideCode, d.reason}});
    f.journal_dir = journals ? std::string(yyjson_get_str(journals), yyjson_get_len(journals)) : default_journal_dir();
    for (const std::string &a : *given) f.anchors.push_back(canonical_or_as_is(a));
    if (!f.journal_dir.empty()) f.anchors.push_back(f.journal_dir);
    f.homes = edp::home_dirs(f.anchors, &f.accounts);
    f.user_dirs = edp::user_dirs(f.homes);
    f.fstab = edp::fstab_targets();
    return p.release();
}

// Why a root may not be scanned, or "".
std::string root_refusal(const edp::Paths &roots) {
    for (const std::string &r : roots) {
        std::string why = edp::dir_refusal(r);
        if (!why.empty()) return r + ": " + why;
    }
    return "";
}

char *scanned(edclean_protect *p, const char *dirs_json, const char *options_json) {
    std::optional<edp::Paths> roots = edp::canonical_roots(dirs_json);
    if (roots) {
        std::string why = root_refusal(*roots);
        if (!why.empty()) {
            set_error("refused: protected (%s)", why.c_str());
            return nullptr;
        }
        // Each root's owner's home is a home of this run too.
        for (const std::string &h : edp::home_dirs(*roots, &p->facts.accounts)) {
            if (std::find(p->facts.homes.begin(), p->facts.homes.end(), h) == p->facts.homes.end())
                p->facts.homes.push_back(h);
        }
        p->facts.user_dirs = edp::user_dirs(p->facts.homes);
    }
    std::vector<edp::OwnPattern> own = edp::own_patterns(*p, roots.value_or(edp::Paths{}));
    edp::SweepAhead sweep(&p->facts);
    std::optional<edp::CoreScan> ask = edp::core_scan(options_json, own);
    char *doc = edclean_scan(dirs_json, ask ? ask->options.c_str() : options_json);
    if (!doc) {
        set_error("%s", edclean_last_error());
        return nullptr;
    }
    char *out = nullptr;
    try {
        out = ask ? edp::narrowed(doc, *ask, own, roots.value_or(edp::Paths{}), p) : nullptr;
    } catch (...) {
        edclean_free_string(doc);
        throw;
    }
    edclean_free_string(doc);
    if (!out) set_error("failed to build result JSON");
    return out;
}

char *removed(edclean_protect *p, const char *request_json) {
    std::optional<edp::SplitRemoval> split = edp::split_removal(request_json, p);
    char *doc = edclean_remove(split ? split->core_request.c_str() : request_json);
    if (!doc) {
        set_error("%s", edclean_last_error());
        return nullptr;
    }
    // Always a document of this library's own, released as its others are;
    // from here on nothing may throw, since the removals happened.
    static const std::string kNoRefusals;
    char *out = edp::with_refusals(doc, split ? split->refusals : kNoRefusals);
    if (!out) {
        set_error("out of memory: refusals left out");
        return doc;
    }
    edclean_free_string(doc);
    return out;
}

// Runs one entry point's work with the slot cleared first; what escapes it
// becomes NULL and the message.
template <typename T, typename Work>
T *guarded(Work work) {
    clear_error();
    try {
        return work();
    } catch (const std::bad_alloc &) {
        set_error(kOutOfMemory);
    } catch (const std::exception &e) {
        set_error("internal error: %s", e.what());
    }
    return nullptr;
}

// The same for a call on a handle, which NULL refuses.
template <typename Work>
char *on_handle(edclean_protect *p, Work work) {
    return guarded<char>([&]() -> char * {
        if (p) return work();
        set_error("NULL handle");
        return nullptr;
    });
}

}  // namespace

extern "C" {

edclean_protect *edclean_protect_open(const char *options_json) {
    return guarded<edclean_protect>([&] { return opened(options_json); });
}

char *edclean_protect_scan(edclean_protect *p, const char *dirs_json, const char *options_json) {
    return on_handle(p, [&] { return scanned(p, dirs_json, options_json); });
}

char *edclean_protect_remove(edclean_protect *p, const char *request_json) {
    return on_handle(p, [&] { return removed(p, request_json); });
}

void edclean_protect_close(edclean_protect *p) { delete p; }

const char *edclean_protect_last_error(void) { return t_error; }

void edclean_protect_free_string(char *s) { std::free(s); }

}  // extern "C"
