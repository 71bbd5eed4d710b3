#!/bin/sh
# Writes docs/reliability.md from the figures log of the last test and fuzz runs
# (build/reliability-figures.log); for each figure the last value logged counts.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
log=${1:-$top/build/reliability-figures.log}
out=${2:-$top/docs/reliability.md}
value() { awk -v k="$1" '$1 == k { v = $2 } END { print (v == "" ? "not run" : v) }' "$log"; }
{
  echo "# Reliability figures"
  echo
  echo "From the last run of the \`reliability\` tests (\`make test\`) and of \`fuzz/run.sh\`,"
  echo "as \`tests/reliability/report.sh\` reads them from the figures log."
  echo
  echo "| What | Count | Damaged files |"
  echo "|---|---|---|"
  echo "| Disk full in the middle of an add or a new file (file size limit), every kind | $(value disk_full_faults) | $(value disk_full_damaged_files) |"
  echo "| Disk full on a small tmpfs (as root), every kind of add | $(value tmpfs_full_faults) | $(value tmpfs_full_damaged_files) |"
  echo "| Adds and new files killed with SIGKILL at a random instant | $(value kills) | $(value kills_damaged_files) |"
  echo "| ... of which the entry had landed whole | $(value kills_after_entry_landed) | |"
  echo "| The same with 64 MiB inputs (label \`slow\`) | $(value large_kills) | $(value large_kills_damaged_files) |"
  echo "| ... of which the entry had landed whole | $(value large_kills_after_entry_landed) | |"
  echo "| Adds started 8 at a time on one record file | $(value concurrent_adds) | $(value concurrent_damaged_files) |"
  echo "| Failed new files over an earlier file, or where none was | $(value failed_new_runs) | $(value failed_new_damaged_files) |"
  echo "| Malformed record files and inputs | $(value malformed_inputs) | $(value malformed_damaged_files) |"
  echo "| Rounds of 9 adds at once through a name, a symlink and a hard link of one file, every kind | $(value attack_links_runs) | $(value attack_links_damaged_files) |"
  echo "| Adds killed on one name, then run again through another | $(value attack_links_killed_runs) | $(value attack_links_killed_damaged_files) |"
  echo "| Files planted where earlier builds kept a rollback note (ignored now) | $(value attack_planted_notes_runs) | $(value attack_planted_notes_damaged_files) |"
  echo "| A note planted beside a file that is no record | $(value attack_note_beside_any_file_runs) | $(value attack_note_beside_any_file_damaged_files) |"
  echo "| User files under companion names | $(value attack_companion_names_runs) | $(value attack_companion_names_damaged_files) |"
  echo "| New files over symlinks, hard links and write-protected records | $(value attack_protected_runs) | $(value attack_protected_damaged_files) |"
  echo "| FIFOs as inputs, devices and folders refused, every kind of add | $(value attack_fifos_runs) | $(value attack_fifos_damaged_files) |"
  echo "| Standard input as the sound to add | $(value attack_stdin_input_runs) | $(value attack_stdin_input_damaged_files) |"
  echo "| A FIFO as the byte-list input | $(value attack_fifo_byte_list_runs) | $(value attack_fifo_byte_list_damaged_files) |"
  echo "| Adds and listings of record names of 239 to 256 bytes | $(value attack_long_names_runs) | $(value attack_long_names_damaged_files) |"
  echo "| New files of names of 239 to 255 bytes | $(value attack_long_new_names_runs) | $(value attack_long_new_names_damaged_files) |"
  echo "| Another tool's record file | $(value attack_other_kinds_runs) | $(value attack_other_kinds_damaged_files) |"
  echo "| A record that is also an input of the run, every tool | $(value attack_record_is_input_runs) | $(value attack_record_is_input_damaged_files) |"
  echo "| The scratch file as the picture, a link to it, another user's file | $(value attack_scratch_file_runs) | $(value attack_scratch_file_damaged_files) |"
  echo "| Records replaced whole by their owner and by a member of their group | $(value attack_owner_kept_runs) | $(value attack_owner_kept_damaged_files) |"
  echo
  echo "| Fuzz target | Executions |"
  echo "|---|---|"
  for key in $(awk '$1 ~ /^fuzz_executions_/ { print $1 }' "$log" | sort -u); do
    echo "| \`${key#fuzz_executions_}\` | $(value "$key") |"
  done
} >"$out"
echo "wrote $out"
