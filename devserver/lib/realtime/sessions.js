'use strict';
// Who is online: the registered connections and the distinct accounts behind them. A change
// of the count of accounts online is pushed to the registered connections, at most once per
// interval of real time and always with the latest count, so a burst of connections causes
// one push, not one per connection.

const kDefaultPushIntervalMs = 250;

class Sessions {
    // `push(count)` sends the count to every registered connection.
    constructor({ push, pushIntervalMs = kDefaultPushIntervalMs, now = Date.now }) {
        this.push = push;
        this.pushIntervalMs = pushIntervalMs;
        this.now = now;
        this.bySocket = new Map();
        this.byUser = new Map();
        this.lastPushAt = -Infinity;
        this.lastPushedCount = 0;
        this.timer = null;
        this.closed = false;
    }

    // Accounts online, counting an account on several connections once.
    get count() {
        return this.byUser.size;
    }

    sessionOf(socketId) {
        return this.bySocket.get(socketId) ?? null;
    }

    socketsOf(userId) {
        return this.byUser.get(userId) ?? new Set();
    }

    // `session` is { user, tokenDigest }; a connection holds one session.
    register(socketId, session) {
        if (this.bySocket.has(socketId)) throw new Error('connection already registered');
        this.bySocket.set(socketId, session);
        const userId = session.user.id;
        if (!this.byUser.has(userId)) this.byUser.set(userId, new Set());
        this.byUser.get(userId).add(socketId);
        this.changed();
    }

    unregister(socketId) {
        const session = this.bySocket.get(socketId);
        if (!session) return;
        this.bySocket.delete(socketId);
        const sockets = this.byUser.get(session.user.id);
        sockets.delete(socketId);
        if (sockets.size === 0) this.byUser.delete(session.user.id);
        this.changed();
    }

    changed() {
        if (this.closed || this.timer !== null) return;
        const wait = this.lastPushAt + this.pushIntervalMs - this.now();
        if (wait <= 0) {
            this.flush();
            return;
        }
        this.timer = setTimeout(() => {
            this.timer = null;
            this.flush();
        }, wait);
    }

    flush() {
        if (this.closed || this.count === this.lastPushedCount) return;
        this.lastPushAt = this.now();
        this.lastPushedCount = this.count;
        this.push(this.count);
    }

    close() {
        this.closed = true;
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
    }
}

module.exports = { Sessions, kDefaultPushIntervalMs };
