// Readers of the two request formats: a JSON array of path strings, and the
// scan options object. Both return Msg::None or the refusal, which the entry
// point writes into the error slot.
#ifndef EDCLEAN_API_REQUEST_H
#define EDCLEAN_API_REQUEST_H

#include "common/messages.h"
#include "common/podvec.h"
#include "common/sha256.h"
#include "ed_scan/scan.h"
#include "ed_scan/strlist.h"
#include "edclean_module.h"

namespace ed {

// Fills list (initialised here, whatever happens) with the strings of the
// array json (not NULL: each caller refuses NULL with a message of its own)
// in order. On a refusal the list is left empty.
Msg parse_string_array(const char *json, ed_strlist *list);

// Fills opts, which must be fresh (the defaults).
Msg parse_scan_options(const char *json, ScanOptions *opts);

// The links of a removal request: paths and, in the same places, the
// target texts they must still have.
struct LinkLists {
    StrList paths;
    StrList targets;
};

// The junk files of a removal request: paths and, in the same places, the
// size and SHA-256 each must still have.
struct JunkLists {
    struct Digest {
        unsigned char bytes[kSha256Len];
    };
    StrList paths;
    PodVec<uint64_t> sizes;
    PodVec<Digest> digests;
};

// The members of a removal request besides "files" and "dirs".
struct RemoveExtras {
    LinkLists links;
    JunkLists junk;
};

// Reads a removal request, {"files":[...],"dirs":[...],"links":[...],
// "junk_files":[...]}, into files, dirs and extras (left empty on a
// refusal). Each member may be absent; only the first of a name counts,
// other names are ignored. A member "files" or "dirs" that is not an array
// of strings, or holds a string with an escaped NUL, refuses the request;
// so does a "links" that is not an array of objects whose first "path" and
// "target" members are such strings, or a "junk_files" that is not an array
// of objects with such a "path", a "size" that is an unsigned integer and a
// "sha256" of 64 hexadecimal digits (other members ignored).
Msg parse_remove_request(const char *json, ed_strlist *files, ed_strlist *dirs, RemoveExtras *extras);

}  // namespace ed

#endif
