#!/usr/bin/env bash
# Connect-to-registered on loopback: starts the reference back end with a fixed one-time
# password, signs one player in over the API, and times 500 new connections of our client from
# the websocket handshake to the accepted session "join" (median, p99).
# Usage: bench/net/run_session.sh [BUILD_DIR]   (default build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
bench="$build/bin/vexo_net_bench"
[ -x "$bench" ] || { echo "run_session: build the vexo_net_bench target in $build first" >&2; exit 1; }

data=$(mktemp -d)
out="$data/console.log"
node devserver/server.js --port 0 --data "$data/db" --fixed-otp 424242 >"$out" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do grep -q 'listening on ' "$out" && break; sleep 0.1; done
api=$(sed -n 's/.*listening on \(http:[^ ]*\/api\/\).*/\1/p' "$out" | head -n 1)
[ -n "$api" ] || { echo "run_session: the back end did not start" >&2; cat "$out" >&2; exit 1; }
port=$(echo "$api" | sed 's/.*:\([0-9]*\)\/api\//\1/')

token=$(node -e '
const api = process.argv[1];
const post = (path, fields) => fetch(api + path, { method: "POST", body: new URLSearchParams(fields) }).then((r) => r.json());
(async () => {
  await post("login-send-otp", { mobile_no: "9800000001", device_id: "bench" });
  const signed = await post("login-verify-otp", { mobile_no: "9800000001", otp: "424242" });
  process.stdout.write((signed.data && signed.data.token) || "");
})();' "$api")
[ -n "$token" ] || { echo "run_session: sign-in failed" >&2; cat "$out" >&2; exit 1; }

"$bench" --url "ws://127.0.0.1:$port/" --token "$token" --benchmark_filter=ConnectToRegistered
