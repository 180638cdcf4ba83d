#include "cli/sample.h"

#include <dirent.h>
#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>

namespace clitest {

namespace {

Names *g_names = nullptr;
size_t g_skip = 0;

int add_name(const char *path, const struct stat *, int, struct FTW *) {
    if (std::strlen(path) > g_skip) g_names->insert(path + g_skip);
    return 0;
}

}  // namespace

Names names_under(const std::string &root) {
    Names out;
    g_names = &out;
    g_skip = root.size() + 1;
    nftw(root.c_str(), add_name, 64, FTW_PHYS);
    g_names = nullptr;
    return out;
}

void plant_sample(edtest::TempTree &t, const std::string &base) {
    const std::string b = base.empty() ? "" : base + "/";
    t.file(b + "keep/data.txt", "data");
    t.dir(b + "keep/old/drafts");
    t.file(b + "notes.txt");
}

std::string sample_listing(const std::string &root) {
    return root +
           "\n"
           "  empty directories (2)\n"
           "    keep/old\n"
           "    keep/old/drafts\n"
           "  zero-byte files (1)\n"
           "    notes.txt\n"
           "\n"
           "2 empty directories, 1 zero-byte file (4 directories scanned)\n";
}

std::vector<std::pair<std::string, std::string>> slow_calls() {
    // A sanitizer build's runtime must otherwise be the first library loaded.
    const char *asan = std::getenv("ASAN_OPTIONS");
    // Appended so that options already set are kept.
    const std::string asan_options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    return {{"LD_PRELOAD", EDCLEAN_SLOW_SCAN}, {"ASAN_OPTIONS", asan_options}, {"NO_COLOR", "1"}};
}

std::vector<std::pair<std::string, std::string>> slow_calls_holding_scan(int scan, const std::string &mark) {
    std::vector<std::pair<std::string, std::string>> env = slow_calls();
    env.push_back({"EDCLEAN_SLOW_HOLD_SCAN", std::to_string(scan)});
    if (!mark.empty()) env.push_back({"EDCLEAN_SLOW_HOLD_MARK", mark});
    return env;
}

edtest::Paths still_empty(const std::string &root, const std::vector<std::string> &except) {
    std::string cmd = "find '" + root + "' -mindepth 1 -empty";
    for (const std::string &e : except) cmd += " ! -name '" + e + "'";
    // NUL separators keep a name with a newline whole, and sorting is needed because find promises
    // no order.
    cmd += " -print0 | sort -z";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("popen find");
    std::string all;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
    pclose(p);
    edtest::Paths out;
    for (size_t b = 0, e; (e = all.find('\0', b)) != std::string::npos; b = e + 1) out.push_back(all.substr(b, e - b));
    return out;
}

Result unjournaled(Result r) {
    // The match stops before a carriage return or newline, so line endings survive in terminal
    // output too.
    static const std::regex journal(" Journal: [^\r\n]*");
    r.out = std::regex_replace(r.out, journal, "");
    r.err = std::regex_replace(r.err, journal, "");
    return r;
}

std::vector<std::string> StateHome::journals() const {
    std::vector<std::string> out;
    // If the directory cannot be opened the pointer is null, closedir is not called and the result
    // is empty.
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir().c_str()), closedir);
    while (struct dirent *de = d ? readdir(d.get()) : nullptr) {
        if (de->d_name[0] != '.') out.push_back(dir() + "/" + de->d_name);
    }
    return out;
}

size_t occurrences(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    // The search resumes after each match, so "aa" occurs once in "aaa"; needle must not be empty,
    // or the position would never advance.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) n++;
    return n;
}

}  // namespace clitest
