'use strict';
// The authoritative tables. A table is created by the matcher (public, counter and timer
// tables, by size, paid places and fee) or by a private room's code, its seats are reserved
// as players join, and it waits until it is full (started) or its waiting period ends
// (aborted). The start takes every entry fee and writes the table and its seats in one
// transaction; nothing is charged before that, so an abort refunds nothing.
//   waiting -> starting -> started       (full, every fee taken)
//   waiting -> starting -> waiting       (a player could not pay and lost the seat)
//   waiting -> aborted                   (the waiting period ended, or every player left)
//   started -> finished                  (the game, lib/game/play.js, ended and paid its prizes)
// With bots on, a public, counter or timer table that has waited the bot wait with at least
// one player seated fills its empty seats with bots, house players whose fees the house
// account pays and whose prizes it takes, and starts.
// A player sits at one table at a time, from the join until the table is aborted or disposed,
// or until the player's seat is removed from the game.
// A tournament's tables (openTournament) wait like public tables for the players given to them,
// who are told "joined" 2 from then on; they charge no fee and pay no table prize (the
// tournament does both), and report their end to onTournamentTableEnd.

const crypto = require('node:crypto');

const { balances, credit, debit, openAccount, InsufficientFunds } = require('../db/ledger');
const { FailureWindow } = require('../realtime/limiter');
const { Play } = require('./play');
const { kFeeReason, recoverTables } = require('./recovery');
const { settleOwedTables } = require('./settle');
const { kNoRoomMessage } = require('../realtime/room-codes');
const { firstFreeSeat, seatForColour, tableRecord, displayName, kSeats } = require('./seating');

const kDefaultWaitSeconds = 120;
const kDefaultPrivateWaitSeconds = 240;
const kDefaultCommissionPercent = 10;
const kDefaultBotWaitSeconds = 15;
const kDefaultTimerModeSeconds = 300;
const kDefaultCounterTurns = 25;
// Tables bots may fill: those the matcher makes.
const kBotKinds = ['public', 'counter', 'timer'];
// Emojis one player may send within the window.
const kEmojisPerWindow = 5;
const kEmojiWindowMs = 10 * 1000;
// Public table codes have seven digits, private room codes ten (lib/realtime/room-codes.js), so
// the two never meet.
const kCodeTries = 100;
// How often, in real time, the server writes that it still plays its running tables: a restart
// gives every clock back the time between the last such write and the crash.
const kAliveEveryMs = 1000;

// How "join" reports a seat: 1 classic or private table, 3 counter or timer table.
const kJoinedKind = { public: 1, private: 1, counter: 3, timer: 3 };
const kJoinedTournament = 2;

function randomTableCode() {
    return String(crypto.randomInt(1000000, 10000000));
}

function refuse(message) {
    return { status: 0, message };
}

class Tables {
    // `db` is the database handle, `clock` the server clock; waiting periods are in seconds of
    // server time. `randomInt(n)` picks the first seat on turn among n.
    constructor({
        db,
        clock,
        waitSeconds = kDefaultWaitSeconds,
        privateWaitSeconds = kDefaultPrivateWaitSeconds,
        log = () => {},
        randomInt = (n) => crypto.randomInt(n),
        randomCode = randomTableCode,
        commissionPercent = kDefaultCommissionPercent,
        house = null,
        commission,
        botWaitSeconds = kDefaultBotWaitSeconds,
        timerModeSeconds = kDefaultTimerModeSeconds,
        counterTurns = kDefaultCounterTurns,
        botPauseMs,
        serverKey = null,
    }) {
        this.db = db;
        this.clock = clock;
        this.waitMs = waitSeconds * 1000;
        this.privateWaitMs = privateWaitSeconds * 1000;
        this.log = log;
        this.randomInt = randomInt;
        this.randomCode = randomCode;
        this.commissionPercent = commissionPercent;
        // The house account ({ id }) when bots are on, else null.
        this.house = house;
        // The commission account ({ id }), which takes each finished table's commission.
        if (!commission || !commission.id) throw new TypeError('the tables need the commission account');
        this.commission = commission;
        this.botWaitMs = botWaitSeconds * 1000;
        this.timerMs = timerModeSeconds * 1000;
        this.counterTurns = counterTurns;
        this.botPauseMs = botPauseMs;
        // This server's number, written on the tables it plays (null: rows carry none).
        this.serverKey = serverKey;
        this.emojis = new FailureWindow({ now: () => this.clock.now(), windowMs: kEmojiWindowMs, limit: kEmojisPerWindow });
        this.push = () => {};
        this.rooms = null;
        this.byRoom = new Map();
        this.byUser = new Map();
        // Tournament players by the waiting table they are expected at.
        this.assigned = new Map();
        // Told of each tournament table that ended, whether it played or was called off.
        this.onTournamentTableEnd = () => {};
        // With several processes: how this process tells the others of its tables and seats
        // (lib/cluster/tables.js), else null.
        this.cluster = null;
        this.closed = false;
        this.aliveTimer = null;
        this.marking = Promise.resolve();
    }

