# fish completion for edclean: subcommands, the options of each, the values
# of --type and --color, journals and then paths for "restore", and
# directories.

set -l commands scan clean restore help

# The names of the journals, in the directory where restore looks for a
# journal named without a '/'.
function __edclean_journals
    set -l dir $XDG_STATE_HOME
    string match -q '/*' -- "$dir"; or set dir $HOME/.local/state
    for f in $dir/edclean/*.jsonl
        test -f $f; and basename $f
    end
end

complete -c edclean -f
complete -c edclean -n "not __fish_seen_subcommand_from $commands" -a scan -d 'List empty directories and zero-byte files'
complete -c edclean -n "not __fish_seen_subcommand_from $commands" -a clean -d 'List, ask, then remove them'
complete -c edclean -n "not __fish_seen_subcommand_from $commands" -a restore -d 'Recreate what a clean removed'
complete -c edclean -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help'
complete -c edclean -s h -l help -d 'Show the help'
complete -c edclean -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version'

# Directories for scan and clean.
complete -c edclean -n "__fish_seen_subcommand_from scan clean" -a '(__fish_complete_directories)'

set -l sc "__fish_seen_subcommand_from scan clean"
complete -c edclean -n "__fish_seen_subcommand_from scan" -l json -d 'Print the result document as one line of JSON'
complete -c edclean -n "__fish_seen_subcommand_from clean" -l json -d 'Print one JSON document of what was removed and kept'
complete -c edclean -n "__fish_seen_subcommand_from clean" -s v -l verbose -d 'Print each path as it is removed'
complete -c edclean -n "__fish_seen_subcommand_from clean" -s y -l yes -d 'Remove without asking'
complete -c edclean -n "__fish_seen_subcommand_from clean" -s n -l dry-run -d 'Show what would be removed, remove nothing'
complete -c edclean -n "__fish_seen_subcommand_from clean" -l pick -d 'Choose what goes in a full-screen view'
complete -c edclean -n "__fish_seen_subcommand_from clean" -l no-journal -d 'Write no journal'
complete -c edclean -n "__fish_seen_subcommand_from clean" -l wait -d 'Wait for another clean of the same trees to end'
complete -c edclean -n "__fish_seen_subcommand_from clean" -l no-lock -d 'Do not lock the trees against other cleans'
complete -c edclean -n $sc -l hidden -d 'Also look at entries whose names begin with a dot'
complete -c edclean -n $sc -l no-zero-files -d 'Do not look for zero-byte files'
complete -c edclean -n $sc -l exclude -x -d 'Leave out entries matching a glob'
complete -c edclean -n $sc -l exclude-from -r -F -d 'Leave out entries matching the patterns in a file'
complete -c edclean -n $sc -l older-than -x -d 'Offer only what has not changed for an age (30m, 12h, 7d)'
complete -c edclean -n $sc -l max-depth -x -d 'Offer only entries at most N levels below a DIR'
complete -c edclean -n $sc -l no-default-excludes -d 'Drop the default exclusions'
complete -c edclean -n $sc -s x -l one-file-system -d 'Stay on the file system of each DIR'
complete -c edclean -n $sc -l enter-remote -d 'Enter network and FUSE file systems below DIR'
complete -c edclean -n $sc -l in-source-trees -d 'Offer what source trees hold, but their sources'
complete -c edclean -n $sc -l include-service-data -d 'Offer what services own, use or write'
complete -c edclean -n $sc -l show-protected -d 'List what was left alone, with the reasons'
complete -c edclean -n $sc -s q -l quiet -d 'Print the summary line only'
complete -c edclean -n $sc -l paths -d 'Print one absolute path per line'
complete -c edclean -n $sc -s 0 -l print0 -d 'Print NUL-separated paths'
complete -c edclean -n $sc -s t -l type -x -a 'd dir directory f file' -d 'Only directories or only files'
complete -c edclean -n $sc -l color -x -a 'auto always never' -d 'When to colour the listing'
complete -c edclean -n $sc -l threads -x -d 'Threads that warm the caches ahead of the scan'

# True once restore has its journal: a word after "restore" that is neither
# an option nor the value of --prune.
function __edclean_restore_has_journal
    set -l words (commandline -opc)
    set -l after 0
    set -l skip 0
    for w in $words
        if test $skip -eq 1
            set skip 0
        else if test $after -eq 0
            test "$w" = restore; and set after 1
        else if test "$w" = --prune
            set skip 1
        else if not string match -q -- '-*' $w
            return 0
        end
    end
    return 1
end

# Journals for restore, then the paths to restore from it.
set -l journal "__fish_seen_subcommand_from restore; and not __edclean_restore_has_journal"
complete -c edclean -n "__fish_seen_subcommand_from restore" -l list -d 'List the journals'
complete -c edclean -n "__fish_seen_subcommand_from restore" -l prune -x -d 'Delete the journals of runs older than AGE (30m, 12h, 7d)'
complete -c edclean -n $journal -a '(__edclean_journals)' -d 'Journal'
complete -c edclean -n "$journal; and string match -q '*/*' -- (commandline -ct)" -F
complete -c edclean -n "__fish_seen_subcommand_from restore; and __edclean_restore_has_journal" -F
