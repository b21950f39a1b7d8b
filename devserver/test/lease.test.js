'use strict';
// Table leases on a throwaway Redis server: one owner at a time, tokens that only rise, renewal,
// lapse and take-over, an owner paused past its lease, and Redis going away under an owner.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');

const { createClient } = require('redis');

const { openLeases } = require('../lib/cluster/lease');
const { sleep } = require('../testkit/helpers');
const { redisMissing, scratchRedis } = require('../testkit/redis');

const kOwnerScript = path.join(__dirname, '..', 'testkit', 'lease-owner.js');
// Short enough for the real-time cases to take a few seconds each, long enough that a busy
// machine's late timers (hundreds of milliseconds) neither miss a renewal nor look like a loss.
const kShortTtlMs = 1500;
// How late a timer of this process may fire on a busy machine.
const kLateMs = 500;
// Long enough that nothing expires or renews while a case runs.
const kLongTtlMs = 60000;

let redis;
let openedLeases = [];
let resourceCount = 0;

// A resource no other case uses.
function freshResource() {
    resourceCount += 1;
    return `table-${resourceCount}`;
}

async function leasesFor(owner, options = {}) {
    const leases = await openLeases({ url: redis.url, owner, ttlMs: kLongTtlMs, ...options });
    openedLeases.push(leases);
    return leases;
}

// What Redis holds at `key` under the leases' prefix, read on a connection of its own.
async function readKey(key) {
    const client = createClient({ url: redis.url });
    client.on('error', () => {});
    await client.connect();
    try {
        return await client.get(`vexo:${key}`);
    } finally {
        client.destroy();
    }
}

async function closeAll() {
    await Promise.all(openedLeases.map((leases) => leases.stopAll().catch(() => {})));
    openedLeases = [];
}

