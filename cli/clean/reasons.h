// Why the removal kept an entry, in one place: the library's refusals as a
// person would say them, and the program's own codes, for the entries the
// library was not asked about or whose answer could not be read. Every code
// of both reaches `clean --json`; edclean(1) and the README document the
// program's own (the docs tests check that they name each one).
#ifndef EDCLEAN_CLI_CLEAN_REASONS_H
#define EDCLEAN_CLI_CLEAN_REASONS_H

#include <string>

namespace cli {

// The program's own reasons for keeping an entry.
enum class Own { not_utf8, unreadable_answer, not_recorded, inside_kept };

struct OwnReason {
    Own own;
    const char *code;   // stable snake_case, beside the library's codes
    const char *words;  // the reason as a person reads it
};

// One row per value of Own, in its order.
inline constexpr OwnReason kOwnReasons[] = {
    {Own::not_utf8, "not_utf8", "cannot pass the path to the library"},
    {Own::unreadable_answer, "unreadable_answer", "the library's answer could not be read"},
    {Own::not_recorded, "not_recorded", "the journal could not record it"},
    {Own::inside_kept, "inside_kept", "something inside it was kept"},
};

constexpr const OwnReason &own_reason(Own own) { return kOwnReasons[static_cast<int>(own)]; }

// The words for one of the library's refusal codes; nullptr for a code
// whose message says it best, or that the removal puts in words of its own
// from what is there now (rmdir_failed, unlink_failed).
const char *library_words(const std::string &code);

// The words for the policy's refusal of one entry, whose message names its
// reason: "refused: protected (Maildir)" is "left alone: Maildir". "" for
// any other message.
std::string policy_words(const std::string &message);

// The library's code for the message of a request it refused as a whole
// ("out of memory" is out_of_memory); nullptr for a message it does not
// list.
const char *refusal_code(const char *message);

// True for the library's code of a request refused for want of memory.
bool for_want_of_memory(const std::string &code);

}  // namespace cli

#endif
