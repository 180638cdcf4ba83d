#include "bounded_scan.h"

#include <edclean.h>
#include <yyjson.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "common/json_doc.h"
#include "json_text.h"

namespace edmpi {

namespace {

struct FreeString {
    void operator()(char *s) const { edclean_free_string(s); }
};

std::string_view text_of(yyjson_val *v) { return std::string_view(yyjson_get_str(v), yyjson_get_len(v)); }

// Each string of the document's array `key` (none when it is missing).
template <typename Each>
void each_path(yyjson_val *doc, const char *key, Each each) {
    yyjson_val *arr = yyjson_obj_get(doc, key);
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(arr, i, n, v) {
        if (yyjson_is_str(v)) each(text_of(v));
    }
}

void add_counts(yyjson_val *doc, Found *f) {
    f->scanned_dirs += yyjson_get_sint(yyjson_obj_get(doc, "scanned_dirs"));
    f->skipped_entries += yyjson_get_sint(yyjson_obj_get(doc, "skipped_entries"));
    yyjson_val *excluded = yyjson_obj_get(doc, "excluded");
    if (!yyjson_is_arr(excluded)) {
        f->excluded_known = false;
        return;
    }
    if (f->excluded.size() < yyjson_arr_size(excluded)) f->excluded.resize(yyjson_arr_size(excluded));
    size_t i, n;
    yyjson_val *v;
    yyjson_arr_foreach(excluded, i, n, v) f->excluded[i] += yyjson_get_sint(v);
}

}  // namespace

BoundedScan::BoundedScan(cli::Paths roots, std::string options)
    : roots_(std::move(roots)), options_(std::move(options)) {
    if (!options_.empty() && options_.back() == '}') options_.pop_back();
}

bool BoundedScan::scan(const std::vector<Subtree> &batch, long budget, Found *found, std::vector<Subtree> *next,
                       std::string *error) const {
    const std::string &root = roots_[batch.front().root];
    cli::Paths rels;
    for (const Subtree &s : batch) {
        if (!s.rel.empty()) rels.push_back(s.rel);
    }
    std::string options = options_;
    if (!rels.empty()) options += ",\"subtrees\":" + cli::json_array(rels).value_or("[]");
    options += ",\"budget\":" + std::to_string(budget) + "}";
    std::unique_ptr<char, FreeString> text(
        edclean_scan(cli::json_array({root}).value_or("[]").c_str(), options.c_str()));
    if (!text) {
        *error = edclean_last_error();
        return false;
    }
    ed::JsonDoc doc(yyjson_read(text.get(), std::strlen(text.get()), 0));
    yyjson_val *top = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(top)) {
        *error = "the library returned a document that is not a scan result";
        return false;
    }
    std::unordered_set<std::string> given;
    for (const std::string &r : rels) given.insert(root + "/" + r);
    each_path(top, "empty_dirs", [&](std::string_view p) {
        found->empty_dirs.add(p);
        if (given.count(std::string(p))) found->subtrees_empty.add(p);
    });
    each_path(top, "zero_files", [&](std::string_view p) { found->zero_files.add(p); });
    each_path(top, "unreadable_dirs", [&](std::string_view p) { found->unreadable_dirs.add(p); });
    std::unordered_set<std::string> undecided;
    each_path(top, "undecided", [&](std::string_view p) {
        found->undecided.add(p);
        undecided.emplace(p);
    });
    // Only what an undecided directory waits on counts for the frontier: a
    // subtree given back undone, or one below a directory that is not empty,
    // changes nothing there.
    each_path(top, "deferred", [&](std::string_view p) {
        if (undecided.count(std::string(p.substr(0, p.rfind('/'))))) found->deferred.add(p);
        if (p.size() > root.size() + 1) next->push_back({batch.front().root, std::string(p.substr(root.size() + 1))});
    });
    add_counts(top, found);
    return true;
}

}  // namespace edmpi
