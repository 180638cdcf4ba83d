#include "support/bounded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace edtest {

namespace {

std::string parent_of(const std::string &p) { return p.substr(0, p.rfind('/')); }

// p is at or below dir.
bool at_or_below(const std::string &p, const std::string &dir) {
    return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
}

}  // namespace

BoundedPicture::BoundedPicture(std::string root, long budget, std::string more)
    : root_(std::move(root)), budget_(budget), more_(std::move(more)) {}

std::string BoundedPicture::call(const Paths &roots, const std::string &options) {
    calls_++;
    return scan_of(roots, options);
}

void BoundedPicture::scan_root() { record(call({root_}, "{\"budget\":" + std::to_string(budget_) + more_ + "}")); }

void BoundedPicture::record(const std::string &text) {
    if (text.compare(0, 5, "NULL:") == 0) return;
    ScanDoc d = parse_doc(text);
    EXPECT_GE(d.scanned_dirs, 0) << text;
    EXPECT_LE(d.scanned_dirs, budget_) << "more directories entered than the budget allows: " << text;
    for (const std::string &u : d.undecided) {
        EXPECT_EQ(std::count(d.empty_dirs.begin(), d.empty_dirs.end(), u), 0) << "undecided and empty: " << u;
    }
    for (const std::string &deferred : d.deferred) {
        for (const Paths *listed : {&d.empty_dirs, &d.zero_files, &d.undecided}) {
            for (const std::string &p : *listed) {
                EXPECT_FALSE(at_or_below(p, deferred)) << p << " is listed, yet " << deferred << " was deferred";
            }
        }
    }
    for (const Paths *listed : {&d.empty_dirs, &d.undecided}) {
        for (const std::string &p : *listed) EXPECT_TRUE(entered_.insert(p).second) << p << " decided by two calls";
    }
    decided_empty_.insert(d.empty_dirs.begin(), d.empty_dirs.end());
    zero_files_.insert(d.zero_files.begin(), d.zero_files.end());
    undecided_.insert(d.undecided.begin(), d.undecided.end());
    waiting_.insert(d.undecided.begin(), d.undecided.end());
    waiting_.insert(d.deferred.begin(), d.deferred.end());
    pending_.insert(pending_.end(), d.deferred.begin(), d.deferred.end());
    scanned_dirs_ += d.scanned_dirs;
}

void BoundedPicture::rescan_deferred(Rerun how) {
    const std::string bound = "\"budget\":" + std::to_string(budget_) + more_;
    while (!pending_.empty() && calls_ < 100000) {
        Paths batch;
        if (how == Rerun::all_subtrees_at_once) {
            batch.swap(pending_);
        } else {
            batch.push_back(pending_.back());
            pending_.pop_back();
        }
        if (how == Rerun::each_as_its_own_root) {
            record(call(batch, "{" + bound + "}"));
            continue;
        }
        Paths rel;
        for (const std::string &p : batch) rel.push_back(p.substr(root_.size() + 1));
        record(call({root_}, "{\"subtrees\":" + json_array(rel) + "," + bound + "}"));
    }
}

PathSet BoundedPicture::empty_dirs() const {
    std::map<std::string, Paths> waits_on;
    for (const std::string &w : waiting_) waits_on[parent_of(w)].push_back(w);
    std::map<std::string, bool> known;
    std::function<bool(const std::string &)> empty = [&](const std::string &p) {
        if (decided_empty_.count(p)) return true;
        if (!undecided_.count(p)) return false;
        auto k = known.find(p);
        if (k != known.end()) return k->second;
        bool all = true;
        for (const std::string &c : waits_on[p]) all = all && empty(c);
        return known[p] = all;
    };
    PathSet out = decided_empty_;
    for (const std::string &u : undecided_) {
        if (empty(u)) out.insert(u);
    }
    return out;
}

}  // namespace edtest
