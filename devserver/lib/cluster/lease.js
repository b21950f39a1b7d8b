'use strict';
// Leases on Redis: one owner at a time for a named resource (a table), renewed while the owner
// lives. Each new owner gets a fencing token larger than every earlier one of that resource, so
// that what a stale owner still tries to write can be refused where it lands.
//
// A lease is judged on the owner's own monotonic clock: it is valid until the time its last
// successful renewal was sent, plus the ttl, less a safety margin. A process that was paused
// (SIGSTOP, a long collection, a network split) finds its lease invalid the moment it runs
// again, before any renewal has told it that another owner took over.
//
// Keys, under `prefix`: lease:<resource> holds "<owner> <token>" with the ttl as its expiry;
// lease-token:<resource> is the counter the tokens come from and never expires.

const { createClient } = require('redis');

const kNamePattern = /^[A-Za-z0-9:_.-]{1,128}$/;
const kMinTtlMs = 30;

// Grants the lease only when nobody holds it; the token is drawn in the same step.
const kAcquireScript = `
if redis.call('EXISTS', KEYS[1]) == 1 then return false end
local token = redis.call('INCR', KEYS[2])
redis.call('SET', KEYS[1], ARGV[1] .. ' ' .. token, 'PX', ARGV[2])
return token`;

// 1: renewed; 0: the lease is gone; -1: another owner (or a later lease of ours) holds it.
const kRenewScript = `
local held = redis.call('GET', KEYS[1])
if not held then return 0 end
if held ~= ARGV[1] then return -1 end
redis.call('PEXPIRE', KEYS[1], ARGV[2])
return 1`;

const kReleaseScript = `
if redis.call('GET', KEYS[1]) ~= ARGV[1] then return 0 end
redis.call('DEL', KEYS[1])
return 1`;

// Writes KEYS[2] only while ARGV[1] is the resource's latest token: no owner came after it.
const kFencedSetScript = `
local latest = tonumber(redis.call('GET', KEYS[1]) or '0')
if tonumber(ARGV[1]) ~= latest then return 0 end
redis.call('SET', KEYS[2], ARGV[2])
return 1`;

const kHolderScript = `
return { redis.call('GET', KEYS[1]) or false, redis.call('PTTL', KEYS[1]) }`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function checkName(what, value) {
    if (typeof value !== 'string' || !kNamePattern.test(value)) {
        throw new TypeError(`${what} must be 1 to 128 of A-Z a-z 0-9 : _ . - (got ${JSON.stringify(value)})`);
    }
}

// One lease held by this process. `token` is the fencing token every write made on its behalf
// carries. onLost(reason) is called once when the lease ends other than by release():
//   'deadline': the own clock passed the lease's end before a renewal succeeded;
//   'gone': a renewal found the lease expired in Redis;
//   'taken': a renewal found another owner holding it.
// From then on the owner must not act on the resource; to go on it acquires a new lease.
class Lease {
    constructor(leases, resource, token, validUntil, onLost) {
        this.resource = resource;
        this.token = token;
        this.m_leases = leases;
        this.m_value = `${leases.owner} ${token}`;
        this.m_validUntil = validUntil;
        this.m_onLost = onLost;
        this.m_state = 'held';
        this.m_renewTimer = null;
        this.m_deadlineTimer = null;
        this.m_renewing = false;
    }

    // 'held', 'lost' or 'released'.
    get state() {
        return this.m_state;
    }

    // True while the owner may act: held, and its end not yet reached on the own clock.
    isValid() {
        return this.m_state === 'held' && this.m_leases.now() < this.m_validUntil;
    }

    // Milliseconds the owner may still act for (0 once invalid).
    remainingMs() {
        return this.isValid() ? this.m_validUntil - this.m_leases.now() : 0;
    }

    // Gives the lease back; true when Redis still held it for this owner.
    async release() {
        if (this.m_state !== 'held') return false;
        this.end('released');
        try {
            return (await this.m_leases.eval(kReleaseScript, [this.m_leases.key(this.resource)], [this.m_value])) === 1;
        } catch (err) {
            this.m_leases.log(`lease: release of ${this.resource} failed: ${err.message}`);
            return false;
        }
    }