    // Writes that this server still plays its games, with the server clock's time, once per
    // period, until close().
    keepAlive(everyMs = kAliveEveryMs) {
        this.aliveTimer = setInterval(() => {
            this.marking = this.markAlive();
        }, everyMs);
        this.aliveTimer.unref();
    }

    async markAlive() {
        if (this.serverKey === null || this.closed) return;
        try {
            await this.db.query(
                `INSERT INTO server_marks (server_key, alive_at_ms) VALUES ($1, $2)
                 ON CONFLICT (server_key) DO UPDATE SET alive_at_ms = EXCLUDED.alive_at_ms`,
                [this.serverKey, this.clock.now()],
            );
        } catch (err) {
            this.log(`tables: marking the running tables failed: ${err.message}`);
        }
    }

    // The realtime server hands over how to reach players and its private rooms.
    // `push(userIds, event, payload)` sends to every connection of those accounts.
    attach({ push, rooms }) {
        this.push = push;
        this.rooms = rooms;
    }

    tableOf(userId) {
        return this.byUser.get(String(userId)) ?? null;
    }

    // Whether a live table (waiting, starting or started) has this code.
    holds(code) {
        return this.byRoom.has(code);
    }

    joinedKind(userId) {
        const table = this.tableOf(userId);
        if (table) return table.tournament ? kJoinedTournament : kJoinedKind[table.kind];
        return this.assigned.has(String(userId)) ? kJoinedTournament : 0;
    }

    // The waiting tournament table this player is expected at, or null.
    tournamentTableOf(userId) {
        return this.assigned.get(String(userId)) ?? null;
    }

    // A tournament's table for the given players, who paid at registration: it waits like a
    // public table (bots, when on, fill the seats of the players who have not come by the bot
    // wait) and charges nothing. `players` is the table's size. `room` and `lease` are given by
    // a process of several, which has reserved the code.
    openTournament({ tournamentId, tableNo, players, userIds, room = this.freeCode(), lease = null }) {
        if (this.closed) return null;
        if (room === null) return null;
        const table = this.open({
            lease,
            room,
            key: `tournament:${tournamentId}:${tableNo}`,
            kind: 'public',
            players,
            winners: 1,
            fee: 0,
            createdBy: '',
            waitMs: this.waitMs,
        });
        table.tournament = { id: String(tournamentId), tableNo, userIds: userIds.map(String) };
        for (const userId of table.tournament.userIds) {
            this.assigned.set(userId, table);
            this.noteSeat(userId, table);
        }
        return table;
    }

    // A tournament player's join: the seat at their own table, or their game as it stands.
    async joinTournament(user) {
        const userId = String(user.id);
        const seated = this.tableOf(userId);
        if (seated && seated.tournament) return this.previous(userId);
        const table = this.tournamentTableOf(userId);
        if (!table) return refuse('You have no tournament table to join.');
        return this.join(user, 0, () => (table.state === 'waiting' ? { table } : { error: 'The game is starting.' }));
    }

    // A player coming back from the menu: a tournament player told "joined" 2 before taking the
    // seat takes it now; anyone else gets the table as it stands.
    async comeBack(user) {
        const userId = String(user.id);
        if (!this.tableOf(userId) && this.tournamentTableOf(userId)) {
            const seated = await this.joinTournament(user);
            return seated.status === 1 ? { ...seated, message: 'Back at the table', dices_rolled: [] } : seated;
        }
        return this.previous(userId);
    }

    // Joins the waiting table of this code that the matcher of several processes chose; refused
    // with `retry` when it took its last player meanwhile.
    async joinRoom(user, room, fee) {
        return this.join(user, fee, () => {
            const table = this.byRoom.get(room);
            if (!table || table.state !== 'waiting' || seatedCount(table) >= table.players) {
                return { error: 'This table is full.', retry: true };
            }
            return { table };
        });
    }

    // People seated at the table of this code while it waits.
    seatedAt(room) {
        const table = this.byRoom.get(room);
        return table && table.state === 'waiting' ? seatedIds(table).length : 0;
    }

    // The joined kind a seat at this table is told.
    joinedKindAt(table) {
        return table.tournament ? kJoinedTournament : kJoinedKind[table.kind];
    }

    noteSeat(userId, table) {
        if (this.cluster) this.cluster.seated(userId, table, this.joinedKindAt(table));
    }

    noteFree(userId, table) {
        if (this.cluster) this.cluster.freed(userId, table);
    }

    // Marks the resumed games that are tournament tables (`byGameId`: game table id ->
    // { id, tableNo }), so that their players hear "joined" 2 again.
    markTournamentTables(byGameId) {
        for (const table of this.byRoom.values()) {
            const found = table.id !== null && byGameId.get(String(table.id));
            if (found) table.tournament = { id: found.id, tableNo: found.tableNo, userIds: [] };
        }
    }

