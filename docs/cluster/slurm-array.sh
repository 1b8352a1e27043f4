#!/bin/bash
# One share of a video library's sheets, as a task of a Slurm job array (or
# of any launcher that says which share: GNU parallel, a Kubernetes Indexed
# Job; see README.md beside this file).
#
#   sbatch --array=0-15 --cpus-per-task=2 --mem=1G \
#          --export=ALL,KADRELLO_RECORDS=/shared/kadrello/records \
#          slurm-array.sh [kadrello-cli options] /shared/library
#
# Task K of an array of N makes the K-th of N shares (`--shard K/N`) and
# keeps every sheet that is already complete (`--skip-existing`), so the
# same command run again (after a failure, a cancelled task, or when the
# library has grown) makes only what is missing. The array must be one
# range without gaps (0-15 or 1-16, a %M limit allowed): a task's share is
# its place in that range. In a pod of a Kubernetes Indexed Job the share is
# its completion index of KADRELLO_SHARDS; elsewhere KADRELLO_SHARD=K/N
# names it.
#
# Records: kadrello-cli's JSON lines (one per video; a line without "input",
# such as a closing summary, is passed along as it comes) go to
#   $KADRELLO_RECORDS/shard-K-of-N.jsonl.part-$$   while the task runs, then
#   $KADRELLO_RECORDS/shard-K-of-N.jsonl           when kadrello-cli went
#       through its whole share (exit status 0, or 1: some videos failed,
#       and their records say why), replacing an earlier run's file, or
#   $KADRELLO_RECORDS/shard-K-of-N.unfinished.jsonl when it did not (killed,
#       cancelled, out of time or memory, or a usage error).
# A finished run of a share holds a record for every video of the share,
# made or kept ("skipped": true), so the shard-*-of-N.jsonl files of the
# newest finished run of each share hold exactly one record per video; the
# unfinished file of a share is removed when a run of it finishes.
# The task exits with kadrello-cli's status, so Slurm marks it as it went.
#
# Environment: KADRELLO_RECORDS (default: kadrello-records in the folder
# sbatch was called from), KADRELLO_CLI (default: kadrello-cli on PATH),
# KADRELLO_SHARDS (in an Indexed Job), KADRELLO_SHARD (K/N, elsewhere).
#
#SBATCH --job-name=kadrello
#SBATCH --cpus-per-task=2
#SBATCH --mem=1G
#SBATCH --output=kadrello-%A_%a.log
set -uo pipefail

die() {
    echo "${0##*/}: $*" >&2
    exit 2
}

if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
    first=${SLURM_ARRAY_TASK_MIN:?} last=${SLURM_ARRAY_TASK_MAX:?} count=${SLURM_ARRAY_TASK_COUNT:?}
    [ $((last - first + 1)) -eq "$count" ] ||
        die "the array ${first}-${last} has gaps (${count} tasks): give it one range, as --array=0-$((count - 1))"
    share="$((SLURM_ARRAY_TASK_ID - first + 1))/$count"
elif [ -n "${JOB_COMPLETION_INDEX:-}" ]; then
    # A pod of a Kubernetes Indexed Job: its index counts from 0, and the
    # number of completions is not in its environment.
    [[ ${KADRELLO_SHARDS:-} =~ ^[1-9][0-9]*$ ]] ||
        die "a pod of an Indexed Job needs KADRELLO_SHARDS, its number of completions"
    share="$((JOB_COMPLETION_INDEX + 1))/$KADRELLO_SHARDS"
else
    share=${KADRELLO_SHARD:-}
fi
[[ $share =~ ^[1-9][0-9]*/[1-9][0-9]*$ ]] ||
    die "not a task of a Slurm array nor a pod of an Indexed Job, and KADRELLO_SHARD is not K/N: '$share'"
[ $# -gt 0 ] || die "usage: ${0##*/} [kadrello-cli options] PATH..."

# As many sheets at once as the task was given CPUs, unless the options say.
jobs=()
has_jobs=0
for arg in "$@"; do
    case $arg in -j | -j* | --jobs | --jobs=*) has_jobs=1 ;; esac
done
if [ $has_jobs = 0 ] && [ -n "${SLURM_CPUS_PER_TASK:-}" ]; then
    jobs=(-j "$SLURM_CPUS_PER_TASK")
fi

records=${KADRELLO_RECORDS:-${SLURM_SUBMIT_DIR:-.}/kadrello-records}
mkdir -p "$records" || die "cannot make the records folder $records"
name="$records/shard-${share%/*}-of-${share#*/}"
part="$name.jsonl.part-$$"

# Slurm signals every process of the task when it is cancelled or out of
# time: kadrello-cli finishes the sheets under way and stops, and this script
# outlives it so that the records are put where they belong. (A trap that
# runs a command, unlike an ignored signal, is not passed on to kadrello-cli.)
trap 'echo "${0##*/}: signalled, waiting for kadrello-cli" >&2' TERM INT HUP
"${KADRELLO_CLI:-kadrello-cli}" -q --json --skip-existing --shard "$share" "${jobs[@]}" "$@" \
    > "$part" &
cli=$!
# A signal ends `wait` early; wait again until kadrello-cli is gone, then
# take its own status.
while kill -0 "$cli" 2> /dev/null; do wait "$cli"; done
status=0
wait "$cli" || status=$?

if [ "$status" -le 1 ]; then
    mv -f "$part" "$name.jsonl" && rm -f "$name.unfinished.jsonl" || status=1
else
    mv -f "$part" "$name.unfinished.jsonl"
    echo "${0##*/}: share $share unfinished (kadrello-cli exit status $status)," \
        "its records so far: $name.unfinished.jsonl" >&2
fi
exit "$status"
