#!/bin/bash
# Every share of a library made by GNU parallel, on the machines of a list
# or on this one, each share through slurm-array.sh (beside this file) with
# KADRELLO_SHARD=K/N.
#
#   parallel.sh SHARDS HOSTS [kadrello-cli options] PATH...
#   parallel.sh 16 host1,host2,host3 --defaults /shared/library
#   parallel.sh 4 : /shared/library          # ":" is this machine
#
# One share at a time per machine, each with all the machine's CPUs (pass -j
# to say otherwise). Give the paths whole (from /). Every machine needs kadrello-cli and slurm-array.sh at
# the same paths as here, and must see the library and the records folder
# (KADRELLO_RECORDS, default ./kadrello-records) at the same paths; machines
# are reached by ssh, as GNU parallel's -S does. The exit status is the
# number of shares that did not finish well (0: all made or kept), and
# kadrello-parallel.log (GNU parallel's --joblog) says which.
# Run it again to finish what a stopped or failed run left: each share keeps
# the sheets already made.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: ${0##*/} SHARDS HOSTS [kadrello-cli options] PATH..." >&2; exit 2; }
shards=$1 hosts=$2
shift 2
[[ $shards =~ ^[1-9][0-9]*$ ]] || { echo "${0##*/}: SHARDS is not a number: $shards" >&2; exit 2; }
script=$(cd "$(dirname "$0")" && pwd)/slurm-array.sh
records=$(realpath -m "${KADRELLO_RECORDS:-kadrello-records}")
cli=()
[ -z "${KADRELLO_CLI:-}" ] || cli=(KADRELLO_CLI="$KADRELLO_CLI")

# -q quotes each word of the command for the shell on the far side; {} in a
# word is the share's number.
exec parallel --will-cite --jobs 1 -S "$hosts" --joblog kadrello-parallel.log -q \
    env -u SLURM_ARRAY_TASK_ID -u JOB_COMPLETION_INDEX \
    KADRELLO_SHARD="{}/$shards" KADRELLO_RECORDS="$records" \
    "${cli[@]}" \
    "$script" "$@" ::: $(seq "$shards")