    // Players seated at waiting public tables of this size and fee.
    waitingAt(players, fee) {
        let count = 0;
        for (const table of this.byRoom.values()) {
            if (table.kind !== 'public' || table.state !== 'waiting') continue;
            if (table.players === players && table.feeRupees === fee) count += seatedIds(table).length;
        }
        return count;
    }

    // Each join answers a RootObject or a refusal. The caller has checked the session, the
    // table size, the paid places and the fee.
    async joinPublic(user, { players, winners, fee }) {
        const key = `public:${players}:${winners}:${fee}`;
        return this.join(user, fee, () => this.match(key, { kind: 'public', players, winners, fee }));
    }

    async joinCounter(user, { players, winners, fee, timerMode }) {
        const kind = timerMode ? 'timer' : 'counter';
        const key = `${kind}:${players}:${winners}:${fee}`;
        return this.join(user, fee, () => this.match(key, { kind, players, winners, fee }));
    }

    // A code reaches only a private room: public tables are reached through matching, and a
    // tournament's table seats only the players registered for it.
    async joinPrivate(user, { code, colour }) {
        const room = this.rooms && this.rooms.get(code);
        const existing = this.privateRoomTable(code);
        if (!room && !existing) return refuse(kNoRoomMessage);
        const fee = room ? room.room_fee : existing.feeRupees;
        return this.join(user, fee, () => this.privateTable(code), colour);
    }

    // The table of a private room of this code, or null.
    privateRoomTable(code) {
        const table = this.byRoom.get(code);
        return table && table.kind === 'private' && !table.tournament ? table : null;
    }

    async join(user, fee, findTable, colour = null) {
        const userId = String(user.id);
        if (this.closed) return refuse('The server is shutting down. Please try again.');
        if (this.byUser.has(userId)) return refuse('You are already seated at a table.');
        const { depositPaise, winningsPaise } = await balances(this.db, userId);
        if (depositPaise + winningsPaise < fee * 100) {
            return refuse('Not enough amount in main wallet to join the game.');
        }
        // The balance lookup yielded: decide on the tables as they are now.
        if (this.closed) return refuse('The server is shutting down. Please try again.');
        if (this.byUser.has(userId)) return refuse('You are already seated at a table.');
        // A table whose waiting period is over takes nobody, even before its timer has fired.
        this.expireDue();
        const found = findTable();
        if (found.error) return found.retry ? { ...refuse(found.error), retry: true } : refuse(found.error);
        const table = found.table;
        const taken = table.seats.map(Boolean);
        const position =
            colour === null ? firstFreeSeat(table.players, taken) : seatForColour(table.players, taken, colour);
        if (position < 0) return refuse('This table is full.');
        this.seat(table, position, user, colour);
        const answer = this.joinAnswer(table, position);
        // The start runs after this answer is out, so the player hears of the seat before the game.
        if (seatedCount(table) === table.players) {
            if (this.cluster) this.cluster.filled(table);
            setImmediate(() => this.startLogged(table));
        }
        return answer;
    }

    // A waiting table of the key with a free seat, or a new one.
    match(key, { kind, players, winners, fee }) {
        for (const table of this.byRoom.values()) {
            if (table.key === key && table.state === 'waiting' && seatedCount(table) < table.players) return { table };
        }
        const room = this.freeCode();
        if (room === null) return { error: 'No table can be opened now. Please try again later.' };
        return { table: this.open({ room, key, kind, players, winners, fee, createdBy: '', waitMs: this.waitMs }) };
    }

    privateTable(code) {
        if (this.byRoom.has(code) && !this.privateRoomTable(code)) {
            return { error: kNoRoomMessage };
        }
        const existing = this.byRoom.get(code);
        if (existing) {
            if (existing.state === 'starting') return { error: 'This room is full.' };
            if (existing.state !== 'waiting') return { error: kNoRoomMessage };
            return { table: existing };
        }
        const room = this.rooms && this.rooms.get(code);
        if (!room) return { error: kNoRoomMessage };
        return {
            table: this.open({
                room: code,
                key: `private:${code}`,
                kind: 'private',
                players: room.no_of_players,
                winners: 1,
                fee: room.room_fee,
                createdBy: room.created_by,
                waitMs: this.privateWaitMs,
                lease: this.cluster ? this.cluster.takeRoomLease(code) : null,
            }),
        };
    }

    freeCode() {
        for (let i = 0; i < kCodeTries; i++) {
            const code = this.randomCode();
            if (!this.byRoom.has(code)) return code;
        }
        return null;
    }

