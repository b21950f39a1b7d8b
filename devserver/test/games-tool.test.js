'use strict';
// The command that writes finished games into a data folder: what it refuses, and the calendar
// leaderboard that the server answers over the games it wrote.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const { scratchPostgres } = require('../testkit/scratch');
const { call, freshDataDir, signIn, startServer } = require('../testkit/helpers');

const run = promisify(execFile);
const kTool = path.join(__dirname, '..', 'tools', 'games.js');

test('the games command refuses what it cannot write, before it opens the database', async () => {
    const data = freshDataDir();
    try {
        const cases = [
            { name: 'no command', args: ['--data', data, '--game', 'asha_rani,ravi_k,10'], message: /usage/ },
            { name: 'no folder', args: ['add', '--game', 'asha_rani,ravi_k,10'], message: /--data DIR is required/ },
            { name: 'no game', args: ['add', '--data', data], message: /at least one --game/ },
            { name: 'two fields', args: ['add', '--data', data, '--game', 'asha_rani,10'], message: /WINNER,LOSER,PRIZE/ },
            { name: 'short name', args: ['add', '--data', data, '--game', 'as,ravi_k,10'], message: /"as" is not a user name/ },
            { name: 'same player', args: ['add', '--data', data, '--game', 'Asha_Rani,asha_rani,10'], message: /against itself/ },
            { name: 'paise', args: ['add', '--data', data, '--game', 'asha_rani,ravi_k,1.5'], message: /whole rupees/ },
            { name: 'negative', args: ['add', '--data', data, '--game', 'asha_rani,ravi_k,-4'], message: /whole rupees/ },
            { name: 'free game', args: ['add', '--data', data, '--game', 'asha_rani,ravi_k,4', '--fee', '0'], message: /one rupee/ },
            { name: 'unknown option', args: ['add', '--data', data, '--games', 'x'], message: /Unknown option/ },
        ];
        for (const c of cases) {
            await assert.rejects(run(process.execPath, [kTool, ...c.args]), (err) => {
                assert.equal(err.code, 2, c.name);
                assert.match(err.stderr, c.message, c.name);
                return true;
            });
        }
        assert.deepEqual(fs.readdirSync(data), [], 'no database made for a refused command');
    } finally {
        fs.rmSync(data, { recursive: true, force: true });
    }
});

test('games written before the start make the daily board, one account per name', async () => {
    const data = freshDataDir();
    const scratch = process.env.VEXO_TEST_DATABASE ? await scratchPostgres(process.env.VEXO_TEST_DATABASE, 'vexo_test') : null;
    const where = ['--data', data, ...(scratch ? ['--database', scratch.url] : [])];
    const first = await run(process.execPath, [
        kTool, 'add', ...where, '--game', 'asha_rani,ravi_k,180', '--game', 'vikram_s,ravi_k,90',
    ]);
    assert.match(first.stdout, /^game \d+: asha_rani won 180 against ravi_k\ngame \d+: vikram_s won 90 against ravi_k\n$/);
    // A second run finds the accounts by name, whatever the letter case.
    await run(process.execPath, [kTool, 'add', ...where, '--game', 'Asha_Rani,VIKRAM_S,40', '--minutes-ago', '0']);
    const server = await startServer({
        data,
        database: { args: scratch ? ['--database', scratch.url] : [], drop: async () => {} },
    });
    try {
        const p = await signIn(server, '9370000002');
        const daily = await call(server.base, 'leaderboard/daily', { token: p.token });
        assert.equal(daily.status, 1);
        assert.deepEqual(daily.data, [
            { username: 'asha_rani', win_amount: '220', games_won: '2', games_lost: '0', games_played: '2' },
            { username: 'vikram_s', win_amount: '90', games_won: '1', games_lost: '1', games_played: '2' },
            { username: 'ravi_k', win_amount: '0', games_won: '0', games_lost: '2', games_played: '2' },
        ]);
    } finally {
        await server.stop();
        if (scratch) await scratch.drop();
    }
});
