'use strict';
const assert = require('node:assert/strict');
const { after, afterEach, before, beforeEach, describe, test } = require('node:test');

const ledger = require('../lib/db/ledger');
const { refundUnstartedTables } = require('../lib/game/recovery');
const { Tables, commissionAccount, openTables } = require('../lib/game/tables');
const { assertLedgerMatchesBalances, fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');
const { kWrongRoomCodesPerAccount, kWrongRoomCodesPerAddress } = require('../lib/realtime');
const { checkDigit, isRoomCode } = require('../lib/realtime/room-codes');
const { startRealtime, ask, next, record } = require('../testkit/realtime');
const { manualClock } = require('../testkit/scratch');

async function heldPaise(db, userId) {
    const { depositPaise, winningsPaise } = await ledger.balances(db, userId);
    return depositPaise + winningsPaise;
}

// A realtime server with real tables on a fresh database, on the manual clock.
async function startTables({ waitSeconds, privateWaitSeconds } = {}) {
    const store = await openTestDatabase();
    const clock = manualClock();
    const lines = [];
    const tables = new Tables({
        db: store.db,
        clock,
        waitSeconds,
        privateWaitSeconds,
        log: (line) => lines.push(line),
        randomInt: () => 0,
        commission: await commissionAccount(store.db),
    });
    const rt = await startRealtime({ clock, tables });
    return {
        db: store.db,
        clock,
        tables,
        rt,
        lines,
        // A stored account with balances in paise, registered on a connection of its own.
        async player({ depositPaise = 100000, winningsPaise = 0 } = {}) {
            const user = await fundedUser(store.db, { depositPaise, winningsPaise });
            const added = rt.addUser({ id: user.id, depositPaise, winningsPaise });
            const { socket } = await rt.joined(added.token);
            return { id: user.id, token: added.token, socket };
        },
        async stop() {
            tables.close();
            await rt.stop();
            await store.close();
        },
    };
}

function publicRequest(p, players, winners, fee) {
    return ask(p.socket, 'joinPublicTabel', {
        token: p.token,
        no_of_players: String(players),
        no_of_winners: String(winners),
        room_fee: String(fee),
    });
}

function counterRequest(p, fee, timer) {
    return ask(p.socket, 'joinCounterTable', {
        token: p.token,
        no_of_players: '2',
        no_of_winners: '1',
        room_fee: String(fee),
        IsTimerMode: timer ? 'True' : 'False',
    });
}

async function createRoom(p, players, fee) {
    const created = await ask(p.socket, 'createTable', { token: p.token, no_of_players: String(players), room_fee: String(fee) });
    assert.equal(created.status, 1, created.message);
    return created.room;
}

function privateRequest(p, room, colour) {
    return ask(p.socket, 'joinTable', { token: p.token, room, color: String(colour) });
}

describe('matching', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('requests of the same kind, size, paid places and fee sit together, all others apart', async () => {
        const cases = [
            { name: 'first four-seat table', join: (p) => publicRequest(p, 4, 1, 10), sameAs: null, seat: 0 },
            { name: 'same request', join: (p) => publicRequest(p, 4, 1, 10), sameAs: 0, seat: 1 },
            { name: 'another fee', join: (p) => publicRequest(p, 4, 1, 20), sameAs: null, seat: 0 },
            { name: 'more paid places', join: (p) => publicRequest(p, 4, 2, 10), sameAs: null, seat: 0 },
            { name: 'three seats', join: (p) => publicRequest(p, 3, 1, 10), sameAs: null, seat: 0 },
            { name: 'three seats again', join: (p) => publicRequest(p, 3, 1, 10), sameAs: 4, seat: 1 },
            { name: 'counter table', join: (p) => counterRequest(p, 10, false), sameAs: null, seat: 0 },
            { name: 'timer table is not a counter table', join: (p) => counterRequest(p, 10, true), sameAs: null, seat: 0 },
            { name: 'two seats use opposite corners', join: (p) => publicRequest(p, 2, 1, 50), sameAs: null, seat: 0 },
        ];
        const rooms = [];
        for (const c of cases) {
            const p = await t.player();
            const answer = await c.join(p);
            assert.equal(answer.status, 1, `${c.name}: ${answer.message}`);
            assert.equal(answer.position, c.seat, c.name);
            if (c.sameAs === null) assert.ok(!rooms.includes(answer.table.room), c.name);
            else assert.equal(answer.table.room, rooms[c.sameAs], c.name);
            rooms.push(answer.table.room);
        }
        const count = await ask((await t.player()).socket, 'get_online_players_in_table', { no_of_players: '4', room_fee: '10' });
        assert.deepEqual(count, { status: 1, count: 3 }, 'players waiting at four seats for 10, any paid places');
    });

    test('the second of a two-seat table gets the opposite seat and the table starts', async () => {
        const a = await t.player();
        const b = await t.player();
        const first = await publicRequest(a, 2, 1, 100);
        const starting = next(a.socket, 'startGame');
        // In arrival order: the answer's callback runs as its packet is read.
        const order = [];
        const startedB = new Promise((resolve) => {
            b.socket.once('startGame', () => resolve(order.push('startGame')));
        });
        const payload = { token: b.token, no_of_players: '2', no_of_winners: '1', room_fee: '100' };
        const second = await new Promise((resolve) => {
            b.socket.emit('joinPublicTabel', payload, (answer) => {
                order.push('answer');
                resolve(answer);
            });
        });
        assert.equal(second.table.room, first.table.room);
        assert.deepEqual([first.position, second.position], [0, 2]);
        assert.equal((await starting).room, first.table.room);
        await startedB;
        assert.deepEqual(order, ['answer', 'startGame'], 'the seat is answered before the game starts');
    });

    // The app reports going to the background as it is minimised; the seat is marked away
    // until the rejoin brings the player back, and the answer is a plain success either way.
    test('"go_in_background" marks the seat away until "join_previous"', async () => {
        const p = await t.player();
        const seatOf = () => t.tables.humanSeatOf(p.id);
        assert.deepEqual(await ask(p.socket, 'go_in_background', {}), { status: 1, message: 'Not at a table' });
        const seated = await publicRequest(p, 4, 1, 50);
        assert.equal(seated.status, 1, seated.message);
        assert.equal(seatOf().awaySince, undefined);
        const away = await ask(p.socket, 'go_in_background', {});
        assert.deepEqual(away, { status: 1, message: 'Away from the table' });
        assert.equal(seatOf().awaySince, t.clock.now());
        const back = await ask(p.socket, 'join_previous', {});
        assert.equal(back.status, 1, back.message);
        assert.equal(seatOf().awaySince, undefined);
        assert.ok(!t.lines.some((line) => /go_in_background/.test(line)), t.lines.join('\n'));
        await ask(p.socket, 'leaveTable', { token: p.token, room: seated.table.room });
        await assertLedgerMatchesBalances(t.db);
    });

    test('"join" reports the kind of table the player sits at', async () => {
        const classic = await t.player();
        const counter = await t.player();
        const idle = await t.player();
        await publicRequest(classic, 3, 2, 200);
        await counterRequest(counter, 200, true);
        for (const [p, kind] of [[classic, 1], [counter, 3], [idle, 0]]) {
            const again = await t.rt.joined(p.token);
            assert.equal(again.answer.joined, kind);
        }
    });

    test('a player sits at one table at a time, from any connection', async () => {
        const p = await t.player();
        const host = await t.player();
        const room = await createRoom(host, 2, 20);
        assert.equal((await publicRequest(p, 3, 1, 300)).status, 1);
        const second = await t.rt.joined(p.token);
        const other = { ...p, socket: second.socket };
        const attempts = [
            ['same table again', () => publicRequest(p, 3, 1, 300)],
            ['another public table', () => publicRequest(p, 4, 1, 300)],
            ['a counter table', () => counterRequest(other, 300, false)],
            ['a private room', () => privateRequest(other, room, 0)],
        ];
        for (const [name, attempt] of attempts) {
            const answer = await attempt();
            assert.equal(answer.status, 0, name);
            assert.match(answer.message, /already seated/, name);
        }
        assert.equal(t.tables.waitingAt(3, 300), 1);
    });

    test('joining needs the fee in deposit and winnings together', async () => {
        const cases = [
            { name: 'split exactly', depositPaise: 25000, winningsPaise: 25000, status: 1 },
            { name: 'one paisa short', depositPaise: 25000, winningsPaise: 24999, status: 0 },
        ];
        for (const c of cases) {
            const p = await t.player(c);
            const answer = await publicRequest(p, 4, 3, 500);
            assert.equal(answer.status, c.status, c.name);
            if (c.status === 0) assert.match(answer.message, /Not enough amount/, c.name);
        }
    });
});

