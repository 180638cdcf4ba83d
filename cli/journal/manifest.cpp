#include "journal/manifest.h"

#include <fcntl.h>
#include <unistd.h>
#include <yyjson.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <new>

#include "base.h"
#include "common/fd.h"
#include "common/json_doc.h"
#include "common/plain_path.h"
#include "json_text.h"
#include "path_tree.h"

namespace cli {

namespace {

std::string errno_text(const std::string &what) { return what + ": " + std::strerror(errno); }

std::string str_of(yyjson_val *v) { return std::string(yyjson_get_str(v), yyjson_get_len(v)); }

// The journal's path as the manifest at manifest_path holds it.
std::string held_path(const std::string &manifest_path, const std::string &journal) {
    return parent_of(journal) == parent_of(manifest_path) ? base_name(journal) : journal;
}

bool add_strings(yyjson_mut_doc *d, yyjson_mut_val *o, const char *key, const std::vector<std::string> &list) {
    yyjson_mut_val *arr = yyjson_mut_arr(d);
    bool ok = yyjson_mut_obj_add_val(d, o, key, arr);
    for (const std::string &s : list) ok = ok && yyjson_mut_arr_add_strncpy(d, arr, s.data(), s.size());
    return ok;
}

// The manifest as one line; nullopt when a string in it is not UTF-8.
std::optional<std::string> manifest_line(const Manifest &m) {
    ed::JsonMutDoc doc(yyjson_mut_doc_new(nullptr));
    if (!doc) throw std::bad_alloc();
    yyjson_mut_doc *d = doc.get();
    yyjson_mut_val *o = yyjson_mut_obj(d);
    yyjson_mut_doc_set_root(d, o);
    bool ok = yyjson_mut_obj_add_str(d, o, "manifest", "edclean-run") &&
              yyjson_mut_obj_add_int(d, o, "format", kManifestFormat) &&
              yyjson_mut_obj_add_str(d, o, "version", EDCLEAN_VERSION) &&
              yyjson_mut_obj_add_strncpy(d, o, "run", m.run.data(), m.run.size()) &&
              yyjson_mut_obj_add_int(d, o, "started_ns", m.started_ns) &&
              yyjson_mut_obj_add_strncpy(d, o, "host", m.host.data(), m.host.size()) &&
              add_strings(d, o, "roots", m.roots) && add_strings(d, o, "options", m.options) &&
              yyjson_mut_obj_add_int(d, o, "ranks", m.ranks) && yyjson_mut_obj_add_bool(d, o, "finished", m.finished);
    yyjson_mut_val *list = yyjson_mut_arr(d);
    ok = ok && yyjson_mut_obj_add_val(d, o, "journals", list);
    for (const ManifestJournal &j : m.journals) {
        yyjson_mut_val *e = yyjson_mut_obj(d);
        std::string path = held_path(m.path, j.path);
        ok = ok && yyjson_mut_arr_append(list, e) && yyjson_mut_obj_add_int(d, e, "rank", j.rank) &&
             yyjson_mut_obj_add_int(d, e, "attempt", j.attempt) &&
             yyjson_mut_obj_add_strncpy(d, e, "host", j.host.data(), j.host.size()) &&
             yyjson_mut_obj_add_strncpy(d, e, "path", path.data(), path.size());
    }
    if (!ok) throw std::bad_alloc();  // adding to a document fails only for memory
    std::optional<std::string> text = write_compact(d);
    return text ? std::optional<std::string>(*text + "\n") : std::nullopt;
}

bool get_int(yyjson_val *v, int64_t *out) {
    if (!yyjson_is_int(v) || (yyjson_is_uint(v) && yyjson_get_uint(v) > static_cast<uint64_t>(INT64_MAX))) {
        return false;
    }
    *out = yyjson_is_uint(v) ? static_cast<int64_t>(yyjson_get_uint(v)) : yyjson_get_sint(v);
    return true;
}

bool get_nonnegative(yyjson_val *v, int *out) {
    int64_t n = 0;
    if (!get_int(v, &n) || n < 0 || n > INT_MAX) return false;
    *out = static_cast<int>(n);
    return true;
}

bool get_strings(yyjson_val *arr, std::vector<std::string> *out) {
    if (!yyjson_is_arr(arr)) return false;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        if (!yyjson_is_str(v)) return false;
        out->push_back(str_of(v));
    }
    return true;
}

// A journal's path: absolute, or relative and below the manifest's
// directory; plain either way (no empty, "." or ".." component).
bool journal_path_ok(const std::string &p) {
    if (p.empty()) return false;
    std::string abs = p[0] == '/' ? p : "/" + p;
    return ed::is_plain_absolute(abs.data(), abs.size());
}

bool read_journals(yyjson_val *arr, Manifest *m) {
    if (!yyjson_is_arr(arr)) return false;
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        ManifestJournal j;
        yyjson_val *host = yyjson_obj_get(v, "host"), *path = yyjson_obj_get(v, "path");
        if (!get_nonnegative(yyjson_obj_get(v, "rank"), &j.rank) ||
            !get_nonnegative(yyjson_obj_get(v, "attempt"), &j.attempt) || !yyjson_is_str(host) ||
            !yyjson_is_str(path)) {
            return false;
        }
        j.host = str_of(host);
        j.path = str_of(path);
        if (!journal_path_ok(j.path)) return false;
        m->journals.push_back(std::move(j));
    }
    return true;
}

