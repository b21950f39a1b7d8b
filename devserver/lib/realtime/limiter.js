'use strict';
// Counts failures per key (a connection, an address) over a sliding window, so that a flood
// of bad session tokens can be cut off while every other connection is served as usual.

const kMaxKeys = 10000;

class FailureWindow {
    // `now` gives milliseconds; `limit` failures within `windowMs` make a key exceeded.
    constructor({ now, windowMs, limit }) {
        this.now = now;
        this.windowMs = windowMs;
        this.limit = limit;
        this.failures = new Map();
    }

    // Records a failure of the key; returns the failures within the window, this one included.
    fail(key) {
        const now = this.now();
        const times = this.recent(key, now);
        times.push(now);
        // Only the last `limit` times can decide whether the key is over the limit.
        if (times.length > this.limit) times.shift();
        this.failures.set(key, times);
        if (this.failures.size > kMaxKeys) this.prune(now);
        return times.length;
    }

    exceeded(key) {
        return this.recent(key, this.now()).length >= this.limit;
    }

    // Milliseconds until the key is under the limit again (0 when it is).
    waitMs(key) {
        const now = this.now();
        const times = this.recent(key, now);
        if (times.length < this.limit) return 0;
        return times[times.length - this.limit] + this.windowMs - now;
    }

    forget(key) {
        this.failures.delete(key);
    }

    recent(key, now) {
        const times = this.failures.get(key) ?? [];
        while (times.length > 0 && now - times[0] >= this.windowMs) times.shift();
        return times;
    }

    // Drops keys whose failures have all left the window.
    prune(now) {
        for (const key of this.failures.keys()) {
            if (this.recent(key, now).length === 0) this.failures.delete(key);
        }
    }
}

// Counts one failure in a fixed window that Redis keeps; answers the count and the
// milliseconds left of the window.
const kFailScript = `
local n = redis.call('INCR', KEYS[1])
if n == 1 then redis.call('PEXPIRE', KEYS[1], ARGV[1]) end
return {n, redis.call('PTTL', KEYS[1])}`;

// A FailureWindow shared by every process of a deployment: the counts live in Redis (a fixed
// window per key rather than a sliding one), so that a client spreading its failures over the
// processes meets one limit. While Redis does not answer, this process's own window counts.
class SharedFailureWindow {
    constructor({ client, prefix, now, windowMs, limit, log = () => {} }) {
        this.client = client;
        this.prefix = prefix;
        this.windowMs = windowMs;
        this.limit = limit;
        this.log = log;
        this.local = new FailureWindow({ now, windowMs, limit });
    }

    key(key) {
        return `${this.prefix}${key}`;
    }

    async fail(key) {
        const local = this.local.fail(key);
        try {
            const [count] = await this.client.eval(kFailScript, { keys: [this.key(key)], arguments: [String(this.windowMs)] });
            return Math.max(Number(count), local);
        } catch (err) {
            this.log(`realtime: counting a failure in Redis failed: ${err.message}`);
            return local;
        }
    }

    async exceeded(key) {
        return (await this.waitMs(key)) > 0;
    }

    async waitMs(key) {
        const local = this.local.waitMs(key);
        try {
            const [count, left] = await Promise.all([this.client.get(this.key(key)), this.client.pTTL(this.key(key))]);
            return Number(count) >= this.limit ? Math.max(local, Number(left), 1) : local;
        } catch (err) {
            this.log(`realtime: reading a failure count in Redis failed: ${err.message}`);
            return local;
        }
    }

    forget(key) {
        this.local.forget(key);
    }
}

// A window of this process alone with the same (asynchronous) calls as a shared one.
class LocalFailureWindow {
    constructor(options) {
        this.local = new FailureWindow(options);
    }

    async fail(key) {
        return this.local.fail(key);
    }

    async exceeded(key) {
        return this.local.exceeded(key);
    }

    async waitMs(key) {
        return this.local.waitMs(key);
    }

    forget(key) {
        this.local.forget(key);
    }
}

module.exports = { FailureWindow, SharedFailureWindow, LocalFailureWindow };
