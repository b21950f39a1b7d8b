'use strict';
const assert = require('node:assert/strict');
const { describe, test } = require('node:test');

const { parseArgs } = require('../lib/args');
const { FailureWindow } = require('../lib/realtime/limiter');
const { prizeSplit, paidPlacesProblem } = require('../lib/realtime/prizes');
const { RoomRegistry } = require('../lib/realtime/rooms');

describe('prize split', () => {
    test('pots under any commission split into whole rupees that add up to the pot', () => {
        const cases = [
            { name: 'no commission', players: 2, winners: 1, fee: 3000, commission: 0, pot: 6000, pool: [6000] },
            { name: 'fractional pot rounds down', players: 3, winners: 2, fee: 20, commission: 12.5, pot: 52, pool: [37, 15] },
            { name: 'default commission', players: 4, winners: 3, fee: 150, commission: 10, pot: 540, pool: [270, 162, 108] },
            { name: 'remainders of both lower places', players: 4, winners: 3, fee: 10, commission: 3, pot: 38, pool: [20, 11, 7] },
            { name: 'commission just below all', players: 2, winners: 1, fee: 10, commission: 99.99, pot: 0, pool: [0] },
        ];
        for (const c of cases) {
            const pool = prizeSplit({ players: c.players, winners: c.winners, feeRupees: c.fee, commissionPercent: c.commission });
            assert.deepEqual(pool.map((p) => p.amount), c.pool, c.name);
            assert.deepEqual(pool.map((p) => p.rank), c.pool.map((_, i) => i + 1), c.name);
            assert.equal(pool.reduce((sum, p) => sum + p.amount, 0), c.pot, c.name);
        }
    });

    test('every table size and fee sums exactly, and no place gets more than the one above', () => {
        for (const players of [2, 3, 4]) {
            for (let winners = 1; winners < Math.min(players, 4); winners++) {
                for (let fee = 1; fee <= 3000; fee += 7) {
                    const pool = prizeSplit({ players, winners, feeRupees: fee, commissionPercent: 10 });
                    const pot = Math.floor((players * fee * 9) / 10);
                    assert.equal(pool.reduce((sum, p) => sum + p.amount, 0), pot);
                    for (let i = 1; i < pool.length; i++) assert.ok(pool[i].amount <= pool[i - 1].amount);
                }
            }
        }
    });

    test('tables that cannot pay that many places are named', () => {
        assert.equal(paidPlacesProblem(4, 3), null);
        assert.match(paidPlacesProblem(3, 3), /1 to 2 places/);
        assert.match(paidPlacesProblem(2, 0), /At least one/);
        assert.throws(() => prizeSplit({ players: 2, winners: 2, feeRupees: 10, commissionPercent: 10 }), RangeError);
        assert.throws(() => prizeSplit({ players: 2, winners: 1, feeRupees: 10, commissionPercent: 100 }), RangeError);
    });
});

describe('room registry', () => {
    function registry(options = {}) {
        let now = 1000;
        const rooms = new RoomRegistry({ now: () => now, ...options });
        return { rooms, advance: (ms) => (now += ms) };
    }

    test('a code drawn again while its room is open is drawn anew', () => {
        const draws = ['111111', '111111', '111111', '222222'];
        const { rooms } = registry({ randomCode: () => draws.shift() });
        assert.equal(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room.room, '111111');
        assert.equal(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room.room, '222222');
    });

    test('a code still held by a table is not given to a new room', () => {
        const draws = ['111111', '222222'];
        const { rooms } = registry({ randomCode: () => draws.shift(), inUse: (code) => code === '111111' });
        assert.equal(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room.room, '222222');
    });

    test('a source that only repeats open codes gives a refusal, not a loop', () => {
        const { rooms } = registry({ randomCode: () => '111111' });
        rooms.create({ createdBy: '1', feeRupees: 20, players: 2 });
        assert.match(rooms.create({ createdBy: '2', feeRupees: 20, players: 2 }).error, /try again/);
    });

    test('unjoined rooms expire at their lifetime; joined ones stay', () => {
        const { rooms, advance } = registry({ lifetimeMs: 1000 });
        const lonely = rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room;
        const taken = rooms.create({ createdBy: '2', feeRupees: 50, players: 4 }).room;
        taken.players.push('3');
        advance(999);
        assert.equal(rooms.sweep(), 0);
        assert.ok(rooms.get(lonely.room));
        advance(1);
        assert.equal(rooms.get(lonely.room), null);
        assert.equal(rooms.sweep(), 0);
        assert.equal(rooms.get(taken.room), taken);
        assert.equal(rooms.size, 1);
    });

    test('open rooms are limited per creator and in all; expired ones make space', () => {
        const { rooms, advance } = registry({ lifetimeMs: 1000, maxRoomsPerCreator: 2, maxRooms: 3 });
        assert.ok(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room);
        assert.ok(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room);
        assert.match(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).error, /too many open rooms/);
        assert.ok(rooms.create({ createdBy: '2', feeRupees: 20, players: 2 }).room);
        assert.match(rooms.create({ createdBy: '3', feeRupees: 20, players: 2 }).error, /later/);
        advance(1000);
        assert.ok(rooms.create({ createdBy: '1', feeRupees: 20, players: 2 }).room);
        assert.ok(rooms.create({ createdBy: '3', feeRupees: 20, players: 2 }).room);
        assert.equal(rooms.sweep(), 1, 'the other creator\'s expired room');
        assert.equal(rooms.size, 2);
    });
});

