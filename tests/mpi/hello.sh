#!/usr/bin/env bash
# Runs the MPI hello with two ranks on this machine and checks that rank 0
# heard from both. local_mpi.sh keeps Open MPI to this machine.
#
#   hello.sh MPIRUN HELLO     exits 77 (skipped) when MPIRUN is absent
set -uo pipefail
mpirun=$1 hello=$2
if ! command -v "$mpirun" >/dev/null 2>&1; then
  echo "skipped: mpirun ($mpirun) is not installed (scripts/install-deps.sh installs openmpi-bin)"
  exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/local_mpi.sh"
out=$(timeout 120 "$mpirun" -n 2 --oversubscribe "$hello" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || { echo "mpi hello: mpirun exited with $rc"; exit 1; }
for rank in 0 1; do
  grep -qE "^hello from rank $rank of 2 on .+" <<<"$out" || { echo "mpi hello: rank $rank did not report"; exit 1; }
done
echo "mpi hello: both ranks reported"
