'use strict';
// Three server processes behind the balancer, one public table of four whose players sit on
// all three: the process that owns the table is killed mid-game, another takes the table over
// from the database, the players of the dead process come back through the balancer, and the
// game ends with its dice as committed and its money moved exactly once.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { RejoiningPlayer, assertDiceKept } = require('../../testkit/rejoining');
const { assertTableMoney, balanceTotal, startStack, stackMissing, waitFor, within } = require('../../testkit/stack');
const { assertLedgerMatchesBalances } = require('../../testkit/accounts');

const kOtp = '246810';
const kLeaseMs = 1500;
const kFeeRupees = 10;
const kCommissionPercent = 10;
// A killed process's connections close at once: the heartbeat keeps its default pace, so that
// a busy machine does not cut the connections of the live ones.
const kServerArgs = ['--fixed-otp', kOtp, '--lease-ms', String(kLeaseMs), '--commission', String(kCommissionPercent)];

describe('a table whose owner is killed mid-game', { skip: stackMissing() }, () => {
    let stack = null;
    const players = [];

    before(async () => {
        stack = await startStack({ processes: 3, args: kServerArgs });
    });
    after(async () => {
        for (const player of players) player.close();
        if (stack) await stack.stop();
    });

    const query = (sql, params) => stack.query(sql, params);
    const story = () => `${players.map((p) => p.summary()).join('\n')}\n${stack.tableLines()}`;

    let nextMobile = 9612000001;

    test('another process takes it over, the players come back, the game ends and its money is exact', async () => {
        // Each player first connects straight to a process, so that the four sit on all three
        // (the balancer's turns are shared with every HTTP request); comebacks go through it.
        for (let i = 0; i < 4; i++) {
            const account = await stack.signIn(String(nextMobile++), kOtp);
            const origin = () => stack.origin();
            const player = new RejoiningPlayer({ name: `player ${i + 1}`, token: account.token, origin });
            player.id = account.id;
            player.home = i % 3;
            players.push(player);
            const joined = await player.connect(stack.direct(player.home));
            assert.equal(joined.joined, 0);
        }
        const seededTotal = await balanceTotal(query);

        const fields = { no_of_players: '4', no_of_winners: '1', room_fee: String(kFeeRupees) };
        for (const player of players) await player.sit(fields);
        const room = players[0].room;
        for (const player of players) assert.equal(player.room, room, `${player.name} sits at the one table`);
        assert.deepEqual(players.map((p) => p.seat).sort(), [0, 1, 2, 3]);
        const starts = await Promise.all(players.map((p) => within(p.startGame, 30000)));
        for (const start of starts) assert.ok(start, 'every player hears the start');
        const startGame = starts[0];
        for (const start of starts) assert.equal(start.dice_hash, startGame.dice_hash);
        await stack.line(new RegExp(`^\\[p\\d\\] tables: table \\d+ \\(${room}\\) started by \\S+$`));

        // A few rolls in, the owner goes.
        await waitFor(() => players.reduce((sum, p) => sum + p.rolls.length, 0) >= 8, 'eight rolls', 60000, story);
        const ownerPid = await stack.leaseHolder(room);
        const dead = stack.indexOfPid(ownerPid);
        assert.ok(dead >= 0, `the lease names a process of the stack: ${ownerPid}`);
        const from = stack.mark();
        const rollsBefore = players.map((p) => p.rolls.length);
        const killed = stack.kill(dead);
        for (const player of players) player.ownerLost();
        await killed;

        const takeover = await stack.line(
            new RegExp(`^\\[p(\\d)\\] tables: table (\\d+) \\(${room}\\) taken over by (\\S+) with token (\\d+), `),
            { from, ms: 30000 },
        );
        for (const player of players) player.ownerBack();
        const heir = Number(takeover[1]) - 1;
        assert.notEqual(heir, dead, 'a live process took the table');
        assert.equal(takeover[3].slice(takeover[3].lastIndexOf('.') + 1), String(stack.processes[heir].pid));
        assert.equal(await stack.leaseHolder(room), stack.processes[heir].pid, 'the lease names the new owner');

        const ends = await Promise.all(players.map((p) => within(p.endGame, 120000)));
        for (const [i, end] of ends.entries()) assert.ok(end, `${players[i].name} hears "end_game":\n${story()}`);
        for (const end of ends) assert.deepEqual(end, ends[0], 'every player hears the same end');
        const endGame = ends[0];

        players.forEach((player, i) => {
            assert.ok(player.rolls.length > rollsBefore[i], `${player.name} rolled after the kill`);
            const rejoins = player.connections.slice(1).filter((c) => c.previous);
            if (player.home === dead) {
                assert.ok(rejoins.length >= 1, `${player.name} of the dead process came back:\n${story()}`);
                for (const c of rejoins) {
                    assert.equal(c.joined.joined, 1, `${player.name} hears it sits at a table`);
                    assert.equal(c.previous.status, 1);
                    assert.equal(c.previous.position, player.seat);
                    assert.equal(c.previous.table.room, room);
                }
            } else {
                const kept = `${player.name} of a live process kept its connection:\n${story()}`;
                assert.equal(player.connections.length, 1, kept);
            }
        });
        for (const player of players) {
            assert.deepEqual(player.faults, [], `${player.name} was never refused or misled:\n${story()}`);
        }
        for (const player of players) player.stop();

        const [table] = await query(
            'SELECT id::text AS id, state, dice_seed, dice_rolls FROM game_tables WHERE room = $1',
            [room],
        );
        assert.equal(table.state, 'finished');
        assert.equal(table.dice_seed, endGame.dice_seed);
        assertDiceKept({ players, startGame, endGame, rolls: table.dice_rolls });

        const winner = endGame.game_data.find((entry) => entry.rank === 1);
        const winnerPlayer = players.find((p) => p.seat === winner.player_index);
        assert.equal(String(winner.numeric_id), winnerPlayer.id);
        // Four fees of 10 less 10 percent.
        assert.equal(winner.amount, 36);
        await assertTableMoney(query, {
            tableId: table.id,
            userIds: players.map((p) => p.id),
            winnerId: winnerPlayer.id,
            feePaise: kFeeRupees * 100,
            prizePaise: winner.amount * 100,
        });
        assert.equal(await balanceTotal(query), seededTotal, 'no money made or lost');
        await assertLedgerMatchesBalances({ query: async (sql, params) => ({ rows: await query(sql, params) }) });
    });
});