describe('failure window', () => {
    test('counts failures per key within the window only', () => {
        let now = 0;
        const window = new FailureWindow({ now: () => now, windowMs: 100, limit: 3 });
        assert.equal(window.fail('a'), 1);
        now = 50;
        assert.equal(window.fail('a'), 2);
        assert.equal(window.fail('b'), 1);
        assert.equal(window.exceeded('a'), false);
        assert.equal(window.fail('a'), 3);
        assert.equal(window.exceeded('a'), true);
        now = 100;
        assert.equal(window.exceeded('a'), false, 'the first failure has left the window');
        assert.equal(window.fail('a'), 3);
        window.forget('a');
        assert.equal(window.fail('a'), 1);
    });
});

describe('realtime and table options', () => {
    test('commission, room lifetime, waiting periods, game lengths and bots are checked on the command line', () => {
        const cases = [
            { args: [], expect: { commissionPercent: 10, privateRoomMinutes: 30, tableWaitSeconds: 120, privateRoomWaitSeconds: 240 } },
            { args: ['--commission', '12.5', '--private-room-minutes', '5'], expect: { commissionPercent: 12.5, privateRoomMinutes: 5 } },
            { args: ['--commission', '0'], expect: { commissionPercent: 0, privateRoomMinutes: 30 } },
            { args: ['--commission', '100'], error: /--commission/ },
            { args: ['--commission', '-1'], error: /--commission/ },
            { args: ['--private-room-minutes', '0'], error: /--private-room-minutes/ },
            { args: ['--table-wait-seconds', '30', '--room-wait-seconds', '60'], expect: { tableWaitSeconds: 30, privateRoomWaitSeconds: 60 } },
            { args: ['--table-wait-seconds', '0'], error: /--table-wait-seconds/ },
            { args: ['--room-wait-seconds', '-5'], error: /--room-wait-seconds/ },
            { args: [], expect: { timerModeSeconds: 300, counterTurns: 25, botWaitSeconds: 15, bots: false } },
            { args: ['--timer-mode-seconds', '90', '--counter-turns', '4'], expect: { timerModeSeconds: 90, counterTurns: 4 } },
            { args: ['--bots', '--bot-wait-seconds', '2.5'], expect: { bots: true, botWaitSeconds: 2.5 } },
            { args: ['--timer-mode-seconds', '0'], error: /--timer-mode-seconds/ },
            { args: ['--counter-turns', '2.5'], error: /--counter-turns/ },
            { args: ['--counter-turns', '0'], error: /--counter-turns/ },
            { args: ['--bot-wait-seconds', '0'], error: /--bot-wait-seconds/ },
            { args: ['--bots', '--host', '0.0.0.0'], error: /--bots only with a loopback --host/ },
            { args: [], expect: { heartbeatIntervalMs: 25000, heartbeatTimeoutMs: 20000 } },
            { args: ['--heartbeat-interval-ms', '500', '--heartbeat-timeout-ms', '300', '--time-scale', '4'], expect: { heartbeatIntervalMs: 500, heartbeatTimeoutMs: 300 } },
            { args: ['--heartbeat-interval-ms', '500', '--host', '0.0.0.0'], expect: { heartbeatIntervalMs: 500 } },
            { args: ['--heartbeat-interval-ms', '0'], error: /--heartbeat-interval-ms must be positive/ },
            { args: ['--heartbeat-timeout-ms', '-1'], error: /--heartbeat-timeout-ms must be positive/ },
            { args: ['--heartbeat-timeout-ms', '1.5'], error: /--heartbeat-timeout-ms needs a whole number/ },
            { args: ['--heartbeat-interval-ms', 'x'], error: /--heartbeat-interval-ms needs a number/ },
        ];
        for (const c of cases) {
            const argv = ['--data', 'x', ...c.args];
            if (c.error) {
                assert.throws(() => parseArgs(argv), c.error, c.args.join(' '));
                continue;
            }
            const options = parseArgs(argv);
            for (const [key, value] of Object.entries(c.expect)) assert.equal(options[key], value, `${c.args.join(' ')}: ${key}`);
        }
    });
});
