'use strict';
// This process as a member of a deployment of several server processes that share PostgreSQL
// and Redis. It holds the leases of the tables it plays (./lease.js), answers the requests the
// other processes forward to the tables it owns, forwards its players' requests to the owners of
// their tables, and keeps in Redis what every process must find:
//   <name>:tables           the rooms of every live table (waiting or started)
//   <name>:seat:<user>      "<room> <joined>": the table a player sits at or is expected at,
//                           or "joining:<id> 0" while a join of the player is under way
//   <name>:match:<key>      the room of the waiting table that takes the next player of a kind
//   <name>:rpc:<owner>      the channel a process reads its forwarded requests from
//   <name>:lease:table:<room>, <name>:lease:tournaments   (./lease.js)

const crypto = require('node:crypto');
const os = require('node:os');

const { createClient } = require('redis');

const { openLeases } = require('./lease');

// A request that has no answer in this time is taken as lost with its owner.
const kCallTimeoutMs = 1500;

// Deletes KEYS[1] only while it holds ARGV[1] (or, for a seat, starts with "ARGV[1] ").
const kDeleteIfScript = `
local held = redis.call('GET', KEYS[1])
if held == ARGV[1] or (held and string.sub(held, 1, string.len(ARGV[1]) + 1) == ARGV[1] .. ' ') then
  redis.call('DEL', KEYS[1])
  return 1
end
return 0`;

// Every room of the tables set with the holder of its lease ("" when it has lapsed).
const kHoldersScript = `
local found = {}
for _, room in ipairs(redis.call('SMEMBERS', KEYS[1])) do
  table.insert(found, room)
  table.insert(found, redis.call('GET', ARGV[1] .. room) or '')
end
return found`;

let members = 0;

// This process's name among the owners: the host and the process number (and, for a second
// member in one process, as tests make, its number among them).
function ownerName() {
    const host = os.hostname().replace(/[^A-Za-z0-9-]/g, '').slice(0, 60) || 'host';
    members += 1;
    return `${host}${members > 1 ? `-m${members}` : ''}.${process.pid}`;
}

class CallFailed extends Error {
    constructor(message, code) {
        super(message);
        this.code = code;
    }
}

class ClusterMember {
    constructor({ client, subscriber, leases, name, owner, leaseMs, log }) {
        this.m_client = client;
        this.m_subscriber = subscriber;
        this.leases = leases;
        this.name = name;
        this.owner = owner;
        this.leaseMs = leaseMs;
        this.log = log;
        this.m_pending = new Map();
        this.m_serve = async () => ({ status: 0, message: 'Not ready' });
        this.m_onNote = () => {};
        this.m_closed = false;
    }

    key(rest) {
        return `${this.name}:${rest}`;
    }

    channel(owner) {
        return this.key(`rpc:${owner}`);
    }

    async listen() {
        await this.m_subscriber.subscribe(this.channel(this.owner), (text) => this.onMessage(text));
    }

    // `handler(op, args, from)` answers the requests forwarded to this process.
    serve(handler) {
        this.m_serve = handler;
    }

    // `handler(note, from)` hears the notes other processes send (see note()).
    onNote(handler) {
        this.m_onNote = handler;
    }

    // Sends `note` (any JSON object) to the process `owner`, behind whatever this process sent it
    // before: a push that follows an answer reaches the other process after the answer. False when
    // nobody reads that channel.
    async note(owner, note) {
        return (await this.publish(owner, { note, from: this.owner })) > 0;
    }

    onMessage(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch {
            return;
        }
        if (message.re !== undefined) {
            const pending = this.m_pending.get(message.re);
            if (!pending) return;
            this.m_pending.delete(message.re);
            clearTimeout(pending.timer);
            if (message.error) pending.reject(new CallFailed(message.error, 'failed'));
            else pending.resolve(message.answer);
            return;
        }
        if (typeof message.from !== 'string') return;
        if (message.note !== undefined) {
            try {
                this.m_onNote(message.note, message.from);
            } catch (err) {
                this.log(`cluster: a note from ${message.from} failed: ${err.stack || err}`);
            }
            return;
        }
        if (typeof message.id !== 'string') return;
        Promise.resolve()
            .then(() => this.m_serve(message.op, message.args, message.from))
            .then(
                (answer) => ({ re: message.id, answer }),
                (err) => {
                    this.log(`cluster: ${message.op} for ${message.from} failed: ${err.stack || err}`);
                    return { re: message.id, error: String(err.message || err) };
                },
            )
            .then((reply) => this.publish(message.from, reply))
            .catch((err) => this.log(`cluster: answering ${message.from} failed: ${err.message}`));
    }

    async publish(owner, message) {
        return this.m_client.publish(this.channel(owner), JSON.stringify(message));
    }

