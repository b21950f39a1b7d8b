'use strict';
// The realtime server's link to the other processes of one deployment: a socket.io adapter on
// Redis streams, so that a room broadcast or an emit to everyone reaches the connections of
// every process. Redis must answer at start; a connection lost later is made again, with the
// broadcasts of the gap lost to the other processes.

const { createAdapter } = require('@socket.io/redis-streams-adapter');
const { createClient } = require('redis');

const kConnectTimeoutMs = 3000;
const kMaxReconnectDelayMs = 2000;
// How long a reader waits on the stream before it asks again; also how late a stopping
// process at most lets go of its reading connection.
const kReadBlockMs = 1000;

// The host and port of a redis:// URL, never its password.
function describe(url) {
    try {
        const parsed = new URL(url);
        return `${parsed.hostname}:${parsed.port || 6379}`;
    } catch {
        return 'the given address';
    }
}

// Resolves to { adapter, close() } once Redis answers, or rejects with a message that names
// the address when it does not.
// `streamName` is the deployment's stream: deployments that share one Redis use their own.
async function connectRedis(url, { log = console.log, streamName = 'socket.io' } = {}) {
    const where = describe(url);
    let started = false;
    let lastError = '';
    const client = createClient({
        url,
        socket: {
            connectTimeout: kConnectTimeoutMs,
            // Before the start the first failure is final; afterwards the link is retried.
            reconnectStrategy: (retries, cause) =>
                started ? Math.min(100 * (retries + 1), kMaxReconnectDelayMs) : cause,
        },
    });
    client.on('error', (err) => {
        if (!started || err.message === lastError) return;
        lastError = err.message;
        log(`realtime: Redis at ${where}: ${err.message}`);
    });
    client.on('ready', () => {
        if (started && lastError) log(`realtime: Redis at ${where} is back`);
        lastError = '';
    });
    // The adapter opens its own connections from this client (a reader and a subscriber);
    // they are kept here to be closed with it.
    const duplicates = [];
    const duplicate = client.duplicate.bind(client);
    client.duplicate = (...args) => {
        const copy = duplicate(...args);
        duplicates.push(copy);
        return copy;
    };
    try {
        await client.connect();
        await client.ping();
    } catch (err) {
        client.destroy();
        throw new Error(`cannot reach Redis at ${where}: ${err.message || err.code || err}`);
    }
    started = true;
    // Deployments that share one Redis keep to their own stream and channels.
    const factory = createAdapter(client, { blockTimeInMs: kReadBlockMs, streamName, channelPrefix: streamName });
    let closed = false;
    // The adapter publishes some of its messages (heartbeats, answers to other processes)
    // without waiting for them: once the link is closing, it publishes nothing more, so that no
    // such message fails where nobody hears of it.
    const adapter = function (nsp) {
        const made = factory(nsp);
        for (const name of ['doPublish', 'doPublishResponse']) {
            const publish = made[name].bind(made);
            made[name] = (...args) => (closed ? Promise.resolve('') : publish(...args));
        }
        return made;
    };
    return {
        adapter,
        // Commands of this process's own (the limits shared by the processes).
        client,
        async close() {
            closed = true;
            for (const copy of duplicates) if (copy.isOpen) copy.destroy();
            if (client.isOpen) await client.close().catch(() => client.destroy());
        },
    };
}

module.exports = { connectRedis };
