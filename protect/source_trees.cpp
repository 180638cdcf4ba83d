#include "protect/source_trees.h"

namespace edp {

namespace {

// Manifests by their name; each reason names the manifest.
struct Manifest {
    const char *name;
    const char *reason;
};
const Manifest kManifests[] = {
    {"pyproject.toml", "source tree (pyproject.toml)"},
    {"setup.py", "source tree (setup.py)"},
    {"setup.cfg", "source tree (setup.cfg)"},
    {"Cargo.toml", "source tree (Cargo.toml)"},
    {"go.mod", "source tree (go.mod)"},
    {"CMakeLists.txt", "source tree (CMakeLists.txt)"},
    {"meson.build", "source tree (meson.build)"},
    {"configure.ac", "source tree (configure.ac)"},
    {"Makefile.am", "source tree (Makefile.am)"},
    {"pom.xml", "source tree (pom.xml)"},
    {"Gemfile", "source tree (Gemfile)"},
    {"composer.json", "source tree (composer.json)"},
    {"mix.exs", "source tree (mix.exs)"},
    {"dune-project", "source tree (dune-project)"},
    {"alembic.ini", "source tree (alembic.ini)"},
    {"stack.yaml", "source tree (stack.yaml)"},
    {"build.sbt", "source tree (build.sbt)"},
    {"Package.swift", "source tree (Package.swift)"},
};

// Manifests known by a pattern of their name.
const Manifest kManifestGlobs[] = {
    {"build.gradle*", "source tree (build.gradle)"}, {"*.cabal", "source tree (*.cabal)"},
    {"*.csproj", "source tree (*.csproj)"},          {"*.sln", "source tree (*.sln)"},
    {"*.gemspec", "source tree (*.gemspec)"},
};

// A package.json names a package; one without "name" (a folder's npm
// settings) makes no project.
bool names_a_package(const DirView &v) {
    return v.kind("package.json") == 'f' && v.head("package.json", 65536).find("\"name\"") != std::string::npos;
}

}  // namespace

const char *source_manifest(const DirView &v) {
    for (const Manifest &m : kManifests) {
        if (v.kind(m.name) == 'f') return m.reason;
    }
    for (const Manifest &m : kManifestGlobs) {
        if (v.any("", m.name, 'f')) return m.reason;
    }
    if (names_a_package(v)) return "source tree (package.json)";
    if (v.kind("conf.py") == 'f' && v.kind("index.rst") == 'f') return "source tree (Sphinx conf.py)";
    return nullptr;
}

bool is_build_output(const DirView &v) {
    for (const char *marker : {"CMakeCache.txt", "build.ninja", "config.status", "CACHEDIR.TAG"}) {
        if (v.kind(marker) == 'f') return true;
    }
    return false;
}

}  // namespace edp
