'use strict';
// Two server processes and one table between two players, one on each. The owner of the table
// is paused (SIGSTOP) mid-game for longer than its lease and than a turn: the other process
// takes the table over and the game goes on there; the player of the paused process comes back
// through the balancer. Woken, the old owner steps down: nothing it does any more reaches the
// game, its record or the money, and the game ends once, correctly.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');

const { sleep } = require('../../testkit/helpers');
const { RejoiningPlayer, assertDiceKept } = require('../../testkit/rejoining');
const { assertTableMoney, balanceTotal, startStack, stackMissing, waitFor, within } = require('../../testkit/stack');
const { assertLedgerMatchesBalances } = require('../../testkit/accounts');

const kOtp = '135790';
const kLeaseMs = 1500;
const kFeeRupees = 20;
const kCommissionPercent = 10;
// Twice as fast: a turn's 32 s pass in 16 s, so the turn the paused owner had timed is over by
// the time it wakes, and the player of the paused process, whose connection is given up after
// the heartbeat's 4.5 s, has the rest of a turn to come back however busy the machine.
const kTimeScale = 2;
const kPauseMs = 20000;
const kServerArgs = [
    '--fixed-otp', kOtp,
    '--lease-ms', String(kLeaseMs),
    '--time-scale', String(kTimeScale),
    '--commission', String(kCommissionPercent),
    // A connection to the paused process is given up within about four and a half seconds.
    '--heartbeat-interval-ms', '1500',
    '--heartbeat-timeout-ms', '3000',
];

