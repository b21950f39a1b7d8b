#!/usr/bin/env bash
# Starts one test peer and measures our client and the official JS client against it in the same
# run: emit-to-ack round trip (median, p99) and server-to-client events per second.
# Usage: bench/net/run_compare.sh [BUILD_DIR]   (default build/default)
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

ours=$("$bench" --url "$url" --benchmark_format=json 2>/dev/null)
theirs=$(node bench/net/js_client_bench.js "$url")

node -e '
const ours = JSON.parse(process.argv[1]).benchmarks;
const theirs = JSON.parse(process.argv[2]);
const rt = ours.find((b) => b.name.startsWith("EmitAckRoundTrip"));
const push = ours.find((b) => b.name.startsWith("ServerPushRate"));
const row = (name, med, p99, eps) =>
  console.log(name.padEnd(18) + med.toFixed(1).padStart(12) + p99.toFixed(1).padStart(12) + Math.round(eps).toString().padStart(14));
console.log("client".padEnd(18) + "median_us".padStart(12) + "p99_us".padStart(12) + "events_per_s".padStart(14));
row("vexo (ours)", rt.median_us, rt.p99_us, push.events_per_s);
row("socket.io-client", theirs.median_us, theirs.p99_us, theirs.events_per_s);
' "$ours" "$theirs"