    start() {
        this.armDeadline();
        this.scheduleRenewal();
    }

    scheduleRenewal() {
        this.m_renewTimer = setTimeout(() => this.renew(), this.m_leases.renewEveryMs);
        this.m_renewTimer.unref();
    }

    // The lease ends on the own clock even when no renewal answers at all (Redis gone, a
    // socket that hangs): a timer at its end declares it lost.
    armDeadline() {
        clearTimeout(this.m_deadlineTimer);
        const wait = Math.max(0, this.m_validUntil - this.m_leases.now());
        this.m_deadlineTimer = setTimeout(() => {
            if (this.m_state !== 'held') return;
            if (this.isValid()) return this.armDeadline();
            this.lose('deadline');
        }, wait);
        this.m_deadlineTimer.unref();
    }

    async renew() {
        if (this.m_state !== 'held') return;
        // A renewal still waiting for its answer is not doubled; the deadline covers it.
        if (this.m_renewing) return this.scheduleRenewal();
        this.m_renewing = true;
        // The new end counts from the moment the renewal was sent, not from its answer.
        const sentAt = this.m_leases.now();
        let answer = null;
        try {
            answer = await this.m_leases.eval(
                kRenewScript,
                [this.m_leases.key(this.resource)],
                [this.m_value, String(this.m_leases.ttlMs)],
            );
        } catch (err) {
            this.m_leases.log(`lease: renewal of ${this.resource} failed: ${err.message}`);
        }
        this.m_renewing = false;
        if (this.m_state !== 'held') return;
        if (answer === 0) return this.lose('gone');
        if (answer === -1) return this.lose('taken');
        if (answer === 1) {
            // An answer that comes after the end on the own clock renews nothing: the owner
            // may already have stopped acting as if it were gone.
            if (!this.isValid()) return this.lose('deadline');
            this.m_validUntil = sentAt + this.m_leases.ttlMs - this.m_leases.safetyMs;
            this.armDeadline();
        }
        this.scheduleRenewal();
    }

    end(state) {
        this.m_state = state;
        clearTimeout(this.m_renewTimer);
        clearTimeout(this.m_deadlineTimer);
        this.m_leases.forget(this);
    }

    lose(reason) {
        this.end('lost');
        this.m_leases.log(`lease: lost ${this.resource} (token ${this.token}): ${reason}`);
        // Past its deadline the lease may still stand in Redis; giving it back lets the next
        // owner in without waiting for the expiry. The compare makes this harmless otherwise.
        this.m_leases
            .eval(kReleaseScript, [this.m_leases.key(this.resource)], [this.m_value])
            .catch(() => {});
        if (!this.m_onLost) return;
        try {
            this.m_onLost(reason);
        } catch (err) {
            this.m_leases.log(`lease: onLost of ${this.resource} threw: ${err.stack || err}`);
        }
    }
}

// The leases of one process. `owner`: this process's id (like a server key); `ttlMs`: how long
// a lease stands without renewal (renewed every ttl/3); `safetyMs`: how long before its end on
// the own clock the owner stops acting (default a tenth of the ttl, for clock drift and the
// time a write takes to land); `now`: the monotonic clock in ms.
class Leases {
    constructor(client, { owner, ttlMs, safetyMs, prefix, now, log }) {
        this.m_client = client;
        this.owner = owner;
        this.ttlMs = ttlMs;
        this.safetyMs = safetyMs;
        this.renewEveryMs = Math.floor(ttlMs / 3);
        this.m_prefix = prefix;
        this.now = now;
        this.log = log;
        this.m_held = new Map();
    }

    key(resource) {
        return `${this.m_prefix}lease:${resource}`;
    }

    tokenKey(resource) {
        return `${this.m_prefix}lease-token:${resource}`;
    }

