'use strict';
// A table played under a lease (one process of several): once the lease has ended on the
// owner's clock, or a later owner has claimed the table's row, the owner takes no step, writes
// nothing and pays nothing; it forgets the table, which the later owner plays on.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { claimTable } = require('../lib/cluster/fence');
const { kMovedMessage } = require('../lib/game/play');
const { Tables, commissionAccount } = require('../lib/game/tables');
const { fundedUser } = require('../testkit/accounts');
const { openTestDatabase } = require('../testkit/helpers');
const { startRealtime, ask, next } = require('../testkit/realtime');
const { manualClock } = require('../testkit/scratch');

// A lease as the owner holds it: valid until told otherwise.
function heldLease(token) {
    return {
        token,
        valid: true,
        isValid() {
            return this.valid;
        },
        release: async () => true,
    };
}

describe('a table played under a lease', () => {
    let store;
    let rt;
    let tables;
    const lines = [];

    before(async () => {
        store = await openTestDatabase();
        const clock = manualClock();
        tables = new Tables({
            db: store.db,
            clock,
            log: (line) => lines.push(line),
            randomInt: () => 0,
            commission: await commissionAccount(store.db),
        });
        rt = await startRealtime({ clock, tables });
    });

    after(async () => {
        await tables.close();
        await rt.stop();
        await store.close();
    });

    async function player() {
        const user = await fundedUser(store.db, { depositPaise: 100000 });
        const added = rt.addUser({ id: user.id, depositPaise: 100000 });
        const { socket } = await rt.joined(added.token);
        return { id: String(user.id), token: added.token, socket };
    }

    // A started two-seat table whose lease has token 7; seat 0 is on turn.
    async function leasedTable() {
        const a = await player();
        const b = await player();
        const join = (p) =>
            ask(p.socket, 'joinPublicTabel', { token: p.token, no_of_players: '2', no_of_winners: '1', room_fee: '10' });
        const started = next(a.socket, 'startGame');
        const firstRoll = next(a.socket, 'make_diceroll');
        const joined = await join(a);
        const table = tables.tableOf(a.id);
        table.lease = heldLease(7);
        assert.equal((await join(b)).status, 1);
        await started;
        await firstRoll;
        await table.play.writes;
        return { a, b, table, room: joined.table.room, play: table.play };
    }

    async function rowOf(id) {
        const { rows } = await store.db.query('SELECT state, dice_rolls, lease_token FROM game_tables WHERE id = $1', [id]);
        return rows[0];
    }

    test('the start writes the lease token on the row', async () => {
        const { table } = await leasedTable();
        assert.equal(Number((await rowOf(table.id)).lease_token), 7);
    });

    const losses = [
        { name: 'the lease ended on the owner\'s clock', lose: async (t) => (t.table.lease.valid = false), rollAnswered: 0 },
        { name: 'a later owner claimed the row', lose: (t) => claimTable(store.db, t.table.id, 8), rollAnswered: 1 },
    ];
    for (const { name, lose, rollAnswered } of losses) {
        test(`${name}: the owner steps down and writes nothing more`, async () => {
            const t = await leasedTable();
            await lose(t);
            const rolled = await ask(t.a.socket, 'dice_rolled', { room: t.room, pending_dices: '[]' });
            // With the lease over, the roll is refused at once; a claim is found by the roll's write.
            assert.equal(rolled.status, rollAnswered, rolled.message);
            if (rollAnswered === 0) assert.equal(rolled.message, kMovedMessage);
            await t.play.writes;
            assert.equal(Number((await rowOf(t.table.id)).dice_rolls), 0, 'the row holds no roll of the stale owner');
            assert.equal(tables.holds(t.room), false, 'the table is forgotten here');
            assert.equal(tables.tableOf(t.a.id), null);
            assert.ok(lines.some((line) => line.startsWith(`tables: table ${t.room} stepped down`)), lines.join('\n'));
            const again = await ask(t.a.socket, 'dice_rolled', { room: t.room, pending_dices: '[]' });
            assert.equal(again.status, 0);
        });
    }

    test('a stale owner finishing the game pays nothing and leaves the row to the later owner', async () => {
        const t = await leasedTable();
        await claimTable(store.db, t.table.id, 9);
        t.play.finish();
        await t.play.writes;
        const { rows } = await store.db.query("SELECT COUNT(*)::int AS n FROM ledger WHERE ref = $1 AND reason <> 'table_fee'", [
            t.table.id,
        ]);
        assert.equal(rows[0].n, 0, 'no prize and no commission');
        const row = await rowOf(t.table.id);
        assert.deepEqual([row.state, Number(row.lease_token)], ['started', 9]);
        assert.equal(tables.holds(t.room), false);
    });
});
