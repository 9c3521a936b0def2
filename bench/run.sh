#!/usr/bin/env bash
# Runs ORBPlayer's benchmarks beside their references on the same input and
# prints one table (Markdown) of medians and ratios.
#
# Usage: bash bench/run.sh [--build DIR] [--runs N] [--play-runs N]
#                          [--play-seconds S] [--only ROWS] [--work DIR]
#                          [--keep] [--no-build]
#
#   --build DIR       build folder (default: build); configured as Release
#                     and the benchmark targets built there unless --no-build
#   --runs N          runs of every row but playback (default 5)
#   --play-runs N     runs of each playback speed (default 3)
#   --play-seconds S  length of each playback run (default 20)
#   --only ROWS       some of the rows, comma-separated: decode, list,
#                     backup, coldcopy, play, av, seek, first (default: all);
#                     coldcopy is the whole-card copy backup from a cold
#                     page cache (a card image of more than 2 GiB, dropped
#                     caches: root only)
#   --work DIR        where the cards and outputs go (default: DIR/bench-work
#                     of the build folder); outputs are written on that disk
#   --keep            keep the work folder (it is kept anyway when a row
#                     failed, for the error output it names)
#   --no-build        use the programs as they are
#
# Every row pairs one run of ours with one run of its reference, back to
# back, and reports the median of each side and the median of the per-pair
# ratios, so a busy machine slows both sides of a pair alike. Decode and
# scale rows compare CPU time (a busy machine stretches wall time by
# whatever else runs); the card list, the backup, the playback and the seek
# rows use wall time (a re-encoding backup works on every core: its CPU time
# does not show its speed-up). Nothing here judges: the "met" column only compares the
# median with the goal.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
runs=5
play_runs=3
play_seconds=20
work=
keep=0
do_build=1
only=decode,list,backup,coldcopy,play,av,seek,first
av_seconds=60

usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit "${1:-0}"; }
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --play-runs) play_runs=$2; shift 2 ;;
    --play-seconds) play_seconds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    --no-build) do_build=0; shift ;;
    -h | --help) usage 0 ;;
    *) echo "unknown argument: $1" >&2; usage 2 >&2 ;;
    esac
done
for n in "$runs" "$play_runs" "$play_seconds"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "counts and seconds are whole numbers >= 1" >&2; exit 2; }
done
for part in ${only//,/ }; do
    case $part in decode | list | backup | coldcopy | play | av | seek | first) ;; *) echo "unknown row kind: $part" >&2; exit 2 ;; esac
done
wanted() { [[ ",$only," == *",$1,"* ]]; }
work=${work:-$build/bench-work}
export LC_ALL=C

say() { echo "bench: $*" >&2; }

# --- programs -------------------------------------------------------------

bench_targets=(mkcard orb-bench-measure orb-bench-decode orb-bench-cardlist orb-bench-backup orb-bench-seek)
if [ "$do_build" = 1 ]; then
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
    fi
    say "building ${bench_targets[*]} in $build"
    cmake --build "$build" --target "${bench_targets[@]}" -j "$(nproc)" >"$build/bench-build.log" 2>&1 ||
        { echo "building the benchmarks failed, see $build/bench-build.log" >&2; exit 1; }
    say "building orbplayer-cli"
    cmake --build "$build" --target orbplayer-cli -j "$(nproc)" >>"$build/bench-build.log" 2>&1 ||
        say "orbplayer-cli did not build (see $build/bench-build.log): its rows are left out"
    if wanted first; then
        say "building orbplayer"
        cmake --build "$build" --target orbplayer -j "$(nproc)" >>"$build/bench-build.log" 2>&1 ||
            say "orbplayer did not build (see $build/bench-build.log): its rows are left out"
    fi
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
sanitize=$(sed -n 's/^ORB_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ "$build_type" = Release ] || say "warning: $build is a '$build_type' build; the figures mean little outside Release"
[ -z "$sanitize" ] || say "warning: $build is built with sanitizers ($sanitize); the figures mean little"

mkcard=$build/tools/mkcard/mkcard
measure=$build/bench/orb-bench-measure
decode=$build/bench/orb-bench-decode
cardlist=$build/bench/orb-bench-cardlist
backup=$build/bench/orb-bench-backup
seek=$build/bench/orb-bench-seek
cli=$build/src/cli/orbplayer-cli
for program in "$mkcard" "$measure" "$decode" "$cardlist" "$backup" "$seek"; do
    [ -x "$program" ] || { echo "missing $program (build the benchmarks first)" >&2; exit 1; }
done
for tool in ffmpeg dd cat; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
have_play=0
"$cli" play --help >/dev/null 2>&1 && have_play=1
# Backups go through orbplayer-cli as the user runs them; without its
# 'backup' command, through the job thread alone (orb-bench-backup).
backup_with=orb-bench-backup
"$cli" backup --help >/dev/null 2>&1 && backup_with=orbplayer-cli

rm -rf "$work"
mkdir -p "$work" || exit 1
failed=0
trap '[ "$keep" = 1 ] || [ "$failed" = 1 ] || rm -rf "$work"' EXIT

# --- small helpers --------------------------------------------------------

# Value of KEY in a line of key=value pairs.
kv() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
# Value of a top-level number in play's JSON.
json_number() { sed -n "s/^  \"$1\": \\([-0-9.e+]*\\),\\{0,1\\}$/\\1/p" "$2"; }
# Arithmetic on decimals.
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -n 1; }
# Drops the image's pages from the page cache (the next reads go to the disk).
evict() { dd if="$1" iflag=nocache count=0 status=none; }
# Writes out what is dirty on the work folder's disk, so runs start alike.
settle() { sync -f "$work" 2>/dev/null || sync; }
# Start time of a recording SECONDS after HOUR:00:00 on the card's day.
start_at() { printf '2024-05-17T%02d:%02d:%02d' "$1" $(($2 / 60)) $(($2 % 60)); }
fmt() { awk -v v="$1" -v d="${2:-2}" 'BEGIN { printf "%.*f", d, v }'; }

