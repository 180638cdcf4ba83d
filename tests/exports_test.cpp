// The library exports exactly the C functions its public headers declare,
// and its version script lists exactly those: nothing leaks, nothing is
// missing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

#if !defined(EDCLEAN_LIBRARY_FILE) || !defined(EDCLEAN_HEADER_DIR) || !defined(EDCLEAN_MAP_DIR) || \
    !defined(EDCLEAN_DEBIAN_DIR) || !defined(EDCLEAN_PROJECT_VERSION)
#error \
    "EDCLEAN_LIBRARY_FILE, EDCLEAN_HEADER_DIR, EDCLEAN_MAP_DIR, EDCLEAN_DEBIAN_DIR and EDCLEAN_PROJECT_VERSION must name the library, its sources and its version"
#endif

namespace {

using Names = std::set<std::string>;

// The first capture of re on every line of file.
Names captured(const std::string &file, const std::regex &re) {
    std::ifstream in(file);
    EXPECT_TRUE(in.is_open()) << file;
    Names out;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, re)) out.insert(m[1]);
    }
    return out;
}

// The functions the public headers declare with EDCLEAN_API.
Names declared_functions() {
    const std::regex decl(R"(^EDCLEAN_API\b[^(]*\b([A-Za-z_][A-Za-z0-9_]*)\()");
    Names out;
    for (const char *h : {"edclean.h", "edclean_module.h"}) {
        out.merge(captured(std::string(EDCLEAN_HEADER_DIR) + "/" + h, decl));
    }
    return out;
}

// The names a version script makes global ("name;" alone on a line; the
// local "*;" is no name).
Names mapped_names(const char *map) {
    return captured(std::string(EDCLEAN_MAP_DIR) + "/" + map, std::regex(R"(^\s*([A-Za-z_][A-Za-z0-9_]*);\s*$)"));
}

// What the built library must export: the declared functions, and in the
// allocation-failure build its test hooks as well.
Names expected_exports() {
    Names out = declared_functions();
#ifdef EDCLEAN_EXPORTS_FAULT_HOOKS
    out.merge(mapped_names("edclean_fault_hooks.map"));
#endif
    return out;
}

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
        if (sscanf(line, "%15s %31s %31s %15s %15s %15s %15s %899s", num, value, size, type, bind, vis, ndx, name) !=
            8) {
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

// Each version node of a version script ("EDCLEAN_1.1 {" opens one) with
// the names it makes global.
std::map<std::string, Names> mapped_nodes(const char *map) {
    std::ifstream in(std::string(EDCLEAN_MAP_DIR) + "/" + map);
    EXPECT_TRUE(in.is_open()) << map;
    const std::regex open(R"(^(EDCLEAN_[0-9.]+)\s*\{)"), name(R"(^\s*([A-Za-z_][A-Za-z0-9_]*);\s*$)");
    std::map<std::string, Names> out;
    std::string node;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, open)) node = m[1];
        if (std::regex_search(line, m, name)) out[node].insert(m[1]);
    }
    return out;
}

// The version a node stands for: "EDCLEAN_1.1" is 1.1.0.
std::string release_of(const std::string &node) { return node.substr(node.find('_') + 1) + ".0"; }

// Major and minor of a version, as numbers compared in that order.
std::pair<int, int> major_minor(const std::string &version) {
    int major = -1, minor = -1;
    std::sscanf(version.c_str(), "%d.%d", &major, &minor);
    return {major, minor};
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
    EXPECT_EQ(names, expected_exports()) << listed;
}

TEST(Exports, TheVersionScriptListsExactlyTheDeclaredFunctions) {
    Names declared = declared_functions();
    ASSERT_FALSE(declared.empty()) << "no EDCLEAN_API declaration found in " << EDCLEAN_HEADER_DIR;
    EXPECT_EQ(mapped_names("edclean.map"), declared);
    // The test hooks are no part of the interface a header offers.
    Names hooks = mapped_names("edclean_fault_hooks.map");
    EXPECT_FALSE(hooks.empty());
    for (const std::string &h : hooks) EXPECT_EQ(declared.count(h), 0u) << h;
}

// An export joins the node of the release that first ships it, and the
// Debian symbols file says that release for it: no node is newer than the
// project, and the symbols file lists exactly the nodes' names, each with the
// version of its node; the changelog's newest entry is the project's version.
TEST(Exports, EachExportCarriesTheVersionThatAddedIt) {
    const std::string project = EDCLEAN_PROJECT_VERSION;
    std::map<std::string, Names> nodes = mapped_nodes("edclean.map");
    ASSERT_FALSE(nodes.empty());
    std::set<std::string> want;
    for (const auto &[node, names] : nodes) {
        EXPECT_LE(major_minor(release_of(node)), major_minor(project)) << node << " is newer than " << project;
        want.insert(node + "@" + node + " " + release_of(node));
        for (const std::string &n : names) want.insert(n + "@" + node + " " + release_of(node));
    }
    const std::string debian = EDCLEAN_DEBIAN_DIR;
    Names listed = captured(debian + "/libedclean1.symbols", std::regex(R"(^ (\S+@\S+ \S+)$)"));
    EXPECT_EQ(listed, want);
    std::ifstream changelog(debian + "/changelog");
    std::string first;
    std::getline(changelog, first);
    EXPECT_EQ(first.substr(0, first.find(')') + 1), "edclean (" + project + ")");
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
