#!/bin/sh
# A stand-in for the game's headless playback in the score server's tests.
# It plays nothing: the "recording" is a few lines saying what to answer.
#   play HEX        the play digest of the line (default 0123456789abcdef)
#   sleep S         wait S seconds first
#   refuse TEXT     exit 65 with TEXT as the first line on standard error (FILE:
#                   the recording's path)
#   result N        give N as the result instead of the claimed one
#   ms N            give N as the round length instead of the claimed one
#   write PATH      try to create PATH; refuse with "wrote PATH" when it works
#   spawn S         start a child sleeping S seconds, in its group
#   link PATH NAME  plant a link NAME to PATH in its folder (for the server to follow)
# The line otherwise agrees with the claim it was given, so a verified entry
# shows that the server passed its claim on.
mode=; level=; result=; ms=; file=
while [ $# -gt 0 ]; do
  case $1 in
    --replay) file=$2; shift ;;
    --claim-mode) mode=$2; shift ;;
    --claim-level) level=$2; shift ;;
    --claim-result) result=$2; shift ;;
    --claim-ms) ms=$2; shift ;;
  esac
  shift
done
if [ -z "$file" ] || [ -z "$mode" ] || [ -z "$level" ] || [ -z "$result" ] || [ -z "$ms" ]; then
  echo "usage: a claim is required" >&2
  exit 64
fi
play=0123456789abcdef
gave_ms=
while read -r word arg rest; do
  case $word in
    play) play=$arg ;;
    sleep) sleep "$arg" ;;
    refuse) echo "$arg $rest" | sed "s|FILE|$file|g" >&2; exit 65 ;;
    result) result=$arg ;;
    ms) gave_ms=$arg ;;
    write) if (: >"$arg") 2>/dev/null; then echo "implausible: wrote $arg" >&2; exit 65; fi ;;
    spawn) sleep "$arg" & ;;
    link) ln -sf "$arg" "$rest" 2>/dev/null ;;
  esac
done <"$file"
case $mode in
  0) name=ARCADE score=$result ;;
  1) name=SURVIVAL score=4321 ms=$result ;; # the result is the time survived
  *) name=TIME-ATTACK score=$result ;;
esac
ms=${gave_ms:-$ms}
echo "$name level $level score $score time 00:01:00 kills 3 shots 9 world fedcba9876543210 ms $ms play $play"
