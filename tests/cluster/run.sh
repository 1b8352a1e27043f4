#!/usr/bin/env bash
# `make test-cluster`: kadrello-cli run by a real Slurm, as operators run it
# over a library on shared storage.
#
# Starts a one-node cluster on 127.0.0.1 in a folder of its own (munged with
# its own key and socket, slurmctld and slurmd on free ports), makes a
# library of small clips with ffmpeg, and runs docs/cluster/slurm-array.sh as
# an array of 4 tasks over it. While the first run goes, the kadrello-cli of
# one task is killed (SIGKILL) in the middle of a sheet; the array is then run
# again. Afterwards every clip must have exactly one complete sheet (whole
# JPEG, carrying the record of its video) and exactly one JSON record among
# the shares' record files, and no hidden temporary file may be left. Every
# daemon is stopped by its process id, also when a step fails.
#
# What it relies on in kadrello-cli: --shard K/N makes each video in exactly
# one share of a library that does not change; --skip-existing keeps a
# complete sheet of the same video and reports it with "skipped": true;
# --json writes an object per video with "input", "output" and "result"
# (lines without "input", such as a summary, are ignored); a killed run's
# hidden files are removed by the next run that makes the same sheet.
#
# Usage: tests/cluster/run.sh BUILDDIR
# KADRELLO_KEEP_CLUSTER=1 keeps the cluster's folder (logs, library) after
# the run.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 BUILDDIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cli=$build/cli/kadrello-cli
job_script=$source_dir/docs/cluster/slurm-array.sh
shards=4
clips=40

