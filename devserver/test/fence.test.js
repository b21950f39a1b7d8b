'use strict';
// Fenced writes of a table's row: a write under an older lease token than the one that last
// wrote the row lands nowhere.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { claimTable, fencedBy } = require('../lib/cluster/fence');
const { openTestDatabase } = require('../testkit/helpers');

let store;

async function newTable(db) {
    const { rows } = await db.query(
        `INSERT INTO game_tables (room, kind, fee_paise, players, winners, state, created_at_ms)
         VALUES ('fence', 'public', 1000, 2, 1, 'started', 0) RETURNING id`,
    );
    return rows[0].id;
}

// One step of an owner: the row's saved_at_ms becomes `at` when the fence lets it through.
async function fencedSave(db, id, token, at) {
    const { rows } = await db.query(
        `UPDATE game_tables SET saved_at_ms = $2, lease_token = $3 WHERE id = $1 AND ${fencedBy('$3')} RETURNING id`,
        [id, at, token],
    );
    return rows.length === 1;
}

describe('fenced table writes', () => {
    before(async () => {
        store = await openTestDatabase();
    });
    after(async () => {
        await store.close();
    });

    test('the row takes writes of its latest token only', async () => {
        const id = await newTable(store.db);
        const steps = [
            { name: 'a row no lease wrote takes any token', write: 'save', token: 3, at: 10, expected: true },
            { name: 'the same owner writes again', write: 'save', token: 3, at: 20, expected: true },
            { name: 'an older token is refused', write: 'save', token: 2, at: 30, expected: false },
            { name: 'a new owner claims the row', write: 'claim', token: 5, expected: true },
            { name: 'the old owner is refused before the new one wrote anything', write: 'save', token: 3, at: 40, expected: false },
            { name: 'the new owner writes', write: 'save', token: 5, at: 50, expected: true },
            { name: 'an older claim is refused', write: 'claim', token: 4, expected: false },
        ];
        for (const { name, write, token, at, expected } of steps) {
            const done = write === 'claim' ? await claimTable(store.db, id, token) : await fencedSave(store.db, id, token, at);
            assert.equal(done, expected, name);
        }
        const { rows } = await store.db.query('SELECT saved_at_ms, lease_token FROM game_tables WHERE id = $1', [id]);
        assert.equal(Number(rows[0].saved_at_ms), 50, 'only the accepted writes landed');
        assert.equal(Number(rows[0].lease_token), 5);
    });

    test('claiming a table that does not exist fails', async () => {
        assert.equal(await claimTable(store.db, 987654321, 1), false);
    });
});
