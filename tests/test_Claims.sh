#!/usr/bin/env bash
# test_Claims.sh GAMEDIR EDIT_REPLAY REPLAYS
# The playback judging what a score server's entry claims, tried as a
# cheater would: the regression suite's rounds claimed as they are (taken),
# and edited (by EDIT_REPLAY, the checksum made anew) or claimed otherwise
# (each refused with exit code 65 and one line "implausible: FILE: why" that
# holds no folder of the judge's), and claims the command line refuses (64).
set -euo pipefail
game=$1 edit=$2 replays=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$game/wyrdhollow" wyrdhollow
ln -s "$game/data.pak" data.pak
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The claim a round's kept line makes: mode, level, result (SURVIVAL: its ms), ms.
claim_of() { # stats line
  awk '{ m = $1 == "SURVIVAL" ? 1 : $1 == "TIME-ATTACK" ? 2 : 0
         for (i = 1; i < NF; ++i) if ($i == "ms") ms = $(i + 1)
         print m, $3, (m == 1 ? ms : $5), ms }' <<<"$1"
}
claim_args() { # mode level result ms
  echo "--claim-mode $1 --claim-level $2 --claim-result $3 --claim-ms $4"
}

for name in arcade-graveyard survival-crypt timeattack-pumpkins timeattack-slowmotion; do
  cp "$replays/$name.wyrdrec" "$name.wyrdrec"
done
arcade=$(cat "$replays/arcade-graveyard.stats")
survival=$(cat "$replays/survival-crypt.stats")
read -r am al ar ams <<<"$(claim_of "$arcade")"
read -r sm sl sr sms <<<"$(claim_of "$survival")"
read -r _ _ sseed _ <<<"$("$edit" survival-crypt.wyrdrec)"

# ---- Genuine rounds, claimed as they are: taken, the kept line printed ----------
for name in arcade-graveyard survival-crypt timeattack-pumpkins timeattack-slowmotion; do
  line=$(cat "$replays/$name.stats")
  rc=0
  # shellcheck disable=SC2046
  out=$(./wyrdhollow --replay "$name.wyrdrec" --headless $(claim_args $(claim_of "$line")) 2>err.txt) || rc=$?
  [ "$rc" -eq 0 ] || fail "$name: genuine claim refused ($rc): $(cat err.txt)"
  [ "$out" = "$line" ] || fail "$name: line '$out', kept '$line'"
  echo "taken: $name"
done
rc=0
./wyrdhollow --replay survival-crypt.wyrdrec --headless $(claim_args $sm $sl $sr $sms) --claim-seed "$sseed" \
  >/dev/null 2>err.txt || rc=$?
[ "$rc" -eq 0 ] || fail "the round's own seed refused: $(cat err.txt)"

# ---- Edited recordings, and claims that are not the round ------------------------
"$edit" arcade-graveyard.wyrdrec level31.wyrdrec level=31
"$edit" arcade-graveyard.wyrdrec level3.wyrdrec level=3
"$edit" arcade-graveyard.wyrdrec survival.wyrdrec mode=1
"$edit" arcade-graveyard.wyrdrec tail.wyrdrec tail=50
"$edit" arcade-graveyard.wyrdrec cut.wyrdrec cut=60
# Turns of no time put in: the same round to the same result, but another
# play for the copy check, had the judge taken them.
"$edit" arcade-graveyard.wyrdrec still.wyrdrec still=1
# An edited header with the result it now plays to claimed, as a cheater
# would after one run of his own: the round no longer ends where the
# recording does.
edited_claim() { # file mode level
  local line
  line=$(./wyrdhollow --replay "$1" --headless)
  local c
  read -r -a c <<<"$(claim_of "$line")"
  claim_args "$2" "$3" "${c[2]}" "${c[3]}"
}

