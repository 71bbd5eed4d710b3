#!/bin/sh
# RECVIEW.COM drawing a 320 x 200 picture, plain and zero-run (half, then nine tenths of it
# zero runs of up to 600 bytes; then the stream's worst case, every other byte a lone zero), in DOSBox at its default cycles (auto: 3000 cycles a
# millisecond in real mode), in milliseconds of DOS time as RECVIEW reads them off the BIOS
# ticks and the timer chip. Skipped where DOSBox or the DOS programs are missing.
set -eu
. "${TARGETS:?TARGETS must name bench/targets.sh}"
dos=$(cd "$BIN/../dos" 2>/dev/null && pwd) || dos=
if ! command -v dosbox >/dev/null || [ ! -f "$dos/RECVIEW.COM" ]; then
  echo "  skipped: needs dosbox and build/dos/RECVIEW.COM (make dos)"
  exit 0
fi
work_folder dos-recview
# x = 320 and y = 200 as little-endian ints, then the pixels.
head_bytes() { printf '\100\001\310\000'; }
{ head_bytes; "$HELPERS/make_input" 64000 0 1; } >plain.pic
{ head_bytes; "$HELPERS/make_input" 64000 0.5 2; } >half.pic
{ head_bytes; "$HELPERS/make_input" 64000 0.9 3; } >most.pic
{ head_bytes; yes | head -c 64000 | tr 'y\n' '\001\000'; } >worst.pic
echo plain | "$BIN/picbind" -n plain.pic img.rec >/dev/null
echo half | "$BIN/picbind" -ac half.pic img.rec >/dev/null
echo most | "$BIN/picbind" -ac most.pic img.rec >/dev/null
echo worst | "$BIN/picbind" -ac worst.pic img.rec >/dev/null
cat >dosbox.conf <<CONF
[cpu]
cycles=auto
[mixer]
nosound=true
[autoexec]
mount c "$work"
mount d "$dos"
c:
D:\\RECVIEW.COM IMG.REC 1 S.BIN > V1.TXT
D:\\RECVIEW.COM IMG.REC 2 S.BIN > V2.TXT
D:\\RECVIEW.COM IMG.REC 3 S.BIN > V3.TXT
D:\\RECVIEW.COM IMG.REC 4 S.BIN > V4.TXT
exit
CONF
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
  dosbox -conf dosbox.conf -exit >dosbox.log 2>&1 || true
for n in 1 2 3 4; do
  tr -d '\r' <V$n.TXT | sed 's/^/  /'
done
