#!/usr/bin/env fish
# Asks fish what it completes (complete -C) for a table of command lines,
# with the completion file loaded, in a scratch directory with known
# directories, files and journals.
#
#   fish --no-config fish_completion.fish COMPLETION_FILE
set -l file (realpath $argv[1])
set -l work (mktemp -d /tmp/edclean-fish-XXXXXX)
mkdir -p $work/cwd/alpha $work/cwd/beta $work/state/edclean
touch $work/cwd/afile $work/state/edclean/20260101T100000Z-41.jsonl
set -gx XDG_STATE_HOME $work/state
cd $work/cwd
source $file

set -g failed 0
# check LINE WORD... : every WORD must be offered; a WORD written !WORD must not.
function check
    set -l line $argv[1]
    set -l offered (complete -C "$line" | string replace -r '\t.*' '')
    for w in $argv[2..-1]
        if string match -q '!*' -- $w
            set -l bad (string sub -s 2 -- $w)
            if contains -- $bad $offered
                echo "FAIL: '$line' offers '$bad'"
                set -g failed 1
            end
        else if not contains -- $w $offered
            echo "FAIL: '$line' does not offer '$w' (offered: $offered)"
            set -g failed 1
        end
    end
end

check "edclean " scan clean restore help
check "edclean scan --" --json --one-file-system --exclude --threads '!--yes' '!--no-journal'
check "edclean clean --" --yes --dry-run --no-journal --json --verbose --older-than --max-depth --exclude-from '!--list'
check "edclean clean --type " d dir directory f file
check "edclean scan --color=" --color=auto --color=always --color=never
check "edclean restore " 20260101T100000Z-41.jsonl '!alpha/'
check "edclean restore --" --list --prune
check "edclean restore 20260101T100000Z-41.jsonl " alpha/ afile '!20260101T100000Z-41.jsonl'
check "edclean restore --prune 7d " 20260101T100000Z-41.jsonl '!afile'
check "edclean scan " alpha/ beta/ '!afile'

cd /
rm -rf $work
test $failed -eq 0; and echo "fish completion: all cases passed"
exit $failed
