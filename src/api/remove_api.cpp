// edclean_remove: reads the request, removes its files in the order given
// and then its directories deepest first, and says what became of each path.
#include <optional>

#include "api/remove_response.h"
#include "api/request.h"
#include "common/error_slot.h"
#include "common/heap_box.h"
#include "ed_clean/entry_checks.h"
#include "ed_clean/junk_removal.h"
#include "ed_clean/link_removal.h"
#include "ed_clean/list_removal.h"
#include "ed_clean/registry.h"
#include "ed_scan/strlist.h"
#include "edclean_module.h"

namespace {

using ed::Msg;

using RemoveOne = Msg (*)(const char *path, ed::RemoveCall &call, ed::EntryId *gone);

// Removes every path of the list with remove_one, in order, and records each
// outcome; "" names nothing.
void record_each(const ed_strlist &paths, RemoveOne remove_one, ed::RemoveCall &call, ed::RemoveResponse &response) {
    for (int i = 0; i < paths.count; i++) {
        ed::EntryId gone;
        const char *path = paths.items[i];
        if (!path[0]) {
            response.record(Msg::PathNotFound, ed::message_text(Msg::PathNotFound), gone);
            continue;
        }
        Msg m = remove_one(path, call, &gone);
        response.record(m, ed::refusal_text(m, call), gone);
    }
}

// Removes every link of the request, in order, and records each outcome.
void record_links(const ed::LinkLists &links, ed::RemoveCall &call, ed::LinkRoom &room, ed::RemoveResponse &response) {
    for (int i = 0; i < links.paths->count; i++) {
        ed::EntryId gone;
        const char *path = links.paths->items[i];
        Msg m = path[0] ? ed::remove_link(path, links.targets->items[i], call, room, &gone) : Msg::PathNotFound;
        response.record(m, ed::refusal_text(m, call), gone);
    }
}

// Removes every junk file of the request, in order, within the call's
// bound, and records each outcome.
void record_junk(const ed::JunkLists &junk, ed::RemoveCall &call, ed::JunkRoom &room, ed::RemoveResponse &response) {
    uint64_t left = ed::kJunkCallMax;
    for (int i = 0; i < junk.paths->count; i++) {
        ed::EntryId gone;
        const char *path = junk.paths->items[i];
        size_t at = static_cast<size_t>(i);
        Msg m = path[0] ? ed::remove_junk(path, junk.sizes[at], junk.digests[at].bytes, call, room, &left, &gone)
                        : Msg::PathNotFound;
        response.record(m, ed::refusal_text(m, call), gone);
    }
}

// The removals of one accepted request; NULL, with the reason, when nothing
// could be removed at all.
char *remove_request(ed::StrList &files, ed::StrList &dirs, const ed::RemoveExtras &extras, Msg *why) {
    const ed::LinkLists &links = extras.links;
    const ed::JunkLists &junk = extras.junk;
    ed::sort_for_removal(dirs->items, dirs->count);
    ed::HeapBox<ed::RemoveCall> call = ed::begin_remove_call(ed::last_include_hidden(), why);
    if (!call.ok()) return nullptr;
    ed::HeapBox<ed::RemoveResponse> response;
    // The rooms the links and junk files need, made before anything is removed.
    std::optional<ed::HeapBox<ed::LinkRoom>> link_room;
    std::optional<ed::HeapBox<ed::JunkRoom>> junk_room;
    if (links.paths->count > 0) link_room.emplace();
    if (junk.paths->count > 0) junk_room.emplace();
    if (!response.ok() || !response->prepare(*files.get(), *dirs.get(), links.paths.get(), junk.paths.get()) ||
        (link_room && !link_room->ok()) || (junk_room && !junk_room->ok())) {
        *why = Msg::OutOfMemory;
        return nullptr;
    }
    if (junk_room) record_junk(junk, *call, **junk_room, *response);
    record_each(*files.get(), ed::remove_file, *call, *response);
    if (link_room) record_links(links, *call, **link_room, *response);
    record_each(*dirs.get(), ed::remove_dir, *call, *response);
    return response->write();
}

}  // namespace

extern "C" {

char *edclean_remove(const char *request_json) {
    ed_clear_error();
    ed::StrList files, dirs;
    ed::HeapBox<ed::RemoveExtras> extras;
    Msg m = extras.ok() ? ed::parse_remove_request(request_json, files.get(), dirs.get(), extras.operator->())
                        : Msg::OutOfMemory;
    char *doc = m == Msg::None ? remove_request(files, dirs, *extras, &m) : nullptr;
    if (!doc) ed::set_error(m == Msg::None ? Msg::OutOfMemory : m);
    return doc;
}

}  // extern "C"
