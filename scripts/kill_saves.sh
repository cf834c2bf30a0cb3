#!/usr/bin/env bash
# Kills picture saves at random moments with SIGKILL and checks what is left:
# the file under the user's name must always be a whole picture (the old one
# or the new one), and the temporary file a killed save leaves beside it must
# be gone after the next save of the same name.
#
# usage: scripts/kill_saves.sh [PROBE [KILLS_PER_FORMAT [FORMAT...]]]
#   PROBE             the save_probe program (default build/tests/imageio/save_probe)
#   KILLS_PER_FORMAT  default 8
#   FORMAT            extensions, default: png jpg tif bmp
# KILL_SAVES_DIR names the folder to save in (default: a new folder under
# build/, on the same disk as the build rather than on a memory file system).
set -u
probe=${1:-build/tests/imageio/save_probe}
kills=${2:-8}
if [ $# -gt 2 ]; then formats=("${@:3}"); else formats=(png jpg tif bmp); fi
identify=identify-im6.q16
if ! command -v "$identify" >/dev/null; then
  echo "kill_saves: $identify is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if [ ! -x "$probe" ]; then
  echo "kill_saves: no save probe at $probe (cmake --build build --target save_probe)" >&2
  exit 2
fi
work=${KILL_SAVES_DIR:-$(mktemp -d "$(pwd)/build/kill-saves.XXXXXX")}
mkdir -p "$work"

temporaries() { find "$work" -maxdepth 1 -name '*.tmp' | wc -l; }
whole() { "$identify" -regard-warnings "$1" >/dev/null 2>&1; }

total=0 intact=0 broken=0 caught=0 stayed=0
for ext in "${formats[@]}"; do
  target="$work/picture.$ext"
  rm -f "$target"
  # A first whole save, so that every kill has an old file to keep.
  if ! "$probe" "$target" 1 >/dev/null; then
    echo "kill_saves: the first $ext save failed" >&2
    exit 1
  fi
  for ((i = 1; i <= kills; i++)); do
    "$probe" "$target" 0 >"$work/probe.out" &
    pid=$!
    # Kill at a random moment after the saves have begun, not while the
    # probe is still making its pictures.
    for ((wait = 0; wait < 600; wait++)); do
      grep -q saving "$work/probe.out" 2>/dev/null && break
      sleep 0.05
    done
    ms=$((RANDOM % 2500))
    sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    total=$((total + 1))
    left=$(temporaries)
    [ "$left" -gt 0 ] && caught=$((caught + 1))
    if whole "$target"; then
      intact=$((intact + 1))
      state=whole
    else
      broken=$((broken + 1))
      state=BROKEN
      cp "$target" "$work/broken-$ext-$i.$ext"
    fi
    # The next save of the same name clears what the killed one left.
    "$probe" "$target" 1 >/dev/null
    after=$(temporaries)
    stayed=$((stayed + after))
    echo "$ext kill $i ${ms} ms into the saves: target $state, temporary files after the kill $left, after the next save $after"
  done
done
echo "kills: $total; target whole: $intact; target damaged: $broken;" \
  "kills that left a temporary file: $caught; temporary files left after the next save: $stayed"
[ "$broken" -eq 0 ] && [ "$stayed" -eq 0 ]
