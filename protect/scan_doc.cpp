#include "protect/scan_doc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/json_doc.h"
#include "protect/json_read.h"
#include "protect/mount_rules.h"

namespace edp {

namespace {

constexpr const char *kRemoteCode = "remote_file_system";
constexpr const char *kRemoteReason = "network or FUSE file system";

bool add_string(yyjson_mut_doc *doc, yyjson_mut_val *arr, const std::string &s) {
    return yyjson_mut_arr_add_strncpy(doc, arr, s.data(), s.size());
}

yyjson_mut_val *string_list(yyjson_mut_doc *doc, const Paths &paths) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    for (const std::string &p : paths) {
        if (!arr || !add_string(doc, arr, p)) return nullptr;
    }
    return arr;
}

bool put(yyjson_mut_doc *doc, yyjson_mut_val *obj, const char *key, yyjson_mut_val *val) {
    return val && yyjson_mut_obj_put(obj, yyjson_mut_str(doc, key), val);
}

// {"path":P,"code":C,"reason":R} for each entry left alone, or {C:N,...}.
yyjson_mut_val *protected_member(yyjson_mut_doc *doc, const std::vector<LeftAlone> &left, bool counts) {
    if (counts) {
        std::map<std::string, int64_t> by_code;
        for (const LeftAlone &l : left) by_code[l.why.code]++;
        yyjson_mut_val *obj = yyjson_mut_obj(doc);
        for (const auto &[code, n] : by_code) {
            if (!obj ||
                !yyjson_mut_obj_add(obj, yyjson_mut_strncpy(doc, code.data(), code.size()), yyjson_mut_sint(doc, n)))
                return nullptr;
        }
        return obj;
    }
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    for (const LeftAlone &l : left) {
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, arr);
        if (!o || !yyjson_mut_obj_add_strncpy(doc, o, "path", l.path.data(), l.path.size()) ||
            !yyjson_mut_obj_add_str(doc, o, "code", l.why.code) ||
            !yyjson_mut_obj_add_str(doc, o, "reason", l.why.reason)) {
            return nullptr;
        }
    }
    return arr;
}

// One object per own pattern that left something out.
yyjson_mut_val *names_member(yyjson_mut_doc *doc, const std::vector<OwnPattern> &own, yyjson_val *excluded) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    for (size_t i = 0; arr && i < own.size(); i++) {
        int64_t n = yyjson_get_sint(yyjson_arr_get(excluded, i));
        if (n <= 0) continue;
        yyjson_mut_val *o = yyjson_mut_arr_add_obj(doc, arr);
        if (!o || !yyjson_mut_obj_add_strncpy(doc, o, "pattern", own[i].pattern.data(), own[i].pattern.size()) ||
            !yyjson_mut_obj_add_str(doc, o, "code", own[i].code) ||
            !yyjson_mut_obj_add_str(doc, o, "reason", own[i].reason) || !yyjson_mut_obj_add_int(doc, o, "count", n)) {
            return nullptr;
        }
    }
    return arr;
}

// The counts of the host's own patterns: those after the policy's.
yyjson_mut_val *host_counts(yyjson_mut_doc *doc, yyjson_val *excluded, size_t own) {
    yyjson_mut_val *arr = yyjson_mut_arr(doc);
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(excluded, i, n, v) {
        if (i >= own && (!arr || !yyjson_mut_arr_add_val(arr, yyjson_val_mut_copy(doc, v)))) return nullptr;
    }
    return arr;
}

}  // namespace

std::vector<OwnPattern> own_patterns(const edclean_protect &run, const Paths &roots) {
    std::vector<OwnPattern> out;
    auto add = [&out](const std::string &p, const char *code, const char *reason) {
        for (const OwnPattern &o : out) {
            if (o.pattern == p) return;
        }
        out.push_back(OwnPattern{p, code, reason});
    };
    for (const NameRule &r : run.facts.names) add(r.glob, r.why.code, r.why.reason);
    if (!run.enter_remote) {
        for (const std::string &p : mount_exclusions(roots, remote_mounts_inside(roots)))
            add(p, kRemoteCode, kRemoteReason);
    }
    return out;
}

