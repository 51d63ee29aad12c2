#!/usr/bin/env bash
# The Debian package as a player meets it, under the X server of with-xvfb:
# scripts/package builds it, apt-get installs it on this machine, the
# launcher gives a new player a game folder of links and starts the game
# there, the game runs and ends cleanly, the dialog's launcher edits the same
# folder's settings; then the package is purged again, whatever happened.
# Needs root (or sudo without a password); CI runs as root. Without them it
# skips (77) unless WYRD_REQUIRE_PACKAGE is set.
# Usage: with-xvfb test_Package.sh SOURCE_DIR BUILD_DIR
set -u
src=$(realpath "$1")
build=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts the game from its launcher and waits for its main loop: the
# caption shows the frame rate once the loop runs (keys pressed while it
# still loads are not seen).
start_game() { # output file
  wyrdhollow >"$1" 2>&1 & pid=$!
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name '^WYRDHOLLOW \(' >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$1" >&2; fail "the game ended before its main loop ran"; }
    sleep 0.1
  done
  fail "no game window with a frame rate in its caption"
}
# Ends the game with Alt+F4 as a player does; it must end with status 0.
quit_game() {
  xdotool keydown alt keydown F4 sleep 0.3 keyup F4 keyup alt
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Alt+F4 did not end the game"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || fail "the game ended with status $status"
}

if [ "$(id -u)" -eq 0 ]; then sudo=(); elif sudo -n true 2>/dev/null; then sudo=(sudo -n); else
  [ -n "${WYRD_REQUIRE_PACKAGE:-}" ] && fail "installing the package needs root or sudo without a password"
  echo "SKIP: installing the package needs root or sudo without a password"
  exit 77
fi

work=$(mktemp -d)
pid="" installed=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if [ -n "$installed" ]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 wyrdhollow >"$work/purge.log" 2>&1 ||
      cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

deb=$("$src/scripts/package" "$build" "$work") || fail "scripts/package failed"
case $(basename "$deb") in wyrdhollow_*.deb) ;; *) fail "package named $deb" ;; esac

# Several checkouts on one machine may run this at once: one at a time.
exec 9>/tmp/wyrdhollow-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' wyrdhollow 2>/dev/null | grep -q 'install ok installed'; then
  fail "wyrdhollow is already installed here; purge it first (this test purges what it installs)"
fi
installed=1
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 \
  "./$(basename "$deb")" >install.log 2>&1 || { cat install.log >&2; fail "apt-get install failed"; }

lib=/usr/lib/wyrdhollow
for f in wyrdhollow configwyrd wyrd-scored wyrd-scoresadmin wyrd-serverdat; do [ -x "$lib/$f" ] || fail "$lib/$f is not installed"; done
for f in data.pak ConfigWyrd.png; do [ -s "$lib/$f" ] || fail "$lib/$f is not installed"; done
# The score server's verification user: a system user that logs in nowhere.
verify_user=$(getent passwd wyrd-verify) || fail "no user wyrd-verify after installing"
[ "$(echo "$verify_user" | cut -d: -f3)" -lt 1000 ] || fail "wyrd-verify is not a system user: $verify_user"
[ "$(echo "$verify_user" | cut -d: -f7)" = /usr/sbin/nologin ] || fail "wyrd-verify can log in: $verify_user"
for f in wyrdhollow wyrdhollow-config; do [ "$(command -v $f)" = "/usr/bin/$f" ] || fail "$f is not on the PATH"; done
unit=/usr/lib/systemd/system/wyrd-scored.service
grep -qx "ExecStart=$lib/wyrd-scored" "$unit" || fail "the unit does not start the installed server: $(grep ExecStart "$unit")"
"$lib/wyrd-scored" --help >/dev/null || fail "the installed wyrd-scored does not run"
for d in /usr/share/applications/wyrdhollow.desktop /usr/share/applications/wyrdhollow-config.desktop; do
  [ -f "$d" ] || fail "$d is not installed"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$d" || fail "$d is not a valid desktop entry"; fi
