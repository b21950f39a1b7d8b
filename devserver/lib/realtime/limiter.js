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

module.exports = { FailureWindow };