    // Runs `op` on the process `owner` and resolves to its answer; rejects with a CallFailed of
    // code 'gone' (nobody reads that channel), 'timeout' or 'failed'.
    async call(owner, op, args, timeoutMs = kCallTimeoutMs) {
        const id = crypto.randomUUID();
        const answered = new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.m_pending.delete(id);
                reject(new CallFailed(`${op} on ${owner} had no answer in ${timeoutMs} ms`, 'timeout'));
            }, timeoutMs);
            this.m_pending.set(id, { resolve, reject, timer });
        });
        let readers;
        try {
            readers = await this.publish(owner, { id, from: this.owner, op, args });
        } catch (err) {
            this.settle(id);
            throw new CallFailed(`${op} on ${owner}: ${err.message}`, 'failed');
        }
        if (readers === 0) {
            this.settle(id);
            throw new CallFailed(`${owner} is not there`, 'gone');
        }
        return answered;
    }

    settle(id) {
        const pending = this.m_pending.get(id);
        if (!pending) return;
        clearTimeout(pending.timer);
        this.m_pending.delete(id);
    }

    // ---- the tables and the seats ------------------------------------------------------------

    // The owner playing `room`, or null while nobody holds its lease.
    async ownerOf(room) {
        const holder = await this.leases.holder(`table:${room}`);
        return holder ? holder.owner : null;
    }

    async addTable(room) {
        await this.m_client.sAdd(this.key('tables'), room);
    }

    async removeTable(room) {
        await this.m_client.sRem(this.key('tables'), room);
    }

    async isTable(room) {
        return Boolean(await this.m_client.sIsMember(this.key('tables'), room));
    }

    // Every live table as { room, owner } (owner null when its lease has lapsed).
    async tableHolders() {
        const flat = await this.m_client.eval(kHoldersScript, {
            keys: [this.key('tables')],
            arguments: [this.leases.key('table:')],
        });
        const found = [];
        for (let i = 0; i + 1 < flat.length; i += 2) {
            const held = flat[i + 1];
            found.push({ room: flat[i], owner: held === '' ? null : held.slice(0, held.lastIndexOf(' ')) });
        }
        return found;
    }

    // The owners among `owners` that read no requests: their process has ended (a process
    // keeps its reading connection open until it has given every lease back).
    async unreachable(owners) {
        if (owners.length === 0) return [];
        const counts = await this.m_client.pubSubNumSub(owners.map((owner) => this.channel(owner)));
        return owners.filter((owner) => Number(counts[this.channel(owner)] ?? 0) === 0);
    }

    // Ends the lease of `room` while `owner` holds it: an owner that has ended gives nothing
    // back, and its tables need not wait for their leases to run out. Whatever it might still
    // write is refused by the tokens.
    async breakLease(room, owner) {
        await this.deleteIf(this.leases.key(`table:${room}`), owner);
    }

    async setSeat(userId, room, joined) {
        await this.m_client.set(this.key(`seat:${userId}`), `${room} ${joined}`);
    }

    // Holds the player's seat key for a join under way, unless the player has a seat (or another
    // join holds it); the table that seats the player writes its seat over it. A join that ends
    // without a seat gives it back (releaseSeat); one whose process died lapses after `ms`.
    // Answers whether it is held.
    async reserveSeat(userId, mark, ms) {
        return (await this.m_client.set(this.key(`seat:${userId}`), `${mark} 0`, { NX: true, PX: ms })) === 'OK';
    }

    async releaseSeat(userId, mark) {
        await this.deleteIf(this.key(`seat:${userId}`), mark);
    }

    async clearSeat(userId, room) {
        await this.deleteIf(this.key(`seat:${userId}`), room);
    }

    // { room, joined } of the player's table, or null.
    async seatOf(userId) {
        const held = await this.m_client.get(this.key(`seat:${userId}`));
        if (!held) return null;
        const [room, joined] = held.split(' ');
        return { room, joined: Number(joined) };
    }

    async matchOf(key) {
        return this.m_client.get(this.key(`match:${key}`));
    }

    // Names `room` the table that takes the next player of `key`, unless one is named already.
    async offerMatch(key, room) {
        return (await this.m_client.set(this.key(`match:${key}`), room, { NX: true })) === 'OK';
    }

    async withdrawMatch(key, room) {
        await this.deleteIf(this.key(`match:${key}`), room);
    }

    async deleteIf(key, value) {
        await this.m_client.eval(kDeleteIfScript, { keys: [key], arguments: [value] });
    }

    async close() {
        if (this.m_closed) return;
        this.m_closed = true;
        for (const [id, pending] of this.m_pending) {
            clearTimeout(pending.timer);
            pending.reject(new CallFailed('the server is shutting down', 'gone'));
            this.m_pending.delete(id);
        }
        await this.leases.stopAll().catch(() => {});
        for (const client of [this.m_subscriber, this.m_client]) {
            if (client.isOpen) await client.close().catch(() => client.destroy());
        }
    }
}

function redisClient(url, log, what) {
    const client = createClient({
        url,
        disableOfflineQueue: true,
        socket: { reconnectStrategy: (retries) => Math.min(50 * 2 ** retries, 1000) },
    });
    let last = '';
    client.on('error', (err) => {
        if (err.message === last) return;
        last = err.message;
        log(`cluster: redis (${what}): ${err.message}`);
    });
    client.on('ready', () => {
        last = '';
    });
    return client;
}

// Joins the deployment `name` on the Redis at `url`.
async function joinCluster({ url, name, leaseMs, log = () => {}, owner = ownerName() }) {
    const client = redisClient(url, log, 'commands');
    const subscriber = redisClient(url, log, 'requests');
    await client.connect();
    await subscriber.connect();
    const leases = await openLeases({ url, owner, ttlMs: leaseMs, prefix: `${name}:`, log });
    const member = new ClusterMember({ client, subscriber, leases, name, owner, leaseMs, log });
    await member.listen();
    return member;
}

module.exports = { joinCluster, ClusterMember, CallFailed, ownerName };
