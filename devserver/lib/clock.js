'use strict';
// The server's own clock. With a time scale K, one real second counts as K seconds,
// so that end-to-end runs do not wait out five-minute codes or thirty-second turns.

// `origin` (epoch ms, default now) is where scaled time and real time agree: processes given
// the same origin keep the same scaled time.
function createClock(timeScale = 1, now = Date.now, origin = null) {
    if (!(timeScale > 0)) throw new Error('time scale must be a positive number');
    const start = origin ?? now();
    return {
        timeScale,
        // Milliseconds of server time since the epoch.
        now: () => start + (now() - start) * timeScale,
        // Real milliseconds that a span of server time takes.
        realMs: (serverMs) => serverMs / timeScale,
    };
}

module.exports = { createClock };