describe('the join answer', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    function typeOf(value) {
        if (Array.isArray(value)) return 'array';
        return value === null ? 'null' : typeof value;
    }

    test('carries every field in the JSON type the client reads', async () => {
        const host = await t.player();
        const guest = await t.player();
        const room = await createRoom(host, 3, 50);
        await privateRequest(host, room, 1);
        // Through JSON as the client gets it.
        const answer = JSON.parse(JSON.stringify(await privateRequest(guest, room, 0)));
        const rootFields = {
            status: 'number',
            message: 'string',
            table: 'object',
            position: 'number',
            timerStart: 'number',
            turn_start_at: 'number',
            dice: 'number',
            game_started: 'boolean',
            current_turn_type: 'string',
            game_started_at: 'string',
        };
        const tableFields = {
            room: 'string',
            created_by: 'string',
            room_fee: 'number',
            no_of_players: 'number',
            no_of_Winners: 'number',
            users: 'array',
            current_turn: 'number',
            players_done: 'number',
            players_won: 'number',
            room_type: 'string',
            turn_start_at: 'string',
            IsTimerMode: 'boolean',
        };
        const userFields = {
            name: 'string',
            id: 'string',
            numeric_id: 'string',
            profile_pic: 'string',
            position: 'number',
            is_active: 'boolean',
            is_done: 'boolean',
            is_left: 'boolean',
            six_rolled: 'number',
            rank: 'number',
            tokens: 'array',
            life: 'number',
        };
        for (const [field, type] of Object.entries(rootFields)) assert.equal(typeOf(answer[field]), type, field);
        for (const [field, type] of Object.entries(tableFields)) assert.equal(typeOf(answer.table[field]), type, `table.${field}`);
        assert.equal(answer.table.users.length, 4);
        for (const [index, user] of answer.table.users.entries()) {
            for (const [field, type] of Object.entries(userFields)) assert.equal(typeOf(user[field]), type, `users[${index}].${field}`);
            assert.deepEqual(user.tokens, [-1, -1, -1, -1]);
            assert.equal(user.position, index);
        }

        assert.equal(answer.status, 1);
        assert.equal(answer.position, 0);
        assert.equal(answer.game_started, false);
        assert.match(answer.table.room, /^[0-9]+$/);
        assert.equal(answer.table.room, room);
        assert.equal(answer.table.room_type, 'PVT');
        assert.equal(answer.table.created_by, host.id);
        assert.equal(answer.table.room_fee, 50);
        assert.equal(answer.table.no_of_players, 3);
        const seats = answer.table.users.map((u) => [u.is_active, u.id]);
        assert.deepEqual(seats, [[true, guest.id], [true, host.id], [false, ''], [false, '']]);
    });

    test('"timerStart" is what is left of the waiting period, public and private', async () => {
        const a = await t.player();
        const b = await t.player();
        assert.equal((await publicRequest(a, 3, 1, 1000)).timerStart, 120);
        t.clock.advance(30500);
        const later = await publicRequest(b, 3, 1, 1000);
        assert.equal(later.timerStart, 90, 'whole seconds, rounded up');
        assert.equal(later.table.room_type, 'PUB');
        const host = await t.player();
        const room = await createRoom(host, 2, 1000);
        assert.equal((await privateRequest(host, room, 0)).timerStart, 240);
    });
});