    // created: a table of its own code, waiting, its timer running. `lease` is its lease when
    // this is one process of several.
    open({ room, key, kind, players, winners, fee, createdBy, waitMs, lease = null }) {
        const now = this.clock.now();
        const table = {
            id: null,
            lease,
            room,
            key,
            kind,
            players,
            winners,
            feeRupees: fee,
            createdBy: String(createdBy),
            seats: new Array(kSeats).fill(null),
            state: 'waiting',
            createdAt: now,
            deadline: now + waitMs,
            firstTurn: null,
            startedAt: null,
            timer: null,
            botsAt: this.house && kBotKinds.includes(kind) ? now + this.botWaitMs : null,
            botTimer: null,
            play: null,
        };
        this.byRoom.set(room, table);
        this.arm(table);
        if (table.botsAt !== null) this.armBots(table);
        return table;
    }

    // The waiting timer fires on real time; the table's deadline is on the server clock, so a
    // timer that fires early is set again for what is left.
    arm(table) {
        const leftMs = table.deadline - this.clock.now();
        table.timer = setTimeout(() => this.expire(table), Math.max(1, this.clock.realMs(leftMs)));
        table.timer.unref();
    }

    expire(table) {
        table.timer = null;
        if (table.state !== 'waiting') return;
        if (this.clock.now() < table.deadline) {
            this.arm(table);
            return;
        }
        this.abort(table);
    }

    // The bot timer, like the waiting timer, fires on real time for a deadline on the server clock.
    armBots(table) {
        const leftMs = table.botsAt - this.clock.now();
        table.botTimer = setTimeout(() => this.botsDueAt(table), Math.max(1, this.clock.realMs(leftMs)));
        table.botTimer.unref();
    }

    botsDueAt(table) {
        table.botTimer = null;
        if (table.state !== 'waiting' || table.botsAt === null) return;
        if (this.clock.now() < table.botsAt) {
            this.armBots(table);
            return;
        }
        this.fillWithBots(table);
    }

    // Seats bots at every waiting table whose bot wait is over; returns how many were filled.
    botsDue() {
        const now = this.clock.now();
        let filled = 0;
        for (const table of [...this.byRoom.values()]) {
            if (table.state === 'waiting' && table.botsAt !== null && now >= table.botsAt && this.fillWithBots(table)) {
                filled += 1;
            }
        }
        return filled;
    }

    // Bots take the empty playing seats of a waiting table with a player at it, which then
    // starts as full. Returns whether bots sat down.
    fillWithBots(table) {
        if (!this.house || table.state !== 'waiting' || seatedIds(table).length === 0) return false;
        if (this.clock.now() >= table.deadline) return false;
        if (table.botTimer) clearTimeout(table.botTimer);
        table.botTimer = null;
        table.botsAt = null;
        const taken = table.seats.map(Boolean);
        let position = firstFreeSeat(table.players, taken);
        if (position < 0) return false;
        while (position >= 0) {
            const bot = { id: String(this.house.id), name: `Computer ${position + 1}`, profilepic: '' };
            table.seats[position] = { user: bot, colour: null, bot: true };
            taken[position] = true;
            this.push(seatedIds(table), 'playerJoin', { room: table.room, position, name: displayName(bot), profile: '' });
            position = firstFreeSeat(table.players, taken);
        }
        if (this.cluster) this.cluster.filled(table);
        setImmediate(() => this.startLogged(table));
        return true;
    }

    // Aborts every waiting table whose waiting period has ended; returns how many.
    expireDue() {
        const now = this.clock.now();
        let aborted = 0;
        for (const table of [...this.byRoom.values()]) {
            if (table.state === 'waiting' && now >= table.deadline) {
                this.abort(table);
                aborted += 1;
            }
        }
        return aborted;
    }

    // seats reserved and joined: the seat is the player's, the others hear of it.
    seat(table, position, user, colour) {
        const userId = String(user.id);
        if (this.house && userId === String(this.house.id)) throw new Error('the house account does not sit down');
        table.seats[position] = { user: { ...user, id: userId }, colour };
        this.byUser.set(userId, table);
        this.noteSeat(userId, table);
        if (table.kind === 'private') this.roomPlayers(table)?.push(userId);
        this.push(this.othersAt(table, userId), 'playerJoin', {
            room: table.room,
            position,
            name: displayName(user),
            profile: String(user.profilepic ?? ''),
        });
    }

    // Frees the player's seat; `notify` are the accounts told of it.
    unseat(table, position, notify) {
        const seat = table.seats[position];
        table.seats[position] = null;
        this.byUser.delete(seat.user.id);
        // A player expected at a tournament table is still expected there.
        if (this.assigned.get(seat.user.id) !== table) this.noteFree(seat.user.id, table);
        if (this.cluster && table.state === 'waiting') this.cluster.reopened(table);
        const players = this.roomPlayers(table);
        if (players && players.includes(seat.user.id)) players.splice(players.indexOf(seat.user.id), 1);
        this.push(notify, 'playerLeft', { room: table.room, position });
    }