// The members of a manifest of the known format.
bool read_members(yyjson_val *o, Manifest *m) {
    yyjson_val *run = yyjson_obj_get(o, "run"), *version = yyjson_obj_get(o, "version");
    yyjson_val *host = yyjson_obj_get(o, "host"), *finished = yyjson_obj_get(o, "finished");
    if (!yyjson_is_str(run) || !yyjson_is_str(version) || !yyjson_is_str(host) || !yyjson_is_bool(finished) ||
        !get_int(yyjson_obj_get(o, "started_ns"), &m->started_ns) ||
        !get_nonnegative(yyjson_obj_get(o, "ranks"), &m->ranks) ||
        !get_strings(yyjson_obj_get(o, "roots"), &m->roots) ||
        !get_strings(yyjson_obj_get(o, "options"), &m->options) || !read_journals(yyjson_obj_get(o, "journals"), m)) {
        return false;
    }
    m->run = str_of(run);
    m->version = str_of(version);
    m->host = str_of(host);
    m->finished = yyjson_get_bool(finished);
    for (const std::string &r : m->roots) {
        if (!ed::is_plain_absolute(r.data(), r.size())) return false;
    }
    return true;
}

// The object on the first line of text, or nullptr.
ed::JsonDoc first_line(const std::string &text) {
    size_t end = text.find('\n');
    return ed::JsonDoc(yyjson_read(text.data(), end == std::string::npos ? text.size() : end, 0));
}

// Why the journal cannot be part of the run, or "" when it can.
std::string misfit(const Manifest &m, const ManifestJournal &mj, const JournalFile &j) {
    if (j.run != m.run) return "it is not a journal of this run";
    if (j.rank != mj.rank || j.attempt != mj.attempt) {
        return "it is not the journal of rank " + std::to_string(mj.rank) +
               (mj.attempt ? " in attempt " + std::to_string(mj.attempt) : "");
    }
    return "";
}

// How much an entry's record tells of what happened to it: a removal, then
// an entry in hand, then one kept.
int weight(Fate f) { return f == Fate::removed ? 2 : f == Fate::unknown ? 1 : 0; }

}  // namespace

std::string Manifest::journal_path(const ManifestJournal &j) const {
    return j.path[0] == '/' ? j.path : parent_of(path) + "/" + j.path;
}

std::string manifest_name(const std::string &run) { return run + ".manifest.json"; }

