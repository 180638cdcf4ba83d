# Sourced by the MPI tests and benchmarks: keeps Open MPI to this machine.
# Ranks are started here only (no remote shell), talk through shared memory
# and use the loopback interface for Open MPI's own start-up traffic, never
# another address. Shared memory copies through the sender's buffers, not by
# cross-process reads, which containers often forbid. Ranks waiting for a
# message yield the CPU, since tests start more ranks than there are CPUs.
# As root, Open MPI refuses to start without its two allow-run-as-root
# variables; they are set for these runs only.
export OMPI_MCA_plm=isolated
export OMPI_MCA_btl=self,vader
export OMPI_MCA_btl_vader_single_copy_mechanism=none
export OMPI_MCA_oob_tcp_if_include=lo
export OMPI_MCA_btl_tcp_if_include=lo
export OMPI_MCA_mpi_yield_when_idle=1
if [ "$(id -u)" -eq 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