done
for s in 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${s}x$s/apps/wyrdhollow.png
  [ "$(identify -format '%w %h %[channels]' "$icon" 2>/dev/null)" = "$s $s srgba" ] || fail "icon $icon: $(identify "$icon" 2>&1)"
done
pak_sum=$(md5sum <"$lib/data.pak")

# A new player: an empty home. The game starts with its own defaults.
export HOME=$work/home
unset XDG_DATA_HOME
mkdir -p "$HOME"
folder=$HOME/.local/share/wyrdhollow
start_game game.out
for f in wyrdhollow configwyrd ConfigWyrd.png; do
  [ "$(readlink "$folder/$f")" = "$lib/$f" ] || fail "$folder/$f is not a link to the installed file"
done
# While it runs the game has renamed its link to the archive and made "sys".
for _ in $(seq 1 100); do [ -L "$folder/data.zip" ] && [ -d "$folder/sys" ] && break; sleep 0.1; done
[ "$(readlink "$folder/data.zip")" = "$lib/data.pak" ] || fail "the running game has no data.zip link: $(ls -l "$folder")"
[ -d "$folder/sys" ] || fail "the running game made no sys folder"
# The opening screen fades in from black over two seconds: look again until it shows.
for _ in $(seq 1 40); do
  import -window root shot.png || fail "no screenshot"
  mean=$(convert shot.png -format '%[fx:mean]' info:)
  awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }' && break
  sleep 0.25
done
awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }' || fail "the screen is blank (mean $mean)"
[ -n "${WYRD_KEEP_SHOT:-}" ] && cp shot.png "$WYRD_KEEP_SHOT"
quit_game
[ "$(readlink "$folder/data.pak")" = "$lib/data.pak" ] || fail "data.pak is not back: $(ls -l "$folder")"
[ -e "$folder/data.zip" ] || [ -L "$folder/data.zip" ] && fail "data.zip is left behind"
[ -e "$folder/sys" ] && fail "sys is left behind"
[ "$(md5sum <"$lib/data.pak")" = "$pak_sum" ] || fail "the installed data.pak changed"
[ "$(wc -l <"$folder/wyrdhollow.log")" = 2 ] || fail "the log has not two lines: $(cat "$folder/wyrdhollow.log")"
[ "$(stat -c %s "$folder/status.dat")" = 32 ] || fail "status.dat is not 32 bytes"
[ -n "$(find "$lib" -newer install.log)" ] && fail "the game wrote into the installed folder: $(find "$lib" -newer install.log)"

# The dialog's launcher works in the same folder and writes its settings there.
wyrdhollow-config >config.out 2>&1 & pid=$!
form=""
for _ in $(seq 1 100); do
  form=$(xdotool search --onlyvisible --name '^Wyrdhollow Configuration Screen$' 2>/dev/null | head -n1)
  [ -n "$form" ] && break
  sleep 0.1
done
[ -n "$form" ] || { cat config.out >&2; fail "the settings dialog did not appear"; }
[ -f "$folder/Wyrd.cfg" ] || fail "the dialog made no Wyrd.cfg in the player's folder"
xdotool mousemove --window "$form" 200 20 sleep 0.2 key --clearmodifiers Escape
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not close the dialog"
wait "$pid"; status=$?; pid=""
[ "$status" = 0 ] || fail "the dialog ended with status $status"

# A second start reuses the folder, now with the dialog's settings.
start_game game2.out
quit_game
[ "$(readlink "$folder/data.pak")" = "$lib/data.pak" ] || fail "data.pak is not back after the second run"
[ "$(wc -l <"$folder/wyrdhollow.log")" = 2 ] || fail "the second run's log has not two lines"

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=300 wyrdhollow >purge.log 2>&1 ||
  { cat purge.log >&2; fail "apt-get purge failed"; }
installed=""
[ -e "$lib" ] && fail "$lib is left after the purge"
[ -e /usr/bin/wyrdhollow ] && fail "/usr/bin/wyrdhollow is left after the purge"
getent passwd wyrd-verify >/dev/null && fail "the user wyrd-verify is left after the purge"
echo "package: all checks passed"