describe('leases', { skip: redisMissing() }, () => {
    before(async () => {
        redis = await scratchRedis();
    });
    after(async () => {
        await closeAll();
        await redis.stop();
    });

    test('one owner at a time among contenders; each next owner gets a larger token', async () => {
        const resource = freshResource();
        const contenders = await Promise.all(['s1', 's2', 's3', 's4', 's5'].map((owner) => leasesFor(owner)));
        const first = await Promise.all(contenders.map((leases) => leases.acquire(resource)));
        const winners = first.filter(Boolean);
        assert.equal(winners.length, 1, 'exactly one contender holds the lease');
        let current = winners[0];
        let holderIndex = first.indexOf(current);
        assert.equal((await contenders[0].holder(resource)).owner, contenders[holderIndex].owner);

        // Each release lets exactly one of the others in, with a larger token.
        const tokens = [current.token];
        for (let round = 1; round < 2 * contenders.length; round++) {
            assert.equal(await current.release(), true);
            assert.equal(current.isValid(), false, 'a released lease is not valid');
            const others = contenders.filter((leases, i) => i !== holderIndex);
            const answers = await Promise.all(others.map((leases) => leases.acquire(resource)));
            assert.equal(answers.filter(Boolean).length, 1, `round ${round}: one new owner`);
            current = answers.find(Boolean);
            holderIndex = contenders.indexOf(others[answers.indexOf(current)]);
            assert.ok(current.token > tokens[tokens.length - 1], `round ${round}: token ${current.token} rises`);
            tokens.push(current.token);
        }
        assert.equal(new Set(tokens).size, tokens.length);
    });

    test('a write fenced by an older token is refused once a newer owner exists', async () => {
        const resource = freshResource();
        const a = await leasesFor('fence-a');
        const b = await leasesFor('fence-b');
        const old = await a.acquire(resource);
        assert.equal(await a.fencedSet(old, `state:${resource}`, 'a1'), true);
        await old.release();
        const current = await b.acquire(resource);
        const cases = [
            { name: 'the old owner', leases: a, lease: old, value: 'a2', expected: false },
            { name: 'the current owner', leases: b, lease: current, value: 'b1', expected: true },
            { name: 'the old owner again', leases: a, lease: old, value: 'a3', expected: false },
        ];
        for (const { name, leases, lease, value, expected } of cases) {
            assert.equal(await leases.fencedSet(lease, `state:${resource}`, value), expected, name);
        }
        assert.equal(await readKey(`state:${resource}`), 'b1');
    });

    test('validity ends on the own clock before the lease ends in Redis', async () => {
        let now = 1000;
        const leases = await leasesFor('clock-owner', { ttlMs: kLongTtlMs, safetyMs: 6000, now: () => now });
        const other = await leasesFor('clock-other');
        const resource = freshResource();
        const lease = await leases.acquire(resource);
        // Valid for ttl - safety = 54000 ms from the moment the acquire was sent.
        const cases = [
            { name: 'at once', at: 1000, valid: true, remaining: 54000 },
            { name: 'a moment before the end', at: 54999, valid: true, remaining: 1 },
            { name: 'at the end', at: 55000, valid: false, remaining: 0 },
            { name: 'long after', at: 90000, valid: false, remaining: 0 },
        ];
        for (const { name, at, valid, remaining } of cases) {
            now = at;
            assert.equal(lease.isValid(), valid, name);
            assert.equal(lease.remainingMs(), remaining, name);
        }
        // Redis still holds it for the owner: nobody else may act either until it expires there.
        assert.equal((await other.holder(resource)).token, lease.token);
        assert.equal(await other.acquire(resource), null);
    });

    test('renewal keeps a lease past many ttls; one no longer renewed lapses and is taken over', async () => {
        const resource = freshResource();
        const owner = await leasesFor('renewing', { ttlMs: kShortTtlMs });
        const rival = await leasesFor('rival', { ttlMs: kShortTtlMs });
        let lostReason = null;
        const lease = await owner.acquire(resource, { onLost: (reason) => (lostReason = reason) });
        const started = performance.now();
        while (performance.now() - started < 5 * kShortTtlMs) {
            assert.equal(await rival.acquire(resource), null, 'held while renewed');
            assert.equal(lease.isValid(), true);
            await sleep(kShortTtlMs / 4);
        }
        assert.equal((await rival.holder(resource)).token, lease.token);

        // The owner's connection goes without a release: its renewals stop.
        owner.m_client.destroy();
        const taken = await rival.takeOver(resource);
        const lapsedAfterMs = performance.now() - started - 5 * kShortTtlMs;
        assert.ok(taken, 'taken over once the lease lapsed');
        assert.ok(taken.token > lease.token, `token ${taken.token} > ${lease.token}`);
        assert.ok(lapsedAfterMs < 2 * kShortTtlMs + kLateMs, `taken over after ${lapsedAfterMs} ms`);
        await sleep(kShortTtlMs / 4);
        assert.equal(lease.isValid(), false);
        assert.equal(lostReason, 'deadline');
    });

    test('takeOver gives up while the owner keeps renewing', async () => {
        const resource = freshResource();
        const owner = await leasesFor('alive', { ttlMs: kShortTtlMs });
        const rival = await leasesFor('waiting', { ttlMs: kShortTtlMs });
        const lease = await owner.acquire(resource);
        assert.equal(await rival.takeOver(resource, { waitMs: 2 * kShortTtlMs }), null);
        assert.equal(lease.isValid(), true);
        assert.equal((await rival.holder(resource)).owner, 'alive');
    });

    test('an owner paused past its lease wakes to find it lost and writes nothing with its token', async () => {
        const resource = freshResource();
        const key = `state:${resource}`;
        const child = spawn(process.execPath, [kOwnerScript, redis.url, 'paused', resource, String(kShortTtlMs), key], {
            stdio: ['ignore', 'pipe', 'pipe'],
        });
        const events = [];
        let stderr = '';
        let partial = '';
        child.stderr.on('data', (chunk) => (stderr += chunk));
        child.stdout.setEncoding('utf8');
        child.stdout.on('data', (text) => {
            const lines = (partial + text).split('\n');
            partial = lines.pop();
            for (const line of lines) events.push(JSON.parse(line));
        });
        const exited = new Promise((resolve) => child.on('exit', resolve));
        const waitForEvent = async (name, ms = 30000) => {
            for (let waited = 0; !events.some((e) => e.event === name); waited += 5) {
                if (waited > ms) throw new Error(`no ${name} from the owner within ${ms} ms: ${stderr}`);
                await sleep(5);
            }
            return events.find((e) => e.event === name);
        };
        try {
            const acquired = await waitForEvent('acquired');
            await waitForEvent('wrote');
            child.kill('SIGSTOP');
            // The rival's own lease is a long one: it must still stand at the last check, however
            // slowly a busy machine lets this process renew it.
            const rival = await leasesFor('rival-of-paused');
            const taken = await rival.takeOver(resource, { waitMs: kLongTtlMs });
            assert.ok(taken, 'the lease of the paused owner lapses');
            assert.ok(taken.token > acquired.token);
            assert.equal(await rival.fencedSet(taken, key, 'new-owner'), true);

            child.kill('SIGCONT');
            const lost = await waitForEvent('lost');
            const stale = await waitForEvent('stale');
            assert.equal(await exited, 0, stderr);
            assert.equal(lost.valid, false);
            assert.ok(['deadline', 'taken'].includes(lost.reason), lost.reason);
            assert.equal(stale.ok, false, 'the fence refuses the old token');
            // The first step after the pause (the longest gap between steps) found the lease
            // invalid before any renewal had told.
            const woke = events.filter((e) => e.event === 'woke').sort((x, y) => y.gapMs - x.gapMs);
            assert.ok(woke.length >= 1);
            assert.equal(woke[0].valid, false, `woke after ${woke[0].gapMs} ms`);
            // No write of the old token landed after the new owner's.
            assert.equal(await readKey(key), 'new-owner');
            assert.equal((await rival.holder(resource)).token, taken.token);
        } finally {
            child.kill('SIGCONT');
            child.kill('SIGKILL');
            await exited;
        }
    });
});

// Redis going away ends the leases: a server of their own, stopped under them.
describe('leases without Redis', { skip: redisMissing() }, () => {
    test('onLost fires within about a ttl and the lease is no longer valid', async () => {
        const own = await scratchRedis();
        let leases;
        try {
            leases = await openLeases({ url: own.url, owner: 'cut-off', ttlMs: kShortTtlMs });
            let lostAt = null;
            let reason = null;
            const lease = await leases.acquire('table-cut', {
                onLost: (why) => {
                    lostAt = performance.now();
                    reason = why;
                },
            });
            await sleep(kShortTtlMs / 2);
            assert.equal(lease.isValid(), true);
            const stoppedAt = performance.now();
            await own.stop();
            while (lostAt === null && performance.now() - stoppedAt < 10 * kShortTtlMs) await sleep(5);
            assert.ok(lostAt !== null, 'onLost fired');
            assert.ok(lostAt - stoppedAt <= kShortTtlMs + kLateMs, `lost ${Math.round(lostAt - stoppedAt)} ms after Redis went`);
            assert.equal(reason, 'deadline');
            assert.equal(lease.isValid(), false);
            assert.equal(await lease.release(), false);
        } finally {
            if (leases) await leases.stopAll();
            await own.stop();
        }
    });
});
