// The owners of yyjson documents, read and mutable: each frees its document
// however the scope ends. The library, the program and the tests hold every
// document they make in one of these.
#ifndef EDCLEAN_COMMON_JSON_DOC_H
#define EDCLEAN_COMMON_JSON_DOC_H

#include <yyjson.h>

#include <memory>

namespace ed {

struct JsonDocFree {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};
struct JsonMutDocFree {
    void operator()(yyjson_mut_doc *d) const { yyjson_mut_doc_free(d); }
};

using JsonDoc = std::unique_ptr<yyjson_doc, JsonDocFree>;
using JsonMutDoc = std::unique_ptr<yyjson_mut_doc, JsonMutDocFree>;

}  // namespace ed

#endif
