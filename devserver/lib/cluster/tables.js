'use strict';
// The tables of a deployment of several processes, as the realtime server of one of them sees
// them. Each table is played by the one process that holds its lease; this process's own are in
// `local` (lib/game/tables.js). A request about a table another process plays is forwarded to
// it and its answer returned; a table whose lease has lapsed (its owner died or froze) is taken
// over from the database by whichever process finds it first, asked by a player or by the
// periodic scan, and its game goes on from its last written step with the clocks moved on.
// Public tables of one kind fill across processes: Redis names the waiting table that takes the
// next player of each kind, and a process opens a new one when none is named.

const crypto = require('node:crypto');

const { claimTable } = require('./fence');
const { kMovedMessage } = require('../game/play');
const { readSavedGame, refundTable } = require('../game/recovery');
const { kNoRoomMessage } = require('../realtime/room-codes');

// Tries at finding or opening a waiting table for one join: under a rush of joins a named
// table fills, or another process names its own first, several times over.
const kMatchTries = 40;
// Tries at reserving a free code.
const kCodeTries = 20;
// The answer of a forwarded request whose table is not (any longer) played by its receiver.
const kNotHere = { notHere: true };
// How long a forwarded request waits at most for a table that is changing hands.
const kExtraWaitMs = 1000;
const kRetryPauseMs = 50;
// The seat of a player whose join is under way, and how long it holds at most (a join that
// outlives it is one whose process died).
const kJoiningMark = 'joining:';
const kJoiningMs = 30000;
// Entries past which a map of where requests and pushes went starts afresh.
const kMaxRemembered = 20000;