say() { printf 'test-cluster: %s\n' "$*"; }
die() { say "FAILED: $*" >&2; exit 1; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

for tool in munged mungekey slurmctld slurmd sbatch sinfo squeue scancel ffmpeg jq; do
    command -v "$tool" > /dev/null ||
        die "$tool is missing (make test-cluster installs scripts/debian-packages-cluster.txt)"
done
[ -x "$cli" ] || die "$cli is not built"

work=$(mktemp -d /tmp/kadrello-cluster.XXXXXX)
# munged wants every folder above its socket searchable by all.
chmod 755 "$work"
mkdir -m 700 "$work/munge"
mkdir -m 755 "$work/run"
mkdir "$work/log" "$work/state" "$work/spool" "$work/library" "$work/records"
export SLURM_CONF=$work/slurm.conf

# ------------------------------------------------------------ teardown
daemons=()  # "name:pid", in the order started
teardown() {
    local status=$? started entry name pid i
    trap - EXIT
    started=$(now)
    # Jobs first, so that no step outlives its slurmd.
    if [ -n "$(squeue -h -o %i 2> /dev/null)" ]; then
        scancel --quiet --partition=main 2> /dev/null || true
        for ((i = 0; i < 100; i++)); do
            [ -z "$(squeue -h -o %i 2> /dev/null)" ] && break
            sleep 0.1
        done
    fi
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
        entry=${daemons[i]}
        name=${entry%%:*} pid=${entry#*:}
        kill -TERM "$pid" 2> /dev/null || continue
        local tries=0
        while kill -0 "$pid" 2> /dev/null && [ $tries -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if kill -0 "$pid" 2> /dev/null; then
            say "$name (pid $pid) did not stop on SIGTERM within 10 s: killed" >&2
            kill -KILL "$pid" 2> /dev/null || true
            status=1
        fi
        wait "$pid" 2> /dev/null || true
    done
    say "teardown: $(since "$started") s"
    if [ $status -ne 0 ]; then
        for log in "$work"/log/*; do
            [ -s "$log" ] || continue
            echo "---- ${log#"$work"/} (last lines)" >&2
            tail -n 20 "$log" >&2
        done
    fi
    if [ "${KADRELLO_KEEP_CLUSTER:-0}" = 1 ]; then
        say "kept $work"
    else
        rm -rf "$work"
    fi
    exit $status
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A port nothing listens on (the daemons bind it a moment later).
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null || { echo "$port"; return; }
    done
}

# ------------------------------------------------------------ bring-up
started=$(now)
mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --socket="$work/run/munge.socket" --key-file="$work/munge/munge.key" \
    --pid-file="$work/run/munged.pid" --seed-file="$work/munge/munged.seed" \
    --log-file="$work/log/munged.log" --origin=127.0.0.1 > "$work/log/munged.out" 2>&1 &
daemons+=("munged:$!")
for ((i = 0; i < 100; i++)); do
    [ -S "$work/run/munge.socket" ] && break
    sleep 0.05
done
[ -S "$work/run/munge.socket" ] || die "munged did not start"

ctld_port=$(free_port)
slurmd_port=$(free_port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
cpus=$(nproc)
# Half the machine's memory, in MB, for the job script's --mem to fit.
memory=$(awk '/^MemTotal:/ { print int($2 / 2048) }' /proc/meminfo)
user=$(id -un)
cat > "$SLURM_CONF" << EOF
ClusterName=kadrello
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$work/run/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=2
KillWait=5
NodeName=kadrello NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=kadrello Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -i -f "$SLURM_CONF" > "$work/log/slurmctld.out" 2>&1 &
daemons+=("slurmctld:$!")
slurmd -D -N kadrello -f "$SLURM_CONF" > "$work/log/slurmd.out" 2>&1 &
daemons+=("slurmd:$!")
state=""
for ((i = 0; i < 300; i++)); do
    state=$(sinfo -h -N -o %t 2> /dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.1
done
[ "$state" = idle ] || die "the node is not idle after 30 s (state: '${state:-none}')"
bringup=$(since "$started")
say "bring-up: $bringup s (munged, slurmctld on port $ctld_port, slurmd on $slurmd_port, $cpus CPUs)"

# ------------------------------------------------------------ the library
# Clips as cameras and encoders make them: H.264 with B-frames and AAC
# sound, in MP4, Matroska, QuickTime and MPEG-TS, in nested folders. A few
# are encoded; each is then put into five files of other containers by one
# ffmpeg (cheap, and each is a file of its own to the tool).
started=$(now)
encoded=8
make_clips() { # make_clips N: clip N encoded, 320x240 or 480x270, 10 to 16 s
    local n=$1 seconds=$((10 + 2 * ($1 % 4))) size k outputs=()
    local extensions=(mp4 mkv mov ts)
    size=$((($1 % 2) ? 320 : 480))x$((($1 % 2) ? 240 : 270))
    ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i "testsrc2=s=$size:r=15:d=$seconds" -f lavfi -i "sine=f=$((220 + 40 * n)):d=$seconds" \
        -c:v libx264 -preset superfast -bf 3 -g 30 -pix_fmt yuv420p -c:a aac -b:a 48k -shortest \
        "$work/sources/$n.mp4" || return 1
    for ((k = n; k <= clips; k += encoded)); do
        dir=$work/library/$(printf 'disc%d/day%02d' $((k % 3)) $((k % 7)))
        mkdir -p "$dir"
        outputs+=(-map 0 -c copy "$dir/clip $(printf %02d "$k").${extensions[k % 4]}")
    done
    ffmpeg -hide_banner -loglevel error -nostdin -y -i "$work/sources/$n.mp4" "${outputs[@]}"
}
export -f make_clips
export work clips encoded
mkdir "$work/sources"
seq 1 $encoded | xargs -P "$cpus" -I{} bash -c 'make_clips {}' ||
    die "ffmpeg could not make the clips"
rm -r "$work/sources"
mapfile -t library < <(find "$work/library" -type f | LC_ALL=C sort)
[ ${#library[@]} -eq $clips ] || die "made ${#library[@]} clips, not $clips"
say "library: $clips clips in $(since "$started") s"

# ------------------------------------------------------------ the runs
export KADRELLO_CLI=$cli KADRELLO_RECORDS=$work/records
array=(sbatch --wait --array="0-$((shards - 1))" --cpus-per-task=1 --chdir="$work"
       --output="$work/log/job-%A_%a.log" "$job_script"
       --defaults --col 3 --row 2 --width 480 "$work/library")

# A kadrello-cli process (other than pid $1) holding a hidden temporary
# sheet open in the library, once a few sheets are done: one in the middle
# of a sheet.
cli_mid_sheet() {
    local exe pid
    [ "$(find "$work/library" -name '*.jpg' | wc -l)" -ge 4 ] || return 1
    while IFS= read -r exe; do
        pid=${exe#/proc/}
        pid=${pid%/exe}
        [ "$pid" != "${1:-}" ] || continue
        if [ -n "$(find "/proc/$pid/fd" -lname "$work/library/*/.*.part-*" 2> /dev/null)" ]; then
            echo "$pid"
            return 0
        fi
    done < <(find /proc/[0-9]*/exe -maxdepth 0 -lname "$cli" 2> /dev/null)
    return 1
}

# The Slurm variable $2 of process $1.
slurm_variable() { tr '\0' '\n' < "/proc/$1/environ" | sed -n "s/^$2=//p"; }

# The first run: one task's kadrello-cli is killed (SIGKILL, as the kernel's
# out-of-memory killer does) in the middle of a sheet, then another task is
# cancelled with scancel while its kadrello-cli is in the middle of one
# (Slurm sends SIGTERM to the script and the tool, SIGKILL after KillWait).
started=$(now)
"${array[@]}" > "$work/log/sbatch-1.out" 2>&1 &
first_run=$!
killed="" killed_share="" cancelled="" cancelled_share=""
for ((i = 0; i < 1200; i++)); do
    if [ -z "$killed" ] && killed=$(cli_mid_sheet); then
        killed_share=$(($(slurm_variable "$killed" SLURM_ARRAY_TASK_ID) + 1))
        kill -KILL "$killed"
    elif [ -n "$killed" ] && cancelled=$(cli_mid_sheet "$killed"); then
        task=$(slurm_variable "$cancelled" SLURM_ARRAY_TASK_ID)
        cancelled_share=$((task + 1))
        scancel "$(slurm_variable "$cancelled" SLURM_ARRAY_JOB_ID)_$task"
        break
    fi
    kill -0 "$first_run" 2> /dev/null || break
    sleep 0.05
done
wait "$first_run" || true
first=$(since "$started")
[ -n "$killed" ] || die "saw no kadrello-cli in the middle of a sheet to kill"
[ -n "$cancelled" ] || die "saw no second kadrello-cli in the middle of a sheet to cancel"
say "first run: $first s (killed the kadrello-cli of share $killed_share mid-sheet," \
    "cancelled share $cancelled_share mid-sheet)"
# sbatch --wait gives the highest exit status among the tasks it still
# finds, and with a small MinJobAge a task that ended early is gone by then:
# how each task ended is read from the records it left.
mapfile -t records_first < <(find "$work/records" -mindepth 1 -printf '%P\n' | LC_ALL=C sort)

# What the first run left: the complete sheets, and the hidden files of the
# sheet that was being made.
mapfile -t made_first < <(find "$work/library" -name '*.jpg' | LC_ALL=C sort)
mapfile -t leftovers < <(find "$work/library" -name '.*' | LC_ALL=C sort)

started=$(now)
second_status=0
"${array[@]}" > "$work/log/sbatch-2.out" 2>&1 || second_status=$?
second=$(since "$started")
say "second run: $second s (sbatch exit status $second_status)"

# ------------------------------------------------------------ checks
passed=0 failed=0
check() { # check NAME CONDITION-COMMAND...
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        say "check failed: $name" >&2
    fi
}
is() { [ "$1" = "$2" ] || { echo "  got '$1', expected '$2'" >&2; return 1; }; }

# The killed task's share is unfinished, the other three finished.
# The killed share is unfinished; the cancelled one put its records in
# place (finished or not, as the tool's exit status says), and so did the
# others: the job script outlived the tool and left no temporary file.
records_after_first_run() {
    local actual share expected=()
    actual=$(printf '%s ' "${records_first[@]}")
    for ((share = 1; share <= shards; share++)); do
        if [ $share = "$killed_share" ]; then
            expected+=("shard-$share-of-$shards.unfinished.jsonl")
        elif [ $share = "$cancelled_share" ] &&
            [[ " $actual " == *" shard-$share-of-$shards.unfinished.jsonl "* ]]; then
            expected+=("shard-$share-of-$shards.unfinished.jsonl")
        else
            expected+=("shard-$share-of-$shards.jsonl")
        fi
    done
    is "$actual" "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort | tr '\n' ' ')"
}
check "the first run: the killed share unfinished, the others' records in place" \
    records_after_first_run
check "the cancelled task's script waited for kadrello-cli" \
    grep -q "signalled, waiting for kadrello-cli" "$work/log/job-"*"_$((cancelled_share - 1)).log"
check "the killed sheet left its hidden files for the next run" [ ${#leftovers[@]} -gt 0 ]
some_not_all() { [ "$1" -gt 0 ] && [ "$1" -lt "$2" ]; }
check "the first run made some sheets, not all" some_not_all ${#made_first[@]} $clips
check "the second run succeeds" is "$second_status" 0

# Every clip's sheet: there, a whole JPEG (starts with SOI, ends with EOI),
# and carrying the record that names its clip.
sheet_is_whole() {
    local clip=$1 sheet=${1%.*}.jpg
    [ -f "$sheet" ] || { echo "  no sheet for $clip" >&2; return 1; }
    if [ "$(head -c 2 "$sheet" | od -An -tx1 | tr -d ' ')" != ffd8 ] ||
        [ "$(tail -c 2 "$sheet" | od -An -tx1 | tr -d ' ')" != ffd9 ]; then
        echo "  $sheet is not a whole JPEG" >&2
        return 1
    fi
    if ! grep -qaF "Kadrello sheet record " "$sheet" || ! grep -qaF "$(realpath "$clip")" "$sheet"; then
        echo "  $sheet does not carry the record of its clip" >&2
        return 1
    fi
}
for clip in "${library[@]}"; do
    check "the sheet of ${clip#"$work"/}" sheet_is_whole "$clip"
done
# All of them decoded by one ffmpeg, which says when a picture's data runs
# short or is damaged.
check "every sheet decodes without a complaint" \
    is "$(ffmpeg -hide_banner -v error -nostdin -f image2 -pattern_type glob \
              -i "$work/library/*/*/*.jpg" -f null - 2>&1 || echo "ffmpeg failed")" ""
check "one sheet per clip, none more" \
    is "$(find "$work/library" -name '*.jpg' | wc -l)" $clips
check "no hidden files left in the library" \
    is "$(find "$work/library" -name '.*' | wc -l)" 0

# The records of a folder: the finished file of each share and nothing
# else, which together hold exactly one record per clip, each saying that
# its clip's sheet is in place. Prints the sheets those records kept.
realpaths() { while IFS= read -r p; do realpath "$p"; done | LC_ALL=C sort; }
check_records() { # check_records FOLDER RUN
    local folder=$1 run=$2 records=$work/log/records-$2.jsonl k expected=()
    for ((k = 1; k <= shards; k++)); do expected+=("shard-$k-of-$shards.jsonl"); done
    check "$run: one finished record file per share, nothing else" \
        is "$(find "$folder" -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')" \
        "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort | tr '\n' ' ')"
    # Lines without "input" (a summary of the run) are not a video's record.
    if ! cat "$folder"/shard-*-of-$shards.jsonl 2> /dev/null |
        jq -c 'select(type == "object" and has("input"))' > "$records"; then
        check "$run: every record line is JSON" false
    fi
    check "$run: exactly one record per clip" \
        is "$(jq -r '.input' "$records" | realpaths | tr '\n' '|')" \
        "$(printf '%s\n' "${library[@]}" | tr '\n' '|')"
    check "$run: every record says the sheet is there" \
        is "$(jq -c 'select(.result != 0)' "$records" | head -n 3)" ""
    check "$run: each record names its clip's sheet" \
        is "$(jq -r '[.input, .output] | @tsv' "$records" |
              awk -F '\t' '{ sub(/\.[^.\/]*$/, ".jpg", $1); if ($1 != $2) print $2 }' | head -n 3)" ""
    jq -r 'select(.skipped == true) | .output' "$records" | realpaths > "$work/log/kept-$run"
}

# The Slurm runs: the second one kept what the first made, and made the rest.
check_records "$work/records" slurm
check "the second run kept exactly the sheets the first one made" \
    is "$(tr '\n' '|' < "$work/log/kept-slurm")" "$(printf '%s\n' "${made_first[@]}" | tr '\n' '|')"

# The GNU parallel launcher over the same library, on this machine: every
# share finishes, keeping every sheet, and its records are as complete.
started=$(now)
parallel_status=0
(cd "$work" && KADRELLO_RECORDS=$work/records-parallel "$source_dir/docs/cluster/parallel.sh" \
    "$shards" : --defaults --col 3 --row 2 --width 480 "$work/library") \
    > "$work/log/parallel.out" 2>&1 || parallel_status=$?
say "GNU parallel run: $(since "$started") s (exit status $parallel_status)"
check "parallel: every share finishes" is "$parallel_status" 0
check_records "$work/records-parallel" parallel
check "parallel: every sheet is kept" \
    is "$(tr '\n' '|' < "$work/log/kept-parallel")" "$(printf '%s\n' "${library[@]%.*}" | sed 's/$/.jpg/' | LC_ALL=C sort | tr '\n' '|')"

say "array of $shards tasks over $clips clips: bring-up $bringup s, first run $first s," \
    "second run $second s"
echo "test-cluster: $passed passed, $failed failed"
[ $failed -eq 0 ]