describe('private rooms', () => {
    let t;
    before(async () => {
        t = await startTables();
    });
    after(() => t.stop());

    test('an unknown code, a started room and a colour off the board are refused', async () => {
        const p = await t.player();
        const unknown = await privateRequest(p, '123', 0);
        assert.equal(unknown.status, 0);
        assert.match(unknown.message, /No room with this code/);

        const host = await t.player();
        const guest = await t.player();
        const room = await createRoom(host, 2, 20);
        await privateRequest(host, room, 0);
        const started = next(host.socket, 'startGame');
        await privateRequest(guest, room, 2);
        await started;
        // A started room answers as a code of no room does: a guesser learns nothing.
        const late = await privateRequest(p, room, 0);
        assert.deepEqual(late, unknown);

        const other = await createRoom(await t.player(), 2, 20);
        const badColour = await privateRequest(p, other, 4);
        assert.equal(badColour.status, 0);
        assert.equal(t.tables.tableOf(p.id), null);
    });

    test('a code joins only a private room: public and tournament tables are not reached by code', async () => {
        const waiting = await t.player();
        const publicRoom = (await publicRequest(waiting, 4, 1, 10)).table.room;
        const registered = await t.player();
        const tournamentTable = t.tables.openTournament({ tournamentId: 77, tableNo: 1, players: 2, userIds: [registered.id] });
        const cases = [
            { name: 'waiting public table', room: publicRoom },
            { name: 'tournament table', room: tournamentTable.room },
        ];
        for (const c of cases) {
            for (const colour of [0, 2]) {
                const intruder = await t.player();
                const answer = await privateRequest(intruder, c.room, colour);
                assert.equal(answer.status, 0, `${c.name}: an outsider was seated`);
                assert.match(answer.message, /No room with this code/, c.name);
                // The tables themselves refuse it too, whatever the code looks like.
                const direct = await t.tables.joinPrivate({ id: intruder.id, name: '' }, { code: c.room, colour });
                assert.equal(direct.status, 0, `${c.name}: an outsider was seated by the tables`);
                assert.equal(t.tables.tableOf(intruder.id), null, c.name);
            }
        }
        assert.deepEqual(
            t.tables.byRoom.get(publicRoom).seats.filter(Boolean).map((s) => s.user.id),
            [waiting.id],
            'the public table holds only its matched player',
        );
        const seated = await ask(registered.socket, 'joinPublicTabel', {
            token: registered.token,
            no_of_players: '2',
            no_of_winners: '1',
            room_fee: '10',
        });
        assert.equal(seated.status, 1, `the registered player takes the tournament seat: ${seated.message}`);
        assert.equal(seated.table.room, tournamentTable.room);
    });

    test('room codes are ten digits whose check digit catches a wrong digit or two swapped', async () => {
        const host = await t.player();
        const codes = [];
        for (let i = 0; i < 5; i++) codes.push(await createRoom(host, 2, 20));
        for (const code of codes) {
            assert.match(code, /^[1-9][0-9]{9}$/);
            assert.ok(isRoomCode(code), code);
        }
        const code = codes[0];
        const swapped = (i) => code.slice(0, i) + code[i + 1] + code[i] + code.slice(i + 2);
        const cases = [
            ...[...code].map((d, i) => ({ name: `digit ${i} changed`, text: code.slice(0, i) + String((Number(d) + 1) % 10) + code.slice(i + 1) })),
            ...[...Array(code.length - 1).keys()].filter((i) => code[i] !== code[i + 1]).map((i) => ({ name: `digits ${i} and ${i + 1} swapped`, text: swapped(i) })),
            { name: 'a digit left out', text: code.slice(1) },
        ];
        for (const c of cases) assert.equal(isRoomCode(c.text), false, c.name);
        const guest = await t.player();
        const joined = await privateRequest(guest, code, 0);
        assert.equal(joined.status, 1, joined.message);
    });

    test('wrong room codes are limited per account and per address; then not even the right code is looked up', async () => {
        // Earlier wrong codes of this address are forgotten first.
        t.clock.advance(10 * 60 * 1000);
        const host = await t.player();
        const room = await createRoom(host, 4, 20);
        const guesser = await t.player();
        const wrong = (i) => {
            const body = String(100000000 + i);
            return body + checkDigit(body);
        };
        for (let i = 0; i < kWrongRoomCodesPerAccount; i++) {
            const answer = await privateRequest(guesser, wrong(i), 0);
            assert.match(answer.message, /No room with this code/, `guess ${i}`);
        }
        const blocked = await privateRequest(guesser, room, 0);
        assert.equal(blocked.status, 0);
        assert.equal(blocked.message, 'Too many wrong room codes. Please try again in 10 minutes.');
        assert.equal(t.tables.tableOf(guesser.id), null);
        // Codes that cannot be a room's are answered without being counted.
        const other = await t.player();
        for (let i = 0; i < 3 * kWrongRoomCodesPerAccount; i++) {
            assert.match((await privateRequest(other, String(123456 + i), 0)).message, /No room with this code/);
        }
        assert.equal((await privateRequest(other, room, 0)).status, 1, 'typing slips of another account cost it nothing');

        // Other accounts of the same address share its limit.
        let refusedAt = null;
        for (let i = 0; i < kWrongRoomCodesPerAddress && refusedAt === null; i++) {
            const p = await t.player();
            for (let j = 0; j < kWrongRoomCodesPerAccount - 1 && refusedAt === null; j++) {
                const answer = await privateRequest(p, wrong(1000 + i * 100 + j), 0);
                if (/Too many wrong room codes/.test(answer.message)) refusedAt = i * (kWrongRoomCodesPerAccount - 1) + j;
            }
        }
        assert.equal(refusedAt, kWrongRoomCodesPerAddress - kWrongRoomCodesPerAccount, 'the address is stopped at its limit');

        // The window passes on the server clock.
        t.clock.advance(10 * 60 * 1000);
        const later = await privateRequest(guesser, await createRoom(host, 2, 20), 0);
        assert.equal(later.status, 1, later.message);
    });

    test('a colour asks for its seat; a taken or unplayed colour gets the next free seat', async () => {
        const cases = [
            { name: 'four seats, free colours', players: 4, colours: [3, 1, 0, 2], seats: [3, 1, 0, 2] },
            { name: 'four seats, one colour twice', players: 4, colours: [2, 2, 2], seats: [2, 3, 0] },
            { name: 'two seats play 0 and 2', players: 2, colours: [1, 3], seats: [2, 0] },
            { name: 'three seats do not play 3', players: 3, colours: [3, 3, 3], seats: [0, 1, 2] },
        ];
        for (const c of cases) {
            const host = await t.player();
            const room = await createRoom(host, c.players, 20);
            const seats = [];
            for (const colour of c.colours) {
                const answer = await privateRequest(await t.player(), room, colour);
                assert.equal(answer.status, 1, `${c.name}: ${answer.message}`);
                seats.push(answer.position);
            }
            assert.deepEqual(seats, c.seats, c.name);
        }
    });

    test('the room is taken over by its table and leaves the registry when the table starts', async () => {
        const host = await t.player();
        const guest = await t.player();
        const room = await createRoom(host, 2, 50);
        await privateRequest(host, room, 0);
        assert.deepEqual(t.rt.realtime.rooms.get(room).players, [host.id]);
        const started = next(guest.socket, 'startGame');
        await privateRequest(guest, room, 0);
        await started;
        assert.equal(t.rt.realtime.rooms.get(room), null);
        assert.ok(t.rt.realtime.rooms.inUse(room), 'a new room cannot get the code of the started table');
        const { rows } = await t.db.query("SELECT kind, created_by::text AS created_by FROM game_tables WHERE room = $1", [room]);
        assert.deepEqual(rows, [{ kind: 'private', created_by: host.id }]);
    });
});

