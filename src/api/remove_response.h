// The document edclean_remove returns: what became of each path, in the
// order the paths were processed.
#ifndef EDCLEAN_API_REMOVE_RESPONSE_H
#define EDCLEAN_API_REMOVE_RESPONSE_H

#include <yyjson.h>

#include <cstdint>

#include "common/json_doc.h"
#include "common/messages.h"
#include "common/write_reserve.h"
#include "ed_clean/entry_id.h"
#include "edclean_module.h"

namespace ed {

// Everything the document needs is made before the first removal, so that
// once anything has been removed, recording it and writing the document
// allocate nothing: running out of memory can then never lose the outcome
// of a removal.
class RemoveResponse {
public:
    // Builds {"removed":N,"results":[...]} with one result per path, junk
    // files (NULL: none), files, links (NULL: none), then dirs, in their
    // order, each standing as a refusal with the longest
    // code and text there are, and writes it once, which sets aside the
    // memory its final writing needs (write_reserve.h). The paths are
    // referred to, not copied: both lists must outlive write(). false when
    // memory runs out; then nothing may be removed.
    bool prepare(const ed_strlist &files, const ed_strlist &dirs, const ed_strlist *links = nullptr,
                 const ed_strlist *junk = nullptr);

    // What became of the next path: Msg::None (removed, as gone) or the
    // refusal, whose text is `text` (message_text(m) with its %s filled, no
    // longer than the longest message, and living until write()). Called
    // once per path, in order, after prepare().
    void record(Msg m, const char *text, const EntryId &gone);

    // The document, the caller's, written in the memory set aside.
    char *write();

private:
    bool add_results(const ed_strlist &paths);

    JsonMutDoc doc_;
    yyjson_mut_val *results_ = nullptr;
    yyjson_mut_val *removed_ = nullptr;  // the count
    yyjson_mut_arr_iter next_ = {};      // the result recorded next
    uint64_t count_ = 0;
    WriteReserve reserve_;
};

}  // namespace ed

#endif