    // The player list of a private table's room: a room with players never expires, so the
    // room is there while anybody sits at its table.
    roomPlayers(table) {
        if (table.kind !== 'private' || !this.rooms) return null;
        return this.rooms.get(table.room)?.players ?? null;
    }

    othersAt(table, userId) {
        return seatedIds(table).filter((id) => id !== userId);
    }

    // "leaveTable": while the table waits the seat is free again; once it has started the seat
    // leaves the game (lib/game/play.js).
    async leave(userId, room) {
        const table = this.tableOf(userId);
        if (!table || table.room !== room) return refuse('You are not seated at this table.');
        if (table.state === 'starting') return refuse('The game is starting.');
        if (table.state === 'started' && table.play) return table.play.leave(String(userId), { room });
        if (table.state !== 'waiting') return refuse('The game is over.');
        const position = table.seats.findIndex((seat) => seat && !seat.bot && seat.user.id === String(userId));
        this.unseat(table, position, this.othersAt(table, String(userId)));
        // A tournament table waits for its other players until its time is up.
        if (seatedIds(table).length === 0 && !table.tournament) this.dispose(table);
        return { status: 1, message: 'Left the table' };
    }

    // "join_previous": the player's table as it stands, for a player coming back to the seat
    // that was kept while they were away. A waiting table answers as a join did; a started one
    // as its game stands.
    previous(userId) {
        const table = this.tableOf(userId);
        if (!table) return refuse('You are not seated at any table.');
        const position = table.seats.findIndex((seat) => seat && !seat.bot && seat.user.id === String(userId));
        if (position < 0) return refuse('You are not seated at any table.');
        delete table.seats[position].awaySince;
        if (table.state === 'started' && table.play) return table.play.rejoinAnswer(position);
        if (table.state !== 'waiting' && table.state !== 'starting') return refuse('The game is over.');
        return { ...this.joinAnswer(table, position), message: 'Back at the table', dices_rolled: [] };
    }

    // "go_in_background": the seat stays the player's and is marked away from this moment; the
    // player's "join_previous" clears the mark.
    away(userId) {
        const seat = this.humanSeatOf(userId);
        if (seat) seat.awaySince = this.clock.now();
        return { status: 1, message: seat ? 'Away from the table' : 'Not at a table' };
    }

    // The player's own seat at their table, or null.
    humanSeatOf(userId) {
        const table = this.tableOf(userId);
        if (!table) return null;
        return table.seats.find((seat) => seat && !seat.bot && seat.user.id === String(userId)) || null;
    }

    // "send_emoji": shown to the others at the player's table, at the sender's own seat.
    emoji(userId, { room, emoji_index: index }) {
        const table = this.tableOf(userId);
        if (!table || table.room !== room) return refuse('You are not seated at this table.');
        const position = table.seats.findIndex((seat) => seat && !seat.bot && seat.user.id === String(userId));
        if (position < 0) return refuse('You are not seated at this table.');
        if (this.emojis.exceeded(String(userId))) return refuse('Too many emojis. Please wait a little.');
        this.emojis.fail(String(userId));
        this.push(this.othersAt(table, String(userId)), 'received_emoji', {
            room,
            position: String(position),
            emoji_index: String(index),
        });
        return { status: 1, message: 'Emoji sent' };
    }

    // Takes every fee and starts the table, all or none. A player who cannot pay loses the seat
    // and the others keep waiting; any other failure aborts the table with nothing charged.
    async start(table) {
        if (table.state !== 'waiting' || seatedCount(table) !== table.players) return;
        if (table.lease && !table.lease.isValid()) {
            this.stepDown(table, 'its lease ended before the start');
            return;
        }
        table.state = 'starting';
        const startedAt = this.clock.now();
        const firstTurn = this.pickFirstTurn(table);
        let id;
        try {
            id = await this.db.transaction((tx) => this.charge(tx, table, firstTurn, startedAt));
        } catch (err) {
            if (this.closed || table.state === 'stepped-down') return;
            table.state = 'waiting';
            if (err instanceof InsufficientFunds) {
                this.dropUnpaid(table, String(err.userId));
                return;
            }
            this.log(`tables: table ${table.room} could not start: ${err.message}`);
            this.abort(table);
            return;
        }
        // Another process plays the table now: it takes the game up from the row just written.
        if (table.state === 'stepped-down') return;
        table.id = id;
        table.state = 'started';
        table.firstTurn = firstTurn;
        table.startedAt = startedAt;
        if (table.timer) clearTimeout(table.timer);
        table.timer = null;
        if (table.botTimer) clearTimeout(table.botTimer);
        table.botTimer = null;
        if (table.kind === 'private' && this.rooms) this.rooms.remove(table.room);
        table.play = this.newPlay(table);
        this.log(`tables: table ${id} (${table.room}) started by ${this.cluster ? this.cluster.owner : 'this server'}`);
        this.push(seatedIds(table), 'startGame', this.startAnswer(table));
        table.play.begin();
    }