rows=()
# row NAME OURS REFERENCE RATIO GOAL MET
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 |"); }
# failed_row NAME WHY GOAL: a row whose runs did not all succeed.
failed_row() { failed=1; row "$1" "n/a ($2)" "" "" "$3" ""; }
# met VALUE OP LIMIT -> yes/no
met() { awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN { ok = (op == ">=") ? v >= l : v <= l; print ok ? "yes" : "no" }'; }

# --- decode and scale -----------------------------------------------------

# ffmpeg filters drawing the two date stamps of a 1440-wide field-rate picture
# of HEIGHT lines the way ours does (at x 1140 and 420, y = HEIGHT - 17, white
# on black, not smoothed), the time counted from START (seconds since the
# epoch) by the frame's time stamp. drawtext cannot widen a font as ours
# does, so the size is about the area of our stamp, not its shape: a second
# reference with the same kind of work, beside the plain one.
stamp_filters() {
    local text="text='%{pts\\:localtime\\:$1\\:%Y/%m/%d  %H\\\\\\:%M\\\\\\:%S}'"
    local common="font=Liberation Sans:fontsize=26:ft_load_flags=monochrome:fontcolor=white"
    common+=":box=1:boxcolor=black:boxborderw=0:$text:y=$(($2 - 17))"
    echo "drawtext=$common:x=1140,drawtext=$common:x=420"
}

# The second reference's figures for a row's reference column, from the
# caller's arrays stamped (fps) and stamped_ratios; nothing when it did not run.
stamped_note() {
    [ ${#stamped[@]} -gt 0 ] || return 0
    echo "; with both date stamps drawn by drawtext: $(fmt "$(median "${stamped[@]}")" 0), ratio $(fmt "$(median "${stamped_ratios[@]}")")"
}

# ffmpeg's CPU seconds (user + system) for the transcoding itself, from its
# -benchmark line on standard error; empty when ffmpeg failed.
ffmpeg_cpu_seconds() {
    ffmpeg -hide_banner -nostdin -nostats -benchmark "$@" 2>&1 |
        sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{ printf "%.6f", $1 + $2 }'
}

decode_rows() {
    local size input ours theirs ratios stamped stamped_ratios scaled line fps frames ref ratio stamps extra
    for size in 640x480 1280x720 1280x480 1440x240; do
        say "decode + scale $size"
        input=$work/decode-$size.avi
        "$mkcard" avi "$input" --recording "frames=300,fps=30,size=$size" >/dev/null || exit 1
        ours=() theirs=() ratios=() stamped=() stamped_ratios=()
        # Field-rate pictures get date stamps from us; ffmpeg draws them too
        # in a second reference (orb-bench-decode's first frame is 08:30:00 UTC).
        stamps=
        [ "$size" = 1440x240 ] && stamps=$(stamp_filters 1715934600 240)
        for _ in $(seq "$runs"); do
            line=$("$decode" "$input" 2>"$work/decode.err") || { ours=(); break; }
            scaled=$(kv scaled "$line")
            fps=$(kv cpu_fps "$line")
            frames=$(kv frames "$line")
            ref=$(ffmpeg_cpu_seconds -threads 1 -i "$input" -an -filter_threads 1 \
                -vf "scale=${scaled/x/:}:flags=bicubic,format=bgra" -threads 1 -f null -)
            [ -n "$ref" ] || { echo "ffmpeg failed on $input" >"$work/decode.err"; ours=(); break; }
            ref=$(calc "$frames / $ref")
            ours+=("$fps") theirs+=("$ref") ratios+=("$(calc "$fps / $ref")")
            if [ -n "$stamps" ]; then
                ref=$(ffmpeg_cpu_seconds -threads 1 -i "$input" -an -filter_threads 1 \
                    -vf "$stamps,scale=${scaled/x/:}:flags=bicubic,format=bgra" -threads 1 -f null -)
                [ -n "$ref" ] && stamped+=("$(calc "$frames / $ref")") stamped_ratios+=("$(calc "$fps * $ref / $frames")")
            fi
        done
        if [ ${#ours[@]} -eq 0 ]; then
            failed_row "decode + scale $size" "see $work/decode.err" ">= 1.0"
            continue
        fi
        ratio=$(median "${ratios[@]}")
        extra=$(stamped_note)
        row "decode + scale $size → $scaled (fps, CPU)" "$(fmt "$(median "${ours[@]}")" 0)" \
            "$(fmt "$(median "${theirs[@]}")" 0) (ffmpeg$extra)" "$(fmt "$ratio")" ">= 1.0" "$(met "$ratio" ">=" 1.0)"
    done
}

# --- card open and list ---------------------------------------------------

# Seconds dd reports for reading the plan's sectors, one dd per run of sectors.
dd_plan_seconds() {
    : >"$work/dd.log"
    while read -r first count; do
        dd if="$work/list.img" of=/dev/null bs=512 skip="$first" count="$count" 2>>"$work/dd.log"
    done <"$work/list-plan.txt"
    sed -n 's/.* copied, \([0-9.e+-]*\) s,.*/\1/p' "$work/dd.log" | awk '{ t += $1 } END { printf "%.6f", t }'
}

list_rows() {
    local i args=() sectors ranges cache ours theirs ratios line ref t recordings ratio
    for i in $(seq 0 255); do
        args+=(--recording "start=$(start_at 8 "$i"),frames=30,group=$((i / 16))")
    done
    "$mkcard" card "$work/list.img" --slots 256 "${args[@]}" >/dev/null || exit 1
    "$cardlist" "$work/list.img" --plan >"$work/list-plan.txt" || exit 1
    ranges=$(wc -l <"$work/list-plan.txt")
    sectors=$(awk '{ n += $2 } END { print n }' "$work/list-plan.txt")
    for cache in cold warm; do
        say "card open and list ($cache cache)"
        ours=() theirs=() ratios=()
        [ "$cache" = warm ] && "$cardlist" "$work/list.img" >/dev/null 2>&1 && dd_plan_seconds >/dev/null
        for _ in $(seq "$runs"); do
            [ "$cache" = cold ] && evict "$work/list.img"
            line=$("$cardlist" "$work/list.img" 2>"$work/list.err") || { ours=(); break; }
            [ "$cache" = cold ] && evict "$work/list.img"
            ref=$(dd_plan_seconds)
            t=$(kv seconds "$line")
            recordings=$(kv recordings "$line")
            ours+=("$t") theirs+=("$ref") ratios+=("$(calc "$t / $ref")")
        done
        if [ ${#ours[@]} -eq 0 ]; then
            failed_row "card open and list, $cache cache" "see $work/list.err" "<= 2.0"
            continue
        fi
        ratio=$(median "${ratios[@]}")
        row "card open and list, $recordings recordings, $cache cache (ms)" \
            "$(fmt "$(calc "$(median "${ours[@]}") * 1000")" 1)" \
            "$(fmt "$(calc "$(median "${theirs[@]}") * 1000")" 1) (dd: $sectors sectors in $ranges runs)" \
            "$(fmt "$ratio")" "<= 2.0" "$(met "$ratio" "<=" 2.0)"
    done
}

# --- backup ---------------------------------------------------------------

backup_rss=()

# Backs up recordings FIRST to LAST (default 1-14) of CARD, with the channel
# selection CHANNEL (default 3, both cameras), into the empty folder $work/out
# under orb-bench-measure (its line in $work/measure.txt).
run_backup() {
    local card=$1 first=${2:-1} last=${3:-14} channel=${4:-3} channel_args=()
    if [ "$backup_with" = orbplayer-cli ]; then
        [ "$channel" = 3 ] || channel_args=(--channel "$channel")
        "$measure" "$work/measure.txt" "$cli" backup "$card" --recordings "$first-$last" "${channel_args[@]}" \
            --out "$work/out" </dev/null >/dev/null 2>"$work/backup.err"
    else
        "$measure" "$work/measure.txt" "$backup" "$card" "$work/out/backup" --skip $((first - 1)) \
            --count $((last - first + 1)) --channel "$channel" >/dev/null 2>"$work/backup.err"
    fi
}

# Wall seconds of COMMAND... writing its standard output to FILE.
measured_copy() {
    local file=$1
    shift
    "$measure" "$work/measure.txt" sh -c '"$@" >"$0"' "$file" "$@" && kv wall_s "$(cat "$work/measure.txt")"
}

# The recordings of card IMAGE as plain files in FOLDER for the references:
# each recording's data and index, in the card's list order (001.bin ...).
extract_recordings() {
    local image=$1 folder=$2 n=0 data_at data_bytes index_at index_bytes file
    mkdir -p "$folder"
    while read -r data_at data_bytes index_at index_bytes; do
        n=$((n + 1))
        file=$folder/$(printf %03d "$n").bin
        dd if="$image" of="$file" iflag=skip_bytes,count_bytes bs=1M skip="$data_at" count="$data_bytes" status=none
        dd if="$image" iflag=skip_bytes,count_bytes bs=1M skip="$index_at" count="$index_bytes" status=none >>"$file"
    done < <("$cardlist" "$image" --extents)
}

copy_backup_row() {
    local i args=() bytes ours theirs ratios dd_rates usage
    local ours_rate ref_rate ratio
    for i in $(seq 0 13); do
        args+=(--recording "start=$(start_at 9 $((i * 60))),frames=1800,fps=30,size=1280x480,group=1,gps=AAAV")
    done
    "$mkcard" card "$work/copy.img" --slots 14 "${args[@]}" >/dev/null || exit 1
    extract_recordings "$work/copy.img" "$work/recordings"
    bytes=$(cat "$work"/recordings/*.bin | wc -c)

    say "backup, copy mode"
    ours=() theirs=() ratios=() dd_rates=()
    for _ in $(seq "$runs"); do
        rm -f "$work"/out/*
        settle
        run_backup "$work/copy.img" || { ours=(); break; }
        usage=$(cat "$work/measure.txt")
        backup_rss+=("$(kv maxrss_kib "$usage")")
        ours_rate=$(calc "$bytes / $(kv wall_s "$usage") / 1e6")
        rm -f "$work"/out/*
        settle
        ref_rate=$(calc "$bytes / $(measured_copy "$work/out/cat.bin" cat "$work"/recordings/*.bin) / 1e6")
        # cat copies inside the kernel (copy_file_range); dd shows a copy through user space.
        rm -f "$work"/out/*
        settle
        dd_rates+=("$(calc "$bytes / $(measured_copy "$work/out/dd.bin" \
            sh -c 'for f; do dd if="$f" bs=128K status=none; done' sh "$work"/recordings/*.bin) / 1e6")")
        ours+=("$ours_rate") theirs+=("$ref_rate") ratios+=("$(calc "$ours_rate / $ref_rate")")
    done
    rm -f "$work"/out/*
    if [ ${#ours[@]} -eq 0 ]; then
        failed_row "backup ($backup_with), copy" "see $work/backup.err" ">= 0.8"
        return
    fi
    ratio=$(median "${ratios[@]}")
    row "backup ($backup_with), copy, 14 recordings, $(fmt "$(calc "$bytes / 1e6")" 0) MB, warm cache (MB/s)" \
        "$(fmt "$(median "${ours[@]}")" 0)" \
        "$(fmt "$(median "${theirs[@]}")" 0) (cat; dd through user space: $(fmt "$(median "${dd_rates[@]}")" 0))" \
        "$(fmt "$ratio")" ">= 0.8" "$(met "$ratio" ">=" 0.8)"
}

# Wall seconds of ffmpeg writing $work/out/ffmpeg.avi with ARGUMENTS... into
# an empty folder; nothing when it failed.
ffmpeg_wall() {
    rm -f "$work"/out/*
    settle
    "$measure" "$work/measure.txt" ffmpeg -hide_banner -nostdin -nostats -loglevel error "$@" \
        -y "$work/out/ffmpeg.avi" 2>>"$work/backup.err" && kv wall_s "$(cat "$work/measure.txt")"
}

# Two rows for a re-encoding backup of the 14 recordings of CARD (FRAMES
# frames in all, channel selection CHANNEL), wall time: ours (recoding on
# every core) against ffmpeg on one thread and against ffmpeg with its own
# threads, both transcoding the same pictures (the concat list CONCAT) with
# the filters FILTERS into MJPEG at quantiser Q. PLAIN (optional): filters of
# a third reference on one thread (the cell's note). NAME names the rows.
recode_backup_rows() {
    local name=$1 card=$2 frames=$3 channel=$4 concat=$5 filters=$6 q=$7 plain=${8:-}
    local ours single multi plain_fps single_ratios multi_ratios usage ours_fps t note
    local input=(-f concat -safe 0 -i "$concat" -an)
    local output=(-c:v mjpeg -pix_fmt yuvj422p -q:v "$q")
    say "backup, $name"
    : >"$work/backup.err"
    ours=() single=() multi=() plain_fps=() single_ratios=() multi_ratios=()
    for _ in $(seq "$runs"); do
        rm -f "$work"/out/*
        settle
        run_backup "$card" 1 14 "$channel" || { ours=(); break; }
        usage=$(cat "$work/measure.txt")
        backup_rss+=("$(kv maxrss_kib "$usage")")
        ours_fps=$(calc "$frames / $(kv wall_s "$usage")")
        t=$(ffmpeg_wall -threads 1 "${input[@]}" -filter_threads 1 -vf "$filters" "${output[@]}" -threads 1) ||
            { ours=(); break; }
        single+=("$(calc "$frames / $t")") single_ratios+=("$(calc "$ours_fps * $t / $frames")")
        t=$(ffmpeg_wall "${input[@]}" -vf "$filters" "${output[@]}") || { ours=(); break; }
        multi+=("$(calc "$frames / $t")") multi_ratios+=("$(calc "$ours_fps * $t / $frames")")
        ours+=("$ours_fps")
        if [ -n "$plain" ]; then
            t=$(ffmpeg_wall -threads 1 "${input[@]}" -filter_threads 1 -vf "$plain" "${output[@]}" -threads 1) &&
                plain_fps+=("$(calc "$frames / $t")")
        fi
    done
    rm -f "$work"/out/*
    if [ ${#ours[@]} -eq 0 ]; then
        failed_row "backup ($backup_with), $name" "see $work/backup.err" ">= 1.6"
        return
    fi
    note=
    [ ${#plain_fps[@]} -gt 0 ] && note="; without the stamps: $(fmt "$(median "${plain_fps[@]}")" 0)"
    t=$(median "${single_ratios[@]}")
    row "backup ($backup_with), $name, $frames frames, every core (fps, wall)" "$(fmt "$(median "${ours[@]}")" 0)" \
        "$(fmt "$(median "${single[@]}")" 0) (ffmpeg -threads 1$note)" "$(fmt "$t")" ">= 1.6" "$(met "$t" ">=" 1.6)"
    t=$(median "${multi_ratios[@]}")
    row "backup ($backup_with), $name, against ffmpeg's own threads (fps, wall)" "$(fmt "$(median "${ours[@]}")" 0)" \
        "$(fmt "$(median "${multi[@]}")" 0) (ffmpeg, default threads)" "$(fmt "$t")" ">= 1.0" "$(met "$t" ">=" 1.0)"
}

# The inputs of a re-encoding row: the card $work/NAME.img of fourteen
# five-second recordings of SIZE, one every five seconds from HOUR:00:00 on
# the card's day, and the same pictures as an AVI file ffmpeg reads, 14 times
# over in the concat list $work/NAME-concat.txt.
recode_inputs() {
    local name=$1 size=$2 hour=$3 i args=()
    for i in $(seq 0 13); do
        args+=(--recording "start=$(start_at "$hour" $((i * 5))),frames=150,fps=30,size=$size,group=$hour")
    done
    "$mkcard" card "$work/$name.img" --slots 14 "${args[@]}" >/dev/null || exit 1
    "$mkcard" avi "$work/$name.avi" --recording "frames=150,fps=30,size=$size" >/dev/null || exit 1
    for i in $(seq 14); do echo "file '$work/$name.avi'"; done >"$work/$name-concat.txt"
}

field_backup_row() {
    recode_inputs field 1440x240 10
    # The concatenated file's time stamps run on as the recordings' start
    # times do: ffmpeg draws the same stamps, and the plain scale is the note.
    recode_backup_rows "half height, 1440x240 → 1440x480" "$work/field.img" $((14 * 150)) 3 \
        "$work/field-concat.txt" "$(stamp_filters "$(date -d "$(start_at 10 0)" +%s)" 240),scale=1440:480:flags=bicubic" \
        3 scale=1440:480:flags=bicubic
}

crop_backup_row() {
    recode_inputs crop 1280x480 13
    recode_backup_rows "left camera of 1280x480 → 640x480" "$work/crop.img" $((14 * 150)) 1 \
        "$work/crop-concat.txt" crop=640:480:0:0 1
}

# Wall seconds of COMMAND... after the page cache was dropped.
cold_seconds() {
    sync
    echo 3 >/proc/sys/vm/drop_caches || return 1
    "$measure" "$work/measure.txt" "$@" && kv wall_s "$(cat "$work/measure.txt")"
}

# The whole card copied: 88 one-minute 1280x480 recordings (more than 2 GiB),
# from a cold page cache, against cat of the same bytes (extracted
# beforehand) to a file and to /dev/null.
cold_copy_row() {
    local count=88 i args=() bytes t ours theirs nulls ratios rate
    local name="backup ($backup_with), copy, whole card of $count one-minute recordings, cold cache"
    if [ "$(id -u)" != 0 ] || [ ! -w /proc/sys/vm/drop_caches ]; then
        row "$name (MB/s)" "n/a (not root: the page cache cannot be dropped)" "" "" ">= 0.8" ""
        return
    fi
    for i in $(seq 0 $((count - 1))); do
        args+=(--recording "start=$(start_at $((14 + i / 60)) $((i % 60 * 60))),frames=1800,fps=30,size=1280x480,group=6")
    done
    say "whole-card copy: writing a card of $count one-minute recordings"
    "$mkcard" card "$work/whole.img" --slots "$count" "${args[@]}" >/dev/null || exit 1
    extract_recordings "$work/whole.img" "$work/whole"
    bytes=$(cat "$work"/whole/*.bin | wc -c)

    say "backup, whole-card copy from a cold cache"
    ours=() theirs=() nulls=() ratios=()
    for _ in $(seq "$runs"); do
        rm -f "$work"/out/*
        sync
        echo 3 >/proc/sys/vm/drop_caches
        run_backup "$work/whole.img" 1 "$count" || { ours=(); break; }
        t=$(kv wall_s "$(cat "$work/measure.txt")")
        rate=$(calc "$bytes / $t / 1e6")
        rm -f "$work"/out/*
        t=$(cold_seconds sh -c 'cat "$@" >"$0"' "$work/out/cat.bin" "$work"/whole/*.bin) || { ours=(); break; }
        ours+=("$rate") theirs+=("$(calc "$bytes / $t / 1e6")") ratios+=("$(calc "$rate * $t * 1e6 / $bytes")")
        rm -f "$work"/out/*
        t=$(cold_seconds sh -c 'cat "$@" >/dev/null' sh "$work"/whole/*.bin) && nulls+=("$(calc "$bytes / $t / 1e6")")
    done
    rm -f "$work"/out/* "$work/whole.img"
    rm -rf "$work/whole"
    if [ ${#ours[@]} -eq 0 ]; then
        failed_row "$name" "see $work/backup.err" ">= 0.8"
        return
    fi
    t=$(median "${ratios[@]}")
    row "$name, $(fmt "$(calc "$bytes / 1e6")" 0) MB (MB/s)" "$(fmt "$(median "${ours[@]}")" 0)" \
        "$(fmt "$(median "${theirs[@]}")" 0) (cat to a file; to /dev/null: $(fmt "$(median "${nulls[@]}")" 0))" \
        "$(fmt "$t")" ">= 0.8" "$(met "$t" ">=" 0.8)"
}

# --- playback -------------------------------------------------------------

play_rss=()

play_rows() {
    local i args=() speed label factor shares cpu_shares drifts usage shown dropped drift cpu share cpu_share
    local budget_ms share_goal share_met
    if [ "$have_play" = 0 ]; then
        failed_row "playback X1 and X5" "orbplayer-cli has no 'play'" ""
        return
    fi
    for i in $(seq 0 11); do
        args+=(--recording "start=$(start_at 11 $((i * 10))),frames=300,fps=30,size=1280x720,group=3,gps=AAAV")
    done
    "$mkcard" card "$work/play.img" --slots 12 "${args[@]}" >/dev/null || exit 1
    for speed in 4 8; do
        label=X1 factor=1
        [ "$speed" = 8 ] && label=X5 factor=5
        say "playback at $label, ${play_seconds}s a run"
        shares=() cpu_shares=() drifts=()
        for _ in $(seq "$play_runs"); do
            SDL_AUDIODRIVER=dummy "$measure" "$work/measure.txt" "$cli" play "$work/play.img" --headless --json \
                --speed "$speed" --seconds "$play_seconds" </dev/null >"$work/play.json" 2>"$work/play.err" ||
                { shares=(); break; }
            usage=$(cat "$work/measure.txt")
            play_rss+=("$(kv maxrss_kib "$usage")")
            shown=$(json_number frames_shown "$work/play.json")
            dropped=$(json_number frames_dropped "$work/play.json")
            drift=$(json_number max_av_drift_ms "$work/play.json")
            [ -n "$shown" ] && [ "$shown" -gt 0 ] || { shares=(); break; }
            cpu=$(calc "($(kv user_s "$usage") + $(kv sys_s "$usage")) / $shown")
            shares+=("$(calc "100 * $shown / ($shown + $dropped)")")
            cpu_shares+=("$(calc "100 * $cpu * 30 * $factor")")
            drifts+=("${drift:-0}")
        done
        if [ ${#shares[@]} -eq 0 ]; then
            failed_row "playback $label" "see $work/play.err" ""
            continue
        fi
        share=$(median "${shares[@]}")
        cpu_share=$(median "${cpu_shares[@]}")
        budget_ms=$(calc "1000 / (30 * $factor)")
        share_goal="" share_met=""
        [ "$label" = X1 ] && share_goal=">= 99 %" share_met=$(met "$share" ">=" 99)
        row "playback $label, 1280x720 at 30 fps: due frames shown (%)" "$(fmt "$share" 1)" "100" "" \
            "$share_goal" "$share_met"
        row "playback $label: CPU per shown frame (% of the $(fmt "$budget_ms" 1) ms budget)" \
            "$(fmt "$cpu_share" 1)" "$(fmt "$budget_ms" 1) ms" "$(fmt "$(calc "$cpu_share / 100")" 3)" "< 25 %" \
            "$(met "$cpu_share" "<=" 25)"
        [ "$label" = X1 ] && row "playback $label: largest audio/video drift (ms)" \
            "$(fmt "$(maximum "${drifts[@]}")" 0)" "" "" "" ""
    done
}

# --- sound and picture together -------------------------------------------

# Busy work beside a measurement: N processes that spin until killed.
busy_pids=()
start_busy() {
    local i
    for i in $(seq "$1"); do
        sh -c 'while :; do :; done' &
        busy_pids+=($!)
    done
}
stop_busy() {
    local pid
    for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    busy_pids=()
}
trap 'stop_busy; [ "$keep" = 1 ] || [ "$failed" = 1 ] || rm -rf "$work"' EXIT

# One 60-second 1280x720 recording played at X1 with SDL's "disk" driver
# (the sound consumed goes to a file, as a sound card would take it), on a
# quiet machine and with two spinning processes beside it: the largest,
# median and 99th percentile of every frame's audio/video drift.
av_rows() {
    local load drifts medians p99s label
    if [ "$have_play" = 0 ]; then
        failed_row "sound and picture together" "orbplayer-cli has no 'play'" ""
        return
    fi
    "$mkcard" card "$work/av.img" --slots 1 \
        --recording "start=$(start_at 12 0),frames=$((av_seconds * 30)),fps=30,size=1280x720,group=4" >/dev/null || exit 1
    for load in 0 2; do
        label="quiet"
        [ "$load" = 2 ] && label="two busy processes beside it"
        say "sound and picture together, ${av_seconds}s a run, $label"
        drifts=() medians=() p99s=()
        [ "$load" -gt 0 ] && start_busy "$load"
        for _ in $(seq "$play_runs"); do
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/out/av.raw" "$cli" play "$work/av.img" --headless --json \
                </dev/null >"$work/av.json" 2>"$work/av.err" || { drifts=(); break; }
            rm -f "$work/out/av.raw"
            drifts+=("$(json_number max_av_drift_ms "$work/av.json")")
            medians+=("$(json_number median_av_drift_ms "$work/av.json")")
            p99s+=("$(json_number p99_av_drift_ms "$work/av.json")")
        done
        stop_busy
        if [ ${#drifts[@]} -eq 0 ] || [ -z "${drifts[0]}" ]; then
            failed_row "audio/video drift, $label" "see $work/av.err" ""
            continue
        fi
        row "audio/video drift at X1, ${av_seconds} s recording, $label: largest (ms)" \
            "$(fmt "$(maximum "${drifts[@]}")" 0)" "" "" "<= 45" "$(met "$(maximum "${drifts[@]}")" "<=" 45)"
        row "audio/video drift at X1, ${av_seconds} s recording, $label: median (ms)" \
            "$(fmt "$(median "${medians[@]}")" 1)" "" "" "<= 15" "$(met "$(median "${medians[@]}")" "<=" 15)"
        row "audio/video drift at X1, ${av_seconds} s recording, $label: 99th percentile (ms)" \
            "$(fmt "$(maximum "${p99s[@]}")" 0)" "" "" "" ""
    done
}

# --- seek -----------------------------------------------------------------

# ffmpeg's wall seconds (its -benchmark rtime) for opening FILE, seeking to
# SECONDS and decoding the one picture there; empty when ffmpeg failed.
ffmpeg_seek_seconds() {
    ffmpeg -hide_banner -nostdin -nostats -benchmark -ss "$2" -i "$1" -an -frames:v 1 -f null - 2>&1 |
        sed -n 's/^bench: .* rtime=\([0-9.]*\)s.*/\1/p'
}

# From Seek during playback to the sought picture shown, on one 60-second
# 1280x720 recording at 30 fps: 20 seeks a run, alternately into the first
# and the second half (so that the landing frame is never about to play
# anyway), each to a frame 7 after a whole second (a seek lands on the
# second's first frame). The reference opens the file, seeks and decodes
# one picture with ffmpeg, for the same targets.
seek_rows() {
    local k second frames=() list ours_median=() ours_p95=() theirs=() run_theirs line t frame_ms ratios=()
    "$mkcard" avi "$work/seek.avi" --recording "frames=1800,fps=30,size=1280x720" >/dev/null || exit 1
    for k in $(seq 0 19); do
        second=$((k % 2 == 0 ? 2 + k : 32 + k))
        frames+=($((second * 30 + 7)))
    done
    list=$(IFS=,; echo "${frames[*]}")
    say "seek latency, $runs runs of ${#frames[@]} seeks"
    for _ in $(seq "$runs"); do
        line=$("$seek" "$work/seek.avi" --frames "$list" 2>"$work/seek.err") || { ours_median=(); break; }
        frame_ms=$(kv frame_ms "$line")
        run_theirs=()
        for k in "${frames[@]}"; do
            t=$(ffmpeg_seek_seconds "$work/seek.avi" "$(calc "$k / 30")")
            [ -n "$t" ] || { echo "ffmpeg failed to seek in $work/seek.avi" >"$work/seek.err"; ours_median=(); break 2; }
            run_theirs+=("$(calc "$t * 1000")")
        done
        theirs+=("${run_theirs[@]}")
        ours_median+=("$(kv median_ms "$line")") ours_p95+=("$(kv p95_ms "$line")")
        ratios+=("$(calc "$(kv median_ms "$line") / $(median "${run_theirs[@]}")")")
    done
    if [ ${#ours_median[@]} -eq 0 ]; then
        failed_row "seek latency" "see $work/seek.err" "<= one frame period"
        return
    fi
    local ours reference_p95
    ours=$(median "${ours_median[@]}")
    reference_p95=$(printf '%s\n' "${theirs[@]}" | sort -g | awk '{ v[NR] = $1 } END { r = int((95 * NR + 99) / 100); print v[r < 1 ? 1 : r] }')
    row "seek during playback → sought picture shown, 1280x720 at 30 fps: median (ms, wall)" "$(fmt "$ours" 1)" \
        "$(fmt "$(median "${theirs[@]}")" 1) (ffmpeg -ss T -i F -frames:v 1 -f null -, its -benchmark rtime)" \
        "$(fmt "$(median "${ratios[@]}")")" "<= $(fmt "$frame_ms" 1) (one frame)" "$(met "$ours" "<=" "$frame_ms")"
    row "seek during playback → sought picture shown: 95th percentile, largest of the runs (ms, wall)" \
        "$(fmt "$(maximum "${ours_p95[@]}")" 1)" "$(fmt "$reference_p95" 1) (ffmpeg, all its seeks)" "" "" ""
}

mkdir -p "$work/out"
wanted decode && decode_rows
wanted list && list_rows
wanted backup && { copy_backup_row; field_backup_row; crop_backup_row; }
wanted coldcopy && cold_copy_row
wanted play && play_rows
wanted av && av_rows
wanted seek && seek_rows

# --- first picture ---------------------------------------------------------

# From starting the program on the demo card to its first picture: headless
# through the engine (orbplayer-cli play, its first_picture_ms) and the
# player window under Xvfb (its trace "VideoView: first picture after N ms").
# Both count from the process's creation, so loading the libraries is in.
# Warm: the card and the libraries in the page cache (a first run before
# the measured ones); cold: the caches dropped before each run (root only).
drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; }

headless_first_picture() {
    SDL_AUDIODRIVER=dummy "$cli" play "$work/demo.img" --headless --json --seconds 1 </dev/null \
        >"$work/first.json" 2>"$work/first.err" || return 1
    json_number first_picture_ms "$work/first.json"
}

# Runs inside one Xvfb: the player RUNS times on the demo card, each ended
# once its first picture is traced; prints one time (ms) a line.
window_first_pictures() {
    local mode=$1 count=$2 i tries trace player value
    for ((i = 0; i < count; i++)); do
        [ "$mode" = cold ] && drop_caches
        trace=$work/window-$i.trace
        ORBPLAYER_TRACE=1 "$work/bin/orbplayer" --card "$work/demo.img" 2>"$trace" &
        player=$!
        value=
        for ((tries = 0; tries < 600; tries++)); do
            value=$(sed -n 's/.*VideoView: first picture after \([0-9]*\) ms$/\1/p' "$trace" | head -n 1)
            [ -n "$value" ] && break
            kill -0 "$player" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$player" 2>/dev/null
        wait "$player" 2>/dev/null
        [ -n "$value" ] || return 1
        echo "$value"
    done
}

first_rows() {
    local mode values value label
    "$mkcard" demo "$work/demo.img" >/dev/null || exit 1
    for mode in warm cold; do
        if [ "$mode" = cold ] && [ "$(id -u)" != 0 ]; then
            row "first picture, headless and window, cold cache (ms)" "n/a (dropping the page cache needs root)" \
                "" "" "<= 1000" ""
            continue
        fi
        label="first picture, headless (orbplayer-cli play), $mode cache (ms)"
        say "$label"
        values=()
        [ "$mode" = warm ] && headless_first_picture >/dev/null
        for _ in $(seq "$runs"); do
            [ "$mode" = cold ] && drop_caches
            value=$(headless_first_picture) && [ -n "$value" ] || { values=(); break; }
            values+=("$value")
        done
        local goal=300
        [ "$mode" = cold ] && goal=1000
        if [ ${#values[@]} -eq 0 ]; then
            failed_row "$label" "see $work/first.err" "<= $goal"
        else
            row "$label" "$(fmt "$(median "${values[@]}")" 0)" "" "" "<= $goal" \
                "$(met "$(median "${values[@]}")" "<=" "$goal")"
        fi
        [ -x "$build/src/gui/orbplayer" ] && command -v xvfb-run >/dev/null || continue
        label="first picture, player window under Xvfb, $mode cache (ms)"
        say "$label"
        # The player runs from a folder of its own, so the settings beside it
        # are the benchmark's: the map window stays closed (no network here).
        mkdir -p "$work/bin"
        cp "$build/src/gui/orbplayer" "$work/bin/"
        printf '[GoogleMap]\r\nEnable=0\r\n' >"$work/bin/Default_Folder.ini"
        # xvfb-run is a POSIX shell script, which passes no exported bash
        # functions on: the runs go in a script of their own.
        {
            declare -f window_first_pictures drop_caches
            echo "work=$(printf %q "$work")"
            echo "window_first_pictures $mode 1 >/dev/null && window_first_pictures $mode $runs"
        } >"$work/first-window.sh"
        mapfile -t values < <(XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config SDL_AUDIODRIVER=dummy \
            xvfb-run -a -s "-screen 0 1600x1000x24" bash "$work/first-window.sh")
        if [ ${#values[@]} -ne "$runs" ]; then
            failed_row "$label" "no first picture traced, see $work/window-*.trace" "<= $goal"
        else
            row "$label" "$(fmt "$(median "${values[@]}")" 0)" "" "" "<= $goal" \
                "$(met "$(median "${values[@]}")" "<=" "$goal")"
        fi
    done
}
wanted first && first_rows

# --- memory ---------------------------------------------------------------

if [ ${#play_rss[@]} -gt 0 ]; then
    rss=$(calc "$(maximum "${play_rss[@]}") / 1024")
    row "peak resident memory, playback (MiB)" "$(fmt "$rss" 1)" "300" "$(fmt "$(calc "$rss / 300")")" "< 300 MiB" \
        "$(met "$rss" "<=" 300)"
fi
if [ ${#backup_rss[@]} -gt 0 ]; then
    rss=$(calc "$(maximum "${backup_rss[@]}") / 1024")
    row "peak resident memory, backup (MiB)" "$(fmt "$rss" 1)" "150" "$(fmt "$(calc "$rss / 150")")" "< 150 MiB" \
        "$(met "$rss" "<=" 150)"
fi

# --- the table ------------------------------------------------------------

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
echo
echo "ORBPlayer benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($cpu_model), $memory," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg); $runs runs a row, $play_runs a playback speed"
echo
echo "| row | ours | reference | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
[ "$failed" = 0 ] || echo "bench: some rows failed; $work is kept for their error output" >&2
