'use strict';
// A process that takes a lease and acts on its resource every few milliseconds, for the tests of
// owners that are paused or cut off. It acts only while the lease is valid, through the fenced
// write, and tells what it does as JSON lines on stdout:
//   {event:'acquired', token}, {event:'wrote', n, ok},
//   {event:'woke', gapMs, valid}: a step after a pause longer than the renewal period (it writes
//   nothing unless valid); once it has woken and lost the lease: {event:'lost', reason, valid}, then
//   {event:'stale', ok}: one write with the old token made regardless of the lease, which the
//   fence must refuse; then it exits.
//   node testkit/lease-owner.js REDIS_URL OWNER RESOURCE TTL_MS KEY

const { openLeases } = require('../lib/cluster/lease');

const kStepMs = 10;

function tell(event) {
    process.stdout.write(`${JSON.stringify(event)}\n`);
}

async function main() {
    const [url, owner, resource, ttlText, key] = process.argv.slice(2);
    const ttlMs = Number(ttlText);
    const leases = await openLeases({ url, owner, ttlMs });
    let onLost;
    const lost = new Promise((resolve) => (onLost = resolve));
    const lease = await leases.acquire(resource, { onLost });
    if (!lease) throw new Error(`${resource} is held by another owner`);
    tell({ event: 'acquired', token: lease.token });

    let onWoke;
    const woke = new Promise((resolve) => (onWoke = resolve));
    let n = 0;
    let last = performance.now();
    let busy = false;
    const step = async () => {
        const now = performance.now();
        const gapMs = now - last;
        last = now;
        // Checked before anything else runs after a pause: the lease must already be invalid.
        const valid = lease.isValid();
        if (gapMs > ttlMs / 3) {
            tell({ event: 'woke', gapMs: Math.round(gapMs), valid });
            onWoke();
        }
        if (busy || !valid) return;
        busy = true;
        n += 1;
        tell({ event: 'wrote', n, ok: await leases.fencedSet(lease, key, `${owner}:${lease.token}:${n}`) });
        busy = false;
    };
    const timer = setInterval(step, kStepMs);

    // Paused owners are woken: both the loss and the first step after the pause are told.
    const [reason] = await Promise.all([lost, woke]);
    clearInterval(timer);
    tell({ event: 'lost', reason, valid: lease.isValid() });
    tell({ event: 'stale', ok: await leases.fencedSet(lease, key, `${owner}:${lease.token}:stale`) });
    await leases.stopAll();
}

main().catch((err) => {
    console.error(err);
    process.exit(1);
});