// Sets `key` in `map`, which starts afresh when it has grown past its bound.
function remember(map, key, value) {
    if (map.size >= kMaxRemembered && !map.has(key)) map.clear();
    map.set(key, value);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function refuse(message) {
    return { status: 0, message };
}

// What each forwarded request runs on the owner's tables; the room is the table it concerns.
const kOps = {
    joinRoom: (local, [user, room, fee]) => local.joinRoom(user, room, fee),
    joinPrivate: (local, [user, asked]) => local.joinPrivate(user, asked),
    joinTournament: (local, [user]) => local.joinTournament(user),
    leave: (local, [userId, room]) => local.leave(userId, room),
    comeBack: (local, [user]) => local.comeBack(user),
    play: (local, [userId, action, payload]) => local.play(userId, action, payload),
    emoji: (local, [userId, payload]) => local.emoji(userId, payload),
    away: (local, [userId]) => local.away(userId),
    seatedAt: (local, [room]) => local.seatedAt(room),
};

// The account a request acts for: its first argument, a user or a user's id.
function actorOf(op, args) {
    if (op === 'seatedAt') return null;
    const first = args[0];
    const id = first && typeof first === 'object' ? first.id : first;
    return id === undefined || id === null ? null : String(id);
}

// The steps of a game. One sent before its table changed hands answers a prompt of the last
// owner; the new one has prompted the seat on turn again, and the step is refused so that the
// player answers that prompt instead, once.
const kSteps = new Set(['roll', 'move', 'skip']);

// Requests that act at the table the player sits at: asked of a table the player is not at
// (its code was given to a new table since), they go looking again.
const kAtOwnSeat = new Set(['play', 'comeBack', 'joinTournament']);

class ClusterTables {
    // `local` are this process's tables, `member` its place in the deployment (./member.js).
    constructor({ local, member, db, clock, log = () => {}, timerMs, scanEveryMs = Math.max(100, member.leaseMs / 4) }) {
        this.local = local;
        this.member = member;
        this.db = db;
        this.clock = clock;
        this.log = log;
        this.timerMs = timerMs;
        this.scanEveryMs = scanEveryMs;
        this.owner = member.owner;
        this.rooms = null;
        // Leases of private room codes created here whose table has not opened yet.
        this.roomLeases = new Map();
        // Takeovers under way, by room.
        this.loading = new Map();
        // Where each player of this process's tables was last heard from: the process its
        // requests came through, so that what the tables push reaches it on the same path as the
        // answers, and in order behind them.
        this.whereIs = new Map();
        // Where requests went last: the owner of each room, the table of each player in play.
        // A request that finds its table gone from there looks again.
        this.owners = new Map();
        this.routes = new Map();
        this.pushLocal = () => [];
        this.broadcast = () => {};
        this.scanTimer = null;
        this.scanning = Promise.resolve();
        this.stopped = false;
        // The tournament runner's handler of table ends, when this process runs the schedule.
        this.tournamentEnd = null;
        local.cluster = this;
        local.onTournamentTableEnd = (table, played) => this.tournamentTableEnded(table, played);
        member.serve((op, request, from) => this.serve(op, request, from));
        member.onNote((note, from) => this.heard(note, from));
    }

    // ---- what the realtime server and the tournament runner ask --------------------------------

    // `push(userIds, event, payload)` reaches this process's connections of those accounts and
    // returns the accounts it has none of; `broadcast` reaches them on every process.
    attach({ push, broadcast, rooms }) {
        this.rooms = rooms;
        this.pushLocal = push;
        this.broadcast = broadcast;
        this.local.attach({ push: (userIds, event, payload) => this.push(userIds, event, payload), rooms });
    }

    // What a table tells its players: straight to this process's connections, through the
    // process each other player was last heard from, and to everywhere for the rest.
    push(userIds, event, payload) {
        const missing = this.pushLocal(userIds, event, payload);
        if (missing.length === 0) return;
        const byOwner = new Map();
        const unknown = [];
        for (const userId of missing) {
            const at = this.whereIs.get(String(userId));
            if (!at) {
                unknown.push(userId);
                continue;
            }
            if (!byOwner.has(at)) byOwner.set(at, []);
            byOwner.get(at).push(String(userId));
        }
        for (const [owner, ids] of byOwner) {
            this.fire(this.member.note(owner, { push: { userIds: ids, event, payload } }), 'passing a push on');
        }
        if (unknown.length > 0) this.broadcast(unknown, event, payload);
    }

    heard(note, from) {
        if (note.push) {
            const { userIds, event, payload } = note.push;
            if (!Array.isArray(userIds) || typeof event !== 'string') return;
            // Behind the answer that came just before it, which is still on its way out.
            setImmediate(() => {
                const missing = this.pushLocal(userIds, event, payload);
                if (missing.length > 0) this.fire(this.member.note(from, { gone: missing }), 'telling of players gone');
            });
        } else if (Array.isArray(note.gone)) {
            // Those players are no longer there: the next push looks for them everywhere.
            for (const userId of note.gone) {
                if (this.whereIs.get(String(userId)) === from) this.whereIs.delete(String(userId));
            }
        }
    }

    holds(code) {
        return this.local.holds(code) || this.roomLeases.has(code);
    }

    get commission() {
        return this.local.commission;
    }

    set onTournamentTableEnd(handler) {
        this.tournamentEnd = handler;
    }

    markTournamentTables(byGameId) {
        this.local.markTournamentTables(byGameId);
    }

    // The table a player sits at (or is expected at) on any process: { room, joined } or null.
    async seatOf(userId) {
        const local = this.local.joinedKind(userId);
        if (local > 0) {
            const table = this.local.tableOf(userId) ?? this.local.tournamentTableOf(userId);
            return { room: table.room, joined: local };
        }
        const seat = await this.member.seatOf(String(userId));
        if (!seat) return null;
        // A join under way holds the seat until it has one or gives it back.
        if (seat.room.startsWith(kJoiningMark)) return { ...seat, joining: true };
        if (await this.member.isTable(seat.room)) return seat;
        await this.member.clearSeat(String(userId), seat.room);
        return null;
    }

    async joinedKind(userId) {
        const seat = await this.seatOf(userId);
        return seat && !seat.joining ? seat.joined : 0;
    }

    // Runs `join` (a join of the player's) while the player's seat is reserved across the
    // deployment, so that joins of one account on several processes at once seat it once. A
    // join that seats nobody gives the reservation back.
    async withSeatReserved(user, join) {
        if (this.local.closed) return refuse('The server is shutting down. Please try again.');
        if (this.local.joinedKind(user.id) > 0) return refuse('You are already seated at a table.');
        const userId = String(user.id);
        const mark = `${kJoiningMark}${crypto.randomBytes(8).toString('hex')}`;
        let held = await this.member.reserveSeat(userId, mark, kJoiningMs);
        if (!held) {
            // A seat whose table is gone is cleared by seatOf; then the seat can be reserved.
            if (await this.seatOf(userId)) return refuse('You are already seated at a table.');
            held = await this.member.reserveSeat(userId, mark, kJoiningMs);
            if (!held) return refuse('You are already seated at a table.');
        }
        let answer;
        try {
            answer = await join();
        } finally {
            if (!answer || answer.status !== 1) await this.member.releaseSeat(userId, mark);
        }
        return answer;
    }

    // Players at the waiting public tables of this size and fee, whichever process has them.
    async waitingAt(players, fee) {
        let count = 0;
        for (let winners = 1; winners < players; winners++) {
            const room = await this.member.matchOf(`public:${players}:${winners}:${fee}`);
            if (!room) continue;
            const seated = await this.atOwner(room, 'seatedAt', [room], { takeOver: false });
            if (Number.isInteger(seated)) count += seated;
        }
        return count;
    }

    async joinPublic(user, { players, winners, fee }) {
        return this.matched(user, `public:${players}:${winners}:${fee}`, { kind: 'public', players, winners, fee });
    }

    async joinCounter(user, { players, winners, fee, timerMode }) {
        const kind = timerMode ? 'timer' : 'counter';
        return this.matched(user, `${kind}:${players}:${winners}:${fee}`, { kind, players, winners, fee });
    }

    async joinPrivate(user, { code, colour }) {
        return this.withSeatReserved(user, async () => {
            const answer = await this.atOwner(code, 'joinPrivate', [user, { code, colour }], { takeOver: false });
            return answer === kNotHere ? refuse(kNoRoomMessage) : answer;
        });
    }

    async joinTournament(user) {
        const seat = await this.seatOf(user.id);
        if (!seat) return refuse('You have no tournament table to join.');
        const answer = await this.atOwner(seat.room, 'joinTournament', [user]);
        return answer === kNotHere ? refuse('You have no tournament table to join.') : answer;
    }

    async leave(userId, room) {
        const answer = await this.atOwner(room, 'leave', [userId, room]);
        return answer === kNotHere ? refuse('You are not seated at this table.') : answer;
    }

    async comeBack(user) {
        const seat = await this.seatOf(user.id);
        if (!seat) return refuse('You are not seated at any table.');
        const answer = await this.atOwner(seat.room, 'comeBack', [user]);
        return answer === kNotHere ? refuse('You are not seated at any table.') : answer;
    }

    // The steps of a game, the most frequent requests, go where the last one went.
    async play(userId, action, payload) {
        const id = String(userId);
        for (let fresh = false; ; fresh = true) {
            const room = (!fresh && this.routes.get(id)) || (await this.seatOf(userId))?.room;
            if (!room) {
                this.routes.delete(id);
                return refuse('You are not playing at a table.');
            }
            const answer = await this.atOwner(room, 'play', [userId, action, payload]);
            if (answer !== kNotHere) {
                remember(this.routes, id, room);
                return answer;
            }
            this.routes.delete(id);
            if (fresh) return refuse('You are not playing at a table.');
        }
    }

    async away(userId) {
        const seat = await this.seatOf(userId);
        if (!seat) return { status: 1, message: 'Not at a table' };
        const answer = await this.atOwner(seat.room, 'away', [userId], { takeOver: false });
        return answer === kNotHere ? { status: 1, message: 'Not at a table' } : answer;
    }

    async emoji(userId, payload) {
        const answer = await this.atOwner(payload.room, 'emoji', [userId, payload], { takeOver: false });
        return answer === kNotHere ? refuse('You are not seated at this table.') : answer;
    }

    // A private room's code is reserved across the deployment before the room exists.
    async createRoom(wanted) {
        for (let i = 0; i < kCodeTries; i++) {
            const created = this.rooms.create(wanted);
            if (created.error) return created;
            const code = created.room.room;
            const lease = await this.reserve(code);
            if (!lease) {
                this.rooms.remove(code);
                continue;
            }
            this.roomLeases.set(code, lease);
            return created;
        }
        return { error: 'No room can be created now. Please try again later.' };
    }

    // The lease of a private room's code, handed to the table that opens for it.
    takeRoomLease(code) {
        const lease = this.roomLeases.get(code) ?? null;
        this.roomLeases.delete(code);
        return lease;
    }

    // A private room went away (it expired, or its table started): a code still reserved for it
    // is given back.
    roomRemoved(code) {
        const lease = this.roomLeases.get(code);
        if (!lease) return;
        this.roomLeases.delete(code);
        this.fire(this.member.removeTable(code), 'removing a room');
        this.fire(lease.release(), 'giving a room code back');
    }

    // A tournament's table, on a code reserved for it.
    async openTournament(seating) {
        const reserved = await this.reserveFreeCode();
        if (!reserved) return null;
        const table = this.local.openTournament({ ...seating, room: reserved.room, lease: reserved.lease });
        if (!table) this.fire(reserved.lease.release(), 'giving a code back');
        return table;
    }

    // ---- matching ------------------------------------------------------------------------------

    async matched(user, key, shape) {
        return this.withSeatReserved(user, () => this.matchedReserved(user, key, shape));
    }

    async matchedReserved(user, key, shape) {
        for (let i = 0; i < kMatchTries; i++) {
            let room = await this.member.matchOf(key);
            if (!room) {
                const table = await this.openMatched(key, shape);
                if (!table) break;
                if (await this.member.offerMatch(key, table.room)) {
                    room = table.room;
                } else {
                    // Another process named its table first: this empty one goes.
                    this.local.dispose(table);
                    continue;
                }
            }
            const answer = await this.atOwner(room, 'joinRoom', [user, room, shape.fee], { takeOver: false });
            if (answer === kNotHere || answer.retry) {
                await this.member.withdrawMatch(key, room);
                continue;
            }
            return answer;
        }
        return refuse('No table can be opened now. Please try again later.');
    }

    async openMatched(key, { kind, players, winners, fee }) {
        if (this.local.closed) return null;
        const reserved = await this.reserveFreeCode();
        if (!reserved) return null;
        const table = this.local.open({
            room: reserved.room,
            key,
            kind,
            players,
            winners,
            fee,
            createdBy: '',
            waitMs: this.local.waitMs,
            lease: reserved.lease,
        });
        table.matchKey = key;
        return table;
    }

    async reserveFreeCode() {
        for (let i = 0; i < kCodeTries; i++) {
            const room = this.local.freeCode();
            if (room === null) return null;
            const lease = await this.reserve(room);
            if (lease) return { room, lease };
        }
        return null;
    }

    // The lease of a code no table of the deployment has; null when the code is taken.
    async reserve(room) {
        const lease = await this.member.leases.acquire(`table:${room}`, { onLost: (reason) => this.lost(room, reason) });
        if (!lease) return null;
        // A table whose owner died keeps its code until it is taken over.
        if (await this.member.isTable(room)) {
            await lease.release();
            return null;
        }
        await this.member.addTable(room);
        return lease;
    }

    lost(room, reason) {
        if (this.roomLeases.has(room)) {
            this.roomLeases.delete(room);
            if (this.rooms) this.rooms.remove(room);
            return;
        }
        this.local.stepDownRoom(room, `its lease was ${reason === 'taken' ? 'taken' : 'lost'} (${reason})`);
    }

    // ---- forwarding ----------------------------------------------------------------------------

    // Whether this process plays the table of `room` (or has reserved its private room's code).
    playsHere(room) {
        const table = this.local.byRoom.get(room);
        if (table) return !table.lease || table.lease.isValid();
        return this.roomLeases.has(room);
    }

    // Runs `op` at the process that plays `room` and resolves to its answer, or to kNotHere when
    // no process plays it. A table nobody holds is taken over here first, unless `takeOver` is
    // false; a request to an owner that does not answer is asked again until the table has
    // changed hands.
    async atOwner(room, op, args, { takeOver = true } = {}) {
        const sentAt = Date.now();
        const deadline = performance.now() + 2 * this.member.leaseMs + kExtraWaitMs;
        for (;;) {
            if (this.loading.has(room)) await this.loading.get(room);
            // A table still here whose lease has ended on this process's clock: this process
            // was frozen, and a step that reaches it now was sent before it froze, to a prompt
            // that the next owner has made again.
            const lapsed = this.local.byRoom.get(room);
            if (lapsed && lapsed.lease && !lapsed.lease.isValid()) {
                this.local.stepDown(lapsed, 'its lease ended');
                if (op === 'play' && kSteps.has(args[1])) return refuse(kMovedMessage);
            }
            if (this.playsHere(room)) {
                const actor = actorOf(op, args);
                if (!this.seatedHere(op, room, actor)) return kNotHere;
                // The player is here now: pushes stop going to where it was.
                if (actor !== null) this.whereIs.delete(actor);
                if (this.stale(op, room, args, sentAt)) return refuse(kMovedMessage);
                return kOps[op](this.local, args);
            }
            const owner = this.owners.get(room) ?? (await this.member.ownerOf(room));
            this.owners.delete(room);
            if (owner === null) {
                if (!takeOver || this.stopped) return kNotHere;
                // Only a table the deployment lists as live is taken over: a made-up code costs
                // no lease and no query.
                if (!(await this.member.isTable(room))) return kNotHere;
                const taken = await this.takeOver(room);
                if (taken === 'here') continue;
                if (taken !== 'held') return kNotHere;
            } else if (owner === this.owner) {
                // Held here but not played here: a takeover that is ending, or a table just gone.
                if (!this.loading.has(room)) return kNotHere;
                continue;
            } else {
                try {
                    const answer = await this.member.call(owner, 'table', { op, room, args, sentAt });
                    if (!(answer && answer.notHere)) {
                        remember(this.owners, room, owner);
                        return answer;
                    }
                    // The owner has no such table or seat, unless it is handing the table on.
                    if (!answer.closing && (await this.member.ownerOf(room)) === owner) return kNotHere;
                } catch (err) {
                    // The owner has ended: a table still waiting went with it; a game is taken
                    // over here at once.
                    if (err.code === 'gone') {
                        if (!takeOver) return kNotHere;
                        await this.member.breakLease(room, owner);
                        continue;
                    }
                    if (performance.now() > deadline) {
                        this.log(`cluster: ${op} at table ${room} failed: ${err.message}`);
                        return kNotHere;
                    }
                }
            }
            if (performance.now() > deadline) return kNotHere;
            await sleep(kRetryPauseMs);
        }
    }

    async serve(op, request, from) {
        if (op === 'tournamentTableEnded') {
            if (this.tournamentEnd) this.tournamentEnd(request.table, request.played);
            return { status: 1 };
        }
        if (op !== 'table' || !request || !Object.hasOwn(kOps, request.op) || typeof request.room !== 'string') {
            return { status: 0, message: 'Unknown request' };
        }
        if (!Array.isArray(request.args)) return { status: 0, message: 'Unknown request' };
        if (this.loading.has(request.room)) await this.loading.get(request.room);
        // A process that stops hands its tables on: the request is asked again of the next owner.
        if (this.local.closed) return { notHere: true, closing: true };
        if (!this.playsHere(request.room)) return kNotHere;
        const actor = actorOf(request.op, request.args);
        if (!this.seatedHere(request.op, request.room, actor)) return kNotHere;
        if (actor !== null) remember(this.whereIs, actor, from);
        if (this.stale(request.op, request.room, request.args, request.sentAt)) return refuse(kMovedMessage);
        return kOps[request.op](this.local, request.args);
    }

    // Whether a step was sent before its table was taken over here (see kSteps).
    stale(op, room, args, sentAt) {
        if (op !== 'play' || !kSteps.has(args[1])) return false;
        const table = this.local.byRoom.get(room);
        return Boolean(table && table.takenOverAt) && !(Number(sentAt) >= table.takenOverAt);
    }

    // Whether a request that acts at the player's own table finds the player at `room` here.
    seatedHere(op, room, actor) {
        if (!kAtOwnSeat.has(op)) return true;
        const table = this.local.tableOf(actor) ?? this.local.tournamentTableOf(actor);
        return Boolean(table) && table.room === room;
    }

    // ---- takeover ------------------------------------------------------------------------------

    // Takes the table of `room` over when its lease has lapsed: 'here' (it plays here now),
    // 'held' (another process holds it), 'gone' (no game to go on with) or 'failed'.
    takeOver(room) {
        if (this.loading.has(room)) return this.loading.get(room);
        const taking = this.takeOverNow(room).catch((err) => {
            this.log(`cluster: taking table ${room} over failed: ${err.stack || err}`);
            return 'failed';
        });
        this.loading.set(room, taking);
        taking.finally(() => this.loading.delete(room));
        return taking;
    }

    async takeOverNow(room) {
        if (this.stopped || this.local.closed) return 'failed';
        const lease = await this.member.leases.acquire(`table:${room}`, { onLost: (reason) => this.lost(room, reason) });
        if (!lease) return 'held';
        // The last owner's word that it was alive counts as much as the game's last write.
        const { rows } = await this.db.query(
            `SELECT t.id::text AS id, m.alive_at_ms FROM game_tables t
               LEFT JOIN server_marks m ON m.server_key = t.server_key
              WHERE t.room = $1 AND t.state = 'started' ORDER BY t.id DESC LIMIT 1`,
            [room],
        );
        if (rows.length === 0) {
            // A table that was still waiting: it charged nobody and is gone with its process.
            await this.member.removeTable(room);
            await lease.release();
            return 'gone';
        }
        const id = rows[0].id;
        // From here the row is this lease's: what the last owner still tries to write is refused.
        if (!(await claimTable(this.db, id, lease.token))) {
            await lease.release();
            return 'gone';
        }
        const row = (
            await this.db.query(
                `UPDATE game_tables SET server_key = $2 WHERE id = $1 AND state = 'started' AND lease_token = $3
                 RETURNING *`,
                [id, this.local.serverKey, lease.token],
            )
        ).rows[0];
        if (!row) {
            await lease.release();
            return 'gone';
        }
        const seats = await this.db.query(
            `SELECT s.seat, s.user_id::text AS user_id, s.colour, s.bot, u.name, u.username, u.profilepic
               FROM table_seats s JOIN users u ON u.id = s.user_id WHERE s.table_id = $1 ORDER BY s.seat`,
            [id],
        );
        const game = readSavedGame({ ...row, alive_at_ms: rows[0].alive_at_ms }, seats.rows, this.clock.now(), this.timerMs);
        if (game.problem) {
            this.log(`tables: table ${id} cannot go on (${game.problem}): its fees are refunded`);
            const refunds = await this.db.transaction((tx) => refundTable(tx, id));
            for (const r of refunds) this.log(`tables: refunded ${r.amountPaise} paise to user ${r.userId} of table ${id}`);
            await this.member.removeTable(room);
            await lease.release();
            return 'gone';
        }
        const tournament = await this.db.query(
            'SELECT tournament_id::text AS id, table_no FROM tournament_tables WHERE game_table_id = $1',
            [id],
        );
        if (tournament.rows.length === 1) {
            game.tournament = { id: tournament.rows[0].id, tableNo: tournament.rows[0].table_no };
        }
        game.lease = lease;
        const takenOverAt = Date.now();
        this.local.resume([game]);
        const table = this.local.byRoom.get(room);
        if (!table) {
            await lease.release();
            return 'failed';
        }
        table.takenOverAt = takenOverAt;
        this.log(
            `tables: table ${id} (${room}) taken over by ${this.owner} with token ${lease.token}, ` +
                `${game.downtimeMs} ms after it was last written`,
        );
        return 'here';
    }

    // Every started table of the database goes into the tables set, so that a deployment whose
    // Redis started afresh still takes them over; then the scan looks for lapsed leases.
    async start() {
        const { rows } = await this.db.query("SELECT room FROM game_tables WHERE state = 'started'");
        for (const row of rows) await this.member.addTable(row.room);
        this.scan();
    }

    scan() {
        if (this.stopped) return;
        this.scanTimer = setTimeout(() => {
            this.scanning = this.scanOnce()
                .catch((err) => this.log(`cluster: scanning the tables failed: ${err.message}`))
                .finally(() => this.scan());
        }, this.scanEveryMs * (0.75 + Math.random() / 2));
        this.scanTimer.unref();
    }

    // Takes over the tables whose lease has lapsed, and those of owners that have ended.
    async scanOnce() {
        const holders = await this.member.tableHolders();
        const others = [...new Set(holders.flatMap(({ owner }) => (owner && owner !== this.owner ? [owner] : [])))];
        const ended = new Set(await this.member.unreachable(others));
        for (const { room, owner } of holders) {
            if (this.stopped) return;
            if (owner !== null && !ended.has(owner)) continue;
            if (owner !== null) await this.member.breakLease(room, owner);
            await this.takeOver(room);
        }
    }

    // ---- what the local tables tell ------------------------------------------------------------

    fire(promise, what) {
        promise.catch((err) => this.log(`cluster: ${what} failed: ${err.message}`));
    }

    seated(userId, table, joined) {
        this.fire(this.member.setSeat(String(userId), table.room, joined), 'writing a seat');
    }

    freed(userId, table) {
        this.fire(this.member.clearSeat(String(userId), table.room), 'clearing a seat');
    }

    filled(table) {
        if (table.matchKey) this.fire(this.member.withdrawMatch(table.matchKey, table.room), 'closing a match');
    }

    reopened(table) {
        if (table.matchKey) this.fire(this.member.offerMatch(table.matchKey, table.room), 'offering a table');
    }

    disposed(table) {
        this.filled(table);
        this.fire(this.member.removeTable(table.room), 'removing a table');
        if (table.lease) this.fire(table.lease.release(), 'giving a lease back');
    }

    steppedDown(table) {
        if (table.lease) this.fire(table.lease.release(), 'giving a lease back');
    }

    tournamentTableEnded(table, played) {
        if (this.tournamentEnd) {
            this.tournamentEnd(table, played);
            return;
        }
        // The schedule runs on another process: it hears of the end there.
        const request = { table: { tournament: table.tournament }, played };
        this.fire(
            this.member.leases.holder('tournaments').then((holder) => {
                if (holder && holder.owner !== this.owner) return this.member.call(holder.owner, 'tournamentTableEnded', request);
                return null;
            }),
            'telling the tournaments of a table end',
        );
    }

    async close() {
        this.stopped = true;
        if (this.scanTimer) clearTimeout(this.scanTimer);
        await this.scanning;
        await Promise.all([...this.loading.values()]);
    }
}

module.exports = { ClusterTables };
