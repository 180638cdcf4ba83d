// Stand-in for the library's batch removal until the library has it.
#ifndef EDCLEAN_CLI_INTERIM_REMOVE_H
#define EDCLEAN_CLI_INTERIM_REMOVE_H
extern "C" char *edclean_remove(const char *request_json);
#endif