    newPlay(table, restored = {}) {
        return new Play({
            db: this.db,
            clock: this.clock,
            table,
            push: (userIds, event, payload) => this.push(userIds, event, payload),
            log: this.log,
            commissionPercent: this.commissionPercent,
            commissionAccount: this.commission,
            timerMs: this.timerMs,
            counterTurns: this.counterTurns,
            serverKey: this.serverKey,
            ...(this.botPauseMs ? { botPauseMs: this.botPauseMs } : {}),
            ...restored,
            onEnd: () => this.finished(table),
            onLeave: (userId) => {
                if (this.byUser.get(userId) !== table) return;
                this.byUser.delete(userId);
                this.noteFree(userId, table);
            },
            onStepDown: (reason) => this.stepDown(table, reason),
        });
    }

    // Takes up the games a stopped server left running, as lib/game/recovery.js read them:
    // every seat is the same player's again (a player coming back is told "joined" and may ask
    // for the table), and each game goes on from its last written step.
    resume(games) {
        for (const game of games) {
            const table = {
                id: game.id,
                lease: game.lease ?? null,
                room: game.room,
                key: `${game.kind}:resumed:${game.id}`,
                kind: game.kind,
                players: game.players,
                winners: game.winners,
                feeRupees: game.feeRupees,
                createdBy: game.createdBy,
                seats: game.seats,
                state: 'started',
                createdAt: game.createdAt,
                deadline: game.createdAt,
                firstTurn: game.firstTurn,
                startedAt: game.startedAt,
                timer: null,
                botsAt: null,
                botTimer: null,
                play: null,
            };
            if (this.byRoom.has(table.room)) {
                this.log(`tables: table ${game.id} cannot take up code ${table.room}, which is in use`);
                continue;
            }
            if (game.tournament) table.tournament = { ...game.tournament, userIds: [] };
            this.byRoom.set(table.room, table);
            table.play = this.newPlay(table, { seedHex: game.seedHex, saved: game.saved });
            for (const [position, seat] of table.seats.entries()) {
                if (seat && !seat.bot && !game.saved.state.removed[position]) {
                    this.byUser.set(seat.user.id, table);
                    this.noteSeat(seat.user.id, table);
                }
            }
            this.log(`tables: table ${game.id} (${table.room}) resumed, ${game.downtimeMs} ms after it was last written`);
            table.play.resume();
        }
    }

    // finished: the prizes are paid; the seats and the code are free.
    finished(table) {
        table.play = null;
        this.dispose(table);
        table.state = 'finished';
        if (table.tournament) this.onTournamentTableEnd(table, true);
    }

    // An in-game emit ("dice_rolled", "move_made", "skip_turn", "requestTokens") of a player,
    // passed to the game of the player's table.
    async play(userId, action, payload) {
        const table = this.tableOf(userId);
        if (!table || !table.play) return refuse('You are not playing at a table.');
        return table.play[action](String(userId), payload);
    }

    // Ends every turn whose time is over (the turn timers do it too); returns how many.
    expireTurns() {
        let expired = 0;
        for (const table of [...this.byRoom.values()]) {
            if (table.play && table.play.expireDue()) expired += 1;
        }
        return expired;
    }

    startLogged(table) {
        this.start(table).catch((err) => this.log(`tables: starting table ${table.room} failed: ${err.stack || err}`));
    }

    pickFirstTurn(table) {
        const seated = table.seats.flatMap((seat, index) => (seat ? [index] : []));
        return seated[this.randomInt(seated.length)];
    }

    async charge(tx, table, firstTurn, startedAt) {
        const feePaise = table.feeRupees * 100;
        const written = await tx.query(
            `INSERT INTO game_tables (room, kind, created_by, fee_paise, players, winners, state, first_turn,
                                      created_at_ms, started_at_ms, server_key, tournament_id, lease_token)
             VALUES ($1, $2, $3, $4, $5, $6, 'started', $7, $8, $9, $10, $11, $12) RETURNING id::text AS id`,
            [
                table.room,
                table.kind,
                table.createdBy === '' ? null : table.createdBy,
                feePaise,
                table.players,
                table.winners,
                firstTurn,
                table.createdAt,
                startedAt,
                this.serverKey,
                table.tournament ? table.tournament.id : null,
                table.lease ? table.lease.token : null,
            ],
        );
        const id = written.rows[0].id;
        if (table.tournament) {
            await tx.query(
                `UPDATE tournament_tables SET state = 'playing', game_table_id = $3
                  WHERE tournament_id = $1 AND table_no = $2`,
                [table.tournament.id, table.tournament.tableNo, id],
            );
        }
        for (const [position, seat] of table.seats.entries()) {
            if (!seat) continue;
            await tx.query(
                'INSERT INTO table_seats (table_id, seat, user_id, colour, bot) VALUES ($1, $2, $3, $4, $5)',
                [id, position, seat.user.id, seat.colour, Boolean(seat.bot)],
            );
            // A tournament table's players paid at registration.
            if (feePaise === 0) continue;
            await debit(tx, { userId: seat.user.id, amountPaise: feePaise, reason: kFeeReason, ref: id });
        }
        return id;
    }