std::optional<CoreScan> core_scan(const char *host_options, const std::vector<OwnPattern> &own) {
    const char *text = host_options && *host_options ? host_options : "{}";
    ed::JsonDoc in(read_json(text));
    yyjson_val *host = yyjson_doc_get_root(in.get());
    if (!yyjson_is_obj(host)) return std::nullopt;
    yyjson_val *exclude = yyjson_obj_get(host, "exclude");
    std::optional<Paths> theirs = exclude ? string_array(exclude) : Paths{};
    if (!theirs) return std::nullopt;
    CoreScan ask;
    ask.host_report = flag_value(yyjson_obj_get(host, "report_skipped"), false);
    ask.counts = flag_value(yyjson_obj_get(host, "protected_counts"), false);
    ed::JsonMutDoc out(yyjson_mut_doc_new(json_alc()));
    yyjson_mut_val *obj = out ? yyjson_mut_obj(out.get()) : nullptr;
    if (!obj) throw std::bad_alloc();
    yyjson_mut_doc_set_root(out.get(), obj);
    std::vector<std::string> seen;
    yyjson_obj_iter it;
    yyjson_obj_iter_init(host, &it);
    while (yyjson_val *k = yyjson_obj_iter_next(&it)) {
        std::string key(yyjson_get_str(k), yyjson_get_len(k));
        if (key == "exclude" || key == "report_skipped" || key == "protected_counts") continue;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        if (!yyjson_mut_obj_add(obj, yyjson_val_mut_copy(out.get(), k),
                                yyjson_val_mut_copy(out.get(), yyjson_obj_iter_get_val(k))))
            throw std::bad_alloc();
    }
    Paths patterns;
    for (const OwnPattern &o : own) patterns.push_back(o.pattern);
    patterns.insert(patterns.end(), theirs->begin(), theirs->end());
    if (!put(out.get(), obj, "exclude", string_list(out.get(), patterns)) ||
        !yyjson_mut_obj_add_true(out.get(), obj, "report_skipped"))
        throw std::bad_alloc();
    ask.options = written_text(yyjson_mut_write_opts(out.get(), 0, json_alc(), nullptr, nullptr));
    return ask;
}

std::optional<Paths> canonical_roots(const char *dirs_json) {
    if (!dirs_json) return std::nullopt;
    ed::JsonDoc in(read_json(dirs_json));
    std::optional<Paths> given = string_array(yyjson_doc_get_root(in.get()));
    if (!given) return std::nullopt;
    Paths out;
    for (const std::string &g : *given) {
        char real[PATH_MAX];
        if (g.find('\0') == std::string::npos && realpath(g.c_str(), real)) out.push_back(real);
    }
    return out;
}

char *narrowed(const char *core_doc, const CoreScan &ask, const std::vector<OwnPattern> &own, const Paths &roots,
               edclean_protect *run) {
    ed::JsonDoc in(read_json(core_doc));
    yyjson_val *root = yyjson_doc_get_root(in.get());
    std::optional<Paths> dirs = string_array(yyjson_obj_get(root, "empty_dirs"));
    std::optional<Paths> files = string_array(yyjson_obj_get(root, "zero_files"));
    yyjson_val *excluded = yyjson_obj_get(root, "excluded");
    if (!dirs || !files) return nullptr;
    // The roots are what was asked about, never an answer; a later removal
    // on this run keeps them too.
    auto is_root = [&roots](const std::string &p) { return std::find(roots.begin(), roots.end(), p) != roots.end(); };
    std::erase_if(*dirs, is_root);
    std::erase_if(*files, is_root);
    Paths &anchors = run->facts.anchors;
    for (const std::string &r : roots) {
        if (std::find(anchors.begin(), anchors.end(), r) == anchors.end()) anchors.push_back(r);
    }
    Policy policy(&run->facts);
    std::vector<LeftAlone> left = drop_protected(&*dirs, &*files, &policy);
    ed::JsonMutDoc out(yyjson_doc_mut_copy(in.get(), json_alc()));
    yyjson_mut_val *obj = yyjson_mut_doc_get_root(out.get());
    if (!obj) throw std::bad_alloc();
    bool ok = yyjson_mut_obj_replace(obj, yyjson_mut_str(out.get(), "empty_dirs"), string_list(out.get(), *dirs)) &&
              yyjson_mut_obj_replace(obj, yyjson_mut_str(out.get(), "zero_files"), string_list(out.get(), *files));
    if (ok && ask.host_report && excluded) {
        ok = yyjson_mut_obj_replace(obj, yyjson_mut_str(out.get(), "excluded"),
                                    host_counts(out.get(), excluded, own.size()));
    }
    if (ok && !ask.host_report) {
        for (const char *k : {"unreadable_dirs", "skipped_entries", "excluded"}) yyjson_mut_obj_remove_key(obj, k);
    }
    ok = ok && put(out.get(), obj, "protected", protected_member(out.get(), left, ask.counts)) &&
         put(out.get(), obj, "protected_names", names_member(out.get(), own, excluded));
    char *s = ok ? yyjson_mut_write_opts(out.get(), 0, json_alc(), nullptr, nullptr) : nullptr;
    if (!s) throw std::bad_alloc();
    return s;
}

}  // namespace edp
