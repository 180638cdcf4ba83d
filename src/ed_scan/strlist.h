// The owner of an ed_strlist: initialised when made, its strings and array
// freed however the scope ends.
#ifndef EDCLEAN_ED_SCAN_STRLIST_H
#define EDCLEAN_ED_SCAN_STRLIST_H

#include "edclean_module.h"

namespace ed {

class StrList {
public:
    StrList() { ed_strlist_init(&list_); }
    ~StrList() { ed_strlist_free(&list_); }
    StrList(const StrList &) = delete;
    StrList &operator=(const StrList &) = delete;

    ed_strlist *get() { return &list_; }
    const ed_strlist *get() const { return &list_; }
    ed_strlist *operator->() { return &list_; }
    const ed_strlist *operator->() const { return &list_; }

private:
    ed_strlist list_;
};

}  // namespace ed

#endif
