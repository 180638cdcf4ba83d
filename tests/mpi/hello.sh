#!/usr/bin/env bash
# Runs the MPI hello with two ranks on this machine and checks that rank 0
# heard from both. Open MPI is kept to this machine: ranks started here only
# (no remote shell), shared memory between them, and the loopback interface
# for its own start-up traffic, never another address. Shared memory copies
# through the sender's buffers, not by cross-process reads, which containers
# often forbid. As root, Open MPI refuses to start without its two
# allow-run-as-root variables; they are set for this run only.
#
#   hello.sh MPIRUN HELLO     exits 77 (skipped) when MPIRUN is absent
set -uo pipefail
mpirun=$1 hello=$2
if ! command -v "$mpirun" >/dev/null 2>&1; then
  echo "skipped: mpirun ($mpirun) is not installed (scripts/install-deps.sh installs openmpi-bin)"
  exit 77
fi
export OMPI_MCA_plm=isolated
export OMPI_MCA_btl=self,vader
export OMPI_MCA_btl_vader_single_copy_mechanism=none
export OMPI_MCA_oob_tcp_if_include=lo
export OMPI_MCA_btl_tcp_if_include=lo
if [ "$(id -u)" -eq 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
out=$(timeout 120 "$mpirun" -n 2 --oversubscribe "$hello" 2>&1)
rc=$?
echo "$out"
[ $rc -eq 0 ] || { echo "mpi hello: mpirun exited with $rc"; exit 1; }
for rank in 0 1; do
  grep -qE "^hello from rank $rank of 2 on .+" <<<"$out" || { echo "mpi hello: rank $rank did not report"; exit 1; }
done
echo "mpi hello: both ranks reported"