describe('waiting', () => {
    let t;
    beforeEach(async () => {
        t = await startTables();
    });
    afterEach(() => t.stop());

    test('arrivals and departures are pushed to the others at the table', async () => {
        const a = await t.player();
        const b = await t.player();
        const outsider = await t.player();
        const seenByOutsider = record(outsider.socket);
        const joinedA = await publicRequest(a, 3, 1, 10);
        const seenByB = record(b.socket);
        const arrival = next(a.socket, 'playerJoin');
        const joinedB = await publicRequest(b, 3, 1, 10);
        assert.deepEqual(await arrival, { room: joinedA.table.room, position: 1, name: `Player ${b.id}`, profile: '' });

        const departure = next(a.socket, 'playerLeft');
        const left = await ask(b.socket, 'leaveTable', { token: b.token, room: joinedB.table.room });
        assert.equal(left.status, 1, left.message);
        assert.deepEqual(await departure, { room: joinedA.table.room, position: 1 });
        assert.equal(t.tables.joinedKind(b.id), 0);
        // What B heard came before its own answers; the outsider heard nothing.
        await ask(outsider.socket, 'srever_time', {});
        const tableEvents = (seen) => seen.map((s) => s.event).filter((event) => event !== 'broadcast_count');
        assert.deepEqual(tableEvents(seenByB), []);
        assert.deepEqual(tableEvents(seenByOutsider), []);

        const again = await ask(b.socket, 'leaveTable', { token: b.token, room: joinedB.table.room });
        assert.equal(again.status, 0);
        const seatAgain = await publicRequest(b, 3, 1, 10);
        assert.equal(seatAgain.position, 1, 'the freed seat is given again');
    });

    test('leaving a table the player does not sit at is refused, and the last to leave closes it', async () => {
        const a = await t.player();
        const joined = await publicRequest(a, 4, 1, 20);
        const wrong = await ask(a.socket, 'leaveTable', { token: a.token, room: '999' });
        assert.equal(wrong.status, 0);
        assert.equal(t.tables.joinedKind(a.id), 1);
        assert.equal((await ask(a.socket, 'leaveTable', { token: a.token, room: joined.table.room })).status, 1);
        assert.equal(t.tables.byRoom.has(joined.table.room), false);
        assert.equal(t.tables.waitingAt(4, 20), 0);
    });

    test('a table not full at the end of its waiting period is called off and charges nothing', async () => {
        const a = await t.player();
        const b = await t.player();
        const joined = await publicRequest(a, 3, 1, 50);
        await publicRequest(b, 3, 1, 50);
        t.clock.advance(119 * 1000);
        assert.equal(t.tables.expireDue(), 0);
        const abortA = next(a.socket, 'startGameAbort');
        const abortB = next(b.socket, 'startGameAbort');
        t.clock.advance(1000);
        assert.equal(t.tables.expireDue(), 1);
        assert.deepEqual(await abortA, { table: { room: joined.table.room } });
        assert.deepEqual(await abortB, { table: { room: joined.table.room } });
        for (const p of [a, b]) {
            assert.equal(await heldPaise(t.db, p.id), 100000);
            assert.equal(t.tables.joinedKind(p.id), 0);
        }
        const { rows } = await t.db.query("SELECT count(*)::int AS n FROM ledger WHERE reason = 'table_fee'");
        assert.equal(rows[0].n, 0);
        assert.equal((await publicRequest(a, 3, 1, 50)).status, 1, 'free to sit again');
    });

    test('a table whose waiting period is over takes nobody, even before its timer fires', async () => {
        const a = await t.player();
        const b = await t.player();
        const first = await publicRequest(a, 2, 1, 20);
        const aborted = next(a.socket, 'startGameAbort');
        t.clock.advance(120 * 1000);
        const late = await publicRequest(b, 2, 1, 20);
        assert.equal(late.status, 1, late.message);
        assert.notEqual(late.table.room, first.table.room);
        assert.equal(late.timerStart, 120);
        assert.deepEqual(await aborted, { table: { room: first.table.room } });
    });

    test('a private room waits its own period and is closed with its table', async () => {
        const host = await t.player();
        const room = await createRoom(host, 3, 20);
        await privateRequest(host, room, 0);
        t.clock.advance(120 * 1000);
        assert.equal(t.tables.expireDue(), 0);
        const aborted = next(host.socket, 'startGameAbort');
        t.clock.advance(120 * 1000);
        assert.equal(t.tables.expireDue(), 1);
        assert.deepEqual(await aborted, { table: { room } });
        assert.equal(t.rt.realtime.rooms.get(room), null);
    });
});