    dropUnpaid(table, userId) {
        if (this.house && userId === String(this.house.id)) {
            // The house cannot pay its bots: they stand up and the table waits for people.
            this.log(`tables: the house could not pay the bots of table ${table.room}`);
            for (const [position, seat] of table.seats.entries()) {
                if (seat && seat.bot) {
                    table.seats[position] = null;
                    this.push(seatedIds(table), 'playerLeft', { room: table.room, position });
                }
            }
            if (this.clock.now() >= table.deadline) this.abort(table);
            return;
        }
        const position = table.seats.findIndex((seat) => seat && !seat.bot && seat.user.id === userId);
        if (position < 0) return;
        this.log(`tables: user ${userId} could not pay the fee of table ${table.room} and lost the seat`);
        // The player is told too: their own seat's "playerLeft" sends them back to the menu.
        this.unseat(table, position, [...seatedIds(table), userId]);
        if (seatedIds(table).length === 0) this.dispose(table);
        else if (this.clock.now() >= table.deadline) this.abort(table);
    }

    // aborted: everybody seated hears it, the seats are free, nothing was charged.
    abort(table) {
        const seated = seatedIds(table);
        table.state = 'aborted';
        this.push(seated, 'startGameAbort', { table: { room: table.room } });
        for (const userId of seated) {
            this.byUser.delete(userId);
            this.noteFree(userId, table);
        }
        const players = this.roomPlayers(table);
        if (players) players.length = 0;
        if (table.kind === 'private' && this.rooms) this.rooms.remove(table.room);
        this.dispose(table);
        if (table.tournament) this.onTournamentTableEnd(table, false);
    }

    // disposed: the table's timer is cleared and its seats and code are free.
    dispose(table) {
        if (table.timer) clearTimeout(table.timer);
        table.timer = null;
        if (table.botTimer) clearTimeout(table.botTimer);
        table.botTimer = null;
        for (const userId of seatedIds(table)) {
            if (this.byUser.get(userId) !== table) continue;
            this.byUser.delete(userId);
            this.noteFree(userId, table);
        }
        if (this.byRoom.get(table.room) === table) this.byRoom.delete(table.room);
        if (table.tournament) {
            for (const userId of table.tournament.userIds) {
                if (this.assigned.get(userId) !== table) continue;
                this.assigned.delete(userId);
                this.noteFree(userId, table);
            }
        }
        if (table.state !== 'aborted' && table.state !== 'started') table.state = 'disposed';
        if (this.cluster) this.cluster.disposed(table);
    }

    // This process no longer plays the table: its lease ended, or a later owner wrote its row.
    // Nothing more of it is written or told; the seats are forgotten here only, for the next
    // owner keeps them.
    stepDown(table, reason) {
        if (this.byRoom.get(table.room) !== table) return;
        this.log(`tables: table ${table.room} stepped down: ${reason}`);
        if (table.timer) clearTimeout(table.timer);
        table.timer = null;
        if (table.botTimer) clearTimeout(table.botTimer);
        table.botTimer = null;
        if (table.play) table.play.halt();
        table.play = null;
        // Players at a table that had not started go back to the lobby: nobody has paid.
        if (table.state === 'waiting') this.push(seatedIds(table), 'startGameAbort', { table: { room: table.room } });
        this.byRoom.delete(table.room);
        for (const [userId, seatedAt] of [...this.byUser]) if (seatedAt === table) this.byUser.delete(userId);
        for (const [userId, expectedAt] of [...this.assigned]) if (expectedAt === table) this.assigned.delete(userId);
        table.state = 'stepped-down';
        if (this.cluster) this.cluster.steppedDown(table);
    }

    // Stops playing the table of this code, if this process plays it.
    stepDownRoom(room, reason) {
        const table = this.byRoom.get(room);
        if (table) this.stepDown(table, reason);
    }

    joinAnswer(table, position) {
        return {
            status: 1,
            message: 'Joined the table',
            table: tableRecord(table),
            position,
            timerStart: Math.max(0, Math.ceil((table.deadline - this.clock.now()) / 1000)),
            turn_start_at: 0,
            dice: 0,
            game_started: false,
            current_turn_type: 'roll',
            game_started_at: '',
        };
    }

    startAnswer(table) {
        return {
            status: 1,
            message: 'Start the game',
            room: table.room,
            table: tableRecord(table),
            position: table.firstTurn,
            timerStart: 0,
            turn_start_at: 0,
            game_started: true,
            current_turn_type: 'roll',
            game_started_at: String(Math.floor(table.startedAt)),
            dice: 0,
            // SHA-256 of the game's dice seed, which "end_game" reveals.
            dice_hash: table.play.commitment,
        };
    }

