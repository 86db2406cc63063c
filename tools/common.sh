# Shell functions shared by ./run, ./test and the tools/*.sh they call
# (sourced, not run).  They keep the terminal quiet (a step's output goes to
# its log under build/, the terminal gets one line, and the log's tail on a
# failure), size the parallel jobs from the machine, and keep the commands of
# one checkout from building a tree that another one is using.

# The number of parallel jobs for a build: the cores this process may use
# (nproc honours taskset and cgroup limits), capped by the free memory at
# about 1 GB per compiler (the sanitized C++ builds need that much).  JOBS in
# the environment overrides it.
galvex_jobs() {
  if [ -n "${JOBS:-}" ]; then echo "$JOBS"; return; fi
  local cores mem_mb by_mem
  cores=$(nproc 2>/dev/null || echo 2)
  mem_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo 2>/dev/null || echo 0)
  [ -n "$mem_mb" ] || mem_mb=0
  by_mem=$((mem_mb / 1000))
  [ "$by_mem" -ge 1 ] || by_mem=1
  [ "$by_mem" -lt "$cores" ] && cores=$by_mem
  echo "$cores"
}

# quiet_step LABEL LOG COMMAND...
# Runs COMMAND with its output in LOG.  On a terminal the line "LABEL (log:
# LOG)" shows the progress of a ninja build ("123/272") while it runs.  On a
# failure: the last 40 lines of LOG and its path, on standard error, and the
# command's status.
quiet_step() {
  local label=$1 log=$2 status=0
  shift 2
  mkdir -p "$(dirname "$log")"
  if [ -t 1 ]; then
    printf '%s (log: %s)' "$label" "$log"
    "$@" 2>&1 | tee "$log" | awk -v label="$label (log: $log)" '
      match($0, /^\[[0-9]+\/[0-9]+\]/) {
        printf "\r%s %s ", label, substr($0, 2, RLENGTH - 2); fflush() }' || true
    status=${PIPESTATUS[0]}
    printf '\r\033[K%s (log: %s)\n' "$label" "$log"
  else
    echo "$label (log: $log)"
    "$@" >"$log" 2>&1 || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "$label: FAILED (status $status); the end of $log:" >&2
    tail -n 40 "$log" >&2
    echo "$label: FAILED; the full log is $log" >&2
    return "$status"
  fi
  return 0
}

# ---- build trees shared by the commands of one checkout -----------------------------------
#
# Each CMake preset's tree build/PRESET has a lock, build/.PRESET.lock: a
# command holds it shared while it runs what the tree holds (tests, the
# device) and exclusive while it builds, so that a ./run never relinks what a
# ./test is running, and two ./runs do not build at once.  A command that finds
# the tree up to date builds nothing and needs no exclusive lock, so a warm
# ./run does not wait for a ./test.  The lock is the open file, which the
# command's children and its exec'd program inherit; it ends with them.

declare -A galvex_lock_fd=()

# tree_lock PRESET MODE(shared|exclusive) WHO: takes the tree's lock, saying so
# when it has to wait.
tree_lock() {
  local preset=$1 mode=$2 who=$3 fd flag
  mkdir -p build
  if [ -z "${galvex_lock_fd[$preset]:-}" ]; then
    exec {fd}>>"build/.$preset.lock"
    galvex_lock_fd[$preset]=$fd
  fi
  fd=${galvex_lock_fd[$preset]}
  flag=-s
  [ "$mode" = exclusive ] && flag=-x
  if ! flock -n "$flag" "$fd"; then
    # (to the terminal even from a command whose output goes to a log:
    # GALVEX_NOTICE_FD, which ./test sets)
    local notice=${GALVEX_NOTICE_FD:-2}
    if [ "$mode" = exclusive ]; then
      echo "$who: waiting for the other ./run or ./test of this checkout that uses build/$preset to finish ..." >&"$notice"
    else
      echo "$who: waiting for the other ./run or ./test of this checkout that is building build/$preset ..." >&"$notice"
    fi
    flock "$flag" "$fd"
  fi
}

# tree_needs_build PRESET [TARGET...]: status 0 when build/PRESET is missing
# or anything in it is out of date (its configuration, the globbed source
# lists, or a target: the given ones or all), 1 when a build would do nothing.  Changes nothing but the glob
# check's stamp, which the build's own check would touch the same way.
tree_needs_build() {
  local tree=build/$1 line f
  shift
  [ -f "$tree/build.ninja" ] && [ -f "$tree/CMakeCache.txt" ] || return 0
  [ CMakePresets.json -nt "$tree/CMakeCache.txt" ] && return 0
  if [ -f "$tree/CMakeFiles/VerifyGlobs.cmake" ]; then
    cmake -P "$tree/CMakeFiles/VerifyGlobs.cmake" >/dev/null 2>&1 || return 0
    [ "$tree/CMakeFiles/cmake.verify_globs" -nt "$tree/build.ninja" ] && return 0
  fi
  # The files the configuration read (the inputs of build.ninja's own edge).
  while IFS= read -r line; do
    case $line in
      "    "*) f=${line#    }; f=${f#| }; f=${f#|| }
              case $f in /*) ;; *) f=$tree/$f ;; esac
              [ "$f" -nt "$tree/build.ninja" ] && return 0 ;;
    esac
  done < <(ninja -C "$tree" -t query build.ninja 2>/dev/null)
  # The targets, through a manifest that includes build.ninja without being
  # it, so that ninja's dry run does not stop at regenerating it.
  [ -f "$tree/.uptodate.ninja" ] || printf 'include build.ninja\n' >"$tree/.uptodate.ninja"
  [ "$(ninja -C "$tree" -f .uptodate.ninja -n "$@" 2>&1 | tail -n 1)" = "ninja: no work to do." ] && return 1
  return 0
}

# tree_ready PRESET WHO LOG [TARGET...]: leaves build/PRESET built (the given
# targets, or everything) and its lock held shared.  Configures only when the
# tree is new or CMakePresets.json changed; builds only when something is out
# of date, with its output in LOG.
tree_ready() {
  local preset=$1 who=$2 log=$3
  shift 3
  local jobs
  jobs=$(galvex_jobs)
  tree_lock "$preset" shared "$who"
  if ! tree_needs_build "$preset" "$@"; then return 0; fi
  tree_lock "$preset" exclusive "$who"
  local status=0
  quiet_step "$who: building build/$preset with $jobs jobs" "$log" tree_build "$preset" "$jobs" "$@" || status=$?
  tree_lock "$preset" shared "$who"
  return $status
}

# tree_build PRESET JOBS [TARGET...]: configures build/PRESET when it is new
# or CMakePresets.json changed (ninja reconfigures by itself for the rest) and
# builds it.
tree_build() {
  local preset=$1 jobs=$2
  shift 2
  if [ ! -f "build/$preset/build.ninja" ] || [ CMakePresets.json -nt "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" || return
  fi
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