# file | claim ("" none) | what the line says
cases=(
  "level31.wyrdrec||level 31 is not among"
  "level31.wyrdrec|$(claim_args $am 31 $ar $ams)|level 31 is not among"
  "level3.wyrdrec|$(edited_claim level3.wyrdrec $am 3)|round"
  "survival.wyrdrec|$(edited_claim survival.wyrdrec 1 $al)|round"
  "arcade-graveyard.wyrdrec|$(claim_args 1 $al $ar $ams)|recorded in ARCADE, claimed in SURVIVAL"
  "arcade-graveyard.wyrdrec|$(claim_args $am 2 $ar $ams)|recorded on level $al, claimed on level 2"
  "survival-crypt.wyrdrec|$(claim_args $sm $sl $sr $sms) --claim-seed $((sseed + 1))|recorded with seed $sseed"
  "survival-crypt.wyrdrec|$(claim_args $sm $sl $((sr + 9)) $((sms + 9)))|survived $sr ms, claimed $((sr + 9)) ms"
  "survival-crypt.wyrdrec|$(claim_args $sm $sl $((sr - 1)) $sms)|survived $sr ms"
  "arcade-graveyard.wyrdrec|$(claim_args $am $al $((ar + 10)) $ams)|scored $ar, claimed $((ar + 10))"
  "arcade-graveyard.wyrdrec|$(claim_args $am $al $ar $((ams - 1)))|runs past the claimed $((ams - 1)) ms"
  "arcade-graveyard.wyrdrec|$(claim_args $am $al $ar 1000)|runs past the claimed 1000 ms"
  "tail.wyrdrec|$(claim_args $am $al $ar $ams)|50 turns follow the round's end"
  "cut.wyrdrec|$(claim_args $am $al $ar $ams)|ends before its round does"
  "still.wyrdrec|$(claim_args $am $al $ar $ams)|of the round takes no time"
  "$work/arcade-graveyard.wyrdrec|$(claim_args $am $al 1 $ams)|scored $ar"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file claim want <<<"$c"
  rc=0
  # shellcheck disable=SC2086
  ./wyrdhollow --replay "$file" --headless $claim >out.txt 2>err.txt || rc=$?
  [ "$rc" -eq 65 ] || fail "$file $claim: exit code $rc, not 65: $(cat err.txt)"
  [ "$(wc -l <err.txt)" -eq 1 ] || fail "$file $claim: not one line: $(cat err.txt)"
  grep -q "^implausible: $(basename "$file"): .*$want" err.txt || fail "$file $claim: '$(cat err.txt)', wanted '$want'"
  ! grep -q "$work" err.txt || fail "$file: the line names the judge's folder: $(cat err.txt)"
  [ ! -s out.txt ] || fail "$file $claim: printed a line: $(cat out.txt)"
  echo "refused: $(cat err.txt)"
done

# Without a claim the round is played to its end as always; only a level the
# game lacks is refused.
[ "$(./wyrdhollow --replay tail.wyrdrec --headless)" = "$arcade" ] || fail "an unclaimed playback changed"

# ---- Claims the command line refuses -----------------------------------------------
usage=(
  "arcade-graveyard.wyrdrec --claim-mode 0 --claim-level 0 --claim-result 5"
  "arcade-graveyard.wyrdrec --claim-seed 5"
  "arcade-graveyard.wyrdrec $(claim_args 3 0 5 5)"
  "arcade-graveyard.wyrdrec $(claim_args 0 0 -5 5)"
  "arcade-graveyard.wyrdrec $(claim_args 0 0 5 abc)"
  "arcade-graveyard.wyrdrec $(claim_args 0 0 5 99999999999)"
  "arcade-graveyard.wyrdrec $(claim_args 0 0 5 5) --claim-seed 4294967296"
  "arcade-graveyard.wyrdrec survival-crypt.wyrdrec $(claim_args 0 0 5 5)"
  "arcade-graveyard.wyrdrec --claim-mode"
)
for u in "${usage[@]}"; do
  rc=0
  # shellcheck disable=SC2086
  ./wyrdhollow --replay $u --headless >/dev/null 2>err.txt || rc=$?
  [ "$rc" -eq 64 ] || fail "--replay $u: exit code $rc, not 64"
done
echo "ok"
