"""varnok's own cost during a 16 KiB user load with /f, and what a CPU quota
does to the load: the real varnok in tmux 80x25 against hc11sim through the
timing relay (as bench/e2e_bench.py), first with the whole machine, then
moved into a CPU cgroup limited to a quarter and to an eighth of a core
(a quota of 25 or 12.5 ms in each 100 ms period, what a small single-board
computer next to a board gives). Prints, per rate and quota, varnok's CPU
share over the user load and the load's time against its line-rate bound.

    python3 bench/quota_bench.py [--build build] [--runs N] [--rate 9600|76800|125000]

The quotas need root and a cgroup cpu controller: cgroup v1's (a `cpu`
hierarchy, as /sys/fs/cgroup/cpu) or cgroup v2's (`cpu` in a writable
group's cgroup.controllers). Without them the quota rows are skipped, and
the script says so. Only varnok is limited: hc11sim, the relay and tmux
keep the machine.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import e2e_bench  # noqa: E402
from e2e_bench import harness  # noqa: E402

PERIOD_US = 100000
# rate: crystal, boot program, boot rate (as the relay logs it), the /f switch
RATES = {
    9600: ("4.9152", "VK_49152.S19", 4800, "/f9600"),
    76800: ("4.9152", "VK_49152.S19", 4800, "/f"),
    125000: ("8.0", "VK_8MHZ.S19", 7812, "/f"),
}
SHARES = [None, 0.25, 0.125]  # the whole machine, a quarter, an eighth of a core


def cpu_seconds_exact(pid):
    """CPU time a process has used so far, in nanoseconds from the
    scheduler (/proc/PID/schedstat), not in the 10 ms ticks of
    /proc/PID/stat: a load of 1.4 s at 5 % of a core is 7 such ticks."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def mounts():
    with open("/proc/mounts") as f:
        return [line.split() for line in f]


class Quota:
    """A CPU cgroup of our own whose quota can be set, v1 or v2; `why` says
    why there is none."""

    def __init__(self):
        self.path, self.version, self.why = None, None, None
        if os.geteuid() != 0:
            self.why = "not root"
            return
        for _, where, kind, options, *_ in mounts():
            if kind == "cgroup" and "cpu" in options.split(","):
                self.make(where, 1)
                return
        for _, where, kind, *_ in mounts():
            if kind == "cgroup2" and self.v2_has_cpu(where):
                self.make(where, 2)
                return
        self.why = "no cgroup cpu controller (v1 or v2) mounted"

    @staticmethod
    def v2_has_cpu(where):
        try:
            with open(os.path.join(where, "cgroup.controllers")) as f:
                if "cpu" not in f.read().split():
                    return False
            with open(os.path.join(where, "cgroup.subtree_control"), "w") as f:
                f.write("+cpu")
            return True
        except OSError:
            return False

    def make(self, where, version):
        path = os.path.join(where, "varnok-quota-bench-%d" % os.getpid())
        try:
            os.mkdir(path)
        except OSError as e:
            self.why = "cannot make a cgroup in %s: %s" % (where, e)
            return
        self.path, self.version = path, version

    def set(self, share):
        quota = int(PERIOD_US * share)
        if self.version == 1:
            self.write("cpu.cfs_period_us", PERIOD_US)
            self.write("cpu.cfs_quota_us", quota)
        else:
            self.write("cpu.max", "%d %d" % (quota, PERIOD_US))

    def add(self, pid):
        self.write("cgroup.procs", pid)

    def write(self, name, value):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(str(value))

    def throttled_ms(self):
        """Time the group's tasks have spent throttled so far."""
        with open(os.path.join(self.path, "cpu.stat")) as f:
            stat = dict(line.split() for line in f)
        if self.version == 1:
            return int(stat.get("throttled_time", 0)) / 1e6
        return int(stat.get("throttled_usec", 0)) / 1e3

    def remove(self):
        if self.path:
            os.rmdir(self.path)  # its tasks have ended with the runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(e2e_bench.ROOT, "build"))
    parser.add_argument("--runs", type=int, default=1, help="runs of each; the figures are medians")
    parser.add_argument("--rate", type=int, choices=sorted(RATES), help="one rate only")
    args = parser.parse_args()
    if os.path.exists("/proc/self/schedstat"):
        harness.cpu_seconds = cpu_seconds_exact
    harness.VARNOK = os.path.join(os.path.abspath(args.build), "varnok")
    harness.HC11SIM = os.path.join(os.path.abspath(args.build), "hc11sim")
    relay = os.path.join(os.path.abspath(args.build), "e2e_relay")

    quota = Quota()
    if quota.why:
        print("CPU quotas skipped: %s; only the whole machine is measured" % quota.why)
    else:
        print("CPU quotas through cgroup v%d at %s" % (quota.version, quota.path))
    work = tempfile.mkdtemp(prefix="varnok-quota-bench-")
    user, image_bytes = e2e_bench.user_file(work)
    rows = []
    try:
        for rate in ([args.rate] if args.rate else sorted(RATES)):
            xtal, boot, boot_rate, fast = RATES[rate]
            for share in SHARES:
                if share is not None and quota.why:
                    continue
                on_start = None
                if share is not None:
                    quota.set(share)
                    on_start = quota.add
                throttled_before = quota.throttled_ms() if share is not None else 0
                each = [e2e_bench.one_run(relay, work, xtal, boot, boot_rate, rate, user, image_bytes, False, fast,
                                          on_start=on_start) for _ in range(args.runs)]
                throttled = (quota.throttled_ms() - throttled_before) / args.runs if share is not None else None
                ratios = [r["user"]["seconds"] / r["user"]["bound"] for r in each]
                shares = [r["cpu_user"] for r in each]
                rows.append((rate, share, statistics.median(shares), min(shares), max(shares),
                             statistics.median(ratios), min(ratios), max(ratios), each[0]["user"]["bound"],
                             throttled))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        quota.remove()
    print_rows(rows, image_bytes, args.runs)


def print_rows(rows, image_bytes, runs):
    print()
    print("User load of %d image bytes with /f, %d run(s) each (medians; lowest-highest)." % (image_bytes, runs))
    print("Goals: varnok under 5 % of a core at 76800 and 125000; within 1.05 of the bound on an eighth.")
    print()
    print("| baud | CPU quota | varnok's CPU over the load | time / line-rate bound | bound | throttled a run |")
    print("|---:|---|---:|---:|---:|---:|")
    for rate, share, cpu, cpu_lo, cpu_hi, ratio, lo, hi, bound, throttled in rows:
        print("| %d | %s | %.1f %% (%.1f-%.1f) | %.3f (%.3f-%.3f) | %.3f s | %s |" % (
            rate, "none" if share is None else "%g of a core" % share, 100 * cpu, 100 * cpu_lo, 100 * cpu_hi,
            ratio, lo, hi, bound, "" if throttled is None else "%.0f ms" % throttled))


if __name__ == "__main__":
    main()
