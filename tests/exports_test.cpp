// The library exports exactly its C interface: nothing leaks, nothing is
// missing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#ifndef EDCLEAN_LIBRARY_FILE
#error "EDCLEAN_LIBRARY_FILE must name the built libedclean.so"
#endif

namespace {

const std::set<std::string> kExported = {
    "edclean_scan", "edclean_free_string", "edclean_delete_dirs", "edclean_delete_files",
    "edclean_remove", "edclean_last_error", "ed_strlist_init", "ed_strlist_free", "ed_strlist_push",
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

// The library's defined dynamic symbols, version tags dropped, each with its
// ELF type (FUNC, OBJECT, TLS, ...) as readelf prints it.
std::map<std::string, std::string> dynamic_symbols() {
    std::string cmd = std::string("readelf -W --dyn-syms ") + EDCLEAN_LIBRARY_FILE;
    FILE *p = popen(cmd.c_str(), "r");
    std::map<std::string, std::string> out;
    if (!p) return out;
    char line[1024];
    while (fgets(line, sizeof line, p)) {
        // Num: Value Size Type Bind Vis Ndx Name
        char num[16], value[32], size[32], type[16], bind[16], vis[16], ndx[16], name[900];
        if (sscanf(line, "%15s %31s %31s %15s %15s %15s %15s %899s", num, value, size, type, bind, vis, ndx,
                   name) != 8) {
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(num[0]))) continue;  // the table's headings
        std::string section = ndx;
        if (section == "UND" || section == "ABS") continue;  // imports, and the version definition
        std::string n = name;
        out[n.substr(0, n.find('@'))] = type;
    }
    pclose(p);
    return out;
}

bool is_data(const std::string &type) { return type == "OBJECT" || type == "TLS" || type == "COMMON"; }

TEST(Exports, ExactlyTheCInterface) {
    std::map<std::string, std::string> got = dynamic_symbols();
    ASSERT_FALSE(got.empty()) << "readelf printed nothing for " << EDCLEAN_LIBRARY_FILE;
    std::set<std::string> names;
    std::string listed;
    for (const auto &[name, type] : got) {
        names.insert(name);
        listed += name + ":" + type + " ";
    }
    EXPECT_EQ(names, kExported) << listed;
}

TEST(Exports, NoExportedSymbolIsData) {
    std::map<std::string, std::string> got = dynamic_symbols();
    ASSERT_FALSE(got.empty()) << "readelf printed nothing for " << EDCLEAN_LIBRARY_FILE;
    // Hosts reach the library only through functions: no exported variable,
    // thread-local or common block.
    std::string data;
    for (const auto &[name, type] : got) {
        if (is_data(type)) data += name + ":" + type + " ";
    }
    EXPECT_EQ(data, "") << "exported symbols that are data";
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
