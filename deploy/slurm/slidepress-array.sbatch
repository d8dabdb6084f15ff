#!/bin/bash
# A batch split into 8 shards of one frozen plan, one array task per shard.
# Before submitting, freeze the plan where every node sees it:
#   slidepress-cli --list decks.txt --dry-run -o /shared/out > /shared/plan.tsv
#SBATCH --job-name=slidepress
#SBATCH --array=0-7
#SBATCH --cpus-per-task=2
#SBATCH --mem=3G
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=/shared/reports/slurm-%A_%a.out
set -u
shards=8
mkdir -p /shared/reports
# exec is not used here: the script stays to read the exit status. srun
# passes scancel's and the preemption's SIGTERM on to slidepress-cli.
srun slidepress-cli --list /shared/plan.tsv --shard "${SLURM_ARRAY_TASK_ID}/${shards}" \
    --jobs "${SLURM_CPUS_PER_TASK}" -o /shared/out --skip-existing --no-progress-bar \
    --report "/shared/reports/shard-${SLURM_ARRAY_TASK_ID}.jsonl"
status=$?
# 75: interrupted or no office could start; put this task back in the queue
# (a few times at most) and it converts only what is missing.
if [ "$status" -eq 75 ] && [ "${SLURM_RESTART_COUNT:-0}" -lt 3 ]; then
    scontrol requeue "${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}"
fi
exit "$status"
