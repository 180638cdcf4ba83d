// Reads a scan document on standard input and writes it again with each
// path list in byte order, through the program's own JSON writer: the form
// edclean-mpi writes, so that the two documents compare byte for byte.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "findings.h"
#include "scan/scan_json.h"

int main() {
    std::string doc((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::optional<cli::Findings> f = cli::read_findings(doc);
    if (!f) {
        std::fputs("sorted_lists: not a scan document\n", stderr);
        return 1;
    }
    for (cli::Paths *l : {&f->empty_dirs, &f->zero_files, &f->unreadable_dirs}) std::sort(l->begin(), l->end());
    std::optional<std::string> out = cli::with_lists(doc, *f);
    if (!out) return 1;
    std::printf("%s\n", out->c_str());
    return 0;
}
