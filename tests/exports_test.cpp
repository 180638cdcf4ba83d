// The library exports exactly its C interface: nothing leaks, nothing is
// missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#ifndef EDCLEAN_LIBRARY_FILE
#error "EDCLEAN_LIBRARY_FILE must name the built libedclean.so"
#endif

namespace {

const std::set<std::string> kExported = {
    "edclean_scan", "edclean_free_string", "edclean_delete_dirs", "edclean_delete_files",
    "edclean_last_error", "ed_strlist_init", "ed_strlist_free", "ed_strlist_push",
    "ed_strlist_contains", "ed_strdup", "ed_realpath_dup", "ed_join_path", "ed_is_hidden_name",
    "ed_path_has_dotdot", "ed_is_user_home", "ed_is_system_root", "ed_path_under_root",
    "ed_scan_tree", "ed_dir_still_empty", "ed_register_roots", "ed_clear_roots",
    "ed_is_under_scanned_root", "ed_delete_dirs_list", "ed_delete_files_list", "ed_clear_error",
    "ed_set_error",
#ifdef EDCLEAN_EXPORTS_FAULT_HOOKS
    // The allocation-failure build adds its test hooks, and nothing else.
    "edclean_fi_arm", "edclean_fi_calls", "edclean_fi_failed",
#endif
};

// Names of the defined dynamic symbols of the library, version tags dropped;
// kinds lists each as "name:kind" for the failure messages, and data names
// the ones that are not functions (nm's kinds other than T and W).
std::set<std::string> dynamic_symbols(std::string *kinds, std::string *data) {
    std::string cmd = std::string("nm -D --defined-only ") + EDCLEAN_LIBRARY_FILE;
    FILE *p = popen(cmd.c_str(), "r");
    std::set<std::string> out;
    if (!p) return out;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        char addr[64], kind[8], name[900];
        if (sscanf(line, "%63s %7s %899s", addr, kind, name) != 3) continue;
        if (kind[0] == 'A') continue;  // the version definition itself
        std::string n = name;
        n = n.substr(0, n.find('@'));
        out.insert(n);
        *kinds += n + ":" + kind + " ";
        if (kind[0] != 'T' && kind[0] != 'W') *data += n + ":" + kind + " ";
    }
    pclose(p);
    return out;
}

TEST(Exports, ExactlyTheCInterface) {
    std::string kinds, data;
    std::set<std::string> got = dynamic_symbols(&kinds, &data);
    ASSERT_FALSE(got.empty()) << "nm printed nothing for " << EDCLEAN_LIBRARY_FILE;
    EXPECT_EQ(got, kExported) << kinds;
    // Hosts reach the library only through functions: no exported variable.
    EXPECT_EQ(data, "") << "exported symbols that are not functions";
}

TEST(Exports, SonameIsMajorVersion) {
    std::string cmd = std::string("readelf -d ") + EDCLEAN_LIBRARY_FILE + " | grep SONAME";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = {0};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_NE(std::string(line).find("[libedclean.so.1]"), std::string::npos) << line;
}

}  // namespace