describe('the start', () => {
    let t;
    beforeEach(async () => {
        t = await startTables();
    });
    afterEach(() => t.stop());

    test('takes every fee once, deposit first, and writes the table with its seats', async () => {
        const players = [
            await t.player({ depositPaise: 4000, winningsPaise: 10000 }),
            await t.player({ depositPaise: 20000 }),
            await t.player({ depositPaise: 0, winningsPaise: 10000 }),
        ];
        const starts = players.map((p) => next(p.socket, 'startGame'));
        const answers = [];
        for (const p of players) answers.push(await publicRequest(p, 3, 2, 100));
        const pushed = await Promise.all(starts);
        const start = JSON.parse(JSON.stringify(pushed[0]));
        for (const other of pushed) assert.deepEqual(other, pushed[0]);
        const room = answers[0].table.room;
        assert.equal(start.status, 1);
        assert.equal(start.room, room);
        assert.equal(start.game_started, true);
        assert.equal(start.game_started_at, String(t.clock.now()));
        assert.equal(typeof start.position, 'number');
        assert.equal(start.position, start.table.current_turn);
        assert.ok(start.table.users[start.position].is_active);
        assert.deepEqual(start.table.users.map((u) => u.id), [players[0].id, players[1].id, players[2].id, '']);

        const { rows: tables } = await t.db.query(
            "SELECT id::text AS id, state, fee_paise::int AS fee, players, winners FROM game_tables WHERE room = $1",
            [room],
        );
        assert.equal(tables.length, 1);
        const { id, ...written } = tables[0];
        assert.deepEqual(written, { state: 'started', fee: 10000, players: 3, winners: 2 });
        const { rows: seats } = await t.db.query(
            'SELECT seat, user_id::text AS user_id FROM table_seats WHERE table_id = $1 ORDER BY seat',
            [id],
        );
        assert.deepEqual(seats, players.map((p, seat) => ({ seat, user_id: p.id })));
        const { rows: fees } = await t.db.query(
            "SELECT user_id::text AS user_id, balance, amount_paise::int AS amount FROM ledger WHERE reason = 'table_fee' AND ref = $1 ORDER BY id",
            [id],
        );
        assert.deepEqual(fees, [
            { user_id: players[0].id, balance: 'deposit', amount: -4000 },
            { user_id: players[0].id, balance: 'winnings', amount: -6000 },
            { user_id: players[1].id, balance: 'deposit', amount: -10000 },
            { user_id: players[2].id, balance: 'winnings', amount: -10000 },
        ]);
        assert.deepEqual(await ledger.balances(t.db, players[0].id), { depositPaise: 0, winningsPaise: 4000 });
        await assertLedgerMatchesBalances(t.db);
        for (const p of players) assert.equal(t.tables.joinedKind(p.id), 1, 'still seated once started');
        assert.equal(t.tables.expireDue(), 0);
        t.clock.advance(600 * 1000);
        assert.equal(t.tables.expireDue(), 0, 'a started table is not called off');
    });

    test('a player who can no longer pay loses the seat; the others keep waiting, charged nothing', async () => {
        const poor = await t.player({ depositPaise: 1000 });
        const kept = await t.player({ depositPaise: 1000 });
        const third = await t.player({ depositPaise: 1000 });
        const joined = await publicRequest(poor, 2, 1, 10);
        // Spent elsewhere while waiting.
        await t.db.transaction((tx) => ledger.debit(tx, { userId: poor.id, amountPaise: 500, reason: 'withdrawal' }));
        const toldPoor = next(poor.socket, 'playerLeft');
        const toldKept = next(kept.socket, 'playerLeft');
        await publicRequest(kept, 2, 1, 10);
        assert.deepEqual(await toldPoor, { room: joined.table.room, position: 0 });
        assert.deepEqual(await toldKept, { room: joined.table.room, position: 0 });
        assert.equal(t.tables.joinedKind(poor.id), 0);
        assert.equal(t.tables.joinedKind(kept.id), 1);
        assert.equal(await heldPaise(t.db, kept.id), 1000);
        assert.equal(await heldPaise(t.db, poor.id), 500);

        const started = next(kept.socket, 'startGame');
        const filled = await publicRequest(third, 2, 1, 10);
        assert.equal(filled.table.room, joined.table.room);
        assert.equal(filled.position, 0);
        await started;
        assert.equal(await heldPaise(t.db, kept.id), 0);
        assert.equal(await heldPaise(t.db, third.id), 0);
        await assertLedgerMatchesBalances(t.db);
    });

    test('leaving a started table ends the seat at once; the one left playing wins', async () => {
        const a = await t.player();
        const b = await t.player();
        const started = next(a.socket, 'startGame');
        const joined = await counterRequest(a, 10, true);
        await counterRequest(b, 10, true);
        const start = await started;
        assert.equal(start.table.IsTimerMode, true);
        const leftB = next(b.socket, 'playerLeft');
        const end = next(b.socket, 'end_game');
        const left = await ask(a.socket, 'leaveTable', { token: a.token, room: joined.table.room });
        assert.equal(left.status, 1, left.message);
        assert.deepEqual(await leftB, { room: joined.table.room, position: joined.position });
        assert.equal(t.tables.joinedKind(a.id), 0);
        const ranks = await end;
        assert.deepEqual(
            ranks.game_data.map((e) => [e.player_index, e.rank]),
            [
                [2 - joined.position, 1],
                [joined.position, 2],
            ],
        );
        await assertLedgerMatchesBalances(t.db);
    });
});