    // A closed connection fails as a rejected promise too, never as a throw: a timer's call of
    // this must not take the process down.
    async eval(script, keys, args) {
        return this.m_client.eval(script, { keys, arguments: args });
    }

    forget(lease) {
        if (this.m_held.get(lease.resource) === lease) this.m_held.delete(lease.resource);
    }

    // The lease on `resource`, or null while another owner holds it; rejects when Redis cannot
    // be reached. Asking again for a resource this process holds is a programmer error.
    async acquire(resource, { onLost = null } = {}) {
        checkName('resource', resource);
        if (this.m_held.has(resource)) throw new Error(`lease: ${resource} is already held by this process`);
        const sentAt = this.now();
        const token = await this.eval(
            kAcquireScript,
            [this.key(resource), this.tokenKey(resource)],
            [this.owner, String(this.ttlMs)],
        );
        if (token === null) return null;
        const lease = new Lease(this, resource, Number(token), sentAt + this.ttlMs - this.safetyMs, onLost);
        this.m_held.set(resource, lease);
        lease.start();
        return lease;
    }

    // Takes the resource over from an owner that stopped renewing: waits for its lease to lapse
    // (at most `waitMs`) and acquires it. The new token is larger than every earlier one. Null
    // when the lease is still held by then (its owner is alive).
    async takeOver(resource, { onLost = null, waitMs = 2 * this.ttlMs } = {}) {
        const started = this.now();
        for (;;) {
            const lease = await this.acquire(resource, { onLost });
            if (lease) return lease;
            const holder = await this.holder(resource);
            const wait = holder ? Math.max(1, holder.remainingMs) : 0;
            if (this.now() - started + wait > waitMs) return null;
            await sleep(wait);
        }
    }

    // Who holds `resource` in Redis: { owner, token, remainingMs } or null.
    async holder(resource) {
        checkName('resource', resource);
        const [value, pttl] = await this.eval(kHolderScript, [this.key(resource)], []);
        if (value === null) return null;
        const cut = value.lastIndexOf(' ');
        return { owner: value.slice(0, cut), token: Number(value.slice(cut + 1)), remainingMs: Number(pttl) };
    }

    // Sets `key` (under the prefix) only while `lease` carries the resource's latest token: the
    // guard for state kept in Redis. True when written.
    async fencedSet(lease, key, value) {
        checkName('key', key);
        const written = await this.eval(
            kFencedSetScript,
            [this.tokenKey(lease.resource), `${this.m_prefix}${key}`],
            [String(lease.token), String(value)],
        );
        return written === 1;
    }

    // The leases this process holds now.
    held() {
        return [...this.m_held.values()];
    }

    // Shutdown: gives every lease back and closes the connection.
    async stopAll() {
        await Promise.all(this.held().map((lease) => lease.release()));
        this.m_client.destroy();
    }
}

// Connects to the Redis server at `url`; resolves the process's Leases.
async function openLeases({
    url,
    owner,
    ttlMs = 10000,
    safetyMs = Math.ceil(ttlMs / 10),
    prefix = 'vexo:',
    now = () => performance.now(),
    log = () => {},
}) {
    checkName('owner', owner);
    if (!Number.isInteger(ttlMs) || ttlMs < kMinTtlMs) throw new RangeError(`lease: ttlMs must be an integer >= ${kMinTtlMs}`);
    if (!Number.isInteger(safetyMs) || safetyMs < 0 || safetyMs >= ttlMs / 2) {
        throw new RangeError('lease: safetyMs must be an integer from 0 to below half the ttl');
    }
    const client = createClient({
        url,
        // A command sent while the connection is down fails at once instead of waiting for it:
        // a renewal that cannot be made must not hold anything up.
        disableOfflineQueue: true,
        socket: { reconnectStrategy: (retries) => Math.min(50 * 2 ** retries, 1000) },
    });
    client.on('error', (err) => log(`lease: redis: ${err.message}`));
    await client.connect();
    return new Leases(client, { owner, ttlMs, safetyMs, prefix, now, log });
}

module.exports = { openLeases };
