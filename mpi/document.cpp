#include "document.h"

#include <mpi.h>

#include <algorithm>

#include "merge.h"
#include "wire.h"

namespace edmpi {

namespace {

long long sum_at_root(long long v) {
    long long total = 0;
    MPI_Reduce(&v, &total, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    return total;
}

void write_list(const PathList &mine, const PathList *extra, const cli::Paths &roots, std::FILE *out) {
    std::string buf = "[";
    bool first = true;
    merge_lists(mine, extra, Order::bytes, [&](std::string_view p) {
        if (std::find(roots.begin(), roots.end(), p) != roots.end()) return;
        if (!first) buf += ',';
        first = false;
        append_json_string(&buf, p);
        if (buf.size() > (1 << 16)) {
            std::fwrite(buf.data(), 1, buf.size(), out);
            buf.clear();
        }
    });
    buf += ']';
    if (out) std::fwrite(buf.data(), 1, buf.size(), out);
}

// A DIR itself is never listed, as edclean never lists one.
void write_document(Found *f, const PathList *settled, const Totals &t, const cli::Paths &roots, std::FILE *out) {
    if (out) std::fputs("{\"empty_dirs\":", out);
    write_list(f->empty_dirs, settled, roots, out);
    if (out) std::fputs(",\"zero_files\":", out);
    write_list(f->zero_files, nullptr, {}, out);
    if (out) std::fprintf(out, ",\"scanned_dirs\":%lld,\"unreadable_dirs\":", t.scanned_dirs);
    write_list(f->unreadable_dirs, nullptr, {}, out);
    if (!out) return;
    std::fprintf(out, ",\"skipped_entries\":%lld", t.skipped_entries);
    if (t.excluded) {
        std::string counts;
        for (long long c : *t.excluded) counts += (counts.empty() ? "" : ",") + std::to_string(c);
        std::fprintf(out, ",\"excluded\":[%s]", counts.c_str());
    }
    std::fputs("}\n", out);
}

long long write_paths(const Listing &how, const PathList &mine, const PathList *extra, Order order, std::FILE *out) {
    long long with_newline = 0;
    char end = how.form == Form::print0 ? '\0' : '\n';
    merge_lists(mine, extra, order, [&](std::string_view p) {
        if (std::find(how.roots.begin(), how.roots.end(), p) != how.roots.end()) return;
        if (end == '\n' && p.find('\n') != std::string_view::npos) {
            with_newline++;
            return;
        }
        std::fwrite(p.data(), 1, p.size(), out);
        std::fputc(end, out);
    });
    return with_newline;
}

}  // namespace

void append_json_string(std::string *out, std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    out->push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                *out += "\\\"";
                break;
            case '\\':
                *out += "\\\\";
                break;
            case '\b':
                *out += "\\b";
                break;
            case '\f':
                *out += "\\f";
                break;
            case '\n':
                *out += "\\n";
                break;
            case '\r':
                *out += "\\r";
                break;
            case '\t':
                *out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    *out += "\\u00";
                    out->push_back(hex[c >> 4]);
                    out->push_back(hex[c & 15]);
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

Totals sum_counts(const Found &f, const PathList &settled, size_t patterns) {
    Totals t;
    t.scanned_dirs = sum_at_root(f.scanned_dirs);
    t.skipped_entries = sum_at_root(f.skipped_entries);
    t.empty_dirs = sum_at_root(static_cast<long long>(f.empty_dirs.size() + settled.size()));
    t.zero_files = sum_at_root(static_cast<long long>(f.zero_files.size()));
    t.unreadable_dirs = sum_at_root(static_cast<long long>(f.unreadable_dirs.size()));
    int known = f.excluded_known ? 1 : 0, all_known = 0;
    MPI_Allreduce(&known, &all_known, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    std::vector<long long> mine = f.excluded, total(patterns, 0);
    mine.resize(patterns, 0);
    MPI_Reduce(mine.data(), total.data(), static_cast<int>(patterns), MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD);
    if (all_known) t.excluded = std::move(total);
    return t;
}

long long write_listing(const Listing &how, Found *f, PathList *settled, const Totals &t, std::FILE *out) {
    int rank = this_rank();
    const PathList *extra = rank == 0 ? settled : nullptr;
    if (how.form == Form::none) return 0;
    if (how.form == Form::document) {
        for (PathList *l : {&f->empty_dirs, settled, &f->zero_files, &f->unreadable_dirs}) l->sort(Order::bytes);
        write_document(f, extra, t, how.roots, rank == 0 ? out : nullptr);
        return 0;
    }
    f->zero_files.sort(Order::bytes);
    long long left_out = write_paths(how, f->zero_files, nullptr, Order::bytes, out);
    if (!how.dirs) return left_out;
    f->empty_dirs.sort(Order::removal);
    settled->sort(Order::removal);
    return left_out + write_paths(how, f->empty_dirs, extra, Order::removal, out);
}

}  // namespace edmpi