describe('fee recovery at start-up', () => {
    let store;
    before(async () => {
        store = await openTestDatabase();
    });
    after(() => store.close());

    async function tableRow(db, state, userIds, feePaise) {
        return db.transaction(async (tx) => {
            const { rows } = await tx.query(
                `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms)
                 VALUES ('1234567', 'public', $1, $2, 1, $3, 0) RETURNING id::text AS id`,
                [feePaise, userIds.length, state],
            );
            for (const [seat, userId] of userIds.entries()) {
                await tx.query('INSERT INTO table_seats (table_id, seat, user_id) VALUES ($1, $2, $3)', [rows[0].id, seat, userId]);
                await ledger.debit(tx, { userId, amountPaise: feePaise, reason: 'table_fee', ref: rows[0].id });
            }
            return rows[0].id;
        });
    }

    async function newUser(depositPaise, winningsPaise = 0) {
        return (await fundedUser(store.db, { depositPaise, winningsPaise })).id;
    }

    test('fees of tables charged but never finished go back to where they came from, once', async () => {
        const db = store.db;
        const split = await newUser(3000, 10000);
        const plain = await newUser(10000);
        const playing = await newUser(10000);
        const rival = await newUser(10000);
        const charged = await tableRow(db, 'charged', [split, plain], 5000);
        const live = await tableRow(db, 'started', [playing, rival], 5000);
        // A fee whose table was never written.
        await db.transaction((tx) => ledger.debit(tx, { userId: plain, amountPaise: 1000, reason: 'table_fee', ref: '999999' }));

        const lines = [];
        const tables = await openTables({ db, clock: manualClock(), log: (line) => lines.push(line) });
        tables.close();
        assert.deepEqual(await ledger.balances(db, split), { depositPaise: 3000, winningsPaise: 10000 });
        assert.deepEqual(await ledger.balances(db, plain), { depositPaise: 10000, winningsPaise: 0 });
        // A table started before any step of its game was written cannot go on: its fees go back too.
        assert.deepEqual(await ledger.balances(db, playing), { depositPaise: 10000, winningsPaise: 0 });
        assert.deepEqual(await ledger.balances(db, rival), { depositPaise: 10000, winningsPaise: 0 });
        const { rows } = await db.query('SELECT id::text AS id, state FROM game_tables ORDER BY id');
        assert.deepEqual(rows, [{ id: charged, state: 'aborted' }, { id: live, state: 'aborted' }]);
        assert.equal(lines.length, 7, lines.join('\n'));
        assert.ok(lines.includes(`tables: table ${live} cannot go on (no game was written): its fees are refunded`));
        await assertLedgerMatchesBalances(db);

        assert.deepEqual(await refundUnstartedTables(db), [], 'nothing is refunded twice');
        assert.deepEqual(await ledger.balances(db, plain), { depositPaise: 10000, winningsPaise: 0 });
    });
});

