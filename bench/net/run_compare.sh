#!/usr/bin/env bash
# Starts one test peer and measures our client and the official JS client against it in the same
# run: emit-to-ack round trip (median, p99) and server-to-client events per second.
# Usage: bench/net/run_compare.sh [BUILD_DIR]   (default build/default)
# OURS_ARGS adds flags to our side, e.g. OURS_ARGS='--read-pause-us 0' to read without pauses.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
bench="$build/bin/vexo_net_bench"
[ -x "$bench" ] || { echo "run_compare: build the vexo_net_bench target in $build first" >&2; exit 1; }

out=$(mktemp)
(cd devserver && exec node testpeer/peer.js --port 0 --ping-interval 25000 --ping-timeout 20000) >"$out" &
peer=$!
trap 'kill $peer 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do grep -q '^PORT ' "$out" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$out")
[ -n "$port" ] || { echo "run_compare: the test peer did not start" >&2; exit 1; }
url="ws://127.0.0.1:$port/"

# Machines that do other work meanwhile give noisy single runs: take several rounds, alternating
# the two clients, and report each round and the median of the rounds.
rounds=${ROUNDS:-3}
results=()
for _ in $(seq "$rounds"); do
    # shellcheck disable=SC2086 # OURS_ARGS is a list of flags
    ours=$("$bench" --url "$url" ${OURS_ARGS:-} --benchmark_format=json 2>/dev/null)
    theirs=$(node bench/net/js_client_bench.js "$url")
    results+=("$ours" "$theirs")
done

node -e '
const args = process.argv.slice(1);
const rows = { ours: [], theirs: [] };
for (let i = 0; i < args.length; i += 2) {
  const ours = JSON.parse(args[i]).benchmarks;
  const rt = ours.find((b) => b.name.startsWith("EmitAckRoundTrip"));
  const push = ours.find((b) => b.name.startsWith("ServerPushRate"));
  rows.ours.push({ median_us: rt.median_us, p99_us: rt.p99_us, events_per_s: push.events_per_s });
  rows.theirs.push(JSON.parse(args[i + 1]));
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const line = (name, r) =>
  console.log(name.padEnd(26) + r.median_us.toFixed(1).padStart(12) + r.p99_us.toFixed(1).padStart(12) +
              Math.round(r.events_per_s).toString().padStart(14));
console.log("client".padEnd(26) + "median_us".padStart(12) + "p99_us".padStart(12) + "events_per_s".padStart(14));
rows.ours.forEach((r, i) => { line("vexo (ours), round " + (i + 1), r); line("socket.io-client, round " + (i + 1), rows.theirs[i]); });
for (const [name, list] of [["vexo (ours), median", rows.ours], ["socket.io-client, median", rows.theirs]])
  line(name, { median_us: median(list.map((r) => r.median_us)), p99_us: median(list.map((r) => r.p99_us)),
               events_per_s: median(list.map((r) => r.events_per_s)) });
' "${results[@]}"
