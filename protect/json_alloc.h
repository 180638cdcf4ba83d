// The allocator the policy library gives yyjson: malloc's own (NULL), or in
// the injection build one that asks the failure counter (fault_alloc.cpp).
// What it allocates is released with free(), so a document written with it
// can be handed to a host.
#ifndef EDCLEAN_PROTECT_JSON_ALLOC_H
#define EDCLEAN_PROTECT_JSON_ALLOC_H

struct yyjson_alc;

namespace edp {

#if defined(EDCLEAN_FAULT_INJECTION)
const yyjson_alc *json_alc();
#else
inline const yyjson_alc *json_alc() { return nullptr; }
#endif

}  // namespace edp

#endif