describe('table payloads', () => {
    let t;
    let p;
    let room;
    before(async () => {
        t = await startTables();
        p = await t.player();
        room = await createRoom(p, 2, 20);
    });
    after(() => t.stop());

    test('malformed or impossible requests are refused and seat nobody', async () => {
        const other = await t.player();
        const good = { token: () => p.token, no_of_players: '2', no_of_winners: '1', room_fee: '10' };
        const cases = [
            { name: 'number for text', event: 'joinPublicTabel', payload: { ...good, no_of_players: 2 }, message: /must be text/ },
            { name: 'missing fee', event: 'joinPublicTabel', payload: { ...good, room_fee: undefined }, message: /"room_fee" is missing/ },
            { name: 'negative size', event: 'joinPublicTabel', payload: { ...good, no_of_players: '-2' }, message: /decimal digits/ },
            { name: 'five seats', event: 'joinPublicTabel', payload: { ...good, no_of_players: '5' }, message: /2 to 4/ },
            { name: 'as many places as seats', event: 'joinPublicTabel', payload: { ...good, no_of_winners: '2' }, message: /pays 1 to 1/ },
            { name: 'fee off the list', event: 'joinPublicTabel', payload: { ...good, room_fee: '15' }, message: /table fees/ },
            { name: 'private-only size for counter', event: 'joinCounterTable', payload: { ...good, no_of_players: '3', IsTimerMode: 'True' }, message: /2 players/ },
            { name: 'lower-case flag', event: 'joinCounterTable', payload: { ...good, IsTimerMode: 'true' }, message: /"True" or "False"/ },
            { name: 'missing flag', event: 'joinCounterTable', payload: good, message: /"IsTimerMode" is missing/ },
            { name: 'room with letters', event: 'joinTable', payload: { token: () => p.token, room: 'abc', color: '0' }, message: /decimal digits/ },
            { name: 'room as a number', event: 'joinTable', payload: { token: () => p.token, room: Number(room), color: '0' }, message: /must be text/ },
            { name: 'colour five', event: 'joinTable', payload: { token: () => p.token, room: () => room, color: '5' }, message: /colours/ },
            { name: 'another account\'s token', event: 'joinTable', payload: { token: () => other.token, room: () => room, color: '0' }, message: /not the session/ },
            { name: 'leave without room', event: 'leaveTable', payload: { token: () => p.token }, message: /"room" is missing/ },
            { name: 'leave with an object', event: 'leaveTable', payload: { token: () => p.token, room: { code: room } }, message: /must be text/ },
        ];
        for (const c of cases) {
            const payload = {};
            for (const [key, value] of Object.entries(c.payload)) {
                if (value !== undefined) payload[key] = typeof value === 'function' ? value() : value;
            }
            const answer = await ask(p.socket, c.event, payload);
            assert.equal(answer.status, 0, c.name);
            assert.match(answer.message, c.message, c.name);
        }
        assert.equal(t.tables.byUser.size, 0);
        assert.equal(t.tables.byRoom.size, 0);
    });

    test('an unregistered connection or an ended session is refused', async () => {
        const outsider = await t.rt.connect();
        const requests = [
            ['joinPublicTabel', { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: '10' }],
            ['joinCounterTable', { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: '10', IsTimerMode: 'False' }],
            ['joinTable', { token: p.token, room, color: '0' }],
            ['leaveTable', { token: p.token, room }],
        ];
        for (const [event, payload] of requests) {
            assert.deepEqual(await ask(outsider, event, payload), { status: 0, message: 'Please join first' }, event);
        }
        const ending = await t.player();
        t.rt.endSession(ending.token);
        const answer = await ask(ending.socket, 'joinPublicTabel', { ...requests[0][1], token: ending.token });
        assert.equal(answer.status, 0);
        assert.match(answer.message, /log in/);
        assert.equal(t.tables.byUser.size, 0);
    });
});
