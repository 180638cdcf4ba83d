// The per-thread error slot, and the messages written into it.
#include <cstdarg>
#include <cstdio>

#include "common/error_slot.h"
#include "edclean_module.h"

namespace {

constexpr int kSlotSize = 512;
thread_local char g_err[kSlotSize];

}  // namespace

namespace ed {

void set_error(Msg m, const char *arg) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format comes from the message table; a path only ever enters as the
    // argument of its %s, so a '%' in a path is printed as it stands.
    ed_set_error(message_text(m), arg ? arg : "");
#pragma GCC diagnostic pop
}

}  // namespace ed

extern "C" {

void ed_clear_error(void) { g_err[0] = '\0'; }

void ed_set_error(const char *fmt, ...) {
    if (!fmt) {
        g_err[0] = '\0';
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(g_err, sizeof g_err, fmt, ap);
    va_end(ap);
    if (n < 0) g_err[0] = '\0';
}

const char *edclean_last_error(void) { return g_err[0] ? g_err : ""; }

}  // extern "C"
