// What a clean did, entry by entry: printed as it goes with --verbose, and
// as one JSON document at the end with --json.
#ifndef EDCLEAN_CLI_CLEAN_REPORT_H
#define EDCLEAN_CLI_CLEAN_REPORT_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base.h"

namespace cli {

class CleanReport {
public:
    // verbose_out: where each removed path is printed; nullptr: nowhere.
    // for_document: the entries are kept for document(); without it, a
    // removed path is not held once printed.
    CleanReport(std::FILE *verbose_out, bool for_document) : verbose_out_(verbose_out), for_document_(for_document) {}

    void removed(const std::string &path, Kind kind);
    // code: the library's code when it refused (edclean_remove), else the
    // program's own (clean/reasons.h); message: the library's message, else
    // the program's words.
    void kept(const std::string &path, Kind kind, const std::string &code, const std::string &message);

    // {"removed":[{"path":P,"type":"directory"|"file"},...],
    //  "kept":[{"path":P,"type":T,"reason":CODE,"message":M},...],
    //  "journal":J|null}
    // in the order of the run; nullopt when it cannot be written. Only
    // for_document.
    std::optional<std::string> document(const std::string *journal) const;

private:
    struct Outcome {
        std::string path;
        Kind kind;
        std::string code, message;
    };
    std::FILE *verbose_out_;
    bool for_document_;
    std::vector<Outcome> removed_, kept_;
};

}  // namespace cli

#endif