bool write_manifest(const Manifest &m, std::string *error) {
    std::optional<std::string> text = manifest_line(m);
    if (!text) {
        *error = "the manifest cannot hold a name in it (not UTF-8)";
        return false;
    }
    const std::string dir = parent_of(m.path), name = base_name(m.path);
    ed::Fd dfd = open_own_dir(dir, error);
    if (!dfd.ok()) return false;
    const std::string temp = "." + name + "." + std::to_string(getpid()) + ".tmp";
    ed::Fd fd(openat(dfd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok()) {
        *error = errno_text("cannot create " + dir + "/" + temp);
        return false;
    }
    bool ok = write_whole(fd.get(), *text) && fsync(fd.get()) == 0 &&
              renameat(dfd.get(), temp.c_str(), dfd.get(), name.c_str()) == 0;
    if (!ok) {
        *error = errno_text("cannot write the manifest " + m.path);
        unlinkat(dfd.get(), temp.c_str(), 0);
        return false;
    }
    if (fsync(dfd.get()) != 0) {
        *error = errno_text("cannot flush the directory of " + m.path);
        return false;
    }
    return true;
}

bool is_manifest_text(const std::string &text) {
    ed::JsonDoc doc = first_line(text);
    yyjson_val *o = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    return yyjson_is_obj(o) && yyjson_obj_get(o, "manifest") != nullptr;
}

std::optional<Manifest> read_manifest(const std::string &path, std::string *error) {
    std::optional<std::string> text = read_own_file(path, Reading::whole, error);
    if (!text) return std::nullopt;
    ed::JsonDoc doc = first_line(*text);
    yyjson_val *o = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(o) || !yyjson_equals_str(yyjson_obj_get(o, "manifest"), "edclean-run")) {
        *error = "not an edclean run's manifest";
        return std::nullopt;
    }
    int64_t format = 0;
    if (!get_int(yyjson_obj_get(o, "format"), &format)) {
        *error = "a manifest without its format";
        return std::nullopt;
    }
    if (format != kManifestFormat) {
        *error = "a manifest of format " + std::to_string(format) + ", which this edclean does not read (it reads " +
                 std::to_string(kManifestFormat) + ")";
        return std::nullopt;
    }
    Manifest m;
    m.path = path;
    if (!read_members(o, &m)) {
        *error = "a manifest with a member missing or of the wrong type";
        return std::nullopt;
    }
    return m;
}

std::optional<RunRecord> read_run(const std::string &path, std::string *error) {
    std::optional<Manifest> m = read_manifest(path, error);
    if (!m) return std::nullopt;
    RunRecord run{std::move(*m), {}};
    for (const ManifestJournal &mj : run.manifest.journals) {
        const std::string where = run.manifest.journal_path(mj);
        std::string why;
        std::optional<JournalFile> j = read_journal(where, &why);
        if (j) why = misfit(run.manifest, mj, *j);
        if (!why.empty()) {
            *error = "its journal " + where + " of rank " + std::to_string(mj.rank) + " cannot be used: " + why;
            return std::nullopt;
        }
        run.journals.push_back(std::move(*j));
    }
    return run;
}

JournalFile merged_journal(const RunRecord &run) {
    JournalFile out;
    out.path = run.manifest.path;
    out.version = run.manifest.version;
    out.started_ns = run.manifest.started_ns;
    out.roots = run.manifest.roots;
    out.host = run.manifest.host;
    out.run = run.manifest.run;
    std::map<std::string, size_t> at;  // path -> its entry in out
    for (const JournalFile &j : run.journals) {
        for (const std::string &p : j.problems) out.problems.push_back(j.path + ": " + p);
        for (const JournalEntry &e : j.entries) {
            Recorded r = j.result_of(e);
            auto [it, fresh] = at.try_emplace(e.path, out.entries.size());
            if (!fresh && weight(r.fate) <= weight(out.result_of(out.entries[it->second]).fate)) continue;
            JournalEntry copy = e;
            copy.n = fresh ? static_cast<long long>(out.entries.size()) + 1 : out.entries[it->second].n;
            out.results.erase(copy.n);
            if (r.fate != Fate::unknown) out.results[copy.n] = r;
            if (fresh)
                out.entries.push_back(std::move(copy));
            else
                out.entries[it->second] = std::move(copy);
        }
    }
    return out;
}

std::vector<JournalSummary> manifests_in(const std::string &dir, Reading reading) {
    std::vector<JournalSummary> out;
    for (const std::string &path : files_in(dir, ".manifest.json")) {
        std::string error;
        std::optional<RunRecord> run = reading == Reading::whole ? read_run(path, &error) : std::nullopt;
        std::optional<Manifest> m = run ? std::optional<Manifest>(run->manifest) : read_manifest(path, &error);
        if (!m || (reading == Reading::whole && !run)) continue;
        JournalSummary s;
        if (run) {
            s = summary_of(merged_journal(*run));
        } else {
            s.path = path;
            s.started_ns = m->started_ns;
            s.roots = m->roots;
        }
        for (const ManifestJournal &j : m->journals) {
            if (parent_of(m->journal_path(j)) == dir) s.parts.push_back(m->journal_path(j));
        }
        out.push_back(std::move(s));
    }
    sort_by_start(&out);
    return out;
}

}  // namespace cli