    // No more joins, timers or bot steps; resolves once every running game is written.
    close() {
        this.closed = true;
        if (this.aliveTimer) clearInterval(this.aliveTimer);
        this.aliveTimer = null;
        const written = [this.marking];
        for (const table of this.byRoom.values()) {
            if (table.timer) clearTimeout(table.timer);
            table.timer = null;
            if (table.botTimer) clearTimeout(table.botTimer);
            table.botTimer = null;
            if (table.play) written.push(table.play.close());
        }
        return Promise.all(written);
    }
}

// The people seated (bots are not told anything).
function seatedIds(table) {
    return table.seats.filter((seat) => seat && !seat.bot).map((seat) => seat.user.id);
}

function seatedCount(table) {
    return table.seats.filter(Boolean).length;
}

// The house account, which plays the bots: made on the first start, in one transaction with
// its float (a "house_float" row). Its number is not a phone number: nobody signs in as it.
const kHouseFloatPaise = 100000000;
const kHouseLock = 7342003;

async function houseAccount(db) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kHouseLock]);
        const { rows } = await tx.query('SELECT id::text AS id FROM users WHERE is_house');
        if (rows.length === 1) return { id: rows[0].id };
        const made = await tx.query(
            `INSERT INTO users (mobileno, name, referral_code, is_house) VALUES ('house', 'House', 'HOUSE', true)
             RETURNING id::text AS id`,
        );
        const id = made.rows[0].id;
        await openAccount(tx, id);
        await credit(tx, { userId: id, balance: 'deposit', amountPaise: kHouseFloatPaise, reason: 'house_float' });
        return { id };
    });
}

// The commission account: made on the first start, empty, in one transaction; found again on
// every later one. Its number is not a phone number either.
const kCommissionLock = 7342004;

async function commissionAccount(db) {
    return db.transaction(async (tx) => {
        await tx.query('SELECT pg_advisory_xact_lock($1)', [kCommissionLock]);
        const { rows } = await tx.query('SELECT id::text AS id FROM users WHERE is_commission');
        if (rows.length === 1) return { id: rows[0].id };
        const made = await tx.query(
            `INSERT INTO users (mobileno, name, referral_code, is_commission)
             VALUES ('commission', 'Commission', 'COMMISSION', true) RETURNING id::text AS id`,
        );
        const id = made.rows[0].id;
        await openAccount(tx, id);
        return { id };
    });
}

// Takes up the games a stopped server left running, refunds the fees of tables that were
// charged but cannot go on, then opens the tables.
// `aliveEveryMs` is the period of the alive mark (null: none, for tests on the manual clock).
// `clustered`: this is one process of several, which take the tables of a stopped one over by
// their leases (lib/cluster/tables.js) rather than at a start.
async function openTables({ db, clock, options = {}, log = () => {}, aliveEveryMs = kAliveEveryMs, clustered = false }) {
    const serverKey = crypto.randomInt(1, 2 ** 31 - 1);
    let games = [];
    if (!clustered) {
        if (typeof db.holdPresence === 'function') await db.holdPresence(serverKey);
        const recovered = await recoverTables(db, {
            serverKey,
            nowMs: clock.now(),
            timerMs: (options.timerModeSeconds ?? kDefaultTimerModeSeconds) * 1000,
            log,
        });
        games = recovered.games;
        for (const r of recovered.refunds) {
            log(`tables: refunded ${r.amountPaise} paise to user ${r.userId} of table ${r.ref}`);
        }
    }
    // Tables whose end could not be paid are paid now, each once.
    await settleOwedTables(db, { nowMs: clock.now(), log });
    const tables = new Tables({
        serverKey,
        house: options.bots ? await houseAccount(db) : null,
        commission: await commissionAccount(db),
        botWaitSeconds: options.botWaitSeconds ?? kDefaultBotWaitSeconds,
        timerModeSeconds: options.timerModeSeconds ?? kDefaultTimerModeSeconds,
        counterTurns: options.counterTurns ?? kDefaultCounterTurns,
        db,
        clock,
        waitSeconds: options.tableWaitSeconds ?? kDefaultWaitSeconds,
        privateWaitSeconds: options.privateRoomWaitSeconds ?? kDefaultPrivateWaitSeconds,
        commissionPercent: options.commissionPercent ?? kDefaultCommissionPercent,
        log,
    });
    tables.resume(games);
    if (aliveEveryMs !== null) tables.keepAlive(aliveEveryMs);
    return tables;
}

module.exports = {
    Tables,
    openTables,
    houseAccount,
    commissionAccount,
    kDefaultWaitSeconds,
    kDefaultPrivateWaitSeconds,
    kDefaultBotWaitSeconds,
    kDefaultTimerModeSeconds,
    kDefaultCounterTurns,
    kHouseFloatPaise,
};
