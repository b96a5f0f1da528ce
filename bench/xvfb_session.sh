# Sourced by the benchmarks that run programs on an X server of their own.
# $work is a scratch folder and $pids the processes to end; both go when the script ends.

# need <tool>...: stops with a line naming the first tool that is not installed.
need() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_xvfb <screen> <folder>: an Xvfb of its own (its number written into <folder>);
# DISPLAY points at it and $xvfb is its process.
start_xvfb() {
  exec 3>"$2/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 100); do [ -s "$2/display" ] && break; sleep 0.1; done
  exec 3>&-
  export DISPLAY=":$(head -1 "$2/display")"
}

# user_folders <folder>: the XDG folders of a new user, below <folder>, in English.
user_folders() {
  export XDG_DATA_HOME="$1/data" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
  export XDG_RUNTIME_DIR="$1/run" LANGUAGE=en
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}