describe('a table whose owner is paused past its lease', { skip: stackMissing() }, () => {
    let stack = null;
    const players = [];

    before(async () => {
        stack = await startStack({ processes: 2, args: kServerArgs });
    });
    after(async () => {
        for (const player of players) player.close();
        if (stack) await stack.stop();
    });

    const query = (sql, params) => stack.query(sql, params);
    const story = () => `${players.map((p) => p.summary()).join('\n')}\n${stack.tableLines()}`;

    test('the other process plays it on, the woken owner steps down and moves nothing', async () => {
        for (let i = 0; i < 2; i++) {
            const account = await stack.signIn(String(9613000001 + i), kOtp);
            const origin = () => stack.origin();
            const player = new RejoiningPlayer({ name: `player ${i + 1}`, token: account.token, origin });
            player.id = account.id;
            player.home = i;
            players.push(player);
            await player.connect(stack.direct(i));
        }
        const seededTotal = await balanceTotal(query);
        const fields = { no_of_players: '2', no_of_winners: '1', room_fee: String(kFeeRupees) };
        for (const player of players) await player.sit(fields);
        const room = players[0].room;
        assert.equal(players[1].room, room, 'both sit at the one table');
        const starts = await Promise.all(players.map((p) => within(p.startGame, 30000)));
        for (const start of starts) assert.ok(start, 'both hear the start');
        const startGame = starts[0];

        await waitFor(() => players.reduce((sum, p) => sum + p.rolls.length, 0) >= 6, 'six rolls', 60000, story);
        const ownerPid = await stack.leaseHolder(room);
        const paused = stack.indexOfPid(ownerPid);
        assert.ok(paused >= 0, `the lease names a process of the stack: ${ownerPid}`);
        const heir = 1 - paused;
        const stranded = players.find((p) => p.home === paused);
        const settled = players.find((p) => p.home === heir);
        // The owner stops just after it prompted the player of the other process, which answers
        // into the pause: its action waits at the paused owner, and so does the turn's clock.
        const prompted = await within(settled.holdPrompt(), 30000);
        assert.ok(prompted, `${settled.name} is prompted`);
        const from = stack.mark();
        stack.signal(paused, 'SIGSTOP');
        for (const player of players) player.ownerLost();
        settled.release();
        const pausedAt = Date.now();
        const rollsAtPause = players.map((p) => p.rolls.length);

        const takeover = await stack.line(
            new RegExp(`^\\[p${heir + 1}\\] tables: table (\\d+) \\(${room}\\) taken over by (\\S+) with token (\\d+),`),
            { from, ms: 30000 },
        );
        for (const player of players) player.ownerBack();
        const token = takeover[3];
        assert.equal(await stack.leaseHolder(room), stack.processes[heir].pid, 'the lease names the live process');
        // The game goes on while the old owner sleeps: the player of the paused process comes
        // back through the balancer, and both players roll on the live process. The answer to
        // a roll sent just before the pause may still be on its way, so a roll counts only
        // once the comeback is there.
        await waitFor(() => stranded.connections.length >= 2, `the comeback of ${stranded.name}`, 30000, story);
        const rollsAtComeback = players.map((p) => p.rolls.length);
        const rolledOn = () => players.every((p, i) => p.rolls.length > Math.max(rollsAtPause[i], rollsAtComeback[i]));
        await waitFor(rolledOn, 'rolls of both players on the live process', 30000, story);
        await sleep(Math.max(0, kPauseMs - (Date.now() - pausedAt)));
        const woken = stack.mark();
        stack.signal(paused, 'SIGCONT');
        const steppedDown = new RegExp(`^\\[p${paused + 1}\\] tables: table ${room} stepped down: `);
        await stack.line(steppedDown, { from: woken, ms: 30000 });

        const ends = await Promise.all(players.map((p) => within(p.endGame, 120000)));
        for (const [i, end] of ends.entries()) assert.ok(end, `${players[i].name} hears "end_game":\n${story()}`);
        assert.deepEqual(ends[1], ends[0], 'both hear the same end');
        const endGame = ends[0];
        for (const player of players) {
            assert.deepEqual(player.faults, [], `${player.name} was never refused or misled:\n${story()}`);
        }
        for (const player of players) player.stop();

        assert.equal(settled.connections.length, 1, `${settled.name} kept its connection:\n${story()}`);
        const back = stranded.connections.filter((c) => c.previous);
        assert.equal(back.length, 1, `${stranded.name} took its table back once:\n${story()}`);
        assert.equal(back[0].joined.joined, 1);
        assert.equal(back[0].previous.position, stranded.seat);
        // Nobody lost a life: the time out the old owner had due when it woke was never taken.
        for (const player of players) {
            const missed = player.connections.flatMap((c) => c.events);
            assert.deepEqual(
                missed.filter((e) => e.event === 'life_deduct' || e.event === 'playerLeft'),
                [],
                `${player.name} was told of no missed turn:\n${story()}\n${stack.output}`,
            );
        }
        // Once woken, the old owner never takes the table back.
        const takenBack = (line) => line.includes(room) && /started by|taken over|resumed/.test(line);
        assert.deepEqual(stack.linesOf(paused, woken).filter(takenBack), [], 'the old owner leaves the table alone');

        const [table] = await query(
            `SELECT id::text AS id, state, dice_seed, dice_rolls, lease_token::text AS lease_token
               FROM game_tables WHERE room = $1`,
            [room],
        );
        assert.equal(table.state, 'finished');
        assert.equal(table.lease_token, token, 'the record was last written under the new lease');
        assert.equal(table.dice_seed, endGame.dice_seed);
        const dice = assertDiceKept({ players, startGame, endGame, rolls: table.dice_rolls });
        // The player who never lost its connection saw every roll the record counts, a roll told
        // before the pause and made again after it at most once.
        const seen = settled.connections[0].dice.length;
        assert.ok(seen === dice.length || seen === dice.length + 1, `${seen} rolls seen, ${dice.length} recorded`);

        const winner = endGame.game_data.find((entry) => entry.rank === 1);
        const winnerPlayer = players.find((p) => p.seat === winner.player_index);
        assert.equal(String(winner.numeric_id), winnerPlayer.id);
        await assertTableMoney(query, {
            tableId: table.id,
            userIds: players.map((p) => p.id),
            winnerId: winnerPlayer.id,
            feePaise: kFeeRupees * 100,
            prizePaise: winner.amount * 100,
        });
        assert.equal(winner.amount, 36, 'two fees of 20 less 10 percent');
        assert.equal(await balanceTotal(query), seededTotal, 'no money made or lost');
        await assertLedgerMatchesBalances({ query: async (sql, params) => ({ rows: await query(sql, params) }) });
    });
});
